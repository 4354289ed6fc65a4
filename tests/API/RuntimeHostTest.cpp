// The runtime's flat interface as a host sees it, plus a few engine reads to check effects.
#include "API/RuntimeHandle.h"
#include "API/SolvarinRuntime.h"

#include "Core/Math/MathConstants.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentType.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Runtime/Engine.h"
#include "Runtime/ProjectManager.h"
#include "Rendering/Frame/Capture/SpatialCapture.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/Renderer.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Support/Quietly.h"
#include "Support/TempFolder.h"
#include "Support/TestModuleTypes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <latch>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>

using nlohmann::json;
using namespace Solvarin;

namespace {

const std::string kShaderLibrary = std::string(SOLVARIN_BINARY_DIR) + "/lib/SolvarinShaders.metallib";
// Compared byte for byte. Here "ok" comes before "error", while replies dumped from a JSON object
// have their keys sorted, with "error" first.
constexpr const char* kInvalidReply = "{\"ok\":false,\"error\":\"Invalid runtime or calling thread\"}";

// Returns null when creation is refused. There is no handle to ask then, so callers read the
// reason with sv_runtime_last_error(nullptr). Do not call this inside another quietly block,
// because captures cannot nest.
SVRuntime* createQuietly(uint32_t abi, const char* path)
{
    SVRuntime* runtime = nullptr;
    quietly([&] { runtime = sv_runtime_create_headless(abi, path); });
    return runtime;
}

void destroyQuietly(SVRuntime* runtime)
{
    quietly([&] { sv_runtime_destroy(runtime); });
}

/// A headless runtime for one test, with a small project: Project.sproj and a scenes folder.
class RuntimeHostTest : public ::testing::Test {
protected:
    // A failed creation ends SetUp at the assertion, before the project file is written, and
    // GoogleTest then skips the test body but still runs TearDown.
    void SetUp() override
    {
        // The open project is process-wide and outlives a runtime; each test starts without one.
        quietly([] { ProjectManager::getInstance().closeProject(); });
        m_runtime = createQuietly(1, kShaderLibrary.c_str());
        ASSERT_NE(m_runtime, nullptr) << sv_runtime_last_error(nullptr);
        writeFile(m_project / "Project.sproj", "{\"name\":\"HostProbe\"}");
    }
    void TearDown() override
    {
        // The hook is static and may hold references to locals of a test body that has already
        // returned, so it is cleared before anything else can run a frame.
        RuntimeHost::setFrameHookForTesting({});
        // Null when SetUp could not create a runtime.
        if (m_runtime)
            destroyQuietly(m_runtime);
        quietly([] { ProjectManager::getInstance().closeProject(); });
    }
    /// The parsed reply of one request.
    json request(const std::string& text)
    {
        // The reply is parsed into a value of its own before returning, so a test can keep it
        // across later requests without holding the runtime's pointer.
        const char* reply = nullptr;
        quietly([&] { reply = sv_runtime_request(m_runtime, text.c_str()); });
        return json::parse(reply);
    }
    /// The data of a request that must succeed.
    json ok(const std::string& text)
    {
        // A reply without "ok" counts as a failure here. The check does not stop the test: a reply
        // without "data" gives a null JSON value and the caller goes on.
        const json reply = request(text);
        EXPECT_TRUE(reply.value("ok", false)) << text << " -> " << reply.dump();
        return reply.contains("data") ? reply["data"] : json();
    }
    /// The message of a request that must fail.
    std::string error(const std::string& text)
    {
        // The default is reversed from ok(), so a reply without "ok" fails here too. Each use also
        // checks that the reply and the stored last error carry the same message.
        const json reply = request(text);
        EXPECT_FALSE(reply.value("ok", true)) << text << " -> " << reply.dump();
        EXPECT_EQ(reply.value("error", std::string()), sv_runtime_last_error(m_runtime));
        return reply.value("error", std::string());
    }
    // Gives the "root" of the reply. Requests with project-relative paths need this first; without
    // it scene.load answers "Open a project first".
    std::string openProject()
    {
        return ok(json { {"op", "project.open"}, {"path", m_project.path().string()} }.dump())["root"];
    }

    // Made in SetUp and ended in TearDown. The folder below is a member, so it outlives TearDown,
    // where the project inside it is closed.
    SVRuntime* m_runtime = nullptr;
    TempFolder m_project;
};

// These tests make and end their own runtimes, so they use plain TEST: the fixture's runtime would
// already occupy the single place for a host.
TEST(RuntimeHostCreation, RefusedCreationsNameTheirReason)
{
    const std::string missing = std::string(SOLVARIN_BINARY_DIR) + "/lib/NoSuchLibrary.metallib";
    // The accepted ABI is 1, tried from both sides with 0 and 2. A null path and an empty path
    // share a message, while a path to a file that does not exist gets as far as initialization
    // and fails there.
    struct Case {
        uint32_t abi;
        const char* path;
        const char* message;
    } cases[] = {
        {2, kShaderLibrary.c_str(), "Incompatible runtime ABI or an existing runtime host"},
        {0, kShaderLibrary.c_str(), "Incompatible runtime ABI or an existing runtime host"},
        {1, "", "Pass the path to the compiled engine metallib"},
        {1, nullptr, "Pass the path to the compiled engine metallib"},
        {1, missing.c_str(), "Runtime initialization failed; check the shader library and engine log"},
    };
    // The attempts run one after another without cleanup. The creation after the loop succeeds
    // only if none of them, including the one that failed in initialization, still counts as an
    // existing host.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(createQuietly(c.abi, c.path), nullptr);
        EXPECT_STREQ(sv_runtime_last_error(nullptr), c.message);
    }

    SVRuntime* first = createQuietly(1, kShaderLibrary.c_str());
    ASSERT_NE(first, nullptr) << sv_runtime_last_error(nullptr);
    // A successful creation clears the message left by the last refused one.
    EXPECT_STREQ(sv_runtime_last_error(nullptr), "");
    // A second host is refused while the first lives, and the request two lines down shows that
    // the refusal did not disturb the first.
    EXPECT_EQ(createQuietly(1, kShaderLibrary.c_str()), nullptr);
    EXPECT_STREQ(sv_runtime_last_error(nullptr), "Incompatible runtime ABI or an existing runtime host");
    EXPECT_NE(std::string(sv_runtime_request(first, "{\"op\":\"state\"}")).find("\"ok\":true"), std::string::npos);
    destroyQuietly(first);

