/*
 * These tests pin down which per-frame calls a scene makes and what those calls see when the scene
 * changes under them. The first compares the hook masks that components and entities report, then
 * runs one frame to confirm that the reported hooks really fire. The second lets one component
 * alter the scene in the middle of an update pass and compares the exact order of the logged
 * calls. The third moves transforms in different ways between begin-frame passes and reads back
 * the previous world matrices. The first two rely on logs that outlive a single frame, so setup
 * entries must be cleared before the measured update.
 */
#include "Support/RecordingComponent.h"

#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

// Returns a reference to one function-local log shared by the tick classes below, so entries build
// up until a caller clears them.
std::vector<std::string>& calls()
{
    static std::vector<std::string> log;
    return log;
}

class Ticker : public Component {
    SOLVARIN_COMPONENT_TYPE(Ticker)

public:
    void OnUpdate(float) override { calls().push_back("Ticker:OnUpdate"); }
};

// Adds an override without declaring its own identity.
class LateTicker : public Ticker {
public:
    // The test expects AllFrameHooks for this class, not just update and late update: without an
    // identity of its own, its mask must not hide the extra override.
    void OnLateUpdate(float) override { calls().push_back("LateTicker:OnLateUpdate"); }
};

// Declares its identity and inherits its base's override.
class EndTicker : public Ticker {
    SOLVARIN_COMPONENT_TYPE(EndTicker)

public:
    // The expected mask is HookUpdate | HookEndFrame, so the inherited OnUpdate has to count along
    // with this override.
    void OnEndFrame(float) override { calls().push_back("EndTicker:OnEndFrame"); }
};

} // namespace

TEST(FrameHooks, EntitiesSkipOnlyHooksThatAreNotOverridden)
{
    struct Case {
        const char* name;
        uint32_t hooks;
    };
    Scene scene("ModelCache");
    Entity* plain = scene.createEntity("Plain");
    const auto* ticker = scene.createEntity("Ticker")->addComponent<Ticker>();
    const Component* late = scene.createEntity("Late")->attachComponent(std::make_unique<LateTicker>());
    const auto* end = scene.createEntity("End")->addComponent<EndTicker>();
    const Case cases[] = {
        {"transform", plain->getTransform()->frameHooks()},
        {"ticker", ticker->frameHooks()},
        {"late", late->frameHooks()},
        {"end", end->frameHooks()},
        {"plain entity", plain->getFrameHooks()},
    };
    // Paired with cases by index, so a row added or moved in one array needs the same change in
    // the other.
    const uint32_t expected[] = {0u, Component::HookUpdate, Component::AllFrameHooks,
        Component::HookUpdate | Component::HookEndFrame, 0u};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(cases[i].hooks, expected[i]);
    }

    scene.OnStart();
    calls().clear();
    scene.OnUpdate(0.1f);
    // One scene update drives all three passes, and every update comes before the late update and
    // the end-frame call. The three equal entries come from three entities sharing Ticker's
    // override, so the log cannot show their order among themselves.
    EXPECT_EQ(calls(),
        (std::vector<std::string> {"Ticker:OnUpdate", "Ticker:OnUpdate", "Ticker:OnUpdate",
            "LateTicker:OnLateUpdate", "EndTicker:OnEndFrame"}));
}

