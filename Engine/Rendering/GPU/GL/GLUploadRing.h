#pragma once

// Internal: the ring that carries `setBytes` data to the GPU.
#include "Rendering/GPU/GL/GLFormats.h"

#include <deque>
#include <utility>
#include <vector>

namespace Solvarin::GPU {

/// A per-command-buffer slice of inline bytes in GPU memory.
struct GLUploadRegion {
    GLuint buffer = 0;
    size_t offset = 0;
    size_t size = 0;
    bool dedicated = false; // own buffer, deleted at retirement
};

/// Persistent-mapped ring for `setBytes` data; regions retire in commit order. GL thread only.
class GLUploadRing {
public:
    void create(size_t size);
    void destroy();
    GLUploadRegion allocate(const std::vector<uint8_t>& bytes);
    void release(const GLUploadRegion& region);

private:
    GLuint m_buffer = 0;
    uint8_t* m_mapped = nullptr;
    size_t m_size = 0;
    size_t m_head = 0;
    std::deque<std::pair<size_t, size_t>> m_live; // offset, size (FIFO)
};

} // namespace Solvarin::GPU
