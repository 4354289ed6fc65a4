/*
 * Turns a scene into jobs for an external Cycles worker, runs them and reads the packed probe
 * result back. The Prepare functions gather the static renderers, write the shared scene contract,
 * build a JSON document (with binary payloads for atlases and probes) and end in publishJob, which
 * chooses between reuse and a fresh bake. RunCyclesJob starts the worker on such a job and judges
 * the output; ReadPreparedCyclesJob rebuilds a job from its file. What links one step to the next
 * lies on disk: job text, payloads and EXR. The Prepare and Read functions return an empty text on
 * success.
 */
#include "Baking/CyclesBakeJobs.h"

#include "Baking/BakePayloadFiles.h"
#include "Core/EnvironmentSwitches.h"
#include "Core/Json/JsonDocument.h"
#include "Core/Json/JsonInteger.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"
#include "Serialization/StaticLighting/StaticLightingManifest.h"
#include "Serialization/StaticLighting/StaticLightingPaths.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <system_error>

namespace Solvarin {

namespace fs = std::filesystem;
using Math::Vector2;
using Math::Vector3;
using nlohmann::json;

namespace {

// The probe target is no atlas: a fixed index the baker never sees elsewhere (0x80000025).
constexpr int32_t kProbeTargetIndex = -2147483611;
// Room for 256 blocks of 4 texels in a row. The 256 in PackedProbeAtlasHeight, PrepareProbeJob and
// ReadPackedProbeLighting follows from it, so they must change together.
constexpr int32_t kProbeAtlasWidth = 1024;
// At this height the atlas has 4096 rows of 256 blocks, enough for 174762 probes with six blocks
// each.
constexpr int32_t kMaxProbeAtlasHeight = 16384;

// Normalising removes "." and "..", which the element-wise comparisons below depend on. If the
// absolute form cannot be found, the path is kept as given.
fs::path absoluteNormal(const fs::path& path)
{
    if (path.has_root_directory())
        return path.lexically_normal();
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return (ec ? path : absolute).lexically_normal();
}

// The name a job gives `path`: relative to its folder, so that the job keeps its meaning wherever the
// folder holding `.cycles` (the job's root) is moved.
std::string jobName(const fs::path& path, const fs::path& jobFolder)
{
    return path.lexically_relative(jobFolder).string();
}

// True when `path` lies inside the job root `root`, as the baker requires of every name.
bool insideJobRoot(const fs::path& path, const fs::path& root)
{
    // Relative to /a, the path /a/b gives "b" and passes, /c gives "../c" and fails, and /a itself
    // gives "." and fails too: the root does not count as inside itself.
    const fs::path inside = path.lexically_relative(root);
    return !inside.empty() && inside != "." && *inside.begin() != "..";
}

// The deepest folder holding both `a` and `b` (absolute, normal).
fs::path commonFolder(const fs::path& a, const fs::path& b)
{
    fs::path common;
    // Compares whole names, not characters, so /x/bake and /x/baker share only /x.
    for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end() && *i == *j; ++i, ++j)
        common /= *i;
    return common;
}

// The first symbolic link on the way from `root` down `inside` (normal, inside it), or empty.
fs::path firstLinkBelow(const fs::path& root, const fs::path& inside)
{
    fs::path reached = root;
    for (const fs::path& name : inside) {
        reached /= name;
        std::error_code ec;
        // symlink_status describes the link itself; a plain status call would follow it and never
        // report one.
        const fs::file_status status = fs::symlink_status(reached, ec);
        if (fs::is_symlink(status))
            return reached;
        // Nothing can lie below a name that does not exist, so the walk ends here. An output that
        // is still to be written therefore passes.
        if (ec || !fs::exists(status))
            break;
    }
    return {};
}

// The six target payloads of a lightmap or probe job, written in their order, with their keys.
struct TargetPayloads {
    std::vector<float> triangles;
    std::vector<uint32_t> materials;
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> surfaceUVs;
    std::vector<uint32_t> indices;

