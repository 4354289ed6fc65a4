/*
 * Creates, views, fills, reads and releases the GL objects behind buffers, textures, samplers and
 * counters, and caches framebuffers. The creating methods validate on the calling thread, fill a
 * shared state record and post a task that makes the GL object, so a resource is usually returned
 * before its GL name exists. This works because tasks run in the order they were posted: later
 * uses and the final release see the finished record. Calls that need an answer, such as mapping a
 * shared buffer or reading a texture, wait for their task instead. The free functions at the top
 * do the checks and size arithmetic without calling GL.
 */
#include "Rendering/GPU/GL/GLDevice.h"

#include "Core/Log.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CounterSampleBuffer.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/GPU/Texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Solvarin::GPU {

// ---------------------------------------------------------------------------------------------------------------
// Texture records (shared with the no-op device)

size_t textureByteSize(const TextureDescriptor& d, const GLFormatInfo& info)
{
    size_t total = 0;
    const uint32_t layers = textureSliceCount(d);
    for (uint32_t level = 0; level < d.mipmapLevelCount; ++level) {
        size_t w = std::max(1u, d.width >> level);
        size_t h = std::max(1u, d.height >> level);
        // A 3D texture halves its depth at each level, whereas array layers and cube faces keep
        // their number throughout the mip chain.
        size_t z = d.textureType == TextureType::Type3D ? std::max(1u, d.depth >> level) : 1;
        // Compressed data comes in whole 4x4 blocks. A 10x10 level needs 3 * 3 blocks, 144 bytes
        // at 16 bytes per block, and a 1x1 level still takes a full block.
        size_t bytes
            = info.compressed ? ((w + 3) / 4) * ((h + 3) / 4) * info.blockBytes : w * h * info.bytesPerPixel;
        total += bytes * z * layers * std::max(1u, d.sampleCount);
    }
    return total;
}

// Counts 2D slices, with each cube face as one: a cube array of length 2 has 12. The layer count
// in the texture state and the slice range of a view use this same unit.
uint32_t textureSliceCount(const TextureDescriptor& d)
{
    uint32_t layers = d.arrayLength;
    if (d.textureType == TextureType::TypeCube || d.textureType == TextureType::TypeCubeArray)
        layers *= 6;
    return layers;
}

// Returns the reason why a texture cannot be made, or an empty string if it can. The order of the
// checks matters: the format must be known before its size is computed, and the zero-size test
// must precede the logarithm of the largest side.
std::string textureDescriptorProblem(const DeviceBackend& device, const TextureDescriptor& d)
{
    const GLFormatInfo* info = glFormatInfo(d.pixelFormat);
    if (!info)
        return "pixel format " + std::to_string(static_cast<uint32_t>(d.pixelFormat)) + " is not supported";
    if (!device.supportsPixelFormat(d.pixelFormat))
        return "ASTC is not supported by this device";
    if (d.textureType == TextureType::TypeTextureBuffer)
        return "a texture buffer is made from its buffer";
    if (d.width == 0 || d.height == 0 || d.depth == 0 || d.arrayLength == 0 || d.mipmapLevelCount == 0)
        return "zero size";
    const uint32_t maxSize = device.maxTextureSize();
    if (d.width > maxSize || d.height > maxSize || d.depth > 2048 || d.arrayLength > 2048)
        return "size above the device limit";
    const uint32_t largest
        = std::max({d.width, d.height, d.textureType == TextureType::Type3D ? d.depth : 1u});
    // A full mip chain goes down to 1 texel: a side of 1024 allows 10 + 1 = 11 levels, and 1000
    // allows 9 + 1 = 10.
    const uint32_t maxLevels = static_cast<uint32_t>(std::floor(std::log2(largest))) + 1;
    if (d.mipmapLevelCount > maxLevels)
        return "too many mip levels";
    const bool multisample = d.textureType == TextureType::Type2DMultisample
        || d.textureType == TextureType::Type2DMultisampleArray;
    // A multisampled texture needs a supported sample count and exactly one mip level. Other types
    // must have a sample count of 1.
    if (multisample ? !device.supportsSampleCount(d.sampleCount) || d.mipmapLevelCount != 1
                    : d.sampleCount != 1)
        return "sample count " + std::to_string(d.sampleCount) + " is not supported for this texture type";
    if ((d.textureType == TextureType::TypeCube || d.textureType == TextureType::TypeCubeArray)
        && d.width != d.height)
        return "cube faces must be square";
    if (info->compressed && multisample)
        return "compressed textures cannot be multisampled";
    // The driver would refuse the storage and leave a texture that no pass can draw into.
    const uint64_t bytes = textureByteSize(d, *info), limit = deviceLargestAllocationBytes();
    // The request is rounded up and the limit down in the message, so that they differ even when
    // the excess is small. One byte over 1024 MiB is shown as 1025 MiB against 1024.
    if (bytes > limit)
        return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB is above the largest allocation of "
            + std::to_string(limit >> 20) + " MiB";
    return {};
}

