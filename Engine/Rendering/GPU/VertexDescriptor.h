#pragma once

#include "Rendering/GPU/GPUTypes.h"

#include <array>

namespace Solvarin::GPU {

/// One vertex attribute: GLSL `layout(location = i) in` reads it from vertex buffer `bufferIndex`.
struct VertexAttributeDescriptor {
    VertexFormat format = VertexFormat::Invalid;
    uint32_t offset = 0;
    uint32_t bufferIndex = 0;
};

/// One vertex buffer's layout; a stride of 0 means the buffer is not a vertex stream.
struct VertexBufferLayoutDescriptor {
    uint32_t stride = 0;
    VertexStepFunction stepFunction = VertexStepFunction::PerVertex;
    uint32_t stepRate = 1;
};

/// Metal-shaped vertex descriptor: 31 attributes and 31 buffer layouts indexed like Metal's.
struct VertexDescriptor {
    static constexpr uint32_t MaxAttributes = 31;
    static constexpr uint32_t MaxBuffers = 31;
    std::array<VertexAttributeDescriptor, MaxAttributes> attributes {};
    std::array<VertexBufferLayoutDescriptor, MaxBuffers> layouts {};
};

} // namespace Solvarin::GPU
