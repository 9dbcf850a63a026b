// The editor control on a 5,000-block document (wrapping paragraphs,
// headings, nested lists, code, a 50 x 5 table, inline styles and links,
// about 50 local images, a few diagrams, spelling on). Each benchmark times
// one kind of step from the session's change to the layout synced and the
// visible page painted into an offscreen image, and reports the median, the
// 95th percentile and the worst step besides the mean, and how many block
// views each step built.
#include "editor/editor_clipboard.h"
#include "editor/image_cache.h"
#include "editor/layout.h"
#include "editor/markdown_editor.h"
#include "editor/spelling.h"
#include "markdown/codec.h"
#include "markdown/session.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using namespace quenlith;

namespace {

constexpr int kImages = 50;

QString Paragraph(int i) {
    return QStringLiteral("Paragraph %1 keeps the **model** informed about *tone*, `format` and the "
                          "[style guide](https://example.com/guide/%1) so that answers stay consistent; it wraps "
                          "over several lines of the text column and mentions a mispelled word now and then, "
                          "which the spelling pass underlines.\n\n")
        .arg(i);
}

QString Document() {
    QString text;
    int blocks = 0;
    int images = 0;
    int diagrams = 0;
    for (int i = 0; blocks < 5000; ++i) {
        if (i % 100 == 0) {
            text += QStringLiteral("## Section %1\n\n").arg(i / 100);
            ++blocks;
        }
        if (i == 40) {
            text += QStringLiteral("| Name | Role | Owner | State | Notes |\n|---|---|---|---|---|\n");
            for (int r = 0; r < 49; ++r)
                text += QStringLiteral("| row %1 | **rule** | team | `open` | [see](https://example.com/%1) |\n").arg(r);
            text += QLatin1Char('\n');
            ++blocks;
        }
        if (i % 100 == 50 && images < kImages) {
            text += QStringLiteral("An image: ![figure %1](img/figure%1.png)\n\n").arg(images);
            ++images;
            ++blocks;
        }
        if (i % 100 == 60 && images < kImages) {
            text += QStringLiteral("![wide %1](img/figure%1.png)\n\n").arg(images);
            ++images;
            ++blocks;
        }
        if (i % 50 == 25) {
            text += QStringLiteral("```cpp\nint main() {\n    for (int i = 0; i < 10; ++i)\n        run(i);\n    return 0;\n}\n```\n\n");
            ++blocks;
        }
        if (i % 1500 == 700 && diagrams < 3) {
            text += QStringLiteral("```mermaid\nflowchart LR\n  A%1[Prompt] --> B{Rules}\n  B --> C[Answer]\n```\n\n").arg(diagrams);
            ++diagrams;
            ++blocks;
        }
        if (i % 20 == 10) {
            text += QStringLiteral("- first item\n  - nested item\n    1. deep one\n    2. deep two\n- second item\n\n");
            blocks += 5;
        }
        text += Paragraph(i);
        ++blocks;
    }
    return text;
}

// One editor on the document in a temporary folder with its images.
struct Fixture {
    QTemporaryDir Dir;
    std::unique_ptr<TMarkdownEditor> Editor;
    QImage Page{1000, 800, QImage::Format_RGB32};
    QString File;

    Fixture() {
        QDir(Dir.path()).mkpath(QStringLiteral("img"));
        for (int i = 0; i < kImages; ++i) {
            QImage image(640, 400, QImage::Format_RGB32);
            image.fill(QColor::fromHsv((i * 37) % 360, 160, 220));
            image.save(Dir.filePath(QStringLiteral("img/figure%1.png").arg(i)));
        }
        File = Dir.filePath(QStringLiteral("doc.md"));
        QFile f(File);
        f.open(QIODevice::WriteOnly);
        f.write(Document().toUtf8());
        f.close();
        Editor = std::make_unique<TMarkdownEditor>();
        Editor->resize(Page.size());
        Editor->show();
        Editor->LoadFromFile(File);
        Settle();
    }

