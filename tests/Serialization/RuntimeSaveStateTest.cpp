/*
 * Checks the runtime save state: what a played scene writes, and how that text is laid over a
 * fresh load of the authored scene. The usual path is to load the authored text, capture a
 * baseline, change things, save, load the authored text again into another scene and apply the
 * save. Entities are matched by UUID, so the scenes use fixed ids. The module tests publish
 * component types first, since the authored scene holds a module component, and the fixture
 * withdraws them at the end. Hand-written states come from the helpers record and stateText.
 */
#include "Support/ModuleQueryStubs.h"
#include "Support/TestModuleTypes.h"
#include "Modules/Components/Records/GameComponentRecordFields.h"
#include "Scene/Entity.h"
#include "Scene/Transform.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Components/Reflection/ModuleReflection.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Effects/VolumeEffect.h"
#include "Scene/Scene.h"
#include "Serialization/SceneSerializer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Solvarin;
using nlohmann::json;

namespace {

// The cases in ApplyRulesForRecordsAndDocuments spell this id out as text ("0X2A"), so changing it
// here means changing it there.
constexpr uint64_t kCrateId = 0x2a;
constexpr uint64_t kPropId = 0x2b;
constexpr uint64_t kBarrelId = 0x2c;

/// Registers module types for one test and withdraws them afterwards.
class RuntimeSaveStateModules : public ::testing::Test {
protected:
    // Registration goes through static functions and outlives the fixture, so a type left behind
    // would still be there for the next test.
    void TearDown() override
    {
        for (const std::string& id : m_registered)
            GameModules::unregisterComponentType(id);
    }

    // Makes a type but doesn't register it: the test fills in fields and callbacks first and then
    // calls publish. The name is the part of the id after the first dot, so "test.Crate" gives
    // "Crate", the name moduleComponent looks up. Without a dot, find returns npos, npos + 1 wraps
    // to 0, and the whole id is used.
    std::shared_ptr<GameComponentType> registerType(const std::string& typeId)
    {
        auto type = std::make_shared<GameComponentType>();
        type->typeId = typeId;
        type->name = typeId.substr(typeId.find('.') + 1);
        return type;
    }
    void publish(const std::shared_ptr<GameComponentType>& type)
    {
        // A failed ASSERT returns before the id is noted, so TearDown withdraws only what was
        // really registered.
        ASSERT_TRUE(GameModules::registerComponentType(type));
        m_registered.push_back(type->typeId);
    }

    /// The authored scene: a crate whose module component keeps its transform,
    /// a prop with health, a barrel.
    void buildAuthored(Scene& scene)
    {
        Entity* crate = scene.createEntityWithUUID(UUID(kCrateId), "Crate");
        // The component is made from its record by type id, which is why each test publishes
        // test.Crate before it builds this scene.
        GameModules::restore(crate, json::array({{{"type", "test.Crate"}, {"fields", {{"hits", 0}}}}}),
            GameModules::RestorePhase::All, false);
        Entity* prop = scene.createEntityWithUUID(UUID(kPropId), "Prop");
        prop->addComponent<Health>();
        // An authored x of 1 can be told from both the default 0 and the 9 that a test moves the
        // prop to.
        prop->getTransform()->setLocalPosition({1.0f, 0.0f, 0.0f});
        scene.createEntityWithUUID(UUID(kBarrelId), "Barrel");
    }

    // Gives the text of the authored scene; the scene itself is gone on return, so each load
    // starts from the same document and shares no objects with another.
    std::string authoredText()
    {
        Scene authored("Dock");
        buildAuthored(authored);
        return SceneSerializer::SerializeScene(&authored);
    }

