/*
 * Turns one recorded run into an MP4 in two phases. `beginExport` checks the selection and
 * destination and starts the Python script through the task runner, `renderEnded` then hands the
 * rendered folder to a background encoding, and a step posted to the main thread records the
 * outcome. The runner's running flag and `m_encoder` together mark the state as busy, and
 * `m_cancelled` tells a cancelled render from a failed one. Both completions test a lifetime token
 * before they touch the state. Seed and controllers are kept as texts and checked against the
 * loaded report.
 */
#include "Spatial/Presentation/SpatialPresentationSheetState.h"

#include "Spatial/Replay/SpatialTaskActionPreview.h"
#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"
#include "UI/State/EditorServices.h"

#include <unistd.h>

#include <algorithm>
#include <set>
#include <stop_token>

namespace Solvarin {

namespace fs = std::filesystem;

// One encoding's stop switch and also its identity. The state and both posted closures share it,
// and comparing the pointers tells a result of the current encoding from a stale one.
struct SpatialPresentationSheetState::Encoder {
    std::stop_source stop;
};

namespace {

bool presentationSheetReadableFile(const fs::path& path)
{
    // The error code overload turns a missing or unreachable path into false instead of an
    // exception.
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), R_OK) == 0;
}

/// `path` with its links resolved as far as it exists, the rest appended.
fs::path presentationSheetResolved(const fs::path& path)
{
    std::error_code ec;
    // The weak form accepts a path whose last parts do not exist yet, which is usual for a new
    // video file.
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? path.lexically_normal() : resolved;
}

} // namespace

SpatialPresentationSheetState::SpatialPresentationSheetState(SpatialWorkbenchModel& model,
    std::optional<Path> initialArchive, std::optional<Path> automaticOutput, EditorDialogs* dialogs)
    : m_model(model)
    , m_scheduler(model.scheduler())
    , m_dialogs(dialogs)
    , m_initialArchive(std::move(initialArchive))
    , m_automaticOutput(std::move(automaticOutput))
    , m_runner(std::make_unique<EditorTaskRunner>(model.scheduler(),
          model.roots().repository / "scripts" / "editor_task_host.py"))
{
}

SpatialPresentationSheetState::~SpatialPresentationSheetState()
{
    retire();
    // The destructor does not wait for the encoding. The background closure holds its own
    // reference to the encoder and only passes `this` along, so the stop source stays valid after
    // this object is gone.
    if (m_encoder)
        m_encoder->stop.request_stop();
}

std::vector<std::string> SpatialPresentationSheetState::controllers() const
{
    std::vector<std::string> found;
    if (!m_report)
        return found;
    // Seeds are compared as exact texts, so "7" and "+7" are different seeds here although
    // `parseSeed` gives 7 for both.
    for (const auto& trial : m_report->trials)
        if (trial.seed == m_seed)
            found.push_back(trial.controller);
    return found;
}

std::vector<std::string> SpatialPresentationSheetState::seeds() const
{
    // The set drops repeats and orders by characters, so "10" comes before "9".
    std::set<std::string> distinct;
    if (m_report)
        for (const auto& trial : m_report->trials)
            distinct.insert(trial.seed);
    return {distinct.begin(), distinct.end()};
}

bool SpatialPresentationSheetState::running() const
{
    return m_runner->isRunning.get() || m_encoder != nullptr;
}

std::string SpatialPresentationSheetState::renderProgress() const
{
    // Searching from the end finds the newest progress line. An unfinished last line counts too,
    // because `outputLines` also returns text without a line end.
    const auto lines = outputLines(m_runner->output.get());
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (line->find(kProgressMarker) != std::string::npos)
            return *line;
    return m_status;
}

bool SpatialPresentationSheetState::canExport() const
{
    if (!m_report)
        return false;
    const auto choices = controllers();
    const auto has = [&choices](const std::string& name) {
        return std::find(choices.begin(), choices.end(), name) != choices.end();
    };
    return has(m_left) && (m_right.empty() || has(m_right));
}

std::string SpatialPresentationSheetState::suggestedVideoName() const
{
    return (m_report ? m_report->task : std::string()) + "-seed-" + m_seed + ".mp4";
}

void SpatialPresentationSheetState::appear()
{
    if (!m_initialArchive)
        return;
    // Loading has to come first, as the export reads the archive, seed and controllers it sets. If
    // loading fails, `m_archive` is empty, `beginExport` returns at its first check and the load
    // failure stays on show.
    load(*m_initialArchive);
    if (m_automaticOutput)
        beginExport(*m_automaticOutput, false);
}

void SpatialPresentationSheetState::chooseArchive()
{
    if (!m_dialogs)
        return;
    OpenPanelRequest request;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.prompt = "Choose Run";
    const auto chosen = m_dialogs->runOpenPanel(request);
    if (chosen && !chosen->empty())
        load(*chosen);
}

