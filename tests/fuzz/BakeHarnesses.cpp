// The offline bake's readers of outside files: the baker's job and scene contract readers and the
// engine's reader of a published job. Jobs travel to other machines, so what a reader accepts names
// files only inside the job's root and took every integer from a JSON integer in its range.
#include "FuzzTargets.h"

#include "Baker/ContractReader.h"
#include "Baker/JobReader.h"
#include "Baking/CyclesBakeJobs.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;

namespace Solvarin::Fuzz {

/// The seeds of the three harnesses (file name, text), for the corpus writer.
std::vector<std::pair<std::string, std::string>> bakeJobSeeds();
std::vector<std::pair<std::string, std::string>> bakeContractSeeds();
std::vector<std::pair<std::string, std::string>> bakeJobReadSeeds();

namespace {

// The byte count is taken as four per value, so T has to be a four-byte type such as float or
// uint32_t: twelve floats give 48 bytes. The copy keeps the host's byte order.
template<typename T> std::vector<uint8_t> bakeBytesOf(const std::vector<T>& values)
{
    std::vector<uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Hashes with the baker's own functions, so the text stored in a seed has the form the baker
// itself produces for the same bytes.
std::string bakeHashOf(const std::vector<uint8_t>& bytes)
{
    return Baker::format_hash(Baker::fnv1a(bytes.data(), bytes.size()));
}

// The target of every job seed: a unit quad, two triangles over four vertices, in the engine's payload names.
const std::vector<std::pair<std::string, std::vector<uint8_t>>>& bakeTargetPayloads()
{
    // Built on the first call and shared by reference after that. The order has to follow
    // `kBakeTargetKeys`, because `bakeLightmapJob` pairs files and keys by index. The twelve
    // floats of `triangles.f32` are the x and z of the six corners that the indices 0, 1, 2, 0, 2,
    // 3 pick from the positions, so these three arrays have to change together.
    static const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"triangles.f32", bakeBytesOf(std::vector<float> {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1})},
        {"target_materials.u32", bakeBytesOf(std::vector<uint32_t> {0, 0})},
        {"target_positions.f32", bakeBytesOf(std::vector<float> {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1})},
        {"target_normals.f32", bakeBytesOf(std::vector<float> {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0})},
        {"target_surface_uvs.f32", bakeBytesOf(std::vector<float>(12, 0.0f))},
        {"target_indices.u32", bakeBytesOf(std::vector<uint32_t> {0, 1, 2, 0, 2, 3})},
    };
    return files;
}

const char* const kBakeTargetKeys[] = {"triangleData", "targetMaterialData", "targetPositionData",
    "targetNormalData", "targetSurfaceUVData", "targetIndexData"};

// The contract's one occluder (a triangle) and its albedo texture, beside the contract.
const std::vector<std::pair<std::string, std::vector<uint8_t>>>& bakeContractPayloads()
{
    // The first five entries follow the order of `kBakeOccluderKeys`. The texture has to stay
    // after them, since `bakeContractDocument` walks indices 0 to 4 and refers to the texture by
    // name, without a hash. Its four bytes are just the start of a PNG signature, so it does not
    // decode as an image.
    static const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"occluder_0_positions.f32", bakeBytesOf(std::vector<float> {0, 1, 0, 1, 1, 0, 0, 1, 1})},
        {"occluder_0_normals.f32", bakeBytesOf(std::vector<float> {0, -1, 0, 0, -1, 0, 0, -1, 0})},
        {"occluder_0_surface_uvs.f32", bakeBytesOf(std::vector<float>(6, 0.5f))},
        {"occluder_0_indices.u32", bakeBytesOf(std::vector<uint32_t> {0, 1, 2})},
        {"occluder_0_materials.u32", bakeBytesOf(std::vector<uint32_t> {0})},
        {"texture_cache/albedo.png", {0x89, 'P', 'N', 'G'}},
    };
    return files;
}

