/*
 * Checks the generator that gives a mesh a second, non-overlapping UV set for lightmaps, from
 * refusing bad input to packing charts on pages. The tests build small meshes, pass them to
 * GenerateLightmapUVAtlas and inspect the returned mesh, its counters and its error text. Others
 * call the chart packer directly, or measure an atlas first and build its mesh later, which must
 * give the same result as generating it in one go. Whole results are turned into strings of bytes
 * and compared, so reused work from an earlier call shows up as soon as it changes one bit.
 */
#include "Baking/LightmapChartPlanning.h"
#include "Rendering/Lightmaps/LightmapCharts.h"
#include "Rendering/Lightmaps/LightmapUVAtlas.h"
#include "Rendering/Meshes/Mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

using namespace Solvarin;
using Math::Vector2;
using Math::Vector3;

namespace {

// Normals all point along +Z whatever the triangles do, and uv0 copies x and y, so a test that
// cares about either has to overwrite them. The indices are passed on unchecked, which lets tests
// hand in broken ones.
std::shared_ptr<Mesh> meshOf(const std::vector<Vector3>& positions, const std::vector<uint32_t>& indices)
{
    auto mesh = std::make_shared<Mesh>();
    std::vector<Vertex> vertices(positions.size());
    for (size_t i = 0; i < positions.size(); ++i) {
        vertices[i].position = positions[i];
        vertices[i].normal = {0.0f, 0.0f, 1.0f};
        vertices[i].uv0 = {positions[i].x, positions[i].y};
    }
    mesh->setVertices(std::move(vertices));
    mesh->setIndices(indices);
    return mesh;
}

/// A grid of n x n quads in the XY plane, bent upward along x past the middle.
std::shared_ptr<Mesh> bentGrid(uint32_t n)
{
    std::vector<Vector3> positions;
    std::vector<uint32_t> indices;
    for (uint32_t y = 0; y <= n; ++y)
        for (uint32_t x = 0; x <= n; ++x) {
            const float fx = float(x) / n, fy = float(y) / n;
            // Flat up to x = 0.5, then rising with slope 2 to z = 1 at the far edge. The crease is
            // sharp enough for the generator to cut the grid into two charts there.
            positions.push_back({fx, fy, fx > 0.5f ? (fx - 0.5f) * 2.0f : 0.0f});
        }
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            // Corners a and b lie on one row, c and d above them on the next. For n = 2 the first
            // quad has corners 0, 1, 3 and 4 and the triangles (0, 1, 4) and (0, 4, 3).
            // Neighbouring quads share vertices, so the grid is one connected surface.
            const uint32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            indices.insert(indices.end(), {a, b, d, a, d, c});
        }
    return meshOf(positions, indices);
}

/// `count` separate unit quads in a row: one chart each.
std::shared_ptr<Mesh> scatteredQuads(uint32_t count)
{
    std::vector<Vector3> positions;
    std::vector<uint32_t> indices;
    for (uint32_t q = 0; q < count; ++q) {
        // Quads are one unit wide and two units apart, and no vertex is shared, so nothing can
        // join two of them into one chart.
        const float x = q * 2.0f;
        const uint32_t b = static_cast<uint32_t>(positions.size());
        positions.insert(positions.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}, {x + 1, 1, 0}});
        indices.insert(indices.end(), {b, b + 1, b + 3, b, b + 3, b + 2});
    }
    return meshOf(positions, indices);
}

// Expands a range of the index buffer into three lightmap UVs per triangle, the form the overlap
// check takes. The range lets a test look at one page at a time.
std::vector<Vector2> uvCorners(const Mesh& mesh, uint32_t start, uint32_t count)
{
    std::vector<Vector2> corners;
    for (uint32_t i = start; i < start + count; ++i)
        corners.push_back(mesh.vertices[mesh.indices[i]].uv1);
    return corners;
}

// Raw bytes make equality exact, and a NaN matches itself here, which it would not as a float.
// Submeshes are not included, so callers that care about materials add them to the string.
std::string bytesOf(const Mesh& mesh)
{
    std::string out(reinterpret_cast<const char*>(mesh.vertices.data()), mesh.vertices.size() * sizeof(Vertex));
    out.append(reinterpret_cast<const char*>(mesh.indices.data()), mesh.indices.size() * 4);
    out.append(reinterpret_cast<const char*>(mesh.sourceVertexIndices.data()), mesh.sourceVertexIndices.size() * 4);
    return out;
}

} // namespace

