/*
 * Drives the mesh-collider service through its function table: cooks a mesh onto an entity, reads
 * it back, and checks what is refused. The fixture opens an execution scope, creates one entity
 * and fetches the mesh-collider and body services. Requests start from valid body and mesh
 * descriptions made by the helpers, and tests then spoil a field or two. Info, read and describe
 * depend on an earlier successful cook for the same handle, because cooking is what puts the mesh
 * on the entity. The last test leaves the service aside and calls geometry extraction and the
 * cooker directly.
 */
#include "Modules/Services/Physics/ModuleBodyTargets.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleRenderResources.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Physics/CollisionMesh.h"
#include "Physics/PhysicsWorld.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include "Support/NonFinite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kNaN;

// Baseline body request that cook accepts. Motion 1 is the static motion a triangle mesh needs,
// and shape 5 is what describe reports once a mesh is cooked. Tests alter their own copy.
SVBodyDescription staticMesh()
{
    SVBodyDescription d {};
    d.structSize = sizeof d;
    d.motion = 1;
    d.shape = 5;
    d.flags = 1;
    d.size = {1, 1, 1};
    d.mass = 1;
    d.friction = 0.5f;
    return d;
}

// Two triangles of a floor quad and a tetrahedron's corners.
const std::vector<SVVec3> kQuad = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
// Both triangles share corners 0 and 2 and wind the same way: for the first, edges (2,0,2) x
// (2,0,0) give (0,4,0), so the quad faces up.
const std::vector<uint32_t> kQuadIndices = {0, 2, 1, 0, 3, 2};
const std::vector<SVVec3> kTetra = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// The description borrows the vectors' storage, so they must outlive it and must not grow while it
// is in use. The third field, the render source, stays 0 because the geometry is inline.
SVCollisionMeshDescription inlineMesh(
    uint32_t kind, const std::vector<SVVec3>& vertices, const std::vector<uint32_t>& indices = {})
{
    // An empty vector may still return a non-null data(), so null is written explicitly; a hull
    // must come with no indices.
    return {sizeof(SVCollisionMeshDescription), kind, 0, vertices.data(), vertices.size(),
        indices.empty() ? nullptr : indices.data(), indices.size()};
}

// Compares the whole record, so a leftover fill byte in any field shows up, not just a wrong
// status.
bool zeroed(const SVColliderCookResult& r)
{
    const SVColliderCookResult zero {};
    return std::memcmp(&r, &zero, sizeof r) == 0;
}

// Members initialise in declaration order: the scope opens first, the entity needs the scene in
// slots, and the handle needs the entity. Keep that order when adding members.
class ModuleMeshCollidersTest : public testing::Test {
protected:
    // Body and mesh are locals that end with this call, so later reads of the handle depend on
    // cook having taken what it needs.
    uint32_t cookQuad(uint64_t of, SVColliderCookResult* result = nullptr)
    {
        const SVBodyDescription body = staticMesh();
        const SVCollisionMeshDescription mesh = inlineMesh(1, kQuad, kQuadIndices);
        return meshes.cook(of, &body, &mesh, result);
    }

    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner slots;
    Entity* entity = slots.scene.createEntity("Ground");
    uint64_t handle = handleFor(entity);
    const SVMeshCollidersService& meshes
        = SlotFrame::service<SVMeshCollidersService>("Solvarin.MeshColliders", 1);
    const SVBodiesService& bodies = SlotFrame::service<SVBodiesService>("Solvarin.Bodies", 1);
};

