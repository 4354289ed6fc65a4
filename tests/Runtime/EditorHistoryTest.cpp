/*
 * Tests the editor's undo and redo history through the engine's begin and commit calls. A begin
 * takes the state before an edit, the test changes the scene, and a commit pushes an entry that
 * undo and redo apply. Entries hold whole scene snapshots, transforms, or created and deleted
 * entity subtrees. They share one revision counter, one saved mark and one byte total on an engine
 * instance that lives across tests, so the fixture empties scenes, selection and history before
 * and after. The revision tells which state the scene is in, while the mutation serial counts
 * changes in either direction.
 */
#include "Core/Log.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/SelectionSystem.h"
#include "Scene/Transform.h"
#include "Serialization/SceneSerializer.h"
#include "Support/Quietly.h"
#include "Support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <limits>

namespace Solvarin {

// Pushes made-up entries, so the byte limit can be reached without building
// scenes of a quarter gigabyte.
struct EngineHistoryAccess {
    static void push(Engine& engine, Engine::EditorHistoryEntry entry)
    {
        engine.pushEditorHistoryEntry(std::move(entry));
    }
};

} // namespace Solvarin

using namespace Solvarin;
using Kind = Engine::EditorHistoryKind;

namespace {

class EditorHistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetSwitch("SOLVARIN_DIRECT_RUNTIME_PLAY", nullptr);
        quietly([&] {
            SceneManager::getInstance().destroyAllScenes();
            scene = SceneManager::getInstance().createScene("Edited");
            SceneManager::getInstance().setActiveScene(scene);
        });
        SelectionSystem::s_selectedEntities.clear();
        // Comes after the scene is made, so that the exact revisions and serials in the tests
        // count from zero.
        engine.resetEditorHistory();
    }

    void TearDown() override
    {
        quietly([] {
            // A test may end while playing, as the one on refusing undo does, so play mode is left
            // before the scenes are destroyed.
            if (SceneManager::getInstance().isPlaying())
                SceneManager::getInstance().exitPlayMode();
            SceneManager::getInstance().destroyAllScenes();
        });
        SelectionSystem::s_selectedEntities.clear();
        engine.resetEditorHistory();
    }

    /// A scene transaction that adds one entity.
    bool commitSceneEdit(const std::string& label, const std::string& entityName)
    {
        engine.beginEditorSceneTransaction(label);
        scene->createEntity(entityName);
        return engine.commitEditorSceneTransaction();
    }

    // Adds dx to the present position, so repeated calls add up: 1 and then 2 end at 3. A dx of 0
    // would leave the transform unchanged and the commit would return false.
    bool moveBy(Entity* entity, const std::string& label, float dx)
    {
        engine.beginEditorTransformTransaction(entity, label);
        Transform* t = entity->getTransform();
        t->setLocalPosition(t->getLocalPosition() + Math::Vector3 {dx, 0.0f, 0.0f});
        return engine.commitEditorTransformTransaction(entity);
    }

    // The entry's measured size is the length of sceneBefore. The label does not count: 128
    // entries of one byte with labels such as e1 measure 128 bytes in all.
    static Engine::EditorHistoryEntry sized(const std::string& label, uint64_t bytes)
    {
        Engine::EditorHistoryEntry entry;
        entry.label = label;
        entry.sceneBefore.assign(bytes, 'x');
        return entry;
    }

    Engine& engine = Engine::getInstance();
    // Created and destroyed through SceneManager. Undoing a scene snapshot refills this same
    // Scene, so the pointer stays good, while entities have to be looked up again by name or UUID.
    Scene* scene = nullptr;
};