    // The old handle is dead; a new runtime works.
    EXPECT_EQ(sv_runtime_tick(first, 0.016f), 0);
    // The dead handle is tried before another runtime exists. A new runtime could be allocated at
    // the same address, and the old pointer would then name a live one.
    EXPECT_STREQ(sv_runtime_request(first, "{\"op\":\"state\"}"), kInvalidReply);
    // Destroying the same handle twice must do nothing; the creation that follows still has to
    // work.
    sv_runtime_destroy(first);
    SVRuntime* second = createQuietly(1, kShaderLibrary.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(sv_runtime_tick(second, 0.016f), 1);
    destroyQuietly(second);
}

// Whichever thread arrives first wins, so the test checks the number of runtimes made and not
// which slot holds one.
TEST(RuntimeHostCreation, TwoThreadsCreatingAtOnceGetOneRuntime)
{
    // Holds the winner's runtime alive until both threads have tried. Without it one thread could
    // create and destroy before the other began, and both creations would succeed.
    std::latch created(2);
    SVRuntime* made[2] = {nullptr, nullptr};
    const auto host = [&](int slot) {
        // The plain call is used because createQuietly would open a capture inside the one around
        // the threads.
        made[slot] = sv_runtime_create_headless(1, kShaderLibrary.c_str());
        created.arrive_and_wait();
        // Each thread ends only the runtime it made: the thread rule holds for destruction too.
        if (made[slot])
            sv_runtime_destroy(made[slot]);
    };
    // One capture of the output around both threads (captures cannot nest or overlap).
    quietly([&] {
        std::thread a(host, 0), b(host, 1);
        a.join();
        b.join();
    });
    // The two comparisons add up to the number of runtimes made: 0 or 2 fails.
    EXPECT_EQ((made[0] != nullptr) + (made[1] != nullptr), 1);
    // Shows that the place is free again after a runtime was made and destroyed on a thread that
    // has since ended.
    SVRuntime* after = createQuietly(1, kShaderLibrary.c_str());
    EXPECT_NE(after, nullptr);
    destroyQuietly(after);
}

TEST_F(RuntimeHostTest, AnotherThreadChangesNothing)
{
    // Leaves a known message on the creator thread, so that the check after the join can tell
    // whether the other thread cleared or replaced it.
    EXPECT_EQ(error("{\"op\":\"Nope\"}"), "Unknown authoring operation: Nope");
    // Copied into a string at once, so the comparison after the join looks at the bytes as they
    // were before the other thread ran.
    const std::string reply = sv_runtime_request(m_runtime, "{\"op\":\"Nope\"}");
    std::thread other([&] {
        EXPECT_STREQ(sv_runtime_request(m_runtime, "{\"op\":\"state\"}"), kInvalidReply);
        // The stored message is not shown to a foreign thread: it reads an empty string, although
        // the creator still reads the full text.
        EXPECT_STREQ(sv_runtime_last_error(m_runtime), "");
        EXPECT_EQ(sv_runtime_tick(m_runtime, 0.016f), 0);
        EXPECT_EQ(sv_runtime_key(m_runtime, 0, 1), 0);
        EXPECT_EQ(sv_runtime_mouse(m_runtime, -1, 0, 1.0f, 1.0f), 0);
        EXPECT_EQ(sv_runtime_pointer(m_runtime, 1.0f, 1.0f, 0.0f), 0);
        EXPECT_EQ(sv_runtime_text(m_runtime, "a"), 0);
        EXPECT_EQ(sv_runtime_surface(m_runtime, 1, nullptr, 0.0f, 0.0f), 0);
        // Size and version are the values the capture test below uses for a valid record, so the
        // record's header is not what gets this call refused.
        SVSpatialCameraView view {};
        view.size = 80;
        view.version = 1;
        EXPECT_EQ(sv_runtime_capture_camera(m_runtime, "1", 1, 8, 8, 1, &view), 0);
        // Must be ignored. The checks after the join and the fixture's TearDown still use this
        // runtime.
        sv_runtime_destroy(m_runtime);
    });
    other.join();
    // Still alive and unchanged on the creator thread.
    EXPECT_STREQ(sv_runtime_last_error(m_runtime), "Unknown authoring operation: Nope");
    EXPECT_EQ(reply, "{\"error\":\"Unknown authoring operation: Nope\",\"ok\":false}");
    EXPECT_TRUE(ok("{\"op\":\"state\"}").is_object());
}

TEST_F(RuntimeHostTest, TickTakesFiniteNonNegativeDeltasClampedToAQuarterSecond)
{
    // Filled by the hook with each delta that reaches a frame, in order, so refused deltas must
    // leave no entry.
    std::vector<float> seen;
    RuntimeHost::setFrameHookForTesting([&](float dt) { seen.push_back(dt); });
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float dt;
        int result;
    } cases[] = {{-0.0f, 1}, {-0.001f, 0}, {nan, 0}, {inf, 0}, {10.0f, 1}, {0.25f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        // Neither 0 nor 1, so a tick that was not made cannot pass for a result.
        int result = -1;
        quietly([&] { result = sv_runtime_tick(m_runtime, c.dt); });
        EXPECT_EQ(result, c.result);
    }
    // Three of the six deltas get through: -0 compares equal to 0, 10 is cut to 0.25, and 0.25
    // passes unchanged as the limit itself.
    EXPECT_EQ(seen, (std::vector<float> {0.0f, 0.25f, 0.25f}));

    // An exception must not cross the flat interface. One that is not a std::exception has no text
    // to give, so a fixed message stands in; for the runtime_error below, its own text is kept.
    RuntimeHost::setFrameHookForTesting([](float) { throw 7; });
    EXPECT_EQ(sv_runtime_tick(m_runtime, 0.016f), 0);
    EXPECT_STREQ(sv_runtime_last_error(m_runtime), "Frame callback threw");
    RuntimeHost::setFrameHookForTesting([](float) { throw std::runtime_error("frame broke"); });
    EXPECT_EQ(sv_runtime_tick(m_runtime, 0.016f), 0);
    EXPECT_STREQ(sv_runtime_last_error(m_runtime), "frame broke");
    RuntimeHost::setFrameHookForTesting({});
    // With the hook gone the same runtime ticks again, so a frame that threw does not disable it.
    int result = 0;
    quietly([&] { result = sv_runtime_tick(m_runtime, 0.016f); });
    EXPECT_EQ(result, 1);
    // Ticks leave the last error alone.
    EXPECT_STREQ(sv_runtime_last_error(m_runtime), "frame broke");
}

// Refused values are paired with accepted ones next to them, so a shifted limit shows up. Only the
// return codes are checked here, not what the input does.
TEST_F(RuntimeHostTest, InputRefusesOutOfRangeValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Key codes fit in 16 bits: 65535 is the last one accepted.
    EXPECT_EQ(sv_runtime_key(m_runtime, 65536, 1), 0);
    EXPECT_EQ(sv_runtime_key(m_runtime, 65535, 1), 1);
    EXPECT_EQ(sv_runtime_key(m_runtime, 0, 0), 1);
    // The accepted button range is -1 to 2, tried just outside at both ends, then at both ends.
    EXPECT_EQ(sv_runtime_mouse(m_runtime, 3, 1, 0.0f, 0.0f), 0);
    EXPECT_EQ(sv_runtime_mouse(m_runtime, -2, 1, 0.0f, 0.0f), 0);
    EXPECT_EQ(sv_runtime_mouse(m_runtime, -1, 1, 4.0f, -2.0f), 1);
    EXPECT_EQ(sv_runtime_mouse(m_runtime, 2, 1, 0.0f, 0.0f), 1);
    // The button is valid in these two calls, so only the NaN or the infinity can be the reason
    // for the refusal. The pointer calls likewise spoil one value at a time.
    EXPECT_EQ(sv_runtime_mouse(m_runtime, 0, 1, nan, 0.0f), 0);
    EXPECT_EQ(sv_runtime_mouse(m_runtime, 0, 1, 0.0f, inf), 0);
    EXPECT_EQ(sv_runtime_pointer(m_runtime, nan, 0.0f, 0.0f), 0);
    EXPECT_EQ(sv_runtime_pointer(m_runtime, 0.0f, -inf, 0.0f), 0);
    EXPECT_EQ(sv_runtime_pointer(m_runtime, 0.0f, 0.0f, inf), 0);
    EXPECT_EQ(sv_runtime_pointer(m_runtime, 10.0f, 20.0f, 0.0005f), 1);
    // A null text is refused, while text with a two-byte character is accepted.
    EXPECT_EQ(sv_runtime_text(m_runtime, nullptr), 0);
    EXPECT_EQ(sv_runtime_text(m_runtime, "héllo"), 1);
    // The first argument may be 0 or 1. Sizes must be finite and not negative, with -0 taken as
    // zero and a zero size allowed.
    EXPECT_EQ(sv_runtime_surface(m_runtime, 2, nullptr, 0.0f, 0.0f), 0);
    EXPECT_EQ(sv_runtime_surface(m_runtime, 1, nullptr, -1.0f, 0.0f), 0);
    EXPECT_EQ(sv_runtime_surface(m_runtime, 0, nullptr, 0.0f, nan), 0);
    EXPECT_EQ(sv_runtime_surface(m_runtime, 1, nullptr, -0.0f, 0.0f), 1);
    EXPECT_EQ(sv_runtime_surface(m_runtime, 0, nullptr, 0.0f, 0.0f), 1);
}

TEST_F(RuntimeHostTest, RequestEnvelopeAndErrors)
{
    EXPECT_EQ(std::string(sv_runtime_request(m_runtime, nullptr)),
        "{\"error\":\"Missing authoring request\",\"ok\":false}");
    EXPECT_STREQ(sv_runtime_last_error(m_runtime), "Missing authoring request");
    // The whole text is compared, which fixes the key order too: keys are sorted, so "data" comes
    // before "ok". "scene" is empty because none has been loaded or saved.
    const std::string state = sv_runtime_request(m_runtime, "{\"op\":\"state\"}");
    EXPECT_EQ(state, "{\"data\":{\"dirty\":false,\"playing\":false,\"redo\":false,\"scene\":\"\",\"undo\":false},\"ok\":true}");
    // The success cleared the message that the null request left.
    EXPECT_STREQ(sv_runtime_last_error(m_runtime), "");

    // One hundred thousand nested arrays must end in a refusal with its own message; a reader that
    // recursed once per level could run out of stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The padding is 64 << 20, or 67,108,864 bytes. It is sent after the failures, as a valid
    // request.
    const std::string huge = "{\"op\":\"state\",\"pad\":\"" + std::string(64u << 20, 'x') + "\"}";
    // Only a part of each message is compared, since the JSON library adds details such as an
    // error number or a position around it.
    struct Case {
        std::string text;
        std::string contains;
    } failures[] = {
        {"{}", "key 'op' not found"},
        {"[]", "cannot use at() with array"},
        {"5", "cannot use at() with number"},
        {"{\"op\":5}", "type must be string"},
        {"{\"op\":\"State\"}", "Unknown authoring operation: State"},
        {"{\"op\":\"state\"} x", "parse error"},
        {"{\"op\":\"state\"} // note", "parse error"},
        {"{\"op\":\"st\xff\"}", "parse error"},
        {"{\"op\":\"state\",\"n\":1e400}", "number overflow"},
        {deep, "Authoring request nests too deeply"},
        {"{\"op\":\"entity.inspect\",\"entity\":\"zz\"}", "Entity no longer exists"},
        {"{\"op\":\"entity.inspect\",\"entity\":7}", "type must be string"},
    };
    for (const Case& c : failures) {
        // Cut short because the nested request is 200,000 characters long and would flood the
        // failure output.
        SCOPED_TRACE(c.text.substr(0, 60));
        const std::string message = error(c.text);
        EXPECT_NE(message.find(c.contains), std::string::npos) << message;
    }
    // Operation names are case-sensitive. The table above only looked for this text inside the
    // message; here it must be the whole of it.
    EXPECT_EQ(error("{\"op\":\"State\"}"), "Unknown authoring operation: State");
    // A large request is read; success clears the last error.
    EXPECT_TRUE(ok(huge).is_object());
    EXPECT_STREQ(sv_runtime_last_error(m_runtime), "");
}

TEST(RuntimeHostText, BytesThatAreNotUtf8BecomeReplacementCharacters)
{
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // \xff escape. EF BF BD is U+FFFD, the replacement character.
    EXPECT_EQ(RuntimeHost::sanitizedUtf8("a\xff" "b"), "a\xEF\xBF\xBD" "b");
    // The first two bytes are a complete character and stay. E2 82 starts a three-byte character
    // that is cut off, and each of its two bytes gets a replacement of its own.
    EXPECT_EQ(RuntimeHost::sanitizedUtf8("\xC3\xA9\xE2\x82"), "\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD");
    // These bytes would encode the surrogate U+D800, which UTF-8 forbids, so all three are
    // replaced although their pattern looks well formed.
    EXPECT_EQ(RuntimeHost::sanitizedUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    // A valid four-byte character passes through unchanged.
    EXPECT_EQ(RuntimeHost::sanitizedUtf8("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
}

TEST_F(RuntimeHostTest, FailureMessagesWithBytesThatAreNotUtf8StillReachTheHost)
{
    // The link's target is read back from the file system into the message.
    const std::filesystem::path odd = m_project.path() / "Scenes" / "caf\xE9";
    std::filesystem::create_directories(odd);
    // The request names only this plain link, so its own text is valid JSON. The lone E9 byte
    // enters the message when the path is resolved to the folder behind the link.
    std::filesystem::create_directory_symlink(odd, m_project.path() / "Scenes" / "link");
    openProject();
    const std::string message = error("{\"op\":\"scene.load\",\"path\":\"Scenes/link/none.sscene\"}");
    EXPECT_TRUE(message.starts_with("Cannot load scene: ")) << message;
    // The one bad byte has become one replacement character, and the rest of the path is intact.
    EXPECT_NE(message.find("caf\xEF\xBF\xBD/none.sscene"), std::string::npos) << message;
}

// A record the reader raises on (a boolean "surfaceId", a string in a number key) fails the load with the
// library's message in the reply, not the path's; the previous scene, its path and the scenes stay.
TEST_F(RuntimeHostTest, ARecordThatRaisesFailsTheLoadWithItsReason)
{
    // A scene that loads, so the failures below have a previous scene to preserve.
    writeFile(m_project / "Scenes/Good.sscene", R"({"entities": [{"uuid": "1", "name": "Kept"}]})");
    writeFile(m_project / "Scenes/Surface.sscene",
        R"({"entities": [{"uuid": "1", "name": "Body", "components": {"PhysicsCollider": {"surfaceId": true}}}]})");
    writeFile(m_project / "Scenes/Light.sscene",
        R"({"entities": [{"uuid": "1", "name": "Lamp", "components": {"Light": {"intensity": "bright"}}}]})");
    openProject();
    ok("{\"op\":\"scene.load\",\"path\":\"Scenes/Good.sscene\"}");
    // Taken after the good load and compared after each failure. The state covers the path and the
    // history flags, the list covers the entities, and the scene count would reveal a scene that
    // was added but never made active.
    const json state = ok("{\"op\":\"state\"}");
    const json entities = ok("{\"op\":\"entity.list\"}");
    const size_t scenes = SceneManager::getInstance().getScenes().size();
    const std::pair<const char*, const char*> cases[] = {
        {"Scenes/Surface.sscene", "[json.exception.type_error.302] type must be number, but is boolean"},
        {"Scenes/Light.sscene", "[json.exception.type_error.302] type must be number, but is string"},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        // The full message is compared, so a path or prefix added around the library's reason
        // would fail the test.
        EXPECT_EQ(error(json {{"op", "scene.load"}, {"path", path}}.dump()), reason);
        EXPECT_EQ(ok("{\"op\":\"state\"}"), state);
        EXPECT_EQ(ok("{\"op\":\"entity.list\"}"), entities);
        EXPECT_EQ(SceneManager::getInstance().getScenes().size(), scenes) << "no half-loaded scene is left";
    }
}

TEST_F(RuntimeHostTest, PathsStayInsideTheProject)
{
    // Sent before any project is open, which is refused before the path matters.
    EXPECT_EQ(error("{\"op\":\"scene.load\",\"path\":\"Scenes/a.sscene\"}"), "Open a project first");
    TempFolder outside;
    writeFile(outside / "x.sscene", "{}");
    std::filesystem::create_directories(m_project.path() / "Scenes");
    // The text of a path through this link stays under Scenes while its target lies outside, so
    // the check has to follow links and not just compare names.
    std::filesystem::create_directory_symlink(outside.path(), m_project.path() / "Scenes" / "linked");
    const std::string root = openProject();
    EXPECT_EQ(error("{\"op\":\"scene.save\",\"path\":\"../x.sscene\"}"), "Scene path escapes the project");
    // The first ".." cancels "Scenes" and the second leaves the project, so starting with a valid
    // folder does not help.
    EXPECT_EQ(error("{\"op\":\"scene.save\",\"path\":\"Scenes/../../x.sscene\"}"), "Scene path escapes the project");
    EXPECT_EQ(error("{\"op\":\"scene.load\",\"path\":\"Scenes/linked/x.sscene\"}"), "Scene path escapes the project");
    EXPECT_EQ(error(json { {"op", "scene.save"}, {"path", outside / "y.sscene"} }.dump()), "Scene path escapes the project");
    // An absolute path is fine when it lies inside the project. The temporary folder may itself
    // sit behind a link, so its resolved form is used to match the path that the state reports.
    const std::string inside = (std::filesystem::weakly_canonical(m_project.path()) / "Scenes" / "abs.sscene").string();
    ok(json { {"op", "scene.save"}, {"path", inside} }.dump());
    EXPECT_EQ(ok("{\"op\":\"state\"}")["scene"], inside);
    // The refused save must not have written its file.
    EXPECT_FALSE(std::filesystem::exists(outside / "y.sscene"));
}

TEST_F(RuntimeHostTest, ProjectSceneHistoryAndPlay)
{
    // The project manager's reason follows the prefix, for a missing path and for a folder without a project.
    TempFolder empty;
    // The first path does not exist and is passed as it is. For the second the request passes the
    // empty folder, while the message is still expected to name the Project.sproj inside it.
    for (const std::filesystem::path file : {m_project / "Nothing", empty / "Project.sproj"}) {
        const std::string named = "Cannot open project: cannot open " + file.lexically_normal().string() + ": ";
        const std::string refusal = error(json { {"op", "project.open"}, {"path", file.parent_path() == empty.path() ? empty.path() : file} }.dump());
        EXPECT_TRUE(refusal.starts_with(named)) << refusal;
        // The message must be longer than the prefix, so some reason follows it; its wording is
        // left open because it comes from below.
        EXPECT_GT(refusal.size(), named.size()) << refusal;
    }
    // The Scenes folder gets a file with another extension, an empty subfolder and a link to a
    // folder that holds a scene. None of them may appear in the project's scene list.
    writeFile(m_project / "Scenes/b.txt", "x");
    std::filesystem::create_directories(m_project.path() / "Scenes/sub");
    TempFolder linked;
    writeFile(linked / "d.sscene", "{}");
    std::filesystem::create_directory_symlink(linked.path(), m_project.path() / "Scenes/zlink");
    const json project = ok(json { {"op", "project.open"}, {"path", m_project.path().string()} }.dump());
    EXPECT_EQ(project["name"], "HostProbe");
    EXPECT_TRUE(project["scenes"].empty());
    EXPECT_TRUE(project["components"].is_array());

    // No scene has been loaded or saved yet, so there is no earlier path to fall back on and the
    // save is refused.
    EXPECT_EQ(error("{\"op\":\"scene.save\"}"), "Save an authored .sscene file");
    EXPECT_EQ(error("{\"op\":\"scene.save\",\"path\":\"Scenes/a.txt\"}"), "Save an authored .sscene file");
    EXPECT_NE(error("{\"op\":\"scene.save\",\"path\":5}").find("type must be string"), std::string::npos);
    ok("{\"op\":\"entity.create\"}");
    // Creating an entity marks the scene dirty; the saves below clear the mark.
    EXPECT_EQ(ok("{\"op\":\"state\"}")["dirty"], true);
    ok("{\"op\":\"scene.save\",\"path\":\"Scenes/a.sscene\"}");
    ok("{\"op\":\"scene.save\",\"path\":\"Scenes/sub/c.sscene\"}");
    EXPECT_EQ(ok("{\"op\":\"state\"}")["dirty"], false);
    // Opening the project again reads the folder afresh. The list now holds both saved scenes, the
    // nested one included, but still neither b.txt nor the scene behind the link.
    const json listed = ok(json { {"op", "project.open"}, {"path", m_project.path().string()} }.dump());
    EXPECT_EQ(listed["scenes"], json::array({"Scenes/a.sscene", "Scenes/sub/c.sscene"}));
    // The fresh "Untitled" scene holds only what the editor adds to any scene (its camera).
    const size_t fresh = ok("{\"op\":\"entity.list\"}").size();
    EXPECT_EQ(ok("{\"op\":\"state\"}")["scene"], "");

    ok("{\"op\":\"scene.load\",\"path\":\"Scenes/a.sscene\"}");
    const std::string loaded = ok("{\"op\":\"state\"}")["scene"];
    EXPECT_TRUE(loaded.ends_with("Scenes/a.sscene")) << loaded;
    EXPECT_EQ(ok("{\"op\":\"entity.list\"}").size(), fresh + 1);
    const std::string missing = error("{\"op\":\"scene.load\",\"path\":\"Scenes/none.sscene\"}");
    EXPECT_TRUE(missing.starts_with("Cannot load scene: /")) << missing;
    EXPECT_TRUE(missing.ends_with("Scenes/none.sscene"));
    // A failed load keeps the earlier scene, both its path and its entities.
    EXPECT_EQ(ok("{\"op\":\"state\"}")["scene"], loaded);
    EXPECT_EQ(ok("{\"op\":\"entity.list\"}").size(), fresh + 1);
    // A load leaves nothing to undo. An undo with an empty history is a success that reports no
    // change, not an error.
    EXPECT_EQ(ok("{\"op\":\"history.undo\"}"), json({{"changed", false}}));

    // Saving without a path writes back to the loaded file.
    ok("{\"op\":\"entity.create\",\"name\":\"Second\"}");
    ok("{\"op\":\"scene.save\"}");
    // Reads the file itself, since a save that went elsewhere would still answer with success.
    EXPECT_NE(readFile(loaded).find("Second"), std::string::npos);

    // The id is unknown, so cooking fails. Its wording is not fixed here; what matters is that no
    // temporary entity stays behind.
    const std::string cook = error("{\"op\":\"model.cook\",\"path\":\"Out/m.scooked\",\"id\":\"No.Such.Model\"}");
    EXPECT_FALSE(cook.empty());
    for (const json& row : ok("{\"op\":\"entity.list\"}"))
        EXPECT_NE(row["name"], "Model cook context");
    // Looks at the scene directly as well, so a leftover that the list did not show would still be
    // found.
    for (const auto& entity : SceneManager::getInstance().getActiveScene()->getEntities())
        EXPECT_NE(entity->getName(), "Model cook context");

    ok("{\"op\":\"play.start\"}");
    // From here to play.stop, requests that would change the authored scene, project or history
    // are refused, each with its own reason, while render.extensions still answers.
    EXPECT_EQ(ok("{\"op\":\"state\"}")["playing"], true);
    EXPECT_EQ(error("{\"op\":\"scene.save\"}"), "Stop play before saving the authored scene");
    EXPECT_EQ(error("{\"op\":\"scene.load\",\"path\":\"Scenes/a.sscene\"}"), "Stop play before loading a scene");
    EXPECT_EQ(error("{\"op\":\"history.undo\"}"), "Stop play before changing editor history");
    EXPECT_EQ(error("{\"op\":\"project.open\",\"path\":\".\"}"), "Stop play before switching projects");
    EXPECT_EQ(error("{\"op\":\"entity.create\"}"), "Create entities in edit mode");
    EXPECT_EQ(error("{\"op\":\"model.cook\",\"path\":\"m\",\"id\":\"x\"}"), "Model cooking requires a source authoring project");
    EXPECT_TRUE(ok("{\"op\":\"render.extensions\"}").is_array());
    ok("{\"op\":\"play.stop\"}");
    EXPECT_EQ(ok("{\"op\":\"state\"}")["playing"], false);
}

// Two levels of "ok" are in play. The outer one says that the request was handled; the data of a
// spatial operation can carry its own, so a refusal for the user may arrive inside a successful
// reply.
TEST_F(RuntimeHostTest, SpatialRequestsReadTheActiveSceneWithRevisionZero)
{
    const json catalog = ok("{\"op\":\"spatial.catalog\"}");
    ASSERT_EQ(catalog.value("ok", false), true) << catalog.dump();
    // The host always reports revision 0 in this test, which is why the author request below sends
    // 1 to be out of date.
    EXPECT_EQ(catalog["revision"], 0);
    for (const char* role : {"agents", "markers", "obstacles", "cameras"})
        EXPECT_TRUE(catalog[role].is_array()) << role;
    const json worldChanged = json {{"ok", false},
        {"errors", {{{"entity", "World"}, {"reasons", {"World changed. Refresh the entity list and review your choices."}}}}}};
    // A host echoing the catalogue passes the world check; any other revision does not.
    EXPECT_EQ(ok(json {{"op", "spatial.author"}, {"scene_uuid", catalog["scene_uuid"]}, {"revision", 1}, {"agent", "1"},
                  {"marker", "2"}, {"radius", 1}, {"steps", 10}, {"avoid", json::array()}}
                     .dump()),
        worldChanged);
    // A missing "agent" key fails the request itself, but an agent that names no entity is handled
    // and answers with an inner "ok" of false.
    EXPECT_NE(error("{\"op\":\"spatial.export\"}").find("agent"), std::string::npos);
    EXPECT_EQ(ok("{\"op\":\"spatial.export\",\"agent\":\"nobody\"}").value("ok", true), false);

    ok("{\"op\":\"play.start\"}");
    EXPECT_EQ(ok("{\"op\":\"spatial.catalog\"}"),
        (json {{"ok", false},
            {"errors", {{{"entity", "World"}, {"reasons", {"Open a scene and stop Play before creating a task."}}}}}}));
    // During play the export fails as a request, unlike the catalogue just above, which reports
    // the same condition in its data.
    EXPECT_EQ(error("{\"op\":\"spatial.export\",\"agent\":\"1\"}"), "Stop play before exporting a Spatial task");
    ok("{\"op\":\"play.stop\"}");
}

TEST_F(RuntimeHostTest, EntityEditsAreOneUndoEntryEach)
{
    const json made = ok("{\"op\":\"entity.create\"}");
    const std::string id = made["entity"];
    const json rows = ok("{\"op\":\"entity.list\"}");
    // Searched by id, because the list may also hold entities that the test did not create, such
    // as the editor's camera.
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const json& r) { return r["id"] == id; });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(*row, json({{"active", true}, {"id", id}, {"name", "Entity"}, {"parent", ""}}));
    // An empty name is accepted, and the reply again holds a single key.
    EXPECT_EQ(ok(json { {"op", "entity.create"}, {"name", ""} }.dump()).size(), 1u);
    // Counted after both creations. The refused kind must leave it alone, and the undo then takes
    // away only the second entity, so the one in id remains for the edits below.
    const size_t count = ok("{\"op\":\"entity.list\"}").size();
    EXPECT_EQ(error("{\"op\":\"entity.create\",\"kind\":\"sphere\"}"), "Unsupported entity kind");
    EXPECT_EQ(ok("{\"op\":\"entity.list\"}").size(), count);
    EXPECT_EQ(ok("{\"op\":\"history.undo\"}")["changed"], true);
    EXPECT_EQ(ok("{\"op\":\"entity.list\"}").size(), count - 1);
    EXPECT_EQ(ok("{\"op\":\"state\"}")["redo"], true);

    // Takes JSON values instead of numbers so that the cases below can send too few coordinates or
    // a string.
    const auto transform = [&](const json& position, const json& rotation, const json& scale) {
        return json { {"op", "entity.transform"}, {"entity", id},
            {"transform", { {"position", position}, {"rotation", rotation}, {"scale", scale} }} }
            .dump();
    };
    // A boolean counts as a number here: the scale's true is read back as 1.0.
    ok(transform({1, 2, 3}, {0, 90, 0}, {true, 2, 2}));
    const json inspected = ok(json { {"op", "entity.inspect"}, {"entity", id} }.dump());
    EXPECT_EQ(inspected["transform"]["position"], json::array({1.0, 2.0, 3.0}));
    // The angle is compared with a tolerance, as a rotation need not come back exactly; position
    // and scale must.
    EXPECT_NEAR(inspected["transform"]["rotation"][1].get<double>(), 90.0, 1e-3);
    EXPECT_EQ(inspected["transform"]["scale"], json::array({1.0, 2.0, 2.0}));
    EXPECT_TRUE(inspected["components"].is_array());

    // The transform rows with position 9, 9, 9 have a fault only in a later part, so an edit
    // applied piece by piece would show as a moved entity afterwards. 1e39 is finite as a double
    // but beyond the range of a float, hence the non-finite message.
    struct Case {
        std::string request;
        std::string message;
    } refused[] = {
        {transform({1, 2}, {0, 0, 0}, {1, 1, 1}), "Expected three numeric coordinates"},
        {transform({9, 9, 9}, {0, 0, 0}, {1, 1e39, 1}), "Non-finite transform"},
        {transform({9, 9, 9}, {0, 0, 0}, "one"), "Expected three numeric coordinates"},
        {json { {"op", "entity.transform"}, {"entity", "ffff"}, {"transform", json::object()} }.dump(), "Entity no longer exists"},
        {json { {"op", "component.remove"}, {"entity", id}, {"type", "No.Type"} }.dump(), "Component not found: No.Type"},
        {json { {"op", "component.set"}, {"entity", id}, {"type", "No.Type"}, {"field", "x"}, {"value", 1} }.dump(), "Component not found: No.Type"},
        {json { {"op", "component.add"}, {"entity", id}, {"type", "No.Type"} }.dump(), "Cannot create component: No.Type"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(error(c.request), c.message);
    }
    // Refused edits changed nothing and recorded nothing; the accepted one undoes in one step.
    const json after = ok(json { {"op", "entity.inspect"}, {"entity", id} }.dump());
    EXPECT_EQ(after["transform"], inspected["transform"]);
    // A single undo must reach the accepted transform and return to the origin. Had a refused edit
    // been recorded, this step would have undone that one instead.
    EXPECT_EQ(ok("{\"op\":\"history.undo\"}")["changed"], true);
    EXPECT_EQ(ok(json { {"op", "entity.inspect"}, {"entity", id} }.dump())["transform"]["position"],
        json::array({0.0, 0.0, 0.0}));
    ok(json { {"op", "entity.select"}, {"entity", id} }.dump());

    // In play mode edits apply to the play copy without history.
    ok("{\"op\":\"play.start\"}");
    // Compared after the edit made in play, which must not add an entry.
    const bool undoBefore = ok("{\"op\":\"state\"}")["undo"];
    const json rowsInPlay = ok("{\"op\":\"entity.list\"}");
    ASSERT_FALSE(rowsInPlay.empty());
    ok(transform({5, 5, 5}, {0, 0, 0}, {1, 1, 1}));
    EXPECT_EQ(ok("{\"op\":\"state\"}")["undo"], undoBefore);
    ok("{\"op\":\"play.stop\"}");
}

TEST_F(RuntimeHostTest, ComponentEditsGoThroughTheModuleTypeAndTheHistory)
{
    auto type = std::make_shared<GameComponentType>();
    type->typeId = "hostprobe.Counter";
    type->name = "Counter";
    SolvarinTest::useIntegerInstances(*type);
    // "hits" may be edited, while "fixed" lacks the editable flag and serves as the read-only case
    // below.
    type->fields = {SolvarinTest::integerField("hits", SV_FIELD_EDITABLE | SV_FIELD_SCENE, 0),
        SolvarinTest::integerField("fixed", SV_FIELD_SCENE, 1)};
    ASSERT_TRUE(GameModules::registerComponentType(type));
    // Component types are registered for the whole process, so the guard removes this one even
    // when an assertion leaves the test early. It runs before TearDown, while the runtime still
    // exists.
    struct Unregister {
        ~Unregister() { GameModules::unregisterComponentType("hostprobe.Counter"); }
    } unregister;

    const std::string id = ok("{\"op\":\"entity.create\",\"name\":\"Counted\"}")["entity"];
    EXPECT_EQ(Engine::getInstance().getUndoEditorActionLabel(), "Create entity");
    // Fills in the parts that the component requests share. The extra keys are taken by value, so
    // each call starts from its own object.
    const auto edit = [&](const char* op, json extra) {
        extra["op"] = op;
        extra["entity"] = id;
        extra["type"] = "hostprobe.Counter";
        return extra.dump();
    };
    ok(edit("component.add", json::object()));
    // The operation's name is the label of its history entry. The test reads labels to see which
    // edit was recorded last.
    EXPECT_EQ(Engine::getInstance().getUndoEditorActionLabel(), "component.add");
    ok(edit("component.set", { {"field", "hits"}, {"value", 4} }));
    EXPECT_EQ(Engine::getInstance().getUndoEditorActionLabel(), "component.set");
    const json components = ok(json { {"op", "entity.inspect"}, {"entity", id} }.dump())["components"];
    ASSERT_EQ(components.size(), 1u);
    EXPECT_EQ(components[0]["type"], "hostprobe.Counter");
    EXPECT_EQ(components[0]["fields"]["hits"], 4);

    // An unknown field, a read-only field and a value of the wrong type share this one message.
    const std::string refused = "Property is unavailable, read-only, or has an invalid value";
    EXPECT_EQ(error(edit("component.set", { {"field", "nope"}, {"value", 1} })), refused);
    EXPECT_EQ(error(edit("component.set", { {"field", "fixed"}, {"value", 1} })), refused);
    EXPECT_EQ(error(edit("component.set", { {"field", "hits"}, {"value", "four"} })), refused);
    // The newest entry is still the accepted edit, so none of the three refusals was recorded.
    EXPECT_EQ(Engine::getInstance().getUndoEditorActionLabel(), "component.set");

    ok("{\"op\":\"history.undo\"}");
    // Undo returns the value from 4 to 0 and leaves the component in place, because adding it was
    // an entry of its own.
    EXPECT_EQ(ok(json { {"op", "entity.inspect"}, {"entity", id} }.dump())["components"][0]["fields"]["hits"], 0);
    ok(edit("component.remove", json::object()));
    EXPECT_EQ(Engine::getInstance().getUndoEditorActionLabel(), "component.remove");
    EXPECT_TRUE(ok(json { {"op", "entity.inspect"}, {"entity", id} }.dump())["components"].empty());

    // In play mode an add applies to the play copy and records nothing.
    ok("{\"op\":\"play.start\"}");
    ok(edit("component.add", json::object()));
    // Still the label of the removal made before play, although a component was just added.
    EXPECT_EQ(Engine::getInstance().getUndoEditorActionLabel(), "component.remove");
    ok("{\"op\":\"play.stop\"}");
}

// The host reads the same inspection record as the editor: why a component faulted and the fields it
// stored, beside the live fields of a healthy one.
TEST_F(RuntimeHostTest, InspectAnswersEachComponentsInspectionRecord)
{
    auto type = std::make_shared<GameComponentType>();
    type->typeId = "hostprobe.Spinner";
    type->name = "Spinner";
    // The module's schema version. Of the records below, version 2 matches it and version 99 is
    // newer.
    type->version = 2;
    SolvarinTest::useIntegerInstances(*type);
    type->fields = {SolvarinTest::integerField("turns", SV_FIELD_EDITABLE | SV_FIELD_SCENE, 0),
        SolvarinTest::integerField("spin", SV_FIELD_SCENE, 1)};
    // Gives one field a display name that differs from its id, so the expected properties can tell
    // the two apart; "spin" shows its id as its name.
    type->fields[0].name = "Turns";
    ASSERT_TRUE(GameModules::registerComponentType(type));
    struct Unregister {
        ~Unregister() { GameModules::unregisterComponentType("hostprobe.Spinner"); }
    } unregister;

    // Nothing has played, so both counters stay at zero in each record.
    const json lifecycle = {{"starts", 0}, {"updates", 0}};
    // The record is what a scene stored; inspected is the complete answer expected for it. Whole
    // objects are compared, so a key too many fails as surely as a missing one.
    struct Case {
        const char* name;
        json record;
        json inspected;
    };
    // The healthy record omits "spin", which is filled with 0. Flags 3 and 2 tell the editable
    // field from the other. The two faulted ones keep their stored fields untouched, even those no
    // type knows, and list no properties. The unloaded type has only its id for a name, and stays
    // disabled as stored.
    const Case cases[] = {
        {"healthy", {{"type", "hostprobe.Spinner"}, {"version", 2}, {"fields", {{"turns", 5}}}},
            {{"type", "hostprobe.Spinner"}, {"enabled", true}, {"version", 2}, {"saveTransform", false},
                {"fields", {{"turns", 5}, {"spin", 0}}}, {"missing", false}, {"error", ""}, {"name", "Spinner"},
                {"lifecycle", lifecycle},
                {"properties",
                    {{{"id", "turns"}, {"name", "Turns"}, {"kind", 2}, {"flags", 3}, {"value", 5}},
                        {{"id", "spin"}, {"name", "spin"}, {"kind", 2}, {"flags", 2}, {"value", 0}}}}}},
        {"newer than its module",
            {{"type", "hostprobe.Spinner"}, {"version", 99}, {"fields", {{"turns", 7}, {"newOnly", "x"}}}},
            {{"type", "hostprobe.Spinner"}, {"enabled", true}, {"version", 99},
                {"fields", {{"turns", 7}, {"newOnly", "x"}}}, {"missing", true},
                {"error", "Component schema is newer than this module"}, {"name", "Spinner"},
                {"lifecycle", lifecycle}, {"properties", json::array()}}},
        {"type not loaded", {{"type", "hostprobe.Gone"}, {"enabled", false}, {"fields", {{"a", 1}}}},
            {{"type", "hostprobe.Gone"}, {"enabled", false}, {"fields", {{"a", 1}}}, {"missing", true},
                {"error", "Module/type unavailable"}, {"name", "hostprobe.Gone"}, {"lifecycle", lifecycle},
                {"properties", json::array()}}},
    };
    Scene* scene = SceneManager::getInstance().getActiveScene();
    ASSERT_NE(scene, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* entity = scene->createEntityWithState(c.name, true);
        {
            ModuleHost::ExecutionScope execution;
            quietly([&] {
                // Restores the record straight into the entity, as it stands, so records with
                // faults can be tried without writing a scene file.
                GameModules::restore(entity, json::array({c.record}), GameModules::RestorePhase::All, false);
            });
        }
        const json components =
            ok(json { {"op", "entity.inspect"}, {"entity", entity->getUUIDString()} }.dump())["components"];
        ASSERT_EQ(components.size(), 1u);
        EXPECT_EQ(components[0], c.inspected);
    }
}

TEST_F(RuntimeHostTest, CaptureChecksArgumentsCameraAndLens)
{
    Scene* scene = SceneManager::getInstance().getActiveScene();
    ASSERT_NE(scene, nullptr);
    Entity* entity = scene->createEntityWithState("Eye", true);
    Camera* camera = entity->addComponent<Camera>();
    entity->getTransform()->setLocalPosition(Math::Vector3(0.0f, 0.0f, 5.0f));
    const std::string id = entity->getUUIDString();
    ok("{\"op\":\"entity.create\",\"kind\":\"cube\"}");
    // Exactly two ticks: the successful capture below expects view.tick to be 2.
    for (int i = 0; i < 2; ++i)
        quietly([&] { EXPECT_EQ(sv_runtime_tick(m_runtime, 0.016f), 1); });

    SVSpatialCameraView view {};
    view.size = 80;
    view.version = 1;
    // Starts from -1, so a call that was not made cannot look like a refusal.
    const auto capture = [&](const char* uuid, uint32_t cameraId, uint32_t w, uint32_t h, uint32_t mask,
                             SVSpatialCameraView* record) {
        int result = -1;
        quietly([&] { result = sv_runtime_capture_camera(m_runtime, uuid, cameraId, w, h, mask, record); });
        return result;
    };
    const std::string argument = "Pass a camera UUID, positive ID, valid view and supported sensor channels";
    // One byte below the accepted size of 80, to show that a shorter record is refused.
    SVSpatialCameraView small = view;
    small.size = 79;
    SVSpatialCameraView version2 = view;
    version2.version = 2;
    // Most rows spoil a single argument. Masks 1, 2 and 3 are accepted, 0 and 4 are not. Mask 1
    // alone allows 2048 pixels per side; with bit 2 set the limit is 1024, so 1025 fails for both
    // masks 3 and 2.
    struct Case {
        const char* uuid;
        uint32_t cameraId, width, height, mask;
        SVSpatialCameraView* record;
        std::string message;
    } refused[] = {
        {nullptr, 1, 8, 8, 1, &view, argument},
        {"", 1, 8, 8, 1, &view, argument},
        {id.c_str(), 1, 8, 8, 1, nullptr, argument},
        {id.c_str(), 1, 8, 8, 1, &small, argument},
        {id.c_str(), 1, 8, 8, 4, &view, argument},
        {id.c_str(), 1, 8, 8, 0, &view, argument},
        {id.c_str(), 0, 8, 8, 1, &view, argument},
        {id.c_str(), 1, 8, 8, 1, &version2, argument},
        // Argument checks come before the size check.
        {id.c_str(), 0, 0, 8, 1, &view, argument},
        {id.c_str(), 1, 0, 8, 1, &view, "Camera dimensions must be 1..2048 pixels per side for the requested channels"},
        {id.c_str(), 1, 2049, 8, 1, &view, "Camera dimensions must be 1..2048 pixels per side for the requested channels"},
        {id.c_str(), 1, 1025, 8, 3, &view, "Camera dimensions must be 1..1024 pixels per side for the requested channels"},
        {id.c_str(), 1, 8, 1025, 2, &view, "Camera dimensions must be 1..1024 pixels per side for the requested channels"},
        {"zz", 1, 8, 8, 1, &view, "Camera UUID must identify an enabled scene camera"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.message);
        SVSpatialCameraView before {};
        // A copy to compare with afterwards, since a refused capture must not write to the
        // caller's record. The row with a null record has nothing to copy.
        if (c.record)
            before = *c.record;
        EXPECT_EQ(capture(c.uuid, c.cameraId, c.width, c.height, c.mask, c.record), 0);
        EXPECT_EQ(sv_runtime_last_error(m_runtime), c.message);
        if (c.record) {
            EXPECT_EQ(std::memcmp(&before, c.record, sizeof(before)), 0);
        }
    }

    // Camera and lens rules, each undone after its case.
    struct Lens {
        // Each undo must leave a valid camera, or the next row would be answered by the previous
        // fault. The far clip row also relies on the near clip of 0.1 set by the undo before it:
        // 0.05 then lies in front of the near plane. The field of view is in radians, and both 0
        // and pi are refused.
        std::function<void()> apply;
        std::function<void()> undo;
        const char* message;
    } lenses[] = {
        {[&] { camera->setEnabled(false); }, [&] { camera->setEnabled(true); }, "Camera UUID must identify an enabled scene camera"},
        {[&] { entity->setEditorOnly(true); }, [&] { entity->setEditorOnly(false); }, "Camera UUID must identify an enabled scene camera"},
        {[&] { entity->setActive(false); }, [&] { entity->setActive(true); }, "Camera UUID must identify an enabled scene camera"},
        {[&] { entity->setTransient(true); }, [&] { entity->setTransient(false); }, "Camera UUID must identify an enabled scene camera"},
        {[&] { camera->setNearClip(0.0f); }, [&] { camera->setNearClip(0.1f); }, "Camera clip planes are invalid"},
        {[&] { camera->setFarClip(0.05f); }, [&] { camera->setFarClip(100.0f); }, "Camera clip planes are invalid"},
        {[&] { camera->setFieldOfView(Math::kPi); }, [&] { camera->setFieldOfView(1.0f); }, "Camera field of view is invalid"},
        {[&] { camera->setFieldOfView(0.0f); }, [&] { camera->setFieldOfView(1.0f); }, "Camera field of view is invalid"},
        {[&] { camera->setProjectionType(Camera::ProjectionType::Orthographic); camera->setOrthographicSize(0.0f); },
            [&] { camera->setOrthographicSize(5.0f); camera->setProjectionType(Camera::ProjectionType::Perspective); },
            "Orthographic camera size is invalid"},
    };
    for (const Lens& lens : lenses) {
        SCOPED_TRACE(lens.message);
        lens.apply();
        // Checked without stopping the test, so the undo below is reached even when a check fails.
        EXPECT_EQ(capture(id.c_str(), 1, 8, 8, 1, &view), 0);
        EXPECT_STREQ(sv_runtime_last_error(m_runtime), lens.message);
        lens.undo();
    }

    ::SVRuntimeCameraTiming timing {};
    timing.size = 40;
    timing.version = 1;
    // No capture has succeeded yet, so there is no timing to give even though the record is valid.
    EXPECT_EQ(sv_runtime_last_camera_timing(m_runtime, &timing), 0);
    ASSERT_EQ(capture(id.c_str(), 7, 64, 32, 3, &view), 1) << sv_runtime_last_error(m_runtime);
    EXPECT_STREQ(sv_runtime_last_error(m_runtime), "");
    EXPECT_EQ(view.size, 80u);
    EXPECT_EQ(view.width, 64u);
    EXPECT_EQ(view.height, 32u);
    // Four bytes per pixel without padding: 64 * 4 = 256.
    EXPECT_EQ(view.row_bytes, 256u);
    EXPECT_EQ(view.channels, 3u);
    EXPECT_EQ(view.camera_id, 7u);
    EXPECT_EQ(view.producer, 2u);
    // The two ticks above; neither the refused captures nor this one advanced it.
    EXPECT_EQ(view.tick, 2u);
    EXPECT_EQ(view.state_hash, 0u);
    EXPECT_NE(view.color, nullptr);
    // Depth starts right where colour ends, 64 * 32 * 4 = 8192 bytes further on.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(view.depth), view.color + 64 * 32 * 4);
    EXPECT_EQ(view.semantic, nullptr);
    EXPECT_EQ(view.entity, nullptr);
    ASSERT_EQ(sv_runtime_last_camera_timing(m_runtime, &timing), 1);
    EXPECT_EQ(timing.pose_ms, 0.0);
    EXPECT_GE(timing.render_ms, 0.0);
    EXPECT_GE(timing.wait_ms, 0.0);
    // The GPU time is either -1 or a real duration, so a reader has to test it before using it.
    EXPECT_TRUE(timing.gpu_ms == -1.0 || timing.gpu_ms >= 0.0);
    ::SVRuntimeCameraTiming bad = timing;
    // Spoiled in a copy, so the valid timing record can be used again further down.
    bad.size = 39;
    EXPECT_EQ(sv_runtime_last_camera_timing(m_runtime, &bad), 0);
    bad = timing;
    bad.version = 2;
    EXPECT_EQ(sv_runtime_last_camera_timing(m_runtime, &bad), 0);
    EXPECT_EQ(sv_runtime_last_camera_timing(m_runtime, nullptr), 0);

    // A larger colour-only capture passes the 1024 limit; a failed capture invalidates the timing.
    SVSpatialCameraView wide = view;
    ASSERT_EQ(capture(id.c_str(), 7, 1030, 4, 1, &wide), 1) << sv_runtime_last_error(m_runtime);
    EXPECT_EQ(wide.depth, nullptr);
    // Fails on its zero width, before any rendering, and still discards the timing of the capture
    // that succeeded just before.
    EXPECT_EQ(capture(id.c_str(), 7, 0, 4, 1, &wide), 0);
    EXPECT_EQ(sv_runtime_last_camera_timing(m_runtime, &timing), 0);

    // A command buffer that fails on the GPU fails the capture and leaves the record alone.
    ASSERT_EQ(capture(id.c_str(), 7, 16, 16, 1, &wide), 1);
    GPU::Device* device = Engine::getInstance().getRenderer()->getDevice();
    GPU::FaultInjector injector;
    // Makes each command buffer report an internal error, which stands in for a GPU failure that a
    // test could not cause on demand.
    injector.commandBufferFault = [](const GPU::CommandBuffer&) { return GPU::CommandBufferError::Internal; };
    device->setFaultInjector(injector);
    const SVSpatialCameraView kept = wide;
    // Kept in a variable so that the injector is removed before anything is checked.
    const int failed = capture(id.c_str(), 7, 16, 16, 1, &wide);
    device->setFaultInjector({});
    EXPECT_EQ(failed, 0);
    EXPECT_STREQ(sv_runtime_last_error(m_runtime), "Metal camera capture failed; inspect the renderer log");
    // The record still describes the 16 by 16 capture made before the fault.
    EXPECT_EQ(std::memcmp(&kept, &wide, sizeof(kept)), 0);
    EXPECT_EQ(sv_runtime_last_camera_timing(m_runtime, &timing), 0);
}

} // namespace
