// Component records of module types: saving from reflected fields, applying with rollback and
// migration, runtime records, restore phases, validation messages and asset references.
#include "Core/Log.h"
#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/Records/GameComponentRecordFields.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleAssets.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleLibrary.h"
#include "Modules/Host/ModuleRegistry.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/SceneSerializer.h"

#include "Support/ErrorOf.h"
#include "Support/ModuleQueryStubs.h"
#include "Support/TestModuleTypes.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>

#include <fstream>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

using nlohmann::json;
using namespace Solvarin;

namespace {

// The module instance of "game.Thing": one member per reflected field, and what the module saw.
struct Thing {
    // The starting values of speed, count and hp are what the tests compare with after a refused
    // or rolled-back record, so changing one means changing those checks too.
    double speed = 1.5;
    int64_t count = 3;
    std::string target;
    int64_t hp = 10;
    // The "door" member is the entity reference that fakeReferences describes and that the remap
    // test rewrites.
    json state = {{"door", "00000000000000aa"}};
    bool stateReadable = true;
    /// `count` refuses values above this.
    int64_t countLimit = 100;
    // Names of the written fields in call order. The setters add to it before doing anything else,
    // so a write that is then refused is listed as well.
    std::vector<std::string> writes;
    int fieldsApplied = 0;
    // Stays -1 until the migrate callback runs, which lets a test tell "not called" from any real
    // version.
    int migratedFrom = -1;
    int migrateAnswer = 1;
    // The locomotion checkpoint: what capture saw, what it and restore answer, what restore hands over.
    int checkpointAnswer = 1;
    float restored[3] = {1.8f, 0.5f, 0.0f};
    uint32_t restoredEnabled = 0;
    // The collectible restore: its answer, the fault poll's, and the collected flags it was given.
    uint32_t collectAnswer = 1;
    int pollAnswer = 0;
    bool collectThrows = false;
    std::vector<uint32_t> collected;
    // The runtime-restore callback: the stages it saw and whether its component was enabled at the finish.
    std::vector<int32_t> stages;
    // Set by the test that wants the enabled state sampled; while it is null, restoreStage records
    // just the stage.
    const GameComponent* self = nullptr;
    bool enabledAtFinish = true;
    // The actor-driver checkpoint the module hands back on restore.
    SVActorDriverCheckpoint driverRecord {};
};

// Getters receive a const pointer and setters a plain one, so both go through here. Casting the
// const away is allowed because the Thing behind it was not created const.
Thing& thing(const void* instance) { return *static_cast<Thing*>(const_cast<void*>(instance)); }

// A getter fills in the kind together with the matching member of the value and returns 1 for
// success.
int getSpeed(const void* instance, SVValue* value)
{
    value->kind = SV_KIND_NUMBER;
    value->number = thing(instance).speed;
    return 1;
}
// Takes whatever number it is given, so a refusal on this field has to come from the host.
int setSpeed(void* instance, const SVValue* value)
{
    thing(instance).writes.push_back("speed");
    thing(instance).speed = value->number;
    return 1;
}
int recordsGetCount(const void* instance, SVValue* value)
{
    value->kind = SV_KIND_INTEGER;
    value->integer = thing(instance).count;
    return 1;
}
// The one setter that can refuse. The attempt is logged before the limit is checked, and a refused
// value leaves the old count in place: with a limit of 10, writing 50 logs "count", returns 0 and
// keeps 3.
int recordsSetCount(void* instance, const SVValue* value)
{
    thing(instance).writes.push_back("count");
    if (value->integer > thing(instance).countLimit)
        return 0;
    thing(instance).count = value->integer;
    return 1;
}
// Lends a pointer into the instance's own string, valid until `target` is next changed. The text
// is not checked here, so a test can offer one that is no entity ID.
int getTarget(const void* instance, SVValue* value)
{
    value->kind = SV_KIND_ENTITY;
    value->text = thing(instance).target.c_str();
    return 1;
}
// Assigning to the std::string copies the text, so nothing keeps pointing into the caller's value
// afterwards.
int setTarget(void* instance, const SVValue* value)
{
    thing(instance).writes.push_back("target");
    thing(instance).target = value->text;
    return 1;
}
int getHp(const void* instance, SVValue* value)
{
    value->kind = SV_KIND_INTEGER;
    value->integer = thing(instance).hp;
    return 1;
}
int setHp(void* instance, const SVValue* value)
{
    thing(instance).writes.push_back("hp");
    thing(instance).hp = value->integer;
    return 1;
}
// Counts the calls, which shows how often the host reconciles after a successful, empty or
// rolled-back apply.
void fieldsApplied(void* instance, int) { ++thing(instance).fieldsApplied; }
// The module's own migration, used for runtime records. It notes the version it was asked about
// even when the answer is a refusal.
int recordsMigrate(void* instance, uint32_t from)
{
    thing(instance).migratedFrom = static_cast<int>(from);
    return thing(instance).migrateAnswer;
}

// A stand-in for the value codec: the "state" record travels as the instance's JSON; its asset list is
// its "assets" member and it holds entity references when its schema says "refs".
bool fakeRead(const ModuleReflection::Codec&, const void* instance, json& out)
{
    // Reports failure without touching `out`, which lets a test make the codec field unreadable on
    // demand.
    if (!thing(instance).stateReadable)
        return false;
    out = thing(instance).state;
    return true;
}
// Ignores the codec and accepts whatever JSON arrives, replacing the state as a whole, so members
// missing from `value` are gone afterwards.
bool fakeWrite(const ModuleReflection::Codec&, void* instance, const json& value)
{
    thing(instance).writes.push_back("state");
    thing(instance).state = value;
    return true;
}
// Version 1 named the speed "velocity".
bool fakeTransform(const SVComponentMigration&, uint32_t from, uint32_t to, const json& fields, json& out)
{
    // Takes just the step from 1 to 2, and a field named "broken" makes it fail on demand. For a
    // good record, {"velocity": 6.0, "extra": true} becomes {"speed": 6.0, "extra": true}.
    if (from != 1 || to != 2 || fields.contains("broken"))
        return false;
    out = fields;
    if (out.contains("velocity")) {
        out["speed"] = out["velocity"];
        out.erase("velocity");
    }
    return true;
}
// A state without an "assets" member gives an empty array, not an error.
json fakeAssets(const json& value, const json&)
{
    return value.value("assets", json::array());
}
// Describes "door" as an entity inside a record when the codec's schema has "refs" set; otherwise
// it returns a null value, meaning there is nothing to describe.
json fakeReferences(const json& schema)
{
    return schema.value("refs", false) ? json {{"kind", 7}, {"members", {{"door", {{"kind", 6}}}}}} : json();
}

// The host passes its record as a bare pointer and the callbacks below cast it to this struct, so
// the order and the types of the members must match the host's record.
struct LocomotionRecord {
    float standingHeight;
    float crouchWeight;
    uint32_t enabled;
};

// Copies what the host captured into the JSON state, so the saved field shows exactly the values
// that were passed in.
void captureLocomotion(void* instance, void* record)
{
    const auto& checkpoint = *static_cast<const LocomotionRecord*>(record);
    thing(instance).state = {{"height", checkpoint.standingHeight}, {"crouch", checkpoint.crouchWeight},
        {"enabled", checkpoint.enabled}};
}
// Stores the record first and then gives the prepared answer, so a failing answer tests how the
// host treats the answer and not a missing record.
int captureAnswer(void* instance, void* record)
{
    captureLocomotion(instance, record);
    return thing(instance).checkpointAnswer;
}
// The opposite direction: the callback fills the host's record, and the host then decides whether
// the values are usable.
int restoreLocomotion(void* instance, void* record)
{
    auto& checkpoint = *static_cast<LocomotionRecord*>(record);
    checkpoint = {thing(instance).restored[0], thing(instance).restored[1], thing(instance).restoredEnabled};
    return thing(instance).checkpointAnswer;
}

// Keeps four members of the checkpoint, enough to show that flags, stagger, hunt phase and home
// position were filled in before the module was called.
int captureDriver(void* instance, void* record)
{
    const auto& c = *static_cast<const SVActorDriverCheckpoint*>(record);
    thing(instance).state = {{"flags", c.flags}, {"stagger", c.staggerDamage}, {"phase", c.huntPhase},
        {"home", c.autonomousHome.x}};
    return thing(instance).checkpointAnswer;
}
int restoreDriver(void* instance, void* record)
{
    *static_cast<SVActorDriverCheckpoint*>(record) = thing(instance).driverRecord;
    return thing(instance).checkpointAnswer;
}

// Throws an int and not a std::exception, so a handler that catches standard exceptions alone
// would miss it. The throw comes before the flag is noted, which keeps `collected` empty in that
// case.
uint32_t restoreCollected(void* instance, uint32_t collected)
{
    if (thing(instance).collectThrows)
        throw 5;
    thing(instance).collected.push_back(collected);
    return thing(instance).collectAnswer;
}
// An answer other than 0 tells the host that the module has a fault to report.
int recordsPoll(void* instance) { return thing(instance).pollAnswer; }

// Samples the enabled flag inside the callback, because a look at it after the bracket could not
// tell whether the component was disabled before the call or after it.
void restoreStage(void* instance, int32_t stage)
{
    thing(instance).stages.push_back(stage);
    if (stage == 1 && thing(instance).self)
        thing(instance).enabledAtFinish = thing(instance).self->isEnabled();
}

// Supplies a callback address for the migration entry. The conversion is done by fakeTransform,
// which does not call this.
int migrationStub(uint32_t, uint32_t, const SVValueReader*, const SVValueWriter*) { return 1; }

// Uses one name as both ID and display name, and writes the kind into the field and its descriptor
// alike so that the two agree.
GameComponentType::Field plainField(
    const char* id, uint32_t kind, uint32_t flags, SVFieldGetFn get, SVFieldSetFn set)
{
    GameComponentType::Field field;
    field.id = field.name = id;
    field.kind = kind;
    field.descriptor = {sizeof(SVFieldDescriptor), kind, flags, 0, id, id, get, set};
    return field;
}

// Puts the fake reflection calls in place for the length of a test and cleans up the registered
// types afterwards. The types from thingType share the single `instance`, so components attached
// in the same test read and write the same Thing.
class GameComponentRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before it is overwritten, because the table outlives the test. The real
        // importCheckpoint is kept here; the fixture test swaps it for its own.
        m_saved = Modules::Records::reflection();
        Modules::Records::reflection() = {&fakeRead, &fakeWrite, &fakeTransform, m_saved.importCheckpoint,
            &fakeAssets, &fakeReferences};
    }
    void TearDown() override
    {
        // Restores the whole table, including an importCheckpoint that a test has replaced.
        Modules::Records::reflection() = m_saved;
        // Types left in the registry would be found by later tests that use the same ID.
        for (const auto& id : m_published)
            GameModules::unregisterComponentType(id);
    }

    /// "game.Thing", schema version 2: speed (number, scene), count (integer, scene and runtime), target
    /// (entity, scene), hp (integer, runtime), state (record with a codec, scene).
    std::shared_ptr<GameComponentType> thingType(bool migrating = false)
    {
        auto type = std::make_shared<GameComponentType>();
        type->typeId = "game.Thing";
        type->name = "Thing";
        type->version = 2;
        // Creating the component hands out the address of the fixture's own Thing, which is how
        // tests can look inside the module instance.
        type->descriptor.create = SolvarinTest::createReturning(&instance);
        type->descriptor.destroy = SolvarinTest::dummy<SVInstanceFn>();
        type->descriptor.migrate = &recordsMigrate;
        type->binding.fieldsApplied = &fieldsApplied;
        // With `migrating` set, the type can convert an old record before the instance gets it.
        // Without it, the type has just the descriptor's migrate callback, which works on a live
        // instance.
        if (migrating)
            type->migration = {sizeof(SVComponentMigration), 0, "game.Thing", &migrationStub};
        // This order is also the order in which an apply writes the fields, and the rollback test
        // depends on it.
        type->fields = {plainField("speed", SV_KIND_NUMBER, SV_FIELD_SCENE, &getSpeed, &setSpeed),
            plainField("count", SV_KIND_INTEGER, SV_FIELD_SCENE | SV_FIELD_RUNTIME, &recordsGetCount,
                &recordsSetCount),
            plainField("target", SV_KIND_ENTITY, SV_FIELD_SCENE, &getTarget, &setTarget),
            plainField("hp", SV_KIND_INTEGER, SV_FIELD_RUNTIME, &getHp, &setHp)};
        GameComponentType::Field state;
        state.id = state.name = "state";
        state.kind = SV_KIND_RECORD;
        state.descriptor = {sizeof(SVFieldDescriptor), SV_KIND_RECORD, SV_FIELD_SCENE, 0, "state", "state",
            SolvarinTest::dummy<SVFieldGetFn>(), SolvarinTest::dummy<SVFieldSetFn>()};
        auto codec = std::make_shared<ModuleReflection::Codec>();
        codec->schema = {{"kind", 7}, {"refs", true}};
        state.codec = codec;
        // "state" must stay the last field: the checkpoint tests reach it through fields.back() to
        // make it runtime-only.
        type->fields.push_back(state);
        return type;
    }

    // Remembers the ID after a successful registration, so TearDown unregisters exactly what was
    // registered here.
    void publish(std::shared_ptr<const GameComponentType> type)
    {
        ASSERT_TRUE(GameModules::registerComponentType(type));
        m_published.push_back(type->typeId);
    }

    GameComponent* attach(Entity* entity, std::shared_ptr<const GameComponentType> type)
    {
        return SolvarinTest::attachGameComponent(entity, std::move(type));
    }

    // Declared before the scene and therefore destroyed after it, so the scope is still held while
    // the scene and its components go away.
    ModuleHost::ExecutionScope m_scope;
    Scene scene {"Records"};
    Thing instance;
    Modules::Records::ReflectionCalls m_saved {};
    std::vector<std::string> m_published;
};

