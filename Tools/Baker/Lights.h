#pragma once

#include "Baker/ContractLights.h"
#include "Baker/IntegratorMath.h"

#include <vector>

namespace Solvarin::Baker {

/// One admitted, enabled light as the integrator sees it: analytic, with its strength already in the
/// renderer's units (colour times `cycles_light_strength`).
struct BakeLight {
    enum class Kind { Point, Spot, Sun, Rect, Disk };
    Kind kind = Kind::Point;
    Vec3 position {};
    /// Unit direction the light faces (area lights emit towards it; the sun shines along it).
    Vec3 direction {0.0f, 0.0f, -1.0f};
    /// In-plane axes of an area light.
    Vec3 axisU {1.0f, 0.0f, 0.0f}, axisV {0.0f, 1.0f, 0.0f};
    Vec3 strength {};
    float range = 0.0f;
    float radius = 0.0f;
    float sizeU = 0.0f, sizeV = 0.0f;
    /// Sun: cosine of the half angle of its disc.
    float cosHalfAngle = 1.0f;
    /// Spot: cosine of the half cone angle and the width of its smooth edge in cosine.
    float spotCos = -1.0f, spotSmooth = 0.0f;
    bool castShadow = true;
    bool normalize = true;

    bool isDelta() const;
    float area() const;
};

/// The range window of every light but the sun: (max(1 - (d / range)^4, 0))^2; a range of 0 leaves the light
/// unwindowed, as a division by zero does in the light's own shader.
float range_window(float distance, float range);

/// The integrator's lights: the admitted ones whose intensity is above 0, with their local frames.
std::vector<BakeLight> bake_lights(const std::vector<AdmittedLight>& admitted);

/// One next-event draw toward a light.
struct LightSample {
    Vec3 direction {};
    float distance = 0.0f;
    /// Incident radiance (windowed), or for a delta light the irradiance at normal incidence.
    Vec3 radiance {};
    /// Solid-angle density of `direction`; 0 for a delta light.
    float pdf = 0.0f;
};

/// Draws a direction from `point` toward `light` (sphere cap for point and spot, cone for the sun, area for
/// rect and disk); false when the light cannot reach the point.
bool sample_light(const BakeLight& light, const Vec3& point, float u1, float u2, LightSample& out);

/// What a bounce ray sees of a light that can be hit: its radiance and the density `sample_light` would have
/// given that direction. `tmax` bounds the search (infinite for an escaped ray, which is the only way to
/// meet the sun).
bool hit_light(const BakeLight& light, const Vec3& origin, const Vec3& direction, float tmax, float& t,
    Vec3& radiance, float& pdf);

/// Chooses lights in proportion to their strength.
class LightPicker {
public:
    explicit LightPicker(const std::vector<BakeLight>& lights);
    bool empty() const { return m_cdf.empty(); }
    /// Index of the light chosen by `u`, with its probability.
    size_t pick(float u, float& probability) const;
    float probability(size_t index) const { return m_pmf[index]; }

private:
    std::vector<float> m_cdf;
    std::vector<float> m_pmf;
};

} // namespace Solvarin::Baker
