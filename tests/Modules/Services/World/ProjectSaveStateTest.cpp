/*
 * Checks capturing a scene's play state as JSON text and applying that text to an inactive scene
 * loaded afresh. A fixture publishes two component types, builds scenes with fixed ids, and
 * composes checkpoint documents by hand so that a test can damage one value at a time. Decoding a
 * record reaches a free setter function, which goes back to the running fixture through a
 * file-level pointer; a test steers that setter to refuse, throw or change the scene. The cases
 * cover the exact text, the limits, the error messages, and what remains in the scene after a
 * failure.
 */
#include "Modules/Services/World/ProjectSaveState.h"

#include "Modules/Services/World/SaveArchive.h"
#include "Scene/Entity.h"
#include "Scene/Transform.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Scene/Scene.h"
#include "Serialization/SceneSerializer.h"
#include "Support/ErrorOf.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

using nlohmann::json;
using namespace Solvarin;

// Declared ahead because the pointer below needs the name before the class body exists.
class ProjectSaveStateTest;

namespace {

// The same ids appear as hex text in the records below, so kDoorId is "00000000000000a1" there, or
// "a1" in short form.
constexpr uint64_t kDoorId = 0xa1, kLampId = 0xb2, kPlainId = 0xc3;

// The field callbacks are plain functions without a user argument, so this is how writeOpen finds
// the running test. SetUp sets it and TearDown clears it; writeOpen dereferences it unchecked and
// must not run outside that span.
ProjectSaveStateTest* s_fixture = nullptr;

// The door's module instance: its runtime field.
struct DoorInstance {
    bool open = false;
};

// SetUp takes the addresses of both callbacks, so they are declared here; the bodies follow the
// class because writeOpen uses its members.
int readOpen(const void* instance, SVValue* value);
int writeOpen(void* instance, const SVValue* value);

} // namespace

// Two module component types published in-process: a door that keeps its
// entity's transform and an "open" runtime field, and a lamp that keeps neither.
class ProjectSaveStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_fixture = this;
        auto door = std::make_shared<GameComponentType>();
        door->typeId = "test.Door";
        door->name = "Door";
        // Records carrying version 2 decode directly; ComponentDecodingFailuresAndSideEffects
        // sends version 3 to get a refusal.
        door->version = 2;
        // Makes capture write the entity's transform and apply read it back. The lamp leaves this
        // unset, and its captured record has no transform.
        door->saveTransform = true;
        // Captureless lambdas convert to the plain function pointers the descriptor holds. The new
        // here must stay paired with the delete of the same type in destroy, since the instance
        // travels as void*.
        door->descriptor.create = [](const void*, uint64_t) -> void* { return new DoorInstance; };
        door->descriptor.destroy = [](void* instance) { delete static_cast<DoorInstance*>(instance); };
        GameComponentType::Field open;
        open.id = open.name = "open";
        open.kind = SV_KIND_BOOL;
        // The runtime flag marks the value as play state, and the two callbacks at the end are how
        // it is read for capture and written on apply.
        open.descriptor = {sizeof(SVFieldDescriptor), SV_KIND_BOOL, SV_FIELD_RUNTIME, 0, "open", "open",
            &readOpen, &writeOpen};
        door->fields = {open};
        auto lamp = std::make_shared<GameComponentType>();
        lamp->typeId = "test.Lamp";
        lamp->name = "Lamp";
        // The lamp gets an instance too but declares no field, so its captured "fields" object
        // stays empty.
        lamp->descriptor.create = [](const void*, uint64_t) -> void* { return new DoorInstance; };
        lamp->descriptor.destroy = [](void* instance) { delete static_cast<DoorInstance*>(instance); };
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with half of
        // the types published.
        ASSERT_TRUE(GameModules::registerComponentType(door));
        ASSERT_TRUE(GameModules::registerComponentType(lamp));
        m_door = door;
        m_lamp = lamp;
    }
    void TearDown() override
    {
        // The registry is reached through static calls and outlives the fixture, so the ids are
        // released for the next test's SetUp to publish again.
        GameModules::unregisterComponentType("test.Door");
        GameModules::unregisterComponentType("test.Lamp");
        s_fixture = nullptr;
    }

    // Reaches into the module instance directly, bypassing readOpen and writeOpen. The cast is
    // unchecked: the component must have a live instance, and that instance must be a
    // DoorInstance.
    static bool& open(GameComponent* door)
    {
        return static_cast<DoorInstance*>(door->moduleInstance())->open;
    }

    // The id is given by the caller so that records and tombstones can name the entity. The scene
    // owns the result; the pointer is for further set-up.
    Entity* add(Scene& scene, uint64_t id, const std::string& name, bool door, bool lamp)
    {
        Entity* e = scene.createEntityWithUUID(UUID(id), name);
        if (door)
            e->attachComponent(std::make_unique<GameComponent>(m_door));
        if (lamp)
            e->attachComponent(std::make_unique<GameComponent>(m_lamp));
        return e;
    }

    // An inactive candidate with the door, lamp and plain entities.
    void fillCandidate(Scene& scene)
    {
        // Apply refuses an active scene, so without this line the tests would meet that error
        // instead of the one they look for.
        scene.setActive(false);
        add(scene, kDoorId, "Door", true, false);
        add(scene, kLampId, "Lamp", false, true);
        add(scene, kPlainId, "Plain", false, false);
    }

    // Both values differ from what fillCandidate sets up: the entity starts active with its door
    // closed, and the record says inactive and open. An applied record is therefore visible. A
    // null transform leaves the key out altogether.
    static json doorRecord(const json& transform)
    {
        // A braced list of string-led pairs becomes a JSON object, so the components need the
        // explicit json::array to stay a list holding one object.
        json record = {{"uuid", "00000000000000a1"}, {"active", false},
            {"components",
                json::array({{{"type", "test.Door"}, {"version", 2}, {"fields", {{"open", true}}}}})}};
        if (!transform.is_null())
            record["transform"] = transform;
        return record;
    }

    // Takes arbitrary JSON rather than vectors, which lets a test pass a wrong length, type or
    // range in one part and keep the others valid.
    static json transformRecord(json position, json rotation, json scale)
    {
        return {{"position", std::move(position)}, {"rotation", std::move(rotation)},
            {"scale", std::move(scale)}};
    }

    // Wraps the parts in the version 1 envelope and returns text, because apply takes text.
    // Neither part is checked here, so malformed entries go through as given.
    static std::string document(json entities, json destroyed = json::array())
    {
        return json {{"version", 1}, {"entities", std::move(entities)}, {"destroyed", std::move(destroyed)}}
            .dump();
    }

