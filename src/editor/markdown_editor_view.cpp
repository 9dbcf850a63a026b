// TMarkdownEditor: layout refresh, painting, scrolling, zoom, caret, the
// code-copy buttons, file drops, and the glue to images, spelling and
// diagrams.
#include "editor/markdown_editor.h"

#include "diagrams/visual_service.h"
#include "editor/code_copy_button.h"
#include "editor/editor_accessible.h"
#include "editor/editor_errors.h"
#include "editor/editor_input.h"
#include "editor/layout.h"
#include "editor/plain_text_map.h"
#include "editor/renderer.h"
#include "editor/spelling.h"
#include "editor/strings.h"
#include "markdown/clipboard.h"
#include "markdown/session.h"

#include <QAccessible>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace quenlith {

// ---- Units ------------------------------------------------------------------------------------

int TMarkdownEditor::Dpi() const { return std::max(96, logicalDpiY()); }

float TMarkdownEditor::ToLayoutUnits(float pixels) const { return pixels * 96.0f / static_cast<float>(Dpi()); }

float TMarkdownEditor::ToPixels(float units) const { return units * static_cast<float>(Dpi()) / 96.0f; }

float TMarkdownEditor::ViewportHeight() const { return ToLayoutUnits(static_cast<float>(viewport()->height())); }

void TMarkdownEditor::Repaint() {
    if (!FDestroying) viewport()->update();
}

// ---- Layout and scrolling --------------------------------------------------------------------

void TMarkdownEditor::EnsureLayout() {
    if (!FLayout || !FSession) return;
    const int width = viewport()->width();
    // A move to a screen of another density changes the width in layout units.
    if (Dpi() != FLastDpi) {
        FLastDpi = Dpi();
        FLayoutDirty = true;
    }
    if (!FLayoutDirty && FLastVersion == FSession->Version() && width == FLastWidth) return;
    FLayout->Sync(FSession->Document(), ToLayoutUnits(static_cast<float>(width)), static_cast<float>(FZoom) / 100.0f);
    FRenderer->PrepareVisuals(*FLayout);
    FLastVersion = FSession->Version();
    FLastWidth = width;
    FLayoutDirty = false;
    ClampScroll();
    UpdateScrollBar();
}

void TMarkdownEditor::ClampScroll() {
    const float limit = std::max(0.0f, FLayout->TotalHeight() - ViewportHeight());
    FScrollY = std::clamp(FScrollY, 0.0f, limit);
}

void TMarkdownEditor::UpdateScrollBar() {
    QScrollBar* bar = verticalScrollBar();
    const float viewportHeight = ViewportHeight();
    FSyncingScrollBar = true;
    bar->setRange(0, std::max(0, static_cast<int>(std::ceil(FLayout->TotalHeight() - viewportHeight))));
    bar->setPageStep(std::max(1, static_cast<int>(std::floor(viewportHeight - 32))));
    bar->setSingleStep(32);
    bar->setValue(static_cast<int>(std::lround(FScrollY)));
    FSyncingScrollBar = false;
}

void TMarkdownEditor::ScrollTo(float y) {
    if (FUpdateCount > 0) {
        FScrollY = std::max(0.0f, y);
        return;
    }
    EnsureLayout();
    y = std::clamp(y, 0.0f, std::max(0.0f, FLayout->TotalHeight() - ViewportHeight()));
    if (std::fabs(y - FScrollY) < 0.01f) return;
    FScrollY = y;
    UpdateScrollBar();
    SyncCodeCopyButtons();
    UpdateSystemCaret();
    Repaint();
}

void TMarkdownEditor::scrollContentsBy(int, int) {
    // The scroll bar's value reaches ScrollTo; the frame is repainted whole.
}

