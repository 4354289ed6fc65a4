/*
 * Builds component types whose callbacks are plain functions working on a state struct owned by
 * the test. The instance pointer a callback receives is that struct's address, cast back by a
 * small helper, so a test sets answers beforehand and reads counters and records afterwards. The
 * session type is published as query tables and read back through the module loader, while the
 * other makers fill a `GameComponentType` directly. Integer fields differ: their instances are
 * allocated for each component and deleted by the type. The state has to outlive the type, since
 * the type keeps its raw address.
 */
#include "Support/TestModuleTypes.h"

#include "Support/ModuleQueryStubs.h"

#include "Modules/Host/ModuleHost.h"

#include <array>
#include <deque>
#include <stdexcept>
#include <utility>

namespace SolvarinTest {

namespace {

using namespace Solvarin;

// Getters receive a const instance and actions a mutable one, so one helper serves both. Casting
// const away is valid because the object behind the pointer is a non-const `SessionState`.
SessionState& stateOf(const void* instance) { return *static_cast<SessionState*>(const_cast<void*>(instance)); }

// An action callback is told nothing but its instance, so each registration slot gets its own
// instantiation and `I` finds the name at call time. With `actions` = {"session.begin"}, slot 0
// reads "session.begin" and slot 1 reads "session.end".
template <size_t I>
uint32_t sessionAction(void* instance)
{
    SessionState& state = stateOf(instance);
    const std::string& name = state.actionNames.at(I);
    // Recorded before the success check, so a refused action shows up in `invoked` too, while
    // `active` keeps its old value.
    state.invoked.push_back(name);
    if (!state.actionSucceeds)
        return 0;
    // Any name other than "session.end" turns the session on, so a type with several actions needs
    // no special begin name.
    state.active = name != "session.end";
    return 1;
}

template <size_t... I>
constexpr std::array<uint32_t (*)(void*), sizeof...(I)> sessionActions(std::index_sequence<I...>)
{
    return {&sessionAction<I>...};
}

int readActive(const void* instance, SVValue* value)
{
    value->kind = SV_KIND_BOOL;
    value->integer = stateOf(instance).active ? 1 : 0;
    return 1;
}

// The field is declared as text, but the answered kind follows `controlledIsText`, so a test can
// make the value disagree with its descriptor. The text pointer borrows the state's string and is
// valid until that string is changed or destroyed.
int readControlled(const void* instance, SVValue* value)
{
    const SessionState& state = stateOf(instance);
    value->kind = state.controlledIsText ? SV_KIND_TEXT : SV_KIND_BOOL;
    value->text = state.controlled.c_str();
    return 1;
}

// Answers 0 for any value, which makes the two session fields read-only from the outside; the
// state changes through the actions or the test itself.
int refuseWrite(void*, const SVValue*) { return 0; }

uint32_t beginSession(void* instance, uint64_t, float)
{
    // The exchange clears the pointer before the entity is touched, so the deactivation happens on
    // one begin only; later or nested begins find null and just answer 1.
    if (Solvarin::Entity* entity = std::exchange(stateOf(instance).deactivatedByBegin, nullptr))
        entity->setActive(false);
    return 1;
}

uint32_t tickSession(void* instance, uint64_t, float dt)
{
    stateOf(instance).ticks.push_back(dt);
    return 1;
}

uint32_t endSession(void*, uint64_t, float) { return 1; }

// The getter signature carries no field descriptor, so the kind is baked in as a template
// argument. The text is set to an empty string rather than null, whichever kind is asked for.
template <uint32_t Kind>
int zeroValue(const void*, SVValue* value)
{
    value->kind = Kind;
    value->text = "";
    return 1;
}

int acceptValue(void*, const SVValue*) { return 1; }

// The slot is a template argument for the same reason as the kind above: the callback sees just
// the instance. That instance must be an `IntegerFields`, so the type has to go through
// `useIntegerInstances`.
template <int Slot>
int readSlot(const void* instance, SVValue* value)
{
    value->kind = SV_KIND_INTEGER;
    value->integer = static_cast<const IntegerFields*>(instance)->values[Slot];
    return 1;
}

template <int Slot>
int writeSlot(void* instance, const SVValue* value)
{
    static_cast<IntegerFields*>(instance)->values[Slot] = value->integer;
    return 1;
}

} // namespace

// Publishes two fields, the actions and one presentation session through a `ModuleFixture`, lets
// the loader read them and returns the type it built. `state.actionNames` is replaced on the way,
// so two types sharing a state would also share the last list given.
std::shared_ptr<Solvarin::GameComponentType> makeSessionType(
    SessionState& state, std::vector<std::string> actions, const std::string& typeId)
{
    // Eight slots are seven caller actions plus "session.end"; raising the limit means raising
    // this number.
    static constexpr auto callbacks = sessionActions(std::make_index_sequence<8>());
    // The tables stay valid while the process runs, as a loaded module's would.
    static std::deque<std::shared_ptr<ModuleFixture>> modules;
    state.actionNames = std::move(actions);
    // The end action goes last and is counted by the check below: seven caller actions make eight
    // names and pass, eight make nine and throw.
    state.actionNames.push_back("session.end");
    if (state.actionNames.size() > callbacks.size())
        throw std::invalid_argument("makeSessionType: too many actions");

    // The module id is the part of the type id before the first dot, so "test.session" gives
    // "test". Without a dot `find` returns npos and `substr` takes the whole id.
    auto& module = *modules.emplace_back(std::make_shared<ModuleFixture>(typeId.substr(0, typeId.find('.'))));
    SVFieldDescriptor active {sizeof(SVFieldDescriptor), SV_KIND_BOOL, 0, 0, "active", "active", &readActive, &refuseWrite};
    SVFieldDescriptor controlled {
        sizeof(SVFieldDescriptor), SV_KIND_TEXT, 0, 0, "controlled", "controlled", &readControlled, &refuseWrite};
    module.component(typeId, {active, controlled}).create = createReturning(&state);
    // The registration tables hold raw character pointers, so names are taken from the fixture
    // instead of pointing into the local arguments or the state's strings. The same pointer names
    // the component in the actions and in the presentation session.
    const char* component = module.text(typeId);
    std::vector<SVComponentAction> entries;
    // Name i must be paired with callback i, because `sessionAction<i>` looks its name up again by
    // that index when it runs.
    for (size_t i = 0; i < state.actionNames.size(); ++i)
        entries.push_back({sizeof(SVComponentAction), 0, component, module.text(state.actionNames[i]), callbacks[i]});
    module.answer("solvarin_component_actions_query", entries);
    module.answer("solvarin_presentation_sessions_query",
        std::vector {SVPresentationSession {
            sizeof(SVPresentationSession), 0, component, "session.frame", &beginSession, &tickSession, &endSession}});
    Modules::Host::Load load;
    // `read` reports failure as text and an empty string means success. Throwing here stops a test
    // at the bad table instead of at a missing type later on.
    const std::string error = module.read(load);
    if (!error.empty())
        throw std::logic_error("makeSessionType: " + error);
    return load.types.at(typeId);
}

Solvarin::GameComponentType::Field acceptingField(const std::string& id, uint32_t kind, uint32_t flags)
{
    // Indexed by `kind - 1`, so the order has to follow the kind numbers, which start at 1 with
    // bool; kind 6, the entity kind, picks the last entry.
    static constexpr SVFieldGetFn getters[] = {&zeroValue<SV_KIND_BOOL>, &zeroValue<SV_KIND_INTEGER>,
        &zeroValue<SV_KIND_NUMBER>, &zeroValue<SV_KIND_TEXT>, &zeroValue<SV_KIND_VECTOR>, &zeroValue<SV_KIND_ENTITY>};
    // Has to run before the table is indexed: kind 0 would wrap around to a huge index.
    if (kind < SV_KIND_BOOL || kind > SV_KIND_ENTITY)
        throw std::invalid_argument("acceptingField: plain kinds only");
    Solvarin::GameComponentType::Field field;
    field.id = id;
    field.name = id;
    field.kind = kind;
    // The id is not read through the descriptor: the host keeps its own copy.
    field.descriptor = {sizeof(SVFieldDescriptor), kind, flags, 0, nullptr, nullptr, getters[kind - 1], &acceptValue};
    return field;
}

// Replaces the instance callbacks, so call it before any component of the type is created;
// otherwise `readSlot` and `writeSlot` would cast some other instance to `IntegerFields`.
// `destroy` deletes what `create` allocated, and the two must stay a pair.
void useIntegerInstances(Solvarin::GameComponentType& type)
{
    type.descriptor.create = [](const void*, uint64_t) -> void* { return new IntegerFields; };
    type.descriptor.destroy = [](void* instance) { delete static_cast<IntegerFields*>(instance); };
}

// Starts from `acceptingField` for the id, kind and flags, then swaps in the accessors of one
// slot. Two fields given the same slot share one value.
Solvarin::GameComponentType::Field integerField(const std::string& id, uint32_t flags, int slot)
{
    static constexpr SVFieldGetFn getters[] = {&readSlot<0>, &readSlot<1>, &readSlot<2>, &readSlot<3>};
    static constexpr SVFieldSetFn setters[] = {&writeSlot<0>, &writeSlot<1>, &writeSlot<2>, &writeSlot<3>};
    if (slot < 0 || slot > 3)
        throw std::invalid_argument("integerField: slots 0 to 3");
    Solvarin::GameComponentType::Field field = acceptingField(id, SV_KIND_INTEGER, flags);
    field.descriptor.get = getters[slot];
    field.descriptor.set = setters[slot];
    return field;
}

Solvarin::GameComponent* attachGameComponent(
    Solvarin::Entity* entity, std::shared_ptr<const Solvarin::GameComponentType> type)
{
    // Ownership moves to the entity and the returned pointer is a borrowed one. The downcast
    // relies on `attachComponent` handing back the component it was given.
    auto component = std::make_unique<Solvarin::GameComponent>(std::move(type), entity);
    return static_cast<Solvarin::GameComponent*>(entity->attachComponent(std::move(component)));
}

namespace {

ActorDriverState& driverOf(void* instance) { return *static_cast<ActorDriverState*>(instance); }

// Appends to both lists together, so `depths[i]` belongs to `calls[i]`.
void note(ActorDriverState& state, const char* call)
{
    state.calls.emplace_back(call);
    state.depths.push_back(Solvarin::ModuleHost::reflectionIoDepth());
}

int driverSettings(void* instance, SVActorDriverSettings* out)
{
    ActorDriverState& state = driverOf(instance);
    // Noted before the throw, so a throwing call is still listed. A throw leaves `*out` untouched,
    // whereas an answer of 0 still fills it.
    note(state, "settings");
    if (state.settingsThrows)
        throw std::runtime_error("no settings");
    *out = state.settings;
    return state.settingsAnswer;
}

int driverCombat(void* instance, SVActorCombatSettings* out)
{
    ActorDriverState& state = driverOf(instance);
    note(state, "combat");
    *out = state.combat;
    return state.combatAnswer;
}

// One body for the profile callbacks: `Member` picks the state field to return and `Name` the text
// to note. The deduced return type is that field's pointer type, which gives each instantiation
// the signature its registration needs.
template <auto Member, const char* Name>
auto driverProfile(void* instance)
{
    ActorDriverState& state = driverOf(instance);
    note(state, Name);
    return state.*Member;
}

// A string literal cannot be a template argument, but a named array with static storage can, hence
// these constants.
constexpr char kPresentation[] = "presentation", kMotor[] = "motor", kMotion[] = "motion", kRig[] = "rig",
               kEnvironment[] = "environment", kPlayable[] = "playable", kGround[] = "ground";

template <auto Member, const char* Name>
auto profileFn()
{
    return &driverProfile<Member, Name>;
}

} // namespace

std::shared_ptr<Solvarin::GameComponentType> makeActorDriverType(
    ActorDriverState& state, ActorDriverParts parts, const std::string& typeId)
{
    static const SVActorLeapMotion leap {};
    auto type = std::make_shared<Solvarin::GameComponentType>();
    type->typeId = typeId;
    type->name = typeId;
    // The instance is the test's own state, so unlike in `useIntegerInstances` there is nothing
    // for the type to delete.
    type->descriptor.create = createReturning(&state);
    type->descriptor.destroy = dummy<SVInstanceFn>();
    const SVModuleFn none = nullptr;
    // The driver itself is always registered; the parts below are filled on request and otherwise
    // keep their default value.
    type->actorDriver = {sizeof(SVActorDriverRegistration), 0, nullptr, &driverSettings, none, none, none};
    if (parts.combat)
        type->actorDriverCombat = {sizeof(SVActorDriverCombatRegistration), 0, nullptr, &leap,
            none, &driverCombat, nullptr};
    if (parts.presentation)
        type->actorPresentation = {sizeof(SVActorPresentationRegistration), 0, nullptr,
            profileFn<&ActorDriverState::presentation, kPresentation>(), nullptr, nullptr};
    if (parts.motor)
        type->actorMotor = {sizeof(SVActorMotorRegistration), 0, nullptr, profileFn<&ActorDriverState::motor, kMotor>()};
    if (parts.motionPolicy)
        type->actorMotionPolicy = {sizeof(SVActorMotionPolicyRegistration), 0, nullptr,
            profileFn<&ActorDriverState::motionPolicy, kMotion>(), none, none};
    if (parts.contactRig)
        type->actorContactRig
            = {sizeof(SVActorContactRigRegistration), 0, nullptr, profileFn<&ActorDriverState::contactRig, kRig>()};
    // Both rig versions use the same profile callback and note "rig", so `calls` does not tell
    // which registration was used. The second version adds the environment callback.
    if (parts.contactRigV2)
        type->actorContactRigV2 = {sizeof(SVActorContactRigRegistrationV2), 0, nullptr,
            profileFn<&ActorDriverState::contactRig, kRig>(), profileFn<&ActorDriverState::environment, kEnvironment>()};
    if (parts.playable)
        type->actorPlayable
            = {sizeof(SVActorPlayableRegistration), 0, nullptr, profileFn<&ActorDriverState::playable, kPlayable>()};
    if (parts.groundImpact)
        type->actorGroundImpact = {sizeof(SVActorGroundImpactRegistration), 0, nullptr,
            profileFn<&ActorDriverState::groundImpact, kGround>()};
    return type;
}


namespace {

// Shared body of the four provider callbacks; the member pointer selects the record, and its type
// must match `out`. `calls`, `throws` and `answer` are common to all roles, so a type with several
// roles has one combined count, which includes throwing calls.
template <class Record>
int copyRecord(void* instance, Record* out, Record ProviderState::*record)
{
    ProviderState& state = *static_cast<ProviderState*>(instance);
    ++state.calls;
    if (state.throws)
        throw std::runtime_error("provider");
    *out = state.*record;
    return state.answer;
}

int provideView(void* i, SVFirstPersonViewSettings* out) { return copyRecord(i, out, &ProviderState::view); }
int provideLocomotion(void* i, SVFirstPersonLocomotionSettings* out)
{
    return copyRecord(i, out, &ProviderState::locomotion);
}
int provideDriver(void* i, SVThirdPersonDriverSettings* out) { return copyRecord(i, out, &ProviderState::driver); }
int provideGrip(void* i, SVThirdPersonGrip* out) { return copyRecord(i, out, &ProviderState::grip); }

} // namespace

ProviderState::ProviderState()
{
    view.minPitch = -60.0f;
    view.maxPitch = 60.0f;
    view.eyeHeight = 1.5f;
    view.cameraFov = view.armedCameraFov = 60.0f;
    view.cameraFovTransitionSpeed = 5.0f;
    // Filled by position, so the values must keep the order in which the struct declares its
    // members.
    locomotion = {3.0f, 1.5f, 1.2f, 1.0f, 5.0f, 2.0f, 0.2f, 0.0f, 1, 1, 1};
    driver.voiceRulesService = "game.voices";
    driver.voiceProfile = "hero";
    driver.minPitch = -30.0f;
    driver.maxPitch = 60.0f;
    driver.cameraDistance = 4.0f;
    driver.walkSpeed = 2.5f;
    driver.lookButton = 2;
    grip.gripName = "RightHand";
    grip.boneNames[0] = "RightArm";
    grip.boneNames[1] = "RightForeArm";
    grip.boneNames[2] = "LeftHand";
    grip.weight = 1.0f;
}

std::shared_ptr<Solvarin::GameComponentType> makeProviderType(
    ProviderState& state, uint32_t roles, const std::string& typeId)
{
    auto type = std::make_shared<GameComponentType>();
    type->typeId = typeId;
    type->name = typeId;
    type->descriptor.create = createReturning(&state);
    type->descriptor.destroy = dummy<SVInstanceFn>();
    // Points into the type's own string, not the argument, so it lives as long as the type;
    // changing `typeId` afterwards could leave the entries dangling.
    const char* component = type->typeId.c_str();
    const auto entry = [&](auto& slot, auto function) { slot = {sizeof(SVCapability1), 0, component, function}; };
    // Roles combine as bits: 5 is `ViewRole | DriverRole` and fills the view and driver entries.
    // View and locomotion also have a flag to set beside the entry, while driver and grip have
    // just the entry.
    if (roles & ViewRole) {
        entry(type->firstPersonViewEntry, reinterpret_cast<SVModuleFn>(&provideView));
        type->firstPersonView = true;
    }
    if (roles & LocomotionRole) {
        entry(type->firstPersonLocomotionEntry, &provideLocomotion);
        type->firstPersonLocomotion = true;
    }
    if (roles & DriverRole)
        entry(type->thirdPersonDriver, &provideDriver);
    if (roles & GripRole)
        entry(type->thirdPersonGrip, &provideGrip);
    return type;
}

namespace {

InteractionState& interactionOf(void* instance) { return *static_cast<InteractionState*>(instance); }

/// Counts the call, keeps its context, runs the test's hook and throws when asked.
InteractionState& enter(
    void* instance, int InteractionState::*counter, const SVInteractionContext* context, bool throws)
{
    // The order matters to hooks: the count and context are stored first, so `during` can read
    // them, and the throw comes last, so the hook runs even for a failing call. A null context
    // leaves the previous one in place.
    InteractionState& state = interactionOf(instance);
    ++(state.*counter);
    if (context)
        state.context = *context;
    if (state.during)
        state.during();
    if (throws)
        throw std::runtime_error("interaction callback threw");
    return state;
}

int describeInteraction(void* instance, const SVInteractionContext* context, SVInteractionInfo* out)
{
    InteractionState& state = interactionOf(instance);
    // Runs before the answer is copied, so a hook that changes `info` or `describeAnswer` affects
    // this very call.
    enter(instance, &InteractionState::describes, context, state.describeThrows);
    *out = state.info;
    return state.describeAnswer;
}

int executeInteraction(void* instance, const SVInteractionContext* context, SVInteractionResult* out)
{
    InteractionState& state = interactionOf(instance);
    enter(instance, &InteractionState::executes, context, state.executeThrows);
    *out = state.result;
    return state.executeAnswer;
}

float contactRange(void* instance)
{
    InteractionState& state = interactionOf(instance);
    ++state.ranges;
    // The range callback gets no context, so it resolves the actor of the last context stored by
    // `enter`. The result and the count are kept before a possible throw.
    state.actorResolvedInRange = Solvarin::ModuleHost::resolve(state.context.actor) != nullptr;
    if (state.rangeThrows)
        throw std::runtime_error("range threw");
    return state.range;
}

int contactInteract(void* instance, const SVInteractionContext* context, SVInteractionResult* out, float value)
{
    InteractionState& state = interactionOf(instance);
    // Stored ahead of `enter`, so the hook sees the new value and it survives a throwing contact.
    state.value = value;
    enter(instance, &InteractionState::contacts, context, state.contactThrows);
    *out = state.contactResult;
    return state.contactAnswer;
}

int pollInteraction(void* instance) { return interactionOf(instance).poll; }

// Casts a typed callback to the generic function type of the registration slot; the caller has to
// cast it back to the exact signature before calling it.
template <class F>
SVModuleFn erase(F function)
{
    return reinterpret_cast<SVModuleFn>(function);
}

} // namespace

std::shared_ptr<Solvarin::GameComponentType> makeInteractionType(
    InteractionState& state, InteractionParts parts, const std::string& typeId)
{
    auto type = std::make_shared<Solvarin::GameComponentType>();
    type->typeId = typeId;
    type->name = typeId;
    type->descriptor.create = createReturning(&state);
    type->descriptor.destroy = dummy<SVInstanceFn>();
    type->descriptor.poll = &pollInteraction;
    type->interaction = {sizeof(SVInteractionCapability), 0, nullptr, erase(&describeInteraction),
        erase(&executeInteraction)};
    // These two slots take typed callbacks, so no `erase` is needed as it is for describe and
    // execute.
    if (parts.contact)
        type->contactInteraction = {sizeof(SVContactInteractionCapability), 0, nullptr, &contactRange, &contactInteract};
    // Board and collectible answers are not called here; the kinds need only the registrations.
    if (parts.board)
        type->board = {sizeof(SVBoardCapability), 0, nullptr, dummy<SVBoardDescribeFn>(), dummy<SVBoardPlaceFn>()};
    if (parts.collectible)
        type->collectible = {sizeof(SVCollectibleCapability), 0, nullptr,
            dummy<SVCollectibleDescribeFn>(), dummy<SVCollectibleCompleteFn>(), dummy<SVCollectibleRestoreFn>()};
    return type;
}

namespace {

DoorwayState& doorwayOf(void* instance) { return *static_cast<DoorwayState*>(instance); }

int32_t describeDoorway(void* instance, SVDoorwayState* out)
{
    DoorwayState& state = doorwayOf(instance);
    ++state.describes;
    *out = state.door;
    return state.describeAnswer;
}

int32_t requestDoorway(void* instance, uint64_t actor)
{
    DoorwayState& state = doorwayOf(instance);
    ++state.requests;
    // Kept whatever the answer is. The initial value has all bits set, so a request from actor 0
    // can be told from no request.
    state.requester = actor;
    return state.requestAnswer;
}

int readVisibilityOpen(void* instance, float* out)
{
    *out = doorwayOf(instance).visibilityOpen;
    return doorwayOf(instance).parameterAnswer;
}

int describeDoorItemUse(void* instance, const SVInteractionContext*, SVItemUseInfo* out)
{
    *out = doorwayOf(instance).itemUse;
    return 1;
}

// Ignores the context and the item, and reports success with a value-initialised result, so
// nothing of the use is recorded in the state.
int executeDoorItemUse(void*, const SVInteractionContext*, const char*, SVInteractionResult* out)
{
    *out = {};
    return 1;
}

} // namespace

std::shared_ptr<Solvarin::GameComponentType> makeDoorwayType(
    DoorwayState& state, DoorwayParts parts, const std::string& typeId)
{
    auto type = std::make_shared<Solvarin::GameComponentType>();
    type->typeId = typeId;
    type->name = typeId;
    type->descriptor.create = createReturning(&state);
    type->descriptor.destroy = dummy<SVInstanceFn>();
    // `describeOnly` matters only while `doorway` is set; it leaves the request callback null in
    // an otherwise filled registration.
    if (parts.doorway)
        type->doorway = {sizeof(SVDoorwayCapability), 0, nullptr,
            &describeDoorway, parts.describeOnly ? nullptr : &requestDoorway};
    if (parts.visibilityParameter)
        type->scalarBindings.emplace_back("doorway.visibility_open", &readVisibilityOpen);
    if (parts.itemUse)
        type->itemUse = {sizeof(SVItemUseCapability), 0, nullptr, &describeDoorItemUse, &executeDoorItemUse};
    return type;
}

} // namespace SolvarinTest
