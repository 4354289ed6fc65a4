#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

namespace Solvarin {

/// The progress of one long bridge operation, shared by the caller, who may cancel it, and the work, which
/// completes its units. The cancellation handler is set before the progress is handed out and runs once,
/// on the first `cancel` of a cancellable progress, on the cancelling thread. Any thread.
class BridgeProgress {
public:
    explicit BridgeProgress(int64_t totalUnitCount, bool cancellable, std::function<void()> cancellationHandler = {})
        : m_total(totalUnitCount)
        , m_cancellable(cancellable)
        , m_handler(std::move(cancellationHandler))
    {
    }

    int64_t totalUnitCount() const { return m_total; }
    int64_t completedUnitCount() const { return m_completed.load(std::memory_order_acquire); }
    void setCompletedUnitCount(int64_t count) { m_completed.store(count, std::memory_order_release); }
    bool isCancellable() const { return m_cancellable; }
    bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }
    /// True once every unit is complete.
    bool isFinished() const { return completedUnitCount() >= m_total; }

    /// Nothing for a progress that cannot be cancelled or was cancelled before.
    void cancel()
    {
        if (!m_cancellable || m_cancelled.exchange(true, std::memory_order_acq_rel))
            return;
        if (m_handler)
            m_handler();
    }

private:
    const int64_t m_total;
    const bool m_cancellable;
    const std::function<void()> m_handler;
    std::atomic<int64_t> m_completed {0};
    std::atomic<bool> m_cancelled {false};
};

} // namespace Solvarin
