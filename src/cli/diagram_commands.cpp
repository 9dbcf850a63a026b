// qnl diagram: builds a diagram source the way the editor's service does and
// prints the result, the scene, or writes the PNG export.
#include "cli/command.h"
#include "diagrams/visual_painter.h"
#include "diagrams/visual_png.h"
#include "diagrams/visual_service.h"
#include "diagrams/visual_text.h"
#include "markdown/model.h"
#include "platform/errors.h"

#include <QStringDecoder>

namespace quenlith::cli {
namespace {

const QString kUsage = QStringLiteral(
    "qnl diagram check FILE [--format mermaid] | qnl diagram scene FILE [--format mermaid] | "
    "qnl diagram png FILE -o OUT.png [--dark] [--format mermaid]");

// Strict UTF-8; a byte-order mark is dropped.
QString DecodeSource(QByteArray bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw EEncodingError(QStringLiteral("The diagram source is not valid UTF-8"));
    return text;
}

TMDVisualResult BuildFile(const QString& file, const QString& format) {
    RegisterMermaidProvider();
    const IMDVisualProviderPtr provider = FindVisualProvider(format);
    if (!provider) throw EArgumentError(QStringLiteral("No diagram provider for the format \"%1\"").arg(format));
    const QString source = NormalizeNewlines(DecodeSource(ReadInputBytes(file)));
    const TMDVisualRequest request = DefaultVisualRequest(VisualFormat(format), source);
    if (source.size() > request.Limits.SourceLength) {
        TMDVisualResult result;
        result.Status = vsLimitExceeded;
        result.Diagnostic = {vsLimitExceeded, {0, 0, 1, 1}, QStringLiteral("@SourceSize")};
        return result;
    }
    return provider->Build(request, nullptr);
}

// The result as a failure message when it has no scene.
void RequireScene(const TMDVisualResult& result) {
    if (result.Status != vsReady || !result.Scene) throw EInvalidOperation(DiagnosticText(result.Diagnostic));
}

Json Bounds(const TMDVisualRect& r) { return Json::array({r.Left, r.Top, r.Right, r.Bottom}); }

Json ItemJson(const TMDVisualItem& item) {
    Json j;
    j["kind"] = Utf8(VisualPrimitiveName(item.Kind));
    j["bounds"] = Bounds(item.Bounds);
    if (!item.Points.empty()) {
        Json points = Json::array();
        for (const TMDVisualPoint& p : item.Points) points.push_back(Json::array({p.X, p.Y}));
        j["points"] = points;
    }
    j["fill"] = item.Fill;
    j["stroke"] = item.Stroke;
    j["strokeWidth"] = item.StrokeWidth;
    j["radius"] = item.Radius;
    j["dashed"] = item.Dashed;
    j["closed"] = item.Closed;
    j["objectId"] = Utf8(item.ObjectID);
    const auto* text = dynamic_cast<const TMDVisualTextLayout*>(item.Text.get());
    j["text"] = text ? Json(Utf8(text->Value())) : Json(nullptr);
    return j;
}

int RunDiagram(Invocation& inv) {
    QStringList args = inv.args;
    if (args.isEmpty()) throw UsageError("missing arguments");
    const QString sub = args.takeFirst();
    QString format = QStringLiteral("mermaid");
    TakeOption(args, QStringLiteral("--format"), format);
    if (sub == QStringLiteral("check")) {
        if (args.size() != 1) throw UsageError("expected one FILE");
        const TMDVisualResult result = BuildFile(args.at(0), format);
        const bool ready = result.Status == vsReady && result.Scene;
        Json j;
        j["status"] = Utf8(VisualStatusName(result.Status));
        j["message"] = ready ? std::string() : Utf8(DiagnosticText(result.Diagnostic));
        j["parseMs"] = result.ParseMilliseconds;
        j["layoutMs"] = result.LayoutMilliseconds;
        j["items"] = ready ? result.Scene->GetCount() : 0;
        j["width"] = ready ? result.Scene->GetWidth() : 0.0f;
        j["height"] = ready ? result.Scene->GetHeight() : 0.0f;
        PrintJson(j);
        return ready ? 0 : 1;
    }
    if (sub == QStringLiteral("scene")) {
        if (args.size() != 1) throw UsageError("expected one FILE");
        const TMDVisualResult result = BuildFile(args.at(0), format);
        RequireScene(result);
        Json items = Json::array();
        for (int i = 0; i < result.Scene->GetCount(); ++i) items.push_back(ItemJson(result.Scene->GetItem(i)));
        Json j;
        j["width"] = result.Scene->GetWidth();
        j["height"] = result.Scene->GetHeight();
        j["items"] = items;
        PrintJson(j);
        return 0;
    }
    if (sub == QStringLiteral("png")) {
        QString out;
        if (!TakeOption(args, QStringLiteral("-o"), out)) throw UsageError("missing -o OUT.png");
        const bool dark = TakeFlag(args, QStringLiteral("--dark"));
        if (args.size() != 1) throw UsageError("expected one FILE");
        const TMDVisualResult result = BuildFile(args.at(0), format);
        RequireScene(result);
        try {
            SaveSceneToPNG(result.Scene, dark ? DarkVisualColors() : LightVisualColors(), out);
        } catch (const EQuenlithError& e) {
            QString message = VisualText(QStringLiteral("PNGError"));
            message.replace(QStringLiteral("%s"), e.message());
            message.replace(QStringLiteral("\r\n\r\n"), QStringLiteral(" "));
            throw EFileError(message);
        }
        return 0;
    }
    throw UsageError("unknown subcommand " + sub.toStdString());
}

const CommandRegistrar registrar({QStringLiteral("diagram"), kUsage,
                                  QStringLiteral("Builds a Mermaid diagram: reports the result, prints the scene, "
                                                 "or saves it as PNG in the light or dark theme."),
                                  RunDiagram});

}  // namespace
}  // namespace quenlith::cli
