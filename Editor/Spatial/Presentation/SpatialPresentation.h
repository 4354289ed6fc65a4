#pragma once

#include "Spatial/Tools/SpatialFileError.h"
#include "Spatial/Presentation/VideoWriter.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace Solvarin {

/// The presentation replay's own failures, each with one fixed message.
enum class SpatialPresentationError { InvalidRun, InvalidFrame, EncodingFailed, OutputInArchive };

const char* spatialPresentationMessage(SpatialPresentationError error);

/// Why a presentation read, draw or export gave nothing.
struct SpatialPresentationFailure {
    enum class Kind {
        /// The bounded read or the JSON decode failed; `file` says how.
        File,
        Presentation,
        Cancelled,
        /// The encoder or a file-system step failed with a text of its own.
        System,
    };
    Kind kind = Kind::Presentation;
    SpatialPresentationError presentation = SpatialPresentationError::InvalidFrame;
    SpatialFileError file;
    std::string message;

    static SpatialPresentationFailure of(SpatialPresentationError error) { return {Kind::Presentation, error, {}, {}}; }
    static SpatialPresentationFailure cancelled() { return {Kind::Cancelled, {}, {}, {}}; }
    std::string description() const;
};

/// A Custom Tasks run archive's `report.json`, as the presentation sheet needs it.
struct SpatialPresentationArchive {
    struct Trial {
        std::string controller;
        std::string seed;
    };
    int64_t version = 0;
    std::string task;
    std::vector<Trial> trials;

    /// Reads `folder`/report.json (4 MiB bound) beside a readable manifest.json; version 1 with trials.
    static std::optional<SpatialPresentationArchive> read(const std::filesystem::path& folder,
        SpatialPresentationFailure& failure);
};

/// An image decoded for the compositor: tightly packed RGBA rows, top row first.
struct SpatialPresentationImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

/// A presentation folder's `presentation.json`: one or two trials' frame sequences at 30 fps.
struct SpatialPresentationFrames {
    struct Trial {
        std::string controller;
        std::optional<std::string> title;
        std::string outcome;
        std::string reason;
        int64_t frames = 0;
        std::optional<int64_t> decisionFrame;
        /// The title, else the controller.
        const std::string& label() const { return title ? *title : controller; }
        /// The reason, else the outcome; "_" as spaces, each word capitalised.
        std::string result() const;
    };
    struct Difference {
        int64_t decision = 0;
        bool hasImage = false;
        std::vector<std::string> actions;
    };

    int64_t version = 0;
    std::string task;
    std::string seed;
    int64_t width = 0;
    int64_t height = 0;
    int64_t fps = 0;
    std::vector<Trial> trials;
    std::optional<Difference> difference;

    /// Told of each source frame the export decodes (trial, index); for progress and tests.
    std::function<void(size_t trial, int64_t index)> onFrameLoaded;

    /// The most frames a trial may have, so that the video's total stays within 64 bits.
    static constexpr int64_t kMaxTrialFrames = INT64_MAX - 121;

    /// Reads `folder`/presentation.json (4 MiB bound) and checks its rules; never looks at the images.
    static std::optional<SpatialPresentationFrames> read(const std::filesystem::path& folder,
        SpatialPresentationFailure& failure);

    /// The task with "-" as spaces, each word capitalised.
    std::string taskTitle() const;

    /// The canvas: 1920 × 1080 for one trial, 3840 × 1440 for two.
    int canvasWidth() const { return trials.size() == 2 ? 3840 : 1920; }
    int canvasHeight() const { return trials.size() == 2 ? 1440 : 1080; }

    /// Which source frame each trial shows on one output frame, and whether the decision pause is on.
    struct Scheduled {
        bool inPause = false;
        std::vector<int64_t> indices;
    };
    struct Schedule {
        int64_t pause = 0;
        std::optional<int64_t> anchor;
        int64_t total = 0;
    };
    Schedule schedule() const;
    Scheduled scheduled(const Schedule& schedule, int64_t frame) const;

    /// Draws one output frame into `buffer` (`width` × `height`): the trials' images (one per trial, in
    /// order; a missing one is `InvalidFrame`), captions, and with two trials the title, banner, divider and,
    /// when `decision` is given, the decision card with the shared observation.
    std::optional<SpatialPresentationFailure> draw(const std::vector<const SpatialPresentationImage*>& images,
        VideoWriter::PixelBuffer& buffer, int width, int height, const Difference* decision,
        const SpatialPresentationImage* sharedObservation) const;

    /// Writes the presentation replay of the frames in `folder` as an H.264 MPEG-4 video at 30 fps with a key
    /// frame at least every 60 frames, through a hidden ".solvarin-<UUID>.mp4" beside `destination`, moved
    /// onto it only when finished (replacing a file there only with `replaceExisting`). `stop` is seen before
    /// the first frame, between frames, during the encoder waits and after finishing.
    std::optional<SpatialPresentationFailure> exportVideo(const std::filesystem::path& folder,
        const std::filesystem::path& destination, bool replaceExisting, std::stop_token stop = {}) const;
};

/// The bit rate of a presentation video with `trials` trials.
inline int64_t spatialPresentationBitRate(size_t trials) { return trials == 2 ? 18000000 : 12000000; }

/// Decodes the first image of a file; none when it cannot be opened or decoded or is wider than `maxWidth` or
/// higher than `maxHeight` (checked before any pixel is decoded).
std::optional<SpatialPresentationImage> readSpatialPresentationImage(const std::filesystem::path& path, int maxWidth,
    int maxHeight);

} // namespace Solvarin