// Lists the ways input can be refused, each with its exact message, and checks that no mesh comes
// back and what the counters say.
TEST(LightmapUVAtlas, RefusesUnusableInputWithItsMessage)
{
    const Vector3 a {0, 0, 0}, b {1, 0, 0}, c {0, 1, 0}, d {2, 0, 0};
    struct Case {
        const char* name;
        std::shared_ptr<Mesh> mesh;
        const char* error;
        uint32_t degenerate, duplicate;
    };
    // Structural faults are reported before triangles are looked at, so their counters stay 0.
    // Later faults are counted: the points 0, 1 and 2 on the x axis make one triangle without area
    // and the repeated index another, giving 2. A triangle with a NaN corner counts as degenerate.
    const Case cases[] = {
        {"null", nullptr, "source mesh is null", 0, 0},
        {"two indices", meshOf({a, b, c}, {0, 1}), "source mesh has no valid triangle geometry", 0, 0},
        {"index count not a multiple of three", meshOf({a, b, c}, {0, 1, 2, 0}),
            "source mesh has no valid triangle geometry", 0, 0},
        {"index past the vertices", meshOf({a, b, c}, {0, 1, 3}), "source mesh contains an out-of-range index", 0, 0},
        {"collinear and repeated", meshOf({a, b, d}, {0, 1, 2, 0, 0, 1}),
            "source mesh contains only degenerate or duplicate triangles", 2, 0},
        {"NaN corner", meshOf({a, b, {NAN, 0, 0}}, {0, 1, 2}),
            "source mesh contains only degenerate or duplicate triangles", 1, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const LightmapUVAtlasResult r = GenerateLightmapUVAtlas(t.mesh, {});
        EXPECT_EQ(r.error, t.error);
        EXPECT_EQ(r.mesh, nullptr);
        EXPECT_EQ(r.degenerateTriangleCount, t.degenerate);
        EXPECT_EQ(r.duplicateTriangleCount, t.duplicate);
    }
}

// Bad triangles in an otherwise usable mesh are dropped and counted instead of failing the whole
// call.
TEST(LightmapUVAtlas, CleansDuplicateAndDegenerateTrianglesAndKeepsTheRest)
{
    // Triangle 0 twice (once rotated), one repeated index, one collinear, one good second triangle.
    auto mesh = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}},
        {0, 1, 2, 1, 2, 0, 0, 0, 1, 0, 1, 4, 1, 3, 2});
    const LightmapUVAtlasResult r = GenerateLightmapUVAtlas(mesh, {});
    ASSERT_EQ(r.error, "");
    // The counters have to add up: 2 valid, 1 duplicate and 2 degenerate make the 5 source
    // triangles. The two valid ones leave 6 indices. A rotated copy counts as a duplicate because
    // it has the same corners in the same winding.
    EXPECT_EQ(r.sourceTriangleCount, 5u);
    EXPECT_EQ(r.validTriangleCount, 2u);
    EXPECT_EQ(r.duplicateTriangleCount, 1u);
    EXPECT_EQ(r.degenerateTriangleCount, 2u);
    EXPECT_EQ(r.mesh->indices.size(), 6u);
}

// The full success case. It checks what is carried over from the source, what the counters say and
// that the UVs are usable, and that the input mesh is not modified.
TEST(LightmapUVAtlas, UnwrapsACubeIntoNonOverlappingChartsAndLeavesTheSourceAlone)
{
    auto cube = Mesh::CreateCube(2.0f);
    cube->setName("Crate");
    cube->doubleSided = true;
    cube->setSkinWeights(std::vector<SkinWeight>(cube->vertices.size()));
    // 18 indices are six triangles, so the two materials divide the 12 triangles of the cube in
    // half. Material 3 instead of 1 shows that the index itself is kept and not renumbered.
    cube->setSubmeshes({{0, 18, 0}, {18, 18, 3}});
    // Taken before generating, so that any write to the caller's mesh is noticed afterwards.
    const std::string before = bytesOf(*cube);

    LightmapUVAtlasOptions options;
    options.resolution = 128;
    options.padding = 2;
    options.blockAlign = true;
    const LightmapUVAtlasResult r = GenerateLightmapUVAtlas(cube, options);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(bytesOf(*cube), before);

    const Mesh& out = *r.mesh;
    EXPECT_EQ(out.name, "Crate");
    EXPECT_TRUE(out.doubleSided);
    EXPECT_TRUE(out.hasExplicitLightmapUVs);
    // Vertices are split where charts part, so the skin weights must be expanded along with them
    // to stay one per vertex.
    EXPECT_EQ(out.skinWeights.size(), out.vertices.size());
    // Every side of the cube becomes a chart of two triangles, which is why the smallest and the
    // largest face counts are both 2.
    EXPECT_EQ(r.chartCount, 6u);
    EXPECT_EQ(r.pageCount, 1u);
    EXPECT_EQ(r.minChartFaces, 2u);
    EXPECT_EQ(r.maxChartFaces, 2u);
    EXPECT_EQ(r.singleTriangleChartCount, 0u);
    EXPECT_EQ(r.atlasWidth, 128u);
    ASSERT_EQ(r.pageSections.size(), 1u);
    // Page 0 starts at index 0 and holds all 36 indices.
    EXPECT_EQ(r.pageSections[0], (LightmapUVAtlasPageSection {0, 0, 36}));
    // Materials survive as two submeshes; every vertex copies the source vertex it names.
    ASSERT_EQ(out.submeshes.size(), 2u);
    EXPECT_EQ(out.submeshes[0].materialIndex, 0u);
    EXPECT_EQ(out.submeshes[1].materialIndex, 3u);
    ASSERT_EQ(out.sourceVertexIndices.size(), out.vertices.size());
    for (size_t v = 0; v < out.vertices.size(); ++v) {
        // The source index ties an output vertex to its original. Position and uv0 must match it
        // exactly, while uv1 is new and must lie between 0 and 1.
        const Vertex& source = cube->vertices[out.sourceVertexIndices[v]];
        EXPECT_EQ(out.vertices[v].position, source.position);
        EXPECT_EQ(out.vertices[v].uv0, source.uv0);
        EXPECT_GE(out.vertices[v].uv1.x, 0.0f);
        EXPECT_LE(out.vertices[v].uv1.x, 1.0f);
        EXPECT_GE(out.vertices[v].uv1.y, 0.0f);
        EXPECT_LE(out.vertices[v].uv1.y, 1.0f);
    }
    EXPECT_FALSE(LightmapCharts::trianglesOverlap(uvCorners(out, 0, 36)));
    // Charts keep the surface's proportions: six equal faces of 4 square units.
    EXPECT_NEAR(r.totalChartArea / 6.0f, r.minChartArea, 1e-3f * r.minChartArea);
    // A side is 2 x 2 = 4 square units, so its area in texels is the density squared times 4. The
    // 2 percent tolerance leaves room for small differences in the scaling.
    EXPECT_NEAR(r.texelsPerUnit * r.texelsPerUnit * 4.0f, r.minChartArea, 0.02f * r.minChartArea);
    EXPECT_GT(r.utilization, 0.3f);
}

