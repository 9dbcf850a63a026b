#pragma once

// Recognition of file paths and web addresses written as plain text.

#include <QString>
#include <QVector>

namespace quenlith {

struct TMDPathSpan {
    int Start = 0;  // 1-based index of the first character
    int Count = 0;
    bool WebURL = false;
};

QVector<TMDPathSpan> FindPathSpans(const QString& text);
bool IsLikelyPath(const QString& text);
bool IsSinglePath(const QString& text);
bool IsWebAddress(const QString& text);

}  // namespace quenlith
