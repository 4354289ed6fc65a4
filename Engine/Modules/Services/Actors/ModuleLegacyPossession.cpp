// "Solvarin.LegacyPossession": switching what makes a creature act on its own, its health limits and
// voice, and creature drivers: a third-person controller the module steers frame by frame.
#include "Modules/Services/Actors/ModuleLegacyActors.h"

#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Creatures/LegacyActorProfiles.h"
#include "Gameplay/Creatures/RenderedFootGrounding.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Damage/HealthAccess.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/Services/Actors/ActorDriverAccess.h"
#include "Modules/Services/Actors/LegacyActorAccess.h"
#include "Modules/Services/Actors/LegacyDoorView.h"
#include "Modules/Services/Actors/LegacyEquipmentView.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Components/Animation/IKConstraint.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>

namespace Solvarin {

namespace {

using Modules::Actors::Creature;
using Modules::Host::flag;
using Modules::Host::run;

// --- The driver registry ---

struct DriverLease {
    // Handle of the entity that began the lease. Finishing or releasing it under another owner
    // fails.
    uint64_t owner = 0;
    // A raw pointer that the lease does not own. The scene hook registered in `creatureDrivers`
    // drops the lease when its scene is forgotten, so the pointer is not kept beyond that.
    Scene* scene = nullptr;
    // The creature and its controller's instance id. The id is 0 until the controller has been
    // obtained.
    SVComponentHandle driver {};
    // The body found when the lease began. If the creature gets another one,
    // `finishCreatureDriver` refuses the frame.
    SVComponentHandle characterController {};
    // Lives as long as the lease, so whatever it keeps carries over from one finished frame to the
    // next.
    RenderedFootGrounding grounding;
    // True when the controller was made for this lease and leaves with it. A plain lease leaves
    // its controller on the creature when released.
    bool session = false;
};

constexpr size_t kMaxCreatureDrivers = 4096;

struct DriverRegistry {
    std::map<uint64_t, std::unique_ptr<DriverLease>> values;
    // The last id handed out. The first lease gets 1, so 0 is free to mean failure, and a released
    // id is not given out again.
    uint64_t next = 0;
};

void retireSessionController(const DriverLease& lease);

// The first call registers the scene and owner hooks along with creating the registry, so no lease
// can exist before the hooks that clean it up.
DriverRegistry& creatureDrivers()
{
    static DriverRegistry* registry = [] {
        ModuleHost::setSceneForget(ModuleHost::SceneForgetStep::CreatureDrivers,
            [](Scene* scene, uint64_t) { ModuleHost::forgetCreatureDrivers(scene); });
        ModuleHost::setOwnerForget(
            ModuleHost::OwnerForgetStep::CreatureDrivers, &ModuleHost::forgetCreatureDriverEntity);
        // Never deleted, so a call made while other statics are being destroyed still finds a live
        // registry.
        return new DriverRegistry();
    }();
    return *registry;
}

void retireSessionController(const DriverLease& lease)
{
    // Plain leases keep their controller, and a scene already being torn down gets no further
    // removal requests.
    if (!lease.session || !lease.scene || lease.scene->isTearingDown())
        return;
    Entity* creature = ModuleHost::resolve(lease.driver.entity);
    auto* controller = creature && creature->getScene() == lease.scene
        ? creature->getComponent<ThirdPersonController>()
        : nullptr;
    // The id must match as well as the type, so a controller attached after the leased one is not
    // removed by mistake.
    if (controller && controller->getInstanceId() == lease.driver.component)
        lease.scene->requestRemoveComponent(creature, controller);
}

// --- Possession targets ---

Component* liveComponent(Component* component)
{
    return component && !component->isRemovalPending() ? component : nullptr;
}

// Maps a kind from 1 to 5 to the component that can be switched: driver, regional damage, IK
// constraint, gun or encounter provider. Null means that the actor lacks it, that it is being
// removed, or that the kind is unknown.
Component* possessionTarget(uint64_t owner, uint64_t entity, uint32_t kind)
{
    const Modules::Actors::Actor actor = Modules::Actors::resolveActor(owner, entity);
    if (!actor)
        return nullptr;
    switch (kind) {
    case 1:
        // A module's driver comes before the engine's `EnemyController`. If that driver is already
        // being removed the answer is null, with no fall back to the `EnemyController`.
        if (GameComponent* driver = GameModules::actorDriverOwner(actor.entity))
            return liveComponent(driver);
        return liveComponent(actor.entity->getComponent<EnemyController>());
    case 2: return liveComponent(GameModules::regionalDamageOwner(actor.entity));
    case 3: return liveComponent(actor.entity->getComponent<IKConstraint>());
    case 4: {
        LegacyEquipmentView* view = LegacyEquipmentView::firstLive(actor.entity);
        return view ? liveComponent(view->equipmentComponent()) : nullptr;
    }
    case 5: return liveComponent(Modules::Actors::encounterProvider(owner, entity, 0));
    default: return nullptr;
    }
}

// The way back from a handle to a component. Holding a matching id is not enough: the component
// must also play one of the roles that `possessionTarget` looks for, so other components of the
// actor cannot be switched through this service.
Component* possessionControl(uint64_t owner, const SVComponentHandle& handle)
{
    const Modules::Actors::Actor actor = Modules::Actors::resolveActor(owner, handle.entity);
    if (!actor)
        return nullptr;
    for (const auto& owned : actor.entity->getComponents()) {
        Component* component = owned.get();
        if (component->getInstanceId() != handle.component || component->isRemovalPending())
            continue;
        if (dynamic_cast<EnemyController*>(component) || dynamic_cast<IKConstraint*>(component))
            return component;
        // A module component qualifies only while it is not faulted and provides regional damage
        // or acts as the driver.
        if (auto* game = dynamic_cast<GameComponent*>(component);
            game && !game->isFaulted() && (game->regionalDamage() || game->actorDriver()))
            return component;
        // A view counts only when it is its own carrier, since the handle has to name the
        // component that gets switched.
        if (auto* view = dynamic_cast<LegacyEquipmentView*>(component);
            view && view->equipmentComponent() == component)
            return component;
        if (Modules::Actors::encounterProvider(owner, handle.entity, handle.component) == component)
            return component;
    }
    return nullptr;
}

int32_t findPossessionTarget(
    uint64_t owner, uint64_t entity, uint32_t kind, SVComponentHandle* outHandle, int32_t* outEnabled)
{
    return run<int32_t>(
        0,
        [&] {
            // Null outputs are caught before the lookup. The enabled state is returned along with
            // the handle, so a caller can note it before switching and put it back later.
            Component* component = outHandle && outEnabled ? possessionTarget(owner, entity, kind) : nullptr;
            if (!component)
                return 0;
            *outHandle = {entity, component->getInstanceId()};
            *outEnabled = component->isEnabled() ? 1 : 0;
            return 1;
        },
        outHandle, outEnabled);
}

int32_t setPossessionEnabled(uint64_t owner, SVComponentHandle target, int32_t enabled)
{
    return run<int32_t>(0, [&] {
        Component* component = flag(enabled) ? possessionControl(owner, target) : nullptr;
        if (!component)
            return 0;
        Scene::IterationScope iteration(*component->getEntity()->getScene());
        component->setEnabled(enabled == 1);
        // Enabling or disabling may run code that removes the component, so the handle is resolved
        // again and only the pointers are compared. A result of 0 here does not mean that the
        // switch was undone.
        return possessionControl(owner, target) == component ? 1 : 0;
    });
}

int32_t setCreatureHealth(uint64_t owner, uint64_t entity, float minimum, float maximum, float current)
{
    return run<int32_t>(0, [&] {
        // Requires 0 <= minimum <= current <= maximum <= 1000000. Limits of 0 and 100 with a
        // current value of 100 pass, while a minimum of 50 with a maximum of 40 is refused before
        // the actor is looked up.
        if (!Modules::Host::notNegative(minimum) || !std::isfinite(maximum) || maximum < minimum
            || maximum > 1000000.0f || !Modules::Host::within(current, minimum, maximum))
            return 0;
        const Modules::Actors::Actor actor = Modules::Actors::resolveActor(owner, entity);
        Health* health = actor ? HealthAccess::direct(actor.entity) : nullptr;
        if (!health || health->isRemovalPending())
            return 0;
        // The limits go in before the current value, so that it is restored against the new range
        // and not the old one.
        health->setMinimumHealth(minimum);
        health->setMaxHealth(maximum);
        health->restoreCurrentHealth(current);
        return 1;
    });
}

int32_t readCreatureVoice(uint64_t owner, uint64_t entity, SVCreatureVoice* out)
{
    return run<int32_t>(
        0,
        [&] {
            const Creature creature = out ? Modules::Actors::creatureOf(owner, entity) : Creature {};
            if (!creature)
                return 0;
            const EnemyDriverSettings& settings = creature.controller->driverSettings;
            // Both lengths are tested before either copy, so a profile that is too long does not
            // leave the service name written alone. With the closing NUL, the copies take at most
            // 161 and 64 bytes.
            if (settings.voiceRulesService.size() > 160 || settings.voiceProfile.size() > 63)
                return 0;
            std::memcpy(out->voiceRulesService, settings.voiceRulesService.c_str(),
                settings.voiceRulesService.size() + 1);
            std::memcpy(out->voiceProfile, settings.voiceProfile.c_str(), settings.voiceProfile.size() + 1);
            return 1;
        },
        out);
}

// --- Creature drivers ---

bool driverFloat(float value) { return std::isfinite(value) && std::fabs(value) <= 1000000.0f; }

bool acceptableDescription(const SVCreatureDriverDescription& d)
{
    // Every float passes the finite and size test first. The two hit offsets have no further
    // limit, so they may be negative.
    const float floats[] = {d.pivotHeight, d.cameraDistance, d.minDistance, d.maxDistance, d.walkSpeed,
        d.runSpeed, d.rotationSmoothing, d.meleeHitDamage, d.meleeHitRadius, d.meleeHitForwardOffset,
        d.meleeHitUpOffset};
    for (float value : floats) {
        if (!driverFloat(value))
            return false;
    }
    // The size must match exactly, so a description built for another layout is refused. The
    // distances must satisfy 0.1 <= min <= camera <= max: 2, 4, 6 passes, but 2, 1, 6 does not.
    // Both strings must be terminated because `from` reads them as C strings.
    return d.size == sizeof(SVCreatureDriverDescription) && flag(d.creatureBody) && flag(d.requireLookButton)
        && flag(d.applyVoice) && d.pivotHeight >= 0.0f && d.minDistance >= 0.1f
        && d.minDistance <= d.cameraDistance && d.cameraDistance <= d.maxDistance && d.walkSpeed >= 0.0f
        && d.runSpeed >= 0.0f && d.rotationSmoothing >= 0.0f && d.meleeHitDamage >= 0.0f
        && d.meleeHitRadius >= 0.05f && Modules::Host::terminated(d.voiceRulesService)
        && Modules::Host::terminated(d.voiceProfile);
}

// What a creature driver sets on its controller, worked out before the controller is touched.
struct DriverSettingsCopy {
    bool creature = false;
    bool requireLookButton = false;
    // Not a controller setting: it decides whether `applyTo` writes the two voice strings or
    // leaves the controller's own.
    bool applyVoice = false;
    std::string voiceRulesService, voiceProfile;
    float pivotHeight = 0, cameraDistance = 0, minDistance = 0, maxDistance = 0, walkSpeed = 0, runSpeed = 0,
          rotationSmoothSpeed = 0, meleeHitDamage = 0, meleeHitRadius = 0, meleeHitForwardOffset = 0,
          meleeHitUpOffset = 0;
    // This and `cameraInitialized` are recorded by `of` but not written by `applyTo`; the failure
    // path in `createCreatureDriver` puts them back itself.
    bool gripEnabled = true;
    bool cameraInitialized = false;

