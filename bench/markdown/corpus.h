#pragma once
// The Markdown the codec benchmarks read: real-world files from the test
// corpus and the machine's documentation, repeated to about 4 MB.
#include <QByteArray>
#include <QString>

namespace bench {

const QString& Corpus();
// The same text as UTF-8.
const QByteArray& CorpusUtf8();

}  // namespace bench