// The check for newBufferTexture, which relies on it and looks at neither the format nor the range
// again. An empty string means the texture can be made.
std::string bufferTextureProblem(const DeviceBackend& device, const Buffer& buffer, const TextureDescriptor& d,
    size_t offset, size_t bytesPerRow)
{
    if (d.textureType != TextureType::TypeTextureBuffer)
        return "the descriptor is not a texture buffer's";
    const GLFormatInfo* info = glFormatInfo(d.pixelFormat);
    // The internal formats that desktop GL accepts for buffer textures with one, two or four
    // components.
    static constexpr GLenum kBufferFormats[] = {GL_R8, GL_R16, GL_R16F, GL_R32F, GL_R8I, GL_R16I, GL_R32I, GL_R8UI,
        GL_R16UI, GL_R32UI, GL_RG8, GL_RG16, GL_RG16F, GL_RG32F, GL_RG8I, GL_RG16I, GL_RG32I, GL_RG8UI, GL_RG16UI,
        GL_RG32UI, GL_RGBA8, GL_RGBA16, GL_RGBA16F, GL_RGBA32F, GL_RGBA8I, GL_RGBA16I, GL_RGBA32I, GL_RGBA8UI,
        GL_RGBA16UI, GL_RGBA32UI};
    // A buffer's bytes are read in the internal format's channel order: BGRA layouts have no such format.
    if (!info || info->format == GL_BGRA
        || std::find(std::begin(kBufferFormats), std::end(kBufferFormats), info->internalFormat)
            == std::end(kBufferFormats))
        return "pixel format " + std::to_string(static_cast<uint32_t>(d.pixelFormat))
            + " cannot be read from a buffer";
    if (d.width == 0 || d.height != 1 || d.depth != 1 || d.arrayLength != 1 || d.mipmapLevelCount != 1
        || d.sampleCount != 1)
        return "a texture buffer is one row of at least one texel";
    if (d.width > device.maxTextureBufferWidth())
        return std::to_string(d.width) + " texels are above the device limit of "
            + std::to_string(device.maxTextureBufferWidth());
    // At least 1, so that the remainder below cannot divide by zero.
    const size_t alignment = std::max(1u, device.textureBufferAlignment());
    if (offset % alignment != 0)
        return "offset " + std::to_string(offset) + " is not a multiple of " + std::to_string(alignment);
    const size_t bytes = size_t(d.width) * info->bytesPerPixel;
    // A value of 0 means that no row length was given. There is a single row, so a larger value
    // has no effect.
    if (bytesPerRow != 0 && bytesPerRow < bytes)
        return "bytes per row " + std::to_string(bytesPerRow) + " are fewer than the texels' " + std::to_string(bytes);
    // Testing the offset first keeps length - offset from wrapping. For a buffer of 256 bytes and
    // offset 192, 64 bytes remain, so a request for 100 is refused.
    if (offset > buffer.length() || bytes > buffer.length() - offset)
        return std::to_string(bytes) + " bytes from offset " + std::to_string(offset) + " pass the buffer's end ("
            + std::to_string(buffer.length()) + " bytes)";
    if (!device.running())
        return "the device is shut down";
    return {};
}

// Decides whether a texture may be created and returns its byte size if so. A bad descriptor is
// logged here, while a refused allocation or a stopped device gives an empty result without a
// message from this function.
std::optional<size_t> admitTexture(const DeviceBackend& device, const TextureDescriptor& d)
{
    if (const std::string problem = textureDescriptorProblem(device, d); !problem.empty()) {
        Log::error(LogComponent, "Cannot create texture: " + problem);
        return std::nullopt;
    }
    // The format pointer cannot be null here, because the check above rejects unknown formats.
    const size_t bytes = textureByteSize(d, *glFormatInfo(d.pixelFormat));
    if (device.allocationShouldFail(AllocationKind::Texture, bytes) || !device.running())
        return std::nullopt;
    return bytes;
}

