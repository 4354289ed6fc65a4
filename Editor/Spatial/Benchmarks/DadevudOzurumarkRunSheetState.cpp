/*
 * Holds the logic behind the benchmark run sheet: which model source is chosen, whether it can
 * run, and what the results area says. The static view functions turn a recorded result into ready
 * display text by pairing each shown row with the physics reference of the same key. The sheet
 * state keeps the user's choices, while the suite and the current result live in the workbench
 * model and are read from it on each call. Actions follow one path: a precondition, a file panel,
 * then a call to the model; a cancelled panel changes nothing. resultChanged and appear keep the
 * source in step with the kind of result, since resultsArea hides a result of the other kind.
 */
#include "Spatial/Benchmarks/DadevudOzurumarkRunSheetState.h"

#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/State/EditorServices.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unordered_map>

namespace Solvarin {

namespace fs = std::filesystem;
using RunSheetResult = DadevudOzurumarkResult;
using RunSheetOutcome = DadevudOzurumarkResult::Report::Outcome;
using RunSheetView = DadevudOzurumarkResultsView;

namespace {

// Raises the first letter of each word: "held out" becomes "Held Out". Only ASCII is changed;
// bytes from 0x80 up belong to multi-byte UTF-8 characters and pass through untouched.
std::string runSheetCapitalised(const std::string& text)
{
    std::string result = text;
    bool start = true;
    for (char& c : result) {
        // The character functions are undefined for negative values, which a plain char may hold
        // for non-ASCII text.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isspace(byte)) {
            start = true;
        } else {
            if (start && byte < 0x80)
                c = static_cast<char>(std::toupper(byte));
            start = false;
        }
    }
    return result;
}

std::string runSheetReplaced(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes behind the inserted text, so a replacement that contains the pattern
    // cannot be matched again without end. The pattern must not be empty.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

DadevudOzurumarkColour DadevudOzurumarkColour::success() { return {0.2, 0.78, 0.35, 1}; }
DadevudOzurumarkColour DadevudOzurumarkColour::foreground() { return {1, 1, 1, 0.9}; }
DadevudOzurumarkColour DadevudOzurumarkColour::orange() { return {1, 0.58, 0, 1}; }
DadevudOzurumarkColour DadevudOzurumarkColour::card() { return {0.085, 0.094, 0.112, 1}; }
DadevudOzurumarkColour DadevudOzurumarkColour::sheetBackground() { return {0.09, 0.10, 0.12, 1}; }

std::string RunSheetView::apiErrorLabel(const std::string& category)
{
    static const std::unordered_map<std::string, std::string> labels {
        {"http_400", "Request rejected (HTTP 400)"},
        {"http_401", "Check API key and permissions"},
        {"http_403", "Check API key and permissions"},
        {"http_404", "Endpoint or model unavailable"},
        {"http_429", "API rate limit or quota"},
        {"tls_certificate", "TLS certificate could not be verified"},
        {"transport", "Connection or timeout"},
        {"invalid_response", "Invalid model reply"},
    };
    const auto found = labels.find(category);
    // Categories without a label stay readable: "http_500" becomes "HTTP 500", and a name without
    // "http_" is shown as it is.
    return found != labels.end() ? found->second : runSheetReplaced(category, "http_", "HTTP ");
}

RunSheetView::Text RunSheetView::outcome(const RunSheetOutcome& outcome)
{
    // Success decides first. A run that completed without success is shown in the plain foreground
    // colour, and orange is left for runs that did not complete.
    const DadevudOzurumarkColour colour = outcome.success ? DadevudOzurumarkColour::success()
        : outcome.status == "complete"                    ? DadevudOzurumarkColour::foreground()
                                                          : DadevudOzurumarkColour::orange();
    return {outcome.label(), colour, std::to_string(outcome.ticks) + " physics ticks"};
}

std::string RunSheetView::referenceLine(const RunSheetOutcome& reference)
{
    // Only a completed search that took at least one action is worded as reached or unsolved;
    // otherwise the outcome's own label explains what happened.
    if (reference.status == "complete" && reference.actions != 0)
        return reference.success ? "Reference reached · " + std::to_string(reference.ticks) + " ticks"
                                 : std::string("Reference search found no solution");
    return reference.label();
}

RunSheetView RunSheetView::results(const RunSheetResult& result)
{
    RunSheetView view;
    view.archive = result.archive;
    // A reference run keeps its report at the top of the archive, a model run in its results
    // folder.
    view.report = result.archive / (result.isReferenceOnly ? "report.json" : "results/report.json");
    view.model = result.model;
    view.subtitle = result.report.suite + " · " + runSheetCapitalised(result.report.partition) + " · "
        + std::to_string(result.actions) + " decisions";
    // Both containers point into result.report.pairs, which stays unchanged during this call; the
    // view receives copies of the text and numbers and keeps none of these pointers.
    std::vector<const RunSheetResult::Report::Pair*> references;
    std::unordered_map<RunSheetResult::Report::Pair::Key, const RunSheetResult::Report::Pair*, RunSheetResult::Report::Pair::KeyHash> index;
    for (const auto& pair : result.report.pairs)
        if (pair.policy == RunSheetResult::kReferencePolicy) {
            // Each reference pair counts towards the summary totals, even one whose key is already
            // in the index.
            references.push_back(&pair);
            index.emplace(pair.key(), &pair); // the first in file order wins
        }
    // Pairs of the policy not shown give no rows and do not enter the row totals.
    const char* shown = result.isReferenceOnly ? RunSheetResult::kReferencePolicy : RunSheetResult::kVisionPolicy;
    size_t rows = 0, open = 0, barrier = 0;
    for (const auto& pair : result.report.pairs) {
        if (pair.policy != shown)
            continue;
        ++rows;
        open += pair.open.success ? 1 : 0;
        barrier += pair.barrier.success ? 1 : 0;
        const RunSheetResult::Report::Pair* reference = nullptr;
        // In a reference run the row is its own reference. In a model run a row without a matching
        // reference is still shown, with its reference text left unset.
        if (result.isReferenceOnly) {
            reference = &pair;
        } else if (const auto found = index.find(pair.key()); found != index.end()) {
            reference = found->second;
        }
        const auto cell = [&](const RunSheetOutcome& outcome, const RunSheetOutcome* against) {
            Cell made;
            // A reference run leaves the outcome unset, since the same attempt is already
            // described by the reference line.
            if (!result.isReferenceOnly)
                made.outcome = RunSheetView::outcome(outcome);
            if (against)
                made.reference = referenceLine(*against);
            return made;
        };
        view.rows.push_back({pair.pair, pair.seed, cell(pair.open, reference ? &reference->open : nullptr),
            cell(pair.barrier, reference ? &reference->barrier : nullptr)});
    }
    // With three shown rows of which two reached the goal in the open scene, this reads "Open
    // 2/3".
    view.openTotal = "Open " + std::to_string(open) + "/" + std::to_string(rows);
    view.obstacleTotal = "Obstacle " + std::to_string(barrier) + "/" + std::to_string(rows);
    if (result.medianInferenceMS) {
        char text[64];
        std::snprintf(text, sizeof text, "Median %.0f ms", *result.medianInferenceMS);
        view.median = text;
    }
    if (!references.empty()) {
        if (!result.isReferenceOnly) {
            // Takes a pointer to the outcome member, so the same count serves the open and the
            // barrier scene.
            const auto count = [&](auto member) {
                return std::count_if(references.begin(), references.end(), [&](const auto* p) { return (p->*member).success; });
            };
            const std::string total = std::to_string(references.size());
            view.referenceSummary = "Physics reference · Open " + std::to_string(count(&RunSheetResult::Report::Pair::open)) + "/"
                + total + " · Obstacle " + std::to_string(count(&RunSheetResult::Report::Pair::barrier)) + "/" + total;
        }
        // Set for both kinds of run, whereas the summary is left out of a reference run, where it
        // would repeat the totals above.
        view.referenceNote = true;
    }
    if (!result.endpointErrors.empty()) {
        std::string line;
        // Two categories are joined as "API rate limit or quota (3) · Connection or timeout (1)".
        for (const auto& [category, count] : result.endpointErrors) // std::map: ascending category order
            line += (line.empty() ? "" : " · ") + apiErrorLabel(category) + " (" + std::to_string(count) + ")";
        view.endpointErrors = line;
    }
    return view;
}

DadevudOzurumarkRunSheetState::DadevudOzurumarkRunSheetState(SpatialWorkbenchModel& model) : m_model(model) {}

const char* DadevudOzurumarkRunSheetState::title(ModelSource source)
{
    switch (source) {
    case ModelSource::Local: return "Local GGUF";
    case ModelSource::API: return "Model API";
    case ModelSource::Reference: return "Physics Reference";
    }
    return "";
}

std::string DadevudOzurumarkRunSheetState::endpoint() const
{
    // The custom address is trimmed here, so the checks and the run work on the same text; a value
    // of blanks counts as empty.
    return apiProvider == SpatialModelAPIProvider::Custom ? trimmedSpatialText(customEndpoint) : builtInEndpoint(apiProvider);
}

std::optional<std::string> DadevudOzurumarkRunSheetState::apiNote() const
{
    // The note concerns a key that would travel to an endpoint not fit for tokens. Without a key
    // the same endpoint raises no note, and an empty endpoint is left to canRun.
    if (source == ModelSource::API && !trimmedSpatialText(apiKey).empty() && !endpoint().empty()
        && !isTokenSafeEndpoint(endpoint()))
        return std::string(kSpatialTokenNeedsHTTPS);
    return std::nullopt;
}

bool DadevudOzurumarkRunSheetState::canRun() const
{
    // Every source needs a suite, the physics reference included.
    if (!m_model.benchmarkSuite())
        return false;
    switch (source) {
    case ModelSource::Reference: return true;
    case ModelSource::API:
        // The note is more than advice: while it is present, the run is refused.
        if (endpoint().empty() || trimmedSpatialText(modelID).empty() || apiNote())
            return false;
        // A custom endpoint may work without a key; the built-in providers require one.
        return apiProvider == SpatialModelAPIProvider::Custom || !trimmedSpatialText(apiKey).empty();
    case ModelSource::Local: return weights && projector;
    }
    return false;
}

std::string DadevudOzurumarkRunSheetState::runTitle() const
{
    return source == ModelSource::Reference ? "Run Reference…" : "Run Model…";
}

std::string DadevudOzurumarkRunSheetState::suiteText() const
{
    const auto& suite = m_model.benchmarkSuite();
    // Suites are told apart by their folder, as the file name is usually the same:
    // "maze/suite.json" is shown as "maze".
    return suite ? suite->parent_path().filename().string() : std::string("No file selected");
}

std::string DadevudOzurumarkRunSheetState::archiveText() const
{
    const auto& result = m_model.benchmarkResult();
    return result ? result->archive.filename().string() : std::string("Choose a saved model run to verify it");
}

bool DadevudOzurumarkRunSheetState::canOpenRun() const { return m_model.benchmarkSuite().has_value(); }

DadevudOzurumarkResultsView DadevudOzurumarkRunSheetState::resultsArea() const
{
    DadevudOzurumarkResultsView view;
    const auto& result = m_model.benchmarkResult();
    // Compare mode returns before the single result is considered, so a loaded run does not appear
    // there.
    if (mode == Mode::Compare) {
        if (comparisonMode == ComparisonMode::MatchedSettings)
            view.empty = {"Compare two recorded runs",
                "Both archives must use the selected suite, partition, camera and inference settings."};
        else
            view.empty = {"Compare two API providers",
                "Choose two Model API run folders that use the same suite, partition and prompt. Solvarin verifies "
                "the recordings offline and shows where their actions diverged."};
        return view;
    }
    // A result is shown only under a source of its own kind. Local and API share model results, so
    // switching between them keeps the table, while switching to Reference replaces it with
    // guidance.
    if (result && result->isReferenceOnly == (source == ModelSource::Reference))
        return DadevudOzurumarkResultsView::results(*result);
    if (!m_model.benchmarkSuite())
        view.empty = {"Choose a benchmark suite",
            "Select an exported suite.json above. To use your own World scene, save it and choose Benchmark → Export "
            "Matched Benchmark."};
    else if (source == ModelSource::Reference)
        view.empty = {"Check whether the task can be completed",
            "Solvarin searches for valid actions using the suite’s physics and decision budget. A recorded success "
            "demonstrates a reachable goal."};
    else if (source == ModelSource::Local)
        view.empty = {"Evaluate a local vision model",
            "Choose a vision model GGUF and its matching image projector. The model receives the saved scene’s camera "
            "images and task instruction. The run saves results and replay data."};
    else
        view.empty = {"Evaluate a vision model through its API",
            "Use a model that accepts images and structured JSON responses. Solvarin sends the suite’s camera images "
            "and task instructions to the selected endpoint during the run."};
    return view;
}

void DadevudOzurumarkRunSheetState::appear()
{
    // Without this switch a reference result that is already loaded would stay hidden behind the
    // guidance for another source. A model result leaves the source alone here.
    if (m_model.benchmarkResult() && m_model.benchmarkResult()->isReferenceOnly)
        source = ModelSource::Reference;
    appearWithComparison();
}

void DadevudOzurumarkRunSheetState::setProvider(SpatialModelAPIProvider provider)
{
    // Choosing the current provider again must not wipe what was typed.
    if (provider == apiProvider)
        return;
    apiProvider = provider;
    // Key and model name belong to the provider they were entered for; clearing them keeps one
    // provider's key from being sent to another. The custom endpoint is kept.
    apiKey.clear();
    modelID.clear();
}

// `previous` is the kind of result before the change: true for a reference run, false for a model
// run, empty for none. The source moves only when the kind changes to another one that exists, so
// a second model run or a cleared result keeps the user's choice.
void DadevudOzurumarkRunSheetState::resultChanged(std::optional<bool> previous)
{
    const auto& result = m_model.benchmarkResult();
    const std::optional<bool> now = result ? std::optional<bool>(result->isReferenceOnly) : std::nullopt;
    if (now == previous || !now)
        return;
    // From false to true the source becomes Reference. From true to false it goes from Reference
    // to Local, but a source already set to API stays, since it can show the model result.
    if (*now)
        source = ModelSource::Reference;
    else if (source == ModelSource::Reference)
        source = ModelSource::Local;
}

// The key is held only while the sheet is shown and has to be entered again next time; the other
// fields remain.
void DadevudOzurumarkRunSheetState::disappear() { apiKey.clear(); }

void DadevudOzurumarkRunSheetState::chooseOutput(EditorDialogs& dialogs)
{
    // Checked before the panel opens, so the user is not asked for a folder when the run could not
    // start.
    if (!canRun())
        return;
    SavePanelRequest request;
    request.proposedName = source == ModelSource::Reference ? "Physics Reference Run" : "Vision Benchmark Run";
    request.prompt = "Run";
    const auto chosen = dialogs.runSavePanel(request);
    if (!chosen || chosen->empty())
        return;
    const fs::path output(*chosen);
    switch (source) {
    case ModelSource::Reference: m_model.runBenchmarkReference(partition, output); break;
    case ModelSource::API:
        // Passes the same trimmed values that canRun judged, so stray blanks around a pasted key
        // or model name do not reach the request.
        m_model.runBenchmark(endpoint(), trimmedSpatialText(modelID), requestProfile(apiProvider),
            trimmedSpatialText(apiKey), partition, output);
        break;
    case ModelSource::Local:
        // Checked again next to the dereference, because canRun was asked before the panel was
        // shown.
        if (weights && projector)
            m_model.runBenchmark(*weights, *projector, partition, output);
        break;
    }
}

void DadevudOzurumarkRunSheetState::chooseSuite(EditorDialogs& dialogs)
{
    OpenPanelRequest request;
    request.message = "Choose a benchmark suite.json";
    request.allowedFileTypes = {"json"};
    // The runs picked for comparison are dropped along with the old suite, because both have to
    // match the selected one. Cancelling keeps the suite and the picks.
    if (const auto file = dialogs.runOpenPanel(request)) {
        m_model.selectBenchmarkSuite(fs::path(*file));
        baseline.reset();
        candidate.reset();
    }
}

void DadevudOzurumarkRunSheetState::chooseWeights(EditorDialogs& dialogs)
{
    OpenPanelRequest request;
    request.message = "Choose vision GGUF weights";
    request.allowedFileTypes = {"gguf"};
    if (const auto file = dialogs.runOpenPanel(request))
        weights = fs::path(*file);
}

void DadevudOzurumarkRunSheetState::chooseProjector(EditorDialogs& dialogs)
{
    OpenPanelRequest request;
    request.message = "Choose the matching GGUF projector";
    request.allowedFileTypes = {"gguf"};
    if (const auto file = dialogs.runOpenPanel(request))
        projector = fs::path(*file);
}

void DadevudOzurumarkRunSheetState::openRun(EditorDialogs& dialogs)
{
    // A run is verified against the selected suite, so none can be opened before one is chosen.
    if (!canOpenRun())
        return;
    OpenPanelRequest request;
    // A recorded run is a folder, so the panel is switched from files to directories.
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.message = "Choose a saved model or physics reference run folder.";
    request.prompt = "Verify";
    if (const auto folder = dialogs.runOpenPanel(request))
        m_model.verifyBenchmark(fs::path(*folder));
}

} // namespace Solvarin
