// "Solvarin.Textures": project image files as texture resources, and the texture slots of material resources;
// the engine-side hand-over of textures to and from modules.

#include "Modules/Services/Rendering/ModuleTextures.h"

#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleRenderRegistry.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialShaderBinding.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <atomic>
#include <string>

namespace Solvarin::ModuleRenderResources {

namespace {

using Modules::Host::run;

// Null until `setTextureLoaderSource` installs a function; until then `textureLoader` gives null
// and file loads return 0.
std::atomic<TextureLoaderSource> s_loaderSource {nullptr};

// The material's texture slot by the table's index (terrain slots are out of reach); null past 9.
std::shared_ptr<Texture2D>* slotOf(Material& material, uint32_t index)
{
    // The result points into the material, so a caller can read or replace the slot, but only
    // while the material lives. The case numbers are the indices modules pass, so renumbering them
    // would redirect existing calls.
    switch (index) {
    case 0: return &material.albedoTexture;
    case 1: return &material.normalTexture;
    case 2: return &material.metallicTexture;
    case 3: return &material.roughnessTexture;
    case 4: return &material.aoTexture;
    case 5: return &material.emissionTexture;
    case 6: return &material.ormTexture;
    case 7: return &material.heightTexture;
    case 8: return &material.opacityTexture;
    case 9: return &material.rainMaskTexture;
    default: return nullptr;
    }
}

// These two must stay equal to the opacity and emission cases in `slotOf`.
constexpr uint32_t kOpacitySlot = 8;
constexpr uint32_t kEmissiveSlot = 5;

uint64_t loadTextureAsset(uint64_t owner, const char* path, uint32_t flags)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* entity = ModuleHost::resolveWritable(owner);
        std::string absolute;
        // Flags first: a refused call never touches the file system.
        if (!entity || !path || !validFileTextureFlags(flags)
            || !ModuleHost::resolveAssetPath(owner, path, absolute))
            return 0;
        TextureLoader* loader = textureLoader();
        if (!loader)
            return 0;
        std::shared_ptr<Texture2D> texture = loader->loadTexture(absolute, (flags & SV_TEXTURE_SRGB) != 0,
            (flags & SV_TEXTURE_FLIP_Y) != 0, (flags & SV_TEXTURE_NORMAL_MAP) != 0);
        // A texture object without a handle counts as a failed load, so no id is stored for it.
        if (!texture || !texture->handle)
            return 0;
        Resource record;
        record.texture = std::move(texture);
        // The flags were checked to be at most 6, so the cast keeps their value and cannot produce
        // the -1 that means none were recorded.
        record.textureFlags = int32_t(flags);
        return store(entity, std::move(record));
    });
}

int32_t textureInfo(uint64_t owner, uint64_t id, SVTextureInfo* info)
{
    return run<int32_t>(
        0,
        [&] {
            const Resource* found = info ? resource(ModuleHost::resolveWritable(owner), id) : nullptr;
            // The pointer is tested as well because `kind` falls back to texture without looking
            // at it.
            if (!found || found->kind() != SV_RESOURCE_TEXTURE || !found->texture)
                return 0;
            const Texture2D& texture = *found->texture;
            *info = SVTextureInfo {texture.width, texture.height, texture.mipLevels,
                texture.srgb != 0 ? 1u : 0u, texture.handle ? 1u : 0u};
            return 1;
        },
        info);
}

uint64_t materialTexture(uint64_t owner, uint64_t id, uint32_t index)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* entity = ModuleHost::resolveWritable(owner);
        const Resource* found = resource(entity, id);
        if (!found || found->kind() != SV_RESOURCE_MATERIAL)
            return 0;
        const std::shared_ptr<Texture2D>* slot = slotOf(*found->material, index);
        // An index past 9 and a slot with no texture both give 0.
        if (!slot || !*slot)
            return 0;
        // Only the texture is filled in, so the new record's flags stay at -1, even if the texture
        // came from a file load with known flags.
        Resource record;
        record.texture = *slot;
        return store(entity, std::move(record));
    });
}

