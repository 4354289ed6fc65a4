// Gameplay visibility inputs: boolean fields of module components the host writes once a frame with
// whether gameplay UI may show in the component's scene.

#include "UI/ModuleServices/ModuleUI.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Services/World/ModuleComponents.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleOwner.h"
#include "Modules/Host/ModuleSlot.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "UI/ModuleServices/ModuleUIState.h"

#include <limits>

namespace Solvarin {

using Modules::Host::run;
using namespace ModuleUIState;

namespace {

// Counts registrations of all owners together, since the map is shared by the whole process.
constexpr size_t kMaxInputs = 256;
// Length without the terminator; notifyVisibilityInputs sizes its buffer one byte larger.
constexpr size_t kMaxFieldBytes = 128;

// The owner's live module component of that id, holding its instance; null otherwise.
GameComponent* liveComponent(Entity* entity, uint64_t componentId)
{
    if (!entity || componentId == 0)
        return nullptr;
    for (const auto& component : entity->getComponents()) {
        if (component && component->getInstanceId() == componentId) {
            auto* game = dynamic_cast<GameComponent*>(component.get());
            // The search ends at the first matching id, so a component of another type, one
            // without a module instance or one about to be removed gives null.
            return game && game->moduleInstance() && !game->isRemovalPending() ? game : nullptr;
        }
    }
    return nullptr;
}

// Whether a registration is gone: owner refused or editor-only, component no longer there.
bool stale(uint64_t owner, uint64_t componentId)
{
    return !liveComponent(Modules::Host::writableOwner(owner), componentId);
}

int32_t bindVisibilityInput(uint64_t owner, SVComponentHandle component, const char* field)
{
    return run<int32_t>(0, [&]() -> int32_t {
        std::string_view name;
        // The handle must point at a component on the owner's own entity; a module can't register
        // fields on another entity through its owner.
        if (component.entity != owner || !Modules::Host::boundedText(field, kMaxFieldBytes, name) || name.empty())
            return 0;
        GameComponent* game = liveComponent(Modules::Host::writableOwner(owner), component.component);
        if (!game || !game->transientBoolean(std::string(name).c_str()))
            return 0;
        // Dead registrations go first, so they don't use up places under the limit.
        pruneVisibilityInputs();
        State& s = state();
        const auto key = std::make_pair(owner, component.component);
        // At 256 entries a component that is already registered may still bind again, since its
        // entry is replaced, but a new one is refused.
        if (!s.visibilityInputs.count(key) && s.visibilityInputs.size() >= kMaxInputs)
            return 0;
        // Sequence numbers must keep rising, because notifyVisibilityInputs uses them to tell old
        // entries from new.
        if (s.sequence == std::numeric_limits<uint64_t>::max())
            return 0;
        // The key is owner and component, so each component has one field; a second bind replaces
        // the name and counts as a new registration.
        s.visibilityInputs[key] = VisibilityInput {std::string(name), ++s.sequence};
        return 1;
    });
}

int32_t unbindVisibilityInput(uint64_t owner, SVComponentHandle component)
{
    return run<int32_t>(0, [&]() -> int32_t {
        if (component.entity != owner || component.component == 0 || !Modules::Host::writableOwner(owner))
            return 0;
        // Returns 0 as well when nothing was registered for the component.
        return state().visibilityInputs.erase({owner, component.component}) ? 1 : 0;
    });
}

int32_t readGameplayVisibility(uint64_t owner, int32_t* visible)
{
    return run<int32_t>(0, [&]() -> int32_t {
        // Cleared before the owner is checked, so a refused call leaves 0 rather than an old
        // value.
        if (visible)
            *visible = 0;
        Entity* entity = visible ? Modules::Host::writableOwner(owner) : nullptr;
        if (!entity)
            return 0;
        *visible = gameplayVisibleFor(entity) ? 1 : 0;
        return 1;
    });
}

} // namespace

namespace ModuleUIState {

void pruneVisibilityInputs()
{
    auto& inputs = state().visibilityInputs;
    // erase returns the next entry, so the iterator moves on by itself only when the entry is
    // kept.
    for (auto it = inputs.begin(); it != inputs.end();) {
        if (stale(it->first.first, it->first.second))
            it = inputs.erase(it);
        else
            ++it;
    }
}

void notifyVisibilityInputs()
{
    State& s = state();
    // Writing a field can run module code; a nested call made from there returns at once instead
    // of starting a second pass.
    if (s.notifying)
        return;
    s.notifying = true;
    struct Clear {
        bool& flag;
        // Resets the flag however the function is left, so a later frame is not locked out.
        ~Clear() { flag = false; }
    } clear {s.notifying};
    // Entries bound during this pass get higher numbers and wait for the next one. If the pass
    // starts at 7, a bind made in a callback gets 8, and 8 <= 7 fails.
    const uint64_t lastSequence = s.sequence;
    const SVComponentsService* components = ModuleComponents::api();
    auto it = s.visibilityInputs.begin();
    while (it != s.visibilityInputs.end()) {
        const auto key = it->first;
        // Key, name and sequence are copied out, because the write may erase this entry and
        // invalidate the iterator. string::copy adds no terminator; the zeroed extra byte supplies
        // it.
        char field[kMaxFieldBytes + 1] = {};
        it->second.field.copy(field, kMaxFieldBytes);
        const uint64_t sequence = it->second.sequence;
        Entity* entity = Modules::Host::writableOwner(key.first);
        GameComponent* game = liveComponent(entity, key.second);
        if (!game) {
            // A component that is disabled, not started or inactive is skipped but keeps its
            // registration, unlike a dead one, which is erased above.
            s.visibilityInputs.erase(it);
        } else if (sequence <= lastSequence && game->isEnabled() && game->isStarted() && entity->isActiveInHierarchy()
            && entity->getScene()) {
            SVValue value {};
            value.kind = 1;
            value.integer = gameplayVisibleFor(entity) ? 1 : 0;
            // Changes the module asks for during the write wait until the scene's iteration ends.
            Scene::IterationScope iteration(*entity->getScene());
            components->writeComponentValue({key.first, key.second}, field, &value);
        }
        // Callbacks may add or remove entries: continue after the key just handled.
        it = s.visibilityInputs.upper_bound(key);
    }
}

void forgetVisibilityInputs(uint64_t owner)
{
    auto& inputs = state().visibilityInputs;
    // Keys sort by owner, then component, so the range from component 0 to the maximum covers
    // everything the owner registered.
    inputs.erase(inputs.lower_bound({owner, 0}), inputs.upper_bound({owner, std::numeric_limits<uint64_t>::max()}));
}

} // namespace ModuleUIState

const SVGameplayVisibilityService* ModuleUI::gameplayVisibility()
{
    static const SVGameplayVisibilityService table {
        sizeof(SVGameplayVisibilityService), 1, bindVisibilityInput, unbindVisibilityInput, readGameplayVisibility};
    return &table;
}

} // namespace Solvarin
