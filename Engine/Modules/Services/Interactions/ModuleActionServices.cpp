/*
 * Lets one module entity find and run a named action on another entity's component, through
 * constant tables of function pointers. Each slot fixes its switches at compile time and forwards
 * to bindAction or invokeAction. A caller binds first to get an entity and component id pair, then
 * invokes with it; both steps resolve owner, target and name anew, so a handle is only an address
 * and grants nothing by itself. Game components run the action themselves, while other components
 * go through the native action lookup and runNative, which keeps a stack of running components per
 * thread.
 */
#include "Modules/Services/Interactions/ModuleActions.h"

#include "Core/Log.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/ModuleActorResolution.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleIdentifiers.h"
#include "Modules/Host/ModuleOwner.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Modules/Services/Interactions/ModuleNativeActions.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace Solvarin {

namespace {

using Modules::Host::run;

// Owner and target both writable, in one scene, and a valid name; the target or null.
Entity* actionTarget(uint64_t owner, uint64_t target, const char* name)
{
    Entity* to = Modules::Host::resolveActorPair(owner, target).target;
    return to && Modules::Host::validActionName(name) ? to : nullptr;
}

// The table slots: thin front ends over bind and invoke with three switches.
template <bool Native, bool ActorActions>
int32_t bindSlot(uint64_t owner, uint64_t entity, const char* name, SVComponentHandle* out)
{
    return Modules::Interactions::bindAction(owner, entity, name, out, Native, ActorActions);
}

template <bool Native, bool ActorActions>
int32_t invokeSlot(uint64_t owner, SVComponentHandle component, const char* name)
{
    return Modules::Interactions::invokeAction(owner, component, name, Native, 0, ActorActions);
}

// Native actions are always on here, because the version 3 and 4 tables that use this slot both
// include them.
template <bool ActorActions>
int32_t invokeWithActorSlot(uint64_t owner, SVComponentHandle component, const char* name, uint64_t actor)
{
    return Modules::Interactions::invokeAction(owner, component, name, true, actor, ActorActions);
}

constexpr SVComponentActionsService kActions {
    sizeof(SVComponentActionsService), 1, &bindSlot<false, false>, &invokeSlot<false, false>};
constexpr SVComponentActionsService kNativeActions {
    sizeof(SVComponentActionsService), 2, &bindSlot<true, false>, &invokeSlot<true, false>};
// With actor actions off, a non-zero actor can only reach a native handler that takes an argument;
// a game component refuses it.
constexpr SVComponentActionArgumentsService kArgumentActions {sizeof(SVComponentActionArgumentsService), 3,
    &bindSlot<true, false>, &invokeSlot<true, false>, &invokeWithActorSlot<false>};
constexpr SVComponentActorActionsService kActorActions {sizeof(SVComponentActorActionsService), 4,
    &bindSlot<true, true>, &invokeSlot<true, true>, &invokeWithActorSlot<true>};

// The depth is tested before a frame is pushed, so 64 actions may be running and the 65th is
// refused.
constexpr size_t kMaxNativeDepth = 64;

// Instance ids of the components whose native action runs on this thread, innermost last.
thread_local std::vector<uint64_t> t_nativeStack;

// Keeps the stack balanced when a handler throws, since the destructor pops during unwinding. A
// copy would pop a second time and remove another component's entry, hence no copying.
class NativeFrame {
public:
    explicit NativeFrame(uint64_t id) { t_nativeStack.push_back(id); }
    ~NativeFrame() { t_nativeStack.pop_back(); }
    NativeFrame(const NativeFrame&) = delete;
    NativeFrame& operator=(const NativeFrame&) = delete;
};

// A handler that throws or answers neither 0 nor 1 disables its component.
int32_t runNative(Component& component, const Modules::Interactions::NativeAction& action, uint64_t actor)
{
    const uint64_t id = component.getInstanceId();
    // Refusals here answer 0 and leave the component enabled. If A's action invokes B and B's
    // invokes A again, the inner call on A gets 0 and the two outer ones carry on.
    if (t_nativeStack.size() >= kMaxNativeDepth
        || std::find(t_nativeStack.begin(), t_nativeStack.end(), id) != t_nativeStack.end())
        return 0;
    // A handler without an argument could not see the actor, so the call is refused rather than
    // run with the actor dropped.
    if (actor != 0 && !action.handlerWithArgument)
        return 0;
    std::string failure;
    int32_t result = 0;
    {
        // The frame closes with this block, before the component is disabled below, so whatever
        // setEnabled sets off does not run with this id still on the stack.
        const NativeFrame frame(id);
        try {
            // The handler with an argument is preferred and also serves plain invocations, for
            // which it gets actor 0.
            result = action.handlerWithArgument ? action.handlerWithArgument(&component, actor)
                                                : action.handler(&component);
            // Throwing joins the handler's own exceptions in the catch below, so an answer such as
            // 2 also ends in logging and disabling.
            if (result != 0 && result != 1)
                throw std::runtime_error("Invalid native command result");
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "Invalid native command result";
        }
    }
    if (failure.empty())
        return result;
    Log::error("GameModule", "native action of " + component.getTypeName() + ": " + failure);
    // The handler may have disabled its own component before it failed.
    if (component.isEnabled())
        component.setEnabled(false);
    return 0;
}

} // namespace

