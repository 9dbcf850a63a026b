// Diagram build speed: parse, layout and PNG times of generated flowcharts
// (layered and random, 50 to 500 labelled nodes) and of a sequence diagram
// of 50 participants and 900 messages, beside Graphviz dot laying out the
// same graphs ("dot -Tplain", when installed).
#include "diagrams/mermaid_parser.h"
#include "diagrams/mermaid_provider.h"
#include "diagrams/visual_png.h"
#include "platform/png_encoder.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <benchmark/benchmark.h>

#include <random>
#include <utility>
#include <vector>

using namespace quenlith;

namespace {

struct TGraph {
    int Nodes = 0;
    std::vector<std::pair<int, int>> Edges;
};

// Layers of about ten nodes; each node links to one or two nodes of the next layer.
TGraph Layered(int n) {
    TGraph g{n, {}};
    std::mt19937 random(7);
    const int width = 10;
    for (int i = width; i < n; ++i) {
        const int layerStart = (i / width - 1) * width;
        g.Edges.emplace_back(layerStart + static_cast<int>(random() % width), i);
        if (random() % 2) g.Edges.emplace_back(layerStart + static_cast<int>(random() % width), i);
    }
    return g;
}

// About 1.5 edges per node between nearby nodes, in random directions.
TGraph Random(int n) {
    TGraph g{n, {}};
    std::mt19937 random(11);
    for (int k = 0; k < n * 3 / 2; ++k) {
        const int a = static_cast<int>(random() % static_cast<unsigned>(n));
        const int b = std::min(n - 1, a + 1 + static_cast<int>(random() % 25));
        if (a == b) continue;
        if (random() % 4 == 0) g.Edges.emplace_back(b, a);
        else g.Edges.emplace_back(a, b);
    }
    return g;
}

QString Mermaid(const TGraph& g) {
    QString s = QStringLiteral("flowchart TD\n");
    for (int i = 0; i < g.Nodes; ++i) s += QStringLiteral("  n%1[Step %1 of the plan]\n").arg(i);
    for (const auto& [a, b] : g.Edges) s += QStringLiteral("  n%1 --> n%2\n").arg(a).arg(b);
    return s;
}

QString Dot(const TGraph& g) {
    QString s = QStringLiteral("digraph G {\n  node [shape=box];\n");
    for (int i = 0; i < g.Nodes; ++i) s += QStringLiteral("  n%1 [label=\"Step %1 of the plan\"];\n").arg(i);
    for (const auto& [a, b] : g.Edges) s += QStringLiteral("  n%1 -> n%2;\n").arg(a).arg(b);
    return s + QStringLiteral("}\n");
}

std::pair<QString, TGraph> Sequence(int participants, int messages) {
    QString s = QStringLiteral("sequenceDiagram\n");
    TGraph g{participants, {}};
    for (int i = 0; i < participants; ++i) s += QStringLiteral("  participant p%1 as Service %1\n").arg(i);
    std::mt19937 random(5);
    for (int m = 0; m < messages; ++m) {
        const int a = static_cast<int>(random() % static_cast<unsigned>(participants));
        const int b = static_cast<int>(random() % static_cast<unsigned>(participants));
        s += QStringLiteral("  p%1->>p%2: call %3\n").arg(a).arg(b).arg(m);
        g.Edges.emplace_back(a, b);
    }
    return {s, g};
}

TMDVisualRequest Request(const QString& source) {
    TMDVisualRequest r = DefaultVisualRequest(QStringLiteral("mermaid"), source);
    r.FontName = QStringLiteral("DejaVu Sans");
    // 900 labelled messages need about 48000 units of height: more than
    // the default scene size of 32768 allows.
    r.Limits.SceneSize = 65536;
    return r;
}

TGraph GraphFor(int kind, int n) { return kind == 0 ? Layered(n) : Random(n); }
const char* KindName(int kind) { return kind == 0 ? "layered" : "random"; }

void ReportBuild(benchmark::State& state, const QString& source) {
    const TMDVisualRequest request = Request(source);
    TMDMermaidProvider provider;
    double parse = 0, layout = 0;
    int items = 0;
    for (auto _ : state) {
        const TMDVisualResult r = provider.Build(request, nullptr);
        if (r.Status != vsReady) {
            state.SkipWithError(DiagnosticText(r.Diagnostic).toStdString().c_str());
            return;
        }
        parse += r.ParseMilliseconds;
        layout += r.LayoutMilliseconds;
        items = r.Scene->GetCount();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["parse_ms"] = parse / n;
    state.counters["layout_ms"] = layout / n;
    state.counters["items"] = items;
}

void BM_FlowParse(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const TMDVisualRequest request = Request(Mermaid(GraphFor(kind, static_cast<int>(state.range(1)))));
    state.SetLabel(KindName(kind));
    for (auto _ : state) benchmark::DoNotOptimize(TMDMermaidParser(request, nullptr).Parse());
}

void BM_FlowBuild(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    state.SetLabel(KindName(kind));
    ReportBuild(state, Mermaid(GraphFor(kind, static_cast<int>(state.range(1)))));
}

void RunPNG(benchmark::State& state, const QString& source) {
    const TMDVisualResult r = TMDMermaidProvider().Build(Request(source), nullptr);
    if (r.Status != vsReady) {
        state.SkipWithError(DiagnosticText(r.Diagnostic).toStdString().c_str());
        return;
    }
    qint64 bytes = 0;
    for (auto _ : state) {
        const QImage image = RenderSceneImage(r.Scene, LightVisualColors()).convertToFormat(QImage::Format_RGB32);
        bytes = EncodePNG(image, 6, kPngFilterNone | kPngFilterSub | kPngFilterUp | kPngFilterAverage | kPngFilterPaeth).size();
    }
    const TMDVisualPNGPlan plan = PlanPNG(r.Scene.get());
    state.counters["pixels"] = static_cast<double>(plan.Width) * plan.Height;
    state.counters["png_bytes"] = static_cast<double>(bytes);
}

void BM_FlowPNG(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    state.SetLabel(KindName(kind));
    RunPNG(state, Mermaid(GraphFor(kind, static_cast<int>(state.range(1)))));
}

void RunDot(benchmark::State& state, const QString& dotSource) {
    const QString dot = QStandardPaths::findExecutable(QStringLiteral("dot"));
    if (dot.isEmpty()) {
        state.SkipWithError("Graphviz dot is not installed");
        return;
    }
    const QByteArray input = dotSource.toUtf8();
    for (auto _ : state) {
        QProcess p;
        p.start(dot, {QStringLiteral("-Tplain")});
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(600000);
        if (p.exitCode() != 0) {
            state.SkipWithError("dot failed");
            return;
        }
        benchmark::DoNotOptimize(p.readAllStandardOutput());
    }
}

void BM_FlowDot(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    state.SetLabel(KindName(kind));
    RunDot(state, Dot(GraphFor(kind, static_cast<int>(state.range(1)))));
}

void BM_SequenceParse(benchmark::State& state) {
    const TMDVisualRequest request = Request(Sequence(50, 900).first);
    for (auto _ : state) benchmark::DoNotOptimize(TMDMermaidParser(request, nullptr).Parse());
}
void BM_SequenceBuild(benchmark::State& state) { ReportBuild(state, Sequence(50, 900).first); }
void BM_SequencePNG(benchmark::State& state) { RunPNG(state, Sequence(50, 900).first); }
void BM_SequenceDot(benchmark::State& state) { RunDot(state, Dot(Sequence(50, 900).second)); }

void FlowArgs(benchmark::internal::Benchmark* b) {
    for (int kind : {0, 1})
        for (int n : {50, 200, 500}) b->Args({kind, n});
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_FlowParse)->Apply(FlowArgs);
BENCHMARK(BM_FlowBuild)->Apply(FlowArgs);
BENCHMARK(BM_FlowDot)->Apply(FlowArgs)->Iterations(3);
BENCHMARK(BM_FlowPNG)->Apply(FlowArgs);
BENCHMARK(BM_SequenceParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequenceBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequenceDot)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SequencePNG)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
