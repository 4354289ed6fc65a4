/*
 * Creates a fresh GL record for each sampler and, on destruction, moves that record back to the
 * device backend for release.
 */
#include "Rendering/GPU/SamplerState.h"

#include "Rendering/GPU/Backend/DeviceBackend.h"
#include "Rendering/GPU/GL/GLResources.h"

namespace Solvarin::GPU {

SamplerState::SamplerState(std::shared_ptr<DeviceBackend> device, const SamplerDescriptor& desc)
    : m_device(std::move(device))
    , m_gl(std::make_shared<GLSamplerState>())
    , m_desc(desc)
{
}

SamplerState::~SamplerState()
{
    m_device->releaseSampler(std::move(m_gl));
}

} // namespace Solvarin::GPU
