/*
 * Writes an entity's SkinnedMeshRenderer into the "SkinnedMeshRenderer" key of its components
 * object and applies that key back to an entity. An uncooked record holds playback state,
 * materials, clip events and the model files its extra clips come from. A cooked one adds the mesh
 * and a "runtimeBankRef" key into a shared table of banks, where skeleton and clips are stored
 * once per key. Reading follows a fixed order: mesh and materials, skeleton and clips, clip
 * sources, then playback state and events, because the later steps work on the skeleton and clips
 * set by the earlier ones. The row table at the end registers both directions with the scene
 * record table.
 */
#include "Serialization/Records/SkinnedMeshRecords.h"

#include "Animation/AnimationClip.h"
#include "Animation/Skeleton.h"
#include "Assets/AssetDatabase.h"
#include "Core/Json/DocumentValues.h"
#include "Core/Log.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/ModelMeshReference.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Serialization/AssetReferences.h"
#include "Serialization/Records/MaterialRecords.h"
#include "Serialization/Cooked/MeshRecords.h"
#include "Serialization/SceneRecordTable.h"
#include "Serialization/SceneSerializerHooks.h"
#include "Serialization/SceneSerializerInternal.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Solvarin {

using json = nlohmann::json;
using namespace SceneSerialization;

namespace {

// Clamps a stored speed or time to zero or more. NaN needs its own test: std::max(NaN, 0.0f)
// compares false and would return the NaN. So -2 and NaN both give 0, while 1.5 stays 1.5.
float nonNegative(float value)
{
    return std::isnan(value) ? 0.0f : std::max(value, 0.0f);
}

// --- writers -----------------------------------------------------------------

json skeletonRecord(const Skeleton& skeleton)
{
    json bones = json::array();
    for (const Bone& bone : skeleton.bones)
        bones.push_back({{"name", bone.name}, {"parentIndex", bone.parentIndex},
            {"localBind", MatrixToJson(bone.localBind)}, {"inverseBind", MatrixToJson(bone.inverseBind)}});
    // Stored unsigned: a skeleton without root writes 4294967295.
    return {{"bones", std::move(bones)}, {"rootIndex", static_cast<uint32_t>(skeleton.rootIndex)},
        {"globalInverse", MatrixToJson(skeleton.globalInverse)}};
}

// Each key becomes a flat array [time, x, y, z], the layout readVectorKeys expects; position and
// scale keys share it. Widening float to double is exact, so a key narrowed back to float on
// reading has the same value.
json vectorKeys(const std::vector<VectorKeyframe>& keys)
{
    json out = json::array();
    for (const VectorKeyframe& k : keys)
        out.push_back({double(k.time), double(k.value.x), double(k.value.y), double(k.value.z)});
    return out;
}

json clipRecord(const AnimationClip& clip)
{
    json channels = json::array();
    for (const AnimationChannel& c : clip.channels) {
        // Rotation keys carry five numbers, [time, x, y, z, w], with w last; readRotationKeys
        // relies on this order.
        json rotations = json::array();
        for (const QuaternionKeyframe& k : c.rotationKeys)
            rotations.push_back(
                {double(k.time), double(k.value.x), double(k.value.y), double(k.value.z), double(k.value.w)});
        channels.push_back({{"boneName", c.boneName}, {"boneIndex", c.boneIndex},
            {"positionKeys", vectorKeys(c.positionKeys)}, {"rotationKeys", std::move(rotations)},
            {"scaleKeys", vectorKeys(c.scaleKeys)}});
    }
    // These are the clip's events as the bank stores them. WriteSkinnedMeshRecord also writes
    // events per renderer under "clipEvents", and on reading those replace the ones from here.
    json events = json::array();
    for (const AnimationEvent& e : clip.events)
        events.push_back(SerializeAnimationEvent(e));
    return {{"name", clip.name}, {"durationTicks", double(clip.durationTicks)},
        {"ticksPerSecond", double(clip.ticksPerSecond)}, {"channels", std::move(channels)},
        {"events", std::move(events)}};
}

// Null entries keep their place so clip indices survive the round trip.
json clipListRecord(const std::vector<std::shared_ptr<AnimationClip>>& clips)
{
    json out = json::array();
    for (const auto& clip : clips)
        out.push_back(clip ? clipRecord(*clip) : json());
    return out;
}

// Stays JSON null when the renderer has neither skeleton nor clips. The null is still stored under
// its key, so the reader finds the bank, raises no missing-bank warning and takes nothing from it.
json bankRecord(const SkinnedMeshRenderer& renderer)
{
    json bank;
    if (renderer.skeleton)
        bank["skeleton"] = skeletonRecord(*renderer.skeleton);
    if (!renderer.clips.empty())
        bank["animationClips"] = clipListRecord(renderer.clips);
    return bank;
}

// Renderers share a bank when they come from the same source path with the same import options,
// since both go into the model key. Without a model path the entity's UUID makes the key, so that
// bank belongs to one entity. The "model:" and "entity:" prefixes keep the two kinds of key apart.
std::string bankKey(Entity& entity)
{
    const auto* ref = entity.getComponent<ModelMeshReference>();
    if (ref && !ref->sourcePath.empty())
        return "model:" + MakeModelCacheKey(ref->sourcePath, ref->importOptions);
    return "entity:" + entity.getUUIDString();
}

void writeCookedData(
    Entity& entity, const SkinnedMeshRenderer& renderer, json& record, const BuildSceneOptions& options)
{
    if (renderer.mesh) {
        std::string ref;
        // A separate cooked mesh is only attempted for MessagePack output. Otherwise, or when no
        // reference comes back, `ref` is empty and the mesh data goes inline under "mesh", so a
        // renderer with a mesh writes exactly one of the two keys.
        if (options.messagePackOutput) {
            const MeshWriteOptions meshOptions {options.runtimeCooked, options.messagePackOutput,
                options.scenePath, options.cookedMeshWriter};
            ref = EmitCookedMeshRef(&entity, renderer.mesh, entity.getComponent<ModelMeshReference>(),
                "skinned_mesh", meshOptions);
        }
        if (!ref.empty())
            record["meshRef"] = ref;
        else
            record["mesh"] = SerializeMeshData(*renderer.mesh);
    }
    const std::string key = bankKey(entity);
    record["runtimeBankRef"] = key;
    // Renderers of one model share the bank its first renderer wrote.
    if (options.skinnedBanks && !options.skinnedBanks->count(key))
        options.skinnedBanks->emplace(key, bankRecord(renderer));
}

// Lists the model files that extra clips were imported from, without the clips themselves;
// readClipSources imports them again on load. Sources without a path, or whose path serializes to
// nothing, are left out.
json clipSourceRecords(const SkinnedMeshRenderer& renderer)
{
    json out = json::array();
    for (const AnimationClipSource& source : renderer.animationSources) {
        if (source.path.empty())
            continue;
        json entry = SerializeAssetPath(source.path, "model", false);
        if (entry.is_null() || ((entry.is_object() || entry.is_array()) && entry.empty()))
            continue;
        // The source's own GUID only fills a gap: one already written by SerializeAssetPath wins,
        // and an entry that is not an object cannot take the key.
        if (entry.is_object() && !entry.contains("guid") && !source.guid.empty())
            entry["guid"] = source.guid;
        out.push_back(std::move(entry));
    }
    return out;
}

// --- readers -----------------------------------------------------------------

float keyValue(const json& value)
{
    return DocumentValues::requireFloat(value, "An animation key");
}

// Appends the well-formed keys of one channel list in document order. A missing list leaves `out`
// as it was, an entry with fewer than four elements is skipped, and elements past the fourth are
// ignored.
void readVectorKeys(const json& channel, const char* key, std::vector<VectorKeyframe>& out)
{
    const auto it = channel.find(key);
    if (it == channel.end() || !it->is_array())
        return;
    for (const json& k : *it)
        if (k.is_array() && k.size() >= 4)
            out.push_back({keyValue(k[0]), {keyValue(k[1]), keyValue(k[2]), keyValue(k[3])}});
}

void readRotationKeys(const json& channel, std::vector<QuaternionKeyframe>& out)
{
    const auto it = channel.find("rotationKeys");
    if (it == channel.end() || !it->is_array())
        return;
    // A rotation key needs all five numbers: [0.5, 0, 0, 1] has four, so it is dropped rather than
    // read with a guessed w.
    for (const json& k : *it)
        if (k.is_array() && k.size() >= 5)
            out.push_back({keyValue(k[0]), {keyValue(k[1]), keyValue(k[2]), keyValue(k[3]), keyValue(k[4])}});
}

// Adds to the events the clip already has, so a caller that wants to replace them must clear
// first, as readClipEvents does. Events without a name are dropped.
void readEvents(const json& events, AnimationClip& clip)
{
    for (const json& e : events) {
        AnimationEvent event = DeserializeAnimationEvent(e);
        if (!event.name.empty())
            clip.addEvent(event);
    }
}

// Returns null for anything but an object, which is how the null entries written by clipListRecord
// come back as empty slots. A clip without timing gets duration 0 and 25 ticks per second.
std::shared_ptr<AnimationClip> readClip(const json& value)
{
    if (!value.is_object())
        return nullptr;
    auto clip = std::make_shared<AnimationClip>();
    clip->name = value.value("name", std::string());
    clip->durationTicks = DocumentValues::readConverted(value, "durationTicks", 0.0f);
    clip->ticksPerSecond = DocumentValues::readConverted(value, "ticksPerSecond", 25.0f);
    if (const auto it = value.find("channels"); it != value.end() && it->is_array()) {
        for (const json& c : *it) {
            if (!c.is_object())
                continue;
            AnimationChannel channel;
            channel.boneName = c.value("boneName", std::string());
            channel.boneIndex = DocumentValues::readConverted(c, "boneIndex", -1);
            readVectorKeys(c, "positionKeys", channel.positionKeys);
            readRotationKeys(c, channel.rotationKeys);
            readVectorKeys(c, "scaleKeys", channel.scaleKeys);
            clip->addChannel(channel);
        }
    }
    if (const auto it = value.find("events"); it != value.end() && it->is_array())
        readEvents(*it, *clip);
    return clip;
}

// Returns null without a "bones" array, and the caller then keeps the renderer's present skeleton.
// An empty array still gives a skeleton, one without bones. The root index is read after the bones
// are added, so when the key is absent the skeleton keeps the root index it has at that point.
std::shared_ptr<Skeleton> readSkeleton(const json& value)
{
    const auto bones = value.find("bones");
    if (bones == value.end() || !bones->is_array())
        return nullptr;
    auto skeleton = std::make_shared<Skeleton>();
    // Stands in for a missing matrix key, so JsonToMatrix alone decides what an absent matrix
    // becomes. It is static because the conditional below binds it by reference.
    static const json kAbsent;
    const auto matrix = [](const json& object, const char* key) {
        const auto it = object.find(key);
        return JsonToMatrix(it != object.end() ? *it : kAbsent);
    };
    skeleton->globalInverse = matrix(value, "globalInverse");
    for (const json& bone : *bones) {
        if (!bone.is_object())
            continue;
        skeleton->addBone(bone.value("name", std::string()),
            DocumentValues::readConverted(bone, "parentIndex", -1), matrix(bone, "localBind"),
            matrix(bone, "inverseBind"));
    }
    // Read unsigned, as written: 4294967295 comes back as -1.
    skeleton->rootIndex = static_cast<int32_t>(
        DocumentValues::readConverted(value, "rootIndex", static_cast<uint32_t>(skeleton->rootIndex)));
    return skeleton;
}

// Skeleton and clips from `source`: the record itself or its bank.
void readSkeletonAndClips(SkinnedMeshRenderer& renderer, const json& source)
{
    if (const auto it = source.find("skeleton"); it != source.end() && it->is_object())
        if (auto skeleton = readSkeleton(*it))
            renderer.setSkeleton(std::move(skeleton));
    // An array replaces the whole clip list, even when it is empty; without one the renderer keeps
    // its clips. Every element takes a slot, null ones included, because "clipIndex" values count
    // positions in this list.
    if (const auto it = source.find("animationClips"); it != source.end() && it->is_array()) {
        std::vector<std::shared_ptr<AnimationClip>> clips;
        clips.reserve(it->size());
        for (const json& value : *it)
            clips.push_back(readClip(value));
        renderer.setAnimationClips(std::move(clips));
    }
}

// Sources are re-imported from their model files; their clips are never stored.
void readClipSources(SkinnedMeshRenderer& r, const json& record)
{
    const auto sources = record.find("animationSources");
    // Clips stored in the record itself take precedence over a re-import. The importer takes the
    // skeleton by reference, so without one there is nothing to import against and the sources are
    // skipped.
    if (record.contains("animationClips") || sources == record.end() || !sources->is_array() || !r.skeleton)
        return;
    for (const json& element : *sources) {
        const std::string path = ResolveTextureEntryPath(element);
        if (path.empty())
            continue;
        const std::string guid = element.is_object() ? element.value("guid", std::string()) : std::string();
        ModelImportSettings settings;
        AssetRecord asset;
        AssetDatabase& assets = AssetDatabase::getInstance();
        // The GUID is tried first, so a source whose path has no asset record can still find its
        // import settings; the path lookup runs only when the GUID is empty or unknown. The file
        // imported below is the resolved path in either case.
        const bool found
            = (!guid.empty() && assets.getRecordForGuid(guid, asset)) || assets.getRecordForPath(path, asset);
        // Without a record of type "model" the import runs with default settings.
        if (found && asset.type == "model")
            settings = asset.model;
        // The import hook may be unset. The clip list is then empty, and a source that yields no
        // clips is not added to the renderer.
        const auto importClips = SceneSerializerHooks::imports().importAnimationClipsForSkeleton;
        auto clips = importClips ? importClips(path, *r.skeleton, settings)
                                 : std::vector<std::shared_ptr<AnimationClip>>();
        if (!clips.empty())
            r.addAnimationClipSource({path, guid, std::move(clips)});
    }
}

// Each key falls back to the renderer's current value, so a partial record changes only what it
// names. Speed and time are clamped to zero or more.
void readState(SkinnedMeshRenderer& r, const json& record)
{
    r.playing = DocumentValues::readConverted(record, "playing", r.playing);
    r.looping = DocumentValues::readConverted(record, "looping", r.looping);
    r.speed = nonNegative(DocumentValues::readConverted(record, "speed", r.speed));
    r.setActiveClipIndex(DocumentValues::readConverted(record, "clipIndex", r.clipIndex));
    // After the clip switch, which restarts the clip, so the stored position survives.
    r.time = nonNegative(DocumentValues::readConverted(record, "time", r.time));
    r.rootMotionEnabled = DocumentValues::readConverted(record, "rootMotionEnabled", r.rootMotionEnabled);
    r.rootMotionSampled = false;
    r.rootMotionPosition = DocumentValues::readConverted(record, "rootMotionPosition", r.rootMotionPosition);
    r.rootMotionRotation = DocumentValues::readConverted(record, "rootMotionRotation", r.rootMotionRotation);
}

// Replaces the events of the clips named by index. With three clips, indices 0 to 2 are accepted;
// 3, a missing index (read as -1) and an empty slot are skipped. An entry that matches a clip but
// has no "events" array leaves that clip without events. Clips are changed in place through shared
// pointers, so other holders of the same clip see the new events.
void readClipEvents(SkinnedMeshRenderer& r, const json& record)
{
    const auto it = record.find("clipEvents");
    if (it == record.end() || !it->is_array())
        return;
    for (const json& entry : *it) {
        const int index = DocumentValues::readConverted(entry, "clipIndex", -1);
        if (index < 0 || size_t(index) >= r.clips.size() || !r.clips[size_t(index)])
            continue;
        AnimationClip& clip = *r.clips[size_t(index)];
        clip.events.clear();
        if (const auto events = entry.find("events"); events != entry.end() && events->is_array())
            readEvents(*events, clip);
    }
}

// Tells a record that can build a renderer by itself from one that only adjusts an existing
// renderer. Only the presence of a key counts, not its value. A record like {"clipIndex": 2,
// "playing": true} does not qualify, nor does one with only "animationSources", so uncooked
// records depend on a renderer that is already there.
bool carriesSkinnedData(const json& record)
{
    return record.is_object()
        && (record.contains("mesh") || record.contains("meshRef") || record.contains("skeleton")
            || record.contains("animationClips") || record.contains("runtimeBankRef"));
}

} // namespace