// Compares whole JSON documents, so an unexpected extra member fails the test just as a missing
// one does.
TEST_F(GameComponentRecords, SceneAndRuntimeFormsComeFromTheReflectedFields)
{
    GameComponent* component = attach(scene.createEntity("E"), thingType());
    instance.target = "00000000000000bb";
    // Gives the codec field an asset list, which the scene form must copy to "assetReferences"
    // under the field's name.
    instance.state["assets"] = json::array({{{"id", "game.tex"}, {"kind", 3}}});
    // The payload's own metadata survives only for what it still describes.
    ASSERT_TRUE(component->apply({{"fields", {{"extra", 1}, {"hp", 4}}},
        {"entityReferences", {"extra", "gone", "speed"}}, {"assetReferences", {{"old", json::array()}}},
        {"note", "kept"}}));
    // The apply above has logged its own writes; clearing them lets the last check speak for the
    // two saves alone.
    instance.writes.clear();

    // From the stored references "extra", "gone" and "speed", just "extra" stays: "gone" names no
    // stored field and "speed" is a number in the type. "target" is added because its field is an
    // entity. hp is missing here since it is a runtime field.
    const json sceneForm = component->save(false);
    const json expected = {{"type", "game.Thing"}, {"enabled", true}, {"version", 2},
        {"saveTransform", false}, {"note", "kept"},
        {"fields",
            {{"speed", 1.5}, {"count", 3}, {"target", "00000000000000bb"}, {"state", instance.state},
                {"extra", 1}}},
        {"entityReferences", {"extra", "target"}},
        {"entityReferenceSchemas", {{"state", {{"kind", 7}, {"members", {{"door", {{"kind", 6}}}}}}}}},
        {"assetReferences", {{"old", json::array()}, {"state", instance.state["assets"]}}}};
    EXPECT_EQ(sceneForm, expected) << sceneForm.dump();

    // The runtime form holds count and hp, the two fields with the runtime flag. The unknown
    // "extra" and the reference metadata belong to the scene form, while the note appears in both.
    const json runtime = component->save(true);
    EXPECT_EQ(runtime,
        (json {{"type", "game.Thing"}, {"enabled", true}, {"version", 2}, {"saveTransform", false},
            {"note", "kept"}, {"fields", {{"count", 3}, {"hp", 4}}}}))
        << runtime.dump();
    EXPECT_TRUE(instance.writes.empty()) << "saving writes nothing";
}

