/*
 * Gives a mesh a second UV set for lightmaps: triangles are cleaned, cut into charts, packed onto
 * pages and written out as a new mesh, with statistics. Generating and measuring both go through
 * `generate`, which takes charts from an earlier measurement, from the one-entry memo or from a
 * fresh `prepare`, and then calls `run` to pack and sum. A measurement keeps its charts and
 * packing in a draft, so that building it later writes the mesh without packing again, provided
 * the source bytes still match. The memo is read and replaced under `XAtlasMutex()`, which is also
 * held while charts are computed and packed.
 */
#include "Rendering/Lightmaps/LightmapUVAtlas.h"

#include "Core/Math/Finite.h"
#include "Rendering/Lightmaps/LightmapCharts.h"
#include "Rendering/Meshes/Mesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>

namespace Solvarin {

namespace {

// Identifies a triangle by its vertices alone. The three must be in ascending order, as
// `sortedKey` returns them, or equal triangles would compare as different.
struct TriangleKey {
    uint32_t a, b, c;
    bool operator==(const TriangleKey&) const = default;
};

struct TriangleKeyHash {
    size_t operator()(const TriangleKey& k) const noexcept
    {
        // Equality is decided by `operator==`, so a collision here costs time but never drops a
        // triangle.
        uint64_t h = k.a;
        for (uint64_t v : {uint64_t(k.b), uint64_t(k.c)})
            h ^= v + 0x9e3779b9ull + (h << 6) + (h >> 2);
        return static_cast<size_t>(h);
    }
};

TriangleKey sortedKey(uint32_t a, uint32_t b, uint32_t c)
{
    // Sorting removes both rotation and winding: (7, 2, 5), (5, 7, 2) and the reversed (2, 7, 5)
    // all become {2, 5, 7}.
    std::array<uint32_t, 3> v {a, b, c};
    std::sort(v.begin(), v.end());
    return {v[0], v[1], v[2]};
}

// Returns false so that `run` can set the error and leave in one statement. Statistics already in
// the result stay; the mesh is dropped, so an error never comes with a mesh.
bool failed(LightmapUVAtlasResult& result, std::string message)
{
    result.mesh.reset();
    result.error = std::move(message);
    return false;
}

// The same for functions that return the result itself. It is moved out, so the caller's object
// must not be read afterwards.
LightmapUVAtlasResult fail(LightmapUVAtlasResult& result, std::string message)
{
    failed(result, std::move(message));
    return std::move(result);
}

std::string packingFailure(uint32_t resolution, uint32_t pages, uint32_t width, uint32_t height, uint32_t charts)
{
    return "xatlas failed to produce the requested lightmap atlas set (requested=" + std::to_string(resolution)
        + ", pages=" + std::to_string(pages) + ", output=" + std::to_string(width) + "x" + std::to_string(height)
        + ", charts=" + std::to_string(charts) + ")";
}

template<typename T>
bool sameBytes(const std::vector<T>& a, const std::vector<T>& b)
{
    // Compares bits, not values: a NaN equals the same NaN, while 0.0 and -0.0 differ. A needless
    // mismatch merely costs a new unwrap. The empty test keeps null data pointers away from
    // `memcmp`.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

} // namespace

// The prepared, unwrapped and packing types are outside the anonymous namespace: `LightmapUVAtlasDraft`
// holds them.

/// Everything preparation hands to the chart run.
struct LightmapUVAtlasPrepared {
    // Three entries per kept triangle against one in `keptMaterials`, in source order. The indices
    // still use the source mesh's vertex numbering, so the per-vertex arrays below have one entry
    // per source vertex, used or not.
    std::vector<uint32_t> keptIndices;
    std::vector<uint32_t> keptMaterials;
    std::vector<Math::Vector3> positions;
    std::vector<Math::Vector3> normals;
    std::vector<Math::Vector2> uvHint;
    // Prepared units per source unit. Densities inside the packing are per prepared unit and have
    // to be converted with it on the way in and out.
    double scale = 1.0;
    uint32_t validTriangleCount = 0;
    uint32_t degenerateTriangleCount = 0;
    uint32_t duplicateTriangleCount = 0;
};

/// A mesh's preparation and charts with the exact bytes preparation read: neither depends on the
/// resolution, padding or density, so every generation of those bytes can share them. Never changed once
/// made; the generator keeps the last one (guarded by `XAtlasMutex()`), drafts keep their own.
struct LightmapUVAtlasUnwrapped {
    bool useSourceUVs = false;
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<Submesh> submeshes;
    LightmapUVAtlasPrepared prep;
    std::vector<LightmapCharts::Chart> charts;
    /// Every kept index names a vertex: checked once instead of on every packing.
    bool indicesInRange = false;
    /// The output's vertex numbering, which no packing changes: chart by chart, each chart's vertices in
    /// order. Per kept face its chart and its three output vertices.
    std::vector<uint32_t> faceChart;
    std::vector<std::array<uint32_t, 3>> faceCorners;
    uint32_t outputVertexCount = 0;
    /// Every chart vertex copies a source vertex.
    bool remapInRange = false;
    /// Every kept face lies in exactly one chart and the charts have vertices.
    bool complete = false;
    /// Every face corner names an output vertex.
    bool cornersInRange = false;

