// The order of the save questions and the name checks, with scripted answers.
#include "workspace/save_decisions.h"

#include <gtest/gtest.h>

#include <deque>

using namespace quenlith;

namespace {

struct Script {
    std::deque<TQuestionAnswer> answers;
    std::deque<std::pair<bool, QString>> names;  // accepted?, text typed
    TExternalSaveDecision external = esCancel;
    QString externalName;
    bool library = true;
    QStringList log;

    TSaveQuestions Questions() {
        TSaveQuestions q;
        q.AskYesNoCancel = [this](const QString& question) {
            log << "ask:" + question;
            const TQuestionAnswer a = answers.front();
            answers.pop_front();
            return a;
        };
        q.AskText = [this](const QString& caption, const QString& prompt, QString& value) {
            log << "name:" + caption + "/" + prompt + "=" + value;
            const auto [accepted, text] = names.front();
            names.pop_front();
            value = text;
            return accepted;
        };
        q.Warn = [this](const QString& warning) { log << "warn:" + warning; };
        q.AskExternal = [this](const QString& file, bool closing, QString& title) {
            log << QStringLiteral("external:%1:%2:%3").arg(file).arg(closing).arg(title);
            title = externalName;
            return external;
        };
        q.EnsureLibrary = [this] {
            log << "library";
            return library;
        };
        return q;
    }
};

}  // namespace

TEST(SaveDecisions, ClosingADraftAsksFirstThenForAValidName) {
    Script noScript;
    noScript.answers = {qaNo};
    QString title = "New Prompt";
    EXPECT_EQ(DecideDraft(true, title, noScript.Questions()), ddDiscard);
    EXPECT_EQ(noScript.log, QStringList({"ask:Save changes to this untitled prompt?"}));

    Script cancelName;
    cancelName.answers = {qaYes};
    cancelName.names = {{false, ""}};
    EXPECT_EQ(DecideDraft(true, title, cancelName.Questions()), ddCancel);

    Script loop;
    loop.names = {{true, "   "}, {true, QString(241, 'x')}, {true, "  Good name "}};
    EXPECT_EQ(DecideDraft(false, title, loop.Questions()), ddSave);
    EXPECT_EQ(title, "Good name");
    EXPECT_EQ(loop.log, QStringList({"name:Save prompt/Name=New Prompt", "warn:Enter a name containing 1 to 240 characters.",
                                     "name:Save prompt/Name=   ", "warn:Enter a name containing 1 to 240 characters.",
                                     "name:Save prompt/Name=" + QString(241, 'x'), "library"}));

    Script noLibrary;
    noLibrary.names = {{true, "Name"}};
    noLibrary.library = false;
    EXPECT_EQ(DecideDraft(false, title, noLibrary.Questions()), ddCancel);
}

TEST(SaveDecisions, ExternalFilesChooseInTheDialogOrByName) {
    Script dialog;
    dialog.external = esFile;
    QString title = "notes";
    EXPECT_EQ(DecideExternal("/x/notes.md", false, false, title, dialog.Questions()), esFile);
    EXPECT_EQ(dialog.log, QStringList({"external:/x/notes.md:0:notes"}));

    Script emptyName;
    emptyName.external = esLibrary;
    emptyName.externalName = "";
    emptyName.names = {{true, ""}, {true, "Kept"}};
    EXPECT_EQ(DecideExternal("/x/notes.md", true, false, title, emptyName.Questions()), esLibrary);
    EXPECT_EQ(title, "Kept");
    EXPECT_EQ(emptyName.log.count("warn:Enter a name containing 1 to 240 characters."), 2);

    Script forced;
    forced.names = {{false, ""}};
    EXPECT_EQ(DecideExternal("/x/notes.md", false, true, title, forced.Questions()), esCancel);
    EXPECT_EQ(forced.log, QStringList({"name:Save document/Library document name=Kept"}));

    Script noLibrary;
    noLibrary.external = esLibrary;
    noLibrary.externalName = "Fine";
    noLibrary.library = false;
    EXPECT_EQ(DecideExternal("/x/notes.md", false, false, title, noLibrary.Questions()), esCancel);
}
