// The scene document writer: top-level record, entity records, the Transform,
// native, game-component and enabled-state records, and the math encodings.
#include "Assets/AssetDatabase.h"
#include "Assets/NativeSceneCodecs.h"
#include "Core/Entity.h"
#include "Core/Transform.h"
#include "Modules/GameModules.h"
#include "Scene/Scene.h"
#include "Scene/SceneSerializerInternal.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace Solvarin::SceneSerialization {

// Math encodings: floats are widened to double, so they read back bit-identical.

json Vec2ToJson(const Math::Vector2& v)
{
    return json::array({double(v.x), double(v.y)});
}

json Vec3ToJson(const Math::Vector3& v)
{
    return json::array({double(v.x), double(v.y), double(v.z)});
}

json Vec4ToJson(const Math::Vector4& v)
{
    return json::array({double(v.x), double(v.y), double(v.z), double(v.w)});
}

// Stored as x, y, z, w, with the scalar part last.
json QuatToJson(const Math::Quaternion& q)
{
    return json::array({double(q.x), double(q.y), double(q.z), double(q.w)});
}

// Writes the elements in storage order, which JsonToMatrix reads back unchanged; no transposing
// happens on either side.
json MatrixToJson(const Math::Matrix4x4& m)
{
    json out = json::array();
    for (float value : m.m)
        out.push_back(double(value));
    return out;
}

// Anything but an array of at least three elements gives the fallback; further elements are
// ignored. An element that is not a number makes get<float>() throw.
Math::Vector3 JsonToVec3(const json& value, const Math::Vector3& fallback)
{
    if (!value.is_array() || value.size() < 3)
        return fallback;
    return {value[0].get<float>(), value[1].get<float>(), value[2].get<float>()};
}

Math::Vector4 JsonToVec4(const json& value, const Math::Vector4& fallback)
{
    if (!value.is_array() || value.size() < 4)
        return fallback;
    return {value[0].get<float>(), value[1].get<float>(), value[2].get<float>(), value[3].get<float>()};
}

// A short or non-array value gives a default-constructed matrix as a whole, not a partly filled
// one.
Math::Matrix4x4 JsonToMatrix(const json& value)
{
    Math::Matrix4x4 m;
    if (!value.is_array() || value.size() < 16)
        return m;
    for (size_t i = 0; i < 16; ++i)
        m.m[i] = value[i].get<float>();
    return m;
}