public:
    // Public because writeOpen is a free function. False makes the setter return 0, which apply
    // reports as a decoding failure.
    bool decodeResult = true;
    // Runs at the start of writeOpen, before the value is stored. A test that sets it has to clear
    // it before anything it captures by reference goes out of scope.
    std::function<void()> onDecode;

protected:
    // Kept so that add can build components from the very types published in SetUp.
    std::shared_ptr<const GameComponentType> m_door, m_lamp;
};

namespace {

int readOpen(const void* instance, SVValue* value)
{
    // The boolean travels as 0 or 1 in the integer member, and writeOpen reads it from there. The
    // return value 1 reports success.
    value->kind = SV_KIND_BOOL;
    value->integer = static_cast<const DoorInstance*>(instance)->open ? 1 : 0;
    return 1;
}

// The record's decoder: the test may make it refuse, throw or act on the scene.
int writeOpen(void* instance, const SVValue* value)
{
    // The hook comes before both the refusal and the store, so when it throws the instance keeps
    // its old value.
    if (s_fixture->onDecode)
        s_fixture->onDecode();
    if (!s_fixture->decodeResult)
        return 0;
    // Any non-zero integer counts as open.
    static_cast<DoorInstance*>(instance)->open = value->integer != 0;
    return 1;
}

} // namespace

