// qnl render: a document painted by the editor's own layout and renderer.
#include "cli/command.h"
#include "editor/document_picture.h"
#include "markdown/codec.h"
#include "platform/durable_file.h"

#include <QDir>
#include <QFileInfo>

namespace quenlith::cli {
namespace {

const QString kUsage =
    QStringLiteral("qnl render FILE -o OUT.png [--width N] [--zoom P] [--dark] [--spell TAG]");

int IntegerOption(QStringList& args, const QString& name, int fallback) {
    QString text;
    if (!TakeOption(args, name, text)) return fallback;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok) throw UsageError(name.toStdString() + " needs a whole number");
    return value;
}

int RunRender(Invocation& inv) {
    QStringList args = inv.args;
    QString out;
    if (!TakeOption(args, QStringLiteral("-o"), out)) throw UsageError("missing -o OUT.png");
    TMDPictureOptions options;
    options.Width = IntegerOption(args, QStringLiteral("--width"), 1000);
    options.ZoomPercent = IntegerOption(args, QStringLiteral("--zoom"), 100);
    if (options.Width < 1 || options.Width > 100000) throw UsageError("--width must be 1 to 100000");
    options.Theme = TakeFlag(args, QStringLiteral("--dark")) ? mtDark : mtLight;
    TakeOption(args, QStringLiteral("--spell"), options.SpellLanguage);
    if (args.size() != 1) throw UsageError("expected one FILE");
    const QString file = args.at(0);

    auto document = ReadMarkdownBytes(ReadInputBytes(file));
    document->SetBaseDirectory(file == QStringLiteral("-") ? QDir::currentPath()
                                                           : QFileInfo(file).absolutePath());
    const TMDPictureResult result = RenderDocumentPicture(std::move(document), options);
    WriteFileDurably(out, result.PNG);

    Json j;
    j["width"] = result.Width;
    j["height"] = result.Height;
    j["documentHeight"] = result.DocumentHeight;
    j["blocks"] = result.Blocks;
    j["layoutMs"] = result.LayoutMs;
    j["paintMs"] = result.PaintMs;
    j["images"] = Json{{"ready", result.ImagesReady}, {"failed", result.ImagesFailed}, {"deferred", result.ImagesDeferred}};
    j["misspelled"] = result.Misspelled;
    PrintJson(j);
    return 0;
}

const CommandRegistrar registrar({QStringLiteral("render"), kUsage,
                                  QStringLiteral("Paints a Markdown file with the editor's own layout and renderer "
                                                 "into a PNG picture and prints its measurements."),
                                  RunRender});

}  // namespace
}  // namespace quenlith::cli
