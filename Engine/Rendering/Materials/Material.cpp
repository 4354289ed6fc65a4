/*
 * Implements the lazily cached emission colour, the shader binding setter and the preset
 * factories. Each factory creates a fresh named material and overrides a few fields, leaving the
 * others at the initial values declared in the class. The emission cache is shared state between
 * the getter and whoever changes the emission texture: the getter fills it and sets the flag, and
 * the writer must clear the flag.
 */
#include "Rendering/Materials/Material.h"

#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureUtilities.h"

#include <algorithm>

namespace Solvarin {

using Math::Vector3;
using Math::Vector4;

Material::Material(const std::string& name_)
    : name(name_)
{
}

Material::~Material() = default;

// Returns a reference to the cache member, so a later recomputation changes the value seen through
// it.
const Vector3& Material::getEmissionTextureColor() const
{
    if (emissionTextureColorValid)
        return emissionTextureColor;
    // Resets the value left by an earlier texture, so a missing texture or a failed estimate ends
    // up white.
    emissionTextureColor = Vector3(1.0f, 1.0f, 1.0f);
    if (emissionTexture) {
        float colour[3];
        if (ComputeTextureEmissionColor(emissionTexture->path, emissionTexture->srgb == 1, colour))
            emissionTextureColor = Vector3(colour[0], colour[1], colour[2]);
    }
    // Set after a failure as well, so a texture that cannot be estimated is not tried again on
    // each call.
    emissionTextureColorValid = true;
    return emissionTextureColor;
}

// Replaces the binding of this object only; a material copied from it earlier keeps the binding it
// had.
void Material::setProjectShader(std::shared_ptr<const MaterialShaderBinding> binding)
{
    projectShader = std::move(binding);
}

std::shared_ptr<Material> Material::CreateDefault()
{
    auto material = std::make_shared<Material>("Default");
    material->albedo = Vector4(0.8f, 0.8f, 0.8f, 1.0f);
    material->metallic = 0.0f;
    material->roughness = 0.5f;
    return material;
}

std::shared_ptr<Material> Material::CreateUnlit(const Vector4& color)
{
    auto material = std::make_shared<Material>("Unlit");
    // The alpha is stored as given, but the render mode stays opaque.
    material->albedo = color;
    material->metallic = 0.0f;
    material->roughness = 1.0f;
    return material;
}

std::shared_ptr<Material> Material::CreateMetal(const Vector3& color, float roughness)
{
    auto material = std::make_shared<Material>("Metal");
    material->albedo = Vector4(color, 1.0f);
    material->metallic = 1.0f;
    // Out-of-range input is pulled in rather than rejected: 1.7 becomes 1.0 and -0.2 becomes 0.0.
    material->roughness = std::clamp(roughness, 0.0f, 1.0f);
    return material;
}

std::shared_ptr<Material> Material::CreatePlastic(const Vector3& color, float roughness)
{
    auto material = std::make_shared<Material>("Plastic");
    material->albedo = Vector4(color, 1.0f);
    material->metallic = 0.0f;
    material->roughness = std::clamp(roughness, 0.0f, 1.0f);
    return material;
}

std::shared_ptr<Material> Material::CreateGlass(const Vector3& color, float roughness)
{
    auto material = std::make_shared<Material>("Glass");
    material->albedo = Vector4(color, 0.1f);
    material->metallic = 0.0f;
    material->roughness = std::clamp(roughness, 0.0f, 1.0f);
    material->transmission = 1.0f;
    material->renderMode = kTransparent;
    material->twoSided = true;
    return material;
}

std::shared_ptr<Material> Material::CreateEmissive(const Vector3& color, float intensity)
{
    auto material = std::make_shared<Material>("Emissive");
    material->albedo = Vector4(0.1f, 0.1f, 0.1f, 1.0f);
    material->metallic = 0.0f;
    material->roughness = 1.0f;
    material->emission = color;
    // A negative intensity becomes 0; there is no upper limit.
    material->emissionStrength = std::max(intensity, 0.0f);
    return material;
}

} // namespace Solvarin