// Used for events inside bank clips and in a renderer's "clipEvents", so both places share one
// layout. The keys must match those in DeserializeAnimationEvent.
json SerializeAnimationEvent(const AnimationEvent& e)
{
    return {{"time", double(e.time)}, {"name", e.name}, {"eventType", e.eventType}, {"eventTag", e.eventTag},
        {"payload", e.payload}, {"volume", double(e.volume)}, {"pitchMin", double(e.pitchMin)},
        {"pitchMax", double(e.pitchMax)}, {"spatial", e.spatial}};
}

// Starts from a default event, whose members serve as the fallbacks. The name may come back empty;
// readEvents is what drops such events.
AnimationEvent DeserializeAnimationEvent(const json& value)
{
    AnimationEvent e;
    e.time = DocumentValues::readConverted(value, "time", e.time);
    e.name = DocumentValues::readConverted(value, "name", e.name);
    e.eventType = DocumentValues::readConverted(value, "eventType", e.eventType);
    e.eventTag = DocumentValues::readConverted(value, "eventTag", e.eventTag);
    e.payload = DocumentValues::readConverted(value, "payload", e.payload);
    e.volume = DocumentValues::readConverted(value, "volume", e.volume);
    e.pitchMin = DocumentValues::readConverted(value, "pitchMin", e.pitchMin);
    e.pitchMax = DocumentValues::readConverted(value, "pitchMax", e.pitchMax);
    e.spatial = DocumentValues::readConverted(value, "spatial", e.spatial);
    return e;
}

