/*
 * Decides whether a material and its shader binding fit a project shader definition, and whether a
 * compiled fragment function fits it too. compatible judges the material's settings, resolve
 * merges the binding's values with the definition's defaults into a parameter block, and
 * validateReflection checks the slots and sizes the function uses. The last two rely on the same
 * layout: one row of four floats per parameter and one slot per texture, both in declaration
 * order. The inputs are not modified, since resolve works on a copy.
 */
#include "Rendering/Materials/MaterialShaders.h"

#include "Rendering/GPU/PipelineReflection.h"
#include "Rendering/Materials/MaterialShaderBinding.h"
#include "Rendering/Materials/MaterialShaderDefinition.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Textures/Texture2D.h"

#include <cmath>

namespace Solvarin {
namespace {

// NaN and infinities fail; both ends of the range pass.
bool unitInterval(float value)
{
    return std::isfinite(value) && value >= 0.0f && value <= 1.0f;
}

bool textureIsSrgb(const Texture2D& texture)
{
    return texture.srgb == 1;
}

} // namespace

bool MaterialShaders::identifier(std::string_view text, size_t maxLength)
{
    if (text.empty() || text.size() > maxLength)
        return false;
    for (const char c : text) {
        // Explicit ASCII ranges keep the answer independent of the locale, which isalnum would
        // not.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'
            || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

bool MaterialShaders::compatible(const Material& material, const MaterialShaderDefinition& definition)
{
    if (material.transmission != 0.0f || material.alphaToCoverage || material.lodFadeEnabled
        || material.ditherEnabled || material.billboardEnabled || material.impostorEnabled
        || material.appearanceFlag || material.effectFlag1 || material.effectFlag2 || material.effectFlag3)
        return false;
    const float alpha = material.albedo.w;
    switch (definition.blendMode) {
    case MaterialShaderDefinition::kOpaque:
        // Opaque needs an alpha of exactly 1, so 0.99 is already refused.
        return material.renderMode == Material::kOpaque && alpha == 1.0f;
    case MaterialShaderDefinition::kTransparent:
        return material.renderMode == Material::kTransparent && unitInterval(alpha);
    case MaterialShaderDefinition::kMasked:
        // Masked also rules out an opacity texture, terrain and height scaling, and both alpha and
        // cutoff must lie within 0 to 1.
        return material.renderMode == Material::kCutout && !material.opacityTexture
            && !material.terrainEnabled && material.heightScale == 0.0f && unitInterval(alpha)
            && unitInterval(material.alphaCutoff);
    default:
        return false;
    }
}

std::shared_ptr<const MaterialShaderBinding> MaterialShaders::resolve(
    const std::shared_ptr<const MaterialShaderBinding>& binding,
    const std::shared_ptr<const MaterialShaderDefinition>& definition)
{
    if (!binding || !definition || binding->id != definition->id || binding->version != definition->version)
        return {};
    // Compares the definition objects, not their contents. A new definition object with the same
    // id and version therefore leads to a fresh resolve.
    if (binding->resolvedDefinition == definition)
        return binding;

    auto copy = std::make_shared<MaterialShaderBinding>(*binding);
    copy->resolvedDefinition = definition;
    // The copy may carry the block of an earlier resolve. Rows are appended below, so without
    // clearing it the old ones would stay in front and shift every offset.
    copy->block.clear();

    // A value for an undeclared parameter rejects the whole binding instead of being dropped.
    for (const auto& [name, value] : copy->parameters) {
        bool declared = false;
        for (const auto& parameter : definition->parameters)
            declared = declared || parameter.name == name;
        if (!declared)
            return {};
    }
    // Walks the definition, not the binding's map, so that rows land in declaration order and
    // match each parameter's offset. A value set by the binding replaces the default as a whole,
    // not per component.
    for (const auto& parameter : definition->parameters) {
        std::array<float, 4> value {
            parameter.defaults[0], parameter.defaults[1], parameter.defaults[2], parameter.defaults[3]};
        if (const auto it = copy->parameters.find(parameter.name); it != copy->parameters.end())
            value = it->second;
        for (uint32_t i = 0; i < 4; ++i) {
            if (!std::isfinite(value[i]))
                return {};
            if (i > 0 && i >= parameter.components && value[i] != 0.0f)
                return {};
        }
        // Written back so that the copy also lists parameters that were left at their default.
        copy->parameters[parameter.name] = value;
        copy->block.push_back(value);
    }

    auto findTexture = [&](const std::string& name) -> const MaterialShaderDefinition::Texture* {
        for (const auto& texture : definition->textures)
            if (texture.name == name)
                return &texture;
        return nullptr;
    };
    for (const auto& [name, entry] : copy->textures) {
        const auto* declared = findTexture(name);
        if (!declared || declared->flags != entry.flags)
            return {};
        // An entry without a texture is accepted. If there is one, its sRGB state must equal bit 0
        // of the flags, otherwise colours would be sampled in the wrong encoding.
        if (entry.texture && textureIsSrgb(*entry.texture) != ((entry.flags & 1u) != 0))
            return {};
    }
    // Render images are stricter than texture entries: the texture and its GPU handle must exist,
    // and the declared flags may be only 0 or 1.
    for (const auto& [name, texture] : copy->renderImages) {
        const auto* declared = findTexture(name);
        if (!declared || declared->flags > 1 || !texture || !texture->handle)
            return {};
        if (textureIsSrgb(*texture) != ((declared->flags & 1u) != 0))
            return {};
    }
    return copy;
}

bool MaterialShaders::validateReflection(
    const GPU::RenderPipelineReflection* reflection, const MaterialShaderDefinition& definition)
{
    if (!reflection)
        return false;
    const bool masked = definition.blendMode == MaterialShaderDefinition::kMasked;
    const bool result = !masked;
    // A function that uses no arguments suits an opaque or transparent definition, but not a
    // masked one, which must read the coverage inputs.
    if (reflection->fragmentArguments.empty())
        return result;

    const size_t textureCount = definition.textures.size();
    const size_t parameterCount = definition.parameters.size();
    bool coverageSampler = false, coverageTexture = false, coverageConstants = false;
    for (const GPU::Argument& argument : reflection->fragmentArguments) {
        // Arguments the compiled function declares but does not use place no demand on the
        // bindings.
        if (!argument.active)
            continue;
        switch (argument.type) {
        case GPU::ArgumentType::Sampler:
            // Declared samplers start at 8, so sampler 0 is free for coverage. With two textures,
            // 8 and 9 pass and 10 fails.
            if (masked && argument.index == 0) {
                coverageSampler = true;
            } else if (argument.index < 8 || argument.index >= 8 + textureCount) {
                return false;
            }
            break;
        case GPU::ArgumentType::Texture: {
            const bool plain2D = argument.textureType == GPU::TextureType::Type2D
                && argument.access == GPU::ArgumentAccess::ReadOnly;
            // Discovery admits at most eight textures, slots 0 to 7, so the coverage texture at 8
            // does not collide with a declared one.
            if (masked && argument.index == 8 && plain2D) {
                coverageTexture = true;
            } else if (argument.index >= textureCount || !plain2D) {
                return false;
            }
            break;
        }
        case GPU::ArgumentType::Buffer:
            if (argument.access != GPU::ArgumentAccess::ReadOnly)
                return false;
            // Index 28 with another size, or on a definition that is not masked, falls through to
            // the final branch and is refused.
            if (masked && argument.index == 28 && argument.bufferDataSize == 32) {
                coverageConstants = true;
            } else if (argument.index == 30) {
                // Three parameters need exactly 48 bytes. A function that reads buffer 30 without
                // any declared parameter is refused.
                if (parameterCount == 0 || argument.bufferDataSize != 16 * parameterCount)
                    return false;
            } else if (argument.index == 29) {
                if (argument.bufferDataSize != 80)
                    return false;
            } else {
                return false;
            }
            break;
        default:
            return false;
        }
    }
    if (masked)
        return coverageSampler && coverageTexture && coverageConstants;
    return result;
}

} // namespace Solvarin
