/*
 * Turns a closed shoreline into a flat, ringed mesh when the body starts and hands it to the
 * entity's renderer. The vertices are a shared centre followed by one block of n points per ring,
 * and the triangle indices are computed from that layout. The fade towards the shore travels in
 * the alpha of the vertex colour.
 */
#include "Scene/Components/WaterBody.h"

#include "Scene/Entity.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/MeshRenderer.h"

#include <algorithm>
#include <cstdint>

namespace Solvarin {

namespace {

constexpr uint32_t kRings = 32;
/// Fraction of the way to the shore over which the surface fades out.
constexpr float kShoreFade = 0.15f;

// With 5 outline points the single fan has 6 vertices and 15 indices. Both counts must match
// before an existing mesh is replaced.
bool needsSurface(const Mesh* mesh, size_t points)
{
    if (!mesh || mesh->indices.empty())
        return true;
    // A single fan over this outline is replaced by the ringed surface.
    return mesh->vertices.size() == points + 1 && mesh->indices.size() == 3 * points;
}

} // namespace

void WaterBody::OnStart()
{
    ensureSurfaceMesh();
}

void WaterBody::ensureSurfaceMesh()
{
    Entity* entity = getEntity();
    const size_t n = shoreline.size();
    if (!entity || n < 3)
        return;
    MeshRenderer* renderer = entity->addComponent<MeshRenderer>();
    if (!needsSurface(renderer->getMesh().get(), n))
        return;

    Vertex blank;
    blank.normal = {0.0f, 1.0f, 0.0f};
    blank.tangent = {1.0f, 0.0f, 0.0f};
    blank.bitangent = {0.0f, 0.0f, -1.0f};
    blank.color = {1.0f, 1.0f, 1.0f, 1.0f};
    std::vector<Vertex> vertices(kRings * n + 1, blank);
    vertices[0].uv0 = vertices[0].uv1 = {0.5f, 0.5f};
    for (uint32_t i = 0; i < kRings; ++i) {
        const float g = float(i + 1) / float(kRings);
        // Smoothstep from opaque to clear. Ring 30 has g = 0.9375, so f is about 0.42 and alpha
        // about 0.38; the outermost ring gets 0.
        const float f = std::clamp((1.0f - g) / kShoreFade, 0.0f, 1.0f);
        const float alpha = f * f * (3.0f - 2.0f * f);
        for (size_t j = 0; j < n; ++j) {
            Vertex& v = vertices[i * n + j + 1];
            const Math::Vector2 p = shoreline[j];
            v.position = {g * p.x, 0.0f, g * p.y};
            v.uv0 = v.uv1 = {g * p.x, g * p.y};
            v.bitangent = {0.0f, 0.0f, 1.0f};
            v.color = {1.0f, 1.0f, 1.0f, alpha};
        }
    }

    std::vector<uint32_t> indices;
    // The centre fan takes 3n indices and the 31 bands between rings take 6n each: 3 + 186 = 189
    // per point.
    indices.reserve(189 * n);
    // Point numbers start at 1 because vertex 0 is the centre; the last point wraps to 1 to close
    // the ring.
    const auto next = [n](size_t j) { return j == n ? size_t(1) : j + 1; };
    for (size_t j = 1; j <= n; ++j)
        indices.insert(indices.end(), {0u, uint32_t(next(j)), uint32_t(j)});
    for (size_t i = 1; i < kRings; ++i) {
        for (size_t j = 1; j <= n; ++j) {
            const auto c = uint32_t(i * n + j);
            const auto cn = uint32_t(i * n + next(j));
            const auto p = uint32_t((i - 1) * n + j);
            const auto pn = uint32_t(cn - n);
            indices.insert(indices.end(), {p, cn, c, p, pn, cn});
        }
    }

    auto mesh = std::make_shared<Mesh>();
    mesh->setName(kSurfaceMeshName);
    mesh->setVertices(std::move(vertices));
    // Read before the move below, which may leave the vector empty.
    const auto count = uint32_t(indices.size());
    mesh->setIndices(std::move(indices));
    mesh->setSubmeshes({Submesh {0, count, 0}});
    mesh->doubleSided = true;
    renderer->setMesh(std::move(mesh));
}

} // namespace Solvarin
