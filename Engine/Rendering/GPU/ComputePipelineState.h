#pragma once

#include "Rendering/GPU/PipelineReflection.h"

#include <string>

namespace Solvarin::GPU {

class Function;
struct GLProgram;

/// A linked compute program with its binding table. Any thread.
class ComputePipelineState {
public:
    const std::string& label() const { return m_label; }
    /// Threads per threadgroup the kernel declares (its `local_size`).
    Size threadgroupSize() const { return m_threadgroupSize; }
    /// Upper bound of threads per threadgroup.
    uint32_t maxTotalThreadsPerThreadgroup() const { return 1024; }
    /// Threads that run in lock step (llvmpipe's SIMD width in 32-bit lanes).
    uint32_t threadExecutionWidth() const { return 8; }
    const ComputePipelineReflection& reflection() const { return m_reflection; }

    /// Internal GL state (layer use only).
    const std::shared_ptr<GLProgram>& glProgram() const { return m_program; }

private:
    friend class GLDevice;
    friend class NoopDevice;
    ComputePipelineState(std::shared_ptr<GLProgram> program, std::string label);

    std::shared_ptr<GLProgram> m_program;
    std::string m_label;
    Size m_threadgroupSize;
    ComputePipelineReflection m_reflection;
};

} // namespace Solvarin::GPU
