#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

// Icon sets of the light and dark appearance: the SVG icon resources, the
// icon lists built from them (with the icons generated at run time: folder
// colours and frames, sidebar toggle frames, tab pin frames) and the lookups
// from icon keys to image numbers.
namespace quenlith {

inline constexpr int kGeneralIconCount = 19;
inline constexpr int kSidebarFrameBase = 19;
inline constexpr int kEditorIconBase = 28;
inline constexpr int kActionIconBase = 64;
inline constexpr int kPinFrameBase = 71;
inline constexpr int kPinHoverFrameBase = 80;
inline constexpr int kThemeIconCount = 89;
inline constexpr int kFrameCount = 9;
inline constexpr int kFolderColorCount = 8;

const QStringList& GeneralIconKeys();     // 19
const QStringList& EditorIconKeys();      // 36
const QStringList& ActionIconKeys();      // 7
const QStringList& NavigationIconKeys();  // 7
const QStringList& MarkerIconKeys();      // 4

// "ICON_" + "DARK"/"LIGHT" + "_" + Prefix + Key upper-cased with "-" as "_".
QString IconResourceName(bool dark, const QString& prefix, const QString& key);
// The SVG text of a named icon resource; raises EFileError for a missing one.
QByteArray LoadSvgResource(const QString& resourceName);

// Generated SVG texts.
QString FolderIconSvg(int colour, int frame, bool dark);
QString SidebarFrameSvg(int frame, bool dark);
QString PinFrameSvg(int frame, int variant, bool dark);
// A number in its shortest general decimal form, at most 15 significant digits.
QString SvgNumber(double value);

// An icon list: named SVG images, drawn on demand at the size asked for.
class TIconList {
public:
    void Clear();
    void Add(const QString& name, const QByteArray& svg);
    int Count() const { return static_cast<int>(FNames.size()); }
    QString Name(int index) const { return FNames.value(index); }
    QByteArray Svg(int index) const { return FSvgs.value(index); }
    int IndexOf(const QString& name) const { return static_cast<int>(FNames.indexOf(name)); }
    // Cuts the list to its first Count images.
    void Truncate(int count);
    QImage Render(int index, const QSize& size) const;
    QIcon Icon(int index) const;
    // Raised once after each Load... call (one update per refill).
    int UpdateCount() const { return FUpdates; }
    void EndUpdate() { ++FUpdates; }

private:
    QStringList FNames;
    QList<QByteArray> FSvgs;
    int FUpdates = 0;
};

void LoadThemeIcons(TIconList& list, bool dark);
void LoadDocumentIcons(TIconList& list, bool dark);
void LoadFolderIcons(TIconList& list, bool dark);
void LoadMarkerIcons(TIconList& list, bool dark);
void LoadNavigationIcons(TIconList& list, bool dark);

int IndexOfGeneralIcon(const QString& key);  // 0-18; 1 for an unknown key
int IndexOfActionIcon(const QString& key);   // 64 + position; -1 when unknown
int IndexOfEditorIcon(const QString& key);   // 28 + position; -1 when unknown
int FolderIconIndex(int colour, int frame);
QString FolderColorName(int colour);
// 0xRRGGBB of a folder colour on a light or dark background.
QString FolderColorText(int colour, bool dark);

// The tree's expand and collapse glyphs: Size = 16 at Ppi; the images in the
// order expand normal, hot, selected-hot, collapse normal, hot, selected-hot.
struct TTreeGlyphs {
    QImage images[6];
    int size = 16;
};
TTreeGlyphs RenderTreeGlyphs(bool dark, int ppi);

}  // namespace quenlith