    static DriverSettingsCopy from(const SVCreatureDriverDescription& d)
    {
        DriverSettingsCopy c;
        c.creature = d.creatureBody == 1;
        c.requireLookButton = d.requireLookButton == 1;
        c.applyVoice = d.applyVoice == 1;
        c.voiceRulesService = d.voiceRulesService;
        c.voiceProfile = d.voiceProfile;
        c.pivotHeight = std::max(d.pivotHeight, 0.0f);
        c.cameraDistance = std::max(d.cameraDistance, 0.1f);
        c.minDistance = std::max(d.minDistance, 0.1f);
        // Compares with the already raised minimum, so the maximum cannot end below it: a minimum
        // of 0.05 and a maximum of 0.08 both become 0.1.
        c.maxDistance = std::max(c.minDistance, d.maxDistance);
        c.walkSpeed = std::max(d.walkSpeed, 0.0f);
        c.runSpeed = std::max(d.runSpeed, 0.0f);
        c.rotationSmoothSpeed = std::max(d.rotationSmoothing, 0.0f);
        c.meleeHitDamage = std::max(d.meleeHitDamage, 0.0f);
        c.meleeHitRadius = std::max(d.meleeHitRadius, 0.05f);
        c.meleeHitForwardOffset = d.meleeHitForwardOffset;
        c.meleeHitUpOffset = d.meleeHitUpOffset;
        return c;
    }
    // Takes a snapshot of a controller so that a failed setup can be reversed through the same
    // `applyTo` that made the change.
    static DriverSettingsCopy of(const ThirdPersonController& t)
    {
        DriverSettingsCopy c;
        c.creature = t.creatureMode;
        c.requireLookButton = t.requireLookButton;
        // Always true in a snapshot, otherwise restoring would leave the new voice strings in
        // place.
        c.applyVoice = true;
        c.voiceRulesService = t.voiceRulesService;
        c.voiceProfile = t.voiceProfile;
        c.pivotHeight = t.pivotHeight;
        c.cameraDistance = t.cameraDistance;
        c.minDistance = t.minDistance;
        c.maxDistance = t.maxDistance;
        c.walkSpeed = t.walkSpeed;
        c.runSpeed = t.runSpeed;
        c.rotationSmoothSpeed = t.rotationSmoothSpeed;
        c.meleeHitDamage = t.meleeHitDamage;
        c.meleeHitRadius = t.meleeHitRadius;
        c.meleeHitForwardOffset = t.meleeHitForwardOffset;
        c.meleeHitUpOffset = t.meleeHitUpOffset;
        c.gripEnabled = t.gripEnabled;
        c.cameraInitialized = t.cameraInitialized;
        return c;
    }
    // Plain assignments: nothing here throws once the strings are built.
    void applyTo(ThirdPersonController& t) const
    {
        if (applyVoice) {
            t.voiceRulesService = voiceRulesService;
            t.voiceProfile = voiceProfile;
        }
        t.creatureMode = creature;
        t.requireLookButton = requireLookButton;
        t.pivotHeight = pivotHeight;
        // The current and the target distance get the same value, so neither is left over from
        // earlier settings.
        t.cameraDistance = t.targetDistance = cameraDistance;
        t.minDistance = minDistance;
        t.maxDistance = maxDistance;
        t.walkSpeed = walkSpeed;
        t.runSpeed = runSpeed;
        t.rotationSmoothSpeed = rotationSmoothSpeed;
        t.meleeHitDamage = meleeHitDamage;
        t.meleeHitRadius = meleeHitRadius;
        t.meleeHitForwardOffset = meleeHitForwardOffset;
        t.meleeHitUpOffset = meleeHitUpOffset;
    }
};

/// Test seam: runs between obtaining the controller and configuring it; may throw.
void (*s_driverCreationProbe)() = nullptr;

// Validates, prepares the lease, finds or attaches the controller, configures it and only then
// registers the lease. Returns the new id, or 0 when a check or the setup fails.
uint64_t createCreatureDriver(
    uint64_t owner, uint64_t creatureHandle, const SVCreatureDriverDescription* description, bool session)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        const Modules::Actors::Actor actor = Modules::Actors::resolveActor(owner, creatureHandle);
        Entity* creature = actor ? actor.entity : nullptr;
        CharacterController* body = creature ? creature->getComponent<CharacterController>() : nullptr;
        if (!body || body->isRemovalPending() || !description || !acceptableDescription(*description))
            return 0;
        DriverRegistry& registry = creatureDrivers();
        // The second test keeps `next + 1` from wrapping round to 0, the value that reports
        // failure.
        if (registry.values.size() >= kMaxCreatureDrivers
            || registry.next == std::numeric_limits<uint64_t>::max())
            return 0;
        ThirdPersonController* existing = creature->getComponent<ThirdPersonController>();
        // A session lease needs a creature without any controller, because it removes its own at
        // the end. A plain lease may reuse one, provided that its motor id is 0.
        if (existing && (session || existing->getMotorId() != 0))
            return 0;
        // Everything the controller gets is settled before it is touched.
        const DriverSettingsCopy wanted = DriverSettingsCopy::from(*description);
        auto lease = std::make_unique<DriverLease>();
        lease->owner = owner;
        lease->scene = creature->getScene();
        lease->driver = {creatureHandle, 0};
        lease->characterController = {creatureHandle, body->getInstanceId()};
        lease->session = session;

