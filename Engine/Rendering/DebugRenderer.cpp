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

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kPi = 3.14159265358979323846f;

/// The overlay uniform block as the debug shaders read it.
struct OverlayUniforms {
    float viewProjection[16];
    float gridColor[4];
    float cameraPosition[3];
    float pad0;
    float gridSize;
    float gridDistanceNear;
    float gridDistanceFar;
    float gridCellSize;
    float gridOrigin[2];
    float pad1[2];
};
static_assert(sizeof(OverlayUniforms) == DebugRenderer::kUniformBytes);
static_assert(offsetof(OverlayUniforms, gridColor) == 64 && offsetof(OverlayUniforms, cameraPosition) == 80
    && offsetof(OverlayUniforms, gridSize) == 96 && offsetof(OverlayUniforms, gridOrigin) == 112);

/// Angle of step i of n around a full circle.
float circleAngle(int i, int n)
{
    return static_cast<float>(i) * kTwoPi / static_cast<float>(n);
}

/// Two unit vectors perpendicular to `axis` (unit) and to each other, from the reference axis that is not
/// nearly parallel to it.
void perpendicularPair(const Vector3& axis, Vector3& u, Vector3& w)
{
    const Vector3 reference = std::fabs(axis.y) < 0.9f ? Vector3 {0, 1, 0} : Vector3 {1, 0, 0};
    u = axis.cross(reference).normalized();
    w = axis.cross(u).normalized();
}

} // namespace

DebugRenderer::~DebugRenderer()
{
    shutdown();
}