// Compares the whole text, so a change in key order, spacing or number format shows up. Keys come
// out sorted because nlohmann's default object is an ordered map, which puts "destroyed" first and
// "version" last.
TEST_F(ProjectSaveStateTest, CaptureWritesTheExactCompactDocument)
{
    Scene scene("Level");
    Entity* door = add(scene, kDoorId, "Door", true, false);
    // 0.1f has no exact binary form; widened to double it prints as 0.10000000149011612, while 2.0
    // and -3.0 stay short.
    door->getTransform()->setLocalPosition({0.1f, 2.0f, -3.0f});
    door->setActive(false);
    open(static_cast<GameComponent*>(door->getComponentByTypeName("Door"))) = true;
    add(scene, kLampId, "Lamp", false, true);
    add(scene, kPlainId, "Plain", false, false);
    // Editor-only and transient entities carry a door here, yet neither may appear in the text.
    add(scene, 0xe4, "Gizmo", true, false)->setEditorOnly(true);
    add(scene, 0xf5, "Spark", true, false)->setTransient(true);
    // The id belongs to no entity in this scene; the tombstone is written all the same, padded to
    // 16 hex digits.
    scene.restoreDestroyedAuthoredEntity(UUID(0x99));

    EXPECT_EQ(ProjectSaveState::capture(&scene),
        R"({"destroyed":["0000000000000099"],"entities":[)"
        R"({"active":false,"components":[{"enabled":true,"fields":{"open":true},"saveTransform":true,"type":"test.Door","version":2}],)"
        R"("transform":{"position":[0.10000000149011612,2.0,-3.0],"rotation":[0.0,0.0,0.0,1.0],"scale":[1.0,1.0,1.0]},"uuid":"00000000000000a1"},)"
        R"({"active":true,"components":[{"enabled":true,"fields":{},"saveTransform":false,"type":"test.Lamp","version":1}],"uuid":"00000000000000b2"},)"
        R"({"active":true,"components":[],"uuid":"00000000000000c3"}],"version":1})");

    // With nothing but excluded entities, both lists must still be present as empty arrays, since
    // apply rejects a document that lacks one.
    Scene empty("Empty");
    add(empty, 0xe4, "Gizmo", false, false)->setEditorOnly(true);
    add(empty, 0xf5, "Spark", true, false)->setTransient(true);
    EXPECT_EQ(ProjectSaveState::capture(&empty), R"({"destroyed":[],"entities":[],"version":1})");
}

TEST_F(ProjectSaveStateTest, CaptureRefusesUnstableWorldsAndEnforcesLimits)
{
    EXPECT_EQ(errorOf([] { ProjectSaveState::capture(nullptr); }),
        "Checkpoint capture requires a stable world");
    Scene scene("Level");
    // An iteration in progress counts as unstable. It has to be ended again below, or the later
    // captures would fail with this message.
    scene.beginIteration();
    EXPECT_EQ(errorOf([&] { ProjectSaveState::capture(&scene); }),
        "Checkpoint capture requires a stable world");
    scene.endIteration();

    // The text limit is inclusive: pad one component until the text is exactly 16 MiB.
    Entity* e = scene.createEntityWithUUID(UUID(0x1), "Pad");
    // "test.Pad" is not among the published types, and its record's field still reaches the
    // captured text, which gives a string of free length to pad with.
    auto* pad = static_cast<GameComponent*>(
        e->attachComponent(GameComponent::fromRecord({{"type", "test.Pad"}, {"fields", {{"p", ""}}}})));
    // Measured while the string is empty. Each 'x' adds one byte without escaping, so base plus
    // (kMaxTextBytes - base) lands exactly on the limit.
    const size_t base = ProjectSaveState::capture(&scene).size();
    const auto padTo = [&](size_t length) { pad->apply({{"fields", {{"p", std::string(length, 'x')}}}}); };
    padTo(ProjectSaveState::kMaxTextBytes - base);
    EXPECT_EQ(ProjectSaveState::capture(&scene).size(), ProjectSaveState::kMaxTextBytes);
    padTo(ProjectSaveState::kMaxTextBytes - base + 1);
    EXPECT_EQ(errorOf([&] { ProjectSaveState::capture(&scene); }), "Checkpoint state exceeds limit");
    // Shrinks the text again, so that the entity count below is tested without the byte limit
    // getting in first.
    padTo(0);

    // Fills the tombstones to exactly kMaxRecords. Capture still succeeds with the pad entity
    // present, so one entity does not count against the tombstones.
    for (uint64_t id = 1; id <= ProjectSaveState::kMaxRecords; ++id)
        scene.restoreDestroyedAuthoredEntity(UUID(0x100000 + id));
    EXPECT_NO_THROW(ProjectSaveState::capture(&scene));
    // 0x42 lies below the range used in the loop, so it is a new id and takes the count one over.
    scene.restoreDestroyedAuthoredEntity(UUID(0x42));
    EXPECT_EQ(errorOf([&] { ProjectSaveState::capture(&scene); }), "Too many checkpoint entities");
}

