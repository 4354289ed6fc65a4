/*
 * Checks the cutting of a skinned mesh at a bone, from the triangle split to the cap that closes
 * the wound. Split sorts triangles into live and detached ones and marks in a bit mask which side
 * uses each welded edge. Edges used by both sides form the boundary, boundaryLoops chains them
 * into closed outlines, and buildSurface fills such an outline with a sunken, skinned cap. The
 * later stages are mostly fed hand-made edges and points, so a failure there points at that stage
 * and not at the split. Weight blending and the tissue images are checked on their own at the end.
 */
#include "Gameplay/Damage/Dismemberment.h"

#include "SkinnedCylinder.h"

#include "Animation/Skeleton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>

using namespace Solvarin;

namespace {

/// One triangle whose vertices are carried by the severed bone (2) with the given weights and by the
/// body (bone 0) with the rest.
Mesh& triangle(Mesh& mesh, float wa, float wb, float wc)
{
    // Vertex 0 keeps its default position while the other two move one unit along X and Y. The
    // three corners must differ, because corners welded together would collapse edges and the
    // count of three edges checked later would fail.
    std::vector<Vertex> vertices(3);
    vertices[1].position = {1.0f, 0.0f, 0.0f};
    vertices[2].position = {0.0f, 1.0f, 0.0f};
    std::vector<SkinWeight> weights(3);
    const float w[3] = {wa, wb, wc};
    for (int i = 0; i < 3; ++i) {
        weights[i].joints[0] = 2;
        weights[i].weights[0] = w[i];
        weights[i].joints[1] = 0;
        // The body takes the remainder, so the weights of a vertex sum to 1 and a severed weight
        // of 0.6 leaves 0.4 on bone 0.
        weights[i].weights[1] = 1.0f - w[i];
    }
    mesh.setVertices(std::move(vertices));
    mesh.setIndices({0, 1, 2});
    mesh.setSkinWeights(std::move(weights));
    return mesh;
}

// Counts how many boundary edges meet at each weld id. In a plain closed loop the count is 2
// everywhere; a 1 would mean an outline that ends there, and more than 2 a point where outlines
// touch.
std::map<uint32_t, int> boundaryDegrees(const std::unordered_map<uint64_t, uint8_t>& usage)
{
    std::map<uint32_t, int> degree;
    for (const auto& [key, bits] : usage) {
        // Bit 1 marks an edge used by a live triangle and bit 2 one used by a detached triangle,
        // so 3 means the cut runs along it. Edges with only one of the bits lie inside one part or
        // on the mesh's own rim.
        if (bits != 3)
            continue;
        // The key holds one id in its upper 32 bits and the other in its lower 32, so the shift
        // reads the first and the narrowing cast keeps the second.
        ++degree[static_cast<uint32_t>(key >> 32)];
        ++degree[static_cast<uint32_t>(key)];
    }
    return degree;
}

// Builds an edge map as if both sides of the cut used every listed edge, which lets the loop walk
// be tested without a mesh. An edge listed twice would land on the same key and count once.
std::unordered_map<uint64_t, uint8_t> boundary(const std::vector<std::pair<uint32_t, uint32_t>>& edges)
{
    std::unordered_map<uint64_t, uint8_t> usage;
    for (const auto& [a, b] : edges)
        usage[Dismemberment::edgeKey(a, b)] = 3;
    return usage;
}

/// Square of side 2 around the origin in the XZ plane, listed clockwise seen from +Y.
std::vector<Math::Vector3> squareClockwiseFromUp()
{
    // For the first three corners the cross product (b - a) x (c - a) is (2, 0, 0) x (2, 0, 2) =
    // (0, -4, 0). This order therefore faces -Y: a cap with a +Y normal has to reverse it, one
    // with a -Y normal can keep it.
    return {{-1.0f, 0.0f, -1.0f}, {1.0f, 0.0f, -1.0f}, {1.0f, 0.0f, 1.0f}, {-1.0f, 0.0f, 1.0f}};
}

} // namespace

