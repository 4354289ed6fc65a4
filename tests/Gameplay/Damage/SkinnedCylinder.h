#pragma once

#include "Animation/Skeleton.h"
#include "Rendering/Meshes/Mesh.h"

#include <cmath>
#include <memory>

namespace Solvarin::TestMeshes {

/// Bones "Hips" (0), "LeftArm" (1, at the origin) and "LeftForeArm" (2, at y = `cutHeight`, so the
/// arm points up +Y).
inline std::shared_ptr<Skeleton> armSkeleton(float cutHeight)
{
    auto skeleton = std::make_shared<Skeleton>();
    skeleton->addBone("mixamorig:Hips", -1, Math::Matrix4x4(1.0f), Math::Matrix4x4(1.0f));
    skeleton->addBone("mixamorig:LeftArm", 0, Math::Matrix4x4(1.0f), Math::Matrix4x4(1.0f));
    skeleton->addBone("mixamorig:LeftForeArm", 1, Math::Matrix4x4::Translation({0.0f, cutHeight, 0.0f}),
        Math::Matrix4x4::Translation({0.0f, -cutHeight, 0.0f}));
    skeleton->addBone("mixamorig:LeftHand", 2, Math::Matrix4x4::Translation({0.0f, 0.5f, 0.0f}),
        Math::Matrix4x4::Translation({0.0f, -cutHeight - 0.5f, 0.0f}));
    return skeleton;
}

/// Open tube along +Y of `rings` rings of `segments` vertices plus a seam copy of the first, so
/// welding has work to do; vertices at or above `cutHeight` follow bone 2, the rest bone 1.
inline std::shared_ptr<Mesh> skinnedCylinder(uint32_t segments, uint32_t rings, float height, float cutHeight)
{
    auto mesh = std::make_shared<Mesh>();
    mesh->setName("Arm");
    std::vector<Vertex> vertices;
    std::vector<SkinWeight> weights;
    const uint32_t perRing = segments + 1;
    for (uint32_t r = 0; r < rings; ++r) {
        const float y = height * static_cast<float>(r) / static_cast<float>(rings - 1);
        for (uint32_t s = 0; s <= segments; ++s) {
            const float a = 6.28318530718f * static_cast<float>(s % segments) / static_cast<float>(segments);
            Vertex v;
            v.position = {0.1f * std::cos(a), y, -0.1f * std::sin(a)};
            v.normal = {std::cos(a), 0.0f, -std::sin(a)};
            v.uv0 = {static_cast<float>(s) / static_cast<float>(segments), y / height};
            v.color = {1.0f, 1.0f, 1.0f, 1.0f};
            vertices.push_back(v);
            SkinWeight w;
            w.joints[0] = y >= cutHeight ? 2u : 1u;
            w.weights[0] = 1.0f;
            weights.push_back(w);
        }
    }
    std::vector<uint32_t> indices;
    for (uint32_t r = 0; r + 1 < rings; ++r) {
        for (uint32_t s = 0; s < segments; ++s) {
            const uint32_t a = r * perRing + s;
            const uint32_t b = a + 1;
            const uint32_t c = a + perRing;
            const uint32_t d = c + 1;
            indices.insert(indices.end(), {a, b, c, b, d, c});
        }
    }
    mesh->setVertices(std::move(vertices));
    mesh->setIndices(std::move(indices));
    mesh->setSkinWeights(std::move(weights));
    mesh->hasSkinWeights = true;
    mesh->calculateBounds();
    return mesh;
}

} // namespace Solvarin::TestMeshes
