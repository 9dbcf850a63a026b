// TMarkdownEditor: construction, document exchange with the host, the view
// state, the commands and the change notification.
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
#include "markdown/codec.h"
#include "markdown/session.h"
#include "platform/errors.h"
#include "platform/local_file.h"

#include <QDir>
#include <QFileInfo>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

namespace quenlith {

namespace {

constexpr qsizetype kMaxMarkdownFileBytes = 16 * 1024 * 1024;

}  // namespace

TMarkdownEditor::TMarkdownEditor(QWidget* parent) : QAbstractScrollArea(parent) {
    InstallEditorAccessibility();
    static const bool providers = [] {
        RegisterMermaidProvider();
        return true;
    }();
    (void)providers;
    setObjectName(QStringLiteral("MarkdownEditor"));
    setAccessibleName(LookupText(SMDEditorName));
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::StyledPanel);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAttribute(Qt::WA_NoSystemBackground);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setMouseTracking(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(32);
    resize(700, 500);

    FSession = std::make_unique<TMDSession>();
    FCodeCopyTimer = new QTimer(this);
    FCodeCopyTimer->setInterval(1500);
    FLayout = std::make_unique<TMDLayout>();
    FRenderer = std::make_unique<TMDRenderer>();
    FImages = std::make_unique<TMDImageCache>();
    FLayout->SetImages(FImages.get());
    FImageTimer = new QTimer(this);
    FImageTimer->setInterval(60);
    FVisualTimer = new QTimer(this);
    FVisualTimer->setInterval(40);
    FSpelling = std::make_unique<TMDSpelling>();
    FSpellTimer = new QTimer(this);
    FSpellTimer->setInterval(500);
    FCaretTimer = new QTimer(this);
    FCaretTimer->setInterval(530);
    FDragTimer = new QTimer(this);
    FDragTimer->setInterval(35);

    connect(FCodeCopyTimer, &QTimer::timeout, this, [this] { RunReportingErrors(this, [this] { CodeCopyTimerTick(); }); });
    connect(FImageTimer, &QTimer::timeout, this, [this] { RunReportingErrors(this, [this] { ImageTimerTick(); }); });
    connect(FVisualTimer, &QTimer::timeout, this, [this] { RunReportingErrors(this, [this] { VisualTimerTick(); }); });
    connect(FSpellTimer, &QTimer::timeout, this, [this] { RunReportingErrors(this, [this] { SpellTimerTick(); }); });
    connect(FCaretTimer, &QTimer::timeout, this, [this] { RunReportingErrors(this, [this] { CaretBlinkTick(); }); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (FSyncingScrollBar) return;
        RunReportingErrors(this, [this, value] { ScrollTo(static_cast<float>(value)); });
    });

    FKnownSessionID = FSession->SessionID();
    FKnownContentVersion = FSession->ContentVersion();
    FSession->SetContentProvider([this] { return ExportMarkdown(); });
    FSession->MarkSaved();
    FSession->SetOnChange([this](TMDSession&) { SessionChanged(); });
    InitInput();
}

TMarkdownEditor::~TMarkdownEditor() {
    FDestroying = true;
    DoneInput();
    FImageTimer->stop();
    FVisualTimer->stop();
    FLayout->SetVisuals(nullptr);
    FVisuals.reset();
    FCaretTimer->stop();
    FDragTimer->stop();
    FSession->SetOnChange(nullptr);
    FSession->SetContentProvider(nullptr);
    FSpellTimer->stop();
    FCodeCopyTimer->stop();
    for (const QPointer<TMDCodeCopyButton>& button : FCodeCopyButtons) delete button.data();
    FCodeCopyButtons.clear();
    FLayout->SetImages(nullptr);
}

// ---- Document exchange ----------------------------------------------------------------

void TMarkdownEditor::CheckInputIdle() const {
    if (InputPending()) throw EInvalidOperation(LookupText(SMDPendingInputError));
}

std::unique_ptr<TMDDocument> TMarkdownEditor::ReadSource(const QString& source) const {
    CheckInputIdle();
    ValidateMarkdownText(source);
    return ReadMarkdown(source);
}

void TMarkdownEditor::LoadMarkdown(const QString& source) { LoadDocument(ReadSource(source)); }

void TMarkdownEditor::LoadFromFile(const QString& fileName) {
    CheckInputIdle();
    const TLocalRead read = ReadLocalFile(fileName, kMaxMarkdownFileBytes, true);
    switch (read.Status) {
        case lrsRead: break;
        case lrsTooLarge: throw EFileError(LookupText(SMDMarkdownTooLarge) + QFileInfo(fileName).absoluteFilePath());
        case lrsMissing:
            throw EFileError(QStringLiteral("Cannot open file \"%1\": %2").arg(fileName, QStringLiteral("No such file")));
        case lrsNotRegular:
        case lrsLink: throw EFileError(QStringLiteral("Not a regular file: \"%1\"").arg(fileName));
        default: throw EFileError(QStringLiteral("Cannot read file \"%1\": %2").arg(fileName, read.ErrorText));
    }
    auto document = ReadMarkdownBytes(read.Bytes);
    document->SetBaseDirectory(QFileInfo(fileName).absolutePath());
    ValidateMarkdownText(WriteMarkdown(*document));
    LoadDocument(std::move(document));
}

void TMarkdownEditor::LoadDocument(std::unique_ptr<TMDDocument> document) {
    document->EnsureNotEmpty();
    document->NormalizeLists();
    // Written once before anything changes: a document that cannot be
    // written is not loaded. The text primes the export cache.
    const QString markdown = WriteMarkdown(*document);
    BeginUpdate();
    try {
        FScrollY = 0;
        FPendingHigh = 0;
        FIMEComposing = false;
        if (FImages->OnResolveImage()) FImages->Reset();
        // The consent to load remote images holds for one document.
        FImages->SetAllowRemote(false);
        FCacheDocument = document.get();
        FCacheMarkdown = markdown;
        FCachePlainText.clear();
        FCachePlainTextReady = false;
        FCacheContentVersion = 0;
        FCacheSessionID = QUuid();
        FCachePrimed = true;
        FSession->Load(std::move(document));
    } catch (...) {
        FCachePrimed = false;
        FCacheDocument = nullptr;
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TMarkdownEditor::ImportMarkdown(const QString& source) {
    auto document = ReadSource(source);
    document->SetBaseDirectory(FSession->Document().BaseDirectory());
    BeginUpdate();
    try {
        FSession->ReplaceDocument(std::move(document));
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TMarkdownEditor::UpdateExportCache() {
    const TMDDocument* document = &FSession->Document();
    const QUuid session = FSession->SessionID();
    const std::int64_t version = FSession->ContentVersion();
    if (FCachePrimed && FCacheDocument == document && FCacheContentVersion == version) {
        FCachePrimed = false;
        FCacheSessionID = session;
        return;
    }
    FCachePrimed = false;
    if (FCacheDocument == document && FCacheSessionID == session && FCacheContentVersion == version) return;
    FCacheMarkdown = WriteMarkdown(*document);
    // The plain text is made when asked for: the modified check after every
    // change needs only the Markdown.
    FCachePlainText.clear();
    FCachePlainTextReady = false;
    FCacheDocument = document;
    FCacheSessionID = session;
    FCacheContentVersion = version;
}

QString TMarkdownEditor::ExportMarkdown() {
    UpdateExportCache();
    return FCacheMarkdown;
}

QString TMarkdownEditor::ExportPlainText() {
    UpdateExportCache();
    if (!FCachePlainTextReady) {
        FCachePlainText = FSession->Document().PlainText();
        FCachePlainTextReady = true;
    }
    return FCachePlainText;
}

TMDDocumentSnapshot TMarkdownEditor::CreateSnapshot() {
    ExportPlainText();
    return TMDDocumentSnapshot(FSession->SessionID(), FSession->ContentVersion(), FCacheMarkdown, FCachePlainText,
                               InputPending());
}

TMDMarkSavedResult TMarkdownEditor::MarkSaved(const TMDDocumentSnapshot& snapshot) {
    if (snapshot.FSessionID != FSession->SessionID()) return msrDifferentSession;
    if (snapshot.FContentVersion < 0 || snapshot.FContentVersion > FSession->ContentVersion() ||
        snapshot.FContentVersion <= FLastSavedVersion)
        return msrOutdated;
    FLastSavedVersion = snapshot.FContentVersion;
    FViewRestorePending = true;
    FSession->MarkSavedContent(snapshot.FMarkdown);
    return msrApplied;
}

void TMarkdownEditor::SaveToFile(const QString& fileName) {
    SaveToFile(fileName, [](const QString& name, TMDDocument& document) { WriteMarkdownFile(name, document); });
}

void TMarkdownEditor::SaveToFile(const QString& fileName, const TMDDocumentWriter& writer) {
    CheckInputIdle();
    if (!writer) throw EArgumentError(QStringLiteral("Writer"));
    const QString target = QFileInfo(fileName).absoluteFilePath();
    auto copy = RebaseDocument(FSession->Document(), QFileInfo(target).absolutePath());
    writer(fileName, *copy);
    const bool changed = WriteMarkdown(*copy) != ExportMarkdown();
    FLayoutDirty = true;
    FViewRestorePending = true;
    FSession->AcceptSavedDocument(std::move(copy), changed);
    FLastSavedVersion = FSession->ContentVersion();
}

void TMarkdownEditor::SetBaseDirectory(const QString& folder) {
    if (folder == FSession->Document().BaseDirectory()) return;
    FSession->SetBaseDirectory(folder);
    // Relative images resolve to other files now.
    ScheduleImages();
    FLayoutDirty = true;
    Repaint();
}

void TMarkdownEditor::BeginUpdate() { ++FUpdateCount; }

void TMarkdownEditor::EndUpdate() {
    if (FUpdateCount <= 0) throw EInvalidOperation(LookupText(SMDEndUpdateError));
    if (--FUpdateCount > 0) return;
    FPendingChange = true;
    DispatchChanges();
}

TMDViewState TMarkdownEditor::CaptureViewState() const {
    TMDViewState state;
    state.FormatVersion = 1;
    state.Anchor = FSession->Anchor();
    state.Caret = FSession->Caret();
    state.ZoomPercent = FZoom;
    state.ScrollY = FScrollY;
    state.CaretTrailing = FCaretTrailing;
    return state;
}

bool TMarkdownEditor::RestoreViewState(const TMDViewState& state) {
    if (state.FormatVersion != 1 || InputPending() || !std::isfinite(state.ScrollY)) return false;
    BeginUpdate();
    try {
        SetZoomPercent(state.ZoomPercent);
        FSession->SetSelection(state.Anchor, state.Caret);
        FScrollY = std::max(0.0f, state.ScrollY);
        FCaretTrailing = state.CaretTrailing;
        FPreferredX = -1;
        FViewRestorePending = true;
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
    return true;
}

// ---- Commands ----------------------------------------------------------------------------

void TMarkdownEditor::Undo() { FSession->Undo(); }
void TMarkdownEditor::Redo() { FSession->Redo(); }
void TMarkdownEditor::ToggleBold() { FSession->ToggleStyle(msBold); }
void TMarkdownEditor::ToggleItalic() { FSession->ToggleStyle(msItalic); }
void TMarkdownEditor::ToggleInlineCode() { FSession->ToggleStyle(msCode); }
void TMarkdownEditor::SetBlockKind(TMDBlockKind kind) { FSession->SetBlockKind(kind); }

void TMarkdownEditor::InsertHorizontalRule() {
    if (InputPending()) return;
    FSession->InsertHorizontalRule();
}

void TMarkdownEditor::IndentCode() { FSession->IndentCode(false); }
void TMarkdownEditor::OutdentCode() { FSession->IndentCode(true); }
void TMarkdownEditor::SetCodeLanguage(const QString& language) { FSession->SetCodeLanguage(language); }
void TMarkdownEditor::ExitCodeBlock() { FSession->ExitCodeBlock(); }
void TMarkdownEditor::IndentList() { FSession->ChangeListLevel(true); }
void TMarkdownEditor::OutdentList() { FSession->ChangeListLevel(false); }

void TMarkdownEditor::InsertListParagraph() {
    FSession->InsertListParagraph();
    if (isEnabled() && isVisible()) setFocus();
}

void TMarkdownEditor::LoadExternalImages() {
    FImages->SetAllowRemote(true);
    ScheduleImages();
}

void TMarkdownEditor::ReloadImages() {
    auto fresh = std::make_unique<TMDImageCache>();
    fresh->SetAllowRemote(FImages->AllowRemote());
    fresh->SetOnResolveImage(FImages->OnResolveImage());
    FLayout->SetImages(fresh.get());
    FImages = std::move(fresh);
    FRenderer->DiscardResources();
    ScheduleImages();
    FLayoutDirty = true;
    Repaint();
}

void TMarkdownEditor::RecheckSpelling() {
    FSpelling->Reset();
    ScheduleSpelling();
    Repaint();
}

bool TMarkdownEditor::CorrectSpelling(const TMDSpellingIssue& issue, const QString& replacement) {
    TMDPosition p;
    if (!FSpelling->Locate(FSession->Document(), issue, p)) return false;
    return FSession->ReplaceTextRange(p, issue.Count, issue.Word, replacement);
}

void TMarkdownEditor::RecreateGraphics() {
    FRenderer->DiscardResources();
    Repaint();
}

const TMDVisualBlock* TMarkdownEditor::VisualBlock(std::int64_t blockID) const {
    return FVisuals ? FVisuals->Find(blockID) : nullptr;
}

void TMarkdownEditor::ShowVisualSource(std::int64_t blockID, bool showSource) {
    const TMDVisualBlock* entry = VisualBlock(blockID);
    if (!entry || entry->SourceMode == showSource) return;
    FVisuals->SetSourceMode(blockID, showSource);
    RelayoutKeepingAnchor();
}

void TMarkdownEditor::RebuildVisual(std::int64_t blockID) {
    if (!FVisuals) return;
    FVisuals->Retry(blockID);
    if (FVisuals->Pending() && !FVisualTimer->isActive()) FVisualTimer->start();
    RelayoutKeepingAnchor();
}

void TMarkdownEditor::ViewVisual(std::int64_t blockID) {
    const TMDVisualBlock* entry = VisualBlock(blockID);
    if (!entry || !entry->Result.Scene || !FOnViewVisual) return;
    FOnViewVisual(*this, entry->Result.Scene, entry->Source);
}

QString TMarkdownEditor::RenderBackend() const { return FRenderer->Backend(); }

// ---- Properties ------------------------------------------------------------------------------

bool TMarkdownEditor::Modified() const { return FSession->Modified(); }
QUuid TMarkdownEditor::SessionID() const { return FSession->SessionID(); }
std::int64_t TMarkdownEditor::ContentVersion() const { return FSession->ContentVersion(); }
bool TMarkdownEditor::VisualsPending() const { return FVisuals && FVisuals->Pending(); }

void TMarkdownEditor::SetTheme(TMDTheme theme) {
    if (theme == FTheme) return;
    FTheme = theme;
    FRenderer->ApplyTheme(theme);
    Repaint();
}

void TMarkdownEditor::SetZoomPercent(int value) {
    value = ClampZoomPercent(value);
    if (value == FZoom) return;
    FZoom = value;
    FLayoutDirty = true;
    FPreferredX = -1;
    FPendingChange = true;
    DispatchChanges();
}

bool TMarkdownEditor::ForceSoftwareRendering() const { return FRenderer->ForceSoftware(); }

void TMarkdownEditor::SetForceSoftwareRendering(bool value) {
    FRenderer->SetForceSoftware(value);
    Repaint();
}

bool TMarkdownEditor::SpellChecking() const { return FSpelling->Enabled(); }

void TMarkdownEditor::SetSpellChecking(bool value) {
    FSpelling->SetEnabled(value);
    ScheduleSpelling();
    Repaint();
}

QString TMarkdownEditor::SpellLanguage() const { return FSpelling->Language(); }

void TMarkdownEditor::SetSpellLanguage(const QString& tag) {
    FSpelling->SetLanguage(tag);
    ScheduleSpelling();
    Repaint();
}

TMDColorPalette TMarkdownEditor::ColorPalette() const { return FRenderer->PaletteForTheme(FTheme); }

void TMarkdownEditor::SetColorPalette(const TMDColorPalette& palette) {
    FRenderer->SetColors(palette);
    SyncCodeCopyButtons();
    Repaint();
}

void TMarkdownEditor::SetCodeCopyIcons(const QIcon& copy, const QIcon& copied) {
    FCodeCopyIcon = copy;
    FCodeCopiedIcon = copied;
    SyncCodeCopyButtons();
}

void TMarkdownEditor::SetLayoutFonts(const TMDLayoutFonts& fonts) {
    FLayout->SetFonts(fonts);
    FLayoutDirty = true;
    Repaint();
}

void TMarkdownEditor::SetOnFilesDropped(TMDFileDropEvent handler) {
    FOnFilesDropped = std::move(handler);
    setAcceptDrops(static_cast<bool>(FOnFilesDropped));
}

void TMarkdownEditor::SetOnResolveImage(TMDResolveImageEvent handler) { FImages->SetOnResolveImage(std::move(handler)); }

// ---- Change notification -----------------------------------------------------------------

void TMarkdownEditor::SessionChanged() {
    if (FSession->SessionID() != FKnownSessionID) {
        FKnownSessionID = FSession->SessionID();
        FLastSavedVersion = -1;
        FPendingLoaded = true;
        FPendingContent = false;
    } else if (FSession->ContentVersion() != FKnownContentVersion) {
        FPendingContent = true;
    }
    FKnownContentVersion = FSession->ContentVersion();
    FPendingChange = true;
    DispatchChanges();
}

void TMarkdownEditor::DispatchChanges() {
    if (FUpdateCount > 0 || FDispatching || FDestroying) return;
    FDispatching = true;
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{FDispatching};
    while (FPendingChange && FUpdateCount == 0) {
        const bool loaded = FPendingLoaded;
        const bool content = FPendingContent;
        FPendingChange = FPendingLoaded = FPendingContent = false;

        if (loaded || content) SyncVisuals();
        const TMDPosition anchor = FSession->Anchor();
        const TMDPosition caret = FSession->Caret();
        if (!loaded && !content && !FKeepVisualSelection && FSession->HasSelection() &&
            (!(anchor == FLastVisualAnchor) || !(caret == FLastVisualCaret))) {
            const TMDDocument& document = FSession->Document();
            if (caret.Block >= 0 && caret.Block < document.Count())
                ShowVisualSource(document.Block(caret.Block)->ID(), true);
        }
        FLastVisualAnchor = anchor;
        FLastVisualCaret = caret;
        const bool versionChanged = FLastVersion != FSession->Version();
        if (versionChanged || FAssetDocument != &FSession->Document()) ScheduleImages();
        if (versionChanged) {
            FPendingHigh = 0;
            FPreferredX = -1;
            FCaretTrailing = false;
            ScheduleSpelling();
        }
        if (parentWidget() || isVisible()) {
            EnsureLayout();
            if (FViewRestorePending) {
                ClampScroll();
                UpdateScrollBar();
            } else {
                EnsureCaretVisible();
            }
        } else {
            FLayoutDirty = true;
        }
        FViewRestorePending = false;
        FCaretVisible = true;
        UpdateSystemCaret();
        Repaint();
        NotifyAccessibility(loaded || content);

        if (loaded && FOnDocumentLoaded) FOnDocumentLoaded(*this);
        if (content && FOnContentChanged) FOnContentChanged(*this);
        const bool modified = Modified();
        if (modified != FLastNotifiedModified) {
            FLastNotifiedModified = modified;
            if (FOnModifiedChanged) FOnModifiedChanged(*this);
        }
        if (FOnChange) FOnChange(*this);
    }
}

}  // namespace quenlith