TEST_F(EditorHistoryTest, RevisionsFollowCommitsSavesUndoAndRedo)
{
    struct Step {
        const char* name;
        std::function<bool()> run;
        uint64_t revision;
        bool dirty;
    };
    // Dirty means that the revision differs from the saved one. A takes 0 to 1, the save marks 1,
    // B makes 2, and the undo back to 1 is clean again. One more undo reaches 0, which is dirty
    // although it is the starting state, and redo returns to the saved 1.
    const std::vector<Step> steps = {
        {"commit A", [&] { return commitSceneEdit("A", "a"); }, 1, true},
        {"save", [&] { engine.markEditorSceneSaved(); return true; }, 1, false},
        {"commit B", [&] { return commitSceneEdit("B", "b"); }, 2, true},
        {"undo", [&] { return engine.undoEditorAction(); }, 1, false},
        {"undo", [&] { return engine.undoEditorAction(); }, 0, true},
        {"redo", [&] { return engine.redoEditorAction(); }, 1, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        bool ok = false;
        quietly([&] { ok = step.run(); });
        EXPECT_TRUE(ok);
        EXPECT_EQ(engine.getEditorRevision(), step.revision);
        EXPECT_EQ(engine.isEditorSceneDirty(), step.dirty);
    }
    EXPECT_NE(scene->findEntityByName("a"), nullptr);
    EXPECT_EQ(scene->findEntityByName("b"), nullptr);
    EXPECT_EQ(engine.getUndoEditorActionLabel(), "A");
    EXPECT_EQ(engine.getRedoEditorActionLabel(), "B");
    // Two pushes, two undos, one redo.
    EXPECT_EQ(engine.getEditorMutationSerial(), 5u);
}

TEST_F(EditorHistoryTest, RepeatedTransformEditsMergeUnlessSavedBetween)
{
    Entity* cube = scene->createEntity("Cube");
    ASSERT_TRUE(moveBy(cube, "Transform", 1.0f));
    ASSERT_TRUE(moveBy(cube, "Transform", 2.0f));
    ASSERT_EQ(engine.getEditorUndoEntries().size(), 1u);
    // A merged entry keeps the before side of the first edit and the after side of the last: 0 to
    // 1 and 1 to 3 become 0 to 3, with revisions 0 to 2. The reference points into the undo list
    // and is not used after the next push.
    const auto& merged = engine.getEditorUndoEntries().back();
    EXPECT_EQ(merged.transformBefore.position[0], 0.0f);
    EXPECT_EQ(merged.transformAfter.position[0], 3.0f);
    EXPECT_EQ(merged.revisionBefore, 0u);
    EXPECT_EQ(merged.revisionAfter, 2u);

    // A save ends merging. If the next move joined the entry, it would run from revision 0 to 3
    // and undo could no longer stop at the saved revision 2.
    engine.markEditorSceneSaved();
    ASSERT_TRUE(moveBy(cube, "Transform", 1.0f));
    EXPECT_EQ(engine.getEditorUndoEntries().size(), 2u);
    ASSERT_TRUE(moveBy(cube, "Nudge", 1.0f));
    EXPECT_EQ(engine.getEditorUndoEntries().size(), 3u);

    // Undo steps back through the merged edit in one go.
    engine.undoEditorAction();
    engine.undoEditorAction();
    engine.undoEditorAction();
    EXPECT_EQ(cube->getTransform()->getLocalPosition().x, 0.0f);
}

TEST_F(EditorHistoryTest, UndoListKeeps128EntriesAndAQuarterGigabyte)
{
    for (int i = 0; i < 129; ++i)
        EngineHistoryAccess::push(engine, sized("e" + std::to_string(i), 1));
    ASSERT_EQ(engine.getEditorUndoEntries().size(), 128u);
    EXPECT_EQ(engine.getEditorUndoEntries().front().label, "e1");
    EXPECT_EQ(engine.getEditorHistoryBytes(), 128u);

    engine.resetEditorHistory();
    EngineHistoryAccess::push(engine, sized("small", 10));
    EngineHistoryAccess::push(engine, sized("large", Engine::kMaxEditorHistoryBytes - 10));
    EXPECT_EQ(engine.getEditorUndoEntries().size(), 2u) << "exactly at the limit keeps both";
    // One byte over the limit pushes out the oldest entry, small, with its 10 bytes: limit + 1 -
    // 10 leaves the limit minus 9.
    EngineHistoryAccess::push(engine, sized("one more", 1));
    ASSERT_EQ(engine.getEditorUndoEntries().size(), 2u);
    EXPECT_EQ(engine.getEditorUndoEntries().front().label, "large");
    EXPECT_EQ(engine.getEditorHistoryBytes(), Engine::kMaxEditorHistoryBytes - 9);

    // An entry larger than the limit evicts everything, itself included.
    engine.resetEditorHistory();
    EngineHistoryAccess::push(engine, sized("small", 10));
    auto huge = sized("huge", Engine::kMaxEditorHistoryBytes);
    // Root UUIDs count towards the size. The text alone is exactly the limit and would be kept;
    // this one character takes it over.
    huge.rootEntityUuids = {"0"};
    huge.revisionAfter = 7;
    EngineHistoryAccess::push(engine, std::move(huge));
    EXPECT_TRUE(engine.getEditorUndoEntries().empty());
    EXPECT_EQ(engine.getEditorHistoryBytes(), 0u);
    // The entry is gone but the change it stood for is not, so the scene must still count as
    // unsaved.
    EXPECT_TRUE(engine.isEditorSceneDirty());
}

TEST_F(EditorHistoryTest, PushClearsRedoAndItsBytes)
{
    ASSERT_TRUE(commitSceneEdit("A", "a"));
    ASSERT_TRUE(commitSceneEdit("B", "b"));
    const uint64_t bytesA = engine.getEditorUndoEntries().front().byteMeasure();
    quietly([&] { ASSERT_TRUE(engine.undoEditorAction()); });
    ASSERT_EQ(engine.getEditorRedoEntries().size(), 1u);

    Entity* cube = scene->createEntity("Cube");
    ASSERT_TRUE(moveBy(cube, "Transform", 1.0f));
    EXPECT_TRUE(engine.getEditorRedoEntries().empty());
    EXPECT_FALSE(engine.canRedoEditorAction());
    // Dropping B from the redo list gives its bytes back, and the transform entry adds none, which
    // leaves A's size.
    EXPECT_EQ(engine.getEditorHistoryBytes(), bytesA);
}

TEST_F(EditorHistoryTest, CreateUndoDestroysByUuidAndRedoRecreatesTheSameUuids)
{
    engine.beginEditorEntityCreateTransaction("Create Cube");
    Entity* parent = scene->createEntity("Parent");
    Entity* child = scene->createEntity("Child");
    child->getTransform()->setParent(parent->getTransform());
    // Copied as text because undo destroys both entities and redo makes new ones, which are
    // matched by UUID.
    const std::string parentId = parent->getUUIDString(), childId = child->getUUIDString();
    SelectionSystem::setSelectedEntity(parent);
    // Null is skipped and child is covered by parent, so a single root remains.
    ASSERT_TRUE(engine.commitEditorEntityCreateTransaction({child, nullptr, parent}));
    ASSERT_EQ(engine.getEditorUndoEntries().back().rootEntityUuids, std::vector<std::string> {parentId});

    {
        LogCapture log;
        ASSERT_TRUE(engine.undoEditorAction());
        EXPECT_EQ(log.info(), "[SceneCommands] Destroying entity: Parent (UUID: " + parentId + ")\n");
    }
    EXPECT_EQ(scene->findEntityByName("Parent"), nullptr);
    EXPECT_EQ(scene->findEntityByName("Child"), nullptr);
    // The selection at begin was empty and that is what undo brings back; redo restores the one
    // held at commit, the parent.
    EXPECT_TRUE(SelectionSystem::s_selectedEntities.empty());

    ASSERT_TRUE(engine.redoEditorAction());
    Entity* again = scene->findEntityByName("Parent");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getUUIDString(), parentId);
    ASSERT_EQ(again->getTransform()->getChildCount(), 1u);
    EXPECT_EQ(again->getTransform()->getChild(0)->getEntity()->getUUIDString(), childId);
    ASSERT_EQ(SelectionSystem::s_selectedEntities.size(), 1u);
    EXPECT_EQ(SelectionSystem::s_selectedEntities[0], again);
}