TEST_F(GameComponentRecords, SaveFailuresNameTheFieldOrTheBudget)
{
    GameComponent* component = attach(scene.createEntity("E"), thingType());
    instance.stateReadable = false;
    // A codec field that cannot be read stops the whole save with an error, so that no record
    // without its state is written.
    EXPECT_EQ(
        errorOf([&] { component->save(false); }), "Cannot serialize reflected property: game.Thing.state");
    instance.stateReadable = true;

    // A plain field that cannot be read keeps what the payload holds.
    instance.target = "not hex";
    // Empties the stored fields first. The unreadable target then has no older value to fall back
    // on, and its key is missing from the result.
    ASSERT_TRUE(component->apply({{"fields", json::object()}}));
    EXPECT_FALSE(component->save(false)["fields"].contains("target"));

    // Exactly at the budget passes; one byte more fails.
    const std::string prefix = R"({"state":[{"id":")";
    // Prefix, ID and suffix together are the exact text of the dumped asset metadata, which is
    // what the budget measures.
    const std::string suffix = R"(","kind":1}]})";
    for (const size_t size : {size_t(1048576), size_t(1048577)}) {
        SCOPED_TRACE(size);
        // The prefix has 17 bytes and the suffix 13, so an ID of 1048546 characters gives exactly
        // 1048576 bytes, and one of 1048547 goes over.
        const std::string id(size - prefix.size() - suffix.size(), 'a');
        instance.state = json::object();
        instance.state["assets"] = json::array({{{"id", id}, {"kind", 1}}});
        const std::string error = errorOf([&] { component->save(false); });
        EXPECT_EQ(error, size > 1048576 ? "Reference metadata exceeds its byte budget: game.Thing" : "");
    }
}

TEST_F(GameComponentRecords, ACrashedLibrarySavesTheStoredRecordOnceLoggedAndTheSaveGoesOn)
{
    auto type = thingType();
    // A null name makes dlopen return a handle to the running program, so a ModuleLibrary can be
    // built without a module file on disk.
    void* self = dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(self, nullptr);
    auto library = std::make_shared<ModuleLibrary>(self, "game", "self");
    type->library = library;
    Entity* entity = scene.createEntity("E");
    GameComponent* component = attach(entity, type);
    // Gives the component a stored record with speed 4.0, the value that the save after the crash
    // must return.
    ASSERT_TRUE(component->apply({{"fields", {{"speed", 4.0}}}, {"version", 2}}));
    // Leaves a record of an unregistered type on the entity, so the result shows whether the save
    // goes on past the crashed component.
    GameModules::restore(entity, json::array({{{"type", "game.Missing"}, {"fields", {{"a", 1}}}}}),
        GameModules::RestorePhase::All, false);

    // Marks the library as crashed, as the next check confirms, and from then on the host must not
    // call into the module.
    library->leakOnRelease();
    ASSERT_TRUE(library->crashed());
    // If the save still asked the module, this would end it with the serialization error from the
    // test above.
    instance.stateReadable = false;
    LogCapture log;
    const json saved = GameModules::save(entity, false);
    // The scene and runtime forms are equal here because both come from the stored record and not
    // from the flags of the fields.
    EXPECT_EQ(GameModules::save(entity, true), saved);
    EXPECT_EQ(saved,
        json::array(
            {{{"type", "game.Thing"}, {"enabled", true}, {"version", 2}, {"fields", {{"speed", 4.0}}}},
                {{"type", "game.Missing"}, {"enabled", true}, {"fields", {{"a", 1}}}}}));
    // Two saves were made but the line is expected once, so a repeated autosave would not fill the
    // log.
    EXPECT_EQ(log.errors(), "[GameModule] game.Thing: module code crashed; saved from its stored record\n");
}

TEST_F(GameComponentRecords, ApplyWritesInDeclarationOrderAndRollsBackARefusal)
{
    GameComponent* component = attach(scene.createEntity("E"), thingType());
    const json before = component->getPayload();
    // Below the 50 that the record brings, so the second write is the one that fails.
    instance.countLimit = 10;
    EXPECT_FALSE(
        component->apply({{"fields", {{"target", "00000000000000cc"}, {"count", 50}, {"speed", 2.0}}}}));
    // speed and count were written, count refused, both got their old values back; target never ran.
    EXPECT_EQ(instance.writes, (std::vector<std::string> {"speed", "count", "speed", "count"}));
    EXPECT_EQ(instance.speed, 1.5);
    EXPECT_EQ(instance.count, 3);
    EXPECT_EQ(instance.target, "");
    EXPECT_EQ(component->getPayload(), before);
    // The failed forward pass does not reconcile by itself; the single call comes after the old
    // values are back.
    EXPECT_EQ(instance.fieldsApplied, 1) << "the rollback reconciles once";

    // A value breaking its kind's rule is refused before the setter runs: only the rollback reaches it.
    instance.writes.clear();
    EXPECT_FALSE(component->apply({{"fields", {{"target", "00000000000000CC"}}}}));
    EXPECT_EQ(instance.writes, (std::vector<std::string> {"target"}));
    EXPECT_EQ(instance.target, "");

    // An empty fields object still reconciles; a version above the schema changes nothing.
    instance.fieldsApplied = 0;
    EXPECT_TRUE(component->apply({{"fields", json::object()}}));
    EXPECT_EQ(instance.fieldsApplied, 1);
    // The schema version is 2, so 3 lies above it and is refused before speed can become 9.0.
    // Version 0 is refused as well.
    EXPECT_FALSE(component->apply({{"version", 3}, {"fields", {{"speed", 9.0}}}}));
    EXPECT_EQ(instance.speed, 1.5);
    EXPECT_FALSE(component->apply({{"version", 0}}));

    EXPECT_TRUE(component->apply({{"fields", {{"count", 7}}}, {"enabled", false}}));
    EXPECT_EQ(instance.count, 7);
    EXPECT_FALSE(component->isEnabled());
    // The stored fields are those of the accepted record and not a dump of the instance, so speed
    // and hp do not appear.
    EXPECT_EQ(component->getPayload()["fields"], (json {{"count", 7}}));
}

