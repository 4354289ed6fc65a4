/*
 * Runs one simulated episode on top of a physics world and turns it into plain records for
 * callers. A reset builds a fresh world and zeroes the feedback; each substep then updates
 * physics, applies the box moves due at that tick, copies the bodies into the state records and
 * tests for the end of the episode. The goal test and the state hash read those records, so they
 * rely on a refresh after every change. Changes mark the hash stale, and the next telemetry read
 * recomputes it. A failed physics update blocks steps and impulses until a reset succeeds.
 */
#include "SimInstance.h"

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace Solvarin::Spatial {

namespace {

using Clock = std::chrono::steady_clock;

// FNV-1a prime with a start value of our own (recorded hash sequences depend on it).
constexpr uint64_t HashStart = 0x5350415449414C31ULL;
constexpr uint64_t HashPrime = 0x100000001B3ULL;

// Order-sensitive 64-bit hash: each byte is XORed into the value, which is then multiplied by the
// prime modulo 2^64. Feeding the same fields in another order gives another result.
class Hasher {
public:
    void bytes(const void* data, size_t size)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        uint64_t h = m_value;
        for (size_t i = 0; i < size; ++i) {
            h = (h ^ p[i]) * HashPrime;
        }
        m_value = h;
    }
    void u64(uint64_t v)
    {
        // Bytes are split off by shifting, lowest first, so the result does not depend on the
        // host's byte order: 0x0102 is fed as 02, 01 and six zero bytes.
        unsigned char b[8];
        for (int i = 0; i < 8; ++i) {
            b[i] = static_cast<unsigned char>(v >> (8 * i));
        }
        bytes(b, 8);
    }
    void u32(uint32_t v)
    {
        unsigned char b[4];
        for (int i = 0; i < 4; ++i) {
            b[i] = static_cast<unsigned char>(v >> (8 * i));
        }
        bytes(b, 4);
    }
    void f32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    uint64_t value() const { return m_value; }

private:
    uint64_t m_value = HashStart;
};

double millisecondsOf(Clock::duration d)
{
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) / 1000000.0;
}

} // namespace

SimInstance::SimInstance(SceneSpec scene, const SVSpatialSimConfig& config)
    : m_scene(std::move(scene))
    , m_config(config)
{
    // Sized before the reset because refresh() loops over m_states. The count then stays fixed,
    // which keeps pointers to the records valid for the life of the instance.
    m_states.resize(m_scene.bodies.size());
    reset(0);
}

SimInstance::~SimInstance() = default;

void SimInstance::reset(uint64_t seed)
{
    // Build first: a refused body leaves the previous world and episode in place.
    auto world = std::make_unique<World>(m_scene, seed);
    m_world = std::move(world);

    // Cleared before checkEpisodeEnd() below, which writes just the fields of the outcome it finds
    // and relies on the rest being zero.
    m_feedback = {};
    m_feedback.size = sizeof(SVSpatialStepFeedback);
    m_feedback.version = 1;
    m_telemetry = {};
    m_telemetry.size = sizeof(SVSpatialTelemetry);
    m_telemetry.version = 1;
    m_telemetry.constant = 63;
    m_seed = seed;
    m_moveCursor = 0;
    m_physicsFailed = false;
    for (auto& camera : m_cameras) {
        if (camera) {
            camera->resetTelemetry();
        }
    }
    refresh();
    // An agent that spawns overlapping a forbidden box or within the goal radius ends the episode
    // here, at tick 0.
    m_world->checkForbiddenOverlap();
    checkEpisodeEnd();
    invalidateHash();
}

void SimInstance::step(int substeps)
{
    if (m_physicsFailed) {
        throw std::runtime_error("Jolt update capacity exceeded; reset required");
    }
    const Clock::time_point t0 = Clock::now();
    double physicsMs = 0.0;
    for (int n = 0; n < substeps && m_feedback.done == 0; ++n) {
        const Clock::time_point before = Clock::now();
        const PhysicsBackend::UpdateError error = m_world->physics().update(m_config.fixed_dt);
        const Clock::time_point after = Clock::now();
        if (error != PhysicsBackend::UpdateError::None) {
            // The world has moved past the states and the hash; only a reset mends that.
            m_physicsFailed = true;
            throw std::runtime_error("Jolt update capacity exceeded; reset required");
        }
        // The tick rises first because moves are matched against the new value. They come before
        // refresh() so that moved boxes show in the states, and checkEpisodeEnd() follows because
        // it measures the agent's distance from those states.
        m_feedback.tick += 1;
        applyStaticMoves();
        refresh();
        checkEpisodeEnd();
        invalidateHash();
        physicsMs += millisecondsOf(after - before);
    }
    m_telemetry.physics_ms = physicsMs;
    const double total = millisecondsOf(Clock::now() - t0);
    // Time spent on moves, refreshes and episode checks: 5 ms in total with 3 ms of updates leaves
    // 2 ms. The clamp keeps rounding from giving a negative time.
    m_telemetry.other_ms = total - physicsMs > 0.0 ? total - physicsMs : 0.0;
}

