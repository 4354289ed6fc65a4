/*
 * Converts admitted lights into analytic shapes and evaluates them in two matching ways.
 * sample_light draws a direction toward a chosen light, and hit_light reports what a ray already
 * going in some direction meets. Both take radiance, spot mask, range window and solid-angle
 * density from the same formulas, so a change to one must be mirrored in the other or their
 * densities stop agreeing. Lights without extent are reachable only by sampling. LightPicker
 * supplies the index and probability for choosing a light, in the order of the vector it was built
 * from.
 */
#include "Baker/Lights.h"

#include "Baker/BakeCommon.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Solvarin::Baker {

namespace {

// Uniform direction in the cone of half angle acos(cosMax) around `axis`; `oneMinusCos` is 1 - cosMax,
// passed in so tiny cones keep their precision.
Vec3 sampleCone(const Vec3& axis, float oneMinusCos, float u1, float u2)
{
    // Cosine is drawn linearly because equal steps in cosine cover equal solid angle, which gives
    // the constant density 1 / (2 * pi * oneMinusCos) used by the callers. A u1 of 0 gives the
    // axis and u1 near 1 the rim.
    const float cosT = 1.0f - u1 * oneMinusCos;
    const float sinT = std::sqrt(std::max(0.0f, 1.0f - cosT * cosT));
    const float phi = 2.0f * kPi * u2;
    return Frame(axis).toWorld({sinT * std::cos(phi), sinT * std::sin(phi), cosT});
}

float spotMask(const BakeLight& light, const Vec3& fromLight)
{
    if (light.kind != BakeLight::Kind::Spot)
        return 1.0f;
    const float c = dot(fromLight, light.direction);
    if (c <= light.spotCos)
        return 0.0f;
    const float t = c - light.spotCos;
    if (light.spotSmooth > 0.0f && t < light.spotSmooth) {
        const float x = t / light.spotSmooth;
        return x * x * (3.0f - 2.0f * x);
    }
    return 1.0f;
}

// Radiance leaving the light's surface (sphere, disc of the sun or area).
Vec3 surfaceRadiance(const BakeLight& light)
{
    switch (light.kind) {
    case BakeLight::Kind::Point:
    case BakeLight::Kind::Spot:
        // Far from the sphere its solid angle is about pi * r^2 / d^2, which times this radiance
        // gives strength / (4 * pi * d^2), the same as the delta branch of sample_light. The
        // radius must be above 0, so callers handle delta lights first.
        return light.strength * (1.0f / (4.0f * kPi * kPi * light.radius * light.radius));
    case BakeLight::Kind::Sun: {
        // pi * sin2 is the disc's projected solid angle, so a surface facing the sun receives
        // exactly `strength` whatever the disc's size.
        const float sin2 = 1.0f - light.cosHalfAngle * light.cosHalfAngle;
        return light.strength * (1.0f / (kPi * sin2));
    }
    default:
        // With `normalize` the size of the light does not change its total output: strength 10
        // over area 2 gives 5 / pi, against 10 / pi without it.
        return light.strength * ((light.normalize ? 1.0f / light.area() : 1.0f) / kPi);
    }
}

// 1 - cos of the cone a sphere of `radius` fills seen from `distance` (> radius).
float sphereOneMinusCos(float radius, float distance)
{
    // Uses 1 - cos = sin^2 / (1 + cos), which avoids subtracting two nearly equal numbers. Radius
    // 0.01 at distance 10 gives sin2 = 1e-6 and a result near 5e-7, only a few float steps away
    // from 1 if subtracted directly.
    const float sin2 = (radius * radius) / (distance * distance);
    return sin2 / (1.0f + std::sqrt(std::max(0.0f, 1.0f - sin2)));
}

} // namespace

bool BakeLight::isDelta() const
{
    // A delta light has no surface a ray could meet. A very narrow sun counts as one too, once the
    // cosine of its half angle rounds to 1. An area light of zero area also lands here, and
    // sample_light refuses it.
    switch (kind) {
    case Kind::Point:
    case Kind::Spot:
        return radius <= 0.0f;
    case Kind::Sun:
        return cosHalfAngle >= 1.0f;
    default:
        return area() <= 0.0f;
    }
}

float BakeLight::area() const
{
    // sizeU and sizeV are full widths, so a disk is an ellipse with those diameters: 2 by 2 gives
    // an area of pi.
    return kind == Kind::Disk ? kPi * 0.25f * sizeU * sizeV : sizeU * sizeV;
}

float range_window(float distance, float range)
{
    if (range <= 0.0f)
        return 1.0f;
    // At half the range x^4 is 0.0625, so the window is 0.9375^2, about 0.88; from the range
    // outward it is 0.
    const float x = distance / range;
    const float w = std::max(1.0f - x * x * x * x, 0.0f);
    return w * w;
}

