/*
 * Keeps the recent projects and recent scenes as JSON arrays in the settings store, and builds the
 * project hub's list from the recent projects and a folder scan. Both lists go through the same
 * helpers: readRecent decodes, projectsOf or scenesOf turns the records into entries, and
 * storeRecent writes the array back whole. The OrReset readers also repair what they read, whereas
 * stored leaves the settings untouched. reload reads the settings on the calling thread, scans in
 * the background and publishes on the main queue.
 */
#include "UI/Project/ProjectHubModel.h"

#include "Core/Json/JsonDocument.h"

#include "UI/State/EditorServices.h"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Solvarin {

namespace fs = std::filesystem;

// The model holds the only lasting strong reference to m_self, so once it is destroyed the lock in
// reload fails.
ProjectHubModel::ProjectHubModel(EditorScheduler& scheduler, EditorSettingsStore& settings, fs::path repositoryRoot)
    : m_scheduler(scheduler), m_settings(settings), m_repositoryRoot(std::move(repositoryRoot)),
      m_self(std::make_shared<ProjectHubModel*>(this))
{
}

ProjectHubModel::~ProjectHubModel() = default;

void ProjectHubModel::reload()
{
    // Read here and not in the task, so the background work runs on copies and touches neither the
    // store nor the model.
    std::vector<RecentSolvarinProject> recent = stored(m_settings);
    fs::path folder = m_repositoryRoot / "projects";
    std::weak_ptr<ProjectHubModel*> self = m_self;
    EditorScheduler& scheduler = m_scheduler;
    scheduler.postBackground(QueuePriority::Utility, [&scheduler, self, recent = std::move(recent), folder]() mutable {
        // Held by a shared pointer so that the main-queue task carries a pointer, not a copy of
        // the list, and can move the list out.
        auto result = std::make_shared<std::vector<RecentSolvarinProject>>(scan(std::move(recent), folder));
        scheduler.postMain([self, result] {
            if (const auto model = self.lock())
                (*model)->projects.set(std::move(*result));
        });
    });
}

namespace {

/// The whole file in one open, stat and read; none for anything but a readable regular file within the limit.
std::optional<std::string> readProjectFileText(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> text;
    struct stat info {};
    // fstat describes the very file that is read below, even if another one has since taken its
    // name. The limit is inclusive: 16777216 bytes still pass.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && uintmax_t(info.st_size) <= ProjectHubModel::kProjectFileLimit) {
        std::string bytes(size_t(info.st_size), '\0');
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            // A signal can interrupt read before any byte arrives; that calls for a retry, not a
            // failure.
            if (got < 0 && errno == EINTR)
                continue;
            // The end of the file before the expected size means that it shrank; the length check
            // below then rejects the partial text.
            if (got <= 0)
                break;
            done += size_t(got);
        }
        if (done == bytes.size())
            text = std::move(bytes);
    }
    ::close(fd);
    return text;
}

} // namespace

std::vector<RecentSolvarinProject> ProjectHubModel::scan(std::vector<RecentSolvarinProject> recent, const fs::path& folder)
{
    std::vector<RecentSolvarinProject> result = std::move(recent);
    // Only recent entries can repeat a listed folder: the listing names each folder once.
    std::unordered_set<std::string> known;
    for (const RecentSolvarinProject& entry : result)
        known.insert(entry.path);
    std::error_code error;
    // A missing folder is no failure for the caller: the recent list comes back alone.
    fs::directory_iterator it(folder, error);
    if (error)
        return result;
    for (const fs::directory_iterator end {}; it != end; it.increment(error)) {
        if (error)
            break;
        const fs::path entry = it->path();
        const std::string leaf = entry.filename().string();
        if (leaf.empty() || leaf.front() == '.')
            continue;
        // Compared as exact text with the paths of the recent list.
        const std::string path = entry.string();
        if (known.count(path))
            continue;
        const std::optional<std::string> text = readProjectFileText(entry / "Project.sproj");
        if (!text)
            continue;
        const nlohmann::json document = JsonDocument::parseOrDiscarded(*text);
        if (!document.is_object())
            continue;
        const auto name = document.find("name");
        const auto kind = document.find("editorWorkspace");
        // A missing or non-string name falls back to the folder's name, and a missing kind to
        // "game". kDistantPast stands in for the opening date, which a scanned folder does not
        // have.
        result.push_back({path, name != document.end() && name->is_string() ? name->get<std::string>() : leaf,
            kind != document.end() && kind->is_string() ? kind->get<std::string>() : std::string("game"), kDistantPast});
    }
    return result;
}

