/*
 * Holds the shared diagram helpers: status and primitive names, the raising of build failures, and
 * the display text for diagnostics and labels. Limit and cancel checks throw, either
 * EMDVisualFailure carrying a status, a source span and a detail, or EMDVisualCancelled.
 * DiagnosticText turns a diagnostic back into a one-line localized message. Providers add shapes,
 * paths and labels to TMDVisualSceneBuilder, where each addition is counted against the Primitives
 * limit. Seal then checks the geometry, shifts everything into a 16-unit margin and hands the
 * items over to an immutable TMDVisualScene.
 */
#include "diagrams/visuals.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace quenlith {

namespace {

// Atomic, so scenes built on different threads still get distinct ids; the first scene gets 1.
std::atomic<std::int64_t> gSceneCounter{0};

// Fills the "%s" and "%d" placeholders of a text in order.
QString FillTemplate(const QString& pattern, const QStringList& values) {
    // Placeholders are taken in order whatever their letter, so "%s at %d:%d" with {"Bad","3","7"}
    // gives "Bad at 3:7". A placeholder without a value becomes empty, "%%" gives "%", and a
    // trailing lone "%" is kept.
    QString out;
    out.reserve(pattern.size() + 64);
    int next = 0;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == u'%' && i + 1 < pattern.size()) {
            const QChar k = pattern.at(i + 1);
            if (k == u's' || k == u'd') {
                if (next < values.size()) out += values.at(next);
                ++next;
                ++i;
                continue;
            }
            if (k == u'%') {
                out += u'%';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace

QString VisualStatusName(TMDVisualStatus status) {
    // The array order must match the enum order; values past vsFailed give an empty string.
    static const char* const names[] = {"vsNotRequested", "vsQueued",        "vsBuilding",
                                        "vsReady",        "vsSyntaxError",   "vsUnsupported",
                                        "vsLimitExceeded", "vsCancelled",    "vsFailed"};
    return status <= vsFailed ? QString::fromLatin1(names[status]) : QString();
}

QString VisualPrimitiveName(TMDVisualPrimitive kind) {
    static const char* const names[] = {"vpRectangle", "vpRoundedRectangle", "vpEllipse", "vpPolygon",
                                        "vpPolyline",  "vpBezier",           "vpText"};
    return kind <= vpText ? QString::fromLatin1(names[kind]) : QString();
}

TMDVisualRequest DefaultVisualRequest(const QString& format, const QString& source) {
    TMDVisualRequest r;
    r.Format = format;
    r.Source = source;
    return r;
}

EMDVisualFailure::EMDVisualFailure(TMDVisualDiagnostic diagnostic)
    : std::runtime_error(diagnostic.Detail.toStdString()), FDiagnostic(std::move(diagnostic)) {}

void CheckCancel(const TMDVisualCancel& cancel) {
    // An empty cancel callback never cancels.
    if (cancel && cancel()) throw EMDVisualCancelled();
}

void RaiseVisual(TMDVisualStatus status, const TMDSourceSpan& span, const QString& detail) {
    TMDVisualDiagnostic d;
    d.Status = status;
    d.Span = span;
    d.Detail = detail;
    throw EMDVisualFailure(std::move(d));
}

void CheckLimit(bool condition, const QString& key, const TMDSourceSpan& span) {
    // The "@" prefix marks the detail as a text key, not literal text. DiagnosticText resolves
    // "@Nodes" through VisualText("Nodes").
    if (!condition) RaiseVisual(vsLimitExceeded, span, QStringLiteral("@") + key);
}

QString VisualText(const QString& key) {
    static const QHash<QString, const TextConstant*> table = {
        {QStringLiteral("Syntax"), &SMDVisualSyntax},
        {QStringLiteral("Unsupported"), &SMDVisualUnsupported},
        {QStringLiteral("Limit"), &SMDVisualLimit},
        {QStringLiteral("Location"), &SMDVisualLocation},
        {QStringLiteral("Building"), &SMDVisualBuilding},
        {QStringLiteral("Source"), &SMDVisualSource},
        {QStringLiteral("Preview"), &SMDVisualPreview},
        {QStringLiteral("Retry"), &SMDVisualRetry},
        {QStringLiteral("Open"), &SMDVisualOpen},
        {QStringLiteral("Viewer"), &SMDVisualViewer},
        {QStringLiteral("Fit"), &SMDVisualFit},
        {QStringLiteral("Close"), &SMDVisualClose},
        {QStringLiteral("Copy"), &SMDVisualCopy},
        {QStringLiteral("SavePNG"), &SMDVisualSavePNG},
        {QStringLiteral("PNGTitle"), &SMDVisualPNGTitle},
        {QStringLiteral("PNGFilter"), &SMDVisualPNGFilter},
        {QStringLiteral("PNGName"), &SMDVisualPNGName},
        {QStringLiteral("PNGHint"), &SMDVisualPNGHint},
        {QStringLiteral("PNGError"), &SMDVisualPNGError},
        {QStringLiteral("PNGScene"), &SMDVisualPNGScene},
        {QStringLiteral("SourceSize"), &SMDVisualSourceSize},
        {QStringLiteral("Nodes"), &SMDVisualNodes},
        {QStringLiteral("Edges"), &SMDVisualEdges},
        {QStringLiteral("Participants"), &SMDVisualParticipants},
        {QStringLiteral("Events"), &SMDVisualEvents},
        {QStringLiteral("Depth"), &SMDVisualDepth},
        {QStringLiteral("Labels"), &SMDVisualLabels},
        {QStringLiteral("Geometry"), &SMDVisualGeometry},
        {QStringLiteral("Primitives"), &SMDVisualPrimitives},
        {QStringLiteral("Route"), &SMDVisualRoute},
        {QStringLiteral("Failure"), &SMDVisualFailure},
    };
    const auto it = table.constFind(key);
    // Unknown keys fall back to the generic failure text.
    return LookupText(it == table.constEnd() ? SMDVisualFailure : **it);
}

QString DiagnosticText(const TMDVisualDiagnostic& d) {
    QString key;
    switch (d.Status) {
        case vsSyntaxError: key = QStringLiteral("Syntax"); break;
        case vsUnsupported: key = QStringLiteral("Unsupported"); break;
        case vsLimitExceeded: key = QStringLiteral("Limit"); break;
        // Every other status, cancelled and failed included, shows only the generic failure text
        // without detail.
        default: return VisualText(QStringLiteral("Failure"));
    }
    QString detail = d.Detail;
    if (d.Status == vsLimitExceeded && detail.startsWith(u'@')) detail = VisualText(detail.mid(1));
    // The detail is flattened to one line. Anything over 96 characters is cut to 93 plus "...",
    // which is exactly 96.
    detail.replace(u'\r', u' ').replace(u'\n', u' ');
    if (detail.size() > 96) detail = detail.left(93) + QStringLiteral("...");
    QString message = FillTemplate(VisualText(key), {detail});
    // The location wrapper is added only for a known line (Line > 0). It receives the message, the
    // line and the column as its three values.
    if (d.Span.Line > 0)
        message = FillTemplate(VisualText(QStringLiteral("Location")),
                               {message, QString::number(d.Span.Line), QString::number(d.Span.Column)});
    return message;
}

// ---- Scene ----------------------------------------------------------------

TMDVisualScene::TMDVisualScene(std::vector<TMDVisualItem> items, float width, float height)
    : FItems(std::move(items)), FWidth(width), FHeight(height), FID(++gSceneCounter) {
    // The byte estimate is 8 for the scene plus, per item, 216 fixed, 8 per point, 2 per ObjectID
    // character and the text's own estimate. An item with 4 points and id "n1" adds 252.
    std::int64_t bytes = 8;
    for (const TMDVisualItem& item : FItems) {
        bytes += 88 + 128 + 8 * static_cast<std::int64_t>(item.Points.size()) + 2 * item.ObjectID.size();
        if (item.Text) bytes += item.Text->GetBytes();
    }
    FBytes = bytes;
}

void TMDVisualSceneBuilder::Add(const TMDVisualItem& item) {
    // The check runs before the push, so with a limit of 100 the hundredth item is accepted and
    // the hundred-first raises.
    CheckLimit(static_cast<std::int64_t>(FItems.size()) < FLimits.Primitives, QStringLiteral("Primitives"),
               item.Span);
    FItems.push_back(item);
}

void TMDVisualSceneBuilder::Shape(TMDVisualPrimitive kind, const TMDVisualRect& bounds, std::uint32_t fill,
                                  std::uint32_t stroke, float width, const QString& id, const TMDSourceSpan& span,
                                  float radius, bool dashed) {
    TMDVisualItem item;
    item.Kind = kind;
    item.Bounds = bounds;
    item.Fill = fill;
    item.Stroke = stroke;
    item.StrokeWidth = width;
    item.Radius = radius;
    item.Dashed = dashed;
    item.ObjectID = id;
    item.Span = span;
    Add(item);
}

void TMDVisualSceneBuilder::Path(const std::vector<TMDVisualPoint>& points, std::uint32_t fill,
                                 std::uint32_t stroke, float width, const QString& id, const TMDSourceSpan& span,
                                 bool closed, bool dashed, bool bezier) {
    // Empty point lists are dropped silently, with no item and no limit check.
    if (points.empty()) return;
    TMDVisualItem item;
    // Bezier takes precedence over closed.
    item.Kind = bezier ? vpBezier : closed ? vpPolygon : vpPolyline;
    item.Points = points;
    TMDVisualRect b{points[0].X, points[0].Y, points[0].X, points[0].Y};
    for (const TMDVisualPoint& p : points) {
        b.Left = std::min(b.Left, p.X);
        b.Top = std::min(b.Top, p.Y);
        b.Right = std::max(b.Right, p.X);
        b.Bottom = std::max(b.Bottom, p.Y);
    }
    item.Bounds = b;
    item.Fill = fill;
    item.Stroke = stroke;
    item.StrokeWidth = width;
    item.Dashed = dashed;
    item.Closed = closed;
    item.ObjectID = id;
    item.Span = span;
    Add(item);
}

void TMDVisualSceneBuilder::LabelText(const IMDVisualTextPtr& text, float x, float y, std::uint32_t color,
                                      const QString& id, const TMDSourceSpan& span) {
    TMDVisualItem item;
    item.Kind = vpText;
    // A null text gives a zero-size item at (x, y).
    item.Bounds = {x, y, x + (text ? text->GetWidth() : 0), y + (text ? text->GetHeight() : 0)};
    item.Fill = color;
    item.Stroke = kVisualNone;
    item.Text = text;
    item.ObjectID = id;
    item.Span = span;
    Add(item);
}

IMDVisualScenePtr TMDVisualSceneBuilder::Seal() {
    // The union starts at (0,0)-(1,1), so the scene always contains the origin and is at least 1
    // by 1 before margins.
    TMDVisualRect u{0, 0, 1, 1};
    for (const TMDVisualItem& item : FItems) {
        const TMDVisualRect& b = item.Bounds;
        const bool finite = std::isfinite(b.Left) && std::isfinite(b.Top) && std::isfinite(b.Right) &&
                            std::isfinite(b.Bottom);
        CheckLimit(finite, QStringLiteral("Geometry"), item.Span);
        // Both edges feed min and max, so inverted rectangles still widen the union correctly.
        u.Left = std::min(u.Left, std::min(b.Left, b.Right));
        u.Top = std::min(u.Top, std::min(b.Top, b.Bottom));
        u.Right = std::max(u.Right, std::max(b.Left, b.Right));
        u.Bottom = std::max(u.Bottom, std::max(b.Top, b.Bottom));
    }
    // 16 units of margin on each side. Items spanning x from -10 to 90 give a width of 132, and dx
    // is 26, so the left edge lands at 16.
    const float width = u.Width() + 32;
    const float height = u.Height() + 32;
    // A non-finite item has already raised above, so this check compares only finite sizes against
    // SceneSize.
    CheckLimit(width <= FLimits.SceneSize && height <= FLimits.SceneSize, QStringLiteral("Geometry"));
    const float dx = 16 - u.Left;
    const float dy = 16 - u.Top;
    for (TMDVisualItem& item : FItems) {
        item.Bounds = {item.Bounds.Left + dx, item.Bounds.Top + dy, item.Bounds.Right + dx, item.Bounds.Bottom + dy};
        for (TMDVisualPoint& p : item.Points) {
            p.X += dx;
            p.Y += dy;
        }
    }
    auto scene = std::make_shared<TMDVisualScene>(std::move(FItems), width, height);
    // A moved-from vector is valid but unspecified; clearing it leaves the builder empty
    // afterwards.
    FItems.clear();
    return scene;
}

}  // namespace quenlith
