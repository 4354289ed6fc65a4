/*
 * Draws the UI's geometry into a frame's render encoder and keeps the GPU objects this takes.
 * CompileGeometry() copies vertices and indices into pooled buffers and hands the record out as an
 * opaque handle; after beginFrame(), RenderGeometry() draws such handles with the current scissor,
 * transform and viewport. Frame serials tie the two ends together: beginFrame() numbers the frame,
 * its command buffer's completion raises completedFrame, and a released buffer becomes reusable
 * once the last frame that drew it has completed. Textures are held by handle in m_textureLabels.
 * blurBackground() works apart from the draws, and a decode thread runs from constructor to
 * destructor.
 */
#include "UI/Runtime/Frame/RuntimeUIRenderInterface.h"

#include "Rendering/GPU/BlitCommandEncoder.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/ComputeCommandEncoder.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/GPU/Texture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

namespace Solvarin {

namespace {

// Pixel positions (origin top left) to clip space; `UIUniforms` is vertex buffer 1.
constexpr const char* VertexSource = R"(#version 450
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec4 a_colour;
layout(location = 2) in vec2 a_texCoord;
layout(std140, binding = 1) uniform UIUniforms {
    vec2 viewport;
    vec2 translation;
    mat4 transform;
    uint useTransform;
} u_ui;
layout(location = 0) out vec4 v_colour;
layout(location = 1) out vec2 v_texCoord;
void main()
{
    vec4 p = vec4(a_position + u_ui.translation, 0.0, 1.0);
    if (u_ui.useTransform != 0u)
        p = u_ui.transform * p;
    gl_Position = vec4(p.x / u_ui.viewport.x * 2.0 - p.w, p.w - p.y / u_ui.viewport.y * 2.0, 0.0, p.w);
    v_colour = a_colour;
    v_texCoord = a_texCoord;
}
)";

constexpr const char* FragmentSource = R"(#version 450
layout(location = 0) in vec4 v_colour;
layout(location = 1) in vec2 v_texCoord;
layout(location = 0) out vec4 o_colour;
layout(binding = 0) uniform sampler2D u_texture;
layout(std140, binding = 0) uniform UIFragment {
    uint textured;
} u_fragment;
void main()
{
    o_colour = u_fragment.textured != 0u ? v_colour * texture(u_texture, v_texCoord) : v_colour;
}
)";

// 3 x 3 taps two pixels apart, weights 1 2 1 per axis, clamped at the edges.
constexpr const char* BlurSource = R"(#version 450
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
uniform uvec3 sv_ThreadsPerGrid;
layout(binding = 0) uniform sampler2D u_source;
layout(binding = 1, rgba8) uniform writeonly image2D u_destination;
void main()
{
    uvec3 id = gl_GlobalInvocationID;
    if (any(greaterThanEqual(id.xy, sv_ThreadsPerGrid.xy)))
        return;
    ivec2 size = textureSize(u_source, 0);
    ivec2 centre = ivec2(id.xy);
    vec4 sum = vec4(0.0);
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            ivec2 at = clamp(centre + ivec2(dx, dy) * 2, ivec2(0), size - 1);
            float weight = (dx == 0 ? 2.0 : 1.0) * (dy == 0 ? 2.0 : 1.0);
            sum += texelFetch(u_source, at, 0) * weight;
        }
    }
    imageStore(u_destination, centre, sum / 16.0);
}
)";

// Mirrors UIUniforms under std140: viewport at byte 0, translation at 8, the matrix at 16, the
// flag at 80, then 12 bytes that round 84 up to 96. A field changed here has to change in the
// shader as well.
struct Uniforms {
    float viewport[2];
    float translation[2];
    float transform[16];
    uint32_t useTransform;
    uint8_t padding[12];
};
static_assert(sizeof(Uniforms) == 96, "the UI uniforms are 96 bytes");

std::string describe(const std::string& error)
{
    return error.empty() ? std::string("unknown error") : error;
}

} // namespace

