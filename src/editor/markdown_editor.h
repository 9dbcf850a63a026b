#pragma once

// TMarkdownEditor: the window in which one Markdown document is shown and
// edited. It owns one editing session and everything needed to present it
// (block layout, renderer, image cache, spelling and, once the document has
// a diagram, the diagram service). It exposes the document to its host as
// Markdown, snapshots and a view state, keeps scroll position, zoom and
// caret, and tells the host about changes in a fixed order:
// OnDocumentLoaded, OnContentChanged, OnModifiedChanged, OnChange.
//
// Geometry: the layout, the scroll position and the caret are in layout
// units (1/96 inch); a widget pixel distance v is v * 96 / PPI layout units,
// PPI being the widget's logical DPI (96 at least). The zoom is applied
// inside the layout.
//
// Keyboard, mouse, input-method and clipboard handling live in their own
// unit and work on the state declared here (caret affinity, preferred x,
// pending surrogate, drag state, context position).

#include "diagrams/visuals.h"
#include "editor/image_cache.h"
#include "editor/palette.h"
#include "editor/view_state.h"
#include "markdown/api.h"
#include "markdown/find.h"
#include "markdown/model.h"
#include "markdown/paste.h"

#include <QAbstractScrollArea>
#include <QIcon>
#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QPainter;
class QTimer;

namespace quenlith {

class IMDEditorCommandTarget;
class TMDCodeCopyButton;
struct TMDEditorInput;
class TMDSearchDialog;
class TMDLayout;
class TMDPlainTextMap;
struct TMDLayoutFonts;
struct TMDSpellingIssue;
class TMDRenderer;
class TMDSession;
class TMDSpelling;
class TMDVisualService;
struct TMDVisualBlock;

class TMarkdownEditor : public QAbstractScrollArea {
    Q_OBJECT
public:
    using TMDNotifyEvent = std::function<void(TMarkdownEditor& sender)>;
    using TMDOpenLinkEvent = std::function<void(TMarkdownEditor& sender, const QString& url)>;
    // Full paths, in the order the drop reports them.
    using TMDFileDropEvent = std::function<void(TMarkdownEditor& sender, const QStringList& files)>;
    // In: Source is a data URI of the PNG; out: the reference to insert (empty: nothing).
    using TMDStoreImageEvent = std::function<void(TMarkdownEditor& sender, const QByteArray& png, QString& source)>;
    using TMDViewVisualEvent =
        std::function<void(TMarkdownEditor& sender, const IMDVisualScenePtr& scene, const QString& source)>;
    // Writes a document to a file (SaveToFile). The document is the editor's
    // rebased copy; the writer may rewrite it before writing it, and the
    // editor adopts it as written.
    using TMDDocumentWriter = std::function<void(const QString& fileName, TMDDocument& document)>;

    explicit TMarkdownEditor(QWidget* parent = nullptr);
    ~TMarkdownEditor() override;

    // ---- Document exchange -----------------------------------------------------
    // Refused with the pending-input message while text input is unfinished;
    // text with a NUL or an unpaired surrogate is refused. A failure leaves
    // the current document.
    void LoadMarkdown(const QString& source);
    // Reads at most 16 MB of a regular file (never blocking on a FIFO or a
    // device) as strict UTF-8.
    void LoadFromFile(const QString& fileName);
    // Replaces the document as one undoable step of the same session.
    void ImportMarkdown(const QString& source);
    // The document as Markdown and as plain text, cached per content version.
    QString Markdown() { return ExportMarkdown(); }
    QString ExportMarkdown();
    QString ExportPlainText();
    TMDDocumentSnapshot CreateSnapshot();
    TMDMarkSavedResult MarkSaved(const TMDDocumentSnapshot& snapshot);
    void SaveToFile(const QString& fileName);
    void SaveToFile(const QString& fileName, const TMDDocumentWriter& writer);
    // The folder relative image and link references resolve against.
    void SetBaseDirectory(const QString& folder);
    // Nest; while updating no notification is sent and nothing is painted.
    void BeginUpdate();
    void EndUpdate();
    TMDViewState CaptureViewState() const;
    bool RestoreViewState(const TMDViewState& state);