bool DebugRenderer::initialize(const std::shared_ptr<GPU::Device>& device)
{
    if (m_initialized) {
        Log::info("", "DebugRenderer already initialized!");
        return true;
    }
    if (!device) {
        Log::write(LogLevel::Error, "Invalid Metal device for DebugRenderer!");
        return false;
    }
    m_device = device;
    Log::info("", "Initializing DebugRenderer...");
    constexpr uint32_t shared = GPU::ResourceOptions::StorageModeShared;
    for (SlotBuffers& buffers : m_slots) {
        buffers.lineBuffer = device->newBuffer(buffers.lineCapacity * sizeof(DebugVertex), shared);
        if (!buffers.lineBuffer) {
            Log::write(LogLevel::Error, "Failed to create debug line buffer!");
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
    for (SlotBuffers& buffers : m_slots)
        buffers.uniformBuffer = device->newBuffer(kUniformBytes, shared);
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
    uploadLineData(frameSlot);
    uploadTriangleData(frameSlot);
    updateGridGeometry(cameraPosition, frameSlot);
    writeUniforms(buffers, view, projection, cameraPosition);
    if (!encoder || !buffers.uniformBuffer)
        return;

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
    encoder->setDepthStencilState(m_overlayDepthState);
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
    encoder->setDepthBias(0.0f, 0.0f, 0.0f);
}

bool DebugRenderer::upload(const std::vector<DebugVertex>& list, BufferRef& buffer, uint64_t& capacity,
    uint64_t& count, const char* kind)
{
    count = 0;
    if (list.empty())
        return true;
    if (!m_device)
        return false;
    const size_t bytes = list.size() * sizeof(DebugVertex);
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
        buffer = std::move(grown);
        capacity = grownCapacity;
        if (std::strcmp(kind, "line") == 0)
            Log::info("", "Debug line buffer resized to " + std::to_string(capacity) + " vertices");
    }
    void* contents = buffer->contents();
    if (!contents)
        return false;
    std::memcpy(contents, list.data(), bytes);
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

bool DebugRenderer::writeGrid(SlotBuffers& buffers)
{
    const float h = m_gridSize * 0.5f, ox = m_gridOrigin[0], oz = m_gridOrigin[1];
    const Vector4 white {1.0f, 1.0f, 1.0f, 1.0f};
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
    m_gridOrigin[0] = std::floor(cameraPosition.x / m_gridCellSize) * m_gridCellSize;
    m_gridOrigin[1] = std::floor(cameraPosition.z / m_gridCellSize) * m_gridCellSize;
    m_gridVertexCount = kGridVertices;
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
    OverlayUniforms block {};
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

void DebugRenderer::clear()
{
    m_lineVertices.clear();
    m_triangleVertices.clear();
}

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

void DebugRenderer::drawRay(
    const Vector3& origin, const Vector3& direction, float length, const Vector4& color)
{
    drawLine(origin, origin + direction.normalized() * length, color);
}

void DebugRenderer::drawAxes(const Vector3& origin, float length)
{
    drawLine(origin, origin + Vector3 {1, 0, 0} * length, {1, 0, 0, 1});
    drawLine(origin, origin + Vector3 {0, 1, 0} * length, {0, 1, 0, 1});
    drawLine(origin, origin + Vector3 {0, 0, -1} * length, {0, 0, 1, 1});
}

namespace {

/// Corners c0..c7 of the box: the bottom ring (x0,z0), (x1,z0), (x1,z1), (x0,z1), then the top ring.
std::array<Vector3, 8> boxCorners(const Vector3& center, const Vector3& size)
{
    const Vector3 lo = center - size * 0.5f, hi = center + size * 0.5f;
    return {Vector3 {lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z},
        {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
}

constexpr int kBoxEdges[12][2]
    = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

} // namespace

void DebugRenderer::drawBox(const Vector3& center, const Vector3& size, const Vector4& color)
{
    // Bottom ring, top ring, then the verticals: the same edge order as the transformed box.
    const auto c = boxCorners(center, size);
    for (const auto& edge : kBoxEdges)
        drawLine(c[edge[0]], c[edge[1]], color);
}

void DebugRenderer::drawBox(
    const Math::Matrix4x4& world, const Vector3& center, const Vector3& size, const Vector4& color)
{
    auto c = boxCorners(center, size);
    for (Vector3& corner : c)
        corner = world.transformPoint(corner);
    for (const auto& edge : kBoxEdges)
        drawLine(c[edge[0]], c[edge[1]], color);
}

void DebugRenderer::drawSolidBox(const Vector3& center, const Vector3& size, const Vector4& color)
{
    static constexpr int kFaces[12][3] = {{0, 5, 1}, {0, 4, 5}, {3, 2, 6}, {3, 6, 7}, {0, 1, 2}, {0, 2, 3},
        {4, 7, 6}, {4, 6, 5}, {0, 3, 7}, {0, 7, 4}, {1, 5, 6}, {1, 6, 2}};
    const auto c = boxCorners(center, size);
    for (const auto& face : kFaces)
        addTriangle(c[face[0]], c[face[1]], c[face[2]], color);
}

void DebugRenderer::drawSphere(const Vector3& center, float radius, const Vector4& color, int segments)
{
    if (segments < 1)
        return;
    for (int plane = 0; plane < 3; ++plane) {
        auto point = [&](int i) {
            const float a = circleAngle(i, segments);
            const float c = radius * std::cos(a), s = radius * std::sin(a);
            switch (plane) {
            case 0:
                return Vector3 {center.x + c, center.y + s, center.z};
            case 1:
                return Vector3 {center.x + c, center.y, center.z + s};
            default:
                return Vector3 {center.x, center.y + c, center.z + s};
            }
        };
        for (int i = 0; i < segments; ++i)
            drawLine(point(i), point(i + 1), color);
    }
}

void DebugRenderer::drawCircle(
    const Vector3& center, const Vector3& normal, float radius, const Vector4& color, int segments)
{
    if (radius <= 0.0f || normal.lengthSquared() <= 1e-6f)
        return;
    const int n = std::max(segments, 8);
    const Vector3 axis = normal.normalized();
    const Vector3 reference = std::fabs(axis.y) < 0.9f ? Vector3 {0, 1, 0} : Vector3 {1, 0, 0};
    const Vector3 t = reference.cross(axis).normalized();
    const Vector3 s = axis.cross(t).normalized();
    auto point = [&](int i) {
        const float a = circleAngle(i, n);
        return center + (t * std::cos(a) + s * std::sin(a)) * radius;
    };
    for (int i = 0; i < n; ++i)
        drawLine(point(i), point(i + 1), color);
}

void DebugRenderer::drawCapsule(const Vector3& center, const Vector3& axis, float radius, float height,
    const Vector4& color, int segments)
{
    if (radius <= 0.0f || axis.lengthSquared() <= 1e-6f)
        return;
    const Vector3 a = axis.normalized();
    const float half = std::max(height * 0.5f - radius, 0.0f);
    if (half <= 0.001f) {
        drawSphere(center, radius, color, segments);
        return;
    }
    const Vector3 top = center + a * half, bottom = center - a * half;
    const Vector3 reference = std::fabs(a.y) < 0.9f ? Vector3 {0, 1, 0} : Vector3 {1, 0, 0};
    const Vector3 t1 = reference.cross(a).normalized();
    const Vector3 t2 = a.cross(t1).normalized();

    drawCircle(top, a, radius, color, segments);
    drawCircle(bottom, a, radius, color, segments);
    for (const Vector3& k : {t1, -t1, t2, -t2})
        drawLine(top + k * radius, bottom + k * radius, color);
    const int m = std::max(segments / 2, 6);
    for (const Vector3& t : {t1, t2}) {
        for (int j = 0; j < m; ++j) {
            const float p0 = static_cast<float>(j) * kPi / static_cast<float>(m);
            const float p1 = static_cast<float>(j + 1) * kPi / static_cast<float>(m);
            drawLine(top + (t * std::cos(p0) + a * std::sin(p0)) * radius,
                top + (t * std::cos(p1) + a * std::sin(p1)) * radius, color);
            drawLine(bottom + (t * std::cos(p0) - a * std::sin(p0)) * radius,
                bottom + (t * std::cos(p1) - a * std::sin(p1)) * radius, color);
        }
    }
}

void DebugRenderer::drawSolidCylinder(
    const Vector3& base, const Vector3& top, float radius, const Vector4& color, int segments)
{
    const Vector3 along = top - base;
    if (radius <= 0.0f || along.lengthSquared() < 1e-8f)
        return;
    Vector3 u, w;
    perpendicularPair(along.normalized(), u, w);
    const int n = std::max(segments, 6);
    auto ring = [&](int i) {
        const float a = circleAngle(i, n);
        return (u * std::cos(a) + w * std::sin(a)) * radius;
    };
    for (int i = 0; i < n; ++i) {
        const Vector3 p0 = ring(i), p1 = ring(i + 1);
        const Vector3 b0 = base + p0, b1 = base + p1, t0 = top + p0, t1 = top + p1;
        addTriangle(b0, t0, t1, color);
        addTriangle(b0, t1, b1, color);
        addTriangle(base, b1, b0, color);
        addTriangle(top, t0, t1, color);
    }
}

void DebugRenderer::drawSolidCone(
    const Vector3& base, const Vector3& tip, float radius, const Vector4& color, int segments)
{
    const Vector3 along = tip - base;
    if (radius <= 0.0f || along.lengthSquared() < 1e-8f)
        return;
    Vector3 u, w;
    perpendicularPair(along.normalized(), u, w);
    const int n = std::max(segments, 6);
    auto ring = [&](int i) {
        const float a = circleAngle(i, n);
        return base + (u * std::cos(a) + w * std::sin(a)) * radius;
    };
    for (int i = 0; i < n; ++i) {
        const Vector3 b0 = ring(i), b1 = ring(i + 1);
        addTriangle(b0, tip, b1, color);
        addTriangle(base, b1, b0, color);
    }
}

void DebugRenderer::drawTorus(const Vector3& center, const Vector3& axis, float majorRadius,
    float minorRadius, const Vector4& color, int majorSegments, int minorSegments)
{
    if (majorRadius <= 0.0f || minorRadius <= 0.0f || axis.lengthSquared() < 1e-8f)
        return;
    const Vector3 a = axis.normalized();
    Vector3 u, w;
    perpendicularPair(a, u, w);
    const int majorCount = std::max(majorSegments, 12), minorCount = std::max(minorSegments, 6);
    auto point = [&](int i, int j) {
        const float theta = circleAngle(i, majorCount), phi = circleAngle(j, minorCount);
        const Vector3 ring = u * std::cos(theta) + w * std::sin(theta);
        return center + ring * majorRadius + (ring * std::cos(phi) + a * std::sin(phi)) * minorRadius;
    };
    for (int i = 0; i < majorCount; ++i) {
        for (int j = 0; j < minorCount; ++j) {
            const Vector3 p00 = point(i, j), p10 = point(i + 1, j), p11 = point(i + 1, j + 1),
                          p01 = point(i, j + 1);
            addTriangle(p00, p10, p11, color);
            addTriangle(p00, p11, p01, color);
        }
    }
}

} // namespace Solvarin
