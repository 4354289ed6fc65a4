/*
 * Builds the command line of the lighting-suite script from one task and its ranges, seeds and
 * counts, and runs it through the launcher shared with the other benchmark runs. When the run
 * succeeds, the path of its HTML report goes to `customTaskReport`.
 */
#include "Spatial/Workbench/SpatialWorkbenchModel.h"

#include "Core/ShortestDecimal.h"

#include "Spatial/Runs/SpatialCustomRunArchive.h"
#include "Spatial/Tools/SpatialToolLaunch.h"

#include <cstdio>
#include <cstdlib>

namespace Solvarin {

using Path = SpatialWorkbenchModel::Path;


void SpatialWorkbenchModel::createLightingSuite(const Path& task, const std::string& light, double minimum,
    double maximum, uint64_t variantSeed, uint64_t seed, int64_t development, int64_t evaluation, const Path& output)
{
    if (isBusy())
        return;
    const std::optional<Path> destination = m_launch->benchmarkDestination(output, {task});
    if (!destination)
        return;
    const std::vector<std::string> arguments {"--task", task.string(), "--light", light, "--output",
        destination->string(), "--multiplier-range", shortestDecimalWithPoint(minimum), shortestDecimalWithPoint(maximum),
        "--variant-seed", std::to_string(variantSeed), "--seed", std::to_string(seed), "--development",
        std::to_string(development), "--evaluation", std::to_string(evaluation)};
    // Derived from the resolved destination that the script also receives, so the reader looks
    // where the script was told to write.
    const Path report = *destination / "lighting-report.html";
    Published<std::optional<Path>>* target = &customTaskReport;
    m_launch->launchBenchmark<Path>(kLightingSuiteScript, {task, output}, arguments, {}, false, kLightingSuiteRunning,
        kLightingSuiteSaved, std::nullopt,
        [report]() -> std::optional<Path> {
            // A report that cannot be read gives no path, so the reader does not hand on a dead
            // link.
            return isReadableSpatialFile(report) ? std::optional<Path>(report) : std::nullopt;
        },
        [target](Path published) { target->set(std::move(published)); });
}

} // namespace Solvarin
