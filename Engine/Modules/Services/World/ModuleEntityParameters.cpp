/*
 * Keeps one process-wide map from entity handle to named entries, where an entry is either a
 * written float or a binding to a component's getter. Binding and writing insert entries; reading
 * looks the entry up, finds its component again and calls the getter at that moment, so bound
 * values are not cached. A live component owns its name against writes, clears and other
 * components, and loses it once it is gone or being removed. Records leave the map when their last
 * name is cleared or when the host forgets the entity or the scene.
 */
#include "Modules/Services/World/ModuleEntityParameters.h"

#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleIdentifiers.h"
#include "Scene/Component.h"
#include "Scene/ComponentParameters.h"
#include "Scene/Entity.h"

#include <cmath>
#include <map>
#include <string>
#include <unordered_map>

namespace Solvarin::ModuleEntityParameters {

namespace {

constexpr size_t kMaxNames = 64;

// Holds one of two forms: a written value without getters, or a binding whose `value` stays 0 and
// is not used.
struct Entry {
    float value = 0.0f;
    /// Instance id of the binding component; 0 for a written value.
    uint64_t provider = 0;
    Getter getter = nullptr;
    NamedGetter namedGetter = nullptr;
    EntityGetter entityGetter = nullptr;

    bool bound() const { return getter || namedGetter || entityGetter; }
};

struct Channels {
    // Only compared in `forgetScene`, never dereferenced.
    Scene* scene = nullptr;
    std::map<std::string, Entry> names;
};
using Registry = std::unordered_map<uint64_t, Channels>;

Registry& channels()
{
    // Built on first use, with the host's forget hooks registered in the same step, so no entry
    // can exist before them. The map is not deleted here, so static destruction at exit does not
    // take it away.
    static auto* registry = [] {
        ModuleHost::setOwnerForget(
            ModuleHost::OwnerForgetStep::EntityParameters, &forgetOwner);
        ModuleHost::setSceneForget(ModuleHost::SceneForgetStep::ParameterChannels,
            [](Scene* scene, uint64_t) { forgetScene(scene); });
        auto* made = new Registry();
        made->max_load_factor(1.0f);
        return made;
    }();
    return *registry;
}

// The host's scene forget and the zone's binder must be in place before the first parameter is.
[[maybe_unused]] const bool s_parametersInstalled = [] {
    channels();
    ComponentParameters::installBinder(
        [](Component* component, const char* name, ComponentParameters::Getter getter) {
            return bindFloat(component, name, getter);
        });
    return true;
}();

/// The entry's binding component on `entity`, when it is still there and not being removed.
Component* provider(const Entity& entity, const Entry& entry)
{
    if (entry.provider == 0 || !entry.bound())
        return nullptr;
    // Searching by id on each use means a destroyed component is simply not found, where a stored
    // pointer would dangle.
    for (const auto& component : entity.getComponents()) {
        if (component->getInstanceId() == entry.provider)
            return component->isRemovalPending() ? nullptr : component.get();
    }
    return nullptr;
}

/// The entity's entry of `name`, or null.
const Entry* find(Entity* entity, const char* name)
{
    if (!entity || !Modules::Host::validActionName(name) || !ModuleHost::onOwnerThread())
        return nullptr;
    const auto found = channels().find(ModuleHost::handle(entity));
    if (found == channels().end())
        return nullptr;
    const auto entry = found->second.names.find(name);
    // The result points into the map, so it must not be used after the entry is erased.
    return entry == found->second.names.end() ? nullptr : &entry->second;
}

/// Binds `bound` (getters only) under `name` for the component.
bool bind(Component* component, const char* name, Entry bound)
{
    if (!component || component->isRemovalPending() || !Modules::Host::validActionName(name)
        || !bound.bound())
        return false;
    if (!ModuleHost::onOwnerThread())
        return false;
    Entity* entity = component->getEntity();
    if (!entity)
        return false;
    const uint64_t handle = ModuleHost::handle(entity);
    if (ModuleHost::resolveWritable(handle) != entity || entity->isEditorOnly())
        return false;
    // The component must really be in the entity's list, since `provider` searches that list later
    // and could not find it otherwise.
    bool attached = false;
    for (const auto& held : entity->getComponents())
        attached = attached || held.get() == component;
    if (!attached)
        return false;
    Registry& registry = channels();
    const auto existing = registry.find(handle);
    const bool present = existing != registry.end() && existing->second.names.count(name) != 0;
    if (present) {
        // The holder is null for a written value and for a binding whose component is gone, so
        // both give way to the new binding. A component may also rebind its own name.
        const Component* holder = provider(*entity, existing->second.names.at(name));
        if (holder && holder != component)
            return false;
    } else if (existing != registry.end() && existing->second.names.size() >= kMaxNames) {
        // Only a new name counts against the limit: with 64 names held, a rebind still works and a
        // 65th name is refused.
        return false;
    }
    // The insert may rehash and invalidate `existing`, which is not used from here on. The checks
    // are all done, so a refused bind leaves no empty record behind.
    Channels& record = registry[handle];
    if (!present || bound.entityGetter)
        record.scene = entity->getScene();
    bound.value = 0.0f;
    bound.provider = component->getInstanceId();
    record.names[name] = bound;
    return true;
}

} // namespace

bool bindNamed(Component* component, const char* name, Getter getter, NamedGetter namedGetter)
{
    return bind(component, name, {0.0f, 0, getter, namedGetter, nullptr});
}

bool bindFloat(Component* component, const char* name, Getter getter)
{
    return bindNamed(component, name, getter, nullptr);
}

bool bindFloat(Component* component, const char* name, NamedGetter namedGetter)
{
    return bindNamed(component, name, nullptr, namedGetter);
}

bool bindEntity(Component* component, const char* name, EntityGetter getter)
{
    return bind(component, name, {0.0f, 0, nullptr, nullptr, getter});
}

bool read(Entity* entity, const char* name, float& out)
{
    out = 0.0f;
    const Entry* entry = find(entity, name);
    if (!entry || entry->entityGetter)
        return false;
    float value = entry->value;
    if (entry->bound()) {
        const Component* component = provider(*entity, *entry);
        // A dead binding is refused; its stored 0 is not offered as a value.
        if (!component)
            return false;
        try {
            value = entry->namedGetter ? entry->namedGetter(component, name) : entry->getter(component);
        } catch (...) {
            return false;
        }
    }
    // Written values were checked on entry, so this catches getters that return NaN or infinity.
    if (!std::isfinite(value))
        return false;
    out = value;
    return true;
}

bool write(Entity* entity, const char* name, float value)
{
    if (!entity || !Modules::Host::validActionName(name) || !std::isfinite(value)
        || !ModuleHost::onOwnerThread())
        return false;
    Registry& registry = channels();
    const uint64_t handle = ModuleHost::handle(entity);
    const auto existing = registry.find(handle);
    if (existing != registry.end()) {
        const auto entry = existing->second.names.find(name);
        if (entry != existing->second.names.end()) {
            // A module cannot overwrite what a live component publishes.
            if (provider(*entity, entry->second))
                return false;
            // Replaces the whole entry, so the getters of a dead component do not stay behind. The
            // number of names does not change, so this path needs no limit test.
            entry->second = {value, 0, nullptr, nullptr, nullptr};
            return true;
        }
        if (existing->second.names.size() >= kMaxNames)
            return false;
    }
    Channels& record = registry[handle];
    record.scene = entity->getScene();
    record.names[name] = {value, 0, nullptr, nullptr, nullptr};
    return true;
}

bool clear(Entity* entity, const char* name)
{
    const Entry* entry = find(entity, name);
    if (!entry || provider(*entity, *entry))
        return false;
    // `find` has succeeded, so the record exists. Erasing the name ends the life of `entry`, which
    // is not used again.
    const auto record = channels().find(ModuleHost::handle(entity));
    record->second.names.erase(name);
    if (record->second.names.empty())
        channels().erase(record);
    return true;
}

bool readEntity(Entity* entity, const char* name, uint64_t& handle)
{
    handle = 0;
    const Entry* entry = find(entity, name);
    if (!entry || !entry->entityGetter)
        return false;
    const Component* component = provider(*entity, *entry);
    if (!component)
        return false;
    Entity* named = nullptr;
    try {
        named = entry->entityGetter(component);
    } catch (...) {
        return false;
    }
    // Naming no entity is a valid answer: true, with the handle left at 0.
    if (!named)
        return true;
    const uint64_t found = ModuleHost::handle(named);
    if (ModuleHost::resolveWritable(found) != named || named->isEditorOnly()
        || named->getScene() != entity->getScene())
        return false;
    handle = found;
    return true;
}

void forgetOwner(uint64_t handle)
{
    channels().erase(handle);
}

void forgetScene(Scene* scene)
{
    // Without this test, null would match records made while their entity had no scene.
    if (!scene)
        return;
    Registry& registry = channels();
    // `erase` returns the iterator after the removed record, so the loop advances by hand only
    // when it keeps one.
    for (auto it = registry.begin(); it != registry.end();)
        it = it->second.scene == scene ? registry.erase(it) : std::next(it);
}

} // namespace Solvarin::ModuleEntityParameters
