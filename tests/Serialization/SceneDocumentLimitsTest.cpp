/*
 * Drives the scene loader and writer to the edges of what they accept: parent chains at and past
 * kMaxHierarchyDepth, numbers a field cannot hold, cooked strings that are not UTF-8, and
 * infinities or NaN at save time. Most tests build a json document, load it into a fresh Scene as
 * text or MessagePack, check a value, then save and load the result again, so a value that loads
 * but cannot be written back also fails. A refusal can be a false return or an exception, with or
 * without a log line, and the tests pin down which one a caller gets. Log text is collected
 * between a CapturedLog begin call and its matching end call, so the end call must come before the
 * text is checked.
 */
#include "Serialization/SceneSerializer.h"

#include "Physics/CollisionMesh.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Audio/AudioReverbZone.h"
#include "Scene/Components/Cameras/CameraController.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/SceneSerializerInternal.h"
#include "Support/CapturedLog.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <variant>
#include <vector>

using namespace Solvarin;
using nlohmann::json;
using SceneSerialization::kMaxHierarchyDepth;

namespace {

// A parent chain of `levels` distinctly named entities (uuid 1 is the root); listed leaf first when asked,
// so every link then moves a whole built subtree under its parent.
json chainDocument(size_t levels, bool leafFirst)
{
    json entities = json::array();
    for (size_t i = 1; i <= levels; ++i) {
        // With 3 levels and leafFirst the ids run 3, 2, 1, otherwise 1, 2, 3. The links go by id,
        // so both orders describe the same chain.
        const size_t id = leafFirst ? levels + 1 - i : i;
        // The id is written in decimal digits but the loader reads uuids as hexadecimal, so the
        // text 10 becomes UUID 16. Different digits still give different uuids.
        json element = {{"uuid", std::to_string(id)}, {"name", "E" + std::to_string(id)}};
        // The root gets no parent key at all; each other entity names the id one below its own.
        if (id > 1)
            element["parent"] = std::to_string(id - 1);
        entities.push_back(std::move(element));
    }
    return {{"entities", std::move(entities)}};
}

// Counts the transform itself, so null gives 0, a root gives 1, and the leaf of a chain of n
// entities gives n. That makes the result directly comparable with kMaxHierarchyDepth.
size_t depthOf(const Transform* t)
{
    size_t depth = 0;
    for (; t; t = t->getParent())
        ++depth;
    return depth;
}

} // namespace

TEST(SceneDocumentLimits, DeepChainsLoadSaveAndReloadUpToTheLimit)
{
    // The limit must not depend on the order of the records, so the same chain is loaded in both.
    for (const bool leafFirst : {false, true}) {
        SCOPED_TRACE(leafFirst ? "leaf first" : "root first");
        Scene scene("Deep");
        ASSERT_TRUE(
            SceneSerializer::DeserializeScene(&scene, chainDocument(kMaxHierarchyDepth, leafFirst).dump()));
        // Document uuids are hexadecimal text.
        const Entity* leaf
            = scene.findEntity(UUID(std::stoull(std::to_string(kMaxHierarchyDepth), nullptr, 16)));
        // The lookup above turns the limit into digits and reads them back in base 16, which is
        // what the loader does with the leaf's uuid text.
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(depthOf(leaf->getTransform()), kMaxHierarchyDepth);
        // No record carries a Transform, so every local matrix in the chain is the identity and
        // their product must be too, even at the deepest allowed level.
        EXPECT_EQ(leaf->getTransform()->getWorldMatrix(), Math::Matrix4x4::Identity);

        // Both orders end in the same chain, so the save and reload run for the root-first one
        // alone.
        if (leafFirst)
            continue;
        // What loads saves, and the saved text loads again.
        const std::string saved = SceneSerializer::SerializeScene(&scene);
        ASSERT_FALSE(saved.empty());
        Scene again("Again");
        EXPECT_TRUE(SceneSerializer::DeserializeScene(&again, saved));
        EXPECT_EQ(again.getEntities().size(), kMaxHierarchyDepth);
    }
}