// Generates one mesh once on this thread and then four times at once, so shared state or an order
// that varies between runs would show as different bytes.
TEST(LightmapUVAtlas, SameInputGivesTheSameBytesAlsoAcrossThreads)
{
    auto mesh = bentGrid(12);
    const LightmapUVAtlasResult first = GenerateLightmapUVAtlas(mesh, {});
    ASSERT_EQ(first.error, "");
    // Sized before the threads start, so the strings never move and each thread writes to its own
    // element without a lock.
    std::vector<std::string> outputs(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < outputs.size(); ++i)
        threads.emplace_back([&, i] {
            const LightmapUVAtlasResult r = GenerateLightmapUVAtlas(mesh, {});
            // A failure is stored as text, so it turns up as a mismatch in the comparison on the
            // main thread.
            outputs[i] = r.mesh ? bytesOf(*r.mesh) : r.error;
        });
    for (std::thread& t : threads)
        t.join();
    for (const std::string& out : outputs)
        EXPECT_EQ(out, bytesOf(*first.mesh));
}

TEST(LightmapUVAtlas, RepeatedAndInterleavedCallsMatchFreshOnesAlsoAfterTheMeshChangesInPlace)
{
    // Calls for one mesh at several resolutions reuse its preparation and charts; an edit behind the
    // same pointer must not.
    auto grid = bentGrid(8);
    auto other = scatteredQuads(3);
    // Generates at one resolution and returns everything worth comparing as one string. The
    // materials are added by hand because bytesOf leaves submeshes out.
    auto at = [](const std::shared_ptr<Mesh>& mesh, uint32_t resolution) {
        LightmapUVAtlasOptions options;
        options.resolution = resolution;
        options.padding = 4;
        options.blockAlign = true;
        const LightmapUVAtlasResult r = GenerateLightmapUVAtlas(mesh, options);
        if (!r.mesh)
            return r.error;
        std::string out = bytesOf(*r.mesh) + " charts=" + std::to_string(r.chartCount) + " valid="
            + std::to_string(r.validTriangleCount) + " duplicate=" + std::to_string(r.duplicateTriangleCount);
        for (const Submesh& sub : r.mesh->submeshes)
            out += " material=" + std::to_string(sub.materialIndex);
        return out;
    };
    // Gives the answer a mesh would get without any history: another mesh is generated in between,
    // then the same data is passed under a new pointer.
    auto freshCopy = [&](const Mesh& mesh) {
        at(other, 64);
        auto copy = std::make_shared<Mesh>();
        copy->setVertices(mesh.vertices);
        copy->setIndices(mesh.indices);
        copy->setSubmeshes(mesh.submeshes);
        return at(copy, 64);
    };
    const std::string first = at(grid, 64);
    // Asking for 128 between two calls at 64 checks that the resolution is told apart, and that
    // the second answer at 64 is not coloured by the larger one.
    EXPECT_NE(at(grid, 128), first);
    EXPECT_EQ(at(grid, 64), first);
    EXPECT_EQ(freshCopy(*grid), first);

    const struct {
        const char* name;
        std::function<void(Mesh&)> edit;
    } edits[] {
        {"positions", [](Mesh& m) {
             // Bends the far half down instead of up. Vertex count, indices and pointer all stay
             // the same, so nothing but the contents tells the two meshes apart.
             std::vector<Vertex> vertices = m.vertices;
             for (Vertex& v : vertices)
                 v.position.z = v.position.x > 0.5f ? (0.5f - v.position.x) * 2.0f : 0.0f;
             m.setVertices(std::move(vertices));
         }},
        {"materials", [](Mesh& m) {
             // The first 48 indices are one row of 8 quads, and the other 336 get material 5. The
             // geometry does not change, so the materials alone must make the result differ.
             m.setSubmeshes({{0, 48, 0}, {48, static_cast<uint32_t>(m.indices.size()) - 48, 5}});
         }},
        {"indices", [](Mesh& m) {
             std::vector<uint32_t> indices = m.indices;
             // Appends the first triangle once more with its corners rotated, which the generator
             // has to drop as a duplicate.
             indices.insert(indices.end(), {indices[2], indices[0], indices[1]});
             m.setIndices(std::move(indices));
         }},
    };
    // The edits build on each other, since the grid is never restored. Each step is compared with
    // the result just before it and with a fresh copy of the edited mesh.
    for (const auto& t : edits) {
        SCOPED_TRACE(t.name);
        const std::string before = at(grid, 64);
        t.edit(*grid);
        const std::string edited = at(grid, 64);
        EXPECT_NE(edited, before);
        EXPECT_EQ(edited, freshCopy(*grid));
    }
    // After all three edits the last result must show the dropped duplicate and both materials,
    // which proves that the edits really reached the generator.
    EXPECT_NE(at(grid, 64).find("duplicate=1 material=0 material=5"), std::string::npos);
}

