/*
 * Turns a scene's static geometry and lights into a probe grid, bakes that grid with Cycles and
 * stores the result as one binary payload. Planning settles the box, probe positions, volumetric
 * sample points and reflection captures, and can fail before a baker job starts. Baking then runs
 * the jobs in turn, stops at the first failure, and touches the scene's settings only once the
 * payload is on disk. Grid points are produced with x fastest, then y, then z, and the parallel
 * arrays in the plan and the payload rely on that order.
 */
#include "Baking/ProbeVolumeBake.h"

#include "Baking/CyclesLightmapBaker.h"
#include "Baking/ReflectionProbeCaptures.h"
#include "Baking/StaticLightingBakeResults.h"
#include "Core/Files/AtomicFile.h"
#include "Physics/PhysicsWorld.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/SceneSettings.h"
#include "Scene/Transform.h"
#include "Serialization/ProjectPaths.h"
#include "Serialization/SceneCommands.h"
#include "Serialization/SceneSerializer.h"
#include "Serialization/StaticLighting/StaticLightingPaths.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

namespace Solvarin {

using Math::Vector3;
namespace fs = std::filesystem;

namespace {

// Shared by all volumes of one plan, not granted to each. At 96 payload bytes per sample the limit
// comes to 15,360,000 bytes.
constexpr uint32_t kMaxVolumetricSamples = 160000;

struct Box {
    Vector3 min;
    Vector3 max;
};

// A gap of up to `grow` on every axis still counts as touching. With grow 1, boxes ending at x = 2
// and starting at x = 2.8 touch if y and z agree too; a start at 3.1 does not.
bool boxesTouch(const Box& a, const Box& b, float grow)
{
    return a.min.x <= b.max.x + grow && a.max.x >= b.min.x - grow && a.min.y <= b.max.y + grow
        && a.max.y >= b.min.y - grow && a.min.z <= b.max.z + grow && a.max.z >= b.min.z - grow;
}

Box unite(const Box& a, const Box& b)
{
    return {Vector3::Min(a.min, b.min), Vector3::Max(a.max, b.max)};
}

// Returns nothing when no eligible static mesh exists, which the planner takes as having no bounds
// at all. Skinned meshes are left out even when they are marked static.
std::optional<Box> staticBounds(const Scene& scene)
{
    std::optional<Box> bounds;
    for (const auto& owned : scene.getEntities()) {
        const Entity* entity = owned.get();
        if (!IsBakeEligibleEntity(entity) || entity->getComponent<SkinnedMeshRenderer>())
            continue;
        const MeshRenderer* renderer = entity->getComponent<MeshRenderer>();
        if (!renderer || !renderer->getStaticLighting().staticGeometry)
            continue;
        const auto& mesh = renderer->getMesh();
        if (!mesh || mesh->vertices.empty() || mesh->indices.size() < 3)
            continue;
        const Math::Matrix4x4 world
            = entity->getTransform() ? entity->getTransform()->getWorldMatrix() : Math::Matrix4x4();
        Box box;
        // The local box is carried to world space as a box, so no vertex is visited; the result
        // encloses the mesh but can be looser than its true extent.
        world.transformAABB(mesh->bounds.min, mesh->bounds.max, box.min, box.max);
        bounds = bounds ? unite(*bounds, box) : box;
    }
    if (bounds) {
        for (int a = 0; a < 3; ++a) {
            // Padding is 5% of the axis on each side, at least 0.75. An axis of 40 grows by 2 per
            // side, one of 10 by 0.75 rather than 0.5, and a flat floor still gets a box 1.5
            // thick.
            const float grow = std::max(0.05f * (bounds->max[a] - bounds->min[a]), 0.75f);
            bounds->min[a] -= grow;
            bounds->max[a] += grow;
        }
    }
    return bounds;
}

// Both ends of the range are included: low 0, extent 10 and count 5 give 0, 2.5, 5, 7.5 and 10. A
// count of one gives the middle, which also avoids dividing by zero.
float gridCoordinate(float low, float extent, int count, int i)
{
    return low + extent * (count < 2 ? 0.5f : static_cast<float>(i) / static_cast<float>(count - 1));
}

// Gives each baked volumetric light a box clipped to the probe box, then joins boxes lying within
// 1 unit of each other, so that nearby lights share one sample field. Directional lights are
// skipped, as they have no range to bound a box.
std::vector<Box> volumetricBoxes(const Scene& scene, const Box& probeBox)
{
    std::vector<Box> boxes;
    for (const auto& owned : scene.getEntities()) {
        const Entity* entity = owned.get();
        if (!IsBakeEligibleEntity(entity) || !entity->getTransform())
            continue;
        const Light* light = entity->getComponent<Light>();
        // The intensity test is written as a negated "greater than" so that NaN is rejected along
        // with zero and negative values.
        if (!light || !light->isEnabled() || !light->volumetric || !light->contributeToStaticBake
            || light->mobility != 0 || light->type == Light::Type::Directional || light->runtimeSuppressed
            || !(light->intensity > 0.0001f))
            continue;
        const float r = std::max(light->range, 0.5f);
        Vector3 centre = BakeEntityWorldPosition(*entity);
        float half = r;
        const int type = static_cast<int>(light->type);
        // These types get a smaller box pushed along the light's local -Z axis. With range 10 the
        // centre moves 2.8 forward and the half size is 7.8, so along an axis-aligned direction
        // the box runs from 5 behind the light to 10.6 ahead.
        if (type >= 2 && type <= 4) {
            const Vector3 forward
                = (entity->getTransform()->getRotation() * Vector3(0.0f, 0.0f, -1.0f)).normalized();
            centre += forward * (0.28f * r);
            half = 0.78f * r;
        }
        Box box {Vector3::Max(centre - Vector3(half, half, half), probeBox.min),
            Vector3::Min(centre + Vector3(half, half, half), probeBox.max)};
        const Vector3 e = box.max - box.min;
        // Clipping leaves a negative size when the light's box lies outside the probe box, so this
        // test drops those as well as slivers too thin to sample.
        if (e.x <= 0.25f || e.y <= 0.25f || e.z <= 0.25f)
            continue;
        // Only the first touching box absorbs the new one. The grown box may now reach others,
        // which the loop below settles.
        auto it = std::find_if(boxes.begin(), boxes.end(), [&](const Box& b) { return boxesTouch(b, box, 1.0f); });
        if (it != boxes.end())
            *it = unite(*it, box);
        else
            boxes.push_back(box);
    }
    // Each merge restarts the search, because the erase shifts the indices and the larger box may
    // touch one already passed over. Every merge removes a box, so the loop ends, and it ends with
    // no two boxes within 1 unit of each other.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < boxes.size() && !merged; ++i) {
            for (size_t j = i + 1; j < boxes.size(); ++j) {
                if (boxesTouch(boxes[i], boxes[j], 1.0f)) {
                    boxes[i] = unite(boxes[i], boxes[j]);
                    boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                    break;
                }
            }
        }
    }
    return boxes;
}

