/*
 * Queues coloured lines and triangles on the CPU and draws them, with a ground grid, into a view.
 * The draw calls append to two vertex lists; `render` copies both into the buffers of one frame
 * slot, rewrites that slot's grid quad and uniform block, then encodes grid, triangles and lines
 * in that order. Rendering leaves the lists as they are, so a second `render` without a `clear`
 * between draws the same shapes again. `initialize` has to succeed before `render` does anything,
 * while queuing works without it.
 */
#include "Rendering/DebugRenderer.h"

#include "Core/Log.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/DepthStencilState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/RenderCommandEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

namespace Solvarin {

namespace {

using Math::Vector3;
using Math::Vector4;

/// The overlay uniform block as the debug shaders read it.
struct OverlayUniforms {
    float viewProjection[16];
    float gridColor[4];
    float cameraPosition[3];
    // Fills bytes 92 to 95, so the four grid floats start at 96, on a 16-byte boundary.
    float pad0;
    float gridSize;
    float gridDistanceNear;
    float gridDistanceFar;
    float gridCellSize;
    float gridOrigin[2];
    // The origin ends at byte 120; these eight bytes bring the block to 128, a multiple of 16.
    float pad1[2];
};
// Stops the build when a field is added or resized, where the shaders would otherwise read shifted
// values.
static_assert(sizeof(OverlayUniforms) == DebugRenderer::kUniformBytes);
static_assert(offsetof(OverlayUniforms, gridColor) == 64 && offsetof(OverlayUniforms, cameraPosition) == 80
    && offsetof(OverlayUniforms, gridSize) == 96 && offsetof(OverlayUniforms, gridOrigin) == 112);

} // namespace

DebugRenderer::~DebugRenderer()
{
    shutdown();
}

bool DebugRenderer::initialize(const std::shared_ptr<GPU::Device>& device)
{
    // A repeated call keeps the existing buffers and ignores the device it is given, even a
    // different one.
    if (m_initialized) {
        Log::info("", "DebugRenderer already initialized!");
        return true;
    }
    if (!device) {
        Log::write(LogLevel::Error, "Invalid Metal device for DebugRenderer!");
        return false;
    }
    // Stored before any buffer is made, because `createGridGeometry` returns early while the
    // member is null.
    m_device = device;
    Log::info("", "Initializing DebugRenderer...");
    constexpr uint32_t shared = GPU::ResourceOptions::StorageModeShared;
    for (SlotBuffers& buffers : m_slots) {
        // Capacities count vertices, not bytes: 10000 line vertices of 28 bytes make 280000 bytes
        // in each slot.
        buffers.lineBuffer = device->newBuffer(buffers.lineCapacity * sizeof(DebugVertex), shared);
        if (!buffers.lineBuffer) {
            Log::write(LogLevel::Error, "Failed to create debug line buffer!");
            // Also drops the buffers that earlier slots already received, so a failed start leaves
            // no partial set.
            releaseBuffers();
            return false;
        }
    }
    for (SlotBuffers& buffers : m_slots) {
        buffers.triangleBuffer = device->newBuffer(buffers.triangleCapacity * sizeof(DebugVertex), shared);
        if (!buffers.triangleBuffer) {
            Log::write(LogLevel::Error, "Failed to create debug triangle buffer!");
            releaseBuffers();
            return false;
        }
    }
    createGridGeometry();
    // A missing uniform buffer does not fail the start; `render` tests for it and then encodes
    // nothing.
    for (SlotBuffers& buffers : m_slots)
        buffers.uniformBuffer = device->newBuffer(kUniformBytes, shared);
    // One descriptor makes both states. Depth writes stay off for the two of them; the comparison
    // and the label are what change in between.
    GPU::DepthStencilDescriptor depth;
    depth.depthCompareFunction = GPU::CompareFunction::Less;
    depth.depthWriteEnabled = false;
    depth.label = "Debug Grid Depth";
    m_gridDepthState = device->newDepthStencilState(depth);
    depth.depthCompareFunction = GPU::CompareFunction::Always;
    depth.label = "Debug Overlay Depth";
    m_overlayDepthState = device->newDepthStencilState(depth);
    m_initialized = true;
    std::ostringstream report;
    report << "DebugRenderer initialized successfully\n"
           << "  Grid enabled: " << (m_gridEnabled ? "Yes" : "No") << "\n"
           << "  Grid size: " << m_gridSize << " units\n"
           << "  Grid cell size: " << m_gridCellSize << " unit";
    Log::info("", report.str());
    return true;
}

// The counts go to zero together with the buffers, so a leftover count cannot lead to a draw from
// a null buffer. Capacities keep their values, and a later `initialize` allocates at the size last
// reached.
void DebugRenderer::releaseBuffers()
{
    for (SlotBuffers& buffers : m_slots) {
        buffers.lineBuffer.reset();
        buffers.triangleBuffer.reset();
        buffers.gridBuffer.reset();
        buffers.uniformBuffer.reset();
        buffers.lineCount = 0;
        buffers.triangleCount = 0;
    }
}

void DebugRenderer::shutdown()
{
    // An explicit shutdown followed by the destructor ends here the second time.
    if (!m_initialized)
        return;
    releaseBuffers();
    m_gridDepthState.reset();
    m_overlayDepthState.reset();
    m_initialized = false;
    Log::info("", "DebugRenderer shutdown complete");
}

void DebugRenderer::render(GPU::RenderCommandEncoder* encoder, const Pipelines& pipelines, uint32_t frameSlot,
    const Math::Matrix4x4& view, const Math::Matrix4x4& projection, const Math::Vector3& cameraPosition)
{
    if (!m_initialized)
        return;
    SlotBuffers& buffers = slot(frameSlot);
    // The results of both uploads can be ignored: a failed one leaves its count at 0, and the
    // draws below test the counts.
    uploadLineData(frameSlot);
    uploadTriangleData(frameSlot);
    // Must come before `writeUniforms`, which copies the grid origin set here. In the other order
    // the quad would sit at the new centre while the shaders got the previous one.
    updateGridGeometry(cameraPosition, frameSlot);
    writeUniforms(buffers, view, projection, cameraPosition);
    // Tested after the uploads, so a call without an encoder still fills the slot's buffers.
    if (!encoder || !buffers.uniformBuffer)
        return;

    // Keeps the grid visible from below and lets queued triangles use either winding.
    encoder->setCullMode(GPU::CullMode::None);
    if (m_gridEnabled && pipelines.grid && m_gridVertexCount > 0 && buffers.gridBuffer) {
        encoder->setRenderPipelineState(pipelines.grid);
        encoder->setDepthStencilState(m_gridDepthState);
        encoder->setVertexBuffer(buffers.gridBuffer, 0, 0);
        encoder->setVertexBuffer(buffers.uniformBuffer, 0, 1);
        encoder->setFragmentBuffer(buffers.uniformBuffer, 0, 1);
        encoder->drawPrimitives(GPU::PrimitiveType::Triangle, 0, static_cast<uint32_t>(m_gridVertexCount));
    }
    if (!pipelines.line || (buffers.triangleCount == 0 && buffers.lineCount == 0))
        return;
    // Triangles, then lines, both over the scene whatever its depth.
    encoder->setRenderPipelineState(pipelines.line);
    // Replaces the grid's depth state, which would let nearer scene geometry hide the overlay.
    encoder->setDepthStencilState(m_overlayDepthState);
    // Bound again because the grid branch, which also binds it, may have been skipped.
    encoder->setVertexBuffer(buffers.uniformBuffer, 0, 1);
    encoder->setDepthBias(-1.0f, -1.0f, -1.0f);
    if (buffers.triangleCount > 0) {
        encoder->setVertexBuffer(buffers.triangleBuffer, 0, 0);
        encoder->drawPrimitives(
            GPU::PrimitiveType::Triangle, 0, static_cast<uint32_t>(buffers.triangleCount));
    }
    if (buffers.lineCount > 0) {
        encoder->setVertexBuffer(buffers.lineBuffer, 0, 0);
        encoder->drawPrimitives(GPU::PrimitiveType::Line, 0, static_cast<uint32_t>(buffers.lineCount));
    }
    // Depth bias is encoder state, so without this reset later draws on the same encoder would
    // inherit it.
    encoder->setDepthBias(0.0f, 0.0f, 0.0f);
}

// Shared by both lists; `buffer`, `capacity` and `count` refer to fields of one slot. An empty
// list counts as success and touches no buffer.
bool DebugRenderer::upload(const std::vector<DebugVertex>& list, BufferRef& buffer, uint64_t& capacity,
    uint64_t& count, const char* kind)
{
    // Cleared first, so each early return below leaves the slot with nothing to draw instead of
    // the count from its last use.
    count = 0;
    if (list.empty())
        return true;
    if (!m_device)
        return false;
    const size_t bytes = list.size() * sizeof(DebugVertex);
    // With the initial 280000-byte line buffer, 12000 vertices need 336000 bytes. The replacement
    // gets 672000 bytes, room for 24000 vertices, so a slowly growing list does not reallocate on
    // each upload.
    if (!buffer || buffer->length() < bytes) {
        const uint64_t grownCapacity = static_cast<uint64_t>(list.size()) * 2;
        auto grown = m_device->newBuffer(bytes * 2, GPU::ResourceOptions::StorageModeShared);
        if (!grown) {
            // The old buffer may still be read by a frame in flight and is too small: draw nothing this
            // frame.
            Log::write(LogLevel::Error,
                std::string("Debug ") + kind + " buffer could not grow to " + std::to_string(grownCapacity)
                    + " vertices; skipped this frame");
            return false;
        }
        // Only this slot's reference changes; the other slots keep their buffers and grow when
        // their own upload needs it.
        buffer = std::move(grown);
        capacity = grownCapacity;
        if (std::strcmp(kind, "line") == 0)
            Log::info("", "Debug line buffer resized to " + std::to_string(capacity) + " vertices");
    }
    void* contents = buffer->contents();
    if (!contents)
        return false;
    std::memcpy(contents, list.data(), bytes);
    // Set only after the copy, so the count never covers vertices that were not written.
    count = list.size();
    return true;
}

bool DebugRenderer::uploadLineData(uint32_t frameSlot)
{
    SlotBuffers& buffers = slot(frameSlot);
    return upload(m_lineVertices, buffers.lineBuffer, buffers.lineCapacity, buffers.lineCount, "line");
}

bool DebugRenderer::uploadTriangleData(uint32_t frameSlot)
{
    SlotBuffers& buffers = slot(frameSlot);
    return upload(m_triangleVertices, buffers.triangleBuffer, buffers.triangleCapacity, buffers.triangleCount,
        "triangle");
}

// Uses `m_device` without a test, so callers must check it first, as both do here. With size 400
// and origin (3, -2), the quad spans x from -197 to 203 and z from -202 to 198.
bool DebugRenderer::writeGrid(SlotBuffers& buffers)
{
    const float h = m_gridSize * 0.5f, ox = m_gridOrigin[0], oz = m_gridOrigin[1];
    const Vector4 white {1.0f, 1.0f, 1.0f, 1.0f};
    // The quad lies 0.01 above y = 0, so ground at exactly that height does not tie with it in the
    // depth test.
    const DebugVertex quad[kGridVertices] = {{{ox - h, 0.01f, oz - h}, white},
        {{ox + h, 0.01f, oz - h}, white}, {{ox - h, 0.01f, oz + h}, white}, {{ox - h, 0.01f, oz + h}, white},
        {{ox + h, 0.01f, oz - h}, white}, {{ox + h, 0.01f, oz + h}, white}};
    bool made = false;
    if (!buffers.gridBuffer || buffers.gridBuffer->length() < sizeof(quad)) {
        buffers.gridBuffer = m_device->newBuffer(sizeof(quad), GPU::ResourceOptions::StorageModeShared);
        if (!buffers.gridBuffer)
            return false;
        made = true;
    }
    if (void* contents = buffers.gridBuffer->contents())
        std::memcpy(contents, quad, sizeof(quad));
    return made;
}

void DebugRenderer::updateGridGeometry(const Math::Vector3& cameraPosition, uint32_t frameSlot)
{
    if (!m_device)
        return;
    // `floor` rounds towards negative infinity, so cells stay equally wide on both sides of zero:
    // with cell size 1, x = 3.7 gives 3 and x = -0.2 gives -1, where truncation would give 0.
    m_gridOrigin[0] = std::floor(cameraPosition.x / m_gridCellSize) * m_gridCellSize;
    m_gridOrigin[1] = std::floor(cameraPosition.z / m_gridCellSize) * m_gridCellSize;
    m_gridVertexCount = kGridVertices;
    // The quad is rewritten on each call, but the message appears only when a buffer had to be
    // made.
    if (writeGrid(slot(frameSlot)))
        Log::info("", "Grid buffer resized to " + std::to_string(kGridVertices) + " vertices");
}

void DebugRenderer::createGridGeometry()
{
    if (!m_device)
        return;
    m_gridOrigin[0] = 0.0f;
    m_gridOrigin[1] = 0.0f;
    m_gridVertexCount = kGridVertices;
    // One line for the whole set: the slots' quads are made together.
    bool made = false;
    // `writeGrid` stands on the left of `||` so that it runs for each slot; the other way round,
    // the first new buffer would short-circuit the rest.
    for (SlotBuffers& buffers : m_slots)
        made = writeGrid(buffers) || made;
    if (made)
        Log::info("", "Grid buffer resized to " + std::to_string(kGridVertices) + " vertices");
}

void DebugRenderer::writeUniforms(SlotBuffers& buffers, const Math::Matrix4x4& view,
    const Math::Matrix4x4& projection, const Math::Vector3& cameraPosition) const
{
    if (!buffers.uniformBuffer)
        return;
    void* contents = buffers.uniformBuffer->contents();
    if (!contents)
        return;
    // Filled locally and copied in one go; the braces zero the padding, so no stray stack bytes
    // reach the buffer.
    OverlayUniforms block {};
    // In this order a column vector goes through the view first, then the projection.
    const Math::Matrix4x4 viewProjection = projection * view;
    std::memcpy(block.viewProjection, viewProjection.m, sizeof(block.viewProjection));
    block.gridColor[0] = m_gridColor.x;
    block.gridColor[1] = m_gridColor.y;
    block.gridColor[2] = m_gridColor.z;
    block.gridColor[3] = m_gridColor.w;
    block.cameraPosition[0] = cameraPosition.x;
    block.cameraPosition[1] = cameraPosition.y;
    block.cameraPosition[2] = cameraPosition.z;
    block.gridSize = m_gridSize;
    block.gridDistanceNear = m_gridDistanceNear;
    block.gridDistanceFar = m_gridDistanceFar;
    block.gridCellSize = m_gridCellSize;
    block.gridOrigin[0] = m_gridOrigin[0];
    block.gridOrigin[1] = m_gridOrigin[1];
    std::memcpy(contents, &block, sizeof(block));
}

// The slots' uploaded counts and buffers stay as they are; the next upload replaces them.
void DebugRenderer::clear()
{
    m_lineVertices.clear();
    m_triangleVertices.clear();
}

// Triangles are drawn without an index buffer, so the list must grow in threes; a stray vertex
// would shift each triangle queued after it.
void DebugRenderer::addTriangle(const Vector3& a, const Vector3& b, const Vector3& c, const Vector4& color)
{
    m_triangleVertices.push_back({a, color});
    m_triangleVertices.push_back({b, color});
    m_triangleVertices.push_back({c, color});
}

void DebugRenderer::drawTriangle(const Vector3& a, const Vector3& b, const Vector3& c, const Vector4& color)
{
    addTriangle(a, b, c, color);
}

void DebugRenderer::drawLine(const Vector3& from, const Vector3& to, const Vector4& color)
{
    m_lineVertices.push_back({from, color});
    m_lineVertices.push_back({to, color});
}

void DebugRenderer::drawLineList(const Vector3* points, size_t count, const Vector4& color)
{
    if (!points)
        return;
    // Clears the lowest bit: 5 points become 4. An odd point left in would pair with the first
    // point of the next queued line and shift the pairs after it.
    const size_t used = count & ~size_t {1};
    m_lineVertices.reserve(m_lineVertices.size() + used);
    for (size_t i = 0; i < used; ++i)
        m_lineVertices.push_back({points[i], color});
}

void DebugRenderer::drawRay(
    const Vector3& origin, const Vector3& direction, float length, const Vector4& color)
{
    // Normalising makes `length` the drawn length whatever the size of the direction: (0, 0, 5)
    // with length 2 ends 2 units away.
    drawLine(origin, origin + direction.normalized() * length, color);
}

void DebugRenderer::drawAxes(const Vector3& origin, float length)
{
    drawLine(origin, origin + Vector3 {1, 0, 0} * length, {1, 0, 0, 1});
    drawLine(origin, origin + Vector3 {0, 1, 0} * length, {0, 1, 0, 1});
    // With origin zero and length 2, the blue line ends at (0, 0, -2).
    drawLine(origin, origin + Vector3 {0, 0, -1} * length, {0, 0, 1, 1});
}

} // namespace Solvarin
