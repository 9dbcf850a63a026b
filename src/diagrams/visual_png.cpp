#include "diagrams/visual_png.h"

#include "platform/durable_file.h"
#include "platform/errors.h"
#include "platform/png_encoder.h"

#include <QPainter>

#include <cmath>
#include <limits>

namespace quenlith {

namespace {

constexpr double kMaxSide = 16384;
constexpr double kMaxPixels = 16777216;

}  // namespace

TMDVisualPNGPlan PlanPNG(const IMDVisualScene* scene) {
    const double width = scene ? scene->GetWidth() : 0;
    const double height = scene ? scene->GetHeight() : 0;
    if (!scene || !std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0)
        throw EArgumentError(VisualText(QStringLiteral("PNGScene")));
    const double a = std::min({1.0, kMaxSide / width, kMaxSide / height, std::sqrt(kMaxPixels / (width * height))});
    TMDVisualPNGPlan plan;
    auto reduced = [&] {
        plan.Width = static_cast<std::int32_t>(std::max(1.0, std::floor(width * a)));
        plan.Height = static_cast<std::int32_t>(std::max(1.0, std::floor(height * a)));
    };
    if (a == 1.0) {
        plan.Width = static_cast<std::int32_t>(std::ceil(width));
        plan.Height = static_cast<std::int32_t>(std::ceil(height));
    } else {
        reduced();
    }
    if (static_cast<double>(plan.Width) * plan.Height > kMaxPixels || plan.Width > kMaxSide || plan.Height > kMaxSide)
        reduced();
    plan.Scale = std::min({1.0, plan.Width / width, plan.Height / height});
    return plan;
}

QImage RenderSceneImage(const IMDVisualScenePtr& scene, const TMDVisualColors& colors) {
    const TMDVisualPNGPlan plan = PlanPNG(scene.get());
    QImage image(plan.Width, plan.Height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) throw EInvalidOperation(QStringLiteral("Out of memory for a %1 x %2 image").arg(plan.Width).arg(plan.Height));
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    image.fill(ResolveColor(kThemeBackground, colors));
    QPainter painter(&image);
    TMDVisualPainter visuals;
    visuals.Draw(scene, painter, colors, 0, 0, plan.Scale);
    painter.end();
    return image;
}

void SaveSceneToPNG(const IMDVisualScenePtr& scene, const TMDVisualColors& colors, const QString& fileName) {
    // The image is opaque (cleared with the background), so it is written as RGB.
    const QImage image = RenderSceneImage(scene, colors).convertToFormat(QImage::Format_RGB32);
    WriteFileDurably(fileName, EncodePNG(image, 6, kPngFilterNone | kPngFilterSub | kPngFilterUp | kPngFilterAverage | kPngFilterPaeth));
}

}  // namespace quenlith