    /// Fills the tables above from the charts.
    void number()
    {
        // Needs `prep`, `vertices` and `charts` to be final. UINT32_MAX marks a face that no chart
        // has claimed yet.
        const size_t faceCount = prep.keptIndices.size() / 3;
        faceChart.assign(faceCount, UINT32_MAX);
        faceCorners.assign(faceCount, {0u, 0u, 0u});
        remapInRange = true;
        cornersInRange = true;
        size_t charted = 0, base = 0;
        for (size_t c = 0; c < charts.size(); ++c) {
            const LightmapCharts::Chart& chart = charts[c];
            for (uint32_t x : chart.vertices)
                remapInRange = remapInRange && x < vertices.size();
            for (size_t i = 0; i < chart.faces.size(); ++i) {
                const uint32_t face = chart.faces[i];
                std::array<uint32_t, 3> corners;
                for (int k = 0; k < 3; ++k) {
                    // Chart corners count from the chart's own first vertex; `base` shifts them to
                    // the output numbering. If chart 0 has 4 vertices, corner 2 of chart 1 is
                    // output vertex 6.
                    corners[k] = static_cast<uint32_t>(base + chart.corners[3 * i + k]);
                    cornersInRange = cornersInRange && chart.corners[3 * i + k] < chart.vertices.size();
                }
                // A face number out of range is not stored but still counts in `charted`, so the
                // completeness test below notices it.
                if (face < faceCount) {
                    faceChart[face] = static_cast<uint32_t>(c);
                    faceCorners[face] = corners;
                }
            }
            charted += chart.faces.size();
            base += chart.vertices.size();
        }
        outputVertexCount = static_cast<uint32_t>(base);
        // The two tests together prove that each face is listed once. With 10 faces, one listed
        // twice and another missing still gives 10 but leaves a UINT32_MAX; one listed twice with
        // none missing gives 11.
        complete = base != 0 && charted == faceCount
            && std::find(faceChart.begin(), faceChart.end(), UINT32_MAX) == faceChart.end();
    }

