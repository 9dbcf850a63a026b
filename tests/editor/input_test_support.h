#pragma once

// Shared pieces of the editor input tests: one widget application for the
// program, documents read from Markdown, a stand-in editor for the commands
// and a way to answer a modal dialog with real key and mouse events.

#include "editor/editor_commands.h"
#include "editor/editor_dialogs.h"
#include "editor/layout.h"
#include "editor/markdown_editor.h"
#include "markdown/codec.h"
#include "markdown/session.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    QString shown = s;
    shown.replace(QLatin1Char('\n'), QLatin1String("\\n")).replace(QLatin1Char('\r'), QLatin1String("\\r"));
    *os << '"' << shown.toStdString() << '"';
}
namespace quenlith {
inline void PrintTo(const TMDPosition& p, std::ostream* os) { *os << '(' << p.Block << ',' << p.Cell << ',' << p.Offset << ')'; }
}  // namespace quenlith

namespace quenlith::test {

class WidgetEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!QApplication::instance()) FApp = new QApplication(FArgc, FArgv);
    }
    void TearDown() override {
        delete FApp;
        FApp = nullptr;
    }

private:
    int FArgc = 1;
    char FName[20] = "editor_input_tests";
    char* FArgv[2] = {FName, nullptr};
    QApplication* FApp = nullptr;
};

inline void LoadMarkdown(TMDSession& session, const QString& markdown) { session.Load(ReadMarkdown(markdown)); }

inline QString SessionMarkdown(const TMDSession& session) { return WriteMarkdown(session.Document()); }

// A session and a widget standing in for the editor control.
class TStubEditor : public IMDEditorCommandTarget {
public:
    explicit TStubEditor(const QString& markdown = {}) {
        LoadMarkdown(Session, markdown);
        Widget.resize(200, 100);
    }
    TMDSession& CommandSession() override { return Session; }
    bool CommandsEnabled() const override { return Enabled; }
    bool InputPending() const override { return Pending; }
    void EditLink() override { EditLinkDialog(&Widget, Session); }
    void EditImage() override { EditImageDialog(&Widget, Session); }
    void InsertHorizontalRule() override {
        if (!Pending) Session.InsertHorizontalRule();
    }
    QWidget* CommandWidget() override { return &Widget; }

    void Caret(int block, int offset) { Session.SetSelection({block, offset}, {block, offset}); }
    void Caret(int block, int cell, int offset) { Session.SetSelection({block, cell, offset}, {block, cell, offset}); }

    TMDSession Session;
    QWidget Widget;
    bool Enabled = true;
    bool Pending = false;
};

inline TMDLayoutFonts PinnedFonts() { return {QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Sans Mono")}; }

// An editor with the fonts the setup installs, shown offscreen with the focus.
inline std::unique_ptr<TMarkdownEditor> ShownEditor(const QString& markdown = {}, QSize size = {700, 500}) {
    auto editor = std::make_unique<TMarkdownEditor>();
    editor->SetLayoutFonts(PinnedFonts());
    editor->resize(size);
    editor->show();
    if (!markdown.isEmpty()) editor->LoadMarkdown(markdown);
    editor->activateWindow();
    editor->setFocus();
    QApplication::processEvents();
    return editor;
}

// Runs Action on the next modal dialog that opens (from inside its event loop).
inline void WhenModalOpens(std::function<void(QWidget* dialog)> action) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
}

}  // namespace quenlith::test
