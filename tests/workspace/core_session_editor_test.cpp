// The window-less editor keeps the editor control's rules for snapshots, the
// saved mark, the view state and change notifications.
#include "markdown/session.h"
#include "platform/errors.h"
#include "workspace/session_editor.h"

#include <gtest/gtest.h>

using namespace quenlith;

TEST(SessionEditor, MarkSavedAppliesOncePerSessionAndVersion) {
    TSessionEditor editor;
    editor.LoadMarkdown("Text\n");
    editor.Session().TypeText("a");
    const TMDDocumentSnapshot snapshot = editor.CreateSnapshot();
    EXPECT_TRUE(editor.Modified());
    EXPECT_EQ(editor.MarkSaved(snapshot), msrApplied);
    EXPECT_FALSE(editor.Modified());
    EXPECT_EQ(editor.MarkSaved(snapshot), msrOutdated);
    editor.LoadMarkdown("Other\n");
    EXPECT_EQ(editor.MarkSaved(snapshot), msrDifferentSession);
}

TEST(SessionEditor, NotifiesContentChangesOnceAfterTheOutermostUpdate) {
    TSessionEditor editor;
    int changes = 0;
    editor.SetContentChangedHandler([&changes] { ++changes; });
    editor.LoadMarkdown("Loaded\n");
    EXPECT_EQ(changes, 0) << "loading is not a content change";
    editor.BeginUpdate();
    editor.Session().TypeText("a");
    editor.Session().TypeText("b");
    EXPECT_EQ(changes, 0);
    editor.EndUpdate();
    EXPECT_EQ(changes, 1);
    editor.Session().MoveCaret(TMDPosition(0, 0), false);
    EXPECT_EQ(changes, 1) << "moving the caret changes no content";
    try {
        editor.EndUpdate();
        ADD_FAILURE() << "unbalanced EndUpdate accepted";
    } catch (const EInvalidOperation& error) {
        EXPECT_EQ(error.message(), "EndUpdate must match a preceding BeginUpdate.");
    }
}

TEST(SessionEditor, ViewStateTravelsAsJSONText) {
    TSessionEditor editor;
    editor.LoadMarkdown("Some words here\n");
    editor.Session().SetSelection(TMDPosition(0, 2), TMDPosition(0, 7));
    editor.SetZoomPercent(500);
    const QString text = editor.CaptureViewStateText();
    EXPECT_EQ(text, R"({"version":1,"anchor":{"block":0,"cell":-1,"offset":2},"caret":{"block":0,"cell":-1,"offset":7},"zoom":240,"scrollY":0.0,"trailing":false})");

    TSessionEditor other;
    other.LoadMarkdown("Some words here\n");
    EXPECT_FALSE(other.RestoreViewStateText(R"({"version":1})"));
    EXPECT_FALSE(other.RestoreViewStateText(QString(text).replace("\"version\":1", "\"version\":2")));
    EXPECT_FALSE(other.RestoreViewStateText("not json"));
    EXPECT_TRUE(other.RestoreViewStateText(text));
    EXPECT_EQ(other.Session().Caret().Offset, 7);
    EXPECT_EQ(other.ZoomPercent(), 240);
}

TEST(SessionEditor, RefusesTextWithNulAndLoadsWhilePending) {
    TSessionEditor editor;
    editor.LoadMarkdown("Kept\n");
    EXPECT_THROW(editor.LoadMarkdown(QString("a") + QChar(0) + "b"), EArgumentError);
    editor.SetInputPending(true);
    EXPECT_THROW(editor.LoadMarkdown("x"), EInvalidOperation);
    EXPECT_EQ(editor.ExportMarkdown(), "Kept\n");
}
