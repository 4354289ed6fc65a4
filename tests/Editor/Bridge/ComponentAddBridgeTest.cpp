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

struct AddCase {
    const char* name;
    Add add;
    /// The flags that turn true; none when the add answers false.
    std::vector<std::string> flags;
    bool marksDirty = false;
};

const std::vector<AddCase>& addCases()
{
    using B = SolvarinEngineBridge;
    static const std::vector<AddCase> cases = {
        {"rigidbody", &B::addRigidbody, {"rigidbody"}},
        {"collider", &B::addCollider, {"collider"}},
        {"health", &B::addHealth, {"health"}},
        {"door", &B::addDoor, {}},
        {"inventory", &B::addInventory, {}},
        {"interaction controller", &B::addInteractionController, {}},
        {"character controller", &B::addCharacterController, {"characterController"}},
        {"first-person controller", &B::addFirstPersonController, {"firstPersonController"}, true},
        {"third-person controller", &B::addThirdPersonController, {"characterController", "thirdPersonController"}},
        {"bone attachment", &B::addBoneAttachment, {"boneAttachment"}},
        {"audio source", &B::addAudioSource, {"audioSource"}},
        {"volume effect", &B::addVolumeEffect, {"volumeEffect"}, true},
    };
    return cases;
}

class ComponentAddTest : public BridgeEditingTest {
protected:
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
            for (size_t i = 1; i < entity->getComponents().size(); ++i) {
                Component* component = entity->getComponents()[i].get();
                EXPECT_TRUE(component->isEnabled()) << component->getTypeName();
                component->setEnabled(false);
                added.push_back(component);
            }
        });
        return added;
    }
};

TEST_F(ComponentAddTest, EachAddAddsItsComponentOnceAndKeepsAnExistingOne)
{
    for (const AddCase& c : addCases()) {
        SCOPED_TRACE(c.name);
        const std::string uuid = plainEntity();
        const bool answers = !c.flags.empty();
        uint64_t before = marks();
        EXPECT_EQ((bridge.*c.add)(uuid), answers);
        EXPECT_EQ(marks() != before, c.marksDirty);
        EXPECT_EQ(trueFlags(uuid), std::set<std::string>(c.flags.begin(), c.flags.end()));
        const std::vector<Component*> added = disableAdded(uuid);
        EXPECT_EQ(added.size(), c.flags.size());

        before = marks();
        EXPECT_EQ((bridge.*c.add)(uuid), answers);
        // Only the volume effect marks the scene again: the first-person add leaves an existing controller be.
        EXPECT_EQ(marks() != before, c.marksDirty && c.add == &SolvarinEngineBridge::addVolumeEffect);
        bridge.performSync([&] {
            Entity* entity = SceneCommands::getEntityByUUID(SceneManager::getInstance().getActiveScene(), uuid);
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
    bridge.performSync([] { SceneManager::getInstance().destroyAllScenes(); });
    for (const AddCase& c : addCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE((bridge.*c.add)(uuid));
    }
}

} // namespace
