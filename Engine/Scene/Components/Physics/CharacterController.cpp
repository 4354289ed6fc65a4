/*
 * Moves an entity's capsule by sweeping it through the physics world and writing the resulting
 * position to its transform. A frame probes the ground, settles jump and slope sliding, builds a
 * horizontal velocity, then moves horizontally (push, step or slide) and vertically before probing
 * the ground again. That order matters: each stage starts from the position and ground state the
 * previous one left. The sweeps share one rule for what blocks a move, and a hit is approached
 * only to within skinWidth. Velocity and grounded carry over to the next frame, velocity being
 * recomputed from the distance really covered.
 */
#include "Scene/Components/Physics/CharacterController.h"

#include "Core/Math/Finite.h"
#include "Physics/PhysicsRaycastHit.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Solvarin {

namespace {

// Slopes are compared by cosine, so a larger dot product with Up means flatter ground. A limit of
// 45 degrees gives about 0.707: a normal with y 0.8 is walkable, one with y 0.6 is too steep.
float cosSlopeLimit(float degrees)
{
    return std::cos(degrees * 0.017453292f);
}

} // namespace

void CharacterController::OnCreate()
{
    ensureRigidbodyCompatibility();
}

// Runs on creation and again each update, so a Rigidbody added or changed later is also switched
// over. The body must be kinematic and without gravity because OnUpdate computes the fall and sets
// the position itself. Without a Rigidbody nothing happens.
void CharacterController::ensureRigidbodyCompatibility()
{
    Entity* entity = getEntity();
    if (!entity)
        return;
    Rigidbody* body = entity->getComponent<Rigidbody>();
    if (!body)
        return;
    // The setters queue the rebuild only on a real change.
    body->setType(RigidbodyType::Kinematic);
    body->setUseGravity(false);
}

bool CharacterController::sweep(PhysicsWorld* world, const Math::Vector3& from, const Math::Vector3& direction,
    float distance, PhysicsRaycastHit& hit) const
{
    // A surface the capsule already touches stops it only when the move goes into it: the floor under a
    // capsule standing exactly on it must not block walking along it, nor a wall stepping away from it.
    thread_local std::vector<PhysicsRaycastHit> hits;
    world->capsuleCastAll(
        from, radius, height, direction, distance, hits, collisionMask & ~(1u << 31), false, getEntity());
    const PhysicsRaycastHit* best = nullptr;
    // Picks the nearest hit whose normal opposes the move. Walking along (1,0,0), a floor normal
    // (0,1,0) gives 0 and is skipped, while a wall normal (-1,0,0) gives -1 and blocks. The small
    // negative threshold keeps rounding on a grazing contact from stopping the capsule.
    for (const PhysicsRaycastHit& h : hits)
        if (h.normal.dot(direction) < -1e-4f && (!best || h.distance < best->distance))
            best = &h;
    if (!best) {
        hit = PhysicsRaycastHit {};
        return false;
    }
    hit = *best;
    return true;
}

// Distance the capsule may cover before a hit, keeping skinWidth free: a hit at 0.5 with a skin of
// 0.02 allows 0.48. The clamp keeps a hit closer than the skin from moving it backwards. Callers
// lengthen their sweeps by skinWidth, so the result does not exceed the intended move.
float CharacterController::travel(const PhysicsRaycastHit& hit) const
{
    return std::max(hit.distance - skinWidth, 0.0f);
}

// Returns true for ground that is too steep as well, so callers must test the normal against the
// slope limit themselves. On a miss outNormal keeps its previous value.
bool CharacterController::probeGround(
    PhysicsWorld* world, const Math::Vector3& position, Math::Vector3& outNormal) const
{
    PhysicsRaycastHit hit;
    const float distance = groundCheckDistance + skinWidth;
    if (!sweep(world, position, Math::Vector3::Down, distance, hit))
        return false;
    Math::Vector3 normal = hit.normal;
    const float limit = cosSlopeLimit(slopeLimit);
    if (enableSlopeLimit && normal.dot(Math::Vector3::Up) < limit) {
        // A steep edge may be closer than walkable ground beside it: prefer the latter.
        std::vector<PhysicsRaycastHit> hits;
        // Casts again for the full hit list because sweep reports just the nearest hit. If none of
        // the hits is walkable, the steep normal stands.
        world->capsuleCastAll(position, radius, height, Math::Vector3::Down, distance, hits,
            collisionMask & ~(1u << 31), false, getEntity());
        const PhysicsRaycastHit* best = nullptr;
        for (const PhysicsRaycastHit& h : hits) {
            if (h.normal.dot(Math::Vector3::Up) >= limit && (!best || h.distance < best->distance))
                best = &h;
        }
        if (best)
            normal = best->normal;
    }
    outNormal = normal;
    return true;
}

