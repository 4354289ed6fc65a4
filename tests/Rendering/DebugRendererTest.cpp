/*
 * Checks a renderer that collects debug lines and triangles on the CPU and uploads them, with a
 * ground grid and a uniform block, into buffers kept for each frame slot. Draw calls append to two
 * vertex lists, render copies those lists into the slot's buffers, and the lists stay queued until
 * clear is called. The shape tests read the lists without a device, the buffer tests read uploaded
 * memory on a no-op device, and the draw tests rasterise with a small shader library and read
 * texels back. Several tests make a buffer growth fail, since a list that could not be uploaded
 * must be skipped and not drawn from old contents.
 */
#include "Rendering/DebugRenderer.h"

#include "Core/Log.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/Texture.h"
#include "Support/CapturedLog.h"
#include "Support/GPUTestContext.h"
#include "Support/MathExpect.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>

namespace Solvarin {
namespace {

using Math::Matrix4x4;
using Math::Vector3;
using Math::Vector4;

const Vector4 kWhite {1, 1, 1, 1};

// One shape call and the sizes it must leave in the two lists: two vertices for each line and
// three for each triangle, so a shape of one kind must leave the other list empty.
struct ShapeCase {
    const char* name;
    std::function<void(DebugRenderer&)> draw;
    size_t lineVertices;
    size_t triangleVertices;
};

TEST(DebugRendererShapes, EachShapeQueuesItsVertexCount)
{
    const Vector3 c {1, 2, 3}, up {0, 1, 0}, zero {};
    // How the counts arise: a sphere is three circles, so 3 segments give 3 * 3 * 2 = 18 vertices.
    // The 16-segment capsule is 2 * 16 circle, 4 side and 4 * 8 arc lines, 68 * 2 = 136. A capsule
    // no taller than its sphere becomes one: 3 * 16 * 2 = 96. A cylinder slice is four triangles,
    // two for the side and one for each cap, so 6 slices give 72. A cone slice is two, and a torus
    // cell two: 12 * 6 * 6 = 432.
    const ShapeCase cases[] = {
        {"line", [&](DebugRenderer& d) { d.drawLine(c, up, kWhite); }, 2, 0},
        {"ray", [&](DebugRenderer& d) { d.drawRay(c, up, 2, kWhite); }, 2, 0},
        {"ray without direction", [&](DebugRenderer& d) { d.drawRay(c, zero, 2, kWhite); }, 2, 0},
        {"axes", [&](DebugRenderer& d) { d.drawAxes(c, 1); }, 6, 0},
        {"box",
            [&](DebugRenderer& d) {
                // A box has 12 edges, each queued as a separate line of two vertices.
                d.drawBox(c, {1, 2, 3}, kWhite);
            },
            24, 0},
        {"transformed box",
            [&](DebugRenderer& d) {
                d.drawBox(Matrix4x4::Translation(c), zero, {1, 1, 1}, kWhite);
            },
            24, 0},
        {"solid box",
            [&](DebugRenderer& d) {
                // Six faces of two triangles each, 6 * 2 * 3 = 36 vertices with no sharing between
                // faces.
                d.drawSolidBox(c, {1, 2, 3}, kWhite);
            },
            0, 36},
        {"sphere, 0 segments", [&](DebugRenderer& d) { d.drawSphere(c, 1, kWhite, 0); }, 0, 0},
        {"sphere, 1 segment", [&](DebugRenderer& d) { d.drawSphere(c, 1, kWhite, 1); }, 6, 0},
        {"sphere, 3 segments", [&](DebugRenderer& d) { d.drawSphere(c, 1, kWhite, 3); }, 18, 0},
        {"circle, 4 segments draws 8", [&](DebugRenderer& d) { d.drawCircle(c, up, 1, kWhite, 4); }, 16, 0},
        {"circle, 12 segments", [&](DebugRenderer& d) { d.drawCircle(c, up, 1, kWhite, 12); }, 24, 0},
        {"circle, zero radius", [&](DebugRenderer& d) { d.drawCircle(c, up, 0, kWhite, 12); }, 0, 0},
        {"circle, zero normal", [&](DebugRenderer& d) { d.drawCircle(c, zero, 1, kWhite, 12); }, 0, 0},
        // Two circles of 16, four sides, two pairs of 8-segment arcs.
        {"capsule, 16 segments", [&](DebugRenderer& d) { d.drawCapsule(c, up, 0.5f, 3, kWhite, 16); }, 136,
            0},
        // Circles of at least 8 and arcs of at least 6 segments.
        {"capsule, 7 segments", [&](DebugRenderer& d) { d.drawCapsule(c, up, 0.5f, 3, kWhite, 7); }, 88, 0},
        {"capsule no taller than its sphere",
            [&](DebugRenderer& d) { d.drawCapsule(c, up, 0.5f, 1.0f, kWhite, 16); }, 96, 0},
        {"capsule just past its sphere",
            [&](DebugRenderer& d) { d.drawCapsule(c, up, 0.5f, 1.004f, kWhite, 16); }, 136, 0},
        {"capsule, zero axis", [&](DebugRenderer& d) { d.drawCapsule(c, zero, 0.5f, 3, kWhite, 16); }, 0, 0},
        {"cylinder, 3 segments draws 6 slices",
            [&](DebugRenderer& d) { d.drawSolidCylinder(c, c + up, 1, kWhite, 3); }, 0, 72},
        {"cylinder, 10 segments", [&](DebugRenderer& d) { d.drawSolidCylinder(c, c + up, 1, kWhite, 10); }, 0,
            120},
        {"cylinder, no height", [&](DebugRenderer& d) { d.drawSolidCylinder(c, c, 1, kWhite, 10); }, 0, 0},
        {"cone, 3 segments draws 6 slices",
            [&](DebugRenderer& d) { d.drawSolidCone(c, c + up, 1, kWhite, 3); }, 0, 36},
        {"cone, zero radius", [&](DebugRenderer& d) { d.drawSolidCone(c, c + up, 0, kWhite, 8); }, 0, 0},
        {"torus, floors 12 x 6", [&](DebugRenderer& d) { d.drawTorus(c, up, 2, 0.5f, kWhite, 4, 3); }, 0,
            432},
        {"torus, 16 x 8", [&](DebugRenderer& d) { d.drawTorus(c, up, 2, 0.5f, kWhite, 16, 8); }, 0, 768},
        {"torus, zero minor radius", [&](DebugRenderer& d) { d.drawTorus(c, up, 2, 0, kWhite, 16, 8); }, 0,
            0},
        {"torus, zero axis", [&](DebugRenderer& d) { d.drawTorus(c, zero, 2, 0.5f, kWhite, 16, 8); }, 0, 0},
        {"triangle", [&](DebugRenderer& d) { d.addTriangle(c, up, zero, kWhite); }, 0, 3},
        {"line list of three pairs",
            [&](DebugRenderer& d) {
                const Vector3 points[] = {c, up, zero, c, up, zero};
                d.drawLineList(points, 6, kWhite);
            },
            6, 0},
        {"line list, odd last point ignored",
            [&](DebugRenderer& d) {
                // Points are taken in pairs, so the third has no partner and must not be read as
                // the start of a line.
                const Vector3 points[] = {c, up, zero};
                d.drawLineList(points, 3, kWhite);
            },
            2, 0},
        {"line list, none", [&](DebugRenderer& d) { d.drawLineList(nullptr, 4, kWhite); }, 0, 0},
    };
    for (const ShapeCase& s : cases) {
        SCOPED_TRACE(s.name);
        // A new renderer for each case starts with empty lists, and it needs no initialize because
        // shapes are only queued here.
        DebugRenderer debug;
        s.draw(debug);
        EXPECT_EQ(debug.getLineVertices().size(), s.lineVertices);
        EXPECT_EQ(debug.getTriangleVertices().size(), s.triangleVertices);
    }
}

TEST(DebugRendererShapes, VerticesLandInTheirOrderAndPlace)
{
    DebugRenderer debug;
    // Box from (0, 0, 0) to (2, 4, 6): bottom ring first, then the top ring, then the verticals.
    debug.drawBox(Vector3 {1, 2, 3}, {2, 4, 6}, kWhite);
    const auto& box = debug.getLineVertices();
    ASSERT_EQ(box.size(), 24u);
    expectNear(box[0].position, {0, 0, 0}, 0);
    expectNear(box[1].position, {2, 0, 0}, 0);
    expectNear(box[3].position, {2, 0, 6}, 0);
    // Each ring has four lines, or eight vertices, so the top ring starts at 8 and the verticals
    // start at 16. The last vertical is the pair 22 and 23.
    expectNear(box[8].position, {0, 4, 0}, 0);
    expectNear(box[22].position, {0, 0, 6}, 0);
    expectNear(box[23].position, {0, 4, 6}, 0);

    // w = z: a corner on z = 0 keeps x, y, z; the others are divided by w.
    debug.clear();
    Matrix4x4 projective;
    // With this row the transformed w equals the corner's z. The box spans z from 0 to 2, so w is
    // 0 on one side, where a division is impossible, and 2 on the other.
    projective(3, 2) = 1.0f;
    projective(3, 3) = 0.0f;
    debug.drawBox(projective, {0, 0, 1}, {2, 2, 2}, kWhite);
    const auto& projected = debug.getLineVertices();
    ASSERT_EQ(projected.size(), 24u);
    expectNear(projected[0].position, {-1, -1, 0}, 0);
    expectNear(projected[2].position, {1, -1, 0}, 0);
    // The corner (1, -1, 2) has w = 2 and becomes (0.5, -0.5, 1).
    expectNear(projected[3].position, {0.5f, -0.5f, 1}, 1e-6f);

    // Ray: a zero direction stays at the origin; any other is normalised.
    debug.clear();
    debug.drawRay({1, 1, 1}, {}, 5, kWhite);
    // The direction has length 2 but the ray ends at z = 3 and not at 6, so the length argument
    // alone sets the reach.
    debug.drawRay({0, 0, 0}, {0, 0, 2}, 3, kWhite);
    debug.drawAxes({0, 0, 0}, 2);
    const auto& rays = debug.getLineVertices();
    // Each ray takes two vertices: the zero-direction ray is 0 and 1, the next is 2 and 3, and the
    // axes follow from 4 to 9.
    expectNear(rays[1].position, {1, 1, 1}, 0);
    expectNear(rays[3].position, {0, 0, 3}, 1e-6f);
    // The third axis points down -Z in blue.
    expectNear(rays[9].position, {0, 0, -2}, 0);
    EXPECT_EQ(rays[9].color.z, 1.0f);
    EXPECT_EQ(rays[9].color.x, 0.0f);

    // The solid box's first triangle is (c0, c5, c1).
    debug.drawSolidBox({1, 2, 3}, {2, 4, 6}, kWhite);
    const auto& solid = debug.getTriangleVertices();
    expectNear(solid[0].position, {0, 0, 0}, 0);
    expectNear(solid[1].position, {2, 4, 0}, 0);
    expectNear(solid[2].position, {2, 0, 0}, 0);

    // Circles lie on their radius in the plane across the normal; torus points sit on the tube's surface.
    debug.clear();
    const Vector3 center {1, -2, 3}, normal = Vector3 {1, 2, 2}.normalized();
    // The normal is passed with its length of 3, so a renderer that forgot to normalise it would
    // draw a circle of the wrong size.
    debug.drawCircle(center, {1, 2, 2}, 2, kWhite, 16);
    for (const DebugVertex& v : debug.getLineVertices()) {
        EXPECT_NEAR((v.position - center).length(), 2.0f, 1e-5f);
        // A zero dot product with the unit normal puts the vertex in the circle's plane.
        EXPECT_NEAR((v.position - center).dot(normal), 0.0f, 1e-5f);
    }
    debug.clear();
    debug.drawTorus(center, {0, 0, 3}, 2, 0.5f, kWhite, 12, 6);
    for (const DebugVertex& v : debug.getTriangleVertices()) {
        const Vector3 d = v.position - center;
        // The axis is z, so hypot(x, y) - 2 is the distance from the ring's centre line within the
        // plane, and the outer hypot adds the height. The outermost point (2.5, 0, 0) gives
        // hypot(0.5, 0) = 0.5, the tube radius.
        const float ringDistance = std::hypot(std::hypot(d.x, d.y) - 2.0f, d.z);
        EXPECT_NEAR(ringDistance, 0.5f, 1e-5f);
    }
}

/// A device-backed renderer on the no-op device: buffers have CPU memory, nothing is drawn.
class DebugRendererBuffersTest : public ::testing::Test {
protected:
    std::shared_ptr<GPU::Device> device = GPU::Device::createNoopDevice();
    DebugRenderer debug;

