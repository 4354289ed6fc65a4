/*
 * Exercises the particle tables of versions 1 to 3 and the mesh primitive table against one owner
 * entity, whose quad mesh and material ids come from the fixture. The usual path is to create a
 * renderer through a slot, hand it transforms, and then look at the entity's InstancedMeshRenderer
 * directly to see what the slot really did. That component is the state the tests share: creation
 * is refused while one is present, so tests that create repeatedly remove it between rounds.
 * Refusals are checked as closely as successes, both by answer and by what is left behind.
 */
#include "Modules/Services/Rendering/InstanceFixture.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleInstances.h"
#include "Modules/Services/Rendering/ModuleRenderRegistry.h"
#include "Modules/Services/Rendering/ModuleRenderResources.h"
#include "Modules/Services/Rendering/QuadOwnerFixture.h"
#include "Modules/Services/Rendering/RenderResourceFixture.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/InstancedMeshRenderer.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Solvarin;
namespace Resources = Solvarin::ModuleRenderResources;
using InstanceFixture::matrix;

namespace {

const SVParticleInstancesService& particles(uint32_t version)
{
    return SlotFrame::service<SVParticleInstancesService>("Solvarin.ParticleInstances", version);
}

class ParticlesTest : public QuadOwnerFixture {
protected:
    // Goes through the scene and not through a slot, and does nothing when no renderer is there,
    // so it can run before a create whatever the previous call left.
    void dropRenderer()
    {
        if (InstancedMeshRenderer* r = renderer())
            owner.owner->removeComponent(r);
    }
};

TEST_F(ParticlesTest, TablesExistForVersionsOneToThree)
{
    EXPECT_EQ(Resources::particles(0), nullptr);
    EXPECT_EQ(Resources::particles(4), nullptr);
    for (uint32_t version = 1; version <= 3; ++version) {
        const SVParticleInstancesService* table = Resources::particles(version);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->version, version);
        // Compares addresses: the table found by name is the very object the engine function
        // returns, not an equal copy.
        EXPECT_EQ(table, &particles(version));
    }
    // Later primitive versions keep the earlier slots.
    const auto* v1 = Resources::primitives();
    const auto* v3 = Resources::primitivesV3();
    // These compare function pointers, so version 3 must reuse the plane slot of version 1 and the
    // cube slot of version 2 themselves, not lookalikes.
    EXPECT_EQ(v3->createPlaneMesh, v1->createPlaneMesh);
    EXPECT_EQ(v3->createCubeMesh, Resources::primitivesV2()->createCubeMesh);
}

TEST_F(ParticlesTest, EverySlotKeepsTheSlotFrame)
{
    // The renderer every round starts with, put back by engine code whatever the slot answered.
    const auto restore = [&] {
        // After a successful create the new renderer is already in place and is kept; adding
        // another would leave the entity with two.
        if (renderer())
            return;
        auto* r = owner.owner->addComponent<InstancedMeshRenderer>();
        r->setMesh(Resources::resource(owner.owner, mesh)->mesh);
        r->setMaterial(Resources::resource(owner.owner, material)->material);
    };
    restore();
    // One count buffer per version, held as bytes because the case takes a byte vector, and as
    // large as the uint64_t the slot writes through the cast. The outer vector gets its full size
    // here, so the addresses stored in the cases stay valid.
    std::vector<std::vector<uint8_t>> counts(3, std::vector<uint8_t>(sizeof(uint64_t)));
    std::vector<SVMatrix4> read(1);
    const std::vector<SVMatrix4> one = {matrix(0, 0, 0)};
    std::vector<SlotFrame::Case> cases;
    // The lambdas run in the check after this loop has ended. They capture by reference, which
    // works because api and count are themselves references to objects living outside the loop
    // body.
    for (uint32_t version = 1; version <= 3; ++version) {
        const SVParticleInstancesService& api = particles(version);
        std::vector<uint8_t>& count = counts[version - 1];
        cases.push_back({"setParticleTransforms",
            [&](uint64_t o, uint64_t) { return api.setParticleTransforms(o, one.data(), one.size()) == 1; },
            false, false, nullptr, true});
        cases.push_back({"readParticleTransforms",
            [&](uint64_t o, uint64_t) {
                return api.readParticleTransforms(
                           o, read.data(), read.size(), reinterpret_cast<uint64_t*>(count.data()))
                    == 1;
            },
            false, false, &count, true,
            [&](uint64_t o) {
                // The same read with a null count pointer, which the read-back test below pins as
                // an invalid call even when the buffer is large enough.
                return api.readParticleTransforms(o, read.data(), read.size(), nullptr) == 1;
            }});
        cases.push_back({"createParticles",
            [&](uint64_t o, uint64_t) {
                // The renderer has to go first, since createParticles refuses an entity that
                // already has one. The restore afterwards matters when the create was refused: the
                // set and read cases that follow need a renderer to work on.
                dropRenderer();
                const bool made = api.createParticles(o, mesh, material, 0) == 1;
                restore();
                return made;
            },
            false, false, nullptr, true});
    }
    SlotFrame::check(cases, owner.world());
}

