/*
 * Holds the task document, the state of recorded runs and the binding to a project. The task lives
 * as text: `spec` parses it on demand, and property edits change a copy, which goes back as text
 * through `editTask`. Loading and saving go through bounded reads, and the bytes last seen on disk
 * are kept to detect outside changes. `useProject` resets the state of the previous project before
 * it loads the startup task. Most operations that change the task first check `isBusy`.
 */
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "Spatial/Tools/SpatialFileError.h"
#include "Spatial/Tools/SpatialDecisionJSON.h"
#include "Spatial/Tools/SpatialToolLaunch.h"

#include "Core/Files/AtomicFile.h"
#include "Core/Json/JsonDocument.h"
#include "Core/Utf8.h"
#include "UI/State/EditorServices.h"
#include "UI/Build/EditorTaskRunner.h"
#include "UI/Inspector/InspectorReadback.h"

#include <algorithm>
#include <fstream>
#include <set>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

const char* const kRefusedTask = "Choose a .spatial.json task with version 1, 2, or 3.";

/// At most `limit` bytes of the file, so an endless file is never taken whole.
std::optional<std::string> readBounded(const fs::path& path, size_t limit, std::string& failure)
{
    std::error_code ec;
    const auto state = fs::status(path, ec);
    // A missing file may show up as an error code or just as the file type, so a code is supplied
    // when none was set.
    if (ec || !fs::exists(state)) {
        failure = SpatialFileError::fromSystem(path, ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory))
                      .description();
        return std::nullopt;
    }
    // On some platforms a directory opens as a stream and fails only when read, so it is told
    // apart beforehand.
    if (fs::is_directory(state)) {
        failure = SpatialFileError::fromSystem(path, std::make_error_code(std::errc::is_a_directory)).description();
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        failure = SpatialFileError::fromSystem(path, std::make_error_code(std::errc::permission_denied)).description();
        return std::nullopt;
    }
    // The size only sizes the buffer; what is read decides, so a file that grows meanwhile still stops at the limit.
    const uintmax_t size = fs::file_size(path, ec);
    // The extra byte lets the first pass meet the end of the file: 10 bytes with a limit of 100
    // get a buffer of 11, the read fills 10, and the loop ends. A file of 200 bytes gets a buffer
    // of 100 and stops there. Without a known size the buffer takes the whole limit.
    std::string bytes(ec ? limit : static_cast<size_t>(std::min<uintmax_t>(size + 1, limit)), '\0');
    size_t filled = 0;
    for (;;) {
        in.read(bytes.data() + filled, static_cast<std::streamsize>(bytes.size() - filled));
        filled += static_cast<size_t>(in.gcount());
        // A file that grew since its size was taken is read on, up to the limit.
        if (filled < bytes.size() || bytes.size() >= limit || !in)
            break;
        bytes.resize(std::min(bytes.size() * 2, limit));
    }
    bytes.resize(filled);
    // Reaching the end sets the stream's fail bit as well, which is normal here, so only the bad
    // bit counts as a read error.
    if (in.bad()) {
        failure = SpatialFileError::fromSystem(path, std::make_error_code(std::errc::io_error)).description();
        return std::nullopt;
    }
    return bytes;
}

/// The parse of task bytes; the parser's description on failure.
std::optional<nlohmann::json> parseTask(const std::string& bytes, std::string& failure)
{
    // Checked ahead of the parser so that bytes which are not text get the plain message instead
    // of a parser error.
    if (!isWellFormedUtf8(bytes)) {
        failure = kNotJSONText;
        return std::nullopt;
    }
    try {
        return parseSpatialJSON(bytes);
    } catch (const nlohmann::json::exception& error) {
        failure = error.what();
        return std::nullopt;
    }
}

bool isInteger(const nlohmann::json& value)
{
    return value.is_number_integer();
}

