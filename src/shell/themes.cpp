#include "shell/themes.h"

#include "platform/errors.h"
#include "shell/shell_resources.h"
#include "shell/strings.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace quenlith {
namespace {

const QString kSvgOpen = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">");
const QString kSvgClose = QStringLiteral("</svg>");

struct FolderColour {
    const TextConstant* name;
    const char* light;
    const char* dark;
};

const FolderColour kFolderColours[kFolderColorCount] = {
    {&SColorDefault, "#687282", "#C2C9D1"}, {&SColorRed, "#C54445", "#F57D79"},
    {&SColorOrange, "#C56A23", "#F5AC64"},  {&SColorYellow, "#967A16", "#E1C65A"},
    {&SColorGreen, "#388452", "#75C78A"},   {&SColorBlue, "#3B70C5", "#82B1FF"},
    {&SColorPurple, "#8756B8", "#BA96F2"},  {&SColorPink, "#B64F87", "#F2A1CB"},
};

QString themeWord(bool dark) { return dark ? QStringLiteral("DARK") : QStringLiteral("LIGHT"); }

QByteArray loadIcon(bool dark, const QString& prefix, const QString& key) {
    return LoadSvgResource(IconResourceName(dark, prefix, key));
}

void fillTheme(TIconList& list, bool dark) {
    for (const QString& key : GeneralIconKeys()) list.Add(key, loadIcon(dark, QString(), key));
    for (int f = 0; f < kFrameCount; ++f)
        list.Add(QStringLiteral("sidebar-%1").arg(f), SidebarFrameSvg(f, dark).toUtf8());
    for (const QString& key : EditorIconKeys())
        list.Add(QStringLiteral("editor-") + key, loadIcon(dark, QStringLiteral("EDITOR_"), key));
    for (const QString& key : ActionIconKeys()) list.Add(QStringLiteral("action-") + key, loadIcon(dark, QString(), key));
    for (int v = 0; v < 2; ++v)
        for (int f = 0; f < kFrameCount; ++f)
            list.Add(QStringLiteral("tab-pin-%1-%2").arg(v).arg(f), PinFrameSvg(f, v, dark).toUtf8());
}

}  // namespace

const QStringList& GeneralIconKeys() {
    static const QStringList keys{
        "folder", "document", "project", "rule",     "skill",  "context", "star",     "star-active", "tag", "search",
        "create", "delete",   "restore", "copy",     "assemble", "save",  "settings", "pin",         "close"};
    return keys;
}

const QStringList& EditorIconKeys() {
    static const QStringList keys{
        "paragraph",    "heading-1",   "heading-2",    "heading-3",     "bullet-list",   "number-list",
        "code-block",   "source",      "table",        "bold",          "italic",        "inline-code",
        "undo",         "redo",        "indent",       "outdent",       "after-block",   "link",
        "image",        "table-insert", "table-size",  "row-before",    "row-after",     "row-delete",
        "column-before", "column-after", "column-delete", "align-left", "align-center",  "align-right",
        "table-delete", "heading-4",   "heading-5",    "heading-6",     "code-copied",   "horizontal-rule"};
    return keys;
}

const QStringList& ActionIconKeys() {
    static const QStringList keys{"open-library",      "new-folder",     "new-prompt",   "properties",
                                  "preview-assembled", "linked-context", "move-to-trash"};
    return keys;
}

const QStringList& NavigationIconKeys() {
    static const QStringList keys{"all", "favorites", "recent", "trash", "cloud", "search", "outline"};
    return keys;
}

const QStringList& MarkerIconKeys() {
    static const QStringList keys{"star", "star-active", "not-completed", "completed"};
    return keys;
}

QString IconResourceName(bool dark, const QString& prefix, const QString& key) {
    QString name = key.toUpper();
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    return QStringLiteral("ICON_") + themeWord(dark) + QLatin1Char('_') + prefix + name;
}

QByteArray LoadSvgResource(const QString& resourceName) {
    // One drawing per icon is embedded, stroked in "currentColor"; the theme
    // part of the name picks the stroke colour.
    QString rest;
    QByteArray colour;
    if (resourceName.startsWith(QLatin1String("ICON_DARK_"))) {
        rest = resourceName.mid(10);
        colour = "#dbe6f5";
    } else if (resourceName.startsWith(QLatin1String("ICON_LIGHT_"))) {
        rest = resourceName.mid(11);
        colour = "#334155";
    } else {
        throw EFileError(LookupText(SIconResourceMissing) + resourceName);
    }
    rest = rest.toLower();
    rest.replace(QLatin1Char('_'), QLatin1Char('-'));
    InitShellResources();
    QFile file(QStringLiteral(":/icons/set/") + rest + QStringLiteral(".svg"));
    if (rest.isEmpty() || !file.open(QIODevice::ReadOnly))
        throw EFileError(LookupText(SIconResourceMissing) + resourceName);
    QByteArray svg = file.readAll().trimmed();
    svg.replace("currentColor", colour);
    return svg;
}

