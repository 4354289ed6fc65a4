// The inspector's read channel: one named section of one entity (or of the scene), built on the engine
// queue and handed to the main queue; and the component flags the "flags" section answers.
#include "Bridge/GameplayBridgeParts.h"
#include "Bridge/IKRecordEntity.h"
#include "Bridge/InspectorSections.h"
#include "Bridge/MaterialBinding.h"
#include "Bridge/SolvarinEngineBridge.h"
#include "Runtime/Engine.h"
#include "Runtime/SpatialTaskExport.h"

#include "Audio/AudioSystem.h"
#include "Core/Json/DocumentValues.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Damage/HealthAccess.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Host/ActiveScene.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Components/InventoryView.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Interactions/ModuleInteractionPresentation.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialShaderDefinition.h"
#include "Scene/Components/Audio/AudioReverbZone.h"
#include "Scene/Components/Audio/AudioSource.h"
#include "Scene/Components/Animation/BoneAttachment.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/Components/Animation/IKConstraint.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Components/Visibility/VisibilityCell.h"
#include "Scene/Components/Visibility/VisibilityPortal.h"
#include "Scene/Components/Effects/VolumeEffect.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/AuthoringProperties.h"
#include "Serialization/SceneCommands.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <chrono>
#include <climits>
#include <unordered_map>
#include <utility>