const char* const kBakeOccluderKeys[] = {"positions", "normals", "surfaceUVs", "indices", "materialIds"};

json bakeContractDocument()
{
    // The counts have to agree with the payload files: three vertices of three floats make the
    // nine positions, and one triangle makes the three indices and the one material id.
    json occluder = {{"group", 1}, {"vertexCount", 3}, {"triangleCount", 1}};
    json hashes = json::object();
    for (size_t i = 0; i < 5; ++i) {
        occluder[kBakeOccluderKeys[i]] = bakeContractPayloads()[i].first;
        hashes[kBakeOccluderKeys[i]] = bakeHashOf(bakeContractPayloads()[i].second);
    }
    // Assignment copies the JSON value, so the hashes go in after the loop has filled them.
    occluder["payloadHashes"] = hashes;
    const json material = {{"name", "Grey"}, {"baseColor", {0.8, 0.8, 0.8, 1.0}}, {"metallic", 0.0},
        {"roughness", 1.0}, {"uvTiling", {1.0, 1.0}}, {"uvOffset", {0.0, 0.0}}, {"emission", {0.0, 0.0, 0.0}},
        {"emissionStrength", 0.0}, {"renderMode", 2}, {"alphaCutoff", 0.5},
        {"albedoTexture", "texture_cache/albedo.png"}};
    const json sun = {{"name", "Sun"}, {"type", "sun"}, {"position", {0, 5, 0}}, {"direction", {0, -1, 0}},
        {"color", {1, 1, 1}}, {"intensity", 3}, {"intensityUnit", "lux"}, {"range", 10},
        {"sourceRadius", 0.1}, {"areaSize", {1, 1}}, {"spotAngle", 1.0}, {"spotSmooth", 0.5},
        {"castShadow", true}, {"normalize", true}, {"mobility", 1}};
    // A single value in inner braces becomes a one-element JSON array here, so `materials`,
    // `occluders` and `lights` are lists. `bakeContractSeeds` depends on that when it edits
    // element 0 of two of them.
    return {{"magic", "SOLVARIN_CYCLES_SCENE"}, {"version", 4},
        {"coordinateSystem", "right_handed_y_up_world_space"}, {"colorSpace", "linear_rec709"},
        {"lightEnergyModel", "cycles_normalized_flux_v2"},
        {"rangeFalloff", "inverse_square_smooth_cutoff_v1"}, {"bakeEmissiveLighting", false},
        {"ambient", {0.5, 0.5, 0.5}}, {"materials", {material}}, {"occluders", {occluder}},
        {"lights", {sun}}};
}

const std::string& bakeContractText()
{
    // Dumped once and kept, because the job's `sceneContractHash` covers these exact bytes and
    // `bakeLayout` writes the same ones to disk. A dump with another indent would have another
    // hash.
    static const std::string text = bakeContractDocument().dump(2);
    return text;
}

// A lightmap job as the engine lays it out: `<root>/.cycles/atlas_0/job.json`, the contract one folder up
// and the atlas beside `.cycles`.
json bakeLightmapJob()
{
    // The paths are relative to the job's folder: `../../Scene_0_light.exr` climbs out of
    // `atlas_0` and `.cycles` and lands directly in the root.
    json job
        = {{"magic", "SOLVARIN_CYCLES_BAKE"}, {"version", 6}, {"sceneContract", "../scene_contract.json"},
            {"sceneContractHash",
                bakeHashOf(std::vector<uint8_t>(bakeContractText().begin(), bakeContractText().end()))},
            {"bakeTarget", "solvarin_bake_target_0"}, {"targetAtlasIndex", 0},
            {"outputExr", "../../Scene_0_light.exr"}, {"device", "METAL"}, {"width", 16}, {"height", 16},
            {"samples", 4}, {"maxBounces", 2}, {"padding", 2}, {"bakeDirect", true}, {"denoise", false},
            {"triangleCount", 2}, {"targetVertexCount", 4}};
    json hashes = json::object();
    for (size_t i = 0; i < 6; ++i) {
        job[kBakeTargetKeys[i]] = bakeTargetPayloads()[i].first;
        hashes[kBakeTargetKeys[i]] = bakeHashOf(bakeTargetPayloads()[i].second);
    }
    job["payloadHashes"] = hashes;
    return job;
}

