/*
 * Turns a triangle mesh into a copy with lightmap coordinates in `uv1`, laid out on one or more
 * square pages. Preparation filters out unusable triangles, rescales positions and repairs
 * normals; the charts computed from that are packed at some density, and a new mesh is written
 * with its triangles grouped by page. Preparation and charts do not depend on resolution, so they
 * are kept for the last mesh, and a repeat call goes straight to packing. That store is shared by
 * all threads, so the lock is held from reading or refilling it until the result is built.
 * Failures come back as an error text with no mesh.
 */
#include "Rendering/LightmapUVAtlas.h"

#include "Rendering/LightmapCharts.h"
#include "Rendering/Mesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>

namespace Solvarin {

namespace {

// Identifies a triangle by its vertex indices in ascending order, so neither the starting corner
// nor the winding matters: (7,2,5) and (5,7,2) both become {2,5,7}. It must be built through
// `sortedKey`, or equal triangles compare as different.
struct TriangleKey {
    uint32_t a, b, c;
    bool operator==(const TriangleKey&) const = default;
};

struct TriangleKeyHash {
    size_t operator()(const TriangleKey& k) const noexcept
    {
        // Mixing depends on the order of the values, which is fine because keys arrive sorted. A
        // collision costs time but never drops a triangle, since the set still compares with
        // `operator==`.
        uint64_t h = k.a;
        for (uint64_t v : {uint64_t(k.b), uint64_t(k.c)})
            h ^= v + 0x9e3779b9ull + (h << 6) + (h >> 2);
        return static_cast<size_t>(h);
    }
};

TriangleKey sortedKey(uint32_t a, uint32_t b, uint32_t c)
{
    std::array<uint32_t, 3> v {a, b, c};
    std::sort(v.begin(), v.end());
    return {v[0], v[1], v[2]};
}

bool finite(const Math::Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Clears the mesh but keeps the counters gathered so far, so a failed result can still be
// inspected. `result` is a reference, so the explicit move avoids a copy; it leaves the caller's
// object moved-from, which is why callers return at once.
LightmapUVAtlasResult fail(LightmapUVAtlasResult& result, std::string message)
{
    result.mesh.reset();
    result.error = std::move(message);
    return std::move(result);
}

std::string packingFailure(uint32_t resolution, uint32_t pages, uint32_t width, uint32_t height, uint32_t charts)
{
    return "xatlas failed to produce the requested lightmap atlas set (requested=" + std::to_string(resolution)
        + ", pages=" + std::to_string(pages) + ", output=" + std::to_string(width) + "x" + std::to_string(height)
        + ", charts=" + std::to_string(charts) + ")";
}

// Bitwise comparison, so identical NaN bits match while 0.0 and -0.0 differ. A false mismatch
// merely causes a recomputation. The empty check keeps a possibly null `data()` away from
// `memcmp`.
template<typename T>
bool sameBytes(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

/// Everything preparation hands to the chart run.
struct Prepared {
    // Three source vertex indices per surviving triangle. Position divided by three is the face
    // number that the charts refer to.
    std::vector<uint32_t> keptIndices;
    // One entry per surviving triangle, parallel to `keptIndices`.
    std::vector<uint32_t> keptMaterials;
    // One per source vertex, used or not, so source indices stay valid here; moved to the box's
    // lower corner and multiplied by `scale`.
    std::vector<Math::Vector3> positions;
    std::vector<Math::Vector3> normals;
    // Empty unless the source UVs were asked for.
    std::vector<Math::Vector2> uvHint;
    // Chart units per source unit; needed to convert densities in both directions.
    double scale = 1.0;
    uint32_t validTriangleCount = 0;
    uint32_t degenerateTriangleCount = 0;
    uint32_t duplicateTriangleCount = 0;
};

/// The preparation and charts of the last mesh. The layout's resolution search unwraps one mesh at
/// several resolutions in a row, and neither depends on the resolution, padding or density. Keyed by the
/// exact bytes preparation reads, so a hit gives what a fresh run would. Guarded by `XAtlasMutex()`.
struct Memo {
    bool valid = false;
    bool useSourceUVs = false;
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<Submesh> submeshes;
    Prepared prep;
    std::vector<LightmapCharts::Chart> charts;

    // Cheap tests come first, the vertex bytes last. Submeshes belong to the key because the kept
    // materials derive from them. Name, sidedness, skin weights and source vertex ids do not:
    // `run` reads those from the mesh it is given, so a hit still carries the current ones.
    bool matches(const Mesh& mesh, bool sourceUVs) const
    {
        return valid && useSourceUVs == sourceUVs && sameBytes(indices, mesh.indices)
            && sameBytes(submeshes, mesh.submeshes) && sameBytes(vertices, mesh.vertices);
    }
};

Memo& memo()
{
    static Memo instance;
    return instance;
}

// Packs the charts and writes the output mesh. `prep` and `charts` refer into the memo, so the
// caller must hold `XAtlasMutex()` for the whole call.
LightmapUVAtlasResult run(const Mesh& source, const LightmapUVAtlasOptions& options, const Prepared& prep,
    const std::vector<LightmapCharts::Chart>& charts, LightmapUVAtlasResult& result)
{
    using namespace LightmapCharts;
    // Requests below 32 are raised, so 0 also yields a 32-texel page; requests above the maximum
    // are refused rather than lowered.
    const uint32_t resolution = std::max<uint32_t>(options.resolution, 32u);
    const uint32_t vertexCount = static_cast<uint32_t>(source.vertices.size());
    if (resolution > kMaxLightmapAtlasResolution)
        return fail(result, packingFailure(resolution, 0, 0, 0, 0));
    for (uint32_t index : prep.keptIndices)
        if (index >= vertexCount)
            return fail(result, "mesh contains an out-of-range index");
    if (prep.keptIndices.size() % 3 != 0)
        return fail(result, "index count is not divisible by three");

    PackOptions pack;
    pack.resolution = resolution;
    pack.padding = options.padding;
    pack.blockAlign = options.blockAlign;
    pack.bruteForce = options.bruteForce;
    // Writes the density into the shared `pack`, so every attempt differs in density alone.
    auto packAt = [&](double density) {
        pack.density = density;
        return packCharts(charts, pack);
    };
    auto fitsOnePage = [&](const PackResult& r) {
        return r.packed && r.pageCount == 1 && r.width <= resolution && r.height <= resolution;
    };

    PackResult packed;
    double density = 0.0;
    bool success = false;
    // Zero or a negative value asks for the density to be chosen so that everything fits one page.
    if (options.texelsPerUnit <= 0.0f) {
        // The floor keeps the density positive, as `packCharts` returns an unpacked result
        // otherwise.
        density = std::max(estimateDensity(charts, pack), 0.0001);
        packed = packAt(density);
        // Shrinks at most seven times. Covered area falls with the square of density, hence the
        // root: 4 pages give 0.94 / 2 = 0.47, while 9 pages give 0.313, clamped to 0.35. Without a
        // page count above one, for instance when a chart exceeds the page, the step is 0.9.
        for (int repack = 0; repack < 7 && !fitsOnePage(packed); ++repack) {
            double factor = 0.9;
            if (packed.pageCount > 1)
                factor = std::clamp(0.94 / std::sqrt(double(packed.pageCount)), 0.35, 0.9);
            density *= factor;
            packed = packAt(density);
        }
        success = fitsOnePage(packed);
    } else {
        // The request is per source unit but charts are in scaled units. With a mesh diagonal of
        // 50 the scale is 2, so 8 texels per unit become a density of 4. An explicit density is
        // tried once and never reduced; extra pages count as success only if the options allow
        // them.
        density = double(options.texelsPerUnit) / prep.scale;
        packed = packAt(density);
        success = fitsOnePage(packed)
            || (options.allowMultiplePages && packed.packed && packed.pageCount > 1 && packed.width <= resolution
                && packed.height <= resolution);
    }
    const uint32_t chartCount = static_cast<uint32_t>(charts.size());
    if (!success || packed.width == 0 || packed.height == 0)
        return fail(result, packingFailure(resolution, packed.pageCount, packed.width, packed.height, chartCount));

    // Output vertices chart by chart; triangles page by page in their kept order.
    std::vector<Vertex> vertices;
    // The lightmap coordinates again, packed: the page areas read them face by face.
    std::vector<Math::Vector2> uv1s;
    std::vector<uint32_t> sourceIds;
    std::vector<SkinWeight> skinWeights;
    const bool skinned = source.hasSkinWeights;
    // If the source already maps its vertices to an earlier mesh, that mapping is passed on, so
    // ids keep pointing to the earlier mesh. Otherwise the source's own vertex index is recorded.
    const bool carriesSourceIds = source.sourceVertexIndices.size() == source.vertices.size();
    const size_t faceCount = prep.keptIndices.size() / 3;
    // Indexed by kept face number: filled chart by chart, then read page by page below.
    std::vector<std::array<uint32_t, 3>> faceCorners(faceCount);
    std::vector<uint32_t> facePage(faceCount, 0);
    std::vector<uint32_t> chartFaces;
    chartFaces.reserve(charts.size());
    size_t chartVertexCount = 0;
    // A vertex used by several charts is emitted once for each, because it needs a separate `uv1`
    // in each. The total can therefore exceed the source vertex count.
    for (const Chart& chart : charts)
        chartVertexCount += chart.vertices.size();
    vertices.reserve(chartVertexCount);
    uv1s.reserve(chartVertexCount);
    sourceIds.reserve(chartVertexCount);
    if (skinned)
        skinWeights.reserve(chartVertexCount);
    double totalArea = 0.0;
    double minArea = INFINITY;
    const float invResolution = 1.0f / float(resolution);
    std::vector<Math::Vector2> texels;
    for (size_t c = 0; c < charts.size(); ++c) {
        const Chart& chart = charts[c];
        // Placements are stored by chart number, whatever order the packer sorted the charts into.
        const Placement& placement = packed.placements[c];
        // Chart corners count from zero within their chart; adding this offset gives output
        // indices. With a base of 40, corner 2 becomes 42.
        const uint32_t base = static_cast<uint32_t>(vertices.size());
        texels.resize(chart.vertices.size());
        for (size_t v = 0; v < chart.vertices.size(); ++v) {
            const uint32_t x = chart.vertices[v];
            if (x >= vertexCount)
                return fail(result, "xatlas produced an invalid vertex remap");
            texels[v] = placeVertex(chart, placement, chart.uvs[v], density);
            // Texels to page fractions: texel 256 on a 1024 page gives 0.25.
            const Math::Vector2 uv1 {texels[v].x * invResolution, texels[v].y * invResolution};
            vertices.push_back(source.vertices[x]);
            vertices.back().uv1 = uv1;
            uv1s.push_back(uv1);
            sourceIds.push_back(carriesSourceIds ? source.sourceVertexIndices[x] : x);
            // A weight list shorter than the vertex list is padded with default weights, keeping
            // one entry per output vertex.
            if (skinned)
                skinWeights.push_back(x < source.skinWeights.size() ? source.skinWeights[x] : SkinWeight {});
        }
        double area = 0.0;
        for (size_t i = 0; i < chart.faces.size(); ++i) {
            const uint32_t face = chart.faces[i];
            const Math::Vector2& a = texels[chart.corners[3 * i]];
            const Math::Vector2& b = texels[chart.corners[3 * i + 1]];
            const Math::Vector2& t = texels[chart.corners[3 * i + 2]];
            // Triangle area in square texels; the absolute value makes winding irrelevant.
            area += 0.5 * std::fabs(double(b.x - a.x) * (t.y - a.y) - double(t.x - a.x) * (b.y - a.y));
            faceCorners[face] = {base + chart.corners[3 * i], base + chart.corners[3 * i + 1],
                base + chart.corners[3 * i + 2]};
            facePage[face] = placement.page;
        }
        totalArea += area;
        minArea = std::min(minArea, area);
        // Counts charts that cover less than one square texel in total.
        if (area < 1.0)
            ++result.tinyChartCount;
        if (chart.faces.size() == 1)
            ++result.singleTriangleChartCount;
        chartFaces.push_back(static_cast<uint32_t>(chart.faces.size()));
    }
    // Every kept triangle belongs to exactly one chart unless flattening dropped it.
    size_t charted = 0;
    for (uint32_t n : chartFaces)
        charted += n;
    // Charting leaves out a single face it cannot flatten, and one such face fails the whole
    // atlas. Without this test its corners would stay {0, 0, 0} and it would be written as a
    // collapsed triangle.
    if (vertices.empty() || charted != faceCount)
        return fail(result, "xatlas produced incomplete mesh data");

    std::vector<uint32_t> indices;
    indices.reserve(prep.keptIndices.size());
    std::vector<Submesh> submeshes;
    std::vector<double> pageArea(packed.pageCount, 0.0);
    // Scanning all faces for each page keeps the kept order within a page, so runs of one material
    // stay together.
    for (uint32_t page = 0; page < packed.pageCount; ++page) {
        const uint32_t pageStart = static_cast<uint32_t>(indices.size());
        uint32_t material = 0;
        for (size_t f = 0; f < faceCount; ++f) {
            if (facePage[f] != page)
                continue;
            const uint32_t start = static_cast<uint32_t>(indices.size());
            // A page start opens a submesh even when the material is unchanged, so no submesh
            // spans two pages. Materials 3, 3, 5 on page 0 and 5 on page 1 give {0,6,3}, {6,3,5}
            // and {9,3,5}. A material that returns later on a page gets another submesh.
            if (start == pageStart || prep.keptMaterials[f] != material) {
                material = prep.keptMaterials[f];
                submeshes.push_back({start, 0, material});
            }
            for (uint32_t corner : faceCorners[f]) {
                if (corner >= vertices.size())
                    return fail(result, "xatlas produced an invalid output index");
                indices.push_back(corner);
            }
            submeshes.back().indexCount += 3;
            const Math::Vector2& a = uv1s[faceCorners[f][0]];
            const Math::Vector2& b = uv1s[faceCorners[f][1]];
            const Math::Vector2& t = uv1s[faceCorners[f][2]];
            pageArea[page] += 0.5 * std::fabs(double(b.x - a.x) * (t.y - a.y) - double(t.x - a.x) * (b.y - a.y));
        }
        const uint32_t count = static_cast<uint32_t>(indices.size()) - pageStart;
        if (count > 0)
            result.pageSections.push_back({page, pageStart, count});
    }

    // Sorted so that the ends are the extremes. For an even count the upper middle is taken: 1, 2,
    // 4, 9 gives a median of 4.
    std::sort(chartFaces.begin(), chartFaces.end());
    if (!chartFaces.empty()) {
        result.minChartFaces = chartFaces.front();
        result.medianChartFaces = chartFaces[chartFaces.size() / 2];
        result.maxChartFaces = chartFaces.back();
    }
    result.minChartArea = static_cast<float>(minArea);
    result.totalChartArea = static_cast<float>(totalArea);

    auto mesh = std::make_shared<Mesh>();
    mesh->setName(source.name);
    mesh->doubleSided = source.doubleSided;
    mesh->hasExplicitLightmapUVs = true;
    mesh->setVertices(std::move(vertices));
    mesh->setIndices(std::move(indices));
    mesh->setSubmeshes(std::move(submeshes));
    mesh->sourceVertexIndices = std::move(sourceIds);
    if (!skinWeights.empty())
        mesh->setSkinWeights(std::move(skinWeights));

    result.mesh = std::move(mesh);
    result.chartCount = chartCount;
    result.atlasWidth = packed.width;
    result.atlasHeight = packed.height;
    result.pageCount = packed.pageCount;
    // Back to texels per source unit, undoing the division by `prep.scale` above.
    result.texelsPerUnit = static_cast<float>(prep.scale * density);
    if (packed.pageCount > 0) {
        // Mean coverage over the pages: 0.8 and 0.4 give 0.6.
        double sum = 0.0;
        for (double a : pageArea)
            sum += a; // uv1 areas are already page fractions
        result.utilization = static_cast<float>(sum / packed.pageCount);
    }
    return std::move(result);
}

} // namespace

// The mutex is not recursive, so a thread that already holds it must not call
// `GenerateLightmapUVAtlas`.
std::mutex& XAtlasMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Leaves the source mesh unchanged and returns a new one. An allocation failure is reported
// through `error` instead of being thrown.
LightmapUVAtlasResult GenerateLightmapUVAtlas(const std::shared_ptr<Mesh>& meshPointer, const LightmapUVAtlasOptions& options)
{
    LightmapUVAtlasResult result;
    if (!meshPointer)
        return fail(result, "source mesh is null");
    const Mesh& mesh = *meshPointer;
    const size_t indexCount = mesh.indices.size();
    const size_t vertexCount = mesh.vertices.size();
    result.sourceTriangleCount = static_cast<uint32_t>(indexCount / 3);
    if (vertexCount == 0 || indexCount < 3 || indexCount % 3 != 0)
        return fail(result, "source mesh has no valid triangle geometry");
    // Everything below indexes the vertices without further checks and relies on this loop.
    for (uint32_t index : mesh.indices)
        if (index >= vertexCount)
            return fail(result, "source mesh contains an out-of-range index");

    try {
        {
            // Held through `run` on a hit, but released before preparation, so different threads
            // can prepare meshes at once. Two threads may then prepare the same mesh; the later
            // one just refills the memo.
            std::lock_guard lock(XAtlasMutex());
            const Memo& last = memo();
            if (last.matches(mesh, options.useSourceUVs)) {
                // A hit skips the loop that counts these, so they come from the stored run.
                result.validTriangleCount = last.prep.validTriangleCount;
                result.degenerateTriangleCount = last.prep.degenerateTriangleCount;
                result.duplicateTriangleCount = last.prep.duplicateTriangleCount;
                return run(mesh, options, last.prep, last.charts, result);
            }
        }
        const size_t triangleCount = indexCount / 3;
        // Triangles outside every submesh keep material 0; where submeshes overlap, the later one
        // wins.
        std::vector<uint32_t> materials(triangleCount, 0);
        for (const Submesh& sub : mesh.submeshes) {
            const size_t s = std::min<size_t>(sub.indexStart, indexCount);
            const size_t e = std::min<size_t>(size_t(sub.indexStart) + sub.indexCount, indexCount);
            // Visits whole triangles only: a range from 6 to 13 marks triangles 2 and 3 and
            // ignores the odd index left over.
            for (size_t k = 0; s + 3 * k + 2 < e; ++k)
                materials[s / 3 + k] = sub.materialIndex;
        }

        Math::Vector3 lo(INFINITY, INFINITY, INFINITY), hi(-INFINITY, -INFINITY, -INFINITY);
        for (const Vertex& v : mesh.vertices) {
            if (!finite(v.position))
                continue;
            lo = {std::min(lo.x, v.position.x), std::min(lo.y, v.position.y), std::min(lo.z, v.position.z)};
            hi = {std::max(hi.x, v.position.x), std::max(hi.y, v.position.y), std::max(hi.z, v.position.z)};
        }
        // With no finite vertex the box is still inverted, so it collapses to the origin instead
        // of spreading infinities.
        if (!(lo.x <= hi.x))
            lo = hi = Math::Vector3(0.0f, 0.0f, 0.0f);
        const double dx = double(hi.x) - lo.x, dy = double(hi.y) - lo.y, dz = double(hi.z) - lo.z;
        // Thresholds follow the mesh size. `d2` is the squared diagonal; edges are compared
        // squared, and the area test uses a squared cross product, hence `d2 * d2`. A diagonal of
        // 10 gives limits of 1e-12 and 1e-16, meaning an edge of 1e-6 and a cross product length
        // of 1e-8.
        const double d2 = std::max(dx * dx + dy * dy + dz * dz, 1e-12);
        const double edgeThreshold = std::max(d2 * 1e-14, 1e-20);
        const double areaThreshold = std::max(d2 * d2 * 1e-20, 1e-30);

        Prepared prep;
        prep.keptIndices.reserve(indexCount);
        prep.keptMaterials.reserve(triangleCount);
        std::unordered_set<TriangleKey, TriangleKeyHash> seen;
        seen.reserve(triangleCount);
        for (size_t t = 0; t < triangleCount; ++t) {
            const uint32_t i0 = mesh.indices[3 * t], i1 = mesh.indices[3 * t + 1], i2 = mesh.indices[3 * t + 2];
            const Math::Vector3& p0 = mesh.vertices[i0].position;
            const Math::Vector3& p1 = mesh.vertices[i1].position;
            const Math::Vector3& p2 = mesh.vertices[i2].position;
            bool degenerate = i0 == i1 || i1 == i2 || i0 == i2 || !finite(p0) || !finite(p1) || !finite(p2);
            if (!degenerate) {
                auto sq = [](const Math::Vector3& a, const Math::Vector3& b) {
                    const double x = double(a.x) - b.x, y = double(a.y) - b.y, z = double(a.z) - b.z;
                    return x * x + y * y + z * z;
                };
                const double ax = double(p1.x) - p0.x, ay = double(p1.y) - p0.y, az = double(p1.z) - p0.z;
                const double bx = double(p2.x) - p0.x, by = double(p2.y) - p0.y, bz = double(p2.z) - p0.z;
                const double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
                // Written as negated "greater than", so a NaN also counts as degenerate. The area
                // test catches slivers whose three edges are all long enough.
                degenerate = !(sq(p0, p1) > edgeThreshold) || !(sq(p1, p2) > edgeThreshold)
                    || !(sq(p2, p0) > edgeThreshold) || !(cx * cx + cy * cy + cz * cz > areaThreshold);
            }
            if (degenerate) {
                ++result.degenerateTriangleCount;
                continue;
            }
            // Duplicates are matched by index, not position: coincident triangles with separate
            // vertices both stay. The first occurrence survives with its material, and a reversed
            // copy is dropped too.
            if (!seen.insert(sortedKey(i0, i1, i2)).second) {
                ++result.duplicateTriangleCount;
                continue;
            }
            prep.keptIndices.insert(prep.keptIndices.end(), {i0, i1, i2});
            prep.keptMaterials.push_back(materials[t]);
        }
        result.validTriangleCount = static_cast<uint32_t>(prep.keptMaterials.size());
        if (result.validTriangleCount == 0)
            return fail(result, "source mesh contains only degenerate or duplicate triangles");

        // Brings the box diagonal to 100 units, which the fixed welding tolerance in charting
        // expects. A diagonal of 25 gives a scale of 4.
        prep.scale = std::clamp(100.0 / std::max(std::sqrt(d2), 1e-8), 1e-6, 1e8);
        prep.positions.resize(vertexCount);
        for (size_t v = 0; v < vertexCount; ++v) {
            const Math::Vector3& p = mesh.vertices[v].position;
            // Subtracts in double before narrowing to float. Non-finite vertices become the
            // origin; no kept triangle uses them, but the array must stay parallel to the source.
            prep.positions[v] = finite(p) ? Math::Vector3(static_cast<float>((double(p.x) - lo.x) * prep.scale),
                                    static_cast<float>((double(p.y) - lo.y) * prep.scale),
                                    static_cast<float>((double(p.z) - lo.z) * prep.scale))
                                          : Math::Vector3(0.0f, 0.0f, 0.0f);
        }

        // Normals that cannot be used are rebuilt from the kept faces around the vertex.
        prep.normals.resize(vertexCount);
        std::vector<Math::Vector3> faceSums(vertexCount, Math::Vector3(0.0f, 0.0f, 0.0f));
        for (size_t t = 0; t < prep.keptIndices.size(); t += 3) {
            const Math::Vector3& p0 = mesh.vertices[prep.keptIndices[t]].position;
            // Left unnormalised, so larger faces weigh more in the sums.
            const Math::Vector3 n = (mesh.vertices[prep.keptIndices[t + 1]].position - p0)
                                        .cross(mesh.vertices[prep.keptIndices[t + 2]].position - p0);
            if (!finite(n) || !(n.lengthSquared() > 1e-20f))
                continue;
            for (int k = 0; k < 3; ++k)
                faceSums[prep.keptIndices[t + k]] += n;
        }
        for (size_t v = 0; v < vertexCount; ++v) {
            const Math::Vector3& n = mesh.vertices[v].normal;
            if (finite(n) && n.lengthSquared() > 1e-12f) {
                prep.normals[v] = n.normalized();
            } else {
                const Math::Vector3& s = faceSums[v];
                // Vertices without a usable face sum get straight up, so that every normal has a
                // direction.
                prep.normals[v] = s.lengthSquared() > 1e-20f ? s.normalized() : Math::Vector3(0.0f, 1.0f, 0.0f);
            }
        }
        // Passing a hint also makes charting skip welding, so the source's split vertices remain
        // seams.
        if (options.useSourceUVs) {
            prep.uvHint.resize(vertexCount);
            for (size_t v = 0; v < vertexCount; ++v) {
                const Math::Vector2& uv = mesh.vertices[v].uv0;
                prep.uvHint[v] = {std::isfinite(uv.x) ? uv.x : 0.0f, std::isfinite(uv.y) ? uv.y : 0.0f};
            }
        }

        prep.validTriangleCount = result.validTriangleCount;
        prep.degenerateTriangleCount = result.degenerateTriangleCount;
        prep.duplicateTriangleCount = result.duplicateTriangleCount;

        // Taken again for refilling the memo and kept through `run`, which reads from it.
        std::lock_guard lock(XAtlasMutex());
        try {
            LightmapCharts::ChartInput input;
            input.positions = &prep.positions;
            input.normals = &prep.normals;
            input.uvHint = options.useSourceUVs ? &prep.uvHint : nullptr;
            input.indices = &prep.keptIndices;
            Memo& next = memo();
            // Invalid while refilled, so an allocation failure part way leaves no stale key behind.
            next.valid = false;
            // Must precede the move of `prep`, because `input` points into its vectors.
            next.charts = LightmapCharts::computeCharts(input);
            next.prep = std::move(prep);
            next.useSourceUVs = options.useSourceUVs;
            // Copies, so later edits to the caller's mesh cannot alter the key.
            next.vertices = mesh.vertices;
            next.indices = mesh.indices;
            next.submeshes = mesh.submeshes;
            next.valid = true;
            // The memo is valid by now, so even if packing fails, another try at a different
            // resolution reuses the charts.
            return run(mesh, options, next.prep, next.charts, result);
        } catch (const std::bad_alloc&) {
            return fail(result, "xatlas allocation failed");
        }
    } catch (const std::bad_alloc&) {
        return fail(result, "xatlas allocation failed");
    }
}

} // namespace Solvarin
