/*
 * Exercises the two service tables through which a module reads and changes an entity's skinned
 * mesh renderer and animator. Each test calls a slot with the owner's handle, then looks at the
 * component's own fields to see whether the call took effect. A slot answers 1 when it accepts a
 * call and 0 when it refuses, and the value tests also require a refusal to leave the stored value
 * alone. The fixture builds a new owner, renderer and animator per test, so changes carry over
 * between the steps of one test but not between tests.
 */
#include "Animation/LegRig.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include "Support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kNaN;
using Solvarin::Testing::kInf;

// A renderer with a mesh box, the leg rig and a clip list {walk, empty, walk} (the first one active),
// on an owner placed at (1, 2, 3) that also carries an Animator.
SkinnedMeshRenderer* addSkin(Entity& entity, bool withMesh = true)
{
    auto* skin = entity.addComponent<SkinnedMeshRenderer>();
    if (withMesh) {
        auto mesh = std::make_shared<Mesh>();
        // The box is deliberately off-centre in y, from 0 to 2, so the world bounds expected later
        // differ on each axis.
        mesh->bounds = {{-0.5f, 0.0f, -0.5f}, {0.5f, 2.0f, 0.5f}};
        skin->setMesh(mesh);
    }
    skin->setSkeleton(LegRig::make());
    // The null entry in the middle gives an index that lies inside the list but has no clip to
    // play, which the range test needs at index 1.
    skin->setAnimationClips({LegRig::walk(), nullptr, LegRig::walk()});
    return skin;
}

// Members are constructed in declaration order and destroyed in reverse, so the execution scope is
// open before the owner exists and before the services are looked up, and closes after the owner
// is gone. The component pointers are not owned here; they stay null until SetUp fills them.
class SkinControlsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A different offset per axis makes swapped or missing axes visible in the bounds checks.
        owner.owner->getTransform()->setPosition({1, 2, 3});
        skin = addSkin(*owner.owner);
        animator = owner.owner->addComponent<Animator>();
    }

    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner owner;
    SkinnedMeshRenderer* skin = nullptr;
    Animator* animator = nullptr;
    const SVSkinControlsService& controls
        = SlotFrame::service<SVSkinControlsService>("Solvarin.SkinControls", 2);
    const SVSkinInstancesService& instances
        = SlotFrame::service<SVSkinInstancesService>("Solvarin.SkinInstances", 1);
};

