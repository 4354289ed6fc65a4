#include "Rendering/GPU/SamplerState.h"

#include "Rendering/GPU/GL/GLDevice.h"

namespace Solvarin::GPU {

SamplerState::SamplerState(std::shared_ptr<GLDevice> device, const SamplerDescriptor& desc)
    : m_device(std::move(device))
    , m_gl(std::make_shared<GLSamplerState>())
    , m_desc(desc)
{
}

SamplerState::~SamplerState()
{
    m_device->post([state = std::move(m_gl)] { glDeleteSamplers(1, &state->name); });
}

} // namespace Solvarin::GPU
