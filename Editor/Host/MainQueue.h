#pragma once

#include <cstddef>
#include <functional>

namespace Solvarin {

/// The main queue: where the bridge hands its completions to the application's main thread. Any thread may
/// post; a posted task never runs inside `post`. The applications install a poster backed by their event
/// loop (`QtMainQueue`); until one is installed, and again after it is removed, tasks wait in a manual queue
/// that tests run with `pump` on their own thread, which then stands for the main thread.
class MainQueue {
public:
    /// Hands a task to the main thread; the poster must not run it inline.
    using Poster = std::function<void(std::function<void()>)>;

    MainQueue() = delete;

    /// Queues the task for the main thread, after every task posted before it. Any thread; an empty task
    /// is ignored.
    static void post(std::function<void()> task);
    /// Routes posts through `poster` from now on; tasks still waiting in the manual queue go to it first, in
    /// order. An empty poster brings the manual queue back. Any thread.
    static void install(Poster poster);

    /// Manual queue: runs, on the calling thread, the tasks queued before the call (not those they post);
    /// the count run. Nothing while a poster is installed.
    static size_t pump();
    /// Manual queue: blocks until at least one task waits (returns at once when one does).
    static void waitForTask();
    /// Manual queue: the number of tasks waiting.
    static size_t pendingCount();
    /// Manual queue: drops the waiting tasks without running them; the count dropped.
    static size_t discardPending();
};

} // namespace Solvarin
