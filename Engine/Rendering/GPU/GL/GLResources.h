#pragma once

// Internal: what the GL thread knows of each resource. Created empty by the making thread and filled on the
// GL thread, which alone reads and writes the GL names afterwards.
#include "Rendering/GPU/GL/GLFormats.h"
#include "Rendering/GPU/VertexDescriptor.h"

#include <optional>
#include <vector>

namespace Solvarin::GPU {

struct GLBufferState {
    GLuint name = 0;
    uint8_t* mapped = nullptr;
    size_t length = 0;
};

struct GLTextureState {
    GLuint name = 0;
    GLenum target = GL_TEXTURE_2D;
    GLenum internalFormat = 0;
    const GLFormatInfo* format = nullptr;
    TextureType type = TextureType::Type2D;
    uint32_t levels = 1;
    uint32_t layers = 1; // array slices (cube faces count as slices)
    uint32_t width = 1, height = 1, depth = 1;
    uint32_t samples = 1;
};

struct GLSamplerState {
    GLuint name = 0;
};

struct GLQueryPool {
    std::vector<GLuint> queries;
    std::vector<uint8_t> written;
};

struct GLVertexStream {
    uint32_t metalBuffer = 0;
    GLuint vaoBinding = 0;
    uint32_t stride = 0;
};

struct GLVertexArrayState {
    GLuint vao = 0; // made on the GL thread at first use
    std::optional<VertexDescriptor> descriptor;
    std::vector<GLVertexStream> streams;
};

} // namespace Solvarin::GPU