// One level too many makes the loader throw std::runtime_error rather than return false, and the
// reason also goes to the error log with the limit in it.
TEST(SceneDocumentLimits, ChainsPastTheLimitAreRefusedWithALine)
{
    Scene scene("Deep");
    CapturedLog::beginErrors();
    // EXPECT_THROW reports a failure without leaving the test, so the capture is ended on the next
    // statement whatever happens here.
    EXPECT_THROW(
        SceneSerializer::DeserializeScene(&scene, chainDocument(kMaxHierarchyDepth + 1, false).dump()),
        std::runtime_error);
    const std::string err = CapturedLog::endErrors();
    EXPECT_NE(err.find("Entity hierarchy is deeper than " + std::to_string(kMaxHierarchyDepth) + " levels"),
        std::string::npos)
        << err;
    // Thrown once every entity is made: they stay, in a scene left inactive.
    EXPECT_EQ(scene.getEntities().size(), kMaxHierarchyDepth + 1);
    EXPECT_FALSE(scene.isActive());
    // The throw must also unwind the scene's iteration depth; a count left above zero would
    // outlast the failed load.
    EXPECT_EQ(scene.getIterationDepth(), 0);
}

// Records placed under an entity already in the scene (as a group is) count its ancestors too.
TEST(SceneDocumentLimits, DepthContinuesThroughParentsOutsideTheDocument)
{
    using namespace SceneSerialization;
    // Three ancestors leave room for kMaxHierarchyDepth - 3 records, so that many must link and
    // one more must throw.
    constexpr size_t kOutside = 3;
    for (const size_t levels : {kMaxHierarchyDepth - kOutside, kMaxHierarchyDepth - kOutside + 1}) {
        SCOPED_TRACE(levels);
        Scene scene("Deep");
        Entity* anchor = nullptr;
        for (size_t i = 0; i < kOutside; ++i) {
            Entity* next = scene.createEntity("Outside");
            // Stacks the outside entities: after three rounds the anchor is the lowest of them, at
            // depth 3.
            if (anchor)
                next->getTransform()->setParent(anchor->getTransform(), false);
            anchor = next;
        }
        json document = chainDocument(levels, true);
        // One record, the chain's root, has no parent key. Pointing it at the anchor joins the two
        // chains, and as the anchor is not among the records, the parent has to be found in the
        // scene.
        for (json& element : document["entities"])
            if (!element.contains("parent"))
                element["parent"] = anchor->getUUIDString();
        // The steps are called directly because a full DeserializeScene would replace the outside
        // entities. Records must be built before parents are resolved, since resolving works on
        // the table.
        EntityRecordTable records = BuildEntityRecords(&scene, document["entities"], false);
        CapturedLog::beginErrors();
        if (levels + kOutside <= kMaxHierarchyDepth) {
            // The result has one entry for each record, so the three outside entities are not
            // counted although their depth is.
            EXPECT_EQ(ResolveEntityParents(&scene, records).size(), levels);
            // The table is keyed by the uuid text as written, so plain decimal digits find the
            // leaf and no hexadecimal conversion is needed.
            const Entity* leaf = records.at(std::to_string(levels)).entity;
            EXPECT_EQ(depthOf(leaf->getTransform()), kMaxHierarchyDepth);
        } else {
            EXPECT_THROW(ResolveEntityParents(&scene, records), std::runtime_error);
        }
        // Closes the capture for both branches. Its text is dropped: here the exception is what
        // counts.
        CapturedLog::endErrors();
    }
}