// A density fixed by the caller is not lowered to make things fit: the call fails on a single page
// and spreads over several when that is allowed.
TEST(LightmapUVAtlas, ExplicitDensitySpillsOntoPagesOnlyWhenAllowed)
{
    auto grid = scatteredQuads(12);
    LightmapUVAtlasOptions options;
    options.resolution = 64;
    options.padding = 2;
    // At 20 texels per unit, 12 quads cover 12 * 400 = 4800 texels, more than the 64 * 64 = 4096
    // of one page even before padding.
    options.texelsPerUnit = 20.0f;

    const LightmapUVAtlasResult single = GenerateLightmapUVAtlas(grid, options);
    EXPECT_EQ(single.mesh, nullptr);
    // Searching backwards from position 0 can match at the start only, so this tests for a prefix
    // and leaves open the numbers that follow it.
    EXPECT_EQ(single.error.rfind("xatlas failed to produce the requested lightmap atlas set (requested=64, pages=", 0), 0u)
        << single.error;

    options.allowMultiplePages = true;
    const LightmapUVAtlasResult paged = GenerateLightmapUVAtlas(grid, options);
    ASSERT_EQ(paged.error, "");
    EXPECT_GT(paged.pageCount, 1u);
    EXPECT_EQ(paged.pageSections.size(), paged.pageCount);
    // Follows the end of the section before. Sections have to join without a gap or an overlap and
    // together cover the whole index buffer.
    uint32_t next = 0;
    for (const LightmapUVAtlasPageSection& section : paged.pageSections) {
        EXPECT_EQ(section.indexStart, next);
        // Overlap is checked page by page, because each page has its own UV square and triangles
        // on different pages may share coordinates.
        EXPECT_FALSE(LightmapCharts::trianglesOverlap(uvCorners(*paged.mesh, section.indexStart, section.indexCount)));
        next += section.indexCount;
    }
    EXPECT_EQ(next, paged.mesh->indices.size());
    EXPECT_NEAR(paged.texelsPerUnit, 20.0f, 0.001f);
    EXPECT_EQ(paged.chartCount, 12u);
}

// Uses densities and sizes that must fail, because the error text is where the resolution actually
// used can be read.
TEST(LightmapUVAtlas, ResolutionIsRaisedTo32AndCappedAtTheLargestAtlas)
{
    auto grid = bentGrid(4);
    LightmapUVAtlasOptions options;
    options.resolution = 16;
    // The grid is one unit wide, so it would need 10000 texels. The request for 16 then fails with
    // 32 in its message, the raised value.
    options.texelsPerUnit = 1.0e4f;
    const LightmapUVAtlasResult low = GenerateLightmapUVAtlas(grid, options);
    EXPECT_EQ(low.error.rfind("xatlas failed to produce the requested lightmap atlas set (requested=32,", 0), 0u)
        << low.error;

    options.resolution = 64;
    // A NaN density fails after the charts were made, hence charts=2 with no pages.
    options.texelsPerUnit = NAN;
    EXPECT_EQ(GenerateLightmapUVAtlas(grid, options).error,
        "xatlas failed to produce the requested lightmap atlas set (requested=64, pages=0, output=0x0, charts=2)");

    // One past the largest resolution is refused before any chart is made, hence charts=0. The
    // density goes back to 0 so that the size is the sole reason.
    options.resolution = kMaxLightmapAtlasResolution + 1;
    options.texelsPerUnit = 0.0f;
    EXPECT_EQ(GenerateLightmapUVAtlas(grid, options).error,
        "xatlas failed to produce the requested lightmap atlas set (requested=16385, pages=0, output=0x0, charts=0)");
}