const SVComponentActionsService* Modules::Interactions::actionsApi() { return &kActions; }

const SVComponentActionsService* Modules::Interactions::nativeApi() { return &kNativeActions; }

const void* Modules::Interactions::argumentApi() { return &kArgumentActions; }

const SVComponentActorActionsService* Modules::Interactions::actorApi() { return &kActorActions; }

const SVComponentActionsService* Modules::Interactions::versionedActionsApi(uint32_t version)
{
    return version == 1 ? &kActions : version == 2 ? &kNativeActions : nullptr;
}

const void* Modules::Interactions::actorActions(uint32_t version)
{
    // The two tables have different types, so both are cast to give the conditional one common
    // type.
    return version == 3 ? static_cast<const void*>(&kArgumentActions)
        : version == 4  ? static_cast<const void*>(&kActorActions)
                        : nullptr;
}

int32_t Modules::Interactions::bindAction(uint64_t owner, uint64_t targetHandle, const char* name,
    SVComponentHandle* out, bool native, bool actorActions)
{
    return run<int32_t>(
        0,
        [&] {
            Entity* to = out ? actionTarget(owner, targetHandle, name) : nullptr;
            if (!to)
                return 0;
            const std::string action(name);
            const GameComponent* found = nullptr;
            // The search goes on after a match, because a second component offering the name makes
            // the binding ambiguous and must refuse it.
            for (const auto& component : to->getComponents()) {
                const GameComponent* game = asGameComponent(component.get());
                if (!game || component->isRemovalPending()
                    || !(game->hasAction(action) || (actorActions && game->hasActorAction(action))))
                    continue;
                if (found)
                    return 0;
                found = game;
            }
            if (native) {
                if (const auto entry = Modules::Interactions::nativeAction(to, name)) {
                    if (found)
                        return 0;
                    *out = SVComponentHandle {targetHandle, entry->componentId};
                    return 1;
                }
            }
            if (!found)
                return 0;
            *out = SVComponentHandle {targetHandle, found->getInstanceId()};
            return 1;
        },
        out);
}

int32_t Modules::Interactions::invokeAction(uint64_t owner, const SVComponentHandle& component,
    const char* name, bool native, uint64_t actor, bool actorActions)
{
    return run<int32_t>(0, [&] {
        Entity* to = actionTarget(owner, component.entity, name);
        // The scene is needed both for the actor comparison and for the iteration scope further
        // down.
        if (!to || !to->getScene())
            return 0;
        if (actor != 0) {
            const Entity* by = Modules::Host::writableOwner(actor);
            if (!by || by->getScene() != to->getScene())
                return 0;
        }
        // Looked up by id each time, so a handle kept after its component was removed ends at the
        // final 0.
        for (const auto& candidate : to->getComponents()) {
            if (candidate->getInstanceId() != component.component)
                continue;
            // A game component brackets its action in the scene's iteration itself.
            if (auto* game = asGameComponent(candidate.get())) {
                if (candidate->isRemovalPending())
                    return 0;
                if (actorActions) {
                    const std::string action(name);
                    // A declared actor action wins over a plain action of the same name, even for
                    // actor 0. Only when none is declared does the call fall through to the plain
                    // one.
                    if (game->hasActorAction(action))
                        return game->invokeActorAction(action, actor) ? 1 : 0;
                }
                if (actor != 0)
                    return 0;
                return game->invokeAction(name) ? 1 : 0;
            }
            if (!native)
                return 0;
            const auto entry = Modules::Interactions::nativeAction(to, name);
            // The name is looked up afresh, so a handle is refused once the name belongs to a
            // different component than the one it was bound to.
            if (!entry || entry->componentId != component.component)
                return 0;
            // Entities the action creates or destroys, and removals it asks for, settle when the
            // outermost iteration closes.
            const Scene::IterationScope iteration(*to->getScene());
            return runNative(*candidate, *entry, actor);
        }
        return 0;
    });
}

} // namespace Solvarin
