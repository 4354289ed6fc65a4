#pragma once

#include "Core/DebugDraw.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Solvarin {

namespace GPU {
class Buffer;
class Device;
} // namespace GPU

/// Immediate-mode lines and triangles the renderer draws over a view, and the
/// editor ground grid. The engine empties both lists before each view. The
/// renderer owns one and initialises it with its device; other systems draw into
/// it through `DebugDraw`. Scene execution thread only.
class DebugRenderer final : public DebugDraw {
public:
    /// One coloured vertex (RGBA colour), 28 bytes as the debug buffers hold it.
    struct Vertex {
        Math::Vector3 position;
        Math::Vector4 color;
    };
    /// Bytes of the overlay uniform block.
    static constexpr size_t kUniformBytes = 128;
    /// Vertices of the grid quad (two triangles).
    static constexpr uint64_t kGridVertices = 6;

    DebugRenderer() = default;
    /// Calls `shutdown`.
    ~DebugRenderer();
    DebugRenderer(const DebugRenderer&) = delete;
    DebugRenderer& operator=(const DebugRenderer&) = delete;

    /// Creates the line and triangle buffers, the grid and the uniform buffer on `device`. True at once when
    /// already initialised; false with a message on standard error for a null device or a failed buffer.
    bool initialize(const std::shared_ptr<GPU::Device>& device);
    /// Releases the GPU buffers; only when initialised.
    void shutdown();
    bool isInitialized() const { return m_initialized; }
    /// Copies the line list into the line buffer, growing it to twice the need when too small.
    void uploadLineData();
    void uploadTriangleData();
    /// Snaps the grid origin to the cell size below the camera and rebuilds the grid quad.
    void updateGridGeometry(const Math::Vector3& cameraPosition);

    void drawLine(const Math::Vector3& from, const Math::Vector3& to, const Math::Vector4& color) override;
    void drawBox(const Math::Matrix4x4& world, const Math::Vector3& center, const Math::Vector3& size,
        const Math::Vector4& color) override;
    void drawSphere(
        const Math::Vector3& center, float radius, const Math::Vector4& color, int segments) override;
    void drawTriangle(const Math::Vector3& a, const Math::Vector3& b, const Math::Vector3& c,
        const Math::Vector4& color) override;

    /// Empties the line and triangle lists.
    void clear();

    const std::vector<Vertex>& getLineVertices() const { return m_lines; }
    const std::vector<Vertex>& getTriangleVertices() const { return m_triangles; }
    bool isGridEnabled() const { return m_gridEnabled; }
    void setGridEnabled(bool enabled) { m_gridEnabled = enabled; }
    float getGridSize() const { return m_gridSize; }
    float getGridCellSize() const { return m_gridCellSize; }
    /// Snapped grid centre (x, z).
    float getGridOriginX() const { return m_gridOrigin[0]; }
    float getGridOriginZ() const { return m_gridOrigin[1]; }
    uint64_t getGridVertexCount() const { return m_gridVertexCount; }
    uint64_t getLineCapacity() const { return m_lineCapacity; }
    uint64_t getTriangleCapacity() const { return m_triangleCapacity; }
    GPU::Buffer* getLineBuffer() const { return m_lineBuffer.get(); }
    GPU::Buffer* getTriangleBuffer() const { return m_triangleBuffer.get(); }
    GPU::Buffer* getGridBuffer() const { return m_gridBuffer.get(); }
    GPU::Buffer* getUniformBuffer() const { return m_uniformBuffer.get(); }

private:
    void upload(const std::vector<Vertex>& list, std::shared_ptr<GPU::Buffer>& buffer, uint64_t& capacity,
        const char* resizeMessage);

    std::vector<Vertex> m_lines;
    std::vector<Vertex> m_triangles;
    std::shared_ptr<GPU::Buffer> m_lineBuffer;
    std::shared_ptr<GPU::Buffer> m_triangleBuffer;
    uint64_t m_lineCapacity = 10000;
    uint64_t m_triangleCapacity = 30000;
    bool m_gridEnabled = true;
    float m_gridSize = 400.0f;
    float m_gridCellSize = 1.0f;
    Math::Vector4 m_gridColor {0.65f, 0.72f, 0.82f, 0.8f};
    float m_gridDistanceNear = 35.0f;
    float m_gridDistanceFar = 80.0f;
    float m_gridOrigin[2] = {0.0f, 0.0f};
    std::shared_ptr<GPU::Buffer> m_gridBuffer;
    uint64_t m_gridVertexCount = 0;
    std::shared_ptr<GPU::Buffer> m_uniformBuffer;
    std::shared_ptr<GPU::Device> m_device;
    bool m_initialized = false;
};
static_assert(sizeof(DebugRenderer::Vertex) == 28, "debug vertices are 28 bytes in the GPU buffers");

} // namespace Solvarin
