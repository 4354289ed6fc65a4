#pragma once

// In-process module component types for tests: what a loaded game module
// would declare, backed by plain state the test inspects.

#include "Gameplay/Player/FirstPersonController.h"
#include "Scene/Entity.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentType.h"
#include "Modules/Host/SVValue.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace SolvarinTest {

/// State of a bonus-session component.
struct SessionState {
    bool active = false;
    std::string controlled;
    bool controlledIsText = true;
    /// An entity the presentation session's begin deactivates, so that the session cannot run.
    Solvarin::Entity* deactivatedByBegin = nullptr;
    bool actionSucceeds = true;
    std::vector<std::string> invoked;
    std::vector<float> ticks;
    /// The type's action names, in registration order; set by `makeSessionType`.
    std::vector<std::string> actionNames;
};

/// A session component: offers `actions` and "session.end", reports "active"
/// and "controlled", and runs a "session.frame" presentation session. Its
/// begin action turns "active" on, "session.end" turns it off. Built from descriptor and registration
/// tables read by the module loader; the instance is `state`, which must outlive the type. At most
/// seven actions besides "session.end".
std::shared_ptr<Solvarin::GameComponentType> makeSessionType(
    SessionState& state, std::vector<std::string> actions, const std::string& typeId = "test.session");

/// A reflected plain field (kinds 1 to 6) whose getter answers the kind's zero value and whose setter
/// takes any value: for types of which a test checks only what reaches the record.
Solvarin::GameComponentType::Field acceptingField(const std::string& id, uint32_t kind, uint32_t flags);

/// A module instance that stores integer fields by slot.
struct IntegerFields {
    int64_t values[4] {};
};
/// Gives every component of `type` an `IntegerFields` instance of its own.
void useIntegerInstances(Solvarin::GameComponentType& type);
/// A reflected integer field kept in `slot` (0 to 3) of an `IntegerFields` instance.
Solvarin::GameComponentType::Field integerField(const std::string& id, uint32_t flags, int slot);

/// Attaches a game component of `type` to `entity`; returns it.
Solvarin::GameComponent* attachGameComponent(
    Solvarin::Entity* entity, std::shared_ptr<const Solvarin::GameComponentType> type);

/// State of an actor-driver component: what its callbacks answer and which ran. The profile pointers
/// are handed back as they are (null answers null).
struct ActorDriverState {
    int settingsAnswer = 1;
    bool settingsThrows = false;
    SVActorDriverSettings settings {};
    int combatAnswer = 1;
    SVActorCombatSettings combat {};
    const SVActorPresentationProfile* presentation = nullptr;
    const SVActorMotorProfile* motor = nullptr;
    const SVActorMotionPolicy* motionPolicy = nullptr;
    const SVActorContactRig* contactRig = nullptr;
    const SVActorEnvironmentContacts* environment = nullptr;
    const SVActorPlayableProfile* playable = nullptr;
    const SVActorGroundImpactProfile* groundImpact = nullptr;
    /// The callbacks in the order they ran: "settings", "combat", "presentation", "motor", "motion",
    /// "rig", "environment", "playable", "ground".
    std::vector<std::string> calls;
    /// The thread's reflection depth each callback saw.
    std::vector<int> depths;
};

/// The optional actor registrations an actor-driver type makes besides the driver itself.
struct ActorDriverParts {
    bool combat = false;
    bool presentation = false;
    bool motor = false;
    bool motionPolicy = false;
    bool contactRig = false;
    bool contactRigV2 = false;
    bool playable = false;
    bool groundImpact = false;
};

/// An actor-driver type whose instance is `state` (which must outlive the type) with the given parts;
/// the combat entry points at a leap motion that stays valid while the process runs.
std::shared_ptr<Solvarin::GameComponentType> makeActorDriverType(
    ActorDriverState& state, ActorDriverParts parts, const std::string& typeId = "test.driver");


/// The instance of a provider type: the records its provider callbacks copy out (valid ones to start
/// with), the answer they give, and how many calls reached it.
struct ProviderState {
    ProviderState();
    int answer = 1;
    bool throws = false;
    Solvarin::SVFirstPersonViewSettings view {};
    SVFirstPersonLocomotionSettings locomotion {};
    SVThirdPersonDriverSettings driver {};
    SVThirdPersonGrip grip {};
    int calls = 0;
};

/// The provider roles of `makeProviderType`, as bits.
enum ProviderRole : uint32_t { ViewRole = 1, LocomotionRole = 2, DriverRole = 4, GripRole = 8 };

/// A type providing `roles`; every component's instance is `state`, which must outlive the type.
std::shared_ptr<Solvarin::GameComponentType> makeProviderType(
    ProviderState& state, uint32_t roles, const std::string& typeId = "test.provider");


/// State of an interactable component: what its interaction callbacks answer and which ran.
struct InteractionState {
    int describeAnswer = 1;
    /// Available and manual with the prompt "Use" unless a test changes it.
    SVInteractionInfo info {3, {0, 0, 0}, 0, 0, 0, "Use"};
    bool describeThrows = false;
    int executeAnswer = 1;
    SVInteractionResult result {};
    bool executeThrows = false;
    float range = 0;
    bool rangeThrows = false;
    int contactAnswer = 1;
    SVInteractionResult contactResult {};
    bool contactThrows = false;
    /// What the type's fault poll answers after every call.
    int poll = 0;
    /// Runs inside every describe, execute and contact callback, before it answers.
    std::function<void()> during;
    int describes = 0;
    int executes = 0;
    int ranges = 0;
    int contacts = 0;
    /// The context and value the last callback was given.
    SVInteractionContext context {};
    float value = 0;
    /// Whether the context's actor handle resolved inside the last range callback.
    bool actorResolvedInRange = false;
};

/// The registrations an interactable type makes besides its describe and execute callbacks.
struct InteractionParts {
    bool contact = false;
    bool board = false;
    bool collectible = false;
};

/// An interactable type whose instance is `state` (which must outlive the type).
std::shared_ptr<Solvarin::GameComponentType> makeInteractionType(
    InteractionState& state, InteractionParts parts = {}, const std::string& typeId = "test.interaction");

/// State of a doorway component (which may also take an item): what its callbacks answer and which ran.
struct DoorwayState {
    int describeAnswer = 1;
    /// Closed and unlocked unless a test changes it.
    SVDoorwayState door {};
    int requestAnswer = 1;
    /// The actor handle the last request was given.
    uint64_t requester = ~uint64_t(0);
    int describes = 0;
    int requests = 0;
    /// The "doorway.visibility_open" parameter's answer and value, when the type binds it.
    int parameterAnswer = 1;
    float visibilityOpen = 0.0f;
    /// What the item-use describe callback answers, when the type registers item use.
    SVItemUseInfo itemUse {};
};

/// The registrations of `makeDoorwayType`.
struct DoorwayParts {
    bool doorway = true;
    /// Only the describe callback: the type has no doorway.
    bool describeOnly = false;
    bool visibilityParameter = false;
    bool itemUse = false;
};

/// A doorway type whose instance is `state` (which must outlive the type).
std::shared_ptr<Solvarin::GameComponentType> makeDoorwayType(
    DoorwayState& state, DoorwayParts parts = {}, const std::string& typeId = "test.doorway");
} // namespace SolvarinTest
