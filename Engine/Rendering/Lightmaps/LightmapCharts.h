#pragma once

// Internal to the lightmap UV atlas generator: cutting a cleaned triangle list
// into flat charts and packing the charts into square pages. Pure functions on
// local data; deterministic for identical input. Not installed.

#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"

#include <cstdint>
#include <vector>

namespace Solvarin::LightmapCharts {

/// Geometry handed to the chart generator. Positions and normals are per
/// vertex; `indices` holds the kept triangles only.
struct ChartInput {
    const std::vector<Math::Vector3>* positions = nullptr;
    /// Unit normals.
    const std::vector<Math::Vector3>* normals = nullptr;
    /// Optional: charts follow and keep these coordinates where they are usable.
    const std::vector<Math::Vector2>* uvHint = nullptr;
    const std::vector<uint32_t>* indices = nullptr;
};

/// One chart: a set of triangles flattened without overlap, counter-clockwise,
/// rotated to its smallest bounding rectangle, with the rectangle's corner at
/// the origin and its area equal to the triangles' surface area.
struct Chart {
    /// Kept-triangle numbers in the order the chart grew.
    std::vector<uint32_t> faces;
    /// Per chart vertex: the source vertex it copies.
    std::vector<uint32_t> vertices;
    /// Per chart vertex: chart coordinates in mesh units.
    std::vector<Math::Vector2> uvs;
    /// Per face: three chart-vertex numbers.
    std::vector<uint32_t> corners;
    double width = 0.0;
    double height = 0.0;
};

/// Cuts the triangles into charts. Chart order and contents depend only on
/// the input.
std::vector<Chart> computeCharts(const ChartInput& input);

struct PackOptions {
    uint32_t resolution = 32;
    uint32_t padding = 0;
    bool blockAlign = false;
    bool bruteForce = false;
    /// Texels per mesh unit; must be above 0.
    double density = 1.0;
};

/// Where a chart landed: page and the texel position of its rectangle.
struct Placement {
    uint32_t page = 0;
    double x = 0.0;
    double y = 0.0;
    /// Turned by 90 degrees.
    bool rotated = false;
};

struct PackResult {
    /// False when a chart is larger than an empty page or the density is not a positive number.
    bool packed = false;
    uint32_t pageCount = 0;
    /// Page size, or the size a too-large chart would need.
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<Placement> placements;
};

/// Packs the charts at `options.density` into as many pages as they need.
PackResult packCharts(const std::vector<Chart>& charts, const PackOptions& options);

/// The largest density (texels per mesh unit) at which the charts still fit
/// one page, found by bisection; a small positive value when none fits. When
/// the charts fit one page at that density and `packed` is given, it receives
/// what `packCharts` gives there; otherwise `packed` is left as it was.
double estimateDensity(const std::vector<Chart>& charts, const PackOptions& options, PackResult* packed = nullptr);

/// Texel coordinates of a chart vertex under its placement. Inline: the generator places every chart
/// vertex of every packing it measures.
inline Math::Vector2 placeVertex(const Chart& chart, const Placement& placement, const Math::Vector2& uv, double density)
{
    double u = uv.x, v = uv.y;
    if (placement.rotated) {
        const double turnedU = chart.height - v;
        v = u;
        u = turnedU;
    }
    return {static_cast<float>(placement.x + 0.5 + u * density), static_cast<float>(placement.y + 0.5 + v * density)};
}

/// True when two of the triangles (three corners each) overlap by more than
/// a small tolerance; shared edges and corners do not count.
bool trianglesOverlap(const std::vector<Math::Vector2>& corners);

} // namespace Solvarin::LightmapCharts
