/*
 * Drives inspector reads through the bridge and checks the JSON that comes back. Entities are
 * built on the engine queue, a section is requested by UUID text and section name, and the reply
 * is collected only once the main queue is pumped, so each read needs an engine-queue barrier
 * first and a pump after it. Two tests at the top need no scene: they check how a clip index is
 * parsed out of a section name and how a reply replaces a value it cannot use. The later ones
 * cover missing components, unknown entities, destroyed scenes and the authoring of spatial tasks,
 * which uses the same two-queue delivery.
 */
#include "BridgeFixture.h"

#include "Bridge/InspectorSections.h"
#include "Bridge/MaterialBinding.h"
#include "Host/MainQueue.h"
#include "Rendering/Materials/Material.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Solvarin;

namespace {

// Fixture for tests that wait on main-queue completions; it adds the read and entity helpers to
// the editing fixture.
class InspectorReadTest : public BridgeEditingTest {
protected:
    void TearDown() override
    {
        // Completions capture a test's locals by reference. Any left in the queue by a test that
        // stopped early must be dropped here, or a later pump would call them with dead
        // references.
        MainQueue::discardPending();
        BridgeEditingTest::TearDown();
    }

    /// One read delivered: the engine queue is drained, the completion must not have run before the main
    /// queue is pumped, and runs exactly once when it is.
    nlohmann::json read(const std::string& uuid, const std::string& section)
    {
        // The completion writes to both locals by reference, so the pump has to happen before this
        // helper returns.
        int calls = 0;
        nlohmann::json answer;
        bridge.readInspectorForEntity(uuid, section, [&](nlohmann::json reply) {
            ++calls;
            answer = std::move(reply);
        });
        // An empty synchronous block works as a barrier: when it returns, the read queued before
        // it has finished and its completion is waiting on the main queue.
        bridge.performSync([] {});
        EXPECT_EQ(calls, 0) << section;
        MainQueue::pump();
        EXPECT_EQ(calls, 1) << section;
        return answer;
    }

    // Creates an entity in the fixture's scene and returns its UUID text, the form in which bridge
    // calls name entities. The optional furnish step runs in the same engine-queue block, so no
    // read can see the entity half built. It is a plain function pointer, so a lambda passed here
    // cannot capture anything.
    std::string entity(const std::string& name, void (*furnish)(Entity&) = nullptr)
    {
        std::string uuid;
        bridge.performSync([&] {
            Entity* made = SceneCommands::createEmpty(scene(), name);
            if (furnish)
                furnish(*made);
            uuid = made->getUUIDString();
        });
        return uuid;
    }
};

// Pins the parsing rule: the text after the last colon is read as a leading integer, and anything
// unreadable gives 0.
TEST(InspectorSections, AnimationEventsClipIndexReadsTheLastPieceAsAnInteger)
{
    // Blanks and tabs before the number are skipped, a sign is accepted and trailing text ends the
    // number, so "+4z" gives 4. With two colons the last piece counts, so "a:7" gives 7. Values
    // out of range saturate: 2147483648 is one past the 32-bit maximum and stays at that maximum
    // instead of wrapping to a negative index.
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"animationEvents:", 0},
        {"animationEvents:x", 0},
        {"animationEvents:3", 3},
        {"animationEvents: \t-2", -2},
        {"animationEvents:+4z", 4},
        {"animationEvents:a:7", 7},
        {"animationEvents:2147483647", INT32_MAX},
        {"animationEvents:2147483648", INT32_MAX},
        {"animationEvents:-99999999999", INT32_MIN},
    };
    for (const auto& [section, clip] : cases) {
        SCOPED_TRACE(section);
        EXPECT_EQ(animationEventsClipIndex(section), clip);
    }
}

