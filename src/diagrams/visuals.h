#pragma once

// The vocabulary every diagram component shares: what a build is asked for
// (request and limits), what it answers (result, status, diagnostic), the
// sealed scene of drawing primitives and the builder that assembles it.
// Scenes, texts and models are immutable once built and are shared between
// the worker thread that builds them and the thread that draws them.

#include "platform/interface_text.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace quenlith {

// A place in the diagram source; a zero span means no place.
struct TMDSourceSpan {
    std::int32_t Offset = 0;  // 0-based character offset
    std::int32_t Count = 0;
    std::int32_t Line = 0;  // 1-based
    std::int32_t Column = 0;
    bool operator==(const TMDSourceSpan&) const = default;
};

enum TMDVisualStatus : std::uint8_t {
    vsNotRequested,
    vsQueued,
    vsBuilding,
    vsReady,
    vsSyntaxError,
    vsUnsupported,
    vsLimitExceeded,
    vsCancelled,
    vsFailed
};

QString VisualStatusName(TMDVisualStatus status);  // "vsReady", ...

struct TMDVisualDiagnostic {
    TMDVisualStatus Status = vsNotRequested;
    TMDSourceSpan Span;
    QString Detail;  // the offending text, or "@" + limit key
};

struct TMDVisualLimits {
    std::int32_t SourceLength = 262144;  // the longest source that is built
    std::int32_t Nodes = 500;
    std::int32_t Edges = 2000;
    std::int32_t Participants = 50;
    std::int32_t Events = 2000;
    std::int32_t Depth = 24;
    std::int32_t LabelLength = 4096;
    std::int32_t Primitives = 30000;
    float SceneSize = 32768.0f;
};

struct TMDVisualRequest {
    QString Format;
    QString Source;
    QString FontName = QStringLiteral("Segoe UI");
    float FontSize = 14.0f;
    float LabelWidth = 240.0f;
    TMDVisualLimits Limits;
};

TMDVisualRequest DefaultVisualRequest(const QString& format, const QString& source);

// True once the build should stop. May be empty.
using TMDVisualCancel = std::function<bool()>;

// ---- Shared interfaces ----------------------------------------------------

// A measured, wrapped label.
class IMDVisualText {
public:
    virtual ~IMDVisualText() = default;
    virtual float GetWidth() const = 0;
    virtual float GetHeight() const = 0;
    virtual std::int64_t GetBytes() const = 0;
};
using IMDVisualTextPtr = std::shared_ptr<const IMDVisualText>;

struct TMDVisualPoint {
    float X = 0;
    float Y = 0;
    bool operator==(const TMDVisualPoint&) const = default;
};

struct TMDVisualRect {
    float Left = 0;
    float Top = 0;
    float Right = 0;
    float Bottom = 0;
    float Width() const { return Right - Left; }
    float Height() const { return Bottom - Top; }
    bool operator==(const TMDVisualRect&) const = default;
};

enum TMDVisualPrimitive : std::uint8_t {
    vpRectangle,
    vpRoundedRectangle,
    vpEllipse,
    vpPolygon,
    vpPolyline,
    vpBezier,
    vpText
};

QString VisualPrimitiveName(TMDVisualPrimitive kind);  // "vpRectangle", ...

// Colours: 0xRRGGBB literal, kVisualNone for none, kVisualTheme + n for the
// theme palette entry n (0 fill, 1 text, 2 border, 3 background, 4 muted).
constexpr std::uint32_t kVisualNone = 0xFFFFFFFFu;
constexpr std::uint32_t kVisualTheme = 0x01000000u;
constexpr std::uint32_t kThemeFill = kVisualTheme + 0;
constexpr std::uint32_t kThemeText = kVisualTheme + 1;
constexpr std::uint32_t kThemeBorder = kVisualTheme + 2;
constexpr std::uint32_t kThemeBackground = kVisualTheme + 3;
constexpr std::uint32_t kThemeMuted = kVisualTheme + 4;

