/*
 * Turns a request to compare two run archives into a command line and hands it to the tool
 * launcher; when the output check yields no destination, nothing starts.
 */
#include "Spatial/Comparisons/SpatialRunComparisonLaunch.h"

#include "Spatial/Tools/SpatialToolLaunch.h"

namespace Solvarin {

std::vector<std::string> SpatialRunComparisonRequest::arguments(const std::filesystem::path& destination) const
{
    std::vector<std::string> list {"--baseline", baseline.string(), "--baseline-controller", baselineController,
        "--candidate", candidate.string(), "--candidate-controller", candidateController, "--output",
        destination.string()};
    // Only a request with neither a suite baseline nor lighting gets the flag; the candidate's
    // kind is not consulted.
    if (!baselineSuite && !lighting)
        list.push_back("--single-task");
    return list;
}

std::optional<std::filesystem::path> SpatialRunComparisonRequest::launch(SpatialToolLaunch& tools) const
{
    const auto destination = tools.benchmarkDestination(output, {baseline, candidate});
    if (!destination)
        return std::nullopt;
    // The arguments use the checked destination, while the path list passes the folder as chosen.
    tools.launchCustomTaskReport(lighting ? kLightingScript : kRunScript, *destination, {baseline, candidate, output},
        arguments(*destination), {}, lighting ? kLightingRunning : kRunRunning,
        lighting ? kLightingCompleted : kRunCompleted);
    return destination;
}

} // namespace Solvarin
