/*
 * Runs a module component's interactions: each question or action goes to a callback in the
 * component's type, and the answer is checked before it is handed on. A description passes through
 * describeReady, which validates the record and keeps it in m_interactionCache; the prompt,
 * priority, focus and range getters then read that cache without calling the module. Execute and
 * contact interactions describe first and go on only when the fresh description says available.
 * m_interacting is raised during the describe, execute and contact callbacks, so none of them can
 * re-enter the same component. Per-scene handle lists feed the service table's listing.
 */
#include "Modules/Components/GameComponentCall.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Components/Reflection/ModuleReflection.h"
#include "Modules/Host/ModuleRoleComponent.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Solvarin {

namespace {

using Describe = int (*)(void*, const SVInteractionContext*, SVInteractionInfo*);
using Execute = int (*)(void*, const SVInteractionContext*, SVInteractionResult*);

// The describe and contact texts serve twice: as the label of a call that throws and as the fault
// reason for an answer that fails validation.
constexpr const char* kDescribeFailed = "Interaction description callback failed";
constexpr const char* kExecuteFailed = "Interaction execute callback failed";
constexpr const char* kContactFailed = "Contact interaction callback failed";

// Kinds 0 to 4 need nothing extra; executeInteraction accepts 5 to 9 only from a component that
// has the matching capability.
constexpr uint32_t kMaxKind = 9;
// Contact results stop at 4, which also keeps the index into kResultKindCodes in contactInteract
// within 0 to 4.
constexpr uint32_t kMaxContactKind = 4;
// 63 allows the six lowest bits; a record with bit 64 set is refused as a whole.
constexpr uint32_t kMaxFlags = 63;
constexpr float kMaxRange = 1'000'000.0f;

/// The scenes' interaction lists, in creation order. Scene execution thread only, so no lock.
std::unordered_map<const Scene*, std::vector<SVComponentHandle>>& interactionLists()
{
    // The scene pointer is only a lookup key here and is not dereferenced through the map. An
    // entry exists from the first enlisted handle until delistInteraction removes the last one.
    static std::unordered_map<const Scene*, std::vector<SVComponentHandle>> lists;
    return lists;
}

using Modules::Host::terminated;

using Modules::Host::within;

// Checks the whole record, even fields whose flag is not set: a bad rangeOverride fails the
// description although SV_INTERACTION_RANGE_OVERRIDE is absent. The prompt must have its
// terminator inside the array.
bool validDescription(const SVInteractionInfo& info)
{
    return info.flags <= kMaxFlags && std::isfinite(info.anchor[0]) && std::isfinite(info.anchor[1])
        && std::isfinite(info.anchor[2]) && std::isfinite(info.priority)
        && within(info.rangeOverride, 0.0f, kMaxRange) && within(info.progress, 0.0f, 1.0f)
        && terminated(info.prompt);
}

/// Copies a checked description into the cache up to its prompt's terminator: every reader of the cache stops
/// there, and the full record is five cache lines cold in each of many components.
void storeDescription(SVInteractionInfo& cache, const SVInteractionInfo& info)
{
    // For the prompt "Open" this copies everything before the prompt plus 5 bytes. Bytes behind
    // the terminator keep older text, so the cached prompt must be read as a string and not
    // compared as a full array.
    const size_t prompt = strnlen(info.prompt, sizeof info.prompt);
    std::memcpy(&cache, &info, offsetof(SVInteractionInfo, prompt) + std::min(prompt + 1, sizeof info.prompt));
}

// All of the given bits must be set: asked for available and manual together, a record with only
// one of them gives false.
bool has(const SVInteractionInfo& info, uint32_t bits)
{
    return (info.flags & bits) == bits;
}

/// A living entity (not destroyed, not waiting for destruction, its scene not torn down) that is not
/// editor-only; null otherwise.
Entity* livingEntity(uint64_t handle)
{
    Entity* entity = ModuleHost::resolveWritable(handle);
    return entity && !entity->isEditorOnly() ? entity : nullptr;
}

/// The context names entities of `scene` only and a finite point.
bool validContext(const SVInteractionContext& context, const Scene* scene)
{
    // The size must match exactly, so a caller built against a record of another size is refused
    // before its handles are read.
    if (context.size != sizeof(SVInteractionContext) || !std::isfinite(context.point[0])
        || !std::isfinite(context.point[1]) || !std::isfinite(context.point[2]))
        return false;
    // Handle 0 means "no entity" and passes, which lets primeInteraction describe without an actor
    // or target.
    for (const uint64_t handle : {context.actor, context.target}) {
        if (handle == 0)
            continue;
        const Entity* entity = livingEntity(handle);
        if (!entity || entity->getScene() != scene)
            return false;
    }
    return true;
}

InteractionResult answer(int code, const char* message)
{
    return InteractionResult {code, message};
}

/// Raises a flag for the span of one module callback; cleared also when the call unwinds.
class FlagScope {
public:
    explicit FlagScope(bool& flag)
        : m_flag(flag)
    {
        // The flag is set to true and later to false, not restored to its earlier value, so scopes
        // on one flag must not nest. interactionCallable keeps that rule by refusing while
        // m_interacting is up.
        m_flag = true;
    }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
};

} // namespace

