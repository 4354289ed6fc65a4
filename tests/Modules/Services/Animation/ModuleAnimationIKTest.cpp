/*
 * Drives the Solvarin.AnimationIK service table the way a module would and checks what it leaves
 * on the owner's IKConstraint and on the rendered leg. Records built by small helpers go through
 * defineIK, which attaches or redefines the constraint; describeIKChain then hands out references
 * that setIKTarget needs. Such a reference carries the definition's revision, so it goes stale at
 * the next successful defineIK but survives a change of target. The pose tests step animator and
 * renderer by hand under a fixed step that the fixture swaps in and restores. Removal and
 * destruction are tested inside an iteration scope, where they stay queued until the scope closes.
 */
#include "Animation/LegRig.h"
#include "Core/Time.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Animation/IKConstraint.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"

#include "Support/MathExpect.h"
#include "Support/NonFinite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Solvarin;
using Math::Vector3;

namespace {

// Serves both as the engine's fixed step and as the delta given to OnUpdate. The two have to stay
// equal for one update to run one animator step.
constexpr float kIKStep = 0.05f;
using Solvarin::Testing::kNaN;

// Entity 0 means no followed entity, so the position is the goal itself. The offset is zero, the
// rotation is the identity quaternion and the weight is full, which leaves position and space as
// the parts a test varies.
SVIKTarget aimAt(float x, float y, float z, uint32_t space = SV_IK_SPACE_WORLD)
{
    return {0, {x, y, z}, {0, 0, 0}, {0, 0, 0, 1}, 1.0f, space};
}

// The default target is in world space near the origin, about five units from the owner at x = 5.
// That is enough for tests that look at records; a test that looks at the pose has to set its own
// target.
SVIKChainDescription leftLeg(const SVIKTarget& target = aimAt(0.2f, 0.6f, 0.6f))
{
    return {"mixamorig:LeftUpLeg", "mixamorig:LeftLeg", "mixamorig:LeftFoot", target};
}

SVIKChainDescription rightLeg()
{
    return {"mixamorig:RightUpLeg", "mixamorig:RightLeg", "mixamorig:RightFoot", aimAt(-0.2f, 0.6f, 0.6f)};
}

// Both chain entries are filled whatever chainCount says. A test can therefore raise or lower the
// count alone, and with a count of 1 the right leg is present in the record but not read.
SVIKDescription description(uint32_t chainCount = 1)
{
    return {sizeof(SVIKDescription), chainCount, 1, 0, {leftLeg(), rightLeg()}};
}

// An owner at (5, 0, 0) whose animator drives the leg rig on its own renderer, held at bind time so
// a chain solves from the resting leg; one frame runs one animator step and the renderer, and shows
// the step before it.
class ModuleAnimationIKTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The fixed step is a static shared with the rest of the test program, so it is saved
        // before being replaced and put back in TearDown.
        m_savedStep = Time::s_FixedDeltaTime;
        Time::s_FixedDeltaTime = kIKStep;
        frame.owner->getTransform()->setLocalPosition({5, 0, 0});
        renderer = frame.owner->addComponent<SkinnedMeshRenderer>();
        renderer->setSkeleton(LegRig::make());
        animator = frame.owner->addComponent<Animator>();
        // Clip -1 gives the state nothing to play, which keeps the leg at bind pose. Any movement
        // of the foot then comes from the IK solve and not from an animation.
        animator->setStates({{"Idle", -1, 1.0f, true, AnimatorState::ClipState, -1}});
        animator->OnCreate();
    }
    void TearDown() override { Time::s_FixedDeltaTime = m_savedStep; }

    /// After two frames, the second showing the step the first one ran.
    Vector3 renderedFoot()
    {
        // The animator steps before the renderer in each pass. With a single pass the foot would
        // still show the solve from before the latest change, so a test would compare the new
        // target with the old pose.
        for (int i = 0; i < 2; ++i) {
            animator->OnUpdate(kIKStep);
            renderer->OnUpdate(kIKStep);
        }
        Math::Matrix4x4 world;
        // EXPECT is used because the ASSERT macros return without a value and do not compile in a
        // function that returns one. The same holds for info() and chain().
        EXPECT_TRUE(renderer->getRenderedBoneWorldMatrix(LegRig::LeftFoot, world));
        return world.getTranslation();
    }

    SVIKInfo info()
    {
        SVIKInfo out {};
        EXPECT_EQ(ik.readIKInfo(frame.handle, &out), 1);
        return out;
    }

    SVIKChainInfo chain(uint32_t index)
    {
        SVIKChainInfo out {};
        EXPECT_EQ(ik.describeIKChain(frame.handle, index, &out), 1);
        return out;
    }

    // Looked up on each call instead of being cached, because defineIK may create the component
    // and removeIK may take it away during a test. Returns null while the owner has none.
    IKConstraint* constraint() const { return frame.owner->getComponent<IKConstraint>(); }

    // Members are built in declaration order and destroyed in reverse, so the execution scope is
    // entered before the scene owner exists and left after the owner is gone.
    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner frame;
    SkinnedMeshRenderer* renderer = nullptr;
    Animator* animator = nullptr;
    const SVAnimationIKService& ik = SlotFrame::service<SVAnimationIKService>("Solvarin.AnimationIK", 1);

