/*
 * Drives the bridge's generic writes: scene settings, native component fields, and adding or
 * removing native components. A write takes its value as JSON text, runs on the engine queue and
 * answers through a completion on the main queue, and the await helper turns that into a plain
 * return value. The tests compare the reply with the length of the undo list, since an accepted
 * change adds one step and a refused or unchanged one adds none. They work on one entity with a
 * camera, made in SetUp, and steps within a test build on each other.
 */
#include "BridgeFixture.h"

#include "Host/MainQueue.h"

#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Effects/WaterBody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Serialization/SceneCommands.h"

#include <functional>
#include <string>

using namespace Solvarin;
using nlohmann::json;

namespace {

using Completion = std::function<void(json)>;

/// Starts a write, waits for the engine queue to run it and runs its completion on the main queue; the
/// reply, with the calls counted.
json await(SolvarinEngineBridge& bridge, const std::function<void(Completion)>& start)
{
    json reply;
    int calls = 0;
    // The completion writes to the locals above by reference, so it must have run before this
    // function returns.
    start([&](json r) {
        reply = std::move(r);
        ++calls;
    });
    // The empty block returns once the queued write is done. The count must still be 0 here,
    // because the completion has been posted to the main queue and runs in the pump below.
    bridge.performSync([] {});
    EXPECT_EQ(calls, 0) << "the completion runs on the main queue";
    MainQueue::pump();
    EXPECT_EQ(calls, 1);
    return reply;
}

// Reads the list directly from the engine, so call it after await has let the queue finish. The
// rig made in SetUp leaves no entry, and a fresh test therefore starts from 0.
size_t undoSteps()
{
    return Engine::getInstance().getEditorUndoEntries().size();
}

// The default message is the one given for native property writes. Scene settings use other texts,
// which those checks pass in.
json failure(const char* message = "Property unavailable or value outside its type/range.")
{
    return {{"ok", false}, {"message", message}};
}

class NativeBridgeTest : public BridgeEditingTest {
protected:
    void SetUp() override
    {
        BridgeEditingTest::SetUp();
        // Without a started engine there is no scene to build the rig in, and uuid stays empty.
        if (!started)
            return;
        uuid = bridge.performSyncObject([] {
            Entity* rig = SceneCommands::createEmpty(scene(), "Rig");
            // The far clip is fixed at 100 because it bounds the near clip values that the tests
            // try.
            rig->addComponent<Camera>()->setFarClip(100.0f);
            return json(rig->getUUIDString());
        });
    }

    json setProperty(const std::string& component, const std::string& field, const std::string& text)
    {
        return await(bridge, [&](Completion done) {
            bridge.setNativePropertyForEntity(uuid, component, field, text, std::move(done));
        });
    }
    // An empty target means the rig; a test names another entity to check which ones are refused.
    json change(const std::string& type, const std::string& action, const std::string& target = {})
    {
        return await(bridge, [&](Completion done) {
            bridge.changeNativeComponentForEntity(
                target.empty() ? uuid : target, type, action, std::move(done));
        });
    }
    json sceneProperty(const std::string& group, const std::string& field, const std::string& text)
    {
        return await(
            bridge, [&](Completion done) { bridge.applySceneProperty(group, field, text, std::move(done)); });
    }
    // Looks the camera up anew on each call, so no pointer is held across an undo. Gives null when
    // the entity or its camera is gone.
    Camera* camera()
    {
        Entity* entity = SceneCommands::getEntityByUUID(scene(), uuid);
        return entity ? entity->getComponent<Camera>() : nullptr;
    }

    std::string uuid;
};

TEST_F(NativeBridgeTest, ScenePropertyWritesOneStepOrNothing)
{
    // The rows separate two refusals: a known setting with a bad value, and a setting that cannot
    // be reached. Text above the length limit gets the second message even though group and field
    // are right.
    const struct {
        const char* group;
        const char* field;
        std::string text;
        json reply;
    } refused[] = {
        {"quality", "msaaSamples", "3",
            failure("Value is outside the property's type, shape or supported range.")},
        {"quality", "nosuchField", "4", failure("Scene property unavailable.")},
        {"nosuchGroup", "msaaSamples", "4", failure("Scene property unavailable.")},
        {"quality", "msaaSamples", std::string(16385, ' ') + "", failure("Scene property unavailable.")},
        {"quality", "msaaSamples", std::string(20000, '['), failure("Scene property unavailable.")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.group) + "." + c.field);
        EXPECT_EQ(sceneProperty(c.group, c.field, c.text), c.reply);
    }
    // Malformed text is answered with the parser's own message, so the check looks for a fragment
    // of it instead of the full wording.
    const json parse = sceneProperty("quality", "msaaSamples", "tru");
    EXPECT_EQ(parse["ok"], false);
    EXPECT_NE(parse["message"].get<std::string>().find("parse error"), std::string::npos) << parse.dump();
    // 8000 opening and 8000 closing brackets make 16,000 characters, which is under the limit. The
    // text is parsed, and its deep nesting must end in an ordinary refusal.
    const json deep
        = sceneProperty("quality", "msaaSamples", std::string(8000, '[') + std::string(8000, ']'));
    EXPECT_EQ(deep, failure("Value is outside the property's type, shape or supported range."));
    EXPECT_EQ(undoSteps(), 0u);

