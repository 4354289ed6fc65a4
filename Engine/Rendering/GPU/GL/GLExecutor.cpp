/*
 * Turns the commands of one command buffer into OpenGL calls and shadows enough state to skip
 * repeats. Setters either call GL at once or store a value and mark it dirty. Draws pass through
 * prepareDraw() and dispatches make their own check, and there the stored slots become GL
 * bindings. Setting a render pipeline drops the compute one and the reverse, so at most one is
 * current. Draws need an open render pass, and finish() closes a pass that was left open. The
 * device's GL context must be current on the calling thread.
 */
#include "Rendering/GPU/GL/GLExecutor.h"

#include "Core/Log.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/DepthStencilState.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/Texture.h"

#include <algorithm>

namespace Solvarin::GPU {

namespace {

/// Layer to attach for a texture's slice or depth plane; -1 when the texture has no layers.
GLint attachmentLayer(const GLTextureState& t, uint32_t slice, uint32_t depthPlane)
{
    // A slice picks an array layer or a cube face, while a 3D texture goes by depth plane and
    // ignores the slice. In a cube array GL counts faces, so face 2 of cube 1 is layer 1 * 6 + 2 =
    // 8.
    switch (t.type) {
    case TextureType::Type3D:
        return GLint(depthPlane);
    case TextureType::Type1DArray:
    case TextureType::Type2DArray:
    case TextureType::TypeCube:
    case TextureType::TypeCubeArray:
    case TextureType::Type2DMultisampleArray:
        return GLint(slice);
    default:
        return -1;
    }
}

bool resolves(StoreAction action)
{
    // True for both actions that write a resolve target, whether or not the multisample contents
    // are kept as well.
    return action == StoreAction::MultisampleResolve || action == StoreAction::StoreAndMultisampleResolve;
}

} // namespace

// The unit cache starts at ~0 and not at 0, because 0 is a real value there that means unbound. A
// unit that has to be empty would otherwise match the cache and keep the texture an earlier
// command buffer left in it.
GLExecutor::GLExecutor(GLDevice& device, CommandBuffer& commandBuffer, const GLUploadRegion& upload)
    : m_device(device)
    , m_commandBuffer(commandBuffer)
    , m_upload(upload)
{
    // Units may hold bindings from earlier command buffers: bind everything once.
    m_boundUnits.fill({~0u, ~0u});
    refreshUniforms();
}

void GLExecutor::refreshUniforms()
{
    // llvmpipe snapshots uniform blocks when their binding changes and sees neither CPU writes through a
    // persistent mapping nor GPU writes made since; unbinding makes the next draw take a fresh copy. Done per
    // command buffer and per pass, which is as often as the data can change.
    const GLsizei uniformBindings = GLsizei(std::min<uint32_t>(m_device.uniformBindingsInUse(), 96));
    if (uniformBindings > 0)
        glBindBuffersBase(GL_UNIFORM_BUFFER, 0, uniformBindings, nullptr);
    // The cache has to be emptied along with the bindings, or applyBindings() would skip a range
    // that is no longer bound. beginRenderPass() and setComputePipeline() also raise
    // m_bindingsDirty, so the next draw or dispatch binds its buffers again.
    m_boundUniforms.fill({});
}

// ---------------------------------------------------------------------------------------------------------------
// Render passes

void GLExecutor::beginRenderPass(const RenderPassDescriptor& pass, uint32_t width, uint32_t height)
{
    // Collects the attachments, asks the device for a matching framebuffer, runs the clears and
    // then resets the render state. The clears come before the reset because the reset closes the
    // depth mask, which a depth clear needs open.
    std::vector<GLAttachment> attachments;
    for (uint32_t i = 0; i < RenderPassDescriptor::MaxColorAttachments; ++i) {
        const auto& a = pass.colorAttachments[i];
        if (!a.texture)
            continue;
        const GLTextureState& t = *a.texture->glState();
        attachments.push_back(
            {GL_COLOR_ATTACHMENT0 + i, t.name, GLint(a.level), attachmentLayer(t, a.slice, a.depthPlane)});
    }
    const auto& depth = pass.depthAttachment;
    const auto& stencil = pass.stencilAttachment;
    // One texture used for both depth and stencil is attached once, through the depth branch. The
    // stencil branch below is for a texture of its own.
    const bool combined = depth.texture && stencil.texture && depth.texture == stencil.texture;
    if (depth.texture) {
        const GLTextureState& t = *depth.texture->glState();
        // A format with stencil bits goes to the combined point even if the pass names no stencil
        // attachment.
        const GLenum point = t.format->stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
        attachments.push_back(
            {point, t.name, GLint(depth.level), attachmentLayer(t, depth.slice, depth.depthPlane)});
    }
    if (stencil.texture && !combined) {
        const GLTextureState& t = *stencil.texture->glState();
        attachments.push_back({GL_STENCIL_ATTACHMENT, t.name, GLint(stencil.level),
            attachmentLayer(t, stencil.slice, stencil.depthPlane)});
    }
    m_framebuffer = m_device.framebufferFor(attachments);
    m_inRenderPass = true;
    // Framebuffer 0 counts as a failure only if there was something to attach. A failed pass stays
    // open: prepareDraw() then skips its draws, and endRenderPass() still has a pass to close.
    m_passFailed = !attachments.empty() && m_framebuffer == 0;
    if (m_passFailed)
        return;
    refreshUniforms();
    // Without attachments GL takes the drawing area from these two defaults. Both must be above
    // zero for the framebuffer to be complete, so a size of 0 becomes 1.
    if (attachments.empty()) {
        glNamedFramebufferParameteri(m_framebuffer, GL_FRAMEBUFFER_DEFAULT_WIDTH, GLint(std::max(width, 1u)));
        glNamedFramebufferParameteri(
            m_framebuffer, GL_FRAMEBUFFER_DEFAULT_HEIGHT, GLint(std::max(height, 1u)));
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_framebuffer);

    // Clears honour masks, scissor and discard: open them all first.
    glDisable(GL_RASTERIZER_DISCARD);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xff);
    for (uint32_t i = 0; i < RenderPassDescriptor::MaxColorAttachments; ++i) {
        const auto& a = pass.colorAttachments[i];
        // A load action other than Clear leaves the attachment's contents untouched here.
        if (!a.texture || a.loadAction != LoadAction::Clear)
            continue;
        const GLFormatInfo& f = *a.texture->glState()->format;
        const auto& c = a.clearColor;
        if (f.integer) {
            const bool isSigned = f.type == GL_INT;
            if (isSigned) {
                const GLint v[4] = {GLint(c.red), GLint(c.green), GLint(c.blue), GLint(c.alpha)};
                glClearNamedFramebufferiv(m_framebuffer, GL_COLOR, GLint(i), v);
            } else {
                const GLuint v[4] = {GLuint(c.red), GLuint(c.green), GLuint(c.blue), GLuint(c.alpha)};
                glClearNamedFramebufferuiv(m_framebuffer, GL_COLOR, GLint(i), v);
            }
        } else {
            // Only non-integer formats may take the float call; GL leaves the result undefined
            // when the type of a clear does not fit the buffer.
            const GLfloat v[4] = {GLfloat(c.red), GLfloat(c.green), GLfloat(c.blue), GLfloat(c.alpha)};
            glClearNamedFramebufferfv(m_framebuffer, GL_COLOR, GLint(i), v);
        }
    }
    const bool clearDepth = depth.texture && depth.loadAction == LoadAction::Clear;
    const bool clearStencil = stencil.texture && stencil.loadAction == LoadAction::Clear;
    // A shared texture is cleared in one call when both parts ask for it. The separate calls cover
    // the rest, such as a shared texture that clears its depth but keeps its stencil.
    if (clearDepth && clearStencil && combined) {
        glClearNamedFramebufferfi(
            m_framebuffer, GL_DEPTH_STENCIL, 0, GLfloat(depth.clearDepth), GLint(stencil.clearStencil));
    } else {
        if (clearDepth) {
            const GLfloat d = GLfloat(depth.clearDepth);
            glClearNamedFramebufferfv(m_framebuffer, GL_DEPTH, 0, &d);
        }
        if (clearStencil) {
            const GLint s = GLint(stencil.clearStencil);
            glClearNamedFramebufferiv(m_framebuffer, GL_STENCIL, 0, &s);
        }
    }

