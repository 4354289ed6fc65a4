/*
 * Loads a run folder's decision report and picks the recorded decision or controller error to look
 * at first. Reading admits the trials as a whole or not at all, so the lookups can use their names
 * as folder names without checking again. Comparisons are decoded but not checked, so their steps
 * are tested against the trials when used. The archive does not remember its folder; callers pass
 * it to each lookup. Finding the suite run around a case folder works on paths alone and needs no
 * loaded archive.
 */
#include "Spatial/Runs/SpatialDecisionArchive.h"

#include "Spatial/Runs/SpatialCustomRunArchive.h"
#include "Spatial/Tools/SpatialDecisionJSON.h"

#include <algorithm>

namespace Solvarin {

namespace fs = std::filesystem;
using json = nlohmann::json;
namespace R = SpatialRecordJSON;

bool SpatialDecisionArchive::Trial::isAdmitted() const
{
    // Controller and seed become folder names under "trials", hence the strict forms. A single
    // trial with 257 decisions makes read refuse the whole archive.
    return isSpatialCaseIdentifier(controller) && isSpatialSeedText(seed) && decisions >= 0 && decisions <= 256;
}

SpatialFileResult<SpatialDecisionArchive> SpatialDecisionArchive::read(const fs::path& folder)
{
    auto bytes = boundedDecisionJSON(folder / "report.json", kReportLimitBytes);
    if (!bytes)
        return bytes.error();
    auto decoded = R::decode<SpatialDecisionArchive>(bytes.value(), [](const json& document) {
        R::object(document, "report");
        SpatialDecisionArchive archive;
        archive.version = R::integer(R::required(document, "version"), "version");
        archive.task = R::text(R::required(document, "task"), "task");
        for (const json& entry : R::array(R::required(document, "trials"), "trials")) {
            R::object(entry, "trials");
            Trial trial;
            trial.controller = R::text(R::required(entry, "controller"), "controller");
            trial.seed = R::text(R::required(entry, "seed"), "seed");
            trial.decisions = R::integer(R::required(entry, "decisions"), "decisions");
            trial.outcome = R::text(R::required(entry, "outcome"), "outcome");
            if (const json* failure = R::optional(entry, "controller_failure")) {
                R::object(*failure, "controller_failure");
                Trial::ControllerFailure recorded;
                recorded.step = R::integer(R::required(*failure, "step"), "step");
                recorded.code = R::text(R::required(*failure, "code"), "code");
                recorded.elapsedMS = R::number(R::required(*failure, "elapsed_ms"), "elapsed_ms");
                if (const json* status = R::optional(*failure, "http_status"))
                    recorded.httpStatus = R::integer(*status, "http_status");
                trial.controllerFailure = recorded;
            }
            archive.trials.push_back(std::move(trial));
        }
        if (const json* comparisons = R::optional(document, "comparisons"))
            for (const json& entry : R::array(*comparisons, "comparisons")) {
                R::object(entry, "comparisons");
                Comparison comparison {R::text(R::required(entry, "controller"), "controller"),
                    R::text(R::required(entry, "seed"), "seed"), std::nullopt};
                // Without a difference the comparison is still kept, with no step, and
                // failedDecision skips it. A difference must have a step, while its reference
                // action may be absent.
                if (const json* difference = R::optional(entry, "first_difference")) {
                    comparison.firstDifferenceStep
                        = R::integer(R::required(R::object(*difference, "first_difference"), "step"), "step");
                    if (const json* reference = R::optional(*difference, "reference"))
                        comparison.reference = SpatialRecordedAction::decode(*reference);
                }
                archive.comparisons.push_back(std::move(comparison));
            }
        return archive;
    });
    if (!decoded)
        return decoded.error();
    const SpatialDecisionArchive& archive = decoded.value();
    // The version is tested after decoding, so a report of another version that lacks a required
    // field gives the decoder's error, not corrupt.
    if (archive.version != 1 || !isReadableSpatialFile(folder / "manifest.json"))
        return SpatialFileError::corrupt();
    std::vector<std::string> keys;
    for (const Trial& trial : archive.trials) {
        // Admission is tested first, so a controller holds no slash and a key such as "pd/7" can
        // stand for one trial only. Two trials with that key would share one folder.
        if (!trial.isAdmitted() || std::find(keys.begin(), keys.end(), trial.key()) != keys.end())
            return SpatialFileError::corrupt();
        keys.push_back(trial.key());
    }
    return decoded;
}

std::optional<SpatialTaskDecisionSelection> SpatialDecisionArchive::failedDecision(
    const fs::path& folder, const std::function<std::string()>& newID) const
{
    // The order of the comparisons decides here, not that of the trials. newID must hold a
    // callable and runs only for the selection returned.
    for (const Comparison& comparison : comparisons) {
        if (!comparison.firstDifferenceStep)
            continue;
        const int64_t step = *comparison.firstDifferenceStep;
        // The trial must have reached the differing step: with a difference at step 5, a failed
        // trial of 12 decisions is chosen at step 5, and one of 4 decisions is passed over.
        for (const Trial& trial : trials)
            if (trial.controller == comparison.controller && trial.seed == comparison.seed
                && trial.outcome == "task_failure" && step >= 1 && trial.decisions >= step)
                return SpatialTaskDecisionSelection {
                    // The last-action flag stays false even when the step equals the trial's
                    // decision count.
                    newID(), folder, folder, trial.controller, trial.seed, step, false, comparison.reference};
    }
    // Fallback when no comparison fits: a failed trial with 9 decisions gives step 9, flagged as
    // the last action. Trials with 0 decisions are skipped because steps start at 1.
    for (const Trial& trial : trials)
        if (trial.outcome == "task_failure" && trial.decisions >= 1)
            return SpatialTaskDecisionSelection {newID(), folder, folder, trial.controller, trial.seed, trial.decisions, true};
    return std::nullopt;
}

std::optional<SpatialDecisionArchive::ControllerError> SpatialDecisionArchive::firstControllerError(const fs::path& folder) const
{
    // A "policy_error" trial without a recorded failure is passed over. The result holds copies,
    // so it may outlive the archive.
    for (const Trial& trial : trials)
        if (trial.outcome == "policy_error" && trial.controllerFailure)
            return ControllerError {trial, *trial.controllerFailure, folder,
                folder / "trials" / trial.controller / trial.seed / "trial.html"};
    return std::nullopt;
}

fs::path SpatialDecisionArchive::containingRun(const fs::path& folder)
{
    std::error_code ec;
    // Links are resolved first so that the parent names tested below are the real ones. A match
    // returns the resolved run path, while the other exits return the folder exactly as given.
    const fs::path resolved = fs::weakly_canonical(folder, ec);
    if (ec)
        return folder;
    const fs::path parent = resolved.parent_path();
    const fs::path run = parent.parent_path();
    if (parent.filename() == "cases" && isReadableSpatialFile(run / "suite.json") && isReadableSpatialFile(run / "manifest.json"))
        return run;
    return folder;
}

} // namespace Solvarin