// Both callbacks are required, so a type that offers only one counts as having no interaction. The
// instance is tested first, and the type is read only once there is one.
bool GameComponent::hasInteraction() const
{
    return m_instance && !m_instanceDestroyed && m_type->interaction.describe && m_type->interaction.execute;
}

bool GameComponent::hasReadable() const
{
    return m_instance && !m_instanceDestroyed && m_type->readable.describe && m_type->readable.read;
}

bool GameComponent::hasBoard() const
{
    return m_instance && !m_instanceDestroyed && m_type->board.describe && m_type->board.place;
}

bool GameComponent::hasInstrument() const
{
    const auto& entry = m_type ? m_type->instrument : SVInstrumentCapability {};
    return m_instance && !m_instanceDestroyed && entry.describe && entry.note && entry.end;
}

bool GameComponent::capabilityBusy() const
{
    return m_busy || m_collectibleBusy;
}

// The common gate before a module callback: it needs the owner thread, a live and unfaulted
// instance, no interaction or other capability call in progress, and an entity in a scene. Callers
// may use getEntity() and its scene without a null check once this returns true.
bool GameComponent::interactionCallable() const
{
    const Entity* entity = getEntity();
    return ModuleHost::onOwnerThread() && hasInteraction() && !m_faulted && !m_interacting
        && !capabilityBusy() && entity && entity->getScene();
}

// Runs the callback and then the type's poll inside one guarded call. False means the guarded call
// failed; true with a nonzero polled means the callback returned but the module reported trouble,
// so callers must test both.
template <class F>
bool GameComponent::interactionCall(const char* threw, int& polled, F&& call)
{
    const auto poll = m_type->descriptor.poll;
    polled = 0;
    return guardedAs(threw, [&] {
        call();
        polled = poll ? poll(m_instance) : 0;
    });
}

// Turns engine pointers into handles for the module. A null actor or target becomes 0, which
// validContext reads as absent.
SVInteractionContext GameComponent::interactionContext(const InteractionContext& context)
{
    SVInteractionContext out {};
    out.size = sizeof(SVInteractionContext);
    out.actor = context.actor ? ModuleHost::handle(context.actor) : 0;
    out.target = context.target ? ModuleHost::handle(context.target) : 0;
    out.point[0] = context.point.x;
    out.point[1] = context.point.y;
    out.point[2] = context.point.z;
    return out;
}

// The checked way in: out is cleared first, so a refusal leaves an empty record. Only after the
// registry lookup and the context check does describeReady call the module.
bool GameComponent::describeInteraction(const SVInteractionContext& context, SVInteractionInfo& out)
{
    out = SVInteractionInfo {};
    if (!interactionCallable())
        return false;
    Entity* entity = getEntity();
    const SVComponentHandle self {ModuleHost::handle(entity), getInstanceId()};
    if (GameModules::interaction(self) != this || !validContext(context, entity->getScene()))
        return false;
    return describeReady(context, self, &out);
}