        Scene::IterationScope iteration(*creature->getScene());
        ThirdPersonController* controller = existing;
        bool created = false;
        if (!controller) {
            controller = static_cast<ThirdPersonController*>(
                creature->attachComponent(std::make_unique<ThirdPersonController>(
                    session ? body->getInstanceId() : 0, 0, nullptr, true)));
            created = true;
        }
        // Taken before the first change. For a reused controller this is the state that the catch
        // block restores.
        const DriverSettingsCopy previous = DriverSettingsCopy::of(*controller);
        try {
            // The instance id is known only now. `leaseController` and `retireSessionController`
            // later use it to recognise this very controller.
            lease->driver.component = controller->getInstanceId();
            if (s_driverCreationProbe)
                s_driverCreationProbe();
            wanted.applyTo(*controller);
            if (wanted.creature) {
                controller->releaseProjectGrip();
                controller->gripEnabled = false;
            }
            controller->refreshAnimationTargets();
            controller->initializeOrbitFromCurrentCamera();
            // Cleared after the orbit call, so the flag ends up false whatever that call did with
            // it.
            controller->cameraInitialized = false;
            // The counter moves only once the entry is in the map. With `next` at 7, lease 8 is
            // inserted and then `next` becomes 8; if the insertion throws, 7 stays and no id is
            // lost. Nothing after the insertion can throw, so the catch block has no entry to take
            // out.
            const uint64_t id = registry.next + 1;
            registry.values.emplace(id, std::move(lease));
            registry.next = id;
            return id;
        } catch (...) {
            // A failure leaves no half-configured controller: one made here goes, a reused one is put back.
            if (created)
                creature->getScene()->requestRemoveComponent(creature, controller);
            else {
                previous.applyTo(*controller);
                controller->gripEnabled = previous.gripEnabled;
                controller->cameraInitialized = previous.cameraInitialized;
            }
            return 0;
        }
    });
}

