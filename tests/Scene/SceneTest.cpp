/*
 * Drives a Scene through creation, destruction, iteration and teardown, and judges it by two logs:
 * hookLog() gets an entry such as "P:OnDestroy" when a component hook runs, and deleted gets the
 * entity's label when its recorder is deleted. Comparing the two separates the moment an entity is
 * destroyed, when its hooks run, from the moment its memory goes. While beginIteration() is open,
 * deletion and entry into getEntities() wait for the matching outermost endIteration(), which
 * flushes them. Many tests clear hookLog() after building their entities, so that the creation
 * hooks do not show up in the expected list.
 */
#include "Support/RecordingComponent.h"

#include "Core/Log.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/SelectionSystem.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"

#include <gtest/gtest.h>

using namespace Solvarin;
using namespace SolvarinTest;
using EventLog = std::vector<std::string>;

namespace {

class SceneTest : public ::testing::Test {
protected:
    // The hook log is shared by the tests, so entries left by an earlier one must go before this
    // one compares it.
    void SetUp() override { hookLog().clear(); }

    Entity* make(const std::string& name, Entity* parent = nullptr)
    {
        Entity* e = scene.createEntity(name);
        auto r = std::make_unique<RecorderA>();
        // The label has to be set before the attach below: attaching runs OnCreate and OnEnable at
        // once, and they log under this name.
        r->label = name;
        r->deletions = &deleted;
        e->attachComponent(std::move(r));
        if (parent)
            e->getTransform()->setParent(parent->getTransform(), false);
        return e;
    }