    ModuleHost::ExecutionScope m_scope;
    std::vector<std::string> m_registered;
};

// Gives null for a null entity, for a missing component and for one that isn't a module component,
// since dynamic_cast passes null through.
GameComponent* moduleComponent(Entity* entity, const std::string& name)
{
    return dynamic_cast<GameComponent*>(entity ? entity->getComponentByTypeName(name) : nullptr);
}

// Builds one entity entry of a save state. By default the transform is not restored and the entity
// is active, so a test names just what it departs from.
json record(uint64_t id, json components, bool restoreTransform = false, bool active = true)
{
    return {{"uuid", UUID(id).toString()}, {"active", active}, {"restoreTransform", restoreTransform},
        {"components", std::move(components)}};
}

// Wraps entity entries in the same five members the serializer writes, so a case differs from a
// real save only in what it passes in.
std::string stateText(json entities, json destroyed = json::array())
{
    return json {{"version", 3}, {"runtimeSaveState", true}, {"name", "Dock"},
        {"destroyedEntities", destroyed}, {"entities", std::move(entities)}}
        .dump();
}

TEST_F(RuntimeSaveStateModules, CarriesWhatPlayMayHaveChanged)
{
    auto crateType = registerType("test.Crate");
    // This flag makes the save carry the crate's transform; the prop has no such component, and
    // its transform stays out.
    crateType->saveTransform = true;
    SolvarinTest::useIntegerInstances(*crateType);
    crateType->fields = {SolvarinTest::integerField("hits", SV_FIELD_SCENE | SV_FIELD_RUNTIME, 0)};
    publish(crateType);
    Scene scene("Dock");
    buildAuthored(scene);
    Entity* crate = scene.findEntity(UUID(kCrateId));
    Entity* prop = scene.findEntity(UUID(kPropId));
    prop->addComponent<ThirdPersonController>();
    // The baseline must be taken while the barrel still exists: an entity counts as destroyed when
    // the baseline has it and the scene doesn't.
    scene.captureRuntimeAuthoredBaseline();
    scene.destroyEntity(UUID(kBarrelId));

    const std::string text = SceneSerializer::SerializeRuntimeSaveScene(&scene);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const json state = json::parse(text);
    // An exact count, so that a new member in the document has to be noticed here.
    EXPECT_EQ(state.size(), 5u);
    EXPECT_EQ(state["version"], 3);
    EXPECT_EQ(state["runtimeSaveState"], true);
    EXPECT_EQ(state["name"], "Dock");
    EXPECT_EQ(state["destroyedEntities"], json::array({UUID(kBarrelId).toString()}));

    ASSERT_EQ(state["entities"].size(), 2u);
    const json& crateRecord = state["entities"][0];
    EXPECT_EQ(crateRecord["uuid"], crate->getUUIDString());
    EXPECT_EQ(crateRecord["restoreTransform"], true);
    EXPECT_TRUE(crateRecord["components"].contains("Transform"));
    EXPECT_TRUE(crateRecord["components"].contains("GameComponents"));

    const json& propRecord = state["entities"][1];
    EXPECT_EQ(propRecord["restoreTransform"], false);
    const json& components = propRecord["components"];
    // Comparing the whole object shows that current health is the one value saved; other settings
    // come from the authored scene.
    EXPECT_EQ(components["Health"], json({{"current", 100.0}}));
    EXPECT_TRUE(components.contains("$componentEnabled"));
    // The component is on the prop, but it has no saved playing state, so it leaves no entry.
    EXPECT_FALSE(components.contains("ThirdPersonController"));
    EXPECT_FALSE(components.contains("Transform"));

    // A null scene gives empty text and no error.
    EXPECT_EQ(SceneSerializer::SerializeRuntimeSaveScene(nullptr), "");
}

TEST_F(RuntimeSaveStateModules, ResumingAFreshLoadBringsBackThePlayedState)
{
    auto crateType = registerType("test.Crate");
    crateType->saveTransform = true;
    SolvarinTest::useIntegerInstances(*crateType);
    crateType->fields = {SolvarinTest::integerField("hits", SV_FIELD_SCENE | SV_FIELD_RUNTIME, 0)};
    publish(crateType);
    const std::string authored = authoredText();

    Scene played("Dock");
    ASSERT_TRUE(SceneSerializer::DeserializeScene(&played, authored));
    played.captureRuntimeAuthoredBaseline();
    Entity* crate = played.findEntity(UUID(kCrateId));
    Entity* prop = played.findEntity(UUID(kPropId));
    crate->getTransform()->setLocalPosition({4.0f, 2.0f, 0.0f});
    ASSERT_TRUE(moduleComponent(crate, "Crate")->apply({{"fields", {{"hits", 3}}}}));
    // This move is expected to be lost. The prop has nothing that saves its transform, so it goes
    // back to the authored x of 1.
    prop->getTransform()->setLocalPosition({9.0f, 9.0f, 9.0f});
    prop->getComponent<Health>()->restoreCurrentHealth(40.0f);
    prop->getComponent<Health>()->setEnabled(false);
    prop->setActive(false);
    played.destroyEntity(UUID(kBarrelId));
    const std::string save = SceneSerializer::SerializeRuntimeSaveScene(&played);

    Scene resumed("Dock");
    resumed.setActive(false);
    // The order matters: the save holds just the changed parts and finds its entities by UUID, so
    // the authored scene must be loaded before it is applied.
    ASSERT_TRUE(SceneSerializer::DeserializeScene(&resumed, authored));
    ASSERT_TRUE(SceneSerializer::ApplyRuntimeSaveState(&resumed, save));

    Entity* crateBack = resumed.findEntity(UUID(kCrateId));
    Entity* propBack = resumed.findEntity(UUID(kPropId));
    ASSERT_NE(crateBack, nullptr);
    ASSERT_NE(propBack, nullptr);
    // The fresh load brought the barrel back, and the save's destroyed list has to remove it
    // again.
    EXPECT_EQ(resumed.findEntity(UUID(kBarrelId)), nullptr);
    EXPECT_EQ(crateBack->getTransform()->getLocalPosition().x, 4.0f);
    EXPECT_EQ(moduleComponent(crateBack, "Crate")->getPayload()["fields"]["hits"], 3);
    // A static prop keeps its loaded transform; its gameplay state comes back.
    EXPECT_EQ(propBack->getTransform()->getLocalPosition().x, 1.0f);
    EXPECT_EQ(propBack->getComponent<Health>()->getCurrentHealth(), 40.0f);
    EXPECT_FALSE(propBack->getComponent<Health>()->isEnabled());
    EXPECT_FALSE(propBack->isActive());
    // Whatever iteration the restore opens on the scene must be closed again when it returns.
    EXPECT_EQ(resumed.getIterationDepth(), 0);
}

TEST_F(RuntimeSaveStateModules, ApplyRulesForRecordsAndDocuments)
{
    publish(registerType("test.Crate"));
    const std::string authored = authoredText();
    // The crate is authored at x = 0, so in the table 7 means that the transform was applied and 0
    // that it was left alone.
    const json moved = {{"Transform", {{"position", {7.0, 0.0, 0.0}}}}};
    struct Case {
        const char* name;
        std::string text;
        bool result;
        float crateX;
        bool barrelDestroyed;
    };
    // The result says whether an entity was restored, not whether anything happened: the last case
    // returns false and still destroys the barrel, skipping "zz" and 5 in the same list. A UUID
    // may be short and carry a 0x prefix in either case, but 17 digits are refused even though the
    // extra one is a leading zero, because 64 bits fill 16.
    const Case cases[] = {
        {"empty text", "", false, 0.0f, false},
        {"not an object", "[1]", false, 0.0f, false},
        {"entities not an array", R"({"entities": {}})", false, 0.0f, false},
        {"restored transform", stateText({record(kCrateId, moved, true)}), true, 7.0f, false},
        {"transform without restoreTransform", stateText({record(kCrateId, moved, false)}), true, 0.0f,
            false},
        {"short 0x uuid", stateText({{{"uuid", "0X2A"}, {"restoreTransform", true}, {"components", moved}}}),
            true, 7.0f, false},
        {"17 digits",
            stateText({{{"uuid", "0000000000000002a"}, {"restoreTransform", true}, {"components", moved}}}),
            false, 0.0f, false},
        {"unknown entity", stateText({record(0x99, moved, true)}), false, 0.0f, false},
        {"no entity but destroyed list", stateText(json::array(), {UUID(kBarrelId).toString(), "zz", 5}),
            false, 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a freshly loaded scene, since one of them destroys an entity.
        Scene scene("Dock");
        scene.setActive(false);
        ASSERT_TRUE(SceneSerializer::DeserializeScene(&scene, authored));
        EXPECT_EQ(SceneSerializer::ApplyRuntimeSaveState(&scene, c.text), c.result);
        EXPECT_EQ(scene.findEntity(UUID(kCrateId))->getTransform()->getLocalPosition().x, c.crateX);
        EXPECT_EQ(scene.findEntity(UUID(kBarrelId)) == nullptr, c.barrelDestroyed);
    }
    EXPECT_FALSE(SceneSerializer::ApplyRuntimeSaveState(nullptr, stateText(json::array())));
    Scene scene("Dock");
    // Text that isn't JSON throws, whereas empty text and JSON of the wrong shape return false.
    EXPECT_THROW(SceneSerializer::ApplyRuntimeSaveState(&scene, "{nope"), json::parse_error);
}

TEST_F(RuntimeSaveStateModules, GameModulesSeeOneRestoreBracket)
{
    std::vector<std::string> calls;
    // The callback below is turned into a plain function pointer and so can't capture. A static is
    // visible to it without capture, and it is set again here because it keeps its value if the
    // test is repeated.
    static bool refuseCollectible;
    refuseCollectible = false;
    auto crateType = registerType("test.Crate");
    crateType->policy = 2;
    // The module instance is `calls`; its runtime-restore callback notes each stage there.
    crateType->descriptor.create = SolvarinTest::createReturning(&calls);
    crateType->descriptor.destroy = SolvarinTest::dummy<SVInstanceFn>();
    // The instance pointer is the address of calls, handed out by create, so the cast gets the
    // list back. Door and lantern share that address but set no such callback, so the noted stages
    // come from the crate alone.
    crateType->binding.runtimeRestore = [](void* instance, int32_t stage) {
        static_cast<std::vector<std::string>*>(instance)->push_back("restore" + std::to_string(stage));
    };
    const auto restoreCollectible = [](void* instance, uint32_t legacy) -> uint32_t {
        static_cast<std::vector<std::string>*>(instance)->push_back(legacy ? "collectible legacy" : "collectible");
        // Returning 0 refuses the restore, and that has to make the whole result false.
        return refuseCollectible ? 0 : 1;
    };
    crateType->collectible = {sizeof(SVCollectibleCapability), 0, "test.Crate",
        SolvarinTest::dummy<SVCollectibleDescribeFn>(), SolvarinTest::dummy<SVCollectibleCompleteFn>(),
        +restoreCollectible};
    publish(crateType);
    // An older checkpoint's named record maps onto the door's fields.
    auto doorType = registerType("test.Door");
    doorType->importsNativeRecord = "DoorState";
    // The left side names a value in the old record, the right side the field it fills. The
    // applied case has "open" true and an inactive prop, and expects both fields true.
    doorType->checkpointPairs = {{"open", "isOpen"}, {"$entity.inactive_if_missing", "hidden"}};
    doorType->descriptor.create = SolvarinTest::createReturning(&calls);
    doorType->descriptor.destroy = SolvarinTest::dummy<SVInstanceFn>();
    doorType->fields = {SolvarinTest::acceptingField("isOpen", SV_KIND_BOOL, SV_FIELD_RUNTIME),
        SolvarinTest::acceptingField("hidden", SV_KIND_BOOL, SV_FIELD_RUNTIME)};
    publish(doorType);
    // The lantern imports its checkpoint record through the module.
    auto lanternType = registerType("test.Lantern");
    lanternType->importsNativeRecord = "LanternState";
    lanternType->checkpointImport = true;
    lanternType->checkpointImportField = "fuel";
    // Turns the old record {"fuel": 5} into the field value {"level": 5}. The chain of && stops at
    // the first step that fails and then returns 0, so nothing is written when the fuel is missing
    // or isn't an integer.
    lanternType->checkpointImportEntry.import = [](const SVValueReader* reader, const SVValueWriter* writer, SVVec3) {
        SVValue fuel {};
        const void* node = reader->member(reader->context, reader->root, "fuel");
        return static_cast<int>(node && reader->value(reader->context, node, SV_KIND_INTEGER, &fuel)
            && writer->begin(writer->context, SV_KIND_RECORD, 1) && writer->key(writer->context, "level")
            && writer->value(writer->context, &fuel) && writer->end(writer->context));
    };
    // Its import field is a runtime record {"level": integer}.
    auto fuel = SolvarinTest::acceptingField("fuel", SV_KIND_INTEGER, SV_FIELD_RUNTIME);
    // The kind is held twice, in the field and in its descriptor, and both must say record, as the
    // helper made an integer field.
    fuel.kind = fuel.descriptor.kind = SV_KIND_RECORD;
    auto codec = std::make_shared<ModuleReflection::Codec>();
    codec->schema = {{"kind", SV_KIND_RECORD},
        {"members", json::array({{{"id", "level"}, {"name", "level"}, {"schema", {{"kind", SV_KIND_INTEGER}}}}})}};
    // The codec stands in for the module's own: its first callback always writes {"level": 0} and
    // its second accepts whatever it is given. The 5 expected later can thus only come from the
    // import.
    codec->entry = {sizeof(SVReflectionCodec), 0, "test.Lantern", "fuel", nullptr,
        [](const void*, const SVValueWriter* writer) {
            SVValue level {};
            level.kind = SV_KIND_INTEGER;
            return static_cast<int>(writer->begin(writer->context, SV_KIND_RECORD, 1)
                && writer->key(writer->context, "level") && writer->value(writer->context, &level)
                && writer->end(writer->context));
        },
        [](void*, const SVValueReader*) { return 1; }};
    fuel.codec = codec;
    lanternType->fields = {fuel};
    lanternType->descriptor.create = SolvarinTest::createReturning(&calls);
    lanternType->descriptor.destroy = SolvarinTest::dummy<SVInstanceFn>();
    publish(lanternType);
    const std::string authored = authoredText();

    const json doorAndLantern = {{"DoorState", {{"open", true}}}, {"LanternState", {{"fuel", 5}}}};
    struct Case {
        const char* name;
        std::string text;
        bool refuse;
        bool result;
        std::vector<std::string> calls;
    };
    // The order of a complete restore: stage 0 opens it, the collectible follows once the records
    // are applied, and stage 1 closes it.
    const std::vector<std::string> full = {"restore0", "collectible", "restore1"};
    // Stage 1 comes in every case, also after a refusal or a bad record, so a module that prepared
    // itself in stage 0 can rely on the close. When a record fails to read, the collectible step
    // is left out.
    const Case cases[] = {
        {"applied", stateText({record(kPropId, doorAndLantern, false, false)}), false, true, full},
        {"collectible refused", stateText({record(kPropId, json::object())}), true, false, full},
        {"record reader raises", stateText({record(kPropId, {{"Health", {{"current", "full"}}}})}), false,
            false, {"restore0", "restore1"}},
        {"legacy not an object", stateText({record(kPropId, {{"DoorState", 1}})}), false, false,
            {"restore0", "restore1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene("Dock");
        scene.setActive(false);
        ASSERT_TRUE(SceneSerializer::DeserializeScene(&scene, authored));
        Entity* prop = scene.findEntity(UUID(kPropId));
        // The authored text has no door or lantern, so they are added after the load and before
        // the state is applied.
        GameModules::restore(prop, json::array({{{"type", "test.Door"}}, {{"type", "test.Lantern"}}}),
            GameModules::RestorePhase::All, false);
        // Cleared after the setup, so the list holds just the calls made while the state is
        // applied.
        calls.clear();
        refuseCollectible = c.refuse;
        bool result = false;
        // A bad record may end in an exception. It counts as false here, because the case is about
        // which calls were made before control came back.
        try {
            result = SceneSerializer::ApplyRuntimeSaveState(&scene, c.text);
        } catch (const std::exception&) {
            result = false;
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(calls, c.calls);
        // The policy disables the crate's component when the restore closes.
        EXPECT_FALSE(moduleComponent(scene.findEntity(UUID(kCrateId)), "Crate")->isEnabled());
        if (c.result) {
            EXPECT_EQ(moduleComponent(prop, "Door")->getPayload()["fields"],
                json({{"isOpen", true}, {"hidden", true}}));
            EXPECT_EQ(moduleComponent(prop, "Lantern")->getPayload()["fields"]["fuel"], json({{"level", 5}}));
        }
    }
}

TEST(RuntimeSaveState, OffTheSceneThreadNothingIsApplied)
{
    Scene scene("Dock");
    Entity* crate = scene.createEntityWithUUID(UUID(kCrateId), "Crate");
    // This state would be valid on the scene's own thread and would move the crate to 7, so an x
    // of 0 shows that the thread made the difference.
    const std::string text
        = stateText({record(kCrateId, {{"Transform", {{"position", {7.0, 0.0, 0.0}}}}}, true)});
    // A thread of its own: this one may be the registered owner thread.
    bool result = true;
    // The result starts as true, so false must come from the call, and join makes sure the call is
    // over before it is read.
    std::thread([&] { result = SceneSerializer::ApplyRuntimeSaveState(&scene, text); }).join();
    EXPECT_FALSE(result);
    EXPECT_EQ(crate->getTransform()->getLocalPosition().x, 0.0f);
}

TEST(RuntimeSaveState, LightsAndVolumeEffectsResumeOnlyTheirPlayedPart)
{
    // This test doesn't use the fixture and therefore holds its own execution scope.
    ModuleHost::ExecutionScope scope;
    Scene authored("Hall");
    Entity* lamp = authored.createEntityWithUUID(UUID(0x51), "Lamp");
    Light* light = lamp->addComponent<Light>();
    light->intensity = 2.0f;
    light->range = 12.0f;
    Entity* fog = authored.createEntityWithUUID(UUID(0x52), "Fog");
    VolumeEffect* effect = fog->addComponent<VolumeEffect>();
    // The effect is saved at rest, so a playing effect after the resume must owe that to the saved
    // state.
    effect->previewInEditor = false;
    effect->playing = false;
    const std::string authoredText = SceneSerializer::SerializeScene(&authored);

    Scene played("Hall");
    ASSERT_TRUE(SceneSerializer::DeserializeScene(&played, authoredText));
    played.captureRuntimeAuthoredBaseline();
    Light* playedLight = played.findEntity(UUID(0x51))->getComponent<Light>();
    playedLight->intensity = 7.5f;
    playedLight->runtimeSuppressed = true;
    playedLight->range = 99.0f; // not part of the played state
    // The arguments are time, playing and finished, the same three values checked at the end.
    played.findEntity(UUID(0x52))->getComponent<VolumeEffect>()->restorePlayback(3.25f, true, false);
    const std::string save = SceneSerializer::SerializeRuntimeSaveScene(&played);

    Scene resumed("Hall");
    resumed.setActive(false);
    ASSERT_TRUE(SceneSerializer::DeserializeScene(&resumed, authoredText));
    ASSERT_TRUE(SceneSerializer::ApplyRuntimeSaveState(&resumed, save));
    const Light* lightBack = resumed.findEntity(UUID(0x51))->getComponent<Light>();
    EXPECT_EQ(lightBack->intensity, 7.5f);
    EXPECT_TRUE(lightBack->runtimeSuppressed);
    // The range comes from the authored document: the 99 set during play was not saved.
    EXPECT_EQ(lightBack->range, 12.0f);
    // A setting that the test doesn't touch must come through the load and the restore unchanged.
    EXPECT_EQ(lightBack->shadowBiasWorldSpace, light->shadowBiasWorldSpace);
    const VolumeEffect* effectBack = resumed.findEntity(UUID(0x52))->getComponent<VolumeEffect>();
    EXPECT_EQ(effectBack->time, 3.25f);
    EXPECT_TRUE(effectBack->playing);
    EXPECT_FALSE(effectBack->finished);
}

} // namespace
