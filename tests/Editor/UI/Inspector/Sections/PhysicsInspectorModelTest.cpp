/*
 * Exercises the physics inspector's model, which holds one group of fields per section and reads
 * them all from a single "physics" answer. Edits change a group's fields, apply that group's
 * limits and send its whole dictionary, while structural actions such as adding or fitting also
 * decide whether a new read follows. The tests check this through the fake bridge's call log,
 * which each look empties, so a forgotten take would mix the calls of two steps. Reads and polls
 * need the scheduler to be advanced or drained before their effect is checked.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"

#include "UI/Inspector/Sections/PhysicsInspectorModel.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Solvarin;
using namespace Solvarin::Testing;
using nlohmann::json;

namespace {

// The expected calls below spell this out as 42, as in "readInspector 42/physics", so the two must
// change together.
constexpr const char* kUuid = "42";

/// A physics inspector over the fake bridge; `answer` sets what the next read returns.
struct PhysicsModelTest : ::testing::Test {
    void SetUp() override
    {
        fixture.make();
        model = std::make_unique<PhysicsInspectorModel>(*fixture.editor, kUuid);
    }
    // The answer holds one object per section, and leaving a section out is how its absence is
    // told.
    void answer(const json& physics) { fixture.bridge.inspectorAnswers["physics"] = physics; }
    void read()
    {
        model->refresh();
        fixture.scheduler.drain();
    }
    std::vector<std::string> calls() { return fixture.bridge.takeCalls(); }
    /// The dictionary of the one call of `op` since the last take.
    json sent(const std::string& op)
    {
        // Takes the whole log, so other calls made since the last take are lost. A wrong count
        // does not stop the test; with no matching call the result is a null JSON value.
        json found;
        int count = 0;
        for (const std::string& call : calls())
            if (call.rfind(op + " ", 0) == 0) {
                found = json::parse(call.substr(call.find('{')));
                ++count;
            }
        EXPECT_EQ(count, 1) << op;
        return found;
    }
    // Counts full physics reads and empties the log in doing so.
    size_t reads()
    {
        const auto all = calls();
        return size_t(std::count(all.begin(), all.end(), std::string("readInspector 42/physics")));
    }

    // Declared before the model, so that the editor it holds outlives the model built from it.
    ModelFixture fixture;
    std::unique_ptr<PhysicsInspectorModel> model;
};

TEST_F(PhysicsModelTest, AnAnswerFillsPresentSectionsAndKeepsFieldsOfOtherKinds)
{
    // Walks the sections by number, which relies on their values running from 0 up to the count
    // without gaps.
    for (size_t i = 0; i < kPhysicsSectionCount; ++i)
        EXPECT_FALSE(model->has(PhysicsSection(i)));

    // An empty object counts as no section, so firstPerson stays absent. The size has four
    // numbers, of which the first three are taken, and the mask of 4294967295 is too large for a
    // signed 32-bit field.
    answer({{"rigidbody", {{"type", "Static"}, {"mass", 12}}},
        {"collider", {{"shape", "Sphere"}, {"size", {4, 5, 6, 7}}, {"layer", 3}}}, {"health", {{"max", 80}}},
        {"character", {{"collisionMask", 4294967295u}}}, {"firstPerson", json::object()},
        {"bone", {{"boneName", "Hand"}, {"editorAuthoring", true}, {"resolvedSource", "Hero"}}}});
    read();
    EXPECT_TRUE(model->has(PhysicsSection::Rigidbody));
    EXPECT_FALSE(model->has(PhysicsSection::FirstPerson));
    EXPECT_EQ(model->rigidbody.bodyType, "Static");
    EXPECT_EQ(model->rigidbody.mass, 12.0f);
    EXPECT_EQ(model->collider.size, (Float3 {4, 5, 6}));
    EXPECT_EQ(model->character.collisionMask, 4294967295);
    EXPECT_TRUE(model->bone.authoring);

    // The cases run in order on one model and lean on what went before. Layer 3 and size 4, 5, 6
    // come from the answer above, and the size holds until the three-element case replaces it; the
    // stability of 0.5 that "bone gone" expects comes from the case just before.
    const struct {
        const char* name;
        json physics;
        PhysicsSection section;
        bool present;
        std::function<void(const PhysicsInspectorModel&)> check;
    } cases[] = {
        {"empty collider", {{"collider", json::object()}}, PhysicsSection::Collider, false,
            [](const auto& m) { EXPECT_EQ(m.collider.shapeType, "Sphere"); }},
        {"collider as text", {{"collider", "Box"}}, PhysicsSection::Collider, false,
            [](const auto& m) { EXPECT_EQ(m.collider.layer, 3); }},
        {"two-element size", {{"collider", {{"size", {1, 2}}, {"shape", "Ramp"}, {"mask", 7}}}},
            PhysicsSection::Collider, true,
            [](const auto& m) {
                // The size is refused, yet the shape and mask of the same answer are taken: fields
                // are judged one by one.
                EXPECT_EQ(m.collider.size, (Float3 {4, 5, 6}));
                EXPECT_EQ(m.collider.shapeType, "Ramp");
                EXPECT_EQ(m.collider.mask, 7);
            }},
        {"size as an object of three", {{"collider", {{"size", {{"x", 1}, {"y", 2}, {"z", 3}}}}}},
            PhysicsSection::Collider, true, [](const auto& m) { EXPECT_EQ(m.collider.size, (Float3 {4, 5, 6})); }},
        {"size led by text", {{"collider", {{"size", {"x", 2, 3}}}}}, PhysicsSection::Collider, true,
            [](const auto& m) { EXPECT_EQ(m.collider.size, (Float3 {4, 5, 6})); }},
        {"three-element size", {{"collider", {{"size", {1, 2, 3}}}}}, PhysicsSection::Collider, true,
            [](const auto& m) { EXPECT_EQ(m.collider.size, (Float3 {1, 2, 3})); }},
        {"mass as text", {{"rigidbody", {{"mass", "heavy"}, {"useGravity", false}}}}, PhysicsSection::Rigidbody, true,
            [](const auto& m) {
                EXPECT_EQ(m.rigidbody.mass, 12.0f);
                EXPECT_FALSE(m.rigidbody.useGravity);
            }},
        {"bone without its flag", {{"bone", {{"positionStability", 0.5}}}}, PhysicsSection::Bone, true,
            [](const auto& m) {
                // The flag falls back to false when its key is missing, while the bone's name
                // keeps its old value.
                EXPECT_FALSE(m.bone.authoring);
                EXPECT_EQ(m.bone.boneName, "Hand");
            }},
        {"bone gone", json::object(), PhysicsSection::Bone, false,
            [](const auto& m) {
                // Losing the section resets the authoring flag and the resolved source; the fields
                // a user edits stay.
                EXPECT_FALSE(m.bone.authoring);
                EXPECT_EQ(m.bone.resolvedSource, "");
                EXPECT_EQ(m.bone.boneName, "Hand");
                EXPECT_EQ(m.bone.positionStability, 0.5f);
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Raised before every read, so that the bone cases prove it was the read that lowered it.
        model->bone.authoring = true;
        answer(c.physics);
        read();
        EXPECT_EQ(model->has(c.section), c.present);
        c.check(*model);
    }
}

TEST_F(PhysicsModelTest, TheRampFitPollCallsOnlyWhileAFitRunsAndReadsOnceAtItsEnd)
{
    model->shown();
    fixture.scheduler.drain();
    // Drops the calls made on showing, leaving the log to the ticks alone.
    calls();
    fixture.scheduler.advance(1.0);
    EXPECT_TRUE(calls().empty()) << "no fit runs: the ticks call nothing";

    // A refused fit leaves the stage at 0, whereas an accepted one sets it to 1 at once, before
    // any poll.
    fixture.bridge.rampFitResult = false;
    model->beginRampFit();
    EXPECT_EQ(model->collider.rampFitStage, 0);
    fixture.bridge.rampFitResult = true;
    model->beginRampFit();
    EXPECT_EQ(model->collider.rampFitStage, 1);
    calls();

    // One stage for each poll. The two 2s keep the fit running and the 0 ends it, which makes
    // three polls but a single read.
    fixture.bridge.rampFitStages = {2, 2, 0};
    for (const int64_t stage : {2, 2, 0}) {
        fixture.scheduler.advance(0.25);
        fixture.scheduler.drain();
        EXPECT_EQ(model->collider.rampFitStage, stage);
    }
    const auto polls = calls();
    EXPECT_EQ(std::count(polls.begin(), polls.end(), std::string("getRampColliderFitStage")), 3);
    EXPECT_EQ(std::count(polls.begin(), polls.end(), std::string("readInspector 42/physics")), 1);

    // A cancel ends the fit without a read.
    model->beginRampFit();
    model->cancelRampFit();
    fixture.scheduler.drain();
    EXPECT_EQ(model->collider.rampFitStage, 0);
    EXPECT_EQ(reads(), 0u);
}

TEST_F(PhysicsModelTest, EditsSendTheWholeDictionaryWithTheSectionsOwnClamps)
{
    // The field is assigned directly and then pushed; all seven keys go out although only the mass
    // changed. The damping is given as 0.05f because the widened float differs from the double
    // 0.05.
    model->rigidbody.mass = 7.5f;
    model->pushRigidbody();
    EXPECT_EQ(sent("setRigidbodyInfo 42"),
        (json {{"type", "Dynamic"}, {"mass", 7.5}, {"linearDamping", 0.05f}, {"angularDamping", 0.05f},
            {"useGravity", true}, {"continuous", false}, {"allowSleep", true}}));

    // Turns wrap at a full circle but keep their sign: 0 - 90 stays -90, 270 + 180 = 450 becomes
    // 90, and 270 + 90 = 360 becomes 0. Layers are held within 0 to 31 and masks within 0 to
    // 4294967295.
    const struct {
        const char* name;
        std::function<void(PhysicsInspectorModel&)> edit;
        const char* key;
        json expected;
    } cases[] = {
        {"Y -90", [](auto& m) { m.collider.rotation = {0, 0, 0}; m.rotateRampY(-90); }, "rotation", {0, -90, 0}},
        {"Flip", [](auto& m) { m.collider.rotation = {0, 270, 0}; m.rotateRampY(180); }, "rotation", {0, 90, 0}},
        {"Y +90", [](auto& m) { m.collider.rotation = {0, 270, 0}; m.rotateRampY(90); }, "rotation", {0, 0, 0}},
        {"layer 40", [](auto& m) { m.commitLayer(40); }, "layer", 31},
        {"layer -3", [](auto& m) { m.commitLayer(-3); }, "layer", 0},
        {"mask too large", [](auto& m) { m.commitMask(5000000000); }, "mask", 4294967295u},
        {"mask negative", [](auto& m) { m.commitMask(-1); }, "mask", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.edit(*model);
        const json info = sent("setColliderInfo 42");
        EXPECT_EQ(info.size(), 14u);
        EXPECT_EQ(info[c.key], c.expected);
    }

    // The pairs are 64-bit, so that 99999999999 reaches the model intact and is cut down there,
    // not by a conversion on the way.
    for (const auto& [mask, expected] : {std::pair<int64_t, int64_t> {-5, 0}, {99999999999, 4294967295}}) {
        model->commitCharacterMask(mask);
        const json info = sent("setCharacterControllerInfo 42");
        EXPECT_EQ(info.size(), 20u);
        EXPECT_EQ(info["collisionMask"], expected);
    }
}

TEST_F(PhysicsModelTest, TheEnemyLosesItsTargetNoNearerThanItDetectsIt)
{
    model->enemy.detectionRange = 10;
    // With detection at 10, a lose range of 5 is raised to 10, while 10 and 20 pass unchanged.
    for (const auto& [range, sentRange] : {std::pair {5.0f, 10.0}, {10.0f, 10.0}, {20.0f, 20.0}}) {
        SCOPED_TRACE(range);
        model->setEnemyLoseRange(range);
        EXPECT_EQ(sent("setEnemyControllerInfo 42")["loseRange"].get<double>(), sentRange);
    }
}

TEST_F(PhysicsModelTest, HealthKeepsTheCurrentValueWithinTheMaximum)
{
    // The first three steps build on one another. A maximum of 50 pulls the current 80 down to 50,
    // and raising it to 90 does not bring the lost 30 back. A maximum of 0 is held at 1 and takes
    // the current value with it. The last step assigns the maximum directly, bypassing that floor,
    // so a current value of 1 drops to 0.
    const struct {
        const char* name;
        std::function<void(PhysicsInspectorModel&)> edit;
        double max, current;
    } steps[] = {
        {"max dragged down to 50", [](auto& m) { m.health.current = 80; m.setHealthMax(50); }, 50, 50},
        {"max dragged on to 90", [](auto& m) { m.setHealthMax(90); }, 90, 50},
        {"max below one", [](auto& m) { m.setHealthMax(0); }, 1, 1},
        {"current past the max", [](auto& m) { m.health.max = 0; m.setHealthCurrent(1); }, 0, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        s.edit(*model);
        const json info = sent("setHealthInfo 42");
        EXPECT_EQ(info["max"].get<double>(), s.max);
        EXPECT_EQ(info["current"].get<double>(), s.current);
        EXPECT_EQ(info["destroyOnDeath"], true);
    }
}

TEST_F(PhysicsModelTest, StructuralActionsReadOrNotAsEachNeeds)
{
    answer({{"rigidbody", {{"mass", 2}}}, {"collider", {{"shape", "Box"}}}, {"bone", {{"boneName", "Hand"}}}});
    read();
    calls();

    // A removal hides the rows at once and sends only the removal.
    model->remove(PhysicsSection::Rigidbody);
    EXPECT_FALSE(model->has(PhysicsSection::Rigidbody));
    // Draining gives a read queued by the removal its chance to show up, so the exact list below
    // rules one out.
    fixture.scheduler.drain();
    EXPECT_EQ(calls(), std::vector<std::string> {"removeRigidbody 42"});

    // "Mesh" turns collider editing off before the write.
    fixture.editor->setColliderEditMode(true);
    calls();
    model->setShape("Mesh");
    const auto meshCalls = calls();
    ASSERT_EQ(meshCalls.size(), 2u);
    EXPECT_EQ(meshCalls[0], "colliderGizmo 0");
    EXPECT_EQ(meshCalls[1].rfind("setColliderInfo 42", 0), 0u);
    EXPECT_FALSE(fixture.editor->colliderEditMode());

    // An add reads once; a fit reads only when done.
    model->add(PhysicsSection::Health);
    fixture.scheduler.drain();
    EXPECT_EQ(reads(), 1u);
    // Makes the fit fail, in which case nothing has changed and no read may follow.
    fixture.bridge.fitResult = false;
    model->fitColliderToMesh();
    fixture.scheduler.drain();
    EXPECT_EQ(reads(), 0u);
}

TEST_F(PhysicsModelTest, BoneFittingMovesTheGizmoAndEndsWithARead)
{
    answer({{"bone", {{"boneName", "Hand"}}}});
    read();
    calls();

    fixture.bridge.boneFittingResult = false;
    model->beginBoneFitting();
    EXPECT_FALSE(model->bone.authoring);
    // A refused start makes no further call: the gizmo stays as it was.
    EXPECT_EQ(calls(), std::vector<std::string> {"beginBoneAttachmentAuthoring 42"});

    fixture.bridge.boneFittingResult = true;
    model->beginBoneFitting();
    EXPECT_TRUE(model->bone.authoring);
    EXPECT_EQ(fixture.editor->gizmoSpace(), GizmoCoordinateSpace::Local);
    EXPECT_EQ(fixture.editor->gizmoTool(), GizmoTool::Move);
    EXPECT_EQ(calls(), (std::vector<std::string> {"beginBoneAttachmentAuthoring 42", "gizmoSpace 1", "gizmoMode 0"}));

    // A refused save keeps the fitting; a cancel always ends it and reads.
    fixture.bridge.boneFittingResult = false;
    model->saveBoneFitting();
    EXPECT_TRUE(model->bone.authoring);
    model->cancelBoneFitting();
    fixture.scheduler.drain();
    EXPECT_FALSE(model->bone.authoring);
    // The log was not emptied between the save and the cancel, so a count of one also shows that
    // the refused save asked for no read.
    EXPECT_EQ(reads(), 1u);

    // Removing during a fitting cancels it first.
    model->bone.authoring = true;
    model->remove(PhysicsSection::Bone);
    EXPECT_EQ(calls(), (std::vector<std::string> {"cancelBoneAttachmentAuthoring 42", "removeBoneAttachment 42"}));
    EXPECT_FALSE(model->has(PhysicsSection::Bone));
}

} // namespace
