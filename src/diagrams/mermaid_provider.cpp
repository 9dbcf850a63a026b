/*
 * Turns a Mermaid request into a visual result by parsing the source and then laying out the
 * document, as a sequence diagram when its kind is mkSequence and as a flowchart otherwise. Each
 * stage is timed separately, and cancellation is checked before each stage. A cancellation or a
 * visual failure clears the scene and the model and sets the status to match. Atomic counters
 * record how many parses and layouts were started across the process.
 */
#include "diagrams/mermaid_provider.h"

#include "diagrams/flow_layout.h"
#include "diagrams/mermaid_parser.h"
#include "diagrams/sequence_layout.h"

#include <QElapsedTimer>

namespace quenlith {

namespace {
// Both counters go up before their stage runs, so they count attempts, including ones that later
// throw.
std::atomic<std::int64_t> gParses{0};
std::atomic<std::int64_t> gLayouts{0};
}  // namespace

std::int64_t MermaidParseCount() { return gParses.load(); }
std::int64_t MermaidLayoutCount() { return gLayouts.load(); }

TMDVisualResult TMDMermaidProvider::Build(const TMDVisualRequest& request, const TMDVisualCancel& cancel) const {
    TMDVisualResult result;
    try {
        CheckCancel(cancel);
        QElapsedTimer timer;
        timer.start();
        ++gParses;
        std::unique_ptr<TMDMermaidDocument> document = TMDMermaidParser(request, cancel).Parse();
        result.ParseMilliseconds = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        CheckCancel(cancel);
        timer.restart();
        ++gLayouts;
        IMDVisualScenePtr scene = document->Kind == mkSequence ? LayoutSequence(*document, request, cancel)
                                                               : LayoutFlowchart(*document, request, cancel);
        result.LayoutMilliseconds = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        result.Status = vsReady;
        result.Scene = std::move(scene);
        result.Model = std::make_shared<TMDMermaidModelSnapshot>(std::move(document));
    } catch (const EMDVisualCancelled&) {
        result.Status = vsCancelled;
        result.Scene.reset();
        result.Model.reset();
    } catch (const EMDVisualFailure& failure) {
        result.Status = failure.Diagnostic().Status;
        result.Diagnostic = failure.Diagnostic();
        result.Scene.reset();
        result.Model.reset();
    }
    // Keeps the diagnostic status in step with the result on the cancelled and ready paths; on
    // failure it was already copied from the failure's diagnostic.
    if (result.Status == vsCancelled) result.Diagnostic.Status = vsCancelled;
    if (result.Status == vsReady) result.Diagnostic.Status = vsReady;
    return result;
}

}  // namespace quenlith
