// The primitive factories of Mesh. Front faces wind counter-clockwise seen
// from the side their normals point to; +Y is up.
#include "Rendering/Meshes/Mesh.h"

#include "Core/Math/MathConstants.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {
namespace {

using Math::Vector2;
using Math::Vector3;
using Math::Vector4;

// Zero counts would divide by zero and wrapped negative counts would ask for
// billions of vertices; both become the nearest count that makes a valid mesh.
uint32_t clampCount(uint32_t count, uint32_t minimum)
{
    // std::clamp needs minimum to be no greater than kMaxPrimitiveSegments, so that constant must
    // stay at 3 or more. It must also stay low enough for the largest grid, as the factories
    // compute vertex indices in uint32_t.
    return std::clamp(count, minimum, Mesh::kMaxPrimitiveSegments);
}

// The default frame belongs to a surface facing +Y: that normal crossed with the +X tangent gives
// the -Z bitangent. A factory whose surface faces elsewhere or whose UVs run another way sets its
// own frame after this call.
Vertex makeVertex(const Vector3& position, const Vector3& normal, const Vector2& uv)
{
    Vertex v;
    v.position = position;
    v.normal = normal;
    v.uv0 = uv;
    v.uv1 = Vector2(0.0f, 0.0f);
    v.tangent = Vector3(1.0f, 0.0f, 0.0f);
    v.bitangent = Vector3(0.0f, 0.0f, -1.0f);
    v.color = Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    return v;
}

std::shared_ptr<Mesh> finish(
    const char* name, std::vector<Vertex> vertices, std::vector<uint32_t> indices, bool computeTangents)
{
    auto mesh = std::make_shared<Mesh>();
    mesh->setName(name);
    mesh->setVertices(std::move(vertices));
    mesh->setIndices(std::move(indices));
    // Cylinder, torus and capsule ask for this step. The other factories keep the frame already
    // stored in their vertices.
    if (computeTangents)
        mesh->calculateTangents();
    return mesh;
}

} // namespace