    // 16,384 units is still parsed; one more (above) is not.
    EXPECT_EQ(sceneProperty("quality", "msaaSamples", std::string(16381, ' ') + "4.0"), json({{"ok", true}}));
    // 16,381 spaces plus the three characters of 4.0 make exactly 16,384. The value 4.0 is
    // accepted for this whole-number setting and reads back as 4.
    EXPECT_EQ(bridge.getSceneSettings()["quality"]["msaaSamples"], 4);
    EXPECT_EQ(undoSteps(), 1u);
    EXPECT_EQ(bridge.getEditorHistoryState()["undoLabel"], "Scene Settings");

    // Play mode blocks the three kinds of write, and each answers in its own form; the component
    // change carries no message at all.
    bridge.enterPlayMode();
    ASSERT_TRUE(bridge.isPlaying());
    EXPECT_EQ(sceneProperty("quality", "msaaSamples", "2"), failure("Scene property unavailable."));
    EXPECT_EQ(setProperty("Camera", "nearClip", "0.5"), failure());
    EXPECT_EQ(change("WaterBody", "add"), json({{"ok", false}}));
    bridge.exitPlayMode();
}

TEST_F(NativeBridgeTest, NativePropertyWritesAreCheckedAndUndoable)
{
    // The near clip must keep a gap below the far clip of 100: 99.9991 leaves 0.0009 and is
    // refused. Names are case-sensitive. A layer needs an integer literal, so 3.0 and 1e1 fail
    // although both are whole numbers, and 32 is out of range. The long tag is 16,384 letters plus
    // two quotes, 16,386 characters in total.
    const struct {
        const char* component;
        const char* field;
        std::string text;
    } refused[] = {
        {"Camera", "nearClip", "0"},
        {"Camera", "nearClip", "99.9991"},
        {"camera", "nearClip", "0.5"},
        {"Camera", "nosuchField", "0.5"},
        {"Entity", "layer", "3.0"},
        {"Entity", "layer", "1e1"},
        {"Entity", "layer", "32"},
        {"Entity", "layer", "1e300"},
        {"Entity", "layer", std::string(8000, '[') + std::string(8000, ']')},
        {"Entity", "tag", "\"" + std::string(16384, 't') + "\""},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.component) + "." + c.field + " <- " + c.text.substr(0, 20));
        EXPECT_EQ(setProperty(c.component, c.field, c.text), failure());
    }
    EXPECT_EQ(setProperty("Entity", "layer", "tru")["ok"], false);
    EXPECT_EQ(undoSteps(), 0u);
    // The camera still has its starting near clip, so the refused writes left no trace in the
    // component either.
    EXPECT_EQ(camera()->getNearClip(), 0.1f);

    EXPECT_EQ(setProperty("Entity", "layer", "3"), json({{"ok", true}}));
    EXPECT_EQ(setProperty("Camera", "nearClip", "0.5"), json({{"ok", true}}));
    EXPECT_EQ(camera()->getNearClip(), 0.5f);
    EXPECT_EQ(undoSteps(), 2u);
    EXPECT_EQ(bridge.getEditorHistoryState()["undoLabel"], "Edit Camera.nearClip");
    EXPECT_EQ(setProperty("Camera", "nearClip", "0.5"), json({{"ok", true}})) << "an equal value";
    // Writing the value that is already there succeeds but adds no step, so the count stays at 2.
    EXPECT_EQ(undoSteps(), 2u);

    EXPECT_EQ(setProperty("Camera", "fieldOfViewDegrees", "60"), json({{"ok", true}}));
    // The property is given in degrees and the camera holds radians: 60 becomes about 1.0472. The
    // comparison is exact, so the bridge's conversion has to give the same float as this product.
    EXPECT_EQ(camera()->getFieldOfView(), 60.0f * 0.017453292f);

    // The first undo takes back the field of view and the second the near clip, from 0.5 to 0.1.
    // The layer step stays on the list. An extra step for the equal write would make the second
    // undo miss the near clip.
    ASSERT_TRUE(bridge.undoEditorTransform());
    bridge.performSync([] {});
    ASSERT_TRUE(bridge.undoEditorTransform());
    bridge.performSync([] {});
    EXPECT_EQ(camera()->getNearClip(), 0.1f);
}

