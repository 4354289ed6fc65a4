/*
 * Checks what scene documents contain and what loading them does to a Scene, in JSON text and
 * MessagePack, in memory and through files. The expected order of a load runs through the reader
 * tests: the document is checked first, then the old content goes, an entity is made for each
 * record, parents are linked, components are applied and activation comes last. A refusal at the
 * first stage leaves the scene as it was, while a throw later on leaves it inactive with the
 * entities made so far. Tests that open a project use the shared ProjectManager and AssetDatabase
 * instances and close the project at their end.
 */
#include "Serialization/SceneSerializer.h"

#include "Assets/AssetDatabase.h"
#include "Assets/Project.h"
#include "Gameplay/Damage/Health.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/ModuleHost.h"
#include "Runtime/ProjectManager.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/SceneSerializerInternal.h"
#include "Support/CapturedLog.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace Solvarin;
using nlohmann::json;

namespace {

std::string fixture(const std::string& name)
{
    return readFile(std::string(SOLVARIN_FIXTURES_DIR) + "/scene/" + name);
}

// Root -> Child (editor-only) -> Grandchild, plus a transient entity.
void buildSample(Scene& scene)
{
    // Other tests rely on the counts from here: five entities are made, four are saved because one
    // is transient, and two remain when editor-only content is left out.
    Entity* root = scene.createEntity("Root");
    root->setTag("Level");
    root->setLayer(3);
    // 0.1f is not exactly 0.1; widened to double it is 0.10000000149011612, the digits the writer
    // test looks for.
    root->getTransform()->setLocalPosition({0.1f, 2.0f, -3.5f});
    // A turn of 45 degrees about y: the sine of 22.5 degrees is 0.38268343 and its cosine
    // 0.9238795.
    root->getTransform()->setLocalRotation({0.0f, 0.38268343f, 0.0f, 0.9238795f});
    root->getTransform()->setLocalScale({2.0f, 2.0f, 2.0f});
    Entity* child = scene.createEntity("Child");
    child->setEditorOnly(true);
    child->getTransform()->setParent(root->getTransform(), false);
    Entity* grandchild = scene.createInactiveEntity("Grandchild");
    grandchild->getTransform()->setParent(child->getTransform(), false);
    grandchild->addComponent<Health>()->setMaxHealth(50.0f);
    Entity* lamp = scene.createEntity("Lamp");
    // A disabled component on an active entity, so that the two flags are seen to be saved
    // separately.
    lamp->addComponent<Health>()->setEnabled(false);
    scene.createEntity("Muzzle Flash")->setTransient(true);
}

// Returns null when no record has the name. The result points into the document passed in, so that
// document must outlive it, and it must have an entities array.
const json* entityNamed(const json& document, const std::string& name)
{
    for (const json& e : document["entities"]) {
        if (e["name"] == name)
            return &e;
    }
    return nullptr;
}

} // namespace

// Reads the written text back with the json library alone, so the format itself is checked and not
// just that the project's own reader accepts it.
TEST(SceneDocumentWriter, WritesEntityRecordsAndSkipsWhatMustNotBeSaved)
{
    Scene scene("Level One");
    buildSample(scene);
    const std::string text = SceneSerializer::SerializeScene(&scene);
    ASSERT_FALSE(text.empty());
    // Searching backwards from position 0 can match at the very start only, so this is a prefix
    // test. The library keeps object keys sorted, which puts entities first when there is no
    // assetRoot key.
    EXPECT_EQ(text.rfind("{\n  \"entities\": [", 0), 0u) << "indented by two";
    const json doc = json::parse(text);
    EXPECT_EQ(doc["version"], 1);
    EXPECT_EQ(doc["name"], "Level One");
    EXPECT_FALSE(doc.contains("runtimeCooked"));
    EXPECT_TRUE(doc["sceneSettings"].is_object());
    EXPECT_EQ(doc["entities"].size(), 4u) << "the transient entity is never written";

    const json& root = *entityNamed(doc, "Root");
    EXPECT_EQ(root["tag"], "Level");
    EXPECT_EQ(root["layer"], 3);
    EXPECT_FALSE(root.contains("parent"));
    EXPECT_NE(text.find("0.10000000149011612"), std::string::npos) << "floats are widened to double";
    // Root has nothing besides its Transform, so the map of enabled flags holds that one entry.
    EXPECT_EQ(root["components"]["$componentEnabled"], json({{"Transform", true}}));

    const json& grandchild = *entityNamed(doc, "Grandchild");
    EXPECT_EQ(grandchild["active"], false);
    // A parent is stored as the uuid text of the parent's own record, so the two strings must be
    // equal.
    EXPECT_EQ(grandchild["parent"], entityNamed(doc, "Child")->at("uuid"));
    EXPECT_EQ(grandchild["components"]["Health"]["max"], 50.0);
    EXPECT_EQ(entityNamed(doc, "Lamp")->at("components").at("$componentEnabled").at("Health"), false);

    // Grandchild is not marked editor-only itself. It goes because its parent Child does, as its
    // parent link would otherwise name a record that is not in the document. Root and Lamp remain.
    const json withoutEditor = json::parse(SceneSerializer::SerializeScene(&scene, false));
    EXPECT_EQ(withoutEditor["entities"].size(), 2u) << "editor-only entity and its subtree are left out";
    EXPECT_FALSE(entityNamed(withoutEditor, "Grandchild"));

    const std::string compact = SceneSerializer::SerializeCookedRuntimeScene(&scene, true);
    EXPECT_EQ(compact.find('\n'), std::string::npos);
    EXPECT_EQ(json::parse(compact)["runtimeCooked"], true);
}

