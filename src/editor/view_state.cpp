#include "editor/view_state.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace quenlith {
namespace {

using Json = nlohmann::ordered_json;

Json PositionJson(const TMDPosition& p) { return Json{{"block", p.Block}, {"cell", p.Cell}, {"offset", p.Offset}}; }

bool ReadInt(const Json& object, const char* name, std::int64_t low, std::int64_t high, std::int32_t& out) {
    const auto it = object.find(name);
    if (it == object.end()) return false;
    std::int64_t value = 0;
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(high)) return false;
        value = static_cast<std::int64_t>(u);
    } else if (it->is_number_integer()) {
        value = it->get<std::int64_t>();
    } else {
        return false;
    }
    if (value < low || value > high) return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

bool ReadPosition(const Json& object, const char* name, TMDPosition& out) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_object()) return false;
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    return ReadInt(*it, "block", 0, kMax, out.Block) && ReadInt(*it, "cell", -1, kMax, out.Cell) &&
           ReadInt(*it, "offset", 0, kMax, out.Offset);
}

}  // namespace

QString TMDViewState::ToJSON() const {
    Json j;
    j["version"] = FormatVersion;
    j["anchor"] = PositionJson(Anchor);
    j["caret"] = PositionJson(Caret);
    j["zoom"] = ZoomPercent;
    j["scrollY"] = static_cast<double>(ScrollY);
    j["trailing"] = CaretTrailing;
    return QString::fromStdString(j.dump());
}

bool TMDViewState::TryFromJSON(const QString& text, TMDViewState& state) {
    state = TMDViewState{0, {0, 0, 0}, {0, 0, 0}, 0, 0.0f, false};
    const Json j = Json::parse(text.toStdString(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return false;
    TMDViewState s;
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    if (!ReadInt(j, "version", 1, 1, s.FormatVersion)) return false;
    if (!ReadPosition(j, "anchor", s.Anchor) || !ReadPosition(j, "caret", s.Caret)) return false;
    if (!ReadInt(j, "zoom", kMin, kMax, s.ZoomPercent)) return false;
    const auto scroll = j.find("scrollY");
    if (scroll == j.end() || !scroll->is_number()) return false;
    const double y = scroll->get<double>();
    if (!std::isfinite(y) || std::fabs(y) > static_cast<double>(std::numeric_limits<float>::max())) return false;
    s.ScrollY = static_cast<float>(y);
    const auto trailing = j.find("trailing");
    if (trailing == j.end() || !trailing->is_boolean()) return false;
    s.CaretTrailing = trailing->get<bool>();
    state = s;
    return true;
}

}  // namespace quenlith
