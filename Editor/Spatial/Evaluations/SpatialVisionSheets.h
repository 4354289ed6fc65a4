#pragma once

#include "Spatial/Tools/SpatialInstructionModel.h"
#include "Spatial/Runs/SpatialRunArchive.h"
#include "Spatial/Runs/SpatialTaskVisionComparison.h"
#include "Spatial/Runs/SpatialVisionTask.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

class EditorSettingsStore;
class SpatialWorkbenchModel;

/// The vision task sheet's entries and the connection they give; the two file paths live in the user
/// defaults, everything else (the token included) only while the sheet is shown. Main thread.
struct SpatialVisionTaskSheetState {
    enum class ModelSource { Local, API };
    static constexpr size_t kInstructionLimitBytes = 4096;

    /// One row of the camera picker.
    struct CameraRow {
        int64_t id = 0;
        std::string title;
        bool operator==(const CameraRow&) const = default;
    };

    explicit SpatialVisionTaskSheetState(EditorSettingsStore& settings);

    std::string weightsPath;
    std::string projectorPath;
    ModelSource source = ModelSource::Local;
    bool showRunnerSettings = false;
    SpatialModelAPIProvider provider = SpatialModelAPIProvider::OpenAI;
    std::string endpoint;
    std::string modelID;
    std::string token;
    std::string instruction;
    int64_t camera = 0;

    /// The task's cameras with an integer "id": their "name", else "Camera <id>".
    static std::vector<CameraRow> cameraRows(const SpatialWorkbenchModel& model);
    /// On presentation: the last run's camera and instruction for an unchanged task, else the first
    /// camera and the instruction made from the goal, its marker and the forbidden bodies.
    void shown(const SpatialWorkbenchModel& model);
    /// A new provider empties the token and the model id (the custom URL stays).
    void setProvider(SpatialModelAPIProvider value);
    /// A new source empties the token.
    void setSource(ModelSource value);
    /// The sheet goes away: the token is emptied.
    void disappear() { token.clear(); }
    /// Stores the path text in the user defaults too.
    void setWeightsPath(const std::string& path);
    void setProjectorPath(const std::string& path);

    std::string endpointURL() const;
    /// The run's connection: a camera above 0, a non-blank instruction of at most 4,096 bytes, and the
    /// source's own rules; none otherwise.
    std::optional<SpatialVisionConnection> connection(const SpatialWorkbenchModel& model) const;
    /// Why a hosted connection is refused though complete ("Use an https endpoint to send an API token.").
    std::optional<std::string> transportRefusal() const;
    /// The file row's text: the resolved GGUF file's name, "No file selected" or "File unavailable".
    static std::string fileName(const std::string& path);
    /// The workbench's llama-server is no executable: "Configure llama-server…" is offered.
    static bool needsRunnerSettings(const SpatialWorkbenchModel& model);
    /// "Run Model": hands the run to the model; true when the sheet is to close.
    bool run(SpatialWorkbenchModel& model, const SpatialVisionEditorFacts& editor) const;

private:
    EditorSettingsStore& m_settings;
};

/// The vision comparison sheet's choice of two recorded vision runs and its last result or message.
/// Main thread; a completion arriving after the state is gone changes nothing.
struct SpatialVisionComparisonSheetState {
    using Path = std::filesystem::path;

    SpatialVisionComparisonSheetState();
    std::optional<Path> baselineID;
    std::optional<Path> candidateID;
    std::optional<SpatialTaskVisionComparison> result;
    std::optional<std::string> error;
    bool comparing = false;

    /// The newest run as candidate, an older run of the same task file (else the second newest) as baseline.
    void defaults(const SpatialWorkbenchModel& model);
    /// A new choice clears the result and the message.
    void setBaseline(const std::optional<Path>& id);
    void setCandidate(const std::optional<Path>& id);
    std::optional<SpatialArchivedRun> baseline(const SpatialWorkbenchModel& model) const;
    std::optional<SpatialArchivedRun> candidate(const SpatialWorkbenchModel& model) const;
    /// "Verify and Compare": the model idle, both runs chosen and different.
    bool canCompare(const SpatialWorkbenchModel& model) const;
    /// Starts the comparison; `changed` runs on the main thread when the outcome was stored.
    void compare(SpatialWorkbenchModel& model, std::function<void()> changed);
    /// The workbench left the project whose archive was being compared: its result never comes, so
    /// the comparing state ends with a message.
    void noteProject(const SpatialWorkbenchModel& model);

private:
    std::optional<Path> m_comparedArchive;
    std::shared_ptr<bool> m_alive;
};

} // namespace Solvarin
