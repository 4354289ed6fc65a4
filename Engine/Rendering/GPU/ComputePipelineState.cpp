/*
 * Copies the threadgroup size and argument table out of the linked program, which must not be
 * null.
 */
#include "Rendering/GPU/ComputePipelineState.h"

#include "Rendering/GPU/GL/GLProgram.h"

namespace Solvarin::GPU {

ComputePipelineState::ComputePipelineState(std::shared_ptr<GLProgram> program, std::string label)
    : m_program(std::move(program))
    , m_label(std::move(label))
{
    // Read through m_program, because the parameter has already been moved from.
    m_threadgroupSize = m_program->localSize;
    m_reflection.arguments = m_program->computeArguments;
}

} // namespace Solvarin::GPU
