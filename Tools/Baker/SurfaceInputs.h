#pragma once

#include "Baker/ContractReader.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Solvarin::Baker {

/// A decoded texture: linear RGBA floats, rows from the top of the file, sampled bilinearly with repeat.
struct SurfaceTexture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<float> rgba;

    /// `uv` with v upwards (v = 0 is the bottom row of the file).
    std::array<float, 4> sample(float u, float v) const;
};

/// Reads an image file as a texture; `srgb` decodes colour from sRGB, otherwise the values are data. Alpha is
/// kept unassociated. Throws "Cannot decode texture: " + path.
std::shared_ptr<const SurfaceTexture> load_surface_texture(const std::filesystem::path& path, bool srgb);

/// The principled-lite inputs at one surface point.
struct SurfacePoint {
    float3 baseColor {};
    float metallic = 0.0f;
    float roughness = 0.0f;
    float ior = 1.5f;
    float3 emission {};
    float clearcoat = 0.0f;
    float clearcoatRoughness = 0.1f;
};

/// One material as the integrator shades it: the constants of its contract record scaled by its maps, and
/// how its alpha decides visibility. Metallic and roughness maps win over the ORM map (green roughness,
/// blue metallic); the opacity map multiplies alpha by its red channel.
struct SurfaceMaterial {
    MaterialContract contract;
    std::shared_ptr<const SurfaceTexture> albedo;
    std::shared_ptr<const SurfaceTexture> emissionMap;
    std::shared_ptr<const SurfaceTexture> metallicMap;
    std::shared_ptr<const SurfaceTexture> roughnessMap;
    std::shared_ptr<const SurfaceTexture> ormMap;
    std::shared_ptr<const SurfaceTexture> opacityMap;
    std::shared_ptr<const SurfaceTexture> normalMap;
    /// Emission takes part only when the contract bakes emissive lighting.
    bool emissive = false;

    /// Whether some point of this material can be see-through (blend, cutout, an opacity map, transmission).
    bool hasAlpha() const;
    /// Coverage at `uv`: 1 opaque, 0 see-through; cutout gives exactly 0 or 1.
    float alpha(const float uv[2]) const;
    SurfacePoint at(const float uv[2]) const;
    /// The shading normal at `uv`: `n` bent by the normal map in the frame (tangent, sign x n x tangent, n),
    /// by `normalScale`; `n` itself without a map or without a tangent.
    void shadingNormal(const float uv[2], const float n[3], const float tangent[3], float bitangentSign,
        float out[3]) const;
};

/// Surface inputs of every material; textures are read once each.
std::vector<SurfaceMaterial> surface_materials(const std::vector<MaterialContract>& materials, bool emissive);

/// The principled-lite BSDF: a Lambert lobe weighted by (1 - metallic) and a GGX reflection lobe whose
/// Fresnel goes from the dielectric reflectance of `ior` to the base colour with `metallic`. Vectors are in
/// the shading frame (normal +Z); `wo` points away from the surface.
struct Bsdf {
    float3 diffuse {};
    float3 specular0 {};
    float alpha = 1.0f;
    /// Probability of sampling the reflection lobe.
    float specularChance = 0.0f;
    /// The clear-coat GGX lobe over the rest: its weight, GGX alpha and sampling probability.
    float coat = 0.0f;
    float coatAlpha = 1.0f;
    float coatChance = 0.0f;

    static Bsdf principled(const SurfacePoint& p);
    /// White Lambert: what the target's first vertex shows a diffuse pass.
    static Bsdf whiteDiffuse();
    /// The mirror probe lobe: white, metallic, roughness 0.12.
    static Bsdf mirrorProbe();

    /// f(wo, wi) * cos(wi) and the sampling density of wi.
    float3 eval(const float wo[3], const float wi[3], float& pdf) const;
    /// Draws wi from (u1, u2, u3); false when the draw falls below the surface.
    bool sample(const float wo[3], float u1, float u2, float u3, float wi[3]) const;
};

} // namespace Solvarin::Baker
