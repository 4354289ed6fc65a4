// The runtime save state of a playing scene: what play may have changed in
// the scene, as a compact JSON text, and applying it to a fresh load of the
// same scene.
#include "Core/Json/DocumentValues.h"
#include "Core/Json/JsonDocument.h"
#include "Core/Log.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Serialization/NativeSceneCodecs.h"
#include "Serialization/SceneSerializer.h"
#include "Serialization/SceneSerializerHooks.h"
#include "Serialization/SceneSerializerInternal.h"

namespace Solvarin {
namespace {

using json = nlohmann::json;

// Other component records enter a save only through a native codec marked as checkpoint. Light and
// VolumeEffect are trimmed further in carriedRecords.
constexpr const char* kRuntimeComponentKeys[]
    = {"GameComponents", "$componentEnabled", "Light", "VolumeEffect", "Transform"};

// Strict on purpose of type: only a boolean true counts, so 1 or "true" means no, and a wrong kind
// raises nothing.
bool saysSaveTransform(const json& record)
{
    if (!record.is_object())
        return false;
    const auto it = record.find("saveTransform");
    return it != record.end() && it->is_boolean() && it->get<bool>();
}

/// Whether the transform belongs to the save state. The reader's default
/// leaves the game components out: their own records restore what they saved.
bool restoresTransform(const json& components, bool askGameComponents)
{
    // Any one of three grounds is enough: a game component asking for it, a native checkpoint
    // record, or a dynamic rigid body.
    if (!components.is_object())
        return false;
    if (const auto games = components.find("GameComponents");
        askGameComponents && games != components.end()) {
        if (games->is_array() || games->is_object()) {
            // Iterating an object visits its values, so a list of records and records keyed by
            // name are read alike.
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
    // A body with another type, or with none, gives no reason to save the transform.
    return type != body->end() && type->is_string() && type->get_ref<const std::string&>() == "Dynamic";
}

/// Keeps only the runtime keys of a record; a non-object becomes {}.
json cutDown(const json& record, std::initializer_list<const char*> keys)
{
    // Missing keys stay missing rather than getting defaults: {"intensity": 2, "range": 5} cut to
    // intensity and runtimeSuppressed is {"intensity": 2}.
    json out = json::object();
    if (!record.is_object())
        return out;
    for (const char* key : keys) {
        if (const auto it = record.find(key); it != record.end())
            out[key] = *it;
    }
    return out;
}

/// The records of `components` that a save state carries, in carrying order.
/// `keepNative` decides over each present checkpoint record of a native codec.
template<typename KeepNative>
json carriedRecords(const json& components, bool withTransform, KeepNative&& keepNative)
{
    // Saving and applying both go through here, so a text carrying extra records has them dropped
    // on the way in as well.
    json carried = json::object();
    if (!components.is_object())
        return carried;
    for (const char* key : kRuntimeComponentKeys) {
        if (std::string_view(key) == "Transform" && !withTransform)
            continue;
        if (const auto it = components.find(key); it != components.end())
            carried[key] = *it;
    }
    for (const NativeSceneCodec& codec : nativeSceneCodecs()) {
        if (!codec.checkpoint)
            continue;
        // Presence is tested first, so `keepNative` and the hooks behind it are not asked about
        // absent records.
        if (const auto it = components.find(codec.key); it != components.end() && keepNative(codec))
            carried[codec.key] = *it;
    }
    if (const auto light = carried.find("Light"); light != carried.end())
        *light = cutDown(*light, {"intensity", "runtimeSuppressed"});
    if (const auto effect = carried.find("VolumeEffect"); effect != carried.end())
        *effect = cutDown(*effect, {"time", "playing", "finished"});
    return carried;
}

/// Closes the game modules' restore bracket exactly once, also when the apply
/// leaves early or a record reader raises. Without game modules there is no
/// bracket to open.
class RuntimeRestoreBracket {
public:
    // Constructing does not open the bracket; the owner calls open() and checks its answer. The
    // closing stage is sent even if open() returned false.
    explicit RuntimeRestoreBracket(Scene* scene)
        : m_scene(scene)
    {
    }
    ~RuntimeRestoreBracket()
    {
        // The result is lost here, so a caller that needs it must use close().
        if (!m_closed)
            stage(1);
    }
    // A copy would send the closing stage a second time.
    RuntimeRestoreBracket(const RuntimeRestoreBracket&) = delete;
    RuntimeRestoreBracket& operator=(const RuntimeRestoreBracket&) = delete;

    bool open() { return stage(0); }
    bool close()
    {
        // Set before the call: if the hook throws, the destructor must not close again.
        m_closed = true;
        return stage(1);
    }

private:
    bool stage(int stage) const
    {
        const auto restore = SceneSerializerHooks::modules().runtimeRestore;
        // Stage 0 opens and stage 1 closes. Without a hook, both succeed for any non-null scene.
        return restore ? restore(m_scene, stage) : m_scene != nullptr;
    }

    Scene* m_scene;
    bool m_closed = false;
};

} // namespace

// Builds the scene document with the save options, then reduces each entity to its runtime
// records. Every failure gives an empty string, which ApplyRuntimeSaveState rejects with false.
std::string SceneSerializer::SerializeRuntimeSaveScene(Scene* scene)
{
    if (!scene)
        return {};
    SceneSerialization::BuildSceneOptions options;
    options.runtimeSaveState = true;
    options.includeEditorOnly = false;
    const json document = SceneSerialization::BuildSceneJson(scene, std::string(), options);

    // Applying skips entities that have no record, so a missing record cannot express a
    // destruction; those UUIDs need a list of their own.
    json destroyed = json::array();
    for (const UUID& uuid : scene->getDestroyedAuthored())
        destroyed.push_back(uuid.toString());

    json state = json::object();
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
        const bool transform = restoresTransform(components, true);
        json record = json::object();
        record["uuid"] = entity.value("uuid", std::string());
        record["active"] = entity.value("active", true);
        // The decision is stored because the reduced record may lack its grounds: Rigidbody, for
        // one, is not among the fixed runtime keys.
        record["restoreTransform"] = transform;
        record["components"]
            = carriedRecords(components, transform, [](const NativeSceneCodec&) { return true; });
        state["entities"].push_back(std::move(record));
    }
    Result<std::string> text = DocumentValues::dumpDocument(state);
    if (!text) {
        Log::error("SceneSerializer", "Not saving the scene's runtime state: " + text.error());
        return {};
    }
    return std::move(*text);
}

// Runs in a fixed order: prepare all entities, apply the records, replay destructions, restore
// collectibles, finish, close. A false return partway undoes nothing here, so the scene may be
// partly changed.
bool SceneSerializer::ApplyRuntimeSaveState(Scene* scene, const std::string& text)
{
    if (!scene || text.empty())
        return false;
    // A text that is not JSON raises the parse error to the caller.
    const json state = JsonDocument::parseOrThrow(text);
    if (!state.is_object())
        return false;
    const auto entities = state.find("entities");
    if (entities == state.end() || !entities->is_array())
        return false;

    const SceneModuleHooks& modules = SceneSerializerHooks::modules();
    // Opened only after the text's shape is checked, so a malformed state does not reach the
    // modules. From here every exit, including a throw, closes it.
    RuntimeRestoreBracket bracket(scene);
    if (!bracket.open())
        return false;
    const bool runtimeSaveState = state.value("runtimeSaveState", false);

    std::vector<Entity*> present;
    scene->getGameplayNoise().reset();
    // Every entity is prepared before the first record applies, including those the text does not
    // mention.
    scene->snapshotEntities(present);
    for (Entity* entity : present)
        prepareNativeCheckpointRestore(*entity);

    size_t restored = 0;
    SceneSerialization::ReadCaches caches;
    // A save state names no files and loads no textures.
    const SceneReadContext context;
    static const json kNoComponents = json::object();
    for (const json& element : *entities) {
        if (!element.is_object())
            continue;
        UUID uuid;
        // An unreadable UUID, or one the scene does not know, skips that record and does not count
        // as restored.
        if (!UUID::TryParse(element.value("uuid", std::string()), uuid))
            continue;
        Entity* entity = scene->findEntity(uuid);
        if (!entity)
            continue;

        // Destructions and removals requested while this record applies run
        // when it is done.
        Scene::IterationScope level(*scene);
        const auto found = element.find("components");
        const json& components = found != element.end() ? *found : kNoComponents;
        const bool active = element.value("active", true);
        // A false from this hook ends the whole apply, while a false from canMutate below skips
        // just this entity. The hook comes first, so it also runs for entities that may not be
        // changed.
        if (modules.restoreLegacyRuntime && !modules.restoreLegacyRuntime(entity, components, active))
            return false;
        if (modules.canMutate && !modules.canMutate(entity))
            continue;

        // The stored flag wins. Without it, a Rigidbody of type "Dynamic" still brings its
        // Transform back, but a game component's saveTransform alone does not.
        const bool withTransform = element.value("restoreTransform", restoresTransform(components, false));
        const json apply = carriedRecords(components, withTransform, [&](const NativeSceneCodec& codec) {
            if (codec.accepts && !codec.accepts(*entity, components, SceneRecordKind::Checkpoint))
                return false;
            // Records the modules import themselves are left out here; restoreCheckpointImports
            // gets the full components later.
            return !modules.handlesCheckpointImport || !modules.handlesCheckpointImport(*entity, codec.key);
        });
        SceneSerialization::ApplyEntityComponents(entity, apply, context, caches, SceneRecordKind::Checkpoint);
        // The saved own-active flag, so what play switched off stays off.
        if (entity->isActive() != active)
            entity->setActive(active);

        // Asked again because applying the records may have changed the answer. A no skips the
        // imports, yet the entity still counts as restored.
        if ((!modules.canMutate || modules.canMutate(entity)) && modules.restoreCheckpointImports
            && !modules.restoreCheckpointImports(*entity, components))
            return false;
        ++restored;
    }

    // Captured after all records are applied and before the destroyed list is replayed; keep it
    // between the two.
    scene->captureRuntimeAuthoredBaseline();
    if (const auto destroyed = state.find("destroyedEntities");
        destroyed != state.end() && destroyed->is_array()) {
        for (const json& element : *destroyed) {
            UUID uuid;
            if (element.is_string() && UUID::TryParse(element.get_ref<const std::string&>(), uuid))
                scene->restoreDestroyedAuthoredEntity(uuid);
        }
    }

    // The second argument is true for a text that lacks the runtimeSaveState mark.
    if (modules.restoreCollectibles && !modules.restoreCollectibles(scene, !runtimeSaveState))
        return false;
    // A fresh snapshot is needed: entities destroyed while records applied would leave dangling
    // pointers in the first one.
    scene->snapshotEntities(present);
    for (Entity* entity : present)
        finishNativeCheckpointRestore(*entity);
    const bool closed = bracket.close();
    // At least one record must have been restored, so a state with an empty entity list gives
    // false even if its destructions were replayed.
    return restored > 0 && closed;
}

} // namespace Solvarin
