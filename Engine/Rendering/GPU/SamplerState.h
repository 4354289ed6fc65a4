/*
 * Holds sampling settings and the object that carries them. The friend device classes pass a
 * `SamplerDescriptor` to the private constructor, which stores a copy beside a new GL record.
 * Nothing public changes either one afterwards.
 */
#pragma once

#include "Rendering/GPU/GPUTypes.h"

#include <string>

namespace Solvarin::GPU {

class DeviceBackend;
struct GLSamplerState;

/// What `Device::newSamplerState` makes; Metal's fields and defaults.
struct SamplerDescriptor {
    SamplerMinMagFilter minFilter = SamplerMinMagFilter::Nearest;
    SamplerMinMagFilter magFilter = SamplerMinMagFilter::Nearest;
    SamplerMipFilter mipFilter = SamplerMipFilter::NotMipmapped;
    SamplerAddressMode sAddressMode = SamplerAddressMode::ClampToEdge;
    SamplerAddressMode tAddressMode = SamplerAddressMode::ClampToEdge;
    SamplerAddressMode rAddressMode = SamplerAddressMode::ClampToEdge;
    SamplerBorderColor borderColor = SamplerBorderColor::TransparentBlack;
    uint32_t maxAnisotropy = 1;
    float lodMinClamp = 0.0f;
    // This is the largest finite float, so by default the upper clamp cuts off no mip level.
    float lodMaxClamp = 3.402823466e38f;
    /// Never means no comparison (Metal's default).
    CompareFunction compareFunction = CompareFunction::Never;
    std::string label;
};

/// Immutable sampling state. Any thread.
class SamplerState {
public:
    ~SamplerState();
    // A copy would share the GL record, and each destructor would then hand that record back to
    // the device.
    SamplerState(const SamplerState&) = delete;
    SamplerState& operator=(const SamplerState&) = delete;

    const SamplerDescriptor& descriptor() const { return m_desc; }
    const std::string& label() const { return m_desc.label; }
    /// Internal GL state (layer use only).
    const std::shared_ptr<GLSamplerState>& glState() const { return m_gl; }

private:
    friend class GLDevice;
    friend class NoopDevice;
    SamplerState(std::shared_ptr<DeviceBackend> device, const SamplerDescriptor& desc);

    // Keeps the backend alive until the destructor has returned the GL record to it.
    std::shared_ptr<DeviceBackend> m_device;
    std::shared_ptr<GLSamplerState> m_gl;
    SamplerDescriptor m_desc;
};

} // namespace Solvarin::GPU
