#include "Rendering/Meshes/MeshSimplifier.h"

#include <gtest/gtest.h>
#include <meshoptimizer.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <iterator>
#include <set>
#include <string>

using namespace Solvarin;

namespace {

constexpr size_t kAttributeFloats = 7;

using Point3 = std::array<double, 3>;
Point3 minus3(const Point3& a, const Point3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double dot3(const Point3& a, const Point3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

struct SimplifyCase {
    size_t targetIndexCount = 0;
    float targetError = 0.0f;
    bool lockBorder = true;
    // What the reference simplifier answered.
    size_t referenceIndexCount = 0;
    float referenceError = 0.0f;
};

/// A mesh of tests/fixtures/Meshes/Simplify: positions, the 7 attribute floats
/// (normal, uv0, uv1) per vertex, indices and the reference's answers.
struct SimplifyFixture {
    std::string name;
    std::vector<float> positions;
    std::vector<float> attributes;
    std::vector<uint32_t> indices;
    std::vector<float> weights;
    std::vector<SimplifyCase> cases;

    size_t vertexCount() const { return positions.size() / 3; }
    Point3 position(uint32_t v) const
    {
        return {positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]};
    }

    MeshSimplifyRequest request(const SimplifyCase& c) const
    {
        MeshSimplifyRequest r;
        r.indices = indices.data();
        r.indexCount = indices.size();
        r.positions = positions.data();
        r.vertexCount = vertexCount();
        r.attributes = attributes.data();
        r.attributeStride = kAttributeFloats * sizeof(float);
        r.attributeWeights = weights.data();
        r.attributeCount = kAttributeFloats;
        r.targetIndexCount = c.targetIndexCount;
        r.targetError = c.targetError;
        r.lockBorder = c.lockBorder;
        return r;
    }
};

SimplifyFixture loadFixture(const std::string& name)
{
    SimplifyFixture f;
    f.name = name;
    std::ifstream file(std::string(SOLVARIN_FIXTURES_DIR) + "/Meshes/Simplify/" + name + ".json");
    const nlohmann::json doc = nlohmann::json::parse(file);
    f.positions = doc.at("positions").get<std::vector<float>>();
    f.attributes = doc.at("attributes").get<std::vector<float>>();
    f.indices = doc.at("indices").get<std::vector<uint32_t>>();
    f.weights = doc.at("weights").get<std::vector<float>>();
    for (const nlohmann::json& c : doc.at("cases"))
        f.cases.push_back(SimplifyCase {c.at("targetIndexCount").get<size_t>(),
            c.at("targetError").get<float>(), c.at("lockBorder").get<bool>(),
            c.at("indexCount").get<size_t>(), c.at("error").get<float>()});
    return f;
}

std::vector<SimplifyFixture> allFixtures()
{
    std::vector<SimplifyFixture> fixtures;
    for (const char* name : {"sphere", "terrain", "box"})
        fixtures.push_back(loadFixture(name));
    return fixtures;
}

// Barycentric coordinates of the point of triangle (a, b, c) closest to p.
std::array<double, 3> closestBarycentric(const Point3& p, const Point3& a, const Point3& b, const Point3& c)
{
    const Point3 ab = minus3(b, a), ac = minus3(c, a), ap = minus3(p, a);
    const double d1 = dot3(ab, ap), d2 = dot3(ac, ap);
    if (d1 <= 0 && d2 <= 0)
        return {1, 0, 0};
    const Point3 bp = minus3(p, b);
    const double d3 = dot3(ab, bp), d4 = dot3(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return {0, 1, 0};
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        const double v = d1 / (d1 - d3);
        return {1 - v, v, 0};
    }
    const Point3 cp = minus3(p, c);
    const double d5 = dot3(ab, cp), d6 = dot3(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return {0, 0, 1};
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        const double w = d2 / (d2 - d6);
        return {1 - w, 0, w};
    }
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
        const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return {0, 1 - w, w};
    }
    const double denom = 1 / (va + vb + vc);
    return {1 - (vb + vc) * denom, vb * denom, vc * denom};
}

/// Mean weighted squared difference between each source vertex's normal and
/// UVs and the reduced mesh's, interpolated at the closest point of the
/// reduced surface. Where several triangles are equally close (both sides of
/// a seam) the best match counts.
double attributeError(const SimplifyFixture& f, const std::vector<uint32_t>& reduced)
{
    // Points held by more than two vertices (a pole, a box corner) have no single value to compare with.
    std::map<Point3, int> sharing;
    for (uint32_t v = 0; v < f.vertexCount(); ++v)
        ++sharing[f.position(v)];
    double total = 0;
    size_t measured = 0;
    for (uint32_t v = 0; v < f.vertexCount(); ++v) {
        const Point3 p = f.position(v);
        if (sharing[p] > 2)
            continue;
        ++measured;
        double bestDistance = HUGE_VAL, bestError = HUGE_VAL;
        for (size_t t = 0; t < reduced.size(); t += 3) {
            const uint32_t corners[3] = {reduced[t], reduced[t + 1], reduced[t + 2]};
            const auto bary = closestBarycentric(
                p, f.position(corners[0]), f.position(corners[1]), f.position(corners[2]));
            Point3 q {0, 0, 0};
            double error = 0;
            for (int k = 0; k < 3; ++k)
                for (int axis = 0; axis < 3; ++axis)
                    q[axis] += bary[k] * f.position(corners[k])[axis];
            for (size_t a = 0; a < kAttributeFloats; ++a) {
                double value = 0;
                for (int k = 0; k < 3; ++k)
                    value += bary[k] * f.attributes[corners[k] * kAttributeFloats + a];
                const double d = f.weights[a] * (value - f.attributes[v * kAttributeFloats + a]);
                error += d * d;
            }
            const Point3 gap = minus3(q, p);
            const double distance = std::sqrt(dot3(gap, gap));
            if (distance < bestDistance - 1e-5) {
                bestDistance = distance;
                bestError = error;
            } else if (distance <= bestDistance + 1e-5) {
                bestDistance = std::min(bestDistance, distance);
                bestError = std::min(bestError, error);
            }
        }
        total += bestError;
    }
    return total / static_cast<double>(measured);
}

// Triangles that face against their corners' normals.
size_t turnedTriangles(const SimplifyFixture& f, const std::vector<uint32_t>& indices)
{
    size_t turned = 0;
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const uint32_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
        const Point3 e1 = minus3(f.position(b), f.position(a)), e2 = minus3(f.position(c), f.position(a));
        const Point3 face {
            e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        Point3 normal {0, 0, 0};
        for (uint32_t v : {a, b, c})
            for (int k = 0; k < 3; ++k)
                normal[k] += f.attributes[v * kAttributeFloats + k];
        turned += dot3(face, normal) <= 0 ? 1 : 0;
    }
    return turned;
}

// The first vertex at each vertex's position.
std::vector<uint32_t> weldedVertices(const SimplifyFixture& f)
{
    std::map<Point3, uint32_t> first;
    std::vector<uint32_t> welded(f.vertexCount());
    for (uint32_t v = 0; v < f.vertexCount(); ++v)
        welded[v]
            = first.emplace(Point3 {f.positions[3 * v], f.positions[3 * v + 1], f.positions[3 * v + 2]}, v)
                  .first->second;
    return welded;
}

// Points (welded vertices) where the source's open border turns by more than 60 degrees.
std::vector<uint32_t> borderCorners(const SimplifyFixture& f, const std::vector<uint32_t>& welded)
{
    std::set<std::pair<uint32_t, uint32_t>> edges;
    for (size_t t = 0; t < f.indices.size(); t += 3)
        for (int k = 0; k < 3; ++k)
            edges.insert({welded[f.indices[t + k]], welded[f.indices[t + (k + 1) % 3]]});
    std::map<uint32_t, uint32_t> next, prev;
    for (const auto& [a, b] : edges)
        if (!edges.count({b, a}))
            next[a] = b, prev[b] = a;
    std::vector<uint32_t> corners;
    for (const auto& [v, n] : next) {
        const Point3 out = minus3(f.position(n), f.position(v)),
                     in = minus3(f.position(v), f.position(prev[v]));
        if (dot3(out, in) < 0.5 * std::sqrt(dot3(out, out) * dot3(in, in)))
            corners.push_back(v);
    }
    return corners;
}

// Sum of the triangles' area vectors: zero for a closed surface, and fixed by
// the border for an open one, so a border pulled inwards shows.
Point3 vectorArea(const SimplifyFixture& f, const std::vector<uint32_t>& indices)
{
    Point3 sum {0, 0, 0};
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const Point3 e1 = minus3(f.position(indices[t + 1]), f.position(indices[t])),
                     e2 = minus3(f.position(indices[t + 2]), f.position(indices[t]));
        sum[0] += 0.5 * (e1[1] * e2[2] - e1[2] * e2[1]);
        sum[1] += 0.5 * (e1[2] * e2[0] - e1[0] * e2[2]);
        sum[2] += 0.5 * (e1[0] * e2[1] - e1[1] * e2[0]);
    }
    return sum;
}