// JSON has no infinity and nlohmann would write null in its place, so capture must refuse. The
// path counts from zero: first entity, second coordinate.
TEST_F(ProjectSaveStateTest, CaptureRefusesANonFiniteTransformNamingItsPath)
{
    Scene scene("Level");
    Entity* door = add(scene, kDoorId, "Door", true, false);
    door->getTransform()->setLocalPosition({0.0f, std::numeric_limits<float>::infinity(), 0.0f});
    EXPECT_EQ(errorOf([&] { ProjectSaveState::capture(&scene); }),
        "Checkpoint state not saved: the number at \"entities[0].transform.position[1]\" is not finite");
}

// Play changes a scene, the checkpoint travels through a save file, and a fresh
// candidate loaded from the authored document ends up in the played state.
TEST_F(ProjectSaveStateTest, RoundTripThroughTheSaveArchiveRestoresAFreshCandidate)
{
    Scene played("Level");
    Entity* door = add(played, kDoorId, "Door", true, false);
    add(played, kLampId, "Lamp", false, true);
    add(played, kPlainId, "Plain", false, false);
    // Taken before play changes anything; it stands for the level as authored, from which the
    // candidate is loaded later.
    const std::string authored = SceneSerializer::SerializeScene(&played);
    ASSERT_FALSE(authored.empty());

    played.OnStart();
    door->getTransform()->setLocalPosition({4.0f, 5.0f, 6.0f});
    door->getTransform()->setLocalScale({2.0f, 2.0f, 2.0f});
    // A quarter turn about y. The components are rounded, so the restored value is compared with a
    // tolerance further down.
    door->getTransform()->setLocalRotation({0.0f, 0.7071068f, 0.0f, 0.7071068f});
    open(static_cast<GameComponent*>(door->getComponentByTypeName("Door"))) = true;
    played.findEntity(UUID(kLampId))->getTransform()->setLocalPosition({9.0f, 9.0f, 9.0f});
    played.findEntity(UUID(kPlainId))->setActive(false);
    // The move to (9, 9, 9) is lost with the lamp. What must travel is the tombstone for its id.
    played.destroyEntity(UUID(kLampId));
    // A precondition for the rest: without a recorded tombstone, the lamp's absence after the
    // restore would prove nothing.
    ASSERT_EQ(played.getDestroyedAuthored().count(UUID(kLampId)), 1u);

    SaveArchive::Document saved;
    saved.identity = "demo.game";
    std::strcpy(saved.metadata.slot, "auto");
    std::strcpy(saved.metadata.scenePath, "Scenes/Level.sscene");
    saved.sceneState = ProjectSaveState::capture(&played);
    TempFolder folder;
    SaveArchive::write(folder.path(), saved);
    const std::string state = SaveArchive::read(folder.path(), "demo.game", "auto").sceneState;
    // The archive must return the state byte for byte, because apply parses this copy and not the
    // one from capture.
    ASSERT_EQ(state, saved.sceneState);

    Scene candidate("Restoring project checkpoint");
    // Set before loading, as the scene has to be inactive by the time apply sees it.
    candidate.setActive(false);
    ASSERT_TRUE(SceneSerializer::DeserializeScene(&candidate, authored));
    Entity* restored = candidate.findEntity(UUID(kDoorId));
    ASSERT_NE(restored, nullptr);
    auto* restoredDoor = dynamic_cast<GameComponent*>(restored->getComponentByTypeName("Door"));
    ASSERT_NE(restoredDoor, nullptr) << "the published type gives the loaded record a module instance";
    ASSERT_TRUE(restoredDoor->hasModuleInstance());

    ProjectSaveState::apply(&candidate, state);
    // Restoring must not start the scene; activation stays with the caller.
    EXPECT_FALSE(candidate.isActive());
    const Transform* t = restored->getTransform();
    EXPECT_EQ(t->getLocalPosition(), (Math::Vector3 {4.0f, 5.0f, 6.0f}));
    EXPECT_EQ(t->getLocalScale(), (Math::Vector3 {2.0f, 2.0f, 2.0f}));
    EXPECT_NEAR(t->getLocalRotation().y, 0.7071068f, 1e-6f);
    EXPECT_TRUE(open(restoredDoor));
    EXPECT_TRUE(restored->isActive());
    EXPECT_FALSE(candidate.findEntity(UUID(kPlainId))->isActive());
    EXPECT_EQ(candidate.findEntity(UUID(kLampId)), nullptr);
    EXPECT_EQ(candidate.getDestroyedAuthored().count(UUID(kLampId)), 1u);
    // Capturing the restored scene gives the identical text, so one comparison also covers the
    // parts not checked one by one above.
    EXPECT_EQ(ProjectSaveState::capture(&candidate), state);
}

