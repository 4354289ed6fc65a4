/*
 * Finds open spots for reflection captures and records them in a JSON manifest.
 * BuildReflectionProbeCaptures derives a world box and start points from each eligible visibility
 * cell and passes them through RelocateProbePosition, which measures the surroundings with physics
 * rays and steps away from close surfaces. The manifest functions come afterwards: one derives the
 * file path from the probe data's path, the other pairs captures with source paths by index, so
 * both lists must keep the same order.
 */
#include "Baking/ReflectionProbeCaptures.h"

#include "Baking/StaticLightingBakeInputs.h"
#include "Core/Files/AtomicFile.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Visibility/VisibilityCell.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"
#include "Scene/Transform.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

namespace Solvarin {

using Math::Vector3;
namespace fs = std::filesystem;

namespace {

// The order of the casts and of the tie-break.
const std::array<Vector3, 6>& probeDirections()
{
    // Opposite directions sit side by side, so entries 2k and 2k + 1 form one axis; the balance
    // step in RelocateProbePosition depends on these pairs.
    static const std::array<Vector3, 6> directions
        = {Vector3::Right, -Vector3::Right, Vector3::Up, -Vector3::Up, Vector3::Forward, -Vector3::Forward};
    return directions;
}

// Raises the upper bound to the lower one where a box is inverted, because std::clamp needs lo <=
// hi; such an axis collapses to lo.
Vector3 clampInto(const Vector3& p, const Vector3& lo, const Vector3& hi)
{
    return {std::clamp(p.x, lo.x, std::max(lo.x, hi.x)), std::clamp(p.y, lo.y, std::max(lo.y, hi.y)),
        std::clamp(p.z, lo.z, std::max(lo.z, hi.z))};
}

nlohmann::json triple(const Vector3& v)
{
    return nlohmann::json::array({static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)});
}

} // namespace

Vector3 RelocateProbePosition(const Scene* scene, const Vector3& position, const Vector3& boundsMin,
    const Vector3& boundsMax, float clearance, float searchDistance, float& validity)
{
    Vector3 p = clampInto(position, boundsMin, boundsMax);
    validity = 1.0f;
    const PhysicsWorld* world = scene ? scene->getPhysicsWorld() : nullptr;
    if (!world)
        return p;
    // Without a built world no ray or overlap runs: the six distances stay at reach, validity
    // comes out as 1 and the first move returns.
    const bool built = world->isInitialized();
    const float r = std::max(clearance, 0.08f);
    const float reach = std::max(searchDistance, 2.0f * r);
    const auto& directions = probeDirections();
    for (int move = 0; move < 4; ++move) {
        std::array<float, 6> free {};
        Vector3 push;
        float openness = 0.0f;
        for (size_t i = 0; i < directions.size(); ++i) {
            const Vector3& d = directions[i];
            float distance = reach;
            PhysicsRaycastHit hit;
            if (built && world->raycast(p + d * 0.02f, d, reach, hit, 0xFFFFFFFFu, false, nullptr))
                distance = hit.distance < 0.02f ? 0.02f : std::min(hit.distance, reach);
            free[i] = distance;
            // A side closer than r pushes the opposite way by what it lacks: with r = 0.25 and a
            // wall at 0.10 the push is 0.15. Equally close walls on both sides cancel out.
            if (distance < r)
                push -= d * (r - distance);
            openness += std::clamp(distance / reach, 0.0f, 1.0f);
        }
        openness = std::clamp(openness / 6.0f, 0.0f, 1.0f);
        float balance = 0.0f;
        for (size_t pair = 0; pair < 3; ++pair) {
            // Shorter over longer distance along one axis: 1 and 4 give 0.25, a point midway
            // between two walls gives 1.
            const float a = free[pair * 2], b = free[pair * 2 + 1];
            const float larger = std::max(a, b);
            if (larger > 1e-6f)
                balance += std::clamp(std::min(a, b) / larger, 0.0f, 1.0f);
        }
        balance /= 3.0f;
        // Openness 0.5 with balance 0.5 gives 0.5 * 0.65 = 0.325. The value describes p before
        // this move's push.
        validity = std::clamp(openness * (0.3f + 0.7f * balance), 0.04f, 1.0f);
        std::vector<PhysicsOverlapHit> overlaps;
        const uint32_t touching = built ? world->overlapSphere(p, 0.35f * r, overlaps, 0xFFFFFFFFu, false, nullptr) : 0;
        if (touching == 0 && push.lengthSquared() <= 1e-6f)
            return p;
        // The sphere touches something but no push remains, so p heads for the longest free side;
        // the strict comparison lets the earlier direction win a tie.
        if (push.lengthSquared() <= 1e-6f) {
            size_t widest = 0;
            for (size_t i = 1; i < free.size(); ++i)
                if (free[i] > free[widest])
                    widest = i;
            push = directions[widest] * r;
            validity *= 0.6f;
        }
        // push cannot be zero here, so the division is defined. A step is at most 0.75 * r, which
        // limits the four moves to 3 * r in total.
        const float length = push.length();
        const float step = std::clamp(length, 0.02f, 0.75f * r);
        p = clampInto(p + (push / length) * step, boundsMin, boundsMax);
    }
    return p;
}

