/*
 * Runs a table of scene edits through the editor bridge and checks what each one leaves in the
 * undo history. A row may prepare the entities directly, names the bridge call to make, and gives
 * the undo label to expect. For every row the test builds and saves a new scene, so the history
 * starts clean, then makes the call and reads the history state back. Rows with a label are also
 * undone, which has to return the scene to its saved state; rows with an empty label must leave
 * nothing to undo.
 */
#include "BridgeFixture.h"

#include "Gameplay/Damage/Health.h"
#include "Scene/Components/Audio/AudioReverbZone.h"
#include "Scene/Components/Audio/AudioSource.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/Components/Animation/BoneAttachment.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Serialization/SceneCommands.h"

#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace Solvarin;
using nlohmann::json;

namespace {

/// The entities each case starts from: a cube "Crate" (mesh, material) and two empties.
struct Stage {
    // UUID strings, so a row's write can name its entities to the bridge outside the block in
    // which the entity pointers were obtained.
    std::string crate, child, parent;
};

// The rows are filled by position, so the order of the members matters. The prepare function gets
// the entities themselves and runs inside performSync; the write function runs outside it and has
// only the bridge and the UUIDs.
struct HistoryWriteCase {
    const char* name;
    /// Outside the history, before the scene counts as saved.
    std::function<void(Entity& crate, Entity& child)> prepare;
    std::function<void(SolvarinEngineBridge&, const Stage&)> write;
    /// The undo step the write records; empty for a write that only dirties the scene.
    const char* step;
};

/// Every write of the bridge that changes the scene, on a fresh scene saved just before it.
class HistoryCoverageTest : public BridgeEditingTest {
protected:
    // Failures here are recorded with EXPECT, because the ASSERT macros return without a value and
    // can't be used in a function that returns a Stage.
    Stage stage(const HistoryWriteCase& c)
    {
        EXPECT_TRUE(bridge.newSceneNamed(std::string("Test")));
        Stage s;
        bridge.performSync([&] {
            Entity* crate = SceneCommands::createCube(scene(), "Crate");
            Entity* child = SceneCommands::createEmpty(scene(), "Child");
            Entity* parent = SceneCommands::createEmpty(scene(), "Parent");
            // Rows written with {} hold an empty std::function, and calling one would throw
            // std::bad_function_call.
            if (c.prepare)
                c.prepare(*crate, *child);
            s = {crate->getUUIDString(), child->getUUIDString(), parent->getUUIDString()};
        });
        // Saving comes last, so the created entities and whatever the row prepared belong to the
        // baseline that undo is compared with.
        EXPECT_TRUE(bridge.saveSceneAtPath((folder.path() / "Test.sscene").string()));
        return s;
    }
};

const std::vector<HistoryWriteCase>& writeCases()
{
    using B = SolvarinEngineBridge;
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    static const std::vector<HistoryWriteCase> cases = {
        {"create", {}, [](B& b, const Stage&) { b.createCube(); }, "Create Cube"},
        {"rename", {}, [](B& b, const Stage& s) { b.setEntityName(s.child, std::string("Renamed")); },
            "Rename"},
        {"reparent", {}, [](B& b, const Stage& s) { b.setEntityParent(s.child, s.parent); }, "Reparent"},
        {"delete", {}, [](B& b, const Stage& s) { b.deleteEntitiesByUUID({s.child}); }, "Delete"},
        {"duplicate", {}, [](B& b, const Stage& s) { b.duplicateEntitiesByUUID({s.child}); }, "Duplicate"},
        {"transform delta", {},
            [](B& b, const Stage& s) { b.applyTransformDelta({s.child}, "position", 0, 1.0f); },
            "Inspector position"},
        {"position", {}, [](B& b, const Stage& s) { b.setEntityPositionByUUID(s.child, 1, 2, 3); },
            "Transform Position"},
        {"add component", {}, [](B& b, const Stage& s) { b.addRigidbody(s.child); }, "Add Rigidbody"},
        {"remove rigidbody", [](Entity&, Entity& child) { child.addComponent<Rigidbody>(); },
            [](B& b, const Stage& s) { b.removeRigidbody(s.child); }, "Remove Rigidbody"},
        {"remove collider", [](Entity&, Entity& child) { child.addComponent<PhysicsCollider>(); },
            [](B& b, const Stage& s) { b.removeCollider(s.child); }, "Remove Collider"},
        {"remove health", [](Entity&, Entity& child) { child.addComponent<Health>(); },
            [](B& b, const Stage& s) { b.removeHealth(s.child); }, "Remove Health"},
        {"remove character controller",
            [](Entity&, Entity& child) { child.addComponent<CharacterController>(); },
            [](B& b, const Stage& s) { b.removeCharacterController(s.child); },
            "Remove Character Controller"},
        {"remove bone attachment", [](Entity&, Entity& child) { child.addComponent<BoneAttachment>(); },
            [](B& b, const Stage& s) { b.removeBoneAttachment(s.child); }, "Remove Bone Attachment"},
        {"fit collider",
            [](Entity& crate, Entity&) {
                // The saved document holds 5 on each axis, so undoing the fit has to bring this
                // size back.
                crate.addComponent<PhysicsCollider>()->setSize({5, 5, 5});
            },
            [](B& b, const Stage& s) { b.fitColliderToMeshBounds(s.crate); }, "Fit Collider to Mesh"},
        {"scene settings", {},
            [](B& b, const Stage&) {
                // The json library reads a list of pairs that start with strings as an object, so
                // this is {"fog": {"density": 0.25}}.
                b.setSceneSettings({{"fog", {{"density", 0.25}}}});
            },
            "Scene Settings"},
        {"reset environment", {}, [](B& b, const Stage&) { b.resetEnvironment(); }, "Reset Environment"},
        {"rigidbody fields", [](Entity&, Entity& child) { child.addComponent<Rigidbody>(); },
            [](B& b, const Stage& s) {
                b.setRigidbodyInfo(s.child, {{"mass", 3.0}});
            },
            ""},
        {"environment slider", {}, [](B& b, const Stage&) { b.setEnvironmentExposure(-1.5f); }, ""},
        {"material slider", {},
            [](B& b, const Stage& s) { b.setMaterialScalarForEntity(s.crate, "metallic", 0.5f); }, ""},
        // Audio and decal.
        {"audio source fields", {}, [](B& b, const Stage& s) { b.setAudioSourceInfo(s.child, {{"volume", 0.5}}); },
            ""},
        {"remove audio source", [](Entity&, Entity& child) { child.addComponent<AudioSource>(); },
            [](B& b, const Stage& s) { b.removeAudioSource(s.child); }, "Remove Audio Source"},
        {"add reverb zone", {}, [](B& b, const Stage& s) { b.addAudioReverbZone(s.child); }, "Add Audio Reverb Zone"},
        {"reverb fields", {}, [](B& b, const Stage& s) { b.setAudioReverbZoneInfo(s.child, {{"priority", 3}}); },
            ""},
        {"remove reverb zone", [](Entity&, Entity& child) { child.addComponent<AudioReverbZone>(); },
            [](B& b, const Stage& s) { b.removeAudioReverbZone(s.child); }, "Remove Audio Reverb Zone"},
        {"decal fields", [](Entity&, Entity& child) { child.addComponent<Decal>(); },
            [](B& b, const Stage& s) { b.setDecalInfo(s.child, {{"opacity", 0.5}}); }, ""},
        {"clear decal texture", [](Entity&, Entity& child) { child.addComponent<Decal>()->maskPath = "mask.png"; },
            [](B& b, const Stage& s) { b.clearDecalTexture(s.child, "mask"); }, ""},
    };
    return cases;
}

// Each write either is one undo step and dirties the scene, or dirties it without a step (the bridge says
// why beside it); undoing a step brings the saved document back.
TEST_F(HistoryCoverageTest, EveryWriteIsAStepOrAtLeastDirtiesTheScene)
{
    for (const HistoryWriteCase& c : writeCases()) {
        // Adds the row's name to a failure message, since all rows share the same assertions.
        SCOPED_TRACE(c.name);
        const Stage s = stage(c);
        // The reset only changes a document whose environment differs from the defaults.
        if (std::string(c.name) == "reset environment") {
            // This row is picked out by its name, so the name in the table and the one compared
            // here must stay the same. The second save clears the dirty flag again, and the
            // exposure write records no step, as the "environment slider" row also expects, so
            // both preconditions below still hold.
            bridge.setEnvironmentExposure(-2.0f);
            ASSERT_TRUE(bridge.saveSceneAtPath((folder.path() / "Test.sscene").string()));
        }
        // Without a clean start the checks after the write would prove nothing: a flag that was
        // already set would pass as the write's own. A failed ASSERT here ends the test, so the
        // remaining rows don't run.
        ASSERT_EQ(history("dirty"), "false");
        ASSERT_EQ(history("canUndo"), "false");
        c.write(bridge, s);
        bridge.performSync([] {}); // queued writes have run
        EXPECT_EQ(history("dirty"), "true");
        // Tests the first character, which is the terminator for "". The label must therefore be
        // an empty string, not null, when no step is expected.
        if (*c.step) {
            EXPECT_EQ(bridge.getEditorHistoryState()["undoLabel"], c.step);
            ASSERT_TRUE(bridge.undoEditorTransform());
            EXPECT_EQ(history("dirty"), "false") << "undo reaches the saved document";
        } else {
            // It was also false before the write, so the write itself added no step.
            EXPECT_EQ(history("canUndo"), "false");
        }
    }
}

} // namespace