    // ---- Commands ------------------------------------------------------------------
    void Undo();
    void Redo();
    void ToggleBold();
    void ToggleItalic();
    void ToggleInlineCode();
    void SetBlockKind(TMDBlockKind kind);
    void InsertHorizontalRule();
    void IndentCode();
    void OutdentCode();
    void SetCodeLanguage(const QString& language);
    void ExitCodeBlock();
    void IndentList();
    void OutdentList();
    void InsertListParagraph();
    void LoadExternalImages();
    void ReloadImages();
    void RecheckSpelling();
    bool CorrectSpelling(const TMDSpellingIssue& issue, const QString& replacement);
    void ScrollTo(float y);
    void RecreateGraphics();
    const TMDVisualBlock* VisualBlock(std::int64_t blockID) const;
    void ShowVisualSource(std::int64_t blockID, bool showSource);
    void RebuildVisual(std::int64_t blockID);
    void ViewVisual(std::int64_t blockID);
    QString RenderBackend() const;
    // Puts the text of the first code block with that ID on the clipboard
    // and shows "Copied" on its button for 1.5 s.
    void CopyCodeBlock(std::int64_t blockID);

    // ---- Caret and view helpers shared with the input handling ----------------------
    void MoveCaretTo(const TMDPosition& p, bool extend, bool trailing, bool keepPreferredX = false);
    void EnsureLayout();
    void EnsureCaretVisible();
    void ScheduleImages();
    void ScheduleSpelling();
    void SyncVisuals();
    // A widget pixel distance in layout units, and back.
    float ToLayoutUnits(float pixels) const;
    float ToPixels(float units) const;
    float ViewportHeight() const;
    // The caret rectangle in widget (viewport) pixels.
    QRectF CaretPixelRect() const;

    // ---- Clipboard, find and links (editor_input.cpp, editor_mouse.cpp) ------------------
    void CopyMarkdown();
    void CopySelection();
    void CopySelectionText();
    void CutSelection();
    void Paste();
    void PasteMarkdown();
    void PasteText();
    void PasteCode();
    // Pastes a text as if it came from the clipboard in that mode.
    void PasteContent(const QString& value, TMDPasteMode mode);
    bool CanPaste(TMDPasteMode mode);
    void PasteWithMode(TMDPasteMode mode);
    // OnEditLink when assigned, else the link dialog.
    void EditLink();
    void EditImage();
    // OnOpenLink when assigned, else the desktop for http, https and mailto.
    void OpenLink(const QString& url);
    // The link whose text is under a viewport point.
    bool LinkAtPoint(int x, int y, QString& url);
    void ShowFind(bool replaceMode);
    void FindNext(bool backwards);
    bool FindText(const QString& query, TMDSearchOptions options, bool backwards);
    int ReplaceAllText(const QString& query, const QString& replacement, TMDSearchOptions options);
    QMenu* ContextMenu() const;
    QMenu* PasteMenu() const;
    // The editor as the editor commands see it.
    IMDEditorCommandTarget* CommandTarget();
    // Null until the first find request.
    TMDSearchDialog* SearchDialog() const;
    // The input method's composition shown at the caret.
    const QString& PreeditText() const;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // ---- Properties --------------------------------------------------------------------
    TMDSession& Session() { return *FSession; }
    const TMDSession& Session() const { return *FSession; }
    const TMDLayout& DocumentLayout() const { return *FLayout; }
    bool Modified() const;
    QUuid SessionID() const;
    std::int64_t ContentVersion() const;
    bool InputPending() const { return FIMEComposing || FPendingHigh != 0; }
    float ScrollPosition() const { return FScrollY; }
    TMDSpelling& Spelling() { return *FSpelling; }
    TMDImageCache& Images() { return *FImages; }
    bool VisualsPending() const;
    TMDVisualService* Visuals() const { return FVisuals.get(); }

