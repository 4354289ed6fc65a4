#pragma once

#include "Spatial/Runs/SpatialDecisionArchive.h"
#include "Spatial/Tools/SpatialDecisionJSON.h"
#include "Spatial/Tools/SpatialFileError.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace Solvarin {

/// Why a decision recording could not be read or exported.
struct SpatialDecisionRecordingError {
    enum class Kind {
        /// The bounded read or the JSON decode failed; `file` says how.
        File,
        InvalidArchive,
        MissingFrame,
        EncodingFailed,
        Cancelled,
        /// A file-system step of the export failed; `message` is its text.
        System,
    };
    Kind kind = Kind::InvalidArchive;
    SpatialFileError file;
    std::string message;

    static SpatialDecisionRecordingError of(Kind kind) { return {kind, {}, {}}; }
    /// The text the sheets show.
    std::string description() const;
};

/// An image decoded for the video export: tightly packed RGBA rows, top row first.
struct SpatialRecordingImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

/// One trial of a Custom Tasks run archive: the camera frame shown before each decision and the final
/// observation, with the recorded actions. Immutable; read, never written.
class SpatialDecisionRecording {
public:
    /// A recorded action: its name and named arguments (text, number or boolean).
    using Action = SpatialRecordedAction;

    /// The most steps (frames) a recording holds.
    static constexpr size_t kMaxSteps = 257;

    /// Reads `trial.json` and checks that every frame "%03d.png" is a readable plain file directly inside
    /// its folder. Never a partial record. Stateless; any thread.
    static std::optional<SpatialDecisionRecording> read(const std::filesystem::path& url,
        SpatialDecisionRecordingError& error);
    /// Decodes one frame; a frame that cannot be decoded is `MissingFrame`, one whose video (sides rounded
    /// up to even, at least 16) the H.264 encoder cannot take is `System` with the limit it passes.
    static std::optional<SpatialRecordingImage> readImage(const std::filesystem::path& url,
        SpatialDecisionRecordingError& error);

    /// The run-archive decision behind frame `index`, when the recording sits at
    /// run/trials/<controller>/<seed>/trial.json beside a readable run/manifest.json.
    std::optional<SpatialTaskDecisionSelection> decision(int64_t index) const;

    /// Writes the recording as an H.264 MPEG-4 video at the frames' size made even and at least 16: each
    /// frame held one second, the last two. Written to a hidden ".solvarin-<UUID>.mp4" beside `destination`
    /// and moved onto it only once finished; the temporary file is gone on every way out. `stop` is seen
    /// before each frame, during the encoder waits and after finishing.
    std::optional<SpatialDecisionRecordingError> exportVideo(const std::filesystem::path& destination,
        std::stop_token stop = {}) const;

    /// The path passed to `read`, links not resolved.
    const std::filesystem::path& id() const { return m_id; }
    const std::string& controller() const { return m_controller; }
    const std::string& seed() const { return m_seed; }
    const std::string& outcome() const { return m_outcome; }
    /// One per step, in step order, links resolved.
    const std::vector<std::filesystem::path>& frames() const { return m_frames; }
    const std::vector<Action>& actions() const { return m_actions; }
    /// The last step's feedback reason.
    const std::string& terminalReason() const { return m_terminalReason; }

    /// The video size for frames of `width` × `height`: each side made even, at least 16.
    static int videoSide(int side) { return std::max(16, side % 2 ? side + 1 : side); }

private:
    std::filesystem::path m_id;
    std::string m_controller;
    std::string m_seed;
    std::string m_outcome;
    std::vector<std::filesystem::path> m_frames;
    std::vector<Action> m_actions;
    std::string m_terminalReason;
};

} // namespace Solvarin
