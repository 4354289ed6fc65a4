// The workbench model's training dataset export and paired delivery reports: the tools' command lines, the
// recent-report record made once a report was built or verified, and opening a report or its source run.
#include "Spatial/Workbench/SpatialWorkbenchModel.h"

#include "Spatial/Runs/SpatialCustomRunArchive.h"
#include "Spatial/Tools/SpatialToolLaunch.h"

#include <chrono>

namespace Solvarin {

namespace fs = std::filesystem;
using Path = SpatialWorkbenchModel::Path;

namespace {

// Links in the existing part of the path are resolved, then "." and ".." parts are folded. On a
// filesystem error the path is only folded as text, so the caller still gets a usable value
// instead of an exception.
Path deliveryStandardised(const Path& path)
{
    std::error_code ec;
    const Path resolved = fs::weakly_canonical(path, ec);
    return (ec ? path : resolved).lexically_normal();
}

// Wall-clock time as seconds since 2001-01-01 UTC, the scale `deliveryUTCTime` converts back for
// the menu. A Unix time of 978307260 gives 60. Both functions must keep the same offset or the
// displayed times shift.
double deliverySystemClock()
{
    // Seconds between 1970-01-01 and 2001-01-01.
    constexpr double kReferenceOffset = 978307200.0;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count() - kReferenceOffset;
}

} // namespace

void SpatialWorkbenchModel::exportCustomTaskDataset(
    const Path& run, const std::string& controller, bool successOnly, const Path& output)
{
    if (isBusy())
        return;
    const std::optional<Path> destination = m_launch->benchmarkDestination(output, {run});
    if (!destination)
        return;
    std::vector<std::string> arguments {"--run", run.string(), "--output", destination->string()};
    // An empty controller leaves the flag out altogether. The dataset form sets this empty value
    // after each successful archive choice.
    if (!controller.empty()) {
        arguments.push_back("--controller");
        arguments.push_back(controller);
    }
    if (successOnly)
        arguments.push_back("--success-only");
    m_launch->launchCustomTaskReport(kDatasetScript, *destination, {run, output}, arguments, {},
        "Replaying development episodes for export…", kDatasetExported);
}

// Creating and verifying share one launch and differ in the folder flag, the final status and how
// the folder is obtained. A new report's folder goes through `benchmarkDestination`, and a missing
// result ends the call; a report to verify is used exactly where the caller points.
void SpatialWorkbenchModel::runDeliveryReport(const Path& archive, const Path& folder, int jobs, bool verify)
{
    if (isBusy())
        return;
    std::optional<Path> destination = folder;
    if (!verify) {
        destination = m_launch->benchmarkDestination(folder, {archive});
        if (!destination)
            return;
    }
    const std::vector<std::string> arguments {"--run", archive.string(), verify ? "--verify-report" : "--output",
        destination->string(), "--jobs", std::to_string(jobs)};
    const Path reportFolder = *destination;
    // The clock is picked now and copied into the callback, but it is read only when the record is
    // made, so the stored time is not the launch time.
    const std::function<double()> clock = deliveryClock ? deliveryClock : std::function<double()>(deliverySystemClock);
    m_launch->launchBenchmark<SpatialDeliveryReportRecord>(kDeliveryReportScript, {archive, folder}, arguments, {},
        false, "Replaying the saved delivery orders offline…", verify ? kDeliveryReportVerified : kDeliveryReportSaved,
        std::nullopt,
        [archive, reportFolder, clock]() -> std::optional<SpatialDeliveryReportRecord> {
            // Without a readable "report.html" there is no record to hand to
            // `recordDeliveryReport`.
            if (!isReadableSpatialFile(reportFolder / "report.html"))
                return std::nullopt;
            // `openDeliveryReport` refuses a path that passes through a link, so the folder is
            // stored resolved. Storing it as chosen would make a report reached through a linked
            // folder impossible to open from its record.
            return SpatialDeliveryReportRecord {deliveryStandardised(archive), deliveryStandardised(reportFolder), clock()};
        },
        [this](SpatialDeliveryReportRecord record) { recordDeliveryReport(record); });
}

void SpatialWorkbenchModel::openDeliveryReport(const SpatialDeliveryReportRecord& record)
{
    const Path report = record.folder / "report.html";
    std::error_code ec;
    // `symlink_status` looks at the entry itself, so a "report.html" that is a link does not count
    // as a regular file.
    const fs::file_status status = fs::symlink_status(report, ec);
    // A link anywhere on the way is refused: the resolved path must be the path itself.
    const bool plain = !ec && fs::is_regular_file(status) && fs::canonical(report, ec) == report.lexically_normal() && !ec;
    // The order matters: the handler is tested before it is called, and it is called only for a
    // plain file. Each of the three failures ends in the same status message.
    if (!plain || !openWithDefaultApplication || !openWithDefaultApplication(report))
        benchmarkStatus.set(kDeliveryReportUnopenable);
}

void SpatialWorkbenchModel::revealDeliveryRun(const SpatialDeliveryReportRecord& record)
{
    // The manifest stands for the run still being there, since the folder may have been moved or
    // deleted after the report was recorded. A missing handler or a failed reveal gives the same
    // message.
    if (!isReadableSpatialFile(record.archive / "manifest.json") || !revealInFileViewer
        || !revealInFileViewer(record.archive))
        benchmarkStatus.set(kDeliveryRunMissing);
}

} // namespace Solvarin