// Brackets the two rules that detach a triangle. Weights of 0.51 stay and 0.53 go, so the limit
// for the mean lies between them. With the third vertex at 0, a pair at 0.55 goes although the
// mean is only about 0.37, while 0.549 stays. One vertex at 1.0 is not enough, since its mean is a
// third.
TEST(Dismemberment, TrianglesGoWithTheSeveredBoneByMeanOrByTwoHeavyVertices)
{
    struct Case {
        float wa, wb, wc;
        bool detached;
    };
    const Case cases[] = {
        {0.5f, 0.5f, 0.5f, false},
        {0.6f, 0.6f, 0.0f, true},
        {0.55f, 0.55f, 0.0f, true},
        {0.549f, 0.549f, 0.0f, false},
        {0.53f, 0.53f, 0.53f, true},
        {1.0f, 0.0f, 0.0f, false},
        {0.51f, 0.51f, 0.51f, false},
    };
    const auto skeleton = TestMeshes::armSkeleton(1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wa << " " << c.wb << " " << c.wc);
        Mesh mesh;
        const Dismemberment::Split split = Dismemberment::split(triangle(mesh, c.wa, c.wb, c.wc), *skeleton, 2);
        EXPECT_EQ(split.detachedIndices.size(), c.detached ? 3u : 0u);
        EXPECT_EQ(split.liveIndices.size(), c.detached ? 0u : 3u);
        // A lone triangle lies wholly on one side, so its edges carry 2 when detached and 1 when
        // live, and 3 must not appear.
        for (const auto& [key, bits] : split.edgeUsage)
            EXPECT_EQ(bits, c.detached ? 2 : 1);
        EXPECT_EQ(split.edgeUsage.size(), 3u);
    }
}