private:
    float m_savedStep = 0.0f;
};

TEST_F(ModuleAnimationIKTest, EverySlotFollowsTheFrame)
{
    // Two chains are needed because the describeIKChain entry below asks for chain 1, which would
    // be refused under a one-chain definition.
    const SVIKDescription setup = description(2);
    ASSERT_EQ(ik.defineIK(frame.handle, &setup), 1);
    std::vector<uint8_t> infoOut(sizeof(SVIKInfo)), chainOut(sizeof(SVIKChainInfo));
    const SVIKTarget target = aimAt(0.2f, 0.5f, 0.5f);
    const std::vector<SlotFrame::Case> cases = {
        {"defineIK", [&](uint64_t e, uint64_t) { return ik.defineIK(e, &setup) == 1; }, false, false, nullptr,
            false, [&](uint64_t e) { return ik.defineIK(e, nullptr) == 1; }},
        {"readIKInfo",
            [&](uint64_t e, uint64_t) {
                return ik.readIKInfo(e, reinterpret_cast<SVIKInfo*>(infoOut.data())) == 1;
            },
            false, false, &infoOut, false, [&](uint64_t e) { return ik.readIKInfo(e, nullptr) == 1; }},
        {"describeIKChain",
            [&](uint64_t e, uint64_t) {
                return ik.describeIKChain(e, 1, reinterpret_cast<SVIKChainInfo*>(chainOut.data())) == 1;
            },
            false, false, &chainOut, false,
            [&](uint64_t e) { return ik.describeIKChain(e, 1, nullptr) == 1; }},
        {"setIKTarget",
            [&](uint64_t e, uint64_t) {
                // The revision is read at call time. The defineIK entry in the same table takes a
                // new revision when it succeeds, so a reference built before the table would be
                // refused afterwards.
                const SVIKRef ref {constraint()->getDefinitionRevision(), 0, 0};
                return ik.setIKTarget(e, ref, &target) == 1;
            },
            false, false, nullptr, false,
            [&](uint64_t e) {
                return ik.setIKTarget(e, {constraint()->getDefinitionRevision(), 0, 0}, nullptr) == 1;
            }},
        {"setIKEnabled", [&](uint64_t e, uint64_t) { return ik.setIKEnabled(e, 1) == 1; }},
    };
    SlotFrame::check(cases, frame.world());
}