    TMDTheme Theme() const { return FTheme; }
    void SetTheme(TMDTheme theme);
    int ZoomPercent() const { return FZoom; }
    void SetZoomPercent(int value);
    bool ForceSoftwareRendering() const;
    void SetForceSoftwareRendering(bool value);
    bool SpellChecking() const;
    void SetSpellChecking(bool value);
    QString SpellLanguage() const;
    void SetSpellLanguage(const QString& tag);
    // The renderer's palette for the current theme; setting installs a
    // custom palette that survives theme changes.
    TMDColorPalette ColorPalette() const;
    void SetColorPalette(const TMDColorPalette& palette);
    // Glyphs of the code-copy buttons; null icons draw the text glyphs.
    void SetCodeCopyIcons(const QIcon& copy, const QIcon& copied);
    const QIcon& CodeCopyIcon() const { return FCodeCopyIcon; }
    const QIcon& CodeCopiedIcon() const { return FCodeCopiedIcon; }
    // The layout's font families (a test seam: tests pin installed fonts).
    void SetLayoutFonts(const TMDLayoutFonts& fonts);

    // ---- Events ----------------------------------------------------------------------------
    void SetOnChange(TMDNotifyEvent handler) { FOnChange = std::move(handler); }
    void SetOnContentChanged(TMDNotifyEvent handler) { FOnContentChanged = std::move(handler); }
    void SetOnModifiedChanged(TMDNotifyEvent handler) { FOnModifiedChanged = std::move(handler); }
    void SetOnDocumentLoaded(TMDNotifyEvent handler) { FOnDocumentLoaded = std::move(handler); }
    void SetOnSaveRequested(TMDNotifyEvent handler) { FOnSaveRequested = std::move(handler); }
    void SetOnEditLink(TMDNotifyEvent handler) { FOnEditLink = std::move(handler); }
    void SetOnOpenLink(TMDOpenLinkEvent handler) { FOnOpenLink = std::move(handler); }
    void SetOnStoreImage(TMDStoreImageEvent handler) { FOnStoreImage = std::move(handler); }
    void SetOnViewVisual(TMDViewVisualEvent handler) { FOnViewVisual = std::move(handler); }
    // Assigning a handler turns accepting dropped files on; none turns it off.
    void SetOnFilesDropped(TMDFileDropEvent handler);
    // Stored in the image cache, which asks it for the sources the host owns.
    void SetOnResolveImage(TMDResolveImageEvent handler);
    const TMDNotifyEvent& OnSaveRequested() const { return FOnSaveRequested; }
    const TMDNotifyEvent& OnEditLink() const { return FOnEditLink; }
    const TMDOpenLinkEvent& OnOpenLink() const { return FOnOpenLink; }
    const TMDStoreImageEvent& OnStoreImage() const { return FOnStoreImage; }
    const TMDViewVisualEvent& OnViewVisual() const { return FOnViewVisual; }

    // The document's plain text with its offsets mapped to positions, as
    // accessibility clients see it; cached per content version.
    const TMDPlainTextMap& AccessibleText();

    // The code-copy buttons shown now (tests and accessibility).
    std::vector<TMDCodeCopyButton*> CodeCopyButtons() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Input handling (editor_input.cpp, editor_mouse.cpp).
    void InitInput();
    void DoneInput();
    void PaintInputOverlay(QPainter& painter);
    bool HandleKey(QKeyEvent& event);
    bool WantsTab() const;
    void OpenContextMenuAtCaret();
    TMDPosition HitAt(const QPoint& point, bool& trailing);
    bool ImageAtPoint(const QPoint& point, const TMDPosition& hit, int& offset);
    void LeftButtonDown(QMouseEvent& event, bool doubleClick);
    void StopDrag();
    void ExtendDragTo(const QPoint& point);
    void DragTimerTick();
    void UpdateHoverAt(const QPoint& point, Qt::KeyboardModifiers modifiers);