// Normals that are zero or NaN give no direction for cutting charts, so replacements are used for
// that step. The returned mesh must still carry the values it was given.
TEST(LightmapUVAtlas, UnusableNormalsAreRebuiltForChartsButKeptOnTheMesh)
{
    auto grid = bentGrid(6);
    std::vector<Vertex> vertices = grid->vertices;
    vertices[0].normal = {0.0f, 0.0f, 0.0f};
    vertices[1].normal = {NAN, 0.0f, 0.0f};
    grid->setVertices(vertices);
    const LightmapUVAtlasResult r = GenerateLightmapUVAtlas(grid, {});
    ASSERT_EQ(r.error, "");
    // One source vertex can appear several times in the output when charts split it, so all output
    // vertices are checked through their source index.
    for (size_t v = 0; v < r.mesh->vertices.size(); ++v) {
        const uint32_t source = r.mesh->sourceVertexIndices[v];
        if (source == 0) {
            EXPECT_EQ(r.mesh->vertices[v].normal, Vector3(0.0f, 0.0f, 0.0f));
        } else if (source == 1) {
            // A NaN is not equal to anything, itself included, so an equality check could not pass
            // here.
            EXPECT_TRUE(std::isnan(r.mesh->vertices[v].normal.x));
        }
    }
}

// The two quads meet at a right angle. Cut by shape they are two charts; following their
// continuous uv0 they are one.
TEST(LightmapUVAtlas, SourceUVsKeepTheirChartShape)
{
    // Two quads side by side in uv0 but folded in space: with the hint they stay one chart.
    auto mesh = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 1}, {1, 1, 1}},
        {0, 1, 3, 0, 3, 2, 1, 4, 5, 1, 5, 3});
    std::vector<Vertex> vertices = mesh->vertices;
    // meshOf copies x and y into uv0, which would squash the upright second quad to zero width.
    // Moving its far edge to x = 2 lays it beside the first.
    vertices[4].uv0 = {2, 0};
    vertices[5].uv0 = {2, 1};
    mesh->setVertices(vertices);
    LightmapUVAtlasOptions options;
    options.useSourceUVs = true;
    EXPECT_EQ(GenerateLightmapUVAtlas(mesh, options).chartCount, 1u);
    options.useSourceUVs = false;
    EXPECT_EQ(GenerateLightmapUVAtlas(mesh, options).chartCount, 2u);
}

// Checks that a chart is also cut when its faces agree in direction but would land on top of each
// other once flattened.
TEST(LightmapUVAtlas, ARampWindingOverItselfIsCutWithoutOverlaps)
{
    // One and a half turns of a gently rising ramp: every face looks up, so a
    // flat projection of the whole ramp would fold over itself.
    std::vector<Vector3> positions;
    std::vector<uint32_t> indices;
    const uint32_t steps = 72;
    for (uint32_t i = 0; i <= steps; ++i) {
        // 72 steps over 3 * pi are 7.5 degrees each, one and a half turns in total. The height
        // keeps growing, so the second pass lies above the first instead of touching it.
        const float angle = 3.0f * 3.14159265f * float(i) / steps;
        const float height = 0.02f * float(i);
        // Each step adds a pair of vertices, the inner edge at radius 1 and the outer at radius 2,
        // so step i owns the vertices 2 * i and 2 * i + 1.
        positions.push_back({std::cos(angle), height, std::sin(angle)});
        positions.push_back({2.0f * std::cos(angle), height, 2.0f * std::sin(angle)});
    }
    for (uint32_t i = 0; i < steps; ++i) {
        const uint32_t a = 2 * i, b = a + 1, c = a + 2, d = a + 3;
        indices.insert(indices.end(), {a, c, b, b, c, d});
    }
    LightmapUVAtlasOptions options;
    options.resolution = 256;
    options.padding = 2;
    const LightmapUVAtlasResult r = GenerateLightmapUVAtlas(meshOf(positions, indices), options);
    ASSERT_EQ(r.error, "");
    // All 144 triangles must survive; none of them is degenerate or a repeat.
    EXPECT_EQ(r.validTriangleCount, 2 * steps);
    EXPECT_GT(r.chartCount, 1u);
    EXPECT_LT(r.chartCount, 16u); // cut into a few pieces, not into single triangles
    EXPECT_FALSE(LightmapCharts::trianglesOverlap(uvCorners(*r.mesh, 0, static_cast<uint32_t>(r.mesh->indices.size()))));
}