// The Encode functions write their output without the whole document in memory, so a document
// built by BuildSceneJson and encoded by the library serves as the reference, and the bytes must
// be equal.
TEST(SceneDocumentWriter, StreamedEncodingsMatchTheWholeDocument)
{
    ModuleHost::ExecutionScope scope;
    TempFolder dir;
    auto& manager = ProjectManager::getInstance();
    ASSERT_TRUE(manager.createProject(dir / "Game", "Game")); // gives the document an "assetRoot" key
    const std::string scenePath = dir / "Game/Scenes/Main.sscene";

    Scene small("Small \u00e9");
    // The accented letter takes two bytes in UTF-8, so a string length counted in characters would
    // give wrong MessagePack bytes.
    buildSample(small);
    Scene large("Large"); // over 15 records, so the MessagePack array takes its 16-bit header
    for (int i = 0; i < 40; ++i)
        large.createEntity("Entity " + std::to_string(i));
    // An empty entities array has its own spelling in indented text, so it needs a case of its
    // own.
    Scene empty("Empty");

    using SceneSerialization::BuildSceneOptions;
    BuildSceneOptions withRoot;
    withRoot.writeAssetRoot = true;
    withRoot.scenePath = scenePath;
    BuildSceneOptions noEditor;
    noEditor.includeEditorOnly = false;
    BuildSceneOptions cooked;
    cooked.runtimeCooked = true;
    // The list needs one element type, hence the cast. With no scene at all, the encoders must
    // still agree with BuildSceneJson.
    for (Scene* scene : {&small, &large, &empty, static_cast<Scene*>(nullptr)}) {
        for (const BuildSceneOptions& options : {BuildSceneOptions {}, withRoot, noEditor, cooked}) {
            SCOPED_TRACE(std::string(scene ? scene->getName() : "no scene")
                + (options.writeAssetRoot ? " +root" : "") + (options.includeEditorOnly ? "" : " -editor")
                + (options.runtimeCooked ? " cooked" : ""));
            const json document = SceneSerialization::BuildSceneJson(scene, options.scenePath, options);
            EXPECT_EQ(options.writeAssetRoot, document.contains("assetRoot"));
            // An indent of 2 is the layout of saved text, and -1 is the library's compact form
            // without line breaks.
            for (int indent : {2, -1})
                EXPECT_EQ(SceneSerialization::EncodeSceneText(scene, options.scenePath, options, indent),
                    document.dump(indent));
            EXPECT_EQ(SceneSerialization::EncodeSceneMessagePack(scene, options.scenePath, options),
                json::to_msgpack(document));
        }
    }
    // The manager is shared by the whole process, so a project left open would still be open for
    // the tests that follow.
    manager.closeProject();
}

