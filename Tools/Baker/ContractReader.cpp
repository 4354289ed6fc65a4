/*
 * Reads a scene contract and the binary payloads it names into checked structures, and converts
 * light intensities to renderer strengths. `load_scene_contract` checks the format and conventions
 * first, then reads materials, occluders and lights in that order, because occluders are checked
 * against the material count. File names go through `resolve_contract_file`, which keeps them
 * inside the contract's folder, and mesh payloads through `read_exact_array`, which checks size
 * and hash. A violated rule throws, so a caller gets either a whole contract or none.
 */
#include "Baker/ContractReader.h"

#include "Baker/BakeCommon.h"
#include "Baker/JsonFields.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace Solvarin::Baker {

namespace fs = std::filesystem;

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kFourPi = 12.566371f;
constexpr uint64_t kMaxVertices = 2147483647ull;
// Three indices for each of 715827882 triangles make 2147483646, just within 2147483647; one more
// triangle would pass that value.
constexpr uint64_t kMaxTriangles = 715827882ull;

float4 readBaseColor(const nlohmann::json& value, const std::string& label)
{
    if (!value.is_array() || value.size() != 4)
        fail(label + " must contain exactly four numbers");
    float4 out {};
    for (size_t i = 0; i < 4; ++i)
        out[i] = require_finite_number(value[i], label);
    return out;
}

// Both comparisons are false for NaN, so NaN counts as out of range.
bool in01(float v) { return v >= 0.0f && v <= 1.0f; }

// Reads one material, checks all its numbers together and only then resolves its texture files.
// The label with the index, such as "material[2].ior", tells the user which entry is wrong.
MaterialContract readMaterial(
    const nlohmann::json& j, const fs::path& folder, const std::string& where, size_t index)
{
    const std::string L = "material[" + std::to_string(index) + "]";
    MaterialContract m;
    m.name = j.at("name").get<std::string>();
    m.baseColor = readBaseColor(j.at("baseColor"), L + ".baseColor");
    m.metallic = require_finite_number(j.at("metallic"), L + ".metallic");
    m.roughness = require_finite_number(j.at("roughness"), L + ".roughness");
    m.normalScale = optionalValue(j, "normalScale", 1.0f);
    m.transmission = optionalValue(j, "transmission", 0.0f);
    m.clearcoat = optionalValue(j, "clearcoat", 0.0f);
    m.clearcoatRoughness = optionalValue(j, "clearcoatRoughness", 0.1f);
    m.ior = optionalValue(j, "ior", 1.5f);
    m.uvTiling = read_float2(j.at("uvTiling"), L + ".uvTiling");
    m.uvOffset = read_float2(j.at("uvOffset"), L + ".uvOffset");
    m.emission = read_float3(j.at("emission"), L + ".emission");
    m.emissionStrength = require_finite_number(j.at("emissionStrength"), L + ".emissionStrength");
    m.renderMode = integerMember<int32_t>(j, "renderMode", where + L + ".");
    m.alphaCutoff = require_finite_number(j.at("alphaCutoff"), L + ".alphaCutoff");
    // Base colour and emission have no upper limit, only alpha must stay within 0 to 1. One
    // failing term rejects the whole material; nothing is clamped.
    const bool inRange = !m.name.empty() && m.baseColor[0] >= 0.0f && m.baseColor[1] >= 0.0f
        && m.baseColor[2] >= 0.0f && in01(m.baseColor[3]) && in01(m.metallic) && in01(m.roughness)
        && in01(m.transmission) && in01(m.clearcoat) && in01(m.clearcoatRoughness) && in01(m.alphaCutoff)
        && m.normalScale >= 0.0f && m.normalScale <= 8.0f && m.ior >= 1.0f && m.ior <= 4.0f
        && m.emission[0] >= 0.0f && m.emission[1] >= 0.0f && m.emission[2] >= 0.0f && m.emissionStrength >= 0.0f
        && m.renderMode >= 0 && m.renderMode <= 2;
    if (!inRange)
        fail(L + " is outside the supported physical range");
    const std::pair<const char*, fs::path*> textures[] = {{"albedoTexture", &m.albedoTexture},
        {"metallicTexture", &m.metallicTexture}, {"roughnessTexture", &m.roughnessTexture},
        {"normalTexture", &m.normalTexture}, {"aoTexture", &m.aoTexture}, {"ormTexture", &m.ormTexture},
        {"emissionTexture", &m.emissionTexture}, {"opacityTexture", &m.opacityTexture}};
    // A texture key may be absent or hold an empty string, and in both cases the path stays empty.
    // A name that is given must lead to an existing file.
    for (const auto& [key, target] : textures) {
        auto it = j.find(key);
        if (it != j.end())
            *target = resolve_contract_file(folder, it->get<std::string>(), L + "." + key);
    }
    return m;
}