void SimInstance::applyImpulse(uint32_t index, const Vec3& impulse)
{
    if (m_physicsFailed) {
        throw std::runtime_error("Jolt update capacity exceeded; reset required");
    }
    if (!isDynamic(index)) {
        throw std::invalid_argument("Cannot impulse a static box");
    }
    m_world->physics().addImpulse(m_world->body(index), impulse);
    // An impulse changes the motion without a tick passing, so one tick can have different hashes
    // before and after it.
    refresh();
    invalidateHash();
}

std::optional<uint32_t> SimInstance::findEntity(uint32_t id) const
{
    for (uint32_t i = 0; i < m_states.size(); ++i) {
        if (m_states[i].id == id) {
            return i;
        }
    }
    return std::nullopt;
}

void SimInstance::setCamera(uint32_t id, const SVSpatialCameraConfig& config)
{
    uint64_t otherPixels = 0;
    for (uint32_t slot = 0; slot < CameraSlots; ++slot) {
        // The camera being replaced is left out of the sum; otherwise swapping it for one of the
        // same size would count its pixels twice.
        if (slot != id - 1 && m_cameras[slot]) {
            otherPixels += m_cameras[slot]->pixels();
        }
    }
    const std::optional<uint32_t> anchor = Camera::validate(config, otherPixels, m_states);
    SVSpatialCameraConfig copy = config;
    copy.size = sizeof(SVSpatialCameraConfig);
    m_cameras[id - 1] = std::make_unique<Camera>(id, copy, anchor);
}

bool SimInstance::hasCamera() const
{
    for (const auto& camera : m_cameras) {
        if (camera) {
            return true;
        }
    }
    return false;
}

void SimInstance::renderCameras()
{
    for (auto& camera : m_cameras) {
        if (camera) {
            camera->render(*m_world, m_states);
        }
    }
}

void SimInstance::refresh()
{
    const PhysicsBackend::BackendWorld& physics = m_world->physics();
    // Box i, state i and world body i share one index, in scene order. Static boxes are read too,
    // since scheduled moves can shift them.
    for (uint32_t i = 0; i < m_states.size(); ++i) {
        const BodySpec& spec = m_scene.bodies[i];
        const PhysicsBackend::BodyState body = physics.state(m_world->body(i));
        SVSpatialEntityState& s = m_states[i];
        s.id = spec.id;
        s.semantic_class = spec.semanticClass;
        s.flags = (spec.mass > 0.0f ? SV_SPATIAL_ENTITY_DYNAMIC : 0u)
            | (body.active ? SV_SPATIAL_ENTITY_AWAKE : 0u);
        s.cell_id = spec.cellId;
        s.position[0] = body.position.x;
        s.position[1] = body.position.y;
        s.position[2] = body.position.z;
        s.linear_velocity[0] = body.linearVelocity.x;
        s.linear_velocity[1] = body.linearVelocity.y;
        s.linear_velocity[2] = body.linearVelocity.z;
        s.angular_velocity[0] = body.angularVelocity.x;
        s.angular_velocity[1] = body.angularVelocity.y;
        s.angular_velocity[2] = body.angularVelocity.z;
        s.bounds_min[0] = body.bounds.min.x;
        s.bounds_min[1] = body.bounds.min.y;
        s.bounds_min[2] = body.bounds.min.z;
        s.bounds_max[0] = body.bounds.max.x;
        s.bounds_max[1] = body.bounds.max.y;
        s.bounds_max[2] = body.bounds.max.z;
        s.rotation[0] = body.rotation.x;
        s.rotation[1] = body.rotation.y;
        s.rotation[2] = body.rotation.z;
        s.rotation[3] = body.rotation.w;
        s.mass = spec.mass;
    }
    for (auto& camera : m_cameras) {
        if (camera) {
            camera->markStale();
        }
    }
    m_telemetry.bytes_refreshed += sizeof(SVSpatialEntityState) * m_states.size();
}

