#include "corpus.h"

#include <QDirIterator>
#include <QFile>

namespace bench {

const QString& Corpus() {
    static const QString corpus = [] {
        QString text;
        const QStringList roots = {QStringLiteral(QUENLITH_SOURCE_DIR "/tests/markdown/corpus"),
                                   QStringLiteral("/usr/share/doc")};
        for (const QString& root : roots) {
            QDirIterator it(root, {"*.md", "*.markdown"}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext() && text.size() < 3 * 1024 * 1024) {
                QFile f(it.next());
                if (f.open(QIODevice::ReadOnly)) text += QString::fromUtf8(f.readAll()) + QStringLiteral("\n\n");
            }
        }
        const QString base = text;
        while (text.size() < 4 * 1024 * 1024) text += base;
        return text;
    }();
    return corpus;
}

const QByteArray& CorpusUtf8() {
    static const QByteArray utf8 = Corpus().toUtf8();
    return utf8;
}

}  // namespace bench
