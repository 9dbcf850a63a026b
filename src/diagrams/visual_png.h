#pragma once

// Writes a whole diagram scene as a PNG image in a given theme. Large scenes
// are reduced to at most 16 megapixels and 16384 pixels per side; a scene is
// never enlarged.

#include "diagrams/visual_painter.h"
#include "diagrams/visuals.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace quenlith {

struct TMDVisualPNGPlan {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    double Scale = 1;
};

// Raises EArgumentError ("There is no valid diagram to export.") without a
// scene or for an empty or non-finite scene size.
TMDVisualPNGPlan PlanPNG(const IMDVisualScene* scene);

// The planned image of the scene on the palette's background.
QImage RenderSceneImage(const IMDVisualScenePtr& scene, const TMDVisualColors& colors);
// Plans, renders, encodes and writes the file durably; the target is
// untouched on failure.
void SaveSceneToPNG(const IMDVisualScenePtr& scene, const TMDVisualColors& colors, const QString& fileName);

}  // namespace quenlith
