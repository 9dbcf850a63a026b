#include "navigation/tag_cloud.h"

#include "editor/editor_errors.h"
#include "navigation/strings.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace quenlith {

namespace {

constexpr int kCountPointSize = 9;
constexpr int kLineStep = 36;

}  // namespace

TPromptTagCloud::TPromptTagCloud(QWidget* parent)
    : QAbstractScrollArea(parent), FEmptyText(LookupText(STagCloudEmpty)), FKeyboardHint(LookupText(STagCloudKeyboard)) {
    setObjectName(QStringLiteral("TagCloud"));
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(LookupText(STagCloudAccessible));
    setAccessibleDescription(FKeyboardHint);
}

QSize TPromptTagCloud::sizeHint() const { return QSize(Scaled(360), Scaled(220)); }

int TPromptTagCloud::Scaled(int value) const { return ScaleFromStandard(value, logicalDpiY()); }

QFont TPromptTagCloud::ChipFont(int pointSize) const {
    QFont chip = font();
    chip.setBold(true);
    chip.setPixelSize(std::max(1, static_cast<int>((static_cast<long long>(pointSize) * logicalDpiY() + 36) / 72)));
    return chip;
}

// ---- Tags and selection -------------------------------------------------------

void TPromptTagCloud::SetTags(const QList<TTagUsage>& tags) {
    if (tags.size() == FTags.size()) {
        bool same = true;
        for (int i = 0; same && i < tags.size(); ++i)
            same = tags[i].Name == FTags[i].Name && tags[i].Key == FTags[i].Key &&
                   tags[i].DocumentCount == FTags[i].DocumentCount;
        if (same) return;
    }
    FTags = tags;
    for (TTagUsage& tag : FTags) tag.DocumentCount = std::max<std::int64_t>(0, tag.DocumentCount);
    FHoverIndex = -1;
    FPressedIndex = -1;
    const int selected = IndexOfKey(FSelectedKey);
    FFocusIndex = selected >= 0 ? selected : (FTags.isEmpty() ? -1 : 0);
    LayoutChanged();
    if (!FSelectedKey.isEmpty() && selected < 0) SetSelectedKey(QString());
}

int TPromptTagCloud::IndexOfKey(const QString& key) const {
    if (key.isEmpty()) return -1;
    for (int i = 0; i < FTags.size(); ++i)
        if (FTags[i].Key == key) return i;
    return -1;
}

void TPromptTagCloud::SetSelectedKey(const QString& key) {
    const int index = IndexOfKey(key);
    const QString value = index >= 0 ? key : QString();
    if (value == FSelectedKey) return;
    FSelectedKey = value;
    if (index >= 0) {
        FFocusIndex = index;
        EnsureItemVisible(index);
    }
    viewport()->update();
    FireSelectionChanged();
}

void TPromptTagCloud::FireSelectionChanged() {
    if (!FOnSelectionChanged) return;
    try {
        FOnSelectionChanged(*this);
    } catch (const std::exception& error) {
        ReportEditorError(this, ErrorMessage(error));
    }
}

void TPromptTagCloud::SetEmptyText(const QString& text) {
    if (text == FEmptyText) return;
    FEmptyText = text;
    viewport()->update();
}

void TPromptTagCloud::SetKeyboardHint(const QString& hint) {
    FKeyboardHint = hint;
    setAccessibleDescription(hint);
    if (FHoverIndex < 0 && QToolTip::isVisible()) QToolTip::hideText();
}

void TPromptTagCloud::SetDarkTheme(bool dark) {
    if (dark == FDark) return;
    FDark = dark;
    viewport()->update();
}

// ---- Layout and scrolling -------------------------------------------------------

void TPromptTagCloud::LayoutChanged() {
    FLayoutDirty = true;
    viewport()->update();
}

void TPromptTagCloud::BuildPass() {
    const int ppi = logicalDpiY();
    const TTagTextMeasure measure = [this](const QString& text, int pointSize) {
        // Rounded up, so that a name drawn in its measured width is never cut.
        const QFontMetricsF metrics(ChipFont(pointSize));
        return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text))),
                     static_cast<int>(std::ceil(metrics.height())));
    };
    TTagCloudBuild build = BuildTagCloudLayout(FTags, viewport()->width(), ppi, measure);
    FLayout = std::move(build.Layout);
    FContentHeight = build.ContentHeight;
    const int clientHeight = viewport()->height();
    const int maximum = std::max(0, FContentHeight - clientHeight);
    FScroll = std::clamp(FScroll, 0, maximum);
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(Scaled(kLineStep));
    bar->setPageStep(std::max(1, clientHeight));
    // The range goes out unblocked: the area shows or hides the bar on it.
    const int scroll = FScroll;
    bar->setRange(0, maximum);
    FScroll = scroll;
    const QSignalBlocker blocker(bar);
    bar->setValue(FScroll);
}