void SpatialPresentationSheetState::load(const Path& folder)
{
    SpatialPresentationFailure failure;
    auto read = SpatialPresentationArchive::read(folder, failure);
    if (!read) {
        // A failed load also drops the run loaded before. Seed and controller texts stay, but
        // `controllers` is empty without a report, so `canExport` is false.
        m_archive.reset();
        m_report.reset();
        show(failure.description());
        return;
    }
    m_archive = folder;
    m_report = std::move(read);
    m_status.clear();
    m_exported.reset();
    // The seed's setter picks the controllers, as every change of the seed does.
    setSeed(m_report->trials.front().seed);
}

void SpatialPresentationSheetState::setSeed(const std::string& seed)
{
    // The seed must be stored before the controllers are picked, because `controllers` filters by
    // `m_seed`.
    m_seed = seed;
    selectControllers();
    changed();
}

void SpatialPresentationSheetState::selectControllers()
{
    const auto choices = controllers();
    // For controllers a, b and c this gives Run A = a and Run B = b. With a single one Run B is
    // empty, which means a video of one run.
    m_left = choices.empty() ? std::string() : choices[0];
    m_right = choices.size() < 2 ? std::string() : choices[1];
}

void SpatialPresentationSheetState::setLeft(const std::string& controller)
{
    m_left = controller;
    if (m_right == m_left)
        m_right.clear();
    changed();
}

void SpatialPresentationSheetState::setRight(const std::string& controller)
{
    m_right = controller;
    changed();
}

void SpatialPresentationSheetState::exportVideo()
{
    if (!m_report || !m_dialogs)
        return;
    SavePanelRequest request;
    request.allowedFileTypes = {"mp4"};
    request.proposedName = suggestedVideoName();
    const auto chosen = m_dialogs->runSavePanel(request);
    // Passing true skips the existence check in `beginExport`.
    if (chosen && !chosen->empty())
        beginExport(*chosen, true);
}

// For example "+007" gives 7 and "-0" gives 0, while "-1", "+" and the empty text give none.
std::optional<uint64_t> SpatialPresentationSheetState::parseSeed(const std::string& text)
{
    size_t start = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        start = 1;
    }
    if (start == text.size())
        return std::nullopt;
    uint64_t value = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so `value` cannot wrap. After 1844674407370955161 a digit 5
        // still fits and gives UINT64_MAX, while a digit 6 lowers the limit to 1844674407370955160
        // and is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

std::vector<std::string> SpatialPresentationSheetState::outputLines(const std::string& output)
{
    std::vector<std::string> lines;
    std::string line;
    auto end = [&] {
        if (!line.empty())
            lines.push_back(std::move(line));
        // A moved-from string has no specified content, so it is cleared before it collects the
        // next line.
        line.clear();
    };
    for (size_t i = 0; i < output.size(); ++i) {
        // Where `char` is signed, bytes above 0x7F are negative and would not equal 0xC2 or 0xE2
        // without this cast.
        const unsigned char c = static_cast<unsigned char>(output[i]);
        if (c == '\n' || c == '\v' || c == '\f') {
            end();
        } else if (c == '\r') {
            // A lone CR ends a line as well, so progress text that rewrites itself with CR splits
            // into separate lines.
            end();
            if (i + 1 < output.size() && output[i + 1] == '\n')
                ++i;
        } else if (c == 0xC2 && i + 1 < output.size() && static_cast<unsigned char>(output[i + 1]) == 0x85) {
            end();
            ++i;
        } else if (c == 0xE2 && i + 2 < output.size() && static_cast<unsigned char>(output[i + 1]) == 0x80
            && (static_cast<unsigned char>(output[i + 2]) == 0xA8 || static_cast<unsigned char>(output[i + 2]) == 0xA9)) {
            end();
            i += 2;
        } else {
            line.push_back(output[i]);
        }
    }
    end();
    return lines;
}

std::string SpatialPresentationSheetState::renderFailure(const std::string& output)
{
    const auto lines = outputLines(output);
    // The search position 0 makes `rfind` a test for the beginning of the line, so the prefix
    // further along a line does not count.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (line->rfind(kFailurePrefix, 0) == 0)
            return *line;
    return kRenderFailed;
}