// A reply must stay deliverable whatever one getter does. Each key is set through its own
// callable, and a bad result is replaced by that key's default: an empty object unless Array or
// Zero is asked for. The other keys are not affected.
TEST(InspectorSections, AKeyWhoseGetterFailsHoldsItsDefault)
{
    nlohmann::json answer = nlohmann::json::object();
    InspectorReply reply(answer);
    using Default = InspectorReply::Default;
    reply.set("thrown", []() -> nlohmann::json { throw std::runtime_error("getter failed"); });
    // The byte C3 opens a two-byte UTF-8 sequence that is cut off here, so the string cannot be
    // written as JSON text. The "kept" case below has the complete sequence C3 A9 and passes
    // unchanged.
    reply.set("notUtf8", [] { return nlohmann::json {{"name", "caf\xc3"}}; });
    // Object keys are held to the same rule as string values.
    reply.set("keyNotUtf8", [] { return nlohmann::json {{"\xff", 1}}; });
    // One infinite element discards the whole array, including the valid 1.0 beside it.
    reply.set("notFinite", [] { return nlohmann::json::array({1.0, std::numeric_limits<double>::infinity()}); },
        Default::Array);
    // The result is valid JSON but an array where the default is an object, so the kind of the
    // default also decides what is accepted.
    reply.set("wrongKind", [] { return nlohmann::json::array(); });
    reply.set("nothing", [] { return nlohmann::json(); }, Default::Array);
    // Text is not converted to a number: "2" becomes 0, while the numeric 2 in the next case is
    // kept.
    reply.set("text", [] { return nlohmann::json("2"); }, Default::Zero);
    reply.set("number", [] { return nlohmann::json(2u); }, Default::Zero);
    reply.set("kept", [] { return nlohmann::json {{"a", {"caf\xc3\xa9", 0.5}}}; });
    // Comparing the whole object also catches a key that was dropped or added.
    EXPECT_EQ(answer,
        nlohmann::json::parse(R"({"thrown": {}, "notUtf8": {}, "keyNotUtf8": {}, "notFinite": [], "wrongKind": {},
            "nothing": [], "text": 0, "number": 2, "kept": {"a": ["caf\u00e9", 0.5]}})"));
}

// Section names must match exactly. Wrong case, a trailing space, "animationEvents" without its
// colon and a missing plural all miss, yet the completion still gets a reply.
TEST_F(InspectorReadTest, SectionsOutsideTheTableAnswerOnlyTheStamp)
{
    for (const char* section : {"Unknown", "Physics", "physics ", "animationEvents", "", "nativeProperty"}) {
        SCOPED_TRACE(section);
        const nlohmann::json answer = read("no such entity", section);
        // The two keys are the stamp: the UUID echoed as it was given, although no entity has it,
        // and the read time as a floating-point number.
        EXPECT_EQ(answer.size(), 2u);
        EXPECT_EQ(answer["entityUUID"], "no such entity");
        EXPECT_TRUE(answer["readMs"].is_number_float());
    }
}

// The sections whose getters live in other bridge files answer through the read: physics gathers the
// component getters, the native-properties keys stand at the top level.
TEST_F(InspectorReadTest, PhysicsAndNativePropertiesReachTheirGetters)
{
    const std::string uuid = entity("Rig", [](Entity& made) {
        made.addComponent<Rigidbody>()->setMass(12.0f);
        made.addComponent<Camera>();
    });
    const nlohmann::json physics = read(uuid, "physics");
    EXPECT_FLOAT_EQ(physics["rigidbody"].value("mass", 0.0f), 12.0f);
    // The entity has no collider, but the key is still there with an empty value.
    EXPECT_TRUE(physics["collider"].empty());

    const nlohmann::json native = read(uuid, "nativeProperties");
    // Asserted rather than expected, because the searches below iterate over the value as an
    // array.
    ASSERT_TRUE(native["fields"].is_array());
    EXPECT_TRUE(std::any_of(native["fields"].begin(), native["fields"].end(),
        [](const nlohmann::json& field) { return field.value("component", "") == "Camera"; }));
    EXPECT_TRUE(std::any_of(native["components"].begin(), native["components"].end(),
        [](const nlohmann::json& component) { return component.value("type", "") == "Camera"; }));
    EXPECT_EQ(native["addable"].size(), 7u);
}

