#pragma once

// The Markdown of a session's selection, for copying: inline text inside one
// block, whole blocks (with their list markers and only the selected cells of
// tables) across blocks.

#include <QString>

namespace quenlith {

class TMDSession;

// Empty without a selection.
QString WriteSelectionMarkdown(const TMDSession& session);

}  // namespace quenlith
