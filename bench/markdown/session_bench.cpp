// Editing-session speed on a document of 5,000 blocks (paragraphs, list
// items, code blocks and a few tables): typing one character in the middle
// (joining the typing group and starting a new undo step), Enter, Undo,
// changing one block's kind, and finding a common word.
#include "markdown/find.h"
#include "markdown/session.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace quenlith;

namespace {

constexpr int kBlocks = 5000;

QString Sentence(int i) {
    return QStringLiteral("Block %1 holds the words of an ordinary paragraph, with the usual mix of short and "
                          "longer words so that the text looks like prose.")
        .arg(i);
}

std::unique_ptr<TMDDocument> MakeDocument() {
    auto doc = std::make_unique<TMDDocument>(true);
    for (int i = 0; i < kBlocks; ++i) {
        std::unique_ptr<TMDBlock> block;
        const int pick = i % 50;
        if (pick == 49) {
            block = std::make_unique<TMDBlock>(bkParagraph);
            block->InitTable(4, 3);
            for (int c = 0; c < block->Table()->CellCount(); ++c)
                block->Table()->Cell(c)->SetText(QStringLiteral("cell %1 of the table").arg(c));
        } else if (pick % 10 == 3) {
            block = std::make_unique<TMDBlock>(bkCode);
            block->SetText(QStringLiteral("for (int i = 0; i < n; ++i)\n    total += the_values[i];"));
            block->SetInfo(QStringLiteral("cpp"));
        } else if (pick % 10 == 5 || pick % 10 == 6) {
            block = std::make_unique<TMDBlock>(pick % 10 == 5 ? bkBullet : bkNumber);
            block->SetRuns({MakeRun(QStringLiteral("Item "), 0), MakeRun(QStringLiteral("with bold"), StyleBit(msBold)),
                            MakeRun(QStringLiteral(" and the rest"), 0)});
            block->SetListLevel(pick % 3 == 0 ? 1 : 0);
        } else {
            block = std::make_unique<TMDBlock>(pick == 0 ? bkHeading2 : bkParagraph);
            block->SetText(Sentence(i));
        }
        doc->Add(std::move(block));
    }
    return doc;
}

struct BenchSession {
    TMDSession session;
    std::int64_t now = 0;

    BenchSession() {
        session.SetClock([this] { return now; });
        session.Load(MakeDocument());
        const TMDPosition middle(kBlocks / 2, 20);
        session.SetSelection(middle, middle);
    }
};

void BM_TypeCharacterGrouped(benchmark::State& state) {
    BenchSession b;
    for (auto _ : state) b.session.TypeText(QStringLiteral("x"));
    state.counters["undoSteps"] = b.session.UndoCount();
}

void BM_TypeCharacterNewUndoStep(benchmark::State& state) {
    BenchSession b;
    for (auto _ : state) {
        b.now += 2'000'000'000;  // past the typing group's second
        b.session.TypeText(QStringLiteral("x"));
    }
}

void BM_Enter(benchmark::State& state) {
    BenchSession b;
    for (auto _ : state) b.session.Enter();
}

void BM_Undo(benchmark::State& state) {
    BenchSession b;
    for (auto _ : state) {
        state.PauseTiming();
        b.session.ReplaceSelection(QStringLiteral("x"));
        state.ResumeTiming();
        b.session.Undo();
    }
}

void BM_SetBlockKind(benchmark::State& state) {
    BenchSession b;
    bool heading = false;
    for (auto _ : state) {
        heading = !heading;
        b.session.SetBlockKind(heading ? bkHeading3 : bkParagraph);
    }
}

void BM_FindCommonWord(benchmark::State& state) {
    BenchSession b;
    qsizetype found = 0;
    for (auto _ : state) found = FindMatches(b.session.Document(), QStringLiteral("the"), 0).size();
    state.counters["matches"] = static_cast<double>(found);
}

}  // namespace

BENCHMARK(BM_TypeCharacterGrouped)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TypeCharacterNewUndoStep)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Enter)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Undo)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SetBlockKind)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FindCommonWord)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
