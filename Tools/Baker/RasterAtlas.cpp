#include "Baker/RasterAtlas.h"

#include <algorithm>
#include <cmath>

namespace Solvarin::Baker {

namespace {

constexpr float kDegenerate = 1.1920929e-7f;
constexpr float kMicroInradius = 0.70710677f;
constexpr size_t kMaxExamples = 64;

struct Range {
    int32_t x0, x1, y0, y1;
    bool empty() const { return x0 > x1 || y0 > y1; }
};

Range texelRange(const float c[6], int32_t width, int32_t height)
{
    const float minX = std::min({c[0], c[2], c[4]}), maxX = std::max({c[0], c[2], c[4]});
    const float minY = std::min({c[1], c[3], c[5]}), maxY = std::max({c[1], c[3], c[5]});
    // Clamp in float before converting, so corners far outside the atlas cannot overflow an int.
    auto lo = [](float v, int32_t limit) { return int32_t(std::clamp(std::floor(v), -1.0f, float(limit))); };
    Range r;
    r.x0 = std::max(0, lo(minX, width));
    r.x1 = std::min(width - 1, lo(maxX, width));
    r.y0 = std::max(0, lo(minY, height));
    r.y1 = std::min(height - 1, lo(maxY, height));
    return r;
}

bool overlapsOnAxis(float triMin, float triMax, float squareMin, float squareMax)
{
    return triMax >= squareMin - 1e-6f && squareMax >= triMin - 1e-6f;
}

// The per-triangle constants of the claim step.
struct Setup {
    float c[6];
    float D;
    float dudx, dudy, dvdx, dvdy;
};

// The clamped, normalised weights at the texel centre and the claim distance; false when the sum is not
// positive.
bool claim(const Setup& s, int32_t x, int32_t y, float& n0, float& n1, float& d)
{
    const float x0 = s.c[0], y0 = s.c[1], x1 = s.c[2], y1 = s.c[3], x2 = s.c[4], y2 = s.c[5];
    const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
    const float b0 = ((y1 - y2) * (cx - x2) + (x2 - x1) * (cy - y2)) / s.D;
    const float b1 = ((y2 - y0) * (cx - x2) + (x0 - x2) * (cy - y2)) / s.D;
    const float b2 = 1.0f - b0 - b1;
    const float c0 = std::max(b0, 0.0f), c1 = std::max(b1, 0.0f), c2 = std::max(b2, 0.0f);
    const float sum = c0 + c1 + c2;
    if (!(sum > 0.0f))
        return false;
    n0 = c0 / sum;
    n1 = c1 / sum;
    const float n2 = c2 / sum;
    const float px = n0 * x0 + n1 * x1 + n2 * x2, py = n0 * y0 + n1 * y1 + n2 * y2;
    const bool inside = b0 >= 0.0f && b1 >= 0.0f && b2 >= 0.0f;
    d = (px - cx) * (px - cx) + (py - cy) * (py - cy) + (inside ? 0.0f : 1.0f);
    return true;
}

void take(AtlasRaster& r, const Setup& s, int32_t t, int32_t x, int32_t y, float n0, float n1, float d)
{
    TexelSample& texel = r.texels[size_t(y) * size_t(r.width) + size_t(x)];
    if (texel.primitive < 0)
        ++r.coveredTexels;
    else
        --r.triangleTexelCount[size_t(texel.primitive)];
    texel.primitive = t;
    texel.u = n0;
    texel.v = n1;
    texel.dudx = s.dudx;
    texel.dudy = s.dudy;
    texel.dvdx = s.dvdx;
    texel.dvdy = s.dvdy;
    texel.seed = y * r.width + x;
    texel.score = d;
    ++r.triangleTexelCount[size_t(t)];
}

} // namespace

bool triangle_overlaps_texel(const float c[6], int32_t x, int32_t y)
{
    const float sx0 = float(x), sx1 = float(x) + 1.0f, sy0 = float(y), sy1 = float(y) + 1.0f;
    if (!overlapsOnAxis(std::min({c[0], c[2], c[4]}), std::max({c[0], c[2], c[4]}), sx0, sx1))
        return false;
    if (!overlapsOnAxis(std::min({c[1], c[3], c[5]}), std::max({c[1], c[3], c[5]}), sy0, sy1))
        return false;
    for (int e = 0; e < 3; ++e) {
        const float ax = c[2 * e], ay = c[2 * e + 1];
        const float bx = c[(2 * e + 2) % 6], by = c[(2 * e + 3) % 6];
        auto project = [&](float px, float py) { return (bx - ax) * py - (by - ay) * px; };
        const float t0 = project(c[0], c[1]), t1 = project(c[2], c[3]), t2 = project(c[4], c[5]);
        const float q0 = project(sx0, sy0), q1 = project(sx1, sy0), q2 = project(sx0, sy1), q3 = project(sx1, sy1);
        if (!overlapsOnAxis(std::min({t0, t1, t2}), std::max({t0, t1, t2}), std::min({q0, q1, q2, q3}),
                std::max({q0, q1, q2, q3})))
            return false;
    }
    return true;
}

AtlasRaster rasterize_atlas(const std::vector<float>& atlasUVs, int32_t width, int32_t height)
{
    AtlasRaster r;
    r.width = std::max(0, width);
    r.height = std::max(0, height);
    r.texels.assign(size_t(r.width) * size_t(r.height), TexelSample());
    const size_t T = atlasUVs.size() / 6;
    r.triangleTexelCount.assign(T, 0);
    r.triangleArea.assign(T, 0.0f);
    r.triangleInradius.assign(T, 0.0f);
    std::vector<Setup> setups(T);
    std::vector<uint8_t> degenerate(T, 0);

    for (size_t t = 0; t < T; ++t) {
        Setup& s = setups[t];
        for (int k = 0; k < 3; ++k) {
            s.c[2 * k] = atlasUVs[6 * t + 2 * k] * float(r.width);
            s.c[2 * k + 1] = atlasUVs[6 * t + 2 * k + 1] * float(r.height);
        }
        const float x0 = s.c[0], y0 = s.c[1], x1 = s.c[2], y1 = s.c[3], x2 = s.c[4], y2 = s.c[5];
        s.D = (y1 - y2) * (x0 - x2) + (x2 - x1) * (y0 - y2);
        r.triangleArea[t] = std::fabs(s.D) * 0.5f;
        const float P = std::hypot(x1 - x0, y1 - y0) + std::hypot(x2 - x1, y2 - y1) + std::hypot(x0 - x2, y0 - y2);
        r.triangleInradius[t] = P > kDegenerate ? 2.0f * r.triangleArea[t] / P : 0.0f;
        if (!(std::fabs(s.D) > kDegenerate)) {
            ++r.degenerateUVTriangles;
            degenerate[t] = 1;
            continue;
        }
        s.dudx = (y1 - y2) / s.D;
        s.dudy = (x2 - x1) / s.D;
        s.dvdx = (y2 - y0) / s.D;
        s.dvdy = (x0 - x2) / s.D;
        const Range range = texelRange(s.c, r.width, r.height);
        if (range.empty())
            continue;
        for (int32_t y = range.y0; y <= range.y1; ++y) {
            for (int32_t x = range.x0; x <= range.x1; ++x) {
                if (!triangle_overlaps_texel(s.c, x, y))
                    continue;
                float n0, n1, d;
                if (!claim(s, x, y, n0, n1, d))
                    continue;
                const TexelSample& texel = r.texels[size_t(y) * size_t(r.width) + size_t(x)];
                if (texel.primitive < 0 || d < texel.score)
                    take(r, s, int32_t(t), x, y, n0, n1, d);
            }
        }
    }

    // Rescue: a triangle that owns nothing takes the first free texel it touches, never an owned one.
    for (size_t t = 0; t < T; ++t) {
        if (r.triangleTexelCount[t] != 0 || degenerate[t])
            continue;
        const Setup& s = setups[t];
        const Range range = texelRange(s.c, r.width, r.height);
        bool taken = false;
        for (int32_t y = range.y0; y <= range.y1 && !taken; ++y) {
            for (int32_t x = range.x0; x <= range.x1 && !taken; ++x) {
                if (r.texels[size_t(y) * size_t(r.width) + size_t(x)].primitive >= 0
                    || !triangle_overlaps_texel(s.c, x, y))
                    continue;
                float n0, n1, d;
                if (!claim(s, x, y, n0, n1, d))
                    continue;
                take(r, s, int32_t(t), x, y, n0, n1, d);
                taken = true;
            }
        }
    }

    for (size_t t = 0; t < T; ++t) {
        if (r.triangleTexelCount[t] != 0 || !(r.triangleArea[t] > kDegenerate))
            continue;
        r.largestZeroSampleTriangleArea = std::max(r.largestZeroSampleTriangleArea, r.triangleArea[t]);
        if (r.triangleInradius[t] < kMicroInradius) {
            ++r.coalescedMicroTriangles;
        } else {
            ++r.zeroSampleTriangles;
            if (r.zeroSampleExamples.size() < kMaxExamples)
                r.zeroSampleExamples.push_back(int32_t(t));
        }
    }
    return r;
}

} // namespace Solvarin::Baker
