/*
 * Pins down the order and timing of component hooks in a Scene, and what survives when a hook
 * throws. Recording components append "label:hook" to one shared log and can run a test's action
 * inside a chosen hook, so that a test creates, destroys or throws in the middle of a phase.
 * Changes asked for during a phase are completed when it ends, and the iteration depth must be
 * back at 0 afterwards. Saving, loading and the reset done by destroyAllEntities are covered as
 * well.
 */
#include "Support/RecordingComponent.h"

#include "Core/Log.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>
#include <optional>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

using namespace Solvarin;
using namespace SolvarinTest;

namespace {

class ScenePhasesTest : public ::testing::Test {
protected:
    // The log is shared by the tests, while the scene is a fixture member and so is new for each
    // one.
    void SetUp() override { hookLog().clear(); }

    RecorderA* make(const std::string& name)
    {
        Entity* e = scene.createEntity(name);
        auto* r = static_cast<RecorderA*>(e->attachComponent(std::make_unique<RecorderA>()));
        // Set only after attaching, so hooks that run during the attach do not carry this label.
        // Tests that compare the log clear it once their components are made.
        r->label = name;
        return r;
    }

    Scene scene {"ModelCache"};
};

TEST_F(ScenePhasesTest, EntityCreatedDuringUpdateIsLiveAtOnceButJoinsAfterThePhase)
{
    RecorderA* a = make("A");
    Entity* spawned = nullptr;
    a->actOn = "OnUpdate";
    a->action = [&](RecorderA&) {
        spawned = scene.createEntity("B");
        auto r = std::make_unique<RecorderA>();
        // Labelled before the attach, unlike in make, because OnCreate and OnEnable run inside
        // attachComponent and are expected in the log as "B:...".
        r->label = "B";
        spawned->attachComponent(std::move(r));
        EXPECT_EQ(scene.findEntity(spawned->getUUID()), spawned);
        EXPECT_EQ(scene.findEntityByName("B"), spawned);
        // A snapshot taken in the middle of the phase already includes the new entity, in last
        // place.
        std::vector<Entity*> snapshot;
        scene.snapshotEntities(snapshot);
        EXPECT_EQ(snapshot.back(), spawned);
    };
    scene.OnStart();
    // Drops the hooks of creation and start, leaving only what the update causes.
    hookLog().clear();
    scene.OnUpdate(0.1f);
    ASSERT_NE(spawned, nullptr);
    // B is created and enabled at once, but gets neither OnStart nor OnUpdate from the phase that
    // made it.
    EXPECT_EQ(hookLog(), (std::vector<std::string> {"A:OnUpdate", "B:OnCreate", "B:OnEnable"}));
    EXPECT_EQ(scene.getEntities().back().get(), spawned);
    EXPECT_EQ(scene.getIterationDepth(), 0);
}

TEST_F(ScenePhasesTest, EditorOnlyAndInactiveScenesGetNoRuntimePhases)
{
    RecorderA* a = make("A");
    RecorderA* tool = make("Tool");
    tool->getEntity()->setEditorOnly(true);
    scene.OnStart();
    scene.OnUpdate(0.1f);
    scene.OnFixedUpdate(0.1f);
    scene.setActive(false);
    // Cleared after the deactivation, so anything that call logged does not count against the
    // inactive scene.
    hookLog().clear();
    scene.OnStart();
    scene.OnUpdate(0.1f);
    EXPECT_TRUE(hookLog().empty());
    // Started by the first OnStart, when the scene was still active; the editor-only entity was
    // passed over then.
    EXPECT_TRUE(a->isStarted());
    EXPECT_FALSE(tool->isStarted());
}

TEST_F(ScenePhasesTest, BaselineIsWhatExistedAtTheFirstStart)
{
    Entity* authored = scene.createEntity("Authored");
    Entity* transient = scene.createEntity("Spark");
    transient->setTransient(true);
    scene.OnStart();
    Entity* late = scene.createEntity("Late");
    // A second start must not take the baseline again, or Late would count as authored and appear
    // in the set checked below.
    scene.OnStart();
    // Copied now, because the entity is gone by the time the set is compared.
    const UUID authoredId = authored->getUUID();
    scene.destroyEntity(late);
    scene.destroyEntity(transient);
    scene.destroyEntity(authored);
    EXPECT_EQ(scene.getDestroyedAuthored(), (std::unordered_set<UUID> {authoredId}));
}

TEST_F(ScenePhasesTest, BracketFlushesWhatEarlierHooksAskedForWhenAHookThrows)
{
    RecorderA* a = make("A");
    a->actOn = "OnDestroy";
    a->action = [](RecorderA&) { throw std::runtime_error("hook failed"); };
    const UUID id = a->getEntity()->getUUID();
    // The hook's exception reaches the caller, yet the entity is still removed and the depth is
    // brought back to 0.
    EXPECT_THROW(scene.destroyEntity(a->getEntity()), std::runtime_error);
    EXPECT_EQ(scene.getIterationDepth(), 0);
    EXPECT_EQ(scene.findEntity(id), nullptr);

    // An earlier hook of the batch asks for a destroy and a creation; a later one throws. Both are done
    // once the throw has left the batch, with no flush of the caller's.
    RecorderA* early = make("Early");
    RecorderA* late = make("Late");
    RecorderA* victim = make("Victim");
    const UUID victimId = victim->getEntity()->getUUID();
    early->actOn = "OnUpdate";
    early->action = [&](RecorderA&) {
        // During a phase this only takes the request; the entity is destroyed after the batch.
        EXPECT_TRUE(scene.requestDestroyEntity(victim->getEntity()));
        scene.createEntity("Spawned");
    };
    late->actOn = "OnUpdate";
    late->action = [](RecorderA&) { throw std::runtime_error("update failed"); };
    scene.OnStart();
    hookLog().clear();
    EXPECT_THROW(scene.OnUpdate(0.1f), std::runtime_error);
    EXPECT_EQ(scene.getIterationDepth(), 0);
    // Looks through the scene's own list, so a match for Spawned shows that the pending entity
    // really joined it.
    const auto listed = [&](auto&& match) {
        return std::any_of(scene.getEntities().begin(), scene.getEntities().end(), match);
    };
    EXPECT_FALSE(listed([&](const auto& e) { return e->getUUID() == victimId || e->getUUID() == id; }));
    EXPECT_TRUE(listed([](const auto& e) { return e->getName() == "Spawned"; }));
    // The victim was destroyed in full, with its hook run, and not merely dropped from the list.
    EXPECT_NE(std::find(hookLog().begin(), hookLog().end(), "Victim:OnDestroy"), hookLog().end());

    // The flush failing as well while the first throw unwinds is logged; the first throw goes on.
    RecorderA* first = make("First");
    RecorderA* second = make("Second");
    RecorderA* fragile = make("Fragile");
    first->actOn = "OnUpdate";
    // Fragile is destroyed in the flush after Second has thrown, so its own throw arrives while
    // the first exception is unwinding. Letting a second one escape a destructor at that point
    // would end the program through std::terminate.
    first->action = [&](RecorderA&) { EXPECT_TRUE(scene.requestDestroyEntity(fragile->getEntity())); };
    fragile->actOn = "OnDestroy";
    fragile->action = [](RecorderA&) { throw std::runtime_error("flush failed"); };
    second->actOn = "OnUpdate";
    second->action = [](RecorderA&) { throw std::runtime_error("update failed"); };
    scene.OnStart();
    std::optional<Solvarin::LogCapture> capture(std::in_place);
    try {
        scene.OnUpdate(0.1f);
        // Reached only if nothing was thrown; without it the test would pass in silence in that
        // case.
        ADD_FAILURE() << "the update's throw did not reach the caller";
    } catch (const std::runtime_error& e) {
        // The caller must see the update's own error, not the later one from the flush.
        EXPECT_STREQ(e.what(), "update failed");
    }
    const std::string errors = capture->errors();
    capture.reset();
    EXPECT_NE(errors.find("[Scene] Deferred scene work failed: flush failed"), std::string::npos) << errors;
    EXPECT_EQ(scene.getIterationDepth(), 0);
}

TEST_F(ScenePhasesTest, TearDownResetsNoiseAndTheSettingsFlags)
{
    scene.getGameplayNoise().records[3].sequence = 9;
    scene.getGameplayNoise().writePosition = 4;
    scene.getSettings().staticLightingDirty = true;
    scene.getSettings().environment.exposureEV = 2.0f;
    make("A");
    scene.destroyAllEntities();
    EXPECT_EQ(scene.getGameplayNoise().records[3].sequence, 0u);
    EXPECT_EQ(scene.getGameplayNoise().writePosition, 0u);
    EXPECT_FALSE(scene.getSettings().staticLightingDirty);
    // The reset is selective: the noise records and the dirty flag go back to their initial state,
    // while an authored setting such as the exposure is kept.
    EXPECT_EQ(scene.getSettings().environment.exposureEV, 2.0f);
    EXPECT_TRUE(scene.getEntities().empty());
}

TEST_F(ScenePhasesTest, SaveAndLoadRememberThePathOnlyOnSuccess)
{
    const std::string path = std::string(SOLVARIN_BINARY_DIR) + "/scene-phases-roundtrip.sscene";
    Entity* crate = scene.createEntity("Crate");
    ASSERT_TRUE(scene.serialize(path));
    EXPECT_EQ(scene.getFilePath(), path);
    const UUID id = crate->getUUID();

    Scene loaded {"ModelCache"};
    loaded.deserialize(path);
    EXPECT_EQ(loaded.getFilePath(), path);
    // Found by the UUID taken from the first scene, so ids survive the round trip and are not
    // issued anew.
    ASSERT_NE(loaded.findEntity(id), nullptr);
    EXPECT_EQ(loaded.findEntity(id)->getName(), "Crate");

    // The reader's error is caught here and told on the one line, after the file; or handed to the caller
    // that asks for it, the line then naming only the file.
    const std::string broken = std::string(SOLVARIN_FIXTURES_DIR) + "/scene/type_error.sscene";
    const std::string reason = "type must be number, but is string";
    std::optional<Solvarin::LogCapture> capture(std::in_place);
    EXPECT_FALSE(loaded.deserialize(broken));
    std::string out = capture->all();
    capture.reset();
    EXPECT_EQ(out, "Scene deserialization failed: " + broken + ": " + reason + "\n");
    // A failed load leaves the path of the last successful one in place.
    EXPECT_EQ(loaded.getFilePath(), path);
    EXPECT_EQ(loaded.getIterationDepth(), 0);
    EXPECT_FALSE(loaded.isActive()) << "the reader left it for its caller to discard or replace";
    capture.emplace();
    // Starts with other text, so the comparison shows that deserialize overwrites whatever the
    // caller's string held.
    std::string failure = "stale";
    EXPECT_FALSE(loaded.deserialize(broken, &failure));
    out = capture->all();
    capture.reset();
    EXPECT_EQ(failure, reason);
    EXPECT_EQ(out, "Scene deserialization failed: " + broken + "\n");
    failure = "stale";
    capture.emplace();
    EXPECT_FALSE(loaded.deserialize(path + ".missing", &failure));
    capture.reset();
    EXPECT_EQ(failure, "") << "a reader that refuses without raising has logged its own line";

    capture.emplace();
    EXPECT_FALSE(scene.serialize(""));
    EXPECT_NE(capture->info().find("Scene serialization failed: \n"), std::string::npos);
    capture.reset();
    // The failed save, too, keeps the path of the earlier successful one.
    EXPECT_EQ(scene.getFilePath(), path);
    std::remove(path.c_str());
}

TEST_F(ScenePhasesTest, DestroyingASubtreeRunsChildrenFirstAndAThrowLeavesTheRestToDeletion)
{
    using Log = std::vector<std::string>;
    // Builds Root with children A and B, and A1 below A, returned as indices 0, 1, 2 and 3 in the
    // order root, a, a1, b. The log is cleared at the end, so only the destruction is recorded.
    auto tree = [&] {
        RecorderA* root = make("Root");
        RecorderA* a = make("A");
        RecorderA* a1 = make("A1");
        RecorderA* b = make("B");
        a->getEntity()->getTransform()->setParent(root->getEntity()->getTransform());
        a1->getEntity()->getTransform()->setParent(a->getEntity()->getTransform());
        b->getEntity()->getTransform()->setParent(root->getEntity()->getTransform());
        hookLog().clear();
        return std::vector<RecorderA*> {root, a, a1, b};
    };

    std::vector<RecorderA*> nodes = tree();
    scene.destroyEntity(nodes[0]->getEntity());
    // Depth first, with siblings in the order they were linked: A1, then A, then B, and Root last.
    // Each entity is disabled before it is destroyed.
    EXPECT_EQ(hookLog(),
        (Log {"A1:OnDisable", "A1:OnDestroy", "A:OnDisable", "A:OnDestroy", "B:OnDisable", "B:OnDestroy",
            "Root:OnDisable", "Root:OnDestroy"}));
    EXPECT_TRUE(scene.getEntities().empty());

    // A1's hook throws: the hooks of A and Root are skipped and B is never
    // reached; the entities entered are deleted as the throw leaves the call
    // (running their hooks then) and B stays behind as a root.
    nodes = tree();
    nodes[2]->actOn = "OnDestroy";
    nodes[2]->action = [](RecorderA&) { throw std::runtime_error("hook failed"); };
    Entity* b = nodes[3]->getEntity();
    EXPECT_THROW(scene.destroyEntity(nodes[0]->getEntity()), std::runtime_error);
    // A1 appears once although its hook threw, so its hooks are not repeated when it is deleted. B
    // has no entry, as the walk never got to it.
    EXPECT_EQ(hookLog(),
        (Log {"A1:OnDisable", "A1:OnDestroy", "A:OnDisable", "A:OnDestroy", "Root:OnDisable",
            "Root:OnDestroy"}));
    ASSERT_EQ(scene.getEntities().size(), 1u);
    EXPECT_EQ(scene.getEntities().front().get(), b);
    // Its parent was deleted, so B must be detached, not left with a pointer to it.
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_FALSE(b->isDestroyed());
}

} // namespace
