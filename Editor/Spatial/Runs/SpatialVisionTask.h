#pragma once

#include "Spatial/Tools/SpatialInstructionModel.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Solvarin {

class EditorState;

/// What a vision run reads of the editor, copied so the checks run without an `EditorState` (the headless
/// operations fill it from the scene file).
struct SpatialVisionEditorFacts {
    std::optional<std::filesystem::path> projectRootURL;
    bool isPlaying = false;
    bool sceneDirty = false;
    std::optional<std::string> activeOperation;
    /// The World scene's file; none while it was never saved.
    std::optional<std::filesystem::path> sceneURL;
    /// SHA-256 hex of the scene file as last saved or loaded.
    std::optional<std::string> savedSceneDigest;

    static SpatialVisionEditorFacts of(const EditorState& editor);
};

/// One model decision of a vision run: the tick the model was asked at, its camera frame and its answer.
struct SpatialVisionInput {
    int64_t tick = 0;
    /// The frame file relative to the recording folder: "frames/" and the tick in six zero-padded digits.
    std::string path;
    /// The action text the model answered; none when the decision gave no valid action.
    std::optional<std::string> action;
    /// The request and its reply were recorded.
    bool requestRecorded = false;
    bool operator==(const SpatialVisionInput&) const = default;
};

/// The "model-task.json" a vision run leaves beside its trajectory. Stateless reader; any thread.
struct SpatialVisionRecording {
    static constexpr const char* kFileName = "model-task.json";
    static constexpr size_t kMaximumDecisions = 28;
    static constexpr int64_t kFirstTick = 60;
    static constexpr int64_t kLastTick = 720;

    std::vector<SpatialVisionInput> frames;
    bool operator==(const SpatialVisionRecording&) const = default;

    /// The recording of the folder; none for any defect (missing, out of its bounds, a wrong type, more
    /// than 28 decisions, a tick outside 60 to 720, a path that is not its tick's frame name).
    static std::optional<SpatialVisionRecording> read(const std::filesystem::path& folder);
    /// "frames/%06d.png" of the tick.
    static std::string framePath(int64_t tick);
};

/// What the recorded-camera view loads: the frame's bytes under its checks, decoded by the view.
struct SpatialRecordedCamera {
    static constexpr uintmax_t kFrameLimitBytes = 4000000;
    static constexpr const char* kAccessibilityLabel = "Recorded model camera";

    /// The file's bytes when its path reaches no link and holds no dot parts and it has 1 to 4,000,000
    /// bytes; none otherwise (the view keeps its placeholder). Any thread.
    static std::optional<std::string> frameBytes(const std::filesystem::path& url);
};

/// How a vision run reaches its model: local GGUF weights with their projector, or a hosted endpoint.
struct SpatialVisionConnection {
    struct Local {
        /// Both with links resolved.
        std::filesystem::path weights;
        std::filesystem::path projector;
        bool operator==(const Local&) const = default;
    };
    struct API {
        std::string endpoint;
        std::string modelID;
        /// The request profile of a built-in provider; none for a custom endpoint.
        std::optional<std::string> profile;
        /// Memory only; may be empty for a custom endpoint.
        std::string token;
        bool operator==(const API&) const = default;
    };
    std::variant<Local, API> value;

    bool isLocal() const { return std::holds_alternative<Local>(value); }
    bool operator==(const SpatialVisionConnection&) const = default;

    static constexpr const char* kWeightsKey = "solvarin.spatial.visionWeights";
    static constexpr const char* kProjectorKey = "solvarin.spatial.visionProjector";

    /// The GGUF file rule: a non-empty path whose link-resolved item is a regular file ending in ".gguf"
    /// (any case); the resolved path.
    static std::optional<std::filesystem::path> gguf(const std::string& path);
    /// The provider's fixed endpoint, or the trimmed custom URL.
    static std::string endpointURL(SpatialModelAPIProvider provider, const std::string& customEndpoint);
    /// The hosted connection of the entries: trimmed model id and token, a token unless custom, and a token
    /// only where it cannot cross a network in clear (else none, with `refusal` telling why).
    static std::optional<SpatialVisionConnection> api(SpatialModelAPIProvider provider,
        const std::string& customEndpoint, const std::string& modelID, const std::string& token);
    /// "Use an https endpoint to send an API token." when the entries would send a token over plain http
    /// to another host; none otherwise.
    static std::optional<std::string> refusal(SpatialModelAPIProvider provider, const std::string& customEndpoint,
        const std::string& token);
    /// The local connection: an executable server, two GGUF files that are not the same file.
    static std::optional<SpatialVisionConnection> local(
        const std::filesystem::path& llamaServer, const std::string& weightsPath, const std::string& projectorPath);
};

} // namespace Solvarin