// Tries to climb an obstacle by sweeping up, forward and down again. The output position and the
// ground state are written only on success, so a refused step leaves the caller free to slide from
// where it was.
bool CharacterController::tryStep(PhysicsWorld* world, const Math::Vector3& position, const Math::Vector3& direction,
    float distance, Math::Vector3& outPosition)
{
    // The lift is capped at half the capsule: height 1.8 and stepOffset 0.3 lift by 0.3, while
    // stepOffset 1.2 would lift by 0.9.
    const float h = std::min(height * 0.5f, stepOffset);
    if (!(h > 1e-6f))
        return false;
    PhysicsRaycastHit hit;
    // Anything overhead within the lift cancels the step; there is no partial lift.
    if (sweep(world, position, Math::Vector3::Up, h + skinWidth, hit))
        return false;
    Math::Vector3 r = position + Math::Vector3::Up * h;
    if (sweep(world, r, direction, distance + skinWidth, hit)) {
        const float moved = travel(hit);
        r += direction * moved;
        // Too little progress at the raised height means the obstacle is taller than the step.
        // With skin 0.02 and distance 0.1, at least 0.02 must be free ahead; for moves shorter
        // than that, the whole distance must be.
        if (moved < std::min(std::max(skinWidth, 0.01f), distance))
            return false;
    } else {
        r += direction * distance;
    }
    if (!sweep(world, r, Math::Vector3::Down, h + groundCheckDistance + skinWidth, hit))
        return false;
    if (enableSlopeLimit && hit.normal.dot(Math::Vector3::Up) < cosSlopeLimit(slopeLimit)) {
        // The capsule's round bottom lands on the ledge's edge, whose contact normal is
        // steep even when the ledge is flat: judge the surface just beyond the edge.
        const Math::Vector3 above = hit.point + direction * 0.01f + Math::Vector3::Up * (h + skinWidth);
        PhysicsRaycastHit surface;
        // The ray starts 0.01 past the contact and ends 0.01 below its height. The last test
        // measures from the capsule's foot, position.y minus half the height: with the foot at 0,
        // h 0.3 and skin 0.02, a surface at 0.25 passes and one at 0.35 is refused.
        if (!world->raycast(above, Math::Vector3::Down, h + skinWidth + 0.01f, surface,
                collisionMask & ~(1u << 31), false, getEntity())
            || surface.normal.dot(Math::Vector3::Up) < cosSlopeLimit(slopeLimit)
            || surface.point.y - (position.y - height * 0.5f) > h + skinWidth)
            return false;
    }
    r += Math::Vector3::Down * travel(hit);
    const float rise = r.y - position.y;
    // Only a real gain in height counts as a step. Landing level or lower is refused, which leaves
    // the move to ordinary sliding.
    if (!(rise > 1e-6f && rise <= h + skinWidth))
        return false;
    outPosition = r;
    grounded = true;
    groundNormal = hit.normal;
    return true;
}

