#pragma once

// The decal's field list, in `RecordFields.h`'s pattern, shared by the scene record and the editor's
// decal dictionary, and the table of its four texture slots, which both keep as fields of their own (the
// record writes asset references, the dictionary reads paths).

#include "Scene/Components/Effects/Decal.h"
#include "Serialization/AssetReferences.h"

#include <algorithm>
#include <memory>
#include <string>

namespace Solvarin::SceneSerialization {

/// Tint, opacity, tiling, offset and edge softness; opacity kept within 0..1, softness within 0..0.49.
struct DecalKind {
    using Component = Decal;
    static constexpr const char* key = "Decal";
    template<typename S, typename V> static void fields(S& s, V&& visit)
    {
        visit("color", s.color);
        visit("opacity", s.opacity, [&s](auto v) { s.opacity = std::clamp(v, 0.0f, 1.0f); });
        visit("tiling", s.tiling);
        visit("offset", s.offset);
        visit("softness", s.softness, [&s](auto v) { s.softness = std::clamp(v, 0.0f, 0.49f); });
    }
};

/// One texture slot of a decal: its key, cooked encoding, texture and path members and texture setter
/// (which also takes the texture's path as the slot's).
struct DecalSlot {
    const char* key;
    DecalTextureSlot slot;
    std::shared_ptr<Texture2D> Decal::*texture;
    std::string Decal::*path;
    void (Decal::*set)(const std::shared_ptr<Texture2D>&);

    bool srgb() const { return slot == DecalTextureSlot::Albedo; }
    bool normalMap() const { return slot == DecalTextureSlot::Normal; }
};

/// The slots in the order records and dictionaries list them.
inline constexpr DecalSlot kDecalSlots[] = {
    {"albedo", DecalTextureSlot::Albedo, &Decal::albedoTexture, &Decal::albedoPath, &Decal::setAlbedoTexture},
    {"normal", DecalTextureSlot::Normal, &Decal::normalTexture, &Decal::normalPath, &Decal::setNormalTexture},
    {"orm", DecalTextureSlot::ORM, &Decal::ormTexture, &Decal::ormPath, &Decal::setORMTexture},
    {"mask", DecalTextureSlot::Mask, &Decal::maskTexture, &Decal::maskPath, &Decal::setMaskTexture},
};

} // namespace Solvarin::SceneSerialization
