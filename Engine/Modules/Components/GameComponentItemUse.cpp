// Item uses of game components: the module's description of which item it takes, the use itself, the
// cached answers the item-use screen reads, and the "Solvarin.ItemUses" table.
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentCall.h"

#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleActorResolution.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Components/Reflection/ModuleReflection.h"
#include "Modules/Host/ModuleRoleComponent.h"
#include "Modules/Host/ModuleSlot.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <cstring>

namespace Solvarin {
namespace {

constexpr const char* kDescriptionFault = "Item-use description failed";
constexpr const char* kCallbackFault = "Item-use callback failed";
// useItem writes this size and usableContext demands exactly it, so a context of another size is
// refused before its other fields are read.
constexpr uint32_t kContextSize = 40;
// Highest result kind a module may answer: 4 passes and 5 faults the component. It also bounds the
// index into kResultKindCodes in useItem.
constexpr uint32_t kLastItemUseKind = 4;
// Returned by useItem when the use was refused or failed, where no module result exists to
// translate.
constexpr int kNoResult = 17;

using Modules::Host::terminated;

template <size_t N>
std::string textOf(const char (&text)[N])
{
    // strnlen stops at the array's end, so an unterminated array yields N characters instead of a
    // read past it. A char[4] holding 'a', 'b', 0, 'x' gives "ab".
    return std::string(text, strnlen(text, N));
}

// Actor (required) and target (optional) of a context: writable, not editor-only, in `scene`.
bool usableContext(const SVInteractionContext& context, const Entity& entity)
{
    if (context.size != kContextSize || context.actor == 0
        || !Modules::Host::finite({context.point[0], context.point[1], context.point[2]}))
        return false;
    if (!Modules::Host::targetIn(entity, context.actor))
        return false;
    // Zero means no target and is accepted; a target that is named must resolve just as the actor
    // does.
    return context.target == 0 || Modules::Host::targetIn(entity, context.target) != nullptr;
}

// Living: in a scene that is not being torn down, not destroyed, nothing up its parents pending destroy.
bool isLiving(const Entity* entity)
{
    const Scene* scene = entity ? entity->getScene() : nullptr;
    if (!scene || scene->isTearingDown() || entity->isDestroyed())
        return false;
    // The walk starts at the entity's own transform and climbs to the root, because an ancestor
    // awaiting destruction takes its children with it. The check after the loop covers an entity
    // that has no transform.
    for (const Transform* node = entity->getTransform(); node; node = node->getParent()) {
        if (scene->isPendingDestroy(node->getEntity()))
            return false;
    }
    return !scene->isPendingDestroy(entity);
}

} // namespace

bool GameComponent::hasItemUse() const
{
    // Both callbacks are required: executing always describes first, so a type with only one of
    // them offers no item use.
    return hasModuleInstance() && !m_instanceDestroyed && m_type->itemUse.describe
        && m_type->itemUse.execute;
}

GameComponent* GameModules::itemUse(const SVComponentHandle& handle)
{
    GameComponent* game = Modules::Host::roleComponent(handle, true);
    return game && game->hasItemUse() ? game : nullptr;
}

// Asks the module which item it takes and refreshes the cache behind the hint, message and focus
// getters. A false return leaves that cache as it was.
bool GameComponent::describeItemUse(const SVInteractionContext& context, SVItemUseInfo& out)
{
    // Cleared before the first check, so a refused call hands back zeros and not the caller's old
    // contents.
    std::memset(&out, 0, sizeof out);
    Entity* entity = getEntity();
    // m_busy and m_interacting keep a module callback from re-entering its own component. The
    // handle must also lead back to this very object, not merely to some component with an item
    // use.
    if (!hasItemUse() || m_busy || m_interacting || !entity || !entity->getScene()
        || GameModules::itemUse({handleFor(entity), getInstanceId()}) != this
        || !usableContext(context, *entity))
        return false;
    const SceneBracket bracket(*this);
    const SVItemUseDescribeFn describe = m_type->itemUse.describe;
    SVItemUseInfo info {};
    int answer = 0;
    bool polled = false;
    const bool called = bracketedCall(m_busy, kDescriptionFault, false, [&] {
        {
            // Entity handles do not resolve while the module computes its answer.
            const ModuleReflection::ObservationScope observation;
            answer = describe(m_instance, &context, &info);
        }
        // Polled after the observation scope has closed but inside the same guarded call, so a
        // throw from poll is handled like one from describe.
        polled = m_type->descriptor.poll && m_type->descriptor.poll(m_instance) != 0;
    });
    if (!called)
        return false;
    const bool textsEnded = terminated(info.requiredItemId) && terminated(info.fitHint)
        && terminated(info.misfitHint) && terminated(info.emptyMessage) && terminated(info.failureMessage);
    // A polled failure faults whatever the answer was; the contents are judged only when the
    // module answered 1. Flags may hold bit 0 alone: 0 and 1 pass, 2 faults.
    if (polled || (answer == 1 && (info.flags >= 2 || !textsEnded))) {
        fault(kDescriptionFault);
        return false;
    }
    // Another answer is an ordinary refusal, not a fault.
    if (answer != 1)
        return false;
    // A focus elsewhere, or a component the module's answer made unusable, keeps the last cache.
    if ((info.focusEntity != 0 && !Modules::Host::targetIn(*entity, info.focusEntity))
        || GameModules::itemUse({handleFor(entity), getInstanceId()}) != this)
        return false;
    // Written only after the last check, so the getters never see a half-accepted description.
    m_itemUseCache = info;
    m_itemUseId = textOf(info.requiredItemId);
    out = info;
    return true;
}

bool GameComponent::executeItemUse(
    const SVInteractionContext& context, const char* itemId, SVInteractionResult& out)
{
    std::memset(&out, 0, sizeof out);
    Entity* entity = getEntity();
    // The length is bounded without reading beyond 256 bytes: an id of 255 characters passes, one
    // of 256 is refused.
    if (!hasItemUse() || m_busy || m_interacting || !itemId || itemId[0] == '\0'
        || strnlen(itemId, 256) > 255 || !entity || !entity->getScene())
        return false;
    const SceneBracket bracket(*this);
    SVItemUseInfo info {};
    // The module is asked afresh for this context rather than trusting the cache, and bit 0 of the
    // flags must be set for the use to go ahead. A successful description refreshes the cache even
    // if the use then stops here.
    if (!describeItemUse(context, info) || (info.flags & 1u) == 0)
        return false;
    const SVItemUseExecuteFn execute = m_type->itemUse.execute;
    SVInteractionResult result {};
    int answer = 0;
    bool polled = false;
    // No observation scope is opened here, unlike in describeItemUse.
    const bool called = bracketedCall(m_busy, kCallbackFault, false, [&] {
        answer = execute(m_instance, &context, itemId, &result);
        polled = m_type->descriptor.poll && m_type->descriptor.poll(m_instance) != 0;
    });
    if (!called)
        return false;
    if (polled || (answer == 1 && (result.kind > kLastItemUseKind || !terminated(result.message)))) {
        fault(kCallbackFault);
        return false;
    }
    if (answer != 1)
        return false;
    out = result;
    return true;
}

// Reads the last accepted description and runs no module code, so describeItemUse must have
// succeeded first for the text to be current.
std::string GameComponent::getItemUseHint(bool fits) const
{
    return fits ? textOf(m_itemUseCache.fitHint) : textOf(m_itemUseCache.misfitHint);
}

std::string GameComponent::getItemUseEmptyMessage() const
{
    return textOf(m_itemUseCache.emptyMessage);
}

std::string GameComponent::getItemUseFailureMessage() const
{
    return textOf(m_itemUseCache.failureMessage);
}

Entity* GameComponent::getItemUseFocusEntity() const
{
    // No named focus means the component's own entity. A named focus that is no longer living
    // gives null, without falling back to the owner.
    if (m_itemUseCache.focusEntity == 0)
        return getEntity();
    Entity* focus = ModuleHost::resolve(m_itemUseCache.focusEntity);
    return isLiving(focus) ? focus : nullptr;
}

GameComponent::ItemUseResult GameComponent::useItem(
    Entity* actor, Entity* target, const Math::Vector3& point, const std::string& itemId)
{
    SVInteractionContext context {};
    context.size = kContextSize;
    // A null actor becomes handle 0, which usableContext refuses, so the caller gets kNoResult; a
    // null target also becomes 0 but is allowed.
    context.actor = actor ? handleFor(actor) : 0;
    context.target = target ? handleFor(target) : 0;
    context.point[0] = point.x;
    context.point[1] = point.y;
    context.point[2] = point.z;
    SVInteractionResult result {};
    if (!executeItemUse(context, itemId.c_str(), result))
        return {kNoResult, {}};
    // The index is in range because executeItemUse has already refused kinds above
    // kLastItemUseKind.
    return {kResultKindCodes[result.kind], textOf(result.message)};
}

Entity* GameComponent::getItemUseEntity() const
{
    return getEntity();
}

InteractionResult GameComponent::useItem(const InteractionContext& context, const std::string& itemId)
{
    ItemUseResult result = useItem(context.actor, context.target, context.point, itemId);
    return {result.kind, std::move(result.message)};
}

namespace {

// The target of a slot: the owner standing, the target's entity in the owner's scene.
GameComponent* itemUseSlotTarget(uint64_t owner, const SVComponentHandle& target)
{
    Entity* ownerEntity = ModuleHost::resolve(owner);
    if (!isLiving(ownerEntity) || ownerEntity->isEditorOnly())
        return nullptr;
    GameComponent* component = GameModules::itemUse(target);
    return component && component->getEntity()->getScene() == ownerEntity->getScene() ? component : nullptr;
}

int32_t describeItemUseSlot(
    uint64_t owner, SVComponentHandle target, const SVInteractionContext* context, SVItemUseInfo* out)
{
    return Modules::Host::run<int32_t>(
        0,
        [&] {
            // Null pointers are caught before the references are formed; they give 0 like the
            // other refusals.
            GameComponent* component = out && context ? itemUseSlotTarget(owner, target) : nullptr;
            return component && component->describeItemUse(*context, *out) ? 1 : 0;
        },
        out);
}

int32_t executeItemUseSlot(uint64_t owner, SVComponentHandle target, const SVInteractionContext* context,
    const char* itemId, SVInteractionResult* out)
{
    return Modules::Host::run<int32_t>(
        0,
        [&] {
            // itemId is passed on unchecked because executeItemUse itself refuses null and empty
            // ids.
            GameComponent* component = out && context ? itemUseSlotTarget(owner, target) : nullptr;
            return component && component->executeItemUse(*context, itemId, *out) ? 1 : 0;
        },
        out);
}

// Static storage keeps the pointer returned by itemUses valid after the call.
const SVItemUsesService kItemUses {sizeof(SVItemUsesService), 1, describeItemUseSlot, executeItemUseSlot};

} // namespace

const SVItemUsesService* ModuleHost::itemUses()
{
    return &kItemUses;
}

} // namespace Solvarin
