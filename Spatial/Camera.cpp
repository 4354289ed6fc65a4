/*
 * Draws a pinhole camera by casting one physics ray per pixel into up to four parallel image
 * buffers. A config must pass validate before it reaches the constructor, which normalises the
 * basis vectors without checking them and stores the anchor index that validate returned. render
 * redraws only while the stale flag is set. fillView just hands out pointers to the buffers, so a
 * caller who wants current images calls render first.
 */
#include "Camera.h"

#include "World.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Solvarin::Spatial {

namespace {

// Indexed by semantic class modulo 8, so classes 1 and 9 share a colour.
constexpr uint8_t Palette[8][4] = {
    {176, 179, 187, 255},
    {113, 124, 143, 255},
    {52, 188, 173, 255},
    {226, 167, 76, 255},
    {171, 116, 229, 255},
    {86, 156, 232, 255},
    {224, 113, 113, 255},
    {147, 193, 92, 255},
};
constexpr uint8_t Background[4] = {20, 24, 32, 255};

bool poseComponentOk(float v)
{
    return std::isfinite(v) && std::fabs(v) <= 10000.0f;
}

} // namespace

std::optional<uint32_t> Camera::validate(const SVSpatialCameraConfig& config, uint64_t otherPixels,
    const std::vector<SVSpatialEntityState>& states)
{
    if (config.width < 1 || config.width > 1024 || config.height < 1 || config.height > 1024) {
        throw std::invalid_argument("Camera dimensions must be 1..1024");
    }
    // 1..15 is any non-empty combination of the low four bits.
    if (config.channels < 1 || config.channels > 15) {
        throw std::invalid_argument("Invalid camera channel mask");
    }
    for (int i = 0; i < 3; ++i) {
        if (!poseComponentOk(config.position[i]) || !poseComponentOk(config.forward[i])
            || !poseComponentOk(config.up[i])) {
            throw std::invalid_argument("Invalid camera pose");
        }
    }
    const float fov = config.vertical_fov_degrees;
    if (!std::isfinite(fov) || fov < 1.0f || fov > 175.0f) {
        throw std::invalid_argument("Vertical camera field of view must be 1..175 degrees");
    }
    if (!std::isfinite(config.near_m) || !std::isfinite(config.far_m) || config.near_m < 0.001f
        || !(config.far_m > config.near_m) || config.far_m > 10000.0f) {
        throw std::invalid_argument("Camera planes must satisfy 0.001 <= near < far <= 10000 metres");
    }
    // Widening before the multiplication keeps the product exact. One 1024 x 1024 camera is
    // 1048576 pixels, the whole budget, so it passes only when otherPixels is 0.
    if (uint64_t(config.width) * config.height + otherPixels > PixelBudget) {
        throw std::invalid_argument("Simulation camera pixel budget exceeded");
    }
    std::optional<uint32_t> anchor;
    if (config.anchor_entity_id != 0) {
        auto it = std::lower_bound(states.begin(), states.end(), config.anchor_entity_id,
            [](const SVSpatialEntityState& s, uint32_t id) { return s.id < id; });
        // The search stops at the first id not below the wanted one, so a missing id lands on a
        // neighbour: with ids 2 and 5, looking for 3 finds 5.
        if (it == states.end() || it->id != config.anchor_entity_id) {
            throw std::invalid_argument("Unknown camera anchor");
        }
        // This is a position, not an id. render uses it on its own `states` argument, so box order
        // must not change during the camera's life.
        anchor = uint32_t(it - states.begin());
    }
    const Vec3 forward = fromArray(config.forward);
    const Vec3 up = fromArray(config.up);
    if (lengthSquared(forward) < 1e-8f || lengthSquared(up) < 1e-8f) {
        throw std::invalid_argument("Camera basis vectors are too small");
    }
    const Vec3 f = forward * (1.0f / std::sqrt(lengthSquared(forward)));
    const Vec3 u = up * (1.0f / std::sqrt(lengthSquared(up)));
    // For unit vectors this is the squared sine of their angle, so anything within about 0.06
    // degrees of parallel or opposite fails. Otherwise the constructor would divide by a near-zero
    // length.
    if (lengthSquared(cross(f, u)) < 1e-6f) {
        throw std::invalid_argument("Camera up and forward are parallel");
    }
    return anchor;
}

Camera::Camera(uint32_t id, const SVSpatialCameraConfig& config, std::optional<uint32_t> anchor)
    : m_id(id)
    , m_config(config)
    , m_anchor(anchor)
{
    const Vec3 forward = fromArray(config.forward);
    const Vec3 up = fromArray(config.up);
    m_forward = forward * (1.0f / std::sqrt(lengthSquared(forward)));
    const Vec3 u = up * (1.0f / std::sqrt(lengthSquared(up)));
    // The configured up need not be perpendicular to forward: right comes from forward x up, and
    // up is then rebuilt from right x forward. That last product needs no normalising because both
    // inputs are unit length and perpendicular.
    const Vec3 r = cross(m_forward, u);
    m_right = r * (1.0f / std::sqrt(lengthSquared(r)));
    m_up = cross(m_right, m_forward);
    // The factor is pi/360, which halves the angle and converts it to radians. A 90 degree view
    // gives m_tanV = 1, and at 200 x 100 pixels m_tanH = 2.
    m_tanV = std::tan(config.vertical_fov_degrees * 0.008726646f);
    m_tanH = m_tanV * float(config.width) / float(config.height);

    const size_t pixels = size_t(config.width) * config.height;
    // A disabled channel keeps an empty vector, which render and fillView read as "off". Validated
    // sizes are at least 1 x 1, so an enabled buffer is never empty.
    if (config.channels & SV_SPATIAL_CHANNEL_COLOR) {
        m_colour.assign(pixels * 4, 0);
    }
    if (config.channels & SV_SPATIAL_CHANNEL_DEPTH) {
        m_depth.resize(pixels);
    }
    if (config.channels & SV_SPATIAL_CHANNEL_SEMANTIC) {
        m_semantic.resize(pixels);
    }
    if (config.channels & SV_SPATIAL_CHANNEL_ENTITY) {
        m_entity.resize(pixels);
    }
    resetTelemetry();
}