    void SetUp() override
    {
        LogCapture quiet;
        ASSERT_TRUE(debug.initialize(device));
    }
    void render(uint32_t slot, const Vector3& camera = {})
    {
        // With a null encoder and empty pipelines nothing is drawn, but render still has to upload
        // the lists, grid and uniforms, which is what these tests read.
        debug.render(nullptr, {}, slot, Matrix4x4::Identity, Matrix4x4::Identity, camera);
    }
    const float* uniforms(uint32_t slot) const
    {
        // Indices into this pointer count floats, so entry 20 is byte 80 of the block.
        return static_cast<const float*>(debug.getUniformBuffer(slot)->contents());
    }
};

TEST_F(DebugRendererBuffersTest, LineBufferGrowsToTwiceTheNeedOnlyPastItsCapacity)
{
    struct Case {
        size_t lineVertices;
        uint64_t capacity;
        std::string log;
    };
    for (const Case& c :
        {Case {10000, 10000, ""}, {10002, 20004, "Debug line buffer resized to 20004 vertices\n"},
            {12000, 24000, "Debug line buffer resized to 24000 vertices\n"}}) {
        SCOPED_TRACE(c.lineVertices);
        // A grown buffer stays with its renderer, so sharing one between cases would hide the
        // later growth.
        DebugRenderer fresh;
        {
            LogCapture quiet;
            ASSERT_TRUE(fresh.initialize(device));
        }
        for (size_t i = 0; i < c.lineVertices / 2; ++i)
            fresh.drawLine({static_cast<float>(i), 0, 0}, {0, 1, 0}, kWhite);
        // Capture starts after the shapes are queued, so the text compared belongs to render
        // alone.
        CapturedLog::beginInfo();
        fresh.render(nullptr, {}, 0, Matrix4x4::Identity, Matrix4x4::Identity, {});
        EXPECT_EQ(CapturedLog::endInfo(), c.log);
        EXPECT_EQ(fresh.getLineCapacity(0), c.capacity);
        EXPECT_EQ(fresh.getLineBuffer(0)->length(), c.capacity * sizeof(DebugVertex));
        EXPECT_EQ(fresh.getUploadedLineVertexCount(0), c.lineVertices);
        const auto* uploaded = static_cast<const DebugVertex*>(fresh.getLineBuffer(0)->contents());
        // Each line starts at x = i, so the second-last vertex belongs to the last line: x is 4999
        // for 10000 vertices. This shows that the upload reached the end of the list.
        EXPECT_EQ(uploaded[c.lineVertices - 2].position.x, static_cast<float>(c.lineVertices / 2 - 1));
        // Only the slot that needed it grew.
        EXPECT_EQ(fresh.getLineCapacity(1), 10000u);
    }

    // Triangles grow the same way without a message.
    for (int i = 0; i < 10001; ++i)
        debug.addTriangle({}, {1, 0, 0}, {0, 1, 0}, kWhite);
    CapturedLog::beginInfo();
    render(2);
    EXPECT_EQ(CapturedLog::endInfo(), "");
    // 10001 triangles are 30003 vertices, just past the starting room for 30000, and twice the
    // need is 60006.
    EXPECT_EQ(debug.getTriangleCapacity(2), 60006u);
    EXPECT_EQ(debug.getUploadedTriangleVertexCount(2), 30003u);
}

TEST_F(DebugRendererBuffersTest, EachFrameSlotKeepsItsOwnListsGridAndUniforms)
{
    // Queued before `render`, drawn by it; each slot then holds what its own view queued.
    debug.drawLine({1, 0, 0}, {1, 1, 0}, kWhite);
    render(0, {0.5f, 0, 0.5f});
    debug.clear();
    debug.drawLine({2, 0, 0}, {2, 1, 0}, kWhite);
    debug.drawLine({3, 0, 0}, {3, 1, 0}, kWhite);
    debug.addTriangle({}, {1, 0, 0}, {0, 1, 0}, kWhite);
    // There are three slots and the number wraps, so 4 lands in slot 1.
    render(4, {10.5f, 0, -7.5f}); // slot 1
    debug.clear();
    // An empty queue must set the slot's counts to zero, so that nothing left over from an earlier
    // frame would be drawn.
    render(2, {});

    EXPECT_EQ(debug.getUploadedLineVertexCount(0), 2u);
    EXPECT_EQ(debug.getUploadedTriangleVertexCount(0), 0u);
    EXPECT_EQ(debug.getUploadedLineVertexCount(1), 4u);
    EXPECT_EQ(debug.getUploadedTriangleVertexCount(1), 3u);
    EXPECT_EQ(debug.getUploadedLineVertexCount(2), 0u);
    EXPECT_EQ(static_cast<const DebugVertex*>(debug.getLineBuffer(0)->contents())[0].position.x, 1.0f);
    EXPECT_EQ(static_cast<const DebugVertex*>(debug.getLineBuffer(1)->contents())[0].position.x, 2.0f);
    // 3 wraps to slot 0 and gives the very same buffer.
    EXPECT_EQ(debug.getLineBuffer(3), debug.getLineBuffer(0));

    // Grid quads and camera positions stay with their slot.
    const auto* grid0 = static_cast<const DebugVertex*>(debug.getGridBuffer(0)->contents());
    const auto* grid1 = static_cast<const DebugVertex*>(debug.getGridBuffer(1)->contents());
    // The grid starts 200 units below its origin, which is the camera position rounded down to
    // whole units: 0.5 becomes 0.
    EXPECT_EQ(grid0[0].position.x, 0.0f - 200.0f);
    EXPECT_EQ(grid1[0].position.x, 10.0f - 200.0f);
    // -7.5 is rounded down to -8; cutting off the fraction would give -7 and move the grid the
    // wrong way on the negative side.
    EXPECT_EQ(grid1[0].position.z, -8.0f - 200.0f);
    EXPECT_EQ(uniforms(0)[20], 0.5f);
    EXPECT_EQ(uniforms(1)[20], 10.5f);
    EXPECT_EQ(uniforms(1)[22], -7.5f);
}

TEST_F(DebugRendererBuffersTest, UniformBlockAndGridFollowTheirLayout)
{
    Matrix4x4 view = Matrix4x4::Translation({1, 2, 3});
    // This off-diagonal entry, like those in the projection, makes the two matrices fail to
    // commute, so that a swapped product would be noticed.
    view(0, 1) = 0.5f;
    Matrix4x4 projection;
    projection(0, 0) = 2.0f;
    projection(3, 2) = -1.0f;
    projection(2, 3) = 0.25f;
    debug.render(nullptr, {}, 1, view, projection, {2.5f, 7.0f, -3.2f});

    const float* block = uniforms(1);
    // 16 matrix floats and 16 others make 32 * 4 = 128 bytes, the same layout as the overlay block
    // in the test shaders.
    ASSERT_EQ(debug.getUniformBuffer(1)->length(), 128u);
    const Matrix4x4 viewProjection = projection * view;
    ASSERT_FALSE(viewProjection == view * projection) << "the two orders must differ for this check";
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(block[i], viewProjection.m[i]) << i;
    // In groups of four: grid colour, camera position, grid parameters and grid origin. The origin
    // is (2.5, -3.2) rounded down to (2, -4), and the unused parts are zero.
    const float rest[] = {0.65f, 0.72f, 0.82f, 0.8f, 2.5f, 7.0f, -3.2f, 0, 400, 35, 80, 1, 2, -4, 0, 0};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(block[16 + i], rest[i]) << "byte " << 64 + 4 * i;

    // Origin (2, -4), half size 200, two triangles at y = 0.01 in white.
    EXPECT_EQ(debug.getGridVertexCount(), 6u);
    EXPECT_EQ(debug.getGridOriginX(), 2.0f);
    EXPECT_EQ(debug.getGridOriginZ(), -4.0f);
    const auto* grid = static_cast<const DebugVertex*>(debug.getGridBuffer(1)->contents());
    // 2 - 200 = -198 and 2 + 200 = 202 along x, -4 - 200 = -204 and -4 + 200 = 196 along z. The
    // two triangles share the diagonal from (-198, 196) to (202, -204).
    const float corners[6][2]
        = {{-198, -204}, {202, -204}, {-198, 196}, {-198, 196}, {202, -204}, {202, 196}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        expectNear(grid[i].position, {corners[i][0], 0.01f, corners[i][1]}, 0);
        EXPECT_EQ(grid[i].color.w, 1.0f);
    }
}

TEST_F(DebugRendererBuffersTest, FailedGrowthSkipsTheListAndKeepsTheOldBuffer)
{
    // This first frame leaves a known line in slot 0, which serves as the stale content for the
    // checks below.
    debug.drawLine({5, 0, 0}, {5, 1, 0}, kWhite);
    render(0);
    GPU::Buffer* before = debug.getLineBuffer(0);

    debug.clear();
    // 6000 lines are 12000 vertices, more than the 10000 that fit, so render must ask for 24000.
    for (int i = 0; i < 6000; ++i)
        debug.drawLine({7, 0, 0}, {7, 1, 0}, kWhite);
    // Three vertices fit the existing triangle buffer, so this list needs no allocation and must
    // be drawn although the line list fails.
    debug.addTriangle({}, {1, 0, 0}, {0, 1, 0}, kWhite);
    GPU::FaultInjector faults;
    faults.failAllocation
        = [](GPU::AllocationKind kind, size_t) { return kind == GPU::AllocationKind::Buffer; };
    device->setFaultInjector(faults);
    LogCapture log;
    render(0);
    // Removed before the checks so that the second render can allocate again.
    device->setFaultInjector({});
    EXPECT_EQ(log.errors(), "Debug line buffer could not grow to 24000 vertices; skipped this frame\n");
    EXPECT_EQ(log.info(), "");
    // A count of zero is what keeps the old buffer contents from being drawn as if they were this
    // frame's lines.
    EXPECT_EQ(debug.getUploadedLineVertexCount(0), 0u);
    EXPECT_EQ(debug.getUploadedTriangleVertexCount(0), 3u);
    EXPECT_EQ(debug.getLineBuffer(0), before);
    EXPECT_EQ(debug.getLineCapacity(0), 10000u);
    // The stale lines stay untouched in the buffer a frame in flight may read.
    EXPECT_EQ(static_cast<const DebugVertex*>(before->contents())[0].position.x, 5.0f);

    // The lists were not cleared, so the same 12000 vertices are tried again and the growth now
    // succeeds.
    render(0);
    EXPECT_EQ(debug.getUploadedLineVertexCount(0), 12000u);
    EXPECT_EQ(debug.getLineCapacity(0), 24000u);
}

TEST(DebugRendererLifecycle, InitializeFailsWholeWhenAListBufferCannotBeMade)
{
    auto device = GPU::Device::createNoopDevice();
    struct Case {
        size_t failingBytes;
        const char* error;
    };
    // The two sizes are the starting capacities in bytes: 10000 * 28 = 280000 for lines and 30000
    // * 28 = 840000 for triangles. Matching on size picks which of the two creations fails.
    for (const Case& c : {Case {10000 * sizeof(DebugVertex), "Failed to create debug line buffer!\n"},
             {30000 * sizeof(DebugVertex), "Failed to create debug triangle buffer!\n"}}) {
        SCOPED_TRACE(c.error);
        GPU::FaultInjector faults;
        faults.failAllocation
            = [bytes = c.failingBytes](GPU::AllocationKind, size_t size) { return size == bytes; };
        device->setFaultInjector(faults);
        const uint64_t before = device->currentAllocatedSize();
        DebugRenderer debug;
        LogCapture log;
        EXPECT_FALSE(debug.initialize(device));
        EXPECT_EQ(log.errors(), c.error);
        EXPECT_FALSE(debug.isInitialized());
        EXPECT_EQ(debug.getLineBuffer(0), nullptr);
        // A failure at the triangle buffer comes after line memory was taken, so initialize has to
        // give that back too.
        EXPECT_EQ(device->currentAllocatedSize(), before);
        device->setFaultInjector({});
    }
    DebugRenderer debug;
    LogCapture log;
    // A null device is refused with a message of its own, before any buffer is requested.
    EXPECT_FALSE(debug.initialize(nullptr));
    EXPECT_EQ(log.errors(), "Invalid Metal device for DebugRenderer!\n");
}

// Drawing on the GL device with a small shader library of the debug functions.

const char* const kOverlayBlock = R"(layout(std140, binding = 1) uniform DebugOverlay {
    mat4 viewProjection;
    vec4 gridColor;
    vec4 cameraPosition;
    vec4 gridParameters;
    vec4 gridOrigin;
};
)";