// Reads the severed share both directly and through split, so the two paths cannot drift apart.
// Joint 3 hangs below joints 1 and 2 and counts for either, whereas joint 1 is above 2 and adds
// nothing when 2 is severed.
TEST(Dismemberment, SeveredWeightCountsDescendantsAndIgnoresJointsOutsideTheSkeleton)
{
    const auto skeleton = TestMeshes::armSkeleton(1.0f);
    struct Case {
        const char* name;
        uint32_t joints[4];
        float weights[4];
        int severed;
        float expected;
    };
    // Entries that cannot be used are skipped one at a time and the rest still count: a weight of
    // -0.5 beside 0.25 gives 0.25, not -0.25. The sum is taken as it is, so 0.2 + 0.2 stays 0.4
    // even though those are the only weights the vertex has.
    const Case cases[] = {
        {"the bone itself", {2, 0, 0, 0}, {0.7f, 0.3f, 0, 0}, 2, 0.7f},
        {"a descendant", {3, 0, 0, 0}, {0.4f, 0.6f, 0, 0}, 1, 0.4f},
        {"an ancestor does not count", {1, 0, 0, 0}, {1.0f, 0, 0, 0}, 2, 0.0f},
        {"a joint past the bones", {7, 2, 0, 0}, {0.5f, 0.25f, 0, 0}, 2, 0.25f},
        {"a negative joint", {0xFFFFFFFFu, 2, 0, 0}, {0.5f, 0.25f, 0, 0}, 2, 0.25f},
        {"a negative weight", {2, 2, 0, 0}, {-0.5f, 0.25f, 0, 0}, 2, 0.25f},
        {"not renormalised", {2, 3, 0, 0}, {0.2f, 0.2f, 0, 0}, 2, 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkinWeight w;
        for (int i = 0; i < 4; ++i) {
            w.joints[i] = c.joints[i];
            w.weights[i] = c.weights[i];
        }
        EXPECT_FLOAT_EQ(Dismemberment::severedWeight(w, *skeleton, c.severed), c.expected);
        Mesh mesh;
        // A single vertex without any indices is enough, because split fills severedWeight per
        // vertex whether or not a triangle uses it.
        mesh.setVertices(std::vector<Vertex>(1));
        mesh.setSkinWeights({w});
        EXPECT_FLOAT_EQ(Dismemberment::split(mesh, *skeleton, c.severed).severedWeight[0], c.expected);
    }
}

// Positions are compared as rounded multiples of 0.00001. 0.100002 and 0.100004 become 10000.2 and
// 10000.4 and both round to 10000, while 0.100006 becomes 10000.6 and rounds to 10001. The second
// pair is no further apart than rounding decides: what counts is the step they fall into, not
// their distance.
TEST(Dismemberment, WeldingJoinsPositionsThatQuantiseAlike)
{
    struct Case {
        float first, second;
        bool shared;
    };
    const Case cases[] = {{0.100002f, 0.100004f, true}, {0.100002f, 0.100006f, false}, {-0.3f, -0.3f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " / " << c.second);
        Mesh mesh;
        std::vector<Vertex> vertices(3);
        vertices[0].position = {1.0f, 2.0f, 3.0f};
        vertices[1].position = {c.first, 0.5f, 0.5f};
        vertices[2].position = {c.second, 0.5f, 0.5f};
        mesh.setVertices(std::move(vertices));
        const Dismemberment::Split split = Dismemberment::split(mesh, *TestMeshes::armSkeleton(1.0f), 2);
        EXPECT_EQ(split.weldId[0], 0u);
        EXPECT_EQ(split.weldId[1], 1u);
        // Vertices that weld share the index of the first one at that position, so vertex 2
        // answers with 1; otherwise it keeps its own index.
        EXPECT_EQ(split.weldId[2], c.shared ? 1u : 2u);
    }
    EXPECT_EQ(Dismemberment::quantize(0.100002f), 10000);
    EXPECT_EQ(Dismemberment::quantize(0.100006f), 10001);
}

TEST(Dismemberment, SplitKeepsSubmeshRangesAndLeavesOutTrianglesPastTheVertices)
{
    const auto skeleton = TestMeshes::armSkeleton(1.0f);
    Mesh mesh;
    std::vector<Vertex> vertices(6);
    // Points on a parabola are all distinct and no three lie on a line, so welding merges nothing
    // and the triangles keep their area.
    for (size_t i = 0; i < vertices.size(); ++i)
        vertices[i].position = {static_cast<float>(i), static_cast<float>(i * i), 0.0f};
    std::vector<SkinWeight> weights(6);
    for (size_t i = 0; i < weights.size(); ++i) {
        weights[i].joints[0] = i < 3 ? 0u : 2u;
        weights[i].weights[0] = 1.0f;
    }
    mesh.setVertices(std::move(vertices));
    mesh.setSkinWeights(std::move(weights));
    // Submesh 0: a live triangle and one naming vertex 99; submesh 1: a detached one and a live one;
    // submesh 2 runs past the index list.
    mesh.setIndices({0, 1, 2, 0, 1, 99, 3, 4, 5, 2, 1, 0, 5, 4, 3});
    // The fields are first index, index count and material. The index list has 15 entries, so the
    // last range, which asks for 30 from index 12, can yield only the triangle 5, 4, 3.
    mesh.setSubmeshes({{0, 6, 4}, {6, 6, 7}, {12, 30, 9}});
    const Dismemberment::Split split = Dismemberment::split(mesh, *skeleton, 2);
    // Triangles keep their order and their winding on both sides. The one naming vertex 99 appears
    // in neither list.
    EXPECT_EQ(split.liveIndices, (std::vector<uint32_t> {0, 1, 2, 2, 1, 0}));
    EXPECT_EQ(split.detachedIndices, (std::vector<uint32_t> {3, 4, 5, 5, 4, 3}));
    // A submesh is written for a side only when it has triangles there. The live side gets
    // materials 4 and 7, the detached side 7 and 9, and the starts count from the beginning of the
    // new lists, so the second range on either side begins at 3.
    ASSERT_EQ(split.liveSubmeshes.size(), 2u);
    EXPECT_EQ(split.liveSubmeshes[0].indexStart, 0u);
    EXPECT_EQ(split.liveSubmeshes[0].indexCount, 3u);
    EXPECT_EQ(split.liveSubmeshes[0].materialIndex, 4u);
    EXPECT_EQ(split.liveSubmeshes[1].indexStart, 3u);
    EXPECT_EQ(split.liveSubmeshes[1].materialIndex, 7u);
    ASSERT_EQ(split.detachedSubmeshes.size(), 2u);
    EXPECT_EQ(split.detachedSubmeshes[0].materialIndex, 7u);
    EXPECT_EQ(split.detachedSubmeshes[1].indexStart, 3u);
    EXPECT_EQ(split.detachedSubmeshes[1].materialIndex, 9u);
    // A skipped triangle must not leave edges behind either, or a later boundary could run through
    // a vertex that does not exist.
    EXPECT_EQ(split.edgeUsage.count(Dismemberment::edgeKey(1, 99)), 0u);

    // A mesh that declares no submeshes is treated as one range over all its indices, with
    // material 0. The vectors are copied because setVertices and setSkinWeights take over what
    // they are given and the first mesh should stay whole.
    Mesh whole;
    whole.setVertices(std::vector<Vertex>(mesh.vertices));
    whole.setSkinWeights(std::vector<SkinWeight>(mesh.skinWeights));
    whole.setIndices({3, 4, 5});
    const Dismemberment::Split single = Dismemberment::split(whole, *skeleton, 2);
    ASSERT_EQ(single.detachedSubmeshes.size(), 1u);
    EXPECT_EQ(single.detachedSubmeshes[0].indexCount, 3u);
    EXPECT_EQ(single.detachedSubmeshes[0].materialIndex, 0u);
}

// Runs split and boundaryLoops together on a real mesh. Degree 2 at every boundary vertex means
// the outline never ends or branches, and a single loop as long as the degree map shows that no
// boundary vertex was left out.
TEST(Dismemberment, ACylinderCutAcrossGivesOneClosedLoop)
{
    const auto mesh = TestMeshes::skinnedCylinder(16, 6, 2.0f, 1.0f);
    const Dismemberment::Split split = Dismemberment::split(*mesh, *TestMeshes::armSkeleton(1.0f), 2);
    const std::map<uint32_t, int> degrees = boundaryDegrees(split.edgeUsage);
    ASSERT_FALSE(degrees.empty());
    for (const auto& [id, degree] : degrees)
        EXPECT_EQ(degree, 2) << "weld id " << id;
    const auto loops = Dismemberment::boundaryLoops(split.edgeUsage);
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0].size(), degrees.size());
    // Seam copies are welded away: no loop vertex is a seam copy.
    for (const uint32_t id : loops[0])
        EXPECT_NE(id % 17, 16u);
}

