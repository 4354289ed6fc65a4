// The benchmark comparisons of the workbench model: two recorded runs of the selected suite replayed and
// compared trial for trial by the comparison tool, whose report the model reads and publishes, and the
// evidence bundles that export and verify a comparison offline.
#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

/// Links resolved as far as the path exists, dots removed.
fs::path benchCompareResolved(const fs::path& path)
{
    // Each step falls back on the one before: a failed `absolute` resolves the path as given, and
    // a failed resolution leaves the absolute path, merely normalised.
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    const fs::path resolved = fs::weakly_canonical(ec ? path : absolute, ec);
    return (ec ? absolute : resolved).lexically_normal();
}

} // namespace

void SpatialWorkbenchModel::clearBenchmarkComparison()
{
    // While a tool or a load is running, the result and its status line stay as they are.
    if (isBusy())
        return;
    benchmarkComparison.set(std::nullopt);
    benchmarkStatus.set("Select the two recorded runs and compare matched trials.");
}

void SpatialWorkbenchModel::compareBenchmarks(
    const Path& baseline, const Path& candidate, const Path& output, bool acrossAPIProviders)
{
    const auto suite = benchmarkSuite();
    if (!suite)
        return;
    // Comparing resolved paths catches one folder written in two ways: `/s/runs/a/../b` and
    // `/s/runs/b` both resolve to the same place, as does a link to the folder.
    if (benchCompareResolved(baseline) == benchCompareResolved(candidate)) {
        benchmarkStatus.set("Choose two different run folders.");
        return;
    }
    // The suite's folder and both runs go along with the requested output. Without a destination
    // nothing is launched.
    const auto destination = m_launch->benchmarkDestination(output, {suite->parent_path(), baseline, candidate});
    if (!destination)
        return;
    // The tool writes to the destination handed back, not to the raw `output`, and the reader
    // below opens that same folder.
    std::vector<std::string> arguments {
        "--baseline", baseline.string(), "--candidate", candidate.string(), "--output", destination->string()};
    if (acrossAPIProviders)
        arguments.emplace_back("--across-api-providers");
    // The reader holds its own copies of the paths, because the parameters are references that may
    // be gone by the time it runs. It yields nothing when the report cannot be read against these
    // two runs, and otherwise its value goes to `benchmarkComparison`.
    m_launch->launchBenchmark<DadevudOzurumarkComparison>(kBenchmarkCompareScript, {baseline, candidate, output},
        arguments, {}, true, "Replaying both runs and comparing matched trials…",
        "Comparison verified against both recorded runs.", std::nullopt,
        [folder = *destination, baseline, candidate]() -> std::optional<DadevudOzurumarkComparison> {
            auto comparison = DadevudOzurumarkComparison::readComparison(folder, baseline, candidate);
            if (!comparison)
                return std::nullopt;
            return std::move(comparison).value();
        },
        [this](DadevudOzurumarkComparison comparison) { benchmarkComparison.set(std::move(comparison)); });
}

namespace {

// Shared by export and verification, so both publish what the bundle on disk says. The bundle path
// is moved into the closure, which can then outlive the call that made it.
std::function<std::optional<DadevudOzurumarkComparison>()> benchEvidenceReader(fs::path bundle)
{
    return [bundle = std::move(bundle)]() -> std::optional<DadevudOzurumarkComparison> {
        auto comparison = DadevudOzurumarkComparison::readEvidence(bundle);
        if (!comparison)
            return std::nullopt;
        return std::move(comparison).value();
    };
}

} // namespace

void SpatialWorkbenchModel::exportBenchmarkEvidence(const DadevudOzurumarkComparison& comparison, const Path& output)
{
    const auto suite = benchmarkSuite();
    if (!suite)
        return;
    // The comparison's own folder joins the list here, next to the suite and the two archives.
    const auto destination = m_launch->benchmarkDestination(output,
        {suite->parent_path(), comparison.baselineArchive, comparison.candidateArchive, comparison.directory});
    if (!destination)
        return;
    // The tool gets the `report.json` inside the comparison folder, while the access list names
    // the folder itself. On success the comparison read back from the new bundle replaces the
    // published one.
    m_launch->launchBenchmark<DadevudOzurumarkComparison>(kBenchmarkEvidenceScript,
        {comparison.baselineArchive, comparison.candidateArchive, comparison.directory, output},
        {"--baseline", comparison.baselineArchive.string(), "--candidate", comparison.candidateArchive.string(),
            "--comparison", (comparison.directory / "report.json").string(), "--output", destination->string()},
        {}, true, "Replaying both runs and exporting evidence…",
        "Evidence exported. It can be verified offline with matching runtime binaries.", std::nullopt,
        benchEvidenceReader(*destination),
        [this](DadevudOzurumarkComparison read) { benchmarkComparison.set(std::move(read)); });
}

void SpatialWorkbenchModel::verifyBenchmarkEvidence(const Path& folder)
{
    // This method looks up no suite and asks for no destination: the bundle folder is both the
    // tool's input and what the reader opens afterwards.
    m_launch->launchBenchmark<DadevudOzurumarkComparison>(kBenchmarkEvidenceScript, {folder},
        {"--verify", folder.string()}, {}, false, "Verifying both runs and camera frames offline…",
        "Evidence verified offline.", std::nullopt, benchEvidenceReader(folder),
        [this](DadevudOzurumarkComparison read) { benchmarkComparison.set(std::move(read)); });
}

} // namespace Solvarin