// Reads one occluder: counts first, then the five payloads whose sizes follow from them, then the
// contents. The counts must be checked before the payloads because they set how much is allocated
// and read.
MeshContract readOccluder(const nlohmann::json& j, const fs::path& folder, const std::string& where,
    size_t index, size_t materialCount)
{
    const std::string L = "occluder[" + std::to_string(index) + "]";
    MeshContract mesh;
    mesh.group = integerMember<int32_t>(j, "group", where + L + ".");
    // Signed, so that a negative count meets the count check rather than a type error.
    const int64_t V = integerMember<int64_t>(j, "vertexCount", where + L + ".");
    const int64_t T = integerMember<int64_t>(j, "triangleCount", where + L + ".");
    if (V < 1 || uint64_t(V) > kMaxVertices || T < 1 || uint64_t(T) > kMaxTriangles)
        fail(L + " count is empty or exceeds Cycles limits");
    mesh.vertexCount = uint64_t(V);
    mesh.triangleCount = uint64_t(T);
    const nlohmann::json& hashes = j.at("payloadHashes");
    // The element type comes from the target vector, so the same lambda loads floats and 32-bit
    // integers. A key missing from `payloadHashes` throws, so no payload is accepted without a
    // hash.
    auto load = [&](const char* key, uint64_t count, auto& target) {
        const fs::path path = resolve_contract_file(folder, j.at(key).get<std::string>(), L + "." + key);
        const std::string expected = hashes.at(key).get<std::string>();
        target = read_exact_array<typename std::decay_t<decltype(target)>::value_type>(path, count, expected);
    };
    // Positions and normals belong to vertices, UVs and material ids to triangles. With 4 vertices
    // and 2 triangles the files hold 12, 12, 12, 6 and 2 values of four bytes each.
    load("positions", 3 * V, mesh.positions);
    load("normals", 3 * V, mesh.normals);
    load("surfaceUVs", 6 * T, mesh.surfaceUVs);
    load("indices", 3 * T, mesh.indices);
    load("materialIds", T, mesh.materialIds);
    require_finite(mesh.positions, L + " positions");
    require_finite(mesh.normals, L + " normals");
    require_finite(mesh.surfaceUVs, L + " UVs");
    // A matching hash only shows that the bytes are the expected ones; indices and ids must still
    // be checked before they are used to address vertices and materials.
    for (uint32_t i : mesh.indices)
        if (i >= V)
            fail(L + " index is out of range");
    for (uint32_t id : mesh.materialIds)
        if (id >= materialCount)
            fail(L + " material ID is out of range");
    // A squared length under 1e-12 means a normal shorter than about 1e-6, which gives no usable
    // direction. Longer normals are kept as stored, not normalised.
    for (size_t i = 0; i + 2 < mesh.normals.size(); i += 3) {
        const float x = mesh.normals[i], y = mesh.normals[i + 1], z = mesh.normals[i + 2];
        if (x * x + y * y + z * z < 1e-12f)
            fail(L + " contains a zero-length normal");
    }
    return mesh;
}

