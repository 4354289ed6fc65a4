#pragma once

#include <mutex>
#include <optional>
#include <thread>

namespace Solvarin {

/// A thread rule for state that answers on one thread only: the caller is on
/// the owner thread when it is inside one of this rule's `Scope`s or is the
/// registered thread. Thread-safe; the registered thread is kept until
/// replaced.
class OwnerThread {
public:
    /// Marks the calling thread as the owner thread for the scope's lifetime.
    /// Takes no lock; scopes nest and end in reverse order on their thread.
    class Scope {
    public:
        explicit Scope(const OwnerThread& rule);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        friend class OwnerThread;
        const OwnerThread* m_rule;
        const Scope* m_outer;
    };

    OwnerThread() = default;
    OwnerThread(const OwnerThread&) = delete;
    OwnerThread& operator=(const OwnerThread&) = delete;

    /// True while a `Scope` of this rule is open on the calling thread.
    bool insideScope() const;
    /// True inside a `Scope` or on the registered thread.
    bool isCurrent() const;
    /// `isCurrent`, or no thread is registered yet.
    bool admitsCurrent() const;
    /// Registers the calling thread, replacing any other.
    void registerCurrent();
    /// Registers the calling thread unless another thread is registered and
    /// no `Scope` is open here; false (nothing changed) in that case.
    bool claim();

private:
    mutable std::mutex m_mutex;
    std::optional<std::thread::id> m_thread;
};

} // namespace Solvarin