// Whole triangles over the fixture's vertices, none turned over against the
// source's winding, the corners of the open border kept and the border in
// place (the area vector within 0.1 % of the surface's area).
void expectSoundTriangles(const SimplifyFixture& f, const std::vector<uint32_t>& indices)
{
    ASSERT_EQ(indices.size() % 3, 0u);
    for (size_t t = 0; t < indices.size(); t += 3) {
        const uint32_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
        ASSERT_LT(std::max({a, b, c}), f.vertexCount());
        ASSERT_TRUE(a != b && b != c && a != c);
    }
    // The fixtures wind one way throughout (the sphere's pole triangles, degenerate, aside).
    const bool inward = turnedTriangles(f, f.indices) > f.indices.size() / 6;
    EXPECT_EQ(turnedTriangles(f, indices), inward ? indices.size() / 3 : 0u);
    const std::vector<uint32_t> welded = weldedVertices(f);
    for (uint32_t corner : borderCorners(f, welded))
        EXPECT_TRUE(
            std::any_of(indices.begin(), indices.end(), [&](uint32_t v) { return welded[v] == corner; }))
            << "corner " << corner;
    const Point3 area = vectorArea(f, indices), sourceArea = vectorArea(f, f.indices);
    double surface = 0;
    for (size_t t = 0; t < f.indices.size(); t += 3) {
        const Point3 one = vectorArea(f, {f.indices[t], f.indices[t + 1], f.indices[t + 2]});
        surface += std::sqrt(dot3(one, one));
    }
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(area[k], sourceArea[k], 0.001 * surface) << "axis " << k;
}

} // namespace