uint64_t beginCreatureDriver(
    uint64_t owner, uint64_t creature, const SVCreatureDriverDescription* description)
{
    return createCreatureDriver(owner, creature, description, false);
}

uint64_t beginSessionCreatureDriver(
    uint64_t owner, uint64_t creature, const SVCreatureDriverDescription* description)
{
    return createCreatureDriver(owner, creature, description, true);
}

// The lease's controller: the creature's `ThirdPersonController` with the lease's instance id, live.
ThirdPersonController* leaseController(uint64_t owner, const DriverLease& lease)
{
    // The lease holds handles and no controller pointer, so each use looks the controller up
    // again. One that has since been replaced has another id and gives null.
    const Modules::Actors::Actor actor = Modules::Actors::resolveActor(owner, lease.driver.entity);
    auto* controller = actor ? actor.entity->getComponent<ThirdPersonController>() : nullptr;
    return controller && !controller->isRemovalPending()
            && controller->getInstanceId() == lease.driver.component
        ? controller
        : nullptr;
}

// Begins at the entity itself, so the creature may serve as its own visual root.
bool descendantOf(const Entity* entity, const Entity* ancestor)
{
    for (const Transform* t = entity ? entity->getTransform() : nullptr; t; t = t->getParent()) {
        if (t->getEntity() == ancestor)
            return true;
    }
    return false;
}