TEST_F(EditorHistoryTest, DeleteUndoRecreatesSubtreesAndTheEarlierSelection)
{
    Entity* parent = scene->createEntity("Parent");
    Entity* child = scene->createEntity("Child");
    child->getTransform()->setParent(parent->getTransform());
    const std::string parentId = parent->getUUIDString();
    SelectionSystem::setSelection({child, parent});

    // Begin runs while the entities are alive, because their subtrees, places and selection have
    // to be recorded before destroyEntity.
    engine.beginEditorEntityDeleteTransaction({child, parent}, "Delete");
    ASSERT_TRUE(engine.isEditorTransactionOpen());
    quietly([&] { scene->destroyEntity(parent); });
    ASSERT_TRUE(engine.commitEditorEntityDeleteTransaction());
    EXPECT_EQ(engine.getEditorUndoEntries().back().rootEntityUuids, std::vector<std::string> {parentId});
    EXPECT_TRUE(SelectionSystem::s_selectedEntities.empty());

    ASSERT_TRUE(engine.undoEditorAction());
    // The earlier selection returns in its old order, child first, although the child was not a
    // root of its own.
    ASSERT_EQ(SelectionSystem::s_selectedEntities.size(), 2u);
    EXPECT_EQ(SelectionSystem::s_selectedEntities[0]->getName(), "Child");
    EXPECT_EQ(SelectionSystem::s_selectedEntities[1]->getUUIDString(), parentId);

    quietly([&] { ASSERT_TRUE(engine.redoEditorAction()); });
    EXPECT_EQ(scene->findEntityByName("Parent"), nullptr);
}