// Returns the first reason why a render pipeline cannot be built, or an empty string.
// GLDevice::newRenderPipelineState calls it before it compiles anything.
std::string renderPipelineProblem(const DeviceBackend& device, const RenderPipelineDescriptor& desc)
{
    if (!desc.vertexFunction || desc.vertexFunction->functionType() != FunctionType::Vertex)
        return "A render pipeline needs a vertex function";
    if (desc.fragmentFunction && desc.fragmentFunction->functionType() != FunctionType::Fragment)
        return "Function '" + desc.fragmentFunction->name() + "' is not a fragment function";
    if (!device.supportsSampleCount(desc.rasterSampleCount))
        return "Sample count " + std::to_string(desc.rasterSampleCount) + " is not supported";
    // An attachment with the Invalid format counts as unused and passes.
    for (const auto& attachment : desc.colorAttachments)
        if (attachment.pixelFormat != PixelFormat::Invalid && !glFormatInfo(attachment.pixelFormat))
            return "Colour attachment pixel format "
                + std::to_string(static_cast<uint32_t>(attachment.pixelFormat)) + " is not supported";
    if (desc.vertexDescriptor) {
        uint32_t streams = 0;
        // A layout with stride 0 is not counted as a vertex buffer.
        for (const auto& layout : desc.vertexDescriptor->layouts)
            streams += layout.stride > 0 ? 1 : 0;
        if (streams > 16)
            return "More than 16 vertex buffers";
    }
    return {};
}

// Derives a view's descriptor from its parent's. Starting at level 2 of a 1024x512 texture gives a
// view of 256x128. Fields that are not set here, such as the sample count, are taken over from the
// parent. The ranges are not checked, so newTextureView does that first.
TextureDescriptor textureViewDescriptor(
    const TextureDescriptor& pd, PixelFormat format, TextureType type, Range levels, Range slices)
{
    TextureDescriptor d = pd;
    d.pixelFormat = format;
    d.textureType = type;
    d.width = std::max(1u, pd.width >> levels.location);
    d.height = std::max(1u, pd.height >> levels.location);
    d.depth = type == TextureType::Type3D ? std::max(1u, pd.depth >> levels.location) : 1;
    d.mipmapLevelCount = static_cast<uint32_t>(levels.length);
    // Cube types count whole cubes, not faces: 12 slices make an array length of 2, and a range
    // shorter than 6 still gives 1.
    d.arrayLength = (type == TextureType::TypeCube || type == TextureType::TypeCubeArray)
        ? static_cast<uint32_t>(std::max<size_t>(1, slices.length / 6))
        : static_cast<uint32_t>(slices.length);
    return d;
}

// Fills the record that the GL tasks work from. It must be complete before the creating task is
// posted, since that task reads the target, format and sizes from it. The GL name is not set here
// but by the task. The record keeps a pointer to info, so info has to outlive it.
void describeTexture(
    GLTextureState& state, const TextureDescriptor& d, const GLFormatInfo& info, uint32_t layers)
{
    state.target = glTextureTarget(d.textureType);
    state.internalFormat = info.internalFormat;
    state.format = &info;
    state.type = d.textureType;
    state.levels = d.mipmapLevelCount;
    state.width = d.width;
    state.height = d.height;
    state.depth = d.textureType == TextureType::Type3D ? d.depth : 1;
    state.samples = d.sampleCount;
    state.layers = layers;
}

// ---------------------------------------------------------------------------------------------------------------
// Framebuffers