// The same scene goes through both forms and must come back alike, including uuids, parent links,
// flags and component data.
TEST(SceneDocumentRoundTrip, JsonAndMessagePackRestoreTheScene)
{
    Scene source("Source");
    buildSample(source);
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "msgpack" : "json");
        Scene target("Target");
        // This entity must be gone after the load, which shows that loading replaces content
        // instead of adding to it.
        target.createEntity("Old");
        const bool loaded = binary
            ? SceneSerializer::DeserializeSceneBinary(
                &target, SceneSerializer::SerializeCookedRuntimeSceneBinary(&source, true), "")
            : SceneSerializer::DeserializeScene(&target, SceneSerializer::SerializeScene(&source));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(target.getEntities().size(), 4u);
        EXPECT_EQ(target.findEntityByName("Old"), nullptr);
        EXPECT_TRUE(target.isActive());
        EXPECT_EQ(target.getIterationDepth(), 0);

        // Uuids survive the round trip, so each saved entity is matched with its copy by uuid and
        // not by position.
        for (const auto& owned : source.getEntities()) {
            if (owned->isTransient())
                continue;
            const Entity* copy = target.findEntity(owned->getUUID());
            ASSERT_NE(copy, nullptr) << owned->getName();
            EXPECT_EQ(copy->getName(), owned->getName());
            EXPECT_EQ(copy->getTag(), owned->getTag());
            EXPECT_EQ(copy->getLayer(), owned->getLayer());
            EXPECT_EQ(copy->isActive(), owned->isActive());
            EXPECT_EQ(copy->isEditorOnly(), owned->isEditorOnly());
            const Entity* parent = copy->getParent();
            // A parent is compared by uuid, with 0 standing for no parent on either side.
            EXPECT_EQ(parent ? parent->getUUID().value() : 0u,
                owned->getParent() ? owned->getParent()->getUUID().value() : 0u);
            const Transform* a = owned->getTransform();
            const Transform* b = copy->getTransform();
            // A float widened to double and narrowed again is unchanged, so position and scale are
            // compared exactly. The rotation is given a tolerance of 1e-7.
            EXPECT_EQ(a->getLocalPosition().x, b->getLocalPosition().x);
            EXPECT_EQ(a->getLocalPosition().z, b->getLocalPosition().z);
            EXPECT_EQ(a->getLocalScale().y, b->getLocalScale().y);
            EXPECT_NEAR(a->getLocalRotation().y, b->getLocalRotation().y, 1e-7f);
        }
        const Entity* grandchild = target.findEntityByName("Grandchild");
        ASSERT_TRUE(grandchild->getComponent<Health>());
        EXPECT_EQ(grandchild->getComponent<Health>()->getMaxHealth(), 50.0f);
    }
}

// The records come from a fixture file and cover absent keys, unusual uuid text, a parent that
// cannot be found, a duplicate and a record naming itself as parent. None of them may fail the
// load.
TEST(SceneDocumentReader, EntityRecordDefaultsOddUuidsAndDuplicates)
{
    Scene scene("Reader");
    ASSERT_TRUE(SceneSerializer::DeserializeScene(&scene, fixture("odd_records.sscene")));
    EXPECT_EQ(scene.getIterationDepth(), 0);

    const Entity* bare = scene.findEntity(UUID(0x1234));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->getName(), "Entity");
    EXPECT_EQ(bare->getTag(), "Untagged");
    EXPECT_EQ(bare->getLayer(), 0);
    EXPECT_TRUE(bare->isActive());
    EXPECT_FALSE(bare->isEditorOnly());
    EXPECT_EQ(bare->getTransform()->getLocalScale().x, 1.0f);

    // Hexadecimal ab is 10 * 16 + 11 = 171, so neither the prefix nor the leading zeros change the
    // uuid.
    const Entity* prefixed = scene.findEntity(UUID(171));
    ASSERT_NE(prefixed, nullptr) << "0x00ab parses as 171";
    EXPECT_EQ(prefixed->getTransform()->getLocalScale().y, 1.0f)
        << "a two-element scale keeps the current one";

    const Entity* odd = scene.findEntityByName("Odd");
    const Entity* oddChild = scene.findEntityByName("Odd Child");
    ASSERT_TRUE(odd && oddChild);
    EXPECT_EQ(oddChild->getParent(), odd) << "parents match by record key before parsing";
    EXPECT_EQ(scene.findEntityByName("Orphan")->getParent(), nullptr);

    const Entity* second = scene.findEntityByName("Second");
    const Entity* first = scene.findEntityByName("First");
    ASSERT_TRUE(first && second);
    // Two records share this uuid and the later one owns it. The entity of the earlier one had
    // already been made and stays in the scene, but it gets no components and is not activated.
    EXPECT_EQ(scene.findEntity(UUID(0xd0d0)), second);
    EXPECT_TRUE(second->isActive());
    EXPECT_FALSE(first->isActive()) << "the replaced record's entity stays inactive and bare";
    EXPECT_EQ(first->getComponent<Health>(), nullptr);
    EXPECT_NE(second->getComponent<Health>(), nullptr);

    const Entity* lamp = scene.findEntityByName("Self Parent");
    // A record that names itself as parent becomes a root, as a link to itself would form a loop.
    EXPECT_EQ(lamp->getParent(), nullptr);
}

