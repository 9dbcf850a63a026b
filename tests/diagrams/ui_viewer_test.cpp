// The diagram canvas and the viewer window, driven with real events offscreen.
#include "diagrams/diagram_viewer.h"
#include "diagrams/mermaid_provider.h"
#include "diagrams/visual_canvas.h"
#include "diagrams/visual_png.h"
#include "platform/file_dialogs.h"
#include "qnl_runner.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quenlith;

namespace {

class WidgetEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!QApplication::instance()) FApp = new QApplication(FArgc, FArgv);
    }
    void TearDown() override {
        delete FApp;
        FApp = nullptr;
    }

private:
    int FArgc = 1;
    char FName[20] = "diagrams_ui_tests";
    char* FArgv[2] = {FName, nullptr};
    QApplication* FApp = nullptr;
};

const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment);

const QString kFlow = QStringLiteral("graph TD\nA[Start] --> B{Ready?}\nB -->|yes| C[Write]\nB -->|no| D[Wait]\nD --> B");

// The scene exactly as qnl builds it from a file.
IMDVisualScenePtr BuildAsQnl(const QString& source) {
    const TMDVisualResult r = TMDMermaidProvider().Build(DefaultVisualRequest(QStringLiteral("mermaid"), source), nullptr);
    EXPECT_EQ(r.Status, vsReady);
    return r.Scene;
}

QByteArray ReadAll(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void SendWheel(QWidget* target, int delta, Qt::KeyboardModifiers modifiers) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

}  // namespace

TEST(VisualCanvasTest, ZoomIsClampedAndReported) {
    TMDVisualCanvas canvas;
    int reports = 0;
    canvas.SetOnZoom([&](TMDVisualCanvas&) { ++reports; });
    canvas.SetZoomPercent(1000);
    EXPECT_EQ(canvas.ZoomPercent(), 400);
    canvas.SetZoomPercent(0.001);
    EXPECT_DOUBLE_EQ(canvas.ZoomPercent(), 0.1);
    canvas.SetZoomPercent(0.10005);  // below the smallest change
    EXPECT_EQ(reports, 2);
}

