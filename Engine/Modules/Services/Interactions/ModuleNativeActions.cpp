/*
 * Keeps a table of callbacks keyed by entity handle and action name. `bind` fills it after
 * checking the component, its entity and the handle; `nativeAction` hands out copies, and
 * `forgetNativeActions` drops an owner's whole entry. Each stored action carries the instance id
 * of its component, and look-ups test that id against the entity's current components, so a
 * binding stops answering once its component goes.
 */
#include "Modules/Services/Interactions/ModuleNativeActions.h"

#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleIdentifiers.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Services/Interactions/ModuleActions.h"
#include "Scene/Component.h"
#include "Scene/Entity.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Solvarin {

namespace {

// Counted after stale bindings are dropped, and not applied to a rebind.
constexpr size_t kMaxNamesPerEntity = 64;

using NameMap = std::map<std::string, Modules::Interactions::NativeAction, std::less<>>;

// Process-wide; the lock covers look-ups and edits only, never a handler call.
struct NativeRegistry {
    std::mutex mutex;
    std::unordered_map<uint64_t, NameMap> entities;
};

NativeRegistry& nativeRegistry()
{
    // Never deleted, so a call during static destruction still finds a working mutex and map.
    static auto* instance = new NativeRegistry();
    return *instance;
}

// The entity's component with that instance id when it is not pending removal; else null.
const Component* liveEntityComponent(const Entity& entity, uint64_t id)
{
    for (const auto& component : entity.getComponents()) {
        if (component->getInstanceId() == id)
            return component->isRemovalPending() ? nullptr : component.get();
    }
    return nullptr;
}

bool bind(Component* component, const char* name, Modules::Interactions::NativeAction action)
{
    try {
        if (!component || !Modules::Host::validActionName(name) || !ModuleHost::onOwnerThread()
            || component->isRemovalPending() || dynamic_cast<GameComponent*>(component))
            return false;
        Entity* entity = component->getEntity();
        if (!entity || entity->isDestroyed() || entity->isEditorOnly())
            return false;
        // `getEntity` alone is not enough: `liveEntityComponent` searches this list, so a binding
        // whose component is missing from it would be stale from the start.
        const auto& components = entity->getComponents();
        if (std::none_of(components.begin(), components.end(),
                [&](const auto& candidate) { return candidate.get() == component; }))
            return false;
        // The handle becomes the table key, so it must lead back to this same entity; 0 is refused
        // as a key.
        const uint64_t handle = ModuleHost::handle(entity);
        if (handle == 0 || ModuleHost::resolveWritable(handle) != entity)
            return false;
        action.componentId = component->getInstanceId();
        auto& native = nativeRegistry();
        std::lock_guard lock(native.mutex);
        NameMap& names = native.entities[handle];
        // Runs before the name look-up, so a removed component neither blocks a name nor uses up
        // the limit: with 64 names, 2 of them stale, 62 remain and a new one fits.
        std::erase_if(names,
            [&](const auto& entry) { return !liveEntityComponent(*entity, entry.second.componentId); });
        const auto existing = names.find(name);
        // Ahead of the limit test, so the holder can still swap its handler when 64 names are
        // bound.
        if (existing != names.end()) {
            if (existing->second.componentId != action.componentId)
                return false;
            existing->second = std::move(action);
            return true;
        }
        if (names.size() >= kMaxNamesPerEntity)
            return false;
        names.emplace(name, std::move(action));
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

bool Modules::Interactions::bindNativeAction(Component* component, const char* name, NativeHandler handler)
{
    if (!handler)
        return false;
    // The 0 is a placeholder; `bind` writes the component's instance id over it.
    return bind(component, name, NativeAction {0, std::move(handler), {}});
}

bool Modules::Interactions::bindNativeAction(
    Component* component, const char* name, NativeHandlerWithArgument handler)
{
    if (!handler)
        return false;
    return bind(component, name, NativeAction {0, {}, std::move(handler)});
}

std::optional<Modules::Interactions::NativeAction> Modules::Interactions::nativeAction(
    Entity* entity, const char* name)
{
    if (!entity || !name)
        return std::nullopt;
    const uint64_t handle = ModuleHost::handle(entity);
    auto& native = nativeRegistry();
    std::lock_guard lock(native.mutex);
    const auto names = native.entities.find(handle);
    if (names == native.entities.end())
        return std::nullopt;
    const auto found = names->second.find(std::string_view(name));
    // A stale binding is only hidden here; the next `bind` that reaches this entity's names erases
    // it.
    if (found == names->second.end() || !liveEntityComponent(*entity, found->second.componentId))
        return std::nullopt;
    // Copied under the lock, so the caller can run the handler after the lock is gone, even if the
    // entry is replaced or erased meanwhile.
    return found->second;
}

void Modules::Interactions::forgetNativeActions(uint64_t owner)
{
    auto& native = nativeRegistry();
    std::lock_guard lock(native.mutex);
    native.entities.erase(owner);
}

namespace {

// Installed as this code loads, before any module entity handle is retired.
[[maybe_unused]] const bool s_nativeActionsForgetInstalled = [] {
    ModuleHost::setOwnerForget(
        ModuleHost::OwnerForgetStep::NativeActions, &Modules::Interactions::forgetNativeActions);
    return true;
}();

} // namespace

} // namespace Solvarin