TEST_F(GameComponentRecords, OlderRecordsMigrateThroughTheSerializedMigration)
{
    GameComponent* component = attach(scene.createEntity("E"), thingType(true));
    // Carries reference metadata for "extra", which the migration must drop: those lists describe
    // the old layout of the fields.
    const json old = {{"version", 1}, {"fields", {{"velocity", 6.0}, {"extra", true}}},
        {"entityReferences", {"extra"}}, {"assetReferences", {{"extra", json::array()}}}};
    json prepared;
    // Preparing gives the converted record without an apply, so its result can be compared first
    // and then again with the payload stored by the apply.
    ASSERT_TRUE(component->preparePayload(old, prepared));
    EXPECT_EQ(prepared, (json {{"version", 2}, {"fields", {{"speed", 6.0}, {"extra", true}}}}));

    ASSERT_TRUE(component->apply(old));
    EXPECT_EQ(instance.speed, 6.0);
    EXPECT_EQ(component->getPayload(), prepared) << "a migrated record replaces the payload";
    // The "broken" field makes the conversion fail, and with it the whole apply.
    EXPECT_FALSE(component->apply({{"version", 1}, {"fields", {{"broken", 1}}}}));
    // A record that names another type is refused, even though it holds nothing else that could be
    // wrong.
    EXPECT_FALSE(component->preparePayload({{"type", "game.Other"}}, prepared));
    EXPECT_FALSE(component->apply({{"type", 5}, {"version", 2}}))
        << "a type that is not text is refused, not thrown";
}

TEST_F(GameComponentRecords, ARecordItsMigrationRefusesFaultsBeforeTheModuleCreates)
{
    // Static, because the create callback is a plain function pointer and its lambda cannot
    // capture a local variable.
    static int creates = 0;
    // A static keeps its value when the test is run again in the same process, so it is reset
    // here.
    creates = 0;
    auto type = thingType(true);
    // Returning null ends the creation right after it was counted, which explains the allocation
    // fault expected for the second component.
    type->descriptor.create = [](const void*, uint64_t) -> void* {
        ++creates;
        return nullptr;
    };
    // The components below are built from JSON alone and find their type through the registry, so
    // it has to be registered first.
    publish(type);
    Entity* entity = scene.createEntity("E");
    testing::internal::CaptureStderr();
    GameComponent refused(entity, {{"type", "game.Thing"}, {"version", 1}, {"fields", {{"broken", 1}}}});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(refused.getFaultMessage(), "Serialized component migration failed");
    // The migration runs before the module is asked for an instance, so a record that cannot be
    // converted never reaches module code.
    EXPECT_EQ(creates, 0);
    EXPECT_NE(err.find("[GameModule] game.Thing: Serialized component migration failed"), std::string::npos)
        << err;
    // A record the migration takes reaches the module's create.
    GameComponent prepared(entity, {{"type", "game.Thing"}, {"version", 1}, {"fields", {{"velocity", 2.0}}}});
    EXPECT_EQ(creates, 1);
    EXPECT_EQ(prepared.getFaultMessage(), "Component allocation failed");
}

