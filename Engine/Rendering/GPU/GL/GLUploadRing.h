#pragma once

// Internal: the ring that carries `setBytes` data to the GPU.
#include "Rendering/GPU/GL/GLFormats.h"

#include <deque>
#include <optional>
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

/// Where slices of a ring of bytes go: slices are taken at the head and freed oldest first, so the ones in
/// flight run from the oldest's offset to the head, wrapping once past the end. No GL.
class UploadRingSpace {
public:
    explicit UploadRingSpace(size_t size = 0) : m_size(size) {}
    /// Offset of `n` bytes no slice in flight uses, recorded as the newest slice; nothing when no such run
    /// is free.
    std::optional<size_t> take(size_t n);
    /// Frees the oldest slice.
    void releaseOldest();
    void clear();

private:
    size_t m_size = 0;
    size_t m_head = 0;
    std::deque<std::pair<size_t, size_t>> m_live; // offset, size (FIFO)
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
    UploadRingSpace m_space;
};

} // namespace Solvarin::GPU