// A null device is accepted: no GPU objects are made, and compiling geometry or generating a
// texture then returns 0. m_files reads m_confinement, so the class must declare m_confinement
// first.
SolvarinUIRenderInterface::SolvarinUIRenderInterface(GPU::Ref<GPU::Device> device, TextureConfinement confinement)
    : m_device(std::move(device))
    , m_confinement(std::move(confinement))
    , m_files(m_confinement.roots)
{
    if (m_device) {
        std::string error;
        m_shaderLibrary = GPU::Library::fromSources(
            {{"solvarin_ui_vertex", GPU::FunctionType::Vertex, VertexSource},
                {"solvarin_ui_fragment", GPU::FunctionType::Fragment, FragmentSource},
                {"solvarin_ui_blur", GPU::FunctionType::Kernel, BlurSource}},
            &error);
        // A failure here is reported, not thrown: without the library pipelineFor() returns null
        // and nothing is drawn; without the blur pipeline blurBackground() returns false.
        if (!m_shaderLibrary) {
            std::fprintf(stderr, "[RuntimeUI] Metal shader compilation failed: %s\n", describe(error).c_str());
        } else {
            error.clear();
            if (auto kernel = m_shaderLibrary->newFunction("solvarin_ui_blur"))
                m_blurPipeline = m_device->newComputePipelineState(kernel, &error);
            if (!m_blurPipeline)
                std::fprintf(stderr, "[RuntimeUI] Background blur pipeline failed: %s\n", describe(error).c_str());
        }
        GPU::SamplerDescriptor sampler;
        sampler.minFilter = GPU::SamplerMinMagFilter::Linear;
        sampler.magFilter = GPU::SamplerMinMagFilter::Linear;
        sampler.sAddressMode = GPU::SamplerAddressMode::ClampToEdge;
        sampler.tAddressMode = GPU::SamplerAddressMode::ClampToEdge;
        m_sampler = m_device->newSamplerState(sampler);
        // Bound for draws that have no texture. RenderGeometry() draws nothing, textured or not,
        // if it could not be made.
        GPU::TextureDescriptor white = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, 1, 1, false);
        white.usage = GPU::TextureUsage::ShaderRead;
        white.storageMode = GPU::StorageMode::Managed;
        m_whiteTexture = m_device->newTexture(white);
        if (m_whiteTexture) {
            const uint8_t pixel[4] = {255, 255, 255, 255};
            m_whiteTexture->replaceRegion(GPU::Region::make2D(0, 0, 1, 1), 0, pixel, 4);
            m_whiteTexture->setLabel("UI white");
        }
    }
    // Started last, when the members above are set. Were a later step to throw, the still joinable
    // std::thread would be destroyed, which terminates the process.
    try {
        m_decodeThread = std::thread([this] { decodeLoop(); });
    } catch (const std::system_error& e) {
        throw std::system_error(e.code(), "thread constructor failed");
    }
}

SolvarinUIRenderInterface::~SolvarinUIRenderInterface()
{
    {
        // The flag changes under the mutex so that a waiter which tests it under the same lock
        // can't slip into its wait between the change and the notify.
        std::lock_guard lock(m_decodeMutex);
        m_stopDecoding = true;
    }
    m_decodeCondition.notify_all();
    if (m_decodeThread.joinable())
        m_decodeThread.join();
    // Buffers still in flight stay alive through the command buffers that bind them.
    m_bufferPool.clear();
    m_retiredBuffers.clear();
    m_pooledBytes = 0;
    m_pipelines.clear();
}

// Rounds up to a power of two from 256, so buffers of similar sizes can stand in for one another:
// 0 to 256 give 256, 257 gives 512, 5000 gives 8192.
uint64_t SolvarinUIRenderInterface::bufferCapacity(uint64_t bytes)
{
    uint64_t capacity = 256;
    while (capacity < bytes) {
        // Doubling past this point would wrap to 0 and loop without end, so a huge request keeps
        // its exact size.
        if (capacity > std::numeric_limits<uint64_t>::max() / 2)
            return bytes;
        capacity *= 2;
    }
    return capacity;
}