TEST(MeshSimplifier, ReachesTheTargetWithinTheErrorLimitLikeTheReference)
{
    for (const SimplifyFixture& f : allFixtures())
        for (const SimplifyCase& c : f.cases) {
            SCOPED_TRACE(f.name + " target " + std::to_string(c.targetIndexCount) + " error "
                + std::to_string(c.targetError) + (c.lockBorder ? " locked border" : ""));
            const MeshSimplifyResult result = MeshSimplifier::simplifyWithAttributes(f.request(c));
            expectSoundTriangles(f, result.indices);
            EXPECT_LE(result.error, c.targetError);
            EXPECT_LT(result.indices.size(), f.indices.size());
            // Where the reference met the target, so do we, give or take one collapse (two triangles).
            if (c.referenceIndexCount <= c.targetIndexCount) {
                EXPECT_LE(result.indices.size(), c.targetIndexCount + 6);
            }
            // The count within a quarter of the reference's; at the same count, an error at most a
            // quarter above the reference's.
            EXPECT_NEAR(
                double(result.indices.size()), double(c.referenceIndexCount), 0.25 * c.referenceIndexCount);
            if (result.indices.size() == c.referenceIndexCount) {
                EXPECT_LE(result.error, 1.25f * c.referenceError + 0.0005f);
            }
        }
}

TEST(MeshSimplifier, AttributesDriftLessThanWithPositionsAlone)
{
    for (const SimplifyFixture& f : allFixtures())
        for (const SimplifyCase& fixtureCase : f.cases) {
            if (!fixtureCase.lockBorder || fixtureCase.targetError > 0.01f)
                continue;
            SCOPED_TRACE(f.name + " target " + std::to_string(fixtureCase.targetIndexCount));
            // No error limit, so both reach the target and drift is compared at equal counts.
            SimplifyCase c = fixtureCase;
            c.targetError = 1.0f;
            // The simplification this one replaces: Debian's meshoptimizer, positions only.
            std::vector<uint32_t> positionsOnly(f.indices.size());
            positionsOnly.resize(meshopt_simplify(positionsOnly.data(), f.indices.data(), f.indices.size(),
                f.positions.data(), f.vertexCount(), 3 * sizeof(float), c.targetIndexCount, c.targetError,
                meshopt_SimplifyLockBorder, nullptr));
            const MeshSimplifyResult result = MeshSimplifier::simplifyWithAttributes(f.request(c));
            EXPECT_LE(result.indices.size(), positionsOnly.size() + 6);
            const double drift = attributeError(f, result.indices),
                         positionsOnlyDrift = attributeError(f, positionsOnly);
            EXPECT_LE(drift, positionsOnlyDrift);
        }
}

