// "Solvarin.LegacyDoorRelease", "Solvarin.LegacyDoorAccess" and "Solvarin.LegacyNavigation": doors
// through the `LegacyDoorView` interface, and a creature's cell navigation.
#include "Modules/Services/Actors/ModuleLegacyActors.h"

#include "Gameplay/Creatures/EnemyController.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/Services/Actors/LegacyActorAccess.h"
#include "Modules/Services/Actors/LegacyDoorView.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Component.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Solvarin {

namespace {

using Modules::Actors::Creature;
using Modules::Host::finite;
using Modules::Host::flag;
using Modules::Host::run;

// --- Door release ---

bool doorReleaseInfo(uint64_t owner, LegacyDoorView* view, SVLegacyDoorReleaseInfo& out)
{
    // Callers hand over the result of doorFor unchecked, so this test is theirs as well: once the
    // function returns true, the view is known to be non-null.
    if (!view)
        return false;
    Entity* subject = view->releaseSubject();
    const std::string partnerText = view->releasePartnerId();
    Entity* partner = nullptr;
    // No partner is a normal state. An empty id, a door component without an entity and an id that
    // finds nothing all leave `partner` null, and none of them fails the call.
    if (!partnerText.empty()) {
        Entity* carrier = view->doorComponent() ? view->doorComponent()->getEntity() : nullptr;
        partner = carrier ? SceneCommands::getEntityByUUID(carrier->getScene(), partnerText) : nullptr;
    }
    const uint64_t subjectHandle = subject ? Modules::Actors::resolvedHandle(owner, subject) : 0;
    const uint64_t partnerHandle = partner ? Modules::Actors::resolvedHandle(owner, partner) : 0;
    // A missing entity is reported as handle 0, but an entity that exists and resolves to 0 fails
    // the whole call. A subject with handle 7 and no partner gives {7, 0}; the same subject with a
    // partner that resolves to 0 gives false, and `out` is left as it was.
    if ((subject && subjectHandle == 0) || (partner && partnerHandle == 0))
        return false;
    out = {subjectHandle, partnerHandle};
    return true;
}

// Nothing is tested along this chain, so the view must be non-null and its component must sit on
// an entity that is in a scene. The callers here check the view first.
Scene& doorScene(LegacyDoorView& view) { return *view.doorComponent()->getEntity()->getScene(); }

int32_t findReleaseDoor(uint64_t owner, uint64_t entity, SVComponentHandle* out)
{
    return run<int32_t>(
        0,
        [&] {
            // A null `out` yields an empty actor, so it leaves by the same exit as an entity that
            // does not resolve or has no live door.
            const Modules::Actors::Actor actor
                = out ? Modules::Actors::resolveActor(owner, entity) : Modules::Actors::Actor {};
            LegacyDoorView* view = actor ? LegacyDoorView::firstLive(actor.entity) : nullptr;
            if (!view)
                return 0;
            *out = {entity, view->doorComponent()->getInstanceId()};
            return 1;
        },
        out);
}

int32_t describeDoorRelease(uint64_t owner, SVComponentHandle door, SVLegacyDoorReleaseInfo* out)
{
    return run<int32_t>(
        0,
        [&] {
            SVLegacyDoorReleaseInfo info {};
            // `out` is tested before the door is looked up, and the result is built in a local, so
            // a refused door never reaches the caller's struct half filled.
            if (!out || !doorReleaseInfo(owner, Modules::Actors::doorFor(owner, door), info))
                return 0;
            *out = info;
            return 1;
        },
        out);
}

int32_t setDoorReleaseFlag(uint64_t owner, SVComponentHandle door, int32_t value)
{
    return run<int32_t>(0, [&] {
        // A value that `flag` refuses leaves the view null, and doorReleaseInfo turns that into
        // the same 0 as an unknown door.
        LegacyDoorView* view = flag(value) ? Modules::Actors::doorFor(owner, door) : nullptr;
        SVLegacyDoorReleaseInfo info {};
        // The contents of `info` are not used here. The call acts as a gate: a door that
        // describeDoorRelease would refuse cannot be changed either.
        if (!doorReleaseInfo(owner, view, info))
            return 0;
        Scene::IterationScope iteration(doorScene(*view));
        view->setReleaseFlag(value == 1);
        // The handle is looked up again because setting the flag may run code that removes the
        // door. The old pointer is compared and not dereferenced. A 0 from this line does not mean
        // that nothing happened, as the flag has already been set.
        return Modules::Actors::doorFor(owner, door) == view ? 1 : 0;
    });
}

int32_t triggerDoorRelease(uint64_t owner, SVComponentHandle door)
{
    return run<int32_t>(0, [&] {
        LegacyDoorView* view = Modules::Actors::doorFor(owner, door);
        SVLegacyDoorReleaseInfo info {};
        if (!doorReleaseInfo(owner, view, info))
            return 0;
        // The scope lasts until the lambda has worked out its return value, so both the release
        // and the second lookup happen while the scene counts as iterating.
        Scene::IterationScope iteration(doorScene(*view));
        view->triggerRelease();
        return Modules::Actors::doorFor(owner, door) == view ? 1 : 0;
    });
}

uint64_t takeReleasedEntity(uint64_t owner, SVComponentHandle door)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        LegacyDoorView* view = Modules::Actors::doorFor(owner, door);
        SVLegacyDoorReleaseInfo info {};
        if (!doorReleaseInfo(owner, view, info))
            return 0;
        Scene::IterationScope iteration(doorScene(*view));
        Entity* taken = view->takeReleased();
        // By now takeReleased has run. A 0 can therefore mean that there was nothing to take, that
        // the door did not outlast the call, or that the taken entity has no handle for this
        // owner.
        if (!taken || Modules::Actors::doorFor(owner, door) != view)
            return 0;
        return Modules::Actors::resolvedHandle(owner, taken);
    });
}

