// Drives an offscreen editor with key, mouse, input-method, clipboard and
// menu events decoded from the input, over a document also decoded from it.
// After every event the model's invariants and the view's must hold; at the
// end every change must undo back to the loaded text. Nothing may open a
// modal window: the hooks that would are answered here.
#include "diagrams/visual_service.h"
#include "editor/editor_commands.h"
#include "editor/editor_errors.h"
#include "editor/layout.h"
#include "editor/link_opener.h"
#include "editor/markdown_editor.h"
#include "editor/search_dialog.h"
#include "markdown/clipboard.h"
#include "markdown/session.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

using namespace quenlith;

namespace {

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
    bool Empty() const { return FPos >= FSize; }
    std::uint8_t Next() { return FPos < FSize ? FData[FPos++] : 0; }
    int Range(int lo, int hi) { return lo + (hi > lo ? Next() % (hi - lo + 1) : 0); }
    bool Flag() { return (Next() & 1) != 0; }

    template <std::size_t N>
    QString Pieces(const char16_t* const (&pieces)[N], int most) {
        const int count = Range(0, most);
        QString out;
        for (int i = 0; i < count; ++i) out += QString::fromUtf16(pieces[Next() % N]);
        return out;
    }

private:
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
};

const char16_t* const kDocumentPieces[] = {
    u"# ", u"## ", u"- ", u"1. ", u"  - ", u"> ", u"```\n", u"```mermaid\ngraph LR\nA-->B\n```\n",
    u"| a | b |\n|---|---|\n| c | d |\n", u"**", u"*", u"`", u"[link](https://example.org)", u"![i](i.png)",
    u"{{x}}", u"word", u" ", u"\n", u"\n\n", u"\u00E9", u"\U0001F600", u"---\n", u"    ", u"\t", u"<b>", u"\\"};

const char16_t* const kTypedPieces[] = {u"a", u"B", u" ", u"\u00E9", u"*", u"#", u"-", u"`", u"{{", u"}}",
                                        u"\u0001", u"\u007F", u"\u0085", u"\r", u"\n", u"\t", u"\xD83D",
                                        u"\xDE00", u"\U0001F600", u"\uFFFC", u"|"};

struct TKey {
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
};

const TKey kKeys[] = {
    {Qt::Key_Return, Qt::NoModifier},      {Qt::Key_Return, Qt::ControlModifier},
    {Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier},
    {Qt::Key_Backspace, Qt::NoModifier},   {Qt::Key_Backspace, Qt::ControlModifier},
    {Qt::Key_Delete, Qt::NoModifier},      {Qt::Key_Delete, Qt::ControlModifier},
    {Qt::Key_Tab, Qt::NoModifier},         {Qt::Key_Backtab, Qt::ShiftModifier},
    {Qt::Key_Left, Qt::NoModifier},        {Qt::Key_Right, Qt::ShiftModifier},
    {Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier}, {Qt::Key_Right, Qt::ControlModifier},
    {Qt::Key_Up, Qt::NoModifier},          {Qt::Key_Down, Qt::ShiftModifier},
    {Qt::Key_Home, Qt::NoModifier},        {Qt::Key_End, Qt::ShiftModifier},
    {Qt::Key_Home, Qt::ControlModifier},   {Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier},
    {Qt::Key_PageUp, Qt::NoModifier},      {Qt::Key_PageDown, Qt::ShiftModifier},
    {Qt::Key_PageUp, Qt::ControlModifier}, {Qt::Key_PageDown, Qt::ControlModifier},
    {Qt::Key_Escape, Qt::NoModifier},      {Qt::Key_F3, Qt::NoModifier},
    {Qt::Key_F3, Qt::ShiftModifier},       {Qt::Key_Insert, Qt::ShiftModifier},
    {Qt::Key_A, Qt::ControlModifier},      {Qt::Key_B, Qt::ControlModifier},
    {Qt::Key_I, Qt::ControlModifier},      {Qt::Key_C, Qt::ControlModifier},
    {Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier}, {Qt::Key_X, Qt::ControlModifier},
    {Qt::Key_V, Qt::ControlModifier},      {Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier},
    {Qt::Key_V, Qt::ControlModifier | Qt::AltModifier}, {Qt::Key_Z, Qt::ControlModifier},
    {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier}, {Qt::Key_Y, Qt::ControlModifier},
    {Qt::Key_K, Qt::ControlModifier},      {Qt::Key_F, Qt::ControlModifier},
    {Qt::Key_H, Qt::ControlModifier},      {Qt::Key_S, Qt::ControlModifier},
    {Qt::Key_D, Qt::ControlModifier},      {Qt::Key_D, Qt::AltModifier},
    {Qt::Key_F10, Qt::ShiftModifier},      {Qt::Key_Tab, Qt::ControlModifier},
};

