#pragma once

// The editor's clipboard formats: Markdown copied in a form the editor
// recognises again (with the base directory of its relative paths), plain
// text, and images normalised to PNG within size limits.
//
// The *From / Make* routines work on QMimeData and hold the rules; the others
// apply them to the application's clipboard (a QGuiApplication must exist).

#include <QByteArray>
#include <QString>

#include <memory>

class QMimeData;

namespace quenlith {

inline constexpr char kMimePlainText[] = "text/plain";
inline constexpr char kMimeMarkdown[] = "text/markdown";
inline constexpr char kMimeResourceBase[] = "ZOVuzedo.ResourceBase.v1";
inline constexpr char kMimePNG[] = "image/png";

constexpr qsizetype kMaxClipboardTextBytes = 32 * 1024 * 1024;
constexpr qsizetype kMinClipboardPNGBytes = 33;
constexpr qsizetype kMaxClipboardPNGBytes = 64 * 1024 * 1024;
constexpr qint64 kMaxClipboardImagePixels = 16'777'216;
constexpr qsizetype kMaxPastedImageBytes = 8'388'608;
constexpr int kClipboardPNGCompression = 6;

// Plain text with line breaks as CR LF, Markdown and the base directory as
// UTF-8 followed by one NUL byte.
std::unique_ptr<QMimeData> MakeMarkdownMimeData(const QString& markdown, const QString& baseDirectory);
std::unique_ptr<QMimeData> MakeTextMimeData(const QString& text, bool normalizeLines);
bool ReadTextFrom(const QMimeData& data, QString& text, QString& baseDirectory, bool preferMarkdown,
                  bool& fromMarkdown);
bool MimeHasText(const QMimeData& data);
bool MimeHasImage(const QMimeData& data);
// False when the data holds no image; EFileError with the clipboard's image
// messages when the image is invalid or too large.
bool ReadImagePNGFrom(const QMimeData& data, QByteArray& bytes);
// Decodes PNG bytes and encodes them again with compression level 6 and the
// filters None, Sub, Up and Paeth, keeping the original bytes when they are
// not larger. Checks the header, the 16-megapixel and the 8 MB limits.
QByteArray NormalizePNG(const QByteArray& png);

void PutMarkdown(const QString& markdown, const QString& baseDirectory);
void PutText(const QString& text, bool normalizeLines);
bool GetText(QString& text, QString& baseDirectory, bool preferMarkdown, bool& fromMarkdown);
bool HasText();
bool HasImage();
bool ReadImagePNG(QByteArray& bytes);

}  // namespace quenlith
