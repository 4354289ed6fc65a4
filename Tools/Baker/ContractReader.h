#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Solvarin::Baker {

using float2 = std::array<float, 2>;
using float3 = std::array<float, 3>;
using float4 = std::array<float, 4>;

/// One contract material, checked against the supported physical ranges.
struct MaterialContract {
    std::string name;
    float4 baseColor {};
    float metallic = 0.0f;
    float roughness = 0.0f;
    float normalScale = 1.0f;
    float transmission = 0.0f;
    float clearcoat = 0.0f;
    float clearcoatRoughness = 0.1f;
    float ior = 1.5f;
    float2 uvTiling {};
    float2 uvOffset {};
    float3 emission {};
    float emissionStrength = 0.0f;
    /// 0 opaque, 1 alpha-blended, 2 alpha-cutout.
    int32_t renderMode = 0;
    float alphaCutoff = 0.0f;
    std::filesystem::path albedoTexture, metallicTexture, roughnessTexture, normalTexture, aoTexture, ormTexture,
        emissionTexture, opacityTexture;
};

/// One mesh: a contract occluder, or the bake target a job carries.
struct MeshContract {
    int32_t group = 0;
    uint64_t vertexCount = 0;
    uint64_t triangleCount = 0;
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> surfaceUVs;
    std::vector<uint32_t> indices;
    std::vector<uint32_t> materialIds;
};

/// One contract light; `direction` is of unit length once read.
struct LightContract {
    std::string name;
    std::string type;
    float3 position {};
    float3 direction {};
    float3 color {};
    float intensity = 0.0f;
    std::string intensityUnit;
    float range = 0.0f;
    float sourceRadius = 0.0f;
    float2 areaSize {};
    float spotAngle = 0.0f;
    float spotSmooth = 0.0f;
    bool castShadow = false;
    bool normalize = false;
    /// 0 static, 1 stationary.
    int32_t mobility = 0;
};

/// The checked scene a bake runs in.
struct SceneContract {
    std::filesystem::path folder;
    float3 ambient {};
    bool bakeEmissiveLighting = false;
    std::vector<MaterialContract> materials;
    std::vector<MeshContract> occluders;
    std::vector<LightContract> lights;
};

/// Reads and checks the contract at `path`. Throws std::runtime_error with the user-visible message (JSON
/// errors pass through with the library's text); payload and texture paths are confined to its folder.
SceneContract load_scene_contract(const std::filesystem::path& path);

/// 64-bit FNV-1a over `bytes`, continuing from `hash`.
uint64_t fnv1a(const void* bytes, size_t count, uint64_t hash = 0xcbf29ce484222325ull);
/// `hash` as 16 lower-case hexadecimal digits.
std::string format_hash(uint64_t hash);
/// The digest of the whole file read in 64 KiB blocks, or "" when it cannot be read to its end.
std::string file_digest(const std::filesystem::path& path);

/// The bytes of `path`, which must be exactly `byteCount` long (checked before anything is allocated) and
/// hash to `expectedHash` (16 lower-case hex digits). Throws with the payload messages.
std::vector<uint8_t> read_exact_binary(const std::filesystem::path& path, uint64_t byteCount,
    const std::string& expectedHash);

/// `read_exact_binary` of `count` 32-bit values.
template <typename T>
std::vector<T> read_exact_array(const std::filesystem::path& path, uint64_t count, const std::string& expectedHash);

/// `relativePath` inside `folder`: empty for an empty path; throws when it is absolute, leads out of the
/// folder, passes through a link or names no regular file.
std::filesystem::path resolve_contract_file(const std::filesystem::path& folder, const std::string& relativePath,
    const std::string& label);

/// Throws label + " passes through a link: <path>" when `base` / `relative` (a normal path that stays inside
/// `base`) reaches a symbolic link below `base`, the last name included; names that do not exist yet are
/// none.
void refuse_links_below(
    const std::filesystem::path& base, const std::filesystem::path& relative, const std::string& label);

/// The JSON number as a 32-bit float; throws label + " must be finite" when that is not finite.
float require_finite_number(const nlohmann::json& value, const std::string& label);
/// Exactly three finite numbers.
float3 read_float3(const nlohmann::json& value, const std::string& label);
/// Exactly two finite numbers.
float2 read_float2(const nlohmann::json& value, const std::string& label);
/// Throws label + " contains NaN or infinity" for any such element.
void require_finite(const std::vector<float>& values, const std::string& label);

/// The renderer strength factor of `light` (multiplies its colour).
float cycles_light_strength(const LightContract& light);

} // namespace Solvarin::Baker