void TMarkdownEditor::wheelEvent(QWheelEvent* event) {
    event->accept();
    const int delta = event->angleDelta().y();
    if (delta == 0) return;
    RunReportingErrors(this, [&] {
        if (event->modifiers() & Qt::ControlModifier)
            SetZoomPercent(FZoom + static_cast<int>(std::lround(delta / 120.0 * 10)));
        else
            ScrollTo(FScrollY - static_cast<float>(delta) / 120.0f * 66.0f);
    });
}

void TMarkdownEditor::EnsureCaretVisible() {
    EnsureLayout();
    if (FLayout->Count() == 0) return;
    const QRectF caret = FLayout->CaretRect(FSession->Caret(), FCaretTrailing);
    const float top = static_cast<float>(caret.top());
    const float bottom = static_cast<float>(caret.bottom());
    if (top < FScrollY + 12)
        ScrollTo(top - 12);
    else if (bottom > FScrollY + ViewportHeight() - 12)
        ScrollTo(bottom - ViewportHeight() + 12);
}

void TMarkdownEditor::RelayoutKeepingAnchor() {
    std::int64_t anchorID = 0;
    float offset = 0;
    if (FLayout->Count() > 0) {
        const TMDBlockView& view = FLayout->GetView(FLayout->FindBlock(FScrollY));
        anchorID = view.ID;
        offset = FScrollY - view.Y;
    }
    FLayoutDirty = true;
    EnsureLayout();
    if (anchorID != 0) {
        for (int i = 0; i < FLayout->Count(); ++i) {
            const TMDBlockView& view = FLayout->GetView(i);
            if (view.ID != anchorID) continue;
            const float limit = std::max(0.0f, FLayout->TotalHeight() - ViewportHeight());
            FScrollY = std::clamp(view.Y + std::min(offset, std::max(0.0f, view.Height - 1)), 0.0f, limit);
            break;
        }
    }
    UpdateSystemCaret();
    UpdateScrollBar();
    Repaint();
}

void TMarkdownEditor::VisibleRange(int& first, int& last) const {
    if (FLayout->Count() > 0) {
        first = FLayout->FindBlock(FScrollY);
        last = FLayout->FindBlock(FScrollY + ViewportHeight());
    } else {
        first = 0;
        last = FSession->Document().Count() - 1;
    }
}

void TMarkdownEditor::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    RunReportingErrors(this, [this] {
        FLayoutDirty = true;
        FPreferredX = -1;
        EnsureLayout();
        EnsureCaretVisible();
        SyncCodeCopyButtons();
        Repaint();
    });
}

void TMarkdownEditor::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange) Repaint();
}

// ---- Caret ------------------------------------------------------------------------------------

void TMarkdownEditor::MoveCaretTo(const TMDPosition& p, bool extend, bool trailing, bool keepPreferredX) {
    const TMDDocument& document = FSession->Document();
    if (p.Block >= 0 && p.Block < document.Count()) ShowVisualSource(document.Block(p.Block)->ID(), true);
    FCaretTrailing = trailing;
    if (!keepPreferredX) FPreferredX = -1;
    FSession->MoveCaret(p, extend);
}

QRectF TMarkdownEditor::CaretPixelRect() const {
    if (FLayout->Count() == 0) return QRectF();
    const QRectF caret = FLayout->CaretRect(FSession->Caret(), FCaretTrailing);
    const float s = static_cast<float>(Dpi()) / 96.0f;
    return QRectF(caret.left() * s, (caret.top() - FScrollY) * s, std::max(1.0, caret.width() * s),
                  std::max(1.0, caret.height() * s));
}

void TMarkdownEditor::UpdateSystemCaret() {
    // Input methods place their candidate windows at the caret.
    if (hasFocus() && FLayout->Count() > 0) QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
}

void TMarkdownEditor::CaretBlinkTick() {
    if (!hasFocus()) return;
    FCaretVisible = !FCaretVisible;
    if (FLayout->Count() == 0) return;
    viewport()->update(CaretPixelRect().toAlignedRect().adjusted(-2, -2, 2, 2));
}