    // Metal's per-pass defaults.
    m_width = width;
    m_height = height;
    glViewportIndexedf(0, 0, 0, GLfloat(width), GLfloat(height));
    glDepthRangef(0.0f, 1.0f);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_CLAMP);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_POLYGON_OFFSET_LINE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    m_cullMode = CullMode::None;
    m_winding = Winding::Clockwise;
    // Cull mode and winding reach GL only in applyRasterState(), so resetting the stored values
    // has to raise the flag too.
    m_rasterDirty = true;
    // Dropping the pipelines makes the next set call run in full. With the old pointer kept,
    // setRenderPipeline() would return early for the same pipeline and leave the colour masks as
    // opened for the clears above.
    m_renderPipeline = nullptr;
    m_computePipeline = nullptr;
    m_depthStencil = nullptr;
    m_stencilReference = 0;
    m_bindingsDirty = true;
    m_passWritesMemory = false;
}

void GLExecutor::endRenderPass(const RenderPassDescriptor& pass)
{
    // Does nothing without an open pass. For a failed pass it only clears the flags, with no
    // resolve and no barrier.
    if (!m_inRenderPass)
        return;
    m_inRenderPass = false;
    if (m_passFailed) {
        m_passFailed = false;
        return;
    }
    // Blits obey the scissor test, so a rectangle left by the last draw would cut the resolves
    // short.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_RASTERIZER_DISCARD);
    auto resolve = [&](const RenderPassAttachmentDescriptor& a, GLenum point, GLbitfield mask) {
        // Three things are needed for a resolve: a source, a target and a store action that asks
        // for it.
        if (!a.texture || !a.resolveTexture || !resolves(a.storeAction))
            return;
        const GLTextureState& src = *a.texture->glState();
        const GLTextureState& dst = *a.resolveTexture->glState();
        const GLuint read
            = m_device.framebufferFor({{point, src.name, GLint(a.level), attachmentLayer(src, a.slice, 0)}});
        const GLuint draw = m_device.framebufferFor(
            {{point, dst.name, GLint(a.resolveLevel), attachmentLayer(dst, a.resolveSlice, 0)}});
        if (!read || !draw)
            return;
        // The size is that of the target's mip level and never drops below 1. A 1000 by 500 target
        // at level 2 gives 250 by 125. Both rectangles are the same because a blit from a
        // multisample source cannot scale.
        const GLint w = GLint(std::max(1u, dst.width >> a.resolveLevel));
        const GLint h = GLint(std::max(1u, dst.height >> a.resolveLevel));
        if (mask == GL_DEPTH_BUFFER_BIT)
            glDepthMask(GL_TRUE);
        glBlitNamedFramebuffer(read, draw, 0, 0, w, h, 0, 0, w, h, mask, GL_NEAREST);
    };
    // Each colour attachment is resolved through attachment point 0 of two framebuffers of its
    // own, whatever its index in the pass.
    for (const auto& a : pass.colorAttachments)
        resolve(a, GL_COLOR_ATTACHMENT0, GL_COLOR_BUFFER_BIT);
    resolve(pass.depthAttachment, GL_DEPTH_ATTACHMENT, GL_DEPTH_BUFFER_BIT);
    // Draws issue no barrier themselves. This one makes what their shaders wrote to buffers and
    // images visible to later commands.
    if (m_passWritesMemory)
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

void GLExecutor::setRenderPipeline(const RenderPipelineState* pipeline)
{
    // A null pipeline keeps the current one, and setting the same one again costs no GL calls.
    if (!pipeline || pipeline == m_renderPipeline)
        return;
    m_renderPipeline = pipeline;
    m_computePipeline = nullptr;
    const GLProgram& program = *pipeline->glProgram();
    glUseProgram(program.program);

    GLVertexArrayState& va = *pipeline->glVertexArray();
    // The vertex array is made on first use and kept in the pipeline's state. GL does not share
    // vertex arrays between contexts, so it has to be created on the context that draws with it.
    if (!va.vao) {
        glCreateVertexArrays(1, &va.vao);
        if (va.descriptor) {
            const VertexDescriptor& vd = *va.descriptor;
            for (GLuint i = 0; i < VertexDescriptor::MaxAttributes; ++i) {
                const auto& attribute = vd.attributes[i];
                const GLVertexFormat f = glVertexFormat(attribute.format);
                // An attribute stays disabled if its format has no components or if no stream
                // reads its buffer.
                if (f.size == 0)
                    continue;
                auto stream = std::find_if(va.streams.begin(), va.streams.end(),
                    [&](const GLVertexStream& s) { return s.metalBuffer == attribute.bufferIndex; });
                if (stream == va.streams.end())
                    continue;
                glEnableVertexArrayAttrib(va.vao, i);
                if (f.integer)
                    glVertexArrayAttribIFormat(va.vao, i, f.size, f.type, attribute.offset);
                else
                    glVertexArrayAttribFormat(va.vao, i, f.size, f.type, f.normalized, attribute.offset);
                glVertexArrayAttribBinding(va.vao, i, stream->vaoBinding);
            }
            for (const GLVertexStream& s : va.streams) {
                const auto& layout = vd.layouts[s.metalBuffer];
                // A divisor of 0 steps once per vertex. With PerInstance and a step rate of 2,
                // instances 0 and 1 read element 0 and instances 2 and 3 read element 1. A
                // Constant stream also gets 0 and is held still by the zero stride set in
                // applyVertexStreams().
                glVertexArrayBindingDivisor(va.vao, s.vaoBinding,
                    layout.stepFunction == VertexStepFunction::PerInstance ? layout.stepRate : 0);
            }
        }
    }
    glBindVertexArray(va.vao);

    const RenderPipelineDescriptor& d = pipeline->descriptor();
    // Goes through all attachment indices, used or not, so that no blend state or write mask from
    // the previous pipeline stays behind.
    for (GLuint i = 0; i < RenderPipelineDescriptor::MaxColorAttachments; ++i) {
        const auto& a = d.colorAttachments[i];
        if (a.blendingEnabled) {
            glEnablei(GL_BLEND, i);
            glBlendFuncSeparatei(i, glBlendFactor(a.sourceRGBBlendFactor),
                glBlendFactor(a.destinationRGBBlendFactor), glBlendFactor(a.sourceAlphaBlendFactor),
                glBlendFactor(a.destinationAlphaBlendFactor));
            glBlendEquationSeparatei(
                i, glBlendOperation(a.rgbBlendOperation), glBlendOperation(a.alphaBlendOperation));
        } else {
            glDisablei(GL_BLEND, i);
        }
        glColorMaski(i, (a.writeMask & ColorWriteMask::Red) != 0, (a.writeMask & ColorWriteMask::Green) != 0,
            (a.writeMask & ColorWriteMask::Blue) != 0, (a.writeMask & ColorWriteMask::Alpha) != 0);
    }
    if (d.alphaToCoverageEnabled)
        glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    else
        glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    if (d.rasterizationEnabled)
        glDisable(GL_RASTERIZER_DISCARD);
    else
        glEnable(GL_RASTERIZER_DISCARD);
    // Binding points belong to the program and streams to the vertex array, so both must be
    // applied again after a switch.
    m_bindingsDirty = true;
}

void GLExecutor::setDepthStencil(const DepthStencilState* state)
{
    // A null state means no depth test, no depth writes and no stencil test.
    m_depthStencil = state;
    if (!state) {
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glDisable(GL_STENCIL_TEST);
        return;
    }
    const DepthStencilDescriptor& d = state->descriptor();
    // A test that always passes and writes nothing has no effect on depth, so it can be switched
    // off.
    if (d.depthCompareFunction == CompareFunction::Always && !d.depthWriteEnabled) {
        glDisable(GL_DEPTH_TEST);
    } else {
        // GL writes depth only with the test on.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(glCompareFunction(d.depthCompareFunction));
    }
    glDepthMask(d.depthWriteEnabled ? GL_TRUE : GL_FALSE);
    applyStencil();
}

void GLExecutor::applyStencil()
{
    // Called for a new depth-stencil state and for a new reference value, since GL takes the
    // reference in the same call as the compare function. The stencil test is off when neither
    // face has a descriptor.
    if (!m_depthStencil
        || (!m_depthStencil->descriptor().frontFaceStencil
            && !m_depthStencil->descriptor().backFaceStencil)) {
        glDisable(GL_STENCIL_TEST);
        return;
    }
    const DepthStencilDescriptor& d = m_depthStencil->descriptor();
    glEnable(GL_STENCIL_TEST);
    const StencilDescriptor defaults;
    const StencilDescriptor& front = d.frontFaceStencil ? *d.frontFaceStencil : defaults;
    const StencilDescriptor& back = d.backFaceStencil ? *d.backFaceStencil : front;
    for (auto [face, s] :
        {std::pair<GLenum, const StencilDescriptor*> {GL_FRONT, &front}, {GL_BACK, &back}}) {
        glStencilFuncSeparate(
            face, glCompareFunction(s->stencilCompareFunction), GLint(m_stencilReference), s->readMask);
        glStencilOpSeparate(face, glStencilOperation(s->stencilFailureOperation),
            glStencilOperation(s->depthFailureOperation), glStencilOperation(s->depthStencilPassOperation));
        glStencilMaskSeparate(face, s->writeMask);
    }
}

void GLExecutor::setViewport(const Viewport& v)
{
    // Sets the rectangle of viewport 0 only. The depth range travels with Metal's viewport but is
    // a separate call in GL.
    glViewportIndexedf(0, GLfloat(v.originX), GLfloat(v.originY), GLfloat(v.width), GLfloat(v.height));
    glDepthRangef(GLfloat(v.znear), GLfloat(v.zfar));
}

void GLExecutor::setScissor(const ScissorRect& r)
{
    // With the upper-left clip origin, window rows count from the top, as Metal's do.
    glEnable(GL_SCISSOR_TEST);
    glScissorIndexed(0, GLint(r.x), GLint(r.y), GLsizei(r.width), GLsizei(r.height));
}

void GLExecutor::setCullMode(CullMode mode)
{
    // Only stored here. The next draw applies it, so several changes between two draws cost one
    // round of GL calls.
    m_cullMode = mode;
    m_rasterDirty = true;
}

void GLExecutor::setWinding(Winding winding)
{
    m_winding = winding;
    m_rasterDirty = true;
}

void GLExecutor::applyRasterState()
{
    if (!m_rasterDirty)
        return;
    m_rasterDirty = false;
    if (m_cullMode == CullMode::None) {
        // With culling off the face choice is skipped, but the winding is still set below, because
        // it also decides which stencil state a triangle uses.
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(m_cullMode == CullMode::Front ? GL_FRONT : GL_BACK);
    }
    // Clip control keeps GL's facing rule in clip space (y up), which is where Metal's winding applies too.
    glFrontFace(m_winding == Winding::Clockwise ? GL_CW : GL_CCW);
}

void GLExecutor::setFillMode(TriangleFillMode mode)
{
    // A core profile accepts only GL_FRONT_AND_BACK here, so both faces share one mode.
    glPolygonMode(GL_FRONT_AND_BACK, mode == TriangleFillMode::Lines ? GL_LINE : GL_FILL);
}

void GLExecutor::setDepthClip(DepthClipMode mode)
{
    // With the clamp on, geometry beyond the near and far planes is kept and its depth limited to
    // the range; otherwise it is clipped away.
    if (mode == DepthClipMode::Clamp)
        glEnable(GL_DEPTH_CLAMP);
    else
        glDisable(GL_DEPTH_CLAMP);
}

void GLExecutor::setDepthBias(float bias, float slope, float clamp)
{
    // The clamp is not checked, because it only limits an offset made from bias and slope and so
    // does nothing when both are 0. Fill and line offsets are switched together, as setFillMode()
    // may change between the two at any time.
    if (bias == 0.0f && slope == 0.0f) {
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_POLYGON_OFFSET_LINE);
        return;
    }
    glEnable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_POLYGON_OFFSET_LINE);
    // The slope comes first in this call, unlike in this method's own parameter list.
    m_device.polygonOffset(slope, bias, clamp);
}