// The Transform record onto an entity that has moved (as a checkpoint restores it): a short or absent
// vector keeps the current value, except an absent scale, which is the unit scale.
TEST(SceneDocumentReader, TransformRecordKeepsOrResetsEachValue)
{
    using namespace SceneSerialization;
    // Start values that differ from the defaults, so keeping the current value and resetting it
    // give different results.
    const Math::Vector3 position {5, 6, 7}, scale {2, 3, 4};
    // A unit quaternion, as 0.36 + 0.64 = 1, so normalising it would have nothing to change beyond
    // rounding.
    const Math::Quaternion rotation {0, 0.6f, 0, 0.8f};
    const struct {
        const char* name;
        json record;
        Math::Vector3 position, scale;
        float rotationY;
    } cases[] = {
        {"all", {{"position", {1, 2, 3}}, {"rotation", {0, 1, 0, 0}}, {"scale", {4, 5, 6}}}, {1, 2, 3},
            {4, 5, 6}, 1.0f},
        {"empty", json::object(), position, {1, 1, 1}, 0.6f},
        {"short", {{"position", {1, 2}}, {"rotation", {0, 1, 0}}, {"scale", {4, 5}}}, position, scale, 0.6f},
        {"not arrays", {{"position", 1}, {"rotation", "r"}, {"scale", nullptr}}, position, scale, 0.6f},
    };
    Scene scene("Transforms");
    Entity* entity = scene.createEntity("Moved");
    Transform* transform = entity->getTransform();
    ReadCaches caches;
    // The scale needs the closest look: without the key it becomes 1, 1, 1, but a two-element or
    // null scale counts as present and keeps 2, 3, 4. Position and rotation keep their value in
    // either case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the moved values back, since the case before may have overwritten them.
        transform->setLocalPosition(position);
        transform->setLocalRotation(rotation);
        transform->setLocalScale(scale);
        ApplyEntityComponents(entity, {{"Transform", c.record}}, {}, caches, SceneRecordKind::Checkpoint);
        EXPECT_EQ(transform->getLocalPosition(), c.position);
        EXPECT_EQ(transform->getLocalScale(), c.scale);
        EXPECT_FLOAT_EQ(transform->getLocalRotation().y, c.rotationY);
    }
    // An odd vector inside the record is tolerated, but a Transform that is not an object at all
    // is a type error.
    EXPECT_THROW(ApplyEntityComponents(entity, {{"Transform", 5}}, {}, caches, SceneRecordKind::Checkpoint),
        json::type_error);
}

