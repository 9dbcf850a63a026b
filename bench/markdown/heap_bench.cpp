// The most heap that reading a few MB of Markdown and writing it back as
// UTF-8 takes at once, beside Debian's cmark parsing the same bytes and
// rendering them to HTML. The program counts its own allocations: it puts
// itself in front of the C library's allocator (glibc allows that) and adds
// up usable sizes while a measurement runs.
#include "markdown/codec.h"

#include "corpus.h"

#include <benchmark/benchmark.h>
#include <cmark.h>

#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace {

// One thread allocates while a measurement runs.
bool counting = false;
int64_t current = 0;
int64_t peak = 0;

void Taken(void* block) {
    if (!counting || !block) return;
    current += static_cast<int64_t>(malloc_usable_size(block));
    peak = std::max(peak, current);
}

void Given(void* block) {
    if (counting && block) current -= static_cast<int64_t>(malloc_usable_size(block));
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
    void* block = __libc_malloc(size);
    Taken(block);
    return block;
}

void* calloc(size_t count, size_t size) {
    void* block = __libc_calloc(count, size);
    Taken(block);
    return block;
}

void* realloc(void* block, size_t size) {
    Given(block);
    void* moved = __libc_realloc(block, size);
    Taken(moved ? moved : (size == 0 ? nullptr : block));
    return moved;
}

void* memalign(size_t alignment, size_t size) {
    void* block = __libc_memalign(alignment, size);
    Taken(block);
    return block;
}

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, size_t alignment, size_t size) {
    void* block = memalign(alignment, size);
    if (!block) return ENOMEM;
    *out = block;
    return 0;
}

void free(void* block) {
    Given(block);
    __libc_free(block);
}

}  // extern "C"

namespace {

// Runs WORK with the count on and reports the most it held at once.
template <typename Work>
void MeasurePeak(benchmark::State& state, Work work) {
    int64_t most = 0;
    for (auto _ : state) {
        current = peak = 0;
        counting = true;
        work();
        counting = false;
        most = std::max(most, peak);
    }
    state.counters["peak_MB"] = static_cast<double>(most) / (1024.0 * 1024.0);
    state.counters["input_MB"] = static_cast<double>(bench::CorpusUtf8().size()) / (1024.0 * 1024.0);
}

void BM_QuenlithReadWritePeakHeap(benchmark::State& state) {
    const QByteArray& utf8 = bench::CorpusUtf8();
    MeasurePeak(state, [&] {
        auto doc = quenlith::ReadMarkdownBytes(utf8);
        const QByteArray out = quenlith::WriteMarkdownBytes(*doc);
        benchmark::DoNotOptimize(out.data());
    });
}
BENCHMARK(BM_QuenlithReadWritePeakHeap)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CmarkToHtmlPeakHeap(benchmark::State& state) {
    const QByteArray& utf8 = bench::CorpusUtf8();
    MeasurePeak(state, [&] {
        char* html = cmark_markdown_to_html(utf8.constData(), static_cast<size_t>(utf8.size()), CMARK_OPT_DEFAULT);
        benchmark::DoNotOptimize(html);
        std::free(html);
    });
}
BENCHMARK(BM_CmarkToHtmlPeakHeap)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
