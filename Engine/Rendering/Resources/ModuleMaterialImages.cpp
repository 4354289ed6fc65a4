/*
 * Lets a module bind a texture to a named image input of a project-shader material and read the
 * bound image back as a resource id. Both entry points resolve the caller, the material and its
 * binding in target(), then look the bounded name up. A write changes a copy of the binding and
 * hands that to the material, so the shared const binding is not edited in place. A result of 0
 * means refusal in both.
 */
#include "Rendering/Resources/ModuleMaterialPipelines.h"

#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleMaterialShaders.h"
#include "Modules/Services/Rendering/ModuleRenderRegistry.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialShaderBinding.h"
#include "Rendering/Renderer.h"
#include "Rendering/Textures/Texture2D.h"
#include "Scene/Entity.h"

#include <string>
#include <string_view>

namespace Solvarin::ModuleMaterialPipelines {

namespace {

using ModuleRenderResources::Resource;
using Modules::Host::boundedText;
using Modules::Host::run;

constexpr size_t kMaxNameLength = 64;

// What both image slots stand on: the caller, the material resource, its resolved binding and a live
// storing owner.
struct Target {
    Entity* entity = nullptr;
    Resource* material = nullptr;
    std::shared_ptr<const MaterialShaderBinding> binding;
};

Target target(uint64_t owner, uint64_t materialId)
{
    Target t;
    t.entity = ModuleHost::resolveWritable(owner);
    t.material = ModuleRenderResources::resource(t.entity, materialId);
    t.binding = ModuleRenderResources::binding(t.entity, t.material);
    // The binding is tested first, so the material is read only when a binding came back. Dropping
    // the binding when the storing owner is gone lets the slots test this one pointer.
    if (!t.binding || !ModuleHost::resolveWritable(t.material->owner))
        t.binding.reset();
    return t;
}

const MaterialShaderDefinition::Texture* declared(const MaterialShaderBinding& binding, std::string_view name)
{
    for (const auto& texture : binding.resolvedDefinition->textures)
        if (texture.name == name)
            return &texture;
    return nullptr;
}

// A published texture whose colour space matches an input declared without flip or normal map, made on
// the renderer's device.
bool acceptsImage(const MaterialShaderDefinition::Texture& input, const Resource& image)
{
    if (!image.published || !ModuleHost::canMutate(image.owner) || !image.texture || !image.texture->handle)
        return false;
    // Any flag besides bit 0 refuses the input. Flags 1 takes an srgb texture, flags 0 takes one
    // that is not srgb, and flags 2 or 3 match no image.
    if (input.flags > 1 || ((input.flags & 1u) != 0) != (image.texture->srgb == 1))
        return false;
    Renderer* renderer = ModuleMaterialPipelines::renderer();
    return renderer && renderer->getDevice()
        && image.texture->handle->deviceBackend() == renderer->getDevice()->backend().get();
}

int64_t setMaterialImage(uint64_t owner, uint64_t materialId, const char* name, uint64_t textureId)
{
    return run<int64_t>(0, [&]() -> int64_t {
        const Target t = target(owner, materialId);
        std::string_view key;
        if (!t.binding || !boundedText(name, kMaxNameLength, key))
            return 0;
        const auto* input = declared(*t.binding, key);
        if (!input)
            return 0;
        auto copy = std::make_shared<MaterialShaderBinding>(*t.binding);
        // Id 0 clears the input. Clearing a declared input that has no image still succeeds and
        // returns 1.
        if (textureId == 0) {
            copy->renderImages.erase(std::string(key));
        } else {
            const Resource* image = ModuleRenderResources::resource(t.entity, textureId);
            if (!image || image->kind() != SV_RESOURCE_TEXTURE || !acceptsImage(*input, *image))
                return 0;
            // An image already bound under this name is replaced, but the material sees the change
            // only through setProjectShader below.
            copy->renderImages[std::string(key)] = image->texture;
        }
        t.material->material->setProjectShader(std::move(copy));
        return 1;
    });
}

uint64_t materialImage(uint64_t owner, uint64_t materialId, const char* name)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        const Target t = target(owner, materialId);
        std::string_view key;
        if (!t.binding || !boundedText(name, kMaxNameLength, key))
            return 0;
        const auto found = t.binding->renderImages.find(std::string(key));
        // The name is not checked against the declared inputs here, so an undeclared name and a
        // declared input without an image both give 0.
        if (found == t.binding->renderImages.end() || !found->second)
            return 0;
        // Each successful read stores a new record that refers to the bound texture, with bit 0 of
        // its flags taken from the texture itself.
        Resource record;
        record.texture = found->second;
        record.textureFlags = found->second->srgb == 1 ? 1 : 0;
        // Published, so the id can be bound again.
        record.published = true;
        return ModuleRenderResources::store(t.entity, std::move(record));
    });
}

} // namespace

const SVMaterialImagesService* images()
{
    static const SVMaterialImagesService table {
        sizeof(SVMaterialImagesService), 1, setMaterialImage, materialImage};
    return &table;
}

} // namespace Solvarin::ModuleMaterialPipelines
