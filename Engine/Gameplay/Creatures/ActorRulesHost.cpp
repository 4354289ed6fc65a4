/*
 * Connects rules clients to module tables through one installed host pointer. Binding first tries
 * to confirm what the binding already holds; otherwise it clears the table, looks the service up
 * again and stores it only once its header and slots pass. Component clients then attach through
 * the same guarded call that later slot calls use. The busy flag in the binding ties these steps
 * together, since neither binding nor invoking proceeds while a slot runs.
 */
#include "Gameplay/Creatures/ActorRulesHost.h"

#include "Gameplay/Shared/GameplayMath.h"

#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <cctype>
#include <cmath>
#include <cstring>

namespace Solvarin {
namespace {

ActorRulesHost* s_host = nullptr;

} // namespace

void ActorRulesHost::install(ActorRulesHost* host) { s_host = host; }

ActorRulesHost* ActorRulesHost::installed() { return s_host; }

namespace ActorRules {

bool acceptTable(const void* table, uint32_t version, uint64_t minimumSize)
{
    if (!table)
        return false;
    const auto* header = static_cast<const SVServiceTableHeader*>(table);
    // The declared size is checked before any slot is read, so the loop below stays inside what
    // the table claims to hold.
    if (header->version != version || header->size < minimumSize)
        return false;
    const auto* slots = reinterpret_cast<const SVModuleFn*>(static_cast<const char*>(table) + 8);
    // The first 8 bytes are the header, so a minimum of 32 gives 32 / 8 = 4 words and checks slots
    // 0 to 2. Adding to i rather than subtracting from the quotient avoids unsigned wraparound for
    // minimums below 8.
    for (uint64_t i = 0; i + 1 < minimumSize / 8; ++i) {
        if (!slots[i])
            return false;
    }
    return true;
}

bool bindService(Binding& binding, Entity* entity, const std::string& id, uint64_t minimumSize, bool& confirmed)
{
    confirmed = false;
    ActorRulesHost* host = ActorRulesHost::installed();
    if (!host || !host->onOwnerThread() || binding.busy)
        return false;
    // Matching pointers are not enough: the stored handle must still resolve to this entity, or
    // the binding is rebuilt.
    if (binding.table && entity && entity == binding.entity && id == binding.identifier
        && host->resolveWritable(binding.handle) == entity) {
        confirmed = true;
        return true;
    }
    binding.entity = entity;
    binding.identifier = id;
    // With the table cleared first, any failure below leaves the client unbound, and the next call
    // tries again.
    binding.table = nullptr;
    binding.handle = entity ? host->handleFor(entity) : 0;
    if (!entity || id.empty() || !host->live(binding.handle, entity))
        return false;
    const void* table = host->projectService(binding.handle, id, 1, minimumSize);
    if (!acceptTable(table, 1, minimumSize))
        return false;
    binding.table = table;
    return true;
}

bool componentValid(const Binding& binding)
{
    ActorRulesHost* host = ActorRulesHost::installed();
    return host && binding.table && binding.component.component != 0 && host->componentUsable(binding.component);
}

bool bindComponent(Binding& binding, Entity* entity, const std::string& id, uint64_t minimumSize,
    const std::function<int32_t(const SVHostAPI*, uint64_t, SVComponentHandle*)>& attach, bool& confirmed)
{
    confirmed = false;
    ActorRulesHost* host = ActorRulesHost::installed();
    if (!host || !host->onOwnerThread() || binding.busy)
        return false;
    if (binding.table && binding.component.component != 0 && entity && entity == binding.entity
        && id == binding.identifier && host->resolveWritable(binding.handle) == entity && componentValid(binding)) {
        confirmed = true;
        return true;
    }
    binding.entity = entity;
    binding.identifier = id;
    binding.table = nullptr;
    binding.component = {};
    binding.handle = entity ? host->handleFor(entity) : 0;
    if (!entity || id.empty())
        return false;
    const void* table = host->projectService(binding.handle, id, 1, minimumSize);
    if (!acceptTable(table, 1, minimumSize))
        return false;
    // The table must be stored before attaching, because invoke refuses a binding without one.
    binding.table = table;
    SVComponentHandle component {};
    const SVHostAPI* api = host->hostTable();
    const uint64_t handle = binding.handle;
    // Passes false for componentClient, as no component exists yet to be tested.
    const bool attached = invoke(binding, false, [&] { return attach(api, handle, &component); });
    // An answer of 1 is not sufficient; the component must also belong to the bound entity and
    // have a nonzero id.
    if (!attached || component.entity != binding.handle || component.component == 0)
        return false;
    binding.component = component;
    return componentValid(binding);
}

bool invoke(Binding& binding, bool componentClient, const std::function<int32_t()>& slot)
{
    ActorRulesHost* host = ActorRulesHost::installed();
    if (!host || !host->onOwnerThread() || binding.busy || !binding.table || !binding.handle || !binding.entity)
        return false;
    if (componentClient && binding.component.component == 0)
        return false;
    if (!host->live(binding.handle, binding.entity))
        return false;
    if (componentClient && !host->componentUsable(binding.component))
        return false;
    Scene* scene = binding.entity->getScene();
    if (!scene)
        return false;
    // Destruction the module asks for waits until the slot returned.
    Scene::IterationScope iteration(*scene);
    binding.busy = true;
    bool ok = false;
    try {
        ok = host->call(binding.table, slot, false);
    } catch (...) {
        ok = false;
    }
    // Reached after a throw too, since the catch above swallows it; otherwise the client would
    // stay refused for good.
    binding.busy = false;
    return ok;
}

bool within(float value, float max) { return Solvarin::within(value, 0.0f, max); }

bool boneName(const char* text)
{
    if (!text)
        return true;
    // Reading stops at 257 bytes, enough to tell a 256-byte name, which passes, from a longer one,
    // even without a terminator.
    const size_t length = strnlen(text, 257);
    if (length == 0 || length > 256)
        return false;
    // One letter or digit is enough: "L_1" passes and "__" does not. The cast keeps negative char
    // values out of isalnum, where they are undefined.
    for (size_t i = 0; i < length; ++i) {
        if (std::isalnum(static_cast<unsigned char>(text[i])))
            return true;
    }
    return false;
}

} // namespace ActorRules
} // namespace Solvarin
