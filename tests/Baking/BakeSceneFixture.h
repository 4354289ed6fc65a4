#pragma once

// A small lit scene for the bake tests: a 10 x 10 floor quad at y = 0 whose
// lightmap UVs fill atlas 0, a box collider under it, and helpers to add
// crates, lights and emissive quads.

#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"
#include "Scene/Transform.h"

#include <memory>
#include <string>

namespace BakeFixture {

/// Quad in the XZ plane facing +Y, `size` wide, uv0 and uv1 covering [0, 1]
/// (u along +x, v along +z).
inline std::shared_ptr<Solvarin::Mesh> quad(float size)
{
    auto mesh = std::make_shared<Solvarin::Mesh>();
    const float h = size * 0.5f;
    std::vector<Solvarin::Vertex> v(4);
    const float xs[4] = {-h, h, h, -h}, zs[4] = {-h, -h, h, h};
    for (int i = 0; i < 4; ++i) {
        v[i].position = {xs[i], 0.0f, zs[i]};
        v[i].normal = {0.0f, 1.0f, 0.0f};
        v[i].tangent = {1.0f, 0.0f, 0.0f};
        v[i].bitangent = {0.0f, 0.0f, 1.0f};
        v[i].uv0 = v[i].uv1 = {(xs[i] + h) / size, (zs[i] + h) / size};
    }
    mesh->hasExplicitLightmapUVs = true;
    mesh->setVertices(std::move(v));
    mesh->setIndices({0, 2, 1, 0, 3, 2});
    return mesh;
}

inline Solvarin::Entity* addFloor(Solvarin::Scene& scene, int lightmapIndex = 0)
{
    Solvarin::Entity* floor = scene.createEntity("Floor");
    auto* renderer = floor->addComponent<Solvarin::MeshRenderer>();
    renderer->setMesh(quad(10.0f));
    auto material = std::make_shared<Solvarin::Material>("Floor");
    material->albedo = {0.8f, 0.8f, 0.8f, 1.0f};
    renderer->setMaterial(material);
    Solvarin::StaticLightingData data;
    data.staticGeometry = true;
    data.lightmapIndex = lightmapIndex;
    renderer->setStaticLighting(data);
    // The slab's top is the quad: rays leave the surface outside the collider.
    auto* collider = floor->addComponent<Solvarin::PhysicsCollider>();
    collider->setSize({10.0f, 0.2f, 10.0f});
    collider->setCenter({0.0f, -0.1f, 0.0f});
    return floor;
}

/// A box collider (no renderer) centred at `position`.
inline Solvarin::Entity* addCrate(Solvarin::Scene& scene, Solvarin::Math::Vector3 position, float size = 2.0f)
{
    Solvarin::Entity* crate = scene.createEntity("Crate");
    crate->getTransform()->setLocalPosition(position);
    crate->addComponent<Solvarin::PhysicsCollider>()->setSize({size, size, size});
    return crate;
}

/// A static-bake light pointing straight down (directional) or placed at `position`. A directional light turns
/// the scene's day-night cycle off, so that the scene's sun keeps that direction.
inline Solvarin::Light* addLight(Solvarin::Scene& scene, Solvarin::Light::Type type, int mobility,
    Solvarin::Math::Vector3 position = {0.0f, 5.0f, 0.0f})
{
    if (type == Solvarin::Light::Type::Directional)
        scene.getSettings().environment.dayNightCycle = false;
    Solvarin::Entity* entity = scene.createEntity("Light");
    entity->getTransform()->setLocalPosition(position);
    // Forward (0, 0, -1) turned to straight down.
    entity->getTransform()->setLocalEulerAngles({-1.5707964f, 0.0f, 0.0f});
    auto* light = entity->addComponent<Solvarin::Light>();
    light->type = type;
    light->mobility = mobility;
    light->contributeToStaticBake = true;
    light->castsShadows = true;
    light->intensity = 2.0f;
    light->range = 20.0f;
    return light;
}

} // namespace BakeFixture