std::vector<BakeLight> bake_lights(const std::vector<AdmittedLight>& admitted)
{
    std::vector<BakeLight> out;
    for (const AdmittedLight& a : admitted) {
        const LightContract& c = a.light;
        // Written as a negated comparison so that a NaN intensity is dropped as well. Dropped
        // lights shift the later ones, so indices into the result do not match `admitted`.
        if (!(c.intensity > 0.0f))
            continue;
        BakeLight l;
        const std::string& type = c.type;
        l.kind = type == "point" ? BakeLight::Kind::Point
            : type == "spot"     ? BakeLight::Kind::Spot
            : type == "sun"      ? BakeLight::Kind::Sun
            : type == "area_disk" ? BakeLight::Kind::Disk
                                  : BakeLight::Kind::Rect;
        l.position = {c.position[0], c.position[1], c.position[2]};
        const Vec3 d = normalize({c.direction[0], c.direction[1], c.direction[2]});
        // A direction close to vertical would make the cross product with the Y axis nearly
        // vanish, so the X axis takes over there. For direction (0, 0, -1) the frame comes out as
        // axisU (1, 0, 0) and axisV (0, 1, 0).
        const Vec3 up = std::abs(d[1]) > 0.98f ? Vec3 {1.0f, 0.0f, 0.0f} : Vec3 {0.0f, 1.0f, 0.0f};
        l.direction = d;
        l.axisU = normalize(cross(d, up));
        l.axisV = normalize(cross(l.axisU, d));
        const float s = cycles_light_strength(c);
        l.strength = {c.color[0] * s, c.color[1] * s, c.color[2] * s};
        l.range = c.range;
        l.radius = std::max(c.sourceRadius, 0.0f);
        l.sizeU = c.areaSize[0];
        l.sizeV = c.areaSize[1];
        // For a sun, sourceRadius is used as the full angle of the disc in radians, hence the
        // halving.
        l.cosHalfAngle = l.kind == BakeLight::Kind::Sun ? std::cos(std::max(c.sourceRadius, 0.0f) * 0.5f) : 1.0f;
        l.spotCos = std::cos(c.spotAngle * 0.5f);
        // The edge is a fraction of the cosine span from rim to axis: spotCos 0.5 with a fraction
        // of 0.4 gives 0.2, and a fraction of 1 ramps all the way to the axis.
        l.spotSmooth = (1.0f - l.spotCos) * std::clamp(c.spotSmooth, 0.0f, 1.0f);
        l.castShadow = c.castShadow;
        l.normalize = c.normalize;
        out.push_back(l);
    }
    return out;
}

bool sample_light(const BakeLight& light, const Vec3& point, float u1, float u2, LightSample& out)
{
    switch (light.kind) {
    case BakeLight::Kind::Point:
    case BakeLight::Kind::Spot: {
        const Vec3 toCentre = light.position - point;
        const float dc = length(toCentre);
        // A point inside or on the sphere gets no light, since the cone formula needs a distance
        // above the radius. The second test guards the division for a light of radius 0.
        if (dc <= light.radius || dc <= 0.0f)
            return false;
        const Vec3 axis = toCentre * (1.0f / dc);
        if (light.isDelta()) {
            out.direction = axis;
            out.distance = dc;
            out.pdf = 0.0f;
            const float mask = spotMask(light, axis * -1.0f);
            out.radiance = light.strength * (mask * range_window(dc, light.range) / (4.0f * kPi * dc * dc));
            return mask > 0.0f;
        }
        const float oneMinusCos = sphereOneMinusCos(light.radius, dc);
        out.direction = sampleCone(axis, oneMinusCos, u1, u2);
        // Distance to the near side of the sphere along the drawn direction.
        const float b = dot(toCentre, out.direction);
        // Rounding can push a direction at the cone's rim just past the sphere; the clamp turns
        // that into a tangent hit instead of the root of a negative number.
        const float disc = std::max(0.0f, b * b - (dc * dc - light.radius * light.radius));
        out.distance = b - std::sqrt(disc);
        out.pdf = 1.0f / (2.0f * kPi * oneMinusCos);
        // The mask is taken along the line to the centre, not along the drawn direction, so it is
        // constant over the sphere. hit_light does the same.
        const float mask = spotMask(light, axis * -1.0f);
        out.radiance = surfaceRadiance(light) * (mask * range_window(out.distance, light.range));
        return mask > 0.0f;
    }
    case BakeLight::Kind::Sun: {
        const Vec3 axis = light.direction * -1.0f;
        out.distance = std::numeric_limits<float>::infinity();
        if (light.isDelta()) {
            out.direction = axis;
            out.pdf = 0.0f;
            out.radiance = light.strength;
            return true;
        }
        const float oneMinusCos = 1.0f - light.cosHalfAngle;
        out.direction = sampleCone(axis, oneMinusCos, u1, u2);
        out.pdf = 1.0f / (2.0f * kPi * oneMinusCos);
        out.radiance = surfaceRadiance(light);
        return true;
    }
    default: {
        if (light.area() <= 0.0f)
            return false;
        float a = u1 - 0.5f, b = u2 - 0.5f;
        if (light.kind == BakeLight::Kind::Disk) {
            // The square root spreads points evenly over the area instead of crowding them at the
            // centre. The radius stays within 0.5 because a and b are fractions of the full sizes.
            const float r = 0.5f * std::sqrt(u1), phi = 2.0f * kPi * u2;
            a = r * std::cos(phi);
            b = r * std::sin(phi);
        }
        const Vec3 q = light.position + light.axisU * (a * light.sizeU) + light.axisV * (b * light.sizeV);
        const Vec3 toLight = q - point;
        const float d = length(toLight);
        if (d <= 0.0f)
            return false;
        out.direction = toLight * (1.0f / d);
        // Area lights emit from one side only, so a point level with or behind the light is
        // refused. This also keeps the divisor of the density above 0.
        const float cosL = -dot(out.direction, light.direction);
        if (cosL <= 0.0f)
            return false;
        out.distance = d;
        // Converts the uniform density 1 / area into solid angle: distance 2, cosine 1 and area 2
        // give a density of 2.
        out.pdf = d * d / (cosL * light.area());
        out.radiance = surfaceRadiance(light) * range_window(d, light.range);
        return true;
    }
    }
}

