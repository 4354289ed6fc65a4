#pragma once
// Small scenes for the creature perception and navigation tests: boxes, a creature and a target with
// character controllers, visibility cells and portals, and a door whose state a test sets. The first-person
// tests build their floors and walls with the same boxes.

#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Visibility/VisibilityCell.h"
#include "Scene/Components/Visibility/VisibilityPortal.h"
#include "Scene/Entity.h"
#include "Scene/NavigationDoor.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace CreatureRooms {

using namespace Solvarin;
using Math::Vector3;

/// A door whose answers the test sets; it counts the open requests it takes.
class TestDoor : public Component, public NavigationDoor {
public:
    std::string getTypeName() const override { return "CreatureTestDoor"; }
    std::type_index getTypeIndex() const override { return std::type_index(typeid(TestDoor)); }
    uint64_t getFastTypeId() const override { return ComponentFastTypeId<TestDoor>(); }
    uint32_t passageVisibility() const override { return 0; }
    bool navigationAvailable() const override { return available; }
    bool navigationLocked() override { return locked; }
    bool navigationFullyOpen() override { return openFraction >= 1.0f; }
    float navigationOpenFraction() override { return openFraction; }
    std::pair<Entity*, Entity*> navigationLeaves() override { return {leaf, nullptr}; }
    bool requestNavigationOpen(Entity*) override
    {
        ++requests;
        return !locked;
    }

    bool available = true;
    bool locked = false;
    float openFraction = 0.0f;
    Entity* leaf = nullptr;
    int requests = 0;
};

inline Entity* addBox(Scene& scene, const std::string& name, const Vector3& position, const Vector3& size)
{
    Entity* e = scene.createEntity(name);
    e->getTransform()->setLocalPosition(position);
    e->addComponent<PhysicsCollider>()->setSize(size);
    return e;
}

/// A capsule character of radius 0.3 and height 1.8 standing on a floor at y = 0 (controller skin 0.02).
inline Entity* addCharacter(Scene& scene, const std::string& name, const Vector3& feet, bool collider = true)
{
    Entity* e = scene.createEntity(name);
    e->getTransform()->setLocalPosition(feet + Vector3 {0, 0.945f, 0});
    auto* body = e->addComponent<CharacterController>();
    body->radius = 0.3f;
    body->height = 1.8f;
    if (collider) {
        auto* capsule = e->addComponent<PhysicsCollider>();
        capsule->setShapeType(PhysicsCollider::ShapeType::Capsule);
        capsule->setRadius(0.3f);
        capsule->setHeight(1.8f);
    }
    return e;
}

inline Entity* addCell(Scene& scene, const std::string& name, const Vector3& centre, const Vector3& size,
    int32_t priority = 0)
{
    Entity* e = scene.createEntity(name);
    auto* cell = e->addComponent<VisibilityCell>();
    cell->center = centre;
    cell->size = size;
    cell->priority = priority;
    return e;
}

/// A portal at `position` facing -Z (its entity unrotated) between two cells.
inline VisibilityPortal* addPortal(Scene& scene, const Vector3& position, const Entity* a, const Entity* b,
    float width = 1.2f, float height = 2.2f)
{
    Entity* e = scene.createEntity("Portal");
    e->getTransform()->setLocalPosition(position);
    auto* portal = e->addComponent<VisibilityPortal>();
    portal->size = {width, height};
    portal->cellA = a ? a->getUUIDString() : "";
    portal->cellB = b ? b->getUUIDString() : "";
    return portal;
}

/// Builds the physics bodies of everything added so far.
inline void flush(Scene& scene)
{
    scene.getPhysicsWorld()->update(1.0f / 60.0f, false);
}

/// A new scene, made active and played, its start lines kept off the test's output; the caller leaves play
/// mode and destroys the scenes.
inline Scene* startPlayedScene(const std::string& name)
{
    SceneManager& manager = SceneManager::getInstance();
    ::testing::internal::CaptureStdout();
    manager.setActiveScene(manager.createScene(name));
    manager.enterPlayMode();
    ::testing::internal::GetCapturedStdout();
    return manager.getActiveScene();
}

/// "Hero", a capsule motor 1.8 m tall with a 0.35 m radius, its centre at `centre`.
inline Entity* addCapsuleHero(Scene& scene, const Vector3& centre)
{
    Entity* hero = scene.createEntity("Hero");
    hero->getTransform()->setLocalPosition(centre);
    auto* motor = hero->addComponent<CharacterController>();
    motor->radius = 0.35f;
    motor->height = 1.8f;
    return hero;
}

} // namespace CreatureRooms
