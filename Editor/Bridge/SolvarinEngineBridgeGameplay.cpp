// The gameplay inspectors' dictionaries: first-person, third-person and enemy controllers, the interaction
// driver, the inventory, the door and the project's module components. Every block runs on the engine queue.
// A part a project's module provides is found by what its type declares, never by a type name; a driver
// takes the dictionary as module fields (an apply document) and reads back as its saved fields.
#include "Bridge/SolvarinEngineBridge.h"

#include "Bridge/GameplayBridgeParts.h"
#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Damage/HealthAccess.h"
#include "Gameplay/Player/PlayerControllerFields.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Modules/Services/Actors/ActorDriverAccess.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Components/InventoryView.h"
#include "Modules/Services/World/ModuleEntityParameters.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Interactions/ModuleInteractionPresentation.h"
#include "Modules/Components/Reflection/ModuleReflection.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/Fields/RecordFieldsJson.h"
#include "Serialization/SceneCommands.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace Solvarin {

namespace {
namespace gameplayBridge {

using nlohmann::json;
using SceneSerialization::FieldEntry;
using SceneSerialization::FieldKind;

// Looks the entity up in whichever scene is active when the queued block runs, so callers resolve
// the uuid inside the block and must handle nullptr, which is also the answer when no scene is
// active.
Entity* gpEntityNamed(const std::string& uuid)
{
    Scene* scene = SceneManager::getInstance().getActiveScene();
    return scene ? SceneCommands::getEntityByUUID(scene, uuid) : nullptr;
}

/// Holds the entity's scene iteration open, so removals the work requests wait for its end.
class GpIteration {
public:
    // Remembers the scene rather than the entity, so the closing call reaches the same scene the
    // opening call did. For an entity without a scene the guard does nothing.
    explicit GpIteration(Entity& entity) : m_scene(entity.getScene())
    {
        if (m_scene)
            m_scene->beginIteration();
    }
    // Runs on every way out of the guarded block, early returns and exceptions included, so a
    // failed edit cannot leave the iteration open.
    ~GpIteration()
    {
        if (m_scene)
            m_scene->endIteration();
    }
    // A copy would call endIteration a second time for a single beginIteration, so copying is
    // ruled out.
    GpIteration(const GpIteration&) = delete;
    GpIteration& operator=(const GpIteration&) = delete;

private:
    Scene* m_scene;
};

// Booleans count as numbers here, so a toggle may arrive as true or as 1. Strings, null, arrays
// and objects do not; test with this before calling gpNumberOf, whose conversion throws on them.
bool gpIsNumber(const json& v)
{
    return v.is_number() || v.is_boolean();
}

// The boolean needs its own branch because get<double>() throws a type error on a JSON boolean.
// The results are 1.0 for true and 0.0 for false.
double gpNumberOf(const json& v)
{
    return v.is_boolean() ? double(v.get<bool>()) : v.get<double>();
}

/// A 32-bit mask from a dictionary number: negative gives 0, above the 32 bits all of them; other kinds
/// stay as they are (and are refused by the field).
json gpMaskValue(const json& v)
{
    if (!gpIsNumber(v))
        return v;
    // Unsigned values are capped as 64-bit integers, without a detour through double: 4294967296
    // becomes 0xFFFFFFFF and 5 stays 5.
    if (v.is_number_unsigned())
        return std::min<uint64_t>(v.get<uint64_t>(), 0xFFFFFFFFu);
    const double number = gpNumberOf(v);
    // Written as a negated comparison so that NaN, which fails every comparison, also ends up as 0
    // along with zero and the negatives.
    if (!(number > 0.0))
        return 0u;
    // The cap comes before the cast because converting a double beyond the 32-bit range is
    // undefined. A fraction is cut off, so 3.7 gives 3, and true gives 1.
    return uint32_t(std::min(number, 4294967295.0));
}

/// The dictionary's value as the entry takes it: booleans and numbers stand for each other, masks follow
/// `gpMaskValue`, and a longer array gives its first elements (a shorter one is refused by the field).
json gpEntryValue(const FieldEntry& entry, const json& value)
{
    // Only the kind is adapted here; ranges other than the integer and mask limits are left to the
    // entry's own set. A value that matches no conversion goes through as it came, for the entry
    // to take or refuse.
    switch (entry.kind) {
    case FieldKind::Boolean:
        // Any non-zero number is true, so 0.5 turns the field on. A JSON boolean passes through
        // untouched.
        return value.is_number() ? json(value.get<double>() != 0.0) : value;
    case FieldKind::Unsigned:
        return gpMaskValue(value);
    case FieldKind::Integer:
        if (value.is_boolean())
            return int(value.get<bool>());
        // The value is clamped first and then truncated toward zero: 2.9 gives 2, -2.9 gives -2
        // and 1e12 gives 2147483647. NaN and infinities skip this branch, since casting them to an
        // integer is undefined, and reach the entry as they are.
        if (value.is_number_float() && std::isfinite(value.get<double>()))
            return json(int64_t(std::clamp(value.get<double>(), -2147483648.0, 2147483647.0)));
        return value;
    case FieldKind::Number:
        return value.is_boolean() ? json(int(value.get<bool>())) : value;
    case FieldKind::Vector:
        // With a width of 3, [1, 2, 3, 4] is cut to [1, 2, 3], while [1, 2] is passed on
        // unchanged.
        if (value.is_array() && value.size() > entry.width)
            return json(value.begin(), value.begin() + entry.width);
        return value;
    default:
        return value;
    }
}

/// Applies the dictionary's keys in the list's order; a value the field does not take is skipped.
void gpApplyEntries(const std::vector<FieldEntry>& entries, const json& info)
{
    // The loop walks the list and not the dictionary, so keys the list does not know are ignored
    // and a field whose key is absent keeps its present value. Partial dictionaries are therefore
    // valid input.
    for (const FieldEntry& entry : entries)
        if (const auto it = info.find(entry.name); it != info.end())
            entry.set(gpEntryValue(entry, *it));
}

/// Collects the keys and kinds a field list visits.
struct GpKeyKinds {
    // A reference, because the visitor is handed around by value: every copy still appends to the
    // one vector that gpKeysOf returns. The keys are stored as bare pointers, so they have to
    // outlive the cached list, as string literals do.
    std::vector<std::pair<const char*, FieldKind>>& out;
    // Takes and drops whatever further arguments a field list passes after the value, so the same
    // lists that drive reading and writing can be walked just for names. The value itself is not
    // read either; its type alone decides the kind.
    template<typename T, typename... Rest> void operator()(const char* key, const T&, Rest&&...) const
    {
        out.emplace_back(key, SceneSerialization::FieldJson::shape<T>().first);
    }
};

/// A field document: the present keys of `fields`, typed by the list and unclamped (floats through the
/// 32-bit value, booleans, integers, arrays of the first three numbers).
json gpFieldDocument(const std::vector<std::pair<const char*, FieldKind>>& fields, const json& info)
{
    // Starts empty and gains a key only when the dictionary holds a usable value for it. Absent
    // and ill-typed entries are left out rather than defaulted, so the component that applies the
    // document can tell which fields were really given.
    json doc = json::object();
    for (const auto& [key, kind] : fields) {
        const auto it = info.find(key);
        if (it == info.end())
            continue;
        const json& v = *it;
        switch (kind) {
        case FieldKind::Number:
            // Finiteness is tested after narrowing: 1e39 is a finite double but overflows a float
            // to infinity, so the key is dropped. What is stored is the float's exact value, so
            // 0.1 is written as roughly 0.10000000149.
            if (gpIsNumber(v) && std::isfinite(float(gpNumberOf(v))))
                doc[key] = double(float(gpNumberOf(v)));
            break;
        case FieldKind::Boolean:
            if (gpIsNumber(v))
                doc[key] = gpNumberOf(v) != 0.0;
            break;
        case FieldKind::Integer:
        case FieldKind::Unsigned:
            // JSON integers are copied without going through double, which would lose precision
            // above 2^53. Booleans and fractions are converted: true becomes 1 and 2.9 becomes 2.
            // No 32-bit limit is applied, unlike in gpEntryValue.
            if (gpIsNumber(v) && std::isfinite(gpNumberOf(v)))
                doc[key] = v.is_number_integer() ? v : json(int64_t(gpNumberOf(v)));
            break;
        case FieldKind::Vector:
            // All of the first three elements must be numbers or the whole key is left out: [1, 2]
            // and [1, "a", 3] give nothing, while [1, 2, 3, 4] gives [1, 2, 3].
            if (v.is_array() && v.size() >= 3 && gpIsNumber(v[0]) && gpIsNumber(v[1]) && gpIsNumber(v[2])) {
                json xyz = json::array();
                for (size_t i = 0; i < 3; ++i)
                    xyz.push_back(double(float(gpNumberOf(v[i]))));
                doc[key] = std::move(xyz);
            }
            break;
        case FieldKind::Text:
            if (v.is_string())
                doc[key] = v;
            break;
        default:
            break;
        }
    }
    return doc;
}

// Builds the key list on the first call and returns the same vector from then on. The cache is one
// per type of `fields`: every lambda expression has its own type, so each caller below gets its
// own list. Two callers passing the same type, such as plain function pointers of one signature,
// would share the first caller's list.
template<typename Fields> const std::vector<std::pair<const char*, FieldKind>>& gpKeysOf(Fields fields)
{
    static const std::vector<std::pair<const char*, FieldKind>> keys = [&] {
        std::vector<std::pair<const char*, FieldKind>> out;
        fields(GpKeyKinds {out});
        return out;
    }();
    return keys;
}

// One default component per kind, only for walking its list's keys (never attached, never destroyed).
const auto& gpFirstPersonViewKeys()
{
    return gpKeysOf([](GpKeyKinds visit) {
        // The field lists take a component to walk, so one is needed even though just keys and
        // types are collected. gpKeysOf runs this lambda once, hence a single instance is ever
        // made here.
        static FirstPersonController* c = new FirstPersonController();
        firstPersonViewFields(*c, visit);
    });
}
const auto& gpFirstPersonLocomotionKeys()
{
    return gpKeysOf([](GpKeyKinds visit) {
        static FirstPersonController* c = new FirstPersonController();
        firstPersonLocomotionFields(*c, visit);
        // Only locomotion drivers have these.
        visit("crouchMovementSpeed", 0.0f);
        // The 0.0f merely supplies the type float, from which GpKeyKinds derives the kind; it is
        // not a default and reaches no document.
        visit("crouchTransitionDuration", 0.0f);
        visit("standingHeight", 0.0f);
    });
}
const auto& gpThirdPersonKeys()
{
    return gpKeysOf([](GpKeyKinds visit) {
        static ThirdPersonController* c = new ThirdPersonController();
        ThirdPersonDictionaryKind::fields(*c, visit);
    });
}
const auto& gpEnemyKeys()
{
    return gpKeysOf([](GpKeyKinds visit) {
        static EnemyController* c = new EnemyController();
        EnemyDictionaryKind::fields(*c, visit);
    });
}

/// The first-person dictionary with "cameraForwardPush" standing for an absent "cameraDepthOffset".
json gpWithDepthOffset(const json& info)
{
    // An explicit "cameraDepthOffset" wins, and a dictionary with neither key is returned as it
    // is. With just "cameraForwardPush": 0.2 the result holds both keys at 0.2, so the view field
    // list finds the name it knows.
    if (info.contains("cameraDepthOffset") || !info.contains("cameraForwardPush"))
        return info;
    json copy = info;
    copy["cameraDepthOffset"] = info["cameraForwardPush"];
    return copy;
}

// Type and schema version are taken from the component that will receive the document, so the
// envelope matches it by construction and the caller supplies nothing but fields.
json gpApplyDocument(const GameComponent& driver, json fields)
{
    return {{"type", driver.getTypeId()}, {"version", driver.schemaVersion()}, {"fields", std::move(fields)}};
}

/// The "fields" of the component's saved record; {} when it is not an object or the save throws.
json gpSavedFields(const GameComponent& component)
{
    try {
        json record = component.save(false);
        const auto it = record.find("fields");
        return it != record.end() && it->is_object() ? *it : json::object();
    } catch (...) {
        return json::object();
    }
}

/// The list's entries applied to the component, the dictionary first mapped onto the list's rules.
template<typename Kind> void gpApplyDictionary(typename Kind::Component& component, const json& info)
{
    // Entries are built afresh for this component on each call, since they write into it. Contrast
    // gpFieldDocument, which produces a document for a module component instead of writing to a
    // built-in one.
    gpApplyEntries(SceneSerialization::fieldEntries<Kind>(component), info);
}

/// The first-person groups of the built-in controller.
struct GpFirstPersonViewGroup {
    using Component = FirstPersonController;
    // Three groups split one controller's fields so that setFirstPersonControllerInfo can write
    // some of them and leave out those a module component has taken over.
    template<typename S, typename V> static void fields(S& s, V&& visit) { firstPersonViewFields(s, visit); }
};
struct GpFirstPersonLocomotionGroup {
    using Component = FirstPersonController;
    template<typename S, typename V> static void fields(S& s, V&& visit) { firstPersonLocomotionFields(s, visit); }
};
struct GpFirstPersonFootstepGroup {
    using Component = FirstPersonController;
    template<typename S, typename V> static void fields(S& s, V&& visit) { firstPersonFootstepFields(s, visit); }
};

// Answers the first match in the entity's component order, or nullptr. Components that are not
// GameComponents are skipped before `test` runs, so a test may use the module interface freely.
GameComponent* gpGameComponentIn(Entity& entity, const std::function<bool(GameComponent&)>& test)
{
    for (const auto& component : entity.getComponents())
        if (auto* game = dynamic_cast<GameComponent*>(component.get()); game && test(*game))
            return game;
    return nullptr;
}

// A door is any module component with a doorway and a "door.lock" action. One whose removal is
// pending is passed over, so getters and setters already treat the entity as having no door while
// the component waits to leave.
GameComponent* gpDoorOf(Entity& entity)
{
    return gpGameComponentIn(entity, [](GameComponent& game) {
        return !game.isRemovalPending() && game.hasDoorway() && game.hasAction("door.lock");
    });
}

/// On the engine queue: removes the module component `find` answers for the entity as the undo step `label`,
/// then runs `then` (when given) for an entity that exists.
void gpRemoveGameComponent(SolvarinEngineBridge& bridge, const std::string& uuid, const char* label,
    GameComponent* (*find)(Entity&), std::function<void()> then = {})
{
    // The block outlives this call, so uuid and `then` are captured by value. `label` is captured
    // as a pointer and must stay valid until the block runs, which the literals passed below do.
    // `find` is a plain function pointer, so callers can give it lambdas without captures only.
    bridge.performAsync([&bridge, uuid, label, find, then = std::move(then)] {
        Entity* entity = gpEntityNamed(uuid);
        if (!entity)
            return;
        bridge.recordSceneStep(label, [&] {
            // gpDoorOf, gpSavedFields and the gpAddProject helpers open no scope of their own;
            // they rely on their caller holding one, as here.
            ModuleHost::ExecutionScope scope;
            GameComponent* component = find(*entity);
            if (component)
                entity->removeComponent(component);
            // Tells recordSceneStep whether anything was removed, so an entity without the
            // component reports false.
            return component != nullptr;
        });
        // Runs even when `find` came back empty; only a missing entity skips it.
        if (then)
            then();
    });
}

/// The project's one "door.lock" type, added with its defaults; taken away again without a doorway.
GameComponent* gpAddProjectSwingDoor(Entity& entity)
{
    // An empty name means there is no single type to choose. A type already on the entity is
    // refused as well, so this helper cannot attach a second copy.
    const std::string type = GameModules::uniqueTypeWithAction(&entity, "door.lock");
    if (type.empty() || GameModules::find(&entity, type))
        return nullptr;
    GameComponent* door = GameModules::add(&entity, type, json::object());
    // gpDoorOf insists on a doorway, so a component without one would stay attached yet never be
    // found as the door again. It is taken off at once and the add counts as failed.
    if (door && !door->hasDoorway()) {
        entity.removeComponent(door);
        return nullptr;
    }
    return door;
}

GameComponent* gpAddProjectThirdPersonDriver(Entity& entity, const json& fields)
{
    // Refuses when the built-in ThirdPersonController is present, so a module driver and the
    // built-in one are not put on the same entity by this path.
    const std::string type = GameModules::uniqueThirdPersonDriverType(&entity);
    if (type.empty() || GameModules::find(&entity, type) || entity.getComponent<ThirdPersonController>())
        return nullptr;
    Scene* scene = entity.getScene();
    const GpIteration iteration(entity);
    // Set only when this call creates the character controller. The rollback goes by it, so a
    // controller the entity already had survives a failed add.
    CharacterController* added = nullptr;
    if (!entity.getComponent<CharacterController>())
        added = entity.addComponent<CharacterController>();
    GameComponent* driver = GameModules::add(&entity, type, fields);
    // A component can be attached and still have no module instance behind it; that is treated as
    // a failure just like a null result. Removals go through requests, and they wait for the
    // iteration opened above to end.
    if (!driver || !driver->hasModuleInstance()) {
        if (driver && scene)
            scene->requestRemoveComponent(&entity, driver);
        if (added && scene)
            scene->requestRemoveComponent(&entity, added);
        // The component object still exists at this point, so the pointer is cleared to make
        // callers see the failure.
        driver = nullptr;
    }
    return driver;
}

GameComponent* gpAddProjectActorDriver(Entity& entity, const json& fields)
{
    const std::string type = GameModules::uniqueActorDriverType(&entity);
    if (type.empty() || GameModules::find(&entity, type))
        return nullptr;
    // Stays open through the rollback below, so the components are not torn out in the middle of
    // the work.
    const GpIteration iteration(entity);
    CharacterController* character = nullptr;
    if (!entity.getComponent<CharacterController>())
        character = entity.addComponent<CharacterController>();
    // `health` and `character` are non-null only if this call added them, which keeps the rollback
    // away from components the entity already had.
    Health* health = HealthAccess::direct(&entity) ? nullptr : entity.addComponent<Health>();
    GameComponent* driver = GameModules::add(&entity, type, fields);
    // The rollback undoes the adds in reverse order, health before the character controller, and
    // the null driver is then returned to report the failure.
    if (!driver) {
        if (health)
            entity.removeComponent(health);
        if (character)
            entity.removeComponent(character);
    }
    return driver;
}

float gpEntityParameter(Entity& entity, const char* name)
{
    // A missing parameter and a NaN or infinite one both read as 0, so getDoorInfo can compare the
    // result without further checks.
    float value = 0.0f;
    return ModuleEntityParameters::read(&entity, name, value) && std::isfinite(value) ? value : 0.0f;
}

} // namespace gameplayBridge
} // namespace

