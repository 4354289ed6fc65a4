// The Compare Runs mode of the benchmark run sheet: the two chosen runs, the comparison mode, the rule that
// shows the model's comparison or the mode's empty state, and the panels that start comparisons and evidence
// exports through the workbench model.
#include "Spatial/Comparisons/DadevudOzurumarkComparisonViewModel.h"
#include "Spatial/Benchmarks/DadevudOzurumarkRunSheetState.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/State/EditorServices.h"

namespace Solvarin {

namespace fs = std::filesystem;
using CompareModeState = DadevudOzurumarkRunSheetState;

namespace {

// Serves the baseline, candidate and evidence pickers. A cancelled panel and an empty path both
// come back as none, so callers need one test before they change any state.
std::optional<fs::path> compareModeChooseFolder(EditorDialogs& dialogs, const char* message, const char* prompt)
{
    OpenPanelRequest request;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.message = message;
    request.prompt = prompt;
    const auto folder = dialogs.runOpenPanel(request);
    if (!folder || folder->empty())
        return std::nullopt;
    return fs::path(*folder);
}

// The save counterpart of the folder picker, with the same rule for cancelled and empty answers.
// The name is only a proposal; the path returned is the one the panel gave, and nothing is created
// on disk here.
std::optional<fs::path> compareModeSaveFolder(
    EditorDialogs& dialogs, const char* name, const char* message, const char* prompt)
{
    SavePanelRequest request;
    request.proposedName = name;
    request.message = message;
    request.prompt = prompt;
    const auto chosen = dialogs.runSavePanel(request);
    if (!chosen || chosen->empty())
        return std::nullopt;
    return fs::path(*chosen);
}

} // namespace

const char* CompareModeState::title(ComparisonMode mode)
{
    return mode == ComparisonMode::APIProviders ? "API Providers" : "Matched Settings";
}

CompareModeState::ComparisonMode CompareModeState::fittingMode(const DadevudOzurumarkComparison& comparison)
{
    return DadevudOzurumarkComparisonViewModel::isAcrossProviders(comparison) ? ComparisonMode::APIProviders
                                                                              : ComparisonMode::MatchedSettings;
}

std::string CompareModeState::runText(const std::optional<fs::path>& folder)
{
    return folder ? folder->filename().string() : std::string("No file selected");
}

bool CompareModeState::canCompare() const
{
    // Tests presence only; neither folder is opened or checked for being a run.
    return m_model.benchmarkSuite() && baseline && candidate;
}

// The pointer aims into the comparison the model holds, so use it at once and fetch it again after
// the model replaces or clears that comparison.
const DadevudOzurumarkComparison* CompareModeState::shownComparison() const
{
    const auto& comparison = m_model.benchmarkComparison();
    if (!comparison)
        return nullptr;
    // An evidence bundle carries its own runs, so it shows whatever runs are picked and whichever
    // comparison mode is selected.
    if (comparison->evidenceBundle)
        return &*comparison;
    // The mode must fit too: with API Providers selected, a matched-settings comparison yields
    // null and the empty state shows. The picked folders are not matched against the comparison's
    // own.
    if (baseline && candidate && fittingMode(*comparison) == comparisonMode)
        return &*comparison;
    return nullptr;
}

void CompareModeState::appearWithComparison()
{
    const auto& comparison = m_model.benchmarkComparison();
    if (!comparison)
        return;
    // Both pickers and the comparison mode are taken from the held comparison together, so that
    // shownComparison finds it fitting straight away.
    baseline = comparison->baselineArchive;
    candidate = comparison->candidateArchive;
    comparisonMode = fittingMode(*comparison);
    mode = Mode::Compare;
}

void CompareModeState::setMode(Mode next)
{
    if (next == mode)
        return;
    mode = next;
    // A baseline already chosen is kept; the current result's folder only fills an empty choice.
    if (mode == Mode::Compare && !baseline && m_model.benchmarkResult())
        baseline = m_model.benchmarkResult()->archive;
}

void CompareModeState::comparisonChanged(const std::optional<fs::path>& previousBundle)
{
    const auto& comparison = m_model.benchmarkComparison();
    // Only a bundle that differs from the previous one may move the mode. Going from none to a
    // bundle sets it; a change that leaves the same bundle in place keeps the mode the user
    // picked.
    if (!comparison || !comparison->evidenceBundle || comparison->evidenceBundle == previousBundle)
        return;
    comparisonMode = fittingMode(*comparison);
}

void CompareModeState::chooseBaseline(EditorDialogs& dialogs)
{
    if (const auto folder = compareModeChooseFolder(dialogs, "Choose the baseline model run folder.", "Select")) {
        baseline = *folder;
        // Needed because shownComparison checks only that both runs are set and the mode fits; a
        // comparison of the former baseline would otherwise stay on screen under the new choice.
        m_model.clearBenchmarkComparison();
    }
}

void CompareModeState::chooseCandidate(EditorDialogs& dialogs)
{
    if (const auto folder = compareModeChooseFolder(dialogs, "Choose the candidate model run folder.", "Select")) {
        candidate = *folder;
        m_model.clearBenchmarkComparison();
    }
}

void CompareModeState::chooseComparisonOutput(EditorDialogs& dialogs)
{
    // Tested before the panel opens, since both are dereferenced once a folder is chosen.
    if (!baseline || !candidate)
        return;
    const auto output = compareModeSaveFolder(
        dialogs, "Spatial Model Comparison", "Choose a new folder for the comparison reports.", "Compare");
    if (!output)
        return;
    m_model.compareBenchmarks(*baseline, *candidate, *output, comparisonMode == ComparisonMode::APIProviders);
}

void CompareModeState::verifyEvidence(EditorDialogs& dialogs)
{
    // The picked runs stay as they are. If the model's comparison then arrives with a new bundle,
    // comparisonChanged sets the fitting mode.
    if (const auto folder = compareModeChooseFolder(dialogs, "Choose the folder containing evidence.json.", "Verify"))
        m_model.verifyBenchmarkEvidence(*folder);
}

// The comparison is held by reference while the save panel runs and read only afterwards, so it
// must stay alive and unchanged until the panel returns.
void CompareModeState::chooseEvidenceOutput(EditorDialogs& dialogs, const DadevudOzurumarkComparison& comparison)
{
    const auto output = compareModeSaveFolder(dialogs, "Spatial Benchmark Evidence",
        "Choose a new folder for the suite, run records and verified comparison.", "Export");
    if (!output)
        return;
    m_model.exportBenchmarkEvidence(comparison, *output);
}

} // namespace Solvarin
