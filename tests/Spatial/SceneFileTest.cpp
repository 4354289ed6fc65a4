/*
 * Writes small scene files and checks that the library loads them or refuses them with one exact
 * text. Helpers paste JSON fragments into a scene that is otherwise valid, so a case differs from
 * a loadable scene mainly in the part it is about. The parameterised suite runs the table of
 * cases, and separate tests cover file size, unopenable paths, camera defaults and repeated keys.
 * The texts also fix the order of checks, since some cases hold more than one fault and only the
 * first is reported.
 */
#include "SpatialHost.h"

#include <string>
#include <vector>

using namespace SpatialTest;

namespace {

// Body 1 is a static floor, as its mass is 0, with its top at y = -0.5 + 0.5 = 0. Body 2 is
// dynamic and is the one kGoal names.
const std::string kBodies
    = R"([{"id":1,"semantic_class":1,"cell_id":1,"position":[0,-0.5,0],"half_extents":[10,0.5,10],"mass":0},
          {"id":2,"semantic_class":2,"cell_id":1,"position":[0,1,0],"half_extents":[0.25,0.25,0.25],"mass":1}])";
// Adds a third body, so that two forbidden contacts can be listed without exceeding the number of
// bodies other than the goal entity.
const std::string kThreeBodies
    = R"([{"id":1,"semantic_class":1,"cell_id":1,"position":[0,-0.5,0],"half_extents":[10,0.5,10],"mass":0},
          {"id":2,"semantic_class":2,"cell_id":1,"position":[0,1,0],"half_extents":[0.25,0.25,0.25],"mass":1},
          {"id":3,"semantic_class":2,"cell_id":1,"position":[3,1,0],"half_extents":[0.25,0.25,0.25],"mass":1}])";
// Refers to body 2, so body lists used with this default need a dynamic box with that id unless
// the case is to fail earlier.
const std::string kGoal = R"({"entity_id":2,"position":[2,0.25,0],"radius":0.5})";

// The version is text so that a case can pass 1.0 as well as 1. `extra` is pasted straight after
// the goal and must bring its own leading comma.
std::string doc(const std::string& version, const std::string& extra = "",
    const std::string& bodies = kBodies, const std::string& goal = kGoal)
{
    return R"({"version":)" + version + R"(,"gravity":[0,-9.81,0],"max_episode_steps":600,"bodies":)" + bodies
        + R"(,"goal":)" + goal + extra + "}";
}

// `fields` follows the last common key directly, so it starts with a comma; it is also where the
// mass comes from.
std::string body(int id, const std::string& fields)
{
    return R"({"id":)" + std::to_string(id)
        + R"(,"semantic_class":1,"cell_id":1,"position":[0,0,0],"half_extents":[0.25,0.25,0.25])" + fields
        + "}";
}

// Ids run from 1 to `count`, and all boxes share one position; the scene is meant for the count
// limit, not for stepping.
std::string manyBodies(int count)
{
    std::string out = "[";
    for (int i = 1; i <= count; ++i) {
        out += (i > 1 ? "," : "") + body(i, R"(,"mass":1)");
    }
    return out + "]";
}

// One row of the table; its name becomes both the test name and the file name, so names must be
// unique and use only letters, digits and underscores.
struct SceneCase {
    const char* name;
    std::string text;
    const char* error; // null: loads
};

// GoogleTest finds this by argument type and prints the short name instead of the raw bytes of the
// case.
void PrintTo(const SceneCase& c, std::ostream* out)
{
    *out << c.name;
}

class SpatialSceneFile : public testing::TestWithParam<SceneCase> { };

// The error text is read right after the failed load, before another library call on this thread
// can replace it.
TEST_P(SpatialSceneFile, LoadsOrRefusesWithItsText)
{
    const SceneCase& c = GetParam();
    Sim sim(writeTemp(std::string(c.name) + ".spatial.json", c.text));
    if (c.error) {
        EXPECT_FALSE(sim);
        EXPECT_STREQ(api().lastError(), c.error);
    } else {
        EXPECT_TRUE(sim) << api().lastError();
    }
}

// Shared by absent keys and by values of the wrong kind, such as an array as the root or as the
// goal.
const char* kMissing = "Missing or invalid spatial scene field";