// Builds the text of a shader library in memory. The line and grid pipelines use the same vertex
// source, so the overlay block is declared once and also reused by the grid's fragment shader.
std::string testShaderLibrary()
{
    const std::string vertex = std::string("#version 450\n") + kOverlayBlock
        + "layout(location = 0) in vec3 position;\n"
          "layout(location = 1) in vec4 color;\n"
          "layout(location = 0) out vec4 vColor;\n"
          "void main() { gl_Position = viewProjection * vec4(position, 1.0); vColor = color; }\n";
    const std::string lineFragment = "#version 450\n"
                                     "layout(location = 0) in vec4 vColor;\n"
                                     "layout(location = 0) out vec4 fragColor;\n"
                                     "void main() { fragColor = vColor; }\n";
    // The grid takes its colour from the fragment stage's view of the block (opaque, for exact texels).
    const std::string gridFragment = std::string("#version 450\n") + kOverlayBlock
        + "layout(location = 0) in vec4 vColor;\n"
          "layout(location = 0) out vec4 fragColor;\n"
          "void main() { fragColor = vec4(gridColor.rgb, 1.0); }\n";
    std::string bytes = "SOLVARIN-SHADER-LIBRARY 1\n";
    // Each entry is a header line with name, stage and byte count, then the source and a newline.
    // The count covers the source alone; a wrong number would make the reader look for the next
    // header in the wrong place.
    auto add = [&](const char* name, const char* stage, const std::string& source) {
        bytes += std::string("function ") + name + " " + stage + " " + std::to_string(source.size()) + "\n"
            + source + "\n";
    };
    add("debugLineVertexShader", "vertex", vertex);
    add("debugLineFragmentShader", "fragment", lineFragment);
    add("gridVertexShader", "vertex", vertex);
    add("gridFragmentShader", "fragment", gridFragment);
    return bytes + "end\n";
}

