#pragma once

#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Solvarin {

class Texture2D;
struct MaterialShaderBinding;

/// Surface description: PBR values, twenty texture slots, render mode, wind,
/// distance fade, billboard and impostor settings, three-layer terrain blend,
/// module surface effects and an optional module shader binding. Shared
/// object (std::shared_ptr) of plain public data; created, edited and read on
/// the engine thread. Copying shares the texture slots and the binding.
class Material {
public:
    /// Render modes.
    static constexpr int32_t kOpaque = 0;
    static constexpr int32_t kTransparent = 1;
    static constexpr int32_t kCutout = 2;

    std::shared_ptr<const MaterialShaderBinding> projectShader;
    std::string name;
    /// Base colour; alpha is the opacity.
    Math::Vector4 albedo {1.0f, 1.0f, 1.0f, 1.0f};
    float metallic = 0.0f;
    float roughness = 0.5f;
    float ao = 1.0f;
    Math::Vector3 emission {0.0f, 0.0f, 0.0f};
    float emissionStrength = 0.0f;
    float transmission = 0.0f;
    float clearcoat = 0.0f;
    float clearcoatRoughness = 0.1f;
    float ior = 1.5f;
    /// Set by game modules; never serialized.
    bool appearanceFlag = false;
    /// kOpaque, kTransparent or kCutout.
    int32_t renderMode = kOpaque;
    float alphaCutoff = 0.5f;
    int32_t cullMode = 2;
    bool twoSided = false;
    bool alphaToCoverage = false;
    bool windEnabled = false;
    float windStrength = 0.0f;
    float windSpeed = 1.0f;
    float windScale = 0.1f;
    float windGust = 0.0f;
    Math::Vector3 windDirection {1.0f, 0.0f, 0.0f};
    bool lodFadeEnabled = false;
    float lodFadeStart = 0.0f;
    float lodFadeEnd = 0.0f;
    bool ditherEnabled = false;
    bool billboardEnabled = false;
    float billboardStart = 0.0f;
    float billboardEnd = 0.0f;
    bool impostorEnabled = false;
    int32_t impostorRows = 8;
    int32_t impostorCols = 8;
    /// Surface-effect block written by game modules; never serialized.
    bool effectFlag0 = false;
    bool effectFlag2 = false;
    Math::Vector3 effectVectorA {0.0f, 0.0f, 0.0f};
    Math::Vector3 effectVectorB {0.0f, 0.0f, 0.0f};
    bool effectFlag3 = false;
    bool effectFlag1 = false;
    float effectAmount = 0.0f;
    float effectParam0 = 2.4f;
    float effectParam1 = 0.22f;
    float effectParam2 = 0.0f;
    float effectParam3 = 10.0f;
    float effectParam4 = 8.0f;
    bool terrainEnabled = false;
    float terrainBlendSharpness = 1.0f;
    float terrainHeightStart = 0.0f;
    float terrainHeightEnd = 8.0f;
    float terrainSlopeStart = 0.35f;
    float terrainSlopeEnd = 0.85f;
    std::shared_ptr<Texture2D> albedoTexture;
    std::shared_ptr<Texture2D> normalTexture;
    std::shared_ptr<Texture2D> metallicTexture;
    std::shared_ptr<Texture2D> roughnessTexture;
    std::shared_ptr<Texture2D> aoTexture;
    /// Every writer of this slot clears emissionTextureColorValid.
    std::shared_ptr<Texture2D> emissionTexture;
    /// Cache of getEmissionTextureColor (filled lazily by const readers).
    mutable Math::Vector3 emissionTextureColor {1.0f, 1.0f, 1.0f};
    mutable bool emissionTextureColorValid = false;
    std::shared_ptr<Texture2D> ormTexture;
    std::shared_ptr<Texture2D> heightTexture;
    std::shared_ptr<Texture2D> opacityTexture;
    std::shared_ptr<Texture2D> rainMaskTexture;
    std::shared_ptr<Texture2D> terrainControlTexture;
    std::shared_ptr<Texture2D> terrainLayer0Texture;
    std::shared_ptr<Texture2D> terrainLayer1Texture;
    std::shared_ptr<Texture2D> terrainLayer2Texture;
    std::shared_ptr<Texture2D> terrainLayer0NormalTexture;
    std::shared_ptr<Texture2D> terrainLayer1NormalTexture;
    std::shared_ptr<Texture2D> terrainLayer2NormalTexture;
    std::shared_ptr<Texture2D> terrainLayer0ORMTexture;
    std::shared_ptr<Texture2D> terrainLayer1ORMTexture;
    std::shared_ptr<Texture2D> terrainLayer2ORMTexture;
    Math::Vector2 uvTiling {1.0f, 1.0f};
    Math::Vector2 uvOffset {0.0f, 0.0f};
    Math::Vector2 terrainLayer0Tiling {1.0f, 1.0f};
    Math::Vector2 terrainLayer1Tiling {1.0f, 1.0f};
    Math::Vector2 terrainLayer2Tiling {1.0f, 1.0f};
    float normalScale = 1.0f;
    /// Parallax height scale.
    float heightScale = 0.02f;
    bool heightInvert = false;

    /// Every member at its initial value, named `name`.
    explicit Material(const std::string& name);
    Material(const Material&) = default;
    Material& operator=(const Material&) = default;
    ~Material();

    /// Average colour of the emission texture (white without one), computed
    /// once and cached until a writer of emissionTexture clears the flag. A
    /// failed estimate is cached as white too.
    const Math::Vector3& getEmissionTextureColor() const;
    /// Replaces the module shader binding.
    void setProjectShader(std::shared_ptr<const MaterialShaderBinding> binding);

    /// "Default": albedo (0.8, 0.8, 0.8, 1), metallic 0, roughness 0.5.
    static std::shared_ptr<Material> CreateDefault();
    /// "Unlit": albedo = color, metallic 0, roughness 1.
    static std::shared_ptr<Material> CreateUnlit(const Math::Vector4& color);
    /// "Metal": albedo (color, 1), metallic 1, roughness clamped to 0..1.
    static std::shared_ptr<Material> CreateMetal(const Math::Vector3& color, float roughness);
    /// "Plastic": albedo (color, 1), metallic 0, roughness clamped to 0..1.
    static std::shared_ptr<Material> CreatePlastic(const Math::Vector3& color, float roughness);
    /// "Glass": albedo (color, 0.1), roughness clamped, transmission 1,
    /// transparent and two-sided.
    static std::shared_ptr<Material> CreateGlass(const Math::Vector3& color, float roughness);
    /// "Emissive": dark albedo, roughness 1, emission = color, strength at least 0.
    static std::shared_ptr<Material> CreateEmissive(const Math::Vector3& color, float intensity);
};

} // namespace Solvarin
