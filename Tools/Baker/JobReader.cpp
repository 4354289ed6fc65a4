/*
 * Turns a JSON job document into a checked BakeConfig and loads the binary arrays it names.
 * Control runs from load_config through format and path checks to the scalar settings, then either
 * returns early for a panorama or goes on to readTarget for the mesh. Two path rules apply:
 * payload names stay below the job folder, while the scene contract and output may lie elsewhere
 * below the root. Counts are checked before the arrays sized by them are read, and array contents
 * are checked only once all the arrays are loaded.
 */
#include "Baker/JobReader.h"

#include "Baker/BakeCommon.h"
#include "Baker/JsonFields.h"

#include <cmath>
#include <fstream>
#include <stdexcept>

namespace Solvarin::Baker {

namespace fs = std::filesystem;

namespace {

// Narrows through double so that an out-of-range number becomes a signed infinity instead of an
// undefined conversion. For example, 1e39 turns into +infinity, which the caller's finite check
// then refuses.
float toFloat(const nlohmann::json& value)
{
    const double wide = value.get<double>();
    return std::fabs(wide) > 3.4028234663852886e38 ? float(std::copysign(INFINITY, wide)) : float(wide);
}

// The payload name `key`: the job folder joined with it, kept inside that folder (a job may come from another
// machine) and refused naming the job's file. A name that reaches no regular file is left to the exact-size
// read, whose message names the payload.
fs::path resolvePayload(const nlohmann::json& j, const char* key, const fs::path& folder,
    const fs::path& absoluteFolder, const std::string& where)
{
    const std::string name = j.at(key).get<std::string>();
    const fs::path relative(name);
    // Joining an absolute name with `folder` would discard the folder, so rooted names are refused
    // before any join.
    if (relative.has_root_directory() || relative.has_root_name())
        fail(where + key + " must be a name relative to the job folder, not '" + name + "'");
    // Normalising first exposes a climb hidden in the middle of a name: "a/../../b" becomes "../b"
    // and is refused, while "a/../b" becomes "b" and passes.
    const fs::path normal = relative.lexically_normal();
    if (!normal.empty() && *normal.begin() == "..")
        fail(where + key + " leads out of " + absoluteFolder.string() + ": " + name);
    refuse_links_below(folder, normal, where + key);
    return folder / relative;
}

// Fills the mesh half of the config. With T = 2 triangles and V = 4 vertices it expects 12 atlas
// floats, 2 material ids, 12 position floats, 12 normal floats, 12 surface UV floats and 6
// indices.
void readTarget(const nlohmann::json& j, const fs::path& folder, const fs::path& absoluteFolder,
    const std::string& where, BakeConfig& config)
{
    // Read as 64-bit signed counts so that -1 meets the count check below, not a type error.
    const int64_t T = integerMember<int64_t>(j, "triangleCount", where);
    config.targetAtlasIndex = integerMember<int32_t>(j, "targetAtlasIndex", where);
    const int64_t V = integerMember<int64_t>(j, "targetVertexCount", where);
    // The largest accepted T gives 3 * T = 2147483646 indices, just within the vertex limit of
    // 2147483647. The products below are formed in 64 bits, so 6 * T cannot overflow either.
    if (T < 1 || T > 715827882 || V < 1 || V > 2147483647)
        fail("Bake target mesh count is empty or exceeds Cycles limits");
    config.targetVertexCount = uint64_t(V);
    const nlohmann::json& hashes = j.at("payloadHashes");
    // Raised here so that a malformed `payloadHashes` is reported before any payload name is
    // resolved.
    if (!hashes.is_object())
        (void)hashes.at("triangleData"); // the library's type error for a required object
    // Each payload's size is checked against its count before its array exists (read_exact_array).
    auto load = [&](const char* key, uint64_t count, auto& target) {
        // The element type comes from the destination vector, so one lambda serves both the float
        // and the uint32_t payloads. A key missing from the job or from the hashes throws before
        // the file is read.
        const fs::path path = resolvePayload(j, key, folder, absoluteFolder, where);
        const std::string expected = hashes.at(key).get<std::string>();
        target = read_exact_array<typename std::decay_t<decltype(target)>::value_type>(path, count, expected);
    };
    load("triangleData", 6 * T, config.atlasUVs);
    load("targetMaterialData", T, config.targetMaterialIds);
    load("targetPositionData", 3 * V, config.targetPositions);
    load("targetNormalData", 3 * V, config.targetNormals);
    load("targetSurfaceUVData", 6 * T, config.targetSurfaceUVs);
    load("targetIndexData", 3 * T, config.targetIndices);
    // This must come before the normal length test below: a NaN component makes that `<`
    // comparison false and would pass it.
    require_finite(config.atlasUVs, "Bake atlas UVs");
    require_finite(config.targetPositions, "Target positions");
    require_finite(config.targetNormals, "Target normals");
    require_finite(config.targetSurfaceUVs, "Target surface UVs");
    // The index is widened to int64_t for this comparison, so 4294967295 is seen as a large value
    // and refused, not as -1.
    for (uint32_t index : config.targetIndices)
        if (index >= V)
            fail("Target mesh index is out of range");
    const std::vector<float>& n = config.targetNormals;
    // Compares the squared length, so the threshold of 1e-12 corresponds to a length of 1e-6.
    for (size_t i = 0; i + 2 < n.size(); i += 3)
        if (n[i] * n[i] + n[i + 1] * n[i + 1] + n[i + 2] * n[i + 2] < 1e-12f)
            fail("Target mesh contains a zero-length normal");
}

// `path` absolute and lexically normal, without a trailing separator.
fs::path plainAbsolute(const fs::path& path)
{
    // A job given as a bare file name has an empty parent path, which stands for the current
    // directory.
    fs::path normal = fs::absolute(path.empty() ? fs::path(".") : path).lexically_normal();
    // Normalising "/jobs/a/." leaves "/jobs/a/", whose file name is empty; taking the parent
    // yields "/jobs/a". The file system root has no file name either and is kept as it is.
    if (!normal.has_filename() && normal != normal.root_path())
        normal = normal.parent_path();
    return normal;
}

// The job's name `key` resolved against the job folder (`folder` as the job path gave it, `absoluteFolder`
// its absolute form), refused unless it stays inside `root` without passing through a link.
fs::path resolveJobName(const nlohmann::json& j, const char* key, const fs::path& folder,
    const fs::path& absoluteFolder, const fs::path& root, const std::string& where)
{
    const std::string name = j.at(key).get<std::string>();
    const fs::path relative(name);
    if (name.empty() || relative.has_root_directory() || relative.has_root_name())
        fail(where + key + " must be a name relative to the job folder, not '" + name + "'");
    // Unlike a payload, this name may climb out of the job folder as long as it lands below the
    // root. With root /bake and job folder /bake/.cycles, "../atlas/a.exr" becomes "atlas/a.exr"
    // and passes, while "../../x" becomes "../x" and is refused. A result of "." would be the root
    // itself.
    const fs::path inside = (absoluteFolder / relative).lexically_normal().lexically_relative(root);
    if (inside.empty() || inside == "." || *inside.begin() == "..")
        fail(where + key + " leads out of " + root.string() + ": " + name);
    refuse_links_below(root, inside, where + key);
    // Built on `folder` rather than its absolute form, so a job opened by a relative path yields
    // relative paths here.
    return (folder / relative).lexically_normal();
}

} // namespace

BakeConfig load_config(const fs::path& path, const fs::path& rootFolder)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("Cannot open bake job: " + path.string());
    const std::string where = "Bake job " + path.string() + ": ";
    const nlohmann::json j = parseDocument(in, where);
    // An absent magic or version falls back to a value the next check refuses, so an unrelated
    // JSON object gets the same message as an old job.
    const std::string magic = optionalValue(j, "magic", std::string());
    const int64_t version = integerMember<int64_t>(j, "version", where, 0);
    if (magic != "SOLVARIN_CYCLES_BAKE" || version != 6)
        fail("Expected SOLVARIN_CYCLES_BAKE version 6; legacy XML jobs are rejected");

