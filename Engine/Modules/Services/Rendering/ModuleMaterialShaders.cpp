/*
 * Serves modules the project's material shaders: it lists the catalog with each shader's
 * parameters and textures, binds a shader to a material resource, and reads and writes the bound
 * values. Table functions resolve the owner to an entity first, then find the resource or shader
 * definition through it. A shader has to be bound with setMaterialShader before its parameters or
 * textures can be set. An installed binding is not edited in place: a change copies the resolved
 * binding, edits the copy and installs that, so holders of the old pointer keep consistent values.
 * Single and batched parameter writes share writeParameters.
 */
#include "Modules/Services/Rendering/ModuleMaterialShaders.h"

#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleRenderRegistry.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialShaderBinding.h"
#include "Rendering/Materials/MaterialShaders.h"
#include "Rendering/Textures/Texture2D.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <string_view>

namespace Solvarin::ModuleRenderResources {

namespace {

using Modules::Host::boundedText;
using Modules::Host::run;

constexpr uint64_t kMaxUpdates = 64;
// Bound passed to boundedText for the parameter and texture names a module hands in.
constexpr size_t kMaxNameLength = 64;

// Checks the kind as well as the pointer, so a resource of another kind yields null and the caller
// fails without touching it.
Material* materialResource(Resource* resource)
{
    return resource && resource->kind() == SV_RESOURCE_MATERIAL ? resource->material.get() : nullptr;
}

// NUL-terminated copy into a zero-filled field; the caller's texts are bounded below the field.
template <size_t N>
void copyText(char (&field)[N], const std::string& text)
{
    // At most N - 1 bytes are copied and no terminator is written: the text ends correctly only
    // because the field was zeroed beforehand.
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// Exact, case-sensitive linear search. The result points into the definition, so the caller must
// keep that definition alive while using it.
const MaterialShaderDefinition::Parameter* findParameter(
    const MaterialShaderDefinition& d, std::string_view name)
{
    for (const auto& parameter : d.parameters)
        if (parameter.name == name)
            return &parameter;
    return nullptr;
}

const MaterialShaderDefinition::Texture* findTexture(const MaterialShaderDefinition& d, std::string_view name)
{
    for (const auto& texture : d.textures)
        if (texture.name == name)
            return &texture;
    return nullptr;
}

// The first component must be finite; the others finite and 0 beyond the parameter's.
bool fits(const MaterialShaderDefinition::Parameter& parameter, const float* value)
{
    // All four floats are examined whatever the parameter's size. With 2 components, {1, 2, 0, 0}
    // fits, while {1, 2, 3, 0} is refused for its third value.
    for (uint32_t i = 0; i < 4; ++i) {
        if (!std::isfinite(value[i]) || (i >= parameter.components && value[i] != 0.0f))
            return false;
    }
    return true;
}

// Meant to be called twice: null items with capacity 0 to learn the count, then an array at least
// that large.
int32_t listMaterialShaders(uint64_t owner, SVMaterialShaderInfo* items, uint64_t capacity, uint64_t* count)
{
    // Cleared outside the guarded call, so a failure to resolve the owner also leaves a count of
    // 0.
    if (count)
        *count = 0;
    return run<int32_t>(0, [&] {
        Entity* entity = ModuleHost::resolveWritable(owner);
        if (!entity || !count || (!items && capacity != 0))
            return 0;
        const auto catalog = entity->getScene()
            ? ModuleHost::materialShaders(entity->getScene()->getUUID().value())
            : nullptr;
        // A scope without a catalog counts as an empty list, which is a success and not an error.
        const uint64_t size = catalog ? catalog->size() : 0;
        *count = size;
        if (!items)
            return 1;
        // No partial list is written. With 5 shaders and capacity 3 the call returns 0, yet count
        // already holds 5 for the retry.
        if (capacity < size)
            return 0;
        uint64_t i = 0;
        for (const auto& [id, definition] : *catalog) {
            SVMaterialShaderInfo& info = items[i++];
            // Gives copyText the zero-filled field it relies on and leaves no stale bytes from the
            // caller's array in the record.
            std::memset(&info, 0, sizeof info);
            copyText(info.id, id);
            info.version = definition->version;
            info.parameterCount = static_cast<uint32_t>(definition->parameters.size());
            info.textureCount = static_cast<uint32_t>(definition->textures.size());
        }
        return 1;
    });
}

int32_t shaderParameterInfo(uint64_t owner, const char* shader, uint32_t index, SVShaderParameterInfo* info)
{
    return run<int32_t>(
        0,
        [&] {
            const auto d = info ? definition(ModuleHost::resolveWritable(owner), shader) : nullptr;
            // An index past the end returns 0; valid ones run from 0 to the parameterCount
            // listMaterialShaders reports, less one.
            if (!d || index >= d->parameters.size())
                return 0;
            const auto& parameter = d->parameters[index];
            copyText(info->name, parameter.name);
            info->components = parameter.components;
            info->offset = parameter.offset;
            std::memcpy(info->defaults, parameter.defaults, sizeof info->defaults);
            return 1;
        },
        info);
}

int32_t shaderTextureInfo(uint64_t owner, const char* shader, uint32_t index, SVShaderTextureInfo* info)
{
    return run<int32_t>(
        0,
        [&] {
            const auto d = info ? definition(ModuleHost::resolveWritable(owner), shader) : nullptr;
            if (!d || index >= d->textures.size())
                return 0;
            const auto& texture = d->textures[index];
            copyText(info->name, texture.name);
            // This is the index stored in the declaration; the argument of the same name is only
            // the position in the list.
            info->index = texture.index;
            info->flags = texture.flags;
            info->sampler = texture.sampler;
            return 1;
        },
        info);
}

int32_t setMaterialShader(uint64_t owner, uint64_t materialId, const char* shader)
{
    return run<int32_t>(0, [&] {
        Entity* entity = ModuleHost::resolveWritable(owner);
        Material* material = materialResource(resource(entity, materialId));
        if (!material || !shader)
            return 0;
        // An empty id removes the binding, whereas a null id is an error and changes nothing.
        if (shader[0] == '\0') {
            material->setProjectShader(nullptr);
            return 1;
        }
        const auto d = definition(entity, shader);
        if (!d || !MaterialShaders::compatible(*material, *d))
            return 0;
        // Starts from an empty binding, so parameter values and textures set earlier are not
        // carried over, even when the same shader is bound again.
        auto fresh = std::make_shared<MaterialShaderBinding>();
        fresh->id = d->id;
        fresh->version = d->version;
        fresh->scene = entity->getScene()->getUUID().value();
        auto resolved = MaterialShaders::resolve(fresh, d);
        if (!resolved)
            return 0;
        // Reached only after the shader was found, judged compatible and resolved; each earlier
        // failure leaves the previous binding installed.
        material->setProjectShader(std::move(resolved));
        return 1;
    });
}

int32_t materialShaderBinding(uint64_t owner, uint64_t materialId, SVShaderBindingInfo* info)
{
    return run<int32_t>(
        0,
        [&] {
            Entity* entity = ModuleHost::resolveWritable(owner);
            Resource* found = resource(entity, materialId);
            Material* material = info ? materialResource(found) : nullptr;
            if (!material)
                return 0;
            const auto current = material->projectShader;
            // Having no project shader is a valid answer: the call succeeds without filling in an
            // id or version.
            if (!current)
                return 1;
            copyText(info->id, current->id);
            info->version = current->version;
            // Id and version describe the stored binding even when it no longer resolves, for
            // example because the catalog lacks the shader; this flag tells the two cases apart.
            info->resolved = binding(entity, found) ? 1 : 0;
            return 1;
        },
        info);
}

int32_t setShaderParameter(uint64_t owner, uint64_t materialId, const char* name, const float* value)
{
    return run<int32_t>(0, [&] {
        if (!name || !value)
            return 0;
        Entity* entity = ModuleHost::resolveWritable(owner);
        // Four floats are read whatever the parameter's component count, so the caller's array
        // must hold four, with zeros in the unused ones.
        SVShaderParameterUpdate update {name, {value[0], value[1], value[2], value[3]}};
        return writeParameters(entity, resource(entity, materialId), &update, 1) ? 1 : 0;
    });
}

int32_t getShaderParameter(uint64_t owner, uint64_t materialId, const char* name, float* value)
{
    // Zeroed before the guarded call, so the caller reads zeros rather than stale values when the
    // lookup fails.
    if (value)
        std::memset(value, 0, 4 * sizeof(float));
    return run<int32_t>(0, [&] {
        Entity* entity = ModuleHost::resolveWritable(owner);
        const auto resolved = value ? binding(entity, resource(entity, materialId)) : nullptr;
        std::string_view key;
        if (!resolved || !boundedText(name, kMaxNameLength, key))
            return 0;
        const auto found = resolved->parameters.find(std::string(key));
        // The name must be declared by the current definition and also have a value in the
        // resolved binding.
        if (!findParameter(*resolved->resolvedDefinition, key) || found == resolved->parameters.end())
            return 0;
        std::memcpy(value, found->second.data(), 4 * sizeof(float));
        return 1;
    });
}

int32_t setShaderTexture(uint64_t owner, uint64_t materialId, const char* name, uint64_t textureId)
{
    return run<int32_t>(0, [&] {
        Entity* entity = ModuleHost::resolveWritable(owner);
        Resource* found = resource(entity, materialId);
        std::string_view key;
        if (!boundedText(name, kMaxNameLength, key))
            return 0;
        const auto resolved = binding(entity, found);
        const auto* declared = resolved ? findTexture(*resolved->resolvedDefinition, key) : nullptr;
        if (!declared)
            return 0;
        // The resolved binding is shared and const, so the edit goes into a copy that is installed
        // only once the texture has passed its checks.
        auto copy = std::make_shared<MaterialShaderBinding>(*resolved);
        if (textureId != 0) {
            const Resource* texture = resource(entity, textureId);
            // Only a texture loaded with exactly the declared flags; one taken out of a material slot has
            // flags -1 and never qualifies.
            if (!texture || texture->kind() != SV_RESOURCE_TEXTURE || !texture->texture
                || texture->texture->path.empty()
                || texture->textureFlags != static_cast<int32_t>(declared->flags))
                return 0;
            copy->textures[std::string(key)] = {texture->texture, declared->flags, std::string()};
        } else {
            // Texture id 0 clears the slot. Erasing a name that has no entry does nothing, so
            // clearing twice succeeds.
            copy->textures.erase(std::string(key));
        }
        // Neither found nor its material can be null here, because binding() returns nothing for
        // either and the declared check has then already failed.
        found->material->setProjectShader(std::move(copy));
        return 1;
    });
}

int32_t writeShaderParameters(
    uint64_t owner, uint64_t materialId, const SVShaderParameterUpdate* updates, uint64_t count)
{
    return run<int32_t>(0, [&] {
        Entity* entity = ModuleHost::resolveWritable(owner);
        return writeParameters(entity, resource(entity, materialId), updates, count) ? 1 : 0;
    });
}

int32_t materialShaderBlendMode(uint64_t owner, const char* shader, uint32_t* blendMode)
{
    if (blendMode)
        *blendMode = 0;
    return run<int32_t>(0, [&] {
        const auto d = definition(ModuleHost::resolveWritable(owner), shader);
        if (!d || !blendMode)
            return 0;
        *blendMode = d->blendMode;
        return 1;
    });
}

} // namespace

// Resolves afresh against the catalog on every call, so the result follows the current definition
// and not the one present when the shader was bound.
std::shared_ptr<const MaterialShaderBinding> binding(Entity* entity, const Resource* resource)
{
    if (!entity || !resource || !resource->material || !resource->material->projectShader)
        return {};
    const auto current = resource->material->projectShader;
    const auto d = definition(entity, current->id.c_str());
    return d ? MaterialShaders::resolve(current, d) : nullptr;
}

bool writeParameters(
    Entity* entity, Resource* resource, const SVShaderParameterUpdate* updates, uint64_t count)
{
    if (!updates || count < 1 || count > kMaxUpdates)
        return false;
    const auto resolved = binding(entity, resource);
    if (!resolved)
        return false;
    const MaterialShaderDefinition& d = *resolved->resolvedDefinition;
    // The block holds one four-float slot per parameter; a size mismatch would make the slot
    // indices below run out of range.
    if (d.parameters.size() > 64 || resolved->block.size() != d.parameters.size())
        return false;

    // Every update is checked before anything is written.
    std::set<size_t> named;
    std::vector<std::pair<size_t, std::array<float, 4>>> writes;
    bool changes = false;
    for (uint64_t i = 0; i < count; ++i) {
        std::string_view name;
        if (!boundedText(updates[i].name, kMaxNameLength, name))
            return false;
        const auto* parameter = findParameter(d, name);
        if (!parameter)
            return false;
        // Each parameter occupies one 16-byte slot, so offset 32 gives slot 2. The same number
        // later indexes d.parameters, which relies on the parameters being listed in offset order
        // without gaps.
        const size_t index = parameter->offset / 16;
        // Inserting a slot a second time fails, so naming a parameter twice refuses the whole
        // batch instead of letting the last value win.
        if (!named.insert(index).second || !fits(*parameter, updates[i].value))
            return false;
        const std::array<float, 4> value {updates[i].value[0], updates[i].value[1], updates[i].value[2],
            updates[i].value[3]};
        // The comparison is bitwise, so replacing 0.0 with -0.0 counts as a change.
        changes = changes || std::memcmp(value.data(), resolved->block[index].data(), sizeof value) != 0;
        writes.emplace_back(index, value);
    }

    Material& material = *resource->material;
    if (!changes) {
        // Equal values need no new copy; the resolved binding is installed only if the material
        // still holds a different object.
        if (material.projectShader != resolved)
            material.setProjectShader(resolved);
        return true;
    }
    // One copy takes the whole batch and is installed once, so a reader sees either all the old
    // values or all the new ones.
    auto copy = std::make_shared<MaterialShaderBinding>(*resolved);
    for (const auto& [index, value] : writes) {
        // The named map and the packed block hold the same value and must be updated together:
        // getShaderParameter reads the map, while the change test above reads the block.
        copy->parameters[d.parameters[index].name] = value;
        copy->block[index] = value;
    }
    material.setProjectShader(std::move(copy));
    return true;
}

const SVMaterialShadersService* materialShaders()
{
    // Built on the first call and valid until the program ends, so the pointer may be kept. The
    // entries are positional and must follow the field order of the struct.
    static const SVMaterialShadersService table {sizeof(SVMaterialShadersService), 1, listMaterialShaders,
        shaderParameterInfo, shaderTextureInfo, setMaterialShader, materialShaderBinding, setShaderParameter,
        getShaderParameter, setShaderTexture};
    return &table;
}

const SVMaterialParametersService* materialParameters()
{
    static const SVMaterialParametersService table {
        sizeof(SVMaterialParametersService), 1, writeShaderParameters};
    return &table;
}

const SVMaterialShaderPoliciesService* materialShaderPolicies()
{
    static const SVMaterialShaderPoliciesService table {
        sizeof(SVMaterialShaderPoliciesService), 1, materialShaderBlendMode};
    return &table;
}

} // namespace Solvarin::ModuleRenderResources