// Expects interactionCallable and the context checks to have been done by the caller. The module
// writes into a local record, and only a valid one reaches the cache and out; out may be null when
// the cache is enough.
bool GameComponent::describeReady(
    const SVInteractionContext& context, const SVComponentHandle& self, SVInteractionInfo* out)
{
    SceneBracket bracket(*this);
    FlagScope interacting(m_interacting);
    const auto describe = reinterpret_cast<Describe>(m_type->interaction.describe);
    SVInteractionInfo local {};
    int answered = 0;
    int polled = 0;
    if (!interactionCall(
            kDescribeFailed, polled, [&] { answered = describe(m_instance, &context, &local); })) {
        m_interactionCache = SVInteractionInfo {};
        return false;
    }
    if (polled != 0) {
        fault("Game interaction description faulted");
        return false;
    }
    // An answer other than 1 is a plain refusal: no fault is raised and the cache keeps the last
    // accepted description.
    if (answered != 1)
        return false;
    if (!validDescription(local)) {
        fault(kDescribeFailed);
        m_interactionCache = SVInteractionInfo {};
        return false;
    }
    // The callback may have disabled or removed its own component.
    if (GameModules::interaction(self) != this)
        return false;
    storeDescription(m_interactionCache, local);
    if (out)
        *out = local;
    return true;
}

// Describes again before executing, so an earlier description cannot authorise the action. Both
// available and manual are required; a component that works by contact alone is refused here. The
// result is copied to out only after every check has passed.
bool GameComponent::executeInteraction(const SVInteractionContext& context, SVInteractionResult& out)
{
    out = SVInteractionResult {};
    if (!interactionCallable())
        return false;
    SceneBracket bracket(*this);
    SVInteractionInfo info {};
    if (!describeInteraction(context, info) || !has(info, SV_INTERACTION_AVAILABLE | SV_INTERACTION_MANUAL))
        return false;
    // Raised only now, because describeInteraction above needs the flag down to pass
    // interactionCallable and clears its own scope on return.
    FlagScope interacting(m_interacting);
    const auto execute = reinterpret_cast<Execute>(m_type->interaction.execute);
    SVInteractionResult local {};
    int answered = 0;
    int polled = 0;
    if (!interactionCall(kExecuteFailed, polled, [&] { answered = execute(m_instance, &context, &local); }))
        return false;
    if (polled != 0) {
        fault("Game interaction execute faulted");
        return false;
    }
    if (answered != 1)
        return false;
    // A kind that promises a follow-up is valid only if the component can deliver it: kind 6
    // without readable callbacks faults the component, while kind 2 needs no capability.
    const bool capable = local.kind <= 4 || (local.kind == 5 && hasItemUse())
        || (local.kind == 6 && hasReadable()) || (local.kind == 7 && hasBoard())
        || (local.kind == 8 && hasInstrument()) || (local.kind == 9 && hasCollectible());
    if (local.kind > kMaxKind || !capable || !terminated(local.message)) {
        fault(kExecuteFailed);
        return false;
    }
    out = local;
    return true;
}

// Available alone is not enough: the interaction must also be manual or have a contact range above
// zero.
bool GameComponent::canInteract(const InteractionContext& context)
{
    SVInteractionInfo info {};
    if (!describeInteraction(interactionContext(context), info) || !has(info, SV_INTERACTION_AVAILABLE))
        return false;
    return has(info, SV_INTERACTION_MANUAL) || getContactInteractionRange() > 0.0f;
}

// Skips the handle lookup and validContext that describeInteraction makes, so the caller must have
// checked both context and self. It reads flags from the cache to avoid copying the record out.
bool GameComponent::canInteractChecked(const SVInteractionContext& context, const SVComponentHandle& self)
{
    // A description that passed is the cache's.
    if (!interactionCallable() || !describeReady(context, self, nullptr)
        || !has(m_interactionCache, SV_INTERACTION_AVAILABLE))
        return false;
    return has(m_interactionCache, SV_INTERACTION_MANUAL) || getContactInteractionRange() > 0.0f;
}

std::string GameComponent::getInteractionPrompt(const InteractionContext&)
{
    return std::string(
        m_interactionCache.prompt, strnlen(m_interactionCache.prompt, sizeof m_interactionCache.prompt));
}

