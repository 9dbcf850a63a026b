#include "navigation/outline_model.h"

#include "navigation/strings.h"

#include <QSize>

#include <cmath>

namespace quenlith {

QList<TDocumentHeading> CollectHeadings(const TMDDocument* document) {
    QList<TDocumentHeading> headings;
    if (!document) return headings;
    int lastAt[7] = {-1, -1, -1, -1, -1, -1, -1};
    for (int i = 0; i < document->Count(); ++i) {
        const TMDBlock* block = document->Block(i);
        const int level = HeadingLevel(block->Kind());
        if (level < 1 || level > 6) continue;
        TDocumentHeading heading;
        heading.BlockID = block->ID();
        heading.BlockIndex = i;
        heading.Level = level;
        for (int l = level - 1; l >= 1; --l) {
            if (lastAt[l] >= 0) {
                heading.ParentIndex = lastAt[l];
                break;
            }
        }
        QString title;
        for (const TMDRun& run : block->Runs()) title += run.IsImage ? run.ImageAlt() : run.Text;
        for (QChar& c : title)
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t')) c = QLatin1Char(' ');
        title = title.trimmed();
        heading.Title = title.isEmpty() ? LookupText(SOutlineUntitled) : title;
        for (int l = level; l <= 6; ++l) lastAt[l] = -1;
        lastAt[level] = static_cast<int>(headings.size());
        headings.append(heading);
    }
    return headings;
}

bool HeadingStructureChanged(const QList<TDocumentHeading>& shown, const QList<TDocumentHeading>& collected,
                             bool sameSession) {
    if (!sameSession || shown.size() != collected.size()) return true;
    for (int i = 0; i < shown.size(); ++i) {
        const TDocumentHeading& a = shown[i];
        const TDocumentHeading& b = collected[i];
        if (a.BlockID != b.BlockID || a.Title != b.Title || a.Level != b.Level || a.ParentIndex != b.ParentIndex)
            return true;
    }
    return false;
}

TOutlineModel::TOutlineModel(QObject* parent) : QAbstractItemModel(parent) { FChildren.append(QList<int>()); }

void TOutlineModel::Rebuild(QList<TDocumentHeading> headings) {
    beginResetModel();
    FHeadings = std::move(headings);
    const int count = static_cast<int>(FHeadings.size());
    FChildren = QList<QList<int>>(count + 1);
    FRow = QList<int>(count, 0);
    for (int i = 0; i < count; ++i) {
        int parent = FHeadings[i].ParentIndex;
        if (parent < 0 || parent >= i) parent = count;  // only an earlier heading can enclose one
        FRow[i] = static_cast<int>(FChildren[parent].size());
        FChildren[parent].append(i);
    }
    ++FRebuildCount;
    endResetModel();
}

void TOutlineModel::Refresh(QList<TDocumentHeading> headings) {
    if (headings.size() != FHeadings.size()) return Rebuild(std::move(headings));
    FHeadings = std::move(headings);
}

int TOutlineModel::HeadingOf(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this) return -1;
    const auto heading = static_cast<qsizetype>(index.internalId());
    return heading >= 0 && heading < FHeadings.size() ? static_cast<int>(heading) : -1;
}

QModelIndex TOutlineModel::IndexOfHeading(int heading) const {
    if (heading < 0 || heading >= FHeadings.size()) return QModelIndex();
    return createIndex(FRow[heading], 0, static_cast<quintptr>(heading));
}

void TOutlineModel::SetBaseFont(const QFont& font, int pixelSize, double scale) {
    FBaseFont = font;
    FBasePixels = pixelSize;
    FScale = scale;
    if (!FHeadings.isEmpty()) Q_EMIT dataChanged(IndexOfHeading(0), IndexOfHeading(static_cast<int>(FHeadings.size()) - 1));
}

QModelIndex TOutlineModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return QModelIndex();
    int owner = static_cast<int>(FHeadings.size());
    if (parent.isValid()) {
        owner = HeadingOf(parent);
        if (owner < 0) return QModelIndex();
    }
    if (owner >= FChildren.size() || row >= FChildren[owner].size()) return QModelIndex();
    return IndexOfHeading(FChildren[owner][row]);
}

QModelIndex TOutlineModel::parent(const QModelIndex& child) const {
    const int heading = HeadingOf(child);
    if (heading < 0) return QModelIndex();
    const int parent = FHeadings[heading].ParentIndex;
    if (parent < 0 || parent >= heading) return QModelIndex();
    return IndexOfHeading(parent);
}

int TOutlineModel::rowCount(const QModelIndex& parent) const {
    int owner = static_cast<int>(FHeadings.size());
    if (parent.isValid()) {
        owner = HeadingOf(parent);
        if (owner < 0) return 0;
    }
    return owner < FChildren.size() ? static_cast<int>(FChildren[owner].size()) : 0;
}

int TOutlineModel::columnCount(const QModelIndex&) const { return 1; }

QVariant TOutlineModel::data(const QModelIndex& index, int role) const {
    const int heading = HeadingOf(index);
    if (heading < 0) return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    const TDocumentHeading& h = FHeadings[heading];
    switch (role) {
        case Qt::DisplayRole: return h.Title;
        case Qt::ToolTipRole: return LookupText(SOutlineHeadingHint).arg(h.Level).arg(h.Title);
        case Qt::SizeHintRole: return QSize(0, static_cast<int>(std::lround(kRowHeight * FScale)));
        case Qt::FontRole: {
            const int extra = h.Level == 1 ? 2 : h.Level == 2 ? 1 : 0;
            QFont font = FBaseFont;
            font.setPixelSize(std::max(1, FBasePixels + static_cast<int>(std::lround(extra * FScale))));
            if (h.Level <= 3) font.setBold(true);
            return font;
        }
        default: return QVariant();
    }
}

Qt::ItemFlags TOutlineModel::flags(const QModelIndex& index) const {
    if (HeadingOf(index) < 0) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace quenlith