QString SvgNumber(double value) {
    if (value == 0) return QStringLiteral("0");
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return QString::fromLatin1(buffer);
}

QString FolderIconSvg(int colour, int frame, bool dark) {
    const QString c = FolderColorText(colour, dark);
    const double t = std::clamp(frame, 0, 8) / 8.0;
    const auto n = SvgNumber;
    return kSvgOpen + QStringLiteral("<g stroke=\"%1\" stroke-width=\"1.65\" stroke-linejoin=\"round\">").arg(c) +
           QStringLiteral("<path d=\"M3 18V6a2 2 0 0 1 2-2h4l2 3h8a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2Z\" "
                          "fill=\"%1\" fill-opacity=\"0.12\"/>")
               .arg(c) +
           QStringLiteral("<path d=\"M%1 %2H%3L%4 18.5Q%4 20 %5 20H5Q3 20 3 18.5Z\" fill=\"%6\" fill-opacity=\"0.22\"/>")
               .arg(n(2 * t + 3), n(2 * t + 9), n(t + 21), n(21 - 2 * t), n(19 - 2 * t), c) +
           QStringLiteral("</g>") + kSvgClose;
}

QString SidebarFrameSvg(int frame, bool dark) {
    const QString c = dark ? QStringLiteral("#dedede") : QStringLiteral("#374151");
    const double f = std::clamp(frame, 0, 8);
    const double x = 4 + 5 * f / 8;
    const double a = 13 + 4 * f / 8;
    const double b = 17 - 4 * f / 8;
    const auto n = SvgNumber;
    return kSvgOpen +
           QStringLiteral("<g fill=\"none\" stroke=\"%1\" stroke-width=\"1.7\" stroke-linecap=\"round\" "
                          "stroke-linejoin=\"round\">")
               .arg(c) +
           QStringLiteral("<rect x=\"3\" y=\"4\" width=\"18\" height=\"16\" rx=\"2\"/>") +
           QStringLiteral("<path d=\"M%1 4v16\"/>").arg(n(x)) +
           QStringLiteral("<path d=\"M%1 9l%2 3 %3 3\"/>").arg(n(a), n(b - a), n(a - b)) + QStringLiteral("</g>") +
           kSvgClose;
}

QString PinFrameSvg(int frame, int variant, bool dark) {
    const QString c = variant == 0 ? (dark ? QStringLiteral("#dbe6f5") : QStringLiteral("#334155"))
                                   : (dark ? QStringLiteral("#93c5fd") : QStringLiteral("#2563eb"));
    const double t = std::clamp(frame, 0, 8) / 8.0;
    const double angle = (1 - t) * 35;
    const double scale = 0.4 + 0.035 * std::sin(t * std::numbers::pi);
    const auto n = SvgNumber;
    return kSvgOpen +
           QStringLiteral("<g fill=\"none\" stroke=\"%1\" stroke-width=\"2.7\" stroke-linecap=\"round\" "
                          "stroke-linejoin=\"round\" transform=\"translate(12 12) rotate(%2) scale(%3) "
                          "translate(-12 -12)\">")
               .arg(c, n(angle), n(scale)) +
           QStringLiteral("<path d=\"M8 3h8v2l-2 2v5l3 4H7l3-4V7L8 5Z\" fill=\"%1\" fill-opacity=\"%2\"/>")
               .arg(c, n(t)) +
           QStringLiteral("<path d=\"M12 16v6\"/>") + QStringLiteral("</g>") + kSvgClose;
}

void TIconList::Clear() {
    FNames.clear();
    FSvgs.clear();
}

void TIconList::Add(const QString& name, const QByteArray& svg) {
    FNames.append(name);
    FSvgs.append(svg);
}

void TIconList::Truncate(int count) {
    while (FNames.size() > count) {
        FNames.removeLast();
        FSvgs.removeLast();
    }
}

QImage TIconList::Render(int index, const QSize& size) const {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(FSvgs.value(index));
    if (renderer.isValid()) {
        QPainter painter(&image);
        renderer.render(&painter);
    }
    return image;
}

namespace {

// An icon drawn from its SVG text only when a size is first asked for, and
// kept per size and mode. Disabled icons are the normal drawing faded.
class TSvgIconEngine final : public QIconEngine {
public:
    explicit TSvgIconEngine(QByteArray svg) : FSvg(std::move(svg)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap image = pixmap(rect.size() * ratio, mode, state);
        image.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, image);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        const QString key = QStringLiteral("%1x%2:%3").arg(size.width()).arg(size.height()).arg(int(mode));
        const auto cached = FCache.constFind(key);
        if (cached != FCache.constEnd()) return *cached;
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QSvgRenderer renderer(FSvg);
            QPainter painter(&image);
            if (mode == QIcon::Disabled) painter.setOpacity(0.4);
            if (renderer.isValid()) renderer.render(&painter);
        }
        const QPixmap result = QPixmap::fromImage(image);
        FCache.insert(key, result);
        return result;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new TSvgIconEngine(FSvg); }
    QString key() const override { return QStringLiteral("quenlith-svg"); }

