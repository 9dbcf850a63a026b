// Reading and writing back a few MB of Markdown, beside Debian's cmark
// parsing and rendering the same text to HTML.
#include "markdown/codec.h"

#include "corpus.h"

#include <benchmark/benchmark.h>
#include <cmark.h>

#include <cstdlib>

namespace {

void BM_QuenlithReadWrite(benchmark::State& state) {
    const QByteArray& utf8 = bench::CorpusUtf8();
    for (auto _ : state) {
        auto doc = quenlith::ReadMarkdownBytes(utf8);
        const QByteArray out = quenlith::WriteMarkdownBytes(*doc);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * utf8.size());
}
BENCHMARK(BM_QuenlithReadWrite)->Unit(benchmark::kMillisecond);

void BM_QuenlithReadOnly(benchmark::State& state) {
    const QString& text = bench::Corpus();
    for (auto _ : state) {
        auto doc = quenlith::ReadMarkdown(text);
        benchmark::DoNotOptimize(doc.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bench::CorpusUtf8().size());
}
BENCHMARK(BM_QuenlithReadOnly)->Unit(benchmark::kMillisecond);

void BM_CmarkToHtml(benchmark::State& state) {
    const QByteArray& utf8 = bench::CorpusUtf8();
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