    // Stops at the first payload that cannot be written; files published before it stay. Because
    // the digests go into the document, a changed payload changes the job text, and publishJob
    // then refuses to reuse the old output.
    bool write(const fs::path& folder, json& document) const
    {
        json hashes = json::object();
        std::string hash;
        const auto put = [&](const char* key, const char* file, const auto& values) {
            if (!WritePayloadArray(folder / file, values, hash))
                return false;
            document[key] = file;
            hashes[key] = hash;
            return true;
        };
        if (!put("triangleData", "triangles.f32", triangles) || !put("targetMaterialData", "target_materials.u32", materials)
            || !put("targetPositionData", "target_positions.f32", positions)
            || !put("targetNormalData", "target_normals.f32", normals)
            || !put("targetSurfaceUVData", "target_surface_uvs.f32", surfaceUVs)
            || !put("targetIndexData", "target_indices.u32", indices))
            return false;
        document["payloadHashes"] = std::move(hashes);
        return true;
    }
};

void pushVector(std::vector<float>& out, const Vector3& v)
{
    out.insert(out.end(), {v.x, v.y, v.z});
}

// The job document as text: two-space indentation, sorted keys, no newline at the end.
std::string serialise(const json& document)
{
    return document.dump(2);
}

// A writer killed while it wrote (a task on a node lost mid-bake) leaves its temporary,
// "<output>.<host>-<pid>-<salt>-<call>.tmp.exr", beside the output. A reused output is
// whole, so what its earlier writers left goes.
void removeLeftTemporaries(const fs::path& output)
{
    const std::string prefix = output.filename().string() + ".";
    const std::string suffix = ".tmp.exr";
    std::vector<fs::path> left;
    std::error_code ec;
    // Paths are collected first and removed after the loop, because deleting entries during the
    // iteration leaves it open what the iterator still reports. Errors are ignored: a leftover
    // does not spoil the reused output.
    for (fs::directory_iterator it(output.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The name must be longer than prefix and suffix together, so that they cannot overlap.
        // For output "a.exr", the name "a.exr.tmp.exr" has 13 characters against 6 + 8 and is left
        // alone.
        if (name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0
            && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            left.push_back(it->path());
    }
    for (const fs::path& path : left)
        fs::remove(path, ec);
}

// Reuse or publication of a job whose payloads are written: an unchanged text
// beside a published EXR is reused; otherwise the stale EXR goes first and the
// text is published only after that, so a text on disk never sits beside an
// output it does not describe.
std::string publishJob(PreparedCyclesJob& job, const std::string& writeFailure, const std::string& removeFailure)
{
    try {
        job.text = serialise(job.document);
    } catch (const json::exception&) {
        // A path that is no UTF-8 has no JSON text.
        return writeFailure;
    }
    // The text holds the contract digest, and the payload digests where there are payloads, so
    // equal text stands for equal inputs and not just equal settings.
    if (ReadTextFile(job.jobPath) == job.text && IsPublishedExr(job.outputExr)) {
        job.reused = true;
        removeLeftTemporaries(job.outputExr);
        return {};
    }
    job.reused = false;
    std::error_code ec;
    // Looks at the name itself, so a link whose target is gone is found and removed as well. Only
    // an output that exists has to be removed successfully.
    const fs::file_status status = fs::symlink_status(job.outputExr, ec);
    if (!ec && fs::exists(status) && (!fs::remove(job.outputExr, ec) || ec))
        return removeFailure + ec.message();
    if (!WriteTextAtomically(job.jobPath, job.text))
        return writeFailure;
    return {};
}

bool parseAtlasSelection(const std::string& text, int32_t& index)
{
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    // from_chars stops at the first character it cannot use, so ptr must have reached the end:
    // "12x" is refused, as are " 3", "+3", "-1" and an empty text. Parsing into the wider type
    // lets the upper bound be checked before the cast.
    if (text.empty() || ec != std::errc() || ptr != end || value < 0 || value > 2147483647)
        return false;
    index = static_cast<int32_t>(value);
    return true;
}

bool receives(const MeshRenderer::StaticLightingData& data, int32_t atlas)
{
    if (!data.receiveGI)
        return false;
    // Sections take over from the mesh-wide index: once there are any, one section in the atlas is
    // enough and data.lightmapIndex is not looked at.
    if (data.sections.empty())
        return data.lightmapIndex == atlas;
    return std::any_of(data.sections.begin(), data.sections.end(),
        [&](const StaticLightingSection& s) { return s.lightmapIndex == atlas; });
}

std::string atlasText(int32_t index)
{
    return std::to_string(index);
}

// A capture index with at least three digits.
std::string captureText(size_t index)
{
    char number[24];
    std::snprintf(number, sizeof number, "%03zu", index);
    return number;
}

} // namespace

// Writes the contract once, then goes through the atlases in manifest order: find receivers, check
// the target mesh, write payloads, publish, hand the job to `sink`. The job lives for one turn of
// the loop, so a sink must copy or move what it keeps. A failure text, the sink's included, ends
// the walk, while jobs published before it stay on disk.
std::string PrepareLightmapJobs(Scene* scene, const StaticLightingManifest& manifest, LightmapJobsPlan& plan,
    const PreparedCyclesJobSink& sink)
{
    plan = {};
    if (!scene)
        return "No scene was provided to Cycles";
    plan.renderers = GatherStaticRenderers(scene);
    if (plan.renderers.empty())
        return "Cycles bake has no eligible static mesh renderers";
    // The first atlas with an output path decides where the contract goes, even when the switch
    // below selects another atlas, so the atlases share one contract.
    const auto first = std::find_if(manifest.atlases.begin(), manifest.atlases.end(),
        [](const StaticLightingAtlasRecord& a) { return !a.expectedLightmap.empty(); });
    if (first == manifest.atlases.end())
        return "Static lighting manifest has no EXR output path";
    const fs::path root = absoluteNormal(first->expectedLightmap).parent_path() / ".cycles";
    std::string error;
    if (!WriteCyclesSceneContract(scene, plan.renderers, root, plan.contract, error))
        return error.empty() ? "Unable to write the direct Cycles scene contract" : error;

    std::optional<int32_t> selected;
    // The switch narrows the run to one atlas and marks the plan as diagnostic. An index that no
    // atlas carries yields no job and no error here; requiredAtlases then stays 0.
    if (const EnvironmentSwitches::Value value = EnvironmentSwitches::get(&EnvironmentSwitches::cyclesBakeAtlas)) {
        int32_t index = 0;
        if (!parseAtlasSelection(*value, index))
            return "SOLVARIN_CYCLES_BAKE_ATLAS must be a non-negative atlas index";
        selected = index;
        plan.diagnostic = true;
    }

    const SceneStaticLightingSettings& settings = scene->getSettings().staticLighting;
    for (const StaticLightingAtlasRecord& atlas : manifest.atlases) {
        if (selected && atlas.index != *selected)
            continue;
        PreparedCyclesJob job;
        job.kind = CyclesJobKind::LightmapAtlas;
        job.index = atlas.index;
        for (const ExportRenderer& r : plan.renderers)
            if (receives(r.renderer->getStaticLighting(), atlas.index))
                job.receivers.push_back(r.renderer);
        // Tested before the output path, so an atlas that nothing uses may lack one without
        // failing the bake.
        if (job.receivers.empty())
            continue;
        ++plan.requiredAtlases;
        if (atlas.expectedLightmap.empty())
            return "Static lighting manifest has no EXR output path";
        job.outputExr = absoluteNormal(atlas.expectedLightmap);
        const fs::path folder = job.outputExr.parent_path() / ".cycles" / ("atlas_" + atlasText(atlas.index));
        job.jobPath = folder / "job.json";
        // Usually one folder; an atlas published elsewhere shares a folder further up with the contract.
        job.root = commonFolder(job.outputExr.parent_path(), plan.contract.path.parent_path().parent_path());

        const auto target = plan.contract.targets.find(atlas.index);
        const auto materialIds = plan.contract.targetMaterialIds.find(atlas.index);
        if (target == plan.contract.targets.end() || materialIds == plan.contract.targetMaterialIds.end())
            return "Cycles shared scene is missing target atlas " + atlasText(atlas.index);
        const ExportMesh& mesh = target->second;
        const std::vector<uint32_t>& ids = materialIds->second;
        // The payload loops below index positions, normals and surface UVs without further checks,
        // so each index must be valid for all three. Atlas UVs come per corner and material ids
        // per triangle: 12 indices need 12 atlas UVs and 4 ids.
        const bool surfaceUVsInRange = std::all_of(mesh.indices.begin(), mesh.indices.end(),
            [&](uint32_t i) { return i < mesh.surfaceUVs.size() && i < mesh.positions.size() && i < mesh.normals.size(); });
        if (mesh.indices.empty() || mesh.atlasUVs.size() != mesh.indices.size() || ids.size() != mesh.atlasUVs.size() / 3
            || !surfaceUVsInRange) {
            return "Cycles target atlas " + atlasText(atlas.index) + " contains invalid geometry or UV1 data (indices="
                + std::to_string(mesh.indices.size()) + ", atlasUVs=" + std::to_string(mesh.atlasUVs.size())
                + ", vertices=" + std::to_string(mesh.positions.size()) + ")";
        }

        json& document = job.document;
        document = json::object();
        document["magic"] = "SOLVARIN_CYCLES_BAKE";
        document["version"] = 6;
        document["sceneContract"] = jobName(plan.contract.path, folder);
        document["sceneContractHash"] = plan.contract.hash;
        document["bakeTarget"] = "solvarin_bake_target_" + atlasText(atlas.index);
        document["targetAtlasIndex"] = atlas.index;
        document["outputExr"] = jobName(job.outputExr, folder);
        document["device"] = "METAL";
        // The lower bounds turn zero or negative settings into the smallest usable job: one texel,
        // one sample, no bounces.
        document["width"] = std::max(atlas.width, 1);
        document["height"] = std::max(atlas.height, 1);
        document["samples"] = std::max(settings.samplesPerTexel, 1);
        document["maxBounces"] = std::max(settings.indirectBounces, 0);
        document["padding"] = std::max(settings.unwrapPadding, 1);
        document["bakeDirect"] = settings.bakeDirectLighting;
        document["denoise"] = settings.denoise;
        if (plan.contract.hash.empty())
            return "Unable to hash the direct Cycles scene contract";

        TargetPayloads payloads;
        const size_t triangles = mesh.atlasUVs.size() / 3;
        payloads.triangles.reserve(triangles * 6);
        const float width = static_cast<float>(std::max(atlas.width, 1));
        const float height = static_cast<float>(std::max(atlas.height, 1));
        for (size_t t = 0; t < triangles; ++t) {
            const Vector2* uv = &mesh.atlasUVs[t * 3];
            for (int k = 0; k < 3; ++k)
                payloads.triangles.insert(payloads.triangles.end(), {uv[k].x, uv[k].y});
            // a and b are two edges of the triangle measured in texels, and their cross product is
            // twice its area there. Triangles with a real area in the atlas are done at this
            // point; only collapsed ones are looked at further.
            const Vector2 a((uv[0].x - uv[2].x) * width, (uv[0].y - uv[2].y) * height);
            const Vector2 b((uv[1].x - uv[2].x) * width, (uv[1].y - uv[2].y) * height);
            if (std::fabs(a.x * b.y - a.y * b.x) > 1.1920929e-7f)
                continue;
            const Vector3& p0 = mesh.positions[mesh.indices[t * 3]];
            const Vector3& p1 = mesh.positions[mesh.indices[t * 3 + 1]];
            const Vector3& p2 = mesh.positions[mesh.indices[t * 3 + 2]];
            // The cross product's length is twice the area, so 4e-12 on its square means an area
            // of at most 1e-6. Such triangles are counted, not refused; RunCyclesJob mentions the
            // number when it reports collapsed UVs.
            if ((p1 - p0).cross(p2 - p0).lengthSquared() <= 4e-12f)
                ++job.zeroAreaCollapsedTriangles;
        }
        payloads.materials = ids;
        payloads.positions.reserve(mesh.positions.size() * 3);
        for (const Vector3& p : mesh.positions)
            pushVector(payloads.positions, p);
        payloads.normals.reserve(mesh.normals.size() * 3);
        for (const Vector3& n : mesh.normals)
            pushVector(payloads.normals, n);
        // Surface UVs are expanded to one pair per corner, whereas positions and normals stay per
        // vertex and are reached through the index payload.
        payloads.surfaceUVs.reserve(mesh.indices.size() * 2);
        for (uint32_t i : mesh.indices)
            payloads.surfaceUVs.insert(payloads.surfaceUVs.end(), {mesh.surfaceUVs[i].x, mesh.surfaceUVs[i].y});
        payloads.indices = mesh.indices;
        if (!payloads.write(folder, document))
            return "Unable to write compact Cycles bake triangle data";
        job.triangleCount = static_cast<uint32_t>(ids.size());
        document["triangleCount"] = job.triangleCount;
        document["targetVertexCount"] = static_cast<uint32_t>(mesh.positions.size());

        // The document must be complete by now: publishJob turns it into the text that decides on
        // reuse, so a field added later would reach neither the file nor the comparison.
        if (std::string failed = publishJob(job, "Unable to write the Cycles bake job",
                "Unable to invalidate stale Cycles atlas " + atlasText(atlas.index) + ": ");
            !failed.empty())
            return failed;
        if (std::string failed = sink(job); !failed.empty())
            return failed;
    }
    return {};
}

// A probe takes six blocks of 4 x 4 texels. 100 probes make 600 blocks, which need 3 block rows or
// 12 texels, and doubling from 4 gives 16. The loop ends once the limit is passed, and 0 tells the
// caller that the probes do not fit.
int32_t PackedProbeAtlasHeight(size_t probes)
{
    const uint64_t rows = 4 * ((uint64_t(probes) * 6 + 255) / 256);
    uint64_t height = 4;
    while (height < rows && height <= uint64_t(kMaxProbeAtlasHeight))
        height *= 2;
    return height > uint64_t(kMaxProbeAtlasHeight) ? 0 : static_cast<int32_t>(height);
}

// A given path wins; otherwise the file goes to the scene's output folder, or to the default one
// when that is empty. The probe and reflection jobs both place their folders beside the path
// returned here.
fs::path ProbeOutputPath(const Scene& scene, const std::string& outputPath)
{
    if (!outputPath.empty())
        return absoluteNormal(outputPath);
    const std::string& folder = scene.getSettings().staticLighting.outputDirectory;
    return absoluteNormal(fs::path(folder.empty() ? StaticLightingPaths::kDefaultFolder : folder) / "Scene_probes.bin");
}

// Bakes probes as if they were a lightmap: each one becomes six tiny triangles, one per axis
// direction, with a block of its own in the atlas. Triangle p * 6 + k fixes that block, and
// ReadPackedProbeLighting uses the same numbering, so the two must change together. atlasHeight is
// set only after the contract is written, and is 0 when the probes do not fit.
std::string PrepareProbeJob(Scene* scene, const std::vector<Vector3>& positions, const std::string& outputPath,
    int32_t samples, PreparedCyclesJob& job, int32_t& atlasHeight, CyclesSceneContract* contractOut)
{
    job = {};
    job.kind = CyclesJobKind::PackedProbes;
    if (!scene || positions.empty())
        return "Cycles probe bake has no scene or probe positions";
    const std::vector<ExportRenderer> renderers = GatherStaticRenderers(scene);
    if (renderers.empty())
        return "Cycles probe bake has no eligible static occluders";
    const fs::path output = ProbeOutputPath(*scene, outputPath);
    const fs::path contractFolder = output.parent_path() / ".cycles";
    const fs::path folder = contractFolder / "probe_irradiance";
    job.jobPath = folder / "diffuse_job.json";
    job.outputExr = folder / "probe_diffuse.exr";
    job.root = output.parent_path();

    CyclesSceneContract contract;
    std::string error;
    if (!WriteCyclesSceneContract(scene, renderers, contractFolder, contract, error))
        return error.empty() ? "Unable to write the Cycles probe scene contract" : error;

    const uint64_t triangles = uint64_t(positions.size()) * 6;
    atlasHeight = PackedProbeAtlasHeight(positions.size());
    if (atlasHeight == 0)
        return "Cycles probe grid exceeds the packed probe atlas limit";
    const float h = static_cast<float>(atlasHeight);

    // The position in this table becomes the slot in ProbeLighting::colors: +X, -X, +Y, -Y, then
    // -Z before +Z. Reordering it would send light to the wrong side of a probe.
    static const Vector3 kDirections[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}};
    TargetPayloads payloads;
    payloads.triangles.reserve(triangles * 6);
    // Probe triangles share material 0 and surface UV (0, 0). They share no vertices, so the
    // indices simply count up, three to a triangle.
    payloads.materials.assign(triangles, 0u);
    payloads.positions.reserve(triangles * 9);
    payloads.normals.reserve(triangles * 9);
    payloads.surfaceUVs.assign(triangles * 6, 0.0f);
    payloads.indices.resize(triangles * 3);
    for (uint32_t i = 0; i < payloads.indices.size(); ++i)
        payloads.indices[i] = i;
    for (size_t p = 0; p < positions.size(); ++p) {
        for (int k = 0; k < 6; ++k) {
            const uint64_t j = p * 6 + k;
            const Vector3& d = kDirections[k];
            // The reference must not be parallel to d, or the cross product would vanish: up
            // serves the X and Z directions, and X serves up and down.
            const Vector3 reference = std::fabs(d.y) < 0.9f ? Vector3(0, 1, 0) : Vector3(1, 0, 0);
            const Vector3 t = reference.cross(d).normalized();
            const Vector3 b = d.cross(t).normalized();
            // The triangle sits 0.02 units from the probe along d, with legs 0.006 long. Going
            // from the first corner along t and then along b makes its geometric normal point
            // along d, like the stored normals.
            const Vector3 c = positions[p] + d * 0.02f;
            pushVector(payloads.positions, c - t * 0.003f - b * 0.003f);
            pushVector(payloads.positions, c + t * 0.003f - b * 0.003f);
            pushVector(payloads.positions, c - t * 0.003f + b * 0.003f);
            for (int v = 0; v < 3; ++v)
                pushVector(payloads.normals, d);
            // Probe 50 in direction 0 is triangle 300: column 44 and block row 1, so x = 176 and y
            // = 4. The inset of 0.2 texels keeps the corners inside the block, away from the
            // neighbouring directions.
            const float x = static_cast<float>(4 * (j % 256));
            const float y = static_cast<float>(4 * (j / 256));
            payloads.triangles.insert(payloads.triangles.end(),
                {(x + 0.2f) / 1024.0f, (y + 0.2f) / h, (x + 4 - 0.2f) / 1024.0f, (y + 0.2f) / h, (x + 0.2f) / 1024.0f,
                    (y + 4 - 0.2f) / h});
        }
    }
    json& document = job.document;
    document = json::object();
    if (!payloads.write(folder, document))
        return "Unable to write the packed Cycles probe payload";
    if (contract.hash.empty())
        return "Unable to hash the Cycles probe scene contract";

    const SceneStaticLightingSettings& settings = scene->getSettings().staticLighting;
    document["magic"] = "SOLVARIN_CYCLES_BAKE";
    document["version"] = 6;
    document["sceneContract"] = jobName(contract.path, folder);
    document["sceneContractHash"] = contract.hash;
    document["bakeTarget"] = "solvarin_probe_irradiance_target";
    document["targetAtlasIndex"] = kProbeTargetIndex;
    document["outputExr"] = jobName(job.outputExr, folder);
    document["device"] = "METAL";
    document["width"] = kProbeAtlasWidth;
    document["height"] = atlasHeight;
    // A caller's count of 1 or more replaces the scene's, and the bounds apply to either: 0 with a
    // scene value of 4 gives 8, and 1000 gives 256.
    document["samples"] = std::clamp(samples >= 1 ? samples : settings.probeSamples, 8, 256);
    document["maxBounces"] = std::max(settings.indirectBounces, 0);
    document["padding"] = 0;
    document["bakeDirect"] = true;
    document["probeTarget"] = true;
    document["bakePass"] = "diffuse";
    document["probePassVersion"] = 2;
    document["denoise"] = false;
    job.triangleCount = static_cast<uint32_t>(triangles);
    document["triangleCount"] = job.triangleCount;
    document["targetVertexCount"] = static_cast<uint32_t>(triangles * 3);
    // Moved only here, after the document has taken the contract's path and hash. The caller
    // receives it even if publishing then fails.
    if (contractOut)
        *contractOut = std::move(contract);
    return publishJob(job, "Unable to write the Cycles packed probe job",
        "Unable to invalidate stale Cycles packed probe output: ");
}

// Builds the name from the probe output's stem: "Level.A_probes.bin" with index 7 gives
// "Level_A_probes_reflection_007.exr". The cast to unsigned char is needed because isalnum is
// undefined for negative values.
fs::path ReflectionPanoramaPath(const fs::path& output, size_t index)
{
    std::string stem = output.stem().string();
    for (char& c : stem)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            c = '_';
    if (stem.empty())
        stem = "Scene_probes";
    return output.parent_path() / (stem + "_reflection_" + captureText(index) + ".exr");
}

// Publishes one job per capture, all naming the same contract, and no payloads, since the camera
// position stands in the job text. With an unchanged contract, moving one capture alters only its
// own text, so the other panoramas remain reusable. As with atlases, a failure text from `sink`
// stops the walk.
std::string PrepareReflectionJobs(Scene* scene, const std::vector<CyclesLightmapBaker::ReflectionProbeCapture>& captures,
    const std::string& outputPath, const PreparedCyclesJobSink& sink, CyclesSceneContract* contractOut)
{
    if (!scene || captures.empty())
        return "Cycles reflection bake has no scene or capture positions";
    const std::vector<ExportRenderer> renderers = GatherStaticRenderers(scene);
    if (renderers.empty())
        return "Cycles reflection bake has no eligible static scene geometry";
    const fs::path output = ProbeOutputPath(*scene, outputPath);
    const fs::path contractFolder = output.parent_path() / ".cycles";
    const fs::path folder = contractFolder / "reflection_probes";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return "Unable to create Cycles reflection probe job directory: " + ec.message();
    CyclesSceneContract contract;
    std::string error;
    if (!WriteCyclesSceneContract(scene, renderers, contractFolder, contract, error))
        return error.empty() ? "Unable to write the Cycles reflection scene contract" : error;
    if (contract.hash.empty())
        return "Unable to hash the Cycles reflection scene contract";

    const SceneStaticLightingSettings& settings = scene->getSettings().staticLighting;
    const std::string relative = jobName(contract.path, folder);
    // A panorama is twice as wide as it is high: a setting of 2000 is held to 1024 and gives 2048
    // x 1024. Unlike the atlas and probe jobs, a panorama gets at least one bounce.
    const int32_t resolution = std::clamp(settings.reflectionProbeResolution, 64, 1024);
    const int32_t samples = std::clamp(settings.reflectionProbeSamples, 32, 512);
    const int32_t bounces = std::clamp(settings.indirectBounces, 1, 16);
    // Copied, not moved, because the loop below still reads the contract's hash.
    if (contractOut)
        *contractOut = contract;
    for (size_t i = 0; i < captures.size(); ++i) {
        PreparedCyclesJob job;
        job.kind = CyclesJobKind::ReflectionPanorama;
        job.index = static_cast<int32_t>(i);
        job.outputExr = ReflectionPanoramaPath(output, i);
        job.jobPath = folder / ("reflection_" + captureText(i) + ".json");
        job.root = output.parent_path();
        const Vector3& at = captures[i].position;
        job.document = {{"magic", "SOLVARIN_CYCLES_BAKE"}, {"version", 6}, {"jobType", "reflection_panorama"},
            {"sceneContract", relative}, {"sceneContractHash", contract.hash},
            {"outputExr", jobName(job.outputExr, folder)}, {"device", "METAL"}, {"width", 2 * resolution},
            {"height", resolution}, {"samples", samples}, {"maxBounces", bounces}, {"denoise", false},
            {"cameraPosition", {at.x, at.y, at.z}}, {"reflectionPassVersion", 2}};
        const std::string number = std::to_string(i);
        if (std::string failed = publishJob(job, "Unable to write Cycles reflection probe job " + number,
                "Unable to invalidate stale Cycles reflection panorama " + number + ": ");
            !failed.empty())
            return failed;
        if (std::string failed = sink(job); !failed.empty())
            return failed;
    }
    return {};
}

// Runs the worker, echoes its output under a header and then judges the result. Any finding goes
// into run.message, and a run is accepted exactly when that stays empty. Metrics are parsed for
// atlases and probes only; a panorama is judged by the run alone.
CyclesJobRun RunCyclesJob(const fs::path& worker, const PreparedCyclesJob& job)
{
    CyclesJobRun run;
    const char* label = job.kind == CyclesJobKind::LightmapAtlas
        ? "lightmap atlas"
        : (job.kind == CyclesJobKind::PackedProbes ? "packed diffuse probe pass" : "reflection panorama");
    run.status = RunWorkerWithRecovery(worker, job.jobPath, job.document, run.output, label, job.root);
    const std::string index = std::to_string(job.index);
    std::string header;
    switch (job.kind) {
    case CyclesJobKind::LightmapAtlas: header = "[CyclesLightmapBaker] Atlas " + index + "\n"; break;
    case CyclesJobKind::PackedProbes: header = "[CyclesLightmapBaker] Packed probe diffuse pass\n"; break;
    case CyclesJobKind::ReflectionPanorama: header = "[CyclesLightmapBaker] Reflection panorama " + index + "\n"; break;
    }
    // Written by length instead of through a format, so percent signs in the worker's output print
    // as they are.
    std::fwrite(header.data(), 1, header.size(), stdout);
    std::fwrite(run.output.data(), 1, run.output.size(), stdout);
    std::fflush(stdout);

    // An exit status of 0 is not enough: "ERROR:" anywhere in the output, or an output file
    // without the EXR magic, counts as a failed run too.
    const bool ran = run.status == 0 && run.output.find("ERROR:") == std::string::npos && IsPublishedExr(job.outputExr);
    const std::string detail = run.output.empty() ? std::string() : ": " + run.output;
    if (job.kind != CyclesJobKind::ReflectionPanorama)
        run.metrics = ParseWorkerBakeMetrics(run.output);
    switch (job.kind) {
    case CyclesJobKind::LightmapAtlas:
        // The order matters, since the first match gives the message. Zero-sample triangles reject
        // an atlas, whereas collapsed UV triangles alone are only reported and the atlas is kept.
        if (!ran)
            run.message = "Cycles failed while baking atlas " + index + detail;
        else if (run.metrics.coveredTexels < 1)
            run.message = "Cycles produced an atlas with zero covered texels: " + index;
        else if (run.metrics.zeroSampleTriangles != 0)
            run.message = "Cycles atlas " + index + " violated bake coverage invariants (zero-sample triangles="
                + std::to_string(run.metrics.zeroSampleTriangles)
                + ", degenerate UV triangles=" + std::to_string(run.metrics.degenerateUVTriangles) + ")";
        else if (run.metrics.degenerateUVTriangles != 0)
            std::printf("[CyclesLightmapBaker] Atlas %d ignored %d collapsed UV triangle(s); chart padding supplies "
                        "their fallback (%u also have zero-area source geometry).\n",
                job.index, run.metrics.degenerateUVTriangles, job.zeroAreaCollapsedTriangles);
        break;
    case CyclesJobKind::PackedProbes:
        // Stricter than for atlases: a probe direction rests on a single triangle, so one that
        // collapsed or got no samples would leave that direction without light.
        if (!ran || run.metrics.zeroSampleTriangles != 0 || run.metrics.degenerateUVTriangles != 0)
            run.message = "Cycles failed while baking packed probe diffuse" + detail;
        break;
    case CyclesJobKind::ReflectionPanorama:
        if (!ran)
            run.message = "Cycles failed while rendering reflection panorama " + index + detail;
        break;
    }
    run.accepted = run.message.empty();
    if (!run.accepted) {
        // Without its job text a rejected output is never reused; should the text
        // stay, the output goes instead.
        std::error_code ec;
        // remove reports no error for a file that is already gone, so the output is given up only
        // when the text could not be deleted.
        fs::remove(job.jobPath, ec);
        if (ec)
            fs::remove(job.outputExr, ec);
    }
    std::fflush(stdout);
    return run;
}

// Rebuilds a PreparedCyclesJob from its file, checking in turn the format, the paths, and then the
// kind and index. After a failure `job` may be partly filled, so callers must go by the returned
// text. Receivers and the zero-area count are not in the file and keep their defaults.
std::string ReadPreparedCyclesJob(const fs::path& jobPath, PreparedCyclesJob& job, const fs::path& root)
{
    job = {};
    job.jobPath = jobPath;
    job.text = ReadTextFile(jobPath);
    const std::string failure = "Not a Cycles bake job: " + jobPath.string();
    // ReadTextFile gives an empty text for a file that is missing, unreadable or too large; that
    // is no JSON document, so these cases end in the same failure.
    job.document = JsonDocument::parseOrDiscarded(job.text);
    if (job.document.is_discarded() || !job.document.is_object())
        return failure;
    // An integer field is refused with its reason before anything converts it.
    const auto integer = [&](const char* key, auto low, auto high, std::string& problem) {
        // The type of `low` chooses the result type, which is why triangleCount is asked for with
        // uint32_t(0).
        const auto field = DocumentValues::integerField<decltype(low)>(job.document, key, low, high);
        problem = field.problem;
        return field.value;
    };
    std::string problem;
    // The JSON library throws when at() misses a key or a value has the wrong type; the catch
    // below turns that into the ordinary failure text.
    try {
        if (job.document.value("magic", std::string()) != "SOLVARIN_CYCLES_BAKE")
            return failure;
        const int64_t version = integer("version", INT64_MIN, INT64_MAX, problem);
        if (!problem.empty())
            return failure + " (" + problem + ")";
        if (version != 6)
            return failure;
        // The run reads "device" as a text.
        if (job.document.contains("device") && !job.document["device"].is_string())
            return failure;
        // The job's names are relative to its folder and stay inside its root, links refused.
        std::error_code ec;
        const fs::path folder = fs::absolute(jobPath, ec).lexically_normal().parent_path();
        if (ec)
            return failure;
        // Without a given root it follows from the layout: a job in /bake/.cycles/atlas_3 has the
        // root /bake. A job whose folder is not directly below `.cycles` may use only its own
        // folder.
        if (!root.empty())
            job.root = fs::absolute(root, ec).lexically_normal();
        else
            job.root
                = folder.parent_path().filename() == ".cycles" ? folder.parent_path().parent_path() : folder;
        // A root written as "/bake/" ends in an empty element and would not equal or contain
        // `folder` as expected. Dropping that element gives "/bake"; a bare "/" is kept.
        if (!job.root.has_filename() && job.root != job.root.root_path())
            job.root = job.root.parent_path();
        if (ec || (folder != job.root && !insideJobRoot(folder, job.root)))
            return failure + " (the job lies outside its root folder " + job.root.string() + ")";
        for (const char* key : {"sceneContract", "outputExr"}) {
            const std::string name = job.document.at(key).get<std::string>();
            const fs::path relative(name);
            if (name.empty() || relative.has_root_directory())
                return failure + " (" + key + " must be a name relative to the job folder, not '" + name
                    + "')";
            // Joined and normalised before the test, so ".." is allowed as long as the result
            // stays inside. From /bake/.cycles/atlas_3 with root /bake, "../../a.exr" becomes
            // /bake/a.exr and passes, while "../../../a.exr" becomes /a.exr and is refused.
            const fs::path joined = (folder / relative).lexically_normal();
            if (!insideJobRoot(joined, job.root))
                return failure + " (" + key + " leads out of " + job.root.string() + ": " + name + ")";
            // The test above works on names alone and cannot see a link that leads elsewhere, so
            // the path is also walked on disk.
            if (const fs::path link = firstLinkBelow(job.root, joined.lexically_relative(job.root));
                !link.empty())
                return failure + " (" + key + " passes through a link: " + link.string() + ")";
        }
        // Built on jobPath as the caller gave it, so a relative job path yields a relative output
        // path.
        job.outputExr
            = (jobPath.parent_path() / job.document.at("outputExr").get<std::string>()).lexically_normal();
        if (job.document.value("jobType", std::string("lightmap")) == "reflection_panorama") {
            job.kind = CyclesJobKind::ReflectionPanorama;
            const std::string stem = jobPath.stem().string();
            // A panorama's document has no index, so the number ending the file name supplies it:
            // "reflection_012" gives 12. A name without digits at its end, or with a number too
            // large for int32_t, is refused.
            const size_t digits = stem.find_last_not_of("0123456789");
            const std::string number = digits == std::string::npos ? stem : stem.substr(digits + 1);
            int32_t index = 0;
            const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), index);
            if (number.empty() || ec != std::errc() || ptr != number.data() + number.size())
                return failure;
            job.index = index;
        } else {
            job.kind = job.document.value("probeTarget", false) ? CyclesJobKind::PackedProbes : CyclesJobKind::LightmapAtlas;
            const int32_t target = integer("targetAtlasIndex", INT32_MIN, INT32_MAX, problem);
            // Asked only when the first field was good, because each call of `integer` overwrites
            // `problem` and would hide the earlier reason.
            if (problem.empty())
                job.triangleCount = integer("triangleCount", uint32_t(0), UINT32_MAX, problem);
            if (!problem.empty())
                return failure + " (" + problem + ")";
            job.index = job.kind == CyclesJobKind::LightmapAtlas ? target : 0;
        }
    } catch (const json::exception&) {
        return failure;
    }
    return {};
}