// Rotations as documents hold them that a read used to move: it normalised them again, which changed their
// last bits, so every load and save rewrote them (the flipping ones on every round).
TEST(SceneDocumentRoundTrip, SavedRotationsReadBackAndWriteTheSameNumbers)
{
    // Four-float rotations whose lengths are close to 1 but not exactly 1 after rounding, so
    // dividing by the length again could shift the last bits.
    const struct {
        const char* name;
        Math::Quaternion rotation;
    } rows[] = {
        {"the sample capsule's, made from Euler angles", {0.0f, 0.0f, 0.70710677f, 0.70710677f}},
        {"flips on each normalisation", {0.579227984f, -0.405579746f, -0.564720571f, 0.425547451f}},
        {"flips, squared norm above 1", {-0.156684473f, -0.185154885f, -0.409411609f, 0.8795169f}},
        {"moves on each of three normalisations", {0.664691448f, -0.314331442f, -0.656954825f, -0.166708454f}},
        {"the sample sun's", {-0.377312273f, 0.227874145f, 0.0963436365f, 0.892427444f}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Math::Quaternion& q = row.rotation;
        // The writer stores floats widened to double, so these are the very numbers a save would
        // hold for this rotation.
        const json saved = {double(q.x), double(q.y), double(q.z), double(q.w)};
        Scene source("Rotations");
        source.createEntity("Turned");
        json document = json::parse(SceneSerializer::SerializeScene(&source));
        // Written into the document directly, so the reader is the first to handle the numbers and
        // no setter has adjusted them beforehand.
        document["entities"][0]["components"]["Transform"]["rotation"] = saved;

        Scene first("First");
        ASSERT_TRUE(SceneSerializer::DeserializeScene(&first, document.dump()));
        const std::string written = SceneSerializer::SerializeScene(&first);
        // Exact equality is the point: a change in the last bit on reading would show here.
        EXPECT_EQ(json::parse(written)["entities"][0]["components"]["Transform"]["rotation"], saved);
        Scene second("Second");
        ASSERT_TRUE(SceneSerializer::DeserializeScene(&second, written));
        // One more round compares the complete text, so a rotation that alternates between two
        // spellings would be caught too.
        EXPECT_EQ(SceneSerializer::SerializeScene(&second), written);
    }
}

TEST(SceneDocumentReader, TypeErrorMidwayLeavesTheSceneInactiveWithItsEntitiesAndReports)
{
    Scene scene("Broken");
    // Gone after the failed load, as the old content is removed before the error can happen.
    scene.createEntity("Replaced");
    ASSERT_TRUE(scene.isActive());
    // The library's error leaves the reader for its caller to tell; the reader itself says nothing.
    CapturedLog::beginInfo();
    try {
        SceneSerializer::DeserializeScene(&scene, fixture("type_error.sscene"));
        ADD_FAILURE() << "no error";
    } catch (const json::type_error& e) {
        EXPECT_STREQ(e.what(), "[json.exception.type_error.302] type must be number, but is string");
    }
    EXPECT_EQ(CapturedLog::endInfo(), "");
    EXPECT_EQ(scene.getIterationDepth(), 0);
    EXPECT_FALSE(scene.isActive());
    // Two entities, both from the document: the one named Replaced is no longer there.
    ASSERT_EQ(scene.getEntities().size(), 2u);
    Entity* fine = scene.findEntity(UUID(1));
    Entity* broken = scene.findEntity(UUID(2));
    ASSERT_NE(fine, nullptr);
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->getParent(), fine);
    EXPECT_FALSE(fine->isActive());
    EXPECT_FALSE(broken->isActive());

    // A caller replaces it.
    ASSERT_TRUE(SceneSerializer::DeserializeScene(&scene, R"({"entities":[{"uuid":"1"}]})"));
    ASSERT_EQ(scene.getEntities().size(), 1u);
    EXPECT_TRUE(scene.findEntity(UUID(1))->isActive());
}

// A throw keeps every entity made before it, those of the record that threw and of the records never read
// too, with the parent links made; none is activated and the scene stays inactive, whatever it was before.
TEST(SceneDocumentReader, AThrowLeavesEveryEntityMadeLinkedAndNoneActive)
{
    // The records are arranged to show the stages. The second names the fourth as its parent,
    // which comes later in the list; the third fails because surfaceId does not take a boolean;
    // the fourth lies beyond the failure.
    const char* text = R"({"entities": [
        {"uuid": "1", "name": "First", "components": {"Transform": {"position": [1, 2, 3]}}},
        {"uuid": "2", "name": "Second", "parent": "4", "active": false},
        {"uuid": "3", "name": "Body", "components": {"PhysicsCollider": {"surfaceId": true}}},
        {"uuid": "4", "name": "Never read"}
    ]})";
    // The scene's state beforehand must not matter: it ends inactive whether it started active or
    // not.
    for (const bool wasActive : {true, false}) {
        SCOPED_TRACE(wasActive ? "active scene" : "inactive scene");
        Scene scene("Partial");
        scene.setActive(wasActive);
        EXPECT_THROW(SceneSerializer::DeserializeScene(&scene, text), json::type_error);
        EXPECT_FALSE(scene.isActive());
        EXPECT_EQ(scene.getIterationDepth(), 0);
        ASSERT_EQ(scene.getEntities().size(), 4u);
        for (const uint64_t id : {1, 2, 3, 4}) {
            ASSERT_NE(scene.findEntity(UUID(id)), nullptr) << id;
            // Records that do not ask to be inactive are inactive too, so activation has to wait
            // until the components of the whole document are in place.
            EXPECT_FALSE(scene.findEntity(UUID(id))->isActive()) << id;
        }
        // The link is there although the failing record stands before the parent in the list, so
        // parents are resolved before any component is read.
        EXPECT_EQ(scene.findEntity(UUID(2))->getParent(), scene.findEntity(UUID(4)));
        // The first record comes before the failing one, so its components had already been
        // applied.
        EXPECT_EQ(scene.findEntity(UUID(1))->getTransform()->getLocalPosition(), Math::Vector3(1, 2, 3));
    }

    // Thrown while the entities are made: those made before stay, unlinked and inactive.
    Scene scene("Early");
    // The name 5 is a number and fails while the second entity is being made, before any parent is
    // linked. So one entity remains instead of two.
    EXPECT_THROW(SceneSerializer::DeserializeScene(&scene, R"({"entities": [
        {"uuid": "1", "name": "Made"}, {"uuid": "2", "parent": "1", "name": 5}]})"),
        json::type_error);
    EXPECT_EQ(scene.getIterationDepth(), 0);
    EXPECT_FALSE(scene.isActive());
    ASSERT_EQ(scene.getEntities().size(), 1u);
    EXPECT_FALSE(scene.findEntity(UUID(1))->isActive());
}