TEST(VisualCanvasTest, FitShrinksALargeSceneAndScrollsHome) {
    TMDVisualCanvas canvas;
    canvas.resize(300, 200);
    canvas.show();
    canvas.SetScene(BuildAsQnl(QStringLiteral("graph LR\nA-->B-->C-->D-->E-->F-->G-->H")));
    canvas.SetZoomPercent(300);
    canvas.verticalScrollBar()->setValue(canvas.verticalScrollBar()->maximum());
    canvas.Fit();
    EXPECT_LT(canvas.ZoomPercent(), 100);
    EXPECT_EQ(canvas.ScrollPosition(), QPoint(0, 0));
    // The fitted scene and its margins fit the view.
    EXPECT_EQ(canvas.horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(canvas.verticalScrollBar()->maximum(), 0);
}

TEST(VisualCanvasTest, WheelScrollsAndCtrlWheelZooms) {
    TMDVisualCanvas canvas;
    canvas.resize(200, 150);
    canvas.show();
    canvas.SetScene(BuildAsQnl(kFlow));
    canvas.SetZoomPercent(200);
    SendWheel(canvas.viewport(), -120, Qt::NoModifier);
    EXPECT_EQ(canvas.ScrollPosition().y(), 66);
    SendWheel(canvas.viewport(), 120, Qt::ControlModifier);
    EXPECT_EQ(canvas.ZoomPercent(), 210);
    // The scroll position follows the zoom.
    EXPECT_EQ(canvas.ScrollPosition().y(), 69);
    QTest::keyClick(&canvas, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(canvas.ZoomPercent(), 200);
}

TEST(DiagramViewerTest, ZoomTrackAndLabelFollowTheCanvas) {
    TDiagramViewerForm viewer;
    viewer.Load(BuildAsQnl(kFlow), kFlow, LightVisualColors());
    viewer.show();
    auto* track = viewer.findChild<QSlider*>(QStringLiteral("ZoomTrack"));
    auto* label = viewer.findChild<QLabel*>(QStringLiteral("ZoomLabel"));
    ASSERT_TRUE(track && label);
    SendWheel(viewer.DiagramCanvas()->viewport(), 120, Qt::ControlModifier);
    EXPECT_EQ(track->value(), 110);
    EXPECT_EQ(label->text(), QStringLiteral("110%"));
    track->setValue(250);
    EXPECT_EQ(viewer.DiagramCanvas()->ZoomPercent(), 250);
    EXPECT_EQ(label->text(), QStringLiteral("250%"));
    // A fit below the track's minimum leaves the canvas zoom and shows it in the label.
    viewer.DiagramCanvas()->SetZoomPercent(4.25);
    EXPECT_EQ(track->value(), 10);
    EXPECT_EQ(label->text(), QStringLiteral("4.3%"));
    EXPECT_EQ(TDiagramViewerForm::ZoomText(53.04), QStringLiteral("53%"));
}

TEST(DiagramViewerTest, SavePNGWritesThePictureOfQnlDiagramPng) {
    QTemporaryDir dir;
    const QString sourceFile = dir.filePath(QStringLiteral("flow.mmd"));
    {
        QFile f(sourceFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kFlow.toUtf8());
    }
    for (const bool dark : {false, true}) {
        const QString fromQnl = dir.filePath(dark ? QStringLiteral("qnl-dark.png") : QStringLiteral("qnl-light.png"));
        QStringList args{QStringLiteral("diagram"), QStringLiteral("png"), sourceFile, QStringLiteral("-o"), fromQnl};
        if (dark) args.append(QStringLiteral("--dark"));
        ASSERT_EQ(RunQnl(args).exitCode, 0);

        TDiagramViewerForm viewer;
        viewer.Load(BuildAsQnl(kFlow), kFlow, dark ? DarkVisualColors() : LightVisualColors());
        const QString fromViewer = dir.filePath(dark ? QStringLiteral("viewer-dark.png") : QStringLiteral("viewer-light.png"));
        viewer.SetFileChooser([&](TDiagramViewerForm&) { return fromViewer; });
        viewer.SetErrorHandler([](TDiagramViewerForm&, const QString& message) { ADD_FAILURE() << message.toStdString(); });
        viewer.show();
        QTest::mouseClick(viewer.findChild<QPushButton*>(QStringLiteral("SavePNGButton")), Qt::LeftButton);
        const QByteArray bytes = ReadAll(fromViewer);
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_EQ(bytes, ReadAll(fromQnl)) << "dark " << dark;
    }
}

TEST(DiagramViewerTest, SaveFailureIsShownAndCancelWritesNothing) {
    QTemporaryDir dir;
    TDiagramViewerForm viewer;
    viewer.Load(BuildAsQnl(kFlow), kFlow, LightVisualColors());
    QString target = dir.filePath(QStringLiteral("missing/flow.png"));
    viewer.SetFileChooser([&](TDiagramViewerForm&) { return target; });
    QStringList errors;
    viewer.SetErrorHandler([&](TDiagramViewerForm&, const QString& message) { errors.append(message); });
    viewer.show();
    auto* save = viewer.findChild<QPushButton*>(QStringLiteral("SavePNGButton"));
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.at(0).startsWith(QStringLiteral("The diagram could not be saved as PNG.\n\n")));
    target.clear();
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST(DiagramViewerTest, WithoutASceneSavingIsOffAndCopyPutsTheSource) {
    TDiagramViewerForm viewer;
    viewer.Load(nullptr, kFlow, LightVisualColors());
    viewer.show();
    EXPECT_FALSE(viewer.findChild<QPushButton*>(QStringLiteral("SavePNGButton"))->isEnabled());
    QTest::mouseClick(viewer.findChild<QPushButton*>(QStringLiteral("CopyButton")), Qt::LeftButton);
    // Line breaks stay as they are in the source.
    EXPECT_EQ(QApplication::clipboard()->text(), kFlow);
    // Escape closes the window.
    QTest::keyClick(&viewer, Qt::Key_Escape);
    EXPECT_FALSE(viewer.isVisible());
}

TEST(SaveTargetTest, MissingFoldersReadOnlyFilesAndFoldersAreRefused) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("locked.png"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ::chmod(QFile::encodeName(file).constData(), 0444);
    EXPECT_EQ(CheckSaveTarget(dir.filePath(QStringLiteral("new.png"))), stpNone);
    EXPECT_EQ(CheckSaveTarget(dir.filePath(QStringLiteral("nope/new.png"))), stpMissingFolder);
    EXPECT_EQ(CheckSaveTarget(file), stpReadOnly);
    EXPECT_EQ(CheckSaveTarget(dir.path()), stpNotAFile);
    EXPECT_EQ(QtFileFilter(QStringLiteral("PNG image (*.png)|*.png")), QStringLiteral("PNG image (*.png)"));
    EXPECT_EQ(QtFileFilter(QStringLiteral("Images|*.png;*.jpg|All files|*.*")),
              QStringLiteral("Images (*.png *.jpg);;All files (*)"));
}
