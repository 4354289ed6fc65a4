#pragma once

#include "Spatial/Tools/SpatialFileError.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

/// A run folder of the visual-memory benchmark: "report.json", the tool's own "report.html" and the camera
/// images under "frames/". Read only.
struct SpatialVisualMemoryArchive {
    struct Report {
        struct Provider {
            std::string model_id;
            bool operator==(const Provider&) const = default;
        };
        struct Summary {
            int64_t trials = 0;
            int64_t reached = 0;
            int64_t pairs_completed = 0;
            double median_inference_ms = 0;
            bool operator==(const Summary&) const = default;
        };
        struct Frame {
            int64_t tick = 0;
            /// Relative to the archive; only paths under "frames/" are opened.
            std::string image;
            bool operator==(const Frame&) const = default;
        };
        struct Trial {
            /// "current" or "history".
            std::string mode;
            std::string direction;
            std::string action;
            bool success = false;
            std::vector<Frame> frames;

            /// mode + "/" + direction.
            std::string id() const { return mode + "/" + direction; }
            bool operator==(const Trial&) const = default;
        };
        struct Pair {
            std::string layout;
            std::string seed;
            /// The scripted approach's frames per cue, shared by both modes.
            std::map<std::string, std::vector<Frame>> prefixes;
            std::vector<Trial> trials;

            /// Every tick of the pair's frames, ascending, once each.
            std::vector<int64_t> ticks() const;
            bool operator==(const Pair&) const = default;
        };

        int64_t version = 1;
        Provider provider;
        int64_t decision_tick = 0;
        /// Per mode; the sheet looks up "current" and "history".
        std::map<std::string, Summary> summary;
        std::vector<Pair> pairs;
        bool operator==(const Report&) const = default;
    };

    /// The folder exactly as passed to `read`.
    std::filesystem::path archive;
    Report report;

    /// The archive in `folder` through the bounded benchmark reader: version 1 and at least one pair, else the
    /// corrupt-file error; the reader's errors pass through. Stateless; any thread.
    static SpatialFileResult<SpatialVisualMemoryArchive> read(const std::filesystem::path& folder);

    /// The frame's image, links resolved, when it lies under the archive's "frames/" folder with the exact
    /// extension "png"; nothing otherwise. Does not check that the file exists.
    std::optional<std::filesystem::path> imageURL(const Report::Frame& frame) const;
    bool operator==(const SpatialVisualMemoryArchive&) const = default;
};

} // namespace Solvarin