// Uses 24 vertices rather than 8, because the three faces that meet at a corner each need their
// own normal, UV and tangent frame there.
std::shared_ptr<Mesh> Mesh::CreateCube(float size)
{
    const float h = size * 0.5f;
    struct Face {
        Vector3 corners[4];
        Vector3 normal, tangent, bitangent;
    };
    // Each row lists its corners counter-clockwise as seen from outside, in the order of uvs. The
    // tangent must therefore point from corner 0 to corner 1 (growing u), the bitangent from
    // corner 1 to corner 2 (growing v), and tangent cross bitangent gives the normal. Reordering
    // the corners means changing the frame with them.
    const Face faces[6] = {
        {{{-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h}}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {{{h, -h, -h}, {-h, -h, -h}, {-h, h, -h}, {h, h, -h}}, {0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
        {{{-h, h, h}, {h, h, h}, {h, h, -h}, {-h, h, -h}}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{{-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {-h, -h, h}}, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{{h, -h, h}, {h, -h, -h}, {h, h, -h}, {h, h, h}}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{{-h, -h, -h}, {-h, -h, h}, {-h, h, h}, {-h, h, -h}}, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
    };
    const Vector2 uvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    vertices.reserve(24);
    indices.reserve(36);
    for (uint32_t f = 0; f < 6; ++f) {
        for (int c = 0; c < 4; ++c) {
            Vertex v = makeVertex(faces[f].corners[c], faces[f].normal, uvs[c]);
            v.tangent = faces[f].tangent;
            v.bitangent = faces[f].bitangent;
            vertices.push_back(v);
        }
        // Faces share no vertices, so face 2 starts at vertex 8 and yields triangles 8, 9, 10 and
        // 8, 10, 11.
        const uint32_t b = 4 * f;
        indices.insert(indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    }
    return finish("Cube", std::move(vertices), std::move(indices), false);
}

// Builds a grid of latitude rows from the +Y pole down to the -Y pole. Each row repeats its first
// position at the end, so that u can reach 1 there instead of running back to 0 across the last
// quad.
std::shared_ptr<Mesh> Mesh::CreateSphere(float radius, uint32_t segments, uint32_t rings)
{
    segments = clampCount(segments, 3);
    rings = clampCount(rings, 2);
    std::vector<Vertex> vertices;
    vertices.reserve(static_cast<size_t>(rings + 1) * (segments + 1));
    for (uint32_t i = 0; i <= rings; ++i) {
        const float phi = static_cast<float>(i) * Math::kPi / static_cast<float>(rings);
        for (uint32_t j = 0; j <= segments; ++j) {
            const float theta = static_cast<float>(j) * Math::kTwoPi / static_cast<float>(segments);
            const Vector3 position(radius * std::sin(phi) * std::cos(theta), radius * std::cos(phi),
                radius * std::sin(phi) * std::sin(theta));
            Vertex v = makeVertex(position, position.normalized(),
                Vector2(static_cast<float>(j) / static_cast<float>(segments),
                    static_cast<float>(i) / static_cast<float>(rings)));
            // Taken from theta alone, so it stays unit length at the poles, where sin(phi) is zero
            // and the position no longer tells the columns apart.
            v.tangent = Vector3(-std::sin(theta), 0.0f, std::cos(theta)).normalized();
            // Points down the sphere, the way v grows from row to row.
            v.bitangent = v.normal.cross(v.tangent);
            vertices.push_back(v);
        }
    }
    std::vector<uint32_t> indices;
    // The first and last bands give one triangle per segment and the others two, which makes 2 *
    // segments * (rings - 1) triangles. With 3 segments and 2 rings that is 6 triangles, or 18
    // indices.
    indices.reserve(static_cast<size_t>(6) * segments * (rings - 1));
    for (uint32_t i = 0; i < rings; ++i) {
        for (uint32_t j = 0; j < segments; ++j) {
            const uint32_t c = i * (segments + 1) + j;
            const uint32_t n = c + segments + 1;
            // The triangles that would collapse at the poles are left out.
            if (i > 0)
                indices.insert(indices.end(), {c, c + 1, n});
            if (i < rings - 1)
                indices.insert(indices.end(), {c + 1, n + 1, n});
        }
    }
    return finish("Sphere", std::move(vertices), std::move(indices), false);
}

// The plane lies at y = 0, centred on the origin and facing +Y.
std::shared_ptr<Mesh> Mesh::CreatePlane(
    float width, float depth, uint32_t subdivisionsX, uint32_t subdivisionsZ)
{
    subdivisionsX = clampCount(subdivisionsX, 1);
    subdivisionsZ = clampCount(subdivisionsZ, 1);
    std::vector<Vertex> vertices;
    vertices.reserve(static_cast<size_t>(subdivisionsZ + 1) * (subdivisionsX + 1));
    for (uint32_t i = 0; i <= subdivisionsZ; ++i) {
        const float v = static_cast<float>(i) / static_cast<float>(subdivisionsZ);
        const float z = v * depth - depth * 0.5f;
        for (uint32_t j = 0; j <= subdivisionsX; ++j) {
            const float u = static_cast<float>(j) / static_cast<float>(subdivisionsX);
            Vertex vertex
                = makeVertex(Vector3(u * width - width * 0.5f, 0.0f, z), Vector3(0, 1, 0), Vector2(u, v));
            // Here v grows with z, so the bitangent is +Z in place of the default -Z.
            vertex.bitangent = Vector3(0.0f, 0.0f, 1.0f);
            vertices.push_back(vertex);
        }
    }
    std::vector<uint32_t> indices;
    indices.reserve(static_cast<size_t>(6) * subdivisionsX * subdivisionsZ);
    for (uint32_t i = 0; i < subdivisionsZ; ++i) {
        for (uint32_t j = 0; j < subdivisionsX; ++j) {
            // c is the quad's corner at low x and z, and n the vertex one row further along z.
            // With subdivisionsX = 2 a row holds 3 vertices, so i = 1, j = 1 gives c = 4 and n =
            // 7, and the triangles 4, 7, 5 and 5, 7, 8.
            const uint32_t c = i * (subdivisionsX + 1) + j;
            const uint32_t n = c + subdivisionsX + 1;
            indices.insert(indices.end(), {c, n, c + 1, c + 1, n, n + 1});
        }
    }
    return finish("Plane", std::move(vertices), std::move(indices), false);
}

// The cylinder is centred on the origin. Side vertices come in pairs, the top one at 2 * i and the
// bottom one at 2 * i + 1; both the side and the cap indices rely on that order.
std::shared_ptr<Mesh> Mesh::CreateCylinder(float radius, float height, uint32_t segments)
{
    segments = clampCount(segments, 3);
    const float hh = height * 0.5f;
    std::vector<Vertex> vertices;
    vertices.reserve(2 * static_cast<size_t>(segments + 1) + 2);
    for (uint32_t i = 0; i <= segments; ++i) {
        const float u = static_cast<float>(i) / static_cast<float>(segments);
        const float theta = static_cast<float>(i) * Math::kTwoPi / static_cast<float>(segments);
        const float x = radius * std::cos(theta);
        const float z = radius * std::sin(theta);
        const Vector3 normal = Vector3(x, 0.0f, z).normalized();
        vertices.push_back(makeVertex(Vector3(x, hh, z), normal, Vector2(u, 1.0f)));
        vertices.push_back(makeVertex(Vector3(x, -hh, z), normal, Vector2(u, 0.0f)));
    }
    // The cap centres follow segments + 1 pairs, the last being the seam copy of the first. With 3
    // segments the sides take 0 to 7, top is 8 and bottom is 9.
    const uint32_t top = 2 * (segments + 1);
    const uint32_t bottom = top + 1;
    vertices.push_back(makeVertex(Vector3(0.0f, hh, 0.0f), Vector3(0, 1, 0), Vector2(0.5f, 0.5f)));
    vertices.push_back(makeVertex(Vector3(0.0f, -hh, 0.0f), Vector3(0, -1, 0), Vector2(0.5f, 0.5f)));

    std::vector<uint32_t> indices;
    indices.reserve(static_cast<size_t>(12) * segments);
    for (uint32_t i = 0; i < segments; ++i)
        indices.insert(indices.end(), {2 * i, 2 * i + 2, 2 * i + 1, 2 * i + 1, 2 * i + 2, 2 * i + 3});
    // The caps reuse the side vertices of the rim.
    for (uint32_t i = 0; i < segments; ++i) {
        // The last cap triangle returns to pair 0 rather than using the seam copy: with 3
        // segments, i = 2 gives 0, not 6. Adding 1 to next reaches the bottom vertex of the same
        // pair. The two caps list their rim vertices in opposite order because they face opposite
        // ways.
        const uint32_t next = (i + 1 == segments) ? 0 : 2 * (i + 1);
        indices.insert(indices.end(), {top, next, 2 * i, bottom, 2 * i + 1, next + 1});
    }
    return finish("Cylinder", std::move(vertices), std::move(indices), true);
}

// The base lies at y = 0 and the apex at y = height, so unlike the cylinder the cone is not
// centred on the origin. Vertex 0 is the apex, 1 to segments + 1 are the rim with its seam copy,
// and the base centre comes last.
std::shared_ptr<Mesh> Mesh::CreateCone(float radius, float height, uint32_t segments)
{
    segments = clampCount(segments, 3);
    std::vector<Vertex> vertices;
    vertices.reserve(static_cast<size_t>(segments) + 3);
    vertices.push_back(makeVertex(Vector3(0.0f, height, 0.0f), Vector3(0, 1, 0), Vector2(0.5f, 1.0f)));
    for (uint32_t i = 0; i <= segments; ++i) {
        const float theta = static_cast<float>(i) * Math::kTwoPi / static_cast<float>(segments);
        const float c = std::cos(theta), s = std::sin(theta);
        // The normal is perpendicular to the slope from rim to apex, which runs radius inwards and
        // height upwards. Radius 3 and height 4 give 0.8 outwards and 0.6 upwards.
        vertices.push_back(makeVertex(Vector3(radius * c, 0.0f, radius * s),
            Vector3(height * c, radius, height * s).normalized(),
            Vector2(static_cast<float>(i) / static_cast<float>(segments), 0.0f)));
    }
    const uint32_t centre = segments + 2;
    vertices.push_back(makeVertex(Vector3(0.0f, 0.0f, 0.0f), Vector3(0, -1, 0), Vector2(0.5f, 0.5f)));

    std::vector<uint32_t> indices;
    indices.reserve(static_cast<size_t>(6) * segments);
    for (uint32_t i = 1; i <= segments; ++i)
        indices.insert(indices.end(), {0u, i + 1, i});
    for (uint32_t i = 1; i <= segments; ++i)
        indices.insert(indices.end(), {centre, i, i + 1});
    return finish("Cone", std::move(vertices), std::move(indices), false);
}

// Sweeps a circle of minorRadius around the Y axis at distance majorRadius. Both directions store
// one extra vertex, since u and v must each reach 1 where the surface closes.
std::shared_ptr<Mesh> Mesh::CreateTorus(
    float majorRadius, float minorRadius, uint32_t segments, uint32_t sides)
{
    segments = clampCount(segments, 3);
    sides = clampCount(sides, 3);
    std::vector<Vertex> vertices;
    vertices.reserve(static_cast<size_t>(segments + 1) * (sides + 1));
    for (uint32_t i = 0; i <= segments; ++i) {
        const float theta = static_cast<float>(i) * Math::kTwoPi / static_cast<float>(segments);
        const float ct = std::cos(theta), st = std::sin(theta);
        const Vector3 centre(majorRadius * ct, 0.0f, majorRadius * st);
        for (uint32_t j = 0; j <= sides; ++j) {
            const float phi = static_cast<float>(j) * Math::kTwoPi / static_cast<float>(sides);
            const float ring = majorRadius + minorRadius * std::cos(phi);
            const Vector3 position(ring * ct, minorRadius * std::sin(phi), ring * st);
            // The normal points away from the centre of the tube at this segment, not from the
            // origin.
            vertices.push_back(makeVertex(position, (position - centre).normalized(),
                Vector2(static_cast<float>(i) / static_cast<float>(segments),
                    static_cast<float>(j) / static_cast<float>(sides))));
        }
    }
    std::vector<uint32_t> indices;
    indices.reserve(static_cast<size_t>(6) * segments * sides);
    for (uint32_t i = 0; i < segments; ++i) {
        for (uint32_t j = 0; j < sides; ++j) {
            // Rows run around the tube, so a + 1 is the next side and b the same side one segment
            // on. With 4 sides a row holds 5 vertices, and i = 1, j = 2 gives a = 7 and b = 12.
            const uint32_t a = i * (sides + 1) + j;
            const uint32_t b = a + sides + 1;
            indices.insert(indices.end(), {a, a + 1, b, a + 1, b + 1, b});
        }
    }
    return finish("Torus", std::move(vertices), std::move(indices), true);
}

std::shared_ptr<Mesh> Mesh::CreateCapsule(float radius, float height, uint32_t segments)
{
    // A positive radius keeps total above zero, and addRing divides by total.
    radius = std::max(radius, 0.0001f);
    // At least 8 segments leave n at 4 or more and, when there is a wall, m at 2 or more, so the
    // divisions by them below hold.
    const uint32_t around = std::min(segments > 8 ? segments : 8u, kMaxPrimitiveSegments);
    // height includes both caps: radius 1 and height 3 leave a wall of length 1. When the caps
    // alone are taller than height, the wall length becomes 0 and the result is a sphere of
    // diameter 2 * radius, which exceeds height.
    const float cylinder = height - 2.0f * radius;
    const float length = std::max(cylinder, 0.0f);
    const float hc = length * 0.5f;
    const float total = 2.0f * radius + length;
    const uint32_t n = around / 2;
    const uint32_t m = cylinder > 0.0f ? around / 4 : 0;

    std::vector<Vertex> vertices;
    // Adds one ring at height y with radius rho; ny and nr are the vertical and radial parts of
    // its normal. v runs from 0 at the top pole to 1 at the bottom one, and the clamp absorbs
    // rounding at the ends. Rings must be added from top to bottom, as the stitching below joins
    // each to the one after it.
    auto addRing = [&](float y, float rho, float ny, float nr) {
        const float v = std::clamp((hc + radius - y) / total, 0.0f, 1.0f);
        for (uint32_t t = 0; t <= around; ++t) {
            const float theta = static_cast<float>(t) / static_cast<float>(around) * Math::kTwoPi;
            const float c = std::cos(theta), s = std::sin(theta);
            Vertex vertex = makeVertex(Vector3(rho * c, y, rho * s), Vector3(nr * c, ny, nr * s).normalized(),
                Vector2(static_cast<float>(t) / static_cast<float>(around), v));
            vertex.tangent = Vector3(-s, 0.0f, c).normalized();
            vertex.bitangent = vertex.normal.cross(vertex.tangent).normalized();
            vertices.push_back(vertex);
        }
    };
    for (uint32_t k = 0; k <= n; ++k) {
        const float alpha = static_cast<float>(k) / static_cast<float>(n) * Math::kPi * 0.5f;
        addRing(radius * std::cos(alpha) + hc, radius * std::sin(alpha), std::cos(alpha), std::sin(alpha));
    }
    // Starts at 1 because the upper cap has already placed the ring at y = hc. The lower cap skips
    // its first ring for the same reason.
    for (uint32_t k = 1; k <= m; ++k)
        addRing(hc - static_cast<float>(k) / static_cast<float>(m) * length, radius, 0.0f, 1.0f);
    for (uint32_t k = 1; k <= n; ++k) {
        const float beta = static_cast<float>(k) / static_cast<float>(n) * Math::kPi * 0.5f;
        addRing(-radius * std::sin(beta) - hc, radius * std::cos(beta), -std::sin(beta), std::cos(beta));
    }

    std::vector<uint32_t> indices;
    // The division is exact, as each ring adds around + 1 vertices. With 8 segments and a wall
    // there are 5 + 2 + 4 = 11 rings.
    const uint32_t ringCount = static_cast<uint32_t>(vertices.size()) / (around + 1);
    for (uint32_t q = 0; q + 1 < ringCount; ++q) {
        for (uint32_t t = 0; t < around; ++t) {
            const uint32_t o = q * (around + 1) + t;
            const uint32_t u = o + around + 1;
            // The pole triangles are degenerate but stay, as every ring pair
            // is stitched the same way.
            indices.insert(indices.end(), {o, o + 1, u, o + 1, u + 1, u});
        }
    }
    return finish("Capsule", std::move(vertices), std::move(indices), true);
}

} // namespace Solvarin