void GLExecutor::setStencilReference(uint32_t value)
{
    m_stencilReference = value;
    applyStencil();
}

void GLExecutor::setBlendColor(float r, float g, float b, float a)
{
    glBlendColor(r, g, b, a);
}

// Stands in front of every draw and brings GL up to date with the stored state. On false the draw
// methods return without issuing anything.
bool GLExecutor::prepareDraw()
{
    // A failed pass was reported when it began.
    if (m_passFailed)
        return false;
    // The pipeline is null after beginRenderPass() and after setComputePipeline(), so it has to be
    // set again in both cases. The message is logged once per executor, however many draws are
    // skipped.
    if (!m_renderPipeline || !m_inRenderPass) {
        if (!m_warnedNoPipeline)
            Log::error(
                LogComponent, "Draw without a render pipeline in '" + m_commandBuffer.label() + "' skipped");
        m_warnedNoPipeline = true;
        return false;
    }
    applyRasterState();
    if (m_bindingsDirty) {
        applyBindings(*m_renderPipeline->glProgram(), true);
        applyVertexStreams();
        m_bindingsDirty = false;
    }
    // Stays set for the rest of the pass: one pipeline that writes memory is enough for the
    // barrier in endRenderPass() or finish().
    m_passWritesMemory = m_passWritesMemory || m_renderPipeline->glProgram()->writesMemory;
    return true;
}

