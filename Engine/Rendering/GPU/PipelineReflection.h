#pragma once

#include "Rendering/GPU/GPUTypes.h"

#include <string>
#include <vector>

namespace Solvarin::GPU {

/// One argument a pipeline's function reads, as the binding table found it in the linked program.
struct Argument {
    std::string name;
    ArgumentType type = ArgumentType::Buffer;
    ArgumentAccess access = ArgumentAccess::ReadOnly;
    /// Metal slot index (buffer, texture or sampler index of the stage).
    uint32_t index = 0;
    bool active = true;
    /// Byte size of a buffer argument's block as its layout places the members, padded to the block's
    /// alignment (not rounded up further, as GL's own block size is on Mesa). For a block ending in a
    /// runtime-sized array, the size of the part before the array (0 when the array is the whole block).
    /// 0 for arguments that are not buffers.
    uint32_t bufferDataSize = 0;
    /// Byte stride between the elements of the runtime-sized array a buffer argument's block ends in; 0 when
    /// the block has none. A buffer for n elements needs `bufferDataSize + n * bufferElementStride` bytes.
    uint32_t bufferElementStride = 0;
    /// Texture type of a texture argument.
    TextureType textureType = TextureType::Type2D;
    /// Number of slots an array argument covers.
    uint32_t arrayLength = 1;
};

/// Arguments of a render pipeline, per stage.
struct RenderPipelineReflection {
    std::vector<Argument> vertexArguments;
    std::vector<Argument> fragmentArguments;
};

/// Arguments of a compute pipeline.
struct ComputePipelineReflection {
    std::vector<Argument> arguments;
};

} // namespace Solvarin::GPU