// Once every entity has started, passes call components from lists kept
// between frames; what a hook changes must still show in the rest of the pass.
TEST(FrameHooks, ChangesMadeByAHookShowInTheRestOfTheSteadyStatePass)
{
    using SolvarinTest::hookLog;
    using SolvarinTest::RecorderA;
    using SolvarinTest::RecorderB;
    using SolvarinTest::RecorderC;
    using Log = std::vector<std::string>;
    // Built afresh for every case, so one case's destruction or reparenting cannot reach the next.
    // The raw pointers refer to objects created through the scene member.
    struct World {
        Scene scene {"ModelCache"};
        Entity* first = nullptr;
        RecorderA* acting = nullptr;
        RecorderB* firstSecond = nullptr;
        Entity* parent = nullptr;
        Entity* child = nullptr;
        Entity* last = nullptr;
        Entity* spare = nullptr;
    };
    struct Case {
        const char* name;
        std::function<void(World&)> act;
        // The full log of one update, compared in order. When a component is added, its create and
        // enable entries read "R1" because addComponent returns before the label is assigned; its
        // later start and update entries read "lastB".
        Log expected;
    };
    const Case cases[] = {
        {"nothing changes", [](World&) {},
            {"first:OnUpdate", "firstB:OnUpdate", "parent:OnUpdate", "child:OnUpdate", "last:OnUpdate"}},
        {"disables the entity's next component", [](World& w) { w.firstSecond->setEnabled(false); },
            {"first:OnUpdate", "firstB:OnDisable", "parent:OnUpdate", "child:OnUpdate", "last:OnUpdate"}},
        {"deactivates a later parent", [](World& w) { w.parent->setActive(false); },
            {"first:OnUpdate", "parent:OnDisable", "child:OnDisable", "firstB:OnUpdate", "last:OnUpdate"}},
        {"destroys its own entity", [](World& w) { w.scene.destroyEntity(w.first); },
            {"first:OnUpdate", "first:OnDisable", "firstB:OnDisable", "first:OnDestroy", "firstB:OnDestroy",
                "parent:OnUpdate", "child:OnUpdate", "last:OnUpdate"}},
        {"moves a later entity under an inactive one",
            [](World& w) { w.child->getTransform()->setParent(w.spare->getTransform(), false); },
            {"first:OnUpdate", "firstB:OnUpdate", "parent:OnUpdate", "last:OnUpdate"}},
        {"adds a component to a later entity",
            [](World& w) { w.last->addComponent<RecorderB>()->label = "lastB"; },
            {"first:OnUpdate", "R1:OnCreate", "R1:OnEnable", "firstB:OnUpdate", "parent:OnUpdate",
                "child:OnUpdate", "lastB:OnStart", "last:OnUpdate", "lastB:OnUpdate"}},
        {"requests removal of the entity's next component",
            [](World& w) { w.scene.requestRemoveComponent(w.first, w.firstSecond); },
            {"first:OnUpdate", "parent:OnUpdate", "child:OnUpdate", "last:OnUpdate", "firstB:OnDisable",
                "firstB:OnDestroy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.first = w.scene.createEntity("First");
        w.acting = w.first->addComponent<RecorderA>();
        w.acting->label = "first";
        w.firstSecond = w.first->addComponent<RecorderB>();
        w.firstSecond->label = "firstB";
        w.parent = w.scene.createEntity("Parent");
        w.parent->addComponent<RecorderA>()->label = "parent";
        w.child = w.scene.createEntity("Child");
        // Passing false keeps the local position rather than the world one, as the reparenting
        // step in the next test shows with numbers.
        w.child->getTransform()->setParent(w.parent->getTransform(), false);
        w.child->addComponent<RecorderA>()->label = "child";
        w.last = w.scene.createEntity("Last");
        w.last->addComponent<RecorderA>()->label = "last";
        w.spare = w.scene.createEntity("Spare");
        w.spare->setActive(false);
        w.scene.OnStart();
        // Two frames run without any change first, so the third, measured one is a steady-state
        // pass.
        w.scene.OnUpdate(0.1f);
        w.scene.OnUpdate(0.1f);
        // Armed only after the warm-up frames; set earlier, the action would already have changed
        // the scene before the measured pass.
        w.acting->actOn = "OnUpdate";
        // Both captures are references, which is sound because w and c outlive the update call
        // below.
        w.acting->action = [&w, &c](RecorderA&) { c.act(w); };
        hookLog().clear();
        w.scene.OnUpdate(0.1f);
        EXPECT_EQ(hookLog(), c.expected);
    }
}

// The begin-frame pass stores each own-active entity's world matrix as its
// previous one; it visits only transforms moved since their last capture, so
// every way of moving one must still be seen.
TEST(FrameHooks, BeginFrameCapturesEveryMoveSinceTheLastCapture)
{
    // The expectations below are for running outside editor mode, so the test stops here
    // otherwise.
    ASSERT_FALSE(SceneManager::getInstance().isEditorMode());
    Scene scene("ModelCache");
    Entity* root = scene.createEntity("Root");
    Entity* child = scene.createEntity("Child");
    child->getTransform()->setParent(root->getTransform(), false);
    child->getTransform()->setLocalPosition({0, 1, 0});
    Entity* asleep = scene.createInactiveEntity("Asleep");
    Entity* other = scene.createEntity("Other");
    auto previous = [](Entity* e) { return e->getTransform()->getPreviousWorldMatrix().getTranslation(); };
    // Writes only the root's transform, so the child's new position has to be picked up through
    // its parent.
    auto moveRootTo = [&](float x) { root->getTransform()->setLocalPosition({x, 0, 0}); };

    scene.beginFrame();
    EXPECT_EQ(previous(child), Math::Vector3(0, 1, 0));
    // The capture must also leave the child's world matrix up to date.
    EXPECT_FALSE(child->getTransform()->isDirty());

    struct Step {
        const char* name;
        std::function<void()> change;
        Math::Vector3 child;
        Math::Vector3 asleep;
        Math::Vector3 other;
    };
    // The steps run in order on the same scene and build on each other, so reordering or removing
    // one changes the positions expected later.
    const Step steps[] = {
        {"parent moved", [&] { moveRootTo(1); }, {1, 1, 0}, {0, 0, 0}, {0, 0, 0}},
        {"nothing moved", [] {}, {1, 1, 0}, {0, 0, 0}, {0, 0, 0}},
        // An inactive entity keeps what it had; before any capture that is its current matrix.
        {"inactive entity moved",
            [&] {
                asleep->getTransform()->setLocalPosition({5, 0, 0});
            },
            {1, 1, 0}, {5, 0, 0}, {0, 0, 0}},
        {"child deactivated, then parent moved",
            [&] {
                // Deactivation comes before the move, so the child misses this capture and keeps
                // (1, 1, 0). Once active again, it is captured at root x = 2 plus its local (0, 1,
                // 0), giving (2, 1, 0).
                child->setActive(false);
                moveRootTo(2);
            },
            {1, 1, 0}, {5, 0, 0}, {0, 0, 0}},
        {"child active again", [&] { child->setActive(true); }, {2, 1, 0}, {5, 0, 0}, {0, 0, 0}},
        {"reparented under another entity",
            [&] {
                other->getTransform()->setLocalPosition({0, 0, 3});
                // The local (0, 1, 0) is kept under the new parent at (0, 0, 3), which gives (0,
                // 1, 3).
                child->getTransform()->setParent(other->getTransform(), false);
            },
            {0, 1, 3}, {5, 0, 0}, {0, 0, 3}},
        {"former parent destroyed", [&] { scene.destroyEntity(root); }, {0, 1, 3}, {5, 0, 0}, {0, 0, 3}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        scene.beginFrame();
        EXPECT_EQ(previous(child), step.child);
        EXPECT_EQ(previous(asleep), step.asleep);
        EXPECT_EQ(previous(other), step.other);
        // An inactive child is exempt, since the pass skips it and it may stay dirty after its
        // parent moves.
        EXPECT_FALSE(child->getTransform()->isDirty() && child->isActive());
    }

    // Moves after the capture leave the previous matrix alone until the next one.
    other->getTransform()->setLocalPosition({0, 0, 4});
    EXPECT_EQ(previous(child), Math::Vector3(0, 1, 3));
    // The current world matrix already includes the move, while the previous one still holds z =
    // 3.
    EXPECT_EQ(child->getTransform()->getWorldMatrix().getTranslation(), Math::Vector3(0, 1, 4));
    scene.beginFrame();
    EXPECT_EQ(previous(child), Math::Vector3(0, 1, 4));

    // An entity made after a frame is captured at the next one.
    Entity* late = scene.createEntity("Late");
    late->getTransform()->setLocalPosition({7, 0, 0});
    scene.beginFrame();
    // Moving on to 8 after the capture shows that the 7 read below is a stored value, not the
    // current matrix.
    late->getTransform()->setLocalPosition({8, 0, 0});
    EXPECT_EQ(previous(late), Math::Vector3(7, 0, 0));
}
