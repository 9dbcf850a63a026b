#pragma once

#include <QPalette>

namespace quenlith {

// The light and dark appearance: Qt's Fusion style with a light or a dark
// palette. Each palette is built once per run; switching back and forth only
// re-selects it. Raises EInvalidOperation when the style is unavailable.
void SelectVisualStyle(bool dark);

// The palette of each appearance.
QPalette VisualStylePalette(bool dark);

// How often a palette was built in this run (once per appearance at most).
int VisualStyleLoadCount();

}  // namespace quenlith