// Averages the covered texels of each 4 x 4 block into one colour per probe and direction.
// positionCount and atlasHeight must belong to the same PrepareProbeJob call, since the loop takes
// its rows from the one and the image size from the other. On a returned failure `lighting` is
// empty, not half filled.
std::string ReadPackedProbeLighting(const fs::path& exr, size_t positionCount, int32_t atlasHeight,
    std::vector<ProbeLighting>& lighting)
{
    lighting.clear();
    const std::string failure = "Unable to read the Cycles packed probe EXR";
    std::vector<float> pixels;
    int width = 0, height = 0;
    try {
        Imf::InputFile file(exr.c_str());
        const Imath::Box2i window = file.header().dataWindow();
        width = window.max.x - window.min.x + 1;
        height = window.max.y - window.min.y + 1;
        // Compared before the buffer is allocated, so an image of another size costs no memory and
        // cannot shift the blocks.
        if (width != kProbeAtlasWidth || height != atlasHeight)
            return failure;
        pixels.assign(size_t(width) * height * 4, 0.0f);
        Imf::FrameBuffer frame;
        const char* names[4] = {"R", "G", "B", "A"};
        // OpenEXR finds a pixel at base + x * 16 + y * width * 16 using data-window coordinates,
        // so the base is moved back by the window's corner. For a window starting at (0, 0) the
        // shift is zero; 16 bytes are the four floats of a texel.
        char* base = reinterpret_cast<char*>(pixels.data())
            - (ptrdiff_t(window.min.x) + ptrdiff_t(window.min.y) * width) * 16;
        // The last argument fills a channel the file lacks: 0 for a colour, 1 for alpha, so an EXR
        // without alpha counts as covered everywhere.
        for (int c = 0; c < 4; ++c)
            frame.insert(names[c], Imf::Slice(Imf::FLOAT, base + c * 4, 16, 16 * size_t(width), 1, 1, c == 3 ? 1.0 : 0.0));
        file.setFrameBuffer(frame);
        file.readPixels(window.min.y, window.max.y);
    } catch (const std::exception& e) {
        return failure + ": " + e.what();
    }
    lighting.assign(positionCount, ProbeLighting {});
    float brightest = 0.0f;
    for (size_t j = 0; j < positionCount * 6; ++j) {
        const size_t x = 4 * (j % 256), y = 4 * (j / 256);
        Vector3 sum;
        int covered = 0;
        for (size_t r = 0; r < 4; ++r) {
            // Block rows count from the bottom, as UVs do, while the buffer starts with the top
            // row: at height 16, y = 4 and r = 0 read row 11.
            const size_t row = size_t(height) - 1 - y - r;
            for (size_t c = x; c < x + 4; ++c) {
                const float* texel = &pixels[(row * width + c) * 4];
                // The triangle fills only about half of its block. Texels outside it would darken
                // the mean, so they are left out of both the sum and the count.
                if (texel[3] < 0.5f)
                    continue;
                sum += Vector3(texel[0], texel[1], texel[2]);
                ++covered;
            }
        }
        if (covered == 0) {
            lighting.clear();
            return "Cycles packed probe EXR contains an uncovered direction";
        }
        const Vector3 mean = sum / static_cast<float>(covered);
        lighting[j / 6].colors[j % 6] = mean;
        // This pass supplies slots 0 to 5 only; slots 6 to 11 are set to zero.
        lighting[j / 6].colors[6 + j % 6] = Vector3();
        brightest = std::max({brightest, mean.x, mean.y, mean.z});
    }
    // Comparisons with NaN are false, so a NaN mean never raises `brightest`; an image of nothing
    // else is reported as black as well.
    if (!(brightest > 1e-8f)) {
        lighting.clear();
        return "Cycles diffuse probe pass is black";
    }
    return {};
}

} // namespace Solvarin