[[noreturn]] void Fail(const char* what, int step) {
    std::fprintf(stderr, "invariant broken after event %d: %s\n", step, what);
    std::abort();
}

void CheckRuns(const TMDBlock& block, int step) {
    const TMDRuns& runs = block.Runs();
    for (int i = 0; i < runs.size(); ++i) {
        const TMDRun& run = runs.at(i);
        if (run.Text.isEmpty()) Fail("empty run", step);
        if (run.IsImage && run.Text != QString(kObjectChar)) Fail("image run", step);
        for (const QChar c : run.Text)
            if (c.unicode() == 0 || c == u'\r') Fail("NUL or carriage return in text", step);
        if (IsPlainRunKind(block.Kind()) && (run.Styles != 0 || run.IsLink || run.IsImage)) Fail("styled plain run", step);
    }
}

void Check(TMarkdownEditor& editor, int step) {
    const TMDSession& session = editor.Session();
    const TMDDocument& doc = session.Document();
    if (doc.Count() < 1) Fail("empty document", step);
    if (!(doc.Clamp(session.Caret()) == session.Caret())) Fail("caret not clamped", step);
    if (!(doc.Clamp(session.Anchor()) == session.Anchor())) Fail("anchor not clamped", step);
    for (int i = 0; i < doc.Count(); ++i) {
        const TMDBlock* b = doc.Block(i);
        if ((b->Table() != nullptr) != (b->Kind() == bkTable)) Fail("table kind", step);
        if (!b->ListMember() && b->ListLevel() != 0) Fail("level outside a list", step);
        if (b->ListOwnerID() != 0 && doc.ListItemIndex(i) < 0) Fail("lost owner", step);
        if (const TMDTable* t = b->Table()) {
            for (int c = 0; c < t->CellCount(); ++c) CheckRuns(*t->Cell(c), step);
        } else {
            CheckRuns(*b, step);
        }
    }
    editor.EnsureLayout();
    const TMDLayout& layout = editor.DocumentLayout();
    if (layout.Count() != doc.Count()) Fail("layout out of step", step);
    const float limit = std::max(0.0f, layout.TotalHeight() - editor.ViewportHeight());
    if (editor.ScrollPosition() < 0 || editor.ScrollPosition() > limit + 0.5f) Fail("scroll outside the document", step);
    if (!editor.PreeditText().isEmpty() && !editor.InputPending()) Fail("composition without pending input", step);
    const QRectF caret = layout.CaretRect(session.Caret(), false);
    if (!(caret.height() > 0)) Fail("caret without height", step);
}

QPoint AnyPoint(Bytes& in, TMarkdownEditor& editor, bool outside) {
    const int w = editor.viewport()->width(), h = editor.viewport()->height();
    const int margin = outside ? 60 : 0;
    return QPoint(in.Range(-margin, w + margin), in.Range(-margin, h + margin));
}

void SendMouse(TMarkdownEditor& editor, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods) {
    QWidget* target = editor.viewport();
    QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), button, buttons, mods);
    QApplication::sendEvent(target, &event);
}

