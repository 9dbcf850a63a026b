#pragma once

// Reading Markdown text into documents and writing documents back as
// canonical Markdown. Text the writer produced reads back into the same
// blocks, runs, styles, links, images, list structure, table alignments and
// empty paragraphs.

#include "markdown/model.h"

#include <QString>

#include <functional>
#include <memory>

namespace quenlith {

// Never fails and never returns an empty document. BaseDirectory is the
// process's current directory.
std::unique_ptr<TMDDocument> ReadMarkdown(const QString& text);
// Fragment mode: file paths and web addresses written as plain text are kept
// literally; PathsFound reports whether any was.
std::unique_ptr<TMDDocument> ReadMarkdownFragment(const QString& text, bool& pathsFound);
// Decodes UTF-8 (a byte-order mark is dropped); raises EEncodingError with
// SMDInvalidUTF8 for invalid bytes. BaseDirectory is the file's folder.
std::unique_ptr<TMDDocument> ReadMarkdownFile(const QString& fileName);
// Same as ReadMarkdownFile for bytes already in memory (BaseDirectory unset).
std::unique_ptr<TMDDocument> ReadMarkdownBytes(const QByteArray& bytes);
// Decodes strict UTF-8 (BOM dropped) or raises EEncodingError(SMDInvalidUTF8).
QString DecodeMarkdownBytes(const QByteArray& bytes);

// Empty for a document whose only block is an empty paragraph; otherwise
// ends with one line feed.
QString WriteMarkdown(const TMDDocument& document);
// The same text handed to SINK in pieces (each ends at the end of a block),
// so that a large document is never held as one string.
void WriteMarkdownTo(const TMDDocument& document, const std::function<void(QStringView)>& sink);
// The inline Markdown of a run list (no block prefix), as inside a paragraph.
QString WriteInlineMarkdown(const TMDRuns& runs);
// WriteMarkdown(Document) as UTF-8, encoded piece by piece so that the
// whole text is never held as a string besides its bytes.
QByteArray WriteMarkdownBytes(const TMDDocument& document);
// Writes WriteMarkdown(Document) as UTF-8 atomically.
void WriteMarkdownFile(const QString& fileName, const TMDDocument& document);

// A clone with BaseDirectory := NewBase and every relative image source and
// link destination rebased.
std::unique_ptr<TMDDocument> RebaseDocument(const TMDDocument& document, const QString& newBase);

}  // namespace quenlith
