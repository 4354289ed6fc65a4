/*
 * Issues component ids and carries out the enable, hold and removal rules. Instance ids and type
 * ids come from separate process-wide counters, so the two may hold equal numbers. Holds go
 * through setEnabled, so the hooks and the frame-state version follow them as they do a direct
 * change.
 */
#include "Scene/Component.h"

#include "Scene/Entity.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace Solvarin {

std::atomic<uint64_t> Component::s_frameStateVersion {0};

namespace {
std::atomic<uint64_t> s_nextFastTypeId {0};
}

uint64_t AllocateComponentInstanceId()
{
    static std::atomic<uint64_t> next {1};
    return next.fetch_add(1);
}

uint64_t AllocateComponentFastTypeId()
{
    return s_nextFastTypeId.fetch_add(1);
}

uint64_t ResolveComponentFastTypeId(const std::type_info& type)
{
    // Never destroyed: a scene that the process's exit destroys (a host that ends without destroying the
    // runtime) still looks its components up after this function's statics would be gone.
    static std::mutex* const mutex = new std::mutex;
    static auto* const ids = [] {
        auto* map = new std::unordered_map<std::string, uint64_t>;
        map->max_load_factor(1.0f);
        return map;
    }();
    std::lock_guard lock(*mutex);
    // Keyed by the name's text, so distinct type_info objects with equal names share one id.
    const std::string key = type.name();
    if (auto it = ids->find(key); it != ids->end())
        return it->second;
    const uint64_t id = AllocateComponentFastTypeId();
    ids->emplace(key, id);
    return id;
}

Component::Component()
    : m_instanceId(AllocateComponentInstanceId())
{
}

Component::~Component() = default;

void Component::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    // Stored before the hooks run, so they already see the new state.
    m_enabled = enabled;
    bumpFrameStateVersion();
    if (enabled) {
        if (m_entity && !m_started)
            m_entity->markNeedsStart();
        OnEnable();
    } else {
        OnDisable();
    }
}

void Component::holdDisabled()
{
    if (m_heldEnabled < 0)
        m_heldEnabled = m_enabled ? 1 : 0;
    setEnabled(false);
}

void Component::releaseHold()
{
    if (m_heldEnabled < 0)
        return;
    const bool enabled = m_heldEnabled == 1;
    // Cleared before setEnabled, so a hold taken inside a hook records a fresh flag.
    m_heldEnabled = -1;
    setEnabled(enabled);
}

bool Component::takesPart() const
{
    if (!m_enabled)
        return false;
    if (m_removalPending && m_entity && m_entity->getScene())
        return false;
    return true;
}

} // namespace Solvarin
