/*
 * Gives each atlas texel to at most one UV triangle and gathers per-triangle coverage figures. The
 * main pass takes triangles in index order and lets a smaller claim distance displace the current
 * owner; a second pass offers free texels to triangles left with none, and a third classifies
 * those still empty. The passes communicate through the texel array and triangleTexelCount, which
 * take updates together, so they must run in this order.
 */
#include "Baker/RasterAtlas.h"

#include <algorithm>
#include <cmath>

namespace Solvarin::Baker {

namespace {

// Compared with |D|, which is twice the area, in setUp, but with the perimeter and the plain area
// in rasterize_atlas.
constexpr float kDegenerate = 1.1920929e-7f;
constexpr float kMicroInradius = 0.70710677f;
constexpr size_t kMaxExamples = 64;

struct Range {
    int32_t x0, x1, y0, y1;
    bool empty() const { return x0 > x1 || y0 > y1; }
};

// Inclusive texel bounds of the triangle's box. Clamping to -1 and to the limit, not to the valid
// range, keeps outside triangles empty: with width 4, minX = 5.2 gives x0 = 4 and x1 = 3, and maxX
// = -2.5 gives x1 = -1.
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

// The per-triangle constants of the claim step.
struct Setup {
    float c[6];
    float D;
    float dudx, dudy, dvdx, dvdy;
};

// The clamped, normalised weights at the texel centre and the claim distance; false when the sum is not
// positive.
[[gnu::always_inline]] inline bool claim(const Setup& s, int32_t x, int32_t y, float& n0, float& n1, float& d)
{
    const float x0 = s.c[0], y0 = s.c[1], x1 = s.c[2], y1 = s.c[3], x2 = s.c[4], y2 = s.c[5];
    const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
    // Dividing by the signed D cancels the winding, so inside weights are positive for clockwise
    // and counter-clockwise triangles alike.
    const float b0 = ((y1 - y2) * (cx - x2) + (x2 - x1) * (cy - y2)) / s.D;
    const float b1 = ((y2 - y0) * (cx - x2) + (x0 - x2) * (cy - y2)) / s.D;
    const float b2 = 1.0f - b0 - b1;
    // Clamping and renormalising moves an outside centre onto the triangle's border, though not
    // always to the nearest point: weights (1.2, -0.1, -0.1) become (1, 0, 0), the first corner.
    const float c0 = std::max(b0, 0.0f), c1 = std::max(b1, 0.0f), c2 = std::max(b2, 0.0f);
    const float sum = c0 + c1 + c2;
    if (!(sum > 0.0f))
        return false;
    n0 = c0 / sum;
    n1 = c1 / sum;
    const float n2 = c2 / sum;
    const float px = n0 * x0 + n1 * x1 + n2 * x2, py = n0 * y0 + n1 * y1 + n2 * y2;
    const bool inside = b0 >= 0.0f && b1 >= 0.0f && b2 >= 0.0f;
    // The added 1 ranks a triangle that merely touches the texel behind one that contains its
    // centre: a point 0.3 texels away scores 1.09, a contained centre about 0.
    d = (px - cx) * (px - cx) + (py - cy) * (py - cy) + (inside ? 0.0f : 1.0f);
    return true;
}

[[gnu::always_inline]] inline void take(AtlasRaster& r, const Setup& s, int32_t t, int32_t x, int32_t y, float n0, float n1, float d)
{
    TexelSample& texel = r.texels[size_t(y) * size_t(r.width) + size_t(x)];
    // A displaced owner gives its count back, so the counts add up to coveredTexels, and a
    // triangle that loses its last texel becomes eligible for the rescue pass.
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

// Corners in texel units, D and the derivatives of triangle t; false for a degenerate triangle.
bool setUp(const std::vector<float>& atlasUVs, size_t t, int32_t width, int32_t height, Setup& s)
{
    for (int k = 0; k < 3; ++k) {
        s.c[2 * k] = atlasUVs[6 * t + 2 * size_t(k)] * float(width);
        s.c[2 * k + 1] = atlasUVs[6 * t + 2 * size_t(k) + 1] * float(height);
    }
    const float x0 = s.c[0], y0 = s.c[1], x1 = s.c[2], y1 = s.c[3], x2 = s.c[4], y2 = s.c[5];
    // Twice the signed area. It is written before the degenerate test because rasterize_atlas
    // reads it even when this returns false. Corners (0,0), (4,0), (0,4) give D = 16.
    s.D = (y1 - y2) * (x0 - x2) + (x2 - x1) * (y0 - y2);
    // The negated comparison also turns away a NaN from bad UVs.
    if (!(std::fabs(s.D) > kDegenerate))
        return false;
    // Change of the first two weights per texel step. In the example above dudx = -4 / 16 = -0.25,
    // so one texel to the right costs the first corner a quarter of its weight.
    s.dudx = (y1 - y2) / s.D;
    s.dudy = (x2 - x1) / s.D;
    s.dvdx = (y2 - y0) / s.D;
    s.dvdy = (x0 - x2) / s.D;
    return true;
}

float edgeLength(float dx, float dy)
{
    return std::sqrt(dx * dx + dy * dy);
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

    for (size_t t = 0; t < T; ++t) {
        Setup s;
        const bool usable = setUp(atlasUVs, t, r.width, r.height, s);
        const float x0 = s.c[0], y0 = s.c[1], x1 = s.c[2], y1 = s.c[3], x2 = s.c[4], y2 = s.c[5];
        r.triangleArea[t] = std::fabs(s.D) * 0.5f;
        const float P = edgeLength(x1 - x0, y1 - y0) + edgeLength(x2 - x1, y2 - y1) + edgeLength(x0 - x2, y0 - y2);
        // Inradius as twice the area over the perimeter, in texels: area 8 and perimeter 13.66
        // give about 1.17.
        r.triangleInradius[t] = P > kDegenerate ? 2.0f * r.triangleArea[t] / P : 0.0f;
        if (!usable) {
            ++r.degenerateUVTriangles;
            continue;
        }
        const Range range = texelRange(s.c, r.width, r.height);
        if (range.empty())
            continue;
        const TexelOverlap overlap(s.c);
        for (int32_t y = range.y0; y <= range.y1; ++y) {
            TexelSample* row = r.texels.data() + size_t(y) * size_t(r.width);
            for (int32_t x = range.x0; x <= range.x1; ++x) {
                // A claim distance is never below 0, so an owner at 0 keeps its texel whatever this one's is.
                if ((row[x].primitive >= 0 && row[x].score <= 0.0f) || !overlap.overlaps(x, y))
                    continue;
                float n0, n1, d;
                if (!claim(s, x, y, n0, n1, d))
                    continue;
                // The strict comparison leaves a tie with the earlier triangle, so the result
                // depends on triangle order.
                if (row[x].primitive < 0 || d < row[x].score)
                    take(r, s, int32_t(t), x, y, n0, n1, d);
            }
        }
    }

    // Rescue: a triangle that owns nothing takes the first free texel it touches, never an owned one.
    for (size_t t = 0; t < T; ++t) {
        Setup s;
        if (r.triangleTexelCount[t] != 0 || !setUp(atlasUVs, t, r.width, r.height, s))
            continue;
        // An empty range needs no test here, since the loops below then never run.
        const Range range = texelRange(s.c, r.width, r.height);
        const TexelOverlap overlap(s.c);
        bool taken = false;
        for (int32_t y = range.y0; y <= range.y1 && !taken; ++y) {
            for (int32_t x = range.x0; x <= range.x1 && !taken; ++x) {
                if (r.texels[size_t(y) * size_t(r.width) + size_t(x)].primitive >= 0 || !overlap.overlaps(x, y))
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
        // Degenerate triangles were counted in the first pass and are left out here; triangles
        // lying wholly outside the atlas are not.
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