void SimInstance::checkEpisodeEnd()
{
    // A forbidden contact is tested first, so it outranks reaching the goal in the same substep.
    const uint32_t contact = m_world->contactEntity();
    if (contact != 0) {
        m_feedback.reward = -1.0f;
        m_feedback.done = 1;
        m_feedback.success = 0;
        m_feedback.contact_entity = contact;
        return;
    }
    const int64_t agent = m_scene.indexOf(m_scene.agentId);
    const SVSpatialEntityState& s = m_states[size_t(agent)];
    const float dx = s.position[0] - m_scene.goalPosition[0];
    const float dy = s.position[1] - m_scene.goalPosition[1];
    const float dz = s.position[2] - m_scene.goalPosition[2];
    // Comparing squares saves a square root: offsets 0.3, 0 and 0.3 give 0.18, inside a radius of
    // 0.5 (0.25). The goal is tested before the step limit, so arriving on the last permitted tick
    // is a success.
    if (dx * dx + dy * dy + dz * dz <= m_scene.goalRadius * m_scene.goalRadius) {
        m_feedback.reward = 1.0f;
        m_feedback.done = 1;
        m_feedback.success = 1;
    } else if (m_feedback.tick >= m_scene.maxEpisodeSteps) {
        m_feedback.reward = -1.0f;
        m_feedback.done = 1;
    }
}

const SVSpatialTelemetry& SimInstance::telemetry()
{
    if (m_hashStale) {
        computeHash();
        m_hashStale = false;
    }
    return m_telemetry;
}

void SimInstance::computeHash()
{
    Hasher h;
    // The set and order of fields fed here define the hash; changing either breaks the match with
    // recorded sequences. Timings and read counters are left out, so reading does not alter it.
    h.u64(m_seed);
    h.u64(m_feedback.tick);
    h.f32(m_config.fixed_dt);
    for (float g : m_scene.gravity) {
        h.f32(g);
    }
    for (float p : m_scene.goalPosition) {
        h.f32(p);
    }
    h.f32(m_scene.goalRadius);
    h.u32(m_scene.agentId);
    h.u32(m_scene.maxEpisodeSteps);
    h.f32(m_feedback.reward);
    h.u32(m_feedback.done);
    h.u32(m_feedback.success);
    // Skipped for scenes without forbidden contacts, whose hash is therefore unaffected by this
    // block. The count goes in before the ids and marks how long the list is.
    if (!m_scene.forbiddenContacts.empty()) {
        h.u32(3);
        h.u32(uint32_t(m_scene.forbiddenContacts.size()));
        for (uint32_t id : m_scene.forbiddenContacts) {
            h.u32(id);
        }
        h.u32(m_feedback.contact_entity);
    }
    // The state records are plain little-endian words, fed as stored.
    h.bytes(m_states.data(), m_states.size() * sizeof(SVSpatialEntityState));
    m_telemetry.hashed_tick = m_feedback.tick;
    m_telemetry.state_hash = h.value();
}

void SimInstance::applyStaticMoves()
{
    PhysicsBackend::BackendWorld& physics = m_world->physics();
    bool moved = false;
    // The cursor moves forward on an exact tick match and is rewound by reset(), so the list has
    // to be in ascending tick order. Several moves may share a tick.
    while (m_moveCursor < m_scene.staticMoves.size()
        && m_scene.staticMoves[m_moveCursor].tick == m_feedback.tick) {
        const StaticMove& move = m_scene.staticMoves[m_moveCursor++];
        const PhysicsBackend::BodyId body = m_world->body(move.bodyIndex);
        // Taken before the move: sleeping boxes at the old place may lose their support and those
        // at the new place may be hit, so both areas are tested. The 0.02 margin also catches
        // boxes that merely touch.
        const PhysicsBackend::Aabb before = physics.worldBounds(body).expanded(0.02f);
        physics.setPositionNoActivate(body, {move.position[0], move.position[1], move.position[2]});
        physics.invalidateContactCache(body);
        const PhysicsBackend::Aabb after = physics.worldBounds(body).expanded(0.02f);
        for (uint32_t i = 0; i < m_scene.bodies.size(); ++i) {
            if (!isDynamic(i)) {
                continue;
            }
            const PhysicsBackend::BodyId other = m_world->body(i);
            if (physics.isActive(other)) {
                continue;
            }
            const PhysicsBackend::Aabb bounds = physics.worldBounds(other);
            if (bounds.overlaps(before) || bounds.overlaps(after)) {
                physics.activate(other);
            }
        }
        moved = true;
    }
    if (moved) {
        // A moved box may now overlap the agent although no physics update has seen it there;
        // checkEpisodeEnd() picks up the finding in the same substep.
        m_world->checkForbiddenOverlap();
    }
}

} // namespace Solvarin::Spatial
