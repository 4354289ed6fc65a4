#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace Solvarin {

/// What the workbench's task preview draws: one box per drawable body and at most one goal sphere, read
/// from a task's "bodies" and "goal" with the preview's fall-backs. Plain data; any thread.
struct SpatialPreviewScene {
    struct Box {
        /// The body's integer "id", 0 when it has none.
        int64_t id = 0;
        std::array<double, 3> halfExtents {0.25, 0.25, 0.25};
        std::array<double, 3> position {0, 0, 0};
        /// "mass" is a number above 0.
        bool dynamic = false;
        bool operator==(const Box&) const = default;
    };
    struct Goal {
        std::array<double, 3> position {0, 0, 0};
        double radius = 0;
        bool operator==(const Goal&) const = default;
    };
    /// One recorded body pose: position and quaternion (x, y, z, w).
    struct Pose {
        int64_t id = 0;
        std::array<double, 3> position {0, 0, 0};
        std::array<double, 4> rotation {0, 0, 0, 1};
        bool operator==(const Pose&) const = default;
    };

    std::vector<Box> boxes;
    std::optional<Goal> goal;
    bool operator==(const SpatialPreviewScene&) const = default;

    // The look, as the workbench fixes it.
    static constexpr std::array<double, 3> kCameraPosition {7, 6, 8};
    static constexpr std::array<double, 3> kCameraTarget {1, 0, 0};
    /// White 0.055.
    static constexpr double kBackgroundWhite = 0.055;
    /// The system teal (48, 176, 199) of dynamic bodies.
    static constexpr std::array<double, 3> kDynamicColor {48.0 / 255.0, 176.0 / 255.0, 199.0 / 255.0};
    /// White 0.19 of static bodies.
    static constexpr double kStaticWhite = 0.19;
    /// The system green of the goal sphere, at alpha 0.25.
    static constexpr std::array<double, 4> kGoalColor {52.0 / 255.0, 199.0 / 255.0, 89.0 / 255.0, 0.25};
    static constexpr double kChamferRadius = 0.015;

    /// Half extents must lie in [0.01, 1000]; positions within 1,000,000; goal radii in (0, 1000].
    static constexpr double kMinimumHalfExtent = 0.01;
    static constexpr double kMaximumHalfExtent = 1000;
    static constexpr double kMaximumCoordinate = 1000000;
    static constexpr double kMaximumRadius = 1000;
    /// Recorded rotation components beyond this magnitude keep the previous pose.
    static constexpr double kMaximumRotationComponent = 1.001;

    /// The boxes of `bodies` in order (undrawable ones left out) and the goal when it is drawable.
    static SpatialPreviewScene build(const std::vector<nlohmann::json>& bodies, const nlohmann::json& goal);
    /// A pose when both vectors are acceptable, else none (the body keeps its previous pose).
    static std::optional<Pose> pose(int64_t id, const std::vector<double>& position, const std::vector<double>& rotation);
};

} // namespace Solvarin
