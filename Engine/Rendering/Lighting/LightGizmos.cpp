/*
 * Draws wireframe shapes for the lights the current frame kept, and on request for the shadow
 * cascades and the atlas layout. The entry point walks m_preparedLights and picks a shape by light
 * type, handing spot and area lights to helpers that share crossBasis for directions across the
 * beam. Everything is read from lists that beginFrame empties and refills, so it has to be called
 * after beginFrame, and it changes none of that state. Baked lights that gathering took out of the
 * list get no shape.
 */
#include "Core/Math/MathConstants.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector4.h"
#include "Rendering/DebugRenderer.h"
#include "Rendering/LightingSystem.h"
#include "Scene/Components/Lights/Light.h"

#include <cmath>
#include <numbers>

namespace Solvarin {
namespace {

using Math::Vector3;
using Math::Vector4;

// One step is 15 degrees; spot rims and disc outlines both use it.
constexpr int kRimSegments = 24;

const Vector4 kDirectionalColor {1.0f, 0.95f, 0.6f, 1.0f};
const Vector4 kPointColor {1.0f, 0.9f, 0.5f, 1.0f};
const Vector4 kOtherColor {0.8f, 0.3f, 1.0f, 1.0f};
const Vector4 kCascadeColor {0.2f, 0.6f, 1.0f, 1.0f};
const Vector4 kAtlasColor {0.8f, 0.2f, 0.9f, 1.0f};
const Vector4 kSpotColor {1.0f, 0.8f, 0.2f, 1.0f};
const Vector4 kAreaColor {0.5f, 0.9f, 1.0f, 1.0f};
const Vector4 kAreaDirectionColor {0.4f, 0.8f, 1.0f, 1.0f};

/// Two unit vectors across `forward`, perpendicular to it and to each other; world up is the reference
/// unless the light points almost straight along it.
void crossBasis(const Vector3& forward, Vector3& a, Vector3& b)
{
    // Within about 8 degrees of vertical the cross product with world up becomes too short to
    // normalise reliably, so the x axis takes over. `forward` must already be a unit vector for
    // the 0.99 test to mean this.
    const Vector3 up = std::abs(Vector3::Dot(forward, Vector3::UnitY)) > 0.99f ? Vector3::UnitX : Vector3::UnitY;
    // The order matters, since `b` is built from `a`. Looking along -z gives a = +x and b = +y, so
    // `a` points right and `b` points up.
    a = Vector3::Cross(forward, up).normalized();
    b = Vector3::Cross(a, forward).normalized();
}

} // namespace

// A const pass over finished frame data; a type without a case below draws nothing.
void LightingSystem::buildLightGizmos(DebugRenderer& debug, bool drawCascades) const
{
    for (const PreparedLight& prepared : m_preparedLights) {
        if (!prepared.light)
            continue;
        switch (static_cast<int32_t>(prepared.light->type)) {
        case 0:
            // A directional light has no meaningful reach, so its line has a fixed length of 4.
            debug.drawLine(prepared.position, prepared.position + prepared.direction.normalized() * 4.0f,
                kDirectionalColor);
            break;
        case 1:
            debug.drawSphere(prepared.position, prepared.range, kPointColor, 16);
            break;
        case 2:
            drawSpotGizmo(debug, prepared);
            break;
        case 3:
        case 4:
            drawAreaGizmo(debug, prepared);
            break;
        case 5:
            // A small fixed marker that shows the position only, not the range.
            debug.drawSphere(prepared.position, 0.2f, kOtherColor, 16);
            break;
        default:
            break;
        }
    }
    // Slices are drawn whether or not they received an atlas tile.
    if (drawCascades) {
        // The clip cube (depth -1..1) carried back into the world: a box one depth range deep behind the near
        // plane as well as the slice itself.
        for (const CascadedSlice& slice : m_cascades)
            debug.drawBox(slice.viewProjection.inversed(), Vector3(), Vector3(2.0f, 2.0f, 2.0f), kCascadeColor);
    }
    // Lays the atlas out as a 10 by 10 square on the world's y = 0 plane. The tile's layer is not
    // considered, so tiles from different layers can overlap.
    if (m_debugDrawShadowAtlas && m_shadowAtlas.size > 0) {
        const auto atlasSize = static_cast<float>(m_shadowAtlas.size);
        for (const ShadowAtlasTile& tile : m_shadowAtlas.tiles) {
            if (!tile.valid)
                continue;
            const float u0 = static_cast<float>(tile.x) / atlasSize;
            const float v0 = static_cast<float>(tile.y) / atlasSize;
            const float u1 = static_cast<float>(tile.x + tile.size) / atlasSize;
            const float v1 = static_cast<float>(tile.y + tile.size) / atlasSize;
            // drawBox takes a centre and a size. In an atlas of 4096, a tile at x = 2048 with size
            // 1024 spans 0.5 to 0.75, so it is 2.5 wide and centred at 6.25.
            const Vector3 size(10.0f * (u1 - u0), 0.0f, 10.0f * (v1 - v0));
            debug.drawBox(Vector3(10.0f * u0 + size.x / 2.0f, 0.0f, 10.0f * v0 + size.z / 2.0f), size, kAtlasColor);
        }
    }
}

void LightingSystem::drawSpotGizmo(DebugRenderer& debug, const PreparedLight& light) const
{
    if (!light.light)
        return;
    // Tangent of half the cone angle, so the rim radius is range times this: 90 degrees at range
    // 10 gives a radius of 10. It grows steeply as the angle nears 180.
    const float spread = std::tan(light.light->spotAngle * 0.5f * std::numbers::pi_v<float> / 180.0f);
    const float range = light.range;
    const Vector3 forward = light.direction.normalized();
    Vector3 a, b;
    crossBasis(forward, a, b);
    // The rim points are kept because the second loop joins neighbours, and its modulo links the
    // last point back to the first.
    Vector3 rim[kRimSegments];
    for (int k = 0; k < kRimSegments; ++k) {
        const float theta = static_cast<float>(k) * Math::kTwoPi / kRimSegments;
        rim[k] = light.position + forward * range + (a * std::cos(theta) + b * std::sin(theta)) * (range * spread);
        debug.drawLine(light.position, rim[k], kSpotColor);
    }
    for (int k = 0; k < kRimSegments; ++k)
        debug.drawLine(rim[k], rim[(k + 1) % kRimSegments], kSpotColor);
}

void LightingSystem::drawAreaGizmo(DebugRenderer& debug, const PreparedLight& light) const
{
    if (!light.light)
        return;
    const Light& component = *light.light;
    const Vector3 forward = light.direction.normalized();
    Vector3 a, b;
    crossBasis(forward, a, b);
    const float halfWidth = component.areaSize.x * 0.5f;
    const float halfHeight = component.areaSize.y * 0.5f;
    const Vector3& p = light.position;
    if (component.type == Light::Type::RectArea) {
        // Listed in order around the edge, so joining neighbours draws the four sides and not the
        // diagonals.
        const Vector3 corners[4] = {p - a * halfWidth - b * halfHeight, p + a * halfWidth - b * halfHeight,
            p + a * halfWidth + b * halfHeight, p - a * halfWidth + b * halfHeight};
        for (int i = 0; i < 4; ++i)
            debug.drawLine(corners[i], corners[(i + 1) % 4], kAreaColor);
    } else {
        Vector3 previous = p + a * halfWidth;
        // Runs up to and including the last segment, whose angle is a full turn, so the outline
        // closes on its starting point.
        for (int k = 1; k <= kRimSegments; ++k) {
            const float theta = static_cast<float>(k) * Math::kTwoPi / kRimSegments;
            const Vector3 next = p + (a * std::cos(theta) + b * std::sin(theta)) * halfWidth;
            debug.drawLine(previous, next, kAreaColor);
            previous = next;
        }
    }
    debug.drawLine(p, p + forward * component.range, kAreaDirectionColor);
}

} // namespace Solvarin
