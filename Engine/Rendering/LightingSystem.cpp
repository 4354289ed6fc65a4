/*
 * Reduces baked fog lights to fewer records, ranks baked-specular candidates, tests light records
 * for non-finite values and sets up the view matrix and atlas state for shadows. The fog merge
 * runs in two passes: the first groups the eligible records by key, the second walks the records
 * again in input order and hands each group of two or more to a helper once, at its first member.
 * The helper either blends the group into one disc or gives its records back unchanged. The merge
 * keeps no state between calls, while the shortlist and the atlas hold theirs until cleared or
 * reconfigured.
 */
#include "Rendering/LightingSystem.h"

#include "Rendering/ShaderValues.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace Solvarin {

using Math::Vector3;

bool LightGPUData::isFinite() const
{
    // A float is NaN or infinite exactly when its exponent bits are all set; integer tests vectorise.
    uint32_t bits[sizeof(LightGPUData) / sizeof(uint32_t)];
    std::memcpy(bits, this, sizeof(bits));
    // Collects the result over the whole record instead of returning at the first bad word, which
    // keeps the loop free of branches.
    uint32_t bad = 0;
    for (uint32_t word : bits)
        bad |= static_cast<uint32_t>((word & 0x7f800000u) == 0x7f800000u);
    return bad == 0;
}

bool BakedSpecularShortlist::offer(float score, uint64_t entityIndex, size_t payload)
{
    if (m_count < kCapacity) {
        m_entries[m_count++] = {score, entityIndex, payload};
        return true;
    }
    size_t worst = 0;
    for (size_t i = 1; i < m_count; ++i) {
        const Entry& e = m_entries[i];
        const Entry& w = m_entries[worst];
        // On equal scores the larger entity index counts as worse, so with distinct indices the
        // two entries kept don't depend on the order of the offers. Holding (5, index 3) and (5,
        // index 8), an offer of (5, index 4) replaces index 8.
        if (e.score < w.score || (e.score == w.score && e.entityIndex > w.entityIndex))
            worst = i;
    }
    Entry& w = m_entries[worst];
    if (score > w.score || (score == w.score && entityIndex < w.entityIndex)) {
        w = {score, entityIndex, payload};
        return true;
    }
    return false;
}

namespace {

/// Merges one group of two or more records (indices into `records`), or appends them unchanged when their
/// weights vanish or they face apart.
void mergeGroup(const std::vector<LightGPUData>& records, const std::vector<size_t>& group,
    std::vector<LightGPUData>& out)
{
    float total = 0.0f;
    Vector3 direction;
    Vector3 centroid;
    Vector3 colour;
    float anisotropy = 0.0f;
    for (size_t index : group) {
        const LightGPUData& r = records[index];
        // Negative intensities count as zero. The second loop must use this same weight, because
        // its spread is divided by the total summed here.
        const float w = std::max(r.areaIntensity, 0.0f) * std::max(r.volumetricIntensity, 0.0f);
        total += w;
        direction = direction + r.viewDirection.toVector() * w;
        centroid = centroid + r.viewEmitterPosition.toVector() * w;
        colour = colour + r.emitterColor.toVector() * w;
        anisotropy += w * r.volumetricAnisotropy;
    }
    const float directionLength = direction.length();
    // For unit directions, the summed length over the total measures agreement: 1 when all face
    // one way, 0 for two equal weights facing opposite ways. This test also guards the divisions
    // by both values below.
    if (total <= 1e-6f || directionLength < 0.25f * total) {
        for (size_t index : group)
            out.push_back(records[index]);
        return;
    }
    centroid = centroid / total;
    float radius = 0.0f;
    float spread = 0.0f;
    for (size_t index : group) {
        const LightGPUData& r = records[index];
        const float w = std::max(r.areaIntensity, 0.0f) * std::max(r.volumetricIntensity, 0.0f);
        const float distance = (r.viewEmitterPosition.toVector() - centroid).length();
        const float range = r.invRange > 0.0f ? 1.0f / r.invRange : 0.0f;
        // The merged range must reach as far as each member's did. Two equally weighted discs of
        // range 5 lying 2 apart sit 1 from the centroid, giving a radius of 6.
        radius = std::max(radius, distance + range);
        spread += w * (distance * distance + r.halfWidth * r.halfWidth);
    }
    // The floor 0.0036 is 0.06 squared, so the merged half width never drops below 0.06.
    const float sigma = std::sqrt(std::max(spread / total, 0.0036f));
    const float m = std::max(maxChannel(colour), 1e-6f);

    // Fields not overwritten below, such as the flags and shadow index, come from the group's
    // first record.
    LightGPUData merged = records[group.front()];
    merged.viewPosition = centroid;
    merged.viewEmitterPosition = centroid;
    merged.viewDirection = direction / directionLength;
    merged.type = 4.0f;
    merged.invRange = radius > 0.0f ? 1.0f / radius : 0.0f;
    merged.areaWidth = sigma;
    merged.areaHeight = sigma;
    merged.halfWidth = sigma;
    merged.volumetricAnisotropy = anisotropy / total;
    // The members' volumetric intensities are already in the weighted colour, so any other factor
    // here would count them twice.
    merged.volumetricIntensity = 1.0f;
    merged.reserved[0] = merged.reserved[1] = 0.0f;
    merged.emitterColor = colour / m;
    merged.color = colour / m;
    merged.intensity = m;
    merged.areaIntensity = m;
    merged.viewAxis = Vector3();
    merged.halfLength = 0.0f;
    out.push_back(merged);
}

} // namespace