// Best fit: the smallest pooled buffer that is large enough, or a new one. From 256, 4096 and
// 1024, a request for 512 gets the 1024. The capacity returned is the buffer's own, which may
// exceed the request; giveBack() must be given that number or m_pooledBytes drifts.
SolvarinUIRenderInterface::TakenBuffer SolvarinUIRenderInterface::takeBuffer(uint64_t capacity)
{
    size_t best = m_bufferPool.size();
    for (size_t i = 0; i < m_bufferPool.size(); ++i) {
        const uint64_t c = m_bufferPool[i].capacity;
        if (c >= capacity && (best == m_bufferPool.size() || c < m_bufferPool[best].capacity))
            best = i;
    }
    if (best != m_bufferPool.size()) {
        TakenBuffer taken {std::move(m_bufferPool[best].buffer), m_bufferPool[best].capacity};
        m_bufferPool.erase(m_bufferPool.begin() + static_cast<ptrdiff_t>(best));
        m_pooledBytes -= taken.capacity;
        return taken;
    }
    if (capacity > std::numeric_limits<size_t>::max())
        return {};
    return {m_device->newUninitializedBuffer(static_cast<size_t>(capacity), GPU::ResourceOptions::StorageModeShared),
        capacity};
}

// Expects a buffer the GPU has finished with, since the next takeBuffer() may hand it out for
// writing. m_pooledBytes stays the sum of the pooled capacities, and a buffer that would exceed
// either limit isn't pooled.
void SolvarinUIRenderInterface::giveBack(GPU::Ref<GPU::Buffer> buffer, uint64_t capacity)
{
    if (!buffer)
        return;
    if (capacity >= 1 && capacity <= MaxPooledBufferBytes && m_pooledBytes + capacity <= MaxPoolBytes) {
        m_bufferPool.push_back({std::move(buffer), capacity});
        m_pooledBytes += capacity;
    }
    // Otherwise the reference dies here.
}

// Serial 0 marks geometry that was never drawn, whose buffers can be reused at once. Drawn in
// frame 7 with frame 5 completed, a buffer waits; with 7 completed, it skips the waiting list.
void SolvarinUIRenderInterface::retireBuffer(GPU::Ref<GPU::Buffer> buffer, uint64_t capacity, uint64_t frameSerial)
{
    if (!buffer)
        return;
    const uint64_t completed = m_completionState->completedFrame.load(std::memory_order_acquire);
    if (frameSerial != 0 && completed < frameSerial)
        m_retiredBuffers.push_back({std::move(buffer), capacity, frameSerial});
    else
        giveBack(std::move(buffer), capacity);
}

// Compacts in place, the waiting entries moving to the front in order. With frame 5 completed,
// serials 4, 6, 5 give back the first and third, and 6 ends at index 0 before resize() drops the
// tail.
void SolvarinUIRenderInterface::collectRetiredBuffers()
{
    const uint64_t completed = m_completionState->completedFrame.load(std::memory_order_acquire);
    size_t kept = 0;
    for (size_t i = 0; i < m_retiredBuffers.size(); ++i) {
        RetiredBuffer& entry = m_retiredBuffers[i];
        if (entry.frameSerial <= completed)
            giveBack(std::move(entry.buffer), entry.capacity);
        else
            m_retiredBuffers[kept++] = std::move(entry);
    }
    m_retiredBuffers.resize(kept);
}

