#include "Rendering/GPU/CounterSampleBuffer.h"

#include "Rendering/GPU/GL/GLDevice.h"

#include <iostream>

namespace Solvarin::GPU {

CounterSampleBuffer::CounterSampleBuffer(
    std::shared_ptr<GLDevice> device, uint32_t sampleCount, std::string label)
    : m_device(std::move(device))
    , m_gl(std::make_shared<GLQueryPool>())
    , m_sampleCount(sampleCount)
    , m_label(std::move(label))
{
}

CounterSampleBuffer::~CounterSampleBuffer()
{
    m_device->post([state = std::move(m_gl)] {
        glDeleteQueries(GLsizei(state->queries.size()), state->queries.data());
    });
}

std::vector<uint64_t> CounterSampleBuffer::resolveCounterRange(Range range)
{
    if (range.location + range.length > m_sampleCount) {
        std::cerr << LogPrefix << "Counter range outside the sample buffer '" << m_label << "'" << std::endl;
        return {};
    }
    std::vector<uint64_t> values(range.length, CounterErrorValue);
    auto state = m_gl;
    m_device->callSync([&] {
        for (size_t i = 0; i < range.length; ++i) {
            const size_t index = range.location + i;
            if (!state->written[index])
                continue;
            GLuint64 value = 0;
            glGetQueryObjectui64v(state->queries[index], GL_QUERY_RESULT, &value);
            values[i] = value;
        }
    });
    return values;
}

} // namespace Solvarin::GPU