constexpr uint32_t kSide = 64;
using Texel = std::array<uint8_t, 4>;
// kGrid is the grid colour in bytes: 0.65 * 255 = 165.75, 0.72 * 255 = 183.6 and 0.82 * 255 =
// 209.1 round to 166, 184 and 209.
const Texel kClear {0, 0, 0, 255}, kRed {255, 0, 0, 255}, kGreen {0, 255, 0, 255}, kBlue {0, 0, 255, 255},
    kGrid {166, 184, 209, 255};

/// Looks straight down: world x runs right and world z up the image, 400 m per half image; depth
/// 0.5 - y / 100.
Matrix4x4 topDownProjection()
{
    // Starts from all zeros, so the entries set below are the whole mapping. The last row yields w
    // = 1, which means no perspective. For example, x = 350 maps to 0.875, which is column 60 of
    // 64.
    Matrix4x4 p(0.0f);
    p(0, 0) = 1.0f / 400.0f;
    // The minus sign belongs to the row numbering used in worldZOfRow: z = -400 is the edge of row
    // 0 and rows grow with z.
    p(1, 2) = -1.0f / 400.0f;
    p(2, 1) = -0.01f;
    p(2, 3) = 0.5f;
    p(3, 3) = 1.0f;
    return p;
}

/// World z on the centre line of image row `row`.
float worldZOfRow(int row)
{
    // The half puts the line through the texel centres, so it cannot fall between two rows. Row 25
    // gives -400 * (1 - 25.5 / 32) = -81.25.
    return -400.0f * (1.0f - (static_cast<float>(row) + 0.5f) / (kSide / 2.0f));
}

