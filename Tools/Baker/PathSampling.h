#pragma once

// What the lightmap and panorama tracers share at each path vertex: ray recording for the trace benchmark,
// the surface a ray meets with Russian roulette, next-event estimation toward one light and the bounce ray's
// light hits, both weighted by the power heuristic.

#include "Baker/Integrator.h"
#include "Baker/IntegratorMath.h"
#include "Baker/Lights.h"
#include "Baker/SceneTrace.h"
#include "Baker/SurfaceInputs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace Solvarin::Baker {

inline constexpr float kPathInfinity = std::numeric_limits<float>::infinity();

inline uint64_t mixSeed(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

inline float powerHeuristic(float a, float b)
{
    const float a2 = a * a, b2 = b * b;
    return a2 + b2 > 0.0f ? a2 / (a2 + b2) : 0.0f;
}

inline TraceRay makeTraceRay(const Vec3& origin, const Vec3& direction, float tnear, float tfar, float alpha)
{
    TraceRay ray;
    for (size_t k = 0; k < 3; ++k) {
        ray.org[k] = origin[k];
        ray.dir[k] = direction[k];
    }
    ray.tnear = tnear;
    ray.tfar = tfar;
    ray.alpha = alpha;
    return ray;
}

// Lifts a point off its surface along the geometric normal, by an amount that grows with its distance from
// the origin so float rounding cannot put it back under the surface.
inline Vec3 surfaceOffset(const Vec3& p, const Vec3& ng)
{
    const float scale = std::max({1.0f, std::abs(p[0]), std::abs(p[1]), std::abs(p[2])});
    return p + ng * (1e-4f * scale);
}

/// A surface a path goes on from: its shading inputs as a BSDF and both normals turned toward the incoming
/// ray, the shading normal bent by the material's normal map.
struct PathSurface {
    Vec3 position {};
    Vec3 geometricNormal {};
    Vec3 shadingNormal {};
    Bsdf bsdf;
};

class PathVertexSampler {
public:
    PathVertexSampler(
        const BakeTraceScene& trace, const std::vector<BakeLight>& lights, std::vector<RecordedRay>* record)
        : m_trace(trace), m_lights(lights), m_picker(lights), m_record(record)
    {
    }

    bool hasLights() const { return !m_picker.empty(); }

    TraceHit intersect(const TraceRay& ray) const
    {
        if (m_record)
            m_record->push_back({ray, false});
        return m_trace.intersect(ray);
    }

    bool occluded(const TraceRay& ray) const
    {
        if (m_record)
            m_record->push_back({ray, true});
        return m_trace.occluded(ray);
    }

    // The surface `hit` meets as the path's `bounce`-th surface (1 for the first), seen from `wo`. `emitted`
    // gets its emission weighted by `beta`. False when the path ends there: past `maxBounces`, or by Russian
    // roulette from the third surface on, which otherwise scales `beta` up by the survival chance; else
    // `surface` is where the path goes on.
    bool meetSurface(Pcg32& rng, const TraceHit& hit, const Vec3& wo, int bounce, int maxBounces, Vec3& beta,
        Vec3& emitted, PathSurface& surface) const
    {
        const BakeTraceScene::Point q = m_trace.point(hit.geometry, hit.primitive, hit.u, hit.v);
        const SurfaceMaterial& material = m_trace.material(q.material);
        const SurfacePoint inputs = material.at(q.uv);
        emitted = mul(beta, inputs.emission);
        if (bounce > maxBounces)
            return false;
        if (bounce >= 3) {
            const float keep = std::min(std::max({beta[0], beta[1], beta[2]}), 0.95f);
            if (!(rng.uniform() < keep))
                return false;
            beta = beta * (1.0f / keep);
        }
        surface.position = fromArray(q.position);
        Vec3 ng = fromArray(q.geometricNormal);
        if (dot(ng, wo) < 0.0f)
            ng = ng * -1.0f;
        float bent[3];
        material.shadingNormal(q.uv, q.shadingNormal, q.tangent, q.bitangentSign, bent);
        Vec3 n = fromArray(bent);
        if (dot(n, ng) < 0.0f)
            n = n * -1.0f;
        surface.geometricNormal = ng;
        surface.shadingNormal = n;
        surface.bsdf = Bsdf::principled(inputs);
        return true;
    }

    // One light chosen in proportion to its strength, sampled toward `origin` and shadow-tested.
    Vec3 nextEvent(Pcg32& rng, const Bsdf& bsdf, const Frame& frame, const Vec3& woLocal, const Vec3& origin,
        const Vec3& ng, const Vec3& beta) const
    {
        const float pick = rng.uniform(), u1 = rng.uniform(), u2 = rng.uniform(), alpha = rng.uniform();
        float chance = 0.0f;
        const size_t index = m_picker.pick(pick, chance);
        const BakeLight& light = m_lights[index];
        LightSample ls;
        if (!sample_light(light, origin, u1, u2, ls) || dot(ls.direction, ng) <= 0.0f)
            return {};
        const Vec3 wiLocal = frame.toLocal(ls.direction);
        float bsdfPdf = 0.0f;
        const Vec3 f = bsdf.eval(woLocal.data(), wiLocal.data(), bsdfPdf);
        if (f[0] <= 0.0f && f[1] <= 0.0f && f[2] <= 0.0f)
            return {};
        if (light.castShadow) {
            const float tfar = std::isinf(ls.distance) ? kPathInfinity : ls.distance * (1.0f - 1e-4f);
            if (occluded(makeTraceRay(origin, ls.direction, 0.0f, tfar, alpha)))
                return {};
        }
        const Vec3 contribution = mul(mul(beta, f), ls.radiance);
        if (light.isDelta())
            return contribution * (1.0f / chance);
        const float lightPdf = chance * ls.pdf;
        return contribution * (powerHeuristic(lightPdf, bsdfPdf) / lightPdf);
    }

    // Draws the bounce direction `wi` from the surface's BSDF and scales `beta` by its weight; false when the
    // path ends there (no sample, no density, or a direction under the geometric surface).
    static bool sampleBounce(
        Pcg32& rng, const Bsdf& bsdf, const Frame& frame, const Vec3& woLocal, const Vec3& ng, Vec3& beta,
        Vec3& wi, float& pdf)
    {
        const float u1 = rng.uniform(), u2 = rng.uniform(), u3 = rng.uniform();
        float wiLocal[3];
        if (!bsdf.sample(woLocal.data(), u1, u2, u3, wiLocal))
            return false;
        pdf = 0.0f;
        const Vec3 f = bsdf.eval(woLocal.data(), wiLocal, pdf);
        wi = frame.toWorld(fromArray(wiLocal));
        if (!(pdf > 0.0f) || dot(wi, ng) <= 0.0f)
            return false;
        beta = mul(beta, f * (1.0f / pdf));
        return true;
    }

    // The lights a bounce ray from `origin` along `wi` (drawn with `pdf`) meets before `hit`.
    Vec3 bounceLightHits(const Vec3& origin, const Vec3& wi, const TraceHit& hit, float pdf, const Vec3& beta) const
    {
        Vec3 radiance {};
        const float tmax = hit.hit ? hit.t : kPathInfinity;
        for (size_t i = 0; i < m_lights.size(); ++i) {
            float t = 0.0f, lightPdf = 0.0f;
            Vec3 le {};
            // A light that casts no shadow is seen through geometry, as its next-event rays are.
            const float reach = m_lights[i].castShadow ? tmax : kPathInfinity;
            if (hit_light(m_lights[i], origin, wi, reach, t, le, lightPdf))
                radiance = radiance + mul(beta, le) * powerHeuristic(pdf, m_picker.probability(i) * lightPdf);
        }
        return radiance;
    }

private:
    const BakeTraceScene& m_trace;
    const std::vector<BakeLight>& m_lights;
    LightPicker m_picker;
    std::vector<RecordedRay>* m_record;
};

} // namespace Solvarin::Baker
