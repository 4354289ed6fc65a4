// Water rules without a GPU: the wake's clock and grid, the surface block, which frames draw water surfaces,
// which bodies a view sees and how the main pass splits around the opaque snapshot.
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Passes/WaterPass.h"
#include "Rendering/Visibility/FrameGathering.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Effects/WaterBody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

/// A displacer entry matrix for a displacer at world `p`: it maps world points into the displacer's frame.
std::array<float, 16> displacerAt(float x, float y, float z)
{
    // The rotation is identity, so the negated position alone sits in elements 12 to 14 and the
    // world point (x, y, z) lands on the origin. PlanWakeStep has to undo that negation: an anchor
    // at x = 10.3 is stored as -10.3, yet the expected grid origin follows +10.3.
    std::array<float, 16> m {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -x, -y, -z, 1};
    return m;
}

// Builds the state of a wake that has already stepped at `time`, with a square grid whose corner
// is at the given origin. A default WaterWakeState stands for a wake that has not run yet, which
// is why the first case below does not use this helper.
WaterWakeState validState(float time, float originX, float originZ)
{
    WaterWakeState state;
    state.valid = true;
    state.lastTime = time;
    state.origin[0] = originX;
    state.origin[1] = originZ;
    state.extent[0] = state.extent[1] = kWakeExtent;
    return state;
}

} // namespace

