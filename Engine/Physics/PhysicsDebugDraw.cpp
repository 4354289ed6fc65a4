// Collider and character-controller wireframes of a physics world for the scene view.

#include "Core/DebugDraw.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector4.h"
#include "Physics/PhysicsMath.h"
#include "Physics/PhysicsSceneBridge.h"
#include "Physics/PhysicsWorld.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace Solvarin {

namespace {

const Math::Vector4 kSelected {0.2f, 1.0f, 0.45f, 1.0f};
const Math::Vector4 kTrigger {1.0f, 0.45f, 0.12f, 1.0f};
const Math::Vector4 kDynamic {0.15f, 0.8f, 1.0f, 1.0f};
const Math::Vector4 kKinematic {1.0f, 0.82f, 0.18f, 1.0f};
const Math::Vector4 kStatic {0.65f, 0.7f, 0.75f, 1.0f};
const Math::Vector4 kSlopeArrow {1.0f, 0.82f, 0.08f, 1.0f};
const Math::Vector4 kAxisX {1.0f, 0.2f, 0.2f, 1.0f};
const Math::Vector4 kAxisY {0.2f, 1.0f, 0.2f, 1.0f};
const Math::Vector4 kAxisZ {0.2f, 0.55f, 1.0f, 1.0f};
const Math::Vector4 kCharacter {0.72f, 0.2f, 0.92f, 1.0f};
const Math::Vector4 kCharacterSelected {1.0f, 0.18f, 0.82f, 1.0f};
const Math::Vector4 kHeightMarker {0.92f, 0.95f, 1.0f, 1.0f};
const Math::Vector4 kFacing {0.2f, 0.9f, 1.0f, 1.0f};
const Math::Vector4 kStepHeight {1.0f, 0.55f, 0.12f, 1.0f};
const Math::Vector4 kGrounded {0.25f, 1.0f, 0.35f, 1.0f};
const Math::Vector4 kAirborne {1.0f, 0.22f, 0.18f, 1.0f};
const Math::Vector4 kEye {1.0f, 0.92f, 0.12f, 1.0f};
const Math::Vector4 kEyeStem {1.0f, 0.92f, 0.12f, 0.65f};

// Falls back when the vector is shorter than about 1e-6 or holds NaN or infinity, so the division
// never yields an unusable direction.
Math::Vector3 normalizedOr(const Math::Vector3& v, const Math::Vector3& fallback)
{
    const float length2 = v.lengthSquared();
    return length2 > 1e-12f && std::isfinite(length2) ? v / std::sqrt(length2) : fallback;
}

// An all-zero or non-finite quaternion becomes the identity, so one bad rotation can't spoil the
// frame built from it.
Math::Quaternion unitRotation(const Math::Quaternion& q)
{
    const float length2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    return std::isfinite(length2) && length2 > 1e-12f ? q.normalized() : Math::Quaternion::Identity;
}

} // namespace

