/*
 * Stands in for the installed ActorRulesHost during its lifetime and puts the earlier host back
 * when destroyed, so nested fakes must go away in reverse order. Tests publish table pointers
 * under an id and version, clients fetch them through projectService, and call runs the slot a
 * client hands over. Handles are plain entity addresses.
 */
#pragma once

// A module side for the rules clients that serves tables from a map and counts every call.

#include "Gameplay/Creatures/ActorRulesHost.h"
#include "Scene/Entity.h"

#include <map>
#include <string>
#include <utility>

namespace Solvarin::Testing {

class FakeActorRulesHost : public ActorRulesHost {
public:
    FakeActorRulesHost()
        : m_previous(ActorRulesHost::installed())
    {
        ActorRulesHost::install(this);
    }
    ~FakeActorRulesHost() override { ActorRulesHost::install(m_previous); }

    // Only the pointer is kept, so the table must outlive its use. Publishing the same id and
    // version again replaces the entry.
    void publish(const std::string& id, uint32_t version, const void* table) { services[{id, version}] = table; }

    bool onOwnerThread() const override { return owner; }
    uint64_t handleFor(Entity* entity) const override { return reinterpret_cast<uintptr_t>(entity); }
    Entity* resolveWritable(uint64_t handle) const override { return reinterpret_cast<Entity*>(handle); }
    bool live(uint64_t handle, const Entity* entity) const override
    {
        // The entity is dereferenced only after the handle proved non-zero and equal to it, so a
        // null entity is never touched.
        return handle && reinterpret_cast<const Entity*>(handle) == entity && !entity->isDestroyed() && !dead;
    }
    const void* projectService(uint64_t, const std::string& id, uint32_t version, uint64_t minimumSize) const override
    {
        ++lookups;
        const auto it = services.find({id, version});
        if (it == services.end())
            return nullptr;
        // Each table must begin with a header whose size covers what the client asks for.
        return static_cast<const SVServiceTableHeader*>(it->second)->size >= minimumSize ? it->second : nullptr;
    }
    const SVHostAPI* hostTable() const override { return nullptr; }
    bool componentUsable(const SVComponentHandle& component) const override
    {
        return usable && component.component != 0;
    }
    bool call(const void*, const std::function<int32_t()>& slot, bool io) override
    {
        ++calls;
        lastIo = io;
        try {
            // Only a result of exactly 1 counts as success.
            return slot() == 1;
        } catch (...) {
            return false;
        }
    }

    std::map<std::pair<std::string, uint32_t>, const void*> services;
    bool owner = true;
    bool usable = true;
    bool dead = false;
    mutable int lookups = 0;
    int calls = 0;
    bool lastIo = false;

private:
    ActorRulesHost* m_previous;
};

} // namespace Solvarin::Testing
