/*
 * Feeds hand-written JSON records through entity reference remapping, template reading and
 * instantiation, subtree save and restore, duplication and module component remapping, then
 * compares the resulting JSON or scene. The small builders at the top make the records, and their
 * fixed identifiers match the keys of one shared remap table, so a changed reference can be told
 * from one left alone. Tests that expect a refusal also compare the count of live entities, which
 * shows whether a failed call left something behind. Tests that touch module components open a
 * ModuleHost::ExecutionScope before they build their scene.
 */
#include "Serialization/SceneSerializer.h"

#include "Scene/Entity.h"
#include "Scene/Transform.h"
#include "Modules/Components/GameComponentType.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/SVValue.h"
#include "Scene/Components/Meshes/HLODProxy.h"
#include "Scene/Scene.h"
#include "Serialization/SceneCompatibility.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>

using namespace Solvarin;
using nlohmann::json;

namespace {

// Identifiers in the form the serializer writes back: sixteen lowercase hex digits without a
// prefix. The first two are keys of kRemap, while kOutside is missing from it and so plays a
// reference that leaves the remapped set.
constexpr const char* kA = "00000000000000aa";
constexpr const char* kB = "00000000000000bb";
constexpr const char* kOutside = "0000000000000fff";

// The keys are in the sixteen-digit form, yet spellings such as "0xbb" must still find them, so a
// lookup has to compare the identifier's value and not its text.
const SceneCompatibility::RemapTable kRemap = {{kA, "1111111111111111"}, {kB, "2222222222222222"}};

// A module component whose "target" field is an entity reference.
json moduleRecord(const std::string& target)
{
    // An array, because an entity's "GameComponents" holds a list of records. No test here
    // registers "game.Follow", so the record's own "entityReferences" list is what marks "target"
    // as a reference.
    return json::array(
        {{{"type", "game.Follow"}, {"entityReferences", {"target"}}, {"fields", {{"target", target}}}}});
}

json entityRecord(const std::string& uuid, const std::string& name, const std::string& parent = "")
{
    // "components" is present even when empty, and tests replace it whole to add their own.
    json record = {{"uuid", uuid}, {"name", name}, {"components", json::object()}};
    // A root has no "parent" key at all, rather than an empty one.
    if (!parent.empty())
        record["parent"] = parent;
    return record;
}

size_t liveEntities(const Scene& scene)
{
    // The scene's list may hold null or destroyed entries, so its size alone would not show
    // whether a failed call left entities behind.
    size_t count = 0;
    for (const auto& entity : scene.getEntities())
        count += entity && !entity->isDestroyed() ? 1 : 0;
    return count;
}

std::string saved(Entity& entity, const char* path)
{
    // Saves the module components and reads the first record's field, so the entity needs at least
    // one. A field that is not a string makes get throw, which fails the test.
    return GameModules::save(&entity, false)[0]["fields"][path].get<std::string>();
}

} // namespace