void TMarkdownEditor::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    RunReportingErrors(this, [this] {
        FCaretVisible = true;
        FCaretTimer->start();
        EnsureLayout();
        UpdateSystemCaret();
        Repaint();
    });
}

void TMarkdownEditor::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    FSession->BreakInputGroup();
    FCaretTimer->stop();
    FPendingHigh = 0;
    Repaint();
}

// ---- Painting -----------------------------------------------------------------------------------

void TMarkdownEditor::paintEvent(QPaintEvent*) {
    if (FUpdateCount > 0) return;
    QPainter painter(viewport());
    try {
        EnsureLayout();
        SyncCodeCopyButtons();
        const TMDSpelling* spelling = FSpelling.get();
        const TMDSpellMarks marks = [spelling](std::int64_t id, std::int64_t revision) {
            std::vector<TMDSpellMark> out;
            for (const TMDSpellingIssue& issue : spelling->Issues(id, revision)) out.push_back({issue.Offset, issue.Count});
            return out;
        };
        const bool focused = hasFocus();
        FRenderer->Draw(painter, viewport()->width(), viewport()->height(), Dpi(), *FLayout, *FSession, marks, FScrollY,
                        FTheme, focused && FCaretVisible, FCaretTrailing, focused);
        PaintInputOverlay(painter);
        FLastPaintError.clear();
    } catch (const std::exception& error) {
        // The next paint starts from scratch; the host hears of a failure
        // once, not at every retry.
        painter.fillRect(viewport()->rect(), PaletteColor(ColorPalette().Background));
        FLayoutDirty = true;
        const QString message = ErrorMessage(error);
        if (message != FLastPaintError) {
            FLastPaintError = message;
            QTimer::singleShot(0, this, [this, message] { ReportEditorError(this, message); });
        }
    }
}

// ---- Code-copy buttons ----------------------------------------------------------------------

std::vector<TMDCodeCopyButton*> TMarkdownEditor::CodeCopyButtons() const {
    std::vector<TMDCodeCopyButton*> out;
    for (const QPointer<TMDCodeCopyButton>& button : FCodeCopyButtons)
        if (button && button->isVisible()) out.push_back(button.data());
    return out;
}