struct TMDVisualItem {
    TMDVisualPrimitive Kind = vpRectangle;
    TMDVisualRect Bounds;
    std::vector<TMDVisualPoint> Points;
    std::uint32_t Fill = kVisualNone;
    std::uint32_t Stroke = kVisualNone;
    float StrokeWidth = 0;
    float Radius = 0;
    bool Dashed = false;
    bool Closed = false;
    IMDVisualTextPtr Text;
    QString ObjectID;
    TMDSourceSpan Span;
};

class IMDVisualScene {
public:
    virtual ~IMDVisualScene() = default;
    virtual std::int64_t GetID() const = 0;
    virtual float GetWidth() const = 0;
    virtual float GetHeight() const = 0;
    virtual int GetCount() const = 0;
    virtual const TMDVisualItem& GetItem(int index) const = 0;
    virtual std::int64_t GetBytes() const = 0;
};
using IMDVisualScenePtr = std::shared_ptr<const IMDVisualScene>;

class IMDVisualModel {
public:
    virtual ~IMDVisualModel() = default;
    virtual QString GetSource() const = 0;
    virtual std::int64_t GetBytes() const = 0;
};
using IMDVisualModelPtr = std::shared_ptr<const IMDVisualModel>;

struct TMDVisualResult {
    TMDVisualStatus Status = vsNotRequested;
    IMDVisualModelPtr Model;
    IMDVisualScenePtr Scene;
    TMDVisualDiagnostic Diagnostic;
    double ParseMilliseconds = 0;
    double LayoutMilliseconds = 0;
};

class IMDVisualProvider {
public:
    virtual ~IMDVisualProvider() = default;
    virtual TMDVisualResult Build(const TMDVisualRequest& request, const TMDVisualCancel& cancel) const = 0;
    virtual QString Version() const = 0;
};
using IMDVisualProviderPtr = std::shared_ptr<const IMDVisualProvider>;

// ---- Failures -------------------------------------------------------------

// A syntax error, unsupported construct or exceeded limit of one build.
class EMDVisualFailure : public std::runtime_error {
public:
    explicit EMDVisualFailure(TMDVisualDiagnostic diagnostic);
    const TMDVisualDiagnostic& Diagnostic() const { return FDiagnostic; }

private:
    TMDVisualDiagnostic FDiagnostic;
};

// The build was cancelled; carries nothing.
class EMDVisualCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "diagram build cancelled"; }
};

// Raises EMDVisualCancelled when Cancel is present and answers true.
void CheckCancel(const TMDVisualCancel& cancel);
// Raises a limit failure with the detail "@" + Key when Condition is false.
void CheckLimit(bool condition, const QString& key, const TMDSourceSpan& span = {});
[[noreturn]] void RaiseVisual(TMDVisualStatus status, const TMDSourceSpan& span, const QString& detail);

// The user-facing message of a diagnostic.
QString DiagnosticText(const TMDVisualDiagnostic& diagnostic);
// The texts of the diagram feature by key ("Syntax", "Nodes", "PNGError", ...).
QString VisualText(const QString& key);

// ---- Scene ----------------------------------------------------------------

// The sealed, immutable scene. Every scene ever built has a distinct id.
class TMDVisualScene final : public IMDVisualScene {
public:
    TMDVisualScene(std::vector<TMDVisualItem> items, float width, float height);
    std::int64_t GetID() const override { return FID; }
    float GetWidth() const override { return FWidth; }
    float GetHeight() const override { return FHeight; }
    int GetCount() const override { return static_cast<int>(FItems.size()); }
    const TMDVisualItem& GetItem(int index) const override { return FItems.at(static_cast<size_t>(index)); }
    std::int64_t GetBytes() const override { return FBytes; }

private:
    std::vector<TMDVisualItem> FItems;
    float FWidth;
    float FHeight;
    std::int64_t FID;
    std::int64_t FBytes;
};

