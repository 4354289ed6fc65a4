#pragma once

#include "Core/DebugDraw.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Solvarin {

namespace GPU {
class Buffer;
class DepthStencilState;
class Device;
class RenderCommandEncoder;
class RenderPipelineState;
} // namespace GPU

/// One coloured debug vertex: world position and RGBA colour, 28 bytes tightly packed (the stride of every
/// debug buffer and of the debug pipelines' vertex layout).
struct DebugVertex {
    Math::Vector3 position;
    Math::Vector4 color;
};
static_assert(sizeof(DebugVertex) == 28, "debug vertices are 28 bytes in the GPU buffers");
static_assert(offsetof(DebugVertex, color) == 12, "the colour attribute sits at offset 12");

/// Immediate-mode lines and triangles the renderer draws over a view, and the editor ground grid. Anything on
/// the engine thread queues primitives (the shapes come from `DebugDraw`); the main scene pass then calls
/// `render`, which uploads them into the frame slot's buffers and draws grid, triangles and lines. The engine
/// empties the lists before each view. Owned by the renderer, which initialises it with its device. Engine
/// thread only; no locks.
class DebugRenderer final : public DebugDraw {
public:
    /// Bytes of the overlay uniform block.
    static constexpr size_t kUniformBytes = 128;
    /// Vertices of the grid quad (two triangles).
    static constexpr uint64_t kGridVertices = 6;
    /// Buffer sets, one per frame in flight: a view never rewrites buffers a frame still on the GPU reads.
    static constexpr uint32_t kFrameSlots = 3;
    /// Vertices the line and triangle buffers of every slot hold at first.
    static constexpr uint64_t kInitialLineCapacity = 10000;
    static constexpr uint64_t kInitialTriangleCapacity = 30000;

    /// The renderer's debug pipelines `render` draws with; either may be null (its draws are skipped).
    struct Pipelines {
        /// "debugLineVertexShader"/"debugLineFragmentShader": the line list and the on-top triangle list.
        std::shared_ptr<GPU::RenderPipelineState> line;
        /// "gridVertexShader"/"gridFragmentShader".
        std::shared_ptr<GPU::RenderPipelineState> grid;
    };

    DebugRenderer() = default;
    /// Calls `shutdown`.
    ~DebugRenderer();
    DebugRenderer(const DebugRenderer&) = delete;
    DebugRenderer& operator=(const DebugRenderer&) = delete;

    // Lifecycle and frame.
    /// Creates every slot's line, triangle, grid and uniform buffers on `device`. True at once when already
    /// initialised; false with a message on standard error for a null device or a failed line or triangle
    /// buffer (nothing of it is kept).
    bool initialize(const std::shared_ptr<GPU::Device>& device);
    /// Releases the GPU buffers; only when initialised.
    void shutdown();
    bool isInitialized() const { return m_initialized; }
    /// Nothing unless initialised. Uploads both lists, the grid around `cameraPosition` and the uniform block
    /// into the buffers of `frameSlot` (taken modulo 3), then, with an encoder, draws the grid (when
    /// enabled), the triangles and the lines on top. A list whose buffer could not grow is neither uploaded
    /// nor drawn.
    void render(GPU::RenderCommandEncoder* encoder, const Pipelines& pipelines, uint32_t frameSlot,
        const Math::Matrix4x4& view, const Math::Matrix4x4& projection, const Math::Vector3& cameraPosition);
    /// Copies the line list into the slot's line buffer, first replacing a too small buffer by one of twice
    /// the need (logged). False, with the slot holding no lines, when that buffer cannot be made.
    bool uploadLineData(uint32_t frameSlot);
    /// The same for the triangle list.
    bool uploadTriangleData(uint32_t frameSlot);
    /// Snaps the grid origin to the cell below the camera and rewrites the slot's grid quad; nothing without
    /// a device.
    void updateGridGeometry(const Math::Vector3& cameraPosition, uint32_t frameSlot);
    /// The grid at the world origin in every slot.
    void createGridGeometry();
    /// Empties both lists, keeping their storage.
    void clear();

    // Queuing (appends without checking `isInitialized`; colours are RGBA).
    void addTriangle(
        const Math::Vector3& a, const Math::Vector3& b, const Math::Vector3& c, const Math::Vector4& color);
    void drawLine(const Math::Vector3& from, const Math::Vector3& to, const Math::Vector4& color) override;
    /// One line from `origin` along the normalised direction (a zero direction gives a zero-length line).
    void drawRay(const Math::Vector3& origin, const Math::Vector3& direction, float length,
        const Math::Vector4& color);
    /// X red, Y green and blue along -Z.
    void drawAxes(const Math::Vector3& origin, float length);
    /// Same as `addTriangle`.
    void drawTriangle(const Math::Vector3& a, const Math::Vector3& b, const Math::Vector3& c,
        const Math::Vector4& color) override;
    /// Appends the pairs in one go.
    void drawLineList(const Math::Vector3* points, size_t count, const Math::Vector4& color) override;

