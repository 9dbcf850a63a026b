// Spelling and image scheduling on a 5,000-block document: the work the
// editor does per keystroke (scheduling) and per timer tick (a spelling
// step), with the longest step of a whole check as a counter.
#include "editor/image_cache.h"
#include "editor/spelling.h"
#include "markdown/model.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>

using namespace quenlith;

namespace {

const QString kSentences[] = {
    QStringLiteral("The assistant reads every rule before it answers the question. "),
    QStringLiteral("Keep the tone frendly and the answers short, with exampels where they help. "),
    QStringLiteral("Use {{project}} as the name of the project and `code` for identifiers. "),
    QStringLiteral("When a request is ambiguous, ask one clarifying question before you begin. "),
    QStringLiteral("Never invent facts; say so when the context does not contain the answr. "),
};

std::unique_ptr<TMDDocument> MakeDocument(const QString& imageFolder) {
    auto document = std::make_unique<TMDDocument>(true);
    document->SetBaseDirectory(imageFolder);
    int images = 0;
    for (int i = 0; document->Count() < 5000; ++i) {
        TMDBlockKind kind = bkParagraph;
        if (i % 25 == 0) kind = bkHeading2;
        else if (i % 7 == 0) kind = bkBullet;
        else if (i % 31 == 0) kind = bkCode;
        auto block = std::make_unique<TMDBlock>(kind);
        if (kind == bkCode) {
            block->SetText(QStringLiteral("int main() {\n    return 0;\n}"));
        } else {
            TMDRuns runs;
            const int sentences = kind == bkParagraph ? 1 + i % 5 : 1;
            for (int s = 0; s < sentences; ++s) runs.append(MakeRun(kSentences[(i + s) % 5], 0));
            if (i % 100 == 50 && images < 50)
                runs.append(MakeImageRun(QStringLiteral("image-%1.png").arg(images++ % 5), QStringLiteral("figure"), {}));
            block->SetRuns(runs);
        }
        document->Add(std::move(block));
        if (i == 2500) {
            auto table = std::make_unique<TMDBlock>(bkTable);
            table->InitTable(50, 5);
            for (int c = 0; c < table->Table()->CellCount(); ++c)
                table->Table()->Cell(c)->SetText(QStringLiteral("cell %1 valeu").arg(c));
            document->Add(std::move(table));
        }
    }
    return document;
}

struct TFixture {
    QTemporaryDir Folder;
    std::unique_ptr<TMDDocument> Document;
    TFixture() {
        QImage image(64, 48, QImage::Format_ARGB32);
        image.fill(Qt::darkCyan);
        for (int i = 0; i < 5; ++i) image.save(QDir(Folder.path()).filePath(QStringLiteral("image-%1.png").arg(i)));
        Document = MakeDocument(Folder.path());
    }
};

TFixture& Fixture() {
    static TFixture fixture;
    return fixture;
}

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor time of this thread: what a tick costs when no other program
// competes for the processor.
double ThreadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// Checks the document from scratch as the spelling timer does (four steps a
// tick); reports the longest tick.
void BM_SpellingWholeDocument(benchmark::State& state) {
    TMDDocument& document = *Fixture().Document;
    TMDSpelling spelling;
    spelling.SetLanguage(QStringLiteral("en-US"));
    double longest = 0;
    double longestCPU = 0;
    int ticks = 0;
    for (auto _ : state) {
        spelling.Reset();
        spelling.Schedule(document);
        while (spelling.Pending()) {
            const double start = NowMs();
            const double startCPU = ThreadMs();
            spelling.Pump(document, 4);
            longest = std::max(longest, NowMs() - start);
            longestCPU = std::max(longestCPU, ThreadMs() - startCPU);
            ++ticks;
        }
    }
    state.counters["longest_tick_ms"] = longest;
    state.counters["longest_tick_cpu_ms"] = longestCPU;
    state.counters["ticks"] = ticks / static_cast<double>(state.iterations());
    state.counters["issues"] = spelling.ErrorCount();
}
BENCHMARK(BM_SpellingWholeDocument)->Unit(benchmark::kMillisecond);

// After a keystroke: one paragraph changed, the queue rebuilt and the block
// checked again.
void BM_SpellingAfterTyping(benchmark::State& state) {
    TMDDocument& document = *Fixture().Document;
    TMDSpelling spelling;
    spelling.SetLanguage(QStringLiteral("en-US"));
    spelling.Schedule(document);
    while (spelling.Pending()) spelling.Pump(document, 4);
    TMDBlock* block = document.Block(1201);
    const QString text = block->Text();
    double longest = 0;
    int n = 0;
    for (auto _ : state) {
        block->SetText(text + QString::number(n++ % 2 ? 1 : 2));
        const double start = NowMs();
        spelling.Schedule(document);
        while (spelling.Pending()) spelling.Pump(document, 4);
        longest = std::max(longest, NowMs() - start);
    }
    state.counters["longest_ms"] = longest;
}
BENCHMARK(BM_SpellingAfterTyping)->Unit(benchmark::kMicrosecond);

// Scheduling alone, as each change of the document does.
void BM_SpellingScheduleUnchanged(benchmark::State& state) {
    TMDDocument& document = *Fixture().Document;
    TMDSpelling spelling;
    spelling.SetLanguage(QStringLiteral("en-US"));
    spelling.Schedule(document);
    while (spelling.Pending()) spelling.Pump(document, 4);
    for (auto _ : state) spelling.Schedule(document);
}
BENCHMARK(BM_SpellingScheduleUnchanged)->Unit(benchmark::kMicrosecond);

// Scheduling the images of the document again after a keystroke, with
// every image already loaded.
void BM_ImageScheduleAfterTyping(benchmark::State& state) {
    TMDDocument& document = *Fixture().Document;
    TMDImageCache cache;
    cache.Schedule(document);
    cache.WaitUntilDone(30000);
    for (auto _ : state) cache.Schedule(document);
}
BENCHMARK(BM_ImageScheduleAfterTyping)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