namespace {

using RecentRecord = std::pair<std::vector<std::string>, double>;

/// A stored list as read: the records that decode, and the records that do not (their place from 1 and
/// their text), which are left out.
struct RecentList {
    // records and kept run in parallel: the same position in both comes from the same stored item.
    // kept holds the raw JSON, so a repair preserves keys that readRecent does not read.
    std::vector<RecentRecord> records;
    nlohmann::json kept = nlohmann::json::array();
    std::vector<std::string> skipped;
};

/// The records of a recent list: each one's text `fields` in order and its "opened" date. Empty when
/// absent; empty with `unreadable` set when the value is no JSON array. A record that is not an object with
/// those fields is skipped, the rest kept.
RecentList readRecent(const EditorSettingsStore& settings, const char* key,
    std::initializer_list<const char*> fields, bool* unreadable)
{
    RecentList list;
    const std::optional<std::string> bytes = settings.bytesValue(key);
    if (!bytes)
        return list;
    const nlohmann::json document = JsonDocument::parseOrDiscarded(*bytes);
    if (!document.is_array()) {
        if (unreadable)
            *unreadable = true;
        return list;
    }
    for (size_t index = 0; index < document.size(); ++index) {
        const nlohmann::json& item = document[index];
        RecentRecord record;
        bool complete = item.is_object();
        for (const char* field : fields) {
            // Once one field fails, complete stays false: no later lookup runs and the record is
            // dropped whole.
            const auto value = complete ? item.find(field) : item.end();
            complete = complete && value != item.end() && value->is_string();
            if (complete)
                record.first.push_back(value->get<std::string>());
        }
        const auto opened = complete ? item.find("opened") : item.end();
        if (!complete || opened == item.end() || !opened->is_number()) {
            constexpr size_t kShownText = 120;
            std::string text = item.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            if (text.size() > kShownText)
                text = text.substr(0, kShownText) + "\u2026";
            // Places count from 1, so the item at index 2 is reported as "record 3".
            list.skipped.push_back("record " + std::to_string(index + 1) + " (" + text + ")");
            continue;
        }
        record.second = opened->get<double>();
        list.records.push_back(std::move(record));
        list.kept.push_back(item);
    }
    return list;
}

void storeRecent(EditorSettingsStore& settings, const char* key, const nlohmann::json& document);

/// The stored list for a menu: one that does not decode is replaced by an empty one, and one with records
/// that do not decode by the others, so each is reported once, in `problem`.
std::vector<RecentRecord> readRecentOrReset(EditorSettingsStore& settings, const char* key,
    std::initializer_list<const char*> fields, const char* what, std::string& problem)
{
    bool unreadable = false;
    RecentList list = readRecent(settings, key, fields, &unreadable);
    // problem is left as it was when everything decodes, so a caller must pass it in empty to tell
    // the cases apart.
    if (unreadable) {
        problem = std::string("The recent ") + what + " list could not be read; it is ignored and written anew";
        settings.setBytes(key, "[]");
    } else if (!list.skipped.empty()) {
        // With records 2 and 5 of six undecodable, the text ends in "skipped record 2 (...),
        // record 5 (...); 4 kept".
        problem = std::string("The recent ") + what + " list had unreadable records; skipped ";
        for (size_t i = 0; i < list.skipped.size(); ++i)
            problem += (i ? ", " : "") + list.skipped[i];
        problem += "; " + std::to_string(list.records.size()) + " kept";
        storeRecent(settings, key, list.kept);
    }
    return std::move(list.records);
}

// Only the exact value "1" counts; "true" or "0" leaves recording on.
bool ephemeral()
{
    const char* value = std::getenv("SOLVARIN_EDITOR_EPHEMERAL");
    return value && std::strcmp(value, "1") == 0;
}

void storeRecent(EditorSettingsStore& settings, const char* key, const nlohmann::json& document)
{
    std::string text;
    try {
        text = document.dump();
    } catch (const nlohmann::json::exception&) {
        return; // a name that is no valid UTF-8 leaves the stored list as it was
    }
    settings.setBytes(key, text);
}

// Needs records read with the fields path, name and kind in that order, since they are taken by
// position. readRecent guarantees that each record has all the fields asked for, so the indexing
// stays in range.
std::vector<RecentSolvarinProject> projectsOf(const std::vector<RecentRecord>& records)
{
    std::vector<RecentSolvarinProject> list;
    for (const auto& [fields, opened] : records)
        list.push_back({fields[0], fields[1], fields[2], opened});
    return list;
}

// Needs records read with path and project, in that order.
std::vector<RecentSolvarinScene> scenesOf(const std::vector<RecentRecord>& records)
{
    std::vector<RecentSolvarinScene> list;
    for (const auto& [fields, opened] : records)
        list.push_back({fields[0], fields[1], opened});
    return list;
}

// Writes the keys that readRecent asks for; a scene stored without one of them would be skipped on
// the next read.
void storeScenes(EditorSettingsStore& settings, const std::vector<RecentSolvarinScene>& list)
{
    nlohmann::json document = nlohmann::json::array();
    for (const RecentSolvarinScene& entry : list)
        document.push_back({{"path", entry.path}, {"project", entry.project}, {"opened", entry.opened}});
    storeRecent(settings, ProjectHubModel::kRecentScenesKey, document);
}

} // namespace

