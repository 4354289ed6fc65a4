#include "UI/Project/ProjectHubModel.h"

#include "UI/State/EditorServices.h"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unordered_set>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Solvarin {

namespace fs = std::filesystem;

ProjectHubModel::ProjectHubModel(EditorScheduler& scheduler, EditorSettingsStore& settings, fs::path repositoryRoot)
    : m_scheduler(scheduler), m_settings(settings), m_repositoryRoot(std::move(repositoryRoot)),
      m_self(std::make_shared<ProjectHubModel*>(this))
{
}

ProjectHubModel::~ProjectHubModel() = default;

void ProjectHubModel::reload()
{
    std::vector<RecentSolvarinProject> recent = stored(m_settings);
    fs::path folder = m_repositoryRoot / "projects";
    std::weak_ptr<ProjectHubModel*> self = m_self;
    EditorScheduler& scheduler = m_scheduler;
    scheduler.postBackground(QueuePriority::Utility, [&scheduler, self, recent = std::move(recent), folder]() mutable {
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
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && uintmax_t(info.st_size) <= ProjectHubModel::kProjectFileLimit) {
        std::string bytes(size_t(info.st_size), '\0');
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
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
        const std::string path = entry.string();
        if (known.count(path))
            continue;
        const std::optional<std::string> text = readProjectFileText(entry / "Project.sproj");
        if (!text)
            continue;
        const nlohmann::json document = nlohmann::json::parse(*text, nullptr, false);
        if (!document.is_object())
            continue;
        const auto name = document.find("name");
        const auto kind = document.find("editorWorkspace");
        result.push_back({path, name != document.end() && name->is_string() ? name->get<std::string>() : leaf,
            kind != document.end() && kind->is_string() ? kind->get<std::string>() : std::string("game"), kDistantPast});
    }
    return result;
}

std::vector<RecentSolvarinProject> ProjectHubModel::stored(const EditorSettingsStore& settings, bool* unreadable)
{
    const std::optional<std::string> bytes = settings.bytesValue(kRecentProjectsKey);
    if (!bytes)
        return {};
    const auto refuse = [unreadable] {
        if (unreadable)
            *unreadable = true;
        return std::vector<RecentSolvarinProject>();
    };
    const nlohmann::json document = nlohmann::json::parse(*bytes, nullptr, false);
    if (!document.is_array())
        return refuse();
    std::vector<RecentSolvarinProject> list;
    for (const nlohmann::json& item : document) {
        if (!item.is_object())
            return refuse();
        const auto path = item.find("path");
        const auto name = item.find("name");
        const auto kind = item.find("kind");
        const auto opened = item.find("opened");
        if (path == item.end() || !path->is_string() || name == item.end() || !name->is_string()
            || kind == item.end() || !kind->is_string() || opened == item.end() || !opened->is_number())
            return refuse();
        list.push_back({path->get<std::string>(), name->get<std::string>(), kind->get<std::string>(),
            opened->get<double>()});
    }
    return list;
}

std::vector<RecentSolvarinProject> ProjectHubModel::recentOrReset(EditorSettingsStore& settings, std::string& problem)
{
    bool unreadable = false;
    std::vector<RecentSolvarinProject> list = stored(settings, &unreadable);
    if (unreadable) {
        problem = "The recent projects list could not be read; it is ignored and written anew";
        settings.setBytes(kRecentProjectsKey, "[]");
    }
    return list;
}

void ProjectHubModel::record(EditorSettingsStore& settings, const std::filesystem::path& folder,
    const std::string& name, const std::string& kind, double now)
{
    const char* ephemeral = std::getenv("SOLVARIN_EDITOR_EPHEMERAL");
    if (ephemeral && std::strcmp(ephemeral, "1") == 0)
        return;
    const std::string path = folder.string();
    std::vector<RecentSolvarinProject> list = stored(settings);
    std::erase_if(list, [&](const RecentSolvarinProject& entry) { return entry.path == path; });
    list.insert(list.begin(), {path, name, kind, now - kReferenceDateOffset});
    if (list.size() > kRecentLimit)
        list.resize(kRecentLimit);
    nlohmann::json document = nlohmann::json::array();
    for (const RecentSolvarinProject& entry : list)
        document.push_back({{"path", entry.path}, {"name", entry.name}, {"kind", entry.kind}, {"opened", entry.opened}});
    std::string text;
    try {
        text = document.dump();
    } catch (const nlohmann::json::exception&) {
        return; // a name that is no valid UTF-8 leaves the stored list as it was
    }
    settings.setBytes(kRecentProjectsKey, text);
}

} // namespace Solvarin