class DebugRendererDrawTest : public GPU::Test::GPUTest {
protected:
    DebugRenderer debug;
    DebugRenderer::Pipelines pipelines;

    void SetUp() override
    {
        GPU::Test::GPUTest::SetUp();
        // The base class may have skipped the test for want of a device, and nothing below works
        // without one.
        if (IsSkipped())
            return;
        std::string error;
        auto library = GPU::Library::loadFromMemory(testShaderLibrary(), &error);
        // The loader's message is printed on failure, which is the quickest way to find a mistake
        // in the generated library text.
        ASSERT_TRUE(library) << error;
        pipelines.line = pipeline(*library, "debugLineVertexShader", "debugLineFragmentShader");
        pipelines.grid = pipeline(*library, "gridVertexShader", "gridFragmentShader");
        ASSERT_TRUE(pipelines.line && pipelines.grid);
        LogCapture quiet;
        ASSERT_TRUE(debug.initialize(ctx.device));
    }

    /// The debug pipeline layout: 28-byte vertices, float3 position and float4 colour, blended over the
    /// target.
    std::shared_ptr<GPU::RenderPipelineState> pipeline(
        const GPU::Library& library, const char* vertex, const char* fragment)
    {
        GPU::RenderPipelineDescriptor desc;
        desc.vertexFunction = library.newFunction(vertex);
        desc.fragmentFunction = library.newFunction(fragment);
        GPU::VertexDescriptor layout;
        layout.attributes[0] = {GPU::VertexFormat::Float3, 0, 0};
        // Colour starts at byte 12, after three floats, and four more floats bring the vertex to
        // the 28 bytes of DebugVertex.
        layout.attributes[1] = {GPU::VertexFormat::Float4, 12, 0};
        layout.layouts[0].stride = sizeof(DebugVertex);
        desc.vertexDescriptor = layout;
        auto& color = desc.colorAttachments[0];
        color.pixelFormat = GPU::PixelFormat::RGBA8Unorm;
        color.blendingEnabled = true;
        // Colours with alpha 1 replace what is below them, so the draw order can be read from the
        // final texels.
        color.sourceRGBBlendFactor = GPU::BlendFactor::SourceAlpha;
        color.destinationRGBBlendFactor = GPU::BlendFactor::OneMinusSourceAlpha;
        desc.depthAttachmentPixelFormat = GPU::PixelFormat::Depth32Float;
        std::string error;
        auto state = ctx.device->newRenderPipelineState(desc, &error);
        EXPECT_TRUE(state) << error;
        return state;
    }