// Runs each slot through the shared SlotFrame check. Both the sibling and the foreign entity get a
// renderer of their own, so a refusal for them cannot be explained by a missing component.
TEST_F(SkinControlsTest, EverySlotKeepsTheSlotFrameAndTheEditorOnlyRule)
{
    Entity* sibling = owner.scene.createEntity("Sibling");
    Entity* foreign = ModuleHost::resolve(owner.foreign);
    const uint64_t siblingId = addSkin(*sibling)->getInstanceId();
    const uint64_t foreignId = addSkin(*foreign)->getInstanceId();
    SlotFrame::World world = owner.world();
    world.second = handleFor(sibling);

    // The buffers are raw bytes of exactly the struct's size. A case hands over a pointer to the
    // same buffer its call writes into, so the shared check and the slot work on one piece of
    // memory.
    std::vector<uint8_t> state(sizeof(SVSkinVisualState));
    std::vector<uint8_t> instance(sizeof(SVSkinInstance));
    const auto& c = controls;
    const auto& i = instances;
    using Call = std::function<bool(uint64_t, uint64_t)>;
    // Wraps a slot that has no output buffer and ignores the second handle.
    const auto plain = [](const char* name, Call call) {
        return SlotFrame::Case {name, call, false, false, nullptr, true};
    };
    // The values passed here are ones the slots accept, such as clip 0 or a margin of 0.2, so a 0
    // comes from the handle or the calling conditions and not from the value. The lambdas capture
    // locals by reference and must run before this test returns.
    std::vector<SlotFrame::Case> cases = {
        plain("setPlaying", [&](uint64_t o, uint64_t) { return c.setPlaying(o, 1) == 1; }),
        plain("setLooping", [&](uint64_t o, uint64_t) { return c.setLooping(o, 1) == 1; }),
        plain("setDrivenByAnimator", [&](uint64_t o, uint64_t) { return c.setDrivenByAnimator(o, 0) == 1; }),
        plain("setSkinSpeed", [&](uint64_t o, uint64_t) { return c.setSkinSpeed(o, 1.5f) == 1; }),
        plain("setSkinActiveClip", [&](uint64_t o, uint64_t) { return c.setSkinActiveClip(o, 0) == 1; }),
        plain(
            "setSkinBoundsMargin", [&](uint64_t o, uint64_t) { return c.setSkinBoundsMargin(o, 0.2f) == 1; }),
        plain("setAnimatorEnabled", [&](uint64_t o, uint64_t) { return c.setAnimatorEnabled(o, 1) == 1; }),
        plain("setExternalPoseOverrideEnabled",
            [&](uint64_t o, uint64_t) { return c.setExternalPoseOverrideEnabled(o, 0) == 1; }),
        plain("setSkinEnabled", [&](uint64_t o, uint64_t) { return c.setSkinEnabled(o, 1) == 1; }),
        {"readSkinVisualState",
            [&](uint64_t o, uint64_t) {
                return c.readSkinVisualState(o, 0, reinterpret_cast<SVSkinVisualState*>(state.data())) == 1;
            },
            false, false, &state, true,
            [&](uint64_t o) { return c.readSkinVisualState(o, 0, nullptr) == 1; }},
        {"describeSkinInstance",
            [&](uint64_t o, uint64_t) {
                return i.describeSkinInstance(o, reinterpret_cast<SVSkinInstance*>(instance.data())) == 1;
            },
            false, false, &instance, true,
            [&](uint64_t o) { return i.describeSkinInstance(o, nullptr) == 1; }},
        {"setSkinInstanceEnabled",
            [&](uint64_t o, uint64_t s) {
                // The component id has to belong to the entity named by s, so the foreign handle
                // is paired with the foreign renderer's id and any other handle with the
                // sibling's. A mismatched pair could be refused for the wrong reason.
                return i.setSkinInstanceEnabled(o, {s, s == owner.foreign ? foreignId : siblingId}, 1) == 1;
            },
            false, true, nullptr, true},
    };
    SlotFrame::check(cases, world);
}

// Reads the same renderer in both modes, so that the margin is the sole difference between the two
// boxes.
TEST_F(SkinControlsTest, VisualStateReportsWorldBoundsWithAndWithoutTheMargin)
{
    SVSkinVisualState withMargin {}, tight {};
    ASSERT_EQ(controls.readSkinVisualState(owner.handle, SV_SKIN_BOUNDS_WITH_MARGIN, &withMargin), 1);
    ASSERT_EQ(controls.readSkinVisualState(owner.handle, SV_SKIN_BOUNDS_TIGHT, &tight), 1);
    EXPECT_EQ(tight.componentId, skin->getInstanceId());
    // The bone count is already complete although no frame has been run.
    EXPECT_EQ(tight.boneMatrixCount, size_t(LegRig::BoneCount));
    EXPECT_EQ(tight.hasMesh, 1u);
    EXPECT_EQ(tight.hasSkeleton, 1u);
    EXPECT_EQ(tight.enabled, 1u);
    // The stored margin whatever the mode; the box moved to the owner's place.
    EXPECT_FLOAT_EQ(tight.boundsMargin, 0.1f);
    EXPECT_FLOAT_EQ(withMargin.boundsMargin, 0.1f);
    // The local box plus the owner's position: x is 1 - 0.5 = 0.5 to 1 + 0.5 = 1.5, y is 2 + 0 = 2
    // to 2 + 2 = 4, z is 3 - 0.5 = 2.5 to 3 + 0.5 = 3.5.
    const float lo[3] = {0.5f, 2.0f, 2.5f};
    const float hi[3] = {1.5f, 4.0f, 3.5f};
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        EXPECT_NEAR(tight.boundsMin[axis], lo[axis], 1e-5f);
        EXPECT_NEAR(tight.boundsMax[axis], hi[axis], 1e-5f);
        // The margin pushes both sides outwards, so on x the box grows from 0.5..1.5 to 0.4..1.6.
        EXPECT_NEAR(withMargin.boundsMin[axis], tight.boundsMin[axis] - 0.1f, 1e-5f);
        EXPECT_NEAR(withMargin.boundsMax[axis], tight.boundsMax[axis] + 0.1f, 1e-5f);
    }
    // Reading in either mode must not alter the renderer's own margin.
    EXPECT_FLOAT_EQ(skin->boundsPadding, 0.1f);

    // Without a mesh: zero bounds in both modes, no margin added, the margin still reported.
    Entity* bare = owner.scene.createEntity("Bare");
    addSkin(*bare, false);
    for (const int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        SVSkinVisualState state {};
        ASSERT_EQ(controls.readSkinVisualState(handleFor(bare), mode, &state), 1);
        EXPECT_EQ(state.hasMesh, 0u);
        EXPECT_FLOAT_EQ(state.boundsMargin, 0.1f);
        for (int axis = 0; axis < 3; ++axis) {
            // Exact comparison is intended: a margin added to the empty box would give -0.1 and
            // 0.1 here.
            EXPECT_EQ(state.boundsMin[axis], 0.0f);
            EXPECT_EQ(state.boundsMax[axis], 0.0f);
        }
    }
}