// Appends the value in the machine's own byte order; no swap is made, so the payload's integers
// and floats follow the platform that baked it.
void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    uint8_t bytes[4];
    std::memcpy(bytes, &v, 4);
    out.insert(out.end(), bytes, bytes + 4);
}

void putF32(std::vector<uint8_t>& out, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    putU32(out, bits);
}

void putVector(std::vector<uint8_t>& out, const Vector3& v)
{
    putF32(out, v.x);
    putF32(out, v.y);
    putF32(out, v.z);
}

void reportBakerFailure(const CyclesLightmapBakeResult& result, const char* fallback)
{
    std::fprintf(stderr, "[StaticLighting] %s\n", result.message.empty() ? fallback : result.message.c_str());
}

} // namespace

// Flushing comes first so that queued bodies exist before they are synced. During play only the
// queue is flushed, because the simulation owns the body positions then.
void PrepareBakePhysics(Scene* scene)
{
    PhysicsWorld* world = scene ? scene->getPhysicsWorld() : nullptr;
    if (!world || !world->isInitialized())
        return;
    world->flushPending();
    if (!SceneManager::getInstance().isPlaying()) {
        world->syncEditorBodies();
        // A changed scale queues a rebuild instead of moving the body.
        world->flushPending();
    }
}

// The name comes from the scene file, then the scene's own name, then "Scene". For example "Level
// 1.v2.scene" has the stem "Level 1.v2" and yields "Level_1_v2_probes.bin".
std::string BuildProbePayloadPath(const Scene& scene, const std::string& scenePath, const std::string& outputDirectory)
{
    const std::string folder = StaticLightingPaths::confinedFolder(SceneSerialization::GetProjectRootPath(),
        outputDirectory.empty() ? std::string(StaticLightingPaths::kDefaultFolder) : outputDirectory,
        "outputDirectory");
    if (folder.empty())
        return {};
    std::string stem = scenePath.empty() ? scene.getName() : fs::path(scenePath).stem().string();
    if (stem.empty())
        stem = "Scene";
    // The cast matters: `isalnum` is undefined for negative values, which a plain char can hold
    // for non-ASCII bytes. Each such byte is judged by itself, so one UTF-8 character can become
    // several underscores.
    for (char& c : stem)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            c = '_';
    return (fs::path(folder) / (stem + "_probes.bin")).lexically_normal().string();
}