std::vector<CyclesLightmapBaker::ReflectionProbeCapture> BuildReflectionProbeCaptures(const Scene* scene,
    const SceneStaticLightingSettings& settings, const Vector3& boundsMin, const Vector3& boundsMax)
{
    std::vector<CyclesLightmapBaker::ReflectionProbeCapture> captures;
    if (!settings.localReflectionProbes)
        return captures;
    const float spacing = std::clamp(settings.reflectionProbeMaxSpacing, 3.0f, 30.0f);
    const int perCell = std::clamp(settings.reflectionProbeMaxPerCell, 1, 3);
    // Entities are taken in scene order, so once the cap is reached the later cells get no
    // capture.
    constexpr size_t kMaxCaptures = 64;
    if (scene) {
        for (const auto& owned : scene->getEntities()) {
            const Entity* entity = owned.get();
            if (!IsBakeEligibleEntity(entity) || !entity->getTransform())
                continue;
            const VisibilityCell* cell = entity->getComponent<VisibilityCell>();
            if (!cell || !cell->isEnabled())
                continue;
            const Math::Matrix4x4& world = entity->getTransform()->getWorldMatrix();
            Vector3 lo(INFINITY, INFINITY, INFINITY), hi(-INFINITY, -INFINITY, -INFINITY);
            for (int corner = 0; corner < 8; ++corner) {
                // Bits 0, 1 and 2 of corner pick the side on x, y and z; a rotated cell thus gets
                // the axis-aligned box around its transformed corners.
                const Vector3 local(cell->center.x + (corner & 1 ? 0.5f : -0.5f) * cell->size.x,
                    cell->center.y + (corner & 2 ? 0.5f : -0.5f) * cell->size.y,
                    cell->center.z + (corner & 4 ? 0.5f : -0.5f) * cell->size.z);
                const Vector3 w = world.transformPointAffine(local);
                lo = Vector3::Min(lo, w);
                hi = Vector3::Max(hi, w);
            }
            const Vector3 e = hi - lo;
            const float horizontal = std::max(e.x, e.z);
            const auto& points = cell->reflectionCapturePositions;
            // A cell 14 long with spacing 6 asks for ceil(2.33) = 3 captures, cut to perCell.
            // Authored points replace this split, and those beyond perCell are dropped.
            const int count = points.empty()
                ? std::max(1, std::min(static_cast<int>(std::ceil(horizontal / spacing)), perCell))
                : std::min(static_cast<int>(points.size()), perCell);
            Vector3 inset;
            // The margin is 8 percent of the side: 3 gives 0.24, while 10 is held to 0.35. The
            // second limit serves thin boxes, where a side of 0.1 gets 0.04, so that lo + inset
            // cannot pass hi - inset.
            for (int a = 0; a < 3; ++a)
                inset[a] = std::min(std::clamp(e[a] * 0.08f, 0.08f, 0.35f), std::max(e[a] * 0.5f - 0.01f, 0.0f));
            const float search = std::clamp(0.3f * horizontal, 2.0f, 8.0f);
            for (int i = 0; i < count; ++i) {
                Vector3 start;
                if (points.empty()) {
                    start = world.transformPointAffine(cell->center);
                    // Captures sit in the middle of equal slices along the longer horizontal axis:
                    // two over 0 to 10 land at 2.5 and 7.5.
                    const float t = (static_cast<float>(i) + 0.5f) / static_cast<float>(count);
                    if (e.z <= e.x)
                        start.x = lo.x + e.x * t;
                    else
                        start.z = lo.z + e.z * t;
                } else {
                    start = world.transformPointAffine(points[static_cast<size_t>(i)]);
                }
                float validity = 1.0f;
                const Vector3 placed = RelocateProbePosition(scene, start, lo + inset, hi - inset, 0.25f, search, validity);
                // The inset box only limits the placement; the record keeps the full cell box.
                captures.push_back({placed, lo, hi});
                if (captures.size() == kMaxCaptures)
                    return captures;
            }
        }
    }
    if (captures.empty()) {
        float validity = 1.0f;
        const Vector3 centre = (boundsMin + boundsMax) * 0.5f;
        captures.push_back(
            {RelocateProbePosition(scene, centre, boundsMin, boundsMax, 0.25f, 5.0f, validity), boundsMin, boundsMax});
    }
    return captures;
}