TEST_F(ParticlesTest, PrimitiveSlotsKeepTheSlotFrame)
{
    const auto& v3 = SlotFrame::service<SVMeshPrimitivesServiceV3>("Solvarin.MeshPrimitives", 3);
    // Adapts a call that takes only the owner to the two-argument form of a case. The inner lambda
    // copies the call, because the parameter is gone by the time the check runs it.
    const auto refusingEditorOnly = [](const char* name, std::function<bool(uint64_t)> call) {
        return SlotFrame::Case {
            name, [call](uint64_t o, uint64_t) { return call(o); }, false, false, nullptr, true};
    };
    SlotFrame::check(
        {
            refusingEditorOnly(
                "createPlaneMesh", [&](uint64_t o) { return v3.createPlaneMesh(o, 1, 1, 1, 1, 0) != 0; }),
            refusingEditorOnly(
                "createCylinderMesh", [&](uint64_t o) { return v3.createCylinderMesh(o, 1, 1, 8) != 0; }),
            refusingEditorOnly("createCubeMesh", [&](uint64_t o) { return v3.createCubeMesh(o, 1) != 0; }),
            refusingEditorOnly(
                "createSphereMesh", [&](uint64_t o) { return v3.createSphereMesh(o, 1, 8, 4) != 0; }),
        },
        owner.world());
}

// Bit 0 of the flags selects world space and bit 1 receiving shadows. Versions 1 and 2 refuse bit
// 1, version 3 takes both bits, and a value with any other bit set is refused: 4 has only an
// unknown bit, -1 has them all.
TEST_F(ParticlesTest, CreationFlagsFollowTheVersion)
{
    struct Case {
        uint32_t version;
        int32_t flags;
        int32_t result;
    };
    const std::vector<Case> cases = {
        {1, 0, 1}, {1, 1, 1}, {1, 2, 0}, {1, -1, 0},
        {2, 1, 1}, {2, 2, 0},
        {3, 0, 1}, {3, 1, 1}, {3, 2, 1}, {3, 3, 1}, {3, 4, 0}, {3, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + " flags " + std::to_string(c.flags));
        ASSERT_EQ(particles(c.version).createParticles(owner.handle, mesh, material, c.flags), c.result);
        if (c.result == 0) {
            // A refusal must leave the entity bare, otherwise the next case would fail for the
            // leftover renderer and not for its flags.
            EXPECT_EQ(renderer(), nullptr);
            continue;
        }
        const InstancedMeshRenderer& r = *renderer();
        EXPECT_EQ(r.getMesh(), Resources::resource(owner.owner, mesh)->mesh);
        EXPECT_EQ(r.getMaterial(0), Resources::resource(owner.owner, material)->material);
        EXPECT_EQ(r.getMaterials().size(), 1u);
        // Each bit is followed separately: flags 3 expect both settings on, while flags 2 expect
        // local space with shadows received.
        EXPECT_EQ(r.worldSpace, (c.flags & 1) != 0);
        EXPECT_EQ(r.getReceiveShadows(), (c.flags & 2) != 0);
        EXPECT_FALSE(r.getCastShadows());
        EXPECT_FALSE(r.portalManaged);
        EXPECT_TRUE(r.isEnabled());
        EXPECT_TRUE(r.getInstances().empty());
        dropRenderer();
    }
}