InteractionResult GameComponent::interact(const InteractionContext& context)
{
    SVInteractionResult result {};
    if (!executeInteraction(interactionContext(context), result))
        return {};
    // Item uses, readables and instruments are described afresh: the answer stands only while they still
    // offer it.
    switch (result.kind) {
    case 5: {
        auto use = std::make_unique<SVItemUseInfo>();
        if (!describeItemUse(interactionContext(context), *use) || (use->flags & 1u) == 0)
            return {};
        return answer(4, result.message);
    }
    case 6: {
        auto readable = std::make_unique<SVReadableInfo>();
        if (!describeReadable(*readable) || readable->id[0] == '\0' || readable->title[0] == '\0')
            return {};
        // Bit 2 of the readable's flags picks the code: flags 3 gives code 2, flags 1 gives code
        // 3.
        return answer((readable->flags & 2u) != 0 ? 2 : 3, result.message);
    }
    case 8: {
        auto instrument = std::make_unique<SVInstrumentInfo>();
        if (!describeInstrument(*instrument) || instrument->sampleRoot[0] == '\0')
            return {};
        return answer(10, result.message);
    }
    case 7:
        return answer(6, result.message);
    case 9:
        return answer(1, result.message);
    default:
        // Only kinds 0 to 4 get here, since executeInteraction rejects kinds above 9 and 5 to 9
        // have their own cases; the table index relies on that.
        return answer(kResultKindCodes[result.kind], result.message);
    }
}

bool GameComponent::wantsManualInteraction() const
{
    return has(m_interactionCache, SV_INTERACTION_MANUAL);
}

float GameComponent::getInteractionPriority() const
{
    return m_interactionCache.priority;
}

bool GameComponent::usesHitPointForInteractionFocus() const
{
    return has(m_interactionCache, SV_INTERACTION_HIT_POINT_FOCUS);
}

bool GameComponent::prioritizeAimedInteraction() const
{
    return has(m_interactionCache, SV_INTERACTION_PRIORITIZE_AIMED);
}

float GameComponent::getInteractionRangeOverride() const
{
    return has(m_interactionCache, SV_INTERACTION_RANGE_OVERRIDE) ? m_interactionCache.rangeOverride : 0.0f;
}

// Asks the module on each call and caches nothing. Zero stands for every refusal, so callers test
// for a value above zero.
float GameComponent::getContactInteractionRange()
{
    if (!interactionCallable() || !m_type->contactInteraction.range
        || GameModules::interaction({ModuleHost::handle(getEntity()), getInstanceId()}) != this)
        return 0.0f;
    const SVContactRangeFn range = m_type->contactInteraction.range;
    float value = 0.0f;
    try {
        // The module cannot reach entities from here: handles do not resolve while it answers.
        ModuleReflection::ObservationScope observing;
        Modules::Host::component(
            m_type->library.get(), m_type->typeId.c_str(), [&] { value = range(m_instance); });
    } catch (const ModuleCrashError& crash) {
        libraryCrashed(crash.what());
        return 0.0f;
    } catch (...) {
        // A throwing range only means no contact interaction; it is not a fault.
        return 0.0f;
    }
    return within(value, 0.0f, kMaxRange) ? value : 0.0f;
}

bool GameComponent::wantsContactInteraction()
{
    return getContactInteractionRange() > 0.0f;
}

InteractionResult GameComponent::contactInteract(const InteractionContext& context, float value)
{
    // Written as a negated comparison so that a NaN range would be refused as well.
    if (!std::isfinite(value) || !(getContactInteractionRange() > 0.0f))
        return {};
    SceneBracket bracket(*this);
    const SVInteractionContext moduleContext = interactionContext(context);
    SVInteractionInfo info {};
    if (!describeInteraction(moduleContext, info) || !has(info, SV_INTERACTION_AVAILABLE))
        return {};
    FlagScope interacting(m_interacting);
    const SVContactInteractFn contact = m_type->contactInteraction.interact;
    SVInteractionResult local {};
    int answered = 0;
    int polled = 0;
    const auto call = [&] { answered = contact(m_instance, &moduleContext, &local, value); };
    if (!interactionCall(kContactFailed, polled, call))
        return {};
    // The result is inspected only when the callback answered 1. A refusal may leave anything in
    // local without faulting the component.
    if (polled != 0 || (answered == 1 && (local.kind > kMaxContactKind || !terminated(local.message)))) {
        fault(kContactFailed);
        return {};
    }
    if (answered != 1)
        return {};
    return answer(kResultKindCodes[local.kind], local.message);
}

// Adding is idempotent: a component whose id is already listed keeps its place and is not added
// twice.
void GameComponent::enlistInteraction()
{
    Entity* entity = getEntity();
    Scene* scene = entity ? entity->getScene() : nullptr;
    if (!hasInteraction() || !scene)
        return;
    auto& list = interactionLists()[scene];
    const uint64_t id = getInstanceId();
    if (std::none_of(
            list.begin(), list.end(), [id](const SVComponentHandle& h) { return h.component == id; }))
        list.push_back(SVComponentHandle {ModuleHost::handle(entity), id});
}