using namespace gameplayBridge;

// --- Adds shared with Add Component ------------------------------------------------------------------------------

namespace GameplayBridgeParts {

// Picks out the six fields of the interaction driver and ignores every other key, so the "prompt"
// and "lastMessage" that getInteractionControllerInfo adds are not sent back. Absent or unusable
// values are left out and do not overwrite anything with a default.
nlohmann::json interactionFields(const nlohmann::json& info)
{
    json fields = json::object();
    const auto number = [&](const char* key, float floor) {
        const auto it = info.find(key);
        // Finite values are raised to the floor and not refused: a maxDistance of 0 becomes 0.1
        // and a sphereRadius of -1 becomes 0. A value that overflows a float, such as 1e39, is
        // dropped.
        if (it != info.end() && gpIsNumber(*it) && std::isfinite(float(gpNumberOf(*it))))
            fields[key] = double(PlayerControllerFieldRules::atLeast(float(gpNumberOf(*it)), floor));
    };
    number("maxDistance", 0.1f);
    number("sphereRadius", 0.0f);
    number("proximityRadius", 0.1f);
    if (const auto it = info.find("layerMask"); it != info.end() && gpIsNumber(*it))
        fields["layerMask"] = gpMaskValue(*it);
    for (const char* key : {"includeTriggers", "showPromptText"})
        if (const auto it = info.find(key); it != info.end() && gpIsNumber(*it))
            fields[key] = gpNumberOf(*it) != 0.0;
    return fields;
}

bool addFirstPerson(Entity& entity)
{
    // An existing controller ends the call before any module component is considered, so repeating
    // the add changes nothing.
    if (entity.getComponent<FirstPersonController>())
        return true;
    ModuleHost::ExecutionScope scope;
    // View and locomotion are handled alike: an empty type name means there is no module type to
    // bring in, an existing owner is kept, and a failed add ends the whole call with false before
    // the controller is created.
    const std::string view = GameModules::uniqueFirstPersonViewType(&entity);
    if (!view.empty() && !GameModules::firstPersonViewOwner(&entity) && !GameModules::add(&entity, view, json::object()))
        return false;
    const std::string locomotion = GameModules::uniqueFirstPersonLocomotionType(&entity);
    if (!locomotion.empty() && !GameModules::firstPersonLocomotionOwner(&entity)
        && !GameModules::add(&entity, locomotion, json::object()))
        return false;
    return entity.addComponent<FirstPersonController>() != nullptr;
}

bool addThirdPerson(Entity& entity)
{
    ModuleHost::ExecutionScope scope;
    if (GameModules::thirdPersonDriverOwner(&entity) || entity.getComponent<ThirdPersonController>())
        return true;
    // Once the project offers a driver type, its result is final: a failed add returns false and
    // does not fall back to the built-in controller.
    if (!GameModules::uniqueThirdPersonDriverType(&entity).empty())
        return gpAddProjectThirdPersonDriver(entity, json::object()) != nullptr;
    entity.addComponent<CharacterController>();
    return entity.addComponent<ThirdPersonController>() != nullptr;
}

bool addEnemy(Entity& entity)
{
    ModuleHost::ExecutionScope scope;
    if (ActorDriverAccess::direct(&entity))
        return true;
    // There is no built-in fallback as there is for the third-person controller: without a usable
    // project driver type the add fails.
    return gpAddProjectActorDriver(entity, json::object()) != nullptr;
}

bool hasDoor(Entity& entity)
{
    ModuleHost::ExecutionScope scope;
    return gpDoorOf(entity) != nullptr;
}

bool addDoor(Entity& entity)
{
    ModuleHost::ExecutionScope scope;
    return gpDoorOf(entity) || gpAddProjectSwingDoor(entity);
}

bool addInventory(Entity& entity)
{
    ModuleHost::ExecutionScope scope;
    return InventoryAccess::direct(&entity) || GameModules::addInventoryStock(&entity);
}

bool addInteraction(Entity& entity)
{
    ModuleHost::ExecutionScope scope;
    return ModuleWorldFacilities::addInteractionDriver(&entity) != nullptr;
}

} // namespace GameplayBridgeParts

