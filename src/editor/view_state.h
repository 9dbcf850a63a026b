#pragma once

// Where a reader was in a document: selection, zoom and scroll position. The
// library stores it with each document as a compact JSON text.

#include "markdown/model.h"

#include <QString>

#include <cstdint>

namespace quenlith {

constexpr int kMinZoomPercent = 60;
constexpr int kMaxZoomPercent = 240;
constexpr int ClampZoomPercent(int value) {
    return value < kMinZoomPercent ? kMinZoomPercent : value > kMaxZoomPercent ? kMaxZoomPercent : value;
}

struct TMDViewState {
    std::int32_t FormatVersion = 1;
    TMDPosition Anchor{0, -1, 0};
    TMDPosition Caret{0, -1, 0};
    std::int32_t ZoomPercent = 100;
    float ScrollY = 0;
    bool CaretTrailing = false;

    // {"version":1,"anchor":{"block":..,"cell":..,"offset":..},"caret":{..},
    //  "zoom":..,"scrollY":..,"trailing":..} without white space.
    QString ToJSON() const;
    // Zeroes State, then requires an object with "version" the integer 1 and
    // every other member with its type. Integers must lie in their range
    // (block and offset 0 or more, cell -1 or more, all within 32 bits);
    // scrollY must be finite and fit a 32-bit float. Nothing is wrapped.
    static bool TryFromJSON(const QString& text, TMDViewState& state);

    bool operator==(const TMDViewState&) const = default;
};

}  // namespace quenlith
