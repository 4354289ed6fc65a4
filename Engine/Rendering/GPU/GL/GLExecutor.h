/*
 * Keeps the state that stands between recorded commands and GL calls. Render and compute passes
 * share one table of buffer, texture and sampler slots per shader stage, while each keeps its own
 * pipeline pointer. The dirty flags start set and the records of bound ranges start zeroed, so a
 * new executor takes nothing as already applied. No destructor is declared, so finish() has to be
 * called explicitly once the commands have run.
 */
#pragma once

// Internal: runs one command buffer's recorded commands on the GL thread.
#include "Rendering/GPU/GL/GLDevice.h"
#include "Rendering/GPU/RenderPassDescriptor.h"

#include <array>

namespace Solvarin::GPU {

// Forward declarations are enough because these types appear below only as pointers.
class ComputePipelineState;
class DepthStencilState;
class RenderPipelineState;

// The device and command buffer are held by reference and the pipelines, textures and samplers by
// raw pointer, so the executor keeps none of them alive: each must outlive its use here. The
// reference members also rule out assigning one executor to another.
class GLExecutor {
public:
    GLExecutor(GLDevice& device, CommandBuffer& commandBuffer, const GLUploadRegion& upload);

    /// Index of the encoder whose commands run now (for error reports).
    void beginEncoder(uint32_t index) { m_encoder = index; }

    // Render passes.
    void beginRenderPass(const RenderPassDescriptor& pass, uint32_t width, uint32_t height);
    // Takes the descriptor again because no field keeps it after beginRenderPass().
    void endRenderPass(const RenderPassDescriptor& pass);
    void setRenderPipeline(const RenderPipelineState* pipeline);
    void setDepthStencil(const DepthStencilState* state);
    void setViewport(const Viewport& viewport);
    void setScissor(const ScissorRect& rect);
    void setCullMode(CullMode mode);
    void setWinding(Winding winding);
    void setFillMode(TriangleFillMode mode);
    void setDepthClip(DepthClipMode mode);
    void setDepthBias(float bias, float slope, float clamp);
    void setStencilReference(uint32_t value);
    void setBlendColor(float r, float g, float b, float a);
    void draw(PrimitiveType type, uint32_t start, uint32_t count, uint32_t instances, uint32_t baseInstance);
    // `baseVertex` is signed because it is added to each index and may be negative: index 5 with a
    // base of -2 fetches vertex 3.
    void drawIndexed(PrimitiveType type, uint32_t count, IndexType indexType,
        const GLBufferState* indexBuffer, size_t offset, uint32_t instances, int32_t baseVertex,
        uint32_t baseInstance);
    // No vertex or instance count is passed, since the arguments sit in `indirect` at byte
    // `offset`.
    void drawIndirect(PrimitiveType type, const GLBufferState* indirect, size_t offset);
    void drawIndexedIndirect(PrimitiveType type, IndexType indexType, const GLBufferState* indexBuffer,
        const GLBufferState* indirect, size_t offset);

    // Compute passes.
    void beginComputePass() { }
    void setComputePipeline(const ComputePipelineState* pipeline);
    void dispatch(Size groups, const Size* threadsPerGrid);
    void dispatchIndirect(const GLBufferState* indirect, size_t offset);

    // Slots shared by render and compute.
    void setBuffer(ShaderStage stage, uint32_t index, const GLBufferState* buffer, size_t offset);
    // Names no buffer, so it depends on an earlier binding in the same stage and slot.
    void setBufferOffset(ShaderStage stage, uint32_t index, size_t offset);
    void setBytes(ShaderStage stage, uint32_t index, size_t blobOffset, size_t length);
    void setTexture(ShaderStage stage, uint32_t index, const GLTextureState* texture);
    void setSampler(ShaderStage stage, uint32_t index, const GLSamplerState* sampler);

    // Counters.
    void sampleCounter(const GLQueryPool* pool, uint32_t index);