    /// Encodes one view into a new 64 x 64 target; the caller commits.
    std::shared_ptr<GPU::CommandBuffer> encodeView(
        uint32_t slot, const Vector3& camera, std::shared_ptr<GPU::Texture>& target)
    {
        auto colorDesc = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, kSide, kSide, false);
        colorDesc.usage = GPU::TextureUsage::RenderTarget | GPU::TextureUsage::ShaderRead;
        auto depthDesc
            = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::Depth32Float, kSide, kSide, false);
        depthDesc.usage = GPU::TextureUsage::RenderTarget;
        // The texture is handed back through the reference, so that two views can be encoded
        // before either one runs and each result can be read separately.
        target = ctx.device->newTexture(colorDesc);
        auto depth = ctx.device->newTexture(depthDesc);
        EXPECT_TRUE(target && depth);
        auto commandBuffer = ctx.queue->commandBuffer();
        GPU::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        pass.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
        pass.colorAttachments[0].clearColor = {0, 0, 0, 1};
        pass.depthAttachment.texture = depth;
        pass.depthAttachment.loadAction = GPU::LoadAction::Clear;
        pass.depthAttachment.clearDepth = 1.0;
        auto* encoder = commandBuffer->renderCommandEncoder(pass);
        // The slot buffers are filled during this call and not at commit, so the queued shapes may
        // be changed once it returns.
        debug.render(encoder, pipelines, slot, Matrix4x4::Identity, topDownProjection(), camera);
        // The encoder has to be closed before the caller can commit the command buffer.
        encoder->endEncoding();
        return commandBuffer;
    }

    // Encodes a view, runs it and waits, so the texels can be read as soon as it returns. The
    // queued shapes are kept: a second call draws them again unless clear is called in between.
    std::shared_ptr<GPU::Texture> drawView(uint32_t slot, const Vector3& camera = {})
    {
        std::shared_ptr<GPU::Texture> target;
        auto commandBuffer = encodeView(slot, camera, target);
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        EXPECT_EQ(commandBuffer->status(), GPU::CommandBufferStatus::Completed);
        return target;
    }

    /// A line across the image on row `row`.
    void lineOnRow(int row, const Vector4& color)
    {
        // The ends at -350 and 350 map to columns 4 and 60, which leaves a margin at both sides of
        // the image.
        debug.drawLine({-350, 0, worldZOfRow(row)}, {350, 0, worldZOfRow(row)}, color);
    }
};