UIGeometryHandle SolvarinUIRenderInterface::CompileGeometry(
    std::span<const UIVertex> vertices, std::span<const int32_t> indices)
{
    if (!m_device || vertices.empty() || indices.empty())
        return 0;
    collectRetiredBuffers();
    TakenBuffer vertexBuffer = takeBuffer(bufferCapacity(uint64_t(vertices.size()) * sizeof(UIVertex)));
    TakenBuffer indexBuffer = takeBuffer(bufferCapacity(uint64_t(indices.size()) * sizeof(int32_t)));
    // One of the two may have succeeded; it goes back to the pool, while giveBack() ignores the
    // null one.
    if (!vertexBuffer.buffer || !indexBuffer.buffer) {
        giveBack(std::move(vertexBuffer.buffer), vertexBuffer.capacity);
        giveBack(std::move(indexBuffer.buffer), indexBuffer.capacity);
        return 0;
    }
    auto geometry = std::make_unique<Geometry>();
    std::memcpy(vertexBuffer.buffer->contents(), vertices.data(), vertices.size_bytes());
    std::memcpy(indexBuffer.buffer->contents(), indices.data(), indices.size_bytes());
    geometry->vertexBuffer = std::move(vertexBuffer.buffer);
    geometry->indexBuffer = std::move(indexBuffer.buffer);
    geometry->vertexCapacity = vertexBuffer.capacity;
    geometry->indexCapacity = indexBuffer.capacity;
    geometry->indexCount = indices.size();
    geometry->lastUsedFrame = 0;
    // Ownership passes to the handle: m_liveGeometry holds a plain pointer for the memory report,
    // and ReleaseGeometry() is what deletes the record.
    const Geometry* record = geometry.release();
    m_liveGeometry.insert(record);
    return reinterpret_cast<UIGeometryHandle>(record);
}

GPU::RenderPipelineState* SolvarinUIRenderInterface::pipelineFor(uint32_t format)
{
    if (auto found = m_pipelines.find(format); found != m_pipelines.end())
        return found->second.get();
    if (!m_shaderLibrary || !m_device)
        return nullptr;
    GPU::RenderPipelineDescriptor desc;
    desc.label = "RuntimeUI";
    desc.vertexFunction = m_shaderLibrary->newFunction("solvarin_ui_vertex");
    desc.fragmentFunction = m_shaderLibrary->newFunction("solvarin_ui_fragment");
    desc.rasterSampleCount = 1;
    auto& colour = desc.colorAttachments[0];
    colour.pixelFormat = static_cast<GPU::PixelFormat>(format);
    colour.blendingEnabled = true;
    // Blending for premultiplied colour: source (0.5, 0.5, 0.5, 0.5) over a channel of 0.2 gives
    // 0.5 + 0.2 * 0.5 = 0.6. Colour not multiplied by its alpha would come out too bright.
    colour.sourceRGBBlendFactor = GPU::BlendFactor::One;
    colour.destinationRGBBlendFactor = GPU::BlendFactor::OneMinusSourceAlpha;
    colour.sourceAlphaBlendFactor = GPU::BlendFactor::One;
    colour.destinationAlphaBlendFactor = GPU::BlendFactor::OneMinusSourceAlpha;
    GPU::VertexDescriptor vertices;
    // Byte offsets into UIVertex: position at 0, four colour bytes at 8, texture coordinates at
    // 12. They must be kept in step with the struct by hand, while the stride follows through
    // sizeof.
    vertices.attributes[0] = {GPU::VertexFormat::Float2, 0, 0};
    vertices.attributes[1] = {GPU::VertexFormat::UChar4Normalized, 8, 0};
    vertices.attributes[2] = {GPU::VertexFormat::Float2, 12, 0};
    vertices.layouts[0].stride = sizeof(UIVertex);
    vertices.layouts[0].stepFunction = GPU::VertexStepFunction::PerVertex;
    desc.vertexDescriptor = vertices;
    std::string error;
    GPU::Ref<GPU::RenderPipelineState> pipeline;
    if (desc.vertexFunction && desc.fragmentFunction)
        pipeline = m_device->newRenderPipelineState(desc, &error);
    if (!pipeline)
        std::fprintf(stderr, "[RuntimeUI] Pipeline creation failed: %s\n", describe(error).c_str());
    // A failure is kept too, so it is reported once per format.
    return (m_pipelines[format] = std::move(pipeline)).get();
}