// --- First-person controller -------------------------------------------------------------------------------------

nlohmann::json SolvarinEngineBridge::getFirstPersonControllerInfo(const std::string& uuid)
{
    // Captures by reference are fine in the synchronous wrappers, because the caller waits for the
    // block's result; the asynchronous removals copy the uuid instead. This getter reads the
    // built-in controller alone, where the third-person and enemy getters ask for a module driver
    // first.
    return performSyncObject([&]() -> json {
        Entity* entity = gpEntityNamed(uuid);
        FirstPersonController* c = entity ? entity->getComponent<FirstPersonController>() : nullptr;
        return c ? SceneSerialization::entriesJson(SceneSerialization::fieldEntries<FirstPersonDictionaryKind>(*c))
                 : json::object();
    });
}

bool SolvarinEngineBridge::setFirstPersonControllerInfo(const std::string& uuid, const nlohmann::json& rawInfo)
{
    return performSyncBool([&] {
        // Placed ahead of the checks, so a refused write marks the scene too.
        // setEnemyControllerInfo and setInteractionControllerInfo mark it only after success.
        markSceneDirty();
        // Anything but a JSON object is turned into a null entity, which the next check refuses,
        // so one test covers bad input and an unknown uuid.
        Entity* entity = rawInfo.is_object() ? gpEntityNamed(uuid) : nullptr;
        if (!entity)
            return false;
        ModuleHost::ExecutionScope scope;
        const json info = gpWithDepthOffset(rawInfo);
        // Fetched before anything is added, because its absence decides what follows: new module
        // components are brought in only for an entity that had no controller yet. An existing
        // controller without drivers keeps handling its own fields.
        FirstPersonController* c = entity->getComponent<FirstPersonController>();
        bool viewDriven = false;
        // Each half resolves in the same order: a present owner gets the document, otherwise a new
        // entity gets the project's type created with these fields, otherwise the controller takes
        // them itself further down. A refused document or failed add ends the call.
        if (GameComponent* view = GameModules::firstPersonViewOwner(entity)) {
            if (!view->apply(gpApplyDocument(*view, gpFieldDocument(gpFirstPersonViewKeys(), info))))
                return false;
            viewDriven = true;
        } else if (!c) {
            const std::string type = GameModules::uniqueFirstPersonViewType(entity);
            if (!type.empty()) {
                if (!GameModules::add(entity, type, gpFieldDocument(gpFirstPersonViewKeys(), info)))
                    return false;
                viewDriven = true;
            }
        }
        bool locomotionDriven = false;
        if (GameComponent* locomotion = GameModules::firstPersonLocomotionOwner(entity)) {
            if (!locomotion->apply(gpApplyDocument(*locomotion, gpFieldDocument(gpFirstPersonLocomotionKeys(), info))))
                return false;
            locomotionDriven = true;
        } else if (!c) {
            const std::string type = GameModules::uniqueFirstPersonLocomotionType(entity);
            if (!type.empty()) {
                if (!GameModules::add(entity, type, gpFieldDocument(gpFirstPersonLocomotionKeys(), info)))
                    return false;
                locomotionDriven = true;
            }
        }
        // The controller is created even when both halves are driven by modules, since the
        // footstep fields live on it.
        if (!c)
            c = entity->addComponent<FirstPersonController>();
        // Skipped when a module component took the view fields, so the same values are not written
        // in two places. Locomotion follows the same rule, and footsteps always go to the
        // controller.
        if (!viewDriven)
            gpApplyDictionary<GpFirstPersonViewGroup>(*c, info);
        if (!locomotionDriven)
            gpApplyDictionary<GpFirstPersonLocomotionGroup>(*c, info);
        gpApplyDictionary<GpFirstPersonFootstepGroup>(*c, info);
        return true;
    });
}

