/*
 * Answers the creature rules' questions about handles, entities and components from the module
 * host, and runs their calls into module tables. A table whose call raises a crash error is
 * remembered by address; from then on projectService hides it and call refuses it.
 */
#include "Modules/Services/Actors/ModuleActorRules.h"

#include "Gameplay/Creatures/ActorRulesHost.h"

#include "Modules/Host/ModuleCall.h"
#include "Modules/Services/World/ModuleComponents.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <set>

namespace Solvarin {
namespace {

class ModuleActorRulesHost final : public ActorRulesHost {
public:
    bool onOwnerThread() const override { return ModuleHost::onOwnerThread(); }
    uint64_t handleFor(Entity* entity) const override { return entity ? Solvarin::handleFor(entity) : 0; }
    Entity* resolveWritable(uint64_t handle) const override { return ModuleHost::resolveWritable(handle); }

    bool live(uint64_t handle, const Entity* entity) const override
    {
        // The handle must still lead to the very entity the caller holds, so one that now resolves
        // elsewhere counts as not live.
        Entity* resolved = handle ? ModuleHost::resolve(handle) : nullptr;
        if (!resolved || resolved != entity || resolved->isDestroyed())
            return false;
        Scene* scene = resolved->getScene();
        if (!scene || scene->isTearingDown())
            return false;
        // The walk starts at the entity's own transform and climbs to the root, so a pending
        // destruction of an ancestor also ends it.
        for (const Transform* t = resolved->getTransform(); t; t = t->getParent()) {
            if (t->getEntity() && scene->isPendingDestroy(t->getEntity()))
                return false;
        }
        return true;
    }

    const void* projectService(
        uint64_t handle, const std::string& id, uint32_t version, uint64_t minimumSize) const override
    {
        const void* table = ModuleHost::projectService(handle, id.c_str(), version, minimumSize);
        return table && m_crashed.count(table) == 0 ? table : nullptr;
    }

    const SVHostAPI* hostTable() const override { return ModuleHost::gameHostAPI(); }

    bool componentUsable(const SVComponentHandle& component) const override
    {
        SVGameComponentState state {};
        return ModuleComponents::api()->readComponentState(component, &state) == 1
            && state.placeholder == 0 && state.removalPending == 0;
    }

    bool call(const void* table, const std::function<int32_t()>& slot, bool io) override
    {
        if (m_crashed.count(table))
            return false;
        // Module handles do not resolve while the module answers a policy.
        int& depth = ModuleHost::reflectionIoDepth();
        // The matching decrement stands after the handlers, which swallow the exception, so a
        // throwing slot still reaches it.
        if (io)
            ++depth;
        int32_t result = 0;
        try {
            result = Modules::Host::query("actor rules", slot);
        } catch (const ModuleCrashError&) {
            m_crashed.insert(table);
            result = 0;
        } catch (...) {
            result = 0;
        }
        if (io)
            --depth;
        // Only exactly 1 is a yes: a slot answering 2 or -1 counts as a refusal, like one that
        // threw.
        return result == 1;
    }

private:
    std::set<const void*> m_crashed;
};

// Must stand before the installer below: statics of one file are initialized in order, and the
// installer hands out this object's address.
ModuleActorRulesHost s_rules;

[[maybe_unused]] const bool s_actorRulesInstalled = [] {
    ActorRulesHost::install(&s_rules);
    return true;
}();

} // namespace

ActorRulesHost& Modules::Actors::actorRulesHost() { return s_rules; }
} // namespace Solvarin