namespace {

// A fan of triangles around one point. Flat-shaded: every triangle has its own three vertices, so the hub's
// position is copied once per triangle; smooth: one hub vertex shared by all.
SimplifyFixture fan(uint32_t triangles, bool flat)
{
    SimplifyFixture f;
    f.weights.assign(kAttributeFloats, 0.5f);
    auto vertex = [&](float angle, float radius) {
        const float x = radius * std::cos(angle), z = radius * std::sin(angle);
        f.positions.insert(f.positions.end(), {x, 0.05f * radius * std::sin(5.0f * angle), z});
        f.attributes.insert(f.attributes.end(), {0.0f, 1.0f, 0.0f, 0.5f + 0.5f * x, 0.5f + 0.5f * z, x, z});
        return static_cast<uint32_t>(f.vertexCount() - 1);
    };
    const float step = 6.2831853f / float(triangles);
    const uint32_t hub = flat ? 0 : vertex(0.0f, 0.0f);
    for (uint32_t t = 0; t < triangles; ++t) {
        if (flat)
            f.indices.insert(f.indices.end(), {vertex(0.0f, 0.0f), vertex(step * float(t + 1), 1.0f), vertex(step * float(t), 1.0f)});
        else
            f.indices.insert(f.indices.end(), {hub, 1 + (t + 1) % triangles, 1 + t});
    }
    if (!flat) // the rim vertices, after the hub
        for (uint32_t t = 0; t < triangles; ++t)
            vertex(step * float(t), 1.0f);
    return f;
}

} // namespace

TEST(MeshSimplifier, WorkGrowsWithTheMeshHoweverManyTrianglesShareAPoint)
{
    for (const bool flat : {true, false})
        for (const bool lockBorder : {true, false}) {
            SCOPED_TRACE(std::string(flat ? "flat" : "smooth") + (lockBorder ? " locked border" : ""));
            uint64_t steps[2] = {0, 0};
            for (int size = 0; size < 2; ++size) {
                const SimplifyFixture f = fan(size == 0 ? 5000 : 50000, flat);
                const SimplifyCase c {f.indices.size() / 4 / 3 * 3, 0.01f, lockBorder};
                const MeshSimplifyResult result = MeshSimplifier::simplifyWithAttributes(f.request(c));
                steps[size] = result.adjacencySteps;
                ASSERT_EQ(result.indices.size() % 3, 0u);
                EXPECT_LE(result.indices.size(), f.indices.size());
                for (uint32_t v : result.indices)
                    ASSERT_LT(v, f.vertexCount());
                EXPECT_LE(result.error, c.targetError);
            }
            // Ten times the triangles: ten times the work, give or take a logarithm; not a hundred.
            EXPECT_GT(steps[0], 0u);
            EXPECT_LE(steps[1], 15 * steps[0]);
        }
}

TEST(MeshSimplifier, AScratchCarriedFromCallToCallChangesNoResult)
{
    // Meshes of different sizes one after another, then the other way round, through one scratch: each
    // answer as the call's own buffers give it.
    std::vector<std::pair<SimplifyFixture, SimplifyCase>> calls;
    for (const SimplifyFixture& f : allFixtures())
        for (const SimplifyCase& c : f.cases)
            calls.emplace_back(f, c);
    const SimplifyFixture smallFan = fan(500, false);
    calls.emplace_back(smallFan, SimplifyCase {smallFan.indices.size() / 4 / 3 * 3, 0.01f, false});
    std::vector<MeshSimplifyResult> alone;
    for (const auto& [f, c] : calls)
        alone.push_back(MeshSimplifier::simplifyWithAttributes(f.request(c)));
    MeshSimplifier::Scratch scratch;
    for (const bool reversed : {false, true})
        for (size_t k = 0; k < calls.size(); ++k) {
            const size_t i = reversed ? calls.size() - 1 - k : k;
            const auto& [f, c] = calls[i];
            SCOPED_TRACE(f.name + " target " + std::to_string(c.targetIndexCount) + (reversed ? " reversed" : ""));
            MeshSimplifyRequest request = f.request(c);
            request.scratch = &scratch;
            const MeshSimplifyResult result = MeshSimplifier::simplifyWithAttributes(request);
            EXPECT_EQ(result.indices, alone[i].indices);
            EXPECT_EQ(result.error, alone[i].error);
        }
}

