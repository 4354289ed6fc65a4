#pragma once

// Field lists of the physics and character components, in `RecordFields.h`'s pattern: the scene records
// and the editor's component dictionaries both read and write through them. Names are compared exactly;
// an unknown name gives the list's first entry.

#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Solvarin::SceneSerialization {

inline constexpr std::array<const char*, 3> kBodyTypeNames {"Static", "Dynamic", "Kinematic"};
inline constexpr std::array<const char*, 5> kShapeNames {"Box", "Sphere", "Capsule", "Ramp", "Mesh"};
inline constexpr std::array<const char*, 4> kCombineModeNames {"Average", "Min", "Multiply", "Max"};
inline constexpr std::array<const char*, 8> kSurfaceNames {
    "Default", "Wood", "Stone", "Carpet", "Metal", "Flesh", "Glass", "WetGrass"};

/// The name of `value` in `names`, or `fallback` (the first name unless given) when it is out of range.
template<size_t N>
std::string nameOf(const std::array<const char*, N>& names, int32_t value, size_t fallback = 0)
{
    return value >= 0 && size_t(value) < N ? names[size_t(value)] : names[fallback];
}

/// Index of the exactly matching name, else `fallback`.
template<size_t N>
int32_t indexOf(const std::array<const char*, N>& names, const std::string& text, int32_t fallback = 0)
{
    for (size_t i = 0; i < N; ++i)
        if (text == names[i])
            return int32_t(i);
    return fallback;
}

/// `indexOf` as the enumeration `E`.
template<typename E, size_t N, typename Text>
E enumOf(const std::array<const char*, N>& names, const Text& text, int32_t fallback = 0)
{
    return E(indexOf(names, text, fallback));
}

/// Below the floor, or NaN, gives the floor.
inline float atLeast(float value, float floor)
{
    return value >= floor ? value : floor;
}

/// The rigid body's motion, mass and damping; the centre-of-mass offset and the enabled flag are the
/// record's own.
struct RigidbodyKind {
    using Component = Rigidbody;
    static constexpr const char* key = "Rigidbody";
    template<typename S, typename V> static void fields(S& s, V&& visit)
    {
        // Every name but the two others is dynamic.
        visit("type", nameOf(kBodyTypeNames, int32_t(s.getType()), 1),
            [&s](const auto& v) { s.setType(enumOf<RigidbodyType>(kBodyTypeNames, v, 1)); });
        visit("mass", s.getMass(), [&s](auto v) { s.setMass(v); });
        visit("linearDamping", s.getLinearDamping(), [&s](auto v) { s.setLinearDamping(v); });
        visit("angularDamping", s.getAngularDamping(), [&s](auto v) { s.setAngularDamping(v); });
        visit("useGravity", s.getUseGravity(), [&s](auto v) { s.setUseGravity(v); });
        visit("continuous", s.getContinuousCollision(), [&s](auto v) { s.setContinuousCollision(v); });
        visit("allowSleep", s.getAllowSleep(), [&s](auto v) { s.setAllowSleep(v); });
    }
};

