/*
 * Serves module calls that look for an interactable, rate it, read its prompt and perform it. The
 * last three slots share one path: `checked` turns the caller's context into engine terms,
 * `resolveInteractable` finds the component, the interactable's own code runs inside an
 * `Iteration`, and the world is checked again before an answer is written. The slots depend on no
 * earlier call, since each resolves its handles anew. The state kept between nested calls is the
 * per-thread list of running interactions, which stops one from re-entering itself.
 */
#include "Modules/Services/Interactions/ModuleWorldInteractions.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleOwner.h"
#include "Modules/Services/Physics/ModulePhysicsQueries.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Entity.h"
#include "Gameplay/Quests/Interactable.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Core/Math/Finite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

namespace Solvarin::Modules::Interactions {

namespace {

// Matches no case in `outcomeOf`, so it comes out as status 4; `kNotAvailable` comes out as status
// 1.
constexpr int kNoResult = 17;
constexpr int kNotAvailable = 14;

/// Owner resolution with the writability tests, not editor-only and active in its hierarchy.
Entity* participant(uint64_t handle)
{
    Entity* entity = Modules::Host::writableOwner(handle);
    return entity && entity->isActiveInHierarchy() ? entity : nullptr;
}


/// A slot's checked owner and context: the owner a live participant, the context 40 bytes with the owner as
/// actor, a finite point and a live target in the owner's scene.
struct Call {
    Entity* actor;
    // The handles stay beside the pointers so that `unchanged` can resolve them again; a pointer
    // alone cannot tell that its entity is gone.
    uint64_t owner;
    uint64_t target;
    InteractionContext engine;
};

std::optional<Call> checked(uint64_t owner, const SVInteractionContext* context)
{
    Entity* actor = participant(owner);
    // The size must match exactly, and the context's actor must be the calling owner, so a module
    // cannot pass another entity off as the actor.
    if (!actor || !context || context->size != sizeof(SVInteractionContext) || context->actor != owner
        || !Math::finite(context->point, 3))
        return std::nullopt;
    Entity* target = participant(context->target);
    if (!target || target->getScene() != actor->getScene())
        return std::nullopt;
    InteractionContext engine;
    engine.actor = actor;
    engine.target = target;
    engine.point = {context->point[0], context->point[1], context->point[2]};
    return Call {actor, owner, context->target, engine};
}

/// The interactable behind a handle in the owner's scene, or null; `game` takes it when it is a game
/// component. `entity`, when given, is what `participant(handle.entity)` gave a moment ago.
Interactable* resolveInteractable(
    Entity& owner, const SVComponentHandle& handle, GameComponent** game = nullptr, Entity* entity = nullptr)
{
    if (!entity)
        entity = participant(handle.entity);
    if (!entity || entity->getScene() != owner.getScene() || handle.component == 0)
        return nullptr;
    for (const auto& component : entity->getComponents()) {
        if (component->getInstanceId() != handle.component)
            continue;
        // The id has matched, so a disabled or departing component ends the search; no later one
        // is tried.
        if (!component->isEnabled() || component->isRemovalPending())
            return nullptr;
        if (GameComponent* found = asGameComponent(component.get())) {
            // What `GameModules::interaction(handle)` adds to the tests above, without resolving again.
            if (!found->hasModuleInstance() || found->isInstanceDestroyed() || found->isFaulted()
                || !found->hasInteraction())
                return nullptr;
            // Left untouched for a built-in interactable, so callers start it at null and read
            // null as "not a game component".
            if (game)
                *game = found;
            return found;
        }
        // Null when the id belongs to a built-in component that is not an `Interactable`.
        return dynamic_cast<Interactable*>(component.get());
    }
    return nullptr;
}

/// Checked again after the interactable's code ran, which may have changed the world: owner and target still
/// live participants, the handle still giving the same interactable.
bool unchanged(const Call& call, const SVComponentHandle& handle, const Interactable* interactable)
{
    // The owner is tested first, so `call.actor` is dereferenced only after its handle has
    // resolved again. Comparing pointers also catches a handle that now gives a different
    // interactable.
    return participant(call.owner) && participant(call.target)
        && resolveInteractable(*call.actor, handle) == interactable;
}

/// `unchanged` once the game component's describe found it still the ready interaction under `handle`.
bool stillAfterDescribe(const Call& call, const SVComponentHandle& handle, const GameComponent& game)
{
    const Entity* actor = participant(call.owner);
    // The context's target is resolved again only when it is another entity than the component's
    // own, which the describe has just covered.
    return actor && (call.target == handle.entity || participant(call.target))
        && game.getEntity()->getScene() == actor->getScene();
}

/// A scene iteration for the slot's calls into interactables: what they destroy or remove waits for its end.
struct Iteration {
    explicit Iteration(Scene* scene)
    {
        // A null scene leaves `scope` empty, and no iteration is opened.
        if (scene)
            scope.emplace(*scene);
    }
    std::optional<Scene::IterationScope> scope;
};

// An unknown kind is wanted by nobody, so rating and performing both refuse it without a test of
// their own.
bool wants(Interactable& interactable, uint32_t kind)
{
    if (kind == SV_WORLD_INTERACTION_KIND_MANUAL)
        return interactable.wantsManualInteraction();
    if (kind == SV_WORLD_INTERACTION_KIND_CONTACT)
        return interactable.wantsContactInteraction();
    return false;
}

/// Interactions running on this thread, by component id: one may not re-enter itself.
std::vector<uint64_t>& executing()
{
    // Kept per thread, so an interaction on one thread does not block the same id on another.
    thread_local std::vector<uint64_t> ids;
    return ids;
}

// Lists the id for the lifetime of the object, so it is taken off again even when the interaction
// throws.
struct Executing {
    explicit Executing(uint64_t id) : m_id(id) { executing().push_back(id); }
    ~Executing()
    {
        auto& ids = executing();
        // The search always finds the id: the constructor added it, and `performInteraction` lets
        // no id in twice.
        ids.erase(std::find(ids.begin(), ids.end(), m_id));
    }
    // A copy would erase the same id a second time, when `find` gives `end()` and erasing that is
    // undefined.
    Executing(const Executing&) = delete;
    Executing& operator=(const Executing&) = delete;

private:
    uint64_t m_id;
};

int32_t readInteractionCapsule(uint64_t owner, SVWorldInteractionCapsule* out)
{
    try {
        // Zeroed before the tests, so a refusal leaves zeros and not the caller's old values.
        if (out)
            std::memset(out, 0, sizeof *out);
        Entity* entity = participant(owner);
        if (!entity || !out)
            return 0;
        auto* controller = entity->getComponent<CharacterController>();
        if (!controller || controller->isRemovalPending())
            return 0;
        // Read into locals first, so `out` receives either three finite numbers or none.
        const float values[3] = {controller->radius, controller->height, controller->skinWidth};
        if (!Math::finite(values, 3))
            return 0;
        *out = {values[0], values[1], values[2]};
        return 1;
    } catch (...) {
        return 0;
    }
}

int32_t overlapQuery(
    uint64_t owner, const SVPhysicsQuery* query, SVOverlapHit* hits, size_t capacity, size_t* count)
{
    try {
        if (count)
            *count = 0;
        // A refused owner or a throw answers -1, where the other slots use 0. Otherwise the
        // physics query's own answer is returned unchanged.
        if (!participant(owner))
            return -1;
        static_assert(std::is_same_v<size_t, uint64_t>, "counts cross as 64-bit");
        return ModulePhysicsQueries::overlapInTraversalOrder(owner, query, hits, capacity, count);
    } catch (...) {
        return -1;
    }
}

int32_t findInteractionTarget(uint64_t owner, uint64_t target, SVWorldInteractionTarget* out)
{
    try {
        if (out)
            std::memset(out, 0, sizeof *out);
        Entity* actor = participant(owner);
        Entity* hit = participant(target);
        if (!hit || !out || !actor || actor->getScene() != hit->getScene())
            return 0;
        Iteration iteration(actor->getScene());
        // Starts at the entity that was hit and climbs its parents. If a door's handle is hit and
        // only the door has an interactable, the answer carries the door's handle and position,
        // not those of the part that was hit.
        for (Entity* visited = hit; visited; visited = visited->getParent()) {
            for (const auto& component : visited->getComponents()) {
                if (!component->isEnabled() || component->isRemovalPending())
                    continue;
                auto* game = dynamic_cast<GameComponent*>(component.get());
                const SVComponentHandle handle {handleFor(visited), component->getInstanceId()};
                // A game component that is not ready is passed over and the search goes on, unlike
                // in `resolveInteractable`, where the id has already settled the choice.
                if (game && GameModules::interaction(handle) != game)
                    continue;
                auto* interactable = dynamic_cast<Interactable*>(component.get());
                if (!interactable)
                    continue;
                if (game) {
                    // The caller gives no contact point, so the position of the hit entity stands
                    // in for it. The context names the hit entity as target even when the
                    // component sits on a parent.
                    const Math::Vector3 point = hit->getTransform()->getPosition();
                    SVInteractionContext context {};
                    context.size = sizeof context;
                    context.actor = owner;
                    context.target = target;
                    context.point[0] = point.x;
                    context.point[1] = point.y;
                    context.point[2] = point.z;
                    SVInteractionInfo info {};
                    // Only success matters here: `info` is dropped, and a component that fails to
                    // describe itself gives way to the next candidate.
                    if (!game->describeInteraction(context, info))
                        continue;
                }
                // Zero flags do not disqualify: a candidate that wants neither kind is still the
                // answer and ends the climb.
                const uint32_t flags
                    = (interactable->wantsManualInteraction() ? SV_WORLD_INTERACTION_MANUAL : 0u)
                    | (interactable->wantsContactInteraction() ? SV_WORLD_INTERACTION_CONTACT : 0u)
                    | (interactable->usesHitPointForInteractionFocus() ? SV_WORLD_INTERACTION_HIT_POINT : 0u);
                const float range = interactable->getInteractionRangeOverride();
                const float contactRange = interactable->getContactInteractionRange();
                const Math::Vector3 position = visited->getTransform()->getPosition();
                const float values[3] = {position.x, position.y, position.z};
                // The first candidate answers, also when its numbers are unusable.
                if (!Math::finite(values, 3) || !std::isfinite(range) || !std::isfinite(contactRange))
                    return 0;
                *out = {handleFor(visited), component->getInstanceId(), {position.x, position.y, position.z},
                    flags, range, contactRange};
                return 1;
            }
        }
        return 0;
    } catch (...) {
        if (out)
            std::memset(out, 0, sizeof *out);
        return 0;
    }
}

int32_t rateInteraction(uint64_t owner, SVComponentHandle component, const SVInteractionContext* context,
    uint32_t kind, SVWorldInteractionRating* out)
{
    try {
        if (out)
            std::memset(out, 0, sizeof *out);
        // A null context is handled inside `checked`, which then gives nothing.
        const auto call = checked(owner, context);
        if (!out || !call)
            return 0;
        Iteration iteration(call->actor->getScene());
        GameComponent* game = nullptr;
        // Most often the module rates what it targets: the target's checks are then the entity's.
        Interactable* interactable = resolveInteractable(*call->actor, component, &game,
            component.entity == call->target ? call->engine.target : nullptr);
        // The kind is tested before `canInteract`, so an interactable that does not want this kind
        // is never asked whether it is available.
        if (!interactable || !wants(*interactable, kind))
            return 0;
        if (!game) {
            // Built-in interactables always get the full re-check, since `canInteract` may have
            // changed the world.
            if (!interactable->canInteract(call->engine) || !unchanged(*call, component, interactable))
                return 0;
        } else {
            // The context was checked above in the interactable's scene and its component found ready, so it
            // describes without looking that up again.
            if (!game->canInteractChecked(*context, component))
                return 0;
            // The describe ended by finding the component still the ready interaction of its entity; with a
            // manual answer no module code ran after that, so the owner, the target and the scene are what
            // is left to check again.
            const bool settled = (game->interactionDescription().flags & SV_INTERACTION_MANUAL) != 0;
            // The shorter test is enough only for a settled answer; anything else resolves owner,
            // target and component again.
            if (!(settled ? stillAfterDescribe(*call, component, *game)
                          : unchanged(*call, component, interactable)))
                return 0;
        }
        // Read after the last re-check. NaN or infinity is refused, and `out` then keeps its
        // zeros.
        const float priority = interactable->getInteractionPriority();
        if (!std::isfinite(priority))
            return 0;
        *out = {priority, interactable->prioritizeAimedInteraction() ? 1u : 0u};
        return 1;
    } catch (...) {
        if (out)
            std::memset(out, 0, sizeof *out);
        return 0;
    }
}

// `prompt` must have room for 256 bytes, the most that `copyText` writes. Neither the kind nor
// `canInteract` is asked, so a prompt can be read for an interactable that would refuse to run.
int32_t copyInteractionPrompt(
    uint64_t owner, SVComponentHandle component, const SVInteractionContext* context, char* prompt)
{
    try {
        if (!prompt)
            return 0;
        prompt[0] = '\0';
        const auto call = checked(owner, context);
        if (!call)
            return 0;
        Iteration iteration(call->actor->getScene());
        Interactable* interactable = resolveInteractable(*call->actor, component);
        if (!interactable)
            return 0;
        const std::string text = interactable->getInteractionPrompt(call->engine);
        // The text is held in a local string until this test passes, so a prompt from an
        // interactable that has since gone never reaches the caller.
        if (!unchanged(*call, component, interactable))
            return 0;
        copyText(text, prompt);
        return 1;
    } catch (...) {
        if (prompt)
            prompt[0] = '\0';
        return 0;
    }
}

int32_t performInteraction(uint64_t owner, SVComponentHandle component, const SVInteractionContext* context,
    uint32_t kind, float amount, SVWorldInteractionResult* out)
{
    if (!out)
        return 0;
    std::memset(out, 0, sizeof *out);
    // The same status `outcomeOf` gives an unknown code, so the early returns below need not write
    // `out` again.
    out->status = 4;
    try {
        const auto call = checked(owner, context);
        // `amount` matters only for contact; a manual call may pass any value, since it is never
        // read.
        if (!call || (kind == SV_WORLD_INTERACTION_KIND_CONTACT && !std::isfinite(amount)))
            return 0;
        // Stays at this value when the component does not resolve, does not want the kind or is
        // already running, which the caller sees as status 4 with an empty message.
        int code = kNoResult;
        std::string message;
        bool performed = false;
        {
            // The inner block ends the iteration before the outcome is written, and deferred
            // destruction may then take the interactable. Code and message are therefore copied
            // into locals, and `interactable` must not be used past the block.
            Iteration iteration(call->actor->getScene());
            Interactable* interactable = resolveInteractable(*call->actor, component);
            const auto& running = executing();
            // If interaction A performs A again, its id is already listed and the inner call
            // answers 0; performing B from within A goes through.
            if (interactable && wants(*interactable, kind)
                && std::find(running.begin(), running.end(), component.component) == running.end()) {
                // Listed before `canInteract` runs, so that call cannot start the same interaction
                // either.
                Executing guard(component.component);
                if (interactable->canInteract(call->engine) && unchanged(*call, component, interactable)) {
                    // `wants` has let only the two known kinds through, so anything but manual is
                    // contact here.
                    const InteractionResult result = kind == SV_WORLD_INTERACTION_KIND_MANUAL
                        ? interactable->interact(call->engine)
                        : interactable->contactInteract(call->engine, amount);
                    code = result.kind;
                    message = result.message;
                    performed = true;
                } else {
                    code = kNotAvailable;
                    message = "Interaction is not available";
                }
            }
        }
        const Outcome outcome = outcomeOf(code);
        out->status = outcome.status;
        out->presentation = outcome.presentation;
        copyText(message, out->message);
        // 1 means the interaction ran, not that it succeeded: code 15 returns 1 with status 2,
        // while an unavailable one returns 0 with status 1.
        return performed ? 1 : 0;
    } catch (...) {
        // Wipes a partly written result. A throw answers 0 with status 4 even if the interaction
        // had already begun to act.
        std::memset(out, 0, sizeof *out);
        out->status = 4;
        return 0;
    }
}

} // namespace

// `out` must hold 256 bytes: up to 255 of text and the terminator. Shorter text is copied whole.
void copyText(const std::string& text, char* out)
{
    size_t cut = std::min<size_t>(text.size(), 255);
    // Step back off continuation bytes so the cut falls between characters.
    if (text.size() > 255) {
        // `text[cut]` is the first byte left out. If a two-byte character fills bytes 254 and 255,
        // byte 255 is a continuation, so `cut` drops to 254 and the whole character is left out.
        // The `cut > 0` test stops the loop on text made only of continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
    }
    std::memcpy(out, text.data(), cut);
    out[cut] = '\0';
}

// Splits an engine result code into a status and a presentation number. Codes with status 0 carry
// the presentation, so 6 gives {0, 5} and 10 gives {0, 6}; the others leave it 0. A code with no
// case, such as 5 or 17, falls to status 4.
Outcome outcomeOf(int code)
{
    switch (code) {
    case 0: return {0, 0};
    case 1: return {0, 1};
    case 2: return {0, 2};
    case 3: return {0, 3};
    case 4: return {0, 4};
    case 6: return {0, 5};
    case 10: return {0, 6};
    case 14: return {1, 0};
    case 15: return {2, 0};
    case 16: return {3, 0};
    default: return {4, 0};
    }
}

const SVWorldInteractionsService* worldInteractionsApi()
{
    // The initialisers are positional, so the slots must stay in the order of the struct's
    // members. Static storage keeps the returned pointer valid after the call.
    static constexpr SVWorldInteractionsService table {sizeof(SVWorldInteractionsService), 1,
        &readInteractionCapsule, &overlapQuery, &findInteractionTarget, &rateInteraction,
        &copyInteractionPrompt, &performInteraction};
    return &table;
}

} // namespace Solvarin::Modules::Interactions
