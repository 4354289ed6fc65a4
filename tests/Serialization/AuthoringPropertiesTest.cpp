/*
 * Checks the table of properties an entity offers for editing, and the two checks a proposed value
 * must pass: one for scene settings, chosen by field name and current value, and one for native
 * properties, driven by the table entry. An entry carries a copy of the value, its limits and a
 * setter that writes to the live component. The tests go from listing to checking to writing, and
 * end by writing a whole saved scene back over itself. Limits and values are taken when the list
 * is built, so components have to be set up before it.
 */
#include "Serialization/AuthoringProperties.h"

#include "Modules/Host/ModuleHost.h"
#include "Scene/Components/Audio/AudioAmbienceZone.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Meshes/HLODProxy.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Components/Animation/RotationAnimation.h"
#include "Scene/Components/Visibility/VisibilityCell.h"
#include "Scene/Components/Visibility/VisibilityPortal.h"
#include "Scene/Components/Effects/WaterBody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Serialization/Fields/RecordFieldsJson.h"
#include "Serialization/SceneSerializer.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

using namespace Solvarin;
using Authoring::Property;
using nlohmann::json;

namespace {

// Returns the first match, or null when the entity does not offer the property. The pointer leads
// into the caller's vector, so that list has to outlive it and must not be a temporary.
const Property* find(const std::vector<Property>& list, const std::string& component, const std::string& name)
{
    for (const Property& p : list)
        if (p.component == component && p.name == name)
            return &p;
    return nullptr;
}

// Builds lists at and just past a row limit: rows(2, {0, 0}) gives [[0,0],[0,0]], and a count of 0
// gives an empty array, not null.
json rows(size_t count, const json& row)
{
    json list = json::array();
    for (size_t i = 0; i < count; ++i)
        list.push_back(row);
    return list;
}

} // namespace