// Reads one light and normalises its direction. All fields but mobility are fetched as required
// whatever the type, so a sun also needs a positive range, radius, area size and spot angle.
LightContract readLight(const nlohmann::json& j, const std::string& where, size_t index)
{
    const std::string L = "light[" + std::to_string(index) + "]";
    LightContract l;
    l.name = j.at("name").get<std::string>();
    l.type = j.at("type").get<std::string>();
    l.position = read_float3(j.at("position"), L + ".position");
    l.direction = read_float3(j.at("direction"), L + ".direction");
    l.color = read_float3(j.at("color"), L + ".color");
    l.intensity = require_finite_number(j.at("intensity"), L + ".intensity");
    l.intensityUnit = j.at("intensityUnit").get<std::string>();
    l.range = require_finite_number(j.at("range"), L + ".range");
    l.sourceRadius = require_finite_number(j.at("sourceRadius"), L + ".sourceRadius");
    l.areaSize = read_float2(j.at("areaSize"), L + ".areaSize");
    l.spotAngle = require_finite_number(j.at("spotAngle"), L + ".spotAngle");
    l.spotSmooth = require_finite_number(j.at("spotSmooth"), L + ".spotSmooth");
    l.castShadow = j.at("castShadow").get<bool>();
    l.normalize = j.at("normalize").get<bool>();
    l.mobility = integerMember<int32_t>(j, "mobility", where + L + ".", 0);
    const float3& d = l.direction;
    const float lengthSquared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const bool inRange = !l.name.empty() && oneOf(l.type, {"sun", "spot", "point", "area_rect", "area_disk"})
        && l.color[0] >= 0.0f && l.color[1] >= 0.0f && l.color[2] >= 0.0f && l.intensity >= 0.0f
        && oneOf(l.intensityUnit, {"lumens", "unitless", "lux", "candelas", "nits"}) && l.range > 0.0f
        && l.sourceRadius > 0.0f && l.areaSize[0] > 0.0f && l.areaSize[1] > 0.0f && l.spotAngle > 0.0f
        && l.spotAngle <= kPi && in01(l.spotSmooth) && (l.mobility == 0 || l.mobility == 1)
        && lengthSquared >= 1e-12f;
    if (!inRange)
        fail(L + " is outside the supported physical range");
    // The range check above has already ruled out a near-zero length, so this division is defined.
    // Direction (0, -2, 0) has squared length 4 and scale 0.5 and becomes (0, -1, 0).
    const float scale = 1.0f / std::sqrt(lengthSquared);
    for (float& c : l.direction)
        c *= scale;
    return l;
}

} // namespace

