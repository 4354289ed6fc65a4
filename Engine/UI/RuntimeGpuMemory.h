#pragma once

#include <cstdint>

namespace Solvarin {

/// GPU memory the runtime UI holds (atlases, vertex buffers).
struct RuntimeGpuMemory {
    uint64_t textureBytes = 0;
    uint64_t bufferBytes = 0;
};

} // namespace Solvarin