// Checks the outer shape alone: a version from 1 to 3, a list of objects as bodies, which may be
// empty, and a goal object. The fields inside the bodies and the goal are not examined.
bool isTaskShape(const nlohmann::json& task)
{
    if (!task.is_object())
        return false;
    const auto version = task.find("version");
    if (version == task.end() || !isInteger(*version))
        return false;
    // An unsigned version above 3 is replaced by 4, which fails the range check below, so a huge
    // value is not converted to a signed one. Version 7 becomes 4 and is refused. A version
    // written as 3.0 is a floating-point number and has already been turned away.
    const int64_t number = version->is_number_unsigned() && version->get<uint64_t>() > 3 ? 4 : version->get<int64_t>();
    if (number < 1 || number > 3)
        return false;
    const auto bodies = task.find("bodies");
    if (bodies == task.end() || !bodies->is_array())
        return false;
    for (const auto& body : *bodies)
        if (!body.is_object())
            return false;
    const auto goal = task.find("goal");
    return goal != task.end() && goal->is_object();
}

/// The path with links resolved and dots removed, as far as it exists.
fs::path resolved(const fs::path& path)
{
    std::error_code ec;
    // When the path cannot be resolved, the result is the path as given with its dots removed,
    // which may still be relative.
    fs::path result = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? path.lexically_normal() : result;
}

// Compares text alone, so links and dots have to be resolved beforehand where they matter. The
// character after the folder's name must be a slash: `/p/game2/t` is not inside `/p/game`, because
// a 2 follows the common part. The folder does not lie inside itself.
bool liesInside(const fs::path& path, const fs::path& folder)
{
    std::string base = folder.string();
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::string text = path.string();
    return text.size() > base.size() + 1 && text.compare(0, base.size(), base) == 0 && text[base.size()] == '/';
}

} // namespace

SpatialWorkbenchModel::SpatialWorkbenchModel(EditorScheduler& scheduler, EditorSettingsStore& settings,
    std::unique_ptr<EditorTaskRunner> runner, SpatialToolRoots roots, EditorDialogs* dialogs)
    : m_scheduler(scheduler),
      m_settings(settings),
      m_runner(std::move(runner)),
      m_roots(std::move(roots)),
      m_dialogs(dialogs),
      m_alive(std::make_shared<bool>(true))
{
    localLlamaServerPath.set(m_settings.stringValue(kLlamaServerKey));
    localLlamaModelPath.set(m_settings.stringValue(kLlamaModelKey));
    // The runner dies with the model, so its observers never outlive it.
    m_runnerObservers.push_back({0, m_runner->output.observe([this](const std::string&) {
        runnerRevision.set(runnerRevision() + 1);
    })});
    // The number in each pair says which property the id belongs to: 0 for output, 1 for running,
    // 2 for exit status. The destructor relies on it to stop the right one. All three raise one
    // counter, so a single observer can follow the runner.
    m_runnerObservers.push_back({1, m_runner->isRunning.observe([this](const bool&) {
        runnerRevision.set(runnerRevision() + 1);
    })});
    m_runnerObservers.push_back({2, m_runner->exitStatus.observe([this](const std::optional<int32_t>&) {
        runnerRevision.set(runnerRevision() + 1);
    })});
    const auto [runtimeLibrary, shaderLibrary] = SpatialToolLocations::runningLibraries();
    m_launch = std::make_unique<SpatialToolLaunch>(m_scheduler, m_settings, *m_runner,
        SpatialToolLocations {m_roots.repository, m_roots.bundledTools, m_roots.toolState, runtimeLibrary, shaderLibrary,
            m_roots.buildFolder},
        SpatialToolLaunchState {m_operationSerial, m_benchmarkInProgress, benchmarkStatus, status,
            loadingBenchmarkReport, benchmarkSuite, customTaskReport, localLlamaServerPath, localLlamaModelPath,
            [this] { return isBusy(); }, [this] { pause(); }});
}

void SpatialWorkbenchModel::cancel()
{
    m_launch->cancel();
}

SpatialWorkbenchModel::~SpatialWorkbenchModel()
{
    *m_alive = false;
    // Stops the playback timer while the scheduler can still be told to, so it does not fire into
    // a destroyed model.
    pause();
    for (const auto& [which, id] : m_runnerObservers) {
        if (which == 0)
            m_runner->output.stopObserving(id);
        else if (which == 1)
            m_runner->isRunning.stopObserving(id);
        else
            m_runner->exitStatus.stopObserving(id);
    }
}