void SolvarinUIRenderInterface::RenderGeometry(
    UIGeometryHandle handle, float translationX, float translationY, UITextureHandle texture)
{
    if (handle == 0 || !m_encoder || m_scissorEmpty)
        return;
    auto* geometry = reinterpret_cast<Geometry*>(handle);
    // Stamped before the draw, so that a release later in the same frame waits for this frame's
    // completion.
    geometry->lastUsedFrame = m_currentFrameSerial;
    GPU::RenderPipelineState* pipeline = pipelineFor(m_colorFormat);
    if (!pipeline || !m_sampler || !m_whiteTexture)
        return;
    Uniforms uniforms {};
    // The shader maps pixels with this size: untransformed, x = 480 in a width of 1920 becomes 480
    // / 1920 * 2 - 1 = -0.5, and y is flipped so that 0 is the top.
    uniforms.viewport[0] = static_cast<float>(m_viewportWidth);
    uniforms.viewport[1] = static_cast<float>(m_viewportHeight);
    uniforms.translation[0] = translationX;
    uniforms.translation[1] = translationY;
    if (m_transformEnabled) {
        std::memcpy(uniforms.transform, m_transform, sizeof(m_transform));
        uniforms.useTransform = 1;
    }
    // A handle of 0, or one not in the map, leaves this null, and the geometry is drawn in its
    // vertex colours.
    GPU::Ref<GPU::Texture> bound;
    if (texture != 0) {
        if (auto found = m_textureLabels.find(texture); found != m_textureLabels.end())
            bound = found->second.texture;
    }
    const uint32_t textured = bound ? 1 : 0;
    m_encoder->setRenderPipelineState(m_pipelines[m_colorFormat]);
    m_encoder->setVertexBuffer(geometry->vertexBuffer, 0, 0);
    m_encoder->setVertexBytes(&uniforms, sizeof(uniforms), 1);
    m_encoder->setFragmentBytes(&textured, sizeof(textured), 0);
    m_encoder->setFragmentTexture(bound ? bound : m_whiteTexture, 0);
    m_encoder->setFragmentSamplerState(m_sampler, 0);
    m_encoder->drawIndexedPrimitives(GPU::PrimitiveType::Triangle, static_cast<uint32_t>(geometry->indexCount),
        GPU::IndexType::UInt32, geometry->indexBuffer, 0, 1);
}

void SolvarinUIRenderInterface::ReleaseGeometry(UIGeometryHandle handle)
{
    if (handle == 0)
        return;
    // Takes ownership back, so a handle may be released once only. The record is deleted at the
    // end of this scope, after its buffers have been moved out.
    std::unique_ptr<Geometry> geometry(reinterpret_cast<Geometry*>(handle));
    m_liveGeometry.erase(geometry.get());
    retireBuffer(std::move(geometry->vertexBuffer), geometry->vertexCapacity, geometry->lastUsedFrame);
    retireBuffer(std::move(geometry->indexBuffer), geometry->indexCapacity, geometry->lastUsedFrame);
}

void SolvarinUIRenderInterface::beginFrame(GPU::CommandBuffer* commandBuffer, GPU::RenderCommandEncoder* encoder,
    int32_t width, int32_t height, uint32_t pixelFormat)
{
    collectRetiredBuffers();
    m_currentFrameSerial = m_nextFrameSerial++;
    if (commandBuffer) {
        // The handler captures the completion state and the serial, not this object. Should frames
        // complete out of order, the loop still only raises the value: with 8 stored, frame 7
        // leaves it alone, and a failed exchange reloads seen and tests again. The release order
        // pairs with the acquire loads in the buffer routines.
        commandBuffer->addCompletedHandler(
            [state = m_completionState, serial = m_currentFrameSerial](GPU::CommandBuffer&) {
                uint64_t seen = state->completedFrame.load(std::memory_order_relaxed);
                while (seen < serial
                    && !state->completedFrame.compare_exchange_weak(
                        seen, serial, std::memory_order_release, std::memory_order_relaxed)) {
                }
            });
    }
    // Kept as a plain pointer, so the encoder has to outlive the draws. Transform and scissor go
    // back to off, as settings from the last frame would otherwise carry over.
    m_encoder = encoder;
    m_transformEnabled = false;
    m_viewportWidth = width;
    m_viewportHeight = height;
    m_colorFormat = pixelFormat;
    m_scissorEnabled = false;
    m_scissorEmpty = false;
    if (m_encoder) {
        m_appliedScissor = {0, 0, static_cast<uint32_t>(std::max(width, 0)), static_cast<uint32_t>(std::max(height, 0))};
        m_encoder->setScissorRect(m_appliedScissor);
    }
}