GLuint GLDevice::framebufferFor(const std::vector<GLAttachment>& attachments)
{
    std::vector<GLuint> key;
    key.reserve(attachments.size() * 4);
    for (const GLAttachment& a : attachments) {
        key.push_back(a.point);
        key.push_back(a.texture);
        key.push_back(static_cast<GLuint>(a.level));
        // A negative layer stands for attaching the whole texture, so -1 is stored as 0 and layer
        // 0 as 1. The key has four values per attachment, and forgetTexture depends on that
        // layout.
        key.push_back(static_cast<GLuint>(a.layer + 1));
    }
    auto it = m_framebuffers.find(key);
    if (it != m_framebuffers.end())
        return it->second;
    // Bounds the cache by emptying it completely at 512 entries; framebuffers still needed are
    // made again on the next request. Entries that hold 0 do no harm, because GL ignores the name
    // 0 when deleting.
    if (m_framebuffers.size() >= 512) {
        for (auto& [k, fbo] : m_framebuffers)
            glDeleteFramebuffers(1, &fbo);
        m_framebuffers.clear();
    }
    GLuint fbo = 0;
    glCreateFramebuffers(1, &fbo);
    std::vector<GLenum> drawBuffers;
    for (const GLAttachment& a : attachments) {
        if (a.layer < 0)
            glNamedFramebufferTexture(fbo, a.point, a.texture, a.level);
        else
            glNamedFramebufferTextureLayer(fbo, a.point, a.texture, a.level, a.layer);
        if (a.point >= GL_COLOR_ATTACHMENT0 && a.point < GL_COLOR_ATTACHMENT0 + 8) {
            const size_t index = a.point - GL_COLOR_ATTACHMENT0;
            // Gaps are filled with GL_NONE so that output i goes to colour attachment i.
            // Attachments 0 and 2 give the list {attachment 0, none, attachment 2}.
            if (drawBuffers.size() <= index)
                drawBuffers.resize(index + 1, GL_NONE);
            drawBuffers[index] = a.point;
        }
    }
    // A depth-only or attachment-less framebuffer has no colour output, so drawing to colour is
    // turned off explicitly.
    if (drawBuffers.empty())
        glNamedFramebufferDrawBuffer(fbo, GL_NONE);
    else
        glNamedFramebufferDrawBuffers(fbo, static_cast<GLsizei>(drawBuffers.size()), drawBuffers.data());
    glNamedFramebufferReadBuffer(fbo, drawBuffers.empty() ? GL_NONE : GLenum(GL_COLOR_ATTACHMENT0));
    // Without attachments the caller gives the framebuffer its size, which completes it.
    const GLenum status = attachments.empty() ? GLenum(GL_FRAMEBUFFER_COMPLETE)
                                              : glCheckNamedFramebufferStatus(fbo, GL_DRAW_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        // Remembered as 0, so the same attachments fail at once and are reported once.
        Log::error(LogComponent,
            "Render pass attachments are incomplete (0x" + hexText(status) + "): the pass is skipped");
        glDeleteFramebuffers(1, &fbo);
        fbo = 0;
    }
    m_framebuffers.emplace(std::move(key), fbo);
    return fbo;
}