void SpatialPresentationSheetState::beginExport(const Path& destination, bool replaceExisting)
{
    // One export at a time; then the first three checks end silently: the controls that lead here cannot
    // offer these cases.
    if (running() || !m_archive)
        return;
    // The script gets the parsed number, so a seed "+007" is passed as "7".
    const auto seed = parseSeed(m_seed);
    if (!seed)
        return;
    const auto choices = controllers();
    if (std::find(choices.begin(), choices.end(), m_left) == choices.end())
        return;
    std::error_code ec;
    // `symlink_status` does not follow links, so a dangling link counts as existing. A status that
    // cannot be determined also differs from `not_found` and blocks the export.
    if (!replaceExisting && fs::symlink_status(destination, ec).type() != fs::file_type::not_found) {
        show(kExists);
        return;
    }
    // The closing slash limits the match to whole folder names: with the archive /runs/a,
    // /runs/a/x.mp4 is refused but /runs/ab/x.mp4 is not. Both sides are resolved, so a link
    // leading into the archive is noticed.
    const std::string inside = presentationSheetResolved(*m_archive).string() + "/";
    if (presentationSheetResolved(destination).string().rfind(inside, 0) == 0) {
        show(spatialPresentationMessage(SpatialPresentationError::OutputInArchive));
        return;
    }
    auto files = SpatialTaskPlaytestFiles::make(ec);
    if (!files) {
        show(ec.message());
        return;
    }
    // The frames go inside the work folder, so `files` must be held until the encoding has read
    // them.
    const Path output = files->directory() / "video";

    const auto& launch = m_model.toolLaunch();
    const auto runtime = launch.benchmarkRuntimeArguments();
    const Path script = launch.locations().root / SpatialToolLaunch::kToolFolder / kScript;
    if (!runtime || !presentationSheetReadableFile(script)) {
        show(kUnavailable);
        return;
    }
    std::vector<std::string> arguments {"python3", script.string()};
    arguments.insert(arguments.end(), runtime->begin(), runtime->end());
    arguments.insert(arguments.end(),
        {"--archive", m_archive->string(), "--seed", std::to_string(*seed), "--output", output.string(), "--controller",
            m_left});
    if (!m_right.empty())
        arguments.insert(arguments.end(), {"--controller", m_right});
    m_lastCommand = arguments;

    m_exported.reset();
    // Cleared for each export; otherwise an earlier cancel would make this render end as
    // cancelled.
    m_cancelled = false;
    m_status = kRendering;
    m_runner->run(arguments, launch.locations().root, {},
        // The completion hands the work folder on, so it goes with the render's end, not with the closure.
        [this, alive = lifetime(), files, output, destination, replaceExisting](int32_t exitStatus) mutable {
            if (!alive.expired())
                renderEnded(exitStatus, std::move(files), output, destination, replaceExisting);
            files.reset();
        });
    changed();
}

void SpatialPresentationSheetState::renderEnded(int32_t exitStatus, std::shared_ptr<const SpatialTaskPlaytestFiles> files,
    Path output, Path destination, bool replaceExisting)
{
    // The flag is tested besides the exit status because a render may still end with 0 after it
    // was cancelled.
    if (exitStatus != 0 || m_cancelled) {
        m_status = m_cancelled ? std::string(kCancelled) : renderFailure(m_runner->output.get());
        files.reset();
        changed();
        return;
    }
    m_status = kEncoding;
    auto encoder = std::make_shared<Encoder>();
    // From here until the main-thread step resets it, `m_encoder` keeps `running` true and blocks
    // a second export.
    m_encoder = encoder;
    // Captured as its own reference, so the background closure need not reach through `this`,
    // which may be gone by then.
    EditorScheduler& scheduler = m_scheduler;
    scheduler.postBackground(QueuePriority::UserInitiated,
        [this, alive = lifetime(), encoder, files = std::move(files), output, destination, replaceExisting,
            &scheduler]() mutable {
            std::optional<SpatialPresentationFailure> failure;
            SpatialPresentationFailure readFailure;
            if (auto frames = SpatialPresentationFrames::read(output, readFailure))
                failure = frames->exportVideo(output, destination, replaceExisting, encoder->stop.get_token());
            else
                failure = readFailure;
            // The work folder travels to the main thread, which lets it go last.
            scheduler.postMain([this, alive, encoder, files = std::move(files), failure = std::move(failure),
                                   destination]() mutable {
                // The lifetime test must come first, since reading `m_encoder` already uses
                // `this`.
                if (alive.expired() || m_encoder != encoder)
                    return;
                if (!failure) {
                    m_exported = destination;
                    m_status = kExported;
                } else {
                    m_status = failure->kind == SpatialPresentationFailure::Kind::Cancelled ? std::string(kCancelled)
                                                                                           : failure->description();
                }
                // Reset before `changed`, so that whoever reacts to it finds the export ended.
                m_encoder.reset();
                files.reset();
                changed();
            });
        });
    changed();
}

void SpatialPresentationSheetState::cancel()
{
    // While rendering, `renderEnded` turns this flag into the final status. While encoding, the
    // result decides: an encoding that completes before it notices the stop request is still
    // reported as exported.
    m_cancelled = true;
    if (m_runner->isRunning.get()) {
        m_status = kCancelling;
        m_runner->cancel();
    } else if (m_encoder) {
        m_encoder->stop.request_stop();
    }
    changed();
}

} // namespace Solvarin