    bool matches(const Mesh& mesh, bool sourceUVs) const
    {
        // The flag comes first and the vertices last, so most of the bytes are compared only when
        // everything else already agrees.
        return useSourceUVs == sourceUVs && sameBytes(indices, mesh.indices) && sameBytes(submeshes, mesh.submeshes)
            && sameBytes(vertices, mesh.vertices);
    }
};

namespace {

// Starts out null and holds a single entry. Replacing it does not free an unwrap that a draft or a
// running call still shares.
std::shared_ptr<const LightmapUVAtlasUnwrapped>& memo()
{
    static std::shared_ptr<const LightmapUVAtlasUnwrapped> instance;
    return instance;
}

} // namespace

/// Where the charts went and at which density (texels per prepared unit).
struct LightmapUVAtlasPacking {
    LightmapCharts::PackResult packed;
    double density = 0.0;
};

// What a measurement keeps for the later build. Sharing the source keeps the mesh alive, and the
// options are those measured with, so the build uses the same resolution the packing was made for.
struct LightmapUVAtlasDraft {
    std::shared_ptr<const LightmapUVAtlasUnwrapped> unwrapped;
    std::shared_ptr<Mesh> source;
    LightmapUVAtlasOptions options;
    LightmapUVAtlasPacking packing;
};

namespace {

/// Packs the charts as the options ask; false when they do not fit, with the packing as it came out.
bool pack(const LightmapUVAtlasUnwrapped& u, const LightmapUVAtlasOptions& options, uint32_t resolution,
    LightmapUVAtlasPacking& out)
{
    using namespace LightmapCharts;
    PackOptions pack;
    pack.resolution = resolution;
    pack.padding = options.padding;
    pack.blockAlign = options.blockAlign;
    pack.bruteForce = options.bruteForce;
    auto packAt = [&](double density) {
        pack.density = density;
        return packCharts(u.charts, pack);
    };
    // The size test matters besides the page count, since a single page may still come out larger
    // than the requested resolution.
    auto fitsOnePage = [&](const PackResult& r) {
        return r.packed && r.pageCount == 1 && r.width <= resolution && r.height <= resolution;
    };

    PackResult& packed = out.packed;
    double& density = out.density;
    bool success = false;
    if (options.texelsPerUnit <= 0.0f) {
        // The search packs at the density it settles on: that packing is taken instead of packing again.
        PackResult atEstimate;
        const double estimate = estimateDensity(u.charts, pack, &atEstimate);
        // The floor keeps the density above zero. When it raises the estimate, the packing made at
        // the estimate no longer matches and the next line packs again.
        density = std::max(estimate, 0.0001);
        packed = atEstimate.packed && density == estimate ? std::move(atEstimate) : packAt(density);
        // At most seven further attempts, each at a lower density than the last; if the seventh
        // does not fit either, the whole packing fails.
        for (int repack = 0; repack < 7 && !fitsOnePage(packed); ++repack) {
            double factor = 0.9;
            // Chart area grows with the square of the density, so bringing n pages down to one
            // takes about 1/sqrt(n), with 0.94 as slack. Two pages give 0.66 and four give 0.47;
            // nine would give 0.31 and are held at 0.35. A single page that is too large shrinks
            // by 0.9.
            if (packed.pageCount > 1)
                factor = std::clamp(0.94 / std::sqrt(double(packed.pageCount)), 0.35, 0.9);
            density *= factor;
            packed = packAt(density);
        }
        success = fitsOnePage(packed);
    } else {
        // The option is per source unit, the packer's density per prepared unit. With a scale of
        // 10, a request for 20 texels per unit packs at 2. This density is a demand, so it is not
        // lowered when the charts do not fit.
        density = double(options.texelsPerUnit) / u.prep.scale;
        packed = packAt(density);
        // Several pages are accepted only here and only if the options allow it; the search above
        // always aims for one page.
        success = fitsOnePage(packed)
            || (options.allowMultiplePages && packed.packed && packed.pageCount > 1 && packed.width <= resolution
                && packed.height <= resolution);
    }
    return success && packed.width != 0 && packed.height != 0;
}

/// A one-page measurement's sums over the triangles in kept order: the page's share (`utilization`) and the
/// covered share of the unit square, with the operations of the general pass in `run`. Apart from `run`, so
/// that both sums stay in registers: the loop is bound by their additions.
[[gnu::noinline]] void sumOnePage(const std::array<uint32_t, 3>* faceCorners, size_t faceCount,
    const Math::Vector2* uv, double& pageShare, double& coverage)
{
    double share = 0.0, sum = 0.0;
    for (size_t f = 0; f < faceCount; ++f) {
        const std::array<uint32_t, 3>& corners = faceCorners[f];
        const Math::Vector2 u0 = uv[corners[0]];
        const Math::Vector2 u1 = uv[corners[1]];
        const Math::Vector2 u2 = uv[corners[2]];
        // The differences are taken in float here and in double for `covered`, so the two sums can
        // differ in their last digits. Keep both forms the same as in `run`, or a one-page trial
        // would no longer agree with the general pass.
        share += 0.5 * std::fabs(double(u1.x - u0.x) * (u2.y - u0.y) - double(u2.x - u0.x) * (u1.y - u0.y));
        const double covered = 0.5
            * std::fabs((double(u1.x) - u0.x) * (double(u2.y) - u0.y) - (double(u2.x) - u0.x) * (double(u1.y) - u0.y));
        // A triangle with a non-finite area adds nothing to the coverage, while the page share
        // above is not filtered.
        sum += std::isfinite(covered) ? covered : 0.0;
    }
    pageShare = share;
    coverage = sum;
}

/// What a run hands back besides the result.
struct RunOutput {
    /// Build the mesh; otherwise only the statistics and the coverage.
    bool build = true;
    /// Reuse this packing instead of packing again.
    const LightmapUVAtlasPacking* packed = nullptr;
    /// The statistics of that packing, already measured: only the mesh is built.
    const LightmapUVAtlasResult* measured = nullptr;
    // Receives the packing when `packed` is null. `generate` moves it into the draft, from where a
    // later build passes it back through `packed`.
    LightmapUVAtlasPacking packing;
    double coverage = 0.0;
};

/// Fills `result` (and `out`); false after setting the error.
bool run(const Mesh& source, const LightmapUVAtlasOptions& options, const LightmapUVAtlasUnwrapped& u,
    RunOutput& out, LightmapUVAtlasResult& result)
{
    using namespace LightmapCharts;
    const LightmapUVAtlasPrepared& prep = u.prep;
    const std::vector<Chart>& charts = u.charts;
    // Requests below 32 are raised, so 0 or 16 both give a 32 texel page. The UV scale further
    // down uses this value too, not the one in the options.
    const uint32_t resolution = std::max<uint32_t>(options.resolution, 32u);
    const uint32_t vertexCount = static_cast<uint32_t>(source.vertices.size());
    const uint32_t chartCount = static_cast<uint32_t>(charts.size());
    // A packing that is handed in comes from a measurement that succeeded, so it has already
    // passed these checks.
    if (!out.packed) {
        // Refused before any packing, which is why the message reports zero pages, size and
        // charts.
        if (resolution > kMaxLightmapAtlasResolution)
            return failed(result, packingFailure(resolution, 0, 0, 0, 0));
        // Chart vertices are range-checked against the unwrap's own copy of the vertices. Equal
        // counts carry that check over to `source`, which is the mesh indexed below.
        if (!u.indicesInRange || u.vertices.size() != vertexCount)
            return failed(result, "mesh contains an out-of-range index");
        if (prep.keptIndices.size() % 3 != 0)
            return failed(result, "index count is not divisible by three");
        if (!pack(u, options, resolution, out.packing)) {
            const PackResult& p = out.packing.packed;
            return failed(result, packingFailure(resolution, p.pageCount, p.width, p.height, chartCount));
        }
    }
    const LightmapUVAtlasPacking& packing = out.packed ? *out.packed : out.packing;
    const PackResult& packed = packing.packed;
    const double density = packing.density;
    const bool build = out.build;
    if (!u.remapInRange)
        return failed(result, "xatlas produced an invalid vertex remap");
    // Every kept triangle belongs to exactly one chart unless flattening dropped it.
    if (!u.complete)
        return failed(result, "xatlas produced incomplete mesh data");
    if (!u.cornersInRange)
        return failed(result, "xatlas produced an invalid output index");

    // Output vertices chart by chart; triangles page by page in their kept order.
    const size_t faceCount = prep.keptIndices.size() / 3;
    const uint32_t outputVertexCount = u.outputVertexCount;
    std::vector<Vertex> vertices;
    std::vector<uint32_t> sourceIds;
    std::vector<SkinWeight> skinWeights;
    const bool skinned = source.hasSkinWeights;
    // With one id per vertex the source's own ids are passed on, so they keep their meaning
    // through repeated unwraps; otherwise the vertex's position in this mesh becomes its id.
    const bool carriesSourceIds = source.sourceVertexIndices.size() == source.vertices.size();
    if (build) {
        vertices.reserve(outputVertexCount);
        sourceIds.reserve(outputVertexCount);
        if (skinned)
            skinWeights.reserve(outputVertexCount);
    }
    std::vector<uint32_t> chartFaces;
    chartFaces.reserve(charts.size());
    double totalArea = 0.0;
    // `complete` guarantees at least one chart, so a measuring run replaces this start value as
    // long as some chart's area is a number.
    double minArea = INFINITY;
    const float invResolution = 1.0f / float(resolution);
    std::vector<Math::Vector2> texels;
    // Filled in output order, chart by chart: nothing needs it zeroed first.
    std::vector<Math::Vector2> uv1s;
    uv1s.reserve(outputVertexCount);
    uint32_t base = 0;
    for (size_t c = 0; c < charts.size(); ++c) {
        const Chart& chart = charts[c];
        const Placement& placement = packed.placements[c];
        texels.resize(chart.vertices.size());
        for (size_t v = 0; v < chart.vertices.size(); ++v) {
            texels[v] = placeVertex(chart, placement, chart.uvs[v], density);
            // Divides by the resolution, not by the packed width or height: texel 256 on a 1024
            // page is 0.25 even if the charts fill just part of it. Each page spans the same unit
            // square.
            uv1s.push_back({texels[v].x * invResolution, texels[v].y * invResolution});
        }
        if (build) {
            for (size_t v = 0; v < chart.vertices.size(); ++v) {
                const uint32_t x = chart.vertices[v];
                vertices.push_back(source.vertices[x]);
                // `base` is still this chart's first output vertex here. It may advance only after
                // this loop, or the UVs would come from the next chart.
                vertices.back().uv1 = uv1s[base + v];
                sourceIds.push_back(carriesSourceIds ? source.sourceVertexIndices[x] : x);
                // The weights must stay parallel to the vertices, so a vertex beyond the end of
                // the source's weights gets a default one instead of being skipped.
                if (skinned)
                    skinWeights.push_back(x < source.skinWeights.size() ? source.skinWeights[x] : SkinWeight {});
            }
        }
        base += static_cast<uint32_t>(chart.vertices.size());
        if (out.measured)
            continue;
        double area = 0.0;
        for (size_t i = 0; i < chart.faces.size(); ++i) {
            const Math::Vector2& a = texels[chart.corners[3 * i]];
            const Math::Vector2& b = texels[chart.corners[3 * i + 1]];
            const Math::Vector2& t = texels[chart.corners[3 * i + 2]];
            // Area in square texels. The absolute value makes mirrored triangles add to the sum
            // instead of cancelling others.
            area += 0.5 * std::fabs(double(b.x - a.x) * (t.y - a.y) - double(t.x - a.x) * (b.y - a.y));
        }
        totalArea += area;
        minArea = std::min(minArea, area);
        // Charts covering less than one texel in total.
        if (area < 1.0)
            ++result.tinyChartCount;
        if (chart.faces.size() == 1)
            ++result.singleTriangleChartCount;
        chartFaces.push_back(static_cast<uint32_t>(chart.faces.size()));
    }

    std::vector<uint32_t> indices;
    std::vector<Submesh> submeshes;
    if (build)
        indices.reserve(prep.keptIndices.size());
    std::vector<double> pageArea(packed.pageCount, 0.0);
    double coverage = 0.0;
    uint32_t written = 0;
    const bool onePage = packed.pageCount == 1;
    const bool sumsOnly = onePage && !build && !out.measured;
    if (sumsOnly) {
        // A measured trial on one page: every triangle is the page's, in kept order, and only the sums
        // are wanted. Both in the order and with the operations of the general pass below.
        sumOnePage(u.faceCorners.data(), faceCount, uv1s.data(), pageArea[0], coverage);
        written = static_cast<uint32_t>(3 * faceCount);
        if (written > 0)
            result.pageSections.push_back({0, 0, written});
    }
    // One pass over all faces per page, which puts a page's triangles in one unbroken index range
    // and keeps their source order within it.
    for (uint32_t page = 0; page < packed.pageCount && !sumsOnly; ++page) {
        const uint32_t pageStart = written;
        uint32_t material = 0;
        // The page's share summed in the output's triangle order; so is the share of the unit square,
        // exactly as a reader of the output mesh would sum it.
        double share = 0.0;
        for (size_t f = 0; f < faceCount; ++f) {
            // With a single page every face belongs to it, so the placement need not be looked up.
            if (!onePage && packed.placements[u.faceChart[f]].page != page)
                continue;
            const std::array<uint32_t, 3>& corners = u.faceCorners[f];
            if (build) {
                // A submesh starts at each page and at each change of material. Materials 1, 1, 2,
                // 1 on one page give three submeshes, starting at indices 0, 6 and 9; the last
                // does not join the first, because the triangles are not reordered by material.
                if (written == pageStart || prep.keptMaterials[f] != material) {
                    material = prep.keptMaterials[f];
                    submeshes.push_back({written, 0, material});
                }
                indices.insert(indices.end(), corners.begin(), corners.end());
                submeshes.back().indexCount += 3;
            }
            // Counted even when no indices are stored, so that a measurement reports the same page
            // sections as a build.
            written += 3;
            if (out.measured)
                continue;
            const Math::Vector2& u0 = uv1s[corners[0]];
            const Math::Vector2& u1 = uv1s[corners[1]];
            const Math::Vector2& u2 = uv1s[corners[2]];
            share += 0.5 * std::fabs(double(u1.x - u0.x) * (u2.y - u0.y) - double(u2.x - u0.x) * (u1.y - u0.y));
            const double covered = 0.5
                * std::fabs((double(u1.x) - u0.x) * (double(u2.y) - u0.y) - (double(u2.x) - u0.x) * (double(u1.y) - u0.y));
            if (std::isfinite(covered))
                coverage += covered;
        }
        pageArea[page] = share;
        const uint32_t count = written - pageStart;
        // An empty page gets no section, so a section's page number need not equal its position in
        // the list.
        if (count > 0)
            result.pageSections.push_back({page, pageStart, count});
    }
    // The pages share one unit square, so their coverage adds up: two pages at 0.6 each give 1.2,
    // reported as 1.
    out.coverage = std::clamp(coverage, 0.0, 1.0);

    std::sort(chartFaces.begin(), chartFaces.end());
    if (!chartFaces.empty()) {
        result.minChartFaces = chartFaces.front();
        // For an even count this is the upper of the two middle values: sizes 1, 2, 5, 9 give 5.
        result.medianChartFaces = chartFaces[chartFaces.size() / 2];
        result.maxChartFaces = chartFaces.back();
    }
    result.minChartArea = static_cast<float>(minArea);
    result.totalChartArea = static_cast<float>(totalArea);

    if (build) {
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
        if (out.measured) {
            // Replaces everything gathered in this run, including the page sections, with the
            // measured statistics. The mesh has to be attached afterwards, or this copy would
            // overwrite it.
            result = *out.measured;
            result.mesh = std::move(mesh);
            return true;
        }
        result.mesh = std::move(mesh);
    }
    result.chartCount = chartCount;
    result.atlasWidth = packed.width;
    result.atlasHeight = packed.height;
    result.pageCount = packed.pageCount;
    // Back to texels per source unit, the reverse of the division in `pack`: a density of 2 at a
    // scale of 10 is reported as 20.
    result.texelsPerUnit = static_cast<float>(prep.scale * density);
    if (packed.pageCount > 0) {
        double sum = 0.0;
        for (double a : pageArea)
            sum += a; // uv1 areas are already page fractions
        // The mean over all pages, so a nearly empty last page pulls the value down.
        result.utilization = static_cast<float>(sum / packed.pageCount);
    }
    return true;
}

/// Cleans the triangles and prepares what the chart run reads; null with the message on failure.
std::shared_ptr<LightmapUVAtlasUnwrapped> prepare(
    const Mesh& mesh, bool useSourceUVs, LightmapUVAtlasResult& result)
{
    const size_t indexCount = mesh.indices.size();
    const size_t vertexCount = mesh.vertices.size();
    const size_t triangleCount = indexCount / 3;
    // Triangles that no submesh covers keep material 0. Where submeshes overlap, the later one
    // wins.
    std::vector<uint32_t> materials(triangleCount, 0);
    for (const Submesh& sub : mesh.submeshes) {
        const size_t s = std::min<size_t>(sub.indexStart, indexCount);
        // Added as `size_t`, because start plus count can wrap in 32 bits. Both ends are cut to
        // the index count, so a submesh lying beyond it does nothing.
        const size_t e = std::min<size_t>(size_t(sub.indexStart) + sub.indexCount, indexCount);
        // Takes whole triangles only. Start 6 and count 7 cover indices 6 to 12, which sets
        // triangles 2 and 3 and ignores the leftover index.
        for (size_t k = 0; s + 3 * k + 2 < e; ++k)
            materials[s / 3 + k] = sub.materialIndex;
    }

    Math::Vector3 lo(INFINITY, INFINITY, INFINITY), hi(-INFINITY, -INFINITY, -INFINITY);
    for (const Vertex& v : mesh.vertices) {
        if (!Math::finite(v.position))
            continue;
        lo = {std::min(lo.x, v.position.x), std::min(lo.y, v.position.y), std::min(lo.z, v.position.z)};
        hi = {std::max(hi.x, v.position.x), std::max(hi.y, v.position.y), std::max(hi.z, v.position.z)};
    }
    // The box is still inside out when no position was finite. It then collapses to the origin,
    // since the infinite corners would spoil the extents and thresholds below.
    if (!(lo.x <= hi.x))
        lo = hi = Math::Vector3(0.0f, 0.0f, 0.0f);
    const double dx = double(hi.x) - lo.x, dy = double(hi.y) - lo.y, dz = double(hi.z) - lo.z;
    const double d2 = std::max(dx * dx + dy * dy + dz * dz, 1e-12);
    // Compared with squared lengths and relative to the mesh size: for a diagonal of 10, `d2` is
    // 100 and the limit 1e-12, so edges of 1e-6 or shorter are degenerate. The lower bound keeps
    // the limit above zero for tiny meshes.
    const double edgeThreshold = std::max(d2 * 1e-14, 1e-20);
    // Compared with the squared length of the cross product, which is twice the triangle's area;
    // hence `d2` squared. For a diagonal of 10 a cross product of length 1e-8 or less is
    // degenerate.
    const double areaThreshold = std::max(d2 * d2 * 1e-20, 1e-30);

    auto unwrapped = std::make_shared<LightmapUVAtlasUnwrapped>();
    LightmapUVAtlasPrepared& prep = unwrapped->prep;
    prep.keptIndices.reserve(indexCount);
    prep.keptMaterials.reserve(triangleCount);
    std::unordered_set<TriangleKey, TriangleKeyHash> seen;
    seen.reserve(triangleCount);
    for (size_t t = 0; t < triangleCount; ++t) {
        // The indices are used unchecked here: `generate` has to test their range before it calls
        // this.
        const uint32_t i0 = mesh.indices[3 * t], i1 = mesh.indices[3 * t + 1], i2 = mesh.indices[3 * t + 2];
        const Math::Vector3& p0 = mesh.vertices[i0].position;
        const Math::Vector3& p1 = mesh.vertices[i1].position;
        const Math::Vector3& p2 = mesh.vertices[i2].position;
        bool degenerate = i0 == i1 || i1 == i2 || i0 == i2 || !Math::finite(p0) || !Math::finite(p1) || !Math::finite(p2);
        if (!degenerate) {
            auto sq = [](const Math::Vector3& a, const Math::Vector3& b) {
                const double x = double(a.x) - b.x, y = double(a.y) - b.y, z = double(a.z) - b.z;
                return x * x + y * y + z * z;
            };
            const double ax = double(p1.x) - p0.x, ay = double(p1.y) - p0.y, az = double(p1.z) - p0.z;
            const double bx = double(p2.x) - p0.x, by = double(p2.y) - p0.y, bz = double(p2.z) - p0.z;
            const double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
            // Written as "not greater" so that a NaN also counts as degenerate.
            degenerate = !(sq(p0, p1) > edgeThreshold) || !(sq(p1, p2) > edgeThreshold)
                || !(sq(p2, p0) > edgeThreshold) || !(cx * cx + cy * cy + cz * cz > areaThreshold);
        }
        if (degenerate) {
            ++prep.degenerateTriangleCount;
            continue;
        }
        // The first triangle on a set of vertices stays, with its material. Later ones are dropped
        // even if wound the other way.
        if (!seen.insert(sortedKey(i0, i1, i2)).second) {
            ++prep.duplicateTriangleCount;
            continue;
        }
        prep.keptIndices.insert(prep.keptIndices.end(), {i0, i1, i2});
        // `materials` is indexed by the source triangle, so this takes `t` and not the number of
        // triangles kept so far.
        prep.keptMaterials.push_back(materials[t]);
    }
    prep.validTriangleCount = static_cast<uint32_t>(prep.keptMaterials.size());
    result.validTriangleCount = prep.validTriangleCount;
    result.degenerateTriangleCount = prep.degenerateTriangleCount;
    result.duplicateTriangleCount = prep.duplicateTriangleCount;
    // The counts are already in the result, so the caller can see what was dropped despite the
    // error.
    if (prep.validTriangleCount == 0) {
        failed(result, "source mesh contains only degenerate or duplicate triangles");
        return nullptr;
    }

    // Brings the diagonal to 100 units whatever the mesh's size: a diagonal of 10 gives a scale of
    // 10, one of 250 gives 0.4.
    prep.scale = std::clamp(100.0 / std::max(std::sqrt(d2), 1e-8), 1e-6, 1e8);
    prep.positions.resize(vertexCount);
    for (size_t v = 0; v < vertexCount; ++v) {
        const Math::Vector3& p = mesh.vertices[v].position;
        // Shifted and scaled in double before narrowing, which keeps detail for meshes far from
        // the origin. Vertices with non-finite positions are moved to zero to keep the numbering;
        // no kept triangle uses them.
        prep.positions[v] = Math::finite(p) ? Math::Vector3(static_cast<float>((double(p.x) - lo.x) * prep.scale),
                                static_cast<float>((double(p.y) - lo.y) * prep.scale),
                                static_cast<float>((double(p.z) - lo.z) * prep.scale))
                                      : Math::Vector3(0.0f, 0.0f, 0.0f);
    }

    // Normals that cannot be used are rebuilt from the kept faces around the vertex.
    prep.normals.resize(vertexCount);
    std::vector<Math::Vector3> faceSums(vertexCount, Math::Vector3(0.0f, 0.0f, 0.0f));
    for (size_t t = 0; t < prep.keptIndices.size(); t += 3) {
        const Math::Vector3& p0 = mesh.vertices[prep.keptIndices[t]].position;
        // Left unnormalised, so larger faces weigh more in the sum at each vertex.
        const Math::Vector3 n = (mesh.vertices[prep.keptIndices[t + 1]].position - p0)
                                    .cross(mesh.vertices[prep.keptIndices[t + 2]].position - p0);
        if (!Math::finite(n) || !(n.lengthSquared() > 1e-20f))
            continue;
        for (int k = 0; k < 3; ++k)
            faceSums[prep.keptIndices[t + k]] += n;
    }
    for (size_t v = 0; v < vertexCount; ++v) {
        const Math::Vector3& n = mesh.vertices[v].normal;
        if (Math::finite(n) && n.lengthSquared() > 1e-12f) {
            prep.normals[v] = n.normalized();
        } else {
            const Math::Vector3& s = faceSums[v];
            // An unused vertex, or one whose faces cancel out, has no direction to offer and gets
            // +Y, so that each prepared normal has a usable length.
            prep.normals[v] = s.lengthSquared() > 1e-20f ? s.normalized() : Math::Vector3(0.0f, 1.0f, 0.0f);
        }
    }
    if (useSourceUVs) {
        prep.uvHint.resize(vertexCount);
        for (size_t v = 0; v < vertexCount; ++v) {
            const Math::Vector2& uv = mesh.vertices[v].uv0;
            prep.uvHint[v] = {std::isfinite(uv.x) ? uv.x : 0.0f, std::isfinite(uv.y) ? uv.y : 0.0f};
        }
    }
    unwrapped->useSourceUVs = useSourceUVs;
    unwrapped->indicesInRange = std::all_of(
        prep.keptIndices.begin(), prep.keptIndices.end(), [&](uint32_t index) { return index < vertexCount; });
    // Full copies, since they are the key that `matches` compares: editing the source mesh later
    // must show up as a difference, not change the key with it.
    unwrapped->vertices = mesh.vertices;
    unwrapped->indices = mesh.indices;
    unwrapped->submeshes = mesh.submeshes;
    return unwrapped;
}

/// Generates, or with `measurement` only measures, the unwrap of the mesh; with `sameCharts` on the charts
/// of that earlier measurement of the mesh.
LightmapUVAtlasResult generate(const std::shared_ptr<Mesh>& meshPointer, const LightmapUVAtlasOptions& options,
    LightmapUVAtlasMeasurement* measurement, const LightmapUVAtlasDraft* sameCharts)
{
    LightmapUVAtlasResult result;
    if (!meshPointer)
        return fail(result, "source mesh is null");
    const Mesh& mesh = *meshPointer;
    // Reuse goes by the same mesh object and the same UV choice, without comparing bytes. The
    // caller must therefore leave the mesh unchanged between the two measurements.
    const bool reuse = sameCharts && sameCharts->source == meshPointer
        && sameCharts->unwrapped->useSourceUVs == options.useSourceUVs;
    const size_t indexCount = mesh.indices.size();
    const size_t vertexCount = mesh.vertices.size();
    result.sourceTriangleCount = static_cast<uint32_t>(indexCount / 3);
    if (!reuse) {
        if (vertexCount == 0 || indexCount < 3 || indexCount % 3 != 0)
            return fail(result, "source mesh has no valid triangle geometry");
        for (uint32_t index : mesh.indices)
            if (index >= vertexCount)
                return fail(result, "source mesh contains an out-of-range index");
    }

    try {
        std::unique_lock lock(XAtlasMutex());
        // Takes a share of the memo, so the unwrap outlives a replacement by another thread. If
        // the memo does not match, this is overwritten below.
        std::shared_ptr<const LightmapUVAtlasUnwrapped> unwrapped = reuse ? sameCharts->unwrapped : memo();
        if (!reuse && !(unwrapped && unwrapped->matches(mesh, options.useSourceUVs))) {
            // Preparation reads only the mesh: it runs outside the generator's lock.
            lock.unlock();
            std::shared_ptr<LightmapUVAtlasUnwrapped> fresh = prepare(mesh, options.useSourceUVs, result);
            if (!fresh)
                return result;
            // The memo is not looked at again after locking. Two threads may thus prepare the same
            // mesh at once; each uses its own unwrap, and the later one stays in the memo.
            lock.lock();
            LightmapCharts::ChartInput input;
            // The input holds pointers into `fresh`, which must not change or go away until the
            // charts are computed.
            input.positions = &fresh->prep.positions;
            input.normals = &fresh->prep.normals;
            input.uvHint = options.useSourceUVs ? &fresh->prep.uvHint : nullptr;
            input.indices = &fresh->prep.keptIndices;
            fresh->charts = LightmapCharts::computeCharts(input);
            fresh->number();
            // Replaced only once complete, so an allocation failure part way leaves no stale key behind.
            memo() = fresh;
            unwrapped = std::move(fresh);
        }
        // Needed when the unwrap was reused: `prepare` did not run then and has set none of these
        // counts.
        result.validTriangleCount = unwrapped->prep.validTriangleCount;
        result.degenerateTriangleCount = unwrapped->prep.degenerateTriangleCount;
        result.duplicateTriangleCount = unwrapped->prep.duplicateTriangleCount;
        RunOutput out;
        out.build = measurement == nullptr;
        // The return value can be ignored, because a failure is already recorded in
        // `result.error`.
        run(mesh, options, *unwrapped, out, result);
        if (measurement) {
            measurement->coverage = out.coverage;
            // A draft is made even if the packing failed: its charts remain usable for a further
            // trial with another resolution or density. `unwrapped` is moved only now, because
            // `run` has been reading it.
            auto draft = std::make_shared<LightmapUVAtlasDraft>();
            draft->unwrapped = std::move(unwrapped);
            draft->source = meshPointer;
            draft->options = options;
            draft->packing = std::move(out.packing);
            measurement->draft = std::move(draft);
        }
        return result;
    } catch (const std::bad_alloc&) {
        // The lock has already been released by the time this runs. Other exceptions pass through
        // to the caller.
        return fail(result, "xatlas allocation failed");
    }
}

} // namespace

// Not recursive, so a thread that holds it must not call the three functions below: they lock it
// themselves.
std::mutex& XAtlasMutex()
{
    static std::mutex mutex;
    return mutex;
}

LightmapUVAtlasResult GenerateLightmapUVAtlas(const std::shared_ptr<Mesh>& mesh, const LightmapUVAtlasOptions& options)
{
    return generate(mesh, options, nullptr, nullptr);
}

LightmapUVAtlasMeasurement MeasureLightmapUVAtlas(const std::shared_ptr<Mesh>& mesh, const LightmapUVAtlasOptions& options,
    const LightmapUVAtlasMeasurement* sameCharts)
{
    LightmapUVAtlasMeasurement measurement;
    // `generate` fills in the coverage and the draft through the pointer, while the result arrives
    // as its return value. If the earlier measurement has no draft, this is the same as passing
    // none, and the memo may still supply the charts.
    measurement.result = generate(mesh, options, &measurement, sameCharts ? sameCharts->draft.get() : nullptr);
    return measurement;
}

// Leaves the measurement untouched, so it can be built more than once, with a separate mesh each
// time.
LightmapUVAtlasResult BuildMeasuredLightmapUVAtlas(const LightmapUVAtlasMeasurement& measurement)
{
    const LightmapUVAtlasDraft* draft = measurement.draft.get();
    if (!draft || !measurement.result.error.empty()) {
        // A failed measurement: its failure stands.
        LightmapUVAtlasResult result = measurement.result;
        result.mesh.reset();
        // Reached by a measurement that has neither draft nor error, such as one that was never
        // filled in.
        if (result.error.empty())
            result.error = "source mesh is null";
        return result;
    }
    LightmapUVAtlasResult result;
    try {
        std::unique_lock lock(XAtlasMutex());
        const LightmapUVAtlasUnwrapped& unwrapped = *draft->unwrapped;
        // Unlike reuse between measurements, this compares all the bytes. A mesh edited since is
        // unwrapped and packed anew with the same options, and its statistics can then differ from
        // those measured.
        if (!unwrapped.matches(*draft->source, draft->options.useSourceUVs)) {
            // `generate` takes the same mutex, so it has to be released first or the thread would
            // block on itself.
            lock.unlock();
            return generate(draft->source, draft->options, nullptr, nullptr);
        }
        // These counts last only if `run` fails; on success it replaces the whole result with the
        // measured one.
        result.sourceTriangleCount = static_cast<uint32_t>(draft->source->indices.size() / 3);
        result.validTriangleCount = unwrapped.prep.validTriangleCount;
        result.degenerateTriangleCount = unwrapped.prep.degenerateTriangleCount;
        result.duplicateTriangleCount = unwrapped.prep.duplicateTriangleCount;
        RunOutput out;
        out.packed = &draft->packing;
        out.measured = &measurement.result;
        run(*draft->source, draft->options, unwrapped, out, result);
        return result;
    } catch (const std::bad_alloc&) {
        return fail(result, "xatlas allocation failed");
    }
}

} // namespace Solvarin
