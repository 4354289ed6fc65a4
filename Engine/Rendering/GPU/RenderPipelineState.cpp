/*
 * Builds the lasting state of a render pipeline from its descriptor and linked program: the
 * reflection lists, and the vertex array state with its stream bindings.
 */
#include "Rendering/GPU/RenderPipelineState.h"

#include "Rendering/GPU/Backend/DeviceBackend.h"
#include "Rendering/GPU/GL/GLProgram.h"
#include "Rendering/GPU/GL/GLResources.h"

namespace Solvarin::GPU {

RenderPipelineState::RenderPipelineState(std::shared_ptr<DeviceBackend> device,
    const RenderPipelineDescriptor& desc, std::shared_ptr<GLProgram> program)
    : m_device(std::move(device))
    , m_desc(desc)
    , m_program(std::move(program))
    , m_vertexArray(std::make_shared<GLVertexArrayState>())
{
    m_reflection.vertexArguments = m_program->vertexArguments;
    m_reflection.fragmentArguments = m_program->fragmentArguments;
    m_vertexArray->descriptor = desc.vertexDescriptor;
    if (desc.vertexDescriptor) {
        // Metal's buffer slots of vertex streams map onto GL's 16 vertex buffer bindings in order.
        GLuint next = 0;
        for (uint32_t b = 0; b < VertexDescriptor::MaxBuffers; ++b) {
            const auto& layout = desc.vertexDescriptor->layouts[b];
            if (layout.stride == 0)
                continue;
            // Slots with stride 0 use up no binding, so if only slots 1 and 5 have strides they
            // become bindings 0 and 1.
            m_vertexArray->streams.push_back({b, next++, layout.stride});
        }
    }
}

RenderPipelineState::~RenderPipelineState()
{
    // The vertex array state goes to the backend for release; m_device keeps that backend alive
    // until this call is done.
    m_device->releaseVertexArray(std::move(m_vertexArray));
}

} // namespace Solvarin::GPU
