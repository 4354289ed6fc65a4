/*
 * Stores the recent-projects list as one JSON array under a single settings key. Recording a
 * project reads the whole list back, changes it in memory and writes the whole array again, so the
 * reader and the writer must agree on the same four keys and their types. Nothing is cached
 * between calls; the settings store holds the only lasting copy.
 */
#include "UI/ProjectHubModel.h"

#include "UI/EditorServices.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>

namespace Solvarin {

std::vector<RecentSolvarinProject> ProjectHubModel::stored(const EditorSettingsStore& settings)
{
    const std::optional<std::string> bytes = settings.bytesValue(kRecentProjectsKey);
    if (!bytes)
        return {};
    // With exceptions turned off, malformed text yields a discarded value, which is not an array,
    // so the check below covers it too.
    const nlohmann::json document = nlohmann::json::parse(*bytes, nullptr, false);
    if (!document.is_array())
        return {};
    std::vector<RecentSolvarinProject> list;
    for (const nlohmann::json& item : document) {
        if (!item.is_object())
            return {};
        const auto path = item.find("path");
        const auto name = item.find("name");
        const auto kind = item.find("kind");
        const auto opened = item.find("opened");
        if (path == item.end() || !path->is_string() || name == item.end() || !name->is_string()
            || kind == item.end() || !kind->is_string() || opened == item.end() || !opened->is_number())
            return {};
        list.push_back({path->get<std::string>(), name->get<std::string>(), kind->get<std::string>(),
            opened->get<double>()});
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
    // Dropping the old entry before inserting moves a reopened project to the front: A, B, C
    // becomes C, A, B when C is recorded. Paths are compared as exact text.
    std::erase_if(list, [&](const RecentSolvarinProject& entry) { return entry.path == path; });
    // Shifts the 1970-based time to the 2001 origin: 978307260 is stored as 60.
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