void SolvarinEngineBridge::removeFirstPersonController(const std::string& uuid)
{
    // A removal request lands at the scene's next flush, outside any step; the scene is not dirtied.
    performAsync([uuid] {
        Entity* entity = gpEntityNamed(uuid);
        Scene* scene = entity ? entity->getScene() : nullptr;
        if (!scene)
            return;
        ModuleHost::ExecutionScope scope;
        // Keeps the scene's iteration open across all three requests, so the entity's components
        // stay in place while the later lookups run.
        const GpIteration iteration(*entity);
        if (GameComponent* view = GameModules::firstPersonViewOwner(entity))
            scene->requestRemoveComponent(entity, view);
        if (GameComponent* locomotion = GameModules::firstPersonLocomotionOwner(entity))
            scene->requestRemoveComponent(entity, locomotion);
        if (FirstPersonController* c = entity->getComponent<FirstPersonController>())
            scene->requestRemoveComponent(entity, c);
    });
}

// --- Third-person and enemy controllers --------------------------------------------------------------------------

nlohmann::json SolvarinEngineBridge::getThirdPersonControllerInfo(const std::string& uuid)
{
    return performSyncObject([&]() -> json {
        Entity* entity = gpEntityNamed(uuid);
        if (!entity)
            return json::object();
        ModuleHost::ExecutionScope scope;
        // A module driver takes precedence over the built-in controller. Its saved fields are
        // returned as they are, so the keys are whatever the driver writes, and {} if its save
        // throws.
        if (const GameComponent* driver = GameModules::thirdPersonDriverOwner(entity))
            return gpSavedFields(*driver);
        ThirdPersonController* c = entity->getComponent<ThirdPersonController>();
        return c ? SceneSerialization::entriesJson(SceneSerialization::fieldEntries<ThirdPersonDictionaryKind>(*c))
                 : json::object();
    });
}