void GLExecutor::draw(
    PrimitiveType type, uint32_t start, uint32_t count, uint32_t instances, uint32_t baseInstance)
{
    if (!prepareDraw())
        return;
    glDrawArraysInstancedBaseInstance(
        glPrimitive(type), GLint(start), GLsizei(count), GLsizei(instances), baseInstance);
}

void GLExecutor::drawIndexed(PrimitiveType type, uint32_t count, IndexType indexType,
    const GLBufferState* indexBuffer, size_t offset, uint32_t instances, int32_t baseVertex,
    uint32_t baseInstance)
{
    if (!prepareDraw())
        return;
    // The index buffer is part of the vertex array's state and is not covered by m_bindingsDirty,
    // so each indexed draw sets it. The offset in the next call is in bytes, not in indices.
    glVertexArrayElementBuffer(m_renderPipeline->glVertexArray()->vao, indexBuffer->name);
    glDrawElementsInstancedBaseVertexBaseInstance(glPrimitive(type), GLsizei(count),
        indexType == IndexType::UInt16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
        reinterpret_cast<const void*>(offset), GLsizei(instances), baseVertex, baseInstance);
}

void GLExecutor::drawIndirect(PrimitiveType type, const GLBufferState* indirect, size_t offset)
{
    if (!prepareDraw())
        return;
    // With an indirect buffer bound, GL reads the pointer argument as the byte offset of the draw
    // command in that buffer.
    glBindBuffer(GL_DRAW_INDIRECT_BUFFER, indirect->name);
    glDrawArraysIndirect(glPrimitive(type), reinterpret_cast<const void*>(offset));
}