// True while the runner works or either load is under way. Methods that would replace the task or
// the status line use it as their guard.
bool SpatialWorkbenchModel::isBusy() const
{
    return m_runner->isRunning() || loadingTrajectory() || loadingBenchmarkReport();
}

std::optional<SpatialWorkbenchModel::Path> SpatialWorkbenchModel::runFolder() const
{
    // Without a project there is no folder, and hence no run list and no settings key for delivery
    // reports.
    if (!m_project)
        return std::nullopt;
    return SpatialRunArchive::directory(m_roots.toolState, *m_project);
}

std::string SpatialWorkbenchModel::normalisedText(const nlohmann::json& value)
{
    // nlohmann's objects keep their keys sorted, so the dump is the sorted form.
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
}

// --- the task document -----------------------------------------------------------------------------------

const nlohmann::json& SpatialWorkbenchModel::spec() const
{
    // The parse is kept until the text changes. Text that is not a JSON object is replaced by an
    // empty object, so callers can look up keys without a check of their own. The reference points
    // into this cache and its content changes with a later parse, which is why the editing methods
    // take a copy.
    if (taskText() != m_parsedText) {
        m_parsedText = taskText();
        nlohmann::json parsed = JsonDocument::parseOrDiscarded(m_parsedText);
        m_parsedSpec = parsed.is_object() ? std::move(parsed) : nlohmann::json::object();
    }
    return m_parsedSpec;
}

const nlohmann::json& SpatialWorkbenchModel::displaySpec() const
{
    // A scene in the current result takes precedence over the task, so a recording is shown with
    // the bodies it was made with. Once `returnToTask` empties the result, the task shows again.
    const auto scene = result().find("scene");
    if (result().is_object() && scene != result().end() && scene->is_object())
        return *scene;
    return spec();
}

std::vector<nlohmann::json> SpatialWorkbenchModel::bodies() const
{
    const auto& shown = displaySpec();
    const auto list = shown.find("bodies");
    if (list == shown.end() || !list->is_array())
        return {};
    // One entry that is not an object empties the whole list, so callers do not get a partial set
    // of bodies.
    for (const auto& body : *list)
        if (!body.is_object())
            return {};
    return std::vector<nlohmann::json>(list->begin(), list->end());
}

nlohmann::json SpatialWorkbenchModel::goal() const
{
    const auto& shown = displaySpec();
    const auto found = shown.find("goal");
    return found != shown.end() && found->is_object() ? *found : nlohmann::json::object();
}

std::vector<int64_t> SpatialWorkbenchModel::forbiddenContacts() const
{
    // Reads the task itself and not the displayed scene, because the editing methods build on this
    // list.
    const auto& task = spec();
    const auto list = task.find("forbidden_contacts");
    if (list == task.end() || !list->is_array())
        return {};
    std::vector<int64_t> ids;
    for (const auto& id : *list) {
        // An unsigned id above the signed maximum would wrap around: 9223372036854775808 would
        // become the lowest negative number. Such an id, or one that is not an integer, empties
        // the whole list.
        if (!id.is_number_integer() || (id.is_number_unsigned() && id.get<uint64_t>() > uint64_t(INT64_MAX)))
            return {};
        ids.push_back(id.get<int64_t>());
    }
    return ids;
}

std::string SpatialWorkbenchModel::bodyName(int64_t id) const
{
    const std::string key = std::to_string(id);
    const auto& shown = displaySpec();
    const auto source = shown.find("source");
    if (source != shown.end() && source->is_object()) {
        const auto names = source->find("entity_names");
        if (names != source->end() && names->is_object()) {
            // One name that is not text disqualifies the whole table. Id 7 then reads "Entity 7",
            // as it does when the table has no entry for it.
            bool allText = true;
            for (const auto& [name, value] : names->items())
                allText = allText && value.is_string();
            const auto found = names->find(key);
            if (allText && found != names->end())
                return found->get<std::string>();
        }
    }
    return "Entity " + key;
}