bool SolvarinEngineBridge::setThirdPersonControllerInfo(const std::string& uuid, const nlohmann::json& info)
{
    return performSyncBool([&] {
        markSceneDirty();
        Entity* entity = info.is_object() ? gpEntityNamed(uuid) : nullptr;
        if (!entity)
            return false;
        ModuleHost::ExecutionScope scope;
        // The order of choice is an attached module driver, then an attached built-in controller,
        // then a new project driver, and last a new built-in controller. Swapping the steps would
        // give an entity that already has a built-in controller a second driver.
        if (GameComponent* driver = GameModules::thirdPersonDriverOwner(entity))
            return driver->apply(gpApplyDocument(*driver, gpFieldDocument(gpThirdPersonKeys(), info)));
        ThirdPersonController* c = entity->getComponent<ThirdPersonController>();
        if (!c && !GameModules::uniqueThirdPersonDriverType(entity).empty())
            return gpAddProjectThirdPersonDriver(*entity, gpFieldDocument(gpThirdPersonKeys(), info)) != nullptr;
        if (!c)
            c = entity->addComponent<ThirdPersonController>();
        entity->addComponent<CharacterController>();
        gpApplyDictionary<ThirdPersonDictionaryKind>(*c, info);
        return true;
    });
}

void SolvarinEngineBridge::removeThirdPersonController(const std::string& uuid)
{
    // Neither path records a step: the driver leaves at the next flush, and a plain controller goes with the
    // trash button of a section whose other edits record none either.
    performAsync([uuid] {
        Entity* entity = gpEntityNamed(uuid);
        Scene* scene = entity ? entity->getScene() : nullptr;
        if (!scene)
            return;
        ModuleHost::ExecutionScope scope;
        if (GameComponent* driver = GameModules::thirdPersonDriverOwner(entity)) {
            const GpIteration iteration(*entity);
            scene->requestRemoveComponent(entity, driver);
            return;
        }
        // A controller bound to a character controller's motor stays.
        ThirdPersonController* c = entity->getComponent<ThirdPersonController>();
        // A motor id of 0 is the unbound case, the only one in which the controller is removed
        // here.
        if (c && c->getMotorId() == 0)
            entity->removeComponent(c);
    });
}