TEST_F(ParticlesTest, CreationNeedsUsableResourcesAndARendererFreeEntity)
{
    const SVParticleInstancesService& api = particles(3);
    const auto quad = RenderResourceFixture::quad();
    const SVMeshDescription description = quad.description();
    const uint64_t skinned = resources.createMesh(owner.handle, &description);
    // The mesh is created as a plain quad and only then given weights, one per vertex, directly on
    // the stored object.
    Resources::resource(owner.owner, skinned)
        ->mesh->setSkinWeights(std::vector<SkinWeight>(quad.vertices.size()));
    // Stores a mesh without any geometry straight into the owner's resources, with no description
    // passing through the createMesh slot.
    const uint64_t empty = Resources::storeMesh(owner.owner, std::make_shared<Mesh>());
    // Pairs are mesh id, then material id. The two middle rows use ids that exist but name the
    // other kind of resource, so a lookup that only asked whether the id exists would let them
    // through.
    const std::vector<std::pair<const char*, std::pair<uint64_t, uint64_t>>> refused = {
        {"skinned mesh", {skinned, material}},
        {"material as mesh", {material, material}},
        {"mesh as material", {mesh, mesh}},
        {"unknown mesh", {999'999, material}},
    };
    for (const auto& [name, ids] : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(api.createParticles(owner.handle, ids.first, ids.second, 0), 0);
        EXPECT_EQ(renderer(), nullptr);
    }
    // A mesh without indices is accepted here.
    EXPECT_EQ(api.createParticles(owner.handle, empty, material, 0), 1);
    // Refused with the same good ids as elsewhere, because the create just above left its renderer
    // on the entity.
    EXPECT_EQ(api.createParticles(owner.handle, mesh, material, 0), 0);

    // An ordinary MeshRenderer blocks creation as well, and the refused call must not add an
    // instanced one next to it.
    Entity* withMesh = owner.scene.createEntity("Mesh renderer");
    withMesh->addComponent<MeshRenderer>();
    EXPECT_EQ(api.createParticles(handleFor(withMesh), mesh, material, 0), 0);
    EXPECT_EQ(withMesh->getComponent<InstancedMeshRenderer>(), nullptr);
}

TEST_F(ParticlesTest, MatricesAreCheckedByTheVersionsRules)
{
    const SVMatrix4 zeroScale = matrix(0, 0, 0, 0, 1, 1);
    SVMatrix4 halfW = matrix(0, 0, 0);
    // Changes the last element of the matrix, which makes it no longer affine; all three versions
    // refuse that.
    halfW.m[15] = 0.5f;
    SVMatrix4 nan = matrix(0, 0, 0);
    nan.m[9] = std::numeric_limits<float>::quiet_NaN();
    // Subnormal scale: a determinant that is not 0 and far below 1e-8.
    const SVMatrix4 subnormal = matrix(0, 0, 0, 1e-40f, 1, 1);
    // Every element is finite here, but a point one unit along x would land at 3e38 + 1e38 = 4e38,
    // above the largest float of about 3.4e38. Checking the elements alone would therefore not
    // catch it.
    const SVMatrix4 overflow = matrix(3e38f, 0, 0, 1e38f, 1, 1);
    struct Case {
        const char* name;
        SVMatrix4 matrix;
        int32_t v1, v2, v3;
    };
    // Only the zero scale separates the versions: version 1 refuses it, 2 and 3 accept it. The
    // subnormal row passes in version 1 too, so its rule is about a determinant of exactly 0 and
    // not about a small threshold.
    const std::vector<Case> cases = {
        {"zero scale on x", zeroScale, 0, 1, 1},
        {"subnormal determinant", subnormal, 1, 1, 1},
        {"bottom row 0 0 0 0.5", halfW, 0, 0, 0},
        {"NaN", nan, 0, 0, 0},
        {"corner overflows", overflow, 0, 0, 0},
    };
    for (uint32_t version = 1; version <= 3; ++version) {
        const SVParticleInstancesService& api = particles(version);
        ASSERT_EQ(api.createParticles(owner.handle, mesh, material, 0), 1);
        const std::vector<SVMatrix4> previous = {matrix(5, 0, 0), matrix(6, 0, 0)};
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " v" + std::to_string(version));
            // Set again for each case, because an accepted case has replaced the list.
            ASSERT_EQ(api.setParticleTransforms(owner.handle, previous.data(), previous.size()), 1);
            // The matrix under test comes second, after a good one. A slot that stored while it
            // checked would already have overwritten the first entry by the time it refused.
            const std::vector<SVMatrix4> list = {matrix(1, 0, 0), c.matrix};
            const int32_t expected = version == 1 ? c.v1 : version == 2 ? c.v2 : c.v3;
            EXPECT_EQ(api.setParticleTransforms(owner.handle, list.data(), list.size()), expected);
            // A refusal keeps the old list whole. Zero scale under version 1 leaves the matrices
            // at 5 and 6, under version 2 the new list is stored. Both lists have two entries, so
            // the byte comparison, not the size, tells them apart.
            const auto& kept = expected == 1 ? list : previous;
            ASSERT_EQ(renderer()->getInstances().size(), kept.size());
            EXPECT_EQ(
                std::memcmp(renderer()->getInstances().data(), kept.data(), kept.size() * sizeof(SVMatrix4)),
                0);
        }
        dropRenderer();
    }
}

