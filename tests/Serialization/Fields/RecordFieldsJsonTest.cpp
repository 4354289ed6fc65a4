/*
 * Checks the per-field JSON access that ComponentFieldTable gives to a component's fields. One
 * test asks single entries whether they accept a parsed value, without writing it. The other goes
 * through whole dictionaries on a live CameraController and compares the JSON with the component's
 * own members, so a read or write that misses the real field shows up. Both need the component
 * attached first, since the table works on the entity's instance.
 */
#include "Serialization/Fields/RecordFieldsJson.h"

#include "Modules/Host/ModuleHost.h"
#include "Scene/Components/Cameras/CameraController.h"
#include "Scene/Components/Animation/RotationAnimation.h"
#include "Scene/Components/Visibility/VisibilityCell.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <string>

using namespace Solvarin;
using namespace Solvarin::SceneSerialization;
using nlohmann::json;

namespace {

// The reference points into the caller's vector, so it holds only while that vector is alive and
// unchanged. The first match wins. A missing name throws, which fails the test instead of checking
// the wrong entry.
const FieldEntry& entryNamed(const std::vector<FieldEntry>& entries, const std::string& name)
{
    for (const FieldEntry& entry : entries)
        if (entry.name == name)
            return entry;
    throw std::runtime_error("no entry " + name);
}

} // namespace

// Each field type takes only values its field can hold: the kind, the shape, the integer range, a float's
// finite range.
TEST(RecordFieldsJson, EntriesRefuseValuesOfAnotherKindOrShape)
{
    ModuleHost::ExecutionScope scope;
    Scene scene("Fields");
    Entity* entity = scene.createEntity("Cell");
    entity->addComponent<VisibilityCell>();
    entity->addComponent<RotationAnimation>();
    std::vector<FieldEntry> entries = ComponentFieldTable::entries(*entity, "VisibilityCell");
    for (FieldEntry& entry : ComponentFieldTable::entries(*entity, "RotationAnimation"))
        entries.push_back(std::move(entry));

    struct Case {
        const char* field;
        const char* value;
        bool accepted;
    };
    // The integer cases sit at the edges: 2147483648 is one more than a 32-bit int holds, and 3.0
    // is refused although its value is whole. A float field is looser and takes the integer 2, but
    // 1e300 is beyond a float's range.
    const Case cases[] = {
        {"alwaysVisible", "true", true},
        {"alwaysVisible", "1", false},
        {"priority", "-3", true},
        {"priority", "3.0", false},
        {"priority", "2147483648", false},
        {"priority", "1e300", false},
        {"priority", "true", false},
        {"preloadDepth", "2", true},
        {"preloadDepth", "-1", false},
        {"unloadDelay", "2", true},
        {"unloadDelay", "1e300", false},
        {"unloadDelay", "\"2\"", false},
        {"size", "[1, 2, 3]", true},
        {"size", "[1, 2]", false},
        {"size", "[1, 2, \"3\"]", false},
        {"reflectionCapturePositions", "[]", true},
        {"reflectionCapturePositions", "[[1, 2, 3]]", true},
        {"reflectionCapturePositions", "[[1, 2]]", false},
        {"reflectionCapturePositions", "[1, 2, 3]", false},
        {"keys", "[[0, 0, 0, 0, 1]]", true},
        {"keys", "[[0, 0, 0, 1]]", false},
        {"keys", "[[[[[[0]]]]]]", false},
        {"keys", "{}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = " + c.value);
        EXPECT_EQ(entryNamed(entries, c.field).accepts(json::parse(c.value)), c.accepted);
    }
}

// Read as {name: value}, written back through the same accessors; a dictionary with one bad key writes
// nothing at all.
TEST(RecordFieldsJson, DictionaryReadsAndWritesThroughTheList)
{
    ModuleHost::ExecutionScope scope;
    Scene scene("Fields");
    Entity* entity = scene.createEntity("Rig");
    auto* controller = entity->addComponent<CameraController>();
    controller->moveSpeed = 0.1f;

    const json read = ComponentFieldTable::read(*entity, "CameraController");
    // The float is widened, not rounded to a short decimal, so the expected value is double(0.1f),
    // which differs from the double 0.1.
    EXPECT_EQ(read["moveSpeed"], double(0.1f));
    EXPECT_EQ(read["rotationSpeed"], 90.0);
    EXPECT_EQ(read["requireLookButton"], true);
    EXPECT_EQ(read["cinematicSmoothing"], false);

    std::string error;
    EXPECT_TRUE(ComponentFieldTable::write(
        *entity, "CameraController", {{"moveSpeed", 3}, {"cinematicSmoothing", true}}, error));
    EXPECT_EQ(controller->moveSpeed, 3.0f);
    // The field's name in JSON is cinematicSmoothing while the member is smoothMotion; the entry
    // ties the two together.
    EXPECT_TRUE(controller->smoothMotion);

    // moveSpeed is valid in both objects and sorts ahead of the bad key, so a writer that stored
    // values while still checking would leave 5 behind. The 3 from the earlier write must remain.
    const struct {
        json dictionary;
        const char* error;
    } refused[] = {
        {{{"moveSpeed", 5}, {"unknown", 1}}, "No field 'unknown'"},
        {{{"moveSpeed", 5}, {"rotationSpeed", "fast"}}, "Field 'rotationSpeed' has the wrong kind or shape"},
        {json::array({1}), "Fields must be given as an object"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.dictionary.dump());
        EXPECT_FALSE(ComponentFieldTable::write(*entity, "CameraController", c.dictionary, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(controller->moveSpeed, 3.0f);
    }
    // Even an empty dictionary fails when the component is absent.
    EXPECT_FALSE(ComponentFieldTable::write(*entity, "WaterBody", json::object(), error));
    EXPECT_EQ(error, "No WaterBody component");
}
