#include "diagrams/diagram_viewer.h"

#include "diagrams/visual_png.h"
#include "markdown/clipboard.h"
#include "platform/errors.h"
#include "platform/file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace quenlith {

namespace {

QWidget* MakePanel(QWidget* parent, const char* name) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFixedHeight(48);
    return panel;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int width) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setMinimumSize(width, 28);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

TDiagramViewerForm::TDiagramViewerForm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("DiagramViewerForm"));
    setWindowTitle(VisualText(QStringLiteral("Viewer")));
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(12);
    setFont(font);
    setMinimumSize(520, 300);
    resize(1000, 650);
    setSizeGripEnabled(true);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    QWidget* toolbar = MakePanel(this, "ToolbarPanel");
    auto* top = new QHBoxLayout(toolbar);
    top->setContentsMargins(12, 10, 12, 10);
    top->setSpacing(10);
    auto* fit = MakeButton(toolbar, "FitButton", VisualText(QStringLiteral("Fit")), 68);
    auto* copy = MakeButton(toolbar, "CopyButton", VisualText(QStringLiteral("Copy")), 104);
    FZoomTrack = new QSlider(Qt::Horizontal, toolbar);
    FZoomTrack->setObjectName(QStringLiteral("ZoomTrack"));
    FZoomTrack->setRange(10, 400);
    FZoomTrack->setTickInterval(50);
    FZoomTrack->setTickPosition(QSlider::TicksBelow);
    FZoomTrack->setPageStep(50);
    FZoomTrack->setValue(100);
    FZoomTrack->setFixedWidth(204);
    FZoomLabel = new QLabel(QStringLiteral("100%"), toolbar);
    FZoomLabel->setObjectName(QStringLiteral("ZoomLabel"));
    FZoomLabel->setMinimumWidth(48);
    FZoomTrack->setAccessibleName(VisualText(QStringLiteral("Viewer")));
    top->addWidget(fit);
    top->addWidget(copy);
    top->addWidget(FZoomTrack);
    top->addWidget(FZoomLabel);
    top->addStretch(1);
    root->addWidget(toolbar);

    auto* canvasPanel = new QWidget(this);
    canvasPanel->setObjectName(QStringLiteral("CanvasPanel"));
    auto* canvasLayout = new QVBoxLayout(canvasPanel);
    canvasLayout->setContentsMargins(0, 0, 0, 0);
    FCanvas = new TMDVisualCanvas(canvasPanel);
    FCanvas->setObjectName(QStringLiteral("DiagramCanvas"));
    canvasLayout->addWidget(FCanvas);
    root->addWidget(canvasPanel, 1);

    QWidget* buttons = MakePanel(this, "ButtonPanel");
    auto* bottom = new QHBoxLayout(buttons);
    bottom->setContentsMargins(12, 10, 12, 10);
    FSavePNGButton = MakeButton(buttons, "SavePNGButton", VisualText(QStringLiteral("SavePNG")), 120);
    FSavePNGButton->setToolTip(VisualText(QStringLiteral("PNGHint")));
    FSavePNGButton->setEnabled(false);
    auto* close = MakeButton(buttons, "CloseButton", VisualText(QStringLiteral("Close")), 84);
    bottom->addWidget(FSavePNGButton);
    bottom->addStretch(1);
    bottom->addWidget(close);
    root->addWidget(buttons);

    connect(fit, &QPushButton::clicked, this, [this] { FCanvas->Fit(); });
    connect(copy, &QPushButton::clicked, this, [this] { CopySource(); });
    connect(FZoomTrack, &QSlider::valueChanged, this, [this](int position) { TrackMoved(position); });
    connect(FSavePNGButton, &QPushButton::clicked, this, [this] { SavePNGClicked(); });
    // Escape closes through QDialog::reject, as the Close button does.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    FCanvas->SetOnZoom([this](TMDVisualCanvas&) { CanvasZoomed(); });
    FCanvas->setFocus();
}

TDiagramViewerForm::~TDiagramViewerForm() = default;

void TDiagramViewerForm::Execute(QWidget* owner, const IMDVisualScenePtr& scene, const QString& source,
                                 const TMDVisualColors& colors) {
    TDiagramViewerForm form(owner);
    form.Load(scene, source, colors);
    // The canvas has its size once the window is laid out.
    form.show();
    form.FCanvas->Fit();
    form.exec();
}

void TDiagramViewerForm::Load(const IMDVisualScenePtr& scene, const QString& source,
                              const TMDVisualColors& colors) {
    FSource = source;
    FCanvas->SetColors(colors);
    FCanvas->SetScene(scene);
    FSavePNGButton->setEnabled(scene != nullptr);
}

QString TDiagramViewerForm::ZoomText(double percent) {
    QString text = QString::number(std::round(percent * 10) / 10, 'f', 1);
    if (text.endsWith(QStringLiteral(".0"))) text.chop(2);
    return text + QLatin1Char('%');
}

void TDiagramViewerForm::CanvasZoomed() {
    FUpdatingZoom = true;
    FZoomTrack->setValue(static_cast<int>(std::lround(FCanvas->ZoomPercent())));
    FZoomLabel->setText(ZoomText(FCanvas->ZoomPercent()));
    FUpdatingZoom = false;
}

void TDiagramViewerForm::TrackMoved(int position) {
    if (FUpdatingZoom) return;
    FCanvas->SetZoomPercent(position);
}

void TDiagramViewerForm::CopySource() { PutText(FSource, false); }

void TDiagramViewerForm::SavePNG(const QString& fileName) {
    SaveSceneToPNG(FCanvas->Scene(), FCanvas->Colors(), fileName);
}

QString TDiagramViewerForm::ChooseFile() {
    if (FFileChooser) return FFileChooser(*this);
    QFileDialog dialog(this, VisualText(QStringLiteral("PNGTitle")));
    dialog.setObjectName(QStringLiteral("SavePNGDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("png"));
    dialog.setNameFilter(QtFileFilter(VisualText(QStringLiteral("PNGFilter"))));
    dialog.selectFile(VisualText(QStringLiteral("PNGName")));
    dialog.setSizeGripEnabled(true);
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        const QString file = dialog.selectedFiles().constFirst();
        switch (CheckSaveTarget(file)) {
            case stpNone: return file;
            case stpMissingFolder:
                ShowError(LookupText(SMDVisualPNGFolderMissing) + QFileInfo(file).absolutePath());
                break;
            case stpReadOnly:
            case stpNotAFile: ShowError(LookupText(SMDVisualPNGReadOnly) + file); break;
        }
    }
}

void TDiagramViewerForm::SavePNGClicked() {
    try {
        const QString file = ChooseFile();
        if (file.isEmpty()) return;
        SavePNG(file);
    } catch (const EQuenlithError& error) {
        ShowError(VisualText(QStringLiteral("PNGError")).replace(QStringLiteral("%s"), error.message()));
    } catch (const std::exception& error) {
        ShowError(VisualText(QStringLiteral("PNGError")).replace(QStringLiteral("%s"), QString::fromLocal8Bit(error.what())));
    }
}

void TDiagramViewerForm::ShowError(const QString& message) {
    QString text = message;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (FErrorHandler) {
        FErrorHandler(*this, text);
        return;
    }
    QMessageBox::critical(this, windowTitle(), text);
}

}  // namespace quenlith