bool SpatialWorkbenchModel::confirmDiscard()
{
    if (!dirty())
        return true;
    // Without dialogs nobody can be asked, so the edits are kept and the caller has to stop.
    if (!m_dialogs)
        return false;
    AlertRequest alert;
    alert.message = "Discard unsaved task edits?";
    alert.buttons = {"Cancel", "Discard"};
    alert.destructiveButton = 1;
    return m_dialogs->runAlert(alert) == 1;
}

void SpatialWorkbenchModel::editTask(const std::string& text)
{
    if (isBusy())
        return;
    bumpSerial();
    // Comes before the new text and status, since it may write a status of its own, which would
    // otherwise hide the message below. It also drops the result, which belonged to the old text.
    returnToTask();
    taskText.set(text);
    dirty.set(true);
    status.set("Task edited. Run again to validate and record a new trajectory.");
}

void SpatialWorkbenchModel::load(const Path& url)
{
    // Busy is tested first, so the user is not asked to discard edits for a load that cannot
    // happen.
    if (isBusy() || !confirmDiscard())
        return;
    if (m_worldReadback)
        m_worldReadback->cancel();
    bumpSerial();
    std::string failure;
    // Everything that can fail happens before the first change to the document. A refused file
    // leaves the text, its location and the unsaved mark untouched and changes the status line.
    const auto bytes = readBounded(url, kTaskLimitBytes, failure);
    if (!bytes) {
        status.set(failure);
        return;
    }
    // A file of the limit or more reads as exactly the limit here.
    if (bytes->size() >= kTaskLimitBytes) {
        status.set(kRefusedTask);
        return;
    }
    const auto parsed = parseTask(*bytes, failure);
    if (!parsed) {
        status.set(failure);
        return;
    }
    if (!isTaskShape(*parsed)) {
        status.set(kRefusedTask);
        return;
    }
    std::string text;
    try {
        text = normalisedText(*parsed);
    } catch (const nlohmann::json::exception& error) {
        status.set(error.what());
        return;
    }
    taskText.set(std::move(text));
    taskURL.set(url);
    // Keeps the raw bytes, not the normalised text, because `save` compares them with the file. A
    // file with different spacing would otherwise look changed from outside.
    m_diskVersion = *bytes;
    dirty.set(false);
    returnToTask();
    status.set("Task loaded. Run Reference to validate and inspect its trajectory.");
}

void SpatialWorkbenchModel::open()
{
    if (!m_dialogs)
        return;
    OpenPanelRequest request;
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = false;
    request.allowedFileTypes = {"json"};
    request.message = "Open a .spatial.json task";
    // The question about unsaved edits comes in `load`, after a file is chosen, so cancelling the
    // panel asks nothing.
    if (const auto chosen = m_dialogs->runOpenPanel(request))
        load(*chosen);
}

void SpatialWorkbenchModel::save(bool asCopy)
{
    if (isBusy())
        return;
    std::string failure;
    // Parses the text afresh instead of using `spec`, which would turn broken text into an empty
    // object and so hide the error.
    const auto parsed = parseTask(taskText(), failure);
    if (!parsed) {
        status.set(failure);
        return;
    }
    if (!parsed->is_object() && !parsed->is_array()) {
        status.set(kNotJSONText);
        return;
    }
    std::string bytes;
    try {
        bytes = normalisedText(*parsed);
    } catch (const nlohmann::json::exception& error) {
        status.set(error.what());
        return;
    }
    std::optional<Path> target;
    // Writing in place needs a known location inside the project. A new task, a copy or a task
    // opened from elsewhere goes to the save panel.
    const bool inPlace = !asCopy && taskURL() && m_project && liesInside(taskURL()->string(), m_project->string());
    if (inPlace) {
        target = *taskURL();
    } else {
        if (!m_dialogs)
            return;
        SavePanelRequest request;
        request.proposedName = "Task.spatial.json";
        request.allowedFileTypes = {"json"};
        const auto chosen = m_dialogs->runSavePanel(request);
        if (!chosen)
            return;
        target = Path(*chosen);
    }
    if (inPlace) {
        // Read one byte past the disk version, so a grown file is told apart too.
        const size_t limit = (m_diskVersion ? m_diskVersion->size() : 0) + 1;
        // With 120 bytes known, up to 121 are read: a file that has grown to 500 comes back as 121
        // bytes and differs, without being read to its end.
        const auto current = readBounded(*target, limit, failure);
        if (!current) {
            status.set(failure);
            return;
        }
        if (!m_diskVersion || *current != *m_diskVersion) {
            status.set("Task changed externally. Reopen it before saving.");
            return;
        }
    }
    std::string writeFailure;
    // A failed write returns before the location, the disk version and the unsaved mark change, so
    // the task still counts as unsaved.
    if (!AtomicFile::write(*target, std::string_view(bytes), &writeFailure)) {
        status.set(writeFailure.empty() ? "The task could not be written." : writeFailure);
        return;
    }
    taskURL.set(*target);
    // The bytes just written become the reference for the next save; with the old ones, that save
    // would take this write for an outside change.
    m_diskVersion = bytes;
    dirty.set(false);
    status.set("Saved " + target->filename().string());
}