// Drops the cached framebuffers that refer to a texture. GL may give a deleted texture's name to a
// new one, and a stale entry would then match the new texture's key. Remembered failures that
// involve the texture are dropped as well.
void GLDevice::forgetTexture(GLuint name)
{
    for (auto it = m_framebuffers.begin(); it != m_framebuffers.end();) {
        bool uses = false;
        // The texture name is the second of the four values stored per attachment, so the
        // positions are 1, 5, 9 and so on.
        for (size_t i = 1; i < it->first.size(); i += 4)
            uses = uses || it->first[i] == name;
        if (uses) {
            glDeleteFramebuffers(1, &it->second);
            it = m_framebuffers.erase(it);
        } else {
            ++it;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Resources

Ref<Buffer> GLDevice::newBuffer(const void* bytes, size_t length, uint32_t options, bool zero)
{
    if (length == 0) {
        Log::error(LogComponent, "Cannot create a buffer of length 0");
        return nullptr;
    }
    if (allocationShouldFail(AllocationKind::Buffer, length) || !running())
        return nullptr;
    Ref<Buffer> buffer(new Buffer(shared_from_this(), length, options));
    auto state = buffer->m_gl;
    const bool shared = storageModeOf(options) != StorageMode::Private;
    // Shared bytes are zeroed only when nobody writes them: a large buffer is not written twice.
    zero = zero && !bytes;
    std::vector<uint8_t> initial;
    // A private buffer is filled after this call has returned, when the caller's memory may be
    // gone, so the bytes are copied into the task. A shared buffer is filled before returning and
    // needs no extra copy.
    if (bytes && !shared)
        initial.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
    auto create = [state, shared, zero, length, initial = std::move(initial)] {
        glCreateBuffers(1, &state->name);
        if (shared) {
            // A persistent mapping may stay in place while the GPU uses the buffer, and a coherent
            // one makes writes visible without explicit flushes. GL requires the same bits in the
            // storage flags and in the map call.
            const GLbitfield flags
                = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
            glNamedBufferStorage(state->name, static_cast<GLsizeiptr>(length), nullptr, flags);
            state->mapped = static_cast<uint8_t*>(
                glMapNamedBufferRange(state->name, 0, static_cast<GLsizeiptr>(length), flags));
            if (state->mapped && zero)
                std::memset(state->mapped, 0, length);
        } else {
            // The storage is immutable, so GL_DYNAMIC_STORAGE_BIT is what permits later
            // glNamedBufferSubData calls on a buffer that is not mapped.
            glNamedBufferStorage(state->name, static_cast<GLsizeiptr>(length),
                initial.empty() ? nullptr : initial.data(), GL_DYNAMIC_STORAGE_BIT);
            // Storage made without data is undefined in GL; a new private buffer reads as zeros, as a shared
            // one does, before any command buffer committed after this call can use it.
            if (zero)
                glClearNamedBufferData(state->name, GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, nullptr);
        }
    };
    if (shared) {
        // The CPU address must exist when this returns.
        if (!callSync(create))
            return nullptr;
        if (!state->mapped) {
            Log::error(LogComponent, "Cannot map a shared buffer of " + std::to_string(length) + " bytes");
            return nullptr;
        }
        if (bytes)
            std::memcpy(state->mapped, bytes, length);
    } else {
        post(std::move(create));
    }
    // Reached once the early returns are passed, so a buffer that was refused or could not be
    // mapped is not counted.
    m_allocated.fetch_add(static_cast<int64_t>(length));
    return buffer;
}

// Returns a texture whose GL storage is still to be made by the posted task. A null result means
// that admitTexture refused it. No image data is supplied, so the contents are undefined until
// something writes them.
Ref<Texture> GLDevice::newTexture(const TextureDescriptor& d)
{
    const std::optional<size_t> admitted = admitTexture(*this, d);
    if (!admitted)
        return nullptr;
    const size_t bytes = *admitted;
    const GLFormatInfo* info = glFormatInfo(d.pixelFormat);

    Ref<Texture> texture(new Texture(shared_from_this(), d));
    texture->m_allocatedSize = bytes;
    auto state = texture->m_gl;
    describeTexture(*state, d, *info, textureSliceCount(d));
    const GLsizei levels = static_cast<GLsizei>(d.mipmapLevelCount);
    // The task holds the shared state, so the record exists when it runs even if the texture has
    // been dropped by then.
    post([state, levels] {
        glCreateTextures(state->target, 1, &state->name);
        const GLsizei w = static_cast<GLsizei>(state->width), h = static_cast<GLsizei>(state->height);
        switch (state->type) {
        case TextureType::Type1D:
            glTextureStorage1D(state->name, levels, state->internalFormat, w);
            break;
        // GL stores a 1D array as a 2D image with one row per layer, so the layer count takes the
        // place of the height.
        case TextureType::Type1DArray:
            glTextureStorage2D(state->name, levels, state->internalFormat, w, GLsizei(state->layers));
            break;
        case TextureType::Type2D:
        // Two-dimensional storage on a cube target allocates all six faces at once, so no layer
        // count is passed.
        case TextureType::TypeCube:
            glTextureStorage2D(state->name, levels, state->internalFormat, w, h);
            break;
        case TextureType::Type2DArray:
        // For a cube array the depth argument counts faces, which is how layers is already
        // measured: two cubes pass 12.
        case TextureType::TypeCubeArray:
            glTextureStorage3D(state->name, levels, state->internalFormat, w, h, GLsizei(state->layers));
            break;
        case TextureType::Type3D:
            glTextureStorage3D(state->name, levels, state->internalFormat, w, h, GLsizei(state->depth));
            break;
        case TextureType::Type2DMultisample:
            // The final argument asks for fixed sample locations. GL requires textures attached to
            // one framebuffer to agree on this setting.
            glTextureStorage2DMultisample(
                state->name, GLsizei(state->samples), state->internalFormat, w, h, GL_TRUE);
            break;
        case TextureType::Type2DMultisampleArray:
            glTextureStorage3DMultisample(state->name, GLsizei(state->samples), state->internalFormat, w, h,
                GLsizei(state->layers), GL_TRUE);
            break;
        case TextureType::TypeTextureBuffer: // made by newBufferTexture
            break;
        }
        // Multisample textures have no filter state, and setting it would raise a GL error.
        if (state->samples == 1) {
            // Unpaired sampling (no sampler bound) reads texels exactly.
            glTextureParameteri(state->name, GL_TEXTURE_MIN_FILTER,
                state->levels > 1 ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
            glTextureParameteri(state->name, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
    });
    m_allocated.fetch_add(static_cast<int64_t>(bytes));
    return texture;
}

// Makes a texture that reads a range of an existing buffer. It assumes that bufferTextureProblem
// has accepted the arguments and therefore uses the format without a null check. The bytes belong
// to the buffer, so nothing is added to m_allocated. The last parameter is unused because there is
// one row.
Ref<Texture> GLDevice::newBufferTexture(
    const Ref<Buffer>& buffer, const TextureDescriptor& d, size_t offset, size_t)
{
    Ref<Texture> texture(new Texture(shared_from_this(), d));
    // The texture owns no storage of its own; holding the buffer keeps the bytes alive for as long
    // as they can be read through it.
    texture->m_buffer = buffer;
    texture->m_bufferOffset = offset;
    auto state = texture->m_gl;
    describeTexture(*state, d, *glFormatInfo(d.pixelFormat), 1);
    auto bufferState = buffer->glState();
    const size_t bytes = size_t(d.width) * state->format->bytesPerPixel;
    post([state, bufferState, offset, bytes] {
        glCreateTextures(GL_TEXTURE_BUFFER, 1, &state->name);
        // The buffer's name is read inside the task. A private buffer may not have one yet when
        // this method is called, but its creating task was posted earlier and runs first.
        glTextureBufferRange(state->name, state->internalFormat, bufferState->name, GLintptr(offset), GLsizeiptr(bytes));
    });
    return texture;
}

// Makes a texture that shares its parent's storage under another format, type or range. Levels and
// slices are relative to the parent, and cube faces count as slices. The storage is not new, so
// m_allocated does not change.
Ref<Texture> GLDevice::newTextureView(
    const Ref<Texture>& parent, PixelFormat format, TextureType type, Range levels, Range slices)
{
    const GLFormatInfo* info = glFormatInfo(format);
    const auto& pd = parent->descriptor();
    const uint32_t parentLayers = parent->m_gl->layers;
    if (!info || levels.length == 0 || slices.length == 0
        || levels.location + levels.length > pd.mipmapLevelCount
        || slices.location + slices.length > parentLayers || !running()) {
        Log::error(LogComponent, "Cannot create texture view: levels or slices outside the texture");
        return nullptr;
    }
    const TextureDescriptor d = textureViewDescriptor(pd, format, type, levels, slices);
    Ref<Texture> view(new Texture(shared_from_this(), d));
    view->m_parent = parent;
    // The bases add up over nested views, so they refer to the texture at the root: level 1 of a
    // view that starts at level 2 is level 3. The GL call below takes the parent-relative numbers
    // instead, because GL adds the parent's own offset itself.
    view->m_baseLevel = static_cast<uint32_t>(levels.location) + parent->m_baseLevel;
    view->m_baseSlice = static_cast<uint32_t>(slices.location) + parent->m_baseSlice;
    auto state = view->m_gl;
    describeTexture(*state, d, *info, static_cast<uint32_t>(slices.length));
    auto parentState = parent->m_gl;
    post([state, parentState, levels, slices] {
        // glTextureView needs a name that has no target yet. glCreateTextures would already give
        // it one, and the call would fail.
        glGenTextures(1, &state->name);
        glTextureView(state->name, state->target, parentState->name, state->internalFormat,
            static_cast<GLuint>(levels.location), static_cast<GLuint>(levels.length),
            static_cast<GLuint>(slices.location), static_cast<GLuint>(slices.length));
        if (state->samples == 1) {
            // Filter settings belong to each texture object and are not shared with the parent, so
            // the view gets its own.
            glTextureParameteri(state->name, GL_TEXTURE_MIN_FILTER,
                state->levels > 1 ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
            glTextureParameteri(state->name, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
    });
    return view;
}

// Translates the descriptor into one GL sampler, or two when anisotropy is requested. The task
// captures the descriptor by value because it runs after this method may have returned.
Ref<SamplerState> GLDevice::newSamplerState(const SamplerDescriptor& d)
{
    if (!running())
        return nullptr;
    Ref<SamplerState> sampler(new SamplerState(shared_from_this(), d));
    auto state = sampler->m_gl;
    post([state, d] {
        const auto configure = [&d](GLuint s, uint32_t anisotropy) {
            const bool linearMin = d.minFilter == SamplerMinMagFilter::Linear;
            // GL combines the filter within a level and the filter between levels in one setting.
            // A linear min filter with a nearest mip filter becomes GL_LINEAR_MIPMAP_NEAREST.
            GLenum minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
            if (d.mipFilter == SamplerMipFilter::Nearest)
                minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
            else if (d.mipFilter == SamplerMipFilter::Linear)
                minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
            glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
            glSamplerParameteri(
                s, GL_TEXTURE_MAG_FILTER, d.magFilter == SamplerMinMagFilter::Linear ? GL_LINEAR : GL_NEAREST);
            glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GLint(glAddressMode(d.sAddressMode)));
            glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GLint(glAddressMode(d.tAddressMode)));
            glSamplerParameteri(s, GL_TEXTURE_WRAP_R, GLint(glAddressMode(d.rAddressMode)));
            glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, d.lodMinClamp);
            // The limit of 1000 is GL's own default for the maximum level of detail and lies far
            // above any real mip chain, so a very large clamp loses nothing.
            glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, std::min(d.lodMaxClamp, 1000.0f));
            // Mip-less sampling in Metal reads level 0 only.
            if (d.mipFilter == SamplerMipFilter::NotMipmapped)
                glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, 0.0f);
            glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY, float(anisotropy));
            // The preset zeros are transparent black, which stays in place unless one of the two
            // opaque colours is chosen.
            float border[4] = {0, 0, 0, 0};
            if (d.borderColor == SamplerBorderColor::OpaqueBlack)
                border[3] = 1;
            else if (d.borderColor == SamplerBorderColor::OpaqueWhite)
                border[0] = border[1] = border[2] = border[3] = 1;
            glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, border);
            // Never stands for a sampler without comparison. The compare mode then keeps GL's
            // default of none, and the texture is read for its plain value.
            if (d.compareFunction != CompareFunction::Never) {
                glSamplerParameteri(s, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
                glSamplerParameteri(s, GL_TEXTURE_COMPARE_FUNC, GLint(glCompareFunction(d.compareFunction)));
            }
        };
        const uint32_t anisotropy = std::clamp(d.maxAnisotropy, 1u, 16u);
        glCreateSamplers(1, &state->name);
        configure(state->name, anisotropy);
        // The second sampler differs from the first in its anisotropy of 1 alone. It is made just
        // when the first is anisotropic, which is why releaseSampler tests the name before
        // deleting it.
        if (anisotropy > 1) {
            glCreateSamplers(1, &state->isotropic);
            configure(state->isotropic, 1);
        }
    });
    return sampler;
}

// The arrays are sized here and not in the task, so the flags can be used as soon as the buffer is
// returned. All start at 0, meaning that no query has a result to fetch.
Ref<CounterSampleBuffer> GLDevice::newCounterSampleBuffer(uint32_t count, const std::string& label)
{
    if (!running())
        return nullptr;
    Ref<CounterSampleBuffer> buffer(new CounterSampleBuffer(shared_from_this(), count, label));
    auto state = buffer->m_gl;
    state->queries.resize(count);
    state->written.assign(count, 0);
    post([state] { glGenQueries(GLsizei(state->queries.size()), state->queries.data()); });
    return buffer;
}

// ---------------------------------------------------------------------------------------------------------------
// Release and data transfer

void GLDevice::releaseBuffer(std::shared_ptr<GLBufferState> state)
{
    post([state = std::move(state)] {
        if (state->mapped)
            glUnmapNamedBuffer(state->name);
        glDeleteBuffers(1, &state->name);
    });
}

// Clears the buffer as a posted task, so the zeros take their place after earlier work. A mapped
// buffer is written through its CPU address, and a private one is cleared by GL because it has
// none.
void GLDevice::zeroBuffer(const Buffer& buffer)
{
    // The record outlives the task: the buffer's own release is posted after it, and tasks run in order.
    // A bare pointer keeps the task inside std::function's inline storage.
    GLBufferState* state = buffer.glState().get();
    const size_t length = buffer.length();
    post([state, length] {
        if (state->mapped)
            std::memset(state->mapped, 0, length);
        else
            glClearNamedBufferData(state->name, GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, nullptr);
    });
}

void GLDevice::releaseTexture(std::shared_ptr<GLTextureState> state)
{
    post([this, state = std::move(state)] {
        // The cached framebuffers must go before the name is freed, as GL can hand the same name
        // to the next texture.
        forgetTexture(state->name);
        glDeleteTextures(1, &state->name);
    });
}

void GLDevice::releaseSampler(std::shared_ptr<GLSamplerState> state)
{
    post([state = std::move(state)] {
        glDeleteSamplers(1, &state->name);
        if (state->isotropic)
            glDeleteSamplers(1, &state->isotropic);
    });
}

void GLDevice::releaseCounters(std::shared_ptr<GLQueryPool> state)
{
    post([state = std::move(state)] {
        glDeleteQueries(GLsizei(state->queries.size()), state->queries.data());
    });
}

void GLDevice::releaseVertexArray(std::shared_ptr<GLVertexArrayState> state)
{
    post([state] {
        // The name may still be 0 if no vertex array was made for this state.
        if (state->vao)
            glDeleteVertexArrays(1, &state->vao);
    });
}

// Uploads a block of texels without waiting. The data is moved into the task, since the upload
// happens after the caller has returned. z is the first array layer, cube face or depth slice,
// depending on the type, and depth is their number.
void GLDevice::writeTexture(const std::shared_ptr<GLTextureState>& state, const Region& region,
    uint32_t level, int32_t z, int32_t depth, std::vector<uint8_t> packed)
{
    post([state, region, level, z = GLint(z), depth = GLsizei(depth), packed = std::move(packed)] {
        const GLFormatInfo& f = *state->format;
        const GLint x = GLint(region.origin.x), y = GLint(region.origin.y);
        const GLsizei w = GLsizei(region.size.width), h = GLsizei(region.size.height);
        if (f.compressed && state->type == TextureType::Type2D) {
            glCompressedTextureSubImage2D(state->name, GLint(level), x, y, w, h, f.internalFormat,
                GLsizei(packed.size()), packed.data());
        } else if (f.compressed) {
            glCompressedTextureSubImage3D(state->name, GLint(level), x, y, z, w, h, depth, f.internalFormat,
                GLsizei(packed.size()), packed.data());
        } else if (state->type == TextureType::Type1D) {
            glTextureSubImage1D(state->name, GLint(level), x, w, f.format, f.type, packed.data());
        } else if (state->type == TextureType::Type2D) {
            glTextureSubImage2D(state->name, GLint(level), x, y, w, h, f.format, f.type, packed.data());
        } else if (state->type == TextureType::Type1DArray) {
            // The layers of a 1D array are the rows of a 2D image in GL, so z goes where y would
            // be and the height is one row.
            glTextureSubImage2D(state->name, GLint(level), x, z, w, 1, f.format, f.type, packed.data());
        } else {
            // Handles 2D arrays, cubes and 3D textures alike, because the direct-access call
            // addresses a cube face through the z offset.
            glTextureSubImage3D(
                state->name, GLint(level), x, y, z, w, h, depth, f.format, f.type, packed.data());
        }
    });
}

// Waits for the GL thread and fills packed, which the caller must have sized beforehand, as its
// size is passed to GL as the limit. The result tells whether the task ran, not whether GL
// accepted the read.
bool GLDevice::readTexture(const std::shared_ptr<GLTextureState>& state, const Region& region, uint32_t level,
    int32_t z, int32_t depth, std::vector<uint8_t>& packed)
{
    return callSync([&] {
        const GLFormatInfo& f = *state->format;
        GLint y = GLint(region.origin.y);
        GLsizei h = GLsizei(region.size.height);
        GLint zz = z;
        // GL addresses the layers of a 1D array through y. Layer 5 is therefore read as row 5 with
        // height 1 and a z of 0.
        if (state->type == TextureType::Type1DArray) {
            y = z;
            zz = 0;
            h = 1;
        }
        if (f.compressed)
            glGetCompressedTextureSubImage(state->name, GLint(level), GLint(region.origin.x), y, zz,
                GLsizei(region.size.width), h, depth, GLsizei(packed.size()), packed.data());
        else
            glGetTextureSubImage(state->name, GLint(level), GLint(region.origin.x), y, zz,
                GLsizei(region.size.width), h, depth, f.format, f.type, GLsizei(packed.size()),
                packed.data());
    });
}

// Copies query results into values, which must hold at least range.length entries. Positions are
// relative to the range: for location 4 and length 2, queries 4 and 5 go to values[0] and
// values[1].
void GLDevice::resolveCounters(
    const std::shared_ptr<GLQueryPool>& state, Range range, std::vector<uint64_t>& values)
{
    callSync([&] {
        for (size_t i = 0; i < range.length; ++i) {
            const size_t index = range.location + i;
            // A name from glGenQueries is not a query object until its first use, and asking for
            // its result would be a GL error. For such an entry the caller's value is left as it
            // was.
            if (!state->written[index])
                continue;
            GLuint64 value = 0;
            // Asking for GL_QUERY_RESULT blocks until the GPU has produced the value, so this may
            // stall the GL thread.
            glGetQueryObjectui64v(state->queries[index], GL_QUERY_RESULT, &value);
            values[i] = value;
        }
    });
}

} // namespace Solvarin::GPU
