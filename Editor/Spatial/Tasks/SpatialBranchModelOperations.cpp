/*
 * Replays a recorded decision with another action, or checks saved evidence of such a replay, by
 * launching a benchmark tool through m_launch. A replay first writes its input to a file, then
 * launches the script, and on success reads the output folder and publishes the report path and
 * the result. The two verifications publish no result of their own and pass only status texts to
 * the launch.
 */
#include "Spatial/Workbench/SpatialWorkbenchModel.h"

#include "Spatial/Runs/SpatialDecisionArchive.h"
#include "Spatial/Replay/SpatialTaskActionPreview.h"
#include "Spatial/Replay/SpatialTaskAlternateAction.h"
#include "Spatial/Tools/SpatialToolLaunch.h"

#include "Core/Files/AtomicFile.h"

#include <memory>

namespace Solvarin {

void SpatialWorkbenchModel::testAlternateAction(const SpatialTaskDecisionSelection& selection, const std::string& input,
    bool sequence, bool replayRecordedContinuation, const Path& output)
{
    const Path run = SpatialDecisionArchive::containingRun(selection.archive);
    if (isBusy())
        return;
    // Refused before anything is cleared or written.
    const std::optional<Path> destination = m_launch->benchmarkDestination(output, {run, selection.access});
    if (!destination)
        return;
    // Clears the previous result first, so a failure from here on cannot leave it on show as the
    // outcome of this request.
    customTaskAlternateResult.set(std::nullopt);
    std::error_code error;
    std::shared_ptr<const SpatialTaskPlaytestFiles> files = SpatialTaskPlaytestFiles::make(error);
    // `files` may be null, in which case the empty path is never written to: the next check stops
    // at the null pointer.
    const Path inputFile = files ? files->directory() / (sequence ? "plan.json" : "action.json") : Path();
    if (!files || !AtomicFile::write(inputFile, input)) {
        benchmarkStatus.set("The alternate replay input could not be saved.");
        return;
    }
    // `sequence` takes priority: when both switches are set the flag is "--sequence", which
    // matches the plan.json chosen above.
    const std::string flag = sequence ? "--sequence" : replayRecordedContinuation ? "--replace-action" : "--action";
    // The completion callback holds these two pointers to members, so this model must still exist
    // when it runs.
    Published<std::optional<SpatialAlternateActionResult>>* target = &customTaskAlternateResult;
    Published<std::optional<Path>>* report = &customTaskReport;
    const Path folder = *destination;
    // The reading callback holds `files`, which keeps the owner of the input folder alive as long
    // as that callback exists.
    m_launch->launchBenchmark<SpatialAlternateActionResult>("spatial_custom_task_counterfactual.py",
        {selection.access, output},
        {"--run", selection.archive.string(), "--controller", selection.controller, "--seed", selection.seed, "--step",
            std::to_string(selection.step), flag, inputFile.string(), "--output", folder.string()},
        {}, false, "Replaying from the recorded decision…", "Shared starting state verified. Alternate replay saved.",
        std::nullopt,
        [files, folder, selection]() -> std::optional<SpatialAlternateActionResult> {
            auto read = SpatialAlternateActionResult::read(folder, selection);
            // A failed read becomes an empty optional, so the reader's own error is not passed on.
            if (!read)
                return std::nullopt;
            return std::move(read).value();
        },
        [target, report](SpatialAlternateActionResult result) {
            // The report path must be copied out before the result is moved from. This order also
            // means that whoever reacts to the new result finds its report already set.
            report->set(result.reportURL);
            target->set(std::move(result));
        });
}

// There is no output to read back, so the first callback just answers true and the second ignores
// it.
void SpatialWorkbenchModel::verifyAlternateAction(const Path& archive, const Path& access, const Path& evidence)
{
    if (isBusy())
        return;
    // The archive itself is reached through the access folder the user granted.
    m_launch->launchBenchmark<bool>("spatial_custom_task_counterfactual.py", {access, evidence},
        {"--run", archive.string(), "--verify", evidence.string()}, {}, false, "Replaying and checking the branch evidence…",
        "Branch evidence verified offline.", std::nullopt, [] { return std::optional<bool>(true); }, [](bool) {});
}

// Needs no run archive: the package is both the path to access and the sole input.
void SpatialWorkbenchModel::verifyAlternateActionPackage(const Path& package)
{
    m_launch->launchAlternateActionPackage(package, {package}, {"--verify-package", package.string()},
        "Replaying the shared branch package offline…", "Branch package verified offline.");
}

} // namespace Solvarin
