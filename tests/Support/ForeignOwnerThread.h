#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

// Another thread registers itself as the module host's owner and stays alive
// for this object's lifetime. On release the calling thread takes ownership
// back: a finished thread's id can be handed to a later thread, so the host is
// left owned by the test's main thread, which outlives every other one.
class ForeignOwnerThread {
public:
    /// Returns once the other thread owns the host.
    ForeignOwnerThread();
    ~ForeignOwnerThread();
    ForeignOwnerThread(const ForeignOwnerThread&) = delete;
    ForeignOwnerThread& operator=(const ForeignOwnerThread&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ready = false;
    bool m_done = false;
    std::thread m_thread;
};