void TPromptTagCloud::BuildLayout() {
    if (!FLayoutDirty || FBuilding) return;
    FBuilding = true;
    try {
        const int width = viewport()->width();
        BuildPass();
        // The scroll bar may have appeared or vanished, changing the width.
        if (viewport()->width() != width) BuildPass();
    } catch (...) {
        FLayout.clear();
        FContentHeight = 0;
    }
    FLayout.resize(FTags.size());
    FLayoutDirty = false;
    ++FLayoutBuildCount;
    FBuilding = false;
}

int TPromptTagCloud::ContentHeight() {
    BuildLayout();
    return FContentHeight;
}

void TPromptTagCloud::ScrollTo(int value) {
    BuildLayout();
    value = std::clamp(value, 0, std::max(0, FContentHeight - viewport()->height()));
    if (value == FScroll) return;
    FScroll = value;
    FHoverIndex = -1;
    const QSignalBlocker blocker(verticalScrollBar());
    verticalScrollBar()->setValue(value);
    viewport()->update();
}

void TPromptTagCloud::EnsureItemVisible(int index) {
    BuildLayout();
    if (index < 0 || index >= FLayout.size()) return;
    const QRect& r = FLayout[index].Bounds;
    const int bottom = r.y() + r.height();
    if (r.y() < FScroll)
        ScrollTo(r.y());
    else if (FScroll + viewport()->height() < bottom)
        ScrollTo(bottom - viewport()->height());
}

void TPromptTagCloud::scrollContentsBy(int, int) {
    FScroll = verticalScrollBar()->value();
    FHoverIndex = -1;
    viewport()->update();
}

void TPromptTagCloud::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (!FBuilding) LayoutChanged();
}

void TPromptTagCloud::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::PaletteChange: LayoutChanged(); break;
        default: break;
    }
}

void TPromptTagCloud::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    ScrollTo(FScroll - Scaled(delta * 72 / 120));
    event->accept();
}

// ---- Lookups ----------------------------------------------------------------------

int TPromptTagCloud::ItemAt(const QPoint& point) {
    BuildLayout();
    return TagAt(FLayout, point, FScroll, viewport()->height());
}

QRect TPromptTagCloud::ItemBounds(int index) {
    BuildLayout();
    if (index < 0 || index >= FLayout.size()) return QRect();
    return FLayout[index].Bounds.translated(0, -FScroll);
}

int TPromptTagCloud::ItemFontSize(int index) {
    BuildLayout();
    if (index < 0 || index >= FLayout.size()) return 0;
    return FLayout[index].FontSize;
}

// ---- Painting -----------------------------------------------------------------------