// Starts by clearing `plan`, and a false return can leave it partly filled, so callers must not
// use it then. It also has a side effect on the scene: the physics bodies are brought up to date
// for the rays below.
bool PlanProbeVolume(Scene* scene, const std::string& scenePath, const SceneSettings& settings, ProbeVolumePlan& plan)
{
    plan = {};
    const SceneStaticLightingSettings& sl = settings.staticLighting;
    if (!scene || !sl.probeVolume)
        return false;
    // The clamps bound the grid at 32 x 16 x 32, or 16,384 probes, and guarantee at least one
    // probe per axis.
    const int counts[3] = {std::clamp(sl.probeCountX, 1, 32), std::clamp(sl.probeCountY, 1, 16),
        std::clamp(sl.probeCountZ, 1, 32)};
    std::copy(std::begin(counts), std::end(counts), plan.counts.begin());
    plan.samples = std::clamp(sl.probeSamples, 8, 256);

    Box box;
    // Configured bounds count only if every axis is longer than 0.1. An unset, inverted or flat
    // box falls back to the bounds of the static geometry.
    const Vector3 configured = sl.probeBoundsMax - sl.probeBoundsMin;
    if (configured.x > 0.1f && configured.y > 0.1f && configured.z > 0.1f) {
        box = {sl.probeBoundsMin, sl.probeBoundsMax};
    } else if (const std::optional<Box> bounds = staticBounds(*scene)) {
        box = *bounds;
    } else {
        return false;
    }
    plan.boundsMin = box.min;
    plan.boundsMax = box.max;
    const Vector3 extent = box.max - box.min;
    float smallest = INFINITY, largest = 0.0f;
    for (int a = 0; a < 3; ++a) {
        // Extents of 10, 4 and 20 with counts 5, 3 and 9 give spacings of 2.5, 2 and 2.5. The
        // radius below is then 2 * 0.3 = 0.6 and the search distance 2.5 * 1.75 = 4.375. An axis
        // with one probe uses its whole extent as spacing.
        const float e = std::max(extent[a], 0.5f);
        const float spacing = counts[a] > 1 ? e / static_cast<float>(counts[a] - 1) : e;
        smallest = std::min(smallest, spacing);
        largest = std::max(largest, spacing);
    }
    const float radius = std::max(std::max(smallest, 0.25f) * 0.3f, 0.12f);
    const float search = std::max(largest * 1.75f, 1.5f);
    plan.search = search;
    plan.payloadPath = BuildProbePayloadPath(*scene, scenePath, sl.outputDirectory);
    if (plan.payloadPath.empty())
        return false;

    PrepareBakePhysics(scene);
    const PhysicsWorld* world = scene->getPhysicsWorld();
    // This order is also the order of the six distances in each payload record. Note that -Z comes
    // before +Z, unlike the other two axes.
    static const Vector3 kFreeAxes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}};
    const size_t probeCount = size_t(counts[0]) * counts[1] * counts[2];
    plan.positions.reserve(probeCount);
    for (int iz = 0; iz < counts[2]; ++iz) {
        for (int iy = 0; iy < counts[1]; ++iy) {
            for (int ix = 0; ix < counts[0]; ++ix) {
                const Vector3 at(gridCoordinate(box.min.x, extent.x, counts[0], ix),
                    gridCoordinate(box.min.y, extent.y, counts[1], iy),
                    gridCoordinate(box.min.z, extent.z, counts[2], iz));
                // Starts at full weight; the value held after the relocation is stored as the
                // probe's validity.
                float weight = 1.0f;
                const Vector3 placed = RelocateProbePosition(scene, at, box.min, box.max, radius, search, weight);
                plan.positions.push_back(placed);
                plan.validity.push_back(weight);
                for (const Vector3& axis : kFreeAxes) {
                    // A ray that hits nothing, or a scene without an initialised physics world,
                    // leaves the full search distance, meaning open space. Hits are kept between
                    // 0.02 and that distance, so no stored value is zero.
                    float distance = search;
                    PhysicsRaycastHit hit;
                    if (world && world->isInitialized()
                        && world->raycast(placed + axis * 0.02f, axis, search, hit, 0xFFFFFFFFu, false, nullptr))
                        distance = std::clamp(hit.distance, 0.02f, search);
                    plan.freeDistances.push_back(distance);
                }
            }
        }
    }

    for (const Box& volume : volumetricBoxes(*scene, box))
        plan.volumes.push_back({volume.min, volume.max});
    if (!plan.volumes.empty()) {
        const int quality = settings.fog.volumetricQuality;
        plan.volumetricSpacing = quality <= 0 ? 1.15f : (quality == 1 ? 0.85f : 0.65f);
        const float s = plan.volumetricSpacing;
        uint64_t total = 0;
        for (const auto& [low, high] : plan.volumes) {
            std::array<uint32_t, 4> n {};
            // Each axis gets 3 to 39 cells and one more point than cells. At spacing 0.85 an
            // extent of 10 gives 12 cells and 13 points; an extent of 60 stops at 39 cells, so its
            // real spacing widens to about 1.54.
            for (int a = 0; a < 3; ++a)
                n[a] = static_cast<uint32_t>(std::clamp(static_cast<int>(std::ceil((high[a] - low[a]) / s)), 3, 39)) + 1;
            // Holds the index of this volume's first sample, so it must be taken before the total
            // grows. After a first volume of 4 x 4 x 4 points the second one starts at 64.
            n[3] = static_cast<uint32_t>(total);
            total += uint64_t(n[0]) * n[1] * n[2];
            // Checked before this volume's points are created. One volume holds at most 40 x 40 x
            // 40 = 64,000 points, so two always fit while three full ones fail the whole plan
            // instead of being cut short.
            if (total > kMaxVolumetricSamples) {
                std::fprintf(stderr, "[StaticLighting] Baked volumetric field exceeds %u samples\n",
                    kMaxVolumetricSamples);
                return false;
            }
            const Vector3 e = high - low;
            for (uint32_t iz = 0; iz < n[2]; ++iz)
                for (uint32_t iy = 0; iy < n[1]; ++iy)
                    for (uint32_t ix = 0; ix < n[0]; ++ix)
                        plan.volumetricPoints.emplace_back(gridCoordinate(low.x, e.x, int(n[0]), int(ix)),
                            gridCoordinate(low.y, e.y, int(n[1]), int(iy)), gridCoordinate(low.z, e.z, int(n[2]), int(iz)));
            plan.volumeCounts.push_back(n);
        }
        const fs::path payload(plan.payloadPath);
        // The subfolder keeps this job's path apart from that of the probe grid, which is baked
        // under the payload path itself.
        plan.volumetricPath = (payload.parent_path() / ".volumetric" / payload.filename()).string();
        // The quality level sets a ceiling that the scene's sample setting can only lower: 32
        // samples stay 32, while 256 become 64 or 96.
        plan.volumetricSamples = std::min(quality < 2 ? 64 : 96, plan.samples);
    }
    if (sl.localReflectionProbes)
        plan.captures = BuildReflectionProbeCaptures(scene, sl, box.min, box.max);
    return true;
}

