#pragma once

// Find and replace over the text of every block and table cell. A match never
// crosses a block or cell boundary and carries the identity and revision of
// the text it was found in, so that stale results are refused as a whole.

#include "markdown/model.h"

#include <QString>
#include <QVector>

#include <cstdint>

namespace quenlith {

class TMDSession;

enum TMDSearchOption : std::uint8_t { soMatchCase, soWholeWord };
// Set of TMDSearchOption.
using TMDSearchOptions = std::uint8_t;
constexpr TMDSearchOptions SearchOptionBit(TMDSearchOption o) { return static_cast<TMDSearchOptions>(1u << o); }

// All matches in document order.
QVector<TMDTextMatch> FindMatches(const TMDDocument& document, const QString& query, TMDSearchOptions options);
// Selects the next (or previous) match; Wrapped tells that the search went
// round the end of the document.
bool FindNextMatch(TMDSession& session, const QString& query, TMDSearchOptions options, bool backwards,
                   bool& wrapped);
// Replaces the selection when it is exactly one of the current matches.
bool ReplaceCurrentMatch(TMDSession& session, const QString& query, const QString& replacement,
                         TMDSearchOptions options);
// Replaces every match as one undo step; the number replaced.
int ReplaceAllMatches(TMDSession& session, const QString& query, const QString& replacement,
                      TMDSearchOptions options);

}  // namespace quenlith
