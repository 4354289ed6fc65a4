#pragma once

// Internal: GL equivalents of the layer's Metal-numbered enums. GL types stay in the GPU layer.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include "Rendering/GPU/GPUTypes.h"

namespace Solvarin::GPU {

struct GLFormatInfo {
    GLenum internalFormat = 0;
    GLenum format = 0; // pixel transfer format
    GLenum type = 0; // pixel transfer type
    uint32_t bytesPerPixel = 0;
    bool depth = false, stencil = false, integer = false, compressed = false;
    uint32_t blockBytes = 0; // compressed: bytes per 4x4 block
};

/// Null when the layer does not know the format.
const GLFormatInfo* glFormatInfo(PixelFormat format);

GLenum glTextureTarget(TextureType type);
GLenum glCompareFunction(CompareFunction f);
GLenum glStencilOperation(StencilOperation op);
GLenum glBlendFactor(BlendFactor f);
GLenum glBlendOperation(BlendOperation op);
GLenum glAddressMode(SamplerAddressMode mode);
GLenum glPrimitive(PrimitiveType type);

struct GLVertexFormat {
    GLint size = 0;
    GLenum type = 0;
    bool normalized = false;
    bool integer = false;
};
GLVertexFormat glVertexFormat(VertexFormat format);

} // namespace Solvarin::GPU
