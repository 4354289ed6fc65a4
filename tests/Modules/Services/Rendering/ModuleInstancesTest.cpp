/*
 * Drives the instance and static-renderer service tables through their function pointers and
 * compares the answers with the scene components behind them. The fixtures supply an owner entity
 * with a registered quad mesh and material; calls take the owner's handle and resource ids, and
 * the tests look up the same objects directly to confirm identity. Refused calls are checked for
 * their result and for leaving the earlier state alone. Component removal is queued, so a renderer
 * goes away when the scene flushes removals, and tests that create one again must flush first.
 */
#include "Modules/Services/Rendering/InstanceFixture.h"
#include "Modules/Host/ModuleHost.h"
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
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include "Support/ModuleTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;
namespace Resources = Solvarin::ModuleRenderResources;
using InstanceFixture::matrix;

namespace {

// Adds the instance service to the quad owner. The renderer itself is not created here, because
// many tests check creation or need their own starting state.
class InstancesTest : public QuadOwnerFixture {
protected:
    // Clamps the count to the vector's size, so the default SIZE_MAX means all matrices and a
    // larger request cannot point past the end. The record borrows the vector's memory, which must
    // outlive its use.
    SVInstanceBatch batchOf(const std::vector<SVMatrix4>& matrices, size_t count = SIZE_MAX) const
    {
        return InstanceFixture::batch(mesh, material, matrices.data(), std::min(count, matrices.size()));
    }

    /// Batch and instance counts as `describeInstances` reports them; {-1, -1} when refused.
    std::pair<int64_t, int64_t> counts() const
    {
        SVInstanceInfo info;
        // A refusal becomes {-1, -1}, which no real renderer can report, so it cannot be mistaken
        // for an empty renderer's {0, 0}.
        if (api.describeInstances(owner.handle, &info) != 1)
            return {-1, -1};
        return {info.batchCount, static_cast<int64_t>(info.instanceCount)};
    }

