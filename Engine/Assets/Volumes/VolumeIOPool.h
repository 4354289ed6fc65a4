#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace Solvarin {

class VolumeAsset;

/// How a `VolumeIOPool` runs; the defaults are those of `instance()`.
struct VolumeIOPoolOptions {
    /// Worker threads; 0 makes a pool that only `runOnce` drives (tests).
    int threads = 2;
    /// How long a worker waits for work before its idle pass, and how old an asset's last request must be
    /// for that pass to release its frames.
    std::chrono::steady_clock::duration idleAfter = std::chrono::seconds(3);
    /// The clock of request times and idle passes; empty uses the steady clock.
    std::function<std::chrono::steady_clock::time_point()> clock;
};

/// The process-wide pool of volume decode threads. An asset with frames pending submits itself; a worker
/// decodes exactly one frame of it (`VolumeAsset::decodeNext`), and the asset submits itself again while
/// frames remain, so several assets are served in turn. After a quiet spell the workers release the frames
/// of assets nobody asked for lately. Lock order: an asset's mutex before the pool's; workers never hold the
/// pool's mutex while decoding or locking an asset.
class VolumeIOPool {
public:
    /// Entries the queue holds at most.
    static constexpr size_t kMaxQueued = 64;

    /// The one pool of the process, created on first use with two threads; joined at process exit. Throws
    /// the platform's error when a thread cannot be started (and then no pool exists).
    static VolumeIOPool& instance();

    /// Starts `options.threads` workers; throws when one cannot be started (those started are joined).
    explicit VolumeIOPool(VolumeIOPoolOptions options = {});
    /// Refuses new work, empties the queue and joins the workers (one inside a decode finishes it first).
    ~VolumeIOPool();
    VolumeIOPool(const VolumeIOPool&) = delete;
    VolumeIOPool& operator=(const VolumeIOPool&) = delete;

    /// Queues `asset` for one frame's decode; false when the queue holds 64 entries or the pool is stopping
    /// (the asset then submits again on its next request). Called with the asset's mutex held.
    bool submit(const std::shared_ptr<VolumeAsset>& asset);

    /// The pool's clock.
    std::chrono::steady_clock::time_point now() const;
    /// One pass of the worker loop on the calling thread, for pools without threads: decodes one frame of
    /// the front entry and returns true, or with nothing queued runs the idle pass and returns false.
    bool runOnce();
    /// Entries waiting.
    size_t queued() const;

private:
    void workerLoop();
    // Pops the front entry, or (empty queue) collects the living known assets for an idle pass.
    void serve(std::weak_ptr<VolumeAsset> entry, bool popped, std::vector<std::weak_ptr<VolumeAsset>>& idle);
    void collectIdleLocked(std::vector<std::weak_ptr<VolumeAsset>>& idle);

    VolumeIOPoolOptions m_Options;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Wake;
    bool m_Stopping = false;
    std::deque<std::weak_ptr<VolumeAsset>> m_Queue;
    std::unordered_map<const VolumeAsset*, std::weak_ptr<VolumeAsset>> m_Known;
    std::vector<std::thread> m_Threads;
};

} // namespace Solvarin