TEST_F(ModuleAnimationIKTest, DefinedChainsBendTheDrivenLegTowardsTheirTargets)
{
    // The pose is captured before any constraint exists: the owner's x of 5 plus the left foot's
    // 0.2 gives 5.2. It is reused further down as the pose expected while IK is disabled.
    const Vector3 rest = renderedFoot();
    expectNear(rest, {5.2f, 0, 0}, 1e-4f);

    // In world space, and in the owner's space: the same point.
    for (const uint32_t space : {uint32_t(SV_IK_SPACE_WORLD), uint32_t(SV_IK_SPACE_LOCAL)}) {
        SCOPED_TRACE(space);
        SVIKDescription setup = description();
        // The local target (0.2, 0.6, 0.6) plus the owner's position (5, 0, 0) is the world target
        // (5.2, 0.6, 0.6), so both passes share one expected point. The foot may end up to 0.07
        // away from it.
        setup.chains[0].target = space == SV_IK_SPACE_WORLD
            ? aimAt(5.2f, 0.6f, 0.6f)
            : aimAt(0.2f, 0.6f, 0.6f, SV_IK_SPACE_LOCAL);
        ASSERT_EQ(ik.defineIK(frame.handle, &setup), 1);
        EXPECT_LT((renderedFoot() - Vector3 {5.2f, 0.6f, 0.6f}).length(), 0.07f);
    }

    // Following an entity, then switched off and on.
    Entity* goal = frame.scene.createEntity("Goal");
    goal->getTransform()->setLocalPosition({5.4f, 0.5f, 0.5f});
    const SVIKChainInfo before = chain(0);
    // The position stays at the origin on purpose: the goal entity sits at (5.4, 0.5, 0.5), so a
    // foot that arrives there can only have followed the entity.
    SVIKTarget follow = aimAt(0, 0, 0);
    follow.entity = handleFor(goal);
    ASSERT_EQ(ik.setIKTarget(frame.handle, before.ref, &follow), 1);
    EXPECT_LT((renderedFoot() - Vector3 {5.4f, 0.5f, 0.5f}).length(), 0.07f);
    const SVIKChainInfo following = chain(0);
    EXPECT_EQ(following.entity, handleFor(goal));
    EXPECT_EQ(std::string(following.targetUUID), goal->getUUIDString());
    // Changing a target keeps the revision, so a caller can go on using one reference for repeated
    // target updates.
    EXPECT_EQ(following.ref.revision, before.ref.revision);

    ASSERT_EQ(ik.setIKEnabled(frame.handle, 0), 1);
    EXPECT_EQ(info().enabled, 0u);
    expectNear(renderedFoot(), rest, 1e-4f);
    // No target is sent again after enabling, so reaching the goal shows that the followed entity
    // was kept while IK was off.
    ASSERT_EQ(ik.setIKEnabled(frame.handle, 1), 1);
    EXPECT_LT((renderedFoot() - Vector3 {5.4f, 0.5f, 0.5f}).length(), 0.07f);
}

