#pragma once

// The headings of a Markdown document as the outline shows them, the check
// that tells whether the heading structure changed between two states of a
// document, and the item model the outline view shows.

#include "markdown/model.h"

#include <QAbstractItemModel>
#include <QFont>
#include <QList>
#include <QString>

#include <cstdint>

namespace quenlith {

struct TDocumentHeading {
    std::int64_t BlockID = 0;
    int BlockIndex = 0;
    int Level = 0;         // 1 to 6
    int ParentIndex = -1;  // the enclosing heading in the list, -1 at the top
    QString Title;

    bool operator==(const TDocumentHeading&) const = default;
};

// The headings of Document in order; none for no document. A heading's
// parent is the last heading seen at the nearest lower level.
QList<TDocumentHeading> CollectHeadings(const TMDDocument* document);
// True when the outline must be rebuilt: the session changed, or the headings
// differ in number or in any BlockID, Title, Level or ParentIndex. A heading
// that only moved to another block index is no structural change.
bool HeadingStructureChanged(const QList<TDocumentHeading>& shown, const QList<TDocumentHeading>& collected,
                             bool sameSession);

// The outline's tree of headings: each heading is a node under the node of
// its ParentIndex.
class TOutlineModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 26;

    explicit TOutlineModel(QObject* parent = nullptr);

    // Replaces the headings and rebuilds the tree (one model reset).
    void Rebuild(QList<TDocumentHeading> headings);
    // Replaces the headings of an unchanged structure without touching the
    // tree (block indexes may have moved).
    void Refresh(QList<TDocumentHeading> headings);
    const QList<TDocumentHeading>& Headings() const { return FHeadings; }
    int RebuildCount() const { return FRebuildCount; }
    // The heading an index stands for, -1 for none.
    int HeadingOf(const QModelIndex& index) const;
    QModelIndex IndexOfHeading(int heading) const;
    // Fonts follow the view's font: levels 1 and 2 a little larger, 1 to 3 bold.
    // PixelSize is the view font's character height in pixels.
    void SetBaseFont(const QFont& font, int pixelSize, double scale);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<TDocumentHeading> FHeadings;
    QList<QList<int>> FChildren;  // per heading, and the top level at the end
    QList<int> FRow;              // row of each heading under its parent
    QFont FBaseFont;
    int FBasePixels = 13;
    double FScale = 1.0;
    int FRebuildCount = 0;
};

}  // namespace quenlith