    // Blits and debug markers (GLBlits.cpp).
    void copyBuffer(const GLBufferState& source, size_t sourceOffset, const GLBufferState& destination,
        size_t destinationOffset, size_t size);
    // There is one size for both sides, so the copy can't scale.
    void copyTexture(const GLTextureState& source, uint32_t sourceSlice, uint32_t sourceLevel,
        Origin sourceOrigin, Size sourceSize, const GLTextureState& destination, uint32_t destinationSlice,
        uint32_t destinationLevel, Origin destinationOrigin);
    /// `bytesPerPixel` and `compressed` describe the destination's format as the encoder checked it.
    void copyBufferToTexture(const GLBufferState& source, size_t sourceOffset, size_t sourceBytesPerRow,
        size_t sourceBytesPerImage, Size sourceSize, const GLTextureState& destination,
        uint32_t destinationSlice, uint32_t destinationLevel, Origin destinationOrigin,
        uint32_t bytesPerPixel, bool compressed);
    void copyTextureToBuffer(const GLTextureState& source, uint32_t sourceSlice, uint32_t sourceLevel,
        Origin sourceOrigin, Size sourceSize, const GLBufferState& destination, size_t destinationOffset,
        size_t destinationBytesPerRow, size_t destinationBytesPerImage, uint32_t bytesPerPixel);
    void fillBuffer(const GLBufferState& buffer, Range range, uint8_t value);
    void generateMipmaps(const GLTextureState& texture);
    void pushDebugGroup(const std::string& name);
    void popDebugGroup();

    /// Ends whatever pass is open and restores default state.
    void finish();

private:
    // `offset` and `total` are both positions, not lengths: offset 256 with total 1024 leaves 768
    // bytes. Name 0 is GL's "no buffer".
    struct BufferSlot {
        GLuint name = 0;
        size_t offset = 0;
        size_t total = 0; // end of the reachable bytes
        bool inlineBytes = false;
    };
    struct BoundRange {
        GLuint name = 0;
        size_t offset = 0;
        size_t size = 0;
    };
    // Valid indexes end at 30 for buffers, 63 for textures and 15 for samplers.
    struct StageSlots {
        std::array<BufferSlot, 31> buffers {};
        std::array<const GLTextureState*, 64> textures {};
        std::array<const GLSamplerState*, 16> samplers {};
    };
    void applyBindings(const GLProgram& program, bool graphics);
    void applyVertexStreams();
    void applyRasterState();
    void applyStencil();
    void refreshUniforms();
    bool prepareDraw();
    // The enum value is the array index, so ShaderStage values must stay within 0 to 2 unless
    // m_slots grows.
    StageSlots& slots(ShaderStage stage) { return m_slots[static_cast<uint32_t>(stage)]; }

    GLDevice& m_device;
    CommandBuffer& m_commandBuffer;
    GLUploadRegion m_upload;
    uint32_t m_encoder = 0;
    std::array<StageSlots, 3> m_slots {};
    bool m_bindingsDirty = true;

    const RenderPipelineState* m_renderPipeline = nullptr;
    const ComputePipelineState* m_computePipeline = nullptr;
    GLuint m_framebuffer = 0;
    uint32_t m_width = 0, m_height = 0;
    bool m_inRenderPass = false;
    /// The open pass's attachments make no complete framebuffer: nothing of it runs.
    bool m_passFailed = false;
    bool m_passWritesMemory = false;
    // No culling and clockwise front faces are Metal's encoder defaults; GL itself starts with
    // counter-clockwise.
    CullMode m_cullMode = CullMode::None;
    Winding m_winding = Winding::Clockwise;
    bool m_rasterDirty = true;
    const DepthStencilState* m_depthStencil = nullptr;
    uint32_t m_stencilReference = 0;
    bool m_warnedNoPipeline = false;
    // Three stages of 31 buffer slots make 93, so 96 entries can hold one range for each slot.
    std::array<BoundRange, 96> m_boundUniforms {};
    std::array<BoundRange, 96> m_boundStorage {};
    // Three stages of 64 textures make exactly 192; raising the texture slots means raising this
    // too.
    std::array<std::pair<GLuint, GLuint>, 192> m_boundUnits {};
};

} // namespace Solvarin::GPU