nlohmann::json SolvarinEngineBridge::getEnemyControllerInfo(const std::string& uuid)
{
    return performSyncObject([&]() -> json {
        Entity* entity = gpEntityNamed(uuid);
        if (!entity)
            return json::object();
        ModuleHost::ExecutionScope scope;
        if (const GameComponent* driver = GameModules::actorDriverOwner(entity))
            return gpSavedFields(*driver);
        EnemyController* e = ActorDriverAccess::direct(entity);
        return e ? SceneSerialization::entriesJson(SceneSerialization::fieldEntries<EnemyDictionaryKind>(*e))
                 : json::object();
    });
}

bool SolvarinEngineBridge::setEnemyControllerInfo(const std::string& uuid, const nlohmann::json& info)
{
    return performSyncBool([&] {
        Entity* entity = info.is_object() ? gpEntityNamed(uuid) : nullptr;
        if (!entity)
            return false;
        ModuleHost::ExecutionScope scope;
        const GpIteration iteration(*entity);
        GameComponent* driver = GameModules::actorDriverOwner(entity);
        // The built-in controller is looked up only when no module driver owns the entity, so
        // exactly one of the three branches below receives the values.
        EnemyController* own = driver ? nullptr : ActorDriverAccess::direct(entity);
        bool ok = false;
        if (own) {
            // The built-in controller is given a character controller and health to work with, the
            // same companions gpAddProjectActorDriver adds for a module driver.
            entity->addComponent<CharacterController>();
            if (!HealthAccess::direct(entity))
                entity->addComponent<Health>();
            gpApplyDictionary<EnemyDictionaryKind>(*own, info);
            ok = true;
        } else if (driver) {
            ok = driver->apply(gpApplyDocument(*driver, gpFieldDocument(gpEnemyKeys(), info)));
        } else {
            ok = gpAddProjectActorDriver(*entity, gpFieldDocument(gpEnemyKeys(), info)) != nullptr;
        }
        // A refused document or a failed add leaves the scene unmarked.
        if (ok)
            markSceneDirty();
        return ok;
    });
}

bool SolvarinEngineBridge::addEnemyController(const std::string& uuid)
{
    return performSyncBool([&] {
        Entity* entity = gpEntityNamed(uuid);
        // The entity is tested first, so an unknown uuid returns false without starting a step.
        return entity
            && recordSceneStep("Add Enemy Controller", [&] { return GameplayBridgeParts::addEnemy(*entity); });
    });
}

void SolvarinEngineBridge::removeEnemyController(const std::string& uuid)
{
    performAsync([this, uuid] {
        recordSceneStep("Remove Enemy Controller", [&] {
            Entity* entity = gpEntityNamed(uuid);
            if (!entity)
                return false;
            ModuleHost::ExecutionScope scope;
            // Only the driver is removed. The CharacterController and Health that came with it
            // remain, as other components may use them by now.
            if (GameComponent* driver = GameModules::actorDriverOwner(entity)) {
                entity->removeComponent(driver);
                return true;
            }
            EnemyController* own = entity->getComponent<EnemyController>();
            if (own)
                entity->removeComponent(own);
            return own != nullptr;
        });
    });
}

// --- Inventory ---------------------------------------------------------------------------------------------------

