#pragma once

// A Markdown file on disk edited in a tab, outside the library. It is read
// in its encoding (UTF-8 with or without a byte-order mark, UTF-16 LE or BE
// with one) and written back the same way, with the line endings and the
// final line ending it had. A save refuses to overwrite a file that changed
// on disk since it was read or last written, and writes atomically (through
// a symbolic link, keeping the file's mode). Pasted images are written as
// PNG files into a side folder beside the file.

#include "workspace/document_editor.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace quenlith {

enum class TMarkdownFileEncoding : std::uint8_t { mfeUTF8, mfeUTF8BOM, mfeUTF16LE, mfeUTF16BE };
using enum TMarkdownFileEncoding;

class TExternalMarkdownFile {
public:
    static constexpr qsizetype MaxBytes = 16777216;

    // A new file: UTF-8 without byte-order mark, LF, a final line ending.
    TExternalMarkdownFile() = default;

    // Reads the file into the editor. Raises on every failure and then
    // leaves this object and the editor as they were.
    void Load(IDocumentEditor& editor, const QString& fileName);
    // Writes the editor's document to Target, or to the file itself when
    // Target is empty. A failed save changes nothing here.
    void Save(IDocumentEditor& editor, const QString& target = QString());

    const QString& FileName() const { return FFileName; }
    TMarkdownFileEncoding Encoding() const { return FEncoding; }
    const QString& Newline() const { return FNewline; }
    bool FinalNewline() const { return FFinalNewline; }
    bool SaveChoiceMade() const { return FSaveChoiceMade; }
    const QString& ExpectedHash() const { return FExpectedHash; }
    // What the changed-on-disk check compares with (qnl's test seam).
    void SetExpectedHash(const QString& hash) { FExpectedHash = hash; }
    // Whether the last successful save wrote the file (unchanged text does not).
    bool LastSaveWrote() const { return FLastSaveWrote; }

    // Decoding and encoding as Load and Save do them. Decode raises
    // EEncodingError for invalid UTF-8 or an odd UTF-16 byte count.
    static QString Decode(const QByteArray& bytes, TMarkdownFileEncoding& encoding);
    QByteArray Encode(const QString& markdown) const;

private:
    QString FFileName;
    QString FExpectedHash;
    QString FLastSavedMarkdown;
    QString FNewline = QStringLiteral("\n");
    TMarkdownFileEncoding FEncoding = mfeUTF8;
    bool FFinalNewline = true;
    bool FSaveChoiceMade = false;
    bool FLastSaveWrote = false;
};

// The enumeration's own name, "mfeUTF8" and so on.
const char* EncodingName(TMarkdownFileEncoding encoding);

}  // namespace quenlith