    // Lets images, diagrams and spelling finish.
    void Settle() {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            if (!Editor->Images().Pending() && !Editor->VisualsPending() && !Editor->Spelling().Pending()) break;
        }
        QApplication::processEvents();
    }

    void Paint() { Editor->viewport()->render(&Page); }

    int Built() const { return Editor->DocumentLayout().BuildCount(); }

    // Puts the caret into the middle of a paragraph about half-way down.
    void CaretInParagraph() {
        const TMDDocument& doc = Editor->Session().Document();
        for (int b = doc.Count() / 2; b < doc.Count(); ++b)
            if (doc.Block(b)->Kind() == bkParagraph && doc.Block(b)->TextLength() > 100) {
                Editor->Session().SetSelection({b, 40}, {b, 40});
                return;
            }
    }

    void CaretInTable() {
        const TMDDocument& doc = Editor->Session().Document();
        for (int b = 0; b < doc.Count(); ++b)
            if (doc.Block(b)->Kind() == bkTable) {
                Editor->Session().SetSelection({b, 12, 3}, {b, 12, 3});
                return;
            }
    }
};

Fixture& Shared() {
    static Fixture* fixture = new Fixture;
    return *fixture;
}

// Times Step, repeated; Prepare and Restore run outside the timing.
template <typename Step, typename Prepare, typename Restore>
void Measure(benchmark::State& state, Fixture& f, Step step, Prepare prepare, Restore restore) {
    std::vector<double> ms;
    int built = 0;
    for (auto _ : state) {
        prepare();
        const int before = f.Built();
        const auto start = std::chrono::steady_clock::now();
        step();
        f.Paint();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        built += f.Built() - before;
        state.SetIterationTime(seconds);
        ms.push_back(seconds * 1000);
        restore();
    }
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    state.counters["max_ms"] = ms.back();
    state.counters["views_built"] = static_cast<double>(built) / static_cast<double>(ms.size());
    state.counters["blocks"] = f.Editor->DocumentLayout().Count();
}

void Nothing() {}

void BM_TypeInGroup(benchmark::State& state) {
    Fixture& f = Shared();
    f.CaretInParagraph();
    Measure(state, f, [&] { f.Editor->Session().TypeText(QStringLiteral("x")); }, Nothing, Nothing);
    for (int i = 0; i < 3 && f.Editor->Session().CanUndo(); ++i) f.Editor->Undo();
}

// The same without the modified check's whole-document write, to show what
// layout, painting and the other per-change work cost on their own.
void BM_TypeInGroupWithoutModifiedWrite(benchmark::State& state) {
    Fixture& f = Shared();
    f.CaretInParagraph();
    const TMDContentProvider provider = f.Editor->Session().ContentProvider();
    f.Editor->Session().SetContentProvider(nullptr);
    Measure(state, f, [&] { f.Editor->Session().TypeText(QStringLiteral("x")); }, Nothing, Nothing);
    f.Editor->Session().SetContentProvider(provider);
    for (int i = 0; i < 3 && f.Editor->Session().CanUndo(); ++i) f.Editor->Undo();
}

