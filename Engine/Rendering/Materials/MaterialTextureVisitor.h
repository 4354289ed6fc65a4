#pragma once

#include "Rendering/Materials/Material.h"

#include <memory>

namespace Solvarin {

/// One occupied texture slot of a material, as residency and the GPU memory
/// report see it: the texture (never null), how its data is interpreted when
/// it is reloaded, and the slot's display name.
struct PortalTextureUse {
    std::shared_ptr<Texture2D> texture;
    bool srgb = false;
    bool normalMap = false;
    const char* slot = "";
};

/// One texture slot of `Material`: its member, display name and load flags.
struct MaterialTextureSlot {
    std::shared_ptr<Texture2D> Material::*member;
    const char* name;
    bool srgb;
    bool normalMap;
};

/// Every texture slot of `Material`, in visiting order.
inline constexpr MaterialTextureSlot kMaterialTextureSlots[] = {
    {&Material::albedoTexture, "Albedo", true, false},
    {&Material::normalTexture, "Normal", false, true},
    {&Material::metallicTexture, "Metallic", false, false},
    {&Material::roughnessTexture, "Roughness", false, false},
    {&Material::aoTexture, "AO", false, false},
    {&Material::emissionTexture, "Emission", true, false},
    {&Material::ormTexture, "ORM", false, false},
    {&Material::heightTexture, "Height", false, false},
    {&Material::opacityTexture, "Opacity", false, false},
    {&Material::rainMaskTexture, "RainMask", false, false},
    {&Material::terrainControlTexture, "TerrainControl", false, false},
    {&Material::terrainLayer0Texture, "TerrainLayer0", true, false},
    {&Material::terrainLayer1Texture, "TerrainLayer1", true, false},
    {&Material::terrainLayer2Texture, "TerrainLayer2", true, false},
    {&Material::terrainLayer0NormalTexture, "TerrainLayer0Normal", false, true},
    {&Material::terrainLayer1NormalTexture, "TerrainLayer1Normal", false, true},
    {&Material::terrainLayer2NormalTexture, "TerrainLayer2Normal", false, true},
    {&Material::terrainLayer0ORMTexture, "TerrainLayer0ORM", false, false},
    {&Material::terrainLayer1ORMTexture, "TerrainLayer1ORM", false, false},
    {&Material::terrainLayer2ORMTexture, "TerrainLayer2ORM", false, false},
};

/// Calls `function(const PortalTextureUse&)` once per non-empty texture slot of
/// `material` in slot order; nothing for a null material. Keeps no state.
template <class Function>
void VisitMaterialPortalTextures(const Material* material, Function&& function)
{
    if (!material)
        return;
    PortalTextureUse use;
    for (const MaterialTextureSlot& slot : kMaterialTextureSlots) {
        const std::shared_ptr<Texture2D>& texture = material->*slot.member;
        if (!texture)
            continue;
        use.texture = texture;
        use.srgb = slot.srgb;
        use.normalMap = slot.normalMap;
        use.slot = slot.name;
        function(static_cast<const PortalTextureUse&>(use));
    }
}

} // namespace Solvarin