// Callers can rely on a section's keys being present. The same key set is expected for an entity
// without the components and for a UUID that names nothing.
TEST_F(InspectorReadTest, SectionsKeepTheirKeysForEntitiesWithoutTheComponents)
{
    const std::string plain = entity("Plain");
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"physics", {"rigidbody", "collider", "health", "character", "firstPerson", "thirdPerson", "enemy", "bone"}},
        {"interaction", {"door", "inventory", "controller"}},
        {"material", {"material", "renderer"}},
        {"skeleton", {"info", "ik"}},
        {"animationEvents:3", {"events", "fired"}},
        {"audio", {"info", "events"}},
        {"projectShader", {}},
    };
    for (const std::string& uuid : {plain, std::string("no such entity")}) {
        for (const auto& [section, keys] : cases) {
            SCOPED_TRACE(section + " of " + uuid);
            nlohmann::json answer = read(uuid, section);
            EXPECT_EQ(answer["entityUUID"], uuid);
            // With the stamp removed, what remains is exactly what the section itself contributed;
            // for "projectShader" that is nothing.
            answer.erase("entityUUID");
            answer.erase("readMs");
            std::vector<std::string> present;
            for (const auto& [key, value] : answer.items()) {
                present.push_back(key);
                // In this JSON library empty() holds for null, an empty object and an empty array,
                // but not for numbers or strings, so this one check covers the different empty
                // forms.
                EXPECT_TRUE(value.empty()) << key << ": " << value.dump();
            }
            // JSON objects iterate in key order, so the expected names must be sorted before the
            // two lists can be compared.
            std::vector<std::string> expected = keys;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(present, expected);
        }
    }
    // The loop above would also accept null or an object for "events"; this line fixes its kind as
    // an array, even when the clip index is not a number.
    EXPECT_TRUE(read(plain, "animationEvents:x")["events"].is_array());
}

TEST_F(InspectorReadTest, CompletionRunsOnceOnTheMainQueueAlsoWhenIssuedOnTheEngineQueue)
{
    const std::thread::id mainThread = std::this_thread::get_id();
    // Recording thread ids in a vector checks two things at once: how often the completion ran and
    // on which thread.
    std::vector<std::thread::id> ranOn;
    bool ranInside = false;
    bridge.performSync([&] {
        bridge.readInspectorForEntity("", "viewportSettings", [&](nlohmann::json) {
            ranOn.push_back(std::this_thread::get_id());
        });
        // The read itself ran inline, on this queue; its completion waits for the main queue.
        ranInside = !ranOn.empty();
    });
    EXPECT_FALSE(ranInside);
    // The completion was queued exactly once. The first pump reports one call and the second
    // reports none, so nothing was queued twice.
    EXPECT_EQ(MainQueue::pendingCount(), 1u);
    EXPECT_EQ(MainQueue::pump(), 1u);
    EXPECT_EQ(MainQueue::pump(), 0u);
    EXPECT_EQ(ranOn, std::vector<std::thread::id> {mainThread});
}

// The flags dictionary has the same 19 keys for every known entity tested here and is an empty
// object otherwise, so a caller can tell "no such entity" from "all flags false".
TEST_F(InspectorReadTest, FlagsAnswerNineteenKeysForAKnownEntityOnly)
{
    const std::string crate = entity("Crate", [](Entity& e) { e.addComponent<SkinnedMeshRenderer>(); });
    const nlohmann::json flags = bridge.getInspectorSnapshotForEntity(crate);
    EXPECT_EQ(flags.size(), 19u);
    // Each value is compared with a boolean: true for "animation", which the skinned renderer
    // turns on, and false for the other 18. A number 0 in place of false would not compare equal.
    for (const auto& [key, value] : flags.items())
        EXPECT_EQ(value, key == "animation") << key;
    EXPECT_EQ(read(crate, "flags")["info"], flags);

    for (const std::string uuid : {"", "no such entity"}) {
        EXPECT_EQ(bridge.getInspectorSnapshotForEntity(uuid), nlohmann::json::object());
        EXPECT_EQ(read(uuid, "flags")["info"], nlohmann::json::object());
    }
    // The UUID was valid a moment ago; once its scene is gone it is treated like an unknown one.
    bridge.performSync([] { SceneManager::getInstance().destroyAllScenes(); });
    EXPECT_EQ(bridge.getInspectorSnapshotForEntity(crate), nlohmann::json::object());
}