void CharacterController::OnUpdate(float dt)
{
    Entity* entity = getEntity();
    // The negated comparison rejects NaN as well as zero and negative steps; the velocity at the
    // end is divided by dt.
    if (!(dt > 0.0f) || !entity)
        return;
    ensureRigidbodyCompatibility();
    Transform* transform = entity->getTransform();
    if (!transform)
        return;
    if (useInput) {
        const InputManager& input = InputManager::getInstance();
        moveInput = input.getMovementInput();
        if (input.isJumpDown())
            jumpRequested = true;
    }
    Scene* scene = entity->getScene();
    PhysicsWorld* world = scene ? scene->getPhysicsWorld() : nullptr;
    if (!world)
        return;

    const Math::Vector3 start = transform->getPosition();
    const float limit = cosSlopeLimit(slopeLimit);

    // Ground under the capsule.
    // Still rising from a jump, the capsule stands on nothing even within the probe's reach.
    Math::Vector3 normal = Math::Vector3::Up;
    // Reads grounded as the previous frame left it, so this must come before the reset below.
    const bool rising = velocity.y > 0.0f && !grounded;
    const bool foundGround = !rising && probeGround(world, start, normal);
    bool walkable = false;
    bool steep = false;
    grounded = false;
    groundNormal = Math::Vector3::Up;
    if (foundGround) {
        if (!enableSlopeLimit || normal.dot(Math::Vector3::Up) >= limit) {
            grounded = true;
            groundNormal = normal;
            walkable = true;
        } else {
            steep = true;
            if (slopeSlideSpeed > 0.0f) {
                // Down projected onto the slope's plane. For a normal of (0.866, 0.5, 0) this
                // gives (0.433, -0.75, 0), pointing downhill. The speed is scaled by dt and added,
                // so it builds up over frames like an acceleration.
                const Math::Vector3 slide = Math::Vector3::Down - normal * Math::Vector3::Down.dot(normal);
                if (slide.lengthSquared() > 1e-6f)
                    velocity += slide.normalized() * slopeSlideSpeed * dt;
            }
        }
    }

    // A jump needs walkable ground now; a request that finds none is dropped.
    if (foundGround && !steep && jumpRequested) {
        velocity.y = jumpSpeed;
        grounded = false;
        // Sends the jump through the airborne branch; the walking branch would overwrite
        // velocity.y and cancel it.
        walkable = false;
    }
    jumpRequested = false;

    // Desired velocity: only the input's direction counts.
    Math::Vector3 desired;
    if (moveOverrideActive) {
        desired = {moveOverride.x, 0.0f, moveOverride.z};
    } else {
        Math::Vector3 f = transform->forward();
        f.y = 0.0f;
        f = f.lengthSquared() > 1e-6f ? f.normalized() : Math::Vector3::Forward;
        Math::Vector3 r = transform->right();
        r.y = 0.0f;
        // An entity facing straight up or down has no usable flat forward, and one rolled onto its
        // side no flat right, hence the fallbacks.
        if (r.lengthSquared() <= 1e-6f)
            r = f.cross(Math::Vector3::Up);
        if (r.lengthSquared() > 1e-6f)
            r = r.normalized();
        desired = r * moveInput.x + f * moveInput.y;
    }
    if (desired.lengthSquared() > 1e-6f)
        desired = desired.normalized();
    desired = desired * moveSpeed;

    Math::Vector3 move;
    if (walkable) {
        const Math::Vector3 n = groundNormal;
        Math::Vector3 along = desired - n * desired.dot(n);
        // Rescaled after projection, so slopes do not slow the walk. The change per frame is then
        // limited: from rest with moveSpeed 4, acceleration 20 and dt 0.02, the first frame
        // reaches 0.4.
        if (along.lengthSquared() > 1e-6f)
            along = along.normalized() * moveSpeed;
        const Math::Vector3 planar = velocity - n * velocity.dot(n);
        const Math::Vector3 delta = along - planar;
        const float step = acceleration * dt;
        const float deltaLength = delta.length();
        const Math::Vector3 w
            = deltaLength > step && deltaLength > 1e-6f ? planar + delta * (step / deltaLength) : along;
        velocity.x = w.x;
        velocity.z = w.z;
        // The downward speed makes the later vertical sweep press the capsule onto the ground, so
        // it follows descents instead of leaving them.
        velocity.y = useGravity && snapToGround ? -groundSnapSpeed : 0.0f;
        // The slope-following part of w moves the capsule but is not kept in velocity.y.
        move = w * dt;
    } else {
        const float dx = desired.x - velocity.x;
        const float dz = desired.z - velocity.z;
        const float deltaLength = std::sqrt(dx * dx + dz * dz);
        const float step = airAcceleration * dt;
        if (deltaLength > step && deltaLength > 1e-6f) {
            velocity.x += dx * (step / deltaLength);
            velocity.z += dz * (step / deltaLength);
        } else {
            velocity.x = desired.x;
            velocity.z = desired.z;
        }
        if (useGravity) {
            velocity.y -= gravity * dt;
            if (velocity.y < -maxFallSpeed)
                velocity.y = -maxFallSpeed;
        }
        move = Math::Vector3 {velocity.x, 0.0f, velocity.z} * dt;
    }

    // Horizontal move: push, step or slide on a hit.
    Math::Vector3 target = start;
    const float length = move.length();
    if (length > 1e-6f) {
        const Math::Vector3 u = move / length;
        PhysicsRaycastHit hit;
        if (!sweep(world, start, u, length + skinWidth, hit)) {
            target = start + move;
        } else {
            const float moved = travel(hit);
            Math::Vector3 reached = start + u * moved;
            bool slide = true;
            bool pushed = false;
            Rigidbody* other = hit.entity && hit.entity != entity ? hit.entity->getComponent<Rigidbody>() : nullptr;
            if (other && other->getType() == RigidbodyType::Dynamic) {
                const Math::Vector3 flat {u.x, 0.0f, u.z};
                if (flat.lengthSquared() <= 1e-6f) {
                    pushed = true;
                } else {
                    // The impulse grows with this frame's move length and the body's mass, within
                    // limits. A move of 0.07 against mass 2 gives 0.76; mass 10 is capped at 1.35
                    // and mass 1 raised to 0.42.
                    const float size
                        = std::clamp(std::clamp(length / 0.035f, 0.65f, 1.0f) * other->getMass() * 0.38f, 0.42f, 1.35f);
                    pushed = world->applyBodyImpulse(hit.entity, flat.normalized() * size, hit.point);
                }
            }
            // The fixed 0.4 applies even with the slope limit disabled, so walls still count as
            // obstacles to step over.
            const bool obstacleSteep
                = hit.normal.y < 0.4f || (enableSlopeLimit && hit.normal.dot(Math::Vector3::Up) < limit);
            if (!pushed && enableStep && length > moved && grounded) {
                if (obstacleSteep) {
                    Math::Vector3 stepped = start;
                    if (tryStep(world, start, u, length, stepped)) {
                        target = stepped;
                        slide = false;
                    }
                }
            }
            if (slide) {
                // The unspent part of the move loses its component into the surface: a rest of
                // (0.05, 0, 0.05) against normal (-1, 0, 0) becomes (0, 0, 0.05). It is swept
                // once, and a second obstacle ends the slide.
                Math::Vector3 rest = move - u * moved;
                rest = rest - hit.normal * rest.dot(hit.normal);
                // Only a step lifts a grounded capsule: sliding up the edge of a steep
                // obstacle would climb ledges that stepping refuses.
                if (grounded && obstacleSteep && rest.y > 0.0f)
                    rest.y = 0.0f;
                const float restLength = rest.length();
                if (restLength > 1e-6f) {
                    const Math::Vector3 along = rest / restLength;
                    PhysicsRaycastHit slideHit;
                    if (sweep(world, reached, along, restLength + skinWidth, slideHit))
                        reached += along * travel(slideHit);
                    else
                        reached += rest;
                }
                target = reached;
            }
        }
    }

    // Vertical move.
    const float rise = velocity.y * dt;
    if (std::fabs(rise) > 1e-6f) {
        const Math::Vector3 direction = rise > 0.0f ? Math::Vector3::Up : Math::Vector3::Down;
        PhysicsRaycastHit hit;
        if (!sweep(world, target, direction, std::fabs(rise) + skinWidth, hit)) {
            target.y += rise;
        } else {
            const float moved = travel(hit);
            target += direction * moved;
            // Falling onto ground too steep to stand on slides down along it instead
            // of resting there.
            if (rise < 0.0f && enableSlopeLimit && hit.normal.dot(Math::Vector3::Up) < limit) {
                Math::Vector3 rest = direction * (std::fabs(rise) - moved);
                rest = rest - hit.normal * rest.dot(hit.normal);
                const float restLength = rest.length();
                if (restLength > 1e-6f) {
                    const Math::Vector3 along = rest / restLength;
                    PhysicsRaycastHit slideHit;
                    if (sweep(world, target, along, restLength + skinWidth, slideHit))
                        target += along * travel(slideHit);
                    else
                        target += rest;
                }
            }
        }
    }

    // A rising capsule is never grounded: right after a jump from rest it is still within the probe's reach,
    // and the next frame would snap it back down.
    Math::Vector3 landed = Math::Vector3::Up;
    if (rise <= 0.0f && probeGround(world, target, landed)
        && (!enableSlopeLimit || landed.dot(Math::Vector3::Up) >= limit)) {
        grounded = true;
        groundNormal = landed;
    } else {
        grounded = false;
        groundNormal = Math::Vector3::Up;
    }

    // Broken configuration (NaN sizes, speeds) must not lose the entity.
    if (!Math::finite(target)) {
        // The transform keeps its last position, and velocity is cleared so that the bad value
        // does not feed the next frame.
        velocity = {};
        return;
    }
    transform->setPosition(target);
    // Taking velocity from the real displacement drops speed lost to obstacles: a move of 0.08 cut
    // to 0.02 at dt 0.02 leaves 1 instead of 4, and a ceiling ends a jump's rise.
    velocity = (target - start) / dt;
}

} // namespace Solvarin