void SetClipboard(Bytes& in) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    switch (in.Range(0, 3)) {
        case 0: clipboard->setText(in.Pieces(kDocumentPieces, 6)); break;
        case 1: clipboard->setMimeData(MakeMarkdownMimeData(in.Pieces(kDocumentPieces, 6), QStringLiteral("/tmp/other")).release()); break;
        case 2: {
            auto* data = new QMimeData;
            QImage image(in.Range(1, 40), in.Range(1, 40), QImage::Format_RGB32);
            image.fill(Qt::green);
            data->setImageData(image);
            if (in.Flag()) data->setText(QStringLiteral("with text"));
            clipboard->setMimeData(data);
            break;
        }
        default: clipboard->clear(); break;
    }
}

void TriggerMenuItem(Bytes& in, QMenu* menu) {
    QList<QAction*> actions;
    for (QAction* a : menu->actions()) {
        if (a->menu()) {
            for (QAction* sub : a->menu()->actions())
                if (!sub->isSeparator() && sub->isEnabled()) actions << sub;
        } else if (!a->isSeparator() && a->isEnabled()) {
            actions << a;
        }
    }
    menu->hide();
    if (!actions.isEmpty()) actions.at(in.Range(0, static_cast<int>(actions.size()) - 1))->trigger();
}

// QUENLITH_FUZZ_TRACE=1 prints each event and the document after it.
const bool kTrace = qEnvironmentVariableIsSet("QUENLITH_FUZZ_TRACE");