TEST_F(InspectorReadTest, MaterialSlotsListTheFirstRendererAndDropAnUnreadableName)
{
    std::string cube;
    const auto named = std::make_shared<Material>("Bricks");
    bridge.performSync([&] {
        Entity* made = SceneCommands::createCube(scene(), "Cube");
        made->getComponent<MeshRenderer>()->setMaterial(0, named);
        // A null slot keeps its place in the list and is shown as "Empty", so list positions still
        // match the renderer's slot indices.
        made->getComponent<MeshRenderer>()->setMaterial(1, nullptr);
        cube = made->getUUIDString();
    });
    nlohmann::json answer = read(cube, "materialSlots");
    EXPECT_EQ(answer["slots"], nlohmann::json::parse(R"([{"index": 0, "name": "Bricks"}, {"index": 1, "name": "Empty"}])"));
    EXPECT_EQ(answer["selected"], 0);
    // The selection is changed by a free function that works on the engine queue, hence the
    // synchronous wrapper. Later reads report the stored choice.
    ASSERT_TRUE(bridge.performSyncBool([&] { return SelectMaterialSlotForEntityUUID(cube, 1); }));
    EXPECT_EQ(read(cube, "materialSlots")["selected"], 1);

    // The byte FF cannot occur in UTF-8. The slot shares this material object, so the rename
    // reaches the renderer, and the bad name empties the whole list, including the valid "Empty"
    // entry.
    bridge.performSync([&] { named->name = "Bad \xff name"; });
    EXPECT_EQ(read(cube, "materialSlots")["slots"], nlohmann::json::array());
    answer = read(entity("Plain"), "materialSlots");
    EXPECT_EQ(answer["slots"], nlohmann::json::array());
    EXPECT_EQ(answer["selected"], 0);
}

TEST_F(InspectorReadTest, SceneSectionsAndTheAnimationCatalog)
{
    // Four entities are made and only this one belongs in the catalog: the next two have a skinned
    // renderer but are editor-only or transient, and the last has no skinned renderer.
    const std::string rig = entity("Rig", [](Entity& e) { e.addComponent<SkinnedMeshRenderer>(); });
    entity("Editor rig", [](Entity& e) {
        e.addComponent<SkinnedMeshRenderer>();
        e.setEditorOnly(true);
    });
    entity("Spawned rig", [](Entity& e) {
        e.addComponent<SkinnedMeshRenderer>();
        e.setTransient(true);
    });
    entity("Plain");
    // The catalog covers the whole scene, so the UUID argument has no effect on it. Exact equality
    // proves that the other three entities are left out.
    EXPECT_EQ(read("ignored", "animationCatalog")["rigs"],
        nlohmann::json::array({{{"uuid", rig}, {"name", "Rig"}}}));
    // The section must agree with the synchronous getter, so both routes show the same settings.
    EXPECT_EQ(read("", "sceneLighting")["info"], bridge.getSceneSettings().value("staticLighting", nlohmann::json()));
    EXPECT_EQ(read("", "environment")["info"], bridge.getEnvironmentSettings());
    const nlohmann::json catalogue = read("", "spatialTaskCatalog")["info"];
    EXPECT_EQ(catalogue["markers"].size(), 2u);
    EXPECT_EQ(catalogue["scene_name"], "Test");
    // The catalogue's revision is the editor's mutation serial. A task request sends it back,
    // which is how an edit made in between gets noticed.
    EXPECT_EQ(catalogue["revision"], bridge.getEditorHistoryState()["mutationSerial"]);

    bridge.performSync([] { SceneManager::getInstance().destroyAllScenes(); });
    // Without a scene each section keeps a usable shape: an empty list, a refusal with its reason,
    // or an empty object.
    EXPECT_EQ(read("", "animationCatalog")["rigs"], nlohmann::json::array());
    EXPECT_EQ(read("", "spatialTaskCatalog")["info"], nlohmann::json::parse(R"({"ok": false, "errors": [{"entity":
        "World", "reasons": ["Open a scene and stop Play before creating a task."]}]})"));
    EXPECT_EQ(read("", "sceneLighting")["info"], nlohmann::json::object());
}