namespace Solvarin {

// Reads the clip number that follows the last colon, in the lenient way of a C integer parse:
// leading spaces, one sign, then digits up to the first other character. "animationEvents:3" gives
// 3 and "animationEvents: -2x" gives -2. Text with no digits gives 0, so a missing number means
// the first clip and not an error.
int32_t animationEventsClipIndex(std::string_view section)
{
    const size_t colon = section.rfind(':');
    // Without a colon the whole text is parsed, and a name that starts with a letter then yields
    // 0.
    std::string_view text = colon == std::string_view::npos ? section : section.substr(colon + 1);
    size_t at = 0;
    // The cast matters: std::isspace and std::isdigit are undefined for negative char values,
    // which bytes above 0x7F become where char is signed.
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    int64_t value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        value = value * 10 + (text[at] - '0');
        // Stops as soon as the value is past both limits, so a long run of digits cannot overflow
        // the 64-bit sum. The limit is one above INT32_MAX because 2147483648 is still valid after
        // a minus sign.
        if (value > int64_t(INT32_MAX) + 1)
            break;
    }
    value = negative ? -value : value;
    // Out-of-range numbers stick to the nearest limit: 9999999999 becomes 2147483647.
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

namespace {

bool utf8(const std::string& text)
{
    // Nearly every text is ASCII; the full check copies, so it runs only for the rest.
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return !DocumentValues::findNonUtf8String(nlohmann::json(text));
    return true;
}

/// True when every text (keys included) is UTF-8 and every number finite: what a text hand-over keeps.
bool crossesIntact(const nlohmann::json& value)
{
    // Walks the value depth first and stops at the first bad text or number. Integers, booleans
    // and null fall to the default case and pass.
    switch (value.type()) {
    case nlohmann::json::value_t::object:
        for (auto it = value.begin(); it != value.end(); ++it)
            if (!utf8(it.key()) || !crossesIntact(it.value()))
                return false;
        return true;
    case nlohmann::json::value_t::array:
        for (const nlohmann::json& element : value)
            if (!crossesIntact(element))
                return false;
        return true;
    case nlohmann::json::value_t::string: return utf8(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::number_float: return std::isfinite(value.get<double>());
    default: return true;
    }
}

} // namespace

// Stores one key, replacing the value by its default when it has the wrong kind or could not be
// written as text. The reply therefore holds every accepted key with the kind its reader expects.
void InspectorReply::accept(const char* key, nlohmann::json value, Default fallback)
{
    // The fallback also names the kind that is wanted: an object, an array, or a number for Zero.
    // A boolean is not a number here, so true under Zero is stored as 0.
    const bool kind = fallback == Default::Object ? value.is_object()
        : fallback == Default::Array              ? value.is_array()
                                                  : value.is_number();
    // The test covers the value as a whole. A single NaN deep inside, as in {"a": 1, "b": NaN},
    // turns the complete value into {} and does not just drop "b".
    if (kind && crossesIntact(value))
        m_reply[key] = std::move(value);
    else if (fallback == Default::Zero)
        m_reply[key] = 0;
    else
        m_reply[key] = fallback == Default::Array ? nlohmann::json::array() : nlohmann::json::object();
}

namespace {

using Json = nlohmann::json;
using Bridge = SolvarinEngineBridge;
using Default = InspectorReply::Default;

/// A getter of one section key, called with the entity argument.
using KeyGetter = Json (*)(Bridge&, const std::string& uuid);

/// One key of a section: its getter (null while that getter is not built: the key holds its default) and
/// whether its default is an empty array rather than an empty dictionary.
struct SectionKey {
    const char* name;
    KeyGetter getter;
    bool array = false;
};

// Wraps a bridge method in a plain function. The method is a template argument, so each wrapper is
// an ordinary function pointer that fits KeyGetter and the tables below can be constexpr.
template<Json (Bridge::*Getter)(const std::string&)>
Json entityGetter(Bridge& bridge, const std::string& uuid)
{
    return (bridge.*Getter)(uuid);
}

// For getters about the scene or the project. The UUID is accepted to match KeyGetter and then
// ignored.
template<Json (Bridge::*Getter)()> Json sceneGetter(Bridge& bridge, const std::string&)
{
    return (bridge.*Getter)();
}

// The event list does not depend on the entity, so the audio, reverb and back end sections all
// offer the same choices.
Json eventPaths(Bridge& bridge, const std::string&)
{
    return bridge.getFMODStudioEventPaths();
}

// Sections that gather bridge getters under fixed keys, in the order they are called. A null getter is one
// that is not built yet; wiring it is replacing the null with `entityGetter<&SolvarinEngineBridge::get…>`.
constexpr SectionKey kTransformKeys[] = {{"info", entityGetter<&Bridge::getEntityTransformSnapshot>}};
constexpr SectionKey kFlagsKeys[] = {{"info", entityGetter<&Bridge::getInspectorSnapshotForEntity>}};
constexpr SectionKey kMaterialKeys[]
    = {{"material", entityGetter<&Bridge::getMaterialInfoForEntity>},
        {"renderer", entityGetter<&Bridge::getMeshRendererInfo>}};
constexpr SectionKey kLightKeys[] = {{"info", entityGetter<&Bridge::getLightInfo>}};
constexpr SectionKey kDecalKeys[] = {{"info", entityGetter<&Bridge::getDecalInfo>}};
constexpr SectionKey kAnimationKeys[] = {{"info", entityGetter<&Bridge::getSkinnedMeshInfo>}};
// The clips form a list, so an absent or unusable answer must be [] and not {}; the trailing true
// selects that.
constexpr SectionKey kAnimationClipsKeys[] = {{"clips", entityGetter<&Bridge::getAnimationClipsInfo>, true}};
constexpr SectionKey kAnimatorGraphKeys[] = {{"info", entityGetter<&Bridge::getAnimatorGraph>}};
// "ik" repeats what the "ik" section gives under "info", so a skeleton view gets bones and
// constraint in one read.
constexpr SectionKey kSkeletonKeys[] = {{"info", entityGetter<&Bridge::getSkeletonInfo>}, {"ik", entityGetter<&Bridge::getIKConstraintInfo>}};
constexpr SectionKey kIKKeys[] = {{"info", entityGetter<&Bridge::getIKConstraintInfo>}};
// Eight independent getters. Each goes through its own `set`, so one that throws does not keep the
// later keys from being filled.
constexpr SectionKey kPhysicsKeys[] = {
    {"rigidbody", entityGetter<&Bridge::getRigidbodyInfo>},
    {"collider", entityGetter<&Bridge::getColliderInfo>},
    {"health", entityGetter<&Bridge::getHealthInfo>},
    {"character", entityGetter<&Bridge::getCharacterControllerInfo>},
    {"firstPerson", entityGetter<&Bridge::getFirstPersonControllerInfo>},
    {"thirdPerson", entityGetter<&Bridge::getThirdPersonControllerInfo>},
    {"enemy", entityGetter<&Bridge::getEnemyControllerInfo>},
    {"bone", entityGetter<&Bridge::getBoneAttachmentInfo>},
};
constexpr SectionKey kInteractionKeys[] = {{"door", entityGetter<&Bridge::getDoorInfo>},
    {"inventory", entityGetter<&Bridge::getInventoryInfo>},
    {"controller", entityGetter<&Bridge::getInteractionControllerInfo>}};
constexpr SectionKey kProjectComponentsKeys[] = {{"info", entityGetter<&Bridge::getProjectComponents>}};
constexpr SectionKey kAudioKeys[]
    = {{"info", entityGetter<&Bridge::getAudioSourceInfo>}, {"events", eventPaths, true}};
constexpr SectionKey kReverbKeys[]
    = {{"info", entityGetter<&Bridge::getAudioReverbZoneInfo>}, {"events", eventPaths, true}};
constexpr SectionKey kVolumeKeys[] = {{"info", entityGetter<&Bridge::getVolumeEffect>}};
// The scene and project sections below use sceneGetter, so they answer the same for any UUID,
// including an empty one.
constexpr SectionKey kEnvironmentKeys[] = {{"info", sceneGetter<&Bridge::getEnvironmentSettings>}};
constexpr SectionKey kSceneSettingsKeys[] = {{"info", sceneGetter<&Bridge::getSceneSettings>}};
constexpr SectionKey kProjectSettingsKeys[] = {{"info", sceneGetter<&Bridge::getProjectSettings>}};

using SectionFill = void (*)(Bridge&, const std::string& uuid, InspectorReply&);

// Fills a section from one of the tables above. The table is a template argument, which gives each
// section its own function with the SectionFill signature and lets the dispatch table hold it
// beside the handwritten ones.
template<const auto& Keys> void gather(Bridge& bridge, const std::string& uuid, InspectorReply& reply)
{
    // Without a getter the value is a JSON null. That passes none of the kind checks in `accept`,
    // so the key takes its default.
    for (const SectionKey& key : Keys)
        reply.set(
            key.name, [&] { return key.getter ? key.getter(bridge, uuid) : Json(); },
            key.array ? Default::Array : Default::Object);
}

// Lists the material slots of the entity's binding and the slot that is currently selected.
void fillMaterialSlots(Bridge&, const std::string& uuid, InspectorReply& reply)
{
    reply.set(
        "slots",
        [&] {
            Json slots = Json::array();
            // Empty slots are listed too, under the name "Empty", so the position in the list
            // equals the slot number. A mesh with one material and one empty slot gives two
            // entries with indices 0 and 1. No slot list gives [].
            if (const auto* materials = FirstMaterialSlots(GetMaterialBindingForEntityUUID(uuid)))
                for (size_t i = 0; i < materials->size(); ++i)
                    slots.push_back(
                        {{"index", i}, {"name", (*materials)[i] ? (*materials)[i]->name : "Empty"}});
            return slots;
        },
        Default::Array);
    // An answer that is not a number becomes 0, the first slot.
    reply.set(
        "selected", [&] { return Json(GetMaterialBindingForEntityUUID(uuid).slot); },
        Default::Zero);
}

void fillProjectShader(Bridge&, const std::string& uuid, InspectorReply& reply)
{
    // Only an entity whose selected slot holds a material has the key.
    const MaterialBinding binding = GetMaterialBindingForEntityUUID(uuid);
    // Returns before any `set`, so the reply has no "info" at all. A reader can tell this from an
    // empty object, which would mean a material without properties to show.
    if (!binding.material)
        return;
    reply.set("info", [&] {
        Scene* scene = activeScene();
        // With no scene, or no shader catalog for it, an empty catalog is passed on, so the
        // section still describes the material.
        const auto catalog = scene ? ModuleHost::materialShaders(scene->getUUID().value()) : nullptr;
        return Authoring::shaderProperties(*binding.material, catalog ? *catalog : MaterialShaderCatalog());
    });
}

// Lists the entities of the active scene that carry a skinned mesh. The UUID argument plays no
// part.
void fillAnimationCatalog(Bridge&, const std::string&, InspectorReply& reply)
{
    reply.set(
        "rigs",
        [] {
            Json rigs = Json::array();
            // Editor-only and transient entities are left out, so only entities that belong to the
            // scene proper are offered. Without a scene the list stays empty.
            if (Scene* scene = activeScene())
                for (const auto& entity : scene->getEntities())
                    if (entity && !entity->isEditorOnly() && !entity->isTransient()
                        && entity->getComponent<SkinnedMeshRenderer>())
                        rigs.push_back({{"uuid", entity->getUUIDString()}, {"name", entity->getName()}});
            return rigs;
        },
        Default::Array);
}

void fillAudioBackend(Bridge& bridge, const std::string&, InspectorReply& reply)
{
    reply.set("info", [&] {
        // No studio back end in this build: "available" stays false and no bank is ever loaded.
        const AudioSystem& audio = AudioSystem::getInstance();
        // The diagnostic text is part of the same value as the flags, so if it were not UTF-8
        // `accept` would replace the complete object by {}.
        return Json {{"available", false}, {"initialized", audio.isInitialized()}, {"banksReady", false},
            {"bankCount", 0u}, {"diagnostic", audio.getLastError()},
            {"events", bridge.getFMODStudioEventPaths()}};
    });
}

void fillSceneLighting(Bridge& bridge, const std::string&, InspectorReply& reply)
{
    // Takes one part out of the full scene settings. A missing "staticLighting" gives {}, and so
    // does one that is not an object, through `accept`.
    reply.set("info", [&] { return bridge.getSceneSettings().value("staticLighting", Json::object()); });
}

void fillViewportSettings(Bridge& bridge, const std::string&, InspectorReply& reply)
{
    // A speed that is not finite fails the check in `accept` and is reported as 0.
    reply.set(
        "speed", [&] { return Json(bridge.getCameraMoveSpeed()); }, Default::Zero);
}

// The three keys stand at the top level of the reply, not under "info".
void fillNativeProperties(Bridge& bridge, const std::string& uuid, InspectorReply& reply)
{
    // Fetched once and shared by the three keys, so they describe the same state. This call stands
    // outside `set`, hence its own try block: a failure becomes {} and then three empty lists.
    Json native;
    try {
        native = bridge.getNativePropertiesForEntity(uuid);
    } catch (...) {
        native = Json::object();
    }
    for (const char* key : {"fields", "components", "addable"})
        reply.set(
            key, [&] { return native.is_object() ? native.value(key, Json::array()) : Json::array(); },
            Default::Array);
}

/// The active scene for a spatial task: none while playing.
Scene* spatialTaskScene()
{
    // Null is passed on to the authoring functions during play, so they never get the running
    // scene to read or change.
    return SceneManager::getInstance().isPlaying() ? nullptr : activeScene();
}

// The one source of the revision for the catalog, the export and the authoring call, so all three
// speak of the same counter.
uint64_t spatialTaskRevision(const Bridge& bridge)
{
    return bridge.editorRevision();
}

void fillSpatialTaskCatalog(Bridge& bridge, const std::string&, InspectorReply& reply)
{
    reply.set("info", [&] { return Authoring::spatialTaskCatalog(spatialTaskScene(), spatialTaskRevision(bridge)); });
}

void fillSpatialExport(Bridge& bridge, const std::string& uuid, InspectorReply& reply)
{
    reply.set("info", [&] { return Authoring::spatialTask(spatialTaskScene(), uuid, spatialTaskRevision(bridge), ""); });
}

/// UTF-16 code units of UTF-8 text: one per lead byte, two for a four-byte sequence.
size_t spatialTaskUTF16Length(const std::string& text)
{
    // Continuation bytes have the form 10xxxxxx and add nothing. A two-byte letter such as "é"
    // gives 1. A four-byte emoji starts with 0xF0 or above and adds a second unit for its
    // surrogate pair, giving 2.
    size_t units = 0;
    for (const unsigned char c : text) {
        if ((c & 0xC0) != 0x80)
            ++units;
        if (c >= 0xF0)
            ++units;
    }
    return units;
}

Json clipEvents(Bridge& bridge, const std::string& uuid, int32_t clip)
{
    return bridge.getAnimationEvents(uuid, clip);
}
Json firedEvents(Bridge& bridge, const std::string& uuid)
{
    // The animator the "animation" section shows, which on an imported model sits on an ancestor.
    const std::string animator = bridge.rigAnimatorEntityUUID(uuid);
    // With no animator there is nothing to poll, and an empty list keeps the key's kind.
    return animator.empty() ? Json::array() : bridge.pollAnimatorEvents(animator);
}

// Answers the "animationEvents:" sections, the only ones whose name carries an argument. That is
// why this function takes the section text and is called directly instead of through the table.
void fillAnimationEvents(
    Bridge& bridge, const std::string& uuid, const std::string& section, InspectorReply& reply)
{
    const int32_t clip = animationEventsClipIndex(section);
    reply.set(
        "events", [&] { return clipEvents(bridge, uuid, clip); }, Default::Array);
    // After the clip's events, so the fired list drains the animator's queue.
    reply.set(
        "fired", [&] { return firedEvents(bridge, uuid); }, Default::Array);
}

/// Every section but the "animationEvents:" prefix, by exact name.
const std::unordered_map<std::string_view, SectionFill>& sections()
{
    // Built on the first call and kept from then on. The keys are views of string literals, which
    // live as long as the program, so a lookup needs no copy. A new section needs a row here; an
    // unlisted name is not an error but adds no keys to the reply.
    static const std::unordered_map<std::string_view, SectionFill> table = {
        {"transform", gather<kTransformKeys>},
        {"flags", gather<kFlagsKeys>},
        {"material", gather<kMaterialKeys>},
        {"materialSlots", fillMaterialSlots},
        {"projectShader", fillProjectShader},
        {"light", gather<kLightKeys>},
        {"decal", gather<kDecalKeys>},
        {"animation", gather<kAnimationKeys>},
        {"animationClips", gather<kAnimationClipsKeys>},
        {"animatorGraph", gather<kAnimatorGraphKeys>},
        {"skeleton", gather<kSkeletonKeys>},
        {"ik", gather<kIKKeys>},
        {"physics", gather<kPhysicsKeys>},
        {"interaction", gather<kInteractionKeys>},
        {"projectComponents", gather<kProjectComponentsKeys>},
        {"audio", gather<kAudioKeys>},
        {"reverb", gather<kReverbKeys>},
        {"volume", gather<kVolumeKeys>},
        {"nativeProperties", fillNativeProperties},
        {"animationCatalog", fillAnimationCatalog},
        {"audioBackend", fillAudioBackend},
        {"environment", gather<kEnvironmentKeys>},
        {"sceneSettings", gather<kSceneSettingsKeys>},
        {"sceneLighting", fillSceneLighting},
        {"projectSettings", gather<kProjectSettingsKeys>},
        {"viewportSettings", fillViewportSettings},
        {"spatialTaskCatalog", fillSpatialTaskCatalog},
        {"spatialExport", fillSpatialExport},
    };
    return table;
}

} // namespace

// Gives 0 before an engine exists, so callers need no check of their own.
uint64_t SolvarinEngineBridge::editorRevision() const
{
    // The serial, not `getEditorRevision`: that one stays put across a second unsaved edit.
    return m_engine ? m_engine->getEditorMutationSerial() : 0;
}

// Runs one authoring request given as JSON text and hands the result to `completion` on the main
// queue. Bad text, a missing scene and exceptions derived from std::exception all end in a reply,
// so the caller gets an answer in each of these cases.
void SolvarinEngineBridge::authorSpatialTask(const std::string& request, std::function<void(nlohmann::json)> completion)
{
    // The request is captured by value and the callback moved in, because the block may run after
    // this function has returned.
    performAsync([this, request, completion = std::move(completion)] {
        Json reply;
        try {
            // Read before the authoring call, which may itself change the scene and so move the
            // serial on.
            const uint64_t revision = spatialTaskRevision(*this);
            // Over-long or unreadable text counts as no object: the "Task" error once a scene is open.
            Json parsed;
            // The limit counts UTF-16 units, not bytes: 16384 units are still parsed and 16385 are
            // not. The last argument turns parse exceptions off, so unreadable text comes back as
            // a discarded value, which is then made null like text that was too long.
            if (spatialTaskUTF16Length(request) <= 16384)
                parsed = Json::parse(request, nullptr, false);
            if (parsed.is_discarded())
                parsed = Json();
            // Lives until the end of the try block, so it covers the authoring call and is gone
            // before the completion is queued.
            ModuleHost::ExecutionScope scope;
            reply = Authoring::authorSpatialTask(spatialTaskScene(), parsed, revision);
        } catch (const std::exception&) {
            // Exceptions are turned into the same kind of error reply that a bad request gets, so
            // the caller has one form of failure to handle.
            reply = Authoring::spatialTaskError(
                "Task", "Task needs an agent, goal marker, goal radius, tick limit and avoid list.");
        }
        // The reply crosses as its text read back, as the platform's reader would: {} when that fails (a
        // NaN position, say, has no JSON text).
        completeOnMainQueue(completion, reply.is_object() && crossesIntact(reply) ? std::move(reply) : Json::object());
    });
}

// Builds the reply for one section and delivers it on the main queue. The reply always carries
// "entityUUID" and "readMs"; an unknown section name yields just these two.
void SolvarinEngineBridge::readInspectorForEntity(
    const std::string& uuid, const std::string& section, std::function<void(nlohmann::json)> completion)
{
    performAsync([this, uuid, section, completion = std::move(completion)]() mutable {
        // Taken inside the block, so the time covers the reading itself and not the wait in the
        // queue.
        const auto start = std::chrono::steady_clock::now();
        Json answer = Json::object();
        // Writes into `answer`, which must therefore outlive it and is moved away only after the
        // last key is set.
        InspectorReply reply(answer);
        // The getters run inline: this block is already on the engine queue.
        try {
            // The prefix is tested first, because a name with a clip number such as
            // "animationEvents:3" can never match the table's exact keys.
            if (section.starts_with(kAnimationEventsSection))
                fillAnimationEvents(*this, uuid, section, reply);
            else if (const auto found = sections().find(section); found != sections().end())
                found->second(*this, uuid, reply);
        } catch (...) {
            // Keys go through `set`, which catches; this only keeps the completion's one call.
        }
        // These two are written after the section, so no section key can replace them. The UUID
        // tells the reader which entity a late reply belongs to once the selection has moved on.
        answer["entityUUID"] = uuid;
        answer["readMs"]
            = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        completeOnMainQueue(completion, std::move(answer));
    });
}

// Tells which inspector panels apply to an entity by testing for each component. An unknown UUID
// gives {}, which differs from an entity whose flags are all false.
nlohmann::json SolvarinEngineBridge::getInspectorSnapshotForEntity(const std::string& uuid)
{
    return performSyncObject([&uuid]() -> Json {
        Scene* scene = activeScene();
        Entity* entity = scene && !uuid.empty() ? SceneCommands::getEntityByUUID(scene, uuid) : nullptr;
        if (!entity)
            return Json::object();
        ModuleHost::ExecutionScope scope;
        // The flags look at the entity itself, except that "ikConstraint" goes through
        // ikRecordEntity, as getIKConstraintInfo does, so flag and section agree for a mesh below
        // its animator. That call cannot give null here, since the entity is known to exist.
        // "thirdPersonController" is true for either the engine component or a driver supplied by
        // a game module.
        return Json {
            {"light", entity->getComponent<Light>() != nullptr},
            {"volumeEffect", entity->getComponent<VolumeEffect>() != nullptr},
            {"decal", entity->getComponent<Decal>() != nullptr},
            {"animation", entity->getComponent<SkinnedMeshRenderer>() != nullptr},
            {"ikConstraint", ikRecordEntity(entity)->getComponent<IKConstraint>() != nullptr},
            {"audioSource", entity->getComponent<AudioSource>() != nullptr},
            {"audioReverbZone", entity->getComponent<AudioReverbZone>() != nullptr},
            {"visibilityCell", entity->getComponent<VisibilityCell>() != nullptr},
            {"visibilityPortal", entity->getComponent<VisibilityPortal>() != nullptr},
            {"rigidbody", entity->getComponent<Rigidbody>() != nullptr},
            {"collider", entity->getComponent<PhysicsCollider>() != nullptr},
            {"health", HealthAccess::direct(entity) != nullptr},
            {"door", GameplayBridgeParts::hasDoor(*entity)},
            {"inventory", InventoryAccess::direct(entity) != nullptr},
            {"interactionController", ModuleWorldFacilities::interactionDriver(entity) != nullptr},
            {"characterController", entity->getComponent<CharacterController>() != nullptr},
            {"firstPersonController", entity->getComponent<FirstPersonController>() != nullptr},
            {"thirdPersonController",
                entity->getComponent<ThirdPersonController>() || GameModules::thirdPersonDriverOwner(entity)},
            {"boneAttachment", entity->getComponent<BoneAttachment>() != nullptr},
        };
    });
}

} // namespace Solvarin
