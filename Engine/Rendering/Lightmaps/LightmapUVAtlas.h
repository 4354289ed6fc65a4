#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Solvarin {

class Mesh;

/// Largest lightmap page edge the generator and the static-lighting layout
/// accept; anything above is refused before memory is reserved for it.
inline constexpr uint32_t kMaxLightmapAtlasResolution = 16384;

/// What `GenerateLightmapUVAtlas` is asked for.
struct LightmapUVAtlasOptions {
    /// Page edge in texels; below 32 counts as 32.
    uint32_t resolution = 1024;
    /// Texels left between charts.
    uint32_t padding = 2;
    /// Cut charts along the mesh's uv0 and keep their shape.
    bool useSourceUVs = false;
    /// Charts start and end on 4 x 4 texel blocks.
    bool blockAlign = false;
    /// Try every shelf position for each chart instead of the first that fits.
    bool bruteForce = false;
    /// Texels per world unit; 0 or less: the largest density that fits one page.
    float texelsPerUnit = 0.0f;
    /// With an explicit density, accept a result on more than one page.
    bool allowMultiplePages = false;
};

/// One page's triangles in the generated mesh's index list.
struct LightmapUVAtlasPageSection {
    uint32_t page = 0;
    uint32_t indexStart = 0;
    uint32_t indexCount = 0;
    bool operator==(const LightmapUVAtlasPageSection&) const = default;
};

/// What `GenerateLightmapUVAtlas` returns. A copyable value; counts start at 0.
struct LightmapUVAtlasResult {
    /// The new mesh (uv1 packed, split along chart seams); null on failure.
    std::shared_ptr<Mesh> mesh;
    uint32_t chartCount = 0;
    uint32_t atlasWidth = 0;
    uint32_t atlasHeight = 0;
    uint32_t pageCount = 0;
    /// Density used, texels per world unit.
    float texelsPerUnit = 0.0f;
    /// Mean share of each page covered by chart triangles (0 to 1).
    float utilization = 0.0f;
    uint32_t sourceTriangleCount = 0;
    uint32_t validTriangleCount = 0;
    uint32_t degenerateTriangleCount = 0;
    uint32_t duplicateTriangleCount = 0;
    /// Charts of exactly one triangle.
    uint32_t singleTriangleChartCount = 0;
    /// Charts below one square texel.
    uint32_t tinyChartCount = 0;
    uint32_t minChartFaces = 0;
    /// Element n / 2 of the sorted per-chart triangle counts.
    uint32_t medianChartFaces = 0;
    uint32_t maxChartFaces = 0;
    /// Smallest chart area in square texels; +infinity without charts.
    float minChartArea = std::numeric_limits<float>::infinity();
    /// Summed chart area in square texels.
    float totalChartArea = 0.0f;
    /// One entry per page that received triangles, in page order.
    std::vector<LightmapUVAtlasPageSection> pageSections;
    /// Empty on success, else the reason.
    std::string error;
};

/// Cuts the mesh into lightmap charts and packs them into square pages:
/// returns a new mesh whose uv1 holds the packed coordinates, its indices and
/// submeshes regrouped page by page, and statistics. The source mesh is only
/// read. Never throws; failures come back with a null mesh and `error` set.
/// Any thread; generations are serialised by `XAtlasMutex()`. Identical input
/// gives identical output.
LightmapUVAtlasResult GenerateLightmapUVAtlas(const std::shared_ptr<Mesh>& mesh,
    const LightmapUVAtlasOptions& options);

/// What `MeasureLightmapUVAtlas` keeps of a generation to build its mesh later. Opaque.
struct LightmapUVAtlasDraft;

/// A generation without its mesh: the statistics `GenerateLightmapUVAtlas` gives for the same input
/// (`mesh` null, `error` set on failure), the share of the unit square its uv1 triangles cover (summed
/// over the output triangles in order, clamped to [0, 1]), and the charts and packing for building it.
struct LightmapUVAtlasMeasurement {
    LightmapUVAtlasResult result;
    double coverage = 0.0;
    /// Null when the mesh was refused before its charts were cut.
    std::shared_ptr<const LightmapUVAtlasDraft> draft;
};

/// Measures a generation without building its mesh: for searches that try several options and keep
/// one. Same threading and determinism as `GenerateLightmapUVAtlas`. With `sameCharts`, an earlier
/// measurement of this mesh with the same `useSourceUVs`, its charts are taken without reading the
/// mesh again: the caller guarantees the mesh has not changed since.
LightmapUVAtlasMeasurement MeasureLightmapUVAtlas(const std::shared_ptr<Mesh>& mesh,
    const LightmapUVAtlasOptions& options, const LightmapUVAtlasMeasurement* sameCharts = nullptr);

/// What `GenerateLightmapUVAtlas` returns for the measured mesh and options, from the measured charts
/// and packing; a mesh changed since the measurement is generated afresh.
LightmapUVAtlasResult BuildMeasuredLightmapUVAtlas(const LightmapUVAtlasMeasurement& measurement);

/// The process-wide mutex held while charts are generated and packed.
std::mutex& XAtlasMutex();

} // namespace Solvarin