// Two rules meet here. A fraction in an integer field is cut, so layer 1.9 loads as 1, while a
// number outside the field's range counts as if it were not there, so layer 1e30 loads as 0.
// Neither may fail the load or spoil the next save.
TEST(SceneDocumentLimits, BadNumbersLoadAsDefaultsAndTheSceneSavesAndReloads)
{
    // The entity part has no uuid, as the loop adds it. Null settings mean the document gets no
    // sceneSettings key, and a null check means the load and the round trip are the whole test.
    struct Case {
        const char* name;
        json entity;
        json settings;
        void (*check)(const Scene&);
    };
    // A float reaches about 3.4e38, so 1e39 is a finite double in the document that would turn
    // into infinity when narrowed.
    const Case cases[] = {
        {"huge layer", {{"layer", 1e30}}, nullptr,
            [](const Scene& s) { EXPECT_EQ(s.getEntities().front()->getLayer(), 0); }},
        {"fractional layer", {{"layer", 1.9}}, nullptr,
            [](const Scene& s) { EXPECT_EQ(s.getEntities().front()->getLayer(), 1); }},
        {"negative layer", {{"layer", -1}}, nullptr, nullptr},
        {"position past float range", {{"components", {{"Transform", {{"position", {1e39, 2, 3}}}}}}},
            nullptr,
            [](const Scene& s) {
                // One bad element drops the whole vector: the 2 and 3 beside 1e39 are not taken
                // either.
                EXPECT_EQ(
                    s.getEntities().front()->getTransform()->getLocalPosition(), Math::Vector3(0, 0, 0));
            }},
        {"scale past float range", {{"components", {{"Transform", {{"scale", {1, -1e39, 1}}}}}}}, nullptr,
            nullptr},
        {"huge cascade count", {{"components", {{"Light", {{"cascadeCount", 1e30}}}}}}, nullptr,
            [](const Scene& s) {
                EXPECT_EQ(s.getEntities().front()->getComponent<Light>()->cascadeCount, 4);
            }},
        {"fractional cascade count", {{"components", {{"Light", {{"cascadeCount", 1.9}, {"range", 1e39}}}}}},
            nullptr, nullptr},
        {"settings float past float range", json::object(),
            {{"environment", {{"exposureEV", 1e39}}}, {"fog", {{"density", -1e39}}}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json element = c.entity;
        element["uuid"] = "1";
        json document = {{"entities", {element}}};
        if (!c.settings.is_null())
            document["sceneSettings"] = c.settings;
        Scene scene("Bad numbers");
        ASSERT_TRUE(SceneSerializer::DeserializeScene(&scene, document.dump()));
        // The checks read getEntities().front(), so this has to hold before they run.
        ASSERT_EQ(scene.getEntities().size(), 1u);
        if (c.check)
            c.check(scene);
        // Whatever loaded is written back in a form its reader takes.
        const std::string saved = SceneSerializer::SerializeScene(&scene);
        ASSERT_FALSE(saved.empty());
        Scene again("Again");
        EXPECT_TRUE(SceneSerializer::DeserializeScene(&again, saved)) << saved.substr(0, 400);
        // The json library writes infinity and NaN as null, so that word in the text would mean a
        // non-finite number had got into the scene and out again.
        EXPECT_EQ(saved.find("null"), std::string::npos);
    }
}

// MessagePack strings are a length and raw bytes, so malformed UTF-8 passes through to_msgpack and
// reaches the reader. It has to be caught before the scene is cleared, and the file loader must
// say which key holds it.
TEST(SceneDocumentLimits, CookedStringsThatAreNotUtf8AreRefusedNamingTheKey)
{
    // The where text is the path the log must quote. Array elements appear by position, and a byte
    // that is not valid text is escaped, so a key ending in the byte FF is shown with a backslash,
    // an x and FF.
    struct Case {
        const char* name;
        json document;
        const char* where;
    };
    // The byte C3 opens a two-byte sequence and needs a byte from 80 to BF after it. The bracket
    // is 28, so the sequence is broken.
    const std::string bad = "ab\xC3(";
    TempFolder dir;
    const std::string file = dir / "Level.scscene";
    // The last two rows have the right byte shape but are still not UTF-8: C0 AF spells the slash,
    // 2F, in two bytes where one is required, and ED A0 80 encodes D800, one half of a surrogate
    // pair.
    const Case cases[] = {
        {"entity name", {{"entities", {{{"uuid", "1"}, {"name", bad}}}}}, "entities[0].name"},
        {"component key", {{"entities", {{{"uuid", "1"}, {"components", {{"Trans\xFF", 1}}}}}}},
            "entities[0].components.Trans\\xFF"},
        {"overlong slash", {{"name", "\xC0\xAF"}}, "name"},
        {"surrogate", {{"entities", {{{"uuid", "1"}, {"tag", "\xED\xA0\x80"}}}}}, "entities[0].tag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene("Kept");
        scene.createEntity("Survivor");
        // The binary reader refuses without a word; the loader, which has the file, names it.
        const std::vector<uint8_t> bytes = json::to_msgpack(c.document);
        CapturedLog::beginErrors();
        EXPECT_FALSE(SceneSerializer::DeserializeSceneBinary(&scene, bytes, file));
        EXPECT_EQ(CapturedLog::endErrors(), "");
        // The stream is a temporary, so it closes at the end of this statement and the bytes are
        // on disk before LoadScene opens the file. Opening it also empties what the case before
        // wrote.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        CapturedLog::beginErrors();
        EXPECT_FALSE(SceneSerializer::LoadScene(&scene, file));
        const std::string err = CapturedLog::endErrors();
        EXPECT_NE(err.find("Cooked scene " + file + " has a string that is not UTF-8"), std::string::npos) << err;
        EXPECT_NE(err.find(std::string("\"") + c.where + "\""), std::string::npos) << err;
        EXPECT_NE(scene.findEntityByName("Survivor"), nullptr) << "a refused document leaves the scene alone";
    }
    // Valid multi-byte text loads.
    Scene scene("Fine");
    // A two-byte character, C3 A9, and a four-byte one, F0 9F 8E AE, show that bytes above 7F are
    // not refused as such.
    EXPECT_TRUE(SceneSerializer::DeserializeSceneBinary(&scene,
        json::to_msgpack(json {{"entities", {{{"uuid", "1"}, {"name", "caf\xC3\xA9 \xF0\x9F\x8E\xAE"}}}}}),
        ""));
}

// Crosses the fields with the values, as text and as MessagePack. A number out of range leaves the
// field at its initial value, a boolean counts as 1 or 0, and a string is refused with
// json::type_error.
TEST(SceneDocumentLimits, NumbersAFieldCannotHoldKeepTheFieldInTextAndCookedDocuments)
{
    // One field of each reader family: component records read by hand, field-list records (one with a
    // clamping setter) and settings sections.
    struct Field {
        const char* name;
        bool integer;
        // Taken from a default-constructed object, so the table still holds when a default
        // changes.
        double initial;
        // Gives either the content of components or an object with a sceneSettings key. The loop
        // tells the two apart by that key.
        json (*place)(const json& value);
        double (*read)(const Scene& scene);
    };
    const Field fields[] = {
        {"Light.falloff", true, double(Light().falloff),
            [](const json& v) {
                return json {{"Light", {{"falloff", v}}}};
            },
            [](const Scene& s) { return double(s.getEntities().front()->getComponent<Light>()->falloff); }},
        {"Light.shadowBias", false, Light().shadowBias,
            [](const json& v) {
                return json {{"Light", {{"shadowBias", v}}}};
            },
            [](const Scene& s) {
                return double(s.getEntities().front()->getComponent<Light>()->shadowBias);
            }},
        {"Light.shadowResolution", true, double(Light().shadowResolution),
            [](const json& v) {
                return json {{"Light", {{"shadowResolution", v}}}};
            },
            [](const Scene& s) {
                return double(s.getEntities().front()->getComponent<Light>()->shadowResolution);
            }},
        {"CameraController.moveSpeed", false, CameraController().moveSpeed,
            [](const json& v) {
                return json {{"CameraController", {{"moveSpeed", v}}}};
            },
            [](const Scene& s) {
                return double(s.getEntities().front()->getComponent<CameraController>()->moveSpeed);
            }},
        {"AudioReverbZone.priority", true, double(AudioReverbZone().priority),
            [](const json& v) {
                return json {{"AudioReverbZone", {{"priority", v}}}};
            },
            [](const Scene& s) {
                return double(s.getEntities().front()->getComponent<AudioReverbZone>()->priority);
            }},
        {"sceneSettings.fog.volumetricQuality", true, SceneSettings().fog.volumetricQuality,
            [](const json& v) {
                return json {{"sceneSettings", {{"fog", {{"volumetricQuality", v}}}}}};
            },
            [](const Scene& s) { return double(s.getSettings().fog.volumetricQuality); }},
        {"sceneSettings.environment.exposureEV", false, SceneSettings().environment.exposureEV,
            [](const json& v) {
                return json {{"sceneSettings", {{"environment", {{"exposureEV", v}}}}}};
            },
            [](const Scene& s) { return double(s.getSettings().environment.exposureEV); }},
    };
    // Expected value in a float field and in an integer field; nullopt: the document is refused.
    constexpr double kept = std::numeric_limits<double>::lowest();
    const double inf = std::numeric_limits<double>::infinity();
    struct Value {
        json value;
        // The value kept is a marker and not a number to expect: it means the field stays as it
        // was. It is the lowest double, which no row gives as a real result.
        std::optional<double> asFloat, asInteger;
        bool textOnly; // NaN and infinities exist only in binary documents
    };
    // Float results are widened from float, because 1.9f as a double is not equal to 1.9. The row
    // 1e30 separates the two kinds of field: it fits a float but is out of range for the integers,
    // while 1e39 fits neither.
    const Value values[] = {
        {3, 3.0, 3.0, false},
        {1.9, double(1.9f), 1.0, false},
        {1e30, double(1e30f), kept, false},
        {1e39, kept, kept, false},
        {-1e39, kept, kept, false},
        {true, 1.0, 1.0, false},
        {false, 0.0, 0.0, false},
        {"3", std::nullopt, std::nullopt, false},
        {inf, kept, kept, true},
        {std::numeric_limits<double>::quiet_NaN(), kept, kept, true},
    };
    for (const Field& f : fields) {
        for (const Value& v : values) {
            for (const bool cooked : {false, true}) {
                // As text these values would be dumped as null, which is a different input.
                if (v.textOnly && !cooked)
                    continue;
                SCOPED_TRACE(
                    std::string(f.name) + " = " + v.value.dump() + (cooked ? " (cooked)" : " (text)"));
                json element = {{"uuid", "1"}, {"components", json::object()}};
                json document = {{"entities", {element}}};
                const json placed = f.place(v.value);
                // Settings sit at the top of the document, components inside the entity, so the
                // placed value goes to one of two spots.
                if (placed.contains("sceneSettings"))
                    document["sceneSettings"] = placed["sceneSettings"];
                else
                    document["entities"][0]["components"] = placed;
                Scene scene("Numbers");
                CapturedLog::beginInfo();
                bool loaded = false;
                bool raised = false;
                // The type error comes out of the loader in both forms. Catching it here lets the
                // capture end and the remaining combinations run; loaded stays false because the
                // assignment did not happen.
                try {
                    loaded = cooked
                        ? SceneSerializer::DeserializeSceneBinary(&scene, json::to_msgpack(document), "")
                        : SceneSerializer::DeserializeScene(&scene, document.dump());
                } catch (const json::type_error&) {
                    raised = true;
                }
                CapturedLog::endInfo();
                const std::optional<double> expected = f.integer ? v.asInteger : v.asFloat;
                ASSERT_EQ(loaded, expected.has_value());
                if (!loaded) {
                    EXPECT_TRUE(raised) << "a refused value raises the library's type error";
                    continue;
                }
                const double read = f.read(scene);
                // Turns the marker back into the field's own initial value; other expectations are
                // compared exactly.
                EXPECT_EQ(read, *expected == kept ? f.initial : *expected);
                // What loads saves, in both forms, and reloads to the same value.
                const std::string text = SceneSerializer::SerializeScene(&scene);
                ASSERT_FALSE(text.empty());
                EXPECT_EQ(text.find("null"), std::string::npos);
                Scene again("Again");
                ASSERT_TRUE(SceneSerializer::DeserializeScene(&again, text));
                EXPECT_EQ(f.read(again), read);
                const std::vector<uint8_t> bytes
                    = SceneSerializer::SerializeCookedRuntimeSceneBinary(&scene, true);
                Scene cookedAgain("Cooked again");
                ASSERT_TRUE(SceneSerializer::DeserializeSceneBinary(&cookedAgain, bytes, ""));
                EXPECT_EQ(f.read(cookedAgain), read);
            }
        }
    }
}

// JSON has no way to write infinity or NaN, so a save that meets one throws and names the field
// instead of writing null. Once the field is finite again, the same scene must save.
TEST(SceneDocumentLimits, ANonFiniteFieldRefusesTheSaveNamingItsPath)
{
    Scene scene("Broken");
    Entity* lamp = scene.createEntity("Lamp");
    Entity* moved = scene.createEntity("Moved");
    lamp->addComponent<Light>();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    // The encoders write the Transform record themselves: it is refused with the same path.
    const struct {
        Entity* entity;
        const char* field;
        // These setters capture local entities, which a plain function pointer, as used in the
        // tables above, cannot hold.
        std::function<void(float)> set;
    } cases[] = {
        {lamp, "Light.shadowBias", [&](float v) { lamp->getComponent<Light>()->shadowBias = v; }},
        {moved, "Transform.position[1]",
            [&](float v) {
                moved->getTransform()->setLocalPosition({0, v, 0});
            }},
        {moved, "Transform.scale[2]",
            [&](float v) {
                moved->getTransform()->setLocalScale({1, 1, v});
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        c.set(kInfinity);
        // The writer puts the entity's uuid between the brackets, where the UTF-8 check of the
        // loader puts the position in the array.
        const std::string where = "entities[" + c.entity->getUUIDString() + "].components." + c.field;
        // Both entry points let the refusal out to their callers.
        for (const bool cooked : {false, true}) {
            try {
                if (cooked)
                    SceneSerializer::SerializeCookedRuntimeSceneBinary(&scene, true);
                else
                    SceneSerializer::SerializeScene(&scene);
                // Reached when the save came back normally, which means the infinity was written.
                ADD_FAILURE() << "no refusal";
            } catch (const std::exception& e) {
                EXPECT_NE(std::string(e.what()).find('"' + where + "\" is not finite"), std::string::npos)
                    << e.what();
            }
        }
        // Restores a finite value, 1 for the Transform fields and 0.5 for the light, so the next
        // case meets its own bad field alone. The save that follows shows the refusal left the
        // scene usable.
        c.set(c.field[0] == 'T' ? 1.0f : 0.5f);
        EXPECT_FALSE(SceneSerializer::SerializeScene(&scene).empty());
    }

    SceneSettings settings;
    // Scene settings belong to no entity, so the path starts at sceneSettings. NaN is used here,
    // where the cases above use infinity.
    settings.fog.density = std::numeric_limits<float>::quiet_NaN();
    scene.setSettings(settings);
    try {
        SceneSerializer::SerializeScene(&scene);
        ADD_FAILURE() << "no refusal";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("\"sceneSettings.fog.density\""), std::string::npos) << e.what();
    }
}

// Integer keys cut toward zero before their range is checked. A number that is still out of range
// then gives either the key's default or, for keys that have no usable default, an error that
// fails the whole load.
TEST(SceneDocumentLimits, FractionsInIntegerKeysAreCutAndWholeNumbersWithAPointRead)
{
    // What a load gives: the value read, or the error that fails it. A number the key cannot hold keeps
    // the value its absence gives.
    using Outcome = std::variant<double, std::string>;
    struct Row {
        const char* key;
        // Builds the record without its uuid, which the loop adds.
        std::function<json(const json&)> entity;
        std::function<double(Scene&)> read;
        // A number is what read must return after the load; a text is the full message of the
        // exception expected instead.
        std::vector<std::pair<json, Outcome>> values;
    };
    const auto withComponents = [](json components) { return json {{"components", std::move(components)}}; };
    const json fourStates = json::array({json::object(), json::object(), json::object(), json::object()});
    // The tested record has no name and so loads as Entity, while the one beside it is called
    // Other. The lookup by name therefore finds the right one.
    const auto animator
        = [](Scene& s) -> Animator& { return *s.findEntityByName("Entity")->getComponent<Animator>(); };
    const auto collider = [](Scene& s) -> PhysicsCollider& {
        return *s.findEntityByName("Entity")->getComponent<PhysicsCollider>();
    };
    const json hull = {{"version", 1}, {"kind", 2},
        {"vertices", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {"indices", json::array()}};
    const auto meshWith = [hull](const char* key, const json& v) {
        // Works on a copy, so the key replaced for one value is not still changed for the next.
        json mesh = hull;
        mesh[key] = v;
        return json {{"components", {{"PhysicsCollider", {{"shape", "Mesh"}, {"collisionMesh", mesh}}}}}};
    };
    const auto meshKind = [collider](Scene& s) {
        const auto mesh = collider(s).getCollisionMesh();
        // Here -1 means no mesh was built, a result neither mesh row expects. Both rows read the
        // kind, so an accepted version shows up as the hull's kind, 2.
        return mesh ? double(int(mesh->getKind())) : -1.0;
    };
    const std::string noTrack = "Invalid Animator event track";
    const std::string noMesh = "Invalid collision mesh record";
    const std::string noSurface = "Invalid collider surfaceId";
    const Row rows[] = {
        {"layer",
            [](const json& v) {
                return json {{"layer", v}};
            },
            [](Scene& s) { return double(s.findEntityByName("Entity")->getLayer()); },
            {{2.5, 2.0}, {3.0, 3.0}, {-0.0, 0.0}, {-2.7, -2.0}, {1e300, 0.0}}},
        {"stateIndex",
            [&](const json& v) {
                return withComponents({{"Animator", {{"states", fourStates}, {"stateIndex", v}}}});
            },
            [&](Scene& s) { return double(animator(s).stateIndex); },
            // 4 states, the first current without the key: 3.9 cuts to the last, 4.0 is past it.
            {{2.5, 2.0}, {1.0, 1.0}, {3.9, 3.0}, {4.0, 0.0}, {-0.0, 0.0}, {1e300, 0.0}}},
        {"clipIndex",
            [&](const json& v) {
                return withComponents({{"Animator", {{"states", {{{"clipIndex", v}}}}}}});
            },
            [&](Scene& s) { return double(animator(s).states.at(0).clipIndex); },
            {{2.7, 2.0}, {3.0, 3.0}, {-0.0, 0.0}, {1e300, -1.0}}},
        {"clip",
            [&](const json& v) {
                return withComponents(
                    {{"Animator", {{"eventTracks", {{{"clip", v}, {"markers", json::array()}}}}}}});
            },
            [&](Scene& s) {
                const auto& tracks = animator(s).eventTracks;
                // Tracks are stored by clip, so the first key of a single track is the value that
                // was read. The -100 marks a wrong number of tracks and matches no row.
                return tracks.size() == 1 ? double(tracks.begin()->first) : -100.0;
            },
            {{3.0, 3.0}, {3.5, 3.0}, {-0.0, 0.0}, {1e300, noTrack}}},
        {"collisionLayer",
            [&](const json& v) {
                return withComponents({{"PhysicsCollider", {{"collisionLayer", v}}}});
            },
            [&](Scene& s) { return double(collider(s).getCollisionLayer()); },
            {{2.5, 2.0}, {3.0, 3.0}, {-0.0, 0.0}, {-0.5, 0.0}, {-1.5, 0.0}, {1e300, 0.0}}},
        {"surfaceId",
            [&](const json& v) {
                return withComponents({{"PhysicsCollider", {{"surfaceId", v}}}});
            },
            [&](Scene& s) { return double(int32_t(collider(s).surfaceId)); },
            {{3.5, 3.0}, {12.0, 12.0}, {-0.0, 0.0}, {2147483647.9, 2147483647.0}, {2147483648.0, noSurface},
                {-1.0, noSurface}, {1e300, noSurface}}},
        {"collision mesh version", [&](const json& v) { return meshWith("version", v); }, meshKind,
            {{1.0, 2.0}, {1.9, 2.0}, {2.5, noMesh}, {1e300, noMesh}}},
        {"collision mesh kind", [&](const json& v) { return meshWith("kind", v); }, meshKind,
            {{2.0, 2.0}, {2.9, 2.0}, {1e300, noMesh}}},
    };
    for (const Row& row : rows) {
        for (const auto& [value, outcome] : row.values) {
            SCOPED_TRACE(std::string(row.key) + " = " + value.dump());
            json element = row.entity(value);
            element["uuid"] = "1";
            // Another entity beside it, which no outcome may lose.
            const json other = {{"uuid", "2"}, {"name", "Other"}, {"layer", 5}};
            Scene scene("Fractions");
            CapturedLog::beginInfo();
            bool loaded = false;
            std::string raised;
            try {
                loaded = SceneSerializer::DeserializeScene(&scene, json {{"entities", {element, other}}}.dump());
            } catch (const std::exception& e) {
                raised = e.what();
            }
            const std::string log = CapturedLog::endInfo();
            if (const auto* error = std::get_if<std::string>(&outcome)) {
                EXPECT_FALSE(loaded);
                // Compared as a whole, so the message may not gain a prefix on its way out. A load
                // that returned false without throwing leaves raised empty and fails here.
                EXPECT_EQ(raised, *error) << log;
                continue;
            }
            // Each value reports on its own: no failure here ends the table.
            if (!loaded) {
                ADD_FAILURE() << "not loaded: " << log;
                continue;
            }
            const Entity* kept = scene.findEntityByName("Other");
            EXPECT_TRUE(kept && kept->getLayer() == 5) << "the other entity as written";
            const double read = row.read(scene);
            EXPECT_EQ(read, std::get<double>(outcome));
            // What loads saves and reloads the same.
            Scene again("Again");
            EXPECT_TRUE(SceneSerializer::DeserializeScene(&again, SceneSerializer::SerializeScene(&scene)));
            // The value was already cut or defaulted on the first load, so writing and reading it
            // once more must not move it again.
            EXPECT_EQ(row.read(again), read);
        }
    }
}