nlohmann::json SolvarinEngineBridge::getInventoryInfo(const std::string& uuid)
{
    return performSyncObject([&]() -> json {
        Entity* entity = gpEntityNamed(uuid);
        ModuleHost::ExecutionScope scope;
        InventoryView* view = entity ? InventoryAccess::direct(entity) : nullptr;
        // {} means the entity has no inventory, while an empty one gives {"items": {}}, so the
        // inspector can tell the two apart.
        if (!view)
            return json::object();
        json items = json::object();
        for (const auto& [id, count] : view->getItems())
            items[id] = count;
        return {{"items", std::move(items)}};
    });
}

bool SolvarinEngineBridge::setInventoryInfo(const std::string& uuid, const nlohmann::json& info)
{
    return performSyncBool([&] {
        markSceneDirty();
        Entity* entity = info.is_object() ? gpEntityNamed(uuid) : nullptr;
        if (!entity)
            return false;
        ModuleHost::ExecutionScope scope;
        InventoryView* view = InventoryAccess::direct(entity);
        // Writing to an entity without an inventory creates one. Since this happens before "items"
        // is looked at, an empty dictionary is enough to add an empty inventory and returns true.
        if (!view) {
            GameComponent* stock = GameModules::addInventoryStock(entity);
            view = stock ? stock->inventoryAccess() : nullptr;
        }
        if (!view)
            return false;
        const auto items = info.find("items");
        if (items == info.end() || !items->is_object())
            return true;
        // The dictionary replaces the contents and is not merged: an item left out of "items" is
        // gone afterwards. The clear comes after the check above, so a call without usable "items"
        // keeps the existing stock.
        view->clear();
        // Counts are clamped as doubles before the cast, which would be undefined out of range:
        // 2.9 gives 2 and 1e12 gives 2147483647. Entries with non-numeric counts are skipped, and
        // booleans are among them, as gpIsNumber is not used here.
        for (const auto& [id, count] : items->items())
            if (count.is_number() && std::isfinite(count.get<double>()))
                view->setItemCount(id,
                    int32_t(std::clamp(count.get<double>(), double(std::numeric_limits<int32_t>::min()),
                        double(std::numeric_limits<int32_t>::max()))));
        return true;
    });
}

void SolvarinEngineBridge::removeInventory(const std::string& uuid)
{
    gpRemoveGameComponent(*this, uuid, "Remove Inventory", [](Entity& e) { return GameModules::inventoryStock(&e); });
}

// --- Interaction controller --------------------------------------------------------------------------------------

nlohmann::json SolvarinEngineBridge::getInteractionControllerInfo(const std::string& uuid)
{
    return performSyncObject([&]() -> json {
        Entity* entity = gpEntityNamed(uuid);
        ModuleHost::ExecutionScope scope;
        GameComponent* driver = entity ? ModuleWorldFacilities::interactionDriver(entity) : nullptr;
        if (!driver)
            return json::object();
        // Starts from the saved settings and adds live state on top. "prompt" is always set, while
        // "lastMessage" appears only when the driver reports a text.
        json info = gpSavedFields(*driver);
        // The prompt is looked up by entity handle and driver instance together, so it is the one
        // belonging to this driver.
        const InteractionPresentation::Prompt prompt
            = InteractionPresentation::readPrompt({ModuleHost::handle(entity), driver->getInstanceId()});
        info["prompt"] = prompt.text;
        // Zero-initialised so that `text` is null unless the driver fills it in. The text is then
        // copied into a std::string, leaving the dictionary independent of the driver's memory.
        SVValue message {};
        // Kind 4 is text.
        if (driver->readValue("lastMessage", message) && message.kind == 4 && message.text)
            info["lastMessage"] = std::string(message.text);
        return info;
    });
}

bool SolvarinEngineBridge::setInteractionControllerInfo(const std::string& uuid, const nlohmann::json& info)
{
    return performSyncBool([&] {
        Entity* entity = info.is_object() ? gpEntityNamed(uuid) : nullptr;
        if (!entity)
            return false;
        json fields = GameplayBridgeParts::interactionFields(info);
        ModuleHost::ExecutionScope scope;
        const GpIteration iteration(*entity);
        GameComponent* driver = ModuleWorldFacilities::addInteractionDriver(entity);
        // This document holds fields alone, without the type and version that gpApplyDocument
        // adds. The && keeps a failed add from being dereferenced.
        const bool ok = driver && driver->apply(json {{"fields", std::move(fields)}});
        if (ok)
            markSceneDirty();
        return ok;
    });
}

void SolvarinEngineBridge::removeInteractionController(const std::string& uuid)
{
    gpRemoveGameComponent(*this, uuid, "Remove Interaction Controller",
        [](Entity& e) { return ModuleWorldFacilities::interactionDriver(&e); });
}

// --- Door --------------------------------------------------------------------------------------------------------

nlohmann::json SolvarinEngineBridge::getDoorInfo(const std::string& uuid)
{
    return performSyncObject([&]() -> json {
        Entity* entity = gpEntityNamed(uuid);
        ModuleHost::ExecutionScope scope;
        GameComponent* door = entity ? gpDoorOf(*entity) : nullptr;
        if (!door)
            return json::object();
        json info = gpSavedFields(*door);
        const float closed = gpEntityParameter(*entity, "door.closed");
        const float openingOrOpen = gpEntityParameter(*entity, "door.opening_or_open");
        const float fraction = gpEntityParameter(*entity, "door.open_fraction");
        const float locked = gpEntityParameter(*entity, "door.locked");
        SVDoorwayState state {};
        // Without a description from the door there is no leaf; the three target keys then read
        // false, an empty name and false, because `entity` is never null here.
        Entity* leaf = door->describeDoorway(state) ? ModuleHost::resolve(state.firstLeaf) : nullptr;
        info["doorTargetResolved"] = leaf != nullptr;
        info["doorTargetName"] = leaf ? leaf->getName() : std::string();
        info["doorTargetIsComponentOwner"] = leaf == entity;
        // The tests depend on their order. Closed wins outright; a door that is neither closed nor
        // opening or open must be closing; only then does the fraction decide. With closed 0,
        // opening_or_open 1 and fraction 0.4 the state is "Opening", and at 0.9995 it is already
        // "Open", since the limit leaves room for rounding.
        info["state"] = closed != 0.0f   ? "Closed"
            : openingOrOpen == 0.0f      ? "Closing"
            : fraction >= 0.999f         ? "Open"
                                         : "Opening";
        info["openFraction"] = fraction;
        info["locked"] = locked != 0.0f;
        return info;
    });
}