// Collects the items of one layout and seals them into a scene.
class TMDVisualSceneBuilder {
public:
    explicit TMDVisualSceneBuilder(const TMDVisualLimits& limits) : FLimits(limits) {}

    void Add(const TMDVisualItem& item);
    void Shape(TMDVisualPrimitive kind, const TMDVisualRect& bounds, std::uint32_t fill, std::uint32_t stroke,
               float width, const QString& id, const TMDSourceSpan& span, float radius = 0, bool dashed = false);
    void Path(const std::vector<TMDVisualPoint>& points, std::uint32_t fill, std::uint32_t stroke, float width,
              const QString& id, const TMDSourceSpan& span, bool closed = false, bool dashed = false,
              bool bezier = false);
    void LabelText(const IMDVisualTextPtr& text, float x, float y, std::uint32_t color, const QString& id,
                   const TMDSourceSpan& span);
    int Count() const { return static_cast<int>(FItems.size()); }
    IMDVisualScenePtr Seal();

private:
    std::vector<TMDVisualItem> FItems;
    TMDVisualLimits FLimits;
};

// ---- Texts ----------------------------------------------------------------

QUENLITH_TEXT(SMDVisualSyntax, "Syntax error near \"%s\".")
QUENLITH_TEXT(SMDVisualUnsupported, "Unsupported diagram construct: %s.")
QUENLITH_TEXT(SMDVisualLimit, "Diagram resource limit exceeded: %s.")
QUENLITH_TEXT(SMDVisualLocation, "%s Line %d, column %d.")
QUENLITH_TEXT(SMDVisualBuilding, "Building diagram...")
QUENLITH_TEXT(SMDVisualSource, "Show diagram source")
QUENLITH_TEXT(SMDVisualPreview, "Show diagram")
QUENLITH_TEXT(SMDVisualRetry, "Rebuild diagram")
QUENLITH_TEXT(SMDVisualOpen, "Open diagram viewer...")
QUENLITH_TEXT(SMDVisualViewer, "Diagram viewer")
QUENLITH_TEXT(SMDVisualFit, "Fit")
QUENLITH_TEXT(SMDVisualClose, "Close")
QUENLITH_TEXT(SMDVisualCopy, "Copy source")
QUENLITH_TEXT(SMDVisualSavePNG, "Save PNG...")
QUENLITH_TEXT(SMDVisualPNGTitle, "Save diagram as PNG")
QUENLITH_TEXT(SMDVisualPNGFilter, "PNG image (*.png)|*.png")
QUENLITH_TEXT(SMDVisualPNGName, "Diagram.png")
QUENLITH_TEXT(SMDVisualPNGHint,
              "Save the complete diagram in the current theme. Large images are scaled to at most 16 megapixels "
              "and 16384 pixels per side.")
QUENLITH_TEXT(SMDVisualPNGError, "The diagram could not be saved as PNG.\r\n\r\n%s")
QUENLITH_TEXT(SMDVisualPNGScene, "There is no valid diagram to export.")
QUENLITH_TEXT(SMDVisualSourceSize, "source length")
QUENLITH_TEXT(SMDVisualNodes, "nodes")
QUENLITH_TEXT(SMDVisualEdges, "edges")
QUENLITH_TEXT(SMDVisualParticipants, "participants")
QUENLITH_TEXT(SMDVisualEvents, "events")
QUENLITH_TEXT(SMDVisualDepth, "nesting depth")
QUENLITH_TEXT(SMDVisualLabels, "label length")
QUENLITH_TEXT(SMDVisualGeometry, "scene geometry")
QUENLITH_TEXT(SMDVisualPrimitives, "scene primitives")
QUENLITH_TEXT(SMDVisualRoute, "edge routing budget")
QUENLITH_TEXT(SMDVisualFailure, "The diagram could not be built.")

}  // namespace quenlith
