#pragma once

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

/// Whether the triangle (texel coordinates, xy pairs) and texel square [x, x+1] x [y, y+1] overlap by
/// separating axes (x, y and the three edge normals), with a tolerance of 1e-6 so touching counts.
bool triangle_overlaps_texel(const float corners[6], int32_t x, int32_t y);

/// Rasterises `atlasUVs` (six floats per triangle, 0..1 atlas space) into a width x height atlas: centre
/// ownership, ties to the earlier triangle, one rescued texel for a triangle that owns none, then the
/// classification of those still without a texel.
AtlasRaster rasterize_atlas(const std::vector<float>& atlasUVs, int32_t width, int32_t height);

} // namespace Solvarin::Baker