/// The authored task through the bridge: checked against the open scene and its editor revision.
TEST_F(InspectorReadTest, AuthoringAnswersOnTheMainQueueAndNoticesAnEditedWorld)
{
    const std::string crate = entity("Crate", [](Entity& e) {
        e.addComponent<PhysicsCollider>();
        e.addComponent<Rigidbody>();
    });
    const std::string marker = entity("Marker");
    // Same delivery contract as the read helper: nothing before the pump, exactly one call after
    // it.
    const auto author = [&](const std::string& text) {
        int calls = 0;
        nlohmann::json answer;
        bridge.authorSpatialTask(text, [&](nlohmann::json reply) {
            ++calls;
            answer = std::move(reply);
        });
        bridge.performSync([] {});
        EXPECT_EQ(calls, 0);
        MainQueue::pump();
        EXPECT_EQ(calls, 1);
        return answer;
    };
    const nlohmann::json catalogue = read("", "spatialTaskCatalog")["info"];
    // The scene UUID and revision are copied from the catalogue, which ties the request to the
    // world as it was listed.
    nlohmann::json request = {{"scene_uuid", catalogue["scene_uuid"]}, {"revision", catalogue["revision"]},
        {"agent", crate}, {"marker", marker}, {"radius", 0.5}, {"steps", 600}, {"avoid", nlohmann::json::array()}};
    const nlohmann::json task = author(request.dump());
    ASSERT_EQ(task["ok"], true) << task.dump();
    // The authored task and the exported spec carry separate version numbers, 3 here and 1 in the
    // export below.
    EXPECT_EQ(task["spec"]["version"], 3);
    EXPECT_EQ(task["spec"]["source"]["revision"], catalogue["revision"]);
    const nlohmann::json export_ = read(crate, "spatialExport")["info"];
    EXPECT_EQ(export_["ok"], true);
    EXPECT_EQ(export_["spec"]["version"], 1);

    // The extra brace level makes "errors" an array holding one object, and "reasons" an array
    // holding one string.
    const nlohmann::json taskError = {{"ok", false}, {"errors", {{{"entity", "Task"},
        {"reasons", {"Task needs an agent, goal marker, goal radius, tick limit and avoid list."}}}}}};
    // Broken JSON and valid JSON that is not an object give the same answer, so no parser message
    // reaches the caller.
    EXPECT_EQ(author("[1, 2"), taskError);
    EXPECT_EQ(author("\"text\""), taskError);
    // 16,384 UTF-16 units are read; one more is not (a four-byte character counts twice).
    nlohmann::json padded = request;
    padded["pad"] = "";
    // The pad key is added empty first so that its name and quotes are already counted; room is
    // then the number of units left for its content.
    const size_t room = 16384 - padded.dump().size();
    // The last character takes four bytes but two units, so room - 2 letters plus it fill the
    // limit exactly. The text is then 16,386 bytes long and still accepted, so the limit is not
    // counted in bytes. One more letter below makes it 16,385 units and it is refused.
    padded["pad"] = std::string(room - 2, 'x') + "\xF0\x9F\x99\x82";
    EXPECT_EQ(author(padded.dump())["ok"], true);
    padded["pad"] = std::string(room - 1, 'x') + "\xF0\x9F\x99\x82";
    EXPECT_EQ(author(padded.dump()), taskError);

    // Renaming the marker is an edit, so the revision held in the request is now stale, although
    // its entities still exist.
    ASSERT_TRUE(bridge.setEntityName(marker, std::string("Goal")));
    EXPECT_EQ(author(request.dump()), nlohmann::json::parse(R"({"ok": false, "errors": [{"entity": "World",
        "reasons": ["World changed. Refresh the entity list and review your choices."]}]})"));
    // Without these two keys the request is not tied to an earlier listing, so it is accepted in
    // the edited world.
    request.erase("revision");
    request.erase("scene_uuid");
    EXPECT_EQ(author(request.dump())["ok"], true);
    // A position without a JSON text: neither answer crosses, so nothing can be installed from it.
    entity("Wreck", [](Entity& e) {
        e.addComponent<PhysicsCollider>();
        e.getTransform()->setLocalPosition({std::numeric_limits<float>::quiet_NaN(), 0, 0});
    });
    // The wreck is neither the agent nor the marker, yet its NaN position is enough to empty both
    // answers.
    EXPECT_EQ(author(request.dump()), nlohmann::json::object());
    EXPECT_EQ(read(crate, "spatialExport")["info"], nlohmann::json::object());

    bridge.performSync([] { SceneManager::getInstance().destroyAllScenes(); });
    const nlohmann::json noWorld = nlohmann::json::parse(R"({"ok": false, "errors": [{"entity": "World",
        "reasons": ["Open a scene and stop Play before creating a task."]}]})");
    // The text is not valid JSON either, but the answer names the world: the scene is checked
    // before the text is judged.
    EXPECT_EQ(author("not json"), noWorld);
    // The export lists its errors as plain strings, unlike the entity and reasons objects used for
    // authoring.
    EXPECT_EQ(read(crate, "spatialExport")["info"], nlohmann::json::parse(R"({"ok": false, "errors": ["No active world"]})"));
}

} // namespace
