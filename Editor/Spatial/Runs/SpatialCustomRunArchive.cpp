/*
 * Decodes two kinds of report left in run folders and accepts a run's report only when the files
 * around it agree. A run is read in a fixed order: the manifest must be readable, then the
 * size-bounded JSON is decoded, then the evidence file picked by the decoded suite is probed.
 * Reader and decoder errors pass through as values, and content that does not hold together is
 * reported as corrupt. Comparisons take the same bounded path but keep every trial; unfit ones are
 * filtered out later, on request.
 */
#include "Spatial/Runs/SpatialCustomRunArchive.h"

#include "Spatial/Tools/SpatialDecisionJSON.h"

#include <unistd.h>

namespace Solvarin {

namespace fs = std::filesystem;
using json = nlohmann::json;
namespace R = SpatialRecordJSON;

// The error code overload makes a failed lookup answer false instead of throwing, and links are
// followed. The answer holds only for the moment of the call, so a later open can still fail.
bool isReadableSpatialFile(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), R_OK) == 0;
}

namespace {

// Works on the document alone and never touches the disk, so isLightingSuite keeps its default of
// false until read probes the folder.
SpatialCustomRunArchive customRunFromJSON(const json& document)
{
    R::object(document, "report");
    SpatialCustomRunArchive archive;
    archive.suite = R::optionalText(document, "suite");
    archive.partition = R::optionalText(document, "partition");
    archive.task = R::optionalText(document, "task");
    for (const json& entry : R::array(R::required(document, "controllers"), "controllers")) {
        SpatialCustomRunArchive::Controller controller;
        controller.id = R::text(R::required(R::object(entry, "controllers"), "id"), "id");
        if (const json* provider = R::optional(entry, "provider"))
            controller.provider = SpatialCustomRunArchive::Controller::Provider {
                R::text(R::required(R::object(*provider, "provider"), "model_id"), "model_id")};
        archive.controllers.push_back(std::move(controller));
    }
    if (const json* cases = R::optional(document, "cases")) {
        archive.cases.emplace();
        for (const json& entry : R::array(*cases, "cases"))
            archive.cases->push_back({R::text(R::required(R::object(entry, "cases"), "id"), "id")});
    }
    return archive;
}

} // namespace

SpatialFileResult<SpatialCustomRunArchive> SpatialCustomRunArchive::read(const fs::path& folder)
{
    // Checked before the report is opened, so a folder without a manifest gives the missing file
    // error even when its report is broken too.
    if (!isReadableSpatialFile(folder / "manifest.json"))
        return SpatialFileError::fromSystem(folder / "manifest.json", std::make_error_code(std::errc::no_such_file_or_directory));
    auto bytes = boundedDecisionJSON(folder / "report.json", kReportLimitBytes);
    if (!bytes)
        return bytes.error();
    auto decoded = R::decode<SpatialCustomRunArchive>(bytes.value(), customRunFromJSON);
    if (!decoded)
        return decoded.error();
    SpatialCustomRunArchive archive = std::move(decoded).value();
    if (!isReadableSpatialFile(archive.suite ? folder / "suite.json" : folder / "task" / "task.json"))
        return SpatialFileError::corrupt();
    // A suite wins over a task, and an empty suite does not fall back to it: suite "" with task
    // "reach" leaves run empty and the archive is corrupt.
    const std::string run = archive.suite ? *archive.suite : archive.task.value_or("");
    if (run.empty() || archive.controllers.empty())
        return SpatialFileError::corrupt();
    // The id is checked before it becomes a path component, so a report never points outside its folder.
    if (archive.suite && archive.cases && !archive.cases->empty()) {
        const std::string& first = archive.cases->front().id;
        // Only the first case is probed and stands for the whole suite. An id that fails the check
        // leaves the flag false but does not fail the read.
        if (isSpatialCaseIdentifier(first))
            archive.isLightingSuite = isReadableSpatialFile(folder / "cases" / first / "task" / "lighting-variant.json");
    }
    return archive;
}

std::string SpatialRunComparison::Trial::title() const
{
    return caseID + " · Seed " + seed + " · Step " + std::to_string(firstDifference ? firstDifference->step : 0);
}

SpatialFileResult<SpatialRunComparison> SpatialRunComparison::decode(const std::string& bytes)
{
    return R::decode<SpatialRunComparison>(bytes, [](const json& document) {
        SpatialRunComparison comparison;
        for (const json& entry : R::array(R::required(R::object(document, "report"), "trials"), "trials")) {
            R::object(entry, "trials");
            Trial trial;
            trial.caseID = R::text(R::required(entry, "case"), "case");
            trial.seed = R::text(R::required(entry, "seed"), "seed");
            if (const json* difference = R::optional(entry, "first_difference")) {
                R::object(*difference, "first_difference");
                trial.firstDifference = Trial::Difference {R::integer(R::required(*difference, "step"), "step"),
                    R::flag(R::required(*difference, "baseline_accepted"), "baseline_accepted"),
                    R::flag(R::required(*difference, "candidate_accepted"), "candidate_accepted")};
            }
            comparison.trials.push_back(std::move(trial));
        }
        return comparison;
    });
}

std::vector<SpatialRunComparison::Trial> SpatialRunComparison::differingTrials() const
{
    std::vector<Trial> kept;
    // Decoding admits any text as case id or seed, so unfit trials are dropped here one by one
    // instead of failing the whole report.
    for (const Trial& trial : trials)
        if (isSpatialCaseIdentifier(trial.caseID) && parseSpatialDecimalUInt64(trial.seed) && trial.firstDifference)
            kept.push_back(trial);
    return kept;
}

SpatialFileResult<SpatialRunComparison> SpatialRunComparison::load(const fs::path& reportHTML)
{
    // Only the folder of the HTML path is used; the page itself is not read.
    auto bytes = boundedDecisionJSON(reportHTML.parent_path() / "report.json", SpatialCustomRunArchive::kReportLimitBytes);
    if (!bytes)
        return bytes.error();
    return decode(bytes.value());
}

} // namespace Solvarin