void Camera::resetTelemetry()
{
    // The wipe also clears size and version, so they are written back after it. The images and the
    // stale flag are untouched.
    m_telemetry = {};
    m_telemetry.size = sizeof(SVSpatialCameraTelemetry);
    m_telemetry.version = 1;
}

void Camera::render(const World& world, const std::vector<SVSpatialEntityState>& states)
{
    if (!m_stale) {
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    Vec3 position = fromArray(m_config.position);
    Vec3 forward = m_forward;
    Vec3 right = m_right;
    Vec3 up = m_up;
    PhysicsBackend::BodyId exclude;
    if (m_anchor) {
        // The states are current: every state change refreshes them first.
        const SVSpatialEntityState& anchor = states[*m_anchor];
        const Quat q {anchor.rotation[0], anchor.rotation[1], anchor.rotation[2], anchor.rotation[3]};
        // The configured pose is relative to the anchor: the offset is rotated and then moved,
        // while the axes are directions and only rotate.
        position = fromArray(anchor.position) + rotate(q, position);
        forward = rotate(q, forward);
        right = rotate(q, right);
        up = rotate(q, up);
        // Keeps the rays from hitting the box that carries the camera.
        exclude = world.body(*m_anchor);
    }
    const uint32_t width = m_config.width;
    const uint32_t height = m_config.height;
    const float nearPlane = m_config.near_m;
    const float span = m_config.far_m - m_config.near_m;
    const PhysicsBackend::BackendWorld& physics = world.physics();
    for (uint32_t i = 0; i < height; ++i) {
        // Samples pixel centres with row 0 at the top: for height 4 the rows lie at 0.75, 0.25,
        // -0.25 and -0.75 times m_tanV.
        const float v = (1.0f - 2.0f * (float(i) + 0.5f) / float(height)) * m_tanV;
        for (uint32_t j = 0; j < width; ++j) {
            const float h = (2.0f * (float(j) + 0.5f) / float(width) - 1.0f) * m_tanH;
            // Not normalised: its component along forward stays 1, so multiplying by a plane
            // distance lands exactly on that plane.
            const Vec3 d = forward + up * v + right * h;
            const Vec3 origin = position + d * nearPlane;
            const std::optional<PhysicsBackend::RayHit> hit = physics.castRay(origin, d * span, exclude);
            const size_t pixel = size_t(i) * width + j;
            const uint8_t* colour = Background;
            // These values stand for a miss. Semantic 0 alone does not prove one, since a scene
            // box may have class 0.
            float depth = std::numeric_limits<float>::infinity();
            uint32_t semantic = 0;
            uint32_t entity = 0;
            if (hit) {
                const SVSpatialEntityState& box = states[world.boxIndex(hit->body)];
                semantic = box.semantic_class;
                entity = box.id;
                colour = Palette[semantic % 8];
                // Depth along the view axis, not along the ray. With planes at 1 and 101, a
                // fraction of 0.5 gives 51.
                depth = nearPlane + span * hit->fraction;
            }
            if (!m_colour.empty()) {
                std::copy(colour, colour + 4, m_colour.data() + pixel * 4);
            }
            if (!m_depth.empty()) {
                m_depth[pixel] = depth;
            }
            if (!m_semantic.empty()) {
                m_semantic[pixel] = semantic;
            }
            if (!m_entity.empty()) {
                m_entity[pixel] = entity;
            }
        }
    }
    // Colour counts bytes, the others 4-byte elements. All four channels at 128 x 128 add 262144.
    m_telemetry.bytes_rendered
        += m_colour.size() + 4 * (m_depth.size() + m_semantic.size() + m_entity.size());
    m_telemetry.renders += 1;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    m_telemetry.last_render_ms
        = double(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / 1000000.0;
    // Cleared last, so an exception during the ray casts leaves the camera due for another render.
    m_stale = false;
}

void Camera::fillView(SVSpatialCameraView& view, uint64_t tick, uint64_t stateHash) const
{
    view.version = 1;
    view.width = m_config.width;
    view.height = m_config.height;
    // Holds for each channel, as a pixel takes four bytes in all of them.
    view.row_bytes = m_config.width * 4;
    view.channels = m_config.channels;
    view.camera_id = m_id;
    view.producer = 1;
    view.tick = tick;
    view.state_hash = stateHash;
    // Borrowed pointers: the next real render overwrites the same memory, and they end with the
    // camera.
    view.color = m_colour.empty() ? nullptr : m_colour.data();
    view.depth = m_depth.empty() ? nullptr : m_depth.data();
    view.semantic = m_semantic.empty() ? nullptr : m_semantic.data();
    view.entity = m_entity.empty() ? nullptr : m_entity.data();
}

} // namespace Solvarin::Spatial