TEST_F(SkinControlsTest, VisualStateRefusesUnknownModesAndAMarginThatIsNotFinite)
{
    // The struct is filled with 0xAB first, so zeros afterwards can only come from the call. This
    // tells a cleared output apart from one the slot never touched.
    const auto refusedZeroed = [&](int32_t mode) {
        SVSkinVisualState state;
        std::memset(&state, 0xAB, sizeof state);
        const int32_t result = controls.readSkinVisualState(owner.handle, mode, &state);
        const SVSkinVisualState zero {};
        return result == 0 && std::memcmp(&state, &zero, sizeof state) == 0;
    };
    EXPECT_TRUE(refusedZeroed(2));
    EXPECT_TRUE(refusedZeroed(-1));
    // Written straight to the field because the setter refuses NaN. Both modes must then fail,
    // even the tight one, since the margin is reported in either mode.
    skin->boundsPadding = kNaN;
    EXPECT_TRUE(refusedZeroed(0));
    EXPECT_TRUE(refusedZeroed(1));
    // The refused read leaves the bad value in place instead of repairing it. NaN never equals
    // itself, hence isnan.
    EXPECT_TRUE(std::isnan(skin->boundsPadding));
}

TEST_F(SkinControlsTest, BooleanSlotsTakeOnlyZeroOrOne)
{
    // Pairs a slot with the member it should change, so a slot wired to the wrong field fails
    // under its own name.
    struct Flag {
        const char* name;
        int32_t (*slot)(uint64_t, int32_t);
        bool SkinnedMeshRenderer::*field;
    };
    const Flag flags[] = {
        {"playing", controls.setPlaying, &SkinnedMeshRenderer::playing},
        {"looping", controls.setLooping, &SkinnedMeshRenderer::looping},
        {"drivenByAnimator", controls.setDrivenByAnimator, &SkinnedMeshRenderer::drivenByAnimator},
        {"externalPose", controls.setExternalPoseOverrideEnabled,
            &SkinnedMeshRenderer::externalPoseOverrideEnabled},
    };
    for (const Flag& flag : flags) {
        SCOPED_TRACE(flag.name);
        // Going through 1 and then 0 forces a real change whatever the default was. It also tries
        // the bad values against both stored states: with 0 stored, a 2 taken as true would show,
        // and with 1 stored, a bad value taken as false would show.
        for (const int32_t value : {1, 0}) {
            EXPECT_EQ(flag.slot(owner.handle, value), 1);
            EXPECT_EQ(skin->*flag.field, value == 1);
            for (const int32_t bad : {2, -1}) {
                EXPECT_EQ(flag.slot(owner.handle, bad), 0);
                EXPECT_EQ(skin->*flag.field, value == 1);
            }
        }
    }
}