// Calls the packer with one chart that cannot fit and reads the side it reports, which exposes the
// rounding directly.
TEST(LightmapCharts, ChartSidesRoundTexelsUpOnlyPastAWholeTexel)
{
    // A chart too large for a 32-texel page reports its side without padding: the texels it spans, rounded
    // up, plus one. Exactly whole spans stay, the next double up takes another texel, block alignment
    // rounds the padded side to four.
    struct Case {
        double width;
        double density;
        bool blockAlign;
        uint32_t side;
    };
    const double whole = 40.0;
    // Traced: 40 texels plus one are 41. The next double above 40 rounds up to 41 and gives 42,
    // while the one just below still rounds to 40. Density counts as well as width: 2.5 * 16 is 40
    // again. A chart of 39.5 rounds to 40 and, once aligned, ends at 42 like the whole one.
    const Case cases[] = {
        {whole, 1.0, false, 41},
        {std::nextafter(whole, 100.0), 1.0, false, 42},
        {std::nextafter(whole, 0.0), 1.0, false, 41},
        {2.5, 16.0, false, 41},
        {0.3, 1000.0, false, 301},
        {1e13, 1.0, false, UINT32_MAX}, // capped at 1e12 texels, reported clamped
        {whole, 1.0, true, 42}, // 41 + 2 padding = 43 -> 44, less the padding
        {39.5, 1.0, true, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.density << " aligned " << c.blockAlign);
        std::vector<LightmapCharts::Chart> charts(1);
        charts[0].width = c.width;
        // Kept tiny so that the width alone decides the reported size.
        charts[0].height = 0.01;
        LightmapCharts::PackOptions options;
        options.resolution = 32;
        options.padding = 2;
        options.blockAlign = c.blockAlign;
        options.density = c.density;
        const LightmapCharts::PackResult r = LightmapCharts::packCharts(charts, options);
        // The smallest side in the table is 41, above the page size of 32, so none of the cases
        // can pack.
        EXPECT_FALSE(r.packed);
        EXPECT_EQ(r.width, c.side);
    }
}

namespace {

/// The density search done plainly: every bisection step packs the charts in full.
double plainDensityEstimate(const std::vector<LightmapCharts::Chart>& charts, const LightmapCharts::PackOptions& options)
{
    double area = 0.0;
    for (const LightmapCharts::Chart& c : charts)
        area += c.width * c.height;
    // A density counts as fitting if all charts land on exactly one page. Spilling onto a second
    // page is a failure here even if the packing itself succeeded.
    auto fits = [&](double density) {
        LightmapCharts::PackOptions o = options;
        o.density = density;
        const LightmapCharts::PackResult r = LightmapCharts::packCharts(charts, o);
        return r.packed && r.pageCount == 1;
    };
    // At this density the charts would fill the page without any waste, so it is where the search
    // starts from above. For a 32 texel page and an area of 4 it is sqrt(1024 / 4) = 16.
    double high = area > 0.0 ? std::sqrt(double(options.resolution) * options.resolution / area) : 1.0;
    if (fits(high))
        return high;
    double low = high * 0.5;
    // Halves until something fits, keeping high at the last density that failed. If 41 tries fail,
    // the value returned does not fit either, so callers must check the packing and not trust the
    // number alone.
    for (int halvings = 0; !fits(low); high = low, low *= 0.5)
        if (++halvings > 40)
            return low;
    // Here low fits and high does not, and each step keeps it that way. The gap starts as wide as
    // low itself, so about ten halvings bring it under a thousandth; 14 is the upper limit. The
    // estimate is compared for exact equality, so the start, the midpoints and the stopping rule
    // must match the real search.
    for (int i = 0; i < 14 && high - low > low * 1e-3; ++i) {
        const double mid = 0.5 * (low + high);
        (fits(mid) ? low : high) = mid;
    }
    return low;
}

} // namespace