TEST_F(ModuleMeshCollidersTest, EverySlotFollowsTheFrame)
{
    // Outputs are held as plain bytes of the record's size, so the shared check can handle slots
    // with different record types in one way.
    std::vector<uint8_t> infoOut(sizeof(SVCollisionMeshInfo)), readOut(sizeof(SVCollisionMeshInfo));
    const SVBodyDescription body = staticMesh();
    const SVCollisionMeshDescription mesh = inlineMesh(1, kQuad, kQuadIndices);
    const std::vector<SlotFrame::Case> cases = {
        {"cook", [&](uint64_t e, uint64_t) { return meshes.cook(e, &body, &mesh, nullptr) == 1; }, false,
            false, nullptr, false, [&](uint64_t e) { return meshes.cook(e, &body, nullptr, nullptr) == 1; }},
        {"info",
            [&](uint64_t e, uint64_t) {
                return meshes.info(e, reinterpret_cast<SVCollisionMeshInfo*>(infoOut.data())) == 1;
            },
            false, false, &infoOut, false, [&](uint64_t e) { return meshes.info(e, nullptr) == 1; }},
        {"read",
            [&](uint64_t e, uint64_t) {
                // Null buffers with zero capacities make this a size query, which answers 1 when a
                // mesh is there.
                return meshes.read(
                           e, reinterpret_cast<SVCollisionMeshInfo*>(readOut.data()), nullptr, 0, nullptr, 0)
                    == 1;
            },
            false, false, &readOut, false,
            [&](uint64_t e) { return meshes.read(e, nullptr, nullptr, 0, nullptr, 0) == 1; }},
    };
    SlotFrame::check(cases, slots.world());
}

TEST_F(ModuleMeshCollidersTest, ReadGivesBackExactlyWhatWasCooked)
{
    // Corners differ enough to tell the bounds apart: the smallest x is -1.25, the largest y is
    // 0.3 from the third corner, the largest z is 4.
    std::vector<SVVec3> vertices = {{-1.25f, 0.1f, -3}, {2.5f, 0, -3}, {2.5f, 0.3f, 4}, {-1.25f, 0, 4}};
    std::vector<uint32_t> indices = kQuadIndices;
    const SVBodyDescription body = staticMesh();
    const SVCollisionMeshDescription mesh = inlineMesh(1, vertices, indices);
    SVColliderCookResult result;
    // The fill proves that a successful cook overwrites the record with zeros instead of leaving
    // it untouched.
    std::memset(&result, 0xAB, sizeof result);
    ASSERT_EQ(meshes.cook(handle, &body, &mesh, &result), 1u);
    EXPECT_TRUE(zeroed(result));
    const auto* collider = entity->getComponent<PhysicsCollider>();
    ASSERT_NE(collider, nullptr);
    EXPECT_EQ(collider->getShapeType(), PhysicsCollider::ShapeType::Mesh);
    // Cooking sets the component at once but leaves the physics world with a rebuild still pending
    // for this entity.
    EXPECT_TRUE(slots.scene.getPhysicsWorld()->isRebuildPending(entity->getUUID()));

    // The module's arrays are its own: editing them later leaves the collider as cooked.
    const std::vector<SVVec3> cooked = vertices;
    vertices[0] = {9, 9, 9};
    indices[0] = 3;

    SVCollisionMeshInfo info;
    ASSERT_EQ(meshes.info(handle, &info), 1u);
    EXPECT_EQ(info.kind, 1u);
    EXPECT_EQ(info.vertexCount, 4u);
    EXPECT_EQ(info.indexCount, 6u);
    // Exact comparison is intended: the bounds must be the very floats that were passed in, with
    // no margin or rounding added.
    EXPECT_EQ(info.boundsMin.x, -1.25f);
    EXPECT_EQ(info.boundsMax.y, 0.3f);
    EXPECT_EQ(info.boundsMax.z, 4.0f);

    // A size query fills the counts alone.
    SVCollisionMeshInfo sized;
    ASSERT_EQ(meshes.read(handle, &sized, nullptr, 0, nullptr, 0), 1);
    // The size query must agree with info byte for byte, so kind and bounds count here too.
    EXPECT_EQ(std::memcmp(&sized, &info, sizeof info), 0);

    std::vector<SVVec3> outVertices(4);
    std::vector<uint32_t> outIndices(6);
    // Capacities are counted in elements, not bytes.
    ASSERT_EQ(meshes.read(handle, &sized, outVertices.data(), 4, outIndices.data(), 6), 1);
    EXPECT_EQ(std::memcmp(outVertices.data(), cooked.data(), 4 * sizeof(SVVec3)), 0);
    EXPECT_EQ(outIndices, kQuadIndices);
}

