#pragma once

// The module side of the creature's rules clients. Gameplay may not reach module code itself: the module
// floor installs one `ActorRulesHost` when it loads, and the clients call only through it. Without one
// every client stays unbound and answers its built-in defaults.

#include "Modules/SDK/SolvarinModule.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Solvarin {

class Entity;

/// What the rules clients need of the module host. Scene execution thread only.
class ActorRulesHost {
public:
    virtual ~ActorRulesHost() = default;

    /// True on the scene execution thread.
    virtual bool onOwnerThread() const = 0;
    /// The entity's module entity handle; 0 for null.
    virtual uint64_t handleFor(Entity* entity) const = 0;
    /// The entity behind the handle when module code may change it, else null.
    virtual Entity* resolveWritable(uint64_t handle) const = 0;
    /// The handle resolves to `entity`, whose scene lives and is not torn down, and neither it nor an
    /// ancestor is destroyed or waiting to be.
    virtual bool live(uint64_t handle, const Entity* entity) const = 0;
    /// The project service (identifier, version) of the handle's scene when at least `minimumSize` bytes.
    virtual const void* projectService(uint64_t handle, const std::string& id, uint32_t version,
        uint64_t minimumSize) const = 0;
    /// The host table handed to component rules slots.
    virtual const SVHostAPI* hostTable() const = 0;
    /// The component answers the component-state read with a module instance and no removal pending.
    virtual bool componentUsable(const SVComponentHandle& component) const = 0;
    /// Runs one slot of `table` inside the crash guard: true only when it returned exactly 1. A throw is a
    /// failure; a crash also stops every later call into that table. `io` raises the thread's module
    /// callback depth around the call.
    virtual bool call(const void* table, const std::function<int32_t()>& slot, bool io) = 0;

    /// Installs the module side (null removes it); not owned, must outlive every client call.
    static void install(ActorRulesHost* host);
    /// The installed module side, or null.
    static ActorRulesHost* installed();
};

namespace ActorRules {

/// A client's binding to one project service table.
struct Binding {
    Entity* entity = nullptr;
    uint64_t handle = 0;
    std::string identifier;
    const void* table = nullptr;
    /// Set while a slot runs: a call back into the same client is refused.
    bool busy = false;
    /// Component rules only: the rules component `attach` answered.
    SVComponentHandle component {};
};

/// True when `table` has the version word, a size word of at least `minimumSize` and `minimumSize / 8 - 1`
/// slots after the header, none null.
bool acceptTable(const void* table, uint32_t version, uint64_t minimumSize);

/// Binds or confirms a project-service client (voice rules, hunt rules). `confirmed` is set when the
/// binding already held.
bool bindService(Binding& binding, Entity* entity, const std::string& id, uint64_t minimumSize, bool& confirmed);

/// Binds or confirms a component rules client (locomotion, animation rules): the table, then `attach`
/// inside the guard. `attach` calls the table's first slot; `confirmed` is set when the binding already held.
bool bindComponent(Binding& binding, Entity* entity, const std::string& id, uint64_t minimumSize,
    const std::function<int32_t(const SVHostAPI*, uint64_t, SVComponentHandle*)>& attach, bool& confirmed);

/// The binding's component passes the component-state test.
bool componentValid(const Binding& binding);

/// The invoke guard: refuses off the owner thread, while busy, unbound, when the handle is not live for the
/// bound entity and (component clients) when the component is unusable; otherwise opens a scene iteration,
/// sets busy, runs the slot and ends the iteration. True only when the slot answered exactly 1.
bool invoke(Binding& binding, bool componentClient, const std::function<int32_t()>& slot);

/// Finite, not negative (minus zero accepted) and at most `max`.
bool within(float value, float max);
/// Null, or 1 to 256 bytes that keep at least one letter or digit once normalised.
bool boneName(const char* text);

} // namespace ActorRules
} // namespace Solvarin