// Accepts or refuses a new scene setting from the field's name and its current value, which sets
// the expected type and shape.
TEST(AuthoringProperties, ValidScenePropertyTable)
{
    // Being in range is not enough for the stepped fields: 16 passes for anisotropy while 12 does
    // not. Whole numbers may arrive as 4.0, but 1.5 fails for seed. A vector is checked per
    // component, so one 0.005 spoils an otherwise good volumeSize. The row for lastBakeHash
    // proposes the value it already has and is still refused, so the field is closed to editing.
    const struct {
        const char* field;
        json current;
        json proposed;
        bool accepted;
    } cases[] = {
        {"msaaSamples", 1, 4, true},
        {"msaaSamples", 1, 4.0, true},
        {"msaaSamples", 1, 3, false},
        {"msaaSamples", 1, 16, false},
        {"msaaSamples", 1, 0, false},
        {"anisotropy", 8, 16, true},
        {"anisotropy", 8, 12, false},
        {"anisotropy", 8, 32, false},
        {"shadowResolution", 2048, 4096, true},
        {"shadowResolution", 2048, 3000, false},
        {"shadowResolution", 2048, 128, false},
        {"shadowResolution", 2048, 16384, false},
        {"seed", 7, 2147483647, true},
        {"seed", 7, 2147483648u, false},
        {"seed", 7, 1.5, false},
        {"exposureEV", 0.0, -20, true},
        {"exposureEV", 0.0, 20.0, true},
        {"exposureEV", 0.0, -20.5, false},
        {"exposureEV", 0.0, true, false},
        {"exposureEV", 0.0, 1e300, false},
        {"skyboxPath", "Builtin Sky", std::string(4096, 'a'), true},
        {"skyboxPath", "Builtin Sky", std::string(4097, 'a'), false},
        {"skyboxPath", "Builtin Sky", 3, false},
        {"enabled", true, 1, false},
        {"enabled", true, false, true},
        {"volumeSize", {1.0, 1.0, 1.0}, {0.01, 2.0, 2.0}, true},
        {"volumeSize", {1.0, 1.0, 1.0}, {0.005, 2.0, 2.0}, false},
        {"volumeSize", {1.0, 1.0, 1.0}, {2.0, 2.0}, false},
        {"volumeSize", {1.0, 1.0, 1.0}, {2.0, "2", 2.0}, false},
        {"rotation", {0.0, 0.0, 0.0}, {-90, 0, 0}, true},
        {"bloomIntensity", 1.0, -1, false},
        {"bloomIntensity", 1.0, 1000000, true},
        {"bloomIntensity", 1.0, 1000001, false},
        {"lastBakeHash", "abc", "abc", false},
        {"probeDataPath", "a.bin", "b.bin", false},
        {"anything", json::object(), json::object(), false},
        {"anything", nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        // The dump is cut to 40 characters, otherwise the rows with 4096 characters of text would
        // flood a failure message.
        SCOPED_TRACE(std::string(c.field) + " <- " + c.proposed.dump().substr(0, 40));
        std::string message;
        EXPECT_EQ(
            Authoring::validSceneProperty("quality", c.field, c.current, c.proposed, message), c.accepted);
        // Runs for accepted rows as well: the message is filled in either way. A caller must go by
        // the return value and not by whether the message is empty.
        EXPECT_EQ(message, "Value is outside the property's type, shape or supported range.");
    }
}

// Fixes which entries appear, in what order and with which limits, since an editor shows the list
// as it comes.
TEST(AuthoringProperties, TableShapesAndBounds)
{
    EXPECT_TRUE(Authoring::properties(nullptr, nullptr).empty());

    // Declared before the scene, so it is destroyed after it and still holds while the scene's
    // components are torn down.
    ModuleHost::ExecutionScope scope;
    Scene scene("Authoring");
    Entity* bare = scene.createEntity("Bare");
    // An entity without added components shows the size of the common part. The later index 4
    // relies on these being exactly four entries.
    const std::vector<Property> own = Authoring::properties(bare, nullptr);
    ASSERT_EQ(own.size(), 4u);
    const char* names[] = {"tag", "layer", "active", "editorOnly"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(own[i].component, "Entity");
        EXPECT_EQ(own[i].name, names[i]);
    }
    // Index 1 is the layer. Its largest value is 31, so 32 is the first one refused.
    EXPECT_EQ(own[1].maximum, 31.0);

    Entity* editorView = scene.createEntity("Editor View");
    editorView->addComponent<Camera>()->setEditorCamera(true);
    EXPECT_EQ(Authoring::properties(editorView, nullptr).size(), 4u) << "an editor camera adds nothing";

    Entity* rig = scene.createEntity("Rig");
    Camera* camera = rig->addComponent<Camera>();
    // Has to come before the list is built, because the far clip goes into the near clip's upper
    // limit.
    camera->setFarClip(100.0f);
    rig->addComponent<VisibilityCell>();
    rig->addComponent<VisibilityPortal>();
    rig->addComponent<HLODProxy>();
    rig->addComponent<RotationAnimation>();
    rig->addComponent<Rigidbody>();
    const std::vector<Property> list = Authoring::properties(rig, nullptr);

    ASSERT_GT(list.size(), 5u);
    EXPECT_EQ(list[4].component + "." + list[4].name, "Rigidbody.centerOfMassOffset")
        << "right after the entity";
    EXPECT_EQ(list[4].maximum, 10000.0);
    EXPECT_EQ(find(list, "Rigidbody", "mass"), nullptr) << "only its centre of mass";
    EXPECT_NE(find(list, "Rigidbody", "enabled"), nullptr);

    const Property* nearClip = find(list, "Camera", "nearClip");
    ASSERT_NE(nearClip, nullptr);
    // The limit is the far clip less 0.001, worked out in float and then widened: 100 - 0.001
    // gives 99.9990005..., not 99.999. The far clip's lower limit below mirrors it, with 0.001
    // added to the near clip.
    EXPECT_EQ(nearClip->maximum, 99.9990005493164);
    EXPECT_EQ(find(list, "Camera", "farClip")->minimum, double(0.1f + 0.001f));
    // The same property name has a different shape by component: two numbers for a portal, three
    // for a cell.
    EXPECT_EQ(find(list, "VisibilityPortal", "size")->value.size(), 2u);
    EXPECT_EQ(find(list, "VisibilityCell", "size")->value.size(), 3u);
    EXPECT_EQ(find(list, "RotationAnimation", "keys")->value, json::array());
    // The row width is known even though the list is empty. Without it there would be no row to
    // take the shape from when the first key is added.
    EXPECT_EQ(find(list, "RotationAnimation", "keys")->rowWidth, 5u);
    EXPECT_EQ(find(list, "Camera", "fov"), nullptr) << "shown under the bridge's name";
    EXPECT_EQ(find(list, "Camera", "editorCamera"), nullptr);
    EXPECT_NE(find(list, "Camera", "enabled"), nullptr);
    size_t proxyEnabled = 0;
    // Counts instead of using find(), which stops at the first match and would hide a duplicate.
    for (const Property& p : list)
        proxyEnabled += p.component == "HLODProxy" && p.name == "enabled";
    EXPECT_EQ(proxyEnabled, 1u) << "the proxy's own flag, no second entry";
    EXPECT_EQ(find(list, "Transform", "enabled"), nullptr);

    const Property* fov = find(list, "Camera", "fieldOfViewDegrees");
    ASSERT_NE(fov, nullptr);
    // The property is in degrees and the camera stores radians: 60 * 0.017453292 is about 1.0472.
    // The change shows on the camera at once, so the setter reaches the live component.
    fov->setter(60);
    EXPECT_EQ(camera->getFieldOfView(), 60.0f * 0.017453292f);
}

// The native write's check, by the kind and shape of the current value.
TEST(AuthoringProperties, NativeValueChecks)
{
    ModuleHost::ExecutionScope scope;
    Scene scene("Authoring");
    Entity* entity = scene.createEntity("All");
    entity->addComponent<Camera>();
    entity->addComponent<RotationAnimation>();
    entity->addComponent<WaterBody>();
    entity->addComponent<AudioAmbienceZone>();
    entity->addComponent<VisibilityCell>();
    // The null argument is the texture loader, which matters for reflectionPath at the end. The
    // list is built once, as acceptsValue does not write anything.
    const std::vector<Property> list = Authoring::properties(entity, nullptr);

    // A valid key row of five numbers. The first may not be negative, though -0.0 passes because
    // it is not less than zero, and a row of five zeros is refused.
    const json key = {0.5, 0, 0, 0, 1};
    // Numbers are parsed from text where their JSON kind matters: "3" becomes an integer, "3.0"
    // and "1e1" become floats, and the layer refuses both although 3 and 10 are in range. This is
    // stricter than the scene check, which takes 4.0 for msaaSamples. A float property such as the
    // field of view does accept the integer 60.
    const struct {
        const char* component;
        const char* name;
        json value;
        bool accepted;
    } cases[] = {
        {"Entity", "layer", json::parse("3"), true},
        {"Entity", "layer", json::parse("3.0"), false},
        {"Entity", "layer", json::parse("1e1"), false},
        {"Entity", "layer", 32, false},
        {"Entity", "layer", json::parse("1e300"), false},
        {"Entity", "layer", "3", false},
        {"Entity", "tag", std::string(4096, 't'), true},
        {"Entity", "tag", std::string(4097, 't'), false},
        {"Entity", "active", 1, false},
        {"VisibilityCell", "preloadDepth", 4, true},
        {"VisibilityCell", "preloadDepth", 5, false},
        {"VisibilityCell", "priority", -10000, true},
        {"Camera", "fieldOfViewDegrees", 60, true},
        {"Camera", "fieldOfViewDegrees", 180, false},
        {"Camera", "viewport", {0, 0, 1, 1}, true},
        {"Camera", "viewport", {0, 0, 1}, false},
        {"Camera", "viewport", {0, 0, 1.5, 1}, false},
        {"Camera", "viewport", {0, 0, {1}, 1}, false},
        {"RotationAnimation", "keys", json::array(), true},
        {"RotationAnimation", "keys", rows(1024, key), true},
        {"RotationAnimation", "keys", rows(1025, key), false},
        {"RotationAnimation", "keys", {{-1, 0, 0, 0, 1}}, false},
        {"RotationAnimation", "keys", json::parse("[[-0.0, 0, 0, 0, 1]]"), true},
        {"RotationAnimation", "keys", {{0, 0, 0, 0, 0}}, false},
        {"RotationAnimation", "keys", {{0, 0, 0, 1}}, false},
        {"WaterBody", "shoreline", rows(2, {0, 0}), false},
        {"WaterBody", "shoreline", {{0, 0}, {1, 0}, {0, 1}}, true},
        {"WaterBody", "reflectionPath", "", true},
        {"AudioAmbienceZone", "additionalRegions", rows(4, {0, 0, 0, 1, 1, 1}), true},
        {"AudioAmbienceZone", "additionalRegions", rows(5, {0, 0, 0, 1, 1, 1}), false},
        {"AudioAmbienceZone", "additionalRegions", {{0, 0, 0, 1, 0.04, 1}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.component) + "." + c.name + " <- " + c.value.dump().substr(0, 60));
        const Property* p = find(list, c.component, c.name);
        // Stops the test on a misspelt or missing property, before the null pointer would be
        // dereferenced below.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Authoring::acceptsValue(*p, c.value), c.accepted);
    }

    const Property* shoreline = find(list, "WaterBody", "shoreline");
    // Three points are the fewest an outline may have; the table above refuses two.
    shoreline->setter(json {{0, 0}, {4, 0}, {0, 4}});
    EXPECT_EQ(entity->getComponent<WaterBody>()->shoreline.size(), 3u);
    // Without a texture loader only the empty path can be set.
    const Property* reflection = find(list, "WaterBody", "reflectionPath");
    // The setter throws instead of storing a path it cannot load. The next check shows that the
    // old, empty value is left in place.
    EXPECT_THROW(reflection->setter("Textures/sky.hdr"), std::runtime_error);
    EXPECT_TRUE(entity->getComponent<WaterBody>()->reflectionPath.empty());
}

// Every field of every kind the writer knows, read as the inspector reads it (its JSON text), passes its
// own check and written back through its setter, leaves the saved scene byte for byte as it was.
TEST(AuthoringProperties, EveryFieldWrittenBackKeepsTheSavedScene)
{
    // Comparing the saved text finds changes that a comparison of single fields would miss, such
    // as a setter that rounds or touches a neighbouring field.
    ModuleHost::ExecutionScope scope;
    const std::string saved = readFile(SOLVARIN_FIXTURES_DIR "/scene/record_kinds.saved.sscene");
    Scene scene("Record Kinds");
    ASSERT_TRUE(SceneSerializer::DeserializeScene(&scene, saved));
    size_t written = 0;
    for (const auto& owned : scene.getEntities()) {
        Entity* entity = owned.get();
        for (const Property& p : Authoring::properties(entity, nullptr)) {
            SCOPED_TRACE(entity->getName() + ": " + p.component + "." + p.name);
            // Going through text gives the setter what a client would send back, so a number that
            // loses digits or changes kind on the way shows up here.
            const json value = json::parse(p.value.dump());
            // An outline needs three points, so a surface without one cannot be given its own again.
            const bool emptyShoreline = p.name == "shoreline" && value.empty();
            EXPECT_EQ(Authoring::acceptsValue(p, value), !emptyShoreline) << value.dump();
            if (p.name == "reflectionPath" && !value.get<std::string>().empty())
                continue; // needs the renderer's texture loader
            p.setter(value);
            // Counted after the setter, so skipped properties do not add to it. The lower limit
            // below keeps the test from passing on a listing that came back nearly empty.
            ++written;
        }
    }
    EXPECT_GT(written, 60u);
    // Compared inside EXPECT_TRUE, so a failure does not print two whole scene documents.
    EXPECT_TRUE(SceneSerializer::SerializeScene(&scene) == saved);

    // Every registered field list, read as a dictionary and written back whole.
    size_t lists = 0;
    for (const auto& owned : scene.getEntities())
        for (const SceneSerialization::ComponentFieldList* list :
            SceneSerialization::ComponentFieldTable::lists())
            if (list->find(*owned)) {
                SCOPED_TRACE(owned->getName() + ": " + list->key);
                std::string error;
                // Read and write use the same key and the full set of fields. Entities without the
                // component were skipped above, so a failed write here means that a list does not
                // accept its own output.
                const json fields = SceneSerialization::ComponentFieldTable::read(*owned, list->key);
                EXPECT_TRUE(SceneSerialization::ComponentFieldTable::write(*owned, list->key, fields, error))
                    << error;
                ++lists;
            }
    EXPECT_GE(lists, 8u) << "the seven native kinds and the HLOD proxy";
    // Needed a second time, because the loop above has written to the entities again since the
    // first comparison.
    EXPECT_TRUE(SceneSerializer::SerializeScene(&scene) == saved);
}

TEST(AuthoringProperties, TextLengthCountsUtf16Units)
{
    EXPECT_EQ(Authoring::utf16Length(""), 0u);
    // Characters of one, two and three bytes count once, and the four-byte one counts twice
    // because UTF-16 needs a surrogate pair for it: 1 + 1 + 1 + 2 = 5, from 10 bytes.
    EXPECT_EQ(Authoring::utf16Length("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"), 5u);
}
