/*
 * Reads loosely typed task JSON into plain boxes and a goal, and checks recorded poses, so that
 * the numbers passed on are finite and within the limits set in SpatialPreviewScene. Unusable
 * values are not reported: depending on the field they leave a default, drop the body or the goal,
 * or give no pose. The starting layout and the later poses are handled by separate functions that
 * keep no state between calls.
 */
#include "Bridge/SpatialPreviewScene.h"

#include <cmath>

namespace Solvarin {

namespace {

/// Three finite numbers of magnitude at most `limit`; none otherwise.
std::optional<std::array<double, 3>> previewVector3(const nlohmann::json& value, double limit)
{
    if (!value.is_array() || value.size() != 3)
        return std::nullopt;
    std::array<double, 3> out {};
    for (size_t i = 0; i < 3; ++i) {
        if (!value[i].is_number())
            return std::nullopt;
        out[i] = value[i].get<double>();
        // The finite check is needed beside the limit because a NaN compares false and would pass
        // it. A value equal to the limit is accepted.
        if (!std::isfinite(out[i]) || std::fabs(out[i]) > limit)
            return std::nullopt;
    }
    return out;
}

bool previewIsNumberArray(const nlohmann::json& value)
{
    if (!value.is_array())
        return false;
    for (const auto& element : value)
        if (!element.is_number())
            return false;
    return true;
}

} // namespace

SpatialPreviewScene SpatialPreviewScene::build(const std::vector<nlohmann::json>& bodies, const nlohmann::json& goal)
{
    SpatialPreviewScene scene;
    for (const nlohmann::json& body : bodies) {
        if (!body.is_object())
            continue;
        Box box;
        const auto id = body.find("id");
        // Ids that aren't integers stay at 0, as do unsigned ones above INT64_MAX, which int64_t
        // can't hold.
        if (id != body.end() && id->is_number_integer()
            && !(id->is_number_unsigned() && id->get<uint64_t>() > uint64_t(INT64_MAX)))
            box.id = id->get<int64_t>();
        // Extents that are absent or not all numbers keep the default 0.25, but a number array of
        // the wrong size or out of range drops the body. So ["a", 1, 1] is drawn with the
        // defaults, while [] and [1, 0.005, 1] are not drawn.
        const auto extents = body.find("half_extents");
        if (extents != body.end() && previewIsNumberArray(*extents)) {
            if (extents->size() != 3)
                continue;
            bool drawable = true;
            for (size_t i = 0; i < 3; ++i) {
                const double half = (*extents)[i].get<double>();
                drawable = drawable && std::isfinite(half) && half >= kMinimumHalfExtent && half <= kMaximumHalfExtent;
                box.halfExtents[i] = half;
            }
            if (!drawable)
                continue;
        }
        // Unlike out-of-range extents, an unusable position doesn't drop the body; its box stays
        // at the origin.
        if (const auto position = body.find("position"); position != body.end())
            if (const auto place = previewVector3(*position, kMaximumCoordinate))
                box.position = *place;
        const auto mass = body.find("mass");
        box.dynamic = mass != body.end() && mass->is_number() && mass->get<double>() > 0;
        scene.boxes.push_back(box);
    }
    if (goal.is_object()) {
        const auto position = goal.find("position");
        const auto radius = goal.find("radius");
        if (position != goal.end() && radius != goal.end() && radius->is_number()) {
            const auto place = previewVector3(*position, kMaximumCoordinate);
            const double r = radius->get<double>();
            // The goal has no defaults to fall back on: an unusable position or radius means no
            // sphere at all.
            if (place && std::isfinite(r) && r > 0 && r <= kMaximumRadius)
                scene.goal = Goal {*place, r};
        }
    }
    return scene;
}

std::optional<SpatialPreviewScene::Pose> SpatialPreviewScene::pose(
    int64_t id, const std::vector<double>& position, const std::vector<double>& rotation)
{
    if (position.size() != 3 || rotation.size() != 4)
        return std::nullopt;
    Pose pose;
    pose.id = id;
    for (size_t i = 0; i < 3; ++i) {
        if (!std::isfinite(position[i]) || std::fabs(position[i]) > kMaximumCoordinate)
            return std::nullopt;
        pose.position[i] = position[i];
    }
    for (size_t i = 0; i < 4; ++i) {
        // The limit of 1.001 lets a component of 1.0005 through but not 1.01. Components are
        // tested one by one and stored without normalising.
        if (!std::isfinite(rotation[i]) || std::fabs(rotation[i]) > kMaximumRotationComponent)
            return std::nullopt;
        pose.rotation[i] = rotation[i];
    }
    return pose;
}

} // namespace Solvarin