bool BakeProbeVolume(Scene* scene, const std::string& scenePath, const SceneSettings& settings,
    const std::vector<BakedDirectLight>&, const std::vector<EmissiveTriangleSurface>&)
{
    const SceneStaticLightingSettings& sl = settings.staticLighting;
    ProbeVolumePlan plan;
    if (!PlanProbeVolume(scene, scenePath, settings, plan))
        return false;
    const std::array<int, 3>& counts = plan.counts;
    const int samples = plan.samples;
    const Box box {plan.boundsMin, plan.boundsMax};
    const float search = plan.search;
    const std::string& payloadPath = plan.payloadPath;
    const std::vector<Vector3>& positions = plan.positions;
    const std::vector<float>& validity = plan.validity;
    const std::vector<float>& freeDistances = plan.freeDistances;
    const size_t probeCount = positions.size();

    std::vector<ProbeLighting> lighting;
    const CyclesLightmapBakeResult probes
        = CyclesLightmapBaker::BakeProbeLighting(scene, positions, payloadPath, lighting, 0);
    // The size is checked as well as the status because the payload loop reads one lighting entry
    // for every probe position.
    if (probes.status != CyclesLightmapBakeResult::Succeeded || lighting.size() != probeCount) {
        reportBakerFailure(probes, "Cycles probe lighting bake failed");
        return false;
    }

    std::vector<Box> volumes;
    for (const auto& [low, high] : plan.volumes)
        volumes.push_back({low, high});
    const std::vector<std::array<uint32_t, 4>>& volumeCounts = plan.volumeCounts;
    std::vector<ProbeLighting> volumetric;
    if (!volumes.empty()) {
        const std::vector<Vector3>& points = plan.volumetricPoints;
        const CyclesLightmapBakeResult field = CyclesLightmapBaker::BakeProbeLighting(
            scene, points, plan.volumetricPath, volumetric, plan.volumetricSamples);
        if (field.status != CyclesLightmapBakeResult::Succeeded || volumetric.size() != points.size()) {
            reportBakerFailure(field, "Cycles local volumetric radiance bake failed");
            return false;
        }
        std::printf("[StaticLighting] Cycles local volumetric volumes=%zu samples=%zu spacing=%g\n", volumes.size(),
            points.size(), static_cast<double>(plan.volumetricSpacing));
    }

    // Stays empty when local reflection probes are off, and is stored that way at the end, which
    // clears a path left by an earlier bake.
    std::string reflectionManifest;
    if (sl.localReflectionProbes) {
        const auto& captures = plan.captures;
        std::vector<std::string> panoramas;
        const CyclesLightmapBakeResult reflections
            = CyclesLightmapBaker::BakeReflectionPanoramas(scene, captures, payloadPath, panoramas);
        if (reflections.status != CyclesLightmapBakeResult::Succeeded) {
            reportBakerFailure(reflections, "Cycles reflection panorama bake failed");
            return false;
        }
        reflectionManifest = BuildReflectionProbeManifestPath(payloadPath);
        if (!WriteReflectionProbeManifest(reflectionManifest, captures, panoramas,
                static_cast<uint32_t>(std::clamp(sl.reflectionProbeResolution, 64, 1024)))) {
            std::fprintf(stderr, "[StaticLighting] Unable to publish reflection probe manifest\n");
            return false;
        }
        std::printf("[StaticLighting] Cycles reflection probes=%zu manifest='%s'\n", captures.size(),
            reflectionManifest.c_str());
    }

    std::vector<uint8_t> bytes;
    // The terms are the 44-byte header, the probe records, the 16-byte volumetric header, 40 bytes
    // per volume (two corners and four integers) and 96 per sample (six colours of four floats).
    // This only reserves memory; the appends below decide the real layout.
    bytes.reserve(44 + probeCount * kProbeRecordBytes + 16 + volumes.size() * 40 + volumetric.size() * 96);
    bytes.insert(bytes.end(), {'S', 'P', 'R', 'B'});
    putU32(bytes, kProbePayloadVersion);
    for (int count : counts)
        putU32(bytes, static_cast<uint32_t>(count));
    putVector(bytes, box.min);
    putVector(bytes, box.max);
    // A record is the probe's colours, each padded to four floats, then 48 bytes: position and
    // validity, six free distances, the search distance and a zero. A change here changes the
    // format, so the version constant and record size must follow.
    for (size_t i = 0; i < probeCount; ++i) {
        for (const Vector3& c : lighting[i].colors) {
            putVector(bytes, c);
            putF32(bytes, 1.0f);
        }
        putVector(bytes, positions[i]);
        putF32(bytes, validity[i]);
        for (int a = 0; a < 6; ++a)
            putF32(bytes, freeDistances[i * 6 + a]);
        putF32(bytes, search);
        putF32(bytes, 0.0f);
    }
    // Written even without volumes; both counts are then zero and the payload ends after these 16
    // bytes.
    bytes.insert(bytes.end(), {'S', 'V', 'O', 'L'});
    putU32(bytes, 1);
    putU32(bytes, static_cast<uint32_t>(volumes.size()));
    putU32(bytes, static_cast<uint32_t>(volumetric.size()));
    for (size_t v = 0; v < volumes.size(); ++v) {
        putVector(bytes, volumes[v].min);
        putVector(bytes, volumes[v].max);
        // Three point counts, then the first sample index, which refers to the sample list written
        // after all the volume entries.
        for (uint32_t n : volumeCounts[v])
            putU32(bytes, n);
    }
    for (const ProbeLighting& sample : volumetric) {
        // Absolute values keep negative and positive components from cancelling out. One NaN or
        // infinity makes the sum non-finite, so such a sample gets weight 0, as does a black one;
        // the rest get 1.
        float magnitude = 0.0f;
        for (int k = 0; k < 6; ++k)
            magnitude += std::fabs(sample.colors[k].x) + std::fabs(sample.colors[k].y) + std::fabs(sample.colors[k].z);
        const float w = std::isfinite(magnitude) && magnitude > 1e-8f ? 1.0f : 0.0f;
        for (int k = 0; k < 6; ++k) {
            putVector(bytes, sample.colors[k]);
            putF32(bytes, w);
        }
    }
    std::error_code ec;
    // The error-code overload keeps a folder error from throwing; whether the bake goes on depends
    // on the write that follows.
    fs::create_directories(fs::path(payloadPath).parent_path(), ec);
    if (!AtomicFile::write(payloadPath, std::span<const uint8_t>(bytes)))
        return false;

    // Records the values actually used, so a requested count of 100 along x is stored as 32. The
    // bounds are stored too, so a later bake from these settings takes them as configured and no
    // longer derives them from the geometry.
    SceneStaticLightingSettings& out = scene->getSettings().staticLighting;
    out.probeVolume = true;
    out.probeCountX = counts[0];
    out.probeCountY = counts[1];
    out.probeCountZ = counts[2];
    out.probeSamples = samples;
    out.probeBoundsMin = box.min;
    out.probeBoundsMax = box.max;
    out.probeDataPath = payloadPath;
    out.reflectionProbeDataPath = reflectionManifest;
    return true;
}