// The walk starts at the smallest id and takes the smaller neighbour first, which makes the result
// independent of hash order. With edges 9-4, 4-7, 7-5 and 5-9 it starts at 4, prefers 7 to 9 and
// gives 4, 7, 5, 9. Outlines that never close are used up without giving a loop.
TEST(Dismemberment, BoundaryLoopsWalkInAscendingOrderAndConsumeOpenOutlines)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> edges;
        std::vector<std::vector<uint32_t>> loops;
    };
    const Case cases[] = {
        {"a square", {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, {{0, 1, 2, 3}}},
        {"a square started from its smallest id", {{9, 4}, {4, 7}, {7, 5}, {5, 9}}, {{4, 7, 5, 9}}},
        {"an open chain and a triangle", {{0, 1}, {1, 2}, {5, 6}, {6, 7}, {7, 5}}, {{5, 6, 7}}},
        {"a triangle with a tail", {{0, 1}, {1, 2}, {2, 0}, {0, 3}}, {{0, 1, 2}}},
        {"two triangles sharing a vertex", {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {3, 4}, {4, 0}},
            {{0, 1, 2}, {0, 3, 4}}},
        {"a lasso: the loop is the cycle, not the handle", {{0, 1}, {1, 2}, {2, 3}, {3, 1}}, {{1, 2, 3}}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Dismemberment::boundaryLoops(boundary(c.edges)), c.loops);
    }
    std::unordered_map<uint64_t, uint8_t> oneSided = boundary({{0, 1}, {1, 2}, {2, 0}});
    // With the edge 0-1 used by one side only, the triangle is reduced to the open chain 1, 2, 0,
    // which has no loop.
    oneSided[Dismemberment::edgeKey(0, 1)] = 1;
    EXPECT_TRUE(Dismemberment::boundaryLoops(oneSided).empty());
}

