#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Solvarin {

class EditorState;
class InspectorReadback;
class SpatialWorkbenchModel;

/// Which entities of the open World may play which role, as the bridge's "spatialTaskCatalog" reads them.
struct SpatialTaskCatalog {
    struct Entity {
        std::string uuid;
        std::string name;
        bool operator==(const Entity&) const = default;
    };
    std::string scene_uuid;
    std::string scene_name;
    uint64_t revision = 0;
    std::vector<Entity> agents;
    std::vector<Entity> markers;
    std::vector<Entity> obstacles;
    std::vector<Entity> cameras;

    /// Every key required, of its type; none otherwise.
    static std::optional<SpatialTaskCatalog> decode(const nlohmann::json& object);
};

/// The task authoring sheet's state and rules: the catalogue read with its stale-reply guard, the reconciled
/// choices, `canCreate`, and either the authoring request and its reply (World-task mode) or the copy of the
/// saved World into a custom task bundle (custom-task mode). Plain C++, main thread; the editor and the
/// model must outlive it.
class SpatialTaskAuthoringModel {
public:
    using Entity = SpatialTaskCatalog::Entity;

    SpatialTaskAuthoringModel(EditorState& editor, SpatialWorkbenchModel& model, bool customTask = false);
    ~SpatialTaskAuthoringModel();
    SpatialTaskAuthoringModel(const SpatialTaskAuthoringModel&) = delete;
    SpatialTaskAuthoringModel& operator=(const SpatialTaskAuthoringModel&) = delete;

    // View state.
    std::optional<SpatialTaskCatalog> catalog;
    std::string agent;
    std::string marker;
    std::set<std::string> forbidden;
    double radius = 0.5;
    int64_t steps = 600;
    std::string obstacleFilter;
    std::string status;
    bool reading = false;
    /// The authoring request in flight.
    std::optional<uint64_t> request;
    std::string camera;
    std::string taskID = "world-task";
    std::string instruction;
    /// The bundle folder chosen in the save panel (custom-task mode).
    std::optional<std::filesystem::path> destination;

    /// Runs after every change a reply made (the sheet redraws); `dismiss` after a task was installed.
    std::function<void()> changed;
    std::function<void()> dismiss;

    bool customTask() const { return m_customTask; }
    /// Invalidates the reader, then reads the catalogue; "Reading World entities…" until it lands.
    void refresh();
    /// The sheet leaves: no reply still on its way is applied.
    void disappear();
    /// The open scene changed: the request in flight is dropped and the catalogue read again.
    void sceneChanged();
    bool canCreate() const;
    /// When `canCreate`: sends the authoring request (World-task mode), or asks for the bundle folder and has
    /// the model copy the saved World into it (custom-task mode).
    void create();
    /// The model's created bundle when it is the chosen destination (links resolved, standardised).
    std::optional<std::filesystem::path> createdTask() const;
    /// The compact request text of the current choices.
    std::string requestText() const;

    /// Change reactions: a new agent leaves `forbidden` and clears an equal marker; a new marker leaves `forbidden`.
    void setAgent(const std::string& uuid);
    void setMarker(const std::string& uuid);
    void setForbidden(const std::string& uuid, bool on);

    /// The goal-marker choices: the markers without the agent.
    std::vector<Entity> markerChoices() const;
    /// The obstacles other than the agent and the marker.
    std::vector<Entity> forbiddenCandidates() const;
    /// The candidates the filter shows.
    std::vector<Entity> shownCandidates() const;
    /// min(max(rows, 1) x 24, 142) points.
    static int listHeight(size_t rows);

    /// One line per error entry ("entity · reasons"), else `fallback`.
    static std::string errors(const nlohmann::json& reply, const std::string& fallback);
    static std::map<std::string, int> nameCounts(const std::vector<Entity>& list);
    /// The name, with " · " and the last six characters of the UUID when the name is not unique.
    static std::string label(const Entity& entity, const std::map<std::string, int>& counts);

private:
    void applyCatalog(const nlohmann::json& answer);
    void applyReply(uint64_t sent, const nlohmann::json& reply);

    EditorState& m_editor;
    SpatialWorkbenchModel& m_model;
    bool m_customTask;
    std::unique_ptr<InspectorReadback> m_readback;
    uint64_t m_nextRequest = 0;
    /// Expires with the model, so a late reply does nothing.
    std::shared_ptr<bool> m_alive;
};

} // namespace Solvarin