// Ends one frame of a lease: finds the controller and body again, grounds the feet, then lets the
// controller finish. Returns 1 only if the lease and its controller are still there afterwards.
int32_t finishCreatureDriver(uint64_t owner, uint64_t id, uint64_t visualRoot, float dt)
{
    return run<int32_t>(0, [&] {
        if (!ModuleHost::onOwnerThread() || !std::isfinite(dt) || !(dt > 0.0f) || dt > 1000000.0f)
            return 0;
        auto& leases = creatureDrivers().values;
        const auto it = leases.find(id);
        // Another owner's id is treated just like an unknown one.
        if (it == leases.end() || it->second->owner != owner)
            return 0;
        DriverLease& lease = *it->second;
        ThirdPersonController* controller = leaseController(owner, lease);
        const Modules::Actors::Actor bodyActor
            = Modules::Actors::resolveActor(owner, lease.characterController.entity);
        auto* body = bodyActor ? bodyActor.entity->getComponent<CharacterController>() : nullptr;
        if (!controller || !body || body->isRemovalPending()
            || body->getInstanceId() != lease.characterController.component)
            return 0;
        Entity* creature = controller->getEntity();
        Transform* root = nullptr;
        // A root of 0 is allowed and passes null to the grounding. Any other root must resolve for
        // the owner and lie at or below the creature, or the frame is refused before anything
        // moves.
        if (visualRoot != 0) {
            const Modules::Actors::Actor rootActor = Modules::Actors::resolveActor(owner, visualRoot);
            if (!rootActor || !descendantOf(rootActor.entity, creature))
                return 0;
            root = rootActor.entity->getTransform();
        }
        Scene::IterationScope iteration(*creature->getScene());
        const EnemyController* driver = ActorDriverAccess::direct(creature);
        // The creature's own motor profile is used when it has a driver that carries one;
        // otherwise the Heavy profile stands in.
        const SVActorMotorProfile& profile = driver && driver->driverProfiles.motor
            ? *driver->driverProfiles.motor
            : LegacyActorMotor::profile(LegacyActorMotor::Kind::Heavy);
        lease.grounding.finish(creature, root, body, profile);
        controller->finishCreatureFrame(dt);
        // Finishing the frame may run code that releases this lease, which would leave `lease` and
        // `it` dangling. The id is therefore searched for again and neither is used from here on.
        const auto again = leases.find(id);
        return again != leases.end() && leaseController(owner, *again->second) == controller ? 1 : 0;
    });
}