/// The collider's shape and material, in the order a write applies them (shape first, so sizes set in
/// the same write reach the rebuild). Documents and dictionaries name the layer and mask differently.
template<typename S, typename V>
void colliderFields(S& s, V&& visit, const char* layerKey, const char* maskKey)
{
    using Shape = PhysicsCollider::ShapeType;
    using Combine = PhysicsCollider::CombineMode;
    using Surface = PhysicsCollider::SurfaceType;
    visit("shape", nameOf(kShapeNames, int32_t(s.getShapeType())),
        [&s](const auto& v) { s.setShapeType(enumOf<Shape>(kShapeNames, v)); });
    visit("size", s.getSize(), [&s](const auto& v) { s.setSize(v); });
    visit("radius", s.getRadius(), [&s](auto v) { s.setRadius(v); });
    visit("height", s.getHeight(), [&s](auto v) { s.setHeight(v); });
    visit("center", s.getCenter(), [&s](const auto& v) { s.setCenter(v); });
    visit("rotation", s.getRotation(), [&s](const auto& v) { s.setRotation(v); });
    visit("trigger", s.isTrigger(), [&s](auto v) { s.setTrigger(v); });
    visit("friction", s.getFriction(), [&s](auto v) { s.setFriction(v); });
    visit("restitution", s.getRestitution(), [&s](auto v) { s.setRestitution(v); });
    visit("frictionCombine", nameOf(kCombineModeNames, int32_t(s.getFrictionCombine())),
        [&s](const auto& v) { s.setFrictionCombine(enumOf<Combine>(kCombineModeNames, v)); });
    visit("restitutionCombine", nameOf(kCombineModeNames, int32_t(s.getRestitutionCombine())),
        [&s](const auto& v) { s.setRestitutionCombine(enumOf<Combine>(kCombineModeNames, v)); });
    // Stored directly: the surface is no part of the body, so it queues no rebuild.
    visit("surface", nameOf(kSurfaceNames, int32_t(s.surfaceId)),
        [&s](const auto& v) { s.surfaceId = enumOf<Surface>(kSurfaceNames, v); });
    visit(layerKey, s.getCollisionLayer(), [&s](auto v) { s.setCollisionLayer(v); });
    visit(maskKey, s.getCollisionMask(), [&s](auto v) { s.setCollisionMask(v); });
}

/// The collider as its scene record lists it; the collision mesh, surface id beyond the names, ignored
/// entity, auto-fit and enabled flags are the record's own.
struct ColliderKind {
    using Component = PhysicsCollider;
    static constexpr const char* key = "PhysicsCollider";
    template<typename S, typename V> static void fields(S& s, V&& visit)
    {
        colliderFields(s, visit, "collisionLayer", "collisionMask");
    }
};

/// The collider as the editor's dictionary names it: fourteen keys.
struct ColliderDictionaryKind {
    using Component = PhysicsCollider;
    static constexpr const char* key = "PhysicsCollider";
    template<typename S, typename V> static void fields(S& s, V&& visit)
    {
        colliderFields(s, visit, "layer", "mask");
    }
};

/// The controller's twenty fields, stored directly with their floors; a held controller's input flag,
/// the enabled flag and the document's mask rule are the record's own.
struct CharacterControllerKind {
    using Component = CharacterController;
    static constexpr const char* key = "CharacterController";
    template<typename S, typename V> static void fields(S& s, V&& visit)
    {
        const auto floored = [&](const char* key, auto& field, float floor) {
            visit(key, field, [&field, floor](auto v) { field = atLeast(v, floor); });
        };
        floored("radius", s.radius, 0.01f);
        floored("height", s.height, 0.05f);
        floored("skinWidth", s.skinWidth, 0.0f);
        floored("moveSpeed", s.moveSpeed, 0.0f);
        floored("acceleration", s.acceleration, 0.0f);
        floored("airAcceleration", s.airAcceleration, 0.0f);
        floored("jumpSpeed", s.jumpSpeed, 0.0f);
        floored("gravity", s.gravity, 0.0f);
        floored("maxFallSpeed", s.maxFallSpeed, 0.0f);
        floored("groundSnapSpeed", s.groundSnapSpeed, 0.0f);
        floored("stepOffset", s.stepOffset, 0.0f);
        floored("slopeLimit", s.slopeLimit, 0.0f);
        floored("slopeSlideSpeed", s.slopeSlideSpeed, 0.0f);
        floored("groundCheckDistance", s.groundCheckDistance, 0.0f);
        visit("useInput", s.useInput);
        visit("useGravity", s.useGravity);
        visit("enableStep", s.enableStep);
        visit("enableSlopeLimit", s.enableSlopeLimit);
        visit("snapToGround", s.snapToGround);
        // All 32 bits cross the editor's dictionaries.
        visit("collisionMask", s.collisionMask, [&s](auto v) { s.collisionMask = v; });
    }
};

} // namespace Solvarin::SceneSerialization
