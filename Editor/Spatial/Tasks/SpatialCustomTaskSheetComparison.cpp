/*
 * Drives the sheet's lighting and comparison forms. Two archives are chosen as baseline and
 * candidate; compareRuns() records where the report will land and which sources it covers, then
 * launches the comparison. Once the model publishes that same report path,
 * loadComparisonDecisions() reads the differing trials in the background and hands them to the
 * main thread. A first difference can then be opened as an alternate decision or as a trial page,
 * and showsFirstDifference() holds only while the recorded sources still match the rows.
 */
#include "Spatial/Tasks/SpatialCustomTaskSheetState.h"

#include "Spatial/Tools/SpatialDecisionJSON.h"
#include "Spatial/Comparisons/SpatialRunComparisonLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"

#include "UI/State/EditorServices.h"

#include <algorithm>

namespace Solvarin {

namespace fs = std::filesystem;
using Path = SpatialCustomTaskSheetState::Path;
using Mode = SpatialCustomTaskSheetState::Mode;

namespace {

Path comparisonSheetStandardised(const Path& path)
{
    std::error_code ec;
    const Path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return (ec ? path : resolved).lexically_normal();
}

bool comparisonSheetIsSuite(const std::optional<std::pair<Path, SpatialCustomRunArchive>>& side)
{
    return side && side->second.suite.has_value();
}

} // namespace

// The seed text must parse as an unsigned 64-bit decimal, and the range must satisfy 0 <= minimum
// < maximum <= 16. So 0 and 16 pass, while 2 and 2 fail because the two ends must differ.
bool SpatialCustomTaskSheetState::lightingReady() const
{
    // Comparisons with a NaN are false, so a value that is not a number fails each test.
    return !lightID.empty() && !taskSeeds().empty() && !lightingSeed.empty()
        && parseSpatialDecimalUInt64(lightingSeed) && lightingMinimum >= 0 && lightingMinimum < lightingMaximum
        && lightingMaximum <= 16;
}

void SpatialCustomTaskSheetState::createLightingSuite()
{
    if (!lightingReady() || !bundle)
        return;
    const auto seeds = taskSeeds();
    if (seeds.empty())
        return;
    // Two seeds are in play: this one comes from the task's schedule, its first entry unless
    // another was picked, and the parsed lightingSeed is passed separately as the variant seed.
    const uint64_t seed = lightingPhysicsSeed.value_or(seeds.front());
    const auto variantSeed = parseSpatialDecimalUInt64(lightingSeed);
    if (!variantSeed || !m_dialogs)
        return;
    SavePanelRequest request;
    request.proposedName = bundle->filename().string() + " Lighting";
    request.prompt = "Generate";
    const auto chosen = m_dialogs->runSavePanel(request);
    if (!chosen)
        return;
    // Recorded before the launch, since followFinishedRun() recognises the finished suite by
    // comparing its report with this path.
    pendingLightingReport = comparisonSheetStandardised(Path(*chosen)) / "lighting-report.html";
    m_model.createLightingSuite(*bundle, lightID, lightingMinimum, lightingMaximum, *variantSeed, seed,
        lightingDevelopment, lightingEvaluation, Path(*chosen));
}

void SpatialCustomTaskSheetState::chooseComparisonArchive(int side, const Path& folder)
{
    if (side != 0 && side != 1)
        return;
    auto& row = side == 0 ? baseline : candidate;
    auto& controller = side == 0 ? baselineController : candidateController;
    auto read = SpatialCustomRunArchive::read(folder);
    if (!read) {
        // The controller keeps its value; only the selection goes.
        row.reset();
        archiveError = std::string(side == 0 ? "Baseline" : "Candidate")
            + " requires a completed custom task or suite archive.";
        return;
    }
    archiveError.reset();
    // The id has to be copied before the next line moves the archive out of read. The first
    // controller becomes the default choice for this side.
    controller = read->controllers.front().id;
    row = std::make_pair(folder, std::move(read).value());
}

void SpatialCustomTaskSheetState::chooseComparisonArchive(int side)
{
    if ((side != 0 && side != 1) || !m_dialogs)
        return;
    OpenPanelRequest request;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.prompt = side == 0 ? "Choose Baseline Archive" : "Choose Candidate Archive";
    if (const auto folder = m_dialogs->runOpenPanel(request))
        chooseComparisonArchive(side, Path(*folder));
}

std::string SpatialCustomTaskSheetState::comparisonRowSummary(int side) const
{
    const auto& row = side == 0 ? baseline : candidate;
    if (!row)
        return {};
    std::string summary = row->first.filename().string() + " · " + row->second.suite.value_or(row->second.task.value_or(""));
    if (row->second.partition) {
        std::string partition = *row->second.partition;
        bool start = true;
        // Capitalises the first ASCII letter and each one after a space, leaving the rest alone:
        // "held out" becomes "Held Out".
        for (char& c : partition) {
            if (start && c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            start = c == ' ';
        }
        summary += " · " + partition;
    }
    return summary;
}

// The one mixed pairing allowed: a single task run as baseline against a lighting suite as
// candidate. Swapped sides do not qualify.
bool SpatialCustomTaskSheetState::lightingComparison() const
{
    return baseline && !baseline->second.suite && candidate && candidate->second.isLightingSuite;
}

// Both rows must be of the same kind unless they form a lighting pair. One archive may fill both
// rows provided the controllers differ, which compares two controllers of the same run.
bool SpatialCustomTaskSheetState::canCompare() const
{
    if (!baseline || !candidate)
        return false;
    if (comparisonSheetIsSuite(baseline) != comparisonSheetIsSuite(candidate) && !lightingComparison())
        return false;
    return !(baseline->first == candidate->first && baselineController == candidateController);
}

std::string SpatialCustomTaskSheetState::compareTitle() const
{
    return lightingComparison() ? "Compare Lighting…" : "Verify and Compare…";
}

// An archive that could not be read outranks the hints about the pairing. The lighting pair is
// tested before the mismatch because it, too, is one task and one suite.
std::optional<std::string> SpatialCustomTaskSheetState::comparisonMessage() const
{
    if (archiveError)
        return archiveError;
    if (lightingComparison())
        return std::string(kLightingHint);
    if (baseline && candidate && comparisonSheetIsSuite(baseline) != comparisonSheetIsSuite(candidate))
        return std::string(kKindMismatch);
    return std::nullopt;
}

void SpatialCustomTaskSheetState::compareRuns()
{
    if (!baseline || !candidate)
        return;
    const bool lighting = lightingComparison();
    if (comparisonSheetIsSuite(baseline) != comparisonSheetIsSuite(candidate) && !lighting)
        return;
    if (!m_dialogs)
        return;
    SavePanelRequest request;
    request.proposedName = lighting ? "Lighting Comparison" : "Run Comparison";
    request.prompt = "Compare";
    const auto chosen = m_dialogs->runSavePanel(request);
    if (!chosen)
        return;
    const Path output(*chosen);
    comparisonOutput = comparisonSheetStandardised(output) / "report.html";
    comparisonAccess = output;
    // A snapshot of the choices behind this report. The rows may change while the tool runs, and
    // showsFirstDifference() compares them with it.
    comparisonSources = {{baseline->first, baselineController, comparisonSheetIsSuite(baseline)},
        {candidate->first, candidateController, comparisonSheetIsSuite(candidate)}};
    differingTrials.clear();
    if (m_model.isBusy())
        return;
    SpatialRunComparisonRequest comparison {baseline->first, baselineController, comparisonSheetIsSuite(baseline),
        candidate->first, candidateController, lighting, output};
    comparison.launch(m_model.toolLaunch());
}

std::optional<SpatialRunComparison::Trial> SpatialCustomTaskSheetState::selectedDifferingTrial() const
{
    for (const auto& trial : differingTrials)
        if (trial.identity() == differingTrialID)
            return trial;
    return std::nullopt;
}

bool SpatialCustomTaskSheetState::showsFirstDifference() const
{
    if (comparisonSources.size() != 2 || !baseline || !candidate)
        return false;
    if (comparisonSources[0].archive != baseline->first || comparisonSources[0].controller != baselineController)
        return false;
    if (comparisonSources[1].archive != candidate->first || comparisonSources[1].controller != candidateController)
        return false;
    const auto trial = selectedDifferingTrial();
    return trial && trial->firstDifference;
}

// side indexes comparisonSources, 0 for the baseline and 1 for the candidate; the sign is tested
// before the cast to an unsigned type. With accepted the step opens in the alternate action form,
// otherwise the trial's HTML page goes to openFile.
void SpatialCustomTaskSheetState::inspectDecision(int side, bool accepted)
{
    if (side < 0 || static_cast<size_t>(side) >= comparisonSources.size())
        return;
    const auto trial = selectedDifferingTrial();
    if (!trial || !trial->firstDifference)
        return;
    const ComparisonSource& source = comparisonSources[static_cast<size_t>(side)];
    // The case id passed the identifier test when the trials were loaded, so it stays one path component.
    const Path run = source.suite ? source.archive / "cases" / trial->caseID : source.archive;
    if (accepted) {
        decision = SpatialTaskDecisionSelection {newID(), run, source.archive, source.controller, trial->seed,
            trial->firstDifference->step, false};
        setMode(Mode::alternate);
        return;
    }
    if (openFile)
        openFile(run / "trials" / source.controller / trial->seed / "trial.html");
}

void SpatialCustomTaskSheetState::loadComparisonDecisions()
{
    // Raised before the early returns, so a load already under way is dropped even if this call
    // starts none.
    const uint64_t generation = ++m_comparisonGeneration;
    if (!comparisonOutput || !comparisonAccess)
        return;
    if (m_model.customTaskReport() != comparisonOutput)
        return;
    const Path report = *comparisonOutput;
    std::weak_ptr<bool> alive = m_alive;
    EditorScheduler* scheduler = &m_scheduler;
    // The background part works on captured copies and leaves the sheet untouched; its members are
    // used only on the main thread, after the alive and generation tests pass.
    m_scheduler.postBackground(QueuePriority::Utility, [this, alive, scheduler, generation, report] {
        std::optional<SpatialRunComparison> comparison;
        if (auto read = SpatialRunComparison::load(report))
            comparison = std::move(read).value();
        scheduler->postMain([this, alive, generation, comparison = std::move(comparison)] {
            if (alive.expired() || generation != m_comparisonGeneration)
                return;
            differingTrials = comparison ? comparison->differingTrials() : std::vector<SpatialRunComparison::Trial> {};
            if (!selectedDifferingTrial())
                differingTrialID = differingTrials.empty() ? std::string() : differingTrials.front().identity();
            if (loaded)
                loaded();
        });
    });
}

// Loads once when the compare form appears and again on each new report while it is shown. Changes
// to other fields end at the second test and cause no reading.
void SpatialCustomTaskSheetState::followComparisonKey(bool reportChanged)
{
    if (mode != Mode::compare) {
        // The form went away: a load still running is dropped.
        if (m_comparisonShown)
            ++m_comparisonGeneration;
        m_comparisonShown = false;
        return;
    }
    if (m_comparisonShown && !reportChanged)
        return;
    m_comparisonShown = true;
    loadComparisonDecisions();
}

} // namespace Solvarin
