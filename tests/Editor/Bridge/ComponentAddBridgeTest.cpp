/*
 * Runs a table of the bridge's add-component calls through one shared sequence and checks the
 * answer, the dirty mark, the undo label and the components that result. Rows come from
 * addCases(), and the helpers of ComponentAddTest make a bare entity and read its state back. Work
 * on the scene itself goes through performSync, while the rest is read from bridge replies. Saving
 * before an add is part of the sequence, because it clears the dirty flag that creating the entity
 * may have set.
 */
#include "BridgeFixture.h"

#include "Scene/Component.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Serialization/SceneCommands.h"

#include <set>
#include <vector>

using namespace Solvarin;

namespace {

using Add = bool (SolvarinEngineBridge::*)(const std::string&);

// One row of the table, with a member pointer so that a single loop can call adds of different
// names. An empty flags list means the add must answer false and change nothing; the row's step is
// then not compared.
struct AddCase {
    const char* name;
    Add add;
    /// The flags that turn true; none when the add answers false.
    std::vector<std::string> flags;
    /// The undo step an add that changed the entity records.
    const char* step;
};

const std::vector<AddCase>& addCases()
{
    using B = SolvarinEngineBridge;
    // The number of flags is also the number of components the add must create. The third-person
    // controller therefore lists characterController beside its own flag: two flags, two
    // components.
    static const std::vector<AddCase> cases = {
        {"rigidbody", &B::addRigidbody, {"rigidbody"}, "Add Rigidbody"},
        {"collider", &B::addCollider, {"collider"}, "Add Collider"},
        {"health", &B::addHealth, {"health"}, "Add Health"},
        {"door", &B::addDoor, {}, "Add Door"},
        {"inventory", &B::addInventory, {}, "Add Inventory"},
        {"interaction controller", &B::addInteractionController, {}, "Add Interaction Controller"},
        {"character controller", &B::addCharacterController, {"characterController"},
            "Add Character Controller"},
        {"first-person controller", &B::addFirstPersonController, {"firstPersonController"},
            "Add First Person Controller"},
        {"third-person controller", &B::addThirdPersonController,
            {"characterController", "thirdPersonController"}, "Add Third Person Controller"},
        {"bone attachment", &B::addBoneAttachment, {"boneAttachment"}, "Add Bone Attachment"},
        {"audio source", &B::addAudioSource, {"audioSource"}, "Add Audio Source"},
        {"volume effect", &B::addVolumeEffect, {"volumeEffect"}, "Add Volume Effect"},
    };
    return cases;
}

class ComponentAddTest : public BridgeEditingTest {
protected:
    // Needs an active scene, since the created entity is used at once. Callers get the UUID rather
    // than a pointer and look the entity up again when they need it.
    std::string plainEntity()
    {
        std::string uuid;
        bridge.performSync([&] {
            uuid = SceneCommands::createEmpty(SceneManager::getInstance().getActiveScene(), "Plain")->getUUIDString();
        });
        return uuid;
    }
    /// Raised by every dirty mark.
    uint64_t marks()
    {
        uint64_t value = 0;
        bridge.performSync([&] { value = Engine::getInstance().getEditorMutationSerial(); });
        return value;
    }
    std::set<std::string> trueFlags(const std::string& uuid)
    {
        std::set<std::string> set;
        // The snapshot needs a name because items() only refers to it; looping over items() of a
        // temporary would read a destroyed object.
        const nlohmann::json flags = bridge.getInspectorSnapshotForEntity(uuid);
        for (const auto& [key, value] : flags.items())
            if (value == true)
                set.insert(key);
        return set;
    }
    /// The entity's components after its transform, each disabled so a reset would show.
    std::vector<Component*> disableAdded(const std::string& uuid)
    {
        std::vector<Component*> added;
        bridge.performSync([&] {
            Entity* entity = SceneCommands::getEntityByUUID(SceneManager::getInstance().getActiveScene(), uuid);
            // Index 0 is the transform, so the components an add created start at 1.
            for (size_t i = 1; i < entity->getComponents().size(); ++i) {
                Component* component = entity->getComponents()[i].get();
                EXPECT_TRUE(component->isEnabled()) << component->getTypeName();
                component->setEnabled(false);
                // The addresses serve as identities: after the second add they show whether the
                // same objects are still in place.
                added.push_back(component);
            }
        });
        return added;
    }
};

// An add that changes the entity is one undo step and dirties the scene; one that changes nothing (an
// existing component, a type this build cannot add) records nothing.
TEST_F(ComponentAddTest, EachAddAddsItsComponentOnceAndKeepsAnExistingOne)
{
    for (const AddCase& c : addCases()) {
        SCOPED_TRACE(c.name);
        const std::string uuid = plainEntity();
        ASSERT_TRUE(bridge.saveSceneAtPath((folder.path() / "clean.sscene").string()));
        // history() returns dumped JSON, so a label keeps its quotes and a null becomes the text
        // null. That is why it is parsed again before the comparison with the raw value below.
        const std::string stepBefore = history("undoLabel");
        const bool answers = !c.flags.empty();
        uint64_t before = marks();
        EXPECT_EQ((bridge.*c.add)(uuid), answers);
        EXPECT_EQ(marks() != before, answers);
        EXPECT_EQ(history("dirty"), answers ? "true" : "false");
        EXPECT_EQ(bridge.getEditorHistoryState()["undoLabel"],
            answers ? nlohmann::json(c.step) : nlohmann::json::parse(stepBefore));
        EXPECT_EQ(trueFlags(uuid), std::set<std::string>(c.flags.begin(), c.flags.end()));
        const std::vector<Component*> added = disableAdded(uuid);
        EXPECT_EQ(added.size(), c.flags.size());

        before = marks();
        // The second add answers as the first did, true for a rigidbody that is already there, but
        // must leave no trace.
        const std::string stepAfter = history("undoLabel");
        EXPECT_EQ((bridge.*c.add)(uuid), answers);
        // The dirty flag is already set by a successful first add, so only the serial can reveal a
        // further mark.
        EXPECT_EQ(marks(), before);
        EXPECT_EQ(history("undoLabel"), stepAfter);
        bridge.performSync([&] {
            Entity* entity = SceneCommands::getEntityByUUID(SceneManager::getInstance().getActiveScene(), uuid);
            // The extra one is the transform. Equal addresses show that no component was replaced,
            // and the disabled state shows that none was reset.
            ASSERT_EQ(entity->getComponents().size(), added.size() + 1);
            for (size_t i = 0; i < added.size(); ++i) {
                EXPECT_EQ(entity->getComponents()[i + 1].get(), added[i]);
                EXPECT_FALSE(added[i]->isEnabled());
            }
        });
    }
}

TEST_F(ComponentAddTest, AddsAnswerFalseWithoutAnEntityOrScene)
{
    for (const AddCase& c : addCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE((bridge.*c.add)("no such entity"));
        EXPECT_FALSE((bridge.*c.add)(""));
    }
    const std::string uuid = plainEntity();
    // The entity is made first, so its UUID was valid and the refusals below come from the missing
    // scene.
    bridge.performSync([] { SceneManager::getInstance().destroyAllScenes(); });
    for (const AddCase& c : addCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE((bridge.*c.add)(uuid));
    }
}

} // namespace