    void LoadDocument(std::unique_ptr<TMDDocument> document);
    std::unique_ptr<TMDDocument> ReadSource(const QString& source) const;
    void CheckInputIdle() const;
    void UpdateExportCache();
    void SessionChanged();
    void DispatchChanges();
    void UpdateScrollBar();
    void ClampScroll();
    void RelayoutKeepingAnchor();
    void UpdateSystemCaret();
    void SyncCodeCopyButtons();
    void CodeCopyClicked(TMDCodeCopyButton* button);
    void CodeCopyTimerTick();
    void CaretBlinkTick();
    void ImageTimerTick();
    void VisualTimerTick();
    void SpellTimerTick();
    void NotifyAccessibility(bool textChanged);
    int Dpi() const;
    void Repaint();
    void VisibleRange(int& first, int& last) const;

    std::unique_ptr<TMDSession> FSession;
    std::unique_ptr<TMDLayout> FLayout;
    std::unique_ptr<TMDRenderer> FRenderer;
    TMDTheme FTheme = mtLight;
    int FZoom = 100;
    float FScrollY = 0;
    float FPreferredX = -1;
    bool FLayoutDirty = true;
    bool FCaretVisible = false;
    bool FCaretTrailing = false;
    bool FDragging = false;
    std::int64_t FLastVersion = -1;
    int FLastWidth = -1;
    int FLastDpi = 96;
    char16_t FPendingHigh = 0;
    QPoint FLastMouse;
    QTimer* FCaretTimer = nullptr;
    QTimer* FDragTimer = nullptr;
    TMDNotifyEvent FOnChange, FOnContentChanged, FOnModifiedChanged, FOnDocumentLoaded, FOnSaveRequested;
    QUuid FKnownSessionID;
    QUuid FCacheSessionID;
    std::int64_t FKnownContentVersion = 0;
    std::int64_t FCacheContentVersion = -1;
    std::int64_t FLastSavedVersion = -1;
    const TMDDocument* FCacheDocument = nullptr;
    QString FCacheMarkdown;
    QString FCachePlainText;
    bool FCachePrimed = false;  // the cache holds the text of a document being loaded
    bool FCachePlainTextReady = false;
    int FUpdateCount = 0;
    bool FPendingChange = false;
    bool FPendingContent = false;
    bool FPendingLoaded = false;
    bool FDispatching = false;
    bool FLastNotifiedModified = false;
    bool FViewRestorePending = false;
    bool FIMEComposing = false;
    TMDNotifyEvent FOnEditLink;
    TMDStoreImageEvent FOnStoreImage;
    TMDOpenLinkEvent FOnOpenLink;
    TMDFileDropEvent FOnFilesDropped;
    std::unique_ptr<TMDSpelling> FSpelling;
    std::unique_ptr<TMDImageCache> FImages;
    QTimer* FImageTimer = nullptr;
    QTimer* FVisualTimer = nullptr;
    std::unique_ptr<TMDVisualService> FVisuals;
    std::int64_t FVisualContentVersion = -1;
    bool FVisualInputPaused = false;
    bool FKeepVisualSelection = false;
    TMDPosition FLastVisualAnchor;
    TMDPosition FLastVisualCaret;
    TMDViewVisualEvent FOnViewVisual;
    std::int64_t FImageGeneration = 0;
    const TMDDocument* FAssetDocument = nullptr;
    QTimer* FSpellTimer = nullptr;
    TMDPosition FContextPosition;
    bool FContextRequested = false;
    std::vector<QPointer<TMDCodeCopyButton>> FCodeCopyButtons;
    QIcon FCodeCopyIcon;
    QIcon FCodeCopiedIcon;
    QTimer* FCodeCopyTimer = nullptr;
    std::int64_t FCopiedCodeID = 0;
    QUuid FCopiedCodeSession;
    bool FSyncingCodeButtons = false;
    bool FSyncingScrollBar = false;
    bool FDestroying = false;
    QString FLastPaintError;
    std::unique_ptr<TMDPlainTextMap> FTextMap;
    QUuid FTextMapSession;
    std::int64_t FTextMapVersion = -1;
    std::unique_ptr<TMDEditorInput> FInput;
};

}  // namespace quenlith