bool SolvarinEngineBridge::setDoorInfo(const std::string& uuid, const nlohmann::json& info)
{
    return performSyncBool([&] {
        markSceneDirty();
        Entity* entity = info.is_object() ? gpEntityNamed(uuid) : nullptr;
        if (!entity)
            return false;
        ModuleHost::ExecutionScope scope;
        const GpIteration iteration(*entity);
        GameComponent* door = gpDoorOf(*entity);
        // Remembers whether this call attached the door, because a refused document may undo only
        // what the call itself added.
        const bool made = !door;
        if (!door)
            door = gpAddProjectSwingDoor(*entity);
        if (!door)
            return false;
        // Only the door's own fields pass, unchanged; the six derived keys are none of them.
        json fields = json::object();
        // The saved record serves as the list of accepted keys, so the door's own type decides
        // what can be written. If the save yields {}, no key passes and the document is empty.
        const json saved = gpSavedFields(*door);
        for (const auto& [key, value] : saved.items())
            if (const auto it = info.find(key); it != info.end())
                fields[key] = *it;
        const bool ok = door->apply(json {{"fields", std::move(fields)}});
        // A door that was there before the call stays attached even when it refuses the fields.
        if (!ok && made)
            entity->removeComponent(door);
        return ok;
    });
}

void SolvarinEngineBridge::removeDoor(const std::string& uuid)
{
    // A door's removal may wait for the next flush, so the scene is marked whether or not a step was recorded.
    gpRemoveGameComponent(*this, uuid, "Remove Door", [](Entity& e) { return gpDoorOf(e); },
        [this] { markSceneDirty(); });
}

// --- Project components ------------------------------------------------------------------------------------------

nlohmann::json SolvarinEngineBridge::getProjectComponents(const std::string& uuid)
{
    return performSyncObject([&]() -> json {
        Entity* entity = gpEntityNamed(uuid);
        if (!entity)
            return json::object();
        ModuleHost::ExecutionScope scope;
        json attached;
        try {
            attached = GameModules::inspect(entity);
        } catch (const std::exception&) {
            // A field that cannot be written out leaves nothing to show.
            return json::object();
        }
        // The inspector's rows take "editable" (bit 0 of "flags") and the value as compact text.
        for (json& record : attached)
            for (json& property : record["properties"]) {
                // Flags of 5 (binary 101) have bit 0 set and give true; flags of 2 (binary 10)
                // give false.
                property["editable"] = (property["flags"].get<uint32_t>() & 1u) != 0;
                // dump() writes JSON, so a string keeps its quotes: abc appears as "abc" with the
                // quotes included. setProjectComponentField parses its text the same way, so an
                // unedited value can be sent straight back.
                property["json"] = property["value"].dump();
            }
        return {{"attached", std::move(attached)}, {"catalog", GameModules::catalog(entity)}};
    });
}

bool SolvarinEngineBridge::addProjectComponent(const std::string& uuid, const std::string& type)
{
    return performSyncBool([&] {
        Entity* entity = gpEntityNamed(uuid);
        if (!entity)
            return false;
        ModuleHost::ExecutionScope scope;
        // Tested outside the step, so a duplicate type is refused without touching the undo
        // history.
        if (GameModules::find(entity, type))
            return false;
        return recordSceneStep("Add " + type, [&] { return GameModules::add(entity, type, json::object()) != nullptr; });
    });
}

bool SolvarinEngineBridge::removeProjectComponent(const std::string& uuid, const std::string& type)
{
    // The request lands at the scene's next flush, which no step can capture; the scene is dirtied instead.
    return performSyncBool([&] {
        Entity* entity = gpEntityNamed(uuid);
        Scene* scene = entity ? entity->getScene() : nullptr;
        if (!scene)
            return false;
        ModuleHost::ExecutionScope scope;
        GameComponent* component = GameModules::find(entity, type);
        // A request the scene turns down returns false and leaves the scene unmarked.
        if (!component || !scene->requestRemoveComponent(entity, component))
            return false;
        markSceneDirty();
        return true;
    });
}

bool SolvarinEngineBridge::setProjectComponentField(
    const std::string& uuid, const std::string& type, const std::string& field, const std::string& text)
{
    // A field edit records no step: the editor sends one per Apply, as the other inspector writes do.
    return performSyncBool([&] {
        Entity* entity = gpEntityNamed(uuid);
        if (!entity)
            return false;
        ModuleHost::ExecutionScope scope;
        GameComponent* component = GameModules::find(entity, type);
        // A component on its way out is refused, since the edit would vanish along with it.
        if (!component || component->isRemovalPending())
            return false;
        // The third argument turns parse exceptions off, so malformed text comes back as a
        // discarded value and is refused below. Text fields need JSON quotes: "abc" parses, a bare
        // abc does not, and 3 is a number.
        const json value = json::parse(text, nullptr, false);
        if (value.is_discarded() || !component->setField(field, value))
            return false;
        markSceneDirty();
        return true;
    });
}

} // namespace Solvarin