void BM_TypeAfterPause(benchmark::State& state) {
    Fixture& f = Shared();
    std::int64_t now = 1'000'000'000'000;
    f.Editor->Session().SetClock([&now] { return now; });
    f.CaretInParagraph();
    Measure(state, f, [&] { f.Editor->Session().TypeText(QStringLiteral("y")); }, [&] { now += 2'000'000'000; },
            Nothing);
    f.Editor->Session().SetClock(nullptr);
}

void BM_Enter(benchmark::State& state) {
    Fixture& f = Shared();
    f.CaretInParagraph();
    const TMDPosition caret = f.Editor->Session().Caret();
    Measure(state, f, [&] { f.Editor->Session().Enter(); }, [&] { f.Editor->Session().SetSelection(caret, caret); },
            [&] { f.Editor->Undo(); });
}

void BM_TypeInTableCell(benchmark::State& state) {
    Fixture& f = Shared();
    f.CaretInTable();
    Measure(state, f, [&] { f.Editor->Session().TypeText(QStringLiteral("z")); }, Nothing, Nothing);
}

void BM_Paste1000Lines(benchmark::State& state) {
    Fixture& f = Shared();
    QString text;
    for (int i = 0; i < 1000; ++i) text += QStringLiteral("Pasted line %1 with some words\n").arg(i);
    f.CaretInParagraph();
    const TMDPosition caret = f.Editor->Session().Caret();
    TMDPasteHost host;
    host.BeginUpdate = [&] { f.Editor->BeginUpdate(); };
    host.EndUpdate = [&] { f.Editor->EndUpdate(); };
    Measure(state, f, [&] { PasteTextAs(f.Editor->Session(), text, pmMarkdown, false, host); },
            [&] { f.Editor->Session().SetSelection(caret, caret); }, [&] { f.Editor->Undo(); });
}

void BM_Undo(benchmark::State& state) {
    Fixture& f = Shared();
    f.CaretInParagraph();
    Measure(state, f, [&] { f.Editor->Undo(); },
            [&] {
                f.Editor->Session().BreakInputGroup();
                f.Editor->Session().TypeText(QStringLiteral("u"));
            },
            Nothing);
}

void BM_Zoom(benchmark::State& state) {
    Fixture& f = Shared();
    bool up = false;
    Measure(state, f, [&] { f.Editor->SetZoomPercent((up = !up) ? 110 : 100); }, Nothing, Nothing);
    f.Editor->SetZoomPercent(100);
}

void BM_Width(benchmark::State& state) {
    Fixture& f = Shared();
    bool narrow = false;
    Measure(state, f, [&] { f.Editor->resize((narrow = !narrow) ? 900 : 1000, 800); }, Nothing, Nothing);
    f.Editor->resize(1000, 800);
}

void BM_ScrollPage(benchmark::State& state) {
    Fixture& f = Shared();
    f.Editor->ScrollTo(0);
    Measure(state, f,
            [&] {
                const float next = f.Editor->ScrollPosition() + f.Editor->ViewportHeight() - 32;
                f.Editor->ScrollTo(next >= f.Editor->DocumentLayout().TotalHeight() - f.Editor->ViewportHeight() ? 0 : next);
            },
            Nothing, Nothing);
}

void BM_FirstLoadAndPaint(benchmark::State& state) {
    Fixture& f = Shared();
    Measure(state, f, [&] { f.Editor->LoadFromFile(f.File); }, Nothing, Nothing);
    f.Settle();
}

// The modified check compares the whole document's Markdown with the saved
// text: one write per change, cached for every other question.
void BM_ModifiedCheckWrite(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) benchmark::DoNotOptimize(WriteMarkdown(f.Editor->Session().Document()));
}

// The longest spelling step while the whole document is checked again.
void BM_SpellingSteps(benchmark::State& state) {
    Fixture& f = Shared();
    TMDSpelling& spelling = f.Editor->Spelling();
    if (!spelling.Available()) {
        state.SkipWithError("no dictionary");
        return;
    }
    double worst = 0;
    int steps = 0;
    for (auto _ : state) {
        spelling.Reset();
        spelling.Schedule(f.Editor->Session().Document());
        while (spelling.Pending()) {
            const auto start = std::chrono::steady_clock::now();
            spelling.Pump(f.Editor->Session().Document(), 4);
            worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            ++steps;
        }
    }
    state.counters["max_step_ms"] = worst;
    state.counters["steps"] = steps;
}

}  // namespace

BENCHMARK(BM_TypeInGroup)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeInGroupWithoutModifiedWrite)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeAfterPause)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Enter)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeInTableCell)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paste1000Lines)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Undo)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zoom)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Width)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollPage)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstLoadAndPaint)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModifiedCheckWrite)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpellingSteps)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
