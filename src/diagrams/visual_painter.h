#pragma once

// Draws sealed diagram scenes with QPainter in any theme: theme references
// in the items are resolved against a TMDVisualColors palette at drawing
// time. Path geometry and text layouts are prepared once per scene.

#include "diagrams/visuals.h"

#include <QColor>
#include <QHash>
#include <QPainterPath>

#include <cstdint>
#include <memory>
#include <vector>

class QPainter;
class QTextLayout;

namespace quenlith {

struct TMDVisualColors {
    std::uint32_t Fill = 0xF0F3F8;
    std::uint32_t Text = 0x202C40;
    std::uint32_t Border = 0x69778E;
    std::uint32_t Background = 0xFFFFFF;
    std::uint32_t Muted = 0x69778E;
};

// The diagram colours of the built-in light and dark editor palettes.
TMDVisualColors LightVisualColors();
TMDVisualColors DarkVisualColors();

// A theme reference or literal colour as a QColor; kVisualNone is transparent.
QColor ResolveColor(std::uint32_t value, const TMDVisualColors& colors);

// What drawing one scene needs beyond its items.
struct TMDVisualPrepared {
    IMDVisualScenePtr Scene;
    std::vector<QPainterPath> Paths;  // one per item; empty for non-path items
    std::vector<std::shared_ptr<QTextLayout>> Layouts;  // one per item; null for non-text items
};

class TMDVisualPainter {
public:
    TMDVisualPainter();
    ~TMDVisualPainter();

    void Prepare(const IMDVisualScenePtr& scene);
    // Drops every preparation whose scene id is not in IDs.
    void Retain(const std::vector<std::int64_t>& ids);
    // Draws the scene at scene position * Scale + (X, Y).
    void Draw(const IMDVisualScenePtr& scene, QPainter& painter, const TMDVisualColors& colors, double x, double y,
              double scale);
    int PrepareCount() const { return FPrepareCount; }

private:
    QHash<std::int64_t, std::shared_ptr<TMDVisualPrepared>> FPrepared;
    int FPrepareCount = 0;
};

}  // namespace quenlith