void MergeBakedFogLights(const std::vector<LightGPUData>& records, const std::vector<std::string_view>& keys,
    std::vector<LightGPUData>& out)
{
    out.clear();
    out.reserve(records.size());
    // Only disc records without a box, cookie or IES profile merge.
    auto keyOf = [&](size_t i) -> std::string_view {
        const LightGPUData& r = records[i];
        // A record without a matching entry in the key list is treated as having no key and passes
        // through.
        if (i >= keys.size() || r.type != 4.0f || r.boxEnabled >= 0.5f || r.cookieIndex >= 0.0f
            || r.shadowCountOrIes >= 0.0f)
            return {};
        return keys[i];
    };
    std::unordered_map<std::string_view, std::vector<size_t>> groups;
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string_view key = keyOf(i);
        if (!key.empty())
            groups[key].push_back(i);
    }
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string_view key = keyOf(i);
        if (key.empty()) {
            out.push_back(records[i]);
            continue;
        }
        const std::vector<size_t>& group = groups[key];
        if (group.size() < 2) {
            out.push_back(records[i]);
            continue;
        }
        // Later members add nothing here, since the group was written at its first member's place.
        // Keys A, B, A give the merged A, then B.
        if (group.front() == i)
            mergeGroup(records, group, out);
    }
}

LightingSystem::LightingSystem()
{
    m_shadowedLights.max_load_factor(1.0f);
    m_bakedSpecularLights.max_load_factor(1.0f);
}

Math::Matrix4x4 ShadowLookAt(const Vector3& eye, const Vector3& target, const Vector3& up)
{
    const Vector3 forward = (target - eye).normalized();
    Vector3 side = forward.cross(up).normalized();
    if (side.lengthSquared() == 0.0f)
        side = forward.cross(Vector3(1.0f, 0.0f, 0.0f)).normalized();
    const Vector3 trueUp = side.cross(forward);
    Math::Matrix4x4 m = Math::Matrix4x4::Identity;
    m(0, 0) = side.x;
    m(0, 1) = side.y;
    m(0, 2) = side.z;
    m(1, 0) = trueUp.x;
    m(1, 1) = trueUp.y;
    m(1, 2) = trueUp.z;
    m(2, 0) = -forward.x;
    m(2, 1) = -forward.y;
    m(2, 2) = -forward.z;
    // The translations move the eye to the origin; a point d ahead of it lands at z = -d.
    m(0, 3) = -side.dot(eye);
    m(1, 3) = -trueUp.dot(eye);
    m(2, 3) = forward.dot(eye);
    return m;
}

void LightingSystem::configureShadowAtlas(uint32_t size, uint32_t layers)
{
    m_shadowAtlas.size = size;
    m_shadowAtlas.layers = layers;
    m_shadowAtlas.cursorX = m_shadowAtlas.cursorY = m_shadowAtlas.rowHeight = 0;
    // Swapping with an empty vector frees the capacity, which clear() would keep.
    std::vector<ShadowAtlasTile>().swap(m_shadowAtlas.tiles);
}

} // namespace Solvarin
