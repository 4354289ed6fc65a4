#include "Rendering/Volumes/VolumeRenderPass.h"

#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"

namespace Solvarin {

/// The pass's GPU side; it keeps the device and library its resources are made from.
class VolumeRenderPass::Impl {
public:
    Impl(GPU::Ref<GPU::Device> device, GPU::Ref<GPU::Library> library)
        : m_device(std::move(device))
        , m_library(std::move(library))
    {
    }
    bool initialize() { return m_device != nullptr; }
    bool ready() const { return m_device != nullptr; }

private:
    GPU::Ref<GPU::Device> m_device;
    GPU::Ref<GPU::Library> m_library;
};

VolumeRenderPass::VolumeRenderPass(const GPU::Ref<GPU::Device>& device, const GPU::Ref<GPU::Library>& library)
    : m_impl(std::make_unique<Impl>(device, library))
{
    m_impl->initialize();
}

VolumeRenderPass::~VolumeRenderPass() = default;

bool VolumeRenderPass::isReady() const
{
    return m_impl && m_impl->ready();
}

} // namespace Solvarin
