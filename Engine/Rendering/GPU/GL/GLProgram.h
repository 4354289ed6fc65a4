#pragma once

// Internal: a linked GL program and the binding table that maps Metal slots onto its GL binding points.
#include "Rendering/GPU/GL/GLFormats.h"
#include "Rendering/GPU/PipelineReflection.h"

#include <memory>
#include <vector>

namespace Solvarin::GPU {

class GLDevice;

/// One entry of a program's binding table: a Metal slot of a stage and the GL binding point it maps to.
struct GLBinding {
    enum class Kind { UniformBlock, StorageBlock, Sampler, Image } kind = Kind::UniformBlock;
    ShaderStage stage = ShaderStage::Vertex;
    uint32_t slot = 0; // buffer or texture index of the stage
    uint32_t samplerSlot = 0; // sampler index paired with a sampled texture
    GLuint glBinding = 0; // block binding point or texture/image unit
    uint32_t blockSize = 0; // GL's data size of a uniform block (0 for other kinds)
    GLenum imageFormat = 0;
    GLenum imageAccess = GL_READ_WRITE;
    bool layered = false;
};

struct GLProgram {
    GLuint program = 0;
    std::vector<GLBinding> bindings;
    std::vector<Argument> vertexArguments, fragmentArguments, computeArguments;
    GLint threadsPerGridLocation = -1;
    Size localSize;
    bool writesMemory = false; // has storage blocks or images
    std::shared_ptr<GLDevice> device;
    ~GLProgram();
};

} // namespace Solvarin::GPU
