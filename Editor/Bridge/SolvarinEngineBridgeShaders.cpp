// The mesh renderer's shadow and static-lighting dictionary, and the project shader of an entity's selected
// material slot: choosing a module's shader, its parameters and its textures, each one undoable step.
#include "Bridge/SolvarinEngineBridge.h"

#include "Assets/AssetDatabase.h"
#include "Bridge/MaterialBinding.h"
#include "Host/ActiveScene.h"
#include "Modules/Host/ModuleHost.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialShaderBinding.h"
#include "Rendering/Materials/MaterialShaders.h"
#include "Rendering/Renderer.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Meshes/InstancedMeshRenderer.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/AuthoringProperties.h"
#include "Serialization/Fields/MeshRendererFields.h"
#include "Serialization/SceneCommands.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string_view>

namespace Solvarin {

namespace {

using Json = nlohmann::json;

// These texts reach the caller as the "message" of a failed edit.
constexpr const char* kShaderUnavailable = "Shader or material unavailable.";
constexpr const char* kShaderRejected = "Shader edit rejected. Check the shader, parameter type and material render mode.";
constexpr const char* kShaderTextureFailed = "Texture could not be loaded.";

/// The plain mesh renderer of the entity: none when it also has a skinned or an instanced renderer.
MeshRenderer* plainMeshRenderer(const std::string& uuid)
{
    Scene* scene = activeScene();
    Entity* entity = scene ? SceneCommands::getEntityByUUID(scene, uuid) : nullptr;
    if (!entity || entity->getComponent<SkinnedMeshRenderer>() || entity->getComponent<InstancedMeshRenderer>())
        return nullptr;
    return entity->getComponent<MeshRenderer>();
}

/// A boolean or a number read as a flag; none for anything else.
std::optional<bool> rendererFlag(const Json& info, const char* key)
{
    const auto it = info.find(key);
    if (it == info.end())
        return std::nullopt;
    // Booleans are tested apart from numbers because the JSON library does not count a boolean as
    // a number.
    if (it->is_boolean())
        return it->get<bool>();
    // Any non-zero number reads as true, so 1, -1 and 0.5 all switch a flag on.
    if (it->is_number())
        return it->get<double>() != 0.0;
    return std::nullopt;
}

// A number, or a boolean as 1 or 0; none when the key is absent, holds another type or is NaN.
// Infinity passes, so a caller that needs a bounded value must clamp it.
std::optional<float> rendererNumber(const Json& info, const char* key)
{
    const auto it = info.find(key);
    if (it == info.end() || !(it->is_number() || it->is_boolean()))
        return std::nullopt;
    const double value = it->is_boolean() ? double(it->get<bool>()) : it->get<double>();
    if (std::isnan(value))
        return std::nullopt;
    return float(value);
}

/// The dictionary's two shadow keys of the renderer's field list (its other flags are the record's only).
bool rendererDictionaryKey(const char* key)
{
    // The comparison goes through string_view so that the text is compared, not the pointers.
    return std::string_view(key) == SceneSerialization::kMeshRendererDictionaryCastsKey
        || std::string_view(key) == "receiveShadows";
}

// Null for an id the catalog does not hold; the callers treat that as a shader that cannot be
// bound.
std::shared_ptr<const MaterialShaderDefinition> catalogEntry(const MaterialShaderCatalog& catalog, const std::string& id)
{
    const auto it = catalog.find(id);
    return it == catalog.end() ? nullptr : it->second;
}

/// The new binding of one accepted edit (null for the built-in surface), or the refusal's message.
struct ShaderEdit {
    // Null has two meanings, so callers must test the refusal first: a null binding without a
    // refusal is an accepted return to the built-in surface.
    std::shared_ptr<const MaterialShaderBinding> binding;
    const char* refusal = nullptr;
};

// Works out one edit without touching the material. Each accepted change is made on a new binding,
// and the caller decides whether to store it, so a refusal at any point needs no cleaning up.
ShaderEdit shaderEdit(Engine* engine, const Material& material, const MaterialShaderCatalog& catalog,
    uint64_t sceneId, const std::string& action, const std::string& name, const Json& value)
{
    const auto& bound = material.projectShader;
    // The bound shader is resolved against the catalog passed in, not taken from the material as
    // it stands. A material without a project shader gives null, which the texture and parameter
    // edits refuse.
    const auto resolved = bound ? MaterialShaders::resolve(bound, catalogEntry(catalog, bound->id)) : nullptr;
    // A texture action whose value is not a string skips this block and is refused further down,
    // where "parameter" is the only action left.
    if (action == "texture" && value.is_string()) {
        if (!resolved || !resolved->resolvedDefinition)
            return {nullptr, kShaderUnavailable};
        const auto& textures = resolved->resolvedDefinition->textures;
        const auto declared = std::find_if(
            textures.begin(), textures.end(), [&](const auto& texture) { return texture.name == name; });
        if (declared == textures.end())
            return {nullptr, kShaderUnavailable};
        const std::string path = value.get<std::string>();
        // The material still refers to the old binding, so the change goes into a copy of the
        // resolved one.
        auto copy = std::make_shared<MaterialShaderBinding>(*resolved);
        // An empty path removes the texture from the binding and counts as a successful edit, even
        // when none was set.
        if (path.empty()) {
            copy->textures.erase(name);
            return {copy};
        }
        std::shared_ptr<Texture2D> texture;
        Renderer* renderer = engine ? engine->getRenderer() : nullptr;
        if (TextureLoader* loader = renderer ? renderer->getTextureLoader() : nullptr) {
            const std::filesystem::path given(path);
            // A path with a root directory is used as given; a relative one goes through the asset
            // database.
            const std::string absolute = given.has_root_directory() ? path : AssetDatabase::getInstance().resolvePath(path);
            std::error_code error;
            // The overload with an error code does not throw. A path that cannot be examined
            // counts as missing, leaves the texture null and ends in the texture refusal below.
            if (std::filesystem::exists(absolute, error))
                texture = loader->loadTexture(absolute, declared->flags & 1u, declared->flags & 2u, declared->flags & 4u);
        }
        if (!texture)
            return {nullptr, kShaderTextureFailed};
        // The path is kept as the caller gave it, not as resolved, and in JSON form: Maps/a.png is
        // stored with its quotes, and special characters are escaped.
        copy->textures[name] = {texture, declared->flags, Json(path).dump()};
        return {copy};
    }
    if (action == "select") {
        if (!value.is_string())
            return {nullptr, kShaderRejected};
        const std::string id = value.get<std::string>();
        if (id.empty())
            return {nullptr, nullptr};
        const auto definition = catalogEntry(catalog, id);
        if (!definition || !MaterialShaders::compatible(material, *definition))
            return {nullptr, kShaderRejected};
        // A selected shader starts with an id, a version and a scene only, so parameters and
        // textures set for the previous shader are not carried over.
        auto fresh = std::make_shared<MaterialShaderBinding>();
        fresh->id = id;
        fresh->version = definition->version;
        fresh->scene = sceneId;
        const auto result = MaterialShaders::resolve(fresh, definition);
        return result ? ShaderEdit {result} : ShaderEdit {nullptr, kShaderRejected};
    }
    // Unknown actions end here too, as does a parameter edit on a material whose shader does not
    // resolve.
    if (action != "parameter" || !resolved || !resolved->resolvedDefinition)
        return {nullptr, kShaderRejected};
    const auto& parameters = resolved->resolvedDefinition->parameters;
    const auto found = std::find_if(
        parameters.begin(), parameters.end(), [&](const auto& parameter) { return parameter.name == name; });
    if (found == parameters.end())
        return {nullptr, kShaderRejected};
    // A single-component parameter may come as a bare number: 0.5 becomes [0.5], and [0.5] stays
    // as it is. With more components a bare number is not wrapped and is refused by the next test.
    const Json list = found->components == 1 && !value.is_array() ? Json::array({value}) : value;
    if (!list.is_array() || list.size() != found->components)
        return {nullptr, kShaderRejected};
    // Components the parameter does not have stay zero, so a two-component value [1, 2] is stored
    // as 1, 2, 0, 0.
    std::array<float, 4> values {};
    for (size_t i = 0; i < list.size(); ++i) {
        // The value is tested after narrowing to float, since 1e300 is finite as a double but not
        // as a float.
        if (!list[i].is_number() || !std::isfinite(float(list[i].get<double>())))
            return {nullptr, kShaderRejected};
        values[i] = float(list[i].get<double>());
    }
    auto copy = std::make_shared<MaterialShaderBinding>(*resolved);
    copy->parameters[name] = values;
    // The value is kept twice, by name in the parameters and by the parameter's position in the
    // definition in the block. Both must be written together. For the third of five parameters the
    // index is 2, and a shorter block first grows to five entries.
    const size_t index = size_t(found - parameters.begin());
    if (copy->block.size() <= index)
        copy->block.resize(parameters.size());
    copy->block[index] = values;
    return {copy};
}

} // namespace

Json SolvarinEngineBridge::getMeshRendererInfo(const std::string& uuid)
{
    return performSyncObject([&]() -> Json {
        const MeshRenderer* renderer = plainMeshRenderer(uuid);
        if (!renderer)
            return Json::object();
        Json info = Json::object();
        // The visitor is called with a key and a value for each field; the trailing pack swallows
        // the arguments that only the setter needs.
        SceneSerialization::meshRendererFields(*renderer, [&](const char* key, bool value, auto&&...) {
            if (rendererDictionaryKey(key))
                info[key] = value;
        }, SceneSerialization::kMeshRendererDictionaryCastsKey);
        // The static-lighting record is one field of its own.
        const StaticLightingData& lighting = renderer->getStaticLighting();
        info["staticGeometry"] = lighting.staticGeometry;
        info["contributeGI"] = lighting.contributeGI;
        info["receiveGI"] = lighting.receiveGI;
        info["lightmapScale"] = lighting.lightmapScale;
        // Reported only: the setter does not read this key, and changes the index just when the
        // geometry stops being static.
        info["lightmapIndex"] = lighting.lightmapIndex;
        return info;
    });
}

bool SolvarinEngineBridge::setMeshRendererInfo(const std::string& uuid, const Json& info)
{
    return performSyncBool([&] {
        markSceneDirty();
        MeshRenderer* renderer = plainMeshRenderer(uuid);
        if (!renderer || !info.is_object())
            return false;
        SceneSerialization::meshRendererFields(*renderer, [&](const char* key, bool, auto&& set, auto&&...) {
            // A key that is absent or has an unreadable value gives no flag, so that field keeps
            // its value and a partial dictionary is a valid edit.
            if (const auto flag = rendererDictionaryKey(key) ? rendererFlag(info, key) : std::nullopt)
                set(*flag);
        }, SceneSerialization::kMeshRendererDictionaryCastsKey);
        // Without any of the lighting keys the record is not written back at all.
        if (!info.contains("staticGeometry") && !info.contains("contributeGI") && !info.contains("receiveGI")
            && !info.contains("lightmapScale"))
            return true;
        StaticLightingData lighting = renderer->getStaticLighting();
        if (const auto isStatic = rendererFlag(info, "staticGeometry")) {
            lighting.staticGeometry = *isStatic;
            // Baked results do not outlive the static flag: the index, the scale and offset, the
            // maps and the sections are all reset. An explicit false does this even when the
            // geometry was not static before.
            if (!*isStatic) {
                lighting.lightmapIndex = -1;
                lighting.lightmapScaleOffset = {1.0f, 1.0f, 0.0f, 0.0f};
                lighting.lightmap.clear();
                lighting.directionalLightmap.clear();
                lighting.shadowmask.clear();
                lighting.sections.clear();
            }
        }
        if (const auto contributes = rendererFlag(info, "contributeGI"))
            lighting.contributeGI = *contributes;
        if (const auto receives = rendererFlag(info, "receiveGI"))
            lighting.receiveGI = *receives;
        // Values outside the range are clamped, not refused: 20 becomes 16 and -1 becomes 0. A NaN
        // has already been turned into none, so it leaves the scale alone.
        if (const auto scale = rendererNumber(info, "lightmapScale"))
            lighting.lightmapScale = std::clamp(*scale, 0.0f, 16.0f);
        renderer->setStaticLighting(lighting);
        return true;
    });
}

void SolvarinEngineBridge::editProjectShaderForEntity(const std::string& uuid, const std::string& action,
    const std::string& name, const std::string& json, std::function<void(Json)> completion)
{
    // The arguments are captured by value because the caller's references need not be valid any
    // more when the work runs.
    performAsync([this, uuid, action, name, json, completion = std::move(completion)] {
        // This is the answer when a precondition below fails: no scene, no material, play mode or
        // a text that is too long.
        const char* message = kShaderUnavailable;
        bool ok = false;
        Scene* scene = activeScene();
        MaterialBinding binding = GetMaterialBindingForEntityUUID(uuid);
        if (scene && binding.material && !SceneManager::getInstance().isPlaying()
            && Authoring::utf16Length(json) <= Authoring::kMaxJsonTextUnits) {
            const uint64_t sceneId = scene->getUUID().value();
            const auto catalog = ModuleHost::materialShaders(sceneId);
            // An empty catalog is used when the host returns none, so every shader id is then
            // unknown and is refused in the usual way.
            const MaterialShaderCatalog none;
            // With exceptions turned off, malformed text gives a discarded value, which the next
            // statement turns into a refusal that suits the action.
            const Json value = Json::parse(json, nullptr, false);
            const ShaderEdit edit = value.is_discarded()
                ? ShaderEdit {nullptr, action == "texture" ? kShaderUnavailable : kShaderRejected}
                : shaderEdit(m_engine, *binding.material, catalog ? *catalog : none, sceneId, action, name, value);
            if (edit.refusal) {
                message = edit.refusal;
            } else {
                // The entity gets its own material only here, once the edit is accepted and inside
                // the recorded step. A refused edit therefore leaves a shared material shared and
                // records nothing.
                recordSceneStep("Edit Project Shader", [&] {
                    if (const std::shared_ptr<Material> material = EnsureUniqueMaterialForEntity(binding))
                        material->setProjectShader(edit.binding);
                    return true;
                });
                ok = true;
            }
        }
        // Reached on every path, so the caller gets an answer for a refusal as well; the message
        // is empty on success.
        completeOnMainQueue(completion, Json {{"ok", ok}, {"message", ok ? "" : message}});
    });
}

} // namespace Solvarin