TEST(WaterWakeTest, StepFollowsTheDisplacerInWholeCellsAndKeepsItsClock)
{
    // The origin depends only on the anchor's x and z: x = 0.8 is floor(0.8 / 0.75) = 1 cell, so
    // 0.75 - 192, while z = 0.1 stays in cell 0 and leaves -192. The anchor's y of 2 in the first
    // case has no effect.
    const struct {
        const char* name;
        WaterWakeState state;
        std::array<float, 3> anchor;
        float time;
        // True only when the state is valid and its time equals the new one. The stored origin is
        // then kept, even though the anchor at 500 would move it.
        bool reuse;
        // A first step has no earlier time to subtract and expects 1/60, a pause of 2 seconds is
        // cut to 0.05, and a clock running backwards gives 0. Continuity drops to 0 once the
        // origin moves by the full extent on either axis: 383.25 still counts as continuous, 384
        // does not.
        float originX, originZ, dt, continuity;
    } cases[] = {
        // floor(10.3 / 0.75) = 13 cells, floor(-5.2 / 0.75) = -7 cells, each less half the extent.
        {"first step", WaterWakeState {}, {10.3f, 2.0f, -5.2f}, 5.0f, false, 9.75f - 192.0f, -5.25f - 192.0f,
            1.0f / 60.0f, 0.0f},
        {"small move", validState(1.0f, -192.0f, -192.0f), {0.8f, 0.0f, 0.1f}, 1.02f, false, 0.75f - 192.0f,
            -192.0f, 0.02f, 1.0f},
        {"long pause clamps the step", validState(1.0f, -192.0f, -192.0f), {0.0f, 0.0f, 0.0f}, 3.0f, false,
            -192.0f, -192.0f, 0.05f, 1.0f},
        {"clock went back", validState(2.0f, -192.0f, -192.0f), {0.0f, 0.0f, 0.0f}, 1.5f, false, -192.0f,
            -192.0f, 0.0f, 0.0f},
        {"jump just short of the extent", validState(1.0f, -192.0f, -192.0f), {383.25f, 0.0f, 0.0f}, 1.01f,
            false, 191.25f, -192.0f, 0.01f, 1.0f},
        {"jump of the extent in x", validState(1.0f, -192.0f, -192.0f), {384.0f, 0.0f, 0.0f}, 1.01f, false,
            192.0f, -192.0f, 0.01f, 0.0f},
        {"jump of the extent in z", validState(1.0f, -192.0f, -192.0f), {0.0f, 0.0f, -384.0f}, 1.01f, false,
            -192.0f, -576.0f, 0.01f, 0.0f},
        {"second view at the same time", validState(4.0f, 12.0f, -30.0f), {500.0f, 0.0f, 500.0f}, 4.0f, true,
            12.0f, -30.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::array<float, 16> matrix = displacerAt(c.anchor[0], c.anchor[1], c.anchor[2]);
        const WakeStep step = PlanWakeStep(c.state, matrix.data(), c.time);
        EXPECT_EQ(step.reuse, c.reuse);
        EXPECT_FLOAT_EQ(step.originX, c.originX);
        EXPECT_FLOAT_EQ(step.originZ, c.originZ);
        // A reused step is judged by its origin alone, so the dt and continuity in that row are
        // fillers that nothing compares.
        if (c.reuse)
            continue;
        // Subtracting times near 1 leaves a rounding error of about 1e-7, for example in 1.02 -
        // 1.0. That is far more than the few units in the last place EXPECT_FLOAT_EQ would allow
        // around 0.02, hence the absolute tolerance.
        EXPECT_NEAR(step.parameters.timeStep, c.dt, 1e-6f);
        EXPECT_EQ(step.parameters.continuity, c.continuity);
        // The previous origin is passed through unchanged in each stepped case, including the
        // first step and the jumps where continuity is 0.
        EXPECT_EQ(step.parameters.previousOriginX, c.state.origin[0]);
        EXPECT_EQ(step.parameters.previousOriginZ, c.state.origin[1]);
    }
}

TEST(WaterWakeTest, InertDisplacerRecordHoldsOnlyIdentityMatrices)
{
    const WaterDisplacerFrameGPU record = WaterDisplacerFrameGPU::inert();
    EXPECT_EQ(record.count, 0.0f);
    for (const auto& entry : record.entries) {
        // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix in the first 16 floats; the
        // remaining 28 floats must be zero.
        for (size_t i = 0; i < 44; ++i)
            EXPECT_EQ(entry[i], (i == 0 || i == 5 || i == 10 || i == 15) ? 1.0f : 0.0f) << i;
    }
    for (float value : record.wake)
        EXPECT_EQ(value, 0.0f);
}

TEST(WaterUniformsTest, BlockCarriesTheBodyPlacedInTheWorld)
{
    Scene scene("Water");
    Entity* entity = scene.createEntity("Pond");
    auto* body = entity->addComponent<WaterBody>();
    body->absorption = {0.5f, 0.25f, 0.125f};
    body->scattering = {0.01f, 0.02f, 0.03f};
    // Set below the floor on purpose, so the block must hold 0.05 instead of this value.
    body->maxDepth = 0.01f;
    body->roughness = 0.1f;
    body->normalStrength = 0.2f;
    body->reflectionIntensity = 0.7f;
    body->reflectionRotation = 45.0f;
    body->reflectionBoxProjection = true;
    body->reflectionCaptureOffset = {1.0f, 0.5f, -1.0f};
    body->reflectionBoundsSize = {10.0f, 6.0f, 20.0f};
    body->ocean = true;
    body->oceanWaveScale = 12.0f;
    body->oceanWaveHeight = 3.0f;
    body->moduleIntensity = 0.4f;
    // Only slot 3 is written, so the checks can tell a copied impact from one that kept its
    // default.
    body->impacts[3] = {1.0f, 2.0f, 7.5f, 0.9f};
    entity->getTransform()->setLocalPosition({2.0f, 3.0f, 4.0f});

    // The last three arguments come back as exposureScale 0.5, hdr 1 and shadows 0; the two flags
    // differ so that swapping them would fail.
    const WaterUniformsGPU block
        = MakeWaterUniforms(*body, entity->getTransform()->getWorldMatrix(), 0.5f, true, false);
    EXPECT_EQ(block.absorption[0], 0.5f);
    EXPECT_EQ(block.absorption[2], 0.125f);
    EXPECT_EQ(block.maxDepth, 0.05f) << "the column depth has a floor";
    EXPECT_EQ(block.scattering[1], 0.02f);
    EXPECT_EQ(block.moduleIntensity, 0.4f);
    EXPECT_EQ(block.exposureScale, 0.5f);
    EXPECT_EQ(block.hdr, 1.0f);
    EXPECT_EQ(block.shadows, 0.0f);
    // The entity's position plus the capture offset: (2, 3, 4) + (1, 0.5, -1).
    const float center[3] = {3.0f, 3.5f, 3.0f};
    // In x and z the box reaches half its size to each side of the centre, as in 3 - 5 = -2 and 3
    // + 5 = 8. The expected y limits are not symmetric: 1.5 below and 6 above the centre at 3.5,
    // for a size of 6.
    const float boxMin[3] = {-2.0f, 2.0f, -7.0f};
    const float boxMax[3] = {8.0f, 9.5f, 13.0f};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(block.captureCenter[i], center[i]);
        EXPECT_FLOAT_EQ(block.boxMin[i], boxMin[i]);
        EXPECT_FLOAT_EQ(block.boxMax[i], boxMax[i]);
    }
    EXPECT_EQ(block.boxProjection, 1.0f);
    EXPECT_EQ(block.impacts[0][2], -100.0f) << "an untouched impact lies far in the past";
    EXPECT_EQ(block.impacts[3][0], 1.0f);
    EXPECT_EQ(block.impacts[3][3], 0.9f);
    EXPECT_EQ(block.ocean, 1.0f);
    EXPECT_EQ(block.oceanWaveScale, 12.0f);
    EXPECT_EQ(block.oceanWaveHeight, 3.0f);
    // The height comes from the world matrix, not from a field of the body.
    EXPECT_EQ(block.surfaceY, 3.0f);
}