    // State.
    const std::vector<DebugVertex>& getLineVertices() const { return m_lineVertices; }
    const std::vector<DebugVertex>& getTriangleVertices() const { return m_triangleVertices; }
    bool isGridEnabled() const { return m_gridEnabled; }
    void setGridEnabled(bool enabled) { m_gridEnabled = enabled; }
    float getGridSize() const { return m_gridSize; }
    float getGridCellSize() const { return m_gridCellSize; }
    const Math::Vector4& getGridColor() const { return m_gridColor; }
    /// Snapped grid centre (x, z) of the last `updateGridGeometry`.
    float getGridOriginX() const { return m_gridOrigin[0]; }
    float getGridOriginZ() const { return m_gridOrigin[1]; }
    uint64_t getGridVertexCount() const { return m_gridVertexCount; }

    // One frame slot's buffers (slot taken modulo 3); null before `initialize` and after `shutdown`.
    uint64_t getLineCapacity(uint32_t frameSlot) const { return slot(frameSlot).lineCapacity; }
    uint64_t getTriangleCapacity(uint32_t frameSlot) const { return slot(frameSlot).triangleCapacity; }
    /// Vertices the slot's last upload put into its buffer (what its draws use).
    uint64_t getUploadedLineVertexCount(uint32_t frameSlot) const { return slot(frameSlot).lineCount; }
    uint64_t getUploadedTriangleVertexCount(uint32_t frameSlot) const
    {
        return slot(frameSlot).triangleCount;
    }
    GPU::Buffer* getLineBuffer(uint32_t frameSlot) const { return slot(frameSlot).lineBuffer.get(); }
    GPU::Buffer* getTriangleBuffer(uint32_t frameSlot) const { return slot(frameSlot).triangleBuffer.get(); }
    GPU::Buffer* getGridBuffer(uint32_t frameSlot) const { return slot(frameSlot).gridBuffer.get(); }
    GPU::Buffer* getUniformBuffer(uint32_t frameSlot) const { return slot(frameSlot).uniformBuffer.get(); }

private:
    using BufferRef = std::shared_ptr<GPU::Buffer>;

    struct SlotBuffers {
        BufferRef lineBuffer;
        BufferRef triangleBuffer;
        uint64_t lineCapacity = kInitialLineCapacity;
        uint64_t triangleCapacity = kInitialTriangleCapacity;
        uint64_t lineCount = 0;
        uint64_t triangleCount = 0;
        BufferRef gridBuffer;
        BufferRef uniformBuffer;
    };

    SlotBuffers& slot(uint32_t frameSlot) { return m_slots[frameSlot % kFrameSlots]; }
    const SlotBuffers& slot(uint32_t frameSlot) const { return m_slots[frameSlot % kFrameSlots]; }
    bool upload(const std::vector<DebugVertex>& list, BufferRef& buffer, uint64_t& capacity, uint64_t& count,
        const char* kind);
    /// Rewrites the grid quad into the slot's buffer; true when a buffer had to be made.
    bool writeGrid(SlotBuffers& buffers);
    void writeUniforms(SlotBuffers& buffers, const Math::Matrix4x4& view, const Math::Matrix4x4& projection,
        const Math::Vector3& cameraPosition) const;
    void releaseBuffers();

    std::vector<DebugVertex> m_lineVertices;
    std::vector<DebugVertex> m_triangleVertices;
    std::array<SlotBuffers, kFrameSlots> m_slots {};
    bool m_gridEnabled = true;
    float m_gridSize = 400.0f;
    float m_gridCellSize = 1.0f;
    Math::Vector4 m_gridColor {0.65f, 0.72f, 0.82f, 0.8f};
    float m_gridDistanceNear = 35.0f;
    float m_gridDistanceFar = 80.0f;
    float m_gridOrigin[2] = {0.0f, 0.0f};
    uint64_t m_gridVertexCount = 0;
    // The grid tests depth without writing it; the overlay ignores depth.
    std::shared_ptr<GPU::DepthStencilState> m_gridDepthState;
    std::shared_ptr<GPU::DepthStencilState> m_overlayDepthState;
    std::shared_ptr<GPU::Device> m_device;
    bool m_initialized = false;
};

} // namespace Solvarin