// Several rows pin an order. gravity_two also lacks bodies and goal, yet the vector error wins;
// cameras_17 lists plain numbers, yet the count is refused first. Tick 600 is out of range when
// the episode has 600 steps. too_many_moves passes an object, which gets the same text as a list
// that is too long. Version 2 needs static_moves, while version 3 needs forbidden_contacts and may
// omit the moves. camera_parallel gives no up vector, so the default one collides with a camera
// looking straight down.
INSTANTIATE_TEST_SUITE_P(Cases, SpatialSceneFile,
    testing::Values(SceneCase {"empty", "", "Scene must be 1 byte .. 1 MiB"},
        SceneCase {"syntax", "{", "Invalid spatial scene JSON"},
        SceneCase {"comment", "// note\n" + doc("1"), "Invalid spatial scene JSON"},
        SceneCase {"trailing", doc("1") + " x", "Invalid spatial scene JSON"},
        SceneCase {"root_array", "[]", kMissing},
        SceneCase {"no_goal",
            R"({"version":1,"gravity":[0,0,0],"max_episode_steps":5,"bodies":)" + kBodies + "}", kMissing},
        SceneCase {"goal_not_object", doc("1", "", kBodies, "[]"), kMissing},
        SceneCase {"version_float", doc("1.0"), "Expected integer"},
        SceneCase {"version_4", doc("4"), "Integer outside supported range"},
        SceneCase {"gravity_two", R"({"version":1,"gravity":[0,0],"max_episode_steps":5})",
            "Expected three-component vector"},
        SceneCase {"no_bodies", doc("1", "", "[]"), "Scene requires 1..256 boxes"},
        SceneCase {"too_many_bodies",
            doc("1", "", manyBodies(257), R"({"entity_id":1,"position":[0,0,0],"radius":1})"),
            "Scene requires 1..256 boxes"},
        SceneCase {"max_bodies",
            doc("1", "", manyBodies(256), R"({"entity_id":1,"position":[9,9,9],"radius":1})"), nullptr},
        SceneCase {"body_string_id", doc("1", "", R"([{"id":"1"}])"), "Expected integer"},
        SceneCase {"tiny_mass", doc("1", "", "[" + body(2, R"(,"mass":0.0005)") + "]"),
            "Dynamic mass must be at least .001 kg"},
        SceneCase {"least_mass", doc("1", "", "[" + body(2, R"(,"mass":0.001)") + "]"), nullptr},
        SceneCase {"static_jitter", doc("1", "", "[" + body(1, R"(,"mass":0,"spawn_jitter":0.1)") + "]"),
            "Static boxes cannot have spawn jitter"},
        SceneCase {"duplicate_id",
            doc("1", "",
                "[" + body(7, R"(,"mass":0)") + "," + body(2, R"(,"mass":1)") + "," + body(7, R"(,"mass":1)")
                    + "]"),
            "Duplicate entity ID"},
        SceneCase {"v1_moves", doc("1", R"(,"static_moves":[])"), "Static moves require scene version 2"},
        SceneCase {"v2_no_moves", doc("2"), kMissing},
        SceneCase {"v3_no_moves", doc("3", R"(,"forbidden_contacts":[])"), nullptr},
        SceneCase {"move_tick_limit",
            doc("2", R"(,"static_moves":[{"tick":600,"entity_id":1,"position":[0,0,0]}])"),
            "Integer outside supported range"},
        SceneCase {"move_dynamic",
            doc("2", R"(,"static_moves":[{"tick":5,"entity_id":2,"position":[0,0,0]}])"),
            "Static moves must reference a known static box"},
        SceneCase {"move_twice",
            doc("2",
                R"(,"static_moves":[{"tick":5,"entity_id":1,"position":[0,0,0]},{"tick":5,"entity_id":1,"position":[1,0,0]}])"),
            "A static box can move only once per tick"},
        SceneCase {
            "too_many_moves", doc("2", R"(,"static_moves":{})"), "Scene supports at most 256 static moves"},
        SceneCase {"goal_static", doc("1", "", kBodies, R"({"entity_id":1,"position":[0,0,0],"radius":1})"),
            "Goal entity must be a dynamic box"},
        SceneCase {"v3_no_forbidden", doc("3"), kMissing},
        SceneCase {"v2_forbidden", doc("2", R"(,"static_moves":[],"forbidden_contacts":[])"),
            "Forbidden contacts require scene version 3"},
        SceneCase {"forbidden_agent", doc("3", R"(,"forbidden_contacts":[2])"),
            "Forbidden contacts must reference a known non-agent box"},
        SceneCase {"forbidden_one", doc("3", R"(,"forbidden_contacts":[1])"), nullptr},
        SceneCase {"forbidden_all", doc("3", R"(,"forbidden_contacts":[1,3])"),
            "Forbidden contacts must list other scene body IDs"},
        SceneCase {"forbidden_twice", doc("3", R"(,"forbidden_contacts":[1,1])", kThreeBodies),
            "Duplicate forbidden contact entity"},
        SceneCase {"cameras_17", doc("1", R"(,"cameras":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17])"),
            "Scene requires at most 16 cameras"},
        SceneCase {"camera_near",
            doc("1",
                R"(,"cameras":[{"id":1,"position":[0,5,0],"forward":[0,-1,0],"up":[0,0,-1],"near_m":0.001}])"),
            "Number outside supported range"},
        SceneCase {"camera_near_ok",
            doc("1",
                R"(,"cameras":[{"id":1,"position":[0,5,0],"forward":[0,-1,0],"up":[0,0,-1],"near_m":0.0011}])"),
            nullptr},
        SceneCase {"camera_twice",
            doc("1",
                R"(,"cameras":[{"id":2,"position":[0,5,0],"forward":[1,0,0]},{"id":2,"position":[0,5,0],"forward":[1,0,0]}])"),
            "Duplicate camera ID"},
        SceneCase {"camera_parallel",
            doc("1", R"(,"cameras":[{"id":1,"position":[0,5,0],"forward":[0,-1,0]}])"),
            "Camera up and forward are parallel"},
        SceneCase {"extra_keys",
            doc("3", R"(,"forbidden_contacts":[],"source":{"kind":"x"},"note":1)",
                R"([{"id":1,"semantic_class":1,"cell_id":1,"position":[0,-0.5,0],"half_extents":[10,0.5,10],"mass":0,"colour":"red"},
                    {"id":2,"semantic_class":2,"cell_id":1,"position":[0,1,0],"half_extents":[0.25,0.25,0.25],"mass":1}])"),
            nullptr}),
    [](const testing::TestParamInfo<SceneCase>& info) { return std::string(info.param.name); });