// Finds the list through the entity's current scene, so it has to run while the entity still
// belongs to the scene it was enlisted in.
void GameComponent::delistInteraction()
{
    Entity* entity = getEntity();
    const Scene* scene = entity ? entity->getScene() : nullptr;
    auto& lists = interactionLists();
    const auto it = scene ? lists.find(scene) : lists.end();
    if (it == lists.end())
        return;
    const uint64_t id = getInstanceId();
    std::erase_if(it->second, [id](const SVComponentHandle& h) { return h.component == id; });
    if (it->second.empty())
        lists.erase(it);
}

// Describes once with no actor, no target and the origin as point, so the cached getters can have
// values before the first real query. The result is ignored because a refusal is acceptable here.
void GameComponent::primeInteraction()
{
    if (!hasInteraction())
        return;
    SVInteractionContext zero {};
    zero.size = sizeof(SVInteractionContext);
    SVInteractionInfo info {};
    describeInteraction(zero, info);
}

GameComponent* GameModules::interaction(const SVComponentHandle& handle)
{
    GameComponent* game = Modules::Host::roleComponent(handle, true);
    return game && !game->isFaulted() && game->hasInteraction() ? game : nullptr;
}

std::vector<SVComponentHandle> GameModules::interactionList(const Scene* scene)
{
    const auto& lists = interactionLists();
    const auto it = scene ? lists.find(scene) : lists.end();
    // Returns a copy, so a caller can go through it while components enlist or delist.
    return it == lists.end() ? std::vector<SVComponentHandle> {} : it->second;
}

namespace {

/// The owner a service slot acts for: living and not editor-only.
Entity* slotOwner(uint64_t owner)
{
    return livingEntity(owner);
}

/// The ready interaction of `target` in the owner's scene, or null.
GameComponent* interactionSlotTarget(uint64_t owner, const SVComponentHandle& target)
{
    // The owner must be living and in the same scene as the target; a component in another scene
    // is treated as not found.
    const Entity* by = slotOwner(owner);
    GameComponent* game = by ? GameModules::interaction(target) : nullptr;
    return game && game->getEntity()->getScene() == by->getScene() ? game : nullptr;
}

// Returns 1 on success, 0 when the buffer is too small and -1 on bad arguments or an exception.
// Handles that are not ready are left out of both the list and the count.
int32_t listInteractions(uint64_t owner, SVComponentHandle* out, uint64_t capacity, uint64_t* count)
{
    if (count)
        *count = 0;
    try {
        const Entity* by = slotOwner(owner);
        if (!by || !count || (!out && capacity != 0))
            return -1;
        std::vector<SVComponentHandle> ready;
        for (const SVComponentHandle& handle : GameModules::interactionList(by->getScene())) {
            if (GameModules::interaction(handle))
                ready.push_back(handle);
        }
        *count = ready.size();
        if (!out)
            return 1;
        // With 3 ready handles and room for 2, count is 3, nothing is written and the answer is 0,
        // so the caller can retry with a larger buffer. A null out with capacity 0 asks for the
        // count only.
        if (capacity < ready.size())
            return 0;
        std::copy(ready.begin(), ready.end(), out);
        return 1;
    } catch (...) {
        *count = 0;
        return -1;
    }
}

/// A describe or execute slot: the output zeroed when given, then `Member` on the target's component.
template <class Out, bool (GameComponent::*Member)(const SVInteractionContext&, Out&)>
int32_t targetSlot(uint64_t owner, SVComponentHandle target, const SVInteractionContext* context, Out* out)
{
    // Cleared before the owner and target are checked, so a refused call does not leave the
    // caller's old data in place.
    if (out)
        *out = Out {};
    try {
        GameComponent* game = out && context ? interactionSlotTarget(owner, target) : nullptr;
        return game && (game->*Member)(*context, *out) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

} // namespace

const SVInteractionsService* ModuleHost::interactions()
{
    static const SVInteractionsService table {sizeof(SVInteractionsService), 1, listInteractions,
        targetSlot<SVInteractionInfo, &GameComponent::describeInteraction>,
        targetSlot<SVInteractionResult, &GameComponent::executeInteraction>};
    return &table;
}

} // namespace Solvarin