void GLExecutor::drawIndexedIndirect(PrimitiveType type, IndexType indexType,
    const GLBufferState* indexBuffer, const GLBufferState* indirect, size_t offset)
{
    if (!prepareDraw())
        return;
    // Here the offset locates the draw command and not the indices; the first index is a field of
    // the command itself.
    glVertexArrayElementBuffer(m_renderPipeline->glVertexArray()->vao, indexBuffer->name);
    glBindBuffer(GL_DRAW_INDIRECT_BUFFER, indirect->name);
    glDrawElementsIndirect(glPrimitive(type),
        indexType == IndexType::UInt16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
        reinterpret_cast<const void*>(offset));
}

// ---------------------------------------------------------------------------------------------------------------
// Compute

void GLExecutor::setComputePipeline(const ComputePipelineState* pipeline)
{
    if (!pipeline || pipeline == m_computePipeline)
        return;
    m_computePipeline = pipeline;
    // Since the render pipeline is dropped, a later setRenderPipeline() runs in full and makes its
    // own program current again.
    m_renderPipeline = nullptr;
    // Compute has no begin call, so the uniform blocks are refreshed when the pipeline changes.
    // This has to happen before the next applyBindings(), which binds them anew.
    refreshUniforms();
    glUseProgram(pipeline->glProgram()->program);
    m_bindingsDirty = true;
}