// The rows run in order on one renderer. A refused row expects the value left by the last accepted
// row, so reordering or removing rows changes what the later ones must expect.
TEST_F(SkinControlsTest, SpeedMarginAndClipKeepTheirRanges)
{
    struct Case {
        const char* name;
        std::function<int32_t()> call;
        int32_t expected;
        std::function<bool()> holds;
    };
    const uint64_t h = owner.handle;
    const auto& c = controls;
    // The inner lambda copies v because it runs long after this call has returned; a reference to
    // the parameter would dangle.
    const auto speedIs = [&](float v) { return [this, v] { return skin->speed == v; }; };
    // -0.0f == 0.0f is true, so the sign bit is checked as well. The "margin -0" row thereby
    // requires that negative zero is accepted but stored as positive zero.
    const auto marginIs = [&](float v) {
        return [this, v] { return skin->boundsPadding == v && !std::signbit(skin->boundsPadding); };
    };
    const auto clipIs = [&](int32_t v) { return [this, v] { return skin->clipIndex == v; }; };
    // Limits are probed from both sides. Floats near one million are 0.0625 apart, so 1000000.125
    // is a distinct value just past the accepted 1000000. The list has three entries: index 3 is
    // one past the end, 1 is the null entry and 2 is the last usable clip.
    const Case cases[] = {
        {"speed -2", [&] { return c.setSkinSpeed(h, -2.0f); }, 1, speedIs(-2.0f)},
        {"speed 0", [&] { return c.setSkinSpeed(h, 0.0f); }, 1, speedIs(0.0f)},
        {"speed NaN", [&] { return c.setSkinSpeed(h, kNaN); }, 0, speedIs(0.0f)},
        {"speed inf", [&] { return c.setSkinSpeed(h, kInf); }, 0, speedIs(0.0f)},
        {"margin 1e6", [&] { return c.setSkinBoundsMargin(h, 1000000.0f); }, 1, marginIs(1000000.0f)},
        {"margin past 1e6", [&] { return c.setSkinBoundsMargin(h, 1000000.125f); }, 0, marginIs(1000000.0f)},
        {"margin -0.5", [&] { return c.setSkinBoundsMargin(h, -0.5f); }, 0, marginIs(1000000.0f)},
        {"margin NaN", [&] { return c.setSkinBoundsMargin(h, kNaN); }, 0, marginIs(1000000.0f)},
        {"margin -0", [&] { return c.setSkinBoundsMargin(h, -0.0f); }, 1, marginIs(0.0f)},
        {"margin 0", [&] { return c.setSkinBoundsMargin(h, 0.0f); }, 1, marginIs(0.0f)},
        {"clip -1", [&] { return c.setSkinActiveClip(h, -1); }, 0, clipIs(0)},
        {"clip count", [&] { return c.setSkinActiveClip(h, 3); }, 0, clipIs(0)},
        {"empty clip entry", [&] { return c.setSkinActiveClip(h, 1); }, 0, clipIs(0)},
        {"last clip", [&] { return c.setSkinActiveClip(h, 2); }, 1, clipIs(2)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(test.call(), test.expected);
        EXPECT_TRUE(test.holds());
    }
    // Selecting a clip starts it from the beginning.
    skin->time = 0.5f;
    // The table left clip 2 active, so this is a real switch back to 0.
    ASSERT_EQ(controls.setSkinActiveClip(h, 0), 1);
    EXPECT_EQ(skin->time, 0.0f);
    EXPECT_EQ(skin->clipIndex, 0);
    // The renderer keeps both an index and a clip pointer, and the two must move together.
    EXPECT_EQ(skin->currentClip, skin->clips[0]);
}

TEST_F(SkinControlsTest, EnablingRunsTheChangeOnceAndSkipsAnEqualValue)
{
    struct Case {
        const char* name;
        int32_t (*slot)(uint64_t, int32_t);
        Component* component;
    };
    for (const Case& test : {Case {"animator", controls.setAnimatorEnabled, animator},
             Case {"renderer", controls.setSkinEnabled, skin}}) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(test.slot(owner.handle, 2), 0);
        // The version is a counter shared by all components, so a step up shows that a change ran.
        // It is sampled after the refused 2 and before the first accepted call.
        const uint64_t before = Component::frameStateVersion();
        EXPECT_EQ(test.slot(owner.handle, 0), 1);
        EXPECT_FALSE(test.component->isEnabled());
        const uint64_t changed = Component::frameStateVersion();
        EXPECT_GT(changed, before);
        EXPECT_EQ(test.slot(owner.handle, 0), 1);
        // Disabling what is already disabled still answers 1, but must not count as another
        // change.
        EXPECT_EQ(Component::frameStateVersion(), changed);
        EXPECT_EQ(test.slot(owner.handle, 1), 1);
        EXPECT_TRUE(test.component->isEnabled());
    }
}

