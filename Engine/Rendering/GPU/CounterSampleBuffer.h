#pragma once

#include "Rendering/GPU/GPUTypes.h"

#include <optional>
#include <string>
#include <vector>

namespace Solvarin::GPU {

class DeviceBackend;
struct GLQueryPool;

/// The name of the common timestamp counter set (Metal's `MTLCommonCounterSetTimestamp`).
inline constexpr const char* CommonCounterSetTimestamp = "timestamp";
/// Value of a sample that was never written (Metal's `MTLCounterErrorValue`).
inline constexpr uint64_t CounterErrorValue = ~0ull;

/// A named set of GPU counters the device offers.
struct CounterSet {
    std::string name;
    std::vector<std::string> counters;
};

/// What `Device::newCounterSampleBuffer` makes.
struct CounterSampleBufferDescriptor {
    std::string counterSet = CommonCounterSetTimestamp;
    uint32_t sampleCount = 0;
    StorageMode storageMode = StorageMode::Shared;
    std::string label;
};

/// Timestamp samples written by encoders (`sampleCountersInBuffer` or render pass sample attachments).
/// Timestamps are GPU ticks; `Device::sampleTimestamps` relates them to CPU time. Any thread.
class CounterSampleBuffer {
public:
    ~CounterSampleBuffer();
    CounterSampleBuffer(const CounterSampleBuffer&) = delete;
    CounterSampleBuffer& operator=(const CounterSampleBuffer&) = delete;

    uint32_t sampleCount() const { return m_sampleCount; }
    const std::string& label() const { return m_label; }
    /// Timestamps of a range of samples, `CounterErrorValue` for samples not written since creation; waits
    /// for the GL thread. Empty when the range is outside the buffer (logged). Read only after the command
    /// buffers that wrote them have completed.
    std::vector<uint64_t> resolveCounterRange(Range range);

    /// Internal GL state (layer use only).
    const std::shared_ptr<GLQueryPool>& glState() const { return m_gl; }

private:
    friend class GLDevice;
    friend class NoopDevice;
    CounterSampleBuffer(std::shared_ptr<DeviceBackend> device, uint32_t sampleCount, std::string label);

    std::shared_ptr<DeviceBackend> m_device;
    std::shared_ptr<GLQueryPool> m_gl;
    uint32_t m_sampleCount = 0;
    std::string m_label;
};

} // namespace Solvarin::GPU
