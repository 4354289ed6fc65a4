#include "Physics/PhysicsWorld.h"

namespace Solvarin {

PhysicsWorld::PhysicsWorld(Scene* scene, ContactDelivery deliver)
    : m_scene(scene)
    , m_deliver(deliver)
{
}

PhysicsWorld::~PhysicsWorld()
{
    shutdown();
}

bool PhysicsWorld::initialize()
{
    m_initialized = true;
    m_accumulator = 0.0f;
    return true;
}

void PhysicsWorld::shutdown()
{
    m_pendingRebuild.clear();
    m_ragdolls.clear();
    m_contactEvents.clear();
    m_initialized = false;
}

void PhysicsWorld::queueBodyRebuild(UUID entity)
{
    m_pendingRebuild.insert(entity);
}

void PhysicsWorld::flushPending()
{
    if (!m_initialized)
        return;
    m_pendingRebuild.clear();
}

void PhysicsWorld::syncEditorBodies()
{
}

void PhysicsWorld::update(float dt, bool simulate)
{
    if (!m_initialized)
        return;
    flushPending();
    if (!simulate) {
        syncEditorBodies();
        return;
    }
    m_accumulator += dt;
    int steps = 0;
    // A small tolerance so a call with exactly one step of time runs that step.
    while (m_accumulator >= m_fixedTimeStep * 0.999f && steps < 4) {
        m_accumulator -= m_fixedTimeStep;
        ++steps;
        ++m_stepCount;
    }
    if (m_accumulator < 0.0f)
        m_accumulator = 0.0f;
    dispatchContactEvents();
}

uint64_t PhysicsWorld::addRagdoll(const Entity* owner)
{
    const uint64_t id = m_nextRagdollId++;
    m_ragdolls.emplace(id, owner);
    return id;
}

void PhysicsWorld::destroyRagdoll(uint64_t id)
{
    m_ragdolls.erase(id);
}

std::vector<uint64_t> PhysicsWorld::ragdollsOf(const Entity* owner) const
{
    std::vector<uint64_t> ids;
    for (const auto& [id, entity] : m_ragdolls) {
        if (entity == owner)
            ids.push_back(id);
    }
    return ids;
}

void PhysicsWorld::recordContactEvent(UUID receiver, ContactHook hook, const PhysicsContact& contact)
{
    m_contactEvents.push_back({receiver, hook, contact});
}

void PhysicsWorld::dispatchContactEvents()
{
    if (m_contactEvents.empty() || !m_scene || !m_deliver)
        return;
    std::vector<ContactEvent> events;
    events.swap(m_contactEvents);
    m_deliver(*m_scene, events);
}

} // namespace Solvarin