TEST(MeshSimplifier, AnAttributeOfOneValueEverywhereAddsNoErrorUnlessItIsNotFinite)
{
    const SimplifyFixture terrain = loadFixture("terrain");
    const SimplifyCase c = terrain.cases.front();
    const MeshSimplifyResult without = MeshSimplifier::simplifyWithAttributes(terrain.request(c));
    struct Extra {
        float value;
        float weight;
        bool stops; // a value that is not finite ends the simplification as it would anywhere
    };
    for (const Extra& extra : {Extra {0.7f, 1.0f, false}, Extra {3.0f, 0.0f, false},
             Extra {INFINITY, 1.0f, true}, Extra {NAN, 1.0f, true}}) {
        SCOPED_TRACE("value " + std::to_string(extra.value) + " weight " + std::to_string(extra.weight));
        std::vector<float> attributes;
        for (size_t v = 0; v < terrain.vertexCount(); ++v) {
            attributes.insert(attributes.end(), terrain.attributes.begin() + v * kAttributeFloats,
                terrain.attributes.begin() + (v + 1) * kAttributeFloats);
            attributes.push_back(extra.value);
        }
        std::vector<float> weights = terrain.weights;
        weights.push_back(extra.weight);
        MeshSimplifyRequest request = terrain.request(c);
        request.attributes = attributes.data();
        request.attributeStride = (kAttributeFloats + 1) * sizeof(float);
        request.attributeWeights = weights.data();
        request.attributeCount = kAttributeFloats + 1;
        const MeshSimplifyResult result = MeshSimplifier::simplifyWithAttributes(request);
        if (extra.stops) {
            EXPECT_EQ(result.indices.size(), terrain.indices.size());
        } else {
            EXPECT_EQ(result.indices, without.indices);
            EXPECT_EQ(result.error, without.error);
        }
    }
}

namespace {

// A flat disk of `triangles` around a hub, cut by a seam through the hub along the spokes to rim points 0 and
// `triangles` / 2: the hub and those two rim points are split copies, one on each side, and the hub's
// neighbours are those copies and the single rim points between. With `splitRim`, one hub instead, and every
// rim point split into two copies, one for each triangle beside it. Triangles are listed in a scattered order,
// so the hub's corner lists are not sorted by themselves. No attributes: the disk is flat, every collapse free.
SimplifyFixture seamedDisk(uint32_t triangles, bool splitRim = false)
{
    SimplifyFixture f;
    const uint32_t half = triangles / 2;
    auto vertex = [&](float x, float z) {
        f.positions.insert(f.positions.end(), {x, 0.0f, z});
        f.attributes.insert(f.attributes.end(), kAttributeFloats, 0.0f);
        return static_cast<uint32_t>(f.vertexCount() - 1);
    };
    const uint32_t hub[2] = {vertex(0.0f, 0.0f), vertex(0.0f, 0.0f)};
    std::vector<std::array<uint32_t, 2>> rim(triangles);
    const float step = 6.2831853f / float(triangles);
    for (uint32_t i = 0; i < triangles; ++i) {
        const float x = std::cos(step * float(i)), z = std::sin(step * float(i));
        rim[i][0] = vertex(x, z);
        rim[i][1] = splitRim || i == 0 || i == half ? vertex(x, z) : rim[i][0];
    }
    // Triangle t spans spokes t and t + 1; side 0 holds the triangles 0 to half - 1. At rim point 0 side 0
    // uses its first copy and side 1 the second; at rim point `half` the other way round.
    std::vector<std::array<uint32_t, 3>> list(triangles);
    for (uint32_t t = 0; t < triangles; ++t) {
        const uint32_t side = t < half ? 0 : 1;
        const auto corner = [&](uint32_t i) {
            i %= triangles;
            return rim[i][i == 0 ? side : i == half ? 1 - side : 0];
        };
        list[t] = {hub[side], corner(t + 1), corner(t)};
        if (splitRim) // one hub; each rim point's copies, one a triangle
            list[t] = {hub[0], rim[(t + 1) % triangles][0], rim[t][1]};
    }
    for (uint32_t k = 0; k < triangles; ++k) {
        const auto& t = list[(k * 7 + 3) % triangles]; // 7 is prime to every size used
        f.indices.insert(f.indices.end(), t.begin(), t.end());
    }
    f.weights.assign(kAttributeFloats, 1.0f);
    return f;
}

} // namespace