// Each record is remapped twice: once with kRemap, giving expected, and once with an empty table,
// which must change nothing.
TEST(SceneCompatibility, RemapsTheReferencePathsOfEachRecord)
{
    struct Case {
        const char* type;
        json record;
        json expected;
    };
    // Which members count as references depends on the component type. "weight" holds a known
    // identifier but is no reference path, so it stays, as do Camera's "targetEntityUUID" and the
    // whole of "GameComponents", whose references go through GameModules instead. Values of the
    // wrong shape pass through without an error: a number, text that is no identifier, or a plain
    // string where "sources" should be a list. "0X00000000000000AA" and "0xbb" show that prefix,
    // case and missing leading zeros do not matter.
    const Case cases[] = {
        {"HLODProxy", {{"sources", {"0X00000000000000AA", 5, kOutside, ""}}},
            {{"sources", {"1111111111111111", 5, kOutside, ""}}}},
        {"IKConstraint", {{"targetEntityUUID", kA}, {"rightTargetEntityUUID", "0xbb"}, {"weight", kA}},
            {{"targetEntityUUID", "1111111111111111"}, {"rightTargetEntityUUID", "2222222222222222"},
                {"weight", kA}}},
        {"PhysicsCollider", {{"ignoredEntity", 12}}, {{"ignoredEntity", 12}}},
        {"PhysicsCollider", {{"mass", 1.0}}, {{"mass", 1.0}}},
        {"PhysicsCollider", {{"ignoredEntity", "not a uuid"}}, {{"ignoredEntity", "not a uuid"}}},
        {"BoneAttachment", {{"sourceEntityUUID", kB}}, {{"sourceEntityUUID", "2222222222222222"}}},
        {"VolumeEffect", {{"linkedLight", kA}}, {{"linkedLight", "1111111111111111"}}},
        {"WaterBody", {{"playerUUID", kA}, {"weatherDirectorUUID", kB}},
            {{"playerUUID", "1111111111111111"}, {"weatherDirectorUUID", "2222222222222222"}}},
        {"VisibilityPortal", {{"cellA", kA}, {"cellB", kOutside}, {"blockerEntity", kB}},
            {{"cellA", "1111111111111111"}, {"cellB", kOutside}, {"blockerEntity", "2222222222222222"}}},
        {"Light", {{"volumetricEmissiveEntity", kA}}, {{"volumetricEmissiveEntity", "1111111111111111"}}},
        {"FirstPersonController", {{"flashlightEntityUUID", kB}},
            {{"flashlightEntityUUID", "2222222222222222"}}},
        {"Camera", {{"targetEntityUUID", kA}}, {{"targetEntityUUID", kA}}},
        {"GameComponents", moduleRecord(kA), moduleRecord(kA)},
        {"HLODProxy", {{"sources", kA}}, {{"sources", kA}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.record.dump());
        // The remap edits its argument in place, so each run starts from a fresh copy of the
        // case's record.
        json record = c.record;
        SceneCompatibility::remapNativeEntityReferences(c.type, record, kRemap);
        EXPECT_EQ(record, c.expected);
        record = c.record;
        SceneCompatibility::remapNativeEntityReferences(c.type, record, {});
        EXPECT_EQ(record, c.record);
    }
}

TEST(SceneCompatibility, MemberNamesAsReferences)
{
    // The final "$keys" segment makes the member names themselves the references: the entry under
    // kA moves to its new name and keeps its value 1, while the one under kOutside stays.
    json node = {{"state", {{kA, 1}, {kOutside, 2}}}};
    SceneCompatibility::remapNativeReferencePath(node, "state/$keys", kRemap);
    EXPECT_EQ(node, json({{"state", {{"1111111111111111", 1}, {kOutside, 2}}}}));

    // kA would be renamed to a name the object already has. That must throw, since one of the
    // values 1 and 2 would otherwise be lost.
    json collision = {{kA, 1}, {"1111111111111111", 2}};
    EXPECT_THROW(
        SceneCompatibility::remapNativeReferencePath(collision, "$keys", kRemap), std::runtime_error);
    // A "$keys" path over a value that is no object leaves it as it is.
    for (const json& value : {json(nullptr), json::array({kA}), json(kA)}) {
        json notObject = {{"state", value}};
        SceneCompatibility::remapNativeReferencePath(notObject, "state/$keys", kRemap);
        EXPECT_EQ(notObject["state"], value);
    }
    // With a further segment after it, "$keys" selects nothing: neither the member name nor the
    // "x" below it is remapped.
    json deeper = {{kA, {{"x", kA}}}};
    SceneCompatibility::remapNativeReferencePath(deeper, "$keys/x", kRemap);
    EXPECT_EQ(deeper, json({{kA, {{"x", kA}}}}));
}

TEST(SceneGroupTemplates, ReadValidatesAndStripsEditorContent)
{
    TempFolder dir;
    const json editorCamera = {{"Camera", {{"editorCamera", true}}}};
    struct Case {
        const char* name;
        json entities;
        bool ok;
    };
    // Five entities, of which three survive. "Tool" is editor-only and takes "ToolChild" with it.
    // "Child" names its parent as "0xAa", which must resolve to the root written as "0XAA".
    // "Loose" names a well-formed parent, "123", that is not in the document, so it is kept as a
    // root.
    json valid = json::array(
        {entityRecord("0XAA", "Root"), entityRecord("bb", "Child", "0xAa"), entityRecord("cc", "Tool", "aa"),
            entityRecord("dd", "ToolChild", "cc"), entityRecord("ee", "Loose", "123")});
    valid[2]["editorOnly"] = true;
    // 31 is the highest layer a template file may carry; badLayer below holds 32, the first one
    // refused.
    valid[4]["layer"] = 31;
    // Dropping the editor camera drops the entity under it too. Nothing is left, and a template
    // without entities is refused.
    json onlyCamera = json::array({entityRecord("aa", "Cam"), entityRecord("bb", "Under", "aa")});
    onlyCamera[0]["components"] = editorCamera;
    json badLayer = json::array({entityRecord("aa", "A")});
    badLayer[0]["layer"] = 32;
    json floatLayer = json::array({entityRecord("aa", "A")});
    // The dump writes this as 3.0, so it is read back as a floating-point number and refused
    // despite its whole value.
    floatLayer[0]["layer"] = 3.0;
    json cameraNotObject = json::array({entityRecord("aa", "A")});
    cameraNotObject[0]["components"] = {{"Camera", 5}};
    // "zz" is no hex number, so it fails the read, unlike the unknown but well-formed "123" in the
    // valid case.
    json badParent = json::array({entityRecord("aa", "A", "zz")});
    json badGame = json::array({entityRecord("aa", "A")});
    badGame[0]["components"] = {{"GameComponents", json::object()}};
    // Duplicates are found by value: "aa", "AA" and "0x00aa" are one identifier. A parent chain
    // that returns to its start is refused, whether through another entity or directly to itself.
    const Case cases[] = {
        {"valid", valid, true},
        {"only editor camera", onlyCamera, false},
        {"only editor-only", json::array({{{"uuid", "aa"}, {"editorOnly", true}}}), false},
        {"duplicate by case", json::array({entityRecord("aa", "A"), entityRecord("AA", "B")}), false},
        {"duplicate by prefix", json::array({entityRecord("aa", "A"), entityRecord("0x00aa", "B")}), false},
        {"layer 32", badLayer, false},
        {"layer 3.0", floatLayer, false},
        {"camera not object", cameraNotObject, false},
        {"cycle", json::array({entityRecord("aa", "A", "bb"), entityRecord("bb", "B", "aa")}), false},
        {"own parent", json::array({entityRecord("aa", "A", "aa")}), false},
        {"bad parent text", badParent, false},
        {"no uuid", json::array({{{"name", "A"}}}), false},
        {"bad game components", badGame, false},
        {"empty", json::array(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "template.sscene";
        writeFile(path, json({{"name", "Crate"}, {"entities", c.entities}}).dump());
        // Starts as a non-null value, so that the null expected after a refusal proves that the
        // read itself cleared the document.
        json document = 1;
        std::string resolved;
        EXPECT_EQ(SceneSerializer::ReadEntityTemplate(path, document, resolved), c.ok);
        if (!c.ok) {
            EXPECT_TRUE(document.is_null());
            continue;
        }
        EXPECT_EQ(resolved, path);
        EXPECT_EQ(document["name"], "Crate");
        // Identifiers and parent links come back in the sixteen-digit form, and the order of the
        // surviving entities is kept. The parent that could not be found is removed from "Loose"
        // rather than left dangling.
        const json& kept = document["entities"];
        ASSERT_EQ(kept.size(), 3u);
        EXPECT_EQ(kept[0]["uuid"], "00000000000000aa");
        EXPECT_EQ(kept[1]["parent"], "00000000000000aa");
        EXPECT_EQ(kept[2]["name"], "Loose");
        EXPECT_FALSE(kept[2].contains("parent"));
    }

    json document;
    std::string resolved;
    // Truncated JSON and a missing file are reported by the return value, not by an exception.
    writeFile(dir / "broken.sscene", "{\"entities\": [");
    EXPECT_FALSE(SceneSerializer::ReadEntityTemplate(dir / "broken.sscene", document, resolved));
    EXPECT_FALSE(SceneSerializer::ReadEntityTemplate(dir / "missing.sscene", document, resolved));
    // A cooked template holds the same document as MessagePack and goes through the same
    // normalization, so "aa" again comes back padded to sixteen digits.
    const std::vector<uint8_t> packed = json::to_msgpack(json({{"entities", {entityRecord("aa", "A")}}}));
    // Binary mode keeps the packed bytes from being translated as text. The temporary stream is
    // destroyed at the end of the statement, so the file is flushed and closed before it is read.
    std::ofstream(dir / "cooked.scscene", std::ios::binary)
        .write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packed.size()));
    EXPECT_TRUE(SceneSerializer::ReadEntityTemplate(dir / "cooked.scscene", document, resolved));
    EXPECT_EQ(document["entities"][0]["uuid"], "00000000000000aa");
}

// A template entity's "layer": a template file takes only a JSON integer from 0 to 31 (a number with a point, a
// boolean and a number past any integer are refused); a document given in memory is read by the scene rule,
// a fraction cut, a boolean as 0 or 1, a number the field cannot hold keeping the 0 of an absent key.
TEST(SceneGroupTemplates, LayerRowsOnDiskAndInMemory)
{
    ModuleHost::ExecutionScope scope;
    TempFolder dir;
    // One layer value with both outcomes: read tells whether a template file holding it is
    // accepted, instantiated is the layer the entity gets when the same document is passed in
    // memory.
    struct Row {
        json layer;
        bool read;
        int32_t instantiated;
    };
    // The range is checked only for files: 32 and -1 are refused there, yet reach the entity
    // unchanged from memory. 2.5 is refused on disk and becomes 2 in memory.
    const Row rows[] = {
        {0, true, 0},
        {31, true, 31},
        {32, false, 32},
        {-1, false, -1},
        {2.5, false, 2},
        {3.0, false, 3},
        {true, false, 1},
        {false, false, 0},
        {1e300, false, 0},
        {-1e300, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.layer.dump());
        json element = entityRecord(kA, "Body");
        element["layer"] = row.layer;
        const json document = {{"name", "Crate"}, {"entities", {element}}};
        const std::string path = dir / "layer.sscene";
        writeFile(path, document.dump());
        json read;
        std::string resolved;
        EXPECT_EQ(SceneSerializer::ReadEntityTemplate(path, read, resolved), row.read);
        if (row.read) {
            EXPECT_EQ(read["entities"][0]["layer"], row.layer);
        }

        Scene scene("Level");
        // The entity returned is a new one made for the instance, with the template's own roots as
        // its children. The layer is therefore checked on the first child, not on the root.
        Entity* root = SceneSerializer::InstantiateEntityTemplate(&scene, document, "", {});
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(root->getChildren().size(), 1u);
        EXPECT_EQ(root->getChildren()[0]->getLayer(), row.instantiated);
    }
}

TEST(SceneGroupTemplates, InstancesAreDisjointCopiesWithRemappedReferences)
{
    ModuleHost::ExecutionScope scope;
    Scene scene("Level");
    scene.setActive(true);
    Entity* holder = scene.createEntity("Holder");
    // Exists in the scene but not in the template, so references to it leave the template.
    const std::string outside = scene.createEntity("Outside")->getUUIDString();

    json root = entityRecord(kA, "Body");
    root["tag"] = "Prop";
    root["layer"] = 4;
    // The body refers to the lid, which comes later in the document, so references can only be
    // right if the whole set of new identifiers is known. Both component kinds also point at the
    // outside entity, to show how differently they treat it.
    root["components"]
        = {{"HLODProxy", {{"sources", {kB, outside}}}}, {"GameComponents", moduleRecord(outside)}};
    json child = entityRecord(kB, "Lid", kA);
    child["active"] = false;
    child["components"] = {{"GameComponents", moduleRecord(kA)}};
    const json document = {{"name", "Crate"}, {"entities", {root, child}}};

    SceneSerializer::TemplateSpawn spawn;
    spawn.parent = holder;
    spawn.position = {1.0f, 2.0f, 3.0f};
    spawn.scale = {2.0f, 2.0f, 2.0f};
    spawn.transient = true;
    Entity* first = SceneSerializer::InstantiateEntityTemplate(&scene, document, "", spawn);
    // The same spawn is used again, so parent, position, scale and transient carry over and only
    // the name and active flag differ.
    spawn.name = "Second";
    spawn.active = false;
    Entity* second = SceneSerializer::InstantiateEntityTemplate(&scene, document, "", spawn);
    ASSERT_TRUE(first && second);
    // Holder and Outside, plus an instance root, a body and a lid for each of the two instances: 2
    // + 2 * 3 = 8.
    EXPECT_EQ(liveEntities(scene), 8u);
    // The first spawn sets no name, so the document's "name" is used.
    EXPECT_EQ(first->getName(), "Crate");
    EXPECT_EQ(second->getName(), "Second");
    EXPECT_EQ(first->getParent(), holder);
    EXPECT_EQ(first->getTransform()->getLocalPosition().y, 2.0f);
    EXPECT_TRUE(first->isActive());
    EXPECT_FALSE(second->isActive());

    for (Entity* instance : {first, second}) {
        SCOPED_TRACE(instance->getName());
        ASSERT_EQ(instance->getChildren().size(), 1u);
        Entity* body = instance->getChildren()[0];
        ASSERT_EQ(body->getChildren().size(), 1u);
        Entity* lid = body->getChildren()[0];
        EXPECT_NE(body->getUUIDString(), kA);
        EXPECT_TRUE(body->isTransient() && lid->isTransient() && instance->isTransient());
        EXPECT_EQ(body->getTag(), "Prop");
        EXPECT_EQ(body->getLayer(), 4);
        // This holds for the second instance too, whose root is inactive: isActive answers for the
        // entity's own flag, not for its parents'.
        EXPECT_TRUE(body->isActive());
        EXPECT_FALSE(lid->isActive());
        // Built-in references outside the template stay; module ones are cleared.
        EXPECT_EQ(body->getComponent<HLODProxy>()->sources,
            (std::vector<std::string> {lid->getUUIDString(), outside}));
        EXPECT_EQ(saved(*body, "target"), "");
        EXPECT_EQ(saved(*lid, "target"), body->getUUIDString());
    }
    // Each instantiation draws its own identifiers, so two copies of one template can live in the
    // same scene.
    EXPECT_NE(first->getChildren()[0]->getUUIDString(), second->getChildren()[0]->getUUIDString());
}

TEST(SceneGroupTemplates, FailedInstantiationLeavesNothing)
{
    ModuleHost::ExecutionScope scope;
    Scene scene("Level");
    scene.setActive(true);
    scene.createEntity("Existing");
    // "sources" must list strings, so the number 1 makes the component fail to load. In the first
    // two cases a good record precedes the failing one, and it must not survive the failure
    // either.
    json badSources = entityRecord(kB, "Bad");
    badSources["components"] = {{"HLODProxy", {{"sources", {1}}}}};
    const json cases[] = {
        {{"entities", {entityRecord(kA, "Fine"), {{"name", "No id"}}}}},
        {{"entities", {entityRecord(kA, "Fine"), badSources}}},
        {{"entities", 3}},
        {{"name", "No entities"}},
    };
    for (const json& document : cases) {
        SCOPED_TRACE(document.dump());
        EXPECT_EQ(SceneSerializer::InstantiateEntityTemplate(&scene, document, "", {}), nullptr);
        // Only "Existing" remains after each failure.
        EXPECT_EQ(liveEntities(scene), 1u);
        // The depth must be back at zero on the failing path as well, or the scene would still
        // count as being iterated.
        EXPECT_EQ(scene.getIterationDepth(), 0);
    }
    EXPECT_EQ(SceneSerializer::InstantiateEntityTemplate(nullptr, cases[0], "", {}), nullptr);
}

// Takes a subtree to text, destroys it and brings it back with the same identifiers, links and
// flags, so references held elsewhere stay valid.
TEST(SceneGroupSubtrees, RestoreRecreatesDeletedEntitiesUnderTheirIdentifiers)
{
    ModuleHost::ExecutionScope scope;
    Scene scene("Level");
    scene.setActive(true);
    Entity* keep = scene.createEntity("Keep");
    Entity* parent = scene.createEntity("Parent");
    parent->getTransform()->setParent(keep->getTransform(), false);
    Entity* child = scene.createInactiveEntity("Child");
    child->setEditorOnly(true);
    child->getTransform()->setParent(parent->getTransform(), false);
    child->addComponent<HLODProxy>()->sources = {keep->getUUIDString()};
    // A transient entity under the saved parent. It is left out of the text, which is why two
    // entities are counted below and not three.
    Entity* flash = scene.createEntity("Flash");
    flash->setTransient(true);
    flash->getTransform()->setParent(parent->getTransform(), false);
    const std::string parentId = parent->getUUIDString();
    const std::string childId = child->getUUIDString();

    // An empty selection, or one holding only null, gives empty text rather than a document
    // without entities.
    EXPECT_EQ(SceneSerializer::SerializeEntitySubtrees(&scene, {}), "");
    EXPECT_EQ(SceneSerializer::SerializeEntitySubtrees(&scene, {nullptr}), "");
    const std::string text = SceneSerializer::SerializeEntitySubtrees(&scene, {parent});
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(json::parse(text)["entities"].size(), 2u);

    const size_t before = liveEntities(scene);
    // The saved entities are still alive, so their identifiers are taken: the restore is refused
    // whole and adds nothing.
    EXPECT_FALSE(SceneSerializer::DeserializeEntitySubtrees(&scene, text));
    EXPECT_EQ(liveEntities(scene), before);

    scene.destroyEntity(parent);
    ASSERT_TRUE(SceneSerializer::DeserializeEntitySubtrees(&scene, text));
    // The identifier strings are hex, hence base 16 when they are turned back into a UUID for the
    // lookup.
    Entity* restored = scene.findEntity(UUID(std::stoull(parentId, nullptr, 16)));
    Entity* restoredChild = scene.findEntity(UUID(std::stoull(childId, nullptr, 16)));
    ASSERT_TRUE(restored && restoredChild);
    // "Keep" is not part of the text; the restored parent finds it again through the identifier
    // saved in its record.
    EXPECT_EQ(restored->getParent(), keep);
    EXPECT_EQ(restoredChild->getParent(), restored);
    EXPECT_EQ(restoredChild->getName(), "Child");
    EXPECT_TRUE(restoredChild->isEditorOnly());
    EXPECT_FALSE(restoredChild->isActive());
    EXPECT_EQ(
        restoredChild->getComponent<HLODProxy>()->sources, std::vector<std::string> {keep->getUUIDString()});

    // Text that is no document of entity records gives false. A well-formed record whose component
    // fails to load throws instead, as the next test shows.
    for (const char* bad : {"", "not json", "[1]", "{\"entities\": 1}", "{\"entities\": [1]}"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(SceneSerializer::DeserializeEntitySubtrees(&scene, bad));
    }
}

TEST(SceneGroupSubtrees, AFailingRecordUndoesTheRestore)
{
    Scene scene("Level");
    scene.createEntity("Existing");
    json bad = entityRecord(kB, "Bad", kA);
    bad["components"] = {{"HLODProxy", {{"sources", {1}}}}};
    const std::string text = json({{"entities", {entityRecord(kA, "Fine"), bad}}}).dump();
    // The exception reaches the caller, unlike in InstantiateEntityTemplate, which turns the same
    // bad "sources" into a null result. The entities must already be gone when it arrives,
    // including "Fine", which loads without trouble.
    EXPECT_THROW(SceneSerializer::DeserializeEntitySubtrees(&scene, text), nlohmann::json::exception);
    EXPECT_EQ(liveEntities(scene), 1u);
    EXPECT_EQ(scene.findEntity(UUID(0xaa)), nullptr);
    EXPECT_EQ(scene.getIterationDepth(), 0);
}

// Copies a selection with overlaps, a null and a transient entity, then checks where the copies
// hang and where their references lead.
TEST(SceneGroupDuplicates, CopiesEachSubtreeOnceAndRewritesReferencesIntoIt)
{
    ModuleHost::ExecutionScope scope;
    Scene scene("Level");
    scene.setActive(true);
    Entity* holder = scene.createEntity("Holder");
    Entity* outside = scene.createEntity("Outside");
    Entity* parent = scene.createEntity("Parent");
    parent->getTransform()->setParent(holder->getTransform(), false);
    Entity* child = scene.createEntity("Child");
    child->getTransform()->setParent(parent->getTransform(), false);
    Entity* other = scene.createEntity("Other");
    Entity* flash = scene.createEntity("Flash");
    flash->setTransient(true);

    // References into the selection and out of it, built-in and module.
    json components = {{"HLODProxy", {{"sources", {child->getUUIDString(), outside->getUUIDString()}}}},
        {"GameComponents", moduleRecord(outside->getUUIDString())}};
    // Adds "Linked" through the restore path, as this lets the test give it a module component
    // from plain JSON. It becomes Parent's second child, after "Child".
    const std::string text = json({{"entities",
                                      {{{"uuid", "00000000000000cc"}, {"name", "Linked"},
                                          {"parent", parent->getUUIDString()}, {"components", components}}}}})
                                 .dump();
    ASSERT_TRUE(SceneSerializer::DeserializeEntitySubtrees(&scene, text));
    Entity* linked = scene.findEntity(UUID(0xcc));
    ASSERT_NE(linked, nullptr);

    const size_t before = liveEntities(scene);
    // The selection collapses to two roots. "Child" is copied as part of "Parent", the repeated
    // "Parent" counts once, and null and the transient "Flash" are skipped. The copies come back
    // in the order other, parent.
    const std::vector<Entity*> copies
        = SceneSerializer::DuplicateEntities(&scene, {child, nullptr, other, parent, flash, parent});
    ASSERT_EQ(copies.size(), 2u);
    // One copy of "Other" and three for the subtree of "Parent", "Child" and "Linked".
    EXPECT_EQ(liveEntities(scene), before + 4);
    // Finding the text at position 0 is a prefix test, so the copy's name may carry a suffix.
    EXPECT_EQ(copies[0]->getName().rfind("Other", 0), 0u);
    Entity* parentCopy = copies[1];
    EXPECT_NE(parentCopy, parent);
    EXPECT_EQ(parentCopy->getParent(), holder);
    ASSERT_EQ(parentCopy->getChildren().size(), 2u);
    Entity* childCopy = parentCopy->getChildren()[0];
    Entity* linkedCopy = parentCopy->getChildren()[1];
    EXPECT_EQ(linkedCopy->getComponent<HLODProxy>()->sources,
        (std::vector<std::string> {childCopy->getUUIDString(), outside->getUUIDString()}));
    // A module reference out of the selection is kept here, whereas instantiating a template
    // clears it: a duplicate stays in the scene where the target lives.
    EXPECT_EQ(saved(*linkedCopy, "target"), outside->getUUIDString());
    EXPECT_TRUE(linkedCopy->isActive());

    EXPECT_TRUE(SceneSerializer::DuplicateEntities(&scene, {flash}).empty());
    EXPECT_TRUE(SceneSerializer::DuplicateEntities(nullptr, {parent}).empty());
}

TEST(SceneGroupModuleReferences, PlainAndStructuredReferencesFollowTheTable)
{
    ModuleHost::ExecutionScope scope;
    auto type = std::make_shared<GameComponentType>();
    type->typeId = "game.Typed";
    // "owner" is declared as an entity and "note" as text. The records below list "note" as the
    // reference instead, so the result shows which of the two declarations was followed.
    type->fields.resize(2);
    type->fields[0].id = "owner";
    type->fields[0].kind = SVValueEntity;
    type->fields[1].id = "note";
    type->fields[1].kind = SVValueText;
    ASSERT_TRUE(GameModules::registerComponentType(type));

    // Describes a list whose items have a "who" member, so the remap can reach references nested
    // inside a field's value.
    const json listSchema = {{"kind", 8}, {"element", {{"kind", 7}, {"members", {{"who", {{"kind", 6}}}}}}}};
    // "a" differs from its key only in case, "c" is a number and "d" is empty. The list ends in a
    // 3, which does not fit the element schema and must pass through. The schema for "bad" has an
    // extra member "x", and its field keeps kA although the table knows it.
    json records = json::array({
        {{"type", "game.Loose"}, {"entityReferences", {"a", "b", "c", "d"}},
            {"entityReferenceSchemas", {{"list", listSchema}, {"bad", {{"kind", 6}, {"x", 1}}}}},
            {"fields",
                {{"a", "00000000000000AA"}, {"b", kOutside}, {"c", 7}, {"d", ""},
                    {"list", {{{"who", kB}}, {{"who", kOutside}}, 3}}, {"bad", kA}}}},
        // The loaded type's declaration wins over the record's metadata.
        {{"type", "game.Typed"}, {"entityReferences", {"note"}}, {"fields", {{"owner", kA}, {"note", kA}}}},
        // Written by a newer schema than the loaded type: the metadata decides.
        {{"type", "game.Typed"}, {"version", 2}, {"entityReferences", {"note"}},
            {"fields", {{"owner", kA}, {"note", kA}}}},
    });
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "clearing" : "keeping");
        json copy = records;
        GameModules::remapEntityReferences(nullptr, copy, kRemap, clear);
        // The flag affects only well-formed references missing from the table: kOutside is kept or
        // becomes empty, at the top level and inside the list alike.
        const std::string foreign = clear ? "" : kOutside;
        const json& loose = copy[0]["fields"];
        EXPECT_EQ(loose["a"], "1111111111111111");
        EXPECT_EQ(loose["b"], foreign);
        EXPECT_EQ(loose["c"], 7);
        EXPECT_EQ(loose["d"], "");
        EXPECT_EQ(loose["list"], json::array({{{"who", "2222222222222222"}}, {{"who", foreign}}, 3}));
        EXPECT_EQ(loose["bad"], kA);
        EXPECT_EQ(copy[1]["fields"], json({{"owner", "1111111111111111"}, {"note", kA}}));
        EXPECT_EQ(copy[2]["fields"], json({{"owner", kA}, {"note", "1111111111111111"}}));
        // Remapping rewrites field values and leaves the metadata that names the references as it
        // was.
        EXPECT_EQ(copy[0]["entityReferences"], records[0]["entityReferences"]);
    }
    // The registration is not tied to this test's scope, so it is taken back by hand and later
    // tests do not find the type.
    GameModules::unregisterComponentType("game.Typed");
}