// A walk that called itself once per vertex would need 400000 nested calls here, so it has to be
// iterative. The modulo ties the last vertex back to 0 and closes the ring.
TEST(Dismemberment, ALongBoundaryDoesNotExhaustTheStack)
{
    constexpr uint32_t kCount = 400000;
    std::unordered_map<uint64_t, uint8_t> usage;
    usage.reserve(kCount);
    for (uint32_t i = 0; i < kCount; ++i)
        usage[Dismemberment::edgeKey(i, (i + 1) % kCount)] = 3;
    const auto loops = Dismemberment::boundaryLoops(usage);
    ASSERT_EQ(loops.size(), 1u);
    ASSERT_EQ(loops[0].size(), kCount);
    // Vertex 0 has the neighbours 1 and 399999. Taking the smaller fixes the direction, so the far
    // neighbour comes last.
    EXPECT_EQ(loops[0][1], 1u);
    EXPECT_EQ(loops[0].back(), kCount - 1);
}

// Gives the clockwise square a normal of +Y, which forces a reversal, and then the opposite order,
// which must be kept. Both end up with the same ring. The normal of length 5 also shows that it is
// normalised before it reaches the vertices.
TEST(Dismemberment, CapsAreWoundAboutTheNormal)
{
    const std::vector<Math::Vector3> square = squareClockwiseFromUp();
    const std::vector<SkinWeight> weights(4);
    const Dismemberment::Surface cap
        = Dismemberment::buildSurface({0, 1, 2, 3}, square, weights, Math::Vector3(), Math::Vector3(0, 5, 0));
    // Seven rings of 4 vertices and one centre make 29. The six bands between rings hold 4 quads
    // of two triangles each, 48 in all, and the fan to the centre adds 4: 52 triangles or 156
    // indices.
    ASSERT_EQ(cap.vertices.size(), 29u);
    ASSERT_EQ(cap.indices.size(), 156u);
    ASSERT_EQ(cap.skinWeights.size(), 29u);
    EXPECT_EQ(cap.loopSize, 4u);
    // Reversed: ring 0 now runs 3, 2, 1, 0.
    EXPECT_EQ(cap.vertices[0].position, square[3]);
    EXPECT_EQ(cap.vertices[1].position, square[2]);
    for (size_t t = 0; t < cap.indices.size(); t += 3) {
        const Math::Vector3& a = cap.vertices[cap.indices[t]].position;
        const Math::Vector3& b = cap.vertices[cap.indices[t + 1]].position;
        const Math::Vector3& c = cap.vertices[cap.indices[t + 2]].position;
        EXPECT_GT((b - a).cross(c - a).y, 0.0f) << "triangle " << t / 3;
    }
    const Vertex& centre = cap.vertices[28];
    // The centre comes last and sinks against the normal by 0.16 of the radius. The corners lie
    // sqrt(2) from the middle, so it ends near y = -0.226.
    EXPECT_NEAR(centre.position.y, -0.16f * std::sqrt(2.0f), 1e-5f);
    EXPECT_FLOAT_EQ(centre.uv0.x, 0.5f);
    for (const Vertex& v : cap.vertices) {
        EXPECT_EQ(v.normal, Math::Vector3(0, 1, 0));
        EXPECT_EQ(v.tangent, Math::Vector3::Right);
        EXPECT_EQ(v.color.w, 1.0f);
    }
    EXPECT_FLOAT_EQ(cap.vertices[0].color.x, 0.055f);

    const Dismemberment::Surface kept
        = Dismemberment::buildSurface({3, 2, 1, 0}, square, weights, Math::Vector3(), Math::Vector3(0, 1, 0));
    EXPECT_EQ(kept.vertices[0].position, square[3]);
    EXPECT_EQ(kept.vertices[1].position, square[2]);
}

// A loop that cannot be filled gives a surface with nothing in it, not a partial one. The loop 0,
// 2, 3 is a proper triangle, so in the two normal cases only the normal is to blame; lengths
// 0.0009 and 0.0011 put the limit between them.
TEST(Dismemberment, LoopsWithoutACapGiveAnEmptySurface)
{
    const std::vector<Math::Vector3> points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 0, 1}, {0, 0, 1}};
    struct Case {
        const char* name;
        std::vector<uint32_t> loop;
        Math::Vector3 normal;
    };
    const Case cases[] = {
        {"two vertices", {0, 1}, {0, 1, 0}},
        {"collinear", {0, 1, 2}, {0, 1, 0}},
        {"zero normal", {0, 2, 3}, {0, 0, 0}},
        {"a normal just short", {0, 2, 3}, {0, 0.0009f, 0}},
        {"an index past the positions", {0, 2, 9}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Dismemberment::Surface s = Dismemberment::buildSurface(c.loop, points, {}, {}, c.normal);
        EXPECT_TRUE(s.vertices.empty());
        EXPECT_TRUE(s.indices.empty());
        EXPECT_EQ(s.loopSize, 0u);
    }
    EXPECT_EQ(Dismemberment::buildSurface({0, 2, 3}, points, {}, {}, {0, 0.0011f, 0}).loopSize, 3u);
}

