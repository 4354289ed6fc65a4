/*
 * Answers how a material should be drawn from its render mode, textures and numeric fields,
 * turning to words in its name where those leave doubt. The tests keep no state and do not exclude
 * one another: a Transparent material with an opacity texture passes both the transparent and the
 * cutout test. Name checks share one case-insensitive substring search.
 */
#include "Rendering/Visibility/MaterialClassification.h"

#include "Rendering/Materials/Material.h"

#include <cctype>
#include <cstring>
#include <initializer_list>

namespace Solvarin {

namespace {

bool containsIgnoreCase(const std::string& text, const char* token, size_t tokenLength)
{
    if (!token || tokenLength == 0 || tokenLength > text.size())
        return false;
    // The cast is needed because `std::tolower` is undefined for negative values other than EOF,
    // which a signed `char` gives for non-ASCII bytes.
    const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    for (size_t start = 0; start + tokenLength <= text.size(); ++start) {
        size_t i = 0;
        while (i < tokenLength && lower(text[start + i]) == lower(token[i]))
            ++i;
        if (i == tokenLength)
            return true;
    }
    return false;
}

bool nameContainsAny(const Material& material, std::initializer_list<const char*> tokens)
{
    for (const char* token : tokens) {
        if (ContainsIgnoreCase(material.name, token))
            return true;
    }
    return false;
}

// Authors leave the render mode at its default, so the albedo alpha and the name carry the intent.
constexpr float kOpaqueAlpha = 0.999f;
constexpr float kTransmissionThreshold = 1e-4f;

} // namespace

bool ContainsIgnoreCase(const std::string& text, const std::string& token)
{
    return containsIgnoreCase(text, token.data(), token.size());
}

bool ContainsIgnoreCase(const std::string& text, const char* token)
{
    return containsIgnoreCase(text, token, token ? std::strlen(token) : 0);
}

bool ShouldRenderMaterialTransparent(const Material* material)
{
    if (!material)
        return false;
    // Decides before alpha and name are read, so a project shader set to Transparent needs no
    // further sign.
    if (material->projectShader && material->renderMode == Material::kTransparent)
        return true;
    // Must precede the transmission and alpha checks: a Cutout material with alpha 0.5 stays out
    // of the transparent passes.
    if (material->renderMode == Material::kCutout)
        return false;
    if (material->transmission > kTransmissionThreshold)
        return true;
    if (material->albedo.w < kOpaqueAlpha)
        return true;
    // Comes after the alpha check on purpose of order: an Opaque material with alpha 0.5 has
    // already returned true, one with alpha 1 and no transmission ends here.
    if (material->renderMode == Material::kOpaque)
        return false;
    if (material->opacityTexture)
        return true;
    return IsLikelyTrueTransparentMaterial(material);
}

bool IsLikelyTrueTransparentMaterial(const Material* material)
{
    return material
        && nameContainsAny(*material,
            {"glass", "window", "windshield", "windscreen", "transparent", "translucent", "lens", "visor"});
}

bool IsCutoutMaterial(const Material* material)
{
    if (!material)
        return false;
    if (material->renderMode == Material::kCutout)
        return true;
    if (material->renderMode != Material::kTransparent)
        return false;
    if (material->opacityTexture)
        return true;
    if (!material->albedoTexture)
        return false;
    return nameContainsAny(
        *material, {"leaf", "leaves", "tree", "branch", "bush", "grass", "foliage", "vegetation", "atlas"});
}

bool IsFoliageMaterial(const Material* material)
{
    if (!material)
        return false;
    // These switches count in any render mode, while the name counts for Cutout alone: a
    // Transparent "grass" with all three off is not foliage.
    if (material->windEnabled || material->billboardEnabled || material->lodFadeEnabled)
        return true;
    if (material->renderMode != Material::kCutout)
        return false;
    return nameContainsAny(*material,
        {"foliage", "vegetation", "grass", "leaf", "leaves", "bush", "tree", "branch", "fern", "pine",
            "spruce"});
}

bool HasParallax(const Material& material)
{
    return material.heightTexture && material.heightScale > 1e-4f;
}

} // namespace Solvarin