TEST_F(NativeBridgeTest, NativeComponentsAreAddedAndRemovedByType)
{
    // The last column is the running total of undo steps, so the order of the rows matters. Adding
    // a component that is present, or removing one that is absent, succeeds without a step. A type
    // that cannot be added and wrong letter case in type or action are refused.
    const struct {
        const char* type;
        const char* action;
        bool ok;
        size_t steps;
    } steps[] = {
        {"WaterBody", "add", true, 1},
        {"WaterBody", "add", true, 1},
        {"Camera", "add", true, 1},
        {"Light", "add", false, 1},
        {"WaterBody", "Add", false, 1},
        {"waterbody", "remove", false, 1},
        {"RotationAnimation", "remove", true, 1},
        {"WaterBody", "remove", true, 2},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.action) + " " + s.type);
        EXPECT_EQ(change(s.type, s.action), json({{"ok", s.ok}}));
        EXPECT_EQ(undoSteps(), s.steps);
    }
    ASSERT_TRUE(bridge.undoEditorTransform());
    bridge.performSync([] {});
    // The undone removal moves to the redo side, which leaves the earlier add as the next step to
    // undo.
    EXPECT_EQ(bridge.getEditorHistoryState()["redoLabel"], "Remove WaterBody");
    EXPECT_EQ(bridge.getEditorHistoryState()["undoLabel"], "Add WaterBody");

    // An editor-only entity refuses new components with the same reply as an unknown id, yet still
    // takes field writes.
    const std::string helper = bridge.performSyncObject([] {
        Entity* entity = SceneCommands::createEmpty(scene(), "Helper");
        entity->setEditorOnly(true);
        return json(entity->getUUIDString());
    });
    EXPECT_EQ(change("Camera", "add", helper), json({{"ok", false}}));
    EXPECT_EQ(change("Camera", "add", "no-such-entity"), json({{"ok", false}}));
    // Calls the bridge directly because setProperty is tied to the rig.
    const json written = await(bridge, [&](Completion done) {
        bridge.setNativePropertyForEntity(helper, "Entity", "tag", "\"Marker\"", std::move(done));
    });
    EXPECT_EQ(written, json({{"ok", true}})) << "an editor-only entity's fields can be written";
}

// A setter that fails leaves nothing behind: no step, no dirty mark, and the next write is its own step.
TEST_F(NativeBridgeTest, FailingSetterCancelsItsTransaction)
{
    ASSERT_EQ(change("WaterBody", "add"), json({{"ok", true}}));
    const size_t before = undoSteps();
    // Marks the scene as saved first, so that a dirty flag seen below could come from nothing but
    // the failing write.
    bridge.performSync([] { Engine::getInstance().markEditorSceneSaved(); });
    const json reply = setProperty("WaterBody", "reflectionPath", "\"Textures/missing.hdr\"");
    // The setter's own message reaches the caller in place of the general one.
    EXPECT_EQ(reply, failure("Reflection texture could not be loaded"));
    EXPECT_EQ(undoSteps(), before);
    EXPECT_EQ(bridge.getEditorHistoryState()["dirty"], false);
    EXPECT_FALSE(bridge.performSyncBool([] { return Engine::getInstance().isEditorTransactionOpen(); }));

    // A transaction left open by the failure would swallow this write. The count going up by
    // exactly one, with this field's label, shows that it did not.
    EXPECT_EQ(setProperty("WaterBody", "roughness", "0.2"), json({{"ok", true}}));
    EXPECT_EQ(undoSteps(), before + 1);
    EXPECT_EQ(bridge.getEditorHistoryState()["undoLabel"], "Edit WaterBody.roughness");
}

TEST_F(NativeBridgeTest, NativePropertiesSection)
{
    // The section is read inside a synchronous block, since the call returns its result directly
    // and takes no completion.
    const json section = bridge.performSyncObject([&] { return bridge.getNativePropertiesForEntity(uuid); });
    EXPECT_EQ(section["addable"],
        json({"Camera", "CameraController", "VisibilityCell", "VisibilityPortal", "AudioAmbienceZone",
            "WaterBody", "RotationAnimation"}));
    // Transform is reported as a component of the entity but is not among the types that can be
    // added.
    EXPECT_EQ(section["components"],
        json({{{"type", "Transform"}, {"enabled", true}}, {{"type", "Camera"}, {"enabled", true}}}));
    const json& fields = section["fields"];
    ASSERT_GE(fields.size(), 5u);
    // The value is carried as JSON text, so a string keeps its quotes inside the string. The
    // minimum and maximum are present even for a text field.
    EXPECT_EQ(fields[0],
        json({{"component", "Entity"}, {"name", "tag"}, {"json", "\"Untagged\""}, {"minimum", -1000000.0},
            {"maximum", 1000000.0}}));
    // The row is searched for by name because its position is not fixed here; the flag makes a
    // missing row fail the test.
    bool viewport = false;
    for (const json& field : fields)
        if (field["name"] == "viewport") {
            viewport = true;
            EXPECT_EQ(field["json"], "[0.0,0.0,1.0,1.0]");
            EXPECT_EQ(field["maximum"], 1.0);
        }
    EXPECT_TRUE(viewport);

    // An unknown entity gives empty arrays, not null, and still lists the seven addable types,
    // which do not depend on the entity.
    const json missing
        = bridge.performSyncObject([&] { return bridge.getNativePropertiesForEntity("nobody"); });
    EXPECT_EQ(missing["fields"], json::array());
    EXPECT_EQ(missing["components"], json::array());
    EXPECT_EQ(missing["addable"].size(), 7u);
}

} // namespace