// Covers the file checks that come before any JSON is parsed.
TEST(SpatialSceneFileSize, OneMebibyteIsTheLimit)
{
    std::string text = doc("1");
    // Pads with spaces, which JSON allows after the root value, so the file is exactly 1024 * 1024
    // bytes and still valid.
    text.resize(1048576, ' ');
    Sim exact(writeTemp("exact.spatial.json", text));
    EXPECT_TRUE(exact) << api().lastError();
    // One more byte makes 1048577, and the size alone must cause the refusal.
    text.push_back(' ');
    Sim over(writeTemp("over.spatial.json", text));
    EXPECT_FALSE(over);
    EXPECT_STREQ(api().lastError(), "Scene must be 1 byte .. 1 MiB");

    Sim missing("/nonexistent/solvarin.spatial.json");
    EXPECT_FALSE(missing);
    EXPECT_STREQ(api().lastError(), "Cannot open spatial scene");
    // A directory is refused with the same text as a missing file.
    Sim folder(std::string(SOLVARIN_FIXTURES_DIR));
    EXPECT_FALSE(folder);
    EXPECT_STREQ(api().lastError(), "Cannot open spatial scene");
}

// The camera gives only id, position and forward, so everything else read back from it is a
// default.
TEST(SpatialSceneFileDefaults, CameraDefaultsAndRepeatedKeys)
{
    // A repeated key keeps its last value: max_episode_steps ends at 3.
    const std::string text = R"({"version":1,"gravity":[0,0,0],"max_episode_steps":600,"max_episode_steps":3,
        "bodies":[{"id":4,"semantic_class":1,"cell_id":1,"position":[0,0,0],"half_extents":[0.25,0.25,0.25],"mass":1}],
        "goal":{"entity_id":4,"position":[9,9,9],"radius":0.5},
        "cameras":[{"id":5,"position":[0,0,5],"forward":[0,0,-1]}]})";
    Sim sim(writeTemp("defaults.spatial.json", text));
    ASSERT_TRUE(sim) << api().lastError();
    auto view = record<SVSpatialCameraView>();
    // Read without a sensor step before it: loading the scene already leaves an image to look at.
    ASSERT_EQ(api().readCamera(sim.get(), 5, &view), 0);
    EXPECT_EQ(view.width, 128u);
    EXPECT_EQ(view.height, 128u);
    EXPECT_EQ(view.channels, 15u);
    // 128 pixels of 4 bytes each.
    EXPECT_EQ(view.row_bytes, 512u);
    EXPECT_NE(view.color, nullptr);
    // The depth is indexed by row * width + column; row 64, column 64 is element 64 * 128 + 64 =
    // 8256, next to the image centre.
    EXPECT_NE(view.depth, nullptr);
    // Near 0.05: the box face at z 0.25 is 4.75 m away along the axis.
    EXPECT_NEAR(view.depth[64 * 128 + 64], 4.75f, 1e-4f);
    // Three substeps reach the limit of 3 from the repeated key. With the first value, 600, the
    // episode would still be running.
    ASSERT_EQ(api().step(sim.get(), 3, 0, nullptr), 0);
    const SVSpatialStepFeedback fb = feedback(sim.get());
    EXPECT_EQ(fb.tick, 3u);
    EXPECT_EQ(fb.done, 1u);
}

} // namespace