int32_t setMaterialTexture(uint64_t owner, uint64_t id, uint32_t index, uint64_t textureId)
{
    return run<int32_t>(0, [&] {
        Entity* entity = ModuleHost::resolveWritable(owner);
        const Resource* found = resource(entity, id);
        if (!found || found->kind() != SV_RESOURCE_MATERIAL)
            return 0;
        // The material is edited in place, so the change reaches whatever else shares it.
        Material& material = *found->material;
        std::shared_ptr<Texture2D>* slot = slotOf(material, index);
        if (!slot)
            return 0;
        // Settled in full before the slot is written, so a refusal below leaves the old texture in
        // place. With `textureId` 0 it stays null, and the assignment empties the slot.
        std::shared_ptr<Texture2D> texture;
        if (textureId != 0) {
            // The texture has to belong to the caller's scene, just like the material.
            const Resource* source = resource(entity, textureId);
            if (!source || source->kind() != SV_RESOURCE_TEXTURE || !source->texture)
                return 0;
            // A masked project shader reads its own opacity; emptying the slot stays allowed.
            if (index == kOpacitySlot && material.projectShader && material.renderMode == Material::kCutout)
                return 0;
            texture = source->texture;
        }
        *slot = std::move(texture);
        // Reset on replacing and on emptying alike, so a mark set for the former texture does not
        // outlive it.
        if (index == kEmissiveSlot)
            material.emissionTextureColorValid = false;
        return 1;
    });
}

} // namespace

bool validFileTextureFlags(uint32_t flags)
{
    // Accepts 0, 1, 2, 3, 4 and 6. The refused 5 and 7 are the values up to 7 that have bits 1 and
    // 4 set together.
    return flags <= 7 && flags != 5 && flags != 7;
}

TextureLoaderSource setTextureLoaderSource(TextureLoaderSource source)
{
    // Returns the source that was installed before, so a caller can put it back later.
    return s_loaderSource.exchange(source);
}

TextureLoader* textureLoader()
{
    // Read once into a local, so the null test and the call use the same function even if the
    // source is swapped in between.
    const TextureLoaderSource source = s_loaderSource.load();
    return source ? source() : nullptr;
}

uint64_t shareTexture(uint64_t owner, const std::shared_ptr<Texture2D>& texture)
{
    try {
        // A null texture skips the owner lookup and ends in the same refusal.
        Entity* entity = texture ? ModuleHost::resolveWritable(owner) : nullptr;
        if (!entity)
            return 0;
        Resource record;
        record.texture = texture;
        return store(entity, std::move(record));
    } catch (...) {
        // An exception, such as a failed allocation in `store`, reaches the caller as 0.
        return 0;
    }
}

std::shared_ptr<Texture2D> sampledTexture(uint64_t sceneUuid, uint64_t owner, uint64_t id)
{
    // The thread test comes before the lookup because the registry has no lock. A zero scene is
    // refused since records stored without a scene carry 0 and would match it.
    if (sceneUuid == 0 || owner == 0 || id == 0 || !ModuleHost::onOwnerThread())
        return {};
    const Resource* found = find(id);
    // Compares the recorded owner exactly, which `resource` does not do, and needs no entity to be
    // resolved.
    if (!found || found->owner != owner || found->sceneUuid != sceneUuid
        || found->kind() != SV_RESOURCE_TEXTURE)
        return {};
    // The returned reference keeps the texture alive after its id is released.
    return found->texture;
}

const SVTexturesService* textures()
{
    // Filled by position after size and version, so a new slot must be placed as the struct
    // declares it.
    static const SVTexturesService table {
        sizeof(SVTexturesService), 1, loadTextureAsset, textureInfo, materialTexture, setMaterialTexture};
    return &table;
}

} // namespace Solvarin::ModuleRenderResources