// --- Door access ---

int32_t readDoorAccess(
    uint64_t owner, uint64_t entity, SVComponentHandle* outHandle, SVLegacyDoorAccessState* out)
{
    return run<int32_t>(
        0,
        [&] {
            const Modules::Actors::Actor actor = Modules::Actors::resolveActor(owner, entity);
            LegacyDoorView* view = actor ? LegacyDoorView::firstLive(actor.entity) : nullptr;
            if (!view || !outHandle || !out)
                return 0;
            const std::string text = view->accessText();
            // Longer text is refused and not cut short. With 255 characters the copy below moves
            // 256 bytes, counting the terminator; 256 characters fail here, before either output
            // is written.
            if (text.size() > 255)
                return 0;
            *outHandle = {entity, view->doorComponent()->getInstanceId()};
            out->accessCode = view->accessCode();
            std::memcpy(out->accessText, text.c_str(), text.size() + 1);
            return 1;
        },
        outHandle, out);
}

int32_t setDoorAccess(uint64_t owner, SVComponentHandle door, int32_t value)
{
    return run<int32_t>(0, [&] {
        LegacyDoorView* view = flag(value) ? Modules::Actors::doorFor(owner, door) : nullptr;
        if (!view)
            return 0;
        Scene::IterationScope iteration(doorScene(*view));
        // Unlike the release calls, this one does not look the door up again: the result is the
        // view's own answer to the change.
        return view->setDoorFlag(value == 1) ? 1 : 0;
    });
}

// --- Navigation ---

int32_t findNavigator(uint64_t owner, uint64_t entity, SVComponentHandle* out)
{
    return run<int32_t>(
        0,
        [&] {
            // The search starts from a plain entity handle, hence creatureOf; the other navigation
            // calls take the component handle built here and go through creatureFor. The id in it
            // comes from `owning`, not from `controller`.
            const Creature creature = out ? Modules::Actors::creatureOf(owner, entity) : Creature {};
            if (!creature)
                return 0;
            *out = {entity, creature.owning->getInstanceId()};
            return 1;
        },
        out);
}

// An empty creature gives null, so a caller can pass a lookup result straight in and test one
// pointer.
Entity* navigatorEntity(const Creature& creature)
{
    return creature ? creature.controller->getEntity() : nullptr;
}

int32_t readNavigatorPosition(uint64_t owner, SVComponentHandle actor, SVVec3* out)
{
    return run<int32_t>(
        0,
        [&] {
            Entity* entity = out ? navigatorEntity(Modules::Actors::creatureFor(owner, actor)) : nullptr;
            if (!entity || !entity->getTransform())
                return 0;
            const Math::Vector3 p = entity->getTransform()->getPosition();
            // A position with a NaN or infinite coordinate counts as unreadable, and the check
            // comes before `out` is written.
            if (!Math::finite(p))
                return 0;
            *out = {p.x, p.y, p.z};
            return 1;
        },
        out);
}

// The return value says whether the question could be answered, and `out` holds the answer. A
// forbidden cell is thus a return of 1 with 0 in `out`.
int32_t isCellAllowed(uint64_t owner, SVComponentHandle actor, SVVec3 point, int32_t* out)
{
    return run<int32_t>(
        0,
        [&] {
            const Creature creature
                = out && finite(point) ? Modules::Actors::creatureFor(owner, actor) : Creature {};
            if (!creature)
                return 0;
            const CreatureNavigation& navigation = creature.controller->navigation;
            const std::string cell = navigation.cellAt({point.x, point.y, point.z});
            // Cells are matched by exact name. If the point's cell is "B2" and the list holds
            // "B2", the answer is 0; with an empty list, every finite point is allowed.
            const auto& excluded = navigation.getExcludedCells();
            *out = std::find(excluded.begin(), excluded.end(), cell) == excluded.end() ? 1 : 0;
            return 1;
        },
        out);
}

int32_t canReachPoint(uint64_t owner, SVComponentHandle actor, SVVec3 point, int32_t* out)
{
    return run<int32_t>(
        0,
        [&] {
            const Creature creature
                = out && finite(point) ? Modules::Actors::creatureFor(owner, actor) : Creature {};
            Entity* entity = navigatorEntity(creature);
            if (!entity)
                return 0;
            // The reach query runs inside an iteration scope, as it does in
            // setExcludedNavigationCells; the cell test above needs none. An unreachable point
            // still returns 1, with 0 in `out`.
            Scene::IterationScope iteration(*creature.entity->getScene());
            *out = creature.controller->navigation.canReachGoal(entity, {point.x, point.y, point.z}) ? 1 : 0;
            return 1;
        },
        out);
}

// The tables are filled by position, so the functions must stay in the order in which the service
// struct declares them.
const SVLegacyDoorReleaseService kDoorRelease {sizeof(SVLegacyDoorReleaseService), 1, findReleaseDoor,
    describeDoorRelease, setDoorReleaseFlag, triggerDoorRelease, takeReleasedEntity};
const SVLegacyDoorAccessService kDoorAccess {
    sizeof(SVLegacyDoorAccessService), 1, readDoorAccess, setDoorAccess};
const SVLegacyNavigationService kNavigation {sizeof(SVLegacyNavigationService), 1, findNavigator,
    readNavigatorPosition, isCellAllowed, canReachPoint};

} // namespace

const SVLegacyDoorReleaseService* Modules::Actors::doorRelease()
{
    return &kDoorRelease;
}

const SVLegacyDoorAccessService* Modules::Actors::doorAccess()
{
    return &kDoorAccess;
}

const SVLegacyNavigationService* Modules::Actors::navigation()
{
    return &kNavigation;
}

} // namespace Solvarin