TEST(WaterFrameRulesTest, SurfacesNeedAnOffscreenSingleSampledColourAndASnapshot)
{
    // The first row meets all four conditions and each later row breaks exactly one, so a failure
    // points at a single condition.
    const struct {
        bool offscreen;
        uint32_t samples;
        bool color, snapshot, expected;
    } cases[] = {
        {true, 1, true, true, true},
        {false, 1, true, true, false},
        {true, 2, true, true, false},
        {true, 4, true, true, false},
        {true, 1, false, true, false},
        {true, 1, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.offscreen) + " " + std::to_string(c.samples) + " " + std::to_string(c.color)
            + " " + std::to_string(c.snapshot));
        EXPECT_EQ(WaterSurfacesPossible(c.offscreen, c.samples, c.color, c.snapshot), c.expected);
    }
}

TEST(WaterFrameRulesTest, GlassBreakCopiesAndKeepsDepthOnlyForItsReaders)
{
    // A made-up address that must never be dereferenced. It works because the plan only needs the
    // list of bodies to be non-empty.
    Entity* body = reinterpret_cast<Entity*>(0x10);
    const struct {
        const char* name;
        bool rain, water, extensions, capture, depthCopy;
        // Any of the three requests splits the pass. Copying depth also takes water or extensions
        // plus an available depth copy. Depth is stored for water and extensions even without that
        // copy, but for rain only in a capture; a capture with nothing refracting stores nothing.
        bool split, copyDepth, storeDepth;
    } cases[] = {
        {"nothing refracts", false, false, false, true, true, false, false, false},
        {"rain only", true, false, false, false, true, true, false, false},
        {"rain only in a capture", true, false, false, true, true, true, false, true},
        {"water", false, true, false, false, true, true, true, true},
        {"water without a depth copy", false, true, false, false, false, true, false, true},
        {"module refraction", false, false, true, false, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state for each row keeps a body pushed by one case out of the next.
        WaterFrameState state;
        state.rainRefractionRequest = c.rain;
        if (c.water)
            state.bodies.push_back(body);
        state.refractionData = c.extensions;
        const GlassBreakPlan plan = PlanGlassBreak(state, c.capture, c.depthCopy);
        EXPECT_EQ(plan.split, c.split);
        EXPECT_EQ(plan.copyDepth, c.copyDepth);
        EXPECT_EQ(plan.storeDepth, c.storeDepth);
    }

    WaterFrameState extensions;
    extensions.refractionData = true;
    EXPECT_TRUE(RunsRefractionExtensions(extensions, true, true));
    EXPECT_FALSE(RunsRefractionExtensions(extensions, false, true)) << "no snapshot";
    EXPECT_FALSE(RunsRefractionExtensions(extensions, true, false)) << "no depth copy";
    // With both resources present, the missing refraction data alone must stop the extensions.
    extensions.refractionData = false;
    EXPECT_FALSE(RunsRefractionExtensions(extensions, true, true));
}

TEST(WaterFrameRulesTest, ViewCollectsVisibleBodiesAndAnyRainMaterial)
{
    Scene scene("Water");
    const auto addMesh = [&scene](const char* name, float x) {
        Entity* entity = scene.createEntity(name);
        entity->getTransform()->setLocalPosition({x, 0.0f, 0.0f});
        entity->addComponent<MeshRenderer>()->setMesh(Mesh::CreateCube(1.0f));
        return entity;
    };
    Entity* visible = addMesh("Visible pond", 0.0f);
    visible->addComponent<WaterBody>();
    // The plane used below gives -50 + 10 = -40 here, well beyond what a cube of size 1 could
    // reach back across.
    Entity* outside = addMesh("Pond behind the camera", 50.0f);
    outside->addComponent<WaterBody>();
    // Placed inside the view, so only the camera visibility flag can keep it out of the list.
    Entity* hidden = addMesh("Pond hidden from the camera", 0.0f);
    hidden->addComponent<WaterBody>();
    hidden->getComponent<MeshRenderer>()->setVisibleInCamera(false);
    Entity* parent = scene.createEntity("Inactive parent");
    Entity* child = addMesh("Pond under an inactive parent", 0.0f);
    child->addComponent<WaterBody>();
    child->getTransform()->setParent(parent->getTransform());
    // The child itself stays active, so leaving it out requires looking at its ancestors.
    parent->setActive(false);
    Entity* second = addMesh("Second pond", 1.0f);
    second->addComponent<WaterBody>();

    // One plane: everything with x <= 10 is in view.
    const std::array<Math::Vector4, 1> planes {Math::Vector4 {-1.0f, 0.0f, 0.0f, 10.0f}};
    const FrameGatherContext gather;

    WaterFrameState state;
    state.surfacesPossible = true;
    // Set to true beforehand to prove that collecting resets it rather than only ever raising it.
    state.rainRefractionRequest = true;
    CollectWaterFrame(scene, gather, planes, state);
    // The vector comparison also fixes the order, which here is the order of creation.
    EXPECT_EQ(state.bodies, (std::vector<Entity*> {visible, second}));
    EXPECT_FALSE(state.rainRefractionRequest) << "the request starts cleared";

    const auto rainMaterial = [](float amount) {
        auto material = std::make_shared<Material>("Wet glass");
        material->effectFlag3 = true;
        material->effectAmount = amount;
        return material;
    };
    Entity* faint = addMesh("Barely wet", 0.0f);
    faint->getComponent<MeshRenderer>()->setMaterial(0, rainMaterial(0.001f));
    CollectWaterFrame(scene, gather, planes, state);
    EXPECT_FALSE(state.rainRefractionRequest) << "an amount of 0.001 is not rain";

    // A rain material anywhere asks for the snapshot, in view or not, in any material slot.
    Entity* wet = addMesh("Wet window far away", 500.0f);
    // Slot 0 holds a plain material, so a search that stopped at the first slot would miss the
    // rain in slot 1.
    wet->getComponent<MeshRenderer>()->setMaterial(0, std::make_shared<Material>("Frame"));
    // Just above the 0.001 that was rejected before, which pins the threshold from both sides.
    wet->getComponent<MeshRenderer>()->setMaterial(1, rainMaterial(0.002f));
    CollectWaterFrame(scene, gather, planes, state);
    EXPECT_TRUE(state.rainRefractionRequest);

    // A disabled water body is an ordinary mesh, whose rain material counts.
    wet->getComponent<MeshRenderer>()->setEnabled(false);
    visible->getComponent<WaterBody>()->setEnabled(false);
    // With the wet window's renderer disabled and the faint material too weak, this is the only
    // material left that can raise the request.
    visible->getComponent<MeshRenderer>()->setMaterial(0, rainMaterial(1.0f));
    CollectWaterFrame(scene, gather, planes, state);
    // The same state has been through several calls, so a list that was appended to instead of
    // rebuilt would still hold earlier entries.
    EXPECT_EQ(state.bodies, (std::vector<Entity*> {second}));
    EXPECT_TRUE(state.rainRefractionRequest);

    // The second pond is still in view and the rain material is still at full amount, so both
    // empty results can only come from this flag.
    state.surfacesPossible = false;
    CollectWaterFrame(scene, gather, planes, state);
    EXPECT_TRUE(state.bodies.empty());
    EXPECT_FALSE(state.rainRefractionRequest);
}
