#include "Rendering/DebugRenderer.h"

#include "Core/Log.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/Device.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace Solvarin {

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
    m_lineBuffer
        = device->newBuffer(m_lineCapacity * sizeof(Vertex), GPU::ResourceOptions::StorageModeShared);
    if (!m_lineBuffer) {
        Log::write(LogLevel::Error, "Failed to create debug line buffer!");
        return false;
    }
    m_triangleBuffer
        = device->newBuffer(m_triangleCapacity * sizeof(Vertex), GPU::ResourceOptions::StorageModeShared);
    if (!m_triangleBuffer) {
        Log::write(LogLevel::Error, "Failed to create debug triangle buffer!");
        m_lineBuffer.reset();
        return false;
    }
    updateGridGeometry({0.0f, 0.0f, 0.0f});
    m_uniformBuffer = device->newBuffer(kUniformBytes, GPU::ResourceOptions::StorageModeShared);
    m_initialized = true;
    std::ostringstream report;
    report << "DebugRenderer initialized successfully\n"
           << "  Grid enabled: " << (m_gridEnabled ? "Yes" : "No") << "\n"
           << "  Grid size: " << m_gridSize << " units\n"
           << "  Grid cell size: " << m_gridCellSize << " unit";
    Log::info("", report.str());
    return true;
}

void DebugRenderer::shutdown()
{
    if (!m_initialized)
        return;
    m_lineBuffer.reset();
    m_triangleBuffer.reset();
    m_gridBuffer.reset();
    m_uniformBuffer.reset();
    m_initialized = false;
    Log::info("", "DebugRenderer shutdown complete");
}

void DebugRenderer::upload(const std::vector<Vertex>& list, std::shared_ptr<GPU::Buffer>& buffer,
    uint64_t& capacity, const char* resizeMessage)
{
    if (list.empty() || !m_device)
        return;
    const size_t bytes = list.size() * sizeof(Vertex);
    if (!buffer || buffer->length() < bytes) {
        // A failed growth keeps the old buffer; the frame then draws nothing from this list.
        auto grown = m_device->newBuffer(bytes * 2, GPU::ResourceOptions::StorageModeShared);
        if (!grown)
            return;
        buffer = std::move(grown);
        capacity = list.size() * 2;
        if (resizeMessage)
            Log::info("", resizeMessage + std::to_string(capacity) + " vertices");
    }
    if (void* contents = buffer->contents())
        std::memcpy(contents, list.data(), bytes);
}

void DebugRenderer::uploadLineData()
{
    upload(m_lines, m_lineBuffer, m_lineCapacity, "Debug line buffer resized to ");
}

void DebugRenderer::uploadTriangleData()
{
    upload(m_triangles, m_triangleBuffer, m_triangleCapacity, nullptr);
}

void DebugRenderer::updateGridGeometry(const Math::Vector3& cameraPosition)
{
    if (!m_device)
        return;
    m_gridOrigin[0] = std::floor(cameraPosition.x / m_gridCellSize) * m_gridCellSize;
    m_gridOrigin[1] = std::floor(cameraPosition.z / m_gridCellSize) * m_gridCellSize;
    const float h = m_gridSize * 0.5f, ox = m_gridOrigin[0], oz = m_gridOrigin[1];
    const Math::Vector4 white {1.0f, 1.0f, 1.0f, 1.0f};
    const Vertex quad[kGridVertices] = {{{ox - h, 0.01f, oz - h}, white}, {{ox + h, 0.01f, oz - h}, white},
        {{ox - h, 0.01f, oz + h}, white}, {{ox - h, 0.01f, oz + h}, white}, {{ox + h, 0.01f, oz - h}, white},
        {{ox + h, 0.01f, oz + h}, white}};
    m_gridVertexCount = kGridVertices;
    if (!m_gridBuffer || m_gridBuffer->length() < sizeof(quad)) {
        auto buffer = m_device->newBuffer(sizeof(quad), GPU::ResourceOptions::StorageModeShared);
        if (!buffer)
            return;
        m_gridBuffer = std::move(buffer);
        Log::info("", "Grid buffer resized to " + std::to_string(kGridVertices) + " vertices");
    }
    if (void* contents = m_gridBuffer->contents())
        std::memcpy(contents, quad, sizeof(quad));
}

void DebugRenderer::drawLine(const Math::Vector3& from, const Math::Vector3& to, const Math::Vector4& color)
{
    m_lines.push_back({from, color});
    m_lines.push_back({to, color});
}

void DebugRenderer::drawBox(const Math::Matrix4x4& world, const Math::Vector3& center,
    const Math::Vector3& size, const Math::Vector4& color)
{
    const Math::Vector3 h {size.x * 0.5f, size.y * 0.5f, size.z * 0.5f};
    Math::Vector3 corners[8];
    for (int i = 0; i < 8; ++i) {
        const Math::Vector3 local {center.x + ((i & 1) ? h.x : -h.x), center.y + ((i & 2) ? h.y : -h.y),
            center.z + ((i & 4) ? h.z : -h.z)};
        corners[i] = world.transformPoint(local);
    }
    // Edges join corners that differ in exactly one axis bit.
    for (int i = 0; i < 8; ++i) {
        for (int bit = 1; bit < 8; bit <<= 1) {
            if (!(i & bit))
                drawLine(corners[i], corners[i | bit], color);
        }
    }
}

void DebugRenderer::drawSphere(
    const Math::Vector3& center, float radius, const Math::Vector4& color, int segments)
{
    if (segments < 3)
        return;
    const float step = 6.28318530718f / static_cast<float>(segments);
    for (int plane = 0; plane < 3; ++plane) {
        auto point = [&](int i) {
            const float a = step * static_cast<float>(i);
            const float c = std::cos(a) * radius, s = std::sin(a) * radius;
            switch (plane) {
            case 0:
                return Math::Vector3 {center.x + c, center.y + s, center.z};
            case 1:
                return Math::Vector3 {center.x + c, center.y, center.z + s};
            default:
                return Math::Vector3 {center.x, center.y + c, center.z + s};
            }
        };
        for (int i = 0; i < segments; ++i)
            drawLine(point(i), point(i + 1), color);
    }
}

void DebugRenderer::drawTriangle(
    const Math::Vector3& a, const Math::Vector3& b, const Math::Vector3& c, const Math::Vector4& color)
{
    m_triangles.push_back({a, color});
    m_triangles.push_back({b, color});
    m_triangles.push_back({c, color});
}

void DebugRenderer::clear()
{
    m_lines.clear();
    m_triangles.clear();
}

} // namespace Solvarin