// Keeps the lightmap job's payloads, hashes and counts and overrides the members that differ. The
// target index is negative but inside the signed 32-bit range, so `bakeJob` expects it back
// unchanged. The output has no folder part and stays beside the job file.
json bakeProbeJob()
{
    json job = bakeLightmapJob();
    job["bakeTarget"] = "solvarin_probe_irradiance_target";
    job["targetAtlasIndex"] = -2147483611;
    job["outputExr"] = "probe_diffuse.exr";
    job["probeTarget"] = true;
    job["bakePass"] = "diffuse";
    job["padding"] = 0;
    return job;
}

// Carries no target payloads, counts or atlas index, which is why both job harnesses skip those
// checks for a panorama. The contract hash comes from the lightmap job, so the three job seeds
// name the same contract bytes.
json bakePanoramaJob()
{
    const json lightmap = bakeLightmapJob();
    return {{"magic", "SOLVARIN_CYCLES_BAKE"}, {"version", 6}, {"jobType", "reflection_panorama"},
        {"sceneContract", "../scene_contract.json"}, {"sceneContractHash", lightmap["sceneContractHash"]},
        {"outputExr", "../../Scene_probes_reflection_007.exr"}, {"device", "METAL"}, {"width", 128},
        {"height", 64}, {"samples", 32}, {"maxBounces", 1}, {"denoise", false},
        {"cameraPosition", {0.5, 1.0, -2.0}}, {"reflectionPassVersion", 2}};
}

void bakeWriteAll(
    const fs::path& folder, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files)
{
    // A name may carry a folder, as `texture_cache/albedo.png` does, so the parent is created for
    // each file. A failed write aborts, since inputs run without their payloads would test
    // something else.
    for (const auto& [name, bytes] : files) {
        fs::create_directories((folder / name).parent_path());
        require(writeBytes(folder / name, bytes), "bake", "cannot write " + name);
    }
}

// Aborts unless `path` (as a reader gave it) lies inside `root`.
void requireInsideRoot(const char* harness, const fs::path& root, const fs::path& path, const char* what)
{
    // Works on the path's text and follows no symbolic links. `<root>/.cycles/atlas_0/../../a.exr`
    // normalises to `<root>/a.exr` and gives `a.exr`, which passes; `<root>/../a.exr` gives
    // `../a.exr` and aborts. An empty result means no relative path exists. `root` is compared as
    // given, so it has to be absolute and normalised already.
    const fs::path relative = fs::absolute(path).lexically_normal().lexically_relative(root);
    require(!relative.empty() && *relative.begin() != "..", harness,
        std::string(what) + " accepted outside the root: " + path.string());
}

// Aborts unless the accepted document's `key` is a JSON integer that read as `read`.
void requireIntegerRead(const char* harness, const json& object, const char* key, const json& read)
{
    // The type test turns down 16.0 and "16", and the comparison catches a narrowed value:
    // 4294967312 cut to 32 bits would read as 16, which differs from the document. A document that
    // is not an object finds no member and aborts too.
    const auto it = object.find(key);
    require(it != object.end() && it->is_number_integer() && *it == read, harness,
        std::string(key) + " accepted from " + (it == object.end() ? std::string("nothing") : it->dump())
            + " as " + read.dump());
}

// The same for a member with a default: absent, or a JSON integer.
void requireIntegerIfPresent(const char* harness, const json& object, const char* key)
{
    // Checks the type and not the value, because a default may stand in for an absent member.
    const auto it = object.find(key);
    if (it != object.end() && !it->is_number_integer())
        violation(harness, std::string(key) + " accepted from " + it->dump());
}