// These documents fail before the old content is removed, so the caller gets false and the scene
// it had, unlike the throws above.
TEST(SceneDocumentReader, RefusedDocumentsLeaveTheSceneUntouched)
{
    Scene scene("Kept");
    scene.createEntity("Survivor");
    // Two are no usable document, one being unparsable and one an array at the root. The other two
    // fail the check of game components, which therefore has to run over the whole document before
    // the scene is cleared.
    const char* cases[] = {
        "not json",
        "[1, 2]",
        R"({"entities":[{"components":{"GameComponents":{"type":"x.y"}}}]})",
        R"({"entities":[{"components":{"GameComponents":[{"type":"Door"}]}}]})",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        CapturedLog::beginErrors();
        EXPECT_FALSE(SceneSerializer::DeserializeScene(&scene, text));
        const std::string err = CapturedLog::endErrors();
        // The two game component cases must also say why; for the others the return value is
        // enough here.
        if (std::string(text).find("GameComponents") != std::string::npos) {
            EXPECT_NE(err.find("Scene game component validation failed: "), std::string::npos) << err;
        }
        EXPECT_NE(scene.findEntityByName("Survivor"), nullptr);
    }
    EXPECT_FALSE(SceneSerializer::DeserializeSceneBinary(&scene, {}, ""));
    // The byte 93 announces an array of three elements, but a single one, the number 1, follows.
    EXPECT_FALSE(SceneSerializer::DeserializeSceneBinary(&scene, {0x93, 0x01}, "")) << "truncated msgpack";
    EXPECT_FALSE(SceneSerializer::DeserializeScene(nullptr, "{}"));
}

// No module is loaded here, so nothing knows the type game.Door, yet its fields, version and
// enabled flag must survive a load and a save. The cooked save is stricter and refuses an asset
// reference it cannot check.
TEST(SceneDocumentGameComponents, UnloadedTypesRoundTripAndCookedSaveChecksAssets)
{
    Scene scene("Modules");
    const std::string text = R"({"entities":[{"uuid":"42","components":{"GameComponents":[
        {"type":"game.Door","version":2,"enabled":false,"fields":{"open":true}}]}}]})";
    ASSERT_TRUE(SceneSerializer::DeserializeScene(&scene, text));
    // The uuid text 42 is hexadecimal, so the entity is found under 0x42, which is 66.
    Entity* door = scene.findEntity(UUID(0x42));
    ASSERT_NE(door, nullptr);
    // The component is looked up by the type name from the document, since there is no C++ class
    // for it; the object behind it is a GameComponent.
    const auto* component = dynamic_cast<GameComponent*>(door->getComponentByTypeName("game.Door"));
    ASSERT_NE(component, nullptr);
    EXPECT_FALSE(component->isEnabled());

    const json doc = json::parse(SceneSerializer::SerializeScene(&scene));
    const json& record = doc["entities"][0]["components"]["GameComponents"][0];
    EXPECT_EQ(record["fields"]["open"], true);
    EXPECT_EQ(record["version"], 2);
    EXPECT_EQ(record["enabled"], false);

    Scene assets("Assets");
    ASSERT_TRUE(SceneSerializer::DeserializeScene(&assets, R"({"entities":[{"components":{"GameComponents":[
        {"type":"game.Sign","assetReferences":{"icon":[{"id":"ui.icon","kind":1}]}}]}}]})"));
    TempFolder dir;
    CapturedLog::beginInfo();
    // The file-saving call turns the exception into a log line and a false return, while the calls
    // that serialise to memory let it through to the caller.
    EXPECT_FALSE(SceneSerializer::SaveCookedRuntimeScene(&assets, dir / "A.scscene", false));
    const std::string out = CapturedLog::endInfo();
    EXPECT_NE(
        out.find(
            "Cooked scene serialization exception: Undeclared or wrong-kind asset reference in game.Sign: "
            "ui.icon"),
        std::string::npos)
        << out;
    // A failed cook must not leave a file behind, as a later load could pick it up.
    EXPECT_FALSE(fs::exists(dir / "A.scscene"));
}