void SolvarinUIRenderInterface::EnableScissorRegion(bool enabled)
{
    m_scissorEnabled = enabled;
    applyScissor();
}

void SolvarinUIRenderInterface::SetScissorRegion(const UIRectangle& region)
{
    m_scissorRegion = region;
    applyScissor();
}

void SolvarinUIRenderInterface::applyScissor()
{
    if (!m_encoder)
        return;
    const int32_t w = m_viewportWidth, h = m_viewportHeight;
    int32_t left = 0, top = 0, right = w, bottom = h;
    bool empty = false;
    // In a 1920 x 1080 target, a region of left -50, top 100, right 300, bottom 2000 becomes x 0,
    // y 100, 300 wide, 980 high. Clamping top before the bottom test also makes a region wholly
    // above the target empty.
    if (m_scissorEnabled) {
        top = std::clamp(m_scissorRegion.top, 0, std::max(h, 0));
        if (m_scissorRegion.bottom < top) {
            empty = true;
        } else {
            left = std::clamp(m_scissorRegion.left, 0, std::max(w, 0));
            bottom = std::min(h, m_scissorRegion.bottom);
            // The upper limit is never below left, because std::clamp needs its bounds in order. A
            // right edge short of left becomes left, which the test below counts as empty.
            right = std::clamp(m_scissorRegion.right, left, std::max(w, left));
        }
    }
    empty = empty || !(left < right && top < bottom);
    // An empty region is enforced by RenderGeometry() skipping the draw; the 1 x 1 rectangle just
    // gives the encoder a non-empty scissor.
    m_scissorEmpty = empty;
    m_appliedScissor = empty ? GPU::ScissorRect {0, 0, 1, 1}
                             : GPU::ScissorRect {static_cast<uint32_t>(left), static_cast<uint32_t>(top),
                                   static_cast<uint32_t>(right - left), static_cast<uint32_t>(bottom - top)};
    m_encoder->setScissorRect(m_appliedScissor);
}

void SolvarinUIRenderInterface::SetTransform(const float* matrix)
{
    // Null switches the transform off. A matrix is copied, so the caller's need not outlive the
    // call.
    m_transformEnabled = matrix != nullptr;
    if (matrix)
        std::memcpy(m_transform, matrix, sizeof(m_transform));
}

// Takes tightly packed RGBA rows. Dividing the byte count avoids a product that might overflow:
// 100 x 50 needs 20000 bytes, and 19999 / 4 / 100 gives 49, which is below 50 and refused.
UITextureHandle SolvarinUIRenderInterface::GenerateTexture(std::span<const uint8_t> bytes, int32_t width, int32_t height)
{
    if (!m_device || width < 1 || height < 1 || bytes.empty())
        return 0;
    // A short span would be read past its end.
    if (bytes.size() / 4 / static_cast<uint64_t>(width) < static_cast<uint64_t>(height))
        return 0;
    GPU::TextureDescriptor desc = GPU::TextureDescriptor::texture2D(
        GPU::PixelFormat::RGBA8Unorm, static_cast<uint32_t>(width), static_cast<uint32_t>(height), false);
    desc.usage = GPU::TextureUsage::ShaderRead;
    desc.storageMode = GPU::StorageMode::Managed;
    auto texture = m_device->newTexture(desc);
    if (!texture)
        return 0;
    texture->replaceRegion(GPU::Region::make2D(0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)),
        0, bytes.data(), static_cast<size_t>(width) * 4);
    // The texture's address is the handle, read before the reference moves into the map. The map
    // entry keeps the texture alive, so no other texture can take that address meanwhile.
    const auto handle = reinterpret_cast<UITextureHandle>(texture.get());
    m_textureLabels[handle] = {std::move(texture), GeneratedTextureLabel};
    return handle;
}

void SolvarinUIRenderInterface::ReleaseTexture(UITextureHandle handle)
{
    auto found = m_textureLabels.find(handle);
    if (found == m_textureLabels.end())
        return;
    // With loads at 3, three releases are needed: two lower the count, and the third drops the
    // cache entry, whose key lives in this entry, and then the entry itself.
    if (found->second.loads > 1) {
        --found->second.loads;
        return;
    }
    if (found->second.loads == 1)
        m_loadedTextures.erase(found->second.cacheKey);
    m_textureLabels.erase(found);
}