TEST(MeshSimplifier, APointSharedByMoreTrianglesThanAShortCornerListHoldsCollapsesAsOneOfFewer)
{
    // Corner lists of more than 16 are searched sorted. The seamed disk's hub position has as many corners as
    // the disk has triangles, each copy of it half of them: at 16 and 18 the position's list is at and past the
    // limit, at 32 and 34 each copy's (the seam stays straight at even sizes, so moving along it costs nothing).
    // With the rim split, the one hub's own list is at or past the limit, and every neighbour it names is the
    // other copy of the one its edge leads to. The known answer, the same at every size: the border is locked
    // and the hub moves onto a rim point (along its seam, its two copies together, where it has one), leaving
    // the fan of that rim point, triangles - 2 of them, covering the disk, none turned over.
    struct Case {
        uint32_t triangles;
        bool splitRim;
    };
    for (const Case c : {Case {10, false}, Case {16, false}, Case {18, false}, Case {32, false}, Case {34, false},
             Case {10, true}, Case {16, true}, Case {17, true}, Case {18, true}}) {
        const uint32_t triangles = c.triangles;
        SCOPED_TRACE(std::to_string(triangles) + " triangles" + (c.splitRim ? ", the rim split" : ", a seam"));
        const SimplifyFixture f = seamedDisk(triangles, c.splitRim);
        const MeshSimplifyResult result
            = MeshSimplifier::simplifyWithAttributes(f.request(SimplifyCase {0, 0.01f, true}));
        EXPECT_LT(result.error, 1e-6f);
        if (result.indices.size() != 3 * size_t(triangles - 2)) {
            ADD_FAILURE() << result.indices.size() / 3 << " triangles left";
            continue;
        }
        const Point3 centre {0.0, 0.0, 0.0};
        // Signed area in the disk's plane, in the winding of its first triangle.
        const auto signedArea = [&](const uint32_t* t) {
            const Point3 u = minus3(f.position(t[1]), f.position(t[0])), v = minus3(f.position(t[2]), f.position(t[0]));
            return 0.5 * (u[2] * v[0] - u[0] * v[2]);
        };
        const double winding = signedArea(f.indices.data()) > 0.0 ? 1.0 : -1.0;
        std::set<Point3> apexes;
        double area = 0.0;
        for (size_t i = 0; i < result.indices.size(); i += 3) {
            std::array<Point3, 3> p;
            for (int k = 0; k < 3; ++k) {
                p[k] = f.position(result.indices[i + k]);
                EXPECT_NE(p[k], centre) << "a copy of the hub stays";
            }
            const double a = winding * signedArea(&result.indices[i]);
            EXPECT_GT(a, 0.0) << "turned over";
            area += a;
            std::set<Point3> corners(p.begin(), p.end());
            apexes = i == 0 ? corners : [&] {
                std::set<Point3> both;
                std::set_intersection(apexes.begin(), apexes.end(), corners.begin(), corners.end(),
                    std::inserter(both, both.begin()));
                return both;
            }();
        }
        EXPECT_NEAR(area, 0.5 * triangles * std::sin(6.283185307179586 / triangles), 1e-5);
        // One rim point, a seam point, is a corner of every triangle left.
        if (apexes.size() != 1u) {
            ADD_FAILURE() << apexes.size() << " points shared by every triangle left";
            continue;
        }
        const Point3 apex = *apexes.begin();
        if (!c.splitRim) {
            EXPECT_NEAR(std::abs(apex[2]), 0.0, 1e-6) << "the apex is not on the seam";
        }
    }
}