// Each row breaks one rule and names the message expected for it. Later rows reuse valid building
// blocks, so the broken part is the sole reason for the refusal.
TEST_F(ProjectSaveStateTest, ApplyReportsEachBadInputWithItsMessage)
{
    // The fourth number is w, so this is the identity rotation.
    const json unit = json::array({0, 0, 0, 1});
    const json origin = json::array({0, 0, 0});
    const json ones = json::array({1, 1, 1});
    const auto withTransform = [&](json p, json r, json s) {
        return document(json::array({doorRecord(transformRecord(p, r, s))}));
    };
    const auto withUuid = [&](json uuid) {
        json record = doorRecord(nullptr);
        record["uuid"] = std::move(uuid);
        return document(json::array({record}));
    };
    // Uses the short id "b2" and no components. The record is valid alone and becomes an error
    // when repeated or paired with a tombstone of the same id.
    const json lampRecord = {{"uuid", "b2"}, {"active", true}, {"components", json::array()}};

    // Ids are compared by value: "a1" and "0xA1" collide. "00000000000000000" has 17 digits, one
    // too many. Version 1.9 is not cut down to 1, and a huge or textual version is refused as
    // well. A rotation needs four numbers and a length that is not nearly zero, so 1e-7 for w
    // counts as zero. The expected "parse_error" and "key 'scale' not found" come from nlohmann's
    // own exceptions.
    const std::pair<std::string, std::string> cases[] = {
        {"{", "parse_error"},
        {"[]", "Invalid checkpoint state"},
        {R"({"version":2,"entities":[],"destroyed":[]})", "Invalid checkpoint state"},
        {R"({"version":"1","entities":[],"destroyed":[]})", "Invalid checkpoint state"},
        {R"({"version":1e30,"entities":[],"destroyed":[]})", "Invalid checkpoint state"},
        {R"({"version":1.9,"entities":[],"destroyed":[]})", "Invalid checkpoint state"},
        {R"({"version":18446744073709551615,"entities":[],"destroyed":[]})", "Invalid checkpoint state"},
        {R"({"version":1,"entities":[]})", "Invalid checkpoint state"},
        {R"({"version":1,"entities":{},"destroyed":[]})", "Invalid checkpoint state"},
        {document(json::array(), json::array({"a1", "0xA1"})), "Duplicate checkpoint tombstone"},
        {document(json::array(), json::array({"0"})), "Invalid checkpoint entity UUID"},
        {document(json::array({lampRecord}), json::array({"b2"})), "Duplicate checkpoint entity"},
        {document(json::array({lampRecord, lampRecord})), "Duplicate checkpoint entity"},
        {document(json::array({json::array()})), "Invalid checkpoint entity"},
        {document(json::array({{{"uuid", "b2"}, {"active", 1}, {"components", json::array()}}})),
            "Invalid checkpoint entity"},
        {document(json::array({{{"uuid", "b2"}, {"active", true}}})), "Invalid checkpoint entity"},
        {withUuid(0xa1), "Invalid checkpoint entity UUID"},
        {withUuid("0x"), "Invalid checkpoint entity UUID"},
        {withUuid("00000000000000000"), "Invalid checkpoint entity UUID"},
        {withUuid("a1g"), "Invalid checkpoint entity UUID"},
        {document(json::array({{{"uuid", "b2"}, {"active", true}, {"components", json::object()}}})),
            "Invalid checkpoint components"},
        {document(json::array({{{"uuid", "77"}, {"active", true}, {"components", {{{"type", 5}}}}}})),
            "Invalid checkpoint components"},
        {withTransform(json::array({0, 0}), unit, ones), "Invalid checkpoint transform"},
        {withTransform(origin, unit, json::object()), "Invalid checkpoint transform"},
        {withTransform(json::array({"1", 0, 0}), unit, ones), "Invalid checkpoint transform number"},
        {withTransform(origin, unit, json::array({1, true, 1})), "Invalid checkpoint transform number"},
        {withTransform(json::array({1e16, 0, 0}), unit, ones), "Invalid checkpoint transform range"},
        {withTransform(origin, json::array({0, 0, 2000000, 1}), ones), "Invalid checkpoint rotation"},
        {withTransform(origin, json::array({0, 0, 1}), ones), "Invalid checkpoint rotation"},
        {withTransform(origin, json::array({0, 0, "1", 1}), ones), "Invalid checkpoint rotation"},
        {withTransform(origin, json::array({0, 0, 0, 0}), ones), "Zero checkpoint rotation"},
        {withTransform(origin, json::array({0, 0, 0, 1e-7}), ones), "Zero checkpoint rotation"},
        {document(json::array({doorRecord(json {{"position", origin}, {"rotation", unit}})})),
            "key 'scale' not found"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        // A failed apply can leave changes behind, so every row starts from a new scene.
        Scene candidate("Candidate");
        fillCandidate(candidate);
        const std::string error = errorOf([&] { ProjectSaveState::apply(&candidate, text); });
        // A substring search, because the JSON library puts its own prefix and position around the
        // words expected here.
        EXPECT_NE(error.find(message), std::string::npos) << error;
        // Messages raised by the checkpoint code contain "checkpoint" and must match in full; the
        // library's messages do not, and stop at the substring check.
        if (message.find("checkpoint") == std::string::npos)
            continue;
        EXPECT_EQ(error, message);
    }

    // Only tombstones and records under the limit are accepted.
    Scene candidate("Candidate");
    fillCandidate(candidate);
    // The list holds kMaxRecords + 1 nulls. None of them is a UUID, so getting the state message
    // rather than the UUID one shows that the count is checked first.
    const std::string tooMany
        = document(json::array(), json(std::vector<json>(ProjectSaveState::kMaxRecords + 1)));
    EXPECT_EQ(
        errorOf([&] { ProjectSaveState::apply(&candidate, tooMany); }), "Invalid checkpoint state");

    // An active scene, a null one and an iterating one are refused before the text is read.
    Scene active("Active");
    // The text "{" would raise a parse error if it were read, so the message proves that the scene
    // is checked earlier.
    EXPECT_EQ(errorOf([&] { ProjectSaveState::apply(&active, "{"); }),
        "Checkpoint restore requires an inactive candidate");
    EXPECT_EQ(errorOf([&] { ProjectSaveState::apply(nullptr, "{"); }),
        "Checkpoint restore requires an inactive candidate");
    // This scene is already inactive, which leaves the open iteration as the only reason to
    // refuse.
    candidate.beginIteration();
    EXPECT_EQ(errorOf([&] { ProjectSaveState::apply(&candidate, "{"); }),
        "Checkpoint restore requires an inactive candidate");
    candidate.endIteration();
}

TEST_F(ProjectSaveStateTest, TransformsFollowTheLoadedComponentsAndRotationsAreNormalised)
{
    Scene candidate("Candidate");
    fillCandidate(candidate);
    // A w of 2e-6 is small but above the point where a rotation counts as zero. Divided by its own
    // length it becomes exactly 1, giving the identity expected below.
    const json moved
        = transformRecord(json::array({1, 2, 3}), json::array({0, 0, 0, 2e-6}), json::array({1, 1, 1}));
    // The upper-case "0X" prefix is accepted too, and the record carries a transform that the lamp
    // type never asked for.
    json lamp = {{"uuid", "0XB2"}, {"active", false}, {"components", json::array()}, {"transform", moved}};
    // No entity has this id. Apply must pass over the record without an error, as a throw here
    // would fail the test.
    json unknown = {{"uuid", "ABCDEF0123"}, {"active", true}, {"components", json::array()}};
    json door = doorRecord(moved);
    door["uuid"] = "0xa1";
    ProjectSaveState::apply(&candidate, document(json::array({door, lamp, unknown})));

    const Transform* doorTransform = candidate.findEntity(UUID(kDoorId))->getTransform();
    EXPECT_EQ(doorTransform->getLocalPosition(), (Math::Vector3 {1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(doorTransform->getLocalRotation(), Math::Quaternion::Identity);
    EXPECT_FALSE(candidate.findEntity(UUID(kDoorId))->isActive());
    // The lamp asks for no transform, so the record's is ignored.
    Entity* lampEntity = candidate.findEntity(UUID(kLampId));
    EXPECT_EQ(lampEntity->getTransform()->getLocalPosition(), Math::Vector3::Zero);
    // The rest of the lamp's record still takes effect, although it lists no components.
    EXPECT_FALSE(lampEntity->isActive());
}

TEST_F(ProjectSaveStateTest, FailedRecordsKeepEarlierOnesAndSkipTombstones)
{
    Scene candidate("Candidate");
    fillCandidate(candidate);
    json plain = {{"uuid", "c3"}, {"active", false}, {"components", json::array()}};
    // The zero rotation makes the second record fail after the first has been applied.
    json door = doorRecord(
        transformRecord(json::array({0, 0, 0}), json::array({0, 0, 0, 0}), json::array({1, 1, 1})));
    const std::string text = document(json::array({plain, door}), json::array({"b2"}));
    EXPECT_EQ(errorOf([&] { ProjectSaveState::apply(&candidate, text); }), "Zero checkpoint rotation");
    // Nothing is rolled back: the first record's change stays, which leaves the candidate partly
    // restored after an error.
    EXPECT_FALSE(candidate.findEntity(UUID(kPlainId))->isActive());
    // Tombstones are handled after the records, so a failing record means that the lamp is neither
    // destroyed nor marked as destroyed.
    EXPECT_NE(candidate.findEntity(UUID(kLampId)), nullptr);
    EXPECT_TRUE(candidate.getDestroyedAuthored().empty());
}

TEST_F(ProjectSaveStateTest, ComponentDecodingFailuresAndSideEffects)
{
    // Carries no transform, so the door's field is what decides whether the record succeeds.
    const std::string text = document(json::array({doorRecord(nullptr)}));
    {
        Scene candidate("Candidate");
        fillCandidate(candidate);
        decodeResult = false;
        EXPECT_EQ(errorOf([&] { ProjectSaveState::apply(&candidate, text); }),
            "Checkpoint component migration or decoding failed");
        // The flag belongs to the fixture, not to the block, and would make the later blocks fail
        // too.
        decodeResult = true;
    }
    {
        // A record of a newer schema than the loaded type cannot be migrated.
        Scene candidate("Candidate");
        fillCandidate(candidate);
        json door = doorRecord(nullptr);
        door["components"][0]["version"] = 3;
        EXPECT_EQ(errorOf([&] { ProjectSaveState::apply(&candidate, document(json::array({door}))); }),
            "Checkpoint component migration or decoding failed");
    }
    {
        // A setter that throws refuses the record; the door keeps its value.
        Scene candidate("Candidate");
        fillCandidate(candidate);
        // The exception's own text is not passed on; the caller sees the general decoding message.
        onDecode = [] { throw std::runtime_error("corrupt"); };
        EXPECT_EQ(errorOf([&] { ProjectSaveState::apply(&candidate, text); }),
            "Checkpoint component migration or decoding failed");
        onDecode = nullptr;
        auto* door = dynamic_cast<GameComponent*>(
            candidate.findEntity(UUID(kDoorId))->getComponentByTypeName("Door"));
        EXPECT_FALSE(open(door));
    }
    {
        // A decoder that destroys its own entity: the record still completes and
        // the deletion waits until it has.
        Scene candidate("Candidate");
        fillCandidate(candidate);
        // Runs inside apply, while the door's record is being decoded. The entity and its
        // component must stay alive until that record is finished.
        onDecode = [&] { candidate.destroyEntity(candidate.findEntity(UUID(kDoorId))); };
        EXPECT_NO_THROW(ProjectSaveState::apply(&candidate, text));
        // The hook refers to the candidate of this block, which is about to be destroyed.
        onDecode = nullptr;
        EXPECT_EQ(candidate.findEntity(UUID(kDoorId)), nullptr);
        // Capture and apply both refuse a scene that is being iterated, so the depth has to return
        // to zero for the scene to remain usable.
        EXPECT_EQ(candidate.getIterationDepth(), 0);
    }
}