TEST_F(ParticlesTest, ListsHoldUpTo65536AndCountZeroClears)
{
    const SVParticleInstancesService& api = particles(2);
    ASSERT_EQ(api.createParticles(owner.handle, mesh, material, 1), 1);
    const std::vector<SVMatrix4> matrices = InstanceFixture::row(65'537);
    // One matrix past the limit refuses the whole list; it is not cut down to 65,536, as the empty
    // renderer shows.
    EXPECT_EQ(api.setParticleTransforms(owner.handle, matrices.data(), 65'537), 0);
    EXPECT_TRUE(renderer()->getInstances().empty());
    EXPECT_EQ(api.setParticleTransforms(owner.handle, matrices.data(), 65'536), 1);
    EXPECT_EQ(renderer()->getInstances().size(), 65'536u);
    // A null pointer is judged together with its count: with count 1 it is refused and the stored
    // list stays, with count 0 it is a valid request to clear.
    EXPECT_EQ(api.setParticleTransforms(owner.handle, nullptr, 1), 0);
    EXPECT_EQ(renderer()->getInstances().size(), 65'536u);
    EXPECT_EQ(api.setParticleTransforms(owner.handle, nullptr, 0), 1);
    EXPECT_TRUE(renderer()->getInstances().empty());
}

// The read has three answers: 1 for success, 0 for a buffer that is too short, and -1 for an
// invalid call or an entity without a particle renderer.
TEST_F(ParticlesTest, ReadBackAnswersCountsShortBuffersAndInvalidCalls)
{
    const SVParticleInstancesService& api = particles(1);
    std::vector<SVMatrix4> out(3);
    uint64_t count = 9;
    // Without a renderer the count is still written, turning the 9 into 0, so a caller does not go
    // on with a stale number.
    EXPECT_EQ(api.readParticleTransforms(owner.handle, nullptr, 0, &count), -1);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(api.createParticles(owner.handle, mesh, material, 0), 1);
    const std::vector<SVMatrix4> matrices = {matrix(1, 0, 0), matrix(2, 0, 0), matrix(3, 0, 0)};
    ASSERT_EQ(api.setParticleTransforms(owner.handle, matrices.data(), matrices.size()), 1);

    // A null buffer with capacity 0 asks for the count alone and succeeds although three matrices
    // are stored.
    EXPECT_EQ(api.readParticleTransforms(owner.handle, nullptr, 0, &count), 1);
    EXPECT_EQ(count, 3u);
    std::memset(out.data(), 0xAB, out.size() * sizeof(SVMatrix4));
    count = 9;
    // Room for 2 of 3 matrices copies nothing: the count reports the 3 that are needed and the
    // fill pattern is still in the first byte. A caller can grow its buffer and ask again.
    EXPECT_EQ(api.readParticleTransforms(owner.handle, out.data(), 2, &count), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(out.data())[0], 0xAB);
    EXPECT_EQ(api.readParticleTransforms(owner.handle, out.data(), 3, nullptr), -1);
    EXPECT_EQ(api.readParticleTransforms(owner.handle, nullptr, 3, &count), -1);
    EXPECT_EQ(api.readParticleTransforms(owner.handle, out.data(), 3, &count), 1);
    EXPECT_EQ(std::memcmp(out.data(), matrices.data(), out.size() * sizeof(SVMatrix4)), 0);
}

TEST_F(ParticlesTest, ParticleAndInstanceRenderersNeverTakeEachOthers)
{
    const auto& instances = SlotFrame::service<SVInstancesService>("Solvarin.Instances", 1);
    const SVParticleInstancesService& api = particles(2);
    ASSERT_EQ(api.createParticles(owner.handle, mesh, material, 0), 1);
    SVInstanceInfo info;
    // Both services build on the same component type, so finding an InstancedMeshRenderer is not
    // enough; the instance service must also see that this one is not its own.
    EXPECT_EQ(instances.describeInstances(owner.handle, &info), 0);
    EXPECT_EQ(instances.removeInstances(owner.handle), 0);
    dropRenderer();

    const SVInstanceProperties properties = InstanceFixture::properties();
    const SVMatrix4 one = matrix(0, 0, 0);
    const SVInstanceBatch batch = InstanceFixture::batch(mesh, material, &one, 1);
    ASSERT_EQ(instances.createInstances(owner.handle, &properties, &batch, 1), 1);
    uint64_t count = 0;
    // Now the renderer belongs to the instance service. The particle slots answer as if the entity
    // had none, and the empty list below shows that the refused write did not reach it.
    EXPECT_EQ(api.setParticleTransforms(owner.handle, &one, 1), 0);
    EXPECT_EQ(api.readParticleTransforms(owner.handle, nullptr, 0, &count), -1);
    EXPECT_TRUE(renderer()->getInstances().empty());
}

TEST_F(ParticlesTest, PrimitiveArgumentsAreCheckedAtTheirBoundaries)
{
    const auto& v3 = SlotFrame::service<SVMeshPrimitivesServiceV3>("Solvarin.MeshPrimitives", 3);
    const uint64_t o = owner.handle;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<uint64_t()> call;
        bool accepted;
    };
    // Limits are tested as neighbours where possible: 512 subdivisions pass and 513 do not, 3
    // cylinder segments pass and 2 do not. The width of 1,000,001 is a real neighbour because
    // floats hold whole numbers exactly up to 16,777,216.
    const std::vector<Case> cases = {
        {"plane 1 x 512 subdivisions", [&] { return v3.createPlaneMesh(o, 1, 1, 1, 512, 0); }, true},
        {"plane 0 subdivisions", [&] { return v3.createPlaneMesh(o, 1, 1, 0, 1, 0); }, false},
        {"plane 513 subdivisions", [&] { return v3.createPlaneMesh(o, 1, 1, 1, 513, 0); }, false},
        {"plane double-sided 2", [&] { return v3.createPlaneMesh(o, 1, 1, 1, 1, 2); }, false},
        {"plane width 1,000,000", [&] { return v3.createPlaneMesh(o, 1'000'000.0f, 1, 1, 1, 1); }, true},
        {"plane width 1,000,001", [&] { return v3.createPlaneMesh(o, 1'000'001.0f, 1, 1, 1, 0); }, false},
        {"plane depth 0", [&] { return v3.createPlaneMesh(o, 1, 0, 1, 1, 0); }, false},
        {"cylinder 3 segments", [&] { return v3.createCylinderMesh(o, 1, 1, 3); }, true},
        {"cylinder 4096 segments", [&] { return v3.createCylinderMesh(o, 1, 1, 4096); }, true},
        {"cylinder 2 segments", [&] { return v3.createCylinderMesh(o, 1, 1, 2); }, false},
        {"cylinder 4097 segments", [&] { return v3.createCylinderMesh(o, 1, 1, 4097); }, false},
        {"cylinder negative height", [&] { return v3.createCylinderMesh(o, 1, -1, 8); }, false},
        {"cube 1,000,000", [&] { return v3.createCubeMesh(o, 1'000'000.0f); }, true},
        {"cube NaN", [&] { return v3.createCubeMesh(o, nan); }, false},
        {"cube infinite", [&] { return v3.createCubeMesh(o, std::numeric_limits<float>::infinity()); },
            false},
        {"sphere 3 segments 2 rings", [&] { return v3.createSphereMesh(o, 1, 3, 2); }, true},
        {"sphere 512 segments 512 rings", [&] { return v3.createSphereMesh(o, 1, 512, 512); }, true},
        {"sphere 2 segments", [&] { return v3.createSphereMesh(o, 1, 2, 2); }, false},
        {"sphere 1 ring", [&] { return v3.createSphereMesh(o, 1, 3, 1); }, false},
        {"sphere 513 rings", [&] { return v3.createSphereMesh(o, 1, 3, 513); }, false},
        {"sphere radius NaN", [&] { return v3.createSphereMesh(o, nan, 8, 8); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The live count is taken before the call, so a refusal that left a resource behind, or a
        // success that stored more than one, shows up as a difference.
        const size_t live = Resources::liveCount();
        const uint64_t id = c.call();
        EXPECT_EQ(id != 0, c.accepted);
        EXPECT_EQ(Resources::liveCount(), live + (c.accepted ? 1 : 0));
        if (id != 0) {
            EXPECT_TRUE(Resources::resource(owner.owner, id)->mesh->validate());
        }
    }
    // Width 2 and depth 3 differ on purpose of the bounds check: width must run along x and depth
    // along z, and swapped axes would fail.
    const uint64_t doubleSided = v3.createPlaneMesh(o, 2, 3, 2, 2, 1);
    const Mesh& plane = *Resources::resource(owner.owner, doubleSided)->mesh;
    EXPECT_TRUE(plane.doubleSided);
    EXPECT_FLOAT_EQ(plane.bounds.max.x - plane.bounds.min.x, 2.0f);
    EXPECT_FLOAT_EQ(plane.bounds.max.z - plane.bounds.min.z, 3.0f);
}

} // namespace
