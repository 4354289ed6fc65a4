/*
 * Keeps a renderer's mesh, materials, baked vertex colours and lighting record in step with one
 * another. An optional reduced mesh is tied to the source mesh and the lighting sections, so
 * setters that replace the mesh, the simplification values or the lighting drop it. The two render
 * getters test the same condition, which pairs the reduced mesh with its own lighting copy and the
 * source mesh with the original record. World bounds are worked out from the source mesh on each
 * call.
 */
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/MaterialSlots.h"

#include "Scene/BoundsVersion.h"
#include "Scene/Entity.h"
#include "Core/Math/Matrix4x4.h"
#include "Scene/Transform.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

MeshRenderer::MeshRenderer()
{
    materials.push_back(Material::CreateDefault());
}

MeshRenderer::~MeshRenderer() = default;

void MeshRenderer::setMesh(std::shared_ptr<Mesh> newMesh)
{
    // The reduced mesh was checked against the old mesh's vertex and index counts, which say
    // nothing about the new one.
    preparedRenderMesh.reset();
    mesh = std::move(newMesh);
    BoundsVersion::bump();
    // Passes the stored list to its own setter, which skips the copy. A matching vertex count also
    // turns baked lighting back on if it had been switched off.
    if (mesh && !bakedVertexColors.empty())
        setBakedVertexColors(bakedVertexColors);
}

std::shared_ptr<Material> MeshRenderer::getMaterial(uint32_t slot) const
{
    return MaterialSlots::get(materials, slot);
}

void MeshRenderer::setMaterial(std::shared_ptr<Material> material)
{
    MaterialSlots::set(materials, 0, std::move(material));
}

void MeshRenderer::setMaterial(uint32_t slot, std::shared_ptr<Material> material)
{
    MaterialSlots::set(materials, slot, std::move(material));
}

void MeshRenderer::setBakedVertexColors(const std::vector<Math::Vector4>& colors)
{
    if (&colors != &bakedVertexColors)
        bakedVertexColors = colors;
    // Set before the mesh test, so colours given ahead of a mesh stay enabled and wait for
    // `setMesh`.
    useBakedVertexLighting = !bakedVertexColors.empty();
    if (!mesh)
        return;
    // Colours pair with vertices by index, so 4 colours on a 5-vertex mesh are kept but switched
    // off.
    if (mesh->vertices.empty() || mesh->vertices.size() != bakedVertexColors.size()) {
        useBakedVertexLighting = false;
        return;
    }
    std::vector<Vertex> vertices = mesh->vertices;
    for (size_t i = 0; i < vertices.size(); ++i)
        vertices[i].color = bakedVertexColors[i];
    mesh->setVertices(std::move(vertices));
}

void MeshRenderer::clearBakedVertexLighting()
{
    useBakedVertexLighting = false;
    bakedVertexColors.clear();
}

void MeshRenderer::setRenderSimplification(float ratio, float error)
{
    ratio = std::clamp(ratio, 0.05f, 1.0f);
    error = std::clamp(error, 0.0001f, 0.01f);
    // Compared after clamping: asking for a ratio of 0.01 twice gives 0.05 both times, and the
    // second call keeps the prepared mesh.
    if (ratio == triangleRatio && error == maxError)
        return;
    triangleRatio = ratio;
    maxError = error;
    preparedRenderMesh.reset();
}

const std::shared_ptr<Mesh>& MeshRenderer::getRenderMesh() const
{
    return preparedRenderMesh && triangleRatio < 0.999f ? preparedRenderMesh : mesh;
}

const MeshRenderer::StaticLightingData& MeshRenderer::getRenderStaticLighting() const
{
    return preparedRenderMesh && triangleRatio < 0.999f ? renderStaticLighting : staticLighting;
}

bool MeshRenderer::setPreparedRenderMesh(
    std::shared_ptr<Mesh> reduced, const std::vector<std::pair<uint32_t, uint32_t>>& ranges)
{
    if (!reduced || !mesh || reduced->vertices.size() != mesh->vertices.size())
        return false;
    if (reduced->indices.size() > mesh->indices.size())
        return false;
    if (ranges.size() != staticLighting.sections.size())
        return false;
    // Ranges must cover whole triangles inside the reduced index list. The sum is 64-bit because a
    // start of 4294967295 plus a count of 3 would wrap to 2 in 32 bits and pass.
    for (const auto& [start, count] : ranges)
        if (start % 3 != 0 || count % 3 != 0 || uint64_t(start) + count > reduced->indices.size())
            return false;
    // Reached after the checks, so a rejected mesh leaves the old state. Ranges match sections by
    // position, and the other lighting fields are carried over unchanged.
    renderStaticLighting = staticLighting;
    for (size_t i = 0; i < ranges.size(); ++i) {
        renderStaticLighting.sections[i].indexStart = ranges[i].first;
        renderStaticLighting.sections[i].indexCount = ranges[i].second;
    }
    preparedRenderMesh = std::move(reduced);
    return true;
}

void MeshRenderer::setStaticLighting(const StaticLightingData& data)
{
    editStaticLighting() = data;
}

MeshRenderer::StaticLightingData& MeshRenderer::editStaticLighting()
{
    // Dropped before the caller edits, since the prepared mesh's lighting is a copy that would not
    // follow changes to this record.
    preparedRenderMesh.reset();
    return staticLighting;
}

bool MeshRenderer::hasStaticLightingData() const
{
    return staticLighting.hasStaticLightingData();
}

void MeshRenderer::getWorldBounds(Math::Vector3& outMin, Math::Vector3& outMax) const
{
    // A mesh without vertices has inverted (infinite) local bounds; report none.
    if (!mesh || mesh->vertices.empty() || !getEntity()) {
        outMin = outMax = Math::Vector3(0.0f, 0.0f, 0.0f);
        return;
    }
    const Transform* transform = getEntity()->getTransform();
    if (!transform) {
        outMin = mesh->bounds.min;
        outMax = mesh->bounds.max;
        return;
    }
    transform->getWorldMatrix().transformAABB(mesh->bounds.min, mesh->bounds.max, outMin, outMax);
}

Math::Vector3 MeshRenderer::getBoundsMin() const
{
    Math::Vector3 min, max;
    getWorldBounds(min, max);
    return min;
}

Math::Vector3 MeshRenderer::getBoundsMax() const
{
    Math::Vector3 min, max;
    getWorldBounds(min, max);
    return max;
}

Math::Vector3 MeshRenderer::getBoundsCenter() const
{
    Math::Vector3 min, max;
    getWorldBounds(min, max);
    return (min + max) * 0.5f;
}

Math::Vector3 MeshRenderer::getBoundsSize() const
{
    Math::Vector3 min, max;
    getWorldBounds(min, max);
    return max - min;
}

} // namespace Solvarin