// Read has three answers: -1 when the call is malformed or there is no mesh, 0 when a buffer is
// too short, 1 when it completes.
TEST_F(ModuleMeshCollidersTest, ReadRefusesMissingAndShortBuffers)
{
    SVCollisionMeshInfo info;
    EXPECT_EQ(meshes.read(handle, &info, nullptr, 0, nullptr, 0), -1);
    ASSERT_EQ(cookQuad(handle), 1u);
    std::vector<SVVec3> v(4);
    std::vector<uint32_t> i(6);
    struct Row {
        const char* name;
        SVCollisionMeshInfo* info;
        SVVec3* vertices;
        size_t vertexCapacity;
        uint32_t* indices;
        size_t indexCapacity;
        int32_t expected;
    };
    // A null buffer is malformed if its capacity is not zero. Null with capacity 0 beside a real
    // second buffer counts as too short and gives 0, unlike both being null, which is a size query
    // and gives 1. Capacities of exactly 4 and 6 are enough.
    for (const Row& row : {Row {"no info", nullptr, v.data(), 4, i.data(), 6, -1},
             Row {"null vertices with a capacity", &info, nullptr, 4, i.data(), 6, -1},
             Row {"null indices with a capacity", &info, v.data(), 4, nullptr, 6, -1},
             Row {"vertices one short", &info, v.data(), 3, i.data(), 6, 0},
             Row {"indices one short", &info, v.data(), 4, i.data(), 5, 0},
             Row {"no vertex buffer", &info, nullptr, 0, i.data(), 6, 0},
             Row {"no index buffer", &info, v.data(), 4, nullptr, 0, 0},
             Row {"room to spare", &info, v.data(), 4, i.data(), 6, 1}}) {
        SCOPED_TRACE(row.name);
        // Refilled for each row, so counts left by the previous read cannot satisfy the check
        // below.
        std::memset(&info, 0xAB, sizeof info);
        EXPECT_EQ(
            meshes.read(handle, row.info, row.vertices, row.vertexCapacity, row.indices, row.indexCapacity),
            row.expected);
        // After a 0 the record still holds the needed count of 4, so a caller can size its buffers
        // and retry; after -1 the count is cleared. The row without info has nothing to inspect.
        if (row.info) {
            EXPECT_EQ(info.vertexCount, row.expected == -1 ? 0u : 4u);
        }
    }

    // A hull has no indices: its vertices alone complete a read.
    Entity* rock = slots.scene.createEntity("Rock");
    SVBodyDescription body = staticMesh();
    // A hull may use motion 2, which is refused for a triangle mesh.
    body.motion = 2;
    const SVCollisionMeshDescription hull = inlineMesh(2, kTetra);
    ASSERT_EQ(meshes.cook(handleFor(rock), &body, &hull, nullptr), 1u);
    EXPECT_EQ(meshes.read(handleFor(rock), &info, v.data(), 4, nullptr, 0), 1);
    EXPECT_EQ(info.kind, 2u);
    EXPECT_EQ(info.indexCount, 0u);

    // Without a mesh shape there is nothing to read.
    bodies.remove(handleFor(rock));
    EXPECT_EQ(meshes.info(handleFor(rock), &info), 0u);
    SVBodyDescription plain = staticMesh();
    // Configuring another shape replaces the cooked mesh, so the read that follows has nothing to
    // report and answers -1.
    plain.shape = 1;
    ASSERT_EQ(bodies.configure(handle, &plain), 1u);
    EXPECT_EQ(meshes.read(handle, &info, nullptr, 0, nullptr, 0), -1);
}

