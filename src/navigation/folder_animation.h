#pragma once

// The opening and closing animation of folder icons in the library tree. A
// folder's position runs from 0 (closed) to 1 (open) over 180 ms with the
// common ease t^2 (3 - 2t); its icon shows frame round(position x 8). The
// animator is a plain object: the caller passes the clock in milliseconds.

#include <QHash>
#include <QList>

#include <cstdint>
#include <optional>

namespace quenlith {

struct TFolderAnimation {
    std::int64_t Started = 0;
    float FromPosition = 0;
    float ToPosition = 0;
};

class TFolderAnimator {
public:
    static constexpr int kDurationMs = 180;
    static constexpr int kTickMs = 16;
    static constexpr int kLastFrame = 8;

    // Runs the folder from its current animated position (or from the
    // opposite end) to open or closed, starting at Now.
    void Start(std::int64_t folderID, bool opening, std::int64_t now);
    // The animated position, or nothing when the folder is not animating.
    std::optional<float> Position(std::int64_t folderID, std::int64_t now) const;
    // The icon frame 0..8: animated, else 8 when expanded and 0 when not.
    int Frame(std::int64_t folderID, bool expanded, std::int64_t now) const;
    // Ends the animations whose time is up; true while any remain.
    bool Tick(std::int64_t now);
    void Stop(std::int64_t folderID) { FAnimations.remove(folderID); }
    void Clear() { FAnimations.clear(); }
    bool Empty() const { return FAnimations.isEmpty(); }
    QList<std::int64_t> Folders() const { return FAnimations.keys(); }

private:
    QHash<std::int64_t, TFolderAnimation> FAnimations;
};

// The common ease of every animation: t = min(1, elapsed / 180), t^2 (3 - 2t).
float EaseAnimation(std::int64_t elapsedMs);

}  // namespace quenlith