int32_t releaseCreatureDriver(uint64_t owner, uint64_t id)
{
    return run<int32_t>(0, [&] {
        Entity* ownerEntity = ModuleHost::onOwnerThread() ? ModuleHost::resolve(owner) : nullptr;
        auto& leases = creatureDrivers().values;
        // An owner that does not resolve goes straight to the end iterator, which keeps the scene
        // comparison below from dereferencing null.
        const auto it = ownerEntity ? leases.find(id) : leases.end();
        if (it == leases.end() || it->second->owner != owner || it->second->scene != ownerEntity->getScene())
            return 0;
        // The lease leaves the map before its controller is retired, so code reached through the
        // removal finds the id already gone and cannot release it a second time.
        std::unique_ptr<DriverLease> lease = std::move(it->second);
        leases.erase(it);
        if (lease->session && lease->scene && !lease->scene->isTearingDown()) {
            Scene::IterationScope iteration(*lease->scene);
            retireSessionController(*lease);
        }
        // Also reached when the controller vanished earlier: releasing ends the lease and does not
        // depend on what is left of the creature.
        return 1;
    });
}

// --- Door views ---

int32_t findDoorView(uint64_t owner, uint64_t entity, SVComponentHandle* out)
{
    return run<int32_t>(
        0,
        [&] {
            const Modules::Actors::Actor actor
                = out ? Modules::Actors::resolveActor(owner, entity) : Modules::Actors::Actor {};
            // The handle is built from the door component's id, not from the view, and `doorFor`
            // takes that same handle in the two calls below.
            LegacyDoorView* view = actor ? LegacyDoorView::firstLive(actor.entity) : nullptr;
            if (!view)
                return 0;
            *out = {entity, view->doorComponent()->getInstanceId()};
            return 1;
        },
        out);
}