void expectTexel(const std::shared_ptr<GPU::Texture>& target, uint32_t x, uint32_t y, const Texel& expected)
{
    const Texel texel = GPU::Test::readTexel(target, x, y);
    // One step of difference is accepted because conversion to 8 bits may round either way.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(texel[i], expected[i], 1) << "texel (" << x << ", " << y << ") channel " << i;
}

TEST_F(DebugRendererDrawTest, GridThenTrianglesThenLinesLandWhereTheViewPutsThem)
{
    // Camera over (100.7, -0.3): the grid is centred on (100, -1) and covers x -100..300, z -201..199, i.e.
    // columns 24..55 and rows 16..47.
    debug.addTriangle({-25, 0, -150}, {135, 0, -150}, {-25, 0, 10}, {1, 0, 0, 1});
    lineOnRow(25, {0, 1, 0, 1});
    auto image = drawView(0, {100.7f, 5.0f, -0.3f});
    struct Probe {
        uint32_t x, y;
        Texel expected;
    };
    // The probes come in pairs on both sides of each grid edge: column 23 must be clear and 24
    // filled, 55 filled and 56 clear, and likewise rows 15 and 16, 47 and 48. This fails if the
    // grid is moved by a whole texel.
    for (const Probe& p : {Probe {50, 40, kGrid}, {24, 40, kGrid}, {23, 40, kClear}, {55, 40, kGrid},
             {56, 40, kClear}, {40, 16, kGrid}, {40, 15, kClear}, {40, 47, kGrid}, {40, 48, kClear},
             // The triangle covers the grid, the line covers both and the empty image.
             {33, 23, kRed}, {33, 25, kGreen}, {50, 25, kGreen}, {10, 25, kGreen}, {10, 26, kClear}}) {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
        expectTexel(image, p.x, p.y, p.expected);
    }

    // Without the grid only the overlay is drawn.
    debug.setGridEnabled(false);
    // Nothing was queued again: the triangle and the line are still in the lists from the first
    // view.
    image = drawView(1, {100.7f, 5.0f, -0.3f});
    expectTexel(image, 50, 40, kClear);
    expectTexel(image, 33, 23, kRed);
    expectTexel(image, 50, 25, kGreen);
}