void TMarkdownEditor::SyncCodeCopyButtons() {
    if (FUpdateCount > 0 || FDestroying || FSyncingCodeButtons || !FSession || !FLayout) return;
    FSyncingCodeButtons = true;
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{FSyncingCodeButtons};

    const float s = static_cast<float>(Dpi()) / 96.0f;
    const float viewportHeight = ViewportHeight();
    const TMDColorPalette palette = ColorPalette();
    size_t used = 0;
    for (int i = FLayout->Count() > 0 ? FLayout->FindBlock(FScrollY) : 0; i < FLayout->Count(); ++i) {
        const TMDBlockView& view = FLayout->GetView(i);
        if (view.Y - FScrollY >= viewportHeight) break;
        if (view.Kind != bkCode || view.Width < 54) continue;
        const float z = view.ZoomKey > 0 ? view.ZoomKey : 1;
        const float top = std::max(view.Y, FScrollY);
        const float bottom = std::min(view.Y + view.Height - 12 * z, FScrollY + viewportHeight);
        if (bottom - top < 28) continue;
        const float buttonTop = std::min(std::max(view.Y + 2, FScrollY + 2), bottom - 26);

        if (used == FCodeCopyButtons.size() || !FCodeCopyButtons[used]) {
            auto* button = new TMDCodeCopyButton(viewport());
            button->hide();
            connect(button, &QToolButton::clicked, this,
                    [this, button] { RunReportingErrors(this, [this, button] { CodeCopyClicked(button); }); });
            if (used == FCodeCopyButtons.size())
                FCodeCopyButtons.emplace_back(button);
            else
                FCodeCopyButtons[used] = button;
        }
        TMDCodeCopyButton* button = FCodeCopyButtons[used++].data();
        button->BlockID = view.ID;
        button->DocumentSession = FSession->SessionID();
        const bool copied = FCopiedCodeID == view.ID && FCopiedCodeSession == FSession->SessionID();
        const QString hint = LookupText(copied ? SMDCodeCopied : SMDCodeCopy);
        if (button->toolTip() != hint) {
            button->setToolTip(hint);
            button->setAccessibleName(hint);
        }
        button->SetGlyph(copied && !FCodeCopiedIcon.isNull() ? FCodeCopiedIcon : FCodeCopyIcon,
                         LookupText(copied ? SMDCodeCopiedGlyph : SMDCodeCopyGlyph));
        button->SetColors(palette.Code, palette.Text, palette.Border, palette.Background);
        QFont font = button->font();
        const int pixelHeight = static_cast<int>(std::lround(16 * s));
        if (font.pixelSize() != pixelHeight) {
            font.setPixelSize(pixelHeight);
            button->setFont(font);
        }
        const int width = static_cast<int>(std::lround(28 * s));
        const int height = static_cast<int>(std::lround(24 * s));
        const int left = static_cast<int>(std::lround((view.X + view.Width - 6) * s)) - width;
        const int y = static_cast<int>(std::lround((buttonTop - FScrollY) * s));
        const QRect geometry(left, y, width, height);
        if (button->geometry() != geometry) button->setGeometry(geometry);
        if (!button->isVisible()) button->show();
    }
    while (FCodeCopyButtons.size() > used) {
        // A button may go while its own click is being handled: release it later.
        if (TMDCodeCopyButton* button = FCodeCopyButtons.back().data()) {
            button->hide();
            button->deleteLater();
        }
        FCodeCopyButtons.pop_back();
    }
}

void TMarkdownEditor::CodeCopyClicked(TMDCodeCopyButton* button) {
    if (!button || button->DocumentSession != FSession->SessionID()) return;
    CopyCodeBlock(button->BlockID);
}

void TMarkdownEditor::CopyCodeBlock(std::int64_t blockID) {
    const TMDDocument& document = FSession->Document();
    for (int i = 0; i < document.Count(); ++i) {
        const TMDBlock* block = document.Block(i);
        if (block->ID() != blockID || block->Kind() != bkCode) continue;
        PutText(block->Text(), false);
        FCopiedCodeID = blockID;
        FCopiedCodeSession = FSession->SessionID();
        FCodeCopyTimer->start();
        SyncCodeCopyButtons();
        Repaint();
        if (isEnabled() && isVisible()) setFocus();
        return;
    }
}

void TMarkdownEditor::CodeCopyTimerTick() {
    FCodeCopyTimer->stop();
    FCopiedCodeID = 0;
    SyncCodeCopyButtons();
    Repaint();
}

// ---- File drops -----------------------------------------------------------------------------------

namespace {

QStringList DroppedFiles(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files.push_back(url.toLocalFile());
    return files;
}

}  // namespace