void SpatialWorkbenchModel::updateProperty(const std::string& key, const nlohmann::json& value,
    const std::optional<std::string>& group, const std::optional<int64_t>& bodyID)
{
    // Changes a copy and hands it to `editTask` at the end, so an early return leaves the task as
    // it was. A body id takes precedence over a group, and without either the key is set at the
    // top level.
    nlohmann::json copy = spec();
    if (bodyID) {
        auto list = copy.find("bodies");
        if (list == copy.end() || !list->is_array())
            return;
        bool found = false;
        for (auto& body : *list) {
            if (!body.is_object())
                return;
            const auto id = body.find("id");
            // The first body with the id is changed and later duplicates are left alone. The loop
            // still runs on, because an entry that is not an object abandons the edit even after a
            // match.
            if (!found && id != body.end() && id->is_number_integer() && id->get<int64_t>() == *bodyID) {
                body[key] = value;
                found = true;
            }
        }
        if (!found)
            return;
    } else if (group) {
        // A group that is missing or not an object starts as an empty one, which replaces whatever
        // stood there.
        nlohmann::json object = copy.contains(*group) && copy[*group].is_object() ? copy[*group]
                                                                                  : nlohmann::json::object();
        object[key] = value;
        copy[*group] = std::move(object);
        if (*group == "goal") {
            if (key == "entity_id" && value.is_number_integer()) {
                auto contacts = forbiddenContacts();
                const int64_t id = value.get<int64_t>();
                // The goal entity may not be a forbidden contact as well: with 4 and 7 forbidden,
                // making 7 the goal leaves 4. `setForbiddenContact` keeps the same rule from the
                // other side.
                if (std::find(contacts.begin(), contacts.end(), id) != contacts.end()) {
                    contacts.erase(std::remove(contacts.begin(), contacts.end(), id), contacts.end());
                    copy["forbidden_contacts"] = contacts;
                }
            }
            // A goal position set here no longer comes from the marker recorded in the source, so
            // that entry is removed.
            if (key == "position" && copy.contains("source") && copy["source"].is_object())
                copy["source"].erase("goal_marker");
        }
    } else {
        copy[key] = value;
    }
    std::string text;
    try {
        text = normalisedText(copy);
    } catch (const nlohmann::json::exception&) {
        return;
    }
    editTask(text);
}

void SpatialWorkbenchModel::setForbiddenContact(int64_t id, bool enabled)
{
    if (isBusy())
        return;
    nlohmann::json copy = spec();
    const auto goalObject = copy.find("goal");
    if (goalObject != copy.end() && goalObject->is_object()) {
        // The goal entity's entry cannot be switched here, neither on nor off.
        const auto goalID = goalObject->find("entity_id");
        if (goalID != goalObject->end() && goalID->is_number_integer() && goalID->get<int64_t>() == id)
            return;
    }
    const auto current = forbiddenContacts();
    // The set drops duplicates and sorts: 7, 4, 7 with 5 added is written as 4, 5, 7.
    std::set<int64_t> ids(current.begin(), current.end());
    if (enabled)
        ids.insert(id);
    else
        ids.erase(id);
    // Written on each change, so a task of version 1 or 2 moves to 3. Removing the last contact
    // leaves an empty list and keeps version 3.
    copy["version"] = 3;
    copy["forbidden_contacts"] = std::vector<int64_t>(ids.begin(), ids.end());
    std::string text;
    try {
        text = normalisedText(copy);
    } catch (const nlohmann::json::exception&) {
        return;
    }
    editTask(text);
}

