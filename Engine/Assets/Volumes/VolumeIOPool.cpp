/*
 * Shares a few threads among volume assets through one mutex-guarded queue of weak references.
 * `submit` appends an entry and wakes a worker, which takes the front entry under the lock and
 * decodes with the lock released. When a wait ends with nothing queued, the worker instead
 * snapshots the living assets in `m_Known` and offers each a trim. `runOnce` takes the same steps
 * without waiting.
 */
#include "Assets/Volumes/VolumeIOPool.h"

#include "Assets/Volumes/VolumeAsset.h"

namespace Solvarin {
namespace {

constexpr size_t kVolumePoolPruneAbove = 256;

} // namespace

VolumeIOPool& VolumeIOPool::instance()
{
    // If construction throws, the static stays uninitialised and the next call tries again.
    static VolumeIOPool pool;
    return pool;
}

VolumeIOPool::VolumeIOPool(VolumeIOPoolOptions options)
    : m_Options(std::move(options))
{
    try {
        for (int i = 0; i < m_Options.threads; ++i)
            m_Threads.emplace_back([this] { workerLoop(); });
    } catch (...) {
        {
            // A throwing constructor gets no destructor call, and destroying a joinable
            // `std::thread` terminates the process, so the workers already started are stopped and
            // joined here.
            std::lock_guard lock(m_Mutex);
            m_Stopping = true;
        }
        m_Wake.notify_all();
        for (std::thread& thread : m_Threads)
            thread.join();
        throw;
    }
}

VolumeIOPool::~VolumeIOPool()
{
    {
        std::lock_guard lock(m_Mutex);
        m_Stopping = true;
        m_Queue.clear();
    }
    m_Wake.notify_all();
    for (std::thread& thread : m_Threads)
        thread.join();
}

std::chrono::steady_clock::time_point VolumeIOPool::now() const
{
    return m_Options.clock ? m_Options.clock() : std::chrono::steady_clock::now();
}

bool VolumeIOPool::submit(const std::shared_ptr<VolumeAsset>& asset)
{
    {
        std::lock_guard lock(m_Mutex);
        if (m_Queue.size() >= kMaxQueued || m_Stopping || !asset)
            return false;
        // Dead entries are otherwise dropped only by idle passes, which a busy queue can hold off
        // for long.
        if (m_Known.size() > kVolumePoolPruneAbove)
            std::erase_if(m_Known, [](const auto& entry) { return entry.second.expired(); });
        m_Queue.push_back(asset);
        // Assignment also replaces an expired entry when a new asset has been allocated at the
        // same address.
        m_Known[asset.get()] = asset;
    }
    m_Wake.notify_one();
    return true;
}

size_t VolumeIOPool::queued() const
{
    std::lock_guard lock(m_Mutex);
    return m_Queue.size();
}

void VolumeIOPool::collectIdleLocked(std::vector<std::weak_ptr<VolumeAsset>>& idle)
{
    for (auto it = m_Known.begin(); it != m_Known.end();) {
        if (it->second.expired()) {
            it = m_Known.erase(it);
        } else {
            idle.push_back(it->second);
            ++it;
        }
    }
}

void VolumeIOPool::serve(
    std::weak_ptr<VolumeAsset> entry, bool popped, std::vector<std::weak_ptr<VolumeAsset>>& idle)
{
    if (popped) {
        // Holding a reference for the decode keeps an asset released meanwhile alive until it ends.
        if (const std::shared_ptr<VolumeAsset> asset = entry.lock())
            asset->decodeNext();
        return;
    }
    const auto time = now();
    for (const std::weak_ptr<VolumeAsset>& weak : idle) {
        // The temporary reference may turn out to be the last one; the asset is then destroyed on
        // this thread, with the pool's mutex free.
        if (const std::shared_ptr<VolumeAsset> asset = weak.lock())
            asset->trimIfIdle(time, m_Options.idleAfter);
    }
}

bool VolumeIOPool::runOnce()
{
    std::weak_ptr<VolumeAsset> entry;
    std::vector<std::weak_ptr<VolumeAsset>> idle;
    bool popped = false;
    {
        std::lock_guard lock(m_Mutex);
        if (!m_Queue.empty()) {
            entry = std::move(m_Queue.front());
            m_Queue.pop_front();
            popped = true;
        } else {
            collectIdleLocked(idle);
        }
    }
    serve(std::move(entry), popped, idle);
    return popped;
}

void VolumeIOPool::workerLoop()
{
    for (;;) {
        std::weak_ptr<VolumeAsset> entry;
        std::vector<std::weak_ptr<VolumeAsset>> idle;
        bool popped = false;
        {
            std::unique_lock lock(m_Mutex);
            // The wait runs on the real steady clock even when `m_Options.clock` is set; only the
            // ages judged in `serve` follow that clock.
            const auto deadline = std::chrono::steady_clock::now() + m_Options.idleAfter;
            m_Wake.wait_until(lock, deadline, [this] { return m_Stopping || !m_Queue.empty(); });
            // Stopping is checked before the queue, so remaining entries are not decoded.
            if (m_Stopping)
                return;
            if (!m_Queue.empty()) {
                entry = std::move(m_Queue.front());
                m_Queue.pop_front();
                popped = true;
            } else {
                collectIdleLocked(idle);
            }
        }
        serve(std::move(entry), popped, idle);
    }
}

} // namespace Solvarin