// Covers the way through files: the backup on overwriting, the choice between a text scene and the
// cooked one beside it, and the lines logged on loading.
TEST(SceneFiles, SaveLoadAndCookedChoice)
{
    TempFolder dir;
    Scene scene("Files");
    buildSample(scene);
    // Inside this test the name json is this path and hides the library alias of the same name.
    const std::string json = dir / "Scenes/A.sscene";
    ASSERT_TRUE(SceneSerializer::SaveScene(&scene, json));
    // Saved a second time so that there is an earlier file to keep as the backup.
    ASSERT_TRUE(SceneSerializer::SaveScene(&scene, json));
    EXPECT_TRUE(fs::exists(json + ".bak"));
    ASSERT_TRUE(SceneSerializer::SaveCookedRuntimeScene(&scene, dir / "Scenes/A.scscene", true));
    // Mark the cooked copy so a load shows which file it read.
    scene.findEntityByName("Root")->setName("Cooked Root");
    ASSERT_TRUE(SceneSerializer::SaveCookedRuntimeScene(&scene, dir / "Scenes/A.scscene", true));

    // With either variable at 1, a path ending in .sscene loads the .scscene file beside it. For
    // the prefer variable, 0 and an empty text both leave the text scene in use. The last case
    // requires a cooked file where there is none, so it must fail.
    struct Case {
        const char* prefer;
        const char* require;
        std::string path;
        bool loads;
        const char* rootName;
    } cases[] = {
        {nullptr, nullptr, json, true, "Root"},
        {"1", nullptr, json, true, "Cooked Root"},
        {"0", nullptr, json, true, "Root"},
        {"", nullptr, json, true, "Root"},
        {nullptr, "1", json, true, "Cooked Root"},
        {nullptr, "1", dir / "Scenes/Missing.sscene", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            std::string(c.prefer ? c.prefer : "-") + "/" + (c.require ? c.require : "-") + " " + c.path);
        ScopedEnv prefer("SOLVARIN_PREFER_COOKED_SCENES", c.prefer);
        ScopedEnv require("SOLVARIN_REQUIRE_COOKED_SCENES", c.require);
        ScopedEnv log("SOLVARIN_RUNTIME_STARTUP_LOG", "1");
        Scene target("Target");
        CapturedLog::beginInfo();
        EXPECT_EQ(SceneSerializer::LoadScene(&target, c.path), c.loads);
        const std::string out = CapturedLog::endInfo();
        if (!c.loads) {
            // When no file can be chosen, the log has to name the path that was asked for.
            EXPECT_NE(
                out.find("[RuntimeStartup] LoadScene resolve failed for path: " + c.path), std::string::npos);
            continue;
        }
        EXPECT_NE(target.findEntityByName(c.rootName), nullptr);
        EXPECT_NE(out.find("[RuntimeStartup] LoadScene path: "), std::string::npos);
        // Four entities, since the transient one was not saved, and no models or cooked meshes, as
        // the sample has none.
        EXPECT_NE(
            out.find("[RuntimeStartup] DeserializeSceneRoot entities=4 modelCaches=0 cookedMeshes=0 in "),
            std::string::npos)
            << out;
    }

    // The extension test is case-sensitive: an upper-case name is read as text.
    fs::copy_file(json, dir / "Scenes/B.SCSCENE");
    Scene upper("Upper");
    // The copy holds JSON text, so taking it for a cooked file would hand the text to the
    // MessagePack reader and the load would fail.
    EXPECT_TRUE(SceneSerializer::LoadScene(&upper, dir / "Scenes/B.SCSCENE"));
    EXPECT_FALSE(SceneSerializer::SaveCookedRuntimeScene(nullptr, dir / "C.scscene", true));
    EXPECT_FALSE(fs::exists(dir / "C.scscene"));
}