// The folder a fuzz input's job lies in: `<scratch>/<name>/root/.cycles/<sub>`, with the payloads and the
// contract laid out around it.
fs::path bakeLayout(const char* name, const char* sub, fs::path& root)
{
    // Hands the root back through the reference for the later path checks; the return value is the
    // job's own folder.
    root = freshFolder(name) / "root";
    const fs::path jobs = root / ".cycles";
    const fs::path folder = jobs / sub;
    fs::create_directories(folder);
    // The target payloads go beside the job, the contract and its occluder files one level up.
    // That matches the bare payload names and `../scene_contract.json` in the seeds, so an
    // unchanged seed finds its files.
    bakeWriteAll(folder, bakeTargetPayloads());
    bakeWriteAll(jobs, bakeContractPayloads());
    require(writeText(jobs / "scene_contract.json", bakeContractText()), name, "cannot write the contract");
    return folder;
}

int bakeJob(const uint8_t* data, size_t size)
{
    fs::path root;
    const fs::path job = bakeLayout("bake_job", "atlas_0", root) / "job.json";
    if (!writeBytes(job, data, size))
        return 0;
    Baker::BakeConfig config;
    // JSON errors do not derive from `std::runtime_error`, so they need their own handler. Any
    // other exception type leaves the harness uncaught instead of counting as a refusal.
    try {
        config = Baker::load_config(job, root);
    } catch (const json::exception&) {
        return 0;
    } catch (const std::runtime_error&) {
        return 0; // the reader's refusals, file system errors included
    }
    // The accepted bytes are parsed afresh, so the checks compare the reader's result with what
    // the file really says. This stands outside the try block: bytes the reader took but the
    // parser rejects end in an uncaught exception.
    const json document = json::parse(data, data + size);
    requireInsideRoot("bake_job", root, config.outputExr, "outputExr");
    requireInsideRoot("bake_job", root, config.sceneContract, "sceneContract");
    requireIntegerRead("bake_job", document, "version", 6);
    requireIntegerRead("bake_job", document, "width", config.width);
    requireIntegerRead("bake_job", document, "height", config.height);
    for (const char* key : {"samples", "maxBounces", "padding"})
        requireIntegerIfPresent("bake_job", document, key);
    if (!config.isPanorama()) {
        requireIntegerRead("bake_job", document, "targetAtlasIndex", config.targetAtlasIndex);
        requireIntegerRead("bake_job", document, "triangleCount", config.triangleCount());
        requireIntegerRead("bake_job", document, "targetVertexCount", config.targetVertexCount);
    }
    return 0;
}

int bakeContract(const uint8_t* data, size_t size)
{
    // The root for path checks is the `.cycles` folder itself, the one that holds the contract,
    // which is a tighter bound than the job harnesses use.
    const fs::path folder = freshFolder("bake_contract") / "root" / ".cycles";
    bakeWriteAll(folder, bakeContractPayloads());
    const fs::path path = folder / "scene_contract.json";
    if (!writeBytes(path, data, size))
        return 0;
    Baker::SceneContract contract;
    try {
        contract = Baker::load_scene_contract(path);
    } catch (const json::exception&) {
        return 0;
    } catch (const std::runtime_error&) {
        return 0;
    }
    const json document = json::parse(data, data + size);
    requireIntegerIfPresent("bake_contract", document, "version");
    // Entries are matched by position, so the checks rely on the reader keeping the document's
    // order and dropping nothing. The lookup on a const document needs the key to exist; with no
    // materials read, the loop body does not run.
    for (size_t i = 0; i < contract.materials.size(); ++i) {
        requireIntegerRead(
            "bake_contract", document["materials"][i], "renderMode", contract.materials[i].renderMode);
        // A material without a texture has an empty path, so a name inside the folder is put in
        // its place and passes the check.
        requireInsideRoot("bake_contract", folder,
            contract.materials[i].albedoTexture.empty() ? folder / "none"
                                                        : contract.materials[i].albedoTexture,
            "albedoTexture");
    }
    for (size_t i = 0; i < contract.occluders.size(); ++i) {
        const json& occluder = document["occluders"][i];
        requireIntegerRead("bake_contract", occluder, "group", contract.occluders[i].group);
        requireIntegerRead("bake_contract", occluder, "vertexCount", contract.occluders[i].vertexCount);
        requireIntegerRead("bake_contract", occluder, "triangleCount", contract.occluders[i].triangleCount);
    }
    for (size_t i = 0; i < contract.lights.size(); ++i)
        requireIntegerIfPresent("bake_contract", document["lights"][i], "mobility");
    return 0;
}