StaticProbeBakeResult SceneCommands::bakeStaticProbes(Scene* scene, const std::string& scenePath)
{
    StaticProbeBakeResult result;
    if (!scene) {
        result.message = "No active scene";
        return result;
    }
    // A copy, because the bake writes its results into the scene's own settings while still
    // holding this one by reference.
    const SceneSettings settings = scene->getSettings();
    if (!settings.staticLighting.probeVolume) {
        result.message = "Probe volume is disabled";
        return result;
    }
    if (!BakeProbeVolume(scene, scenePath, settings)) {
        result.message = "Cycles probe/reflection bake failed";
        return result;
    }
    // Runs after the bake so that the saved manifest can pick up the new settings. If it fails,
    // the payload and the updated settings stay in place and only the result reports the problem.
    if (!SceneSerializer::SaveStaticLightingManifest(scene, scenePath)) {
        result.message = "Probe bake completed, but the lighting manifest could not be refreshed";
        return result;
    }
    // Read again from the scene, since the local copy still holds the counts from before clamping.
    const SceneStaticLightingSettings& sl = scene->getSettings().staticLighting;
    result.succeeded = true;
    result.message = "Cycles probe/reflection bake completed";
    result.probeCount = static_cast<uint32_t>(std::max(sl.probeCountX, 1)) * static_cast<uint32_t>(std::max(sl.probeCountY, 1))
        * static_cast<uint32_t>(std::max(sl.probeCountZ, 1));
    return result;
}

} // namespace Solvarin