std::string BuildReflectionProbeManifestPath(const std::string& probeDataPath)
{
    const fs::path path(probeDataPath);
    std::string stem = path.stem().string();
    constexpr std::string_view kSuffix = "_probes";
    // "Cave_probes.bin" leads to "Cave_reflection_probes.json"; a stem of just "_probes" ends up
    // empty and takes the fallback name below.
    if (stem.size() > 6 && stem.ends_with(kSuffix))
        stem.erase(stem.size() - kSuffix.size());
    if (stem.empty())
        stem = "Scene";
    return (path.parent_path().lexically_normal() / (stem + "_reflection_probes.json")).string();
}

bool WriteReflectionProbeManifest(const std::string& manifestPath,
    const std::vector<CyclesLightmapBaker::ReflectionProbeCapture>& captures, const std::vector<std::string>& sources,
    uint32_t faceResolution)
{
    // Both lists are read with one index, so unequal sizes are refused before anything on disk
    // changes.
    if (captures.empty() || captures.size() != sources.size() || manifestPath.empty())
        return false;
    const fs::path target(manifestPath);
    const fs::path folder = target.parent_path().lexically_normal();
    nlohmann::json list = nlohmann::json::array();
    for (size_t i = 0; i < captures.size(); ++i) {
        // Lexical only: the result must not depend on the working folder or on links.
        const fs::path relative = fs::path(sources[i]).lexically_normal().lexically_relative(folder);
        // The relative path is empty when, for example, the source is absolute and the folder is
        // not; the source then goes in as given. generic_string writes forward slashes on every
        // platform.
        list.push_back({{"position", triple(captures[i].position)}, {"boundsMin", triple(captures[i].boundsMin)},
            {"boundsMax", triple(captures[i].boundsMax)},
            {"source", relative.empty() ? sources[i] : relative.generic_string()}});
    }
    const nlohmann::json document = {{"magic", "SOLVARIN_REFLECTION_PROBES"}, {"version", 1},
        {"colorSpace", "linear_rec709"}, {"projection", "equirectangular"}, {"faceResolution", faceResolution},
        {"captures", std::move(list)}};
    std::error_code ec;
    if (!folder.empty()) {
        fs::create_directories(folder, ec);
        if (ec)
            return false;
    }
    return AtomicFile::write(target, document.dump(2));
}

} // namespace Solvarin