    // Members are destroyed in reverse order of declaration, so this must stay declared above
    // scene.
    EventLog deleted; // outlives the scene, whose entities report into it
    Scene scene {"SceneTest"};
};

TEST_F(SceneTest, DestroyRunsChildrenFirstAndDeletesOutsideAnIteration)
{
    Entity* parent = make("P");
    Entity* c1 = make("C1", parent);
    Entity* c2 = make("C2", parent);
    // The ids are copied up front because the entity pointers dangle once destroyEntity returns.
    const UUID ids[] = {parent->getUUID(), c1->getUUID(), c2->getUUID()};
    // A child and the parent are both selected, though just the parent is passed to destroyEntity:
    // the whole subtree has to leave the static selection list, or it would keep dangling
    // pointers.
    SelectionSystem::setSelection({c2, parent});
    hookLog().clear();

    scene.destroyEntity(parent);
    EXPECT_EQ(hookLog(),
        (EventLog {
            "C1:OnDisable", "C1:OnDestroy", "C2:OnDisable", "C2:OnDestroy", "P:OnDisable", "P:OnDestroy"}));
    EXPECT_EQ(deleted, (EventLog {"C1", "C2", "P"}));
    for (UUID id : ids)
        EXPECT_EQ(scene.findEntity(id), nullptr);
    EXPECT_TRUE(scene.getEntities().empty());
    EXPECT_TRUE(SelectionSystem::s_selectedEntities.empty());
    // The name is free again. Were it still registered, the new entity would get a suffix, as in
    // "P (1)".
    EXPECT_EQ(scene.createEntity("P")->getName(), "P");
}

TEST_F(SceneTest, DestroyInsideAnIterationDefersDeletionAndRunsHooksOnce)
{
    Entity* e = make("E");
    const UUID id = e->getUUID();
    hookLog().clear();
    scene.beginIteration();
    // Iterations nest by depth. The inner endIteration leaves the depth at 1 and deletes nothing;
    // the outer one brings it to 0 and flushes.
    scene.beginIteration();
    scene.destroyEntity(e);
    // The pointer is still valid here because deletion is deferred. The repeated call must neither
    // run the hooks again nor queue a second deletion.
    scene.destroyEntity(e);
    EXPECT_EQ(scene.findEntity(id), nullptr);
    EXPECT_TRUE(scene.isPendingDestroy(e));
    EXPECT_EQ(hookLog(), (EventLog {"E:OnDisable", "E:OnDestroy"}));
    scene.endIteration();
    EXPECT_TRUE(deleted.empty());
    scene.endIteration();
    EXPECT_EQ(deleted, (EventLog {"E"}));
}

TEST_F(SceneTest, EntitiesCreatedDuringAnIterationWaitForTheFlush)
{
    // A new entity is live at once for hooks, lookups and snapshots, but getEntities() must not
    // grow under a loop that is walking it, so the entity joins that list at the flush.
    scene.beginIteration();
    Entity* e = make("New");
    EXPECT_EQ(hookLog(), (EventLog {"New:OnCreate", "New:OnEnable"}));
    EXPECT_EQ(scene.findEntity(e->getUUID()), e);
    EXPECT_EQ(scene.findEntityByName("New"), e);
    std::vector<Entity*> snapshot;
    scene.snapshotEntities(snapshot);
    EXPECT_EQ(snapshot, (std::vector<Entity*> {e}));
    EXPECT_TRUE(scene.getEntities().empty());

    // Created and destroyed within one iteration, this entity is deleted by the flush without
    // ending up in getEntities().
    Entity* shortLived = make("ShortLived");
    scene.destroyEntity(shortLived);
    scene.endIteration();
    ASSERT_EQ(scene.getEntities().size(), 1u);
    EXPECT_EQ(scene.getEntities().front().get(), e);
    EXPECT_EQ(deleted, (EventLog {"ShortLived"}));

    // Deferred creation holds the entity back even at depth 0: the list stays at 1 until the next
    // begin/end pair flushes it.
    Entity* deferred = scene.createDeferredEntity("Deferred");
    EXPECT_EQ(scene.getIterationDepth(), 0);
    EXPECT_EQ(scene.getEntities().size(), 1u);
    scene.beginIteration();
    scene.endIteration();
    EXPECT_EQ(scene.getEntities().back().get(), deferred);
}

TEST_F(SceneTest, QueuedRequestsAndTheirRefusals)
{
    Entity* a = make("A");
    Entity* b = make("B");
    auto* extra = b->addComponent<RecorderB>();
    Scene other("Other");
    Entity* foreign = other.createEntity("Foreign");

    // Refused in turn: null, an entity of another scene, the entity's own transform, and a
    // component that belongs to a different entity.
    EXPECT_FALSE(scene.requestDestroyEntity(nullptr));
    EXPECT_FALSE(scene.requestDestroyEntity(foreign));
    EXPECT_FALSE(scene.requestRemoveComponent(a, a->getTransform()));
    EXPECT_FALSE(scene.requestRemoveComponent(a, extra));
    ASSERT_TRUE(scene.requestRemoveComponent(b, extra));
    // A request is accepted once. Repeating it returns false, and an entity already waiting for
    // destruction takes no component removals either.
    EXPECT_FALSE(scene.requestRemoveComponent(b, extra));
    EXPECT_TRUE(extra->isRemovalPending());
    ASSERT_TRUE(scene.requestDestroyEntity(a));
    EXPECT_FALSE(scene.requestDestroyEntity(a));
    EXPECT_TRUE(scene.isPendingDestroy(a));
    EXPECT_FALSE(scene.requestRemoveComponent(a, a->getComponent<RecorderA>()));

    // Flush order: component removals, then destroy requests.
    hookLog().clear();
    // The requests were made at depth 0 and have run no hooks so far; an empty iteration is enough
    // to carry them out.
    scene.beginIteration();
    scene.endIteration();
    EXPECT_EQ(hookLog(), (EventLog {"R1:OnDisable", "R1:OnDestroy", "A:OnDisable", "A:OnDestroy"}));
    // The transform and the RecorderA from make() remain after the RecorderB has gone.
    EXPECT_EQ(b->getComponents().size(), 2u);
    EXPECT_EQ(scene.getEntities().size(), 1u);
}

TEST_F(SceneTest, RemovalForAnEntityDestroyedInTheSameIterationIsDropped)
{
    Entity* e = make("E");
    auto* extra = e->addComponent<RecorderB>();
    scene.beginIteration();
    ASSERT_TRUE(scene.requestRemoveComponent(e, extra));
    scene.destroyEntity(e);
    // destroyEntity has already run the hooks of both recorders. Clearing here proves that the
    // flush does not run them again for the queued removal, whose component dies with its entity.
    hookLog().clear();
    scene.endIteration();
    EXPECT_TRUE(hookLog().empty());
    EXPECT_EQ(deleted, (EventLog {"E"}));
}

TEST_F(SceneTest, DuplicateUuidReplacesTheIndexEntryOnly)
{
    // Both entities stay in the list, but the id can lead to one of them, and the later one takes
    // the entry. Destroying the first must not erase an entry that now belongs to the second.
    Entity* first = scene.createEntityWithUUID(UUID(42), "First");
    Entity* second = scene.createEntityWithUUID(UUID(42), "Second");
    EXPECT_EQ(scene.findEntity(UUID(42)), second);
    EXPECT_EQ(scene.getEntities().size(), 2u);
    // Destroying the older one keeps the newer one findable.
    scene.destroyEntity(first);
    EXPECT_EQ(scene.findEntity(UUID(42)), second);
}

TEST_F(SceneTest, TearDownDestroysEverythingAndRefusesCreation)
{
    Entity* parent = make("P");
    make("C", parent);
    auto* r = parent->getComponent<RecorderA>();
    r->actOn = "OnDestroy";
    // A non-null marker that is not dereferenced. Finding null afterwards proves both that the
    // hook ran and that createEntity refused.
    Entity* createdDuringTeardown = reinterpret_cast<Entity*>(1);
    r->action = [&](RecorderA&) { createdDuringTeardown = scene.createEntity("Late"); };
    hookLog().clear();
    scene.destroyAllEntities();
    EXPECT_EQ(createdDuringTeardown, nullptr);
    EXPECT_EQ(deleted, (EventLog {"C", "P"}));
    EXPECT_TRUE(scene.getEntities().empty());
    EXPECT_TRUE(scene.isActive());
    // The refusal lasts just for the teardown; afterwards the scene accepts entities again, and
    // the old name is free.
    EXPECT_EQ(scene.createEntity("P")->getName(), "P");
}

TEST_F(SceneTest, ModelCacheSceneIsSilent)
{
    for (const char* name : {"ModelCache", "Level"}) {
        SCOPED_TRACE(name);
        std::string out;
        {
            // The capture must enclose the scene's own block, so that the message from its
            // destructor is recorded too.
            LogCapture capture;
            {
                Scene s(name);
            }
            out = capture.info();
        }
        if (std::string(name) == "ModelCache")
            EXPECT_EQ(out, "");
        else
            EXPECT_EQ(out, "Scene created: Level\nScene destroyed: Level\n");
    }
}

TEST_F(SceneTest, AuthoredBaselineRecordsDestroyedAuthoredEntities)
{
    Entity* authored = make("Authored");
    Entity* transient = make("Transient");
    transient->setTransient(true);
    // The baseline covers the non-transient entities present now. Of the three destroyed below,
    // the transient one and the one created later are therefore left out of the record.
    scene.captureRuntimeAuthoredBaseline();
    Entity* runtime = make("Runtime");
    scene.destroyEntity(runtime);
    scene.destroyEntity(transient);
    const UUID id = authored->getUUID();
    scene.destroyEntity(authored);
    EXPECT_EQ(scene.getDestroyedAuthored(), (std::unordered_set<UUID> {id}));
    // The id is recorded even though no entity carries it, which takes the count from 1 to 2.
    scene.restoreDestroyedAuthoredEntity(UUID(7));
    EXPECT_EQ(scene.getDestroyedAuthored().size(), 2u);
}

TEST_F(SceneTest, SceneCommandsByUuidText)
{
    Entity* e = make("Target");
    const std::string text = e->getUUIDString();
    EXPECT_EQ(SceneCommands::getEntityByUUID(&scene, text), e);
    // The text form is hexadecimal without a prefix, and an upper-case 0X in front is accepted as
    // well.
    EXPECT_EQ(SceneCommands::getEntityByUUID(&scene, "0X" + text), e);
    EXPECT_EQ(SceneCommands::getEntityByUUID(nullptr, text), nullptr);
    {
        LogCapture log;
        EXPECT_EQ(SceneCommands::getEntityByUUID(&scene, "not-a-uuid"), nullptr);
        EXPECT_EQ(log.errors(), "Failed to parse UUID: not-a-uuid\n");
    }

    {
        LogCapture log;
        // "ff" is a well-formed id that matches no entity, so it is logged as not found rather
        // than as a parse error.
        SceneCommands::destroyEntitiesByUUID(&scene, {text, "ff"});
        EXPECT_EQ(log.info(),
            "[SceneCommands] Destroying entity: Target (UUID: " + text
                + ")\n"
                  "[SceneCommands] Entity not found for UUID: ff\n");
    }
    EXPECT_EQ(scene.findEntity(UUID(0)), nullptr);
    EXPECT_TRUE(scene.getEntities().empty());

    Entity* camera = SceneCommands::createCamera(&scene, "Main Camera");
    ASSERT_NE(camera, nullptr);
    EXPECT_NE(camera->getComponent<Camera>(), nullptr);
}

} // namespace
