/*
 * Decides whether the calling thread counts as the owner, from a per-thread linked list of open
 * scopes and a registered thread id guarded by a mutex. The list belongs to one thread, so walking
 * it needs no lock.
 */
#include "Core/OwnerThread.h"

namespace Solvarin {

namespace {

// Innermost open scope of the calling thread, of any rule.
thread_local const OwnerThread::Scope* t_innermost = nullptr;

} // namespace

OwnerThread::Scope::Scope(const OwnerThread& rule)
    : m_rule(&rule)
    , m_outer(t_innermost)
{
    t_innermost = this;
}

OwnerThread::Scope::~Scope()
{
    // This relies on scopes ending in reverse order; otherwise the list would keep pointing at a
    // destroyed scope.
    t_innermost = m_outer;
}

bool OwnerThread::insideScope() const
{
    for (const Scope* scope = t_innermost; scope; scope = scope->m_outer) {
        if (scope->m_rule == this)
            return true;
    }
    return false;
}

bool OwnerThread::isCurrent() const
{
    if (insideScope())
        return true;
    std::lock_guard lock(m_mutex);
    return m_thread && *m_thread == std::this_thread::get_id();
}

bool OwnerThread::admitsCurrent() const
{
    if (insideScope())
        return true;
    std::lock_guard lock(m_mutex);
    return !m_thread || *m_thread == std::this_thread::get_id();
}

void OwnerThread::registerCurrent()
{
    std::lock_guard lock(m_mutex);
    m_thread = std::this_thread::get_id();
}

bool OwnerThread::claim()
{
    const bool scoped = insideScope();
    const auto self = std::this_thread::get_id();
    std::lock_guard lock(m_mutex);
    // An open scope lets this thread take over another thread's registration.
    if (m_thread && *m_thread != self && !scoped)
        return false;
    m_thread = self;
    return true;
}

} // namespace Solvarin
