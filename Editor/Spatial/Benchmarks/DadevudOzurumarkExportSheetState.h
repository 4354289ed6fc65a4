#pragma once

#include "Spatial/Tools/DadevudOzurumarkExportRequest.h"
#include "UI/Inspector/InspectorReadback.h"
#include "UI/State/EditorRecords.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

class EditorState;
class InspectorReadback;
class SpatialWorkbenchModel;

/// The matched-benchmark export sheet's view state and rules: the World read for the chosen agent with its
/// stale-reply guard, the obstacle and camera candidates, the task parameters and the export flow. Plain
/// C++, main thread; the editor and the model outlive it.
class DadevudOzurumarkExportSheetState {
public:
    static constexpr const char* kNeedsObstacle = "This scene needs a static box obstacle without child entities.";
    static constexpr const char* kNeedsCamera = "This scene needs an enabled perspective camera.";
    static constexpr const char* kReadFailed = "World physics could not be read. Choose an enabled dynamic box.";
    /// The save panel's message.
    static constexpr const char* kDestinationMessage = "Choose a new benchmark folder outside the source project.";

    /// `readback` replaces the bridge reader (tests); none: the editor's bridge.
    DadevudOzurumarkExportSheetState(EditorState& editor, SpatialWorkbenchModel& model,
        std::unique_ptr<InspectorReadback> readback = nullptr);
    ~DadevudOzurumarkExportSheetState();
    DadevudOzurumarkExportSheetState(const DadevudOzurumarkExportSheetState&) = delete;
    DadevudOzurumarkExportSheetState& operator=(const DadevudOzurumarkExportSheetState&) = delete;

    std::string agent;
    std::string obstacle;
    std::string camera;
    std::vector<EntityInfo> obstacles;
    std::vector<EntityInfo> cameras;
    std::array<std::string, 3> coordinates {"0", "0", "0"};
    std::string radius = "0.5";
    std::string seed = "42";
    int count = 2;
    std::string spawnJitter = "0.04";
    std::string instruction;
    std::string validation;
    bool reading = false;

    /// Runs after a reply changed the state (the sheet redraws); `dismiss` after an accepted export.
    std::function<void()> changed;
    std::function<void()> dismiss;

    /// The sheet is shown: the selected entity becomes the agent and is read.
    void appear();
    /// A new agent (from the picker); reads the World for it.
    void setAgent(const std::string& uuid);
    /// Clears the candidates and the message and reads the World for the agent.
    void readWorld();
    /// The sheet leaves: a reply still on its way changes nothing.
    void disappear();

    std::optional<std::vector<double>> validGoal() const;
    std::optional<double> validRadius() const;
    std::optional<double> validJitter() const;
    std::optional<std::vector<uint64_t>> seeds() const;
    bool canExport() const;
    /// The save panel's proposed name: the scene file's name without extension, or "Spatial", and " Benchmark".
    std::string proposedName() const;
    /// The export flow: the rules again, the save panel, the request to the model; a refusal becomes the
    /// message.
    void chooseDestination();

    /// One picker row: the selection it sets and its text.
    struct PickerRow {
        std::string uuid;
        std::string text;
        bool operator==(const PickerRow&) const = default;
    };
    /// "Choose an entity", then the entities in order, a shared name told apart by the last six characters.
    static std::vector<PickerRow> pickerRows(const std::vector<EntityInfo>& entities);

private:
    void applyReply(const nlohmann::json& answer, const std::vector<EntityInfo>& snapshot);

    EditorState& m_editor;
    SpatialWorkbenchModel& m_model;
    std::unique_ptr<InspectorReadback> m_readback;
};

} // namespace Solvarin
