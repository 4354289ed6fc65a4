#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Solvarin {

/// One module wave query's points and results, shared by the query registry, the renderer's frame batch and
/// in-flight GPU completions. Every field is guarded by `mutex`; the GPU completion takes it on the layer's
/// completion thread, the registry takes it after its own mutex.
struct WaveQueryState {
    std::mutex mutex;
    /// Query points: x, y, z and 0.
    std::vector<std::array<float, 4>> points;
    /// One 16-byte sample per point, as the ocean's query kernel writes it; zeroed when the count changes.
    std::vector<std::array<float, 4>> results;
    /// Raised whenever the point count changes or the query is reset, released, forgotten or pruned, so a
    /// completion of an older request is discarded.
    uint64_t serial = 0;
    /// Ocean time of the results held; -1000 when none.
    float resultTime = -1000.0f;
    /// The results are valid.
    bool ready = false;

    /// Raises the serial and drops the results' validity. Caller holds `mutex`.
    void invalidate()
    {
        ++serial;
        ready = false;
        resultTime = -1000.0f;
    }
};

} // namespace Solvarin
