// Reading and writing back a few MB of Markdown, beside Debian's cmark
// parsing and rendering the same text to HTML.
#include "markdown/codec.h"

#include <QDirIterator>
#include <QFile>

#include <benchmark/benchmark.h>
#include <cmark.h>

#include <cstdlib>

namespace {

// Real-world Markdown from the machine and the test corpus, repeated to
// about 4 MB.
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

void BM_QuenlithReadWrite(benchmark::State& state) {
    const QString& text = Corpus();
    const QByteArray utf8 = text.toUtf8();
    for (auto _ : state) {
        auto doc = quenlith::ReadMarkdown(QString::fromUtf8(utf8));
        const QByteArray out = quenlith::WriteMarkdown(*doc).toUtf8();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * utf8.size());
}
BENCHMARK(BM_QuenlithReadWrite)->Unit(benchmark::kMillisecond);

void BM_QuenlithReadOnly(benchmark::State& state) {
    const QString& text = Corpus();
    for (auto _ : state) {
        auto doc = quenlith::ReadMarkdown(text);
        benchmark::DoNotOptimize(doc.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.toUtf8().size());
}
BENCHMARK(BM_QuenlithReadOnly)->Unit(benchmark::kMillisecond);

void BM_CmarkToHtml(benchmark::State& state) {
    const QByteArray utf8 = Corpus().toUtf8();
    for (auto _ : state) {
        char* html = cmark_markdown_to_html(utf8.constData(), static_cast<size_t>(utf8.size()), CMARK_OPT_DEFAULT);
        benchmark::DoNotOptimize(html);
        std::free(html);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * utf8.size());
}
BENCHMARK(BM_CmarkToHtml)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
