#pragma once

#include "UI/State/Published.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Solvarin {

class EditorScheduler;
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

/// One entry of the recent-scenes list.
struct RecentSolvarinScene {
    std::string path;
    /// The folder of the project the scene was open in; empty for none.
    std::string project;
    /// Seconds since 2001-01-01T00:00:00Z.
    double opened = 0.0;
    bool operator==(const RecentSolvarinScene&) const = default;
};

/// The project hub's data: the recent-projects list the editor records every opened project in, and the
/// list the hub shows (the recent list, then the repository's `projects` folders). Main thread; the
/// scan runs on a background queue and its result is dropped when the model is gone.
class ProjectHubModel {
public:
    static constexpr const char* kRecentProjectsKey = "Solvarin.Editor.RecentProjects.v1";
    static constexpr const char* kRecentScenesKey = "Solvarin.Editor.RecentScenes.v1";
    static constexpr size_t kRecentLimit = 24;
    /// Seconds from 1970 to 2001-01-01, the stored dates' origin.
    static constexpr double kReferenceDateOffset = 978307200.0;
    /// `opened` of a scanned entry: the platform's distant past, in seconds since 2001.
    static constexpr double kDistantPast = -63114076800.0;
    /// A project file larger than this is skipped by the scan rather than read.
    static constexpr uintmax_t kProjectFileLimit = 16u << 20;

    /// The services must outlive the model.
    ProjectHubModel(EditorScheduler& scheduler, EditorSettingsStore& settings, std::filesystem::path repositoryRoot);
    ~ProjectHubModel();
    ProjectHubModel(const ProjectHubModel&) = delete;
    ProjectHubModel& operator=(const ProjectHubModel&) = delete;

    /// The list the hub shows, replaced as a whole by each completed scan (the last to finish wins).
    Published<std::vector<RecentSolvarinProject>> projects;

    /// Reads the stored list now and scans `projects` under the repository root in the background;
    /// `projects` changes later, on the main queue.
    void reload();
    /// The recent list followed by every readable project folder of `folder` not already in it, in
    /// listing order; hidden entries, unreadable and non-object `Project.sproj` skipped. Any thread.
    static std::vector<RecentSolvarinProject> scan(std::vector<RecentSolvarinProject> recent,
        const std::filesystem::path& folder);

    /// Puts the project first in the stored list (at most 24, one entry per path) with `now` (seconds since
    /// 1970); nothing when `SOLVARIN_EDITOR_EPHEMERAL` is "1". Main thread.
    static void record(EditorSettingsStore& settings, const std::filesystem::path& folder, const std::string& name,
        const std::string& kind, double now);
    /// The stored list without the records that do not decode; empty when absent or when it is no JSON
    /// array (`unreadable` then set).
    static std::vector<RecentSolvarinProject> stored(const EditorSettingsStore& settings, bool* unreadable = nullptr);
    /// The stored list for File > Open Recent. A list that is no JSON array is replaced by an empty one, and
    /// one with records that do not decode by the others, so it is reported once: `problem` then says so,
    /// naming each record skipped.
    static std::vector<RecentSolvarinProject> recentOrReset(EditorSettingsStore& settings, std::string& problem);

    /// Puts a scene first in the stored scene list (at most 24, one entry per path) with the project it
    /// is open in and `now` (seconds since 1970); nothing when `SOLVARIN_EDITOR_EPHEMERAL` is "1".
    static void recordScene(EditorSettingsStore& settings, const std::filesystem::path& scene,
        const std::filesystem::path& project, double now);
    /// The stored scene list, newest first, as `recentOrReset` reads the projects.
    static std::vector<RecentSolvarinScene> recentScenesOrReset(EditorSettingsStore& settings, std::string& problem);
    /// Drops a scene from the stored list.
    static void forgetScene(EditorSettingsStore& settings, const std::filesystem::path& scene);

private:
    EditorScheduler& m_scheduler;
    EditorSettingsStore& m_settings;
    std::filesystem::path m_repositoryRoot;
    /// Scans hold a weak reference: a result arriving after the model is gone is dropped.
    std::shared_ptr<ProjectHubModel*> m_self;
};

} // namespace Solvarin
