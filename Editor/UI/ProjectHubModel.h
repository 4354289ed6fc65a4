#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Solvarin {

class EditorSettingsStore;

/// One entry of the recent-projects list.
struct RecentSolvarinProject {
    std::string path;
    std::string name;
    std::string kind;
    /// Seconds since 2001-01-01T00:00:00Z.
    double opened = 0.0;
    bool operator==(const RecentSolvarinProject&) const = default;
};

/// The project hub's data: the recent-projects list the editor records every opened project in.
class ProjectHubModel {
public:
    static constexpr const char* kRecentProjectsKey = "Solvarin.Editor.RecentProjects.v1";
    static constexpr size_t kRecentLimit = 24;
    /// Seconds from 1970 to 2001-01-01, the stored dates' origin.
    static constexpr double kReferenceDateOffset = 978307200.0;

    /// Puts the project first in the stored list (at most 24, one entry per path) with `now` (seconds since
    /// 1970); nothing when `SOLVARIN_EDITOR_EPHEMERAL` is "1". Main thread.
    static void record(EditorSettingsStore& settings, const std::filesystem::path& folder, const std::string& name,
        const std::string& kind, double now);
    /// The stored list; empty when absent or when it does not decode as a whole.
    static std::vector<RecentSolvarinProject> stored(const EditorSettingsStore& settings);
};

} // namespace Solvarin