GPU::Ref<GPU::Texture> SolvarinUIRenderInterface::texture(UITextureHandle handle) const
{
    auto found = m_textureLabels.find(handle);
    return found == m_textureLabels.end() ? nullptr : found->second.texture;
}

// The pointers are borrowed for a report and own nothing; a later release or a new blur target can
// leave them dangling.
RuntimeUIGpuResources SolvarinUIRenderInterface::gpuResources() const
{
    RuntimeUIGpuResources out;
    out.whiteTexture = m_whiteTexture.get();
    out.blurTarget = m_blurTarget.get();
    for (const auto& [handle, entry] : m_textureLabels)
        out.textures.push_back({entry.texture.get(), entry.label});
    for (const Geometry* geometry : m_liveGeometry)
        out.liveGeometry.push_back({geometry->vertexBuffer.get(), geometry->indexBuffer.get()});
    for (const auto& pooled : m_bufferPool)
        out.bufferPool.push_back(pooled.buffer.get());
    for (const auto& retired : m_retiredBuffers)
        out.retiredBuffers.push_back(retired.buffer.get());
    out.renderPipelines = m_pipelines.size();
    return out;
}

// Blurs target in two passes: the kernel reads it into m_blurTarget, then a blit copies the result
// back. Blurring in place would feed already blurred neighbours into other pixels. False means
// target was left as it was.
bool SolvarinUIRenderInterface::blurBackground(GPU::CommandBuffer* commandBuffer, GPU::Texture* target)
{
    if (!commandBuffer || !target || !m_device || !m_blurPipeline
        || (target->usage() & GPU::TextureUsage::ShaderRead) == 0)
        return false;
    const uint32_t width = target->width();
    const uint32_t height = target->height();
    // Kept between calls and remade when size or format changes, so that the copy back is like for
    // like.
    if (m_blurTarget
        && (m_blurTarget->width() != width || m_blurTarget->height() != height
            || m_blurTarget->pixelFormat() != target->pixelFormat()))
        m_blurTarget.reset();
    if (!m_blurTarget) {
        auto desc = GPU::TextureDescriptor::texture2D(target->pixelFormat(), width, height, false);
        desc.usage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::ShaderWrite;
        desc.storageMode = GPU::StorageMode::Private;
        m_blurTarget = m_device->newTexture(desc);
        if (!m_blurTarget)
            return false;
    }
    // The encoders keep the target alive while the buffer runs when it is shared; the caller's otherwise.
    GPU::Ref<GPU::Texture> source = target->weak_from_this().lock();
    // An empty owner with a set pointer gives a reference that tests non-null and frees nothing.
    if (!source)
        source = GPU::Ref<GPU::Texture>(GPU::Ref<GPU::Texture>(), target);
    GPU::ComputeCommandEncoder* compute = commandBuffer->computeCommandEncoder();
    if (!compute)
        return false;
    compute->setComputePipelineState(m_blurPipeline);
    compute->setTexture(source, 0);
    compute->setTexture(m_blurTarget, 1);
    // At least 1, so the next line can't divide by zero. An execution width of 32 and a limit of
    // 512 threads give groups of 32 x 16.
    const uint32_t groupWidth = std::max<uint32_t>(1, m_blurPipeline->threadExecutionWidth());
    const uint32_t groupHeight = std::max<uint32_t>(1, m_blurPipeline->maxTotalThreadsPerThreadgroup() / groupWidth);
    compute->dispatchThreads({width, height, 1}, {groupWidth, groupHeight, 1});
    compute->endEncoding();
    GPU::BlitCommandEncoder* blit = commandBuffer->blitCommandEncoder();
    if (!blit)
        return false;
    blit->copyFromTexture(m_blurTarget, 0, 0, {0, 0, 0}, {width, height, 1}, source, 0, 0, {0, 0, 0});
    blit->endEncoding();
    return true;
}

} // namespace Solvarin
