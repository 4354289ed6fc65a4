#pragma once

#include "Rendering/GPU/GPUTypes.h"

#include <optional>
#include <string>

namespace Solvarin::GPU {

/// One face's stencil test; Metal's fields and defaults.
struct StencilDescriptor {
    CompareFunction stencilCompareFunction = CompareFunction::Always;
    StencilOperation stencilFailureOperation = StencilOperation::Keep;
    StencilOperation depthFailureOperation = StencilOperation::Keep;
    StencilOperation depthStencilPassOperation = StencilOperation::Keep;
    uint32_t readMask = 0xffffffffu;
    uint32_t writeMask = 0xffffffffu;
};

/// What `Device::newDepthStencilState` makes; Metal's defaults (always pass, no write, no stencil).
struct DepthStencilDescriptor {
    CompareFunction depthCompareFunction = CompareFunction::Always;
    bool depthWriteEnabled = false;
    std::optional<StencilDescriptor> frontFaceStencil;
    std::optional<StencilDescriptor> backFaceStencil;
    std::string label;
};

/// Immutable depth and stencil test state; plain data applied by the GL thread. Any thread.
class DepthStencilState {
public:
    explicit DepthStencilState(const DepthStencilDescriptor& desc)
        : m_desc(desc)
    {
    }
    const DepthStencilDescriptor& descriptor() const { return m_desc; }
    const std::string& label() const { return m_desc.label; }

private:
    DepthStencilDescriptor m_desc;
};

} // namespace Solvarin::GPU