std::vector<RecentSolvarinProject> ProjectHubModel::stored(const EditorSettingsStore& settings, bool* unreadable)
{
    return projectsOf(readRecent(settings, kRecentProjectsKey, {"path", "name", "kind"}, unreadable).records);
}

std::vector<RecentSolvarinProject> ProjectHubModel::recentOrReset(EditorSettingsStore& settings, std::string& problem)
{
    return projectsOf(readRecentOrReset(settings, kRecentProjectsKey, {"path", "name", "kind"}, "projects", problem));
}

void ProjectHubModel::record(EditorSettingsStore& settings, const std::filesystem::path& folder,
    const std::string& name, const std::string& kind, double now)
{
    if (ephemeral())
        return;
    const std::string path = folder.string();
    std::vector<RecentSolvarinProject> list = stored(settings);
    // Removing the old entry before the insert keeps one entry per path and moves a reopened
    // project to the front.
    std::erase_if(list, [&](const RecentSolvarinProject& entry) { return entry.path == path; });
    // Turns seconds since 1970 into seconds since 2001: 978307260 is stored as 60.
    list.insert(list.begin(), {path, name, kind, now - kReferenceDateOffset});
    // New entries go in at the front, so the cut drops the ones at the end, recorded longest ago.
    if (list.size() > kRecentLimit)
        list.resize(kRecentLimit);
    nlohmann::json document = nlohmann::json::array();
    for (const RecentSolvarinProject& entry : list)
        document.push_back({{"path", entry.path}, {"name", entry.name}, {"kind", entry.kind}, {"opened", entry.opened}});
    storeRecent(settings, kRecentProjectsKey, document);
}

std::vector<RecentSolvarinScene> ProjectHubModel::recentScenesOrReset(EditorSettingsStore& settings, std::string& problem)
{
    return scenesOf(readRecentOrReset(settings, kRecentScenesKey, {"path", "project"}, "scenes", problem));
}

// Follows the steps of record with the scene's path as the key: opening the same scene from
// another project replaces the old entry together with its project.
void ProjectHubModel::recordScene(EditorSettingsStore& settings, const std::filesystem::path& scene,
    const std::filesystem::path& project, double now)
{
    if (ephemeral())
        return;
    const std::string path = scene.string();
    std::vector<RecentSolvarinScene> list
        = scenesOf(readRecent(settings, kRecentScenesKey, {"path", "project"}, nullptr).records);
    std::erase_if(list, [&](const RecentSolvarinScene& entry) { return entry.path == path; });
    list.insert(list.begin(), {path, project.string(), now - kReferenceDateOffset});
    if (list.size() > kRecentLimit)
        list.resize(kRecentLimit);
    storeScenes(settings, list);
}

void ProjectHubModel::forgetScene(EditorSettingsStore& settings, const std::filesystem::path& scene)
{
    std::vector<RecentSolvarinScene> list
        = scenesOf(readRecent(settings, kRecentScenesKey, {"path", "project"}, nullptr).records);
    // erase_if returns the number removed, so an unknown scene causes no write. Unlike the two
    // recording methods, this one does not check ephemeral.
    if (std::erase_if(list, [&](const RecentSolvarinScene& entry) { return entry.path == scene.string(); }))
        storeScenes(settings, list);
}

} // namespace Solvarin
