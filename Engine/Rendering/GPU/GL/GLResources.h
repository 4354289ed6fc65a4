#pragma once

// Internal: what the GL thread knows of each resource. The making thread fills in the description; the GL
// thread alone reads and writes the GL names. The no-op device fills the same records and leaves the names 0.
#include "Rendering/GPU/GL/GLFormats.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/VertexDescriptor.h"

#include <optional>
#include <string>
#include <vector>

namespace Solvarin::GPU {

class Buffer;
class DeviceBackend;
struct TextureDescriptor;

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
    /// The same sampler without anisotropy; made only when `name` filters anisotropically (else 0).
    GLuint isotropic = 0;
};

/// Bytes to bind for a uniform block whose bytes run `available` bytes from the bound offset: the block's own
/// GL data size `blockSize` when that many are there (llvmpipe copies the whole bound range into every draw
/// that changes it, so a range running to the end of a frame's inline bytes made each draw copy tens of KB),
/// else what is there; never more than the device's `limit`. A block size of 0 (unknown) binds what is there.
inline size_t uniformRangeSize(size_t available, size_t blockSize, size_t limit)
{
    const size_t wanted = blockSize > 0 && blockSize < available ? blockSize : available;
    return wanted < limit ? wanted : limit;
}

/// The sampler to bind with `texture`: the isotropic twin for a single-texel texture (a 1 x 1 default such
/// as the white texture reads one value whatever the footprint, yet llvmpipe's anisotropic filter still
/// takes its taps: at grazing angles and depth edges that cost more than the rest of the pass), else the
/// sampler itself. 0 without a sampler.
inline GLuint samplerNameFor(const GLSamplerState* sampler, const GLTextureState* texture)
{
    if (!sampler)
        return 0;
    const bool singleTexel = texture && texture->width == 1 && texture->height == 1 && texture->depth == 1;
    return singleTexel && sampler->isotropic ? sampler->isotropic : sampler->name;
}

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

/// Bytes a texture of this descriptor takes: every level, slice and sample.
size_t textureByteSize(const TextureDescriptor& desc, const GLFormatInfo& info);
/// Slices of a texture of this descriptor (cube faces count as slices).
uint32_t textureSliceCount(const TextureDescriptor& desc);
/// Why the device cannot make a texture of this descriptor, or empty when it can.
std::string textureDescriptorProblem(const DeviceBackend& device, const TextureDescriptor& desc);
/// Why a texture-buffer texture cannot be made over `buffer` with these arguments; empty when it can.
std::string bufferTextureProblem(const DeviceBackend& device, const Buffer& buffer, const TextureDescriptor& desc,
    size_t offset, size_t bytesPerRow);
/// The bytes a new texture of this descriptor takes, or nothing when it may not be made: an invalid
/// descriptor (logged), an injected allocation failure or a stopped device.
std::optional<size_t> admitTexture(const DeviceBackend& device, const TextureDescriptor& desc);
/// Why the device cannot make a render pipeline of this descriptor, or empty when it can.
std::string renderPipelineProblem(const DeviceBackend& device, const RenderPipelineDescriptor& desc);
/// The descriptor of a view of some levels and slices of a texture (the range is checked by the caller).
TextureDescriptor textureViewDescriptor(
    const TextureDescriptor& parent, PixelFormat format, TextureType type, Range levels, Range slices);
/// Fills a texture record from its descriptor; the GL name comes later, on the GL thread.
void describeTexture(
    GLTextureState& state, const TextureDescriptor& desc, const GLFormatInfo& info, uint32_t layers);

} // namespace Solvarin::GPU
