// The editor control as a host sees it: loading and exporting, snapshots and
// saved marks, the view state, zoom and scrolling, change notification.
#include "view_test_support.h"

#include "editor/editor_errors.h"
#include "editor/editor_theme.h"
#include "editor/renderer.h"
#include "markdown/codec.h"
#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

using namespace quenlith;
using namespace quenlith::test;

namespace {

QString LongDocument(int paragraphs) {
    QString text;
    for (int i = 0; i < paragraphs; ++i) text += QStringLiteral("Paragraph %1\n\n").arg(i);
    return text;
}

void Wheel(TMarkdownEditor& editor, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF at(50, 50);
    QWheelEvent event(at, editor.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(editor.viewport(), &event);
}

// Records the host events in the order they arrive.
struct EventLog {
    std::string events;
    explicit EventLog(TMarkdownEditor& editor) {
        editor.SetOnDocumentLoaded([this](TMarkdownEditor&) { events += "L"; });
        editor.SetOnContentChanged([this](TMarkdownEditor&) { events += "C"; });
        editor.SetOnModifiedChanged([this](TMarkdownEditor&) { events += "M"; });
        editor.SetOnChange([this](TMarkdownEditor&) { events += "."; });
    }
    std::string Take() { return std::exchange(events, std::string()); }
};

}  // namespace

TEST(EditorTest, HostEventsArriveInTheirOrder) {
    auto editor = ShownEditor();
    EventLog log(*editor);
    editor->LoadMarkdown(QStringLiteral("hello\n"));
    EXPECT_EQ(log.Take(), "L.");
    EXPECT_FALSE(editor->Modified());

    editor->Session().SetSelection({0, 5}, {0, 5});
    EXPECT_EQ(log.Take(), ".");
    editor->Session().TypeText(QStringLiteral("o"));
    EXPECT_EQ(log.Take(), "CM.");
    editor->Session().TypeText(QStringLiteral("o"));
    EXPECT_EQ(log.Take(), "C.");
    EXPECT_TRUE(editor->Modified());
    EXPECT_EQ(editor->ExportMarkdown(), QStringLiteral("hellooo\n"));
    EXPECT_EQ(editor->ExportPlainText(), QStringLiteral("hellooo"));

    // Balanced updates send one notification for everything inside.
    editor->BeginUpdate();
    editor->BeginUpdate();
    editor->Session().TypeText(QStringLiteral("a"));
    editor->SetZoomPercent(150);
    editor->EndUpdate();
    EXPECT_EQ(log.Take(), "");
    editor->EndUpdate();
    EXPECT_EQ(log.Take(), "C.");
    try {
        editor->EndUpdate();
        FAIL() << "EndUpdate without BeginUpdate";
    } catch (const EInvalidOperation& e) {
        EXPECT_EQ(e.message(), QStringLiteral("EndUpdate must match a preceding BeginUpdate."));
    }
}

TEST(EditorTest, BadTextIsRefusedAndTheDocumentStays) {
    auto editor = ShownEditor(QStringLiteral("kept\n"));
    for (const QString& bad : {QString(QChar(0)), QString(QChar(0xD800)), QStringLiteral("a") + QChar(0xDC00)}) {
        EXPECT_THROW(editor->LoadMarkdown(bad), EArgumentError);
        EXPECT_THROW(editor->ImportMarkdown(bad), EArgumentError);
    }
    EXPECT_EQ(editor->ExportMarkdown(), QStringLiteral("kept\n"));

    // Importing is one undoable step of the same session.
    const QUuid session = editor->SessionID();
    editor->ImportMarkdown(QStringLiteral("# New\n"));
    EXPECT_EQ(editor->SessionID(), session);
    EXPECT_EQ(editor->ExportMarkdown(), QStringLiteral("# New\n"));
    editor->Undo();
    EXPECT_EQ(editor->ExportMarkdown(), QStringLiteral("kept\n"));
}

TEST(EditorTest, SnapshotsAreMarkedSavedOncePerSession) {
    auto editor = ShownEditor(QStringLiteral("text\n"));
    editor->Session().SetSelection({0, 4}, {0, 4});
    editor->Session().TypeText(QStringLiteral("s"));
    const TMDDocumentSnapshot snapshot = editor->CreateSnapshot();
    EXPECT_EQ(snapshot.FMarkdown, QStringLiteral("texts\n"));
    EXPECT_EQ(snapshot.FPlainText, QStringLiteral("texts"));
    EXPECT_EQ(snapshot.FSessionID, editor->SessionID());
    EXPECT_FALSE(snapshot.FInputPending);

    TMDDocumentSnapshot other = snapshot;
    other.FSessionID = QUuid::createUuid();
    EXPECT_EQ(editor->MarkSaved(other), msrDifferentSession);
    TMDDocumentSnapshot future = snapshot;
    future.FContentVersion = snapshot.FContentVersion + 1;
    EXPECT_EQ(editor->MarkSaved(future), msrOutdated);
    EXPECT_TRUE(editor->Modified());
    EXPECT_EQ(editor->MarkSaved(snapshot), msrApplied);
    EXPECT_FALSE(editor->Modified());
    EXPECT_EQ(editor->MarkSaved(snapshot), msrOutdated);

    // A loaded document starts a new session: old snapshots no longer apply.
    editor->LoadMarkdown(QStringLiteral("other\n"));
    EXPECT_EQ(editor->MarkSaved(snapshot), msrDifferentSession);
}

TEST(EditorTest, ViewStateIsCapturedAndRestored) {
    auto editor = ShownEditor(LongDocument(100));
    editor->Session().SetSelection({3, 2}, {5, 4});
    editor->SetZoomPercent(120);
    editor->ScrollTo(300);
    const TMDViewState state = editor->CaptureViewState();
    EXPECT_EQ(state.ZoomPercent, 120);
    EXPECT_FLOAT_EQ(state.ScrollY, 300);
    EXPECT_EQ(state.Anchor, TMDPosition(3, 2));

    auto other = ShownEditor(LongDocument(100));
    TMDViewState bad = state;
    bad.FormatVersion = 2;
    EXPECT_FALSE(other->RestoreViewState(bad));
    EXPECT_EQ(other->ZoomPercent(), 100);
    ASSERT_TRUE(other->RestoreViewState(state));
    EXPECT_EQ(other->CaptureViewState(), state);

    // A scroll position beyond the document ends at its bottom.
    TMDViewState far = state;
    far.ScrollY = 1e7f;
    ASSERT_TRUE(other->RestoreViewState(far));
    EXPECT_FLOAT_EQ(other->ScrollPosition(), other->DocumentLayout().TotalHeight() - other->ViewportHeight());
}

TEST(EditorTest, ZoomIsClampedAndFollowsCtrlWheel) {
    auto editor = ShownEditor(QStringLiteral("text\n"));
    editor->SetZoomPercent(30);
    EXPECT_EQ(editor->ZoomPercent(), 60);
    editor->SetZoomPercent(500);
    EXPECT_EQ(editor->ZoomPercent(), 240);
    editor->SetZoomPercent(100);
    Wheel(*editor, 120, Qt::ControlModifier);
    EXPECT_EQ(editor->ZoomPercent(), 110);
    EXPECT_FLOAT_EQ(editor->DocumentLayout().Zoom(), 1.1f);
    EXPECT_FLOAT_EQ(editor->ScrollPosition(), 0);
}

TEST(EditorTest, ScrollingStaysInsideTheDocument) {
    auto editor = ShownEditor(LongDocument(200));
    const float limit = editor->DocumentLayout().TotalHeight() - editor->ViewportHeight();
    editor->ScrollTo(-50);
    EXPECT_FLOAT_EQ(editor->ScrollPosition(), 0);
    editor->ScrollTo(1e9f);
    EXPECT_FLOAT_EQ(editor->ScrollPosition(), limit);
    EXPECT_EQ(editor->verticalScrollBar()->value(), static_cast<int>(std::lround(limit)));

    editor->ScrollTo(500);
    Wheel(*editor, -120);
    EXPECT_FLOAT_EQ(editor->ScrollPosition(), 566);
    editor->verticalScrollBar()->setValue(100);
    EXPECT_FLOAT_EQ(editor->ScrollPosition(), 100);

    // A caret moved out of view brings the view along, 12 units from the edge.
    editor->Session().SetSelection({150, 0}, {150, 0});
    const QRectF caret = editor->DocumentLayout().CaretRect({150, 0}, false);
    EXPECT_FLOAT_EQ(editor->ScrollPosition(), static_cast<float>(caret.bottom()) - editor->ViewportHeight() + 12);

    auto shortDoc = ShownEditor(QStringLiteral("short\n"));
    shortDoc->ScrollTo(100);
    EXPECT_FLOAT_EQ(shortDoc->ScrollPosition(), 0);
}

TEST(EditorTest, LoadFromFileReadsRegularFilesOnly) {
    QTemporaryDir dir;
    auto editor = ShownEditor(QStringLiteral("kept\n"));
    const QString good = dir.filePath(QStringLiteral("good.md"));
    {
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("# Title\n\nText\n");
    }
    editor->LoadFromFile(good);
    EXPECT_EQ(editor->ExportMarkdown(), QStringLiteral("# Title\n\nText\n"));
    EXPECT_EQ(editor->Session().Document().BaseDirectory(), QFileInfo(good).absolutePath());

    const QString fifo = dir.filePath(QStringLiteral("pipe.md"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString big = dir.filePath(QStringLiteral("big.md"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(16 * 1024 * 1024 + 1, 'a'));
    }
    const QString invalid = dir.filePath(QStringLiteral("bad.md"));
    {
        QFile f(invalid);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\xC3\x28");
    }
    struct Case {
        QString file;
        QString message;
    } cases[] = {
        {fifo, QStringLiteral("Not a regular file")},
        {QStringLiteral("/dev/zero"), QStringLiteral("Not a regular file")},
        {dir.path(), QStringLiteral("Not a regular file")},
        {dir.filePath(QStringLiteral("missing.md")), QStringLiteral("Cannot open file")},
        {big, QStringLiteral("Markdown exceeds 16 MB: ") + QFileInfo(big).absoluteFilePath()},
        {invalid, QStringLiteral("The file is not valid UTF-8.")},
    };
    for (const Case& c : cases) {
        try {
            editor->LoadFromFile(c.file);
            ADD_FAILURE() << c.file.toStdString() << " was loaded";
        } catch (const EQuenlithError& e) {
            EXPECT_TRUE(e.message().contains(c.message)) << e.message().toStdString();
        }
        EXPECT_EQ(editor->ExportMarkdown(), QStringLiteral("# Title\n\nText\n"));
    }
}

TEST(EditorTest, SaveToFileRebasesPathsAndMarksTheDocumentSaved) {
    QTemporaryDir dir;
    auto editor = ShownEditor();
    editor->LoadMarkdown(QStringLiteral("[a](docs/a.md)\n"));
    editor->Session().SetSelection({0, 1}, {0, 1});
    editor->Session().TypeText(QStringLiteral("b"));
    EXPECT_TRUE(editor->Modified());
    try {
        editor->SaveToFile(dir.filePath(QStringLiteral("x.md")), nullptr);
        FAIL() << "no writer";
    } catch (const EArgumentError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Writer"));
    }
    EXPECT_THROW(editor->SaveToFile(dir.filePath(QStringLiteral("x.md")),
                                    [](const QString&, TMDDocument&) { throw EFileError(QStringLiteral("full")); }),
                 EFileError);
    EXPECT_TRUE(editor->Modified());

    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("sub")));
    const QString target = dir.filePath(QStringLiteral("sub/out.md"));
    const QString base = editor->Session().Document().BaseDirectory();
    editor->SaveToFile(target);
    EXPECT_FALSE(editor->Modified());
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(f.readAll());
    EXPECT_EQ(written, WriteMarkdown(editor->Session().Document()));
    EXPECT_EQ(editor->Session().Document().BaseDirectory(), QFileInfo(target).absolutePath());
    EXPECT_NE(base, editor->Session().Document().BaseDirectory());
}

TEST(EditorTest, ApplyEditorThemeTakesTheStyleColours) {
    auto editor = ShownEditor(QStringLiteral("text\n"));
    QPalette style;
    style.setColor(QPalette::Base, QColor(0x10, 0x20, 0x30));
    style.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    style.setColor(QPalette::Highlight, QColor(0x33, 0x66, 0x99));
    style.setColor(QPalette::Window, QColor(0x22, 0x22, 0x22));
    ApplyEditorTheme(*editor, true, style);
    EXPECT_EQ(editor->Theme(), mtDark);
    const TMDColorPalette p = editor->ColorPalette();
    EXPECT_EQ(p.Background, 0x102030u);
    EXPECT_EQ(p.Text, 0xEEEEEEu);
    EXPECT_EQ(p.Selection, 0x336699u);
    EXPECT_EQ(p.Code, 0x222222u);
    EXPECT_EQ(p.Muted, 0xAAAAAAu);
    EXPECT_EQ(p.Border, 0x505050u);
    EXPECT_EQ(p.Link, BuiltInPalette(mtDark).Link);
    // A panel colour that hardly differs from the background gives way to one
    // that stands out.
    QPalette alike = style;
    alike.setColor(QPalette::Window, QColor(0x14, 0x22, 0x30));
    alike.setColor(QPalette::AlternateBase, QColor(0x30, 0x40, 0x50));
    ApplyEditorTheme(*editor, true, alike);
    EXPECT_EQ(editor->ColorPalette().Code, 0x304050u);
    ApplyEditorTheme(*editor, true, style);
    // What the window shows is the installed palette.
    const QImage shot = editor->viewport()->grab().toImage();
    EXPECT_EQ(shot.pixel(shot.width() - 5, shot.height() - 5) & 0xFFFFFF, 0x102030u);
}

TEST(EditorTest, ErrorsOfHostHandlersNeverLeaveAnEventHandler) {
    auto editor = ShownEditor(QStringLiteral("text\n"));
    QString reported;
    SetEditorErrorHandler([&](QWidget*, const QString& message) { reported = message; });
    editor->SetOnChange([](TMarkdownEditor&) { throw EInvalidOperation(QStringLiteral("host failed")); });
    Wheel(*editor, 120, Qt::ControlModifier);
    EXPECT_EQ(reported, QStringLiteral("host failed"));
    EXPECT_EQ(editor->ZoomPercent(), 110);
    SetEditorErrorHandler(nullptr);
}