// The outputs hold a result only when this returns true; `t` may already have been overwritten on
// a miss.
bool hit_light(const BakeLight& light, const Vec3& origin, const Vec3& direction, float tmax, float& t,
    Vec3& radiance, float& pdf)
{
    if (light.isDelta())
        return false;
    switch (light.kind) {
    case BakeLight::Kind::Point:
    case BakeLight::Kind::Spot: {
        const Vec3 toCentre = light.position - origin;
        const float dc = length(toCentre);
        if (dc <= light.radius)
            return false;
        const float b = dot(toCentre, direction);
        const float disc = b * b - (dc * dc - light.radius * light.radius);
        // Refuses a sphere whose centre is not ahead of the ray, or one that the ray's line
        // misses.
        if (b <= 0.0f || disc < 0.0f)
            return false;
        t = b - std::sqrt(disc);
        if (t <= 0.0f || t >= tmax)
            return false;
        const float mask = spotMask(light, toCentre * (-1.0f / dc));
        radiance = surfaceRadiance(light) * (mask * range_window(t, light.range));
        pdf = 1.0f / (2.0f * kPi * sphereOneMinusCos(light.radius, dc));
        return mask > 0.0f;
    }
    case BakeLight::Kind::Sun:
        // Any finite bound means the ray may have met something, so only an infinite `tmax` can
        // reach the sun's disc.
        if (tmax < std::numeric_limits<float>::infinity() || -dot(direction, light.direction) < light.cosHalfAngle)
            return false;
        t = std::numeric_limits<float>::infinity();
        radiance = surfaceRadiance(light);
        pdf = 1.0f / (2.0f * kPi * (1.0f - light.cosHalfAngle));
        return true;
    default: {
        const float cosL = -dot(direction, light.direction);
        if (cosL <= 0.0f)
            return false;
        t = dot(light.position - origin, light.direction) / dot(direction, light.direction);
        if (!(t > 0.0f) || t >= tmax)
            return false;
        const Vec3 q = origin + direction * t - light.position;
        // Dividing by the full sizes puts the edges at -0.5 and 0.5, matching the offsets
        // sample_light draws. The delta test above has already ruled out a size of 0.
        const float a = dot(q, light.axisU) / light.sizeU, b = dot(q, light.axisV) / light.sizeV;
        const bool inside = light.kind == BakeLight::Kind::Disk ? a * a + b * b <= 0.25f
                                                               : std::abs(a) <= 0.5f && std::abs(b) <= 0.5f;
        if (!inside)
            return false;
        radiance = surfaceRadiance(light) * range_window(t, light.range);
        pdf = t * t / (cosL * light.area());
        return true;
    }
    }
}

// Mean strengths of 1, 3 and 0 give probabilities 0.25, 0.75 and 0 and running sums 0.25, 1 and 1.
// When no light has strength both tables stay empty, and empty() must be checked before picking.
LightPicker::LightPicker(const std::vector<BakeLight>& lights)
{
    float total = 0.0f;
    std::vector<float> weights;
    for (const BakeLight& l : lights) {
        const float w = std::max(0.0f, (l.strength[0] + l.strength[1] + l.strength[2]) / 3.0f);
        weights.push_back(w);
        total += w;
    }
    if (!(total > 0.0f))
        return;
    float running = 0.0f;
    for (float w : weights) {
        m_pmf.push_back(w / total);
        running += w / total;
        m_cdf.push_back(running);
    }
    // Rounding can leave the last sum slightly below 1; fixing it at 1 gives every u below 1 an
    // entry.
    m_cdf.back() = 1.0f;
}

size_t LightPicker::pick(float u, float& probability) const
{
    // Finds the first running sum strictly above u, so with sums 0.25 and 1 a u of exactly 0.25
    // picks index 1.
    size_t i = size_t(std::upper_bound(m_cdf.begin(), m_cdf.end(), u) - m_cdf.begin());
    i = std::min(i, m_cdf.size() - 1);
    // If the last light has zero weight, the sum forced to 1 can leave it a sliver of the range;
    // stepping back avoids returning a probability of 0.
    while (m_pmf[i] <= 0.0f && i > 0)
        --i;
    probability = m_pmf[i];
    return i;
}

} // namespace Solvarin::Baker
