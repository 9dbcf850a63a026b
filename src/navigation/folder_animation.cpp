#include "navigation/folder_animation.h"

#include <algorithm>
#include <cmath>

namespace quenlith {

float EaseAnimation(std::int64_t elapsedMs) {
    const double t = std::clamp(static_cast<double>(elapsedMs) / TFolderAnimator::kDurationMs, 0.0, 1.0);
    return static_cast<float>(t * t * (3 - 2 * t));
}

void TFolderAnimator::Start(std::int64_t folderID, bool opening, std::int64_t now) {
    const float target = opening ? 1.0f : 0.0f;
    TFolderAnimation animation;
    animation.Started = now;
    animation.FromPosition = Position(folderID, now).value_or(1.0f - target);
    animation.ToPosition = target;
    FAnimations.insert(folderID, animation);
}

std::optional<float> TFolderAnimator::Position(std::int64_t folderID, std::int64_t now) const {
    const auto it = FAnimations.constFind(folderID);
    if (it == FAnimations.constEnd()) return std::nullopt;
    const float e = EaseAnimation(now - it->Started);
    return it->FromPosition + (it->ToPosition - it->FromPosition) * e;
}

int TFolderAnimator::Frame(std::int64_t folderID, bool expanded, std::int64_t now) const {
    if (const auto position = Position(folderID, now))
        return std::clamp(static_cast<int>(std::lround(*position * kLastFrame)), 0, kLastFrame);
    return expanded ? kLastFrame : 0;
}

bool TFolderAnimator::Tick(std::int64_t now) {
    for (auto it = FAnimations.begin(); it != FAnimations.end();) {
        if (now - it->Started >= kDurationMs)
            it = FAnimations.erase(it);
        else
            ++it;
    }
    return !FAnimations.isEmpty();
}

}  // namespace quenlith