// Draws in two stages. With debugDrawEnabled set, all bodies whose entity is found and all
// controllers are drawn, the selected ones highlighted. Selected items that this did not cover
// follow, so a selection stays visible with the flag off.
void PhysicsWorld::debugDraw(DebugDraw* renderer, const std::vector<Entity*>& selected)
{
    if (!renderer || !m_bridge || !m_scene)
        return;
    std::unordered_set<UUID> selectedColliders;
    std::vector<Entity*> selectedWithCollider;
    std::unordered_set<UUID> selectedControllers;
    std::vector<UUID> selectedControllerOrder;
    for (Entity* entity : selected) {
        if (!entity)
            continue;
        PhysicsBodyDescription description;
        // The insert succeeds once per id, so an entity listed twice in the selection is drawn
        // once.
        if (m_bridge->describeCollider(*entity, description)
            && selectedColliders.insert(m_bridge->uuidOf(*entity)).second)
            selectedWithCollider.push_back(entity);
        // The owner may be a different entity from the selected one. Storing the owner's id makes
        // several selected entities of one character highlight it a single time.
        if (Entity* owner = m_bridge->characterControllerOwner(*entity)) {
            const UUID id = m_bridge->uuidOf(*owner);
            // The set answers lookups, while the vector keeps the selection order for drawing.
            if (selectedControllers.insert(id).second)
                selectedControllerOrder.push_back(id);
        }
    }
    std::unordered_set<UUID> drawn;
    if (debugDrawEnabled) {
        for (const auto& [uuid, record] : m_bodies) {
            if (Entity* entity = m_bridge->findEntity(*m_scene, uuid)) {
                // The colour follows the type recorded for the body, while the second stage below
                // has to take it from the description.
                drawColliderDebug(renderer, entity, record.type, selectedColliders.count(uuid) != 0);
                drawn.insert(uuid);
            }
        }
        for (Entity* entity : m_bridge->characterControllerEntities(*m_scene))
            drawCharacterControllerDebug(
                renderer, entity, selectedControllers.count(m_bridge->uuidOf(*entity)) != 0);
    }
    // With the flag on, this leaves only selected colliders that had no body drawn above; with it
    // off, all selected colliders.
    for (Entity* entity : selectedWithCollider) {
        if (drawn.count(m_bridge->uuidOf(*entity)))
            continue;
        PhysicsBodyDescription description;
        m_bridge->describeCollider(*entity, description);
        drawColliderDebug(
            renderer, entity, description.hasRigidbody ? description.type : RigidbodyType::Static, true);
    }
    // With the flag on, the controller loop above already highlights the selected ones, and
    // drawing them here would double their lines.
    if (!debugDrawEnabled) {
        for (const UUID& id : selectedControllerOrder) {
            if (Entity* entity = m_bridge->findEntity(*m_scene, id))
                drawCharacterControllerDebug(renderer, entity, true);
        }
    }
}

// An unselected controller is just a capsule. A selected one gains markers for height, facing,
// step height, ground probe and eye. The markers use the world axes, so they don't turn with the
// entity.
void PhysicsWorld::drawCharacterControllerDebug(DebugDraw* renderer, Entity* entity, bool selected) const
{
    PhysicsCharacterDescription c;
    if (!renderer || !entity || !m_bridge || !m_bridge->describeCharacterController(*entity, c))
        return;
    const Math::Vector3 up = Math::Vector3::Up;
    const Math::Vector3 right = Math::Vector3::Right;
    const Math::Vector3 forward = Math::Vector3::Forward;
    const Math::Vector3& p = c.position;
    const float r = c.radius;
    const float h = c.height;
    if (!selected) {
        renderer->drawCapsule(p, up, r, h, kCharacter, 20);
        return;
    }
    renderer->drawCapsule(p, up, r, h, kCharacterSelected, 32);

    // A capsule can't be shorter than its two caps. With radius 0.4 and height 0.6 the half height
    // is 0.4, not 0.3.
    const float half = std::max(h, 2.0f * r) * 0.5f;
    // The height marker stands 0.12 outside the capsule so that the two don't overlap.
    const Math::Vector3 side = right * (r + 0.12f);
    const Math::Vector3 low = p - up * half + side;
    const Math::Vector3 high = p + up * half + side;
    const Math::Vector3 tick = right * std::max(0.18f * r, 0.06f);
    renderer->drawLine(low, high, kHeightMarker);
    renderer->drawLine(low - tick, low + tick, kHeightMarker);
    renderer->drawLine(high - tick, high + tick, kHeightMarker);

    // Centre of the upper cap: for height 1.8 and radius 0.3 it lies 0.6 above the middle. The
    // line of length r therefore ends on the capsule's surface. The clamp keeps it at the middle
    // for capsules shorter than their caps.
    const Math::Vector3 q = p + up * std::max(h * 0.5f - r, 0.0f);
    renderer->drawLine(q, q + forward * r, kFacing);

    const Math::Vector3 bottom = p - up * half;
    if (c.enableStep && c.stepOffset > 0.0f)
        renderer->drawCircle(bottom + up * c.stepOffset, up, r + 0.06f, kStepHeight, 24);
    // The line below the feet shows the check distance plus the skin width, and its colour tells
    // whether the controller is grounded.
    const float probe = c.groundCheckDistance + c.skinWidth;
    if (probe > 0.0f) {
        const Math::Vector4& color = c.grounded ? kGrounded : kAirborne;
        const Math::Vector3 end = bottom - up * probe;
        renderer->drawLine(bottom, end, color);
        renderer->drawCircle(end, up, std::max(0.16f * r, 0.04f), color, 12);
    }

    if (c.hasEye) {
        // The lower bound keeps the eye cross visible on thin characters: radius 0.3 would give
        // 0.21, so 0.22 is used.
        const float x = std::max(0.7f * r, 0.22f);
        renderer->drawLine(c.eye - right * x, c.eye + right * x, kEye);
        renderer->drawLine(c.eye - forward * x, c.eye + forward * x, kEye);
        renderer->drawCircle(c.eye, up, 0.35f * x, kEye, 16);
        renderer->drawLine(p, c.eye, kEyeStem);
    }
}

