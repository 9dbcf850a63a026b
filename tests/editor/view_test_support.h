#pragma once

// Shared pieces of the editor control tests: one widget application for the
// program and an editor with the fonts the setup installs, shown offscreen.

#include "editor/layout.h"
#include "editor/markdown_editor.h"
#include "markdown/session.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace quenlith {
inline void PrintTo(const TMDPosition& p, std::ostream* os) { *os << '(' << p.Block << ',' << p.Cell << ',' << p.Offset << ')'; }
}  // namespace quenlith

namespace quenlith::test {

class ViewEnvironment : public ::testing::Environment {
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
    char FName[20] = "editor_view_tests";
    char* FArgv[2] = {FName, nullptr};
    QApplication* FApp = nullptr;
};

// An editor of a given client size with pinned fonts, shown.
inline std::unique_ptr<TMarkdownEditor> ShownEditor(const QString& markdown = {}, QSize size = {700, 500}) {
    auto editor = std::make_unique<TMarkdownEditor>();
    editor->SetLayoutFonts({QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Sans Mono")});
    editor->resize(size);
    editor->show();
    if (!markdown.isEmpty()) editor->LoadMarkdown(markdown);
    return editor;
}

}  // namespace quenlith::test
