#pragma once

// A scrollable, zoomable view of one diagram scene. The zoom is a percentage
// of the scene's own size (0.1 to 400); the scene sits 12 layout units inside
// the content's edges and is centred when it is smaller than the view.
// Ctrl+wheel and Ctrl+plus / Ctrl+minus zoom, the wheel and the arrow keys
// scroll, Ctrl+0 fits the scene to the window.

#include "diagrams/visual_painter.h"
#include "diagrams/visuals.h"

#include <QAbstractScrollArea>

#include <functional>

namespace quenlith {

class TMDVisualCanvas : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr double kMinZoom = 0.1;
    static constexpr double kMaxZoom = 400;
    // Space around the scene in layout units (1/96 inch).
    static constexpr double kMargin = 12;

    using TZoomEvent = std::function<void(TMDVisualCanvas& sender)>;

    explicit TMDVisualCanvas(QWidget* parent = nullptr);
    ~TMDVisualCanvas() override;

    const IMDVisualScenePtr& Scene() const { return FScene; }
    // Shows a new scene from its top-left corner.
    void SetScene(IMDVisualScenePtr scene);
    const TMDVisualColors& Colors() const { return FColors; }
    void SetColors(const TMDVisualColors& colors);
    double ZoomPercent() const { return FZoom; }
    // Clamps to 0.1..400; changes below 0.0001 are ignored. Raises OnZoom.
    void SetZoomPercent(double value);
    void SetOnZoom(TZoomEvent handler) { FOnZoom = std::move(handler); }
    // Zooms so that the whole scene fits the window and scrolls to its start.
    void Fit();

    // Scroll position in pixels of the zoomed content.
    QPoint ScrollPosition() const;
    // Pixels per scene unit at the current zoom.
    double PixelScale() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    QSize sizeHint() const override;

private:
    double Ppi() const;
    // Content size in pixels at the current zoom, margins included.
    QSizeF ContentSize() const;
    void UpdateScrollBars();

    TMDVisualPainter FPainter;
    IMDVisualScenePtr FScene;
    TMDVisualColors FColors;
    double FZoom = 100;
    TZoomEvent FOnZoom;
    bool FUpdatingBars = false;
};

}  // namespace quenlith
