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
    /// Byte size of a buffer argument's block (0 when runtime-sized or not a buffer).
    uint32_t bufferDataSize = 0;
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