TEST_F(EditorHistoryTest, DeleteUndoPutsEachEntityBackAtItsPlaceInTheSceneAndAmongItsSiblings)
{
    // Scene order A P X Y Z C, where X Y Z are P's children (listed Z X Y: reparenting order differs).
    struct Case {
        const char* name;
        std::vector<const char*> deleted;
    };
    // The order of restoring matters. In the two apart case P X Z C is left; putting A back at
    // index 0 and then Y at 3 gives A P X Y Z C, while Y first and then A would end as A P X Z Y
    // C.
    const Case cases[] = {
        {"first root", {"A"}},
        {"middle child", {"X"}},
        {"parent with its children", {"P"}},
        {"two apart", {"A", "Y"}},
        {"last of both", {"C", "Y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's set-up and tear-down are run by hand around each case for a fresh scene.
        // GoogleTest still runs them once more around the whole test, so both must stand being
        // repeated.
        SetUp();
        std::map<std::string, Entity*> made;
        for (const char* name : {"A", "P", "X", "Y", "Z", "C"})
            made[name] = scene->createEntity(name);
        for (const char* name : {"Z", "X", "Y"})
            made[name]->getTransform()->setParent(made["P"]->getTransform());
        auto sceneOrder = [&] {
            std::string names;
            for (const auto& entity : scene->getEntities())
                if (entity->getName().size() == 1) // the scene's own editor camera left out
                    names += entity->getName();
            return names;
        };
        auto childOrder = [&] {
            std::string names;
            if (Entity* parent = scene->findEntityByName("P"))
                for (const Transform* child : parent->getTransform()->getChildren())
                    names += child->getEntity()->getName();
            return names;
        };
        ASSERT_EQ(sceneOrder(), "APXYZC");
        ASSERT_EQ(childOrder(), "ZXY");
        // The whole serialized scene is compared after the undo, so a lost component or value in
        // that text shows up as well as a wrong order.
        const std::string document = SceneSerializer::SerializeScene(scene, true);

        std::vector<Entity*> doomed;
        for (const char* name : c.deleted)
            doomed.push_back(made[name]);
        engine.beginEditorEntityDeleteTransaction(doomed, "Delete");
        quietly([&] {
            for (Entity* entity : doomed)
                scene->destroyEntity(entity);
        });
        ASSERT_TRUE(engine.commitEditorEntityDeleteTransaction());
        ASSERT_TRUE(engine.undoEditorAction());
        EXPECT_EQ(sceneOrder(), "APXYZC");
        EXPECT_EQ(childOrder(), "ZXY");
        EXPECT_EQ(SceneSerializer::SerializeScene(scene, true), document);

        // Redo and undo again land at the same places.
        quietly([&] { ASSERT_TRUE(engine.redoEditorAction()); });
        ASSERT_TRUE(engine.undoEditorAction());
        EXPECT_EQ(sceneOrder(), "APXYZC");
        EXPECT_EQ(childOrder(), "ZXY");
        TearDown();
    }
}

TEST_F(EditorHistoryTest, DeleteCommitRefusesWhileARootStillExists)
{
    Entity* cube = scene->createEntity("Cube");
    engine.beginEditorEntityDeleteTransaction({cube}, "Delete");
    // Nothing was destroyed, so there is no deletion to record. The refused commit still closes
    // the transaction and leaves no entry.
    EXPECT_FALSE(engine.commitEditorEntityDeleteTransaction());
    EXPECT_FALSE(engine.isEditorTransactionOpen());
    EXPECT_FALSE(engine.canUndoEditorAction());
}

TEST_F(EditorHistoryTest, StaleTopEntryIsDroppedAndTheNextApplied)
{
    Entity* kept = scene->createEntity("Kept");
    Entity* gone = scene->createEntity("Gone");
    ASSERT_TRUE(moveBy(kept, "Transform", 1.0f));
    ASSERT_TRUE(moveBy(gone, "Transform", 1.0f));
    // Destroyed outside a transaction, so the history still holds an entry for an entity that undo
    // can no longer find.
    quietly([&] { scene->destroyEntity(gone); });

    const uint64_t serial = engine.getEditorMutationSerial();
    ASSERT_TRUE(engine.undoEditorAction());
    EXPECT_EQ(kept->getTransform()->getLocalPosition().x, 0.0f);
    EXPECT_FALSE(engine.canUndoEditorAction());
    // Just Kept's entry moves to redo; the stale one is dropped for good, and the serial rises by
    // one, not two.
    EXPECT_EQ(engine.getEditorRedoEntries().size(), 1u);
    EXPECT_EQ(engine.getEditorMutationSerial(), serial + 1);

    // Once nothing applies, undo fails without counting a mutation.
    ASSERT_TRUE(engine.redoEditorAction());
    quietly([&] { scene->destroyEntity(kept); });
    const uint64_t before = engine.getEditorMutationSerial();
    EXPECT_FALSE(engine.undoEditorAction());
    EXPECT_EQ(engine.getEditorMutationSerial(), before);
}

TEST_F(EditorHistoryTest, SceneSnapshotKeepsTheEditorCameraPose)
{
    quietly([&] { SceneManager::getInstance().ensureEditorCamera(scene); });
    Camera* camera = SceneManager::getInstance().findPreferredCamera(scene, true);
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(commitSceneEdit("Add", "Added"));
    // Moved after the commit and outside a transaction, so neither snapshot holds this pose; undo
    // has to carry it over the rebuild by itself.
    camera->getEntity()->getTransform()->setLocalPosition({4.0f, 5.0f, 6.0f});

    quietly([&] { ASSERT_TRUE(engine.undoEditorAction()); });
    EXPECT_EQ(scene->findEntityByName("Added"), nullptr);
    Camera* rebuilt = SceneManager::getInstance().findPreferredCamera(scene, true);
    ASSERT_NE(rebuilt, nullptr);
    const Math::Vector3 p = rebuilt->getEntity()->getTransform()->getLocalPosition();
    EXPECT_EQ(p.x, 4.0f);
    EXPECT_EQ(p.y, 5.0f);
    EXPECT_EQ(p.z, 6.0f);
}

TEST_F(EditorHistoryTest, SnapshotThatFailsToLoadIsDroppedWithAnEmptySelection)
{
    Entity* cube = scene->createEntity("Cube");
    SelectionSystem::setSelectedEntity(cube);
    Engine::EditorHistoryEntry broken;
    broken.label = "Broken";
    // Text that cannot be parsed, so undo fails while loading. The entry must not move to redo,
    // since its before state is unusable.
    broken.sceneBefore = "{not a scene";
    broken.sceneAfter = "{}";
    broken.revisionAfter = 1;
    EngineHistoryAccess::push(engine, std::move(broken));

    bool undone = true;
    quietly([&] { undone = engine.undoEditorAction(); });
    EXPECT_FALSE(undone);
    EXPECT_FALSE(engine.canUndoEditorAction());
    EXPECT_FALSE(engine.canRedoEditorAction());
    EXPECT_EQ(engine.getEditorHistoryBytes(), 0u);
    // The cube was selected before. After a failed load the list must not keep pointers to
    // entities that the attempt may have removed.
    EXPECT_TRUE(SelectionSystem::s_selectedEntities.empty());
}

TEST_F(EditorHistoryTest, RootsAreNormalisedAndDeduplicated)
{
    Entity* parent = scene->createEntity("Parent");
    Entity* child = scene->createEntity("Child");
    Entity* grandchild = scene->createEntity("Grandchild");
    Entity* other = scene->createEntity("Other");
    child->getTransform()->setParent(parent->getTransform());
    grandchild->getTransform()->setParent(child->getTransform());

    // The result keeps the order of first appearance: grandchild and child drop out because parent
    // is in the list, other is taken at its first place, and the repeats add nothing, which gives
    // other, parent.
    const std::vector<Entity*> roots
        = Engine::normalizeEditorEntityRoots({grandchild, other, nullptr, parent, child, other, parent});
    EXPECT_EQ(roots, (std::vector<Entity*> {other, parent}));
    EXPECT_EQ(Engine::normalizeEditorEntityRoots({grandchild}), std::vector<Entity*> {grandchild});
}

TEST_F(EditorHistoryTest, UndoAndRedoRefuseWhilePlaying)
{
    ASSERT_TRUE(commitSceneEdit("A", "a"));
    ASSERT_TRUE(commitSceneEdit("B", "b"));
    // Leaves one entry on each list, so the refusals below come from play mode and not from having
    // nothing to apply.
    quietly([&] { ASSERT_TRUE(engine.undoEditorAction()); });
    quietly([] { SceneManager::getInstance().enterPlayMode(); });
    ASSERT_TRUE(SceneManager::getInstance().isPlaying());

    const uint64_t serial = engine.getEditorMutationSerial();
    EXPECT_FALSE(engine.undoEditorAction());
    EXPECT_FALSE(engine.redoEditorAction());
    EXPECT_EQ(engine.getEditorMutationSerial(), serial);
    EXPECT_EQ(engine.getEditorRevision(), 1u);
    EXPECT_EQ(engine.getEditorUndoEntries().size(), 1u);
    EXPECT_EQ(engine.getEditorRedoEntries().size(), 1u);
    Scene* played = SceneManager::getInstance().getActiveScene();
    EXPECT_NE(played->findEntityByName("a"), nullptr);

    // Begins refuse too, and the transaction opened before stays open.
    quietly([] { SceneManager::getInstance().exitPlayMode(); });
    engine.beginEditorTransformTransaction(scene->findEntityByName("a"), "Transform");
    quietly([] { SceneManager::getInstance().enterPlayMode(); });
    Entity* cube = SceneManager::getInstance().getActiveScene()->createEntity("Cube");
    engine.beginEditorSceneTransaction("Scene");
    engine.beginEditorTransformTransaction(cube, "Transform");
    EXPECT_TRUE(engine.isEditorTransactionOpen());
    EXPECT_EQ(engine.getEditorUndoEntries().size(), 1u);
}

TEST_F(EditorHistoryTest, CommitsOfAnotherKindOrEntityRefuse)
{
    Entity* cube = scene->createEntity("Cube");
    Entity* other = scene->createEntity("Other");
    engine.beginEditorTransformTransaction(cube, "Transform");
    EXPECT_FALSE(engine.commitEditorSceneTransaction());
    EXPECT_TRUE(engine.isEditorTransactionOpen()) << "another kind's commit leaves it open";

    // The cube really moves, so the refusal comes from the wrong entity and not from an unchanged
    // transform. This mismatch closes the transaction, unlike the wrong kind.
    cube->getTransform()->setLocalPosition({1.0f, 0.0f, 0.0f});
    EXPECT_FALSE(engine.commitEditorTransformTransaction(other));
    EXPECT_FALSE(engine.isEditorTransactionOpen());
    EXPECT_FALSE(engine.canUndoEditorAction());

    // Unchanged scenes and transforms push nothing.
    const uint64_t serial = engine.getEditorMutationSerial();
    engine.beginEditorSceneTransaction("Nothing");
    EXPECT_FALSE(engine.commitEditorSceneTransaction());
    engine.beginEditorTransformTransaction(cube, "Transform");
    EXPECT_FALSE(engine.commitEditorTransformTransaction(cube));
    EXPECT_EQ(engine.getEditorMutationSerial(), serial);

    // A NaN never equals itself, so a NaN edit counts as a change.
    Engine::EditorTransformSnapshot a, b;
    a.scale[2] = b.scale[2] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(Engine::editorTransformsEqual(a, b));
}

TEST_F(EditorHistoryTest, UnrecordedEditsCountOnceUntilSaved)
{
    // The first call makes revision 1, and after the save the next makes 2. The last finds the
    // scene dirty already and leaves the revision at 2, while the serial still counts it: 3 in
    // all.
    engine.markEditorSceneDirty();
    engine.markEditorSceneSaved();
    engine.markEditorSceneDirty();
    engine.markEditorSceneDirty();
    EXPECT_EQ(engine.getEditorRevision(), 2u);
    EXPECT_EQ(engine.getEditorMutationSerial(), 3u);
    EXPECT_TRUE(engine.isEditorSceneDirty());
    engine.markEditorSceneSaved();
    EXPECT_FALSE(engine.isEditorSceneDirty());
    EXPECT_EQ(engine.getUndoEditorActionLabel(), "");
    EXPECT_EQ(engine.getRedoEditorActionLabel(), "");
}

} // namespace