int bakeJobRead(const uint8_t* data, size_t size)
{
    fs::path root;
    // A reflection job's index comes from its file name; the name is harmless to the other kinds.
    const fs::path path = bakeLayout("bake_job_read", "reflection_probes", root) / "reflection_007.json";
    if (!writeBytes(path, data, size))
        return 0;
    PreparedCyclesJob job;
    // This reader reports a refusal as text, so there is no try block and any exception counts as
    // a failure. A refusal has to begin with the fixed phrase and the job's path; `rfind` with
    // position 0 tests just that prefix.
    if (const std::string error = ReadPreparedCyclesJob(path, job); !error.empty()) {
        require(error.rfind("Not a Cycles bake job: " + path.string(), 0) == 0, "bake_job_read",
            "a refusal that does not name the job: " + error);
        return 0;
    }
    require(fs::absolute(job.root).lexically_normal() == root, "bake_job_read",
        "the job's root is " + job.root.string());
    requireInsideRoot("bake_job_read", root, job.outputExr, "outputExr");
    requireIntegerRead("bake_job_read", job.document, "version", 6);
    // Leaves before the triangle count, which a panorama does not carry. The index 7 comes from
    // `reflection_007.json`, not from the document.
    if (job.kind == CyclesJobKind::ReflectionPanorama) {
        require(job.index == 7, "bake_job_read", "a panorama of index " + std::to_string(job.index));
        return 0;
    }
    requireIntegerRead("bake_job_read", job.document, "triangleCount", job.triangleCount);
    // The index is compared with the document for a lightmap atlas alone; other jobs with
    // triangles stop after the count.
    if (job.kind == CyclesJobKind::LightmapAtlas)
        requireIntegerRead("bake_job_read", job.document, "targetAtlasIndex", job.index);
    return 0;
}

// The names double as the corpus folders that the writer passes to `put`, so a rename has to be
// made in both places.
SOLVARIN_FUZZ_TARGET("bake_job", bakeJob);
SOLVARIN_FUZZ_TARGET("bake_contract", bakeContract);
SOLVARIN_FUZZ_TARGET("bake_job_read", bakeJobRead);

} // namespace

std::vector<std::pair<std::string, std::string>> bakeJobSeeds()
{
    return {{"lightmap.json", bakeLightmapJob().dump(2)}, {"probe.json", bakeProbeJob().dump(2)},
        {"panorama.json", bakePanoramaJob().dump(2)}};
}

std::vector<std::pair<std::string, std::string>> bakeContractSeeds()
{
    // Covers the absent-member paths of `bakeContract`: no `mobility` to check and an empty albedo
    // path. The dump has no indent, unlike the first seed.
    json plain = bakeContractDocument();
    plain["version"] = 3;
    plain["lights"][0].erase("mobility");
    plain["materials"][0].erase("albedoTexture");
    return {{"one_occluder.json", bakeContractText()}, {"version_3.json", plain.dump()}};
}

std::vector<std::pair<std::string, std::string>> bakeJobReadSeeds()
{
    return bakeJobSeeds();
}

} // namespace Solvarin::Fuzz
