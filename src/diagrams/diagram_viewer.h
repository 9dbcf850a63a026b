#pragma once

// The diagram viewer: one diagram in its own modal window, zoomed and fitted
// on a TMDVisualCanvas, its source copied to the clipboard, and the whole
// diagram saved as PNG in the colours it is shown in (the same picture
// `qnl diagram png` writes for those colours).

#include "diagrams/visual_canvas.h"
#include "platform/interface_text.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QSlider;

namespace quenlith {

QUENLITH_TEXT(SMDVisualPNGFolderMissing, "The folder does not exist: ")
QUENLITH_TEXT(SMDVisualPNGReadOnly, "The file is read-only: ")

class TDiagramViewerForm : public QDialog {
    Q_OBJECT
public:
    // Asks where to save; an empty answer cancels.
    using TFileChooser = std::function<QString(TDiagramViewerForm& sender)>;
    // Shows a failure message.
    using TErrorHandler = std::function<void(TDiagramViewerForm& sender, const QString& message)>;

    explicit TDiagramViewerForm(QWidget* owner = nullptr);
    ~TDiagramViewerForm() override;

    // Creates the viewer, loads the scene, fits it and shows it modally.
    static void Execute(QWidget* owner, const IMDVisualScenePtr& scene, const QString& source,
                        const TMDVisualColors& colors);

    void Load(const IMDVisualScenePtr& scene, const QString& source, const TMDVisualColors& colors);
    // Writes the shown scene in the shown colours; raises on failure.
    void SavePNG(const QString& fileName);

    TMDVisualCanvas* DiagramCanvas() const { return FCanvas; }
    const QString& Source() const { return FSource; }
    void SetFileChooser(TFileChooser chooser) { FFileChooser = std::move(chooser); }
    void SetErrorHandler(TErrorHandler handler) { FErrorHandler = std::move(handler); }

    // The zoom as the label shows it: at most one decimal, a point, then "%".
    static QString ZoomText(double percent);

private:
    void CanvasZoomed();
    void TrackMoved(int position);
    void CopySource();
    void SavePNGClicked();
    QString ChooseFile();
    void ShowError(const QString& message);

    TMDVisualCanvas* FCanvas = nullptr;
    QString FSource;
    bool FUpdatingZoom = false;
    QSlider* FZoomTrack = nullptr;
    QLabel* FZoomLabel = nullptr;
    QPushButton* FSavePNGButton = nullptr;
    TFileChooser FFileChooser;
    TErrorHandler FErrorHandler;
};

}  // namespace quenlith
