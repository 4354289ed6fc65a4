/*
 * Ties a fixed number of timestamp samples to a query pool, which the device fills in, resolves
 * and takes back on destruction.
 */
#include "Rendering/GPU/CounterSampleBuffer.h"

#include "Core/Log.h"
#include "Rendering/GPU/Backend/DeviceBackend.h"
#include "Rendering/GPU/GL/GLResources.h"

namespace Solvarin::GPU {

CounterSampleBuffer::CounterSampleBuffer(
    std::shared_ptr<DeviceBackend> device, uint32_t sampleCount, std::string label)
    : m_device(std::move(device))
    , m_gl(std::make_shared<GLQueryPool>())
    , m_sampleCount(sampleCount)
    , m_label(std::move(label))
{
}

CounterSampleBuffer::~CounterSampleBuffer()
{
    m_device->releaseCounters(std::move(m_gl));
}

std::vector<uint64_t> CounterSampleBuffer::resolveCounterRange(Range range)
{
    // The end is exclusive: with 8 samples, location 6 and length 2 pass, length 3 does not.
    if (range.location + range.length > m_sampleCount) {
        Log::error(LogComponent, "Counter range outside the sample buffer '" + m_label + "'");
        return {};
    }
    // Filled beforehand so that samples the device leaves alone read as errors, not as time 0.
    std::vector<uint64_t> values(range.length, CounterErrorValue);
    m_device->resolveCounters(m_gl, range, values);
    return values;
}

} // namespace Solvarin::GPU
