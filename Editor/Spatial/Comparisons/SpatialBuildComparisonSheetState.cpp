/*
 * Compares two builds by replaying an archived run through a Python script, and holds the sheet's
 * choices and the outcome. A run and both builds are chosen first; `compare` then checks the
 * recording, starts the runner and returns at once. The runner's completion passes through
 * `finish` to `store`, which keeps either a report with its file or a failure message. Choosing
 * another run or any build clears what is shown, so a report does not outlast the choices behind
 * it.
 */
#include "Spatial/Comparisons/SpatialBuildComparisonSheetState.h"

#include "Spatial/Tools/SpatialRandomUUID.h"
#include "Spatial/Tools/SpatialToolLaunch.h"
#include "UI/Build/EditorTaskRunner.h"
#include "UI/State/LocalizedText.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <sstream>

namespace Solvarin {

namespace fs = std::filesystem;

SpatialBuildComparisonSheetState::SpatialBuildComparisonSheetState(std::vector<SpatialArchivedRun> runs,
    const std::optional<Path>& initialRunID, Path repositoryRoot, std::unique_ptr<EditorTaskRunner> runner)
    : m_runs(std::move(runs))
    , m_root(std::move(repositoryRoot))
    , m_runner(std::move(runner))
{
    // An initial run is taken without checking that it is in the list. If it is not, `run` returns
    // null and `compare` refuses to start.
    if (initialRunID)
        m_selectedRun = initialRunID;
    else if (!m_runs.empty())
        m_selectedRun = m_runs.front().directory;
}

SpatialBuildComparisonSheetState::~SpatialBuildComparisonSheetState()
{
    retire();
}

std::optional<std::string> SpatialBuildComparisonSheetState::errorMessage() const
{
    if (m_status.empty())
        return std::nullopt;
    return m_status;
}

bool SpatialBuildComparisonSheetState::isRunning() const
{
    return m_runner->isRunning();
}

// The pointer aims into m_runs, so it holds only while that list is unchanged.
const SpatialArchivedRun* SpatialBuildComparisonSheetState::run() const
{
    if (!m_selectedRun)
        return nullptr;
    const auto found = std::find_if(
        m_runs.begin(), m_runs.end(), [&](const SpatialArchivedRun& run) { return run.directory == *m_selectedRun; });
    return found == m_runs.end() ? nullptr : &*found;
}

std::optional<fs::path> SpatialBuildComparisonSheetState::evidenceURL() const
{
    return SpatialBuildComparisonReport::evidenceURL(m_report, m_reportURL);
}

std::optional<std::string> SpatialBuildComparisonSheetState::sameBuildNotice() const
{
    // The first test matters because two unset builds also compare equal. This is only a notice;
    // `compare` does not refuse equal builds.
    if (m_reference && m_reference == m_candidate)
        return std::string(kSameBuild);
    return std::nullopt;
}

void SpatialBuildComparisonSheetState::clearShown()
{
    m_report.reset();
    m_reportURL.reset();
    m_status.clear();
}

void SpatialBuildComparisonSheetState::selectRun(const std::optional<Path>& folder)
{
    // Choosing the current run again keeps its report on screen.
    if (folder == m_selectedRun)
        return;
    m_selectedRun = folder;
    clearShown();
}

std::optional<std::string> SpatialBuildComparisonSheetState::missingBuildFile(const Path& folder)
{
    for (const char* name : kBuildFiles) {
        std::error_code ec;
        // A file that cannot be examined counts as missing, as does a folder with the expected
        // name.
        if (!fs::is_regular_file(folder / name, ec) || ec)
            return std::string(name);
    }
    return std::nullopt;
}

bool SpatialBuildComparisonSheetState::selectBuild(const Path& folder, bool candidateBuild)
{
    // The old result goes even if the new folder is refused; the build chosen before then stays in
    // place, with the error shown.
    clearShown();
    if (missingBuildFile(folder)) {
        m_status = kBuildMissingFiles;
        return false;
    }
    (candidateBuild ? m_candidate : m_reference) = folder;
    return true;
}

int64_t SpatialBuildComparisonSheetState::cameraInterval(const std::optional<int64_t>& ticks)
{
    if (!ticks || *ticks < 0)
        return 1;
    // Rounds ticks / 999 up, with a minimum of 1: 999 ticks give 1, 1000 give 2, and 10000 or more
    // give 11. Capping first also keeps the addition from overflowing.
    return std::max<int64_t>(1, (std::min<int64_t>(*ticks, 10000) + 998) / 999);
}

std::string SpatialBuildComparisonSheetState::failureMessage(int32_t status, const std::string& output)
{
    // By shell convention these are 128 plus the signal number, for an interrupt (2) and a
    // termination (15).
    if (status == 130 || status == 143)
        return kCancelled;
    const std::string prefix = kFailurePrefix;
    std::optional<std::string> last;
    std::istringstream lines(output);
    // The last line with the prefix wins, so a later failure replaces an earlier one. The result
    // can be empty when nothing follows the prefix.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.compare(0, prefix.size(), prefix) == 0)
            last = line.substr(prefix.size());
    return last.value_or(kCouldNotFinish);
}

std::string SpatialBuildComparisonSheetState::milliseconds(const std::optional<double>& value)
{
    return milliseconds(value, localizedNumberRules());
}

std::string SpatialBuildComparisonSheetState::milliseconds(const std::optional<double>& value, const std::locale& locale)
{
    if (!value)
        return "\u2014";
    std::ostringstream text;
    text.imbue(locale);
    text << std::fixed << std::setprecision(3) << *value << " ms";
    return text.str();
}

bool SpatialBuildComparisonSheetState::compare()
{
    const SpatialArchivedRun* chosen = run();
    // These checks come before anything is cleared, so a refused call leaves the shown result
    // alone.
    if (isRunning() || !chosen || !m_reference || !m_candidate)
        return false;
    clearShown();
    const Path folder = chosen->directory;
    const auto incomplete = [this] {
        m_status = kRecordingIncomplete;
        return false;
    };
    if (chosen->report.cases.empty())
        return incomplete();
    // Only the first case of the run is replayed.
    const auto& trial = chosen->report.cases.front();
    const auto episode = chosen->artifact(trial.episode, "episode-");
    if (!episode)
        return incomplete();
    // The saved World is the task the run recorded; a link or a file out of bounds is refused.
    const Path world = folder / kSavedWorld;
    std::error_code ec;
    // Examines the entry itself instead of following it, so a symbolic link is not a regular file,
    // gets size 0 and is refused below.
    const auto state = fs::symlink_status(world, ec);
    const uintmax_t size = ec || !fs::is_regular_file(state) ? 0 : fs::file_size(world, ec);
    // Opening the file is a read test only; the temporary stream closes at once.
    if (ec || size == 0 || size > kSavedWorldLimitBytes || !std::ifstream(world, std::ios::binary))
        return incomplete();
    const Path script = m_root / SpatialToolLaunch::kToolFolder / kScript;
    // The random name gives each comparison its own report file, in a folder beside the run's
    // folder.
    const Path report = folder.parent_path() / "build-comparisons" / (randomUUIDText() + ".json");
    m_lastArguments = {"--baseline", m_reference->string(), "--candidate", m_candidate->string(), "--task",
        world.string(), "--episode", episode->string(), "--every", std::to_string(cameraInterval(trial.ticks)),
        "--output", report.string()};
    std::vector<std::string> arguments {"python3", script.string()};
    arguments.insert(arguments.end(), m_lastArguments.begin(), m_lastArguments.end());
    // The completion can arrive after this object is gone, so the lifetime token is tested before
    // any member is touched. The report path is copied because the local ends with this call.
    m_runner->run(arguments, m_root, {}, [this, alive = lifetime(), report](int32_t status) {
        if (!alive.expired())
            finish(status, report);
    });
    return true;
}

void SpatialBuildComparisonSheetState::finish(int32_t status, const Path& reportFile)
{
    // The outcome is stored before the change is announced, so whoever reacts finds it in place.
    store(status, reportFile);
    changed();
}

void SpatialBuildComparisonSheetState::store(int32_t status, const Path& reportFile)
{
    // Statuses 0 and 2 both may come with a report. If it cannot be read, control falls through to
    // the failure message, so the sheet never ends up with neither.
    if (status == 0 || status == 2) {
        auto read = SpatialBuildComparisonReport::read(reportFile);
        if (read) {
            m_report = std::move(read).value();
            m_reportURL = reportFile;
            return;
        }
    }
    // A failure line with no reason after its prefix still shows that the comparison failed.
    const std::string message = failureMessage(status, m_runner->output());
    m_status = message.empty() ? kCouldNotFinish : message;
}

} // namespace Solvarin