namespace {

// Checks the entity and its ancestors. Without the walk, a child of an editor-only entity would be
// written with a parent UUID that the document does not contain.
bool editorOnlyInChain(const Entity& entity)
{
    for (const Entity* e = &entity; e; e = e->getParent()) {
        if (e->isEditorOnly())
            return true;
    }
    return false;
}

// Null, {} and [] are empty; false, 0 and "" are values and stay.
bool emptyValue(const json& value)
{
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

// Local values, because the hierarchy is stored separately through each entity's parent UUID.
json transformRecord(const Transform& transform)
{
    return json {{"position", Vec3ToJson(transform.getLocalPosition())},
        {"rotation", QuatToJson(transform.getLocalRotation())},
        {"scale", Vec3ToJson(transform.getLocalScale())}};
}

// Lists just the components that already have a record in `components`, so it must run after the
// other records are built.
json enabledRecord(const Entity& entity, const json& components, bool runtimeSaveState)
{
    json enabled = json::object();
    for (const auto& component : entity.getComponents()) {
        const std::string name = component->getTypeName();
        if (!components.contains(name))
            continue;
        // In a scene file this flag comes from the record rather than the live component: a record
        // with "enabled": false gives false even while isEnabled() is true. A runtime save takes
        // the live state.
        if (name == "CharacterController" && !runtimeSaveState) {
            const json& record = components[name];
            enabled[name] = record.is_object() ? record.value("enabled", true) : true;
            continue;
        }
        enabled[name] = component->isEnabled();
    }
    return enabled;
}

json entityRecord(Entity& entity, const BuildSceneOptions& options)
{
    json record = json::object();
    record["uuid"] = entity.getUUIDString();
    record["name"] = entity.getName();
    record["active"] = entity.isActive();
    record["tag"] = entity.getTag();
    record["layer"] = entity.getLayer();
    record["editorOnly"] = entity.isEditorOnly();
    // A root entity has no "parent" key at all.
    if (const Entity* parent = entity.getParent())
        record["parent"] = parent->getUUIDString();
    record["components"] = BuildComponentRecords(entity, options);
    return record;
}

// Makes the asset root relative to the scene's folder when it can: root /p/Assets with scene
// /p/Assets/Scenes/a.scene gives ".." and relativeToScene. With no scene path the root is written
// as it is.
json assetRootRecord(const std::string& scenePath)
{
    const std::string& root = AssetDatabase::getInstance().getRootPath();
    json record = {{"path", root}};
    if (scenePath.empty())
        return record;
    // A bare file name such as "a.scene" has an empty parent path; "." makes it the current
    // directory.
    fs::path folder = fs::path(scenePath).parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code ec;
    const fs::path relative = fs::relative(root, folder, ec);
    // When no relative path exists, as between different drives, the original root stays and
    // relativeToScene is absent, so the two forms can be told apart.
    if (!ec && !relative.empty()) {
        record["path"] = relative.generic_string();
        record["relativeToScene"] = true;
    }
    return record;
}

} // namespace

// Collects the records in a fixed order: Transform, meshes, native codecs, game components, and
// last the enabled states, which depend on the keys present by then.
json BuildComponentRecords(Entity& entity, const BuildSceneOptions& options)
{
    json components = json::object();
    if (const Transform* transform = entity.getTransform())
        components["Transform"] = transformRecord(*transform);

    // Mesh sources and renderers; their mesh and lightmap side files are written here.
    const MeshWriteOptions meshOptions {
        options.runtimeCooked, options.messagePackOutput, options.scenePath, options.cookedMeshWriter};
    WriteMeshComponentRecords(entity, components, {meshOptions, entity.getScene()});

    // The runtime save flag picks the checkpoint form of each codec's record, even if
    // runtimeCooked is set as well.
    const SceneRecordKind kind
        = options.runtimeSaveState ? SceneRecordKind::Checkpoint : SceneRecordKind::SceneFile;
    for (const NativeSceneCodec& codec : nativeSceneCodecs()) {
        if (!codec.save)
            continue;
        // A null result means the codec has nothing for this entity; leaving the key out also
        // keeps it from counting as a record in enabledRecord.
        json value = codec.save(entity, kind, options.runtimeCooked);
        if (!value.is_null())
            components[codec.key] = std::move(value);
    }

    json gameComponents = GameModules::save(&entity, options.runtimeSaveState);
    // Must come before the move below, which empties gameComponents. Runtime saves skip this step.
    if (options.runtimeCooked && !options.runtimeSaveState)
        GameModules::validateAssetReferences(&entity, gameComponents);
    if (!emptyValue(gameComponents))
        components["GameComponents"] = std::move(gameComponents);

    json enabled = enabledRecord(entity, components, options.runtimeSaveState);
    if (!enabled.empty())
        components["$componentEnabled"] = std::move(enabled);
    return components;
}

// A null scene still gives a valid document: name "Scene", an empty entity array and no
// sceneSettings.
json BuildSceneJson(Scene* scene, const std::string& scenePath, const BuildSceneOptions& options)
{
    json document = json::object();
    document["version"] = 1;
    document["name"] = scene ? scene->getName() : std::string("Scene");
    if (options.runtimeCooked)
        document["runtimeCooked"] = true;

    json entities = json::array();
    if (scene) {
        for (const auto& owned : scene->getEntities()) {
            Entity* entity = owned.get();
            if (!entity || entity->isTransient())
                continue;
            // A null filter lets all entities through. Otherwise the entity's own UUID must be
            // listed; neither its parent nor its children are brought in with it.
            if (options.entityFilter && !options.entityFilter->count(entity->getUUIDString()))
                continue;
            // When editor-only entities are excluded, their whole subtrees go with them.
            if (!options.includeEditorOnly && editorOnlyInChain(*entity))
                continue;
            entities.push_back(entityRecord(*entity, options));
        }
    }
    document["entities"] = std::move(entities);

    if (options.writeAssetRoot && !AssetDatabase::getInstance().getRootPath().empty())
        document["assetRoot"] = assetRootRecord(scenePath);
    if (scene)
        document["sceneSettings"] = BuildSceneSettingsRecord(scene, options);
    return document;
}

} // namespace Solvarin::SceneSerialization
