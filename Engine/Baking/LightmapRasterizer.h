#pragma once

// Internal to the static-lighting bakes: walks the lightmap texels a
// candidate's triangles cover, in lightmap space, and hands each covered
// texel its interpolated vertex attributes.

#include "Baking/StaticLightingBakeInputs.h"
#include "Baking/StaticLightingLayout.h"
#include "Rendering/Meshes/Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Solvarin {

/// One texel inside one triangle of a candidate.
struct LightmapTexel {
    int x = 0;
    int y = 0;
    /// Index position of the triangle's first index.
    size_t firstIndex = 0;
    /// The triangle's material; null when its slot is empty or out of range.
    const Material* material = nullptr;
    Math::Vector3 position;
    Math::Vector3 normal;
    Math::Vector2 uv0;
    Math::Vector3 tangent;
    Math::Vector3 bitangent;
};

/// Calls `visit(const LightmapTexel&)` for every texel of a `width` x
/// `height` grid whose centre lies inside a triangle of the candidate (all
/// barycentric weights at least -1e-4), triangle by triangle in index order.
/// Triangles naming missing vertices, with non-finite positions or lightmap coordinates, or
/// with a lightmap-space double area of at most `minDoubleArea` are skipped.
template<typename Visit>
void RasterizeLightmapCandidate(
    const StaticLightingBakeCandidate& candidate, int width, int height, float minDoubleArea, Visit&& visit)
{
    if (!candidate.mesh || !candidate.renderer)
        return;
    const Mesh& mesh = *candidate.mesh;
    const size_t vertexCount = mesh.vertices.size();
    const BakeIndexRange range = CandidateIndexRange(candidate, mesh.indices.size());
    const Math::Vector4 so = candidate.staticLighting.lightmapScaleOffset;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    for (size_t f = range.start; f + 2 < range.end; f += 3) {
        const uint32_t idx[3] = {mesh.indices[f], mesh.indices[f + 1], mesh.indices[f + 2]};
        if (idx[0] >= vertexCount || idx[1] >= vertexCount || idx[2] >= vertexCount)
            continue;
        const Vertex* v[3] = {&mesh.vertices[idx[0]], &mesh.vertices[idx[1]], &mesh.vertices[idx[2]]};
        float u[3], t[3];
        bool finite = true;
        for (int c = 0; c < 3; ++c) {
            u[c] = v[c]->uv1.x * so.x + so.z;
            t[c] = v[c]->uv1.y * so.y + so.w;
            const Math::Vector3& p = v[c]->position;
            finite = finite && std::isfinite(u[c]) && std::isfinite(t[c]) && std::isfinite(p.x)
                && std::isfinite(p.y) && std::isfinite(p.z);
        }
        if (!finite)
            continue;
        const float doubleArea = (u[1] - u[0]) * (t[2] - t[0]) - (t[1] - t[0]) * (u[2] - u[0]);
        if (std::fabs(doubleArea) <= minDoubleArea)
            continue;
        // Clamped as floats first, so that far-off coordinates cannot overflow an int.
        auto low = [](float value, float size) {
            return static_cast<int>(std::clamp(std::floor(value * size), 0.0f, size));
        };
        auto high = [](float value, float size) {
            return static_cast<int>(std::clamp(std::ceil(value * size), -1.0f, size - 1.0f));
        };
        const int x0 = low(std::min({u[0], u[1], u[2]}), w);
        const int x1 = high(std::max({u[0], u[1], u[2]}), w);
        const int y0 = low(std::min({t[0], t[1], t[2]}), h);
        const int y1 = high(std::max({t[0], t[1], t[2]}), h);
        if (x0 > x1 || y0 > y1)
            continue;
        const Material* material = BakeMaterialAt(*candidate.renderer, BakeMaterialSlot(mesh, f)).get();
        const float denominator = (t[1] - t[2]) * (u[0] - u[2]) + (u[2] - u[1]) * (t[0] - t[2]);
        LightmapTexel texel;
        texel.firstIndex = f;
        texel.material = material;
        for (int y = y0; y <= y1; ++y) {
            const float py = (static_cast<float>(y) + 0.5f) / h;
            for (int x = x0; x <= x1; ++x) {
                const float px = (static_cast<float>(x) + 0.5f) / w;
                const float b0 = ((t[1] - t[2]) * (px - u[2]) + (u[2] - u[1]) * (py - t[2])) / denominator;
                const float b1 = ((t[2] - t[0]) * (px - u[2]) + (u[0] - u[2]) * (py - t[2])) / denominator;
                const float b2 = 1.0f - b0 - b1;
                if (b0 < -1e-4f || b1 < -1e-4f || b2 < -1e-4f)
                    continue;
                texel.x = x;
                texel.y = y;
                texel.position = v[0]->position * b0 + v[1]->position * b1 + v[2]->position * b2;
                texel.normal = v[0]->normal * b0 + v[1]->normal * b1 + v[2]->normal * b2;
                texel.tangent = v[0]->tangent * b0 + v[1]->tangent * b1 + v[2]->tangent * b2;
                texel.bitangent = v[0]->bitangent * b0 + v[1]->bitangent * b1 + v[2]->bitangent * b2;
                texel.uv0 = Math::Vector2(v[0]->uv0.x * b0 + v[1]->uv0.x * b1 + v[2]->uv0.x * b2,
                    v[0]->uv0.y * b0 + v[1]->uv0.y * b1 + v[2]->uv0.y * b2);
                visit(texel);
            }
        }
    }
}

/// False, with a line, for an atlas larger than any layout makes: nothing is
/// allocated for it.
inline bool LightmapAtlasSizeAccepted(int index, int width, int height)
{
    if (width <= kMaxStaticLightingAtlasSize && height <= kMaxStaticLightingAtlasSize)
        return true;
    std::fprintf(stderr, "[StaticLighting] atlas %d of %d x %d texels exceeds %d texels a side; not baked\n", index,
        width, height, static_cast<int>(kMaxStaticLightingAtlasSize));
    return false;
}

} // namespace Solvarin