int32_t engageDoorView(uint64_t owner, SVComponentHandle door)
{
    return run<int32_t>(0, [&] {
        LegacyDoorView* view = Modules::Actors::doorFor(owner, door);
        if (!view)
            return 0;
        // Can only set the flag; this service has no call that clears it.
        view->setDoorFlag(true);
        return 1;
    });
}

int32_t passDoorView(uint64_t owner, SVComponentHandle door, uint64_t other)
{
    return run<int32_t>(0, [&] {
        LegacyDoorView* view = Modules::Actors::doorFor(owner, door);
        // Door and passer are resolved against the same owner, and the passer is not looked up
        // when the door fails. A result of 0 can therefore mean a failed lookup or a refusal by
        // the view.
        const Modules::Actors::Actor passer
            = view ? Modules::Actors::resolveActor(owner, other) : Modules::Actors::Actor {};
        if (!passer)
            return 0;
        Scene::IterationScope iteration(*passer.entity->getScene());
        return view->acceptEntity(passer.entity) ? 1 : 0;
    });
}

const SVLegacyPossessionService kPossession {sizeof(SVLegacyPossessionService), 1, findPossessionTarget,
    setPossessionEnabled, setCreatureHealth, readCreatureVoice, beginCreatureDriver, finishCreatureDriver,
    releaseCreatureDriver, findDoorView, engageDoorView, passDoorView};
// Differs from version 1 only in how a driver begins. Finish and release are shared, because the
// `session` flag in the lease already carries the difference.
const SVLegacyPossessionService kPossessionSessions {sizeof(SVLegacyPossessionService), 2,
    findPossessionTarget, setPossessionEnabled, setCreatureHealth, readCreatureVoice,
    beginSessionCreatureDriver, finishCreatureDriver, releaseCreatureDriver, findDoorView, engageDoorView,
    passDoorView};

} // namespace

const SVLegacyPossessionService* Modules::Actors::possession()
{
    return &kPossession;
}

const SVLegacyPossessionService* Modules::Actors::possessionSessions()
{
    return &kPossessionSessions;
}

// Passing null turns the probe off. It stays set for every later driver creation until it is
// replaced.
void Modules::Actors::setDriverCreationProbe(void (*probe)())
{
    s_driverCreationProbe = probe;
}

// Counts leases, not working controllers: one whose controller has disappeared is included until
// it is released or forgotten.
size_t Modules::Actors::creatureDriverCount()
{
    return creatureDrivers().values.size();
}

// Drops every lease of the scene, plain or session, and requests no controller removal. The scene
// pointer is only compared and not dereferenced.
void ModuleHost::forgetCreatureDrivers(Scene* scene)
{
    auto& leases = creatureDrivers().values;
    for (auto it = leases.begin(); it != leases.end();)
        it = it->second->scene == scene ? leases.erase(it) : std::next(it);
}

// Handles an entity that goes away, as owner or as creature. Only session leases react; plain ones
// stay until they are released or their scene is forgotten.
void ModuleHost::forgetCreatureDriverEntity(uint64_t handle)
{
    auto& leases = creatureDrivers().values;
    for (auto it = leases.begin(); it != leases.end();) {
        const DriverLease& lease = *it->second;
        if (lease.session && lease.owner == handle) {
            // Must run before the erase, because `lease` refers into the entry. It is needed only
            // when the owner goes, as the creature may live on with the controller; when the
            // creature itself goes, dropping the lease is enough.
            retireSessionController(lease);
            it = leases.erase(it);
        } else if (lease.session && lease.driver.entity == handle) {
            it = leases.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace Solvarin