TEST_F(SkinControlsTest, AQueuedRendererIsRefusedButTheAnimatorStillAnswers)
{
    // While the iteration scope is open the removal stays pending, so the renderer still exists
    // and its id can be read below. The scope has to outlive every check in this test.
    Scene::IterationScope iteration(owner.scene);
    ASSERT_TRUE(owner.scene.requestRemoveComponent(owner.owner, skin));
    const uint64_t h = owner.handle;
    SVSkinVisualState state {};
    SVSkinInstance instance {};
    // The arguments from here on would otherwise be accepted, which leaves the pending removal as
    // the reason for each 0.
    EXPECT_EQ(controls.readSkinVisualState(h, 0, &state), 0);
    EXPECT_EQ(controls.setPlaying(h, 1), 0);
    EXPECT_EQ(controls.setLooping(h, 1), 0);
    EXPECT_EQ(controls.setDrivenByAnimator(h, 1), 0);
    EXPECT_EQ(controls.setSkinSpeed(h, 1.0f), 0);
    EXPECT_EQ(controls.setSkinActiveClip(h, 0), 0);
    EXPECT_EQ(controls.setSkinBoundsMargin(h, 0.1f), 0);
    EXPECT_EQ(controls.setExternalPoseOverrideEnabled(h, 1), 0);
    EXPECT_EQ(controls.setSkinEnabled(h, 1), 0);
    EXPECT_EQ(instances.describeSkinInstance(h, &instance), 0);
    EXPECT_EQ(instances.setSkinInstanceEnabled(h, {h, skin->getInstanceId()}, 1), 0);
    // The owner itself is still usable: the animator's slot looks at its own component and is
    // unaffected by the renderer's removal until the animator is queued too.
    EXPECT_EQ(controls.setAnimatorEnabled(h, 0), 1);

    ASSERT_TRUE(owner.scene.requestRemoveComponent(owner.owner, animator));
    EXPECT_EQ(controls.setAnimatorEnabled(h, 1), 0);
}

TEST_F(SkinControlsTest, SkinInstanceNamesTheRendererThatItThenSwitches)
{
    SVSkinInstance instance {};
    ASSERT_EQ(instances.describeSkinInstance(owner.handle, &instance), 1);
    EXPECT_EQ(instance.skin.entity, owner.handle);
    EXPECT_EQ(instance.skin.component, skin->getInstanceId());
    // The count is the length of the list, with the null entry included.
    EXPECT_EQ(instance.clipCount, 3u);
    EXPECT_EQ(instance.reserved, 0u);

    // Right entity, wrong component: the animator's id must not be accepted where a renderer is
    // expected.
    const SVComponentHandle other {owner.handle, animator->getInstanceId()};
    EXPECT_EQ(instances.setSkinInstanceEnabled(owner.handle, other, 0), 0);
    EXPECT_EQ(instances.setSkinInstanceEnabled(owner.handle, instance.skin, -1), 0);
    // Checked before the valid call, so that neither refused call can have switched the renderer
    // off unnoticed.
    EXPECT_TRUE(skin->isEnabled());
    EXPECT_EQ(instances.setSkinInstanceEnabled(owner.handle, instance.skin, 0), 1);
    EXPECT_FALSE(skin->isEnabled());
}

TEST_F(SkinControlsTest, VersionOneHoldsTheFirstEightSlotsOfVersionTwo)
{
    // The sizes assume 8-byte pointers. Version 1 has eight slots, 8 * 8 = 64 bytes, plus 8 bytes
    // ahead of them, which makes 72; two more slots bring version 2 to 88.
    const auto& v1 = SlotFrame::service<SVSkinControlsService>("Solvarin.SkinControls", 1);
    EXPECT_EQ(v1.size, 72u);
    EXPECT_EQ(v1.version, 1u);
    EXPECT_EQ(controls.size, 88u);
    EXPECT_EQ(controls.version, 2u);
    // Compares 64 bytes from the first slot onwards, so both tables must hold the same function
    // pointers in the same order. New slots can therefore go only at the end.
    EXPECT_EQ(std::memcmp(&v1.readSkinVisualState, &controls.readSkinVisualState, 8 * sizeof(void*)), 0);
    EXPECT_NE(controls.setExternalPoseOverrideEnabled, nullptr);
    EXPECT_NE(controls.setSkinEnabled, nullptr);
}

} // namespace