    BakeConfig config;
    config.jobType = optionalValue(j, "jobType", config.jobType);
    if (!oneOf(config.jobType, {"lightmap", "reflection_panorama"}))
        fail("Unsupported Cycles job type: " + config.jobType);
    const fs::path folder = path.parent_path();
    // The engine's atlases lie beside its `.cycles` folder, which it names as the root.
    const fs::path absoluteFolder = plainAbsolute(folder);
    const fs::path root = rootFolder.empty() ? absoluteFolder : plainAbsolute(rootFolder);
    // The two folders may be equal, which gives "."; an empty result means that no relative path
    // exists between them.
    if (const fs::path inside = absoluteFolder.lexically_relative(root);
        inside.empty() || *inside.begin() == "..")
        fail(where + "the job lies outside its root folder " + root.string());
    config.sceneContract = resolveJobName(j, "sceneContract", folder, absoluteFolder, root, where);
    config.sceneContractHash = j.at("sceneContractHash").get<std::string>();
    config.outputExr = resolveJobName(j, "outputExr", folder, absoluteFolder, root, where);
    std::error_code ec;
    // The error_code overload does not throw, and an output that does not exist yet simply counts
    // as no directory.
    if (config.outputExr.extension() != ".exr" || fs::is_directory(config.outputExr, ec))
        fail("outputExr must name an .exr file: " + config.outputExr.string());
    config.bakeTarget = optionalValue(j, "bakeTarget", config.bakeTarget);
    config.device = optionalValue(j, "device", config.device);
    config.width = integerMember<int32_t>(j, "width", where);
    config.height = integerMember<int32_t>(j, "height", where);
    // Sampling settings are pulled into range rather than refused: 0 samples become 1, 50 bounces
    // become 32 and a padding of -3 becomes 0. The image dimensions below are refused instead. An
    // absent member keeps the default from BakeConfig.
    config.samples = std::max(1, integerMember<int32_t>(j, "samples", where, config.samples));
    config.maxBounces = std::clamp(integerMember<int32_t>(j, "maxBounces", where, config.maxBounces), 0, 32);
    config.padding = std::clamp(integerMember<int32_t>(j, "padding", where, config.padding), 0, 64);
    config.bakeDirect = optionalValue(j, "bakeDirect", config.bakeDirect);
    config.denoise = optionalValue(j, "denoise", config.denoise);
    config.probeTarget = optionalValue(j, "probeTarget", config.probeTarget);
    config.bakePass = optionalValue(j, "bakePass", config.bakePass);
    if (!oneOf(config.bakePass, {"diffuse", "diffuse_direct", "glossy"}))
        fail("Bake pass must be 'diffuse', 'diffuse_direct', or 'glossy'");
    config.lightMobilityFilter = optionalValue(j, "lightMobilityFilter", config.lightMobilityFilter);
    if (!oneOf(config.lightMobilityFilter, {"all", "static", "stationary"}))
        fail("lightMobilityFilter must be 'all', 'static', or 'stationary'");
    if (config.width < 1 || config.width > 16384 || config.height < 1 || config.height > 16384)
        fail("Cycles output dimensions are outside the supported range");

    // A panorama has no target mesh, so it returns before readTarget; its mesh arrays stay empty
    // and triangleCount() is 0.
    if (config.isPanorama()) {
        auto it = j.find("cameraPosition");
        if (it == j.end() || !it->is_array() || it->size() != 3)
            fail("Reflection panorama cameraPosition must contain three values");
        for (size_t i = 0; i < 3; ++i)
            config.cameraPosition[i] = toFloat((*it)[i]);
        for (float c : config.cameraPosition)
            if (!std::isfinite(c))
                fail("Reflection panorama cameraPosition is not finite");
        return config;
    }
    readTarget(j, folder, absoluteFolder, where, config);
    return config;
}

} // namespace Solvarin::Baker