    const SVInstancesService& api = SlotFrame::service<SVInstancesService>("Solvarin.Instances", 1);
};

using Solvarin::Testing::recordAs;

// Runs the shared slot checks over the functions that need an existing renderer; creation has its
// own test because it needs the opposite starting state.
TEST_F(InstancesTest, EverySlotKeepsTheSlotFrame)
{
    const SVInstanceProperties properties = InstanceFixture::properties();
    const std::vector<SVMatrix4> matrices = InstanceFixture::row(2);
    const SVInstanceBatch one = batchOf(matrices);
    // The renderer must exist before the cases run, since the slots below act on it and would
    // otherwise refuse even a valid owner.
    ASSERT_EQ(api.createInstances(owner.handle, &properties, &one, 1), 1);
    // Output records are plain byte buffers of the exact record size, so the shared check can look
    // at their raw contents whatever their type.
    std::vector<uint8_t> info(sizeof(SVInstanceInfo)), batchInfo(sizeof(SVInstanceBatchInfo)),
        count(sizeof(uint64_t));
    std::vector<SVMatrix4> read(2);
    const auto& a = api;
    using Call = std::function<bool(uint64_t, uint64_t)>;
    const auto plain = [](const char* name, Call call) { return SlotFrame::Case {name, call}; };
    // Builds a case for a slot that writes a record: it carries the buffer to inspect and a second
    // call that passes null for the output.
    const auto out = [](const char* name, std::vector<uint8_t>& record, Call call,
                         std::function<bool(uint64_t)> nullOut) {
        return SlotFrame::Case {name, call, false, false, &record, false, nullOut};
    };
    const std::vector<SlotFrame::Case> cases = {
        plain("setInstanceBatches",
            [&](uint64_t o, uint64_t) { return a.setInstanceBatches(o, &one, 1) == 1; }),
        plain("setInstanceBatch", [&](uint64_t o, uint64_t) { return a.setInstanceBatch(o, 0, &one) == 1; }),
        plain("setInstanceProperties",
            [&](uint64_t o, uint64_t) { return a.setInstanceProperties(o, &properties) == 1; }),
        out(
            "describeInstances", info,
            [&](uint64_t o, uint64_t) { return a.describeInstances(o, recordAs<SVInstanceInfo>(info)) == 1; },
            [&](uint64_t o) { return a.describeInstances(o, nullptr) == 1; }),
        out(
            "describeInstanceBatch", batchInfo,
            [&](uint64_t o, uint64_t) {
                return a.describeInstanceBatch(o, 0, recordAs<SVInstanceBatchInfo>(batchInfo)) == 1;
            },
            [&](uint64_t o) { return a.describeInstanceBatch(o, 0, nullptr) == 1; }),
        plain("instanceBatchMesh", [&](uint64_t o, uint64_t) { return a.instanceBatchMesh(o, 0) != 0; }),
        plain("instanceBatchMaterial",
            [&](uint64_t o, uint64_t) { return a.instanceBatchMaterial(o, 0) != 0; }),
        out(
            "readInstanceTransforms", count,
            [&](uint64_t o, uint64_t) {
                // The buffer holds exactly the two matrices of the batch, so a valid owner gets 1
                // and not the short-buffer answer 0.
                return a.readInstanceTransforms(o, 0, read.data(), read.size(), recordAs<uint64_t>(count))
                    == 1;
            },
            [&](uint64_t o) {
                return a.readInstanceTransforms(o, 0, read.data(), read.size(), nullptr) == 1;
            }),
        // Last: an accepted removal is flushed and the renderer made again for the next round.
        plain("removeInstances",
            [&](uint64_t o, uint64_t) {
                // A refused removal must leave at once: flushing and creating again would hide the
                // refusal behind a successful creation.
                if (a.removeInstances(o) != 1)
                    return false;
                // Removal only queues the component. Without the flush the old renderer would
                // still be attached and the creation below would be refused.
                owner.scene.flushComponentRemovals();
                // Uses the fixture's own handle and not `o`, since this step restores the starting
                // state and is not the call being checked.
                return a.createInstances(owner.handle, &properties, &one, 1) == 1;
            }),
    };
    SlotFrame::check(cases, owner.world());
}

// An empty batch list is enough here, because the checks concern the owner handle and not the
// contents of batches.
TEST_F(InstancesTest, CreateInstancesKeepsTheSlotFrame)
{
    const SVInstanceProperties properties = InstanceFixture::properties();
    Entity* entity = owner.owner;
    SlotFrame::check({{"createInstances",
                         [&](uint64_t o, uint64_t) {
                             if (api.createInstances(o, &properties, nullptr, 0) != 1)
                                 return false;
                             // Creation refuses an entity that already has a renderer, so each
                             // accepted call is undone directly, with no queue, before the next
                             // one.
                             entity->removeComponent(entity->getComponent<InstancedMeshRenderer>());
                             return true;
                         }}},
        owner.world());
}

// Covers both reasons for refusal before any batch is looked at: a malformed properties record,
// and an entity that already has a renderer of one of three kinds.
TEST_F(InstancesTest, CreateRefusesBadPropertiesAndEntitiesThatHaveARenderer)
{
    const SVInstanceProperties good = InstanceFixture::properties();
    SVInstanceProperties shortRecord = good, enabledTwo = good, worldTwo = good;
    // The record is 12 bytes, so 11 is one short. The two flags accept 0 and 1 only, and 2 is the
    // first value outside that range.
    shortRecord.size = 11;
    enabledTwo.enabled = 2;
    worldTwo.worldSpace = 2;
    const std::vector<const SVInstanceProperties*> refused = {nullptr, &shortRecord, &enabledTwo, &worldTwo};
    for (const SVInstanceProperties* properties : refused) {
        EXPECT_EQ(api.createInstances(owner.handle, properties, nullptr, 0), 0);
        EXPECT_EQ(renderer(), nullptr);
    }

    // Each kind of renderer is added to an entity of its own, so a refusal can be traced to that
    // kind alone.
    const std::vector<std::pair<const char*, std::function<void(Entity*)>>> renderers = {
        {"mesh renderer", [](Entity* e) { e->addComponent<MeshRenderer>(); }},
        {"skinned renderer", [](Entity* e) { e->addComponent<SkinnedMeshRenderer>(); }},
        {"instanced renderer", [](Entity* e) { e->addComponent<InstancedMeshRenderer>(); }},
    };
    for (const auto& [name, add] : renderers) {
        SCOPED_TRACE(name);
        Entity* entity = owner.scene.createEntity(name);
        add(entity);
        // Counts components instead of looking for an instanced renderer: in the third case one is
        // there already, and only the count would reveal a second.
        const size_t components = entity->getComponents().size();
        EXPECT_EQ(api.createInstances(handleFor(entity), &good, nullptr, 0), 0);
        EXPECT_EQ(entity->getComponents().size(), components);
    }
}

// No batches is a valid state, not an error. The loop creates such a renderer both disabled and
// enabled and expects the flag to arrive in the component as well as in the described record.
TEST_F(InstancesTest, ZeroBatchesMakeAnEmptyRendererInEitherState)
{
    for (const uint32_t enabled : {0u, 1u}) {
        SCOPED_TRACE(enabled);
        Entity* entity = owner.scene.createEntity("Empty");
        const uint64_t handle = handleFor(entity);
        const SVInstanceProperties properties = InstanceFixture::properties(enabled, 1);
        ASSERT_EQ(api.createInstances(handle, &properties, nullptr, 0), 1);
        SVInstanceInfo info;
        ASSERT_EQ(api.describeInstances(handle, &info), 1);
        EXPECT_EQ(info.batchCount, 0u);
        EXPECT_EQ(info.instanceCount, 0u);
        // With no instances there is nothing to enclose, so the bounds are marked invalid although
        // the call succeeds.
        EXPECT_EQ(info.boundsValid, 0u);
        EXPECT_EQ(info.properties.size, 12u);
        EXPECT_EQ(info.properties.enabled, enabled);
        EXPECT_EQ(info.properties.worldSpace, 1u);
        const auto* component = entity->getComponent<InstancedMeshRenderer>();
        EXPECT_EQ(component->isEnabled(), enabled == 1);
        EXPECT_FALSE(component->portalManaged);
    }
}

// Steps over two limits, 64 batches per renderer and 1,000,000 instances in total, and reads the
// counts after refusals to see that the earlier contents stay.
TEST_F(InstancesTest, BatchAndInstanceCountsStopAtTheirLimits)
{
    // One matrix more than the limit allows, so the record that asks for 1,000,001 still points at
    // real memory and is refused for its count alone.
    const std::vector<SVMatrix4> matrices = InstanceFixture::row(1'000'001);
    const SVInstanceProperties properties = InstanceFixture::properties();
    ASSERT_EQ(api.createInstances(owner.handle, &properties, nullptr, 0), 1);

    // One instance per batch keeps the instance total at 65, far under its limit, so only the
    // batch limit can refuse the call.
    std::vector<SVInstanceBatch> many(65, batchOf(matrices, 1));
    EXPECT_EQ(api.setInstanceBatches(owner.handle, many.data(), 65), 0);
    EXPECT_EQ(counts(), std::make_pair(int64_t(0), int64_t(0)));
    EXPECT_EQ(api.setInstanceBatches(owner.handle, many.data(), 64), 1);
    EXPECT_EQ(counts(), std::make_pair(int64_t(64), int64_t(64)));

    // One call carries at most 1,000,000 instances over all its batches.
    const SVInstanceBatch big = batchOf(matrices, 600'000);
    // Each batch fits alone, but 600,000 + 600,000 = 1,200,000 is over the limit, so the sum has
    // to be checked and not just each count.
    const SVInstanceBatch twoBig[] = {big, big};
    EXPECT_EQ(api.setInstanceBatches(owner.handle, twoBig, 2), 0);
    EXPECT_EQ(counts(), std::make_pair(int64_t(64), int64_t(64)));

    // A batch with no instances is accepted and still takes an index. This gives slot 1 something
    // to replace while the total stays at 600,000.
    const SVInstanceBatch bigAndEmpty[] = {big, batchOf(matrices, 0)};
    ASSERT_EQ(api.setInstanceBatches(owner.handle, bigAndEmpty, 2), 1);
    // Replacing one batch counts the others too: slot 0 keeps 600,000, and another 600,000 in slot
    // 1 would pass the limit.
    EXPECT_EQ(api.setInstanceBatch(owner.handle, 1, &big), 0);
    EXPECT_EQ(counts(), std::make_pair(int64_t(2), int64_t(600'000)));
    // A batch's own old count is not part of the sum.
    const SVInstanceBatch all = batchOf(matrices, 1'000'000);
    // Slot 1 is empty, so slot 0 may hold exactly 1,000,000. One more is refused, and the accepted
    // call shows that the 600,000 being replaced are left out; counted in, they would give
    // 1,600,000.
    const SVInstanceBatch pastAll = batchOf(matrices, 1'000'001);
    EXPECT_EQ(api.setInstanceBatch(owner.handle, 0, &pastAll), 0);
    EXPECT_EQ(api.setInstanceBatch(owner.handle, 0, &all), 1);
    EXPECT_EQ(counts(), std::make_pair(int64_t(2), int64_t(1'000'000)));
    // Index 2 is one past the two batches: setting a batch replaces an existing one and does not
    // append.
    EXPECT_EQ(api.setInstanceBatch(owner.handle, 2, &big), 0);
}

// Places one defect at a time inside an otherwise valid list and sends it through all three entry
// points: replacing all batches, replacing one, and creating a renderer. Each must refuse without
// keeping the valid part.
TEST_F(InstancesTest, BadRecordsAndMatricesRefuseTheWholeCallAndChangeNothing)
{
    Entity* entity = owner.owner;
    // A skinned mesh, a mesh without indices and a mesh of another scene.
    const auto quad = RenderResourceFixture::quad();
    const SVMeshDescription description = quad.description();
    const uint64_t skinned = resources.createMesh(owner.handle, &description);
    // The weights are set on the stored mesh itself, so the id stays valid and the mesh is refused
    // for being skinned, not for being unknown.
    Resources::resource(entity, skinned)->mesh->setSkinWeights(std::vector<SkinWeight>(quad.vertices.size()));
    auto bare = std::make_shared<Mesh>();
    bare->setVertices(std::vector<Vertex>(3));
    // Stored directly, because this mesh has vertices but no indices and is meant to reach the
    // batch check with a valid id.
    const uint64_t noIndices = Resources::storeMesh(entity, bare);
    // The same mesh object is registered under an entity of another scene, so what makes the id
    // unusable is where it was registered and not the mesh.
    const uint64_t foreignMesh = Resources::storeMesh(
        ModuleHost::resolveWritable(owner.foreign), Resources::resource(entity, mesh)->mesh);
    ASSERT_NE(foreignMesh, 0u);

    const std::vector<SVMatrix4> good = {matrix(0, 0, 0), matrix(1, 0, 0)};
    const SVInstanceProperties properties = InstanceFixture::properties();
    const SVInstanceBatch first = batchOf(good);
    ASSERT_EQ(api.createInstances(owner.handle, &properties, &first, 1), 1);
    // Remembered so that the loop can tell an untouched renderer from one that was removed and
    // created again.
    const InstancedMeshRenderer* before = renderer();

    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const auto withElement = [](SVMatrix4 m, int element, float value) {
        m.m[element] = value;
        return m;
    };
    // A case breaks either the record or the second matrix. The defaults leave the other part
    // valid, so a refusal has a single cause.
    struct Case {
        const char* name;
        std::function<void(SVInstanceBatch&)> record = {};
        SVMatrix4 second = matrix(2, 0, 0);
    };
    // The record is 48 bytes, so 47 and 49 bracket its size. For the normal matrix, 1e-39 * 1e20 *
    // 1e19 gives a determinant of about 1, but inverting the x scale needs 1e39, beyond the
    // largest float of about 3.4e38. The bottom row is compared exactly, so even 1e-30 is refused
    // there.
    const std::vector<Case> cases = {
        {"size 47", [](SVInstanceBatch& b) { b.size = 47; }},
        {"size 49", [](SVInstanceBatch& b) { b.size = 49; }},
        {"castShadows 2", [](SVInstanceBatch& b) { b.castShadows = 2; }},
        {"receiveShadows 2", [](SVInstanceBatch& b) { b.receiveShadows = 2; }},
        {"null matrices", [](SVInstanceBatch& b) { b.matrices = nullptr; }},
        {"no mesh id", [](SVInstanceBatch& b) { b.mesh = 0; }},
        {"material as mesh", [&](SVInstanceBatch& b) { b.mesh = material; }},
        {"mesh as material", [&](SVInstanceBatch& b) { b.material = mesh; }},
        {"skinned mesh", [&](SVInstanceBatch& b) { b.mesh = skinned; }},
        {"mesh without indices", [&](SVInstanceBatch& b) { b.mesh = noIndices; }},
        {"mesh of another scene", [&](SVInstanceBatch& b) { b.mesh = foreignMesh; }},
        {"bottom row 0 0 0 2", {}, withElement(matrix(2, 0, 0), 15, 2.0f)},
        {"element 3 not exactly 0", {}, withElement(matrix(2, 0, 0), 3, 1e-30f)},
        {"zero scale on y", {}, matrix(2, 0, 0, 1, 0, 1)},
        {"determinant just below 1e-8", {}, matrix(2, 0, 0, 0.99e-8f, 1, 1)},
        {"NaN element", {}, withElement(matrix(2, 0, 0), 6, nan)},
        {"infinite translation", {}, withElement(matrix(2, 0, 0), 13, inf)},
        // Finite with a finite determinant, but the upper 3x3 inverse is not.
        {"normal matrix not finite", {}, matrix(2, 0, 0, 1e-39f, 1e20f, 1e19f)},
        // Finite everywhere but the far corner: 3e38 + 0.5e38 overflows.
        {"corner overflows", {}, matrix(3e38f, 0, 0, 1e38f, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The suspect matrix sits between two good ones, so a check of just the first or last
        // matrix would miss it.
        const std::vector<SVMatrix4> matrices = {matrix(0, 0, 0), c.second, matrix(3, 0, 0)};
        SVInstanceBatch record = batchOf(matrices);
        // Matrix cases leave this function empty, and calling an empty std::function throws.
        if (c.record)
            c.record(record);
        // The good batch comes first: code that applied batches as it checked them would already
        // have changed the renderer when it met the bad one.
        const SVInstanceBatch list[] = {batchOf(good), record};
        EXPECT_EQ(api.setInstanceBatches(owner.handle, list, 2), 0);
        EXPECT_EQ(api.setInstanceBatch(owner.handle, 0, &record), 0);
        EXPECT_EQ(renderer(), before);
        ASSERT_EQ(renderer()->getStaticBatches().size(), 1u);
        // The starting batch has two matrices and the refused one has three, so the count shows
        // which of them is in place.
        EXPECT_EQ(renderer()->getStaticBatches()[0].instances.size(), 2u);

        // Creation needs an entity without a renderer. After the refusal there must be none, not
        // even an empty one.
        Entity* fresh = owner.scene.createEntity("Fresh");
        EXPECT_EQ(api.createInstances(handleFor(fresh), &properties, list, 2), 0);
        EXPECT_EQ(fresh->getComponent<InstancedMeshRenderer>(), nullptr);
    }
}

// The accepting side of the limits above: values exactly on a limit or close to overflow must
// pass, so the checks cannot be made stricter without failing here.
TEST_F(InstancesTest, MatricesAtTheEdgeOfTheRulesAreAccepted)
{
    // A mesh spanning x in [-1, 0]: its near corner stays finite where a magnitude bound would not.
    auto shifted = RenderResourceFixture::quad();
    // Moves the quad's x range from [-0.5, 0.5] to [-1, 0]. With scale 1e38 and translation 3e38
    // the corners land at 2e38 and 3e38, both finite, while adding the magnitudes would give 4e38
    // and overflow.
    for (SVMeshVertex& v : shifted.vertices)
        v.position[0] -= 0.5f;
    const SVMeshDescription description = shifted.description();
    const uint64_t left = resources.createMesh(owner.handle, &description);
    const SVInstanceProperties properties = InstanceFixture::properties();
    ASSERT_EQ(api.createInstances(owner.handle, &properties, nullptr, 0), 1);
    SVMatrix4 negativeZero = matrix(0, 0, 0);
    // Negative zero compares equal to zero but has different bits, so the bottom row must be
    // compared as numbers and not as bytes.
    negativeZero.m[3] = -0.0f;
    // The determinant is the product of the scales, 1e-8 * 1 * 1, so it sits on the limit, which
    // belongs to the accepted side.
    const SVMatrix4 tiny = matrix(0, 0, 0, 1e-8f, 1, 1);
    const SVMatrix4 large = matrix(3e38f, 0, 0, 1e38f, 1, 1);
    const std::vector<std::pair<const char*, SVInstanceBatch>> accepted = {
        {"determinant exactly 1e-8", InstanceFixture::batch(mesh, material, &tiny, 1)},
        {"negative zero in the bottom row", InstanceFixture::batch(mesh, material, &negativeZero, 1)},
        {"corners finite though large", InstanceFixture::batch(left, material, &large, 1)},
    };
    for (const auto& [name, batch] : accepted) {
        SCOPED_TRACE(name);
        EXPECT_EQ(api.setInstanceBatches(owner.handle, &batch, 1), 1);
    }
}

// Creates a proper renderer and then changes it directly into a state that the service does not
// accept as its own. From then on all its functions must answer as if there were no renderer, so a
// module cannot read or overwrite it.
TEST_F(InstancesTest, RenderersThatOtherCodeFilledAreInvisible)
{
    const SVInstanceProperties properties = InstanceFixture::properties();
    const std::vector<SVMatrix4> matrices = {matrix(0, 0, 0)};
    const SVInstanceBatch one = batchOf(matrices);
    std::shared_ptr<Mesh> ownMesh = Resources::resource(owner.owner, mesh)->mesh;
    const std::vector<std::pair<const char*, std::function<void(InstancedMeshRenderer&)>>> states = {
        {"a mesh of its own", [&](InstancedMeshRenderer& r) { r.setMesh(ownMesh); }},
        {"dynamic instances", [](InstancedMeshRenderer& r) { r.addInstance(Math::Matrix4x4::Identity); }},
        {"65 batches",
            [](InstancedMeshRenderer& r) {
                // One more than the 64 batches that the service itself allows, so such a list can
                // only have been set from outside it.
                r.setStaticBatches(std::vector<InstancedMeshRenderer::StaticBatch>(65));
            }},
        {"queued for removal",
            [&](InstancedMeshRenderer& r) {
                // The request leaves the component attached until the flush, so the service has to
                // look at the queue and not only at whether the component exists.
                ASSERT_TRUE(owner.scene.requestRemoveComponent(owner.owner, &r));
            }},
    };
    for (const auto& [name, change] : states) {
        SCOPED_TRACE(name);
        ASSERT_EQ(api.createInstances(owner.handle, &properties, &one, 1), 1);
        change(*renderer());
        SVInstanceInfo info;
        SVInstanceBatchInfo batchInfo;
        // A start value other than 0 makes it visible that the failed read below writes the count.
        uint64_t count = 7;
        EXPECT_EQ(api.setInstanceBatches(owner.handle, &one, 1), 0);
        EXPECT_EQ(api.setInstanceBatch(owner.handle, 0, &one), 0);
        EXPECT_EQ(api.setInstanceProperties(owner.handle, &properties), 0);
        EXPECT_EQ(api.describeInstances(owner.handle, &info), 0);
        EXPECT_EQ(api.describeInstanceBatch(owner.handle, 0, &batchInfo), 0);
        EXPECT_EQ(api.instanceBatchMesh(owner.handle, 0), 0u);
        EXPECT_EQ(api.instanceBatchMaterial(owner.handle, 0), 0u);
        // A refused read returns -1, which differs from the 0 for a buffer that is too short, and
        // still sets the count to 0.
        EXPECT_EQ(api.readInstanceTransforms(owner.handle, 0, nullptr, 0, &count), -1);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(api.removeInstances(owner.handle), 0);
        // Completes the queued removal of the last case. In the other cases the renderer is still
        // attached and is removed directly, since the next round's creation would be refused
        // otherwise.
        owner.scene.flushComponentRemovals();
        if (auto* left = renderer())
            owner.owner->removeComponent(left);
    }
}

// The quad reaches 0.5 to each side of its origin, so the expected bounds are the outermost
// translations widened by 0.5, plus the owner's position in local space.
TEST_F(InstancesTest, DescribeReportsBoundsThroughTheOwnerUnlessWorldSpace)
{
    owner.owner->getTransform()->setLocalPosition({10.0f, 0.0f, 0.0f});
    const std::vector<SVMatrix4> matrices = {matrix(1, 0, 0), matrix(3, 2, 0)};
    SVInstanceBatch batch = batchOf(matrices);
    // Turned off while receiveShadows stays on, so a mix-up of the two flags would show in the
    // batch record read further down.
    batch.castShadows = 0;
    const SVInstanceProperties local = InstanceFixture::properties();
    ASSERT_EQ(api.createInstances(owner.handle, &local, &batch, 1), 1);

    SVInstanceInfo info;
    ASSERT_EQ(api.describeInstances(owner.handle, &info), 1);
    EXPECT_EQ(info.instanceCount, 2u);
    EXPECT_EQ(info.boundsValid, 1u);
    // The smallest x is 10 (owner) + 1 (first matrix) - 0.5 = 10.5 and the largest is 10 + 3 + 0.5
    // = 13.5. In y the owner adds nothing, which leaves -0.5 to 2 + 0.5.
    EXPECT_FLOAT_EQ(info.boundsMin[0], 10.5f);
    EXPECT_FLOAT_EQ(info.boundsMax[0], 13.5f);
    EXPECT_FLOAT_EQ(info.boundsMin[1], -0.5f);
    EXPECT_FLOAT_EQ(info.boundsMax[1], 2.5f);

    // Disables the renderer and switches to world space in one call. The bounds are still reported
    // while it is disabled, now without the owner's 10.
    const SVInstanceProperties world = InstanceFixture::properties(0, 1);
    ASSERT_EQ(api.setInstanceProperties(owner.handle, &world), 1);
    ASSERT_EQ(api.describeInstances(owner.handle, &info), 1);
    EXPECT_EQ(info.properties.enabled, 0u);
    EXPECT_FLOAT_EQ(info.boundsMin[0], 0.5f);
    EXPECT_FLOAT_EQ(info.boundsMax[0], 3.5f);
    Math::Vector3 lo, hi;
    // The component is handed a translation of 100 and must ignore it in world space: 1 - 0.5 =
    // 0.5, the same value that the service reports.
    ASSERT_TRUE(renderer()->getStaticWorldBounds(Math::Matrix4x4::Translation({100, 0, 0}), lo, hi));
    EXPECT_FLOAT_EQ(lo.x, 0.5f);

    SVInstanceBatchInfo batchInfo;
    ASSERT_EQ(api.describeInstanceBatch(owner.handle, 0, &batchInfo), 1);
    EXPECT_EQ(batchInfo.instanceCount, 2u);
    EXPECT_EQ(batchInfo.castShadows, 0u);
    EXPECT_EQ(batchInfo.receiveShadows, 1u);
    EXPECT_EQ(api.describeInstanceBatch(owner.handle, 1, &batchInfo), 0);

    // A copy of the accepted record with a bad enabled flag. After the refusal the renderer must
    // still be disabled, as the earlier call left it.
    SVInstanceProperties bad = world;
    bad.enabled = 2;
    EXPECT_EQ(api.setInstanceProperties(owner.handle, &bad), 0);
    EXPECT_FALSE(renderer()->isEnabled());
}

// Pins the three answers of the read: 1 for success, 0 for a buffer that is too small, and -1 for
// a call that makes no sense. With 0 the count still tells how many matrices are needed.
TEST_F(InstancesTest, ReadInstanceTransformsAnswersCountsShortBuffersAndInvalidCalls)
{
    const std::vector<SVMatrix4> matrices = {matrix(1, 0, 0), matrix(2, 0, 0), matrix(3, 0, 0)};
    const SVInstanceBatch batch = batchOf(matrices);
    const SVInstanceProperties properties = InstanceFixture::properties();
    ASSERT_EQ(api.createInstances(owner.handle, &properties, &batch, 1), 1);

    struct Case {
        const char* name;
        uint32_t index;
        bool buffer;
        uint64_t capacity;
        bool countGiven;
        int32_t expected;
        uint64_t count;
        bool copied;
    };
    // A null buffer with capacity 0 is a pure count query and succeeds, whereas a null buffer that
    // claims room for 3 is invalid. With room for 2 of 3 matrices, nothing is copied, not even the
    // two that would fit.
    const std::vector<Case> cases = {
        {"count query", 0, false, 0, true, 1, 3, false},
        {"exact buffer", 0, true, 3, true, 1, 3, true},
        {"one short", 0, true, 2, true, 0, 3, false},
        {"null count", 0, true, 3, false, -1, 0, false},
        {"null buffer with capacity", 0, false, 3, true, -1, 0, false},
        {"index past the batches", 1, true, 3, true, -1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SVMatrix4> out(3);
        // A known byte pattern replaces the vector's initial contents, so an untouched buffer can
        // be told from one that was cleared or written.
        std::memset(out.data(), 0xAB, out.size() * sizeof(SVMatrix4));
        // 99 matches no expected count, so the check below fails if the call leaves the count
        // alone.
        uint64_t count = 99;
        EXPECT_EQ(api.readInstanceTransforms(owner.handle, c.index, c.buffer ? out.data() : nullptr,
                      c.capacity, c.countGiven ? &count : nullptr),
            c.expected);
        if (c.countGiven) {
            EXPECT_EQ(count, c.count);
        }
        const bool equal = std::memcmp(out.data(), matrices.data(), out.size() * sizeof(SVMatrix4)) == 0;
        EXPECT_EQ(equal, c.copied);
        if (!c.copied) {
            // Unequal contents could also come from a partial copy, so the first byte must still
            // hold the pattern.
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(out.data())[0], 0xAB);
        }
    }
}

// Follows ids and the renderer through their lifetimes: each query registers a fresh id for the
// same object, removal takes effect at the flush, and forgetting the owner drops its ids.
TEST_F(InstancesTest, BatchObjectsBecomeNewIdsOfTheOwnerAndRemovalIsQueuedOnce)
{
    const std::vector<SVMatrix4> matrices = {matrix(0, 0, 0)};
    const SVInstanceBatch batch = batchOf(matrices);
    const SVInstanceProperties properties = InstanceFixture::properties();
    ASSERT_EQ(api.createInstances(owner.handle, &properties, &batch, 1), 1);

    const uint64_t meshA = api.instanceBatchMesh(owner.handle, 0);
    const uint64_t meshB = api.instanceBatchMesh(owner.handle, 0);
    const uint64_t materialId = api.instanceBatchMaterial(owner.handle, 0);
    ASSERT_NE(meshA, 0u);
    // Two queries give two ids, so a caller that asks repeatedly keeps adding ids; the next check
    // shows that they still lead to one shared mesh.
    EXPECT_NE(meshA, meshB);
    EXPECT_EQ(Resources::resource(owner.owner, meshA)->mesh, Resources::resource(owner.owner, mesh)->mesh);
    EXPECT_EQ(Resources::resource(owner.owner, materialId)->material,
        Resources::resource(owner.owner, material)->material);
    EXPECT_EQ(api.instanceBatchMesh(owner.handle, 1), 0u);
    EXPECT_EQ(api.instanceBatchMaterial(owner.handle, 1), 0u);
    // Ids of another scene's entity are not found.
    uint32_t kind = 0;
    // The lookup goes by the entity that asks, so a valid id is still unknown to an entity in the
    // other scene.
    EXPECT_EQ(resources.resourceKind(owner.foreign, meshA, &kind), 0);

    EXPECT_EQ(api.removeInstances(owner.handle), 1);
    // The first removal is still waiting for the flush, and a renderer in the queue already counts
    // as gone for the service.
    EXPECT_EQ(api.removeInstances(owner.handle), 0);
    owner.scene.flushComponentRemovals();
    EXPECT_EQ(renderer(), nullptr);
    // Once the flush has detached the component, the same entity can have a renderer again.
    EXPECT_EQ(api.createInstances(owner.handle, &properties, nullptr, 0), 1);

    // Ids handed out by the batch queries belong to the owner like those it created itself, so
    // they stop resolving together.
    Resources::forgetOwner(owner.handle);
    EXPECT_EQ(resources.resourceKind(owner.handle, meshA, &kind), 0);
    EXPECT_EQ(resources.resourceKind(owner.handle, materialId, &kind), 0);
}

/// A target entity beside the owner whose mesh renderer shows the quad with two materials.
class StaticRenderersTest : public InstancesTest {
protected:
    void SetUp() override
    {
        // The base SetUp has to run first: the target's renderer is built from the owner's mesh
        // and material.
        InstancesTest::SetUp();
        target = owner.scene.createEntity("Target");
        targetHandle = handleFor(target);
        meshRenderer = target->addComponent<MeshRenderer>();
        // Set straight on the component as a shared object, so the target shows the owner's mesh
        // without an id of its own.
        meshRenderer->setMesh(Resources::resource(owner.owner, mesh)->mesh);
        meshRenderer->setMaterial(0, Resources::resource(owner.owner, material)->material);
        // Made outside the registry, so no id exists for it until a test asks the service for the
        // material in slot 1.
        meshRenderer->setMaterial(1, std::make_shared<Material>("Second"));
    }

    Entity* target = nullptr;
    uint64_t targetHandle = 0;
    // Not owned here: the target entity holds the component, and the pointer is good while that
    // component stays attached.
    MeshRenderer* meshRenderer = nullptr;
    const SVStaticRenderersService& statics
        = SlotFrame::service<SVStaticRenderersService>("Solvarin.StaticRenderers", 1);
};

// These functions take two handles, the owner that asks and the target it acts on, so the shared
// checks are given both. The primitive function is the exception and takes the owner alone.
TEST_F(StaticRenderersTest, EverySlotKeepsTheSlotFrame)
{
    std::vector<uint8_t> info(sizeof(SVStaticRendererInfo));
    const auto& s = statics;
    using Call = std::function<bool(uint64_t, uint64_t)>;
    // Builds a case for a function with a target. The flag is passed on to the case and is set for
    // just one of them, the owned replacement, which accepts an owner in a weaker state.
    const auto targeted = [](const char* name, Call call, bool readOnly = false) {
        return SlotFrame::Case {name, call, readOnly, true, nullptr, true};
    };
    const std::vector<SlotFrame::Case> cases = {
        {"describeStaticRenderer",
            [&](uint64_t o, uint64_t t) {
                return s.describeStaticRenderer(o, t, recordAs<SVStaticRendererInfo>(info)) == 1;
            },
            false, true, &info, true,
            [&](uint64_t o) { return s.describeStaticRenderer(o, targetHandle, nullptr) == 1; }},
        targeted(
            "staticRendererMesh", [&](uint64_t o, uint64_t t) { return s.staticRendererMesh(o, t) != 0; }),
        targeted("staticRendererMaterial",
            [&](uint64_t o, uint64_t t) { return s.staticRendererMaterial(o, t, 1) != 0; }),
        targeted("replaceStaticMaterial",
            [&](uint64_t o, uint64_t t) {
                // Replaces the material with itself: the call succeeds but the slot keeps its
                // content, so it can be repeated and does not disturb the other cases.
                return s.replaceStaticMaterial(o, t, 0, material, material) == 1;
            }),
        {"createStaticPrimitive", [&](uint64_t o, uint64_t) { return s.createStaticPrimitive(o, 1) != 0; },
            false, false, nullptr, true},
        // The owner only has to resolve: it may tidy up while on its way out.
        targeted(
            "replaceOwnedStaticMaterial",
            [&](uint64_t o, uint64_t t) {
                return s.replaceOwnedStaticMaterial(o, t, 0, material, material) == 1;
            },
            true),
    };
    SlotFrame::World world = owner.world();
    // The world from the fixture describes the owner's side; its second handle has to be the
    // target, or the calls that expect success would have no renderer to find.
    world.second = targetHandle;
    SlotFrame::check(cases, world);
}

// Each entity misses exactly one condition for being a target. All the functions tried must refuse
// it, and the replacing ones with -1, since 0 is kept for a slot that holds another material.
TEST_F(StaticRenderersTest, TargetsMustBeWritableSceneEntitiesWithALiveRenderer)
{
    Entity* editorOnly = owner.scene.createEntity("Editor only");
    editorOnly->addComponent<MeshRenderer>();
    // The renderer on this entity is complete, so the editor-only mark alone has to cause the
    // refusal.
    editorOnly->setEditorOnly(true);
    Entity* bare = owner.scene.createEntity("No renderer");
    Entity* removed = owner.scene.createEntity("Removed");
    // The removal is requested but not flushed, so the component is still attached and must be
    // recognised as leaving.
    ASSERT_TRUE(owner.scene.requestRemoveComponent(removed, removed->addComponent<MeshRenderer>()));
    // A live renderer, but in another scene.
    Entity* elsewhere = owner.otherScene.createEntity("Elsewhere");
    elsewhere->addComponent<MeshRenderer>();
    for (Entity* refused : {editorOnly, bare, removed, elsewhere}) {
        SCOPED_TRACE(refused->getName());
        const uint64_t handle = handleFor(refused);
        SVStaticRendererInfo info;
        EXPECT_EQ(statics.describeStaticRenderer(owner.handle, handle, &info), 0);
        EXPECT_EQ(statics.staticRendererMesh(owner.handle, handle), 0u);
        EXPECT_EQ(statics.replaceStaticMaterial(owner.handle, handle, 0, material, material), -1);
        EXPECT_EQ(statics.replaceOwnedStaticMaterial(owner.handle, handle, 0, material, material), -1);
    }
}

// Bounds come from the mesh's box taken through the target's transform, so the test covers an
// ordinary transform, one that overflows, and a renderer that has no mesh to measure.
TEST_F(StaticRenderersTest, DescribeGivesWorldBoundsAndRefusesInfiniteOnes)
{
    target->getTransform()->setLocalPosition({2.0f, 0.0f, 0.0f});
    target->getTransform()->setLocalScale({2.0f, 2.0f, 2.0f});
    SVStaticRendererInfo info;
    ASSERT_EQ(statics.describeStaticRenderer(owner.handle, targetHandle, &info), 1);
    EXPECT_EQ(info.materialCount, 2u);
    EXPECT_EQ(info.hasMesh, 1u);
    EXPECT_EQ(info.enabled, 1u);
    // The quad's half width 0.5 times scale 2 is 1, around x = 2, which gives 1 to 3. In y the
    // centre is 0, so the upper edge is 1.
    EXPECT_FLOAT_EQ(info.boundsMin[0], 1.0f);
    EXPECT_FLOAT_EQ(info.boundsMax[0], 3.0f);
    EXPECT_FLOAT_EQ(info.boundsMax[1], 1.0f);

    // Position and scale are finite by themselves, but 3e38 + 0.5 * 3e38 = 4.5e38 is past the
    // largest float, so the corner becomes infinite.
    target->getTransform()->setLocalPosition({3e38f, 0.0f, 0.0f});
    target->getTransform()->setLocalScale({3e38f, 1.0f, 1.0f});
    // Filled with a pattern first, because the earlier successful call left values behind and the
    // refusal is expected to clear the whole record.
    std::memset(&info, 0xAB, sizeof info);
    EXPECT_EQ(statics.describeStaticRenderer(owner.handle, targetHandle, &info), 0);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof info, [](uint8_t b) { return b == 0; }));

    meshRenderer->setMesh(nullptr);
    meshRenderer->setEnabled(false);
    // The transform still has the huge values. Without a mesh no corner is computed from it, so
    // the call succeeds with zero bounds, and the disabled state is reported, not refused.
    ASSERT_EQ(statics.describeStaticRenderer(owner.handle, targetHandle, &info), 1);
    EXPECT_EQ(info.hasMesh, 0u);
    EXPECT_EQ(info.enabled, 0u);
    EXPECT_EQ(info.boundsMax[0], 0.0f);
    EXPECT_EQ(statics.staticRendererMesh(owner.handle, targetHandle), 0u);
}

// The ids taken from a renderer must lead to the very objects it uses, so pointers are compared
// and not contents.
TEST_F(StaticRenderersTest, TakenObjectsAreTheRenderersOwn)
{
    const uint64_t meshId = statics.staticRendererMesh(owner.handle, targetHandle);
    const uint64_t second = statics.staticRendererMaterial(owner.handle, targetHandle, 1);
    ASSERT_NE(meshId, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(Resources::resource(owner.owner, meshId)->mesh, meshRenderer->getMesh());
    EXPECT_EQ(Resources::resource(owner.owner, second)->material, meshRenderer->getMaterials()[1]);
    EXPECT_EQ(statics.staticRendererMaterial(owner.handle, targetHandle, 2), 0u);
    // Writing slot 3 makes the list reach past slot 2, which no one has filled. Asking for slot 2
    // must still give 0, now for an empty slot and not for one past the end.
    meshRenderer->setMaterial(3, nullptr);
    EXPECT_EQ(statics.staticRendererMaterial(owner.handle, targetHandle, 2), 0u);
}

// A swap happens only if the slot still holds the expected material: 1 means swapped, 0 means the
// slot holds another one, and -1 means the request itself is invalid.
TEST_F(StaticRenderersTest, ReplaceIsACompareAndSetOfOneSlot)
{
    const SVMaterialProperties properties = RenderResourceFixture::properties();
    const uint64_t next = resources.createMaterial(owner.handle, &properties);
    // A copy of the whole list, so the checks after refused calls cover both slots and not just
    // the one addressed.
    const auto original = meshRenderer->getMaterials();
    // Ids a sibling of the owner registered: any entity of the scene may use them, but only their owner
    // replaces through the owned slot.
    Entity* sibling = owner.scene.createEntity("Sibling");
    const uint64_t siblingHandle = handleFor(sibling);
    const uint64_t siblingNext = resources.createMaterial(siblingHandle, &properties);
    // Gives the sibling an id of its own for the owner's material, so two ids now stand for one
    // object.
    const uint64_t siblingExpected = resources.shareResource(siblingHandle, material);

    struct Case {
        const char* name;
        uint32_t slot;
        uint64_t expected;
        uint64_t replacement;
        int32_t result;
    };
    // The last case is the only one with valid ids and a valid slot: slot 1 holds the second
    // material, so the comparison fails and gives 0 and not -1.
    const std::vector<Case> cases = {
        {"slot past the list", 2, material, next, -1},
        {"expected is a mesh", 0, mesh, next, -1},
        {"replacement is a mesh", 0, material, mesh, -1},
        {"unknown id", 0, material, 999'999, -1},
        {"slot holds another material", 1, material, next, 0},
    };
    using Slot = int32_t (*)(uint64_t, uint64_t, uint32_t, uint64_t, uint64_t);
    // Both functions have the same signature and must agree on these cases, so one table is run
    // through both pointers.
    for (const auto& [slotName, slot] :
        {std::pair<const char*, Slot> {"replace", statics.replaceStaticMaterial},
            std::pair<const char*, Slot> {"replaceOwned", statics.replaceOwnedStaticMaterial}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(slotName) + ": " + c.name);
            EXPECT_EQ(slot(owner.handle, targetHandle, c.slot, c.expected, c.replacement), c.result);
            EXPECT_EQ(meshRenderer->getMaterials(), original);
        }
    }
    // Both ids belong to the sibling while the owner asks. The next call passes the owner's own
    // expected id and is refused all the same, so the replacement's owner counts too.
    EXPECT_EQ(
        statics.replaceOwnedStaticMaterial(owner.handle, targetHandle, 0, siblingExpected, siblingNext), -1);
    EXPECT_EQ(statics.replaceOwnedStaticMaterial(owner.handle, targetHandle, 0, material, siblingNext), -1);
    EXPECT_EQ(meshRenderer->getMaterials(), original);
    // The slot was filled through the owner's id and is matched here through the sibling's shared
    // id, so materials are compared as objects and not by id.
    EXPECT_EQ(
        statics.replaceOwnedStaticMaterial(siblingHandle, targetHandle, 0, siblingExpected, siblingNext), 1);
    EXPECT_EQ(meshRenderer->getMaterials()[0], Resources::resource(sibling, siblingNext)->material);
    // The plain function accepts the sibling's id as the expected material, although the owner is
    // asking, because both entities are in the same scene.
    EXPECT_EQ(statics.replaceStaticMaterial(owner.handle, targetHandle, 0, siblingNext, next), 1);
    EXPECT_EQ(meshRenderer->getMaterials()[0], Resources::resource(owner.owner, next)->material);
    // Slot 1 must hold its first material after both swaps, since a replacement touches one slot.
    EXPECT_EQ(meshRenderer->getMaterials()[1], original[1]);
}

// Accepted kinds are 1 for the cube and 2 for the plane; 0 and 3 lie just outside and give id 0.
TEST_F(StaticRenderersTest, PrimitivesAreAUnitCubeAndAUnitPlane)
{
    EXPECT_EQ(statics.createStaticPrimitive(owner.handle, 0), 0u);
    EXPECT_EQ(statics.createStaticPrimitive(owner.handle, 3), 0u);
    const uint64_t cube = statics.createStaticPrimitive(owner.handle, 1);
    const uint64_t plane = statics.createStaticPrimitive(owner.handle, 2);
    ASSERT_NE(cube, 0u);
    ASSERT_NE(plane, 0u);
    const Mesh& cubeMesh = *Resources::resource(owner.owner, cube)->mesh;
    // Six faces with four vertices each make 24; the faces share none, so each corner appears once
    // for every face it touches.
    EXPECT_EQ(cubeMesh.vertices.size(), 24u);
    EXPECT_FLOAT_EQ(cubeMesh.bounds.max.x - cubeMesh.bounds.min.x, 1.0f);
    const Mesh& planeMesh = *Resources::resource(owner.owner, plane)->mesh;
    // Two triangles of three indices. The plane has its unit length along z, so it lies flat and
    // does not stand upright like the quad.
    EXPECT_EQ(planeMesh.indices.size(), 6u);
    EXPECT_FLOAT_EQ(planeMesh.bounds.max.z - planeMesh.bounds.min.z, 1.0f);
}

} // namespace