private:
    QByteArray FSvg;
    QHash<QString, QPixmap> FCache;
};

}  // namespace

QIcon TIconList::Icon(int index) const { return QIcon(new TSvgIconEngine(FSvgs.value(index))); }

void LoadThemeIcons(TIconList& list, bool dark) {
    TIconList filled;
    fillTheme(filled, dark);
    list.Clear();
    for (int i = 0; i < filled.Count(); ++i) list.Add(filled.Name(i), filled.Svg(i));
    list.EndUpdate();
}

void LoadDocumentIcons(TIconList& list, bool dark) {
    TIconList filled;
    for (const QString& key : GeneralIconKeys()) filled.Add(key, loadIcon(dark, QString(), key));
    list.Clear();
    for (int i = 0; i < filled.Count(); ++i) list.Add(filled.Name(i), filled.Svg(i));
    list.EndUpdate();
}

void LoadFolderIcons(TIconList& list, bool dark) {
    list.Clear();
    for (int c = 0; c < kFolderColorCount; ++c)
        for (int f = 0; f < kFrameCount; ++f)
            list.Add(QStringLiteral("folder-%1-%2").arg(c).arg(f), FolderIconSvg(c, f, dark).toUtf8());
    list.EndUpdate();
}

void LoadMarkerIcons(TIconList& list, bool dark) {
    TIconList filled;
    for (const QString& key : MarkerIconKeys()) filled.Add(key, loadIcon(dark, QString(), key));
    list.Clear();
    for (int i = 0; i < filled.Count(); ++i) list.Add(filled.Name(i), filled.Svg(i));
    list.EndUpdate();
}

void LoadNavigationIcons(TIconList& list, bool dark) {
    TIconList filled;
    for (const QString& key : NavigationIconKeys())
        filled.Add(QStringLiteral("nav-") + key, loadIcon(dark, QStringLiteral("NAV_"), key));
    list.Clear();
    for (int i = 0; i < filled.Count(); ++i) list.Add(filled.Name(i), filled.Svg(i));
    list.EndUpdate();
}

int IndexOfGeneralIcon(const QString& key) {
    const int i = static_cast<int>(GeneralIconKeys().indexOf(key));
    return i < 0 ? 1 : i;
}

int IndexOfActionIcon(const QString& key) {
    const int i = static_cast<int>(ActionIconKeys().indexOf(key));
    return i < 0 ? -1 : kActionIconBase + i;
}

int IndexOfEditorIcon(const QString& key) {
    const int i = static_cast<int>(EditorIconKeys().indexOf(key));
    return i < 0 ? -1 : kEditorIconBase + i;
}

int FolderIconIndex(int colour, int frame) {
    if (colour < 0 || colour >= kFolderColorCount) colour = 0;
    return colour * kFrameCount + std::clamp(frame, 0, kFrameCount - 1);
}

QString FolderColorName(int colour) {
    if (colour < 1 || colour >= kFolderColorCount) colour = 0;
    return LookupText(*kFolderColours[colour].name);
}

QString FolderColorText(int colour, bool dark) {
    if (colour < 0 || colour >= kFolderColorCount) colour = 0;
    return QString::fromLatin1(dark ? kFolderColours[colour].dark : kFolderColours[colour].light);
}

TTreeGlyphs RenderTreeGlyphs(bool dark, int ppi) {
    TTreeGlyphs glyphs;
    glyphs.size = static_cast<int>((16LL * ppi + 48) / 96);
    const QByteArray normal = dark ? "#B0B0B0" : "#6B6B6B";
    const QByteArray hot = dark ? "#FFFFFF" : "#202020";
    const QByteArray ownColour = dark ? "#dbe6f5" : "#334155";
    int slot = 0;
    for (const char* name : {"TREE_EXPAND", "TREE_COLLAPSE"}) {
        const QByteArray svg = LoadSvgResource(QStringLiteral("ICON_") + themeWord(dark) + QLatin1Char('_') +
                                               QLatin1String(name));
        for (const QByteArray& colour : {normal, hot, hot}) {
            QByteArray recoloured = svg;
            recoloured.replace(ownColour, colour);
            QImage image(glyphs.size, glyphs.size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QSvgRenderer renderer(recoloured);
            QPainter painter(&image);
            renderer.render(&painter);
            painter.end();
            glyphs.images[slot++] = image;
        }
    }
    return glyphs;
}

}  // namespace quenlith
