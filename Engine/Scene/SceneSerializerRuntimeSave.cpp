// The runtime save state of a playing scene: what play may have changed in
// the scene, as a compact JSON text.
#include "Assets/NativeSceneCodecs.h"
#include "Scene/Scene.h"
#include "Scene/SceneSerializer.h"
#include "Scene/SceneSerializerInternal.h"

namespace Solvarin {
namespace {

using json = nlohmann::json;

// Records copied into a runtime save under their own names; keys of checkpoint codecs are added to
// these. "$componentEnabled" is copied whole, so it also names components whose records stay
// behind.
constexpr const char* kRuntimeComponentKeys[]
    = {"GameComponents", "$componentEnabled", "Light", "VolumeEffect", "Transform"};

// Counts a real boolean true and nothing else: 1 or "true" gives false, and the type test keeps
// get<bool>() from throwing.
bool saysSaveTransform(const json& record)
{
    if (!record.is_object())
        return false;
    const auto it = record.find("saveTransform");
    return it != record.end() && it->is_boolean() && it->get<bool>();
}

// One of three sources is enough: a game component asking for it, the native checkpoint test, or a
// Dynamic Rigidbody. Pass the full component records, since Rigidbody is not among
// kRuntimeComponentKeys.
bool restoresTransform(const json& components)
{
    if (!components.is_object())
        return false;
    if (const auto games = components.find("GameComponents"); games != components.end()) {
        if (games->is_array() || games->is_object()) {
            // Iterating a JSON object visits its values, so a list of records and a keyed map are
            // read alike.
            for (const auto& record : *games) {
                if (saysSaveTransform(record))
                    return true;
            }
        }
    }
    if (nativeCheckpointRestoresTransform(components))
        return true;
    const auto body = components.find("Rigidbody");
    if (body == components.end() || !body->is_object())
        return false;
    const auto type = body->find("type");
    return type != body->end() && type->is_string() && type->get_ref<const std::string&>() == "Dynamic";
}

// Keeps only the runtime keys of a record; a non-object becomes {}.
json cutDown(const json& record, std::initializer_list<const char*> keys)
{
    json out = json::object();
    if (!record.is_object())
        return out;
    // A missing key is left out, not written as null: {"intensity": 2, "range": 9} cut to
    // intensity and runtimeSuppressed gives {"intensity": 2}.
    for (const char* key : keys) {
        if (const auto it = record.find(key); it != record.end())
            out[key] = *it;
    }
    return out;
}

} // namespace

// Builds the whole scene document in checkpoint form, then keeps a reduced record per entity.
// Returns empty text for a null scene, which WriteScenePayloadAtomically refuses, so an earlier
// save is not replaced by nothing.
std::string SceneSerializer::SerializeRuntimeSaveScene(Scene* scene)
{
    if (!scene)
        return {};
    SceneSerialization::BuildSceneOptions options;
    options.runtimeSaveState = true;
    options.includeEditorOnly = false;
    const json document = SceneSerialization::BuildSceneJson(scene, std::string(), options);

    // The entity list can describe just what is still in the scene, so destroyed entities need
    // their own list of UUIDs.
    json destroyed = json::array();
    for (const UUID& uuid : scene->getDestroyedAuthored())
        destroyed.push_back(uuid.toString());

    json state = json::object();
    // Numbers the save-state layout, separately from the version 1 that BuildSceneJson puts in its
    // document.
    state["version"] = 3;
    state["runtimeSaveState"] = true;
    state["name"] = document.value("name", std::string("Scene"));
    state["destroyedEntities"] = std::move(destroyed);
    state["entities"] = json::array();

    const auto entities = document.find("entities");
    if (entities == document.end() || !entities->is_array())
        return {};
    for (const json& entity : *entities) {
        if (!entity.is_object())
            continue;
        const auto found = entity.find("components");
        const json components = found != entity.end() ? *found : json::object();
        const bool transform = restoresTransform(components);
        json record = json::object();
        record["uuid"] = entity.value("uuid", std::string());
        record["active"] = entity.value("active", true);
        // Written even when false; the Transform record itself is carried just when this is true.
        record["restoreTransform"] = transform;
        json carried = json::object();
        if (components.is_object()) {
            for (const char* key : kRuntimeComponentKeys) {
                if (std::string_view(key) == "Transform" && !transform)
                    continue;
                if (const auto it = components.find(key); it != components.end())
                    carried[key] = *it;
            }
            for (const NativeSceneCodec& codec : nativeSceneCodecs()) {
                if (!codec.checkpoint)
                    continue;
                if (const auto it = components.find(codec.key); it != components.end())
                    carried[codec.key] = *it;
            }
            // Trimming follows both copy loops, so it applies whichever one supplied the record.
            // The contains() test matters because operator[] would insert the missing key.
            if (carried.contains("Light"))
                carried["Light"] = cutDown(carried["Light"], {"intensity", "runtimeSuppressed"});
            if (carried.contains("VolumeEffect"))
                carried["VolumeEffect"] = cutDown(carried["VolumeEffect"], {"time", "playing", "finished"});
        }
        record["components"] = std::move(carried);
        state["entities"].push_back(std::move(record));
    }
    return state.dump();
}

} // namespace Solvarin