// First covers a record of the current version, then older and newer ones, where the answer
// depends on the module's own migrate callback.
TEST_F(GameComponentRecords, RuntimeRecordsApplyOnlyRuntimeFieldsThenTheVersionRule)
{
    GameComponent* component = attach(scene.createEntity("E"), thingType());
    ASSERT_TRUE(component->applyRuntimeState(
        {{"version", 2}, {"fields", {{"speed", 8.0}, {"hp", 2}, {"count", 5}}}}));
    EXPECT_EQ(instance.speed, 1.5) << "not a runtime field";
    EXPECT_EQ(instance.hp, 2);
    EXPECT_EQ(instance.count, 5);
    // The record has the type's own version, so there was nothing to migrate and the callback was
    // not called.
    EXPECT_EQ(instance.migratedFrom, -1);

    struct Case {
        const char* name;
        json version;
        int migrateAnswer;
        bool withMigrate;
        bool result;
    };
    const Case cases[] = {
        {"older, the module migrates", 1, 1, true, true},
        {"older, the module refuses", 1, 0, true, false},
        {"older, no migrate callback", 1, 1, false, false},
        {"newer", 3, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new type for each row, so clearing its migrate callback in one row does not affect the
        // others.
        auto type = thingType();
        if (!c.withMigrate)
            type->descriptor.migrate = nullptr;
        Thing fresh;
        // The instance is shared by the whole fixture; without this reset the values of the
        // previous row would count as results here.
        instance = fresh;
        instance.migrateAnswer = c.migrateAnswer;
        GameComponent* runtime = attach(scene.createEntity(c.name), type);
        EXPECT_EQ(runtime->applyRuntimeState({{"version", c.version}, {"fields", {{"hp", 1}}}}), c.result);
        // The fields of an older record are in even when the answer is false.
        EXPECT_EQ(instance.hp, c.version == 1 ? 1 : 10);
        // The callback sees version 1 when it exists and the record is older. In the other rows it
        // is not called and the value stays -1.
        EXPECT_EQ(instance.migratedFrom, c.withMigrate && c.version == 1 ? 1 : -1);
    }
}

TEST_F(GameComponentRecords, FirstPersonLocomotionCheckpointsTravelThroughTheirField)
{
    // Makes a locomotion type whose checkpoint travels in "state". It takes an ID so that two
    // different types can stand on one entity.
    const auto walkerType = [this](const char* id) {
        auto type = thingType();
        type->typeId = type->name = id;
        type->firstPersonLocomotion = true;
        type->firstPersonLocomotionCheckpoints = true;
        type->firstPersonLocomotionCheckpointField = "state";
        type->firstPersonLocomotionCheckpoint = {sizeof(SVCheckpointProvider), 0, "game.Walker", "state",
            reinterpret_cast<SVModuleFn>(&captureAnswer), reinterpret_cast<SVModuleFn>(&restoreLocomotion)};
        // The checkpoint field is runtime-only.
        type->fields.back().descriptor.flags = SV_FIELD_RUNTIME;
        return type;
    };
    Entity* entity = scene.createEntity("Player");
    auto* controller = entity->addComponent<FirstPersonController>();
    controller->standingHeight = 1.7f;
    controller->runtimeCrouch = 0.25f;
    // The order matters: the component attached first becomes the one that captures the
    // controller, and the second gets no checkpoint driver.
    GameComponent* walker = attach(entity, walkerType("game.Walker"));
    GameComponent* second = attach(entity, walkerType("game.Walker2"));
    ASSERT_EQ(walker->firstPersonLocomotionCheckpointDriver(), controller);
    ASSERT_EQ(second->firstPersonLocomotionCheckpointDriver(), nullptr);

    const json saved = walker->save(true);
    EXPECT_EQ(saved["saveTransform"], true);
    // 1.7 and 0.25 were set on the controller above, and an enabled controller is passed as 1, so
    // the values come from the controller and not from the module.
    EXPECT_EQ(saved["fields"]["state"], (json {{"height", 1.7f}, {"crouch", 0.25f}, {"enabled", 1}}));
    // The entity's second locomotion component captures nothing and leaves its field out.
    EXPECT_FALSE(second->save(true)["fields"].contains("state"));
    EXPECT_EQ(second->save(true)["saveTransform"], false);
    // An answer of 0 to the capture stops the save with an error instead of saving the field with
    // doubtful content.
    instance.checkpointAnswer = 0;
    EXPECT_EQ(errorOf([&] { walker->save(true); }),
        "Cannot capture first-person locomotion checkpoint: game.Walker");
    instance.checkpointAnswer = 1;

    // Restore: the module's record must hold a usable height, a weight in 0..1 and a flag of 0 or 1.
    struct Case {
        const char* name;
        float height, crouch;
        uint32_t enabled;
        bool result;
    };
    const Case cases[] = {
        {"valid", 1.8f, 0.5f, 0, true},
        {"zero height", 0.0f, 0.5f, 0, false},
        {"crouch above one", 1.8f, 1.5f, 0, false},
        {"enabled 2", 1.8f, 0.5f, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back the starting point that a refused row must keep. The controller is enabled, so
        // a restored flag of 0 shows up as a change.
        controller->standingHeight = 1.7f;
        controller->setEnabled(true);
        instance.restored[0] = c.height;
        instance.restored[1] = c.crouch;
        instance.restoredEnabled = c.enabled;
        instance.hp = 10;
        // The content of "state" does not matter, since restoreLocomotion answers from the
        // prepared numbers; its presence is what starts the restore.
        EXPECT_EQ(
            walker->applyRuntimeState({{"version", 2}, {"fields", {{"hp", 3}, {"state", {{"any", 1}}}}}}),
            c.result);
        EXPECT_EQ(instance.hp, 3) << "the fields are in before the checkpoint";
        EXPECT_EQ(controller->standingHeight, c.result ? 1.8f : 1.7f);
        // The accepted row restores a flag of 0 and so disables the controller; a refused row
        // leaves it enabled. Both follow from negating the expected result.
        EXPECT_EQ(controller->isEnabled(), !c.result);
        if (c.result) {
            EXPECT_EQ(controller->runtimeCrouch, 0.5f);
        }
    }
    // Without the checkpoint field the module's restore is not asked.
    instance.restored[0] = 0.0f;
    EXPECT_TRUE(walker->applyRuntimeState({{"version", 2}, {"fields", {{"hp", 4}}}}));
}

TEST_F(GameComponentRecords, ActorDriverCheckpointsCaptureAndRestoreTheDriver)
{
    auto type = thingType();
    type->actorDriverCheckpointField = "state";
    type->actorDriverCheckpoint = {sizeof(SVCheckpointProvider), 0, "game.Thing", "state",
        reinterpret_cast<SVModuleFn>(&captureDriver), reinterpret_cast<SVModuleFn>(&restoreDriver)};
    type->fields.back().descriptor.flags = SV_FIELD_RUNTIME;
    GameComponent* component = attach(scene.createEntity("Zombie"), type);
    // A free-standing controller, not one on the entity: setActorDriver is what links it to the
    // component, and the checkpoint is available from then on.
    EnemyController driver;
    driver.driverSettings.staggerDuration = 2.0f;
    driver.accumulatedStaggerDamage = 7.0f;
    driver.crawlCommitted = true;
    driver.autonomousHuntActive = true;
    driver.huntStates[0].phase = 3;
    driver.huntHome = {5.0f, 0.0f, 0.0f};
    EXPECT_FALSE(component->hasActorDriverCheckpoint());
    component->setActorDriver(&driver);
    ASSERT_TRUE(component->hasActorDriverCheckpoint());

    // The flags hold several states in one number; 5 includes bit 1, which the restore rows below
    // use for an active hunt. Phase 3 comes from the first hunt state and home 5 from the x
    // coordinate.
    EXPECT_EQ(component->save(true)["fields"]["state"],
        (json {{"flags", 5}, {"stagger", 7.0f}, {"phase", 3}, {"home", 5.0f}}));
    // Neither 0 nor 1: the capture counts as successful for the answer 1 and not for just any
    // value other than 0.
    instance.checkpointAnswer = 2;
    EXPECT_EQ(errorOf([&] { component->save(true); }), "Cannot capture actor driver checkpoint: game.Thing");
    instance.checkpointAnswer = 1;

    struct Case {
        const char* name;
        uint32_t flags;
        float stagger;
        uint32_t phase;
        bool result;
    };
    // Phase 9 passes in the first row because the hunt flag is not set and the phase is not used.
    // With the flag set, 5 is already too high. Flags may go up to 15, so 16 is refused.
    const Case cases[] = {
        {"stagger, no hunt: the hunt stops", 0, 1.5f, 9, true},
        {"hunt restored", 1, 0.5f, 2, true},
        {"flags above 15", 16, 1.0f, 0, false},
        {"stagger not finite", 0, NAN, 0, false},
        {"hunt phase above 4", 1, 1.0f, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Values that differ from those in the rows, so a refused record that was partly applied
        // would be noticed.
        driver.accumulatedStaggerDamage = 7.0f;
        driver.autonomousHuntActive = true;
        instance.driverRecord = {};
        instance.driverRecord.flags = c.flags;
        instance.driverRecord.staggerDamage = c.stagger;
        instance.driverRecord.huntPhase = c.phase;
        EXPECT_EQ(
            component->applyRuntimeState({{"version", 2}, {"fields", {{"state", {{"any", 1}}}}}}), c.result);
        EXPECT_EQ(driver.accumulatedStaggerDamage, c.result ? c.stagger : 7.0f);
        // A refused row keeps the hunt running, and an accepted one follows bit 1: flags 0 stop
        // the hunt, flags 1 leave it active.
        EXPECT_EQ(driver.autonomousHuntActive, !c.result || (c.flags & 1) != 0);
        if (c.result && (c.flags & 1)) {
            EXPECT_EQ(driver.huntStates[0].phase, 2);
        }
    }
    // A record without the checkpoint field does not ask the module.
    instance.driverRecord.flags = 16;
    EXPECT_TRUE(component->applyRuntimeState({{"version", 2}, {"fields", {{"hp", 1}}}}));
}

TEST_F(GameComponentRecords, CollectiblesRestoreThroughTheModuleAndFaultOnBadAnswers)
{
    auto type = thingType();
    type->collectible
        = {sizeof(SVCollectibleCapability), 0, "game.Thing", SolvarinTest::dummy<SVCollectibleDescribeFn>(),
            SolvarinTest::dummy<SVCollectibleCompleteFn>(), &restoreCollected};
    // The host polls for a fault after the callback; recordsPoll lets a row report one even though
    // the restore itself answered 1.
    type->descriptor.poll = &recordsPoll;
    struct Case {
        const char* name;
        uint32_t answer;
        int poll;
        bool throws;
        bool result;
        std::string fault;
    };
    // An answer of 0 is a normal "no" and leaves the component without a fault. An answer outside
    // 0 and 1, a reported fault or an exception faults the component, each with its own message.
    const Case cases[] = {
        {"restored", 1, 0, false, true, ""},
        {"not restored", 0, 0, false, false, ""},
        {"answer 2", 2, 0, false, false, "Invalid collectible restore"},
        {"fault poll", 1, 1, false, false, "Collectible restore faulted"},
        {"throws", 1, 0, true, false, "Collectible restore failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each row with an empty `collected` list and drops the settings of the previous
        // row.
        instance = Thing {};
        instance.collectAnswer = c.answer;
        instance.pollAnswer = c.poll;
        instance.collectThrows = c.throws;
        GameComponent* component = attach(scene.createEntity(c.name), type);
        ASSERT_TRUE(component->hasCollectible());
        EXPECT_EQ(component->restoreCollectible(true), c.result);
        EXPECT_EQ(component->getFaultMessage(), c.fault);
        // The flag arrives as the number 1 for true. In the throwing row nothing is recorded,
        // because the exception leaves the callback first.
        EXPECT_EQ(instance.collected, c.throws ? std::vector<uint32_t> {} : std::vector<uint32_t> {1});
    }
}

// Reads a list of cases from the fixture directory. If the file cannot be opened, the parse of the
// empty stream throws, so a missing fixture fails the test and does not pass as zero cases.
json fixture(const std::string& name)
{
    std::ifstream file(std::string(SOLVARIN_FIXTURES_DIR) + "/modules/records/" + name);
    return json::parse(file);
}

// Older checkpoints' named records and checkpoint imports become runtime records of the live component.
TEST_F(GameComponentRecords, LegacyRecordsAndImportsFollowTheirFixtures)
{
    // Makes a runtime field that goes through the codec calls. An empty codec is enough because
    // fakeWrite does not look at it, and the getter and setter are mere placeholders.
    const auto codecField = [](const char* id, uint32_t kind) {
        GameComponentType::Field field = plainField(id, kind, SV_FIELD_RUNTIME,
            SolvarinTest::dummy<SVFieldGetFn>(), SolvarinTest::dummy<SVFieldSetFn>());
        field.codec = std::make_shared<ModuleReflection::Codec>();
        return field;
    };
    auto chest = std::make_shared<GameComponentType>();
    chest->typeId = chest->name = "game.Chest";
    chest->descriptor.create = SolvarinTest::createReturning(&instance);
    chest->importsNativeRecord = "ChestState";
    // In a pair the first name is looked up for the old record and the second is the field that
    // receives the value: "open" ends in isOpen.
    chest->checkpointPairs = {{"open", "isOpen"}, {"$entity.inactive_if_missing", "hidden"},
        {"$object.entries.items", "items"}};
    chest->fields = {SolvarinTest::acceptingField("isOpen", SV_KIND_BOOL, SV_FIELD_RUNTIME),
        SolvarinTest::acceptingField("hidden", SV_KIND_BOOL, SV_FIELD_RUNTIME),
        codecField("items", SV_KIND_ARRAY)};
    auto lamp = std::make_shared<GameComponentType>();
    lamp->typeId = lamp->name = "game.Lamp";
    lamp->descriptor.create = SolvarinTest::createReturning(&instance);
    lamp->importsNativeRecord = "LampState";
    lamp->checkpointImport = true;
    lamp->checkpointImportField = "fuel";
    lamp->fields = {codecField("fuel", SV_KIND_RECORD)};
    // Answers false when the old record has a "refuse" member. Otherwise it passes on the fuel and
    // the x coordinate it was given, so a fixture can check that the entity's position arrives.
    Modules::Records::reflection().importCheckpoint
        = [](const SVCheckpointImport&, SVVec3 position, const json& legacy, json& out) {
              if (legacy.contains("refuse"))
                  return false;
              out = {{"fuel", legacy.at("fuel")}, {"x", position.x}};
              return true;
          };

    LogCapture log;
    // Runs both fixture files through the same steps; the type decides which of the two restore
    // functions is called.
    for (const auto& [file, type] :
        {std::pair {"legacy_checkpoints.json", chest}, {"checkpoint_imports.json", lamp}}) {
        for (const json& c : fixture(file)) {
            SCOPED_TRACE(file + std::string(": ") + c.at("name").get<std::string>());
            Entity* entity = scene.createEntity("E");
            // A position other than the origin, so the x of 2.0 in the import's result cannot be a
            // default value.
            entity->getTransform()->setLocalPosition({2.0f, 0.0f, 0.0f});
            GameComponent* component = attach(entity, type);
            const bool result = type == chest
                ? GameModules::restoreLegacyRuntime(entity, c.at("components"), c.value("active", true))
                : GameModules::restoreCheckpointImports(*entity, c.at("components"));
            EXPECT_EQ(result, c.at("result").get<bool>());
            EXPECT_EQ(component->getPayload().value("fields", json::object()), c.at("fields"));
            // The fixture may leave out "active" and "enabled", and both then count as true;
            // "result" and "fields" are required, because at() throws without them.
            EXPECT_EQ(component->isEnabled(), c.value("enabled", true));
        }
    }

    // A legacy entries member past 4096 members fails the entity's restore.
    json items = json::object();
    // Makes k0 to k4096, one more than allowed. Erasing k0 later leaves exactly 4096, which must
    // pass, so both sides of the limit are covered.
    for (int i = 0; i < 4097; ++i)
        items["k" + std::to_string(i)] = i;
    Entity* entity = scene.createEntity("E");
    attach(entity, chest);
    EXPECT_FALSE(GameModules::restoreLegacyRuntime(entity, {{"ChestState", {{"items", items}}}}, true));
    items.erase("k0");
    EXPECT_TRUE(GameModules::restoreLegacyRuntime(entity, {{"ChestState", {{"items", items}}}}, true));
}

TEST_F(GameComponentRecords, RuntimeRestoreStagesPairUpAndThePolicyDisablesFirst)
{
    auto type = thingType();
    type->binding.runtimeRestore = &restoreStage;
    type->descriptor.poll = &recordsPoll;
    // With this policy the component is switched off at the finishing stage; the checks on the
    // scene's bracket depend on it.
    type->policy = 2;
    GameComponent* component = attach(scene.createEntity("E"), type);
    // Lets restoreStage look at its own component while the callback is running.
    instance.self = component;

    EXPECT_TRUE(component->runtimeRestore(1)) << "a finish without a begin calls nothing";
    EXPECT_TRUE(instance.stages.empty());
    EXPECT_TRUE(component->runtimeRestore(0));
    // A second begin before the finish is refused and does not reach the callback, so the recorded
    // stages are 0 and 1 and not 0, 0 and 1.
    EXPECT_FALSE(component->runtimeRestore(0));
    EXPECT_TRUE(component->runtimeRestore(1));
    EXPECT_EQ(instance.stages, (std::vector<int32_t> {0, 1}));

    // The scene's bracket: stage 1 disables the component before its callback runs.
    instance.stages.clear();
    // Stages other than 0 and 1 and a missing scene are refused before a component is told, which
    // leaves the stage list empty for the real bracket.
    EXPECT_FALSE(GameModules::runtimeRestore(&scene, 2));
    EXPECT_FALSE(GameModules::runtimeRestore(nullptr, 0));
    EXPECT_TRUE(GameModules::runtimeRestore(&scene, 0));
    EXPECT_TRUE(GameModules::runtimeRestore(&scene, 1));
    EXPECT_EQ(instance.stages, (std::vector<int32_t> {0, 1}));
    // The value sampled during the callback shows the order; the check below shows that the
    // component stays disabled afterwards.
    EXPECT_FALSE(instance.enabledAtFinish);
    EXPECT_FALSE(component->isEnabled());

    // A fault poll after the callback faults the component; the scene's answer is false.
    instance.pollAnswer = 1;
    EXPECT_FALSE(GameModules::runtimeRestore(&scene, 0));
    EXPECT_EQ(component->getFaultMessage(), "Runtime restore callback failed");
}

TEST_F(GameComponentRecords, AddAttachesOnceAndOnlyWhereModulesMayAct)
{
    publish(thingType());
    Entity* entity = scene.createEntity("E");
    EXPECT_EQ(GameModules::add(entity, "game.Missing", json::object()), nullptr);
    // The fields have to be a JSON object; an array is refused even when it is empty.
    EXPECT_EQ(GameModules::add(entity, "game.Thing", json::array()), nullptr);
    GameComponent* added = nullptr;
    // The thread is joined before `added` is read, so the two threads do not use the variable at
    // the same time.
    std::thread([&] { added = GameModules::add(entity, "game.Thing", json::object()); }).join();
    EXPECT_EQ(added, nullptr) << "off the scene execution thread";
    EXPECT_EQ(GameModules::find(entity, "game.Thing"), nullptr);

    added = GameModules::add(entity, "game.Thing", {{"count", 9}});
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(instance.count, 9);
    EXPECT_EQ(
        added->getPayload(), (json {{"type", "game.Thing"}, {"version", 2}, {"fields", {{"count", 9}}}}));
    EXPECT_EQ(GameModules::find(entity, "game.Thing"), added);
    // Adding a type that is already there without fields returns the existing component. With
    // fields the answer is null, so a caller cannot take the old component for one that holds the
    // new values.
    EXPECT_EQ(GameModules::add(entity, "game.Thing", json::object()), added);
    EXPECT_EQ(GameModules::add(entity, "game.Thing", {{"count", 1}}), nullptr);
    // A record the instance refuses attaches nothing.
    instance.countLimit = 5;
    // The 9 lies above the limit of 5, so the setter refuses it and the entity gets no component.
    EXPECT_EQ(GameModules::add(scene.createEntity("F"), "game.Thing", {{"count", 9}}), nullptr);
    // An entity whose destruction is pending takes nothing (inside an iteration, so it stays alive).
    Entity* leaving = scene.createEntity("G");
    {
        Scene::IterationScope iteration(scene);
        ASSERT_TRUE(scene.requestDestroyEntity(leaving));
        EXPECT_EQ(GameModules::add(leaving, "game.Thing", json::object()), nullptr);
    }
}

TEST_F(GameComponentRecords, RestorePhasesFollowWhatTheTypesProvide)
{
    // A capability counts as provided once its size is set. This type has three of them, which
    // shows that health decides its phase before regional damage and the actor driver do.
    auto health = std::make_shared<GameComponentType>();
    health->typeId = "game.Health";
    health->healthProvider.size = sizeof(SVHealthProvider);
    health->actorDriver.size = sizeof(SVActorDriverRegistration);
    health->regionalDamage.size = sizeof(SVRegionalDamageProvider);
    // Has two capabilities and belongs to the regional damage phase, so damage comes before the
    // actor driver in the choice.
    auto damage = std::make_shared<GameComponentType>();
    damage->typeId = "game.Damage";
    damage->regionalDamage.size = sizeof(SVRegionalDamageProvider);
    damage->actorDriver.size = sizeof(SVActorDriverRegistration);
    auto driver = std::make_shared<GameComponentType>();
    driver->typeId = "game.Driver";
    driver->actorDriver.size = sizeof(SVActorDriverRegistration);
    auto plain = std::make_shared<GameComponentType>();
    plain->typeId = "game.Plain";
    // Static storage gives the four types a valid address to return as their instance; its content
    // is not used.
    static int instance = 0;
    for (const auto& type : {health, damage, driver, plain}) {
        type->name = type->typeId;
        type->descriptor.create = SolvarinTest::createReturning(&instance);
        publish(type);
    }
    // The providers stand last on purpose: the phases must pick them by their type, and the All
    // row must keep the order of the records.
    const json records = json::array({{{"type", "game.Plain"}}, {{"type", "game.Missing"}},
        {{"type", "game.Driver"}}, {{"type", "game.Damage"}}, {{"type", "game.Health"}}});

    using Phase = GameModules::RestorePhase;
    struct Case {
        Phase phase;
        bool runtime;
        std::vector<std::string> attached;
    };
    // The two runtime rows expect nothing attached, because in these phases a runtime record does
    // not create a component. The unregistered type falls to Others.
    const Case cases[] = {
        {Phase::HealthProviders, false, {"game.Health"}},
        {Phase::RegionalDamage, false, {"game.Damage"}},
        {Phase::ActorDrivers, false, {"game.Driver"}},
        {Phase::ActorDrivers, true, {}},
        {Phase::HealthProviders, true, {}},
        {Phase::Others, false, {"game.Plain", "game.Missing"}},
        {Phase::All, false, {"game.Plain", "game.Missing", "game.Driver", "game.Damage", "game.Health"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.phase)) + (c.runtime ? " runtime" : ""));
        Entity* entity = scene.createEntity("E");
        GameModules::restore(entity, records, c.phase, c.runtime);
        std::vector<std::string> attached;
        // The saved records are listed, not the live components, because the record of an
        // unregistered type is kept by the entity and has to be counted too.
        for (const json& record : GameModules::save(entity, false))
            attached.push_back(record["type"]);
        EXPECT_EQ(attached, c.attached);
    }

    // A runtime record updates an existing driver component in its phase.
    Entity* entity = scene.createEntity("E");
    GameModules::restore(entity, records, Phase::ActorDrivers, false);
    // The component from the line above is already there, so this runtime record finds it and
    // disables it.
    GameModules::restore(
        entity, json::array({{{"type", "game.Driver"}, {"enabled", false}}}), Phase::ActorDrivers, true);
    EXPECT_EQ(GameModules::save(entity, false)[0]["enabled"], false);
}

TEST(GameComponentValidation, BadRecordsNameTheirProblem)
{
    // "a." and 158 letters make 160 characters, the longest ID accepted; the row that adds one
    // more "x" is refused.
    const std::string longId = "a." + std::string(158, 'x');
    const auto one = [](json record) { return json::array({std::move(record)}); };
    const auto assets = [](json list) { return json {{"f", std::move(list)}}; };
    // 4097 entries, each with an empty list, so the number of entries is what is refused and not
    // their content.
    json manyAssets = json::object();
    for (int i = 0; i < 4097; ++i)
        manyAssets["f" + std::to_string(i)] = json::array();
    struct Case {
        json records;
        std::string error;
    };
    // A version must be a whole number that fits 32 bits, so 4294967295 passes and 4294967296 does
    // not. Asset kinds from 1 to 5 are in range, as the refusals of 0 and 6 show, and an asset ID
    // needs a dot: "g.t" passes and "gt" does not.
    const Case cases[] = {
        {json::array(), ""},
        {json::object(), "GameComponents must be an array"},
        {one({{"type", 5}}), "Game component must have a persistent type ID"},
        {json::array({1}), "Game component must have a persistent type ID"},
        {one({{"type", "Door"}}), "Invalid or duplicate game component ID: Door"},
        {one({{"type", longId + "x"}}), "Invalid or duplicate game component ID: " + longId + "x"},
        {one({{"type", longId}}), ""},
        {json::array({{{"type", "a.b"}}, {{"type", "a.b"}}}), "Invalid or duplicate game component ID: a.b"},
        {one({{"type", "a.b"}, {"version", 0}}), "Invalid game component schema version: a.b"},
        {one({{"type", "a.b"}, {"version", 4294967296}}), "Invalid game component schema version: a.b"},
        {one({{"type", "a.b"}, {"version", 2.5}}), "Invalid game component schema version: a.b"},
        {one({{"type", "a.b"}, {"version", 4294967295}}), ""},
        {one({{"type", "a.b"}, {"fields", json::array()}}),
            "Invalid game component fields or enabled state: a.b"},
        {one({{"type", "a.b"}, {"enabled", 1}}), "Invalid game component fields or enabled state: a.b"},
        {one({{"type", "a.b"}, {"entityReferences", {"a", "a"}}}), "Invalid entity reference field: a.b"},
        {one({{"type", "a.b"}, {"entityReferences", json::object()}}),
            "Invalid entity reference metadata: a.b"},
        {one({{"type", "a.b"}, {"assetReferences", manyAssets}}), "Invalid asset metadata: a.b"},
        {one({{"type", "a.b"}, {"assetReferences", assets({{{"id", "g.t"}, {"kind", 1}, {"x", 1}}})}}),
            "Invalid asset references: a.b"},
        {one({{"type", "a.b"}, {"assetReferences", assets({{{"id", "g.t"}, {"kind", 0}}})}}),
            "Invalid asset references: a.b"},
        {one({{"type", "a.b"}, {"assetReferences", assets({{{"id", "g.t"}, {"kind", 6}}})}}),
            "Invalid asset references: a.b"},
        {one({{"type", "a.b"}, {"assetReferences", assets({{{"id", "gt"}, {"kind", 5}}})}}),
            "Invalid asset references: a.b"},
        {one({{"type", "a.b"}, {"assetReferences", assets({{{"id", "g.t"}, {"kind", 5}}})}}), ""},
        {one({{"type", "a.b"}, {"entityReferenceSchemas", json::array()}}),
            "Invalid structured entity reference metadata: a.b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records.dump().substr(0, 200));
        // Shows that a successful validation clears the text; without a start value an untouched
        // string would look the same.
        std::string error = "stale";
        EXPECT_EQ(GameModules::validate(c.records, error), c.error.empty());
        EXPECT_EQ(error, c.error);
    }

    // The scene reader fails the load with the serializer's line.
    ModuleHost::ExecutionScope scope;
    Scene source("Bad");
    source.createEntity("E");
    json document = json::parse(SceneSerializer::SerializeScene(&source));
    // The document comes from a real save and gets one bad record, so the load can fail for no
    // other reason than the component ID without a dot.
    for (json& entity : document.at("entities"))
        entity["components"]["GameComponents"] = one({{"type", "Door"}});
    Scene scene("Bad");
    LogCapture log;
    EXPECT_FALSE(SceneSerializer::DeserializeScene(&scene, document.dump()));
    EXPECT_NE(log.errors().find(
                  "Scene game component validation failed: Invalid or duplicate game component ID: Door"),
        std::string::npos)
        << log.errors();
}

// An asset reference is good when the catalog has its ID and the kind is the same; an unknown ID
// and a wrong kind give the same message.
TEST(GameComponentAssets, ReferencesMustBeDeclaredWithTheirKind)
{
    ModuleHost::ExecutionScope scope;
    auto catalog = std::make_shared<ModuleAssets::Catalog>();
    catalog->definitions["game.tex"] = {"game.tex", "Textures/t.png", ModuleAssets::Texture, 0};
    auto& registry = moduleRegistry();
    // The registry is shared by the whole process, so the catalog found here is kept and put back
    // at the end.
    std::shared_ptr<const ModuleAssets::Catalog> previous;
    {
        // The lock covers just the swap and is released at the end of the block, before the
        // validations run.
        std::lock_guard lock(registry.mutex);
        previous = registry.assetCatalog;
        registry.assetCatalog = catalog;
    }
    Scene scene("Assets");
    Entity* entity = scene.createEntity("E");
    const auto records = [](const char* id, int kind) {
        return json::array({{{"type", "game.Thing"},
            {"assetReferences", {{"state", json::array({{{"id", id}, {"kind", kind}}})}}}}});
    };
    // The catalog declares "game.tex" as a texture, which is kind 3 in a record, so 3 passes here
    // and 2 fails in the next check.
    EXPECT_EQ(errorOf([&] { GameModules::validateAssetReferences(entity, records("game.tex", 3)); }), "");
    EXPECT_EQ(errorOf([&] { GameModules::validateAssetReferences(entity, records("game.tex", 2)); }),
        "Undeclared or wrong-kind asset reference in game.Thing: game.tex");
    EXPECT_EQ(errorOf([&] { GameModules::validateAssetReferences(entity, records("game.other", 3)); }),
        "Undeclared or wrong-kind asset reference in game.Thing: game.other");
    std::lock_guard lock(registry.mutex);
    registry.assetCatalog = previous;
}

TEST_F(GameComponentRecords, RemapUsesTheCodecSchemaOfCurrentRecordsAndTheMetadataOfOlderOnes)
{
    // The type must be able to migrate: this is what makes the version 1 record use its own
    // metadata and not the current fields.
    publish(thingType(true));
    const std::unordered_map<std::string, std::string> table = {
        {"00000000000000aa", "00000000000000a2"}, {"00000000000000bb", "00000000000000b2"}};
    // The target is in capitals while the table has small letters. It still has to be found, and
    // the result takes the table's spelling: "00000000000000BB" becomes "00000000000000b2".
    const json fields = {{"state", {{"door", "00000000000000aa"}}}, {"target", "00000000000000BB"},
        {"old", "00000000000000bb"}};
    // Both records have the same fields, so the differences in the result come from the version
    // and the metadata alone.
    json records = json::array({{{"type", "game.Thing"}, {"version", 2}, {"fields", fields}},
        {{"type", "game.Thing"}, {"version", 1}, {"fields", fields}, {"entityReferences", {"old"}}}});
    Entity* entity = scene.createEntity("E");
    GameModules::remapEntityReferences(entity, records, table, true);
    // The current record: the type's entity field and the codec's reference schema; "old" is no field.
    EXPECT_EQ(records[0]["fields"],
        (json {{"state", {{"door", "00000000000000a2"}}}, {"target", "00000000000000b2"},
            {"old", "00000000000000bb"}}));
    // The older record of a migrating type: its own metadata alone.
    EXPECT_EQ(records[1]["fields"],
        (json {{"state", {{"door", "00000000000000aa"}}}, {"target", "00000000000000BB"},
            {"old", "00000000000000b2"}}));
}

} // namespace