// A document can name its own asset folder, which loading makes the registry's root. The folder
// must lie within the open project; otherwise the root stays as it was and an error is logged.
TEST(SceneAssetRoot, OnlyFoldersInsideTheOpenProjectAreTaken)
{
    ModuleHost::ExecutionScope scope;
    TempFolder dir;
    auto& manager = ProjectManager::getInstance();
    auto project = manager.createProject(dir / "Game", "Game");
    ASSERT_TRUE(project);
    // Both folders are created first, so a refusal comes from where the folder lies and not from
    // its absence.
    fs::create_directories(dir / "Game/Assets/Sub");
    fs::create_directories(dir / "Elsewhere");
    auto& registry = AssetDatabase::getInstance();
    const std::string original = registry.getRootPath();
    // Relative roots start from the folder of this path, Game/Scenes. So ../../Elsewhere lands
    // beside the project, and ../Assets/Sub lands inside it.
    const std::string scenePath = dir / "Game/Scenes/Main.sscene";

    // The accepted root comes last, because it changes the shared registry while the refused ones
    // are compared with the original.
    struct Case {
        json root;
        bool taken;
    } cases[] = {
        {json {{"path", "../../Elsewhere"}, {"relativeToScene", true}}, false},
        {dir / "Elsewhere", false},
        {json {{"path", "../Assets/Sub"}, {"relativeToScene", true}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root.dump());
        Scene scene("Root");
        CapturedLog::beginErrors();
        // A refused root does not fail the load: the rest of the document is still taken.
        ASSERT_TRUE(
            SceneSerializer::DeserializeScene(&scene, json {{"assetRoot", c.root}}.dump(), scenePath));
        const std::string err = CapturedLog::endErrors();
        if (c.taken) {
            EXPECT_EQ(
                registry.getRootPath(), SceneSerialization::NormalizePathString(dir / "Game/Assets/Sub"));
        } else {
            EXPECT_EQ(registry.getRootPath(), original);
            EXPECT_NE(err.find("outside the open project"), std::string::npos);
        }
    }
    manager.closeProject();
}

TEST(SceneProjectPaths, RelativeFormsAndStems)
{
    using namespace SceneSerialization;
    ModuleHost::ExecutionScope scope;
    TempFolder dir;
    auto& manager = ProjectManager::getInstance();
    ASSERT_TRUE(manager.createProject(dir / "p", "p"));
    const std::string root = NormalizePathString(dir / "p");
    // A file under the project root loses that root. The sibling folder q lies outside and keeps
    // its full path, and so does .cache, although it is within the project.
    EXPECT_EQ(MakeProjectRelativePath(root + "/Assets/a.png"), "Assets/a.png");
    EXPECT_EQ(MakeProjectRelativePath(dir / "q/b.png"), NormalizePathString(dir / "q/b.png"));
    EXPECT_EQ(MakeProjectRelativePath(root + "/.cache/x"), root + "/.cache/x");
    // Goes the other way from the first case: a relative path is completed with the project root.
    EXPECT_EQ(ResolveProjectPath("Assets/a.png"), root + "/Assets/a.png");
    manager.closeProject();
    // With the project closed and both registry paths empty there is nothing to be relative to, so
    // the path is merely normalised and a/../b.png becomes b.png.
    AssetDatabase::getInstance().setRootPath("");
    AssetDatabase::getInstance().setLibraryPath("");
    EXPECT_EQ(MakeProjectRelativePath("a/../b.png"), "b.png");

    Scene named("My Level.v2");
    Scene bangs("!!!");
    // Without a path the stem comes from the scene's name, in lower case with the space and the
    // dot turned into underscores. A name with no usable character falls back to scene, and a
    // given path wins with its case kept.
    EXPECT_EQ(ResolveSceneStem(&named, ""), "my_level_v2");
    EXPECT_EQ(ResolveSceneStem(&bangs, ""), "scene");
    EXPECT_EQ(ResolveSceneStem(&named, "Levels/Intro.sscene"), "Intro");
}

TEST(SceneMathEncodings, FallbacksAndTypeErrors)
{
    using namespace SceneSerialization;
    const Math::Vector3 fallback {7, 8, 9};
    // Fewer than three elements give the fallback whole, so x is 7 and not 2. With four, the first
    // three are used and the extra one is ignored. An element of the wrong type throws instead of
    // falling back.
    EXPECT_EQ(JsonToVec3(json::array({2, 2}), fallback).x, 7.0f);
    EXPECT_EQ(JsonToVec3(json::array({1, 2, 3, 4}), fallback).z, 3.0f);
    EXPECT_THROW(JsonToVec3(json::array({2, "x", 2}), fallback), nlohmann::json::type_error);
    // The input has 2 at index 1, so reading 0 there shows that an array of 15 elements is dropped
    // as a whole instead of being filled in part.
    EXPECT_EQ(JsonToMatrix(json::array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})).m[1], 0.0f);
    Math::Matrix4x4 m;
    m.m[12] = 5.0f;
    const json encoded = MatrixToJson(m);
    ASSERT_EQ(encoded.size(), 16u);
    // The array keeps the order of the matrix's own storage, so index 12 means the same element on
    // both sides.
    EXPECT_EQ(encoded[12], 5.0);
    EXPECT_EQ(JsonToMatrix(encoded).m[12], 5.0f);
}