void Event(Bytes& in, TMarkdownEditor& editor) {
    const int kind = in.Range(0, 15);
    if (kTrace) std::fprintf(stderr, "event %d\n", kind);
    switch (kind) {
        case 0:
        case 1:
        case 2: {
            const TKey& key = kKeys[in.Next() % std::size(kKeys)];
            QKeyEvent press(QEvent::KeyPress, key.Key, key.Modifiers);
            QApplication::sendEvent(&editor, &press);
            break;
        }
        case 3:
        case 4: {
            const Qt::KeyboardModifiers mods = in.Range(0, 7) == 0 ? Qt::ControlModifier : Qt::NoModifier;
            QKeyEvent press(QEvent::KeyPress, 0, mods, in.Pieces(kTypedPieces, 3));
            QApplication::sendEvent(&editor, &press);
            break;
        }
        case 5: {
            const QPoint at = AnyPoint(in, editor, false);
            const Qt::KeyboardModifiers mods = in.Flag() ? Qt::ShiftModifier : Qt::NoModifier;
            SendMouse(editor, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, mods);
            if (in.Flag()) SendMouse(editor, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton, mods);
            SendMouse(editor, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, mods);
            break;
        }
        case 6: {
            SendMouse(editor, QEvent::MouseButtonPress, AnyPoint(in, editor, false), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
            const int moves = in.Range(1, 3);
            for (int i = 0; i < moves; ++i)
                SendMouse(editor, QEvent::MouseMove, AnyPoint(in, editor, true), Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
            SendMouse(editor, QEvent::MouseButtonRelease, AnyPoint(in, editor, true), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
            break;
        }
        case 7:
            SendMouse(editor, QEvent::MouseButtonPress, AnyPoint(in, editor, false), Qt::LeftButton, Qt::LeftButton,
                      Qt::ControlModifier);
            SendMouse(editor, QEvent::MouseButtonRelease, AnyPoint(in, editor, false), Qt::LeftButton, Qt::NoButton,
                      Qt::ControlModifier);
            break;
        case 8: {
            QInputMethodEvent compose(in.Pieces(kTypedPieces, 3), {});
            QApplication::sendEvent(&editor, &compose);
            break;
        }
        case 9: {
            QInputMethodEvent commit;
            commit.setCommitString(in.Pieces(kTypedPieces, 3), in.Range(-3, 2), in.Range(0, 3));
            QApplication::sendEvent(&editor, &commit);
            break;
        }
        case 10: SetClipboard(in); break;
        case 11: {
            const QPoint at = AnyPoint(in, editor, false);
            QContextMenuEvent event(in.Flag() ? QContextMenuEvent::Keyboard : QContextMenuEvent::Mouse, at,
                                    editor.viewport()->mapToGlobal(at));
            QApplication::sendEvent(editor.viewport(), &event);
            TriggerMenuItem(in, editor.ContextMenu());
            break;
        }
        case 12: {
            const QPointF at(AnyPoint(in, editor, false));
            QWheelEvent wheel(at, editor.viewport()->mapToGlobal(at), QPoint(), QPoint(0, in.Range(-3, 3) * 120), Qt::NoButton,
                              in.Flag() ? Qt::ControlModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(editor.viewport(), &wheel);
            break;
        }
        case 13: editor.resize(in.Range(120, 700), in.Range(60, 400)); break;
        case 14: {
            const int command = in.Range(0, kEditorCommandCount - 1);
            if (command != ecImage) RunReportingErrors(&editor, [&] { ExecuteEditorCommand(editor.CommandTarget(), command); });
            break;
        }
        default: QCoreApplication::processEvents(); break;
    }
}

// Ends any composition and waiting surrogate half, as leaving the editor would.
void FinishInput(TMarkdownEditor& editor) {
    QInputMethodEvent end;
    QApplication::sendEvent(&editor, &end);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&editor, &escape);
    if (editor.SearchDialog()) editor.SearchDialog()->hide();
    editor.ContextMenu()->hide();
}

TMarkdownEditor& Editor() {
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "editor_input_fuzz";
        static char* argv[] = {name, nullptr};
        // The diagram worker must stop before the program's statics go: the
        // scheduler is made first, so that the handler runs before it is freed.
        SharedVisualScheduler();
        std::atexit([] { StopSharedVisualScheduler(); });
        return new QApplication(argc, argv);
    }();
    (void)app;
    static TMarkdownEditor* editor = [] {
        auto* e = new TMarkdownEditor;
        e->SetLayoutFonts({QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Sans Mono")});
        e->SetSpellChecking(false);
        e->resize(500, 300);
        e->show();
        // Hooks that would open windows or reach the desktop.
        e->SetOnEditLink([](TMarkdownEditor& sender) { sender.Session().SetLink(QStringLiteral("https://x.org"), {}, {}); });
        e->SetOnOpenLink([](TMarkdownEditor&, const QString&) {});
        e->SetOnViewVisual([](TMarkdownEditor&, const IMDVisualScenePtr&, const QString&) {});
        e->SetOnSaveRequested([](TMarkdownEditor&) {});
        SetEditorErrorHandler([](QWidget*, const QString&) {});
        SetUrlOpener([](const QUrl&) { return true; });
        SetTableQuestion([](QWidget*, const QString&, const QString&, QString& answer) {
            answer = QStringLiteral("2");
            return true;
        });
        static TEditorCommands commands(e->CommandTarget(), e->ContextMenu());
        return e;
    }();
    return *editor;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TMarkdownEditor& editor = Editor();
    Bytes in(data, size);
    // Each input starts from the same state.
    FinishInput(editor);
    editor.resize(500, 300);
    editor.SetZoomPercent(100);
    QGuiApplication::clipboard()->clear();
    if (editor.SearchDialog()) editor.SearchDialog()->SetQuery(QString());
    try {
        editor.LoadMarkdown(in.Pieces(kDocumentPieces, 12));
    } catch (const std::exception&) {
        std::abort();  // the pieces are always valid text
    }
    const QString loaded = editor.ExportMarkdown();
    int step = 0;
    bool overflow = false;
    for (; !in.Empty() && step < 64; ++step) {
        Event(in, editor);
        if (kTrace) std::fprintf(stderr, "%s\n", qPrintable(editor.ExportMarkdown()));
        Check(editor, step);
        overflow = overflow || editor.Session().UndoCount() >= TMDSession::kMaxUndoStates;
    }
    FinishInput(editor);
    Check(editor, step);
    for (int i = 0; i < TMDSession::kMaxUndoStates + 5 && editor.Session().CanUndo(); ++i) editor.Undo();
    if (!overflow && editor.ExportMarkdown() != loaded) {
        std::fprintf(stderr, "undo did not return to the loaded text:\n%s\n---\n%s\n", qPrintable(loaded),
                     qPrintable(editor.ExportMarkdown()));
        std::abort();
    }
    while (editor.Session().CanRedo()) editor.Redo();
    Check(editor, step + 1);
    return 0;
}
