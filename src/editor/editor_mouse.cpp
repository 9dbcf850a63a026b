// TMarkdownEditor: clicks, word selection, drag selection with automatic
// scrolling, links under the mouse, images and diagrams, and the context
// menu.
#include "diagrams/visual_service.h"
#include "editor/editor_errors.h"
#include "editor/editor_input.h"
#include "editor/input_strings.h"
#include "editor/layout.h"
#include "editor/markdown_editor.h"
#include "markdown/session.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>

namespace quenlith {

namespace {

constexpr float kDragScrollStep = 18;

bool Inside(const QRectF& r, const QPointF& p) {
    return r.left() <= p.x() && p.x() <= r.right() && r.top() <= p.y() && p.y() <= r.bottom();
}

bool IsDiagramFailure(TMDVisualStatus status) {
    return status == vsSyntaxError || status == vsUnsupported || status == vsLimitExceeded || status == vsFailed;
}

}  // namespace

// ---- Hit tests ---------------------------------------------------------------------------------

TMDPosition TMarkdownEditor::HitAt(const QPoint& point, bool& trailing) {
    EnsureLayout();
    trailing = false;
    if (FLayout->Count() == 0) return FSession->Caret();
    return FLayout->HitTest(ToLayoutUnits(static_cast<float>(point.x())),
                            ToLayoutUnits(static_cast<float>(point.y())) + FScrollY, trailing);
}

bool TMarkdownEditor::LinkAtPoint(int x, int y, QString& url) {
    url.clear();
    bool trailing = false;
    const TMDPosition hit = HitAt(QPoint(x, y), trailing);
    if (FLayout->Count() == 0) return false;
    const TMDBlock* leaf = FSession->Document().TextBlock(hit);
    if (!leaf) return false;
    const QString text = leaf->Text();
    int offset = hit.Offset;
    if (trailing && offset > 0) offset = PreviousCodePoint(text, offset);
    if (offset < 0 || offset >= text.size()) return false;
    int start = 0, count = 0;
    const TMDRun run = leaf->RunAt(offset, start, count);
    if (!run.IsLink) return false;
    const TMDBlockView& view = FLayout->TextView(hit);
    const QPointF point(ToLayoutUnits(static_cast<float>(x)), ToLayoutUnits(static_cast<float>(y)) + FScrollY);
    for (const QRectF& rect : view.RangeRects(start, count))
        if (Inside(rect.translated(view.TextX, view.TextY), point)) {
            url = run.LinkURL();
            return true;
        }
    return false;
}

bool TMarkdownEditor::ImageAtPoint(const QPoint& point, const TMDPosition& hit, int& offset) {
    if (FLayout->Count() == 0) return false;
    const TMDBlockView& view = FLayout->TextView(hit);
    const QPointF p(ToLayoutUnits(static_cast<float>(point.x())), ToLayoutUnits(static_cast<float>(point.y())) + FScrollY);
    for (const TMDImageView& image : view.Images)
        if (Inside(view.ImageRect(image).translated(view.TextX, view.TextY), p)) {
            offset = image.Offset;
            return true;
        }
    return false;
}

// ---- Buttons -------------------------------------------------------------------------------

void TMarkdownEditor::mousePressEvent(QMouseEvent* event) {
    QAbstractScrollArea::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    RunReportingErrors(this, [&] { LeftButtonDown(*event, false); });
    event->accept();
}

void TMarkdownEditor::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    RunReportingErrors(this, [&] { LeftButtonDown(*event, true); });
    event->accept();
}

void TMarkdownEditor::LeftButtonDown(QMouseEvent& event, bool doubleClick) {
    FSession->BreakInputGroup();
    const QPoint point = event.position().toPoint();
    const bool shift = event.modifiers() & Qt::ShiftModifier;
    QString url;
    if ((event.modifiers() & Qt::ControlModifier) && LinkAtPoint(point.x(), point.y(), url)) {
        OpenLink(url);
        return;
    }
    if (isEnabled()) setFocus(Qt::MouseFocusReason);
    EnsureLayout();
    FLastMouse = point;
    bool trailing = false;
    TMDPosition hit = HitAt(point, trailing);
    if (FLayout->Count() == 0) return;
    const TMDBlockView& view = FLayout->GetView(hit.Block);
    if (view.VisualPreview) {
        if (doubleClick) {
            ViewVisual(view.ID);
            return;
        }
        FKeepVisualSelection = true;
        struct Reset {
            bool& Flag;
            ~Reset() { Flag = false; }
        } reset{FKeepVisualSelection};
        const int length = FSession->Document().Block(hit.Block)->TextLength();
        if (shift) FSession->MoveCaret(TMDPosition(hit.Block, length), true);
        else FSession->SetSelection(TMDPosition(hit.Block, 0), TMDPosition(hit.Block, length));
        return;
    }
    if (doubleClick) {
        if (trailing && hit.Offset > 0)
            hit.Offset = PreviousCodePoint(FSession->Document().TextBlock(hit)->Text(), hit.Offset);
        StopDrag();
        FCaretTrailing = false;
        FPreferredX = -1;
        FSession->SelectWordAt(hit);
        return;
    }
    int imageOffset = 0;
    if (!shift && ImageAtPoint(point, hit, imageOffset)) {
        // A click on an image selects it, so that the image and link commands act on it.
        FCaretTrailing = false;
        FPreferredX = -1;
        ShowVisualSource(view.ID, true);
        FSession->SetSelection(TMDPosition(hit.Block, hit.Cell, imageOffset),
                               TMDPosition(hit.Block, hit.Cell, imageOffset + 1));
    } else {
        MoveCaretTo(hit, shift, trailing);
    }
    FDragging = true;
    FDragTimer->start();
}