void TPromptTagCloud::paintEvent(QPaintEvent*) {
    BuildLayout();
    QPainter painter(viewport());
    const QPalette& colors = palette();
    const QColor background = colors.color(QPalette::Window);
    const QColor text = colors.color(QPalette::WindowText);
    const QColor grey = colors.color(QPalette::PlaceholderText);
    const QColor accent = FDark ? QColor(137, 196, 255) : QColor(0, 91, 158);
    const QRect client = viewport()->rect();
    painter.fillRect(client, background);
    if (FTags.isEmpty()) {
        const int inset = Scaled(16);
        painter.setPen(grey);
        painter.drawText(client.adjusted(inset, inset, -inset, -inset), Qt::AlignCenter | Qt::TextWordWrap, FEmptyText);
        return;
    }
    const int padX = Scaled(9);
    const int gap = Scaled(6);
    const qreal radius = Scaled(8) / 2.0;
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (int i = FirstVisibleTag(FLayout, FScroll); i < FLayout.size() && i < FTags.size(); ++i) {
        const TTagCloudLayout& chip = FLayout[i];
        const QRect r = chip.Bounds.translated(0, -FScroll);
        if (r.y() >= client.height()) break;
        const bool selected = !FSelectedKey.isEmpty() && FTags[i].Key == FSelectedKey;
        if (selected || i == FHoverIndex) {
            painter.setPen(QPen(accent, 1));
            painter.setBrush(selected ? colors.color(QPalette::Highlight) : background);
            painter.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        }
        const int nameLeft = r.x() + padX;
        const int nameRight = std::max(nameLeft, r.x() + r.width() - (padX + chip.CountWidth + gap));
        const QFont nameFont = ChipFont(chip.FontSize);
        painter.setFont(nameFont);
        painter.setPen(selected ? colors.color(QPalette::HighlightedText) : chip.FontSize < 12 ? text : accent);
        const QRect nameRect(nameLeft, r.y(), nameRight - nameLeft, r.height());
        painter.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetrics(nameFont).elidedText(FTags[i].Name, Qt::ElideRight, nameRect.width()));
        const int countRight = r.x() + r.width() - padX;
        const int countLeft = std::max(r.x(), countRight - chip.CountWidth);
        painter.setFont(ChipFont(kCountPointSize));
        painter.setPen(selected ? colors.color(QPalette::HighlightedText) : grey);
        painter.drawText(QRect(countLeft, r.y(), countRight - countLeft, r.height()),
                         Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                         QString::number(FTags[i].DocumentCount));
        if (hasFocus() && i == FFocusIndex) {
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setPen(QPen(selected ? colors.color(QPalette::HighlightedText) : text, 1, Qt::DotLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(r.adjusted(2, 2, -3, -3));
            painter.setRenderHint(QPainter::Antialiasing, true);
        }
    }
}

// ---- Mouse ------------------------------------------------------------------------

void TPromptTagCloud::SetHover(int index) {
    if (index == FHoverIndex) return;
    FHoverIndex = index;
    QToolTip::hideText();
    viewport()->setCursor(index >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    viewport()->update();
}

bool TPromptTagCloud::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::ToolTip: {
            auto* help = static_cast<QHelpEvent*>(event);
            const int index = ItemAt(help->pos());
            const QString hint = index >= 0 ? LookupText(STagCloudItemHint).arg(FTags[index].Name).arg(FTags[index].DocumentCount)
                                            : FKeyboardHint;
            QToolTip::showText(help->globalPos(), hint, viewport());
            return true;
        }
        case QEvent::Leave:
            SetHover(-1);
            viewport()->unsetCursor();
            break;
        default: break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void TPromptTagCloud::mouseMoveEvent(QMouseEvent* event) { SetHover(ItemAt(event->position().toPoint())); }

void TPromptTagCloud::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    if (focusPolicy() & Qt::ClickFocus) setFocus(Qt::MouseFocusReason);
    FPressedIndex = ItemAt(event->position().toPoint());
    if (FPressedIndex >= 0) FFocusIndex = FPressedIndex;
    viewport()->update();
}

void TPromptTagCloud::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    const int pressed = FPressedIndex;
    FPressedIndex = -1;
    if (pressed >= 0 && pressed < FTags.size() && ItemAt(event->position().toPoint()) == pressed)
        SetSelectedKey(FTags[pressed].Key);
    viewport()->update();
}

// ---- Keyboard and focus -------------------------------------------------------------

void TPromptTagCloud::keyPressEvent(QKeyEvent* event) {
    if (FOnKeyDown) {
        bool consumed = false;
        try {
            consumed = FOnKeyDown(*this, event);
        } catch (const std::exception& error) {
            ReportEditorError(this, ErrorMessage(error));
            consumed = true;
        }
        if (consumed) {
            event->accept();
            return;
        }
    }
    BuildLayout();
    if (event->key() == Qt::Key_Escape) {
        SetSelectedKey(QString());
        event->accept();
        return;
    }
    if (FTags.isEmpty()) {
        event->ignore();
        return;
    }
    const int last = static_cast<int>(FTags.size()) - 1;
    FFocusIndex = std::clamp(FFocusIndex, 0, last);
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space: SetSelectedKey(FTags[FFocusIndex].Key); break;
        case Qt::Key_Left: FFocusIndex = std::max(0, FFocusIndex - 1); break;
        case Qt::Key_Right: FFocusIndex = std::min(last, FFocusIndex + 1); break;
        case Qt::Key_Home: FFocusIndex = 0; break;
        case Qt::Key_End: FFocusIndex = last; break;
        case Qt::Key_Up: FFocusIndex = TagNeighbour(FLayout, FFocusIndex, true); break;
        case Qt::Key_Down: FFocusIndex = TagNeighbour(FLayout, FFocusIndex, false); break;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            ScrollTo(FScroll + (event->key() == Qt::Key_PageUp ? -1 : 1) * viewport()->height());
            FFocusIndex = std::min(last, FirstVisibleTag(FLayout, FScroll));
            break;
        default: event->ignore(); return;
    }
    EnsureItemVisible(FFocusIndex);
    event->accept();
    viewport()->update();
}

void TPromptTagCloud::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    if (FFocusIndex < 0 && !FTags.isEmpty()) FFocusIndex = 0;
    viewport()->update();
}

void TPromptTagCloud::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    FPressedIndex = -1;
    viewport()->update();
}

}  // namespace quenlith