// --- playback, runs and the project -----------------------------------------------------------------------

void SpatialWorkbenchModel::pause()
{
    // Can be called when nothing is playing; the timer is then absent and just the flag is set.
    if (m_playbackTimer) {
        m_scheduler.stopTimer(*m_playbackTimer);
        m_playbackTimer.reset();
    }
    playing.set(false);
}

void SpatialWorkbenchModel::returnToTask()
{
    pause();
    // The status is replaced only when a recording was open, so other messages survive.
    if (inspectingRecording())
        status.set("Ready to run the current task.");
    inspectingRecording.set(false);
    recordingTitle.set(std::nullopt);
    recordedVisionDirectory.set(std::nullopt);
    recordedVision.set(std::nullopt);
    frames.set({});
    result.set(nlohmann::json::object());
    frameIndex.set(0);
    // Raised last, so whoever reacts to it finds the frames, the result and the index already
    // reset.
    previewRevision.set(previewRevision() + 1);
}

void SpatialWorkbenchModel::cancelToolRun()
{
    // Goes straight to the runner, whereas `cancel` goes through the launch object.
    m_runner->cancel();
}

void SpatialWorkbenchModel::reloadRuns(std::function<void()> completion)
{
    // Without a project nothing is read, and the completion is not called.
    const auto folder = runFolder();
    if (!folder)
        return;
    std::weak_ptr<bool> alive = m_alive;
    EditorScheduler* scheduler = &m_scheduler;
    // The archive is read in the background from a copy of the folder. The model itself is not
    // touched there, because it may be destroyed meanwhile; the main-thread step checks for that
    // before it uses any member.
    m_scheduler.postBackground(QueuePriority::Utility, [this, alive, scheduler, folder = *folder, completion] {
        auto read = SpatialRunArchive::recent(folder);
        scheduler->postMain([this, alive, folder, completion, read = std::move(read)]() mutable {
            if (alive.expired())
                return;
            const auto now = runFolder();
            // The project may have changed during the read, and a list from the old folder must
            // not appear under the new one. The completion still runs in that case.
            if (now && *now == folder) {
                std::vector<SpatialArchivedRun> merged = std::move(read);
                // Runs already listed but absent from the read are kept, such as one added while
                // the read was under way. For a run found in both, the version from disk wins.
                for (const auto& run : runs()) {
                    const bool known = std::any_of(merged.begin(), merged.end(),
                        [&](const SpatialArchivedRun& other) { return other.directory == run.directory; });
                    if (!known)
                        merged.push_back(run);
                }
                // Sorting newest first has to precede the cut, so that the oldest runs are the
                // ones dropped.
                std::stable_sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) {
                    return a.report.createdAt > b.report.createdAt;
                });
                if (merged.size() > SpatialRunArchive::kListedRuns)
                    merged.resize(SpatialRunArchive::kListedRuns);
                runs.set(std::move(merged));
            }
            if (completion)
                completion();
        });
    });
}

std::optional<std::string> SpatialWorkbenchModel::deliveryReportsKey() const
{
    const auto folder = runFolder();
    if (!folder)
        return std::nullopt;
    // The name of the run folder is part of the key, which ties the saved list to the project.
    return "solvarin.spatial.deliveryReports." + folder->filename().string();
}

std::vector<SpatialDeliveryReportRecord> SpatialWorkbenchModel::savedDeliveryReports() const
{
    const auto key = deliveryReportsKey();
    if (!key)
        return {};
    const auto bytes = m_settings.bytesValue(*key);
    if (!bytes)
        return {};
    // A missing key, missing bytes and an undecodable list all give an empty list.
    return SpatialDeliveryReportRecord::decodeList(*bytes).value_or(std::vector<SpatialDeliveryReportRecord> {});
}

