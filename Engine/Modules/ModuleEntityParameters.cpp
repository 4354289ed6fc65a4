/*
 * Holds a registry of named float channels per entity handle, each answered by a getter bound to
 * one component. bindNamed stores the component's instance id, not its pointer, and read searches
 * the entity for that id each time, so a removed component makes the read fail instead of leaving
 * a dangling pointer. The registry has no lock; bindNamed and read refuse calls off the owner
 * thread.
 */
#include "Modules/ModuleEntityParameters.h"

#include "Modules/ModuleHost.h"
#include "Scene/Component.h"
#include "Scene/Entity.h"

#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

namespace Solvarin::ModuleEntityParameters {

namespace {

constexpr size_t kMaxNames = 64;
constexpr size_t kMaxNameBytes = 96;

struct Entry {
    float value = 0.0f;
    uint64_t provider = 0;
    Getter getter = nullptr;
    NamedGetter namedGetter = nullptr;
};
using Channels = std::map<std::string, Entry>;

std::unordered_map<uint64_t, Channels>& channels()
{
    // Runs once, on first use, and hooks forgetOwner into ModuleHost before any channel can exist.
    // The map is never deleted, so it stays usable during static destruction at exit.
    static auto* registry = [] {
        ModuleHost::addOwnerForget(&forgetOwner);
        return new std::unordered_map<uint64_t, Channels>();
    }();
    return *registry;
}

bool validName(const char* name)
{
    if (!name)
        return false;
    // Looks at 97 bytes at most, enough to tell a 96-byte name from one that is too long.
    const size_t length = strnlen(name, kMaxNameBytes + 1);
    if (length == 0 || length > kMaxNameBytes)
        return false;
    for (size_t i = 0; i < length; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.'
                || c == '_' || c == '-'))
            return false;
    }
    return true;
}

/// The entry's binding component on `entity`, when it is still there and not being removed.
Component* provider(Entity& entity, const Entry& entry)
{
    if (entry.provider == 0 || (!entry.getter && !entry.namedGetter))
        return nullptr;
    for (const auto& component : entity.getComponents()) {
        if (component->getInstanceId() == entry.provider)
            return component->isRemovalPending() ? nullptr : component.get();
    }
    return nullptr;
}

} // namespace

bool bindNamed(Component* component, const char* name, Getter getter, NamedGetter namedGetter)
{
    if (!component || component->isRemovalPending() || !validName(name) || (!getter && !namedGetter))
        return false;
    if (!ModuleHost::onOwnerThread())
        return false;
    Entity* entity = component->getEntity();
    if (!entity)
        return false;
    const uint64_t handle = ModuleHost::handle(entity);
    // The handle must resolve back to this very entity, since it becomes the registry key.
    if (ModuleHost::resolveWritable(handle) != entity || entity->isEditorOnly())
        return false;
    bool attached = false;
    for (const auto& held : entity->getComponents())
        attached = attached || held.get() == component;
    if (!attached)
        return false;
    Channels& names = channels()[handle];
    const auto it = names.find(name);
    if (it != names.end()) {
        // The holder may rebind its own name, and a name whose holder is gone or being removed can
        // be taken over. Only a different live holder blocks it.
        const Component* holder = provider(*entity, it->second);
        if (holder && holder != component)
            return false;
    } else if (names.size() >= kMaxNames) {
        return false;
    }
    // Replaces the whole entry, so no getter of an earlier binding survives.
    names[name] = {0.0f, component->getInstanceId(), getter, namedGetter};
    return true;
}

bool read(Entity* entity, const char* name, float& out)
{
    // Cleared first, so each early return below leaves 0.
    out = 0.0f;
    if (!entity || !validName(name) || !ModuleHost::onOwnerThread())
        return false;
    const auto found = channels().find(ModuleHost::handle(entity));
    if (found == channels().end())
        return false;
    const auto entry = found->second.find(name);
    if (entry == found->second.end())
        return false;
    if (!entry->second.getter && !entry->second.namedGetter) {
        out = entry->second.value;
        return true;
    }
    const Component* component = provider(*entity, entry->second);
    if (!component)
        return false;
    try {
        // With both getters set, the named one is used. It receives the name, so one function can
        // serve several channels.
        out = entry->second.namedGetter ? entry->second.namedGetter(component, name)
                                        : entry->second.getter(component);
    } catch (...) {
        out = 0.0f;
        return false;
    }
    return true;
}

void forgetOwner(uint64_t handle)
{
    channels().erase(handle);
}

} // namespace Solvarin::ModuleEntityParameters