TEST_F(ModuleAnimationIKTest, DescriptionsThatBreakARuleChangeNothing)
{
    // Most edits below break the second chain and leave the first one valid. A definition applied
    // chain by chain would show up as a changed revision or mask.
    const SVIKDescription good = description(2);
    ASSERT_EQ(ik.defineIK(frame.handle, &good), 1);
    const uint64_t revision = info().revision;

    Scene other {"Elsewhere"};
    // A handle to a live entity, but in a different scene. It tests scene membership, while the
    // row with all bits set tests a handle that names nothing.
    const uint64_t foreign = handleFor(other.createEntity("Far"));
    struct Case {
        const char* name;
        std::function<void(SVIKDescription&)> edit;
        bool accepted;
    };
    // Sizes 175 and 177 lie on either side of 176, so the size must match exactly and is not a
    // minimum. The two "not below" rows name bones that exist in the rig but belong to the left
    // leg, so they fail on the hierarchy and not on the lookup.
    const std::vector<Case> cases = {
        {"size 175", [](SVIKDescription& d) { d.size = 175; }, false},
        {"size 177", [](SVIKDescription& d) { d.size = 177; }, false},
        {"no chains", [](SVIKDescription& d) { d.chainCount = 0; }, false},
        {"three chains", [](SVIKDescription& d) { d.chainCount = 3; }, false},
        {"enabled 2", [](SVIKDescription& d) { d.enabled = 2; }, false},
        {"root equal to mid", [](SVIKDescription& d) { d.chains[1].mid = d.chains[1].root; }, false},
        {"unknown bone", [](SVIKDescription& d) { d.chains[1].end = "mixamorig:RightToe"; }, false},
        {"end not below mid", [](SVIKDescription& d) { d.chains[1].end = "mixamorig:LeftFoot"; }, false},
        {"mid not below root", [](SVIKDescription& d) { d.chains[1].root = "mixamorig:LeftUpLeg"; }, false},
        {"null bone name", [](SVIKDescription& d) { d.chains[1].mid = nullptr; }, false},
        {"bone name with a line feed", [](SVIKDescription& d) { d.chains[1].root = "Right\nUpLeg"; }, false},
        {"zero rotation", [](SVIKDescription& d) { d.chains[1].target.rotation[3] = 0; }, false},
        {"huge rotation", [](SVIKDescription& d) { d.chains[1].target.rotation[3] = 2e6f; }, false},
        {"NaN position", [](SVIKDescription& d) { d.chains[1].target.position[1] = kNaN; }, false},
        {"infinite offset",
            [](SVIKDescription& d) { d.chains[1].target.offset[2] = std::numeric_limits<float>::infinity(); },
            false},
        {"weight 1.5", [](SVIKDescription& d) { d.chains[1].target.weight = 1.5f; }, false},
        {"NaN weight", [](SVIKDescription& d) { d.chains[1].target.weight = kNaN; }, false},
        {"space 0", [](SVIKDescription& d) { d.chains[1].target.space = 0; }, false},
        {"space 3", [](SVIKDescription& d) { d.chains[1].target.space = 3; }, false},
        {"target in another scene", [&](SVIKDescription& d) { d.chains[1].target.entity = foreign; }, false},
        {"unknown target handle", [](SVIKDescription& d) { d.chains[1].target.entity = ~uint64_t(0); },
            false},
        // The second chain is not read when one is described.
        {"one chain, second broken",
            [](SVIKDescription& d) {
                d.chainCount = 1;
                d.chains[1].root = nullptr;
            },
            true},
    };
    // The accepted row has to stay last. Refused rows compare against the first revision and a
    // mask of 3, and both change as soon as a definition is accepted.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVIKDescription d = good;
        c.edit(d);
        const uint64_t now = info().revision;
        EXPECT_EQ(ik.defineIK(frame.handle, &d), c.accepted ? 1 : 0);
        EXPECT_EQ(info().revision != now, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(now, revision);
            // The mask has one bit per defined chain: chains 0 and 1 give 1 + 2 = 3. After the
            // accepted one-chain row it drops to 1.
            EXPECT_EQ(info().chainMask, 3u);
        }
    }
    EXPECT_EQ(info().chainMask, 1u);
    SVIKChainInfo none {};
    // A non-zero weight planted beforehand shows that a refused read clears the record instead of
    // leaving the caller's old contents in it.
    none.weight = 7;
    EXPECT_EQ(ik.describeIKChain(frame.handle, 1, &none), 0);
    EXPECT_EQ(none.weight, 0.0f);
    EXPECT_EQ(ik.describeIKChain(frame.handle, 2, &none), 0);
    EXPECT_EQ(ik.defineIK(frame.handle, nullptr), 0);
    // Called while the local scene is still alive; it is destroyed when the test returns, and a
    // handle to one of its entities was requested above.
    ModuleHost::forgetScene(&other);
}