// Leaves `components` untouched when the entity has no skinned renderer. Playback state is always
// written; the optional lists appear only when they have content.
void WriteSkinnedMeshRecord(Entity& entity, json& components, const BuildSceneOptions& options)
{
    const auto* renderer = entity.getComponent<SkinnedMeshRenderer>();
    if (!renderer)
        return;
    const SkinnedMeshRenderer& r = *renderer;
    json record = {{"clipIndex", r.clipIndex}, {"playing", r.playing}, {"looping", r.looping},
        {"speed", double(r.speed)}, {"time", double(r.time)}, {"rootMotionEnabled", r.rootMotionEnabled},
        {"rootMotionPosition", r.rootMotionPosition}, {"rootMotionRotation", r.rootMotionRotation}};
    // Empty material slots are written as null, because the reader uses the array position as the
    // slot number.
    if (!r.materials.empty()) {
        json materials = json::array();
        for (const auto& material : r.materials)
            materials.push_back(
                material ? SerializeMaterial(*material, options.runtimeCooked, entity.getScene()) : json());
        record["materials"] = std::move(materials);
    }
    if (options.runtimeCooked) {
        writeCookedData(entity, r, record, options);
    } else if (json sources = clipSourceRecords(r); !sources.empty()) {
        record["animationSources"] = std::move(sources);
    }
    // Events are kept per renderer in both modes. An uncooked record stores no clips, so events
    // added to imported clips would otherwise be lost. In a cooked document a shared bank holds
    // only the first renderer's events. The index is the position in the full clip list: if only
    // the third clip has events, the one entry has "clipIndex" 2.
    json clipEvents = json::array();
    for (size_t i = 0; i < r.clips.size(); ++i) {
        const auto& clip = r.clips[i];
        if (!clip || clip->events.empty())
            continue;
        json events = json::array();
        for (const AnimationEvent& e : clip->events)
            events.push_back(SerializeAnimationEvent(e));
        clipEvents.push_back({{"clipIndex", i}, {"events", std::move(events)}});
    }
    if (!clipEvents.empty())
        record["clipEvents"] = std::move(clipEvents);
    components["SkinnedMeshRenderer"] = std::move(record);
}