// Compares the faster search with the plain one above over many chart sets and options, and checks
// that the packing it returns belongs to the density it returns.
TEST(LightmapCharts, DensitySearchAgreesWithPackingEveryStepAndHandsBackItsPacking)
{
    // Chart rectangles of assorted shapes; the search answers some steps from earlier packings.
    uint32_t seed = 12345;
    // A small generator with a fixed seed, so a failing set can be reproduced. Unsigned arithmetic
    // wraps by definition, and the upper 24 bits divided by 2^24 give values from 0 up to but not
    // including 1.
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24);
    };
    for (int set = 0; set < 12; ++set) {
        // Sets grow from 1 to 34 charts. Every third set has heights of at most 0.25, which makes
        // flat strips that pack differently from the squarer shapes.
        std::vector<LightmapCharts::Chart> charts(1 + set * 3);
        for (LightmapCharts::Chart& c : charts) {
            c.width = 0.05 + next() * 2.0;
            c.height = 0.05 + next() * (set % 3 == 0 ? 0.2 : 2.0);
        }
        for (uint32_t resolution : {32u, 72u, 256u}) {
            for (uint32_t padding : {0u, 4u}) {
                // Mode 0 aligns to blocks, mode 1 does not, and mode 2 aligns and turns on the
                // brute force placement.
                for (int mode = 0; mode < 3; ++mode) {
                    LightmapCharts::PackOptions options;
                    options.resolution = resolution;
                    options.padding = padding;
                    options.blockAlign = mode != 1;
                    options.bruteForce = mode == 2;
                    SCOPED_TRACE(testing::Message() << "set " << set << " resolution " << resolution << " padding "
                                                    << padding << " mode " << mode);
                    LightmapCharts::PackResult atEstimate;
                    const double density = LightmapCharts::estimateDensity(charts, options, &atEstimate);
                    // Exact equality is intended: a shortcut in the search may save work but must
                    // not turn any step the other way.
                    EXPECT_EQ(density, plainDensityEstimate(charts, options));
                    // The packing handed back is the one packing at that density gives.
                    LightmapCharts::PackOptions at = options;
                    at.density = density;
                    const LightmapCharts::PackResult packed = LightmapCharts::packCharts(charts, at);
                    // The search can end on a density that does not fit one page. It must then say
                    // so through the packed flag, and there are no placements to compare.
                    if (!packed.packed || packed.pageCount != 1) {
                        EXPECT_FALSE(atEstimate.packed);
                        continue;
                    }
                    EXPECT_TRUE(atEstimate.packed);
                    EXPECT_EQ(atEstimate.pageCount, 1u);
                    EXPECT_EQ(atEstimate.width, packed.width);
                    EXPECT_EQ(atEstimate.height, packed.height);
                    // Stops the test on a size mismatch, because the loop below would read past
                    // the end of the shorter list.
                    ASSERT_EQ(atEstimate.placements.size(), packed.placements.size());
                    for (size_t i = 0; i < packed.placements.size(); ++i) {
                        EXPECT_EQ(atEstimate.placements[i].page, packed.placements[i].page);
                        EXPECT_EQ(atEstimate.placements[i].x, packed.placements[i].x);
                        EXPECT_EQ(atEstimate.placements[i].y, packed.placements[i].y);
                        EXPECT_EQ(atEstimate.placements[i].rotated, packed.placements[i].rotated);
                    }
                }
            }
        }
    }
    // A search large enough that it gives its buffers back afterwards, then a small one on fresh buffers.
    std::vector<LightmapCharts::Chart> many(2500);
    for (LightmapCharts::Chart& c : many) {
        c.width = 0.05 + next();
        c.height = 0.05 + next();
    }
    std::vector<LightmapCharts::Chart> few(many.begin(), many.begin() + 5);
    LightmapCharts::PackOptions options;
    options.resolution = 1024;
    options.padding = 2;
    // The order matters: the large set runs first, so that the small one has to cope with whatever
    // state the large search leaves behind.
    for (const std::vector<LightmapCharts::Chart>* charts : {&many, &few}) {
        LightmapCharts::PackResult atEstimate;
        const double density = LightmapCharts::estimateDensity(*charts, options, &atEstimate);
        EXPECT_EQ(density, plainDensityEstimate(*charts, options));
        LightmapCharts::PackOptions at = options;
        at.density = density;
        const LightmapCharts::PackResult packed = LightmapCharts::packCharts(*charts, at);
        ASSERT_TRUE(atEstimate.packed);
        ASSERT_EQ(atEstimate.placements.size(), packed.placements.size());
        for (size_t i = 0; i < packed.placements.size(); ++i) {
            EXPECT_EQ(atEstimate.placements[i].x, packed.placements[i].x);
            EXPECT_EQ(atEstimate.placements[i].y, packed.placements[i].y);
            EXPECT_EQ(atEstimate.placements[i].rotated, packed.placements[i].rotated);
        }
    }
}

namespace {

/// Every field of a result but the mesh, floats by their bits.
std::string statisticsOf(const LightmapUVAtlasResult& r)
{
    // Writes the bit pattern of a float as an integer. Printing it as a decimal would round, and
    // two values that differ in the last bit could look equal.
    auto bits = [](float f) {
        uint32_t b = 0;
        std::memcpy(&b, &f, sizeof b);
        return std::to_string(b);
    };
    std::string out = std::to_string(r.chartCount) + " " + std::to_string(r.atlasWidth) + "x"
        + std::to_string(r.atlasHeight) + " pages=" + std::to_string(r.pageCount) + " tpu=" + bits(r.texelsPerUnit)
        + " use=" + bits(r.utilization) + " tris=" + std::to_string(r.sourceTriangleCount) + "/"
        + std::to_string(r.validTriangleCount) + "/" + std::to_string(r.degenerateTriangleCount) + "/"
        + std::to_string(r.duplicateTriangleCount) + " single=" + std::to_string(r.singleTriangleChartCount)
        + " tiny=" + std::to_string(r.tinyChartCount) + " faces=" + std::to_string(r.minChartFaces) + "/"
        + std::to_string(r.medianChartFaces) + "/" + std::to_string(r.maxChartFaces) + " area=" + bits(r.minChartArea)
        + "/" + bits(r.totalChartArea) + " error=" + r.error;
    for (const LightmapUVAtlasPageSection& s : r.pageSections)
        out += " " + std::to_string(s.page) + ":" + std::to_string(s.indexStart) + "+" + std::to_string(s.indexCount);
    return out;
}

// Adds the submesh ranges that bytesOf leaves out, and returns the error text when there is no
// mesh, so failed results can be compared in the same way.
std::string meshBytes(const LightmapUVAtlasResult& r)
{
    if (!r.mesh)
        return "no mesh: " + r.error;
    std::string out = bytesOf(*r.mesh);
    for (const Submesh& sub : r.mesh->submeshes)
        out += " " + std::to_string(sub.indexStart) + "+" + std::to_string(sub.indexCount) + "@"
            + std::to_string(sub.materialIndex);
    return out;
}

} // namespace