// The groups argument counts work groups. If threadsPerGrid is given, groups is ignored and worked
// out from the number of threads.
void GLExecutor::dispatch(Size groups, const Size* threadsPerGrid)
{
    if (!m_computePipeline) {
        Log::error(LogComponent, "Dispatch without a compute pipeline skipped");
        return;
    }
    const GLProgram& program = *m_computePipeline->glProgram();
    if (m_bindingsDirty) {
        applyBindings(program, false);
        m_bindingsDirty = false;
    }
    if (threadsPerGrid) {
        // The kernel's own group size decides how many groups cover the grid.
        auto cover = [](uint32_t n, uint32_t per) { return (n + std::max(per, 1u) - 1) / std::max(per, 1u); };
        // Rounds up in each direction: 100 threads with a local width of 8 need (100 + 7) / 8 = 13
        // groups, which run 104 threads. A local size of 0 is treated as 1.
        groups = {cover(threadsPerGrid->width, program.localSize.width),
            cover(threadsPerGrid->height, program.localSize.height),
            cover(threadsPerGrid->depth, program.localSize.depth)};
        // A negative location means the program does not use the value. glUniform writes to the
        // current program, which setComputePipeline() has made this one. With it the kernel can
        // tell the extra threads of the last group from those inside the grid.
        if (program.threadsPerGridLocation >= 0)
            glUniform3ui(program.threadsPerGridLocation, threadsPerGrid->width, threadsPerGrid->height,
                threadsPerGrid->depth);
    }
    glDispatchCompute(groups.width, groups.height, groups.depth);
    // A full barrier after each dispatch lets the next command see its writes without tracking
    // which resources were touched.
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

void GLExecutor::dispatchIndirect(const GLBufferState* indirect, size_t offset)
{
    if (!m_computePipeline)
        return;
    if (m_bindingsDirty) {
        applyBindings(*m_computePipeline->glProgram(), false);
        m_bindingsDirty = false;
    }
    // The group counts are read from this buffer by GL, so no grid size is known here and the
    // uniform is not set.
    glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, indirect->name);
    glDispatchComputeIndirect(GLintptr(offset));
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

// ---------------------------------------------------------------------------------------------------------------
// Slots and binding tables

void GLExecutor::setBuffer(ShaderStage stage, uint32_t index, const GLBufferState* buffer, size_t offset)
{
    // Records the buffer for later; GL hears of it in applyBindings() or applyVertexStreams(). A
    // null buffer becomes name 0. The index must lie inside the stage's table.
    BufferSlot& slot = slots(stage).buffers[index];
    slot.name = buffer ? buffer->name : 0;
    slot.total = buffer ? buffer->length : 0;
    slot.offset = offset;
    slot.inlineBytes = false;
    m_bindingsDirty = true;
}

void GLExecutor::setBufferOffset(ShaderStage stage, uint32_t index, size_t offset)
{
    BufferSlot& slot = slots(stage).buffers[index];
    // Bytes from setBytes() have a fixed place in the upload region, so a new offset does not
    // apply to them.
    if (slot.inlineBytes)
        return;
    slot.offset = offset;
    m_bindingsDirty = true;
}

void GLExecutor::setBytes(ShaderStage stage, uint32_t index, size_t blobOffset, size_t length)
{
    BufferSlot& slot = slots(stage).buffers[index];
    slot.name = m_upload.buffer;
    // With a region at 4096 that is 1024 bytes long and a blob at 256, the slot starts at 4352 and
    // ends at 5120. That leaves 768 bytes to bind, even if the blob itself is only 16 bytes long.
    slot.offset = m_upload.offset + blobOffset;
    // GL wants the bound range to cover the whole block (a float block is 16 bytes), so the range runs to the
    // end of this buffer's upload region rather than the end of the bytes.
    slot.total = std::max(m_upload.offset + m_upload.size, slot.offset + length);
    slot.inlineBytes = true;
    m_bindingsDirty = true;
}

void GLExecutor::setTexture(ShaderStage stage, uint32_t index, const GLTextureState* texture)
{
    // Stores the pointer and not a copy, so the texture state must stay alive until the last draw
    // or dispatch that uses the slot.
    slots(stage).textures[index] = texture;
    m_bindingsDirty = true;
}

void GLExecutor::setSampler(ShaderStage stage, uint32_t index, const GLSamplerState* sampler)
{
    slots(stage).samplers[index] = sampler;
    m_bindingsDirty = true;
}

// Walks the program's own binding list, so a slot that the program does not use costs nothing. It
// is called only when a slot or the pipeline has changed.
void GLExecutor::applyBindings(const GLProgram& program, bool graphics)
{
    for (const GLBinding& b : program.bindings) {
        // Skips bindings of the other kind: a graphics call passes over Compute entries, and a
        // compute call passes over all the rest.
        if (graphics == (b.stage == ShaderStage::Compute))
            continue;
        StageSlots& s = slots(b.stage);
        switch (b.kind) {
        case GLBinding::Kind::UniformBlock:
        case GLBinding::Kind::StorageBlock: {
            const BufferSlot& slot = s.buffers[b.slot];
            // An empty slot, or an offset at or past the end, leaves the binding point as it was,
            // because GL rejects a range of zero bytes. Each continue in this switch moves on to
            // the program's next binding.
            if (!slot.name || slot.offset >= slot.total)
                continue;
            size_t size = slot.total - slot.offset;
            const bool uniform = b.kind == GLBinding::Kind::UniformBlock;
            if (uniform)
                size = uniformRangeSize(size, b.blockSize, m_device.maxUniformBlockSize());
            const GLenum target = uniform ? GL_UNIFORM_BUFFER : GL_SHADER_STORAGE_BUFFER;
            // Uniform and storage binding points are numbered separately in GL, so each kind has
            // its own cache.
            BoundRange& cached = (uniform ? m_boundUniforms : m_boundStorage)[b.glBinding % 96];
            if (cached.name == slot.name && cached.offset == slot.offset && cached.size == size)
                continue;
            cached = {slot.name, slot.offset, size};
            glBindBufferRange(target, b.glBinding, slot.name, GLintptr(slot.offset), GLsizeiptr(size));
            break;
        }
        case GLBinding::Kind::Sampler: {
            const GLTextureState* texture = s.textures[b.slot];
            const GLuint name = texture ? texture->name : 0;
            // The sampler is chosen from the slot and the texture together, so a new texture alone
            // may change it. Texture and sampler are then compared one by one, and only the half
            // that differs is bound.
            const GLuint sampler = samplerNameFor(s.samplers[b.samplerSlot % 16], texture);
            auto& cached = m_boundUnits[b.glBinding % 192];
            if (cached.first != name) {
                glBindTextureUnit(b.glBinding, name);
                cached.first = name;
            }
            if (cached.second != sampler) {
                glBindSampler(b.glBinding, sampler);
                cached.second = sampler;
            }
            break;
        }
        case GLBinding::Kind::Image: {
            const GLTextureState* texture = s.textures[b.slot];
            if (!texture)
                continue;
            // Images have no cache and are bound each time. Level 0 is used, with every layer if
            // the binding is layered and layer 0 if not.
            glBindImageTexture(b.glBinding, texture->name, 0, b.layered ? GL_TRUE : GL_FALSE, 0,
                GL_READ_WRITE, texture->internalFormat);
            break;
        }
        }
    }
}

// Feeds the vertex array from the vertex stage's buffer slots, found by Metal buffer index, so
// setBuffer() serves shader blocks and vertex streams alike. A pipeline without a vertex
// descriptor has nothing to feed.
void GLExecutor::applyVertexStreams()
{
    const GLVertexArrayState& va = *m_renderPipeline->glVertexArray();
    if (!va.descriptor)
        return;
    const StageSlots& s = slots(ShaderStage::Vertex);
    for (const GLVertexStream& stream : va.streams) {
        const BufferSlot& slot = s.buffers[stream.metalBuffer];
        const bool constant
            = va.descriptor->layouts[stream.metalBuffer].stepFunction == VertexStepFunction::Constant;
        // A stride of 0 makes every vertex and instance read the same element, which is how a
        // Constant stream stays constant.
        glVertexArrayVertexBuffer(va.vao, stream.vaoBinding, slot.name, GLintptr(slot.offset),
            constant ? 0 : GLsizei(stream.stride));
    }
}

// ---------------------------------------------------------------------------------------------------------------

void GLExecutor::sampleCounter(const GLQueryPool* pool, uint32_t index)
{
    // A null pool or an index past its end is ignored. GL records the time once all earlier
    // commands have finished, not at this call, while the written flag is set at once.
    if (!pool || index >= pool->queries.size())
        return;
    glQueryCounter(pool->queries[index], GL_TIMESTAMP);
    const_cast<GLQueryPool*>(pool)->written[index] = 1;
}

void GLExecutor::finish()
{
    // Closes a pass that never reached endRenderPass(). Its shader writes still get their barrier,
    // but nothing is resolved, as the pass descriptor is not available here.
    if (m_inRenderPass) {
        m_inRenderPass = false;
        if (m_passWritesMemory && !m_passFailed)
            glMemoryBarrier(GL_ALL_BARRIER_BITS);
        m_passFailed = false;
    }
}

} // namespace Solvarin::GPU