// Does nothing without a mesh cache, which ReadMeshSlot needs. Lists missing from the record leave
// the renderer's present data in place, so a record can be laid over a renderer already made from
// the model reference.
void ApplySkinnedMeshRecord(
    Entity& entity, const json& components, const MeshComponentReadContext& context, const json& banks)
{
    if (!components.is_object() || !context.meshCache)
        return;
    const auto it = components.find("SkinnedMeshRenderer");
    if (it == components.end())
        return;
    const json& record = *it;
    // Without a renderer from the model reference, only a record carrying its
    // own data makes one; its state keys alone are ignored.
    SkinnedMeshRenderer* renderer = entity.getComponent<SkinnedMeshRenderer>();
    if (!renderer) {
        if (!carriesSkinnedData(record))
            return;
        renderer = entity.addComponent<SkinnedMeshRenderer>();
    }
    SkinnedMeshRenderer& r = *renderer;
    MeshRenderer* meshRenderer = entity.getComponent<MeshRenderer>();

    if (record.is_object()) {
        // Skinned renderer and MeshRenderer must point at the same mesh, so the second is added if
        // the entity lacks one. If no mesh is read, both keep what they had.
        if (auto mesh = ReadMeshSlot(record, "meshRef", "mesh", context.scenePath, *context.meshCache)) {
            r.setMesh(mesh);
            if (!meshRenderer)
                meshRenderer = entity.addComponent<MeshRenderer>();
            meshRenderer->setMesh(std::move(mesh));
        }
        if (const auto materials = record.find("materials");
            materials != record.end() && materials->is_array())
            for (size_t i = 0; i < materials->size(); ++i) {
                auto material = DeserializeMaterial((*materials)[i], context.textureLoader);
                r.setMaterial(static_cast<uint32_t>(i), material);
                if (meshRenderer)
                    meshRenderer->setMaterial(static_cast<uint32_t>(i), std::move(material));
            }

        // Points at the record until a bank with the named key is found; no JSON is copied. A
        // record without "runtimeBankRef" may therefore carry its own "skeleton" and
        // "animationClips".
        const json* source = &record;
        const std::string key = record.value("runtimeBankRef", std::string());
        if (!key.empty() && banks.is_object()) {
            if (const auto bank = banks.find(key); bank != banks.end())
                source = &*bank;
            else
                // The record's own keys stand in; cooked ones hold no skeleton or clips.
                Log::warning("SceneSerializer", "Skinned mesh renderer of entity '" + entity.getName() + "' ("
                        + entity.getUUIDString() + ") names skinned bank '" + key
                        + "', which the document lacks: it keeps the skeleton and clips it had"
                        + (context.scenePath.empty() ? std::string() : " (" + context.scenePath + ")"));
        }
        // A bank that is not an object holds neither skeleton nor clips.
        if (source->is_object())
            readSkeletonAndClips(r, *source);
        // Takes the sources from the record, never from the bank, and must follow
        // readSkeletonAndClips because it needs the skeleton set there.
        readClipSources(r, record);
    }

    // Filled MeshRenderer slots override the skinned renderer's; empty ones leave it alone. Stored
    // materials went to both above, so this matters for slots the record does not cover: with one
    // stored material and three filled slots, slots 1 and 2 come from the MeshRenderer.
    if (meshRenderer) {
        const auto& slots = meshRenderer->getMaterials();
        for (size_t i = 0; i < slots.size(); ++i)
            if (slots[i])
                r.setMaterial(static_cast<uint32_t>(i), slots[i]);
    }
    readState(r, record);
    // Has to come after all clips are loaded, as it checks each index against the final clip list.
    readClipEvents(r, record);
}

namespace {

// Ties the component key to its write and read steps. The slots give the step's place among the
// other records, and the reader passes on the document's banks, where "runtimeBankRef" is looked
// up.
const SceneRecordType kSkinnedMeshRows[] = {
    {"SkinnedMeshRenderer", SceneRecordWriteSlot::SkinnedMesh,
        [](SceneRecordWriter& w) { WriteSkinnedMeshRecord(w.entity, w.components, w.options); },
        SceneRecordReadSlot::SkinnedMesh,
        [](SceneRecordReader& r) {
            ApplySkinnedMeshRecord(r.entity, r.components, r.meshes, r.caches.banks);
        }},
};

// Registers the rows during static initialization. The table is defined above it in the same
// source file, so it is ready when this constructor runs.
const SceneRecordTable::Registrar s_skinnedMeshRows(kSkinnedMeshRows);

} // namespace

} // namespace Solvarin