// Every refused cook names its status and message and leaves the entity without a collider.
TEST_F(ModuleMeshCollidersTest, RefusedCooksReportAndChangeNothing)
{
    // Static storage lets the captureless lambdas below name these vectors and keeps their data
    // alive behind the pointers in the mesh description. 4097 is one point above the hull limit of
    // 4096.
    static const std::vector<SVVec3> many(4097, SVVec3 {0, 0, 0});
    // The three points lie on one line: edges (1,0,0) and (2,0,0) have a zero cross product, so
    // the triangle has no area.
    static const std::vector<SVVec3> degenerate = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    static const std::vector<uint32_t> triangle = {0, 1, 2};
    struct Row {
        const char* name;
        std::function<void(Entity&, SVBodyDescription&, SVCollisionMeshDescription&)> edit;
        uint32_t status;
        const char* message;
    };
    const char* invalid = "Invalid collider request";
    // Status 1 covers requests refused before cooking, with a message for the cause; 2 is geometry
    // the cooker rejects and 3 is a scaled shape the backend rejects.
    const std::vector<Row> rows = {
        {"mesh structSize 47", [](auto&, auto&, auto& m) { m.structSize = 47; }, 1, invalid},
        {"kind 0", [](auto&, auto&, auto& m) { m.kind = 0; }, 1, invalid},
        {"kind 3", [](auto&, auto&, auto& m) { m.kind = 3; }, 1, invalid},
        {"body shape 1", [](auto&, auto& b, auto&) { b.shape = 1; }, 1, invalid},
        {"NaN body size", [](auto&, auto& b, auto&) { b.size.x = kNaN; }, 1, invalid},
        {"body structSize 121", [](auto&, auto& b, auto&) { b.structSize = 121; }, 1, invalid},
        {"a character", [](auto& e, auto&, auto&) { e.template addComponent<CharacterController>(); }, 1,
            invalid},
        {"a triangle mesh moving", [](auto&, auto& b, auto&) { b.motion = 2; }, 1,
            "Triangle colliders require static motion"},
        {"flat world scale",
            [](auto& e, auto&, auto&) {
                e.getTransform()->setLocalScale({0, 1, 1});
            },
            1, "Positive world scale >=0.001 is required"},
        {"mirrored world scale",
            [](auto& e, auto&, auto&) {
                // The size of the factor is fine here; its sign alone causes the refusal.
                e.getTransform()->setLocalScale({1, -1, 1});
            },
            1, "Positive world scale >=0.001 is required"},
        {"two vertices",
            [](auto&, auto&, auto& m) { m.vertexCount = 2, m.indexCount = 0, m.indices = nullptr; }, 1,
            invalid},
        {"indices missing", [](auto&, auto&, auto& m) { m.indices = nullptr; }, 1, invalid},
        {"no vertices", [](auto&, auto&, auto& m) { m.vertices = nullptr; }, 1, invalid},
        {"a hull with indices", [](auto&, auto& b, auto& m) { b.motion = 2, m.kind = 2; }, 1, invalid},
        {"a hull of 4097 points",
            [](auto&, auto& b, auto& m) {
                b.motion = 2;
                m = inlineMesh(2, many);
            },
            1, invalid},
        {"a render source",
            [](auto&, auto&, auto& m) {
                m = {sizeof m, 1, 7, nullptr, 0, nullptr, 0};
            },
            1, invalid},
        {"a render source beside inline vertices", [](auto&, auto&, auto& m) { m.source = 7; }, 1, invalid},
        // The checks run in a fixed order: the request, the motion, the scale, then the geometry.
        {"a moving triangle mesh of a wrong size",
            [](auto&, auto& b, auto& m) { b.motion = 2, m.structSize = 47; }, 1, invalid},
        {"a moving triangle mesh on a flat entity",
            [](auto& e, auto& b, auto&) {
                // Motion and scale are both wrong, and the expected message shows that motion is
                // checked first.
                b.motion = 2;
                e.getTransform()->setLocalScale({1, 0, 1});
            },
            1, "Triangle colliders require static motion"},
        {"two vertices on a flat entity",
            [](auto& e, auto&, auto& m) {
                // The vertex count belongs to the geometry stage, so the scale message wins
                // although two vertices alone would give the invalid-request one.
                m.vertexCount = 2;
                e.getTransform()->setLocalScale({1, 0, 1});
            },
            1, "Positive world scale >=0.001 is required"},
        {"a degenerate triangle", [](auto&, auto&, auto& m) { m = inlineMesh(1, degenerate, triangle); }, 2,
            "Degenerate triangle rejected"},
        {"a scale taking the bounds past 1e6",
            [](auto& e, auto&, auto&) {
                // Corners at x = -1 and 1 land at -2,000,000 and 2,000,000. The unscaled quad
                // cooks, so the failure comes at the last stage with status 3.
                e.getTransform()->setLocalScale({2e6f, 1, 1});
            },
            3, "Backend rejected scaled collision geometry"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh entity per row keeps one row's scale or added component from affecting the next.
        Entity* e = slots.scene.createEntity("Target");
        SVBodyDescription body = staticMesh();
        SVCollisionMeshDescription mesh = inlineMesh(1, kQuad, kQuadIndices);
        row.edit(*e, body, mesh);
        SVColliderCookResult result;
        std::memset(&result, 0xAB, sizeof result);
        EXPECT_EQ(meshes.cook(handleFor(e), &body, &mesh, &result), 0u);
        EXPECT_EQ(result.status, row.status);
        EXPECT_STREQ(result.message, row.message);
        // A refusal must leave no half-done work: no collider, no rigidbody and no rebuild
        // request.
        EXPECT_EQ(e->getComponent<PhysicsCollider>(), nullptr);
        EXPECT_EQ(e->getComponent<Rigidbody>(), nullptr);
        EXPECT_FALSE(slots.scene.getPhysicsWorld()->isRebuildPending(e->getUUID()));
    }
}

TEST_F(ModuleMeshCollidersTest, AMeshShapeComesOnlyThroughCook)
{
    const SVBodyDescription body = staticMesh();
    EXPECT_EQ(bodies.configure(handle, &body), 0u);
    EXPECT_EQ(cookQuad(handle), 1u);
    SVBodyDescription described;
    ASSERT_EQ(bodies.describe(handle, &described), 1u);
    EXPECT_EQ(described.shape, 5u);
    // Configuring the body again keeps what was cooked.
    ASSERT_EQ(bodies.configure(handle, &described), 0u);
    SVCollisionMeshInfo info;
    EXPECT_EQ(meshes.info(handle, &info), 1u);
}

// Render meshes give their geometry by copy: a collider cooked from one keeps its shape when the
// mesh changes afterwards.
TEST_F(ModuleMeshCollidersTest, RenderMeshGeometryIsCopiedAndBounded)
{
    Mesh mesh;
    for (const SVVec3& p : kQuad) {
        Vertex v {};
        v.position = {p.x, p.y, p.z};
        mesh.vertices.push_back(v);
    }
    mesh.indices = kQuadIndices;
    std::vector<Math::Vector3> vertices;
    std::vector<uint32_t> indices;
    // The flag picks the form: false extracts triangles with their indices, true extracts hull
    // points.
    ASSERT_TRUE(Modules::Physics::renderMeshGeometry(mesh, false, vertices, indices));
    std::string error;
    auto cooked = CollisionMesh::cook(CollisionMesh::Kind::TriangleMesh, vertices, indices, error);
    ASSERT_NE(cooked, nullptr) << error;
    mesh.vertices[0].position = {5, 5, 5};
    mesh.indices[0] = 3;
    EXPECT_EQ(cooked->getVertices()[0], Math::Vector3(-1, 0, -1));
    EXPECT_EQ(cooked->getIndices(), kQuadIndices);

    // A hull takes the points alone.
    ASSERT_TRUE(Modules::Physics::renderMeshGeometry(mesh, true, vertices, indices));
    // The same vectors already held four vertices and six indices, so these sizes also show that
    // extraction replaces their content rather than appending.
    EXPECT_EQ(vertices.size(), 4u);
    EXPECT_TRUE(indices.empty());
    // The 4096-point limit binds hulls alone. The triangle form still succeeds because the indices
    // keep pointing at the first four vertices.
    mesh.vertices.resize(4097);
    EXPECT_FALSE(Modules::Physics::renderMeshGeometry(mesh, true, vertices, indices));
    EXPECT_TRUE(Modules::Physics::renderMeshGeometry(mesh, false, vertices, indices));
    mesh.vertices.resize(4096);
    EXPECT_TRUE(Modules::Physics::renderMeshGeometry(mesh, true, vertices, indices));
    // Skin weights make a mesh unusable as a source, even in the triangle form that succeeded
    // before.
    mesh.skinWeights.resize(4096);
    EXPECT_FALSE(Modules::Physics::renderMeshGeometry(mesh, false, vertices, indices));

    // An id that names no render resource of this scene gives no source.
    EXPECT_EQ(ModuleRenderResources::collisionSource(handle, 1), nullptr);
}

} // namespace
