/*
 * Holds ownership on a second thread between constructor and destructor, with two flags under one
 * mutex as the handshake.
 */
#include "Support/ForeignOwnerThread.h"

#include "Modules/Host/ModuleHost.h"

ForeignOwnerThread::ForeignOwnerThread()
    : m_thread([this] {
        Solvarin::ModuleHost::registerOwnerThread();
        std::unique_lock lock(m_mutex);
        m_ready = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_done; });
    })
{
    // The predicate covers both orders: if the thread was ready before this wait began, it returns
    // at once.
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_ready; });
}

ForeignOwnerThread::~ForeignOwnerThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_changed.notify_all();
    m_thread.join();
    // Comes after the join, so this registration is certain to be the last.
    Solvarin::ModuleHost::registerOwnerThread();
}