void SpatialWorkbenchModel::saveDeliveryReports(std::vector<SpatialDeliveryReportRecord> list)
{
    // The cut takes entries from the end, so callers put the newest first. Without a project the
    // list is published but not stored.
    if (list.size() > kRecentDeliveryReports)
        list.resize(kRecentDeliveryReports);
    if (const auto key = deliveryReportsKey())
        m_settings.setBytes(*key, SpatialDeliveryReportRecord::encodeList(list));
    recentDeliveryReports.set(std::move(list));
}

void SpatialWorkbenchModel::recordDeliveryReport(const SpatialDeliveryReportRecord& record)
{
    // The new record goes first and replaces an older one of the same folder: with A and B listed,
    // a new B gives B, A.
    std::vector<SpatialDeliveryReportRecord> list {record};
    for (const auto& entry : deliveryReportsKey() ? savedDeliveryReports() : recentDeliveryReports())
        if (entry.folder != record.folder)
            list.push_back(entry);
    saveDeliveryReports(std::move(list));
}

void SpatialWorkbenchModel::forgetDeliveryReport(const SpatialDeliveryReportRecord& record)
{
    std::vector<SpatialDeliveryReportRecord> list;
    for (const auto& entry : recentDeliveryReports())
        if (entry.folder != record.folder)
            list.push_back(entry);
    saveDeliveryReports(std::move(list));
}

void SpatialWorkbenchModel::useProject(const std::optional<Path>& project)
{
    if (m_worldReadback)
        m_worldReadback->cancel();
    bumpSerial();
    cancelToolRun();
    pause();
    // Set before the delivery reports and runs are read, since both derive their location from the
    // project.
    m_project = project;
    previousVisionInput.reset();
    // Both flags count as busy, and `load` refuses while busy, so they must be cleared before the
    // startup task is tried.
    loadingTrajectory.set(false);
    loadingBenchmarkReport.set(false);
    m_benchmarkInProgress = false;
    inspectingRecording.set(false);
    showRuns.set(false);
    // Emptied before `reloadRuns`, whose merge keeps runs that are already listed and would carry
    // over those of the previous project.
    runs.set({});
    latestRunID.set(std::nullopt);
    benchmarkSuite.set(std::nullopt);
    benchmarkResult.set(std::nullopt);
    instructionEvaluation.set(std::nullopt);
    visualMemory.set(std::nullopt);
    benchmarkComparison.set(std::nullopt);
    customTaskReport.set(std::nullopt);
    recentDeliveryReports.set(savedDeliveryReports());
    createdCustomTask.set(std::nullopt);
    benchmarkStatus.set("Open an exported suite to begin.");
    reloadRuns();
    taskURL.set(std::nullopt);
    taskText.set("");
    returnToTask();
    // Cleared before the startup task loads, or `load` would ask about edits to a text that is
    // already gone.
    dirty.set(false);
    m_diskVersion.reset();
    status.set("Open a project task or create a physics task from World.");
    if (project)
        loadStartupTask(*project);
}

// A project file that is missing, unreadable or without a startup entry is no error: the status
// set by `useProject` stays.
void SpatialWorkbenchModel::loadStartupTask(const Path& project)
{
    std::string failure;
    const auto bytes = readBounded(project / "Project.sproj", kTaskLimitBytes, failure);
    if (!bytes)
        return;
    const nlohmann::json file = JsonDocument::parseOrDiscarded(*bytes);
    if (!file.is_object())
        return;
    const auto spatial = file.find("spatial");
    if (spatial == file.end() || !spatial->is_object())
        return;
    const auto startup = spatial->find("startupTask");
    if (startup == spatial->end() || !startup->is_string())
        return;
    // Both sides are resolved, so the check below judges where a path leads and not how it is
    // written. In `/p/game`, an entry of `../other/t.json` becomes `/p/other/t.json` and is not
    // loaded. An absolute entry replaces the project part when joined and must pass the same
    // check.
    const Path folder = resolved(project);
    const Path task = resolved(project / startup->get<std::string>());
    if (liesInside(task, folder))
        load(task);
}

} // namespace Solvarin