// Measuring gives the numbers without a mesh, and building from the measurement gives the mesh
// afterwards. Both halves are held against a plain generate call for every mesh and variant.
TEST(LightmapUVAtlas, MeasuringReportsWhatGeneratingWouldAndBuildsTheSameMeshLater)
{
    const std::shared_ptr<Mesh> meshes[] = {bentGrid(8), scatteredQuads(5), Mesh::CreateTorus(0.75f, 0.25f, 12, 8),
        Mesh::CreateSphere(0.5f, 12, 6)};
    struct Variant {
        const char* name;
        uint32_t resolution, padding;
        bool blockAlign, useSourceUVs;
        float texelsPerUnit;
        bool pages;
    };
    // Mixes successes with requests that may fail, since the two ways have to agree on errors too.
    // At a density of 300, a unit quad alone needs 300 texels against a page of 64.
    const Variant variants[] = {
        {"smallest page", 16, 2, true, false, 0.0f, false},
        {"search", 64, 4, true, false, 0.0f, false},
        {"unaligned", 100, 3, false, false, 0.0f, false},
        {"source uvs", 128, 2, true, true, 0.0f, false},
        {"density too high for one page", 64, 2, true, false, 300.0f, false},
        {"density on pages", 64, 2, true, false, 300.0f, true},
        {"past the largest page", kMaxLightmapAtlasResolution + 4, 2, true, false, 0.0f, false},
    };
    // Keeps the measurement together with the expected bytes, so the build can be checked long
    // after the generated mesh is gone.
    struct Measured {
        std::string name;
        LightmapUVAtlasMeasurement measurement;
        std::string bytes;
    };
    std::vector<Measured> all;
    for (size_t m = 0; m < std::size(meshes); ++m) {
        // Charts of a first measurement, taken again by the later ones of the same mesh.
        const LightmapUVAtlasMeasurement first = MeasureLightmapUVAtlas(meshes[m], {});
        for (const Variant& v : variants) {
            const std::string name = "mesh " + std::to_string(m) + " " + v.name;
            SCOPED_TRACE(name);
            LightmapUVAtlasOptions options;
            options.resolution = v.resolution;
            options.padding = v.padding;
            options.blockAlign = v.blockAlign;
            options.useSourceUVs = v.useSourceUVs;
            options.texelsPerUnit = v.texelsPerUnit;
            options.allowMultiplePages = v.pages;
            const LightmapUVAtlasResult generated = GenerateLightmapUVAtlas(meshes[m], options);
            // Measures each variant twice, once from scratch and once with the earlier measurement
            // to take charts from; both must equal the generated result. The entries stored below
            // are copies, as the two temporaries end with this loop.
            for (const LightmapUVAtlasMeasurement& measured :
                {MeasureLightmapUVAtlas(meshes[m], options), MeasureLightmapUVAtlas(meshes[m], options, &first)}) {
                EXPECT_EQ(measured.result.mesh, nullptr);
                EXPECT_EQ(statisticsOf(measured.result), statisticsOf(generated));
                // When generation failed the mesh is null, so this also covers the coverage value
                // of a failed measurement.
                EXPECT_EQ(measured.coverage, ComputeLightmapUVCoverage(generated.mesh.get()));
                all.push_back({name, measured, meshBytes(generated)});
            }
        }
    }
    // Built last and backwards, so that most builds find another mesh's charts in the generator's memo.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        SCOPED_TRACE(it->name);
        EXPECT_EQ(meshBytes(BuildMeasuredLightmapUVAtlas(it->measurement)), it->bytes);
    }
}

// A measurement does not freeze the mesh. If the vertices are changed between measuring and
// building, the charts measured earlier no longer apply and the build has to start again from the
// current data.
TEST(LightmapUVAtlas, AMeasurementOfAMeshChangedSinceIsBuiltFromTheChangedMesh)
{
    auto grid = bentGrid(6);
    LightmapUVAtlasOptions options;
    options.resolution = 64;
    const LightmapUVAtlasMeasurement measured = MeasureLightmapUVAtlas(grid, options);
    ASSERT_EQ(measured.result.error, "");
    std::vector<Vertex> vertices = grid->vertices;
    // Flattening removes the crease through the same mesh pointer, so the grid now needs one chart
    // where it had more.
    for (Vertex& v : vertices)
        v.position.z = 0.0f;
    grid->setVertices(std::move(vertices));
    const LightmapUVAtlasResult built = BuildMeasuredLightmapUVAtlas(measured);
    EXPECT_EQ(meshBytes(built), meshBytes(GenerateLightmapUVAtlas(grid, options)));
    EXPECT_EQ(built.chartCount, 1u);
    // The stored measurement keeps its old chart count. This also proves that the edit mattered,
    // since a grid with one chart before and after would show nothing.
    EXPECT_NE(measured.result.chartCount, 1u);
}