void TMarkdownEditor::mouseMoveEvent(QMouseEvent* event) {
    QAbstractScrollArea::mouseMoveEvent(event);
    RunReportingErrors(this, [&] {
        FLastMouse = event->position().toPoint();
        if (!FDragging) {
            UpdateHoverAt(FLastMouse, event->modifiers());
            return;
        }
        if (!(event->buttons() & Qt::LeftButton)) {
            StopDrag();
            return;
        }
        ExtendDragTo(FLastMouse);
    });
}

void TMarkdownEditor::mouseReleaseEvent(QMouseEvent* event) {
    QAbstractScrollArea::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) StopDrag();
}

void TMarkdownEditor::StopDrag() {
    FDragging = false;
    FDragTimer->stop();
}

void TMarkdownEditor::ExtendDragTo(const QPoint& point) {
    const int height = viewport()->height();
    const QPoint clamped(point.x(), height <= 0 ? 0 : std::clamp(point.y(), 0, height - 1));
    bool trailing = false;
    const TMDPosition hit = HitAt(clamped, trailing);
    if (FLayout->Count() == 0) return;
    MoveCaretTo(hit, true, trailing);
}

void TMarkdownEditor::DragTimerTick() {
    if (!FDragging) {
        FDragTimer->stop();
        return;
    }
    float delta = 0;
    if (FLastMouse.y() < 0) delta = -kDragScrollStep;
    else if (FLastMouse.y() >= viewport()->height()) delta = kDragScrollStep;
    if (delta == 0) return;
    ScrollTo(FScrollY + delta);
    ExtendDragTo(FLastMouse);
}

// ---- Hover -----------------------------------------------------------------------------------

void TMarkdownEditor::UpdateHoverAt(const QPoint& point, Qt::KeyboardModifiers modifiers) {
    if (FDragging || !viewport()->rect().contains(point)) return;
    QString hint;
    Qt::CursorShape cursor = Qt::IBeamCursor;
    bool trailing = false;
    const TMDPosition hit = HitAt(point, trailing);
    QString url;
    if (FLayout->Count() > 0) {
        const TMDBlockView& view = FLayout->GetView(hit.Block);
        const TMDVisualBlock* entry = VisualBlock(view.ID);
        if (entry && IsDiagramFailure(entry->Result.Status)) {
            hint = DiagnosticText(entry->Result.Diagnostic);
        } else if (view.VisualPreview) {
            cursor = Qt::ArrowCursor;
            hint = VisualText(QStringLiteral("Open"));
        } else if (LinkAtPoint(point.x(), point.y(), url)) {
            hint = url + LookupText(SMDLinkHint);
            if (modifiers & Qt::ControlModifier) cursor = Qt::PointingHandCursor;
        }
    }
    viewport()->setCursor(cursor);
    viewport()->setToolTip(hint);
}

// ---- Context menu ----------------------------------------------------------------------------

void TMarkdownEditor::OpenContextMenuAtCaret() {
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(-1, -1), QCursor::pos());
    contextMenuEvent(&event);
}

void TMarkdownEditor::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    RunReportingErrors(this, [&] {
        FSession->BreakInputGroup();
        EnsureLayout();
        if (isEnabled()) setFocus(Qt::OtherFocusReason);
        QPoint at;
        TMDPosition position = FSession->Caret();
        if (event->reason() == QContextMenuEvent::Keyboard || FLayout->Count() == 0) {
            const QRectF caret = CaretPixelRect();
            at = QPoint(static_cast<int>(std::lround(caret.left())), static_cast<int>(std::lround(caret.bottom())));
        } else {
            at = event->pos();
            bool trailing = false;
            position = HitAt(at, trailing);
            int lo = 0, hi = 0;
            const bool inSelection = FSession->SelectionRange(position.Block, position.Cell, lo, hi) &&
                                     lo <= position.Offset && position.Offset <= hi && FSession->HasSelection();
            if (!inSelection) {
                if (FLayout->GetView(position.Block).VisualPreview) FSession->MoveCaret(position, false);
                else MoveCaretTo(position, false, trailing);
            }
        }
        FInput->Menus->RequestAt(position);
        FInput->Menus->ContextMenu()->popup(viewport()->mapToGlobal(at));
    });
}

}  // namespace quenlith