void TMarkdownEditor::dragEnterEvent(QDragEnterEvent* event) {
    if (FOnFilesDropped && !DroppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TMarkdownEditor::dragMoveEvent(QDragMoveEvent* event) {
    if (FOnFilesDropped && !DroppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TMarkdownEditor::dropEvent(QDropEvent* event) {
    const QStringList files = DroppedFiles(event->mimeData());
    if (!FOnFilesDropped || files.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    RunReportingErrors(this, [&] { FOnFilesDropped(*this, files); });
}

// ---- Images, spelling, diagrams -------------------------------------------------------------------

void TMarkdownEditor::ScheduleImages() {
    FAssetDocument = &FSession->Document();
    FImages->Schedule(FSession->Document());
    FImages->Retain(*FSession);
    if (FImages->Pending() && !FImageTimer->isActive()) FImageTimer->start();
}

void TMarkdownEditor::ImageTimerTick() {
    FImages->Pump();
    // Whether loads still run is read before the generation: a load that ends
    // between the two reads is then drawn at the next tick. Read the other
    // way round, such a load stopped the timer and was never drawn.
    const bool loading = FImages->Pending();
    const std::int64_t generation = FImages->Generation();
    if (generation != FImageGeneration) {
        FImageGeneration = generation;
        FImages->Retain(*FSession);
        FLayoutDirty = true;
        EnsureLayout();
        EnsureCaretVisible();
        UpdateSystemCaret();
        Repaint();
    }
    // Loads requested while the layout was brought up to date wait in the
    // queue until the next tick, so the second read keeps the timer for them.
    if (!loading && !FImages->Pending()) FImageTimer->stop();
}

void TMarkdownEditor::ScheduleSpelling() {
    FSpellTimer->stop();
    FSpelling->Schedule(FSession->Document());
    FSpellTimer->setInterval(500);
    if (FSpelling->Pending()) FSpellTimer->start();
}

void TMarkdownEditor::SpellTimerTick() {
    FSpellTimer->stop();
    FSpelling->Pump(FSession->Document(), 4);
    Repaint();
    FSpellTimer->setInterval(30);
    if (FSpelling->Pending()) FSpellTimer->start();
}

void TMarkdownEditor::SyncVisuals() {
    if (!FVisuals) {
        const TMDDocument& document = FSession->Document();
        bool found = false;
        for (int i = 0; i < document.Count() && !found; ++i) {
            const TMDBlock* block = document.Block(i);
            found = block->Kind() == bkCode && FindVisualProvider(VisualFormat(block->Info()));
        }
        if (!found) return;
        FVisuals = std::make_unique<TMDVisualService>();
        FLayout->SetVisuals(FVisuals.get());
        FLayoutDirty = true;
    }
    int first = 0, last = 0;
    VisibleRange(first, last);
    FVisuals->Sync(FSession->Document(), FSession->SessionID(), InputPending(), first, last);
    FVisualInputPaused = InputPending();
    if (!InputPending()) FVisualContentVersion = FSession->ContentVersion();
    if (FVisuals->Pending() && !FVisualTimer->isActive()) FVisualTimer->start();
}

void TMarkdownEditor::VisualTimerTick() {
    if (!FVisuals) {
        FVisualTimer->stop();
        return;
    }
    if (FSession->ContentVersion() != FVisualContentVersion || (FVisualInputPaused && !InputPending())) SyncVisuals();
    if (FLayout->Count() > 0) {
        int first = 0, last = 0;
        VisibleRange(first, last);
        std::vector<std::int64_t> ids;
        for (int i = first; i <= last && i < FLayout->Count(); ++i) ids.push_back(FLayout->GetView(i).ID);
        FVisuals->Prioritize(ids);
    }
    if (!InputPending() && FVisuals->Pump()) RelayoutKeepingAnchor();
    if (!FVisuals->Pending()) FVisualTimer->stop();
}

// ---- Accessibility ------------------------------------------------------------------------------------

const TMDPlainTextMap& TMarkdownEditor::AccessibleText() {
    if (!FTextMap || FTextMapSession != FSession->SessionID() || FTextMapVersion != FSession->ContentVersion()) {
        FTextMap = std::make_unique<TMDPlainTextMap>(FSession->Document());
        FTextMapSession = FSession->SessionID();
        FTextMapVersion = FSession->ContentVersion();
    }
    return *FTextMap;
}

void TMarkdownEditor::NotifyAccessibility(bool textChanged) {
    if (!QAccessible::isActive()) return;
    if (textChanged) {
        QAccessibleEvent event(this, QAccessible::TextUpdated);
        QAccessible::updateAccessibility(&event);
    }
    QAccessibleTextCursorEvent cursor(this, AccessibleText().OffsetOf(FSession->Caret()));
    QAccessible::updateAccessibility(&cursor);
}

}  // namespace quenlith