TEST(Dismemberment, CapCentreLeansTowardTheBoneByAtMostASixthOfTheRadius)
{
    std::vector<Math::Vector3> circle;
    for (int k = 0; k < 32; ++k) {
        const float a = 6.28318530718f * static_cast<float>(k) / 32.0f;
        // The minus sign on Z makes the circle run counter-clockwise about +Y, so the cap keeps
        // the loop order for the normal used below.
        circle.push_back({2.0f * std::cos(a), 0.0f, -2.0f * std::sin(a)});
    }
    std::vector<uint32_t> loop(32);
    for (uint32_t k = 0; k < 32; ++k)
        loop[k] = k;
    struct Case {
        Math::Vector3 bone;
        float expectedX;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Only the part of the bone's offset across the normal moves the centre. An offset of 1.0 is
    // cut to 0.18 of the radius, 0.36 here, while 0.2 is below that and stays. A NaN bone position
    // gives no lean, which keeps it out of the vertices.
    const Case cases[] = {{{1.0f, 3.0f, 0.0f}, 0.36f}, {{0.2f, -4.0f, 0.0f}, 0.2f}, {{nan, 0.0f, 0.0f}, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedX);
        const Dismemberment::Surface s = Dismemberment::buildSurface(loop, circle, {}, c.bone, {0, 1, 0});
        ASSERT_EQ(s.vertices.size(), 7u * 32u + 1u);
        const Math::Vector3 q = s.vertices.back().position;
        EXPECT_NEAR(q.x, c.expectedX, 1e-4f);
        EXPECT_NEAR(q.z, 0.0f, 1e-4f);
        EXPECT_NEAR(q.y, -0.16f * 2.0f, 1e-4f);
    }
}

TEST(Dismemberment, CapWeightsBlendTheLoopTowardItsMean)
{
    const std::vector<Math::Vector3> square = squareClockwiseFromUp();
    std::vector<SkinWeight> weights(4);
    for (uint32_t i = 0; i < 4; ++i) {
        weights[i].joints[0] = i < 2 ? 3u : 5u;
        weights[i].weights[0] = 1.0f;
    }
    // The square already faces -Y, so the order is kept and ring 0 starts with vertex 0, carried
    // by joint 3 alone.
    const Dismemberment::Surface s = Dismemberment::buildSurface({0, 1, 2, 3}, square, weights, {}, {0, -1, 0});
    const SkinWeight& centre = s.skinWeights.back();
    EXPECT_FLOAT_EQ(centre.weights[0], 0.5f);
    EXPECT_FLOAT_EQ(centre.weights[1], 0.5f);
    // Both joints end at 0.5, so which comes first is a tie; comparing sets leaves that order
    // open.
    EXPECT_EQ(std::set<uint32_t>({centre.joints[0], centre.joints[1]}), std::set<uint32_t>({3, 5}));
    // Ring 0 keeps the loop vertex's own weight (A = 1).
    EXPECT_FLOAT_EQ(s.skinWeights[0].weights[0], 1.0f);
}

// The factor is the share of the first argument: 0.75 gives joint 3 0.75 and joint 5 0.25. A joint
// named by both is summed once, and the result is sorted with the heaviest first.
TEST(Dismemberment, BlendWeightsMixesAndNormalises)
{
    struct Case {
        const char* name;
        SkinWeight a, b;
        float t;
        uint32_t joints[4];
        float weights[4];
    };
    // In the five-joint case the halves are 0.2, 0.15, 0.1 and 0.05 beside 0.5 for joint 9. Joint
    // 4 is the lightest and falls out, leaving 0.95, by which the others are divided. With no
    // weight at all there is no sum to divide by and the result stays zero.
    const Case cases[] = {
        {"the worked mix", {{3, 0, 0, 0}, {1, 0, 0, 0}}, {{5, 0, 0, 0}, {1, 0, 0, 0}}, 0.75f, {3, 5, 0, 0},
            {0.75f, 0.25f, 0, 0}},
        {"renormalised", {{3, 0, 0, 0}, {0.5f, 0, 0, 0}}, {{3, 0, 0, 0}, {0.5f, 0, 0, 0}}, 0.5f, {3, 0, 0, 0},
            {1, 0, 0, 0}},
        {"five joints keep the four heaviest", {{1, 2, 3, 4}, {0.4f, 0.3f, 0.2f, 0.1f}}, {{9, 0, 0, 0}, {1, 0, 0, 0}},
            0.5f, {9, 1, 2, 3}, {0.5f / 0.95f, 0.2f / 0.95f, 0.15f / 0.95f, 0.1f / 0.95f}},
        {"all zero", {}, {}, 0.5f, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SkinWeight w = Dismemberment::blendWeights(c.a, c.b, c.t);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(w.joints[i], c.joints[i]) << i;
            EXPECT_NEAR(w.weights[i], c.weights[i], 1e-6f) << i;
        }
    }
}

TEST(Dismemberment, TissueMapsAreOpaqueImagesOfTheAskedSize)
{
    const Dismemberment::TissueMaps maps = Dismemberment::tissueMaps(16);
    for (const auto* image : {&maps.fibers, &maps.normals, &maps.orm}) {
        ASSERT_EQ(image->size(), 16u * 16u * 4u);
        for (size_t i = 3; i < image->size(); i += 4)
            EXPECT_EQ((*image)[i], 255);
    }
    for (size_t i = 0; i < maps.orm.size(); i += 4) {
        // The lowest height gives 0.7 + 0.28 * 0.2 = 0.756, which is about 192.8 as a byte, so 192
        // is the floor even when the fraction is cut off.
        EXPECT_EQ(maps.orm[i + 2], 0);
        // Occlusion 0.7 + 0.28 H with H in 0.2..1.0.
        EXPECT_GE(maps.orm[i], 192);
        // Normals lean little: z stays near full.
        EXPECT_GE(maps.normals[i + 2], 200);
    }
    // Same u and v at twice the resolution: every other pixel matches, the noise does not depend on size.
    const Dismemberment::TissueMaps fine = Dismemberment::tissueMaps(32);
    // This holds only while a pixel samples at i / size: 3 / 16 and 6 / 32 are the same u.
    // Sampling at pixel centres would shift the two grids against each other.
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(maps.fibers[(j * 16 + i) * 4], fine.fibers[(2 * j * 32 + 2 * i) * 4]);
    // Size 0 gives empty images and must not divide by the size.
    EXPECT_TRUE(Dismemberment::tissueMaps(0).fibers.empty());
}

// A shift of one whole unit must give the same value for the image edges to meet. The points near
// 0 and 1 sit next to the wrap, and the shift by -1 makes coordinates negative, so wrapping has to
// work below zero too. The tolerance covers the float digits lost by adding the shift.
TEST(Dismemberment, TissueNoiseRepeatsEveryUnitSoTheImagesTile)
{
    const float points[][2] = {{0.0f, 0.0f}, {0.013f, 0.71f}, {0.5f, 0.25f}, {0.97f, 0.031f}, {0.999f, 0.999f}};
    for (const auto& p : points) {
        SCOPED_TRACE(testing::Message() << p[0] << ", " << p[1]);
        const float h = Dismemberment::tissueHeight(p[0], p[1]);
        EXPECT_GE(h, 0.2f);
        EXPECT_LE(h, 1.0f);
        for (const float shift : {-1.0f, 1.0f}) {
            EXPECT_NEAR(Dismemberment::tissueHeight(p[0] + shift, p[1]), h, 2e-4f);
            EXPECT_NEAR(Dismemberment::tissueHeight(p[0], p[1] + shift), h, 2e-4f);
            EXPECT_NEAR(Dismemberment::fibreStrength(p[0] + shift, p[1]), Dismemberment::fibreStrength(p[0], p[1]), 2e-4f);
            EXPECT_NEAR(Dismemberment::fibreStrength(p[0], p[1] + shift), Dismemberment::fibreStrength(p[0], p[1]), 2e-4f);
        }
    }
}
