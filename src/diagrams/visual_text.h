#pragma once

// Label measurement for diagram layouts. A label is laid out with QTextLayout
// at 96 dots per inch, so its size is in layout units (1/96 inch) whatever
// the screen. The measured text keeps what it needs to be laid out again on
// the thread that paints it; the QTextLayout itself never crosses threads.

#include "diagrams/visuals.h"

#include <QFont>
#include <QString>

#include <memory>

class QTextLayout;

namespace quenlith {

class TMDVisualTextLayout final : public IMDVisualText {
public:
    TMDVisualTextLayout(QString value, QFont font, float wrapWidth, float width, float height);
    float GetWidth() const override { return FWidth; }
    float GetHeight() const override { return FHeight; }
    std::int64_t GetBytes() const override { return FBytes; }

    const QString& Value() const { return FValue; }
    const QFont& Font() const { return FFont; }
    float WrapWidth() const { return FWrapWidth; }
    // A fresh layout of the label, for the calling thread.
    std::unique_ptr<QTextLayout> CreateLayout() const;

private:
    QString FValue;
    QFont FFont;
    float FWrapWidth;
    float FWidth;
    float FHeight;
    std::int64_t FBytes;
};

class TMDVisualTextMeasurer {
public:
    explicit TMDVisualTextMeasurer(const TMDVisualRequest& request);
    // Width <= 0 wraps at the request's label width.
    IMDVisualTextPtr Measure(const QString& value, bool bold, float width = 0) const;

private:
    TMDVisualRequest FRequest;
    QFont FRegular;
    QFont FBold;
};

// Lays out Value with the rules of the measurer; used by measuring and painting.
std::unique_ptr<QTextLayout> LayoutVisualText(const QString& value, const QFont& font, float wrapWidth);

}  // namespace quenlith
