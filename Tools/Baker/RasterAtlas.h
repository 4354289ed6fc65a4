#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace Solvarin::Baker {

/// What one atlas texel samples: its owning UV triangle and the point on it.
struct TexelSample {
    /// Owning triangle; -1 for none.
    int32_t primitive = -1;
    /// Barycentric weights of the owner's first and second corner.
    float u = 0.0f, v = 0.0f;
    float dudx = 0.0f, dudy = 0.0f, dvdx = 0.0f, dvdy = 0.0f;
    /// The texel index, y * width + x, for an owned texel.
    int32_t seed = 0;
    /// The owner's claim distance.
    float score = std::numeric_limits<float>::infinity();
};

/// Texel ownership of one atlas and the coverage statistics of its triangles.
struct AtlasRaster {
    int32_t width = 0;
    int32_t height = 0;
    /// Row-major, index y * width + x.
    std::vector<TexelSample> texels;
    std::vector<uint32_t> triangleTexelCount;
    std::vector<float> triangleArea;
    std::vector<float> triangleInradius;
    uint64_t coveredTexels = 0;
    uint64_t zeroSampleTriangles = 0;
    uint64_t coalescedMicroTriangles = 0;
    float largestZeroSampleTriangleArea = 0.0f;
    /// The first zero-sample triangles, at most 64.
    std::vector<int32_t> zeroSampleExamples;
    uint64_t degenerateUVTriangles = 0;
};

/// The separating-axis test of one triangle (texel coordinates, xy pairs) against texel squares
/// [x, x+1] x [y, y+1]: the x and y axes and the three edge normals, with a tolerance of 1e-6 so that
/// touching counts. The triangle's own extents are worked out once; each square is projected as written,
/// corner by corner, so every texel gets the same answer as a test from scratch.
struct TexelOverlap {
    explicit TexelOverlap(const float c[6])
    {
        minX = std::min({c[0], c[2], c[4]});
        maxX = std::max({c[0], c[2], c[4]});
        minY = std::min({c[1], c[3], c[5]});
        maxY = std::max({c[1], c[3], c[5]});
        for (int e = 0; e < 3; ++e) {
            const float ax = c[2 * e], ay = c[2 * e + 1], bx = c[(2 * e + 2) % 6], by = c[(2 * e + 3) % 6];
            ex[e] = bx - ax;
            ey[e] = by - ay;
            const float t0 = ex[e] * c[1] - ey[e] * c[0], t1 = ex[e] * c[3] - ey[e] * c[2],
                        t2 = ex[e] * c[5] - ey[e] * c[4];
            triMin[e] = std::min({t0, t1, t2});
            triMax[e] = std::max({t0, t1, t2});
        }
    }

    static bool axis(float triLo, float triHi, float squareLo, float squareHi)
    {
        return triHi >= squareLo - 1e-6f && squareHi >= triLo - 1e-6f;
    }

    bool overlaps(int32_t x, int32_t y) const
    {
        const float sx0 = float(x), sx1 = float(x) + 1.0f, sy0 = float(y), sy1 = float(y) + 1.0f;
        if (!axis(minX, maxX, sx0, sx1) || !axis(minY, maxY, sy0, sy1))
            return false;
        for (int e = 0; e < 3; ++e) {
            const float py0 = ex[e] * sy0, py1 = ex[e] * sy1, px0 = ey[e] * sx0, px1 = ey[e] * sx1;
            const float q0 = py0 - px0, q1 = py0 - px1, q2 = py1 - px0, q3 = py1 - px1;
            if (!axis(triMin[e], triMax[e], std::min({q0, q1, q2, q3}), std::max({q0, q1, q2, q3})))
                return false;
        }
        return true;
    }

    float minX, maxX, minY, maxY;
    float ex[3], ey[3], triMin[3], triMax[3];
};

/// `TexelOverlap` of the triangle `corners` against texel (x, y).
inline bool triangle_overlaps_texel(const float corners[6], int32_t x, int32_t y)
{
    return TexelOverlap(corners).overlaps(x, y);
}

/// Rasterises `atlasUVs` (six floats per triangle, 0..1 atlas space) into a width x height atlas: centre
/// ownership, ties to the earlier triangle, one rescued texel for a triangle that owns none, then the
/// classification of those still without a texel.
AtlasRaster rasterize_atlas(const std::vector<float>& atlasUVs, int32_t width, int32_t height);

} // namespace Solvarin::Baker