// Rebuilds the collider's world frame from its description and the entity's transform, then draws
// the outline for its shape number. Shapes without an outline of their own, and meshes that can't
// be found, end up as a box.
void PhysicsWorld::drawColliderDebug(
    DebugDraw* renderer, Entity* entity, RigidbodyType type, bool selected) const
{
    PhysicsBodyDescription collider;
    Math::Vector3 position, s;
    Math::Quaternion rotation;
    if (!renderer || !entity || !m_bridge || !m_bridge->describeCollider(*entity, collider)
        || !m_bridge->readWorldTransform(*entity, position, rotation, s))
        return;
    // Sizes use the absolute scale so that mirroring can't make them negative. The centre offset
    // below keeps the signed scale, because mirroring does move it to the other side.
    const Math::Vector3 a = absolute(s);
    constexpr float toRadians = 3.14159265358979f / 180.0f;
    const Math::Quaternion colliderRotation
        = unitRotation(Math::Quaternion::FromEulerAngles(collider.rotation * toRadians));
    // The collider's own rotation applies first, then the entity's. The centre offset turns with
    // the entity only.
    const Math::Quaternion frameRotation = unitRotation(rotation) * colliderRotation;
    const Math::Vector3 c = position + unitRotation(rotation) * (collider.center * s);
    // The frame has unit scale because the sizes below are already multiplied by the entity's
    // scale; scaling here would apply it twice.
    const Math::Matrix4x4 frame = Math::Matrix4x4::TRS(c, frameRotation, {1.0f, 1.0f, 1.0f});

    Math::Vector4 color = kStatic;
    // Enlarges outlines slightly so that their lines don't flicker against the rendered surface.
    // Selected ones grow a little more.
    float k = 1.002f;
    // Selection outranks the trigger colour, which outranks the body type. Static bodies keep the
    // initial colour.
    if (selected) {
        color = kSelected;
        k = 1.015f;
    } else if (collider.trigger) {
        color = kTrigger;
    } else if (type == RigidbodyType::Dynamic) {
        color = kDynamic;
    } else if (type == RigidbodyType::Kinematic) {
        color = kKinematic;
    }

    bool drawBox = false;
    switch (collider.shapeType) {
    case 1:
        // A sphere can't be stretched, so the largest axis scale sets its radius.
        renderer->drawSphere(c, collider.radius * std::max({a.x, a.y, a.z}) * k, color, selected ? 24 : 16);
        break;
    // The radius takes the larger of the x and z scales and the height takes y. Radius 0.5 and
    // height 2 at scale (1, 2, 3) give 1.5 and 4 before the enlargement.
    case 2:
        renderer->drawCapsule(c, normalizedOr(frameRotation * Math::Vector3(0, 1, 0), {0, 1, 0}),
            collider.radius * std::max(a.x, a.z) * k, collider.height * a.y * k, color, selected ? 32 : 20);
        break;
    // A wedge: corners 0 to 3 form the base, and 4 and 5 the top edge above the +z side, so the
    // slope rises from -z to +z.
    case 3: {
        const Math::Vector3 e = collider.size * 0.5f * a * k;
        const Math::Vector3 local[6] = {{-e.x, -e.y, -e.z}, {e.x, -e.y, -e.z}, {-e.x, -e.y, e.z},
            {e.x, -e.y, e.z}, {-e.x, e.y, e.z}, {e.x, e.y, e.z}};
        Math::Vector3 corner[6];
        for (int i = 0; i < 6; ++i)
            corner[i] = frame.transformPoint(local[i]);
        // Four base edges, two uprights, the top edge and the two sloping sides, as indices into
        // the corners.
        static constexpr int edges[9][2]
            = {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {2, 4}, {3, 5}, {4, 5}, {0, 4}, {1, 5}};
        for (const auto& edge : edges)
            renderer->drawLine(corner[edge[0]], corner[edge[1]], color);
        if (selected) {
            // The slope passes through the wedge's centre, so equal fractions of the half height
            // and half depth stay on it. The arrow points uphill.
            const Math::Vector3 from = frame.transformPoint({0, -0.55f * e.y, -0.55f * e.z});
            const Math::Vector3 to = frame.transformPoint({0, 0.55f * e.y, 0.55f * e.z});
            const float length = (to - from).length();
            // Avoids dividing by zero when the wedge has collapsed.
            if (length > 0.001f) {
                const Math::Vector3 direction = (to - from) / length;
                // The head takes 24% of the arrow but stops at 0.5, so a length of 1 gives 0.24
                // and a length of 4 gives 0.5.
                const float head = std::min(0.24f * length, 0.5f);
                const Math::Vector3 neck = to - direction * head;
                renderer->drawSolidCylinder(
                    from, neck, std::clamp(0.012f * length, 0.012f, 0.055f), kSlopeArrow, 10);
                renderer->drawSolidCone(neck, to, 0.45f * head, kSlopeArrow, 12);
            }
        }
        break;
    }
    case 4: {
        PhysicsRenderMesh mesh;
        if (m_bridge->findRenderMesh(*entity, a, mesh) != PhysicsSceneBridge::RenderMeshStatus::Found) {
            drawBox = true;
            break;
        }
        // Mesh points go into the collider's space first, then into the world.
        const Math::Matrix4x4 toWorld = frame * mesh.toCollider;
        if (selected) {
            // The cap bounds the number of lines a dense mesh can add per draw.
            const size_t count = std::min<size_t>(mesh.edges.size(), 20000);
            for (size_t i = 0; i < count; ++i) {
                const auto [i0, i1] = mesh.edges[i];
                // Edges that point past the position array are skipped, not read.
                if (i0 >= mesh.positions.size() || i1 >= mesh.positions.size())
                    continue;
                renderer->drawLine(toWorld.transformPoint(mesh.positions[i0]),
                    toWorld.transformPoint(mesh.positions[i1]), color);
            }
        } else {
            Math::Vector3 min, max;
            // Each bit of i picks the maximum or minimum on one axis: 5 is max x, min y, max z.
            // All eight corners are needed because the transform may rotate the box, and then its
            // two extreme corners no longer bound it.
            for (int i = 0; i < 8; ++i) {
                const Math::Vector3 corner((i & 1) ? mesh.boundsMax.x : mesh.boundsMin.x,
                    (i & 2) ? mesh.boundsMax.y : mesh.boundsMin.y,
                    (i & 4) ? mesh.boundsMax.z : mesh.boundsMin.z);
                const Math::Vector3 p = mesh.toCollider.transformPoint(corner);
                // The first corner seeds both limits, so the origin isn't pulled into the box by
                // accident.
                min = i == 0
                    ? p
                    : Math::Vector3(std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z));
                max = i == 0
                    ? p
                    : Math::Vector3(std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z));
            }
            renderer->drawBox(frame, (min + max) * 0.5f, (max - min) * k, color);
        }
        break;
    }
    // All other shape numbers are drawn from the collider's size.
    default:
        drawBox = true;
        break;
    }
    if (drawBox)
        renderer->drawBox(frame, {}, collider.size * a * k, color);

    if (selected) {
        // The axes grow with the largest scale but never shrink below 0.25, so tiny colliders
        // still show their orientation.
        const float length = 0.25f * std::max({1.0f, a.x, a.y, a.z});
        renderer->drawLine(c, c + frameRotation * Math::Vector3(length, 0, 0), kAxisX);
        renderer->drawLine(c, c + frameRotation * Math::Vector3(0, length, 0), kAxisY);
        renderer->drawLine(c, c + frameRotation * Math::Vector3(0, 0, length), kAxisZ);
    }
}

} // namespace Solvarin
