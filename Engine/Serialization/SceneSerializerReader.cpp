// The scene document reader: validation, entity creation, parent links, the
// staged component application and activation in document order.
#include "Serialization/NativeSceneCodecs.h"
#include "Runtime/Engine.h"
#include "Scene/Entity.h"
#include "Scene/Transform.h"
#include "Modules/GameModules.h"
#include "Rendering/Renderer.h"
#include "Serialization/AnimatorRecord.h"
#include "Serialization/AudioWaterVisibilityRecords.h"
#include "Serialization/LightCameraRecords.h"
#include "Serialization/PhysicsRecords.h"
#include "Serialization/RigRecords.h"
#include "Scene/Scene.h"
#include "Serialization/SceneSerializer.h"
#include "Serialization/SceneSerializerInternal.h"
#include "Serialization/SceneStaticLighting.h"
#include "Serialization/SkinnedMeshRecords.h"
#include "Serialization/VolumeEffectRecord.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace Solvarin::SceneSerialization {

namespace {

// Absent key → default; present key of another type → the library's type error.
template<typename T> T readValue(const json& object, const char* key, T fallback)
{
    return object.value(key, std::move(fallback));
}

const json* member(const json& components, const char* key)
{
    if (!components.is_object())
        return nullptr;
    const auto it = components.find(key);
    return it == components.end() ? nullptr : &*it;
}

// Runs the restore phases of the entity's own "GameComponents" and of its
// authoring-alias records.
void restoreGameComponents(Entity& entity, const json& components, const json& aliasRecords,
    GameModules::RestorePhase phase, SceneRecordKind kind, bool includeAliases)
{
    if (const json* records = member(components, "GameComponents"))
        GameModules::restore(&entity, *records, phase, kind == SceneRecordKind::Checkpoint);
    if (includeAliases && !aliasRecords.is_null())
        GameModules::restore(&entity, aliasRecords, phase, false);
}

void applyEnabledRecord(Entity& entity, const json& components)
{
    const json* enabled = member(components, "$componentEnabled");
    if (!enabled || !enabled->is_object())
        return;
    for (const auto& component : entity.getComponents()) {
        const auto it = enabled->find(component->getTypeName());
        if (it != enabled->end() && it->is_boolean())
            component->setEnabled(it->get<bool>());
    }
}

bool validateDocument(const json& document)
{
    const auto entities = document.find("entities");
    if (entities == document.end() || !entities->is_array())
        return true;
    for (const json& element : *entities) {
        if (!element.is_object())
            continue;
        const auto components = element.find("components");
        if (components == element.end() || !components->is_object())
            continue;
        if (!ValidateProjectMaterialRecords(*components))
            return false;
        const auto gameComponents = components->find("GameComponents");
        if (gameComponents == components->end())
            continue;
        std::string error;
        if (!GameModules::validate(*gameComponents, error)) {
            std::fprintf(stderr, "Scene game component validation failed: %s\n", error.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

TextureLoader* EngineTextureLoader()
{
    const Engine& engine = Engine::getInstance();
    // Null without an initialised engine (tools, tests): materials then read without textures.
    const Renderer* renderer = engine.isInitialized() ? engine.getRenderer() : nullptr;
    return renderer ? renderer->getTextureLoader() : nullptr;
}

bool ParseDocumentUUID(const std::string& text, uint64_t& out)
{
    std::string_view digits = text;
    if (digits.size() > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.remove_prefix(2);
    if (digits.empty() || digits.size() > 16)
        return false;
    uint64_t value = 0;
    for (const char c : digits) {
        int nibble;
        if (c >= '0' && c <= '9')
            nibble = c - '0';
        else if (c >= 'a' && c <= 'f')
            nibble = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            nibble = c - 'A' + 10;
        else
            return false;
        value = (value << 4) | static_cast<uint64_t>(nibble);
    }
    out = value;
    return true;
}

void ApplyTransformRecord(Entity& entity, const json& record)
{
    Transform* transform = entity.getTransform();
    if (!transform)
        return;
    // A value that is not an object raises the library's type error here.
    const json position = record.value("position", json::array());
    const json rotation = record.value("rotation", json::array());
    const json scale = record.value("scale", json::array({1.0, 1.0, 1.0}));

    transform->setLocalPosition(JsonToVec3(position, transform->getLocalPosition()));
    transform->markDirty();
    const Math::Quaternion& current = transform->getLocalRotation();
    const Math::Vector4 q = JsonToVec4(rotation, {current.x, current.y, current.z, current.w});
    transform->setLocalRotation({q.x, q.y, q.z, q.w});
    transform->setLocalScale(JsonToVec3(scale, transform->getLocalScale()));
    transform->markDirty();
}

EntityRecordTable BuildEntityRecords(Scene* scene, const json& entities, bool useSourceUuids)
{
    EntityRecordTable records;
    if (!scene || !entities.is_array())
        return records;
    records.reserve(entities.size());
    size_t sourceIndex = 0;
    for (const json& element : entities) {
        if (!element.is_object())
            continue;
        const std::string uuidText = readValue(element, "uuid", std::string());
        const std::string name = readValue(element, "name", std::string("Entity"));

        uint64_t value = 0;
        Entity* entity = nullptr;
        if (useSourceUuids && !uuidText.empty() && ParseDocumentUUID(uuidText, value))
            entity = scene->createEntityWithUUIDState(UUID(value), name, false);
        else
            entity = scene->createEntityWithState(name, false);
        if (!entity)
            continue;

        entity->setTag(readValue(element, "tag", entity->getTag()));
        entity->setLayer(readValue(element, "layer", int32_t(0)));

        EntityRecord record;
        record.entity = entity;
        static const json kNoComponents = json::object();
        const auto components = element.find("components");
        record.components = components != element.end() ? &*components : &kNoComponents;
        record.parent = readValue(element, "parent", std::string());
        record.active = readValue(element, "active", true);
        record.editorOnly = readValue(element, "editorOnly", false);
        record.sourceIndex = sourceIndex++;
        // A later record under the same key replaces the earlier one; the
        // earlier entity stays behind, inactive and bare.
        const std::string key = uuidText.empty() ? entity->getUUIDString() : uuidText;
        records.insert_or_assign(key, std::move(record));
    }
    return records;
}

std::vector<EntityRecord*> RecordsInSourceOrder(EntityRecordTable& records)
{
    std::vector<EntityRecord*> ordered;
    ordered.reserve(records.size());
    for (auto& [key, record] : records)
        ordered.push_back(&record);
    std::sort(ordered.begin(), ordered.end(),
        [](const EntityRecord* a, const EntityRecord* b) { return a->sourceIndex < b->sourceIndex; });
    return ordered;
}

void ResolveEntityParents(Scene* scene, EntityRecordTable& records)
{
    if (!scene)
        return;
    for (EntityRecord* record : RecordsInSourceOrder(records)) {
        if (!record->entity || record->parent.empty())
            continue;
        Entity* parent = nullptr;
        if (const auto it = records.find(record->parent); it != records.end() && it->second.entity) {
            parent = it->second.entity;
        } else {
            uint64_t value = 0;
            if (ParseDocumentUUID(record->parent, value))
                parent = scene->findEntity(UUID(value));
        }
        Transform* child = record->entity->getTransform();
        if (!parent || parent == record->entity || !child || !parent->getTransform())
            continue;
        // A document may describe a cycle; the link that would close it is dropped.
        if (parent->getTransform()->isChildOf(child))
            continue;
        child->setParent(parent->getTransform(), false);
    }
}

void ApplyEntityComponents(Entity* entity, const json& components, Scene* /*scene*/,
    const std::string& scenePath, TextureLoader* textureLoader, ReadCaches& caches, SceneRecordKind kind)
{
    if (!entity)
        return;
    const bool isObject = components.is_object();

    // Stage 1.
    if (const json* transform = member(components, "Transform"))
        ApplyTransformRecord(*entity, *transform);

    // Stages 2 and 3: mesh sources, the model cache, primitives, "MeshRenderer"
    // and "HLODProxy"; the skinned renderer, animation and physics follow.
    const MeshComponentReadContext meshes {scenePath, &caches.models, &caches.meshes, textureLoader};
    ApplyMeshComponentRecords(*entity, components, meshes);
    ApplySkinnedMeshRecord(*entity, components, meshes, caches.banks);
    ApplyAnimatorRecord(*entity, components);
    ApplyIKConstraintRecord(*entity, components);
    ApplyPhysicsRecords(*entity, components);

    // Stage 4.
    std::vector<std::string> claimed;
    json aliasRecords;
    if (kind == SceneRecordKind::SceneFile)
        aliasRecords = GameModules::authoringAliasRecords(entity, components, claimed);
    restoreGameComponents(
        *entity, components, aliasRecords, GameModules::RestorePhase::HealthProviders, kind, true);
    loadNativeSceneRecords(*entity, components, kind, NativeSceneLoadStage::Components, claimed);

    // Stage 5.
    ApplyVolumeEffectRecord(*entity, components);
    ApplyCharacterControllerRecord(*entity, components);

    // Stage 6.
    loadNativeSceneRecords(*entity, components, kind, NativeSceneLoadStage::Characters, claimed);
    restoreGameComponents(
        *entity, components, aliasRecords, GameModules::RestorePhase::RegionalDamage, kind, true);
    restoreGameComponents(
        *entity, components, aliasRecords, GameModules::RestorePhase::ActorDrivers, kind, true);
    loadNativeSceneRecords(*entity, components, kind, NativeSceneLoadStage::Actors, claimed);

    // Stage 7.
    ApplyBoneAttachmentRecord(*entity, components);
    ReadAudioSourceRecord(*entity, components);
    ApplyRotationAnimationRecord(*entity, components);
    ReadWaterAudioVisibilityRecords(*entity, components, textureLoader);
    ApplyLightDecalCameraRecords(*entity, components, textureLoader, kind);

    // Stage 8: phase 4 of the entity's own records only; the aliases follow
    // the enabled flags.
    restoreGameComponents(*entity, components, aliasRecords, GameModules::RestorePhase::Others, kind, false);
    ApplyCameraControllerRecord(*entity, components);

    // Stage 9.
    if (isObject)
        applyEnabledRecord(*entity, components);

    // Stage 10.
    if (!aliasRecords.is_null())
        GameModules::restore(entity, aliasRecords, GameModules::RestorePhase::Others, false);
    for (const NativeSceneCodec& codec : nativeSceneCodecs()) {
        if (!codec.restore || !isObject || !components.contains(codec.key))
            continue;
        if (std::find(claimed.begin(), claimed.end(), codec.key) != claimed.end())
            continue;
        codec.restore(*entity, components, kind);
    }
}

bool DeserializeSceneRoot(Scene* scene, const json& document, const std::string& scenePath)
{
    if (!scene || !document.is_object())
        return false;
    if (!validateDocument(document))
        return false;

    const int64_t start = MonotonicNs();
    ApplyAssetRoot(document, scenePath);
    const SceneSettings previousSettings = scene->getSettings();
    ApplySceneSettingsRecord(*scene, document, scenePath);
    std::optional<StaticLightingManifest> manifest;
    try {
        manifest = LoadUsableStaticLightingManifest(scene->getSettings().staticLighting);
    } catch (...) {
        // The scene is untouched so far: a bad manifest leaves its settings too.
        scene->setSettings(previousSettings);
        throw;
    }

    const bool wasActive = scene->isActive();
    if (wasActive)
        scene->setActive(false);
    scene->destroyAllEntities();

    // From here the scene is changed: whatever ends the read, it leaves with
    // its iteration level released, no half-built entities and its activity
    // restored.
    try {
        if (const auto name = document.find("name"); name != document.end())
            SetSceneName(*scene, name->get<std::string>());

        static const json kNoEntities = json::array();
        const auto listIt = document.find("entities");
        const json& list = listIt != document.end() && listIt->is_array() ? *listIt : kNoEntities;
        EntityRecordTable records = BuildEntityRecords(scene, list, true);
        ResolveEntityParents(scene, records);

        SceneSerializer::EntityBatch level(scene);
        ReadCaches caches;
        if (const auto banks = document.find("runtimeSkinnedBanks");
            banks != document.end() && banks->is_object())
            caches.banks = *banks;

        TextureLoader* textureLoader = EngineTextureLoader();
        size_t applied = 0;
        for (auto& [key, record] : records) {
            if (!record.entity)
                continue;
            record.entity->setEditorOnly(record.editorOnly);
            ApplyEntityComponents(record.entity, *record.components, scene, scenePath, textureLoader, caches,
                SceneRecordKind::SceneFile);
            ++applied;
        }
        if (manifest)
            HydrateStaticLighting(*scene, *manifest);

        // Render meshes last, once baked lighting has set the sections they are cut along.
        const MeshComponentReadContext meshContext {scenePath, &caches.models, &caches.meshes, textureLoader};
        for (auto& [key, record] : records) {
            if (record.entity)
                ApplyPreparedRenderMesh(*record.entity, *record.components, meshContext);
        }

        for (EntityRecord* record : RecordsInSourceOrder(records)) {
            if (record->entity)
                record->entity->setActive(record->active);
        }
        if (wasActive)
            scene->setActive(true);

        StartupLog("DeserializeSceneRoot entities=" + std::to_string(applied) + " modelCaches="
            + std::to_string(caches.models.size()) + " cookedMeshes=" + std::to_string(caches.meshes.size())
            + " in " + std::to_string(ElapsedMs(start)) + "ms");
        level.close();
        return true;
    } catch (...) {
        // The batch of the try block has released its level by now (flushing
        // deferred work); drop what was built so no half-applied entity runs.
        scene->setActive(false);
        scene->destroyAllEntities();
        if (wasActive)
            scene->setActive(true);
        throw;
    }
}

} // namespace Solvarin::SceneSerialization
