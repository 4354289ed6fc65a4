/*
 * Holds completions in one mutex-guarded queue until the scene thread drains it. `submit` appends,
 * `process` reports success to everything queued, and `shutdown` reports failure and refuses more
 * until `start`.
 */
#include "Modules/ModuleSaves.h"

#include <deque>
#include <mutex>
#include <utility>

namespace Solvarin {
namespace {

struct SaveQueue {
    std::mutex mutex;
    std::deque<ModuleSaves::Completion> pending;
    bool stopped = false;
};

SaveQueue& saveQueue()
{
    static SaveQueue* queue = new SaveQueue();
    return *queue;
}

} // namespace

bool ModuleSaves::submit(Completion completion)
{
    auto& q = saveQueue();
    std::lock_guard lock(q.mutex);
    if (q.stopped || !completion)
        return false;
    q.pending.push_back(std::move(completion));
    return true;
}

void ModuleSaves::process()
{
    // Swapping takes the whole batch at once, so a job submitted by a completion waits for the
    // next `process` call.
    std::deque<Completion> ready;
    {
        auto& q = saveQueue();
        std::lock_guard lock(q.mutex);
        ready.swap(q.pending);
    }
    // Outside the lock: a completion may submit the next job.
    for (auto& completion : ready)
        completion(true, {});
}

void ModuleSaves::shutdown()
{
    std::deque<Completion> failed;
    {
        auto& q = saveQueue();
        std::lock_guard lock(q.mutex);
        // Set under the same lock as the swap, so no job can slip in between and be left without
        // an answer.
        q.stopped = true;
        failed.swap(q.pending);
    }
    for (auto& completion : failed)
        completion(false, "Save service stopped");
}

void ModuleSaves::start()
{
    auto& q = saveQueue();
    std::lock_guard lock(q.mutex);
    q.stopped = false;
}

size_t ModuleSaves::pendingCount()
{
    auto& q = saveQueue();
    std::lock_guard lock(q.mutex);
    return q.pending.size();
}

} // namespace Solvarin