TEST_F(DebugRendererDrawTest, ViewsInFlightTogetherEachDrawTheirOwnLines)
{
    debug.setGridEnabled(false);
    std::shared_ptr<GPU::Texture> first, second;
    lineOnRow(10, {0, 1, 0, 1});
    auto firstFrame = encodeView(0, {}, first);
    debug.clear();
    // Two lines here against one in the first view, so a vertex count shared between slots would
    // show up as well as a shared buffer.
    lineOnRow(50, {0, 0, 1, 1});
    lineOnRow(52, {0, 0, 1, 1});
    auto secondFrame = encodeView(1, {}, second);
    // Neither frame ran before the second view queued its lines.
    firstFrame->commit();
    // Both frames are committed only after both were encoded, so the first one runs when the
    // second view's vertices are already uploaded.
    secondFrame->commit();
    // Waiting for the second frame alone relies on the queue running command buffers in the order
    // they were committed.
    secondFrame->waitUntilCompleted();
    expectTexel(first, 32, 10, kGreen);
    // Blue lines in the first image would mean that the second view had overwritten vertices the
    // first had yet to draw.
    expectTexel(first, 32, 50, kClear);
    expectTexel(first, 32, 52, kClear);
    expectTexel(second, 32, 10, kClear);
    expectTexel(second, 32, 50, kBlue);
    expectTexel(second, 32, 52, kBlue);
}

TEST_F(DebugRendererDrawTest, AListThatCannotGrowIsNotDrawnFromItsStaleBuffer)
{
    debug.setGridEnabled(false);
    lineOnRow(10, {0, 1, 0, 1});
    // Draws once successfully, so slot 0 really holds a green line on row 10 that could reappear
    // by mistake.
    expectTexel(drawView(0), 32, 10, kGreen);

    debug.clear();
    for (int i = 0; i < 6000; ++i)
        lineOnRow(50, {0, 0, 1, 1});
    debug.addTriangle({-25, 0, -150}, {135, 0, -150}, {-25, 0, 10}, {1, 0, 0, 1});
    GPU::FaultInjector faults;
    faults.failAllocation = [](GPU::AllocationKind kind, size_t bytes) {
        // Only the enlarged line buffer is refused, 24000 * 28 = 672000 bytes, so other buffers
        // the view needs can still be created.
        return kind == GPU::AllocationKind::Buffer && bytes == 24000 * sizeof(DebugVertex);
    };
    ctx.device->setFaultInjector(faults);
    std::shared_ptr<GPU::Texture> image;
    {
        // The capture ends with this block, before the later one that checks the resize message.
        LogCapture log;
        image = drawView(0);
        EXPECT_EQ(log.errors(), "Debug line buffer could not grow to 24000 vertices; skipped this frame\n");
    }
    ctx.device->setFaultInjector({});
    // Row 10 would be green if the old buffer were drawn with any count, and row 50 must be clear
    // because the new lines never reached the GPU.
    expectTexel(image, 32, 10, kClear);
    expectTexel(image, 32, 50, kClear);
    // The triangle list is independent of the failed line list and still appears.
    expectTexel(image, 33, 23, kRed);

    CapturedLog::beginInfo();
    // The 6000 lines are still queued, so with allocation working again the same call grows the
    // buffer and draws them.
    image = drawView(0);
    EXPECT_EQ(CapturedLog::endInfo(), "Debug line buffer resized to 24000 vertices\n");
    expectTexel(image, 32, 50, kBlue);
}

} // namespace
} // namespace Solvarin