TEST_F(ModuleAnimationIKTest, TargetsAreStoredNormalisedAndReadBack)
{
    struct Case {
        const char* name;
        float rotation[4];
        float weight;
        float expectedRotation[4];
    };
    // The stored rotation is divided by its length: (0, 0, 0, 2) has length 2 and becomes (0, 0,
    // 0, 1), and (3, 0, 0, 4) has length 5 and becomes (0.6, 0, 0, 0.8). A rotation already of
    // unit length comes back unchanged.
    const std::vector<Case> cases = {
        {"scaled identity", {0, 0, 0, 2}, 1.0f, {0, 0, 0, 1}},
        {"weight 0", {0, 0.6f, 0, 0.8f}, 0.0f, {0, 0.6f, 0, 0.8f}},
        {"negative zero weight", {3, 0, 0, 4}, -0.0f, {0.6f, 0, 0, 0.8f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVIKDescription d = description();
        d.chains[0].target = {0, {1, 2, 3}, {4, 5, 6}, {}, c.weight, SV_IK_SPACE_LOCAL};
        // An array member cannot be initialised from another array, so the rotation is left zeroed
        // in the braces above and copied in here.
        std::memcpy(d.chains[0].target.rotation, c.rotation, sizeof c.rotation);
        ASSERT_EQ(ik.defineIK(frame.handle, &d), 1);
        const SVIKChainInfo read = chain(0);
        EXPECT_EQ(read.ref.revision, info().revision);
        EXPECT_EQ(read.ref.chain, 0u);
        EXPECT_EQ(read.entity, 0u);
        EXPECT_STREQ(read.targetUUID, "");
        EXPECT_EQ(read.position[1], 2.0f);
        EXPECT_EQ(read.offset[2], 6.0f);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(read.rotation[i], c.expectedRotation[i], 1e-6f);
        EXPECT_EQ(read.weight, 0.0f + c.weight);
        EXPECT_EQ(read.space, uint32_t(SV_IK_SPACE_LOCAL));
        // Compared as a whole and not bit by bit, so any additional status flag fails the test.
        EXPECT_EQ(read.status, uint32_t(SV_IK_CHAIN_IN_RIG));
        EXPECT_STREQ(read.root, "mixamorig:LeftUpLeg");
        EXPECT_STREQ(read.end, "mixamorig:LeftFoot");
    }
}

TEST_F(ModuleAnimationIKTest, ReferencesCarryTheRevisionAndTheChain)
{
    SVIKDescription d = description(2);
    ASSERT_EQ(ik.defineIK(frame.handle, &d), 1);
    const SVIKRef old = chain(1).ref;
    const SVIKTarget target = aimAt(0, 1, 0);
    EXPECT_EQ(ik.setIKTarget(frame.handle, old, &target), 1);
    // The reference holds revision, chain and a third field that must be 0. These three calls
    // break one part each: chain 2 does not exist, the third field is 1, and revision 0 matches no
    // definition.
    EXPECT_EQ(ik.setIKTarget(frame.handle, {old.revision, 2, 0}, &target), 0);
    EXPECT_EQ(ik.setIKTarget(frame.handle, {old.revision, 0, 1}, &target), 0);
    EXPECT_EQ(ik.setIKTarget(frame.handle, {0, 0, 0}, &target), 0);
    SVIKTarget bad = target;
    bad.weight = kNaN;
    EXPECT_EQ(ik.setIKTarget(frame.handle, old, &bad), 0);
    // The right leg started at height 0.6, so 1.0 shows that the accepted write took effect and
    // that the refused ones after it left it in place.
    EXPECT_EQ(chain(1).position[1], 1.0f);

    // Redefining takes a new revision: the old reference reaches nothing.
    ASSERT_EQ(ik.defineIK(frame.handle, &d), 1);
    EXPECT_NE(chain(1).ref.revision, old.revision);
    EXPECT_EQ(ik.setIKTarget(frame.handle, old, &target), 0);

    // A chain without bones takes no target.
    d.chainCount = 1;
    ASSERT_EQ(ik.defineIK(frame.handle, &d), 1);
    // The current revision is used here so that the refusal can come from the undefined chain
    // alone and not from a stale reference.
    EXPECT_EQ(ik.setIKTarget(frame.handle, {info().revision, 1, 0}, &target), 0);
    EXPECT_EQ(ik.setIKTarget(frame.handle, {info().revision, 0, 0}, &target), 1);
}

TEST_F(ModuleAnimationIKTest, AChainWhoseTargetIsDestroyedReportsItLost)
{
    Entity* goal = frame.scene.createEntity("Goal");
    SVIKDescription d = description();
    d.chains[0].target.entity = handleFor(goal);
    ASSERT_EQ(ik.defineIK(frame.handle, &d), 1);
    EXPECT_EQ(chain(0).status & SV_IK_TARGET_LOST, 0u);
    {
        // While this scope is open the destruction is merely queued. The chain must already report
        // its target as lost then, not just once the entity is gone.
        Scene::IterationScope iteration(frame.scene);
        ASSERT_TRUE(frame.scene.requestDestroyEntity(goal));
        const SVIKChainInfo pending = chain(0);
        EXPECT_EQ(pending.entity, 0u);
        EXPECT_NE(pending.status & SV_IK_TARGET_LOST, 0u);
    }
    const SVIKChainInfo gone = chain(0);
    EXPECT_EQ(gone.entity, 0u);
    EXPECT_EQ(gone.status, uint32_t(SV_IK_CHAIN_IN_RIG | SV_IK_TARGET_LOST));
    // The lost target's 16-character identifier is still readable although the entity handle reads
    // 0.
    EXPECT_EQ(std::strlen(gone.targetUUID), 16u);
}

TEST_F(ModuleAnimationIKTest, AnOwnerWithoutAnAnimatorHasNoRig)
{
    Entity* statue = frame.scene.createEntity("Statue");
    statue->addComponent<SkinnedMeshRenderer>()->setSkeleton(LegRig::make());
    const SVIKDescription d = description();
    EXPECT_EQ(ik.defineIK(handleFor(statue), &d), 0);
    EXPECT_EQ(statue->getComponent<IKConstraint>(), nullptr);

    // A constraint made by other means reads back, its chain outside any rig.
    statue->addComponent<IKConstraint>()->setBones(
        "mixamorig:LeftUpLeg", "mixamorig:LeftLeg", "mixamorig:LeftFoot");
    SVIKChainInfo read {};
    ASSERT_EQ(ik.describeIKChain(handleFor(statue), 0, &read), 1);
    EXPECT_EQ(read.status & SV_IK_CHAIN_IN_RIG, 0u);
    EXPECT_EQ(read.status & SV_IK_NO_ROTATION_OFFSET, uint32_t(SV_IK_NO_ROTATION_OFFSET));
}

TEST_F(ModuleAnimationIKTest, ANewSetupTakesTheDescribedEnabledState)
{
    SVIKDescription d = description();
    d.enabled = 0;
    ASSERT_EQ(ik.defineIK(frame.handle, &d), 1);
    ASSERT_NE(constraint(), nullptr);
    EXPECT_FALSE(constraint()->isEnabled());
    // Chains the description leaves out stay empty and weightless.
    EXPECT_EQ(constraint()->rightWeight, 0.0f);
    EXPECT_TRUE(constraint()->rightRoot.empty());
    d.enabled = 1;
    ASSERT_EQ(ik.defineIK(frame.handle, &d), 1);
    EXPECT_TRUE(constraint()->isEnabled());
    // The enabled argument is a strict 0 or 1; other non-zero numbers are not treated as true.
    EXPECT_EQ(ik.setIKEnabled(frame.handle, 2), 0);
    EXPECT_EQ(ik.setIKEnabled(frame.handle, -1), 0);
}

TEST_F(ModuleAnimationIKTest, RemovalIsQueuedOnceAndRefusesEverySlotAtOnce)
{
    const SVIKDescription d = description();
    ASSERT_EQ(ik.defineIK(frame.handle, &d), 1);
    {
        Scene::IterationScope iteration(frame.scene);
        EXPECT_EQ(ik.removeIK(frame.handle), 1);
        EXPECT_EQ(ik.removeIK(frame.handle), 0);
        SVIKInfo read {};
        EXPECT_EQ(ik.readIKInfo(frame.handle, &read), 0);
        EXPECT_EQ(ik.setIKEnabled(frame.handle, 0), 0);
        // A queued constraint cannot be redefined until it is gone.
        EXPECT_EQ(ik.defineIK(frame.handle, &d), 0);
        // The component is still attached at this point, so the refusals above come from its
        // pending removal and not from a missing constraint. It disappears when the scope closes,
        // and defineIK can then attach a new one.
        ASSERT_NE(constraint(), nullptr);
    }
    EXPECT_EQ(constraint(), nullptr);
    EXPECT_EQ(ik.removeIK(frame.handle), 0);
    ASSERT_EQ(ik.defineIK(frame.handle, &d), 1);
    EXPECT_NE(constraint(), nullptr);
}

} // namespace
