#include "Rendering/GPU/GL/GLUploadRing.h"

#include <cstring>

namespace Solvarin::GPU {

std::optional<size_t> UploadRingSpace::take(size_t n)
{
    std::optional<size_t> offset;
    if (m_live.empty()) {
        m_head = 0;
        if (n <= m_size)
            offset = 0;
    } else {
        const size_t tail = m_live.front().first;
        // The head is past the oldest slice until the ring wraps; a head back at the oldest slice is a
        // full ring, not an empty one.
        if (m_head > tail) {
            if (m_head + n <= m_size)
                offset = m_head;
            else if (n <= tail)
                offset = 0;
        } else if (m_head + n <= tail) {
            offset = m_head;
        }
    }
    if (offset) {
        m_head = *offset + n;
        m_live.emplace_back(*offset, n);
    }
    return offset;
}

void UploadRingSpace::releaseOldest()
{
    if (!m_live.empty())
        m_live.pop_front();
}

void UploadRingSpace::clear()
{
    m_live.clear();
    m_head = 0;
}

void GLUploadRing::create(size_t size)
{
    m_space = UploadRingSpace(size);
    glCreateBuffers(1, &m_buffer);
    const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    glNamedBufferStorage(m_buffer, static_cast<GLsizeiptr>(size), nullptr, flags);
    m_mapped
        = static_cast<uint8_t*>(glMapNamedBufferRange(m_buffer, 0, static_cast<GLsizeiptr>(size), flags));
}

void GLUploadRing::destroy()
{
    if (m_buffer) {
        glUnmapNamedBuffer(m_buffer);
        glDeleteBuffers(1, &m_buffer);
    }
    m_buffer = 0;
    m_mapped = nullptr;
    m_space.clear();
}

GLUploadRegion GLUploadRing::allocate(const std::vector<uint8_t>& bytes)
{
    GLUploadRegion region;
    const size_t n = (bytes.size() + 255) & ~size_t(255);
    if (n == 0)
        return region;
    const std::optional<size_t> offset = m_mapped ? m_space.take(n) : std::nullopt;
    if (offset) {
        std::memcpy(m_mapped + *offset, bytes.data(), bytes.size());
        region.buffer = m_buffer;
        region.offset = *offset;
        region.size = n;
        return region;
    }
    // Too much inline data in flight: this buffer gets its own, freed when it completes.
    glCreateBuffers(1, &region.buffer);
    glNamedBufferStorage(region.buffer, static_cast<GLsizeiptr>(n), nullptr, GL_DYNAMIC_STORAGE_BIT);
    glNamedBufferSubData(region.buffer, 0, static_cast<GLsizeiptr>(bytes.size()), bytes.data());
    region.size = n;
    region.dedicated = true;
    return region;
}

void GLUploadRing::release(const GLUploadRegion& region)
{
    if (region.dedicated) {
        glDeleteBuffers(1, &region.buffer);
        return;
    }
    if (region.size == 0)
        return;
    // Regions retire in commit order, so the oldest goes first.
    m_space.releaseOldest();
}

} // namespace Solvarin::GPU
