/*
 * Builds the physics world of one episode from a scene description: one body per box, in scene
 * order, with an optional random shift in x and z drawn from the seed. If the scene lists
 * forbidden contacts, a listener is attached before the first body is created, and
 * checkForbiddenOverlap() feeds that same listener on demand. The scene is held by reference and
 * has to outlive the world.
 */
#include "World.h"

#include "SceneSpec.h"

#include <algorithm>
#include <stdexcept>

namespace Solvarin::Spatial {

using namespace PhysicsBackend;

World::World(const SceneSpec& scene, uint64_t seed)
    : m_scene(scene)
{
    WorldSettings settings;
    settings.maxBodies = MaxBodies;
    settings.maxBodyPairs = 65536;
    settings.maxContactConstraints = 16384;
    settings.gravity = {scene.gravity[0], scene.gravity[1], scene.gravity[2]};
    // Object layer 0 (static) meets only layer 1; layer 1 meets both.
    settings.layerMasks = {0b10, 0b11};
    m_physics = std::make_unique<BackendWorld>(settings);
    if (!scene.forbiddenContacts.empty()) {
        m_listener = std::make_unique<ForbiddenContactListener>(scene.agentId, scene.forbiddenContacts);
        m_physics->setContactListener(m_listener.get());
    }

    uint64_t random = seed;
    m_bodies.reserve(scene.bodies.size());
    for (uint32_t i = 0; i < scene.bodies.size(); ++i) {
        const BodySpec& spec = scene.bodies[i];
        BodySettings body;
        body.halfExtents = {spec.halfExtents[0], spec.halfExtents[1], spec.halfExtents[2]};
        const float smallest = std::min({spec.halfExtents[0], spec.halfExtents[1], spec.halfExtents[2]});
        // At most 0.01, and no more than half the smallest half extent, so thin boxes get a
        // smaller radius: 0.5, 0.1 and 0.015 give 0.0075.
        body.convexRadius = std::min(0.01f, 0.5f * smallest);
        body.position = {spec.position[0], spec.position[1], spec.position[2]};
        if (spec.spawnJitter > 0.0f) {
            // Two draws per jittered box, x before z; boxes without jitter draw nothing. The state
            // runs on from box to box, so reordering jittered boxes changes their positions for
            // the same seed.
            body.position.x = body.position.x + spec.spawnJitter * drawJitter(random);
            body.position.z = body.position.z + spec.spawnJitter * drawJitter(random);
        }
        const bool dynamic = spec.mass > 0.0f;
        body.motionType = dynamic ? MotionType::Dynamic : MotionType::Static;
        body.layer = dynamic ? MovingLayer : NonMovingLayer;
        body.mass = spec.mass;
        body.friction = spec.friction;
        body.restitution = 0.0f;
        body.linearDamping = 0.05f;
        body.angularDamping = 0.05f;
        body.maxLinearVelocity = 500.0f;
        body.maxAngularVelocity = 0.25f * 3.14159265358979f * 60.0f;
        body.gravityFactor = 1.0f;
        body.allowSleeping = true;
        body.continuousCollision = dynamic;
        body.userData = spec.id;
        std::optional<BodyId> id = m_physics->createBody(body, dynamic);
        if (!id) {
            throw std::runtime_error("Jolt body capacity exceeded");
        }
        m_bodies.push_back(*id);
        // MaxBodies is a power of two, so the mask keeps the low 8 bits and the index stays inside
        // the table.
        m_boxOfBody[id->index() & (MaxBodies - 1)] = i;
        if (spec.id == scene.agentId) {
            m_agentIndex = i;
        }
    }
    m_physics->optimizeBroadPhase();
}

World::~World()
{
    // The backend world goes first: it still points at the listener.
    m_physics.reset();
}

float World::drawJitter(uint64_t& state)
{
    state += 0x9E3779B97F4A7C15ULL;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    const uint32_t u = uint32_t(z >> 40);
    // Dividing the 24-bit value by 2^23 gives [0, 2) before the shift: 0 becomes -1, 12582912
    // becomes 0.5, and the largest value stays just below 1. A float holds 24 bits exactly, so
    // nothing rounds up to 1.
    return float(u) / 8388608.0f - 1.0f;
}

void World::checkForbiddenOverlap()
{
    if (!m_listener) {
        return;
    }
    m_physics->collideBody(m_bodies[m_agentIndex], m_hits);
    for (const ShapeHit& hit : m_hits) {
        m_listener->consider(m_scene.agentId, hit.userData, hit.penetrationDepth);
    }
}

} // namespace Solvarin::Spatial
