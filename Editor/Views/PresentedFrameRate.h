#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

namespace Solvarin {

/// Frames per second as a view receives them: the presentations of the last second, at times the caller
/// gives (seconds on one monotonic clock), so tests step their own clock. Thread-safe: the presenting
/// thread notes, the panel's thread reads.
class PresentedFrameRate {
public:
    static constexpr double kWindowSeconds = 1.0;
    /// More presentations than this in one window are not kept (the rate reads as this many).
    static constexpr size_t kMaxKept = 4096;

    /// One presentation at `now`.
    void notePresented(double now);
    /// The presentations in the window that ends at `now` (a presentation exactly one window old is out),
    /// per second, rounded; while the first presentation is less than a window old, the intervals since
    /// it over the time since it. 0 without a presentation in the window.
    int64_t framesPerSecond(double now) const;
    /// Forgets every presentation.
    void reset();

private:
    void dropBefore(double start) const;

    mutable std::mutex m_lock;
    /// Under `m_lock`, oldest first.
    mutable std::deque<double> m_times;
    /// The first presentation since the last reset; under `m_lock`.
    double m_first = 0;
    bool m_any = false;
};

} // namespace Solvarin