// 64-bit FNV-1a: XOR with the byte comes before the multiplication, which wraps modulo 2^64.
// Passing an earlier result as `hash` continues it, so hashing block by block equals hashing the
// whole at once. A count of 0 returns `hash` unchanged.
uint64_t fnv1a(const void* bytes, size_t count, uint64_t hash)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < count; ++i) {
        hash ^= p[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Sixteen lower-case digits with leading zeros, so 255 becomes "00000000000000ff". Hashes are
// compared as text, so expected values must have exactly this form.
std::string format_hash(uint64_t hash)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Hashes a file of any size in 64 KiB blocks and returns empty text if it cannot be opened or
// read, leaving the error message to the caller.
std::string file_digest(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::vector<char> block(65536);
    uint64_t hash = 0xcbf29ce484222325ull;
    while (true) {
        in.read(block.data(), std::streamsize(block.size()));
        const std::streamsize got = in.gcount();
        // Must come before the end-of-file test, because the last short read sets that flag and
        // still delivers bytes. A file of 70000 bytes arrives as 65536 and then 4464.
        hash = fnv1a(block.data(), size_t(got), hash);
        if (in.eof())
            break;
        if (!in)
            return {};
    }
    return format_hash(hash);
}

namespace {

// Checks the size before the caller allocates, then reads into `allocate(byteCount)` and checks the hash.
template <typename Allocate>
void readExact(const fs::path& path, uint64_t byteCount, const std::string& expectedHash, Allocate&& allocate)
{
    // Only a regular file has a size to check: a folder has none, and opening a pipe would wait for a writer.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        fail("Invalid binary payload size: " + path.string());
    // Opening at the end makes the first position the file size; the seek back to 0 below is
    // needed before reading.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? std::streamoff(in.tellg()) : std::streamoff(-1);
    // The size is known before anything is allocated, so a small file cannot ask for gigabytes.
    if (!in || size < 0 || uint64_t(size) != byteCount)
        fail("Invalid binary payload size: " + path.string());
    char* destination = allocate(byteCount);
    in.seekg(0);
    // For zero bytes the read is skipped, since an empty vector may hand out a null pointer.
    if (byteCount > 0 && !in.read(destination, std::streamsize(byteCount)))
        fail("Cannot read binary payload: " + path.string());
    if (format_hash(fnv1a(destination, byteCount)) != expectedHash)
        fail("Binary payload integrity mismatch: " + path.string());
}

} // namespace

std::vector<uint8_t> read_exact_binary(const fs::path& path, uint64_t byteCount, const std::string& expectedHash)
{
    std::vector<uint8_t> bytes;
    readExact(path, byteCount, expectedHash, [&](uint64_t n) {
        bytes.resize(n);
        return reinterpret_cast<char*>(bytes.data());
    });
    return bytes;
}

// Reads `count` four-byte values in the machine's own byte order, with no conversion. The callback
// ignores the byte count and resizes by elements: 12 floats make 48 bytes on disk.
template <typename T>
std::vector<T> read_exact_array(const fs::path& path, uint64_t count, const std::string& expectedHash)
{
    static_assert(sizeof(T) == 4);
    std::vector<T> values;
    readExact(path, count * 4, expectedHash, [&](uint64_t) {
        values.resize(count);
        return reinterpret_cast<char*>(values.data());
    });
    return values;
}

// The template body lives in this source file, so other source files can link only to the element
// types instantiated here; a further type needs its own line.
template std::vector<float> read_exact_array<float>(const fs::path&, uint64_t, const std::string&);
template std::vector<uint32_t> read_exact_array<uint32_t>(const fs::path&, uint64_t, const std::string&);

// Turns a name from the contract into a path of an existing regular file below `folder`. An empty
// name gives an empty path and no error, which is how a texture is left out.
fs::path resolve_contract_file(const fs::path& folder, const std::string& relativePath, const std::string& label)
{
    if (relativePath.empty())
        return {};
    const fs::path relative(relativePath);
    // Joining a folder with a rooted path would discard the folder, so such names are refused
    // before the join.
    if (relative.has_root_directory())
        fail(label + " must be relative to the scene contract");
    // After normalisation a relative path can keep ".." only at its front, so testing the first
    // name is enough: "a/../b" becomes "b" and passes, while "a/../../b" becomes "../b" and is
    // refused.
    const fs::path normal = relative.lexically_normal();
    if (!normal.empty() && *normal.begin() == "..")
        fail(label + " escapes the scene contract directory");
    // The tests so far look only at the text of the path; a link on disk could still lead out of
    // the folder.
    refuse_links_below(folder, normal, label);
    const fs::path joined = (folder / normal).lexically_normal();
    std::error_code ec;
    if (!fs::is_regular_file(joined, ec))
        fail(label + " does not exist: " + joined.string());
    return joined;
}

// Walks down from `base` one name at a time and throws at the first link. `base` itself is not
// examined, so the contract's folder may be reached through a link.
void refuse_links_below(const fs::path& base, const fs::path& relative, const std::string& label)
{
    fs::path reached = base;
    for (const fs::path& name : relative) {
        reached /= name;
        std::error_code ec;
        // `symlink_status` looks at the entry itself and does not follow it, so a link to a
        // missing target is refused too.
        const fs::file_status status = fs::symlink_status(reached, ec);
        if (fs::is_symlink(status))
            fail(label + " passes through a link: " + reached.string());
        // Below a missing name there is nothing more to examine; reporting the missing file is
        // left to the caller.
        if (ec || !fs::exists(status))
            return;
    }
}

// Accepts JSON integers and floating-point numbers, but no strings, booleans or null. A value such
// as 1e39 fits a double but not a float, so it becomes infinite and fails as not finite.
float require_finite_number(const nlohmann::json& value, const std::string& label)
{
    // The library would turn a boolean into a number; it is a type error here, in the library's words.
    if (!value.is_number())
        throw nlohmann::json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(), &value);
    const double wide = value.get<double>();
    // Beyond the float range the value becomes infinite rather than undefined.
    const float narrow = std::fabs(wide) > double(FLT_MAX) ? float(std::copysign(INFINITY, wide)) : float(wide);
    if (!std::isfinite(narrow))
        fail(label + " must be finite");
    return narrow;
}

float3 read_float3(const nlohmann::json& value, const std::string& label)
{
    if (!value.is_array() || value.size() != 3)
        fail(label + " must contain exactly three numbers");
    return {require_finite_number(value[0], label), require_finite_number(value[1], label),
        require_finite_number(value[2], label)};
}

float2 read_float2(const nlohmann::json& value, const std::string& label)
{
    if (!value.is_array() || value.size() != 2)
        fail(label + " must contain exactly two numbers");
    return {require_finite_number(value[0], label), require_finite_number(value[1], label)};
}

void require_finite(const std::vector<float>& values, const std::string& label)
{
    for (float v : values)
        if (!std::isfinite(v))
            fail(label + " contains NaN or infinity");
}

// Brings the contract's units to one strength value for each light type. Point and spot lights
// treat "lumens" and "unitless" as flux and multiply any other unit by 4 pi, so a point light of
// 10 candelas gives about 125.7. Types not handled above the end, such as the sun, keep their
// intensity whatever the unit.
float cycles_light_strength(const LightContract& light)
{
    const float I = light.intensity;
    const bool flux = light.intensityUnit == "lumens" || light.intensityUnit == "unitless";
    if (light.type == "point")
        return flux ? I : I * kFourPi;
    if (light.type == "spot") {
        if (!flux)
            return I * kFourPi;
        // Solid angle of the cone, from half of the full `spotAngle`. At an angle of pi it is 2
        // pi, so 100 lumens become 100 / (2 pi) * 4 pi = 200. The lower bound of 1e-6 keeps a very
        // narrow cone from dividing by zero.
        const float solid = kTwoPi * (1.0f - std::cos(light.spotAngle / 2.0f));
        return I / std::max(solid, 1e-6f) * kFourPi;
    }
    if (light.type == "area_rect" || light.type == "area_disk") {
        // Only "nits" depends on the size of the light: 10 nits over 2 by 0.5 give 10 * pi * 1,
        // about 31.4.
        if (light.intensityUnit == "nits")
            return I * kPi * std::max(light.areaSize[0] * light.areaSize[1], 1e-6f);
        if (light.intensityUnit == "candelas")
            return I * kPi;
        return I;
    }
    return I;
}

SceneContract load_scene_contract(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("Cannot open Cycles scene contract: " + path.string());
    const std::string where = "Cycles scene contract " + path.string() + ": ";
    const nlohmann::json j = parseDocument(in, where);
    const int64_t version = integerMember<int64_t>(j, "version", where, 0);
    const std::string magic = optionalValue(j, "magic", std::string());
    if (magic != "SOLVARIN_CYCLES_SCENE" || (version != 3 && version != 4))
        fail("Expected SOLVARIN_CYCLES_SCENE version 3 or 4");
    const std::pair<const char*, const char*> conventions[] = {{"coordinateSystem", "right_handed_y_up_world_space"},
        {"colorSpace", "linear_rec709"}, {"lightEnergyModel", "cycles_normalized_flux_v2"},
        {"rangeFalloff", "inverse_square_smooth_cutoff_v1"}};
    // These must match exactly because nothing here converts between conventions; another axis
    // system or colour space would be read as if it were this one.
    for (const auto& [key, expected] : conventions)
        if (j.at(key).get<std::string>() != expected)
            fail("Unsupported Cycles coordinate or color-space contract");
    SceneContract contract;
    contract.folder = path.parent_path();
    contract.bakeEmissiveLighting = j.at("bakeEmissiveLighting").get<bool>();
    contract.ambient = read_float3(j.at("ambient"), "ambient");
    if (contract.ambient[0] < 0.0f || contract.ambient[1] < 0.0f || contract.ambient[2] < 0.0f)
        fail("Ambient radiance cannot be negative");
    const nlohmann::json& materials = j.at("materials");
    if (!materials.is_array() || materials.empty())
        fail("Scene contract must contain at least one material");
    // Materials are read before occluders, which need the final count to check their ids. At least
    // one material is required, while the occluder and light arrays may be empty.
    for (size_t i = 0; i < materials.size(); ++i)
        contract.materials.push_back(readMaterial(materials[i], contract.folder, where, i));
    const nlohmann::json& occluders = j.at("occluders");
    if (!occluders.is_array())
        fail("Scene occluders must be an array");
    for (size_t i = 0; i < occluders.size(); ++i)
        contract.occluders.push_back(
            readOccluder(occluders[i], contract.folder, where, i, contract.materials.size()));
    const nlohmann::json& lights = j.at("lights");
    if (!lights.is_array())
        fail("Scene lights must be an array");
    for (size_t i = 0; i < lights.size(); ++i)
        contract.lights.push_back(readLight(lights[i], where, i));
    return contract;
}

} // namespace Solvarin::Baker
