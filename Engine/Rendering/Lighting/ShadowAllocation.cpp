// Shadow allocation and directional cascades of `LightingSystem`: which lights get shadow maps, where the maps
// lie in the atlas, and the cascade slices of directional lights. Frame floor: reads lights and cameras.
#include "Rendering/LightingSystem.h"

#include "Core/Math/MathConstants.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector4.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

namespace Solvarin {

using Math::Matrix4x4;
using Math::Vector3;
using Math::Vector4;

namespace {

// `index` is the light's place in m_preparedLights. It leads back to the light after sorting and
// also breaks ties.
struct LocalShadowCandidate {
    uint64_t index = 0;
    float score = 0.0f;
};

bool isAreaType(Light::Type type)
{
    return type == Light::Type::RectArea || type == Light::Type::DiskArea;
}

void writeMatrix(float* out, const Matrix4x4& m)
{
    std::copy(std::begin(m.m), std::end(m.m), out);
}

/// Perspective with equal x and y scale `c` and depth 0..1 between `near` and `far`.
Matrix4x4 shadowPerspective(float c, float nearPlane, float farPlane)
{
    // At distance d in front of the light the depth after the divide is far * (d - near) / (d *
    // (far - near)): 0 at the near plane, 1 at the far plane. The two distances must differ, which
    // the caller ensures by keeping them at least 0.1 apart.
    Matrix4x4 p = Matrix4x4::Zero;
    p.m[0] = c;
    p.m[5] = c;
    p.m[10] = farPlane / (nearPlane - farPlane);
    p.m[11] = -1.0f;
    p.m[14] = nearPlane * farPlane / (nearPlane - farPlane);
    return p;
}

/// Nearest integer, halves away from zero.
float roundAway(float v)
{
    return std::round(v);
}

} // namespace

// Gives atlas tiles to the cascades, ranks the local lights, spends the shadow budgets on the best
// of them and writes the records. It relies on gatherLights having filled m_preparedLights and
// m_cascades. With shadows disabled it returns without touching any light.
void LightingSystem::allocateShadows()
{
    if (!m_shadowsEnabled)
        return;

    float defaultDepthBias = 0.0005f;
    float defaultNormalBias = 0.001f;
    for (const PreparedLight& prepared : m_preparedLights) {
        if (prepared.light && !prepared.baked && prepared.light->type == Light::Type::Directional
            && prepared.light->castsShadows) {
            defaultDepthBias = prepared.light->shadowBias;
            defaultNormalBias = prepared.light->shadowNormalBias;
            break;
        }
    }

    // Cascades claim atlas space first, in the order they were built; local lights share what is
    // left.
    for (CascadedSlice& cascade : m_cascades)
        cascade.tile = cascade.resolution == 0 ? ShadowAtlasTile {} : m_shadowAtlas.allocate(cascade.resolution);

    std::vector<LocalShadowCandidate> candidates;
    for (size_t i = 0; i < m_preparedLights.size(); ++i) {
        const PreparedLight& prepared = m_preparedLights[i];
        const Light* light = prepared.light;
        if (!light || !light->castsShadows || light->type == Light::Type::Directional || light->runtimeSuppressed
            || !(light->intensity > 0.001f))
            continue;
        const float range = std::max(light->range, 0.1f);
        const float d = prepared.viewPosition.length();
        // Beyond 1.35 times its range a light is not considered, unless it is mounted on the
        // camera.
        if (!light->cameraMounted && d > 1.35f * range)
            continue;
        const float k = d / range;
        const float l = std::min(k / 1.35f, 1.0f);
        // The camera is the origin of view space, so the way to it is the negated position. At the
        // camera itself that would divide by almost zero; the fallback then gives a directed light
        // a facing of 0.
        const Vector3 toCamera = d > 0.001f ? prepared.viewPosition * (-1.0f / d) : prepared.viewDirection * -1.0f;
        const bool directed = light->type == Light::Type::Spot || isAreaType(light->type);
        const float facing
            = directed ? std::clamp(prepared.viewDirection.normalized().dot(toCamera), 0.0f, 1.0f) : 1.0f;
        const float downward = std::clamp(-prepared.direction.y, 0.0f, 1.0f);
        const float k2 = k * k;
        const float w = std::clamp(1.0f - k2 * k2, 0.0f, 1.0f);
        const float a = isAreaType(light->type) ? std::max(std::max(light->areaSize.x, light->areaSize.y), 0.05f)
                                                : 0.0f;
        // Sums arriving brightness, closeness, facing, downward aim and raw intensity. A level
        // point light of intensity 15 and range 10 at distance 4 gets about 202 + 127 + 120 + 0 +
        // 32 = 481.
        float score = 220.0f * std::log2(w * w * light->intensity / std::max(d * d + a * a, 0.25f) + 1.0f)
            + 180.0f * (1.0f - l) + 120.0f * facing + 120.0f * downward
            + 8.0f * std::log2(light->intensity + 1.0f);
        if (light->type == Light::Type::DiskArea)
            score += 40.0f;
        // This bonus and the camera-mounted one dwarf the closeness and facing terms, so such
        // lights usually go first.
        if (light->mobility == 2)
            score += 2000.0f;
        if (light->cameraMounted)
            score += 4000.0f;
        // A light that had a shadow after the previous allocation gets a small lead, which keeps
        // shadows from flickering between lights of similar score.
        if (m_shadowedLights.count(light))
            score += 60.0f;
        candidates.push_back({i, score});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
        [](const LocalShadowCandidate& a, const LocalShadowCandidate& b) {
            if (a.score - b.score > 0.001f)
                return true;
            if (std::abs(a.score - b.score) <= 0.001f)
                return a.index < b.index;
            return false;
        });

    // Authoring mode uses these fixed budgets; otherwise the quality level picks them, clamped
    // because it indexes the tables.
    uint32_t projectedBudget = 4;
    uint32_t pointBudget = 2;
    if (!m_authoringMode) {
        const int32_t q = std::clamp(m_shadowQuality, 0, 3);
        projectedBudget = kProjectedShadowBudgets[q];
        pointBudget = kPointShadowBudgets[q];
    }

    std::unordered_set<const Light*> shadowed;
    uint32_t projectedGiven = 0;
    uint32_t pointGiven = 0;
    for (const LocalShadowCandidate& candidate : candidates) {
        PreparedLight& prepared = m_preparedLights[candidate.index];
        const Light& light = *prepared.light;
        if (light.type == Light::Type::Point) {
            // Skips instead of ending the loop, because spot and area lights further down have a
            // budget of their own.
            if (pointGiven >= pointBudget)
                continue;
            uint32_t resolution = light.shadowResolution;
            if (m_authoringMode)
                resolution = std::min(resolution, 512u);
            // Point lights take a slot in one of four size tiers instead of an atlas tile. The
            // resolution is rounded up to the tier's face size, so 600 gets 1024, and anything
            // above 1024 gets 2048.
            uint32_t tier = 3;
            uint32_t face = 2048;
            if (resolution <= 256) {
                tier = 0;
                face = 256;
            } else if (resolution <= 512) {
                tier = 1;
                face = 512;
            } else if (resolution <= 1024) {
                tier = 2;
                face = 1024;
            }
            const float farPlane = std::max(std::min(light.range, light.shadowFarPlane), 0.1f);
            // The near plane always stays at least 0.05 before the far plane, even for tiny
            // ranges: a far plane of 0.1 moves the near plane to 0.05.
            const float nearPlane = std::min(farPlane - 0.05f, std::max(light.shadowNearPlane, 0.1f));
            // World width of one texel at the far plane of a 90 degree face, as a fraction of the
            // depth range. With far 10, near 0.1 and 1024 texels it is about 0.002, which sets the
            // lowest bias allowed below.
            const float b = (2.0f * farPlane / static_cast<float>(face)) / std::max(farPlane - nearPlane, 0.1f);
            ShadowGPUData record;
            writeMatrix(record.viewProjection, Matrix4x4::Identity);
            // With no atlas tile to describe, the first rectangle entry carries the face size
            // instead.
            record.atlasRect[0] = static_cast<float>(face);
            record.depthBias = std::max(1.15f * b, light.shadowBias);
            record.normalBias = std::max(1.75f * b, light.shadowNormalBias);
            // A larger source softens the shadow: radius 0.2 and length 1 give 0.45 + 0.35 = 0.8,
            // used when it exceeds the authored penumbra.
            record.penumbra = std::max(light.penumbra,
                std::clamp(2.25f * std::max(light.sourceRadius, 0.0f) + 0.35f * std::max(light.sourceLength, 0.0f),
                    0.0f, 5.0f));
            record.kindOrDepthRange = 3.0f;
            record.nearPlane = nearPlane;
            record.farPlane = farPlane;
            // The slot is the tier's count before it is raised, so slots in a tier are numbered
            // from 0.
            record.texelSizeOrSlot = static_cast<float>(m_pointShadowSlotCounts[tier]);
            record.layerOrTier = static_cast<float>(tier);
            m_pointShadowSlotCounts[tier] += 1;
            // Taken before the push, so it is the index the record is about to occupy.
            prepared.shadowIndex = static_cast<int32_t>(m_shadowData.size());
            prepared.shadowCount = 1;
            m_shadowData.push_back(record);
            ++pointGiven;
            shadowed.insert(&light);
            continue;
        }

        if (projectedGiven >= projectedBudget)
            continue;
        const uint32_t cap = m_authoringMode ? 512u : 8192u;
        // Requests at least 256, but never more than the mode's cap or the atlas itself.
        const uint32_t s = std::min(m_shadowAtlas.size, std::min(cap, std::max(light.shadowResolution, 256u)));
        if (m_shadowAtlas.size == 0)
            continue;
        const ShadowAtlasTile tile = m_shadowAtlas.allocate(s);
        // A failed allocation spends no budget, so a lower-ranked light that needs a smaller tile
        // can still get a shadow.
        if (!tile.valid)
            continue;
        const float nearPlane = std::max(light.shadowNearPlane, 0.01f);
        // Keeping far at least 0.1 beyond near protects the divisions in the projection and in the
        // bias.
        const float farPlane = std::max(nearPlane + 0.1f, std::min(light.range, light.shadowFarPlane));
        const Vector3 f = prepared.direction.normalized();
        const Vector3 up = std::abs(f.dot(Vector3(0.0f, 1.0f, 0.0f))) > 0.99f ? Vector3(1.0f, 0.0f, 0.0f)
                                                                              : Vector3(0.0f, 1.0f, 0.0f);
        const Matrix4x4 view = ShadowLookAt(prepared.position, prepared.position + f, up);
        float c;
        float h;
        const float tan75 = std::tan(75.0f * Math::kPi / 180.0f);
        if (light.type == Light::Type::Spot) {
            // The map covers 10 percent more than the cone, so filtering at the cone's edge still
            // finds valid depth: 60 degrees becomes 66. The cap is 171 degrees, short of where the
            // tangent blows up.
            const float fov = std::min(light.spotAngle * Math::kPi / 180.0f * 1.1f, 2.984513f);
            c = 1.0f / std::tan(fov * 0.5f);
            h = farPlane * std::tan(fov * 0.5f);
        } else {
            // Lights other than spots get a fixed 150 degree view, whatever their size.
            c = 1.0f / tan75;
            float e;
            if (light.type == Light::Type::RectArea)
                e = std::max(std::max(light.areaSize.x, 0.25f), std::max(light.areaSize.y, 0.25f)) * 0.5f;
            else if (light.type == Light::Type::DiskArea)
                e = std::max(light.areaSize.x, 0.25f);
            else
                e = std::max(light.areaSize.x, light.areaSize.y) * 0.5f;
            e = std::max(e, std::max(light.sourceRadius, 0.0f));
            // The texel size for these wide views is measured at a middle depth, not at the far
            // plane, which keeps the bias smaller. An emitter extent of 1 with far 10 gives 3.75,
            // so the half width is about 14 where the far plane would give 37.
            const float spread = 0.25f * e + 0.35f * farPlane + 0.1f * std::max(light.sourceLength, 0.0f);
            h = tan75 * std::max(std::min(spread, farPlane), nearPlane + 0.1f);
        }
        const Matrix4x4 projection = shadowPerspective(c, nearPlane, farPlane);
        const float texel = 2.0f * h / static_cast<float>(s);
        const float b = texel / std::max(farPlane - nearPlane, 0.1f);
        ShadowGPUData record;
        writeMatrix(record.viewProjection, projection * view);
        // Tile positions are stored as fractions of the atlas side.
        const float atlas = static_cast<float>(m_shadowAtlas.size);
        record.atlasRect[0] = static_cast<float>(tile.x) / atlas;
        record.atlasRect[1] = static_cast<float>(tile.y) / atlas;
        record.atlasRect[2] = static_cast<float>(tile.size) / atlas;
        record.atlasRect[3] = static_cast<float>(tile.size) / atlas;
        record.depthBias = std::max(b, light.shadowBias);
        record.normalBias = std::max(1.5f * b, light.shadowNormalBias);
        record.penumbra = light.penumbra;
        if (isAreaType(light.type)) {
            float p = light.type == Light::Type::DiskArea ? std::max(light.areaSize.x, 0.0f)
                                                          : std::max(light.areaSize.x, light.areaSize.y) * 0.5f;
            // The emitter's size sets a lower limit for the penumbra, itself held between 0.5 and
            // 5.
            p = std::clamp((std::max(p, light.sourceRadius) + 0.25f * light.sourceLength) * 0.9f, 0.5f, 5.0f);
            record.penumbra = std::max(record.penumbra, p);
        }
        // Together with the 3 of point lights this tells the record kinds apart. Cascade records
        // keep their depth range in the same field.
        record.kindOrDepthRange
            = light.type == Light::Type::Spot ? 0.0f : (isAreaType(light.type) ? 2.0f : 1.0f);
        record.nearPlane = nearPlane;
        record.farPlane = farPlane;
        record.texelSizeOrSlot = texel;
        record.layerOrTier = static_cast<float>(tile.layer);
        prepared.shadowIndex = static_cast<int32_t>(m_shadowData.size());
        prepared.shadowCount = 1;
        m_shadowData.push_back(record);
        ++projectedGiven;
        shadowed.insert(&light);
    }
    // Replaced only after scoring, which still needed the previous set for its bonus.
    m_shadowedLights = std::move(shadowed);
    m_shadowedLights.max_load_factor(1.0f);

    // Cascade records follow the local ones; a light's cascades are contiguous.
    std::unordered_map<const Light*, std::pair<int32_t, uint32_t>> cascadeRecords;
    const float atlas = static_cast<float>(m_shadowAtlas.size);
    for (const CascadedSlice& cascade : m_cascades) {
        // A slice that got no tile writes no record, so a light's count covers only the slices
        // that did.
        if (!cascade.tile.valid)
            continue;
        ShadowGPUData record;
        writeMatrix(record.viewProjection, cascade.viewProjection);
        record.atlasRect[0] = static_cast<float>(cascade.tile.x) / atlas;
        record.atlasRect[1] = static_cast<float>(cascade.tile.y) / atlas;
        record.atlasRect[2] = static_cast<float>(cascade.tile.size) / atlas;
        record.atlasRect[3] = static_cast<float>(cascade.tile.size) / atlas;
        const float depth = std::max(cascade.depthRange, 0.1f);
        // Lowest depth bias, a fifth of a texel as a fraction of the depth range: a texel of 0.05
        // over depth 100 gives 0.0001.
        const float m = 0.2f * cascade.texelSize / depth;
        if (const Light* light = cascade.light) {
            // A world-space bias is a distance and must be divided by the depth range to match the
            // stored depth: 0.1 over a depth of 50 becomes 0.002.
            if (light->shadowBiasWorldSpace) {
                record.depthBias = std::max(light->shadowBias / depth, m);
                record.normalBias = light->shadowNormalBias / depth;
            } else {
                record.depthBias = std::max(light->shadowBias, m);
                record.normalBias = light->shadowNormalBias;
            }
            record.penumbra = light->softShadows
                ? std::tan(light->sourceAngleDegrees * Math::kPi / 180.0f * 0.5f) * light->penumbra
                : 0.0f;
        } else {
            record.depthBias = std::max(defaultDepthBias, m);
            record.normalBias = defaultNormalBias;
        }
        record.kindOrDepthRange = depth;
        record.nearPlane = cascade.splitNear;
        record.farPlane = cascade.splitFar;
        record.texelSizeOrSlot = cascade.texelSize;
        record.layerOrTier = static_cast<float>(cascade.tile.layer);
        // The first record of a light fixes its start index; later ones only raise the count. This
        // works because buildDirectionalCascades appends all slices of one light in a row.
        auto [it, inserted]
            = cascadeRecords.try_emplace(cascade.light, static_cast<int32_t>(m_shadowData.size()), 0u);
        it->second.second += 1;
        m_shadowData.push_back(record);
    }
    for (PreparedLight& prepared : m_preparedLights) {
        if (!prepared.light || prepared.baked || prepared.light->type != Light::Type::Directional
            || !prepared.light->castsShadows)
            continue;
        const auto it = cascadeRecords.find(prepared.light);
        // A sun without any cascade record is reset to index -1 and count 0, so it is shaded
        // without a shadow.
        prepared.shadowIndex = it == cascadeRecords.end() ? -1 : it->second.first;
        prepared.shadowCount = it == cascadeRecords.end() ? 0u : it->second.second;
    }
}

// Returns the four corners at the near distance and then the four at the far one, each as top
// left, top right, bottom left, bottom right. Without a camera all eight are zero.
std::array<Vector3, 8> LightingSystem::computeFrustumCornersWS(
    Camera* camera, float nearDistance, float farDistance) const
{
    std::array<Vector3, 8> corners {};
    if (!camera)
        return corners;
    Vector3 position;
    Math::Quaternion rotation;
    if (const Entity* entity = camera->getEntity()) {
        if (const Transform* transform = entity->getTransform()) {
            position = transform->getPosition();
            rotation = transform->getRotation();
        }
    }
    const Vector3 forward = rotation * Vector3(0.0f, 0.0f, -1.0f);
    const Vector3 right = rotation * Vector3(1.0f, 0.0f, 0.0f);
    const Vector3 up = rotation * Vector3(0.0f, 1.0f, 0.0f);
    const bool orthographic = camera->getProjectionType() == Camera::ProjectionType::Orthographic;
    const float distances[2] = {nearDistance, farDistance};
    for (int k = 0; k < 2; ++k) {
        const float d = distances[k];
        // An orthographic view has the same extent at both distances. In perspective it grows with
        // distance: 90 degrees at distance 10 gives a half height of 10.
        const float h = orthographic ? camera->getOrthographicSize() : d * std::tan(camera->getFieldOfView() * 0.5f);
        const float w = h * camera->getAspectRatio();
        const Vector3 centre = position + forward * d;
        corners[4 * k + 0] = centre + up * h - right * w;
        corners[4 * k + 1] = centre + up * h + right * w;
        corners[4 * k + 2] = centre - up * h - right * w;
        corners[4 * k + 3] = centre - up * h + right * w;
    }
    return corners;
}

// Splits the shadowed depth into slices and fits a stable light-space box around each. It only
// appends to m_cascades; atlas tiles and records come later in allocateShadows.
void LightingSystem::buildDirectionalCascades(const PreparedLight& prepared, Camera* camera)
{
    if (!camera || !prepared.light)
        return;
    const Light& light = *prepared.light;
    const uint32_t baseRes = std::max(m_shadowAtlas.size, 256u);
    const float nearPlane = std::max(camera->getNearClip(), light.shadowNearPlane);
    const float farPlane = std::min(light.shadowFarPlane, camera->getFarClip());
    // Shadows cover only the overlap of the camera's and the light's depth ranges. An empty
    // overlap, or a NaN limit, yields no cascades.
    if (!(farPlane > nearPlane + 0.001f))
        return;
    const Vector3& direction = prepared.direction;
    if (!std::isfinite(direction.x) || !std::isfinite(direction.y) || !std::isfinite(direction.z))
        return;
    const Vector3 n = direction.normalized();
    const int count = std::clamp<int>(light.cascadeCount, 1, 4);

    const auto& s = light.cascadeSplits;
    float t[3];
    // Forces the splits into rising order, at least 0.01 apart: 0.3, 0.2, 0.6 becomes 0.3, 0.31,
    // 0.6.
    t[0] = std::min(std::max(s[0], 0.01f), 1.0f);
    t[1] = std::max(std::min(s[1], 1.0f), t[0] + 0.01f);
    t[2] = std::max(std::min(s[2], 1.0f), t[1] + 0.01f);
    float ends[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // With fewer cascades only some splits apply: two cascades use the second, three use the first
    // and third.
    switch (count) {
    case 1:
        ends[0] = 1.0f;
        break;
    case 2:
        ends[0] = t[1];
        break;
    case 3:
        ends[0] = t[0];
        ends[1] = t[2];
        break;
    default:
        ends[0] = t[0];
        ends[1] = t[1];
        ends[2] = t[2];
        break;
    }
    for (int i = 0; i < count; ++i)
        ends[i] = std::max(std::min(ends[i], 1.0f), i == 0 ? 0.01f : ends[i - 1] + 0.01f);
    // The last slice always ends at the far plane, whatever the splits say.
    ends[count - 1] = 1.0f;

    // The row is the cascade count minus one and the column the cascade; later slices get a
    // smaller share of the resolution.
    static constexpr float kScale[4][4]
        = {{1.0f, 0, 0, 0}, {1.0f, 0.76f, 0, 0}, {1.0f, 0.82f, 0.58f, 0}, {1.0f, 0.88f, 0.68f, 0.5f}};
    // A single cascade may fill the atlas side, while several are limited to half of it: 2048 in
    // an atlas of 4096.
    uint32_t cascadeRes = light.cascadeCount > 1 ? std::max(m_shadowAtlas.size, 513u) / 2 : baseRes;
    cascadeRes = std::min(cascadeRes, light.shadowResolution);

    const float range = farPlane - nearPlane;
    float prev = 0.0f;
    float prevLength = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float f = std::max(std::min(ends[i], 1.0f), prev + 0.005f);
        CascadedSlice slice;
        slice.splitNear = nearPlane + range * prev;
        slice.splitFar = nearPlane + range * f;
        // The fitted box starts a tenth of the previous slice's length early, so neighbours
        // overlap. After a slice 20 long that is 2 units; splitNear itself is unchanged.
        const std::array<Vector3, 8> corners = computeFrustumCornersWS(
            camera, std::max(nearPlane, slice.splitNear - 0.1f * prevLength), slice.splitFar);
        Vector3 centre;
        for (const Vector3& corner : corners)
            centre = centre + corner;
        centre = centre / 8.0f;
        // A sphere around the corners is used because its radius does not change when the camera
        // turns, so the texel size stays steady.
        float radius = 0.0f;
        for (const Vector3& corner : corners)
            radius = std::max(radius, (corner - centre).length());
        const Vector3 up = std::abs(n.dot(Vector3(0.0f, 1.0f, 0.0f))) > 0.99f ? Vector3(1.0f, 0.0f, 0.0f)
                                                                              : Vector3(0.0f, 1.0f, 0.0f);

        int64_t r = static_cast<int64_t>(roundAway(kScale[count - 1][i] * static_cast<float>(cascadeRes)));
        // Rounded up to a multiple of 64: 0.68 of 2048 is 1393 and becomes 1408.
        r = (r + 63) / 64 * 64;
        if (r <= 256)
            r = 256;
        r = std::min<int64_t>(r, baseRes);
        if (m_authoringMode && !light.useCustomShadowResolution)
            r = std::min<int64_t>(r, i == 0 ? 2048 : 1024);

        // Rounding up to sixteenths hides tiny changes in the radius that would otherwise alter
        // the texel size: 10.03 becomes 10.0625.
        const float quantised = std::ceil(radius * 16.0f) / 16.0f;
        const float q = std::max(quantised, 0.1f);
        // The 3 percent margin makes room for the texel snapping below, which can shift the centre
        // by half a texel on each axis.
        const float e = 1.03f * q;
        const float width = 2.0f * e;
        slice.texelSize = width / static_cast<float>(r);

        const Matrix4x4 origin = ShadowLookAt(Vector3(), n, up);
        Vector3 c = origin.transformPoint(centre);
        // Moves the centre in whole texels across the light's view. Without this, shadow edges
        // would crawl as the camera moves.
        c.x = roundAway(c.x / slice.texelSize) * slice.texelSize;
        c.y = roundAway(c.y / slice.texelSize) * slice.texelSize;
        const Vector3 snapped = origin.inversed().transformPoint(c);

        slice.view = ShadowLookAt(snapped - n * (quantised + 5.0f), snapped, up);
        float dmin = INFINITY;
        float dmax = -INFINITY;
        for (const Vector3& corner : corners) {
            const float distance = -slice.view.transformPoint(corner).z;
            dmin = std::min(dmin, distance);
            dmax = std::max(dmax, distance);
        }
        // Extends the box towards the light so that casters outside the slice can still shade it,
        // and stops just in front of the eye.
        float nearDepth = std::max(dmin - std::max(0.85f * q, 8.0f), 0.01f);
        float farDepth = std::max(nearDepth + 1.0f, dmax + std::max(0.35f * q, 3.0f));
        // Both depths are snapped outwards to this step so that small camera moves leave them
        // unchanged. With a step of 0.25, 12.3 and 80.1 become 12.25 and 80.25.
        const float step = std::max(std::max(farDepth - nearDepth, 1.0f) / 2048.0f, 0.25f);
        nearDepth = std::max(std::floor(nearDepth / step) * step, 0.01f);
        farDepth = std::max(std::ceil(farDepth / step) * step, nearDepth + 1.0f);

        Matrix4x4 projection = Matrix4x4::Zero;
        projection.m[0] = 2.0f / width;
        projection.m[5] = 2.0f / width;
        // Maps nearDepth to 0 and farDepth to 1 linearly; there is no perspective divide.
        projection.m[10] = 1.0f / (nearDepth - farDepth);
        projection.m[14] = nearDepth / (nearDepth - farDepth);
        projection.m[15] = 1.0f;
        slice.projection = projection;
        slice.viewProjection = projection * slice.view;
        // This pointer is how allocateShadows finds the light's bias and links the records back to
        // it.
        slice.light = prepared.light;
        slice.cascadeIndex = static_cast<uint8_t>(i);
        slice.resolution = static_cast<uint32_t>(r);
        slice.depthRange = farDepth - nearDepth;
        m_cascades.push_back(slice);
        prevLength = slice.splitFar - slice.splitNear;
        prev = f;
    }
}

} // namespace Solvarin
