#pragma once

// Shared pieces of the navigation widget tests: the application object, a
// library with a few folders and documents, the program's error display
// captured, message boxes answered, and screenshots on request.

#include "editor/editor_errors.h"
#include "library_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace quenlith::test {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "navigation_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* created = new QApplication(argc, argv);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(13);
        QApplication::setFont(font);
        return created;
    }();
    return *app;
}

inline void Pump(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Runs Action; every message box that opens meanwhile is answered with its
// first button and its text collected.
inline QStringList AnswerMessageBoxes(const std::function<void()>& action) {
    QStringList texts;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible()) continue;
            texts.append(box->text());
            const auto buttons = box->buttons();
            if (!buttons.isEmpty()) buttons.first()->click();
        }
    });
    timer.start();
    action();
    timer.stop();
    return texts;
}

// Runs Interact once the modal dialog of type T is on screen (during Action).
template <typename T>
void WhenDialogShows(const std::function<void(T&)>& interact, const std::function<void()>& action) {
    bool done = false;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (done) return;
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        done = true;
        interact(*dialog);
    });
    timer.start();
    action();
    timer.stop();
}

// A library with a few folders and documents, and the error display captured.
class NavigationTest : public testing::LibraryTest {
protected:
    void SetUp() override {
        App();
        LibraryTest::SetUp();
        SetEditorErrorHandler([this](QWidget*, const QString& message) { FErrors.append(message); });
    }
    void TearDown() override { SetEditorErrorHandler(nullptr); }

    // Prompts (blue) with two prompts; Rules (green) with a rule and the
    // subfolder Style (pink) with a context document; a skill at the root.
    void Populate() {
        FPrompts = FRepo->CreateFolder(0, QStringLiteral("Prompts"));
        FRules = FRepo->CreateFolder(0, QStringLiteral("Rules"));
        FStyle = FRepo->CreateFolder(FRules, QStringLiteral("Style"));
        FDraft = AddDocument(FPrompts, QStringLiteral("Release notes"), drPrompt, QStringLiteral("# Notes\n\nText\n"));
        FReview = AddDocument(FPrompts, QStringLiteral("Code review"), drPrompt, QStringLiteral("Review this.\n"));
        FRule = AddDocument(FRules, QStringLiteral("Tone of voice"), drRule, QStringLiteral("Be brief.\n"));
        FContext = AddDocument(FStyle, QStringLiteral("House style"), drContext, QStringLiteral("Style.\n"));
        FSkill = AddDocument(0, QStringLiteral("Summarise"), drSkill, QStringLiteral("Summarise it.\n"));
        SetFolderColor(FPrompts, 5);
        SetFolderColor(FRules, 4);
        SetFolderColor(FStyle, 7);
        TLibraryNode review = FRepo->GetNode(nkDocument, FReview);
        review.Favorite = true;
        review.IconKey = QStringLiteral("project");
        review.Comment = QStringLiteral("Checked weekly");
        review.Tags = QStringLiteral("code, review, weekly");
        FRepo->SetMetadata(review);
        TLibraryNode rule = FRepo->GetNode(nkDocument, FRule);
        rule.IconKey = QStringLiteral("rule");
        rule.Completed = true;
        rule.Tags = QStringLiteral("writing, code");
        FRepo->SetMetadata(rule);
        FRepo->SetTags(FDraft, QStringLiteral("release, writing, code"));
        FRepo->SetTags(FContext, QStringLiteral("writing"));
    }
    void SetFolderColor(std::int64_t folder, int color) {
        TLibraryNode node = FRepo->GetNode(nkFolder, folder);
        node.FolderColor = color;
        FRepo->SetMetadata(node);
    }

    QStringList FErrors;
    std::int64_t FPrompts = 0, FRules = 0, FStyle = 0;
    std::int64_t FDraft = 0, FReview = 0, FRule = 0, FContext = 0, FSkill = 0;
};

// Saves a screenshot of Widget when QUENLITH_SCREENSHOTS names a folder.
inline void SaveShot(QWidget& widget, const QString& name) {
    const QString folder = qEnvironmentVariable("QUENLITH_SCREENSHOTS");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    widget.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

}  // namespace quenlith::test
