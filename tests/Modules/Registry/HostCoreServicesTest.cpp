/*
 * Drives the function tables given to game modules (entities, world, physics, assets, time, log
 * and noise) against a real scene and a temporary project folder. The fixture loads the project,
 * binds the scene and turns its entities into the numeric handles that the calls take. Calls
 * mostly answer 1 or a handle for success and 0 for a refusal, while a raycast keeps -1 for
 * refusal because 0 means a miss. Results are checked through these answers and through what
 * changed, or stayed unchanged, in the scene, output buffers, log streams and noise ring.
 */
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Core/Log.h"
#include "Core/Time.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace Solvarin;

namespace {

namespace fs = std::filesystem;

// A project with one asset, its scene bound to the host, an owner with a child, and a second scene.
class HostCoreServicesTest : public testing::Test {
protected:
    void SetUp() override
    {
        writeFile(project / "Data/a.txt", "hello");
        std::string error;
        // A failed load ends SetUp here. gtest then skips the test body but still runs TearDown,
        // which therefore also has to work when the scene was never bound.
        ASSERT_TRUE(GameModules::loadProject(project.path().string(), nlohmann::json::array(), error))
            << error;
        // A new fixture's scene can sit at the address of an earlier one, so anything still kept
        // under this pointer is dropped before binding.
        ModuleHost::forgetScene(&scene);
        ModuleHost::bindScene(&scene);
        ownerEntity = scene.createEntity("Owner");
        childEntity = scene.createEntity("Child");
        // The hierarchy tests rely on this link: with the child under the owner, putting the owner
        // under the child would close a cycle.
        childEntity->getTransform()->setParent(ownerEntity->getTransform(), false);
        owner = handleFor(ownerEntity);
        child = handleFor(childEntity);
        // The fixture never binds otherScene, so this handle names a real entity that is not part
        // of the bound scene.
        foreign = handleFor(otherScene.createEntity("Foreign"));
    }
    // Runs before the members are destroyed, so the host lets go of the scene while it is still a
    // live object.
    void TearDown() override
    {
        ModuleHost::forgetScene(&scene);
        GameModules::clear();
    }

    // Declared first, so it is constructed before the scenes and destroyed after them.
    ModuleHost::ExecutionScope scope;
    TempFolder project;
    Scene scene {"Host"};
    Scene otherScene {"Other"};
    Entity* ownerEntity = nullptr;
    Entity* childEntity = nullptr;
    uint64_t owner = 0, child = 0, foreign = 0;
    // These references are bound while the fixture is constructed, before SetUp runs, so the
    // tables have to be available without a loaded project.
    const SVHostAPI& host = *ModuleHost::gameHostAPI();
    const SVWorldService& world = SlotFrame::service<SVWorldService>("Solvarin.World");
    const SVPhysicsService& physics = SlotFrame::service<SVPhysicsService>("Solvarin.Physics");
    const SVAssetsService& assets = SlotFrame::service<SVAssetsService>("Solvarin.Assets");
    const SVGameplayNoiseService& noise
        = SlotFrame::service<SVGameplayNoiseService>("Solvarin.GameplayNoise");
};

// Puts the calls in one table and hands it to a shared check. A case's callback gets the entity
// handle and a second handle; the second flag is set for the three calls that use the latter. The
// buffer pointer names the bytes a call writes, and the last callback repeats the call with a null
// argument.
TEST_F(HostCoreServicesTest, EverySlotFollowsTheFrame)
{
    // Byte vectors let one pointer type in the table stand for outputs of different types. The 8
    // bytes hold the uint64_t size that readAsset reports.
    std::vector<uint8_t> worldOut(sizeof(SVWorldTransform)), hitOut(sizeof(SVRaycastHit)), sizeOut(8);
    const SVVec3 down {0, -1, 0};
    const SVTransform identity {{1, 2, 3}, {0, 0, 0}, {1, 1, 1}};
    const std::vector<SlotFrame::Case> cases = {
        {"isEntityValid", [&](uint64_t e, uint64_t) { return host.isEntityValid(e) == 1; }, true},
        {"entitySceneId", [&](uint64_t e, uint64_t) { return host.entitySceneId(e) != 0; }, true},
        {"readTransform",
            [&](uint64_t e, uint64_t) {
                SVTransform t;
                return host.readTransform(e, &t) == 1;
            },
            true, false, nullptr, false, [&](uint64_t e) { return host.readTransform(e, nullptr) == 1; }},
        {"writeTransform", [&](uint64_t e, uint64_t) { return host.writeTransform(e, &identity) == 1; },
            false, false, nullptr, false, [&](uint64_t e) { return host.writeTransform(e, nullptr) == 1; }},
        {"findEntity", [&](uint64_t e, uint64_t) { return host.findEntity(e, "Owner") != 0; }, false, false,
            nullptr, false, [&](uint64_t e) { return host.findEntity(e, nullptr) != 0; }},
        {"createEntity", [&](uint64_t e, uint64_t) { return world.createEntity(e, "Made", 1) != 0; }, false,
            false, nullptr, false, [&](uint64_t e) { return world.createEntity(e, nullptr, 1) != 0; }},
        {"readWorldTransform",
            [&](uint64_t e, uint64_t) {
                return world.readWorldTransform(e, reinterpret_cast<SVWorldTransform*>(worldOut.data())) == 1;
            },
            true, false, &worldOut, false,
            [&](uint64_t e) { return world.readWorldTransform(e, nullptr) == 1; }},
        {"writeWorldPose",
            [&](uint64_t e, uint64_t) { return world.writeWorldPose(e, {0, 0, 0}, {0, 0, 0, 1}) == 1; }},
        {"isActiveInHierarchy", [&](uint64_t e, uint64_t) { return world.isActiveInHierarchy(e) == 1; },
            true},
        {"setActive", [&](uint64_t e, uint64_t) { return world.setActive(e, 1) == 1; }},
        {"setParent",
            [&](uint64_t e, uint64_t second) {
                const bool moved = world.setParent(e, second, 1) == 1;
                // A successful move is undone so the next call starts again with the entity under
                // the owner. The answer returned is that of the first move.
                if (moved)
                    world.setParent(e, owner, 1);
                return moved;
            },
            false, true},
        {"raycast",
            [&](uint64_t e, uint64_t second) {
                // The ray starts at y = 10 and reaches down 5 units to y = 5 in a scene with
                // nothing to hit, so an accepted call answers 0. Comparing with -1 counts that
                // miss as accepted.
                return physics.raycast(e, {0, 10, 0}, down, 5, ~0u, 0, second,
                           reinterpret_cast<SVRaycastHit*>(hitOut.data()))
                    != -1;
            },
            false, true, &hitOut},
        {"assetExists", [&](uint64_t e, uint64_t) { return assets.assetExists(e, "Data/a.txt") == 1; }, true,
            false, nullptr, false, [&](uint64_t e) { return assets.assetExists(e, nullptr) == 1; }},
        {"readAsset",
            [&](uint64_t e, uint64_t) {
                // A null buffer with capacity 0 asks for the size alone, so the size is the single
                // output of this call.
                return assets.readAsset(
                           e, "Data/a.txt", nullptr, 0, reinterpret_cast<uint64_t*>(sizeOut.data()))
                    == 1;
            },
            true, false, &sizeOut, false,
            [&](uint64_t e) { return assets.readAsset(e, "Data/a.txt", nullptr, 0, nullptr) == 1; }},
        {"publishNoise",
            [&](uint64_t e, uint64_t second) { return noise.publishNoise(e, second, 1, {0, 0, 0}, 5) == 1; },
            false, true, nullptr, true},
    };
    // An entity outside the owner and child pair, so the child can be moved under it without
    // making a cycle.
    Entity* second = scene.createEntity("Second");
    SlotFrame::check(cases, {scene, childEntity, ownerEntity, child, handleFor(second), foreign});
}

// A text can be a UUID in hex, with or without the prefix and in either case, or an entity name. A
// bare prefix matches neither and gives 0.
TEST_F(HostCoreServicesTest, FindEntityReadsUuidsThenNames)
{
    Entity* hexNamed = scene.createEntity("beef");
    // A 64-bit value takes at most 16 hex digits and a terminator, so 32 characters are enough.
    char hex[32];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(childEntity->getUUID().value()));
    std::string upper = std::string("0X") + hex;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const struct {
        std::string text;
        uint64_t expected;
    } cases[] = {
        {std::string("0x") + hex, child},
        {upper, child},
        {hex, child},
        {"beef", handleFor(hexNamed)},
        {"Child", child},
        {"0x", 0},
        {"Nobody", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(host.findEntity(owner, c.text.c_str()), c.expected);
    }
    // Inside an iteration scope the removal is only requested, yet the lookup must already treat
    // the entity as gone.
    Scene::IterationScope iteration(scene);
    ASSERT_TRUE(scene.requestDestroyEntity(hexNamed));
    EXPECT_EQ(host.findEntity(owner, "beef"), 0u);
}

TEST_F(HostCoreServicesTest, WorldChangesEntitiesAndHierarchy)
{
    // Looks for the pointer in the scene's own list, which tells an entity that merely resolves
    // from its handle apart from one that has joined the scene.
    const auto listed = [&](const Entity* entity) {
        for (const auto& e : scene.getEntities()) {
            if (e.get() == entity)
                return true;
        }
        return false;
    };
    uint64_t made = 0;
    {
        Scene::IterationScope iteration(scene);
        // A name of 1024 bytes is the longest accepted; 1025 bytes or a null name gives handle 0.
        // The last argument of 1 yields the transient entity checked below.
        made = world.createEntity(owner, std::string(1024, 'n').c_str(), 1);
        ASSERT_NE(made, 0u);
        EXPECT_EQ(world.createEntity(owner, std::string(1025, 'n').c_str(), 0), 0u);
        EXPECT_EQ(world.createEntity(owner, nullptr, 0), 0u);
        Entity* entity = ModuleHost::resolve(made);
        ASSERT_NE(entity, nullptr);
        EXPECT_TRUE(entity->isTransient());
        EXPECT_FALSE(listed(entity)); // joins at the flush
    }
    // Leaving the block ended the iteration, so the same handle now leads to a listed entity.
    EXPECT_TRUE(listed(ModuleHost::resolve(made)));

    // A cycle, the child itself and another scene are refused and change nothing.
    for (const uint64_t parent : {child, owner, foreign}) {
        SCOPED_TRACE(parent);
        EXPECT_EQ(world.setParent(owner, parent, 1), 0);
        EXPECT_EQ(world.parentOf(owner), 0u);
    }
    EXPECT_EQ(world.parentOf(child), owner);
    // Parent 0 detaches the child instead of being refused as an invalid handle.
    EXPECT_EQ(world.setParent(child, 0, 1), 1);
    EXPECT_EQ(world.parentOf(child), 0u);

    EXPECT_EQ(world.setActive(owner, 0), 1);
    EXPECT_EQ(world.isActiveInHierarchy(owner), 0);
    EXPECT_EQ(world.setActive(owner, 1), 1);

    Scene::IterationScope iteration(scene);
    EXPECT_EQ(world.destroyEntity(child), 1);
    // The handle stops being accepted once destruction is requested, even though the iteration
    // scope is still open.
    EXPECT_EQ(world.destroyEntity(child), 0);
}

// A write is all or nothing: one value that is not finite refuses the whole transform, and the
// stored one stays as it was, byte for byte.
TEST_F(HostCoreServicesTest, TransformWritesCheckEveryValueFirst)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const SVTransform good {{1, 2, 3}, {0, 90, 0}, {2, 2, 2}};
    ASSERT_EQ(host.writeTransform(owner, &good), 1);
    SVTransform read {};
    ASSERT_EQ(host.readTransform(owner, &read), 1);
    // The angle gets a tolerance because it may pass through another rotation form on its way
    // back; the position must return exactly.
    EXPECT_NEAR(read.rotation[1], 90.0f, 1e-3f);
    EXPECT_EQ(read.position[2], 3.0f);
    EXPECT_EQ(host.writeTransform(owner, nullptr), 0);
    // The first case has its bad value in the very last component. A write that checked values as
    // it stored them would already have moved the position to 9, 9, 9.
    for (const SVTransform& bad :
        {SVTransform {{9, 9, 9}, {0, 0, 0}, {1, 1, inf}}, SVTransform {{nan, 9, 9}, {0, 0, 0}, {1, 1, 1}},
            SVTransform {{9, 9, 9}, {0, inf, 0}, {1, 1, 1}}}) {
        EXPECT_EQ(host.writeTransform(owner, &bad), 0);
        SVTransform after {};
        ASSERT_EQ(host.readTransform(owner, &after), 1);
        EXPECT_EQ(std::memcmp(&after, &read, sizeof read), 0);
    }
    // A quaternion of length 0 has no direction and is refused. One of length 2 is accepted and
    // normalised, so its w reads back as 2 / 2 = 1.
    EXPECT_EQ(world.writeWorldPose(owner, {0, 0, 0}, {0, 0, 0, 0}), 0);
    EXPECT_EQ(world.writeWorldPose(owner, {4, 5, 6}, {0, 0, 0, 2}), 1);
    SVWorldTransform pose {};
    ASSERT_EQ(world.readWorldTransform(owner, &pose), 1);
    EXPECT_FLOAT_EQ(pose.position[0], 4.0f);
    EXPECT_FLOAT_EQ(pose.rotation[3], 1.0f);
}

// The hit is cleared for a miss as well as for a refusal, so a caller never reads leftovers from
// an earlier ray.
TEST_F(HostCoreServicesTest, RaysRefuseBadArgumentsWithTheHitZeroed)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        SVVec3 origin, direction;
        float distance;
        int32_t expected;
    } cases[] = {
        {"miss", {0, 10, 0}, {0, -1, 0}, 5, 0},
        {"zero distance", {0, 10, 0}, {0, -1, 0}, 0, -1},
        {"negative distance", {0, 10, 0}, {0, -1, 0}, -1, -1},
        {"infinite distance", {0, 10, 0}, {0, -1, 0}, std::numeric_limits<float>::infinity(), -1},
        {"zero direction", {0, 10, 0}, {0, 0, 0}, 5, -1},
        {"NaN origin", {nan, 10, 0}, {0, -1, 0}, 5, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SVRaycastHit hit;
        // The filler makes bytes that the call left untouched show up in the comparison with zero.
        std::memset(&hit, 0xAB, sizeof hit);
        EXPECT_EQ(physics.raycast(owner, c.origin, c.direction, c.distance, ~0u, 0, 0, &hit), c.expected);
        const SVRaycastHit zero {};
        EXPECT_EQ(std::memcmp(&hit, &zero, sizeof hit), 0);
    }
    // Nothing gives the owner a physics body, so both body calls are refused, and the velocity
    // output is cleared from 1 to 0.
    SVVec3 linear {1, 1, 1};
    EXPECT_EQ(physics.readBodyMotion(owner, &linear, nullptr), 0);
    EXPECT_EQ(linear.x, 0.0f);
    EXPECT_EQ(physics.applyBodyWrench(owner, {1, 0, 0}, {0, 0, 0}, 0.0f), 0);
}

TEST_F(HostCoreServicesTest, TimeIsReadOnTheSceneThreadOnly)
{
    const auto& time = SlotFrame::service<SVTimeService>("Solvarin.Time");
    SVTimeState state;
    EXPECT_EQ(time.readTime(&state), 1);
    EXPECT_EQ(time.readTime(nullptr), 0);
    std::memset(&state, 0xAB, sizeof state);
    // Starts at -1 so that a 0 must come from the call. The join finishes the other thread before
    // result and state are read here.
    int32_t result = -1;
    std::thread([&] { result = time.readTime(&state); }).join();
    EXPECT_EQ(result, 0);
    const SVTimeState zero {};
    EXPECT_EQ(std::memcmp(&state, &zero, sizeof state), 0);
}

TEST_F(HostCoreServicesTest, AssetsStayInsideTheProjectAndAskTheSizeFirst)
{
    uint64_t size = 99;
    EXPECT_EQ(assets.readAsset(owner, "Data/a.txt", nullptr, 0, &size), 1);
    EXPECT_EQ(size, 5u);
    char buffer[5];
    // A buffer one byte too small is refused but the size is still reported as 5, so the caller
    // can make room and ask again.
    EXPECT_EQ(assets.readAsset(owner, "Data/a.txt", buffer, 4, &size), 0);
    EXPECT_EQ(size, 5u);
    // A null buffer is valid only with capacity 0; claiming room for 4 bytes without a buffer is
    // refused.
    EXPECT_EQ(assets.readAsset(owner, "Data/a.txt", nullptr, 4, &size), 0);
    EXPECT_EQ(assets.readAsset(owner, "Data/a.txt", buffer, 5, &size), 1);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(assets.readAsset(owner, "Data/a.txt", buffer, 5, nullptr), 0);

    fs::create_directories(project.path() / "Data");
    // The link lies inside the project but leads out of it, so a check of the path text alone
    // would accept Data/out/passwd.
    fs::create_symlink("/etc", project.path() / "Data/out");
    // Just past the limit, in folders of 100 so no element exceeds the file system's name limit.
    std::string longest = "Data";
    // Starting from 4 characters, 40 folders of 101 characters each give 4044. A slash and 51
    // letters then bring the path to exactly 4096, and the x added in the table makes it 4097.
    while (longest.size() + 101 <= 4096)
        longest += "/" + std::string(100, 'x');
    longest += "/" + std::string(4096 - longest.size() - 1, 'y');
    const struct {
        std::string path;
        bool resolves;
    } paths[] = {
        {"Data/a.txt", true},
        {".", true},
        {longest + "x", false},
        {"", false},
        {"/etc/passwd", false},
        {"Data/../Data/a.txt", false},
        {"Data/out/passwd", false},
    };
    for (const auto& p : paths) {
        // The path is cut to 40 characters and its length added, since the longest one would swamp
        // a failure message.
        SCOPED_TRACE(p.path.substr(0, 40) + " (" + std::to_string(p.path.size()) + ")");
        std::string resolved = "unchanged";
        EXPECT_EQ(ModuleHost::resolveAssetPath(owner, p.path, resolved), p.resolves);
        if (!p.resolves) {
            EXPECT_EQ(resolved, "unchanged");
        }
    }
    std::string root;
    ASSERT_TRUE(ModuleHost::resolveAssetPath(owner, ".", root));
    // The temporary folder may itself be reached through links, so the expected root is resolved
    // before the comparison.
    EXPECT_EQ(fs::path(root), fs::weakly_canonical(project.path()));
    EXPECT_EQ(assets.assetExists(owner, "Data/a.txt"), 1);
    EXPECT_EQ(assets.assetExists(owner, "Data/missing.txt"), 0);
}

// An empty asset is a read of no bytes; one byte past 1 GiB is refused before anything is allocated (the file
// is sparse, so it costs no disk).
TEST_F(HostCoreServicesTest, AssetsReadEmptyFilesAndRefuseOversizeOnes)
{
    writeFile(project.path() / "Data/empty.bin", "");
    writeFile(project.path() / "Data/huge.bin", "");
    fs::resize_file(project.path() / "Data/huge.bin", (uint64_t(1) << 30) + 1);
    uint64_t size = 99;
    EXPECT_EQ(assets.readAsset(owner, "Data/empty.bin", nullptr, 0, &size), 1);
    EXPECT_EQ(size, 0u);
    // Set back to 99 to show that the refusal writes 0 itself. This differs from a buffer that is
    // too small, where the real size is reported.
    size = 99;
    EXPECT_EQ(assets.readAsset(owner, "Data/huge.bin", nullptr, 0, &size), 0);
    EXPECT_EQ(size, 0u);
}

// Level 2 goes to the error stream, levels 0 and 1 to standard output. A null text still gives a
// line, with the prefix and nothing after it.
TEST_F(HostCoreServicesTest, LogLevelsPickTheStream)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    host.log(1, "quiet");
    host.log(2, "loud");
    host.log(0, nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "[GameModule] quiet\n[GameModule] \n");
    EXPECT_EQ(err, "[GameModule] loud\n");
}

// The lines travel through the process log with their severity, so a host's own sink (the editor's console)
// receives them as it receives the engine's.
TEST_F(HostCoreServicesTest, LogLinesReachTheLogSinksWithTheirSeverity)
{
    struct Levels : LogSink {
        std::vector<std::pair<LogLevel, std::string>> lines;
        // Each line is copied into a string, because a view need not stay valid after the call.
        void write(LogLevel level, std::string_view line) override { lines.emplace_back(level, line); }
    };
    auto sink = std::make_shared<Levels>();
    const LogCapture quiet;
    Log::addSink(sink);
    host.log(0, "spinning");
    host.log(1, "low on ammo");
    // A level above 2 is logged as an error rather than dropped.
    host.log(7, "lost the player");
    // The test holds its own pointer to the sink, so the lines can still be read after removal.
    Log::removeSink(sink);
    EXPECT_EQ(sink->lines, (std::vector<std::pair<LogLevel, std::string>> {
                               {LogLevel::Info, "[GameModule] spinning"},
                               {LogLevel::Warning, "[GameModule] low on ammo"},
                               {LogLevel::Error, "[GameModule] lost the player"}}));
}

TEST_F(HostCoreServicesTest, NoisesJoinTheSceneRingUntilItWraps)
{
    // A reference to the scene's own ring, so each publish below is visible through it at once.
    auto& ring = scene.getGameplayNoise();
    Time::s_Time = 12.5f;
    ASSERT_EQ(noise.publishNoise(owner, child, 4, {1, 2, 3}, 6.0f), 1);
    EXPECT_EQ(ring.records[0].sequence, 1u);
    // Kinds are passed as 1 to 4 and stored one lower, so 4 becomes 3, while 0 and 5 are refused.
    EXPECT_EQ(ring.records[0].kind, 3u);
    EXPECT_EQ(ring.records[0].source, childEntity->getUUIDString());
    EXPECT_EQ(ring.records[0].position.y, 2.0f);
    EXPECT_EQ(ring.records[0].radius, 6.0f);
    EXPECT_EQ(ring.records[0].time, 12.5f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        uint32_t kind;
        SVVec3 position;
        float radius;
    };
    for (const Case& c : {Case {"kind 0", 0, {}, 1}, Case {"kind 5", 5, {}, 1}, Case {"radius 0", 1, {}, 0},
             Case {"radius above the limit", 1, {}, 1000000.1f}, Case {"NaN position", 1, {nan, 0, 0}, 1},
             Case {"NaN radius", 1, {}, nan}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(noise.publishNoise(owner, owner, c.kind, c.position, c.radius), 0);
    }
    EXPECT_EQ(noise.publishNoise(owner, owner, 1, {}, 1000000.0f), 1);
    // An editor-only entity cannot be the source of a noise. Refused calls take no sequence
    // number, so the count stays at the two accepted ones.
    childEntity->setEditorOnly(true);
    EXPECT_EQ(noise.publishNoise(owner, child, 1, {}, 1), 0);
    EXPECT_EQ(ring.publishCount, 2u);

    // Noise 97 takes the first noise's place.
    for (int i = 0; i < 94; ++i)
        ASSERT_EQ(noise.publishNoise(owner, owner, 2, {}, 1), 1);
    // The 2 earlier noises and these 94 make 96, which fills the ring without replacing anything.
    // The next one lands in slot 0 and leaves slot 1 with noise 2.
    EXPECT_EQ(ring.records[0].sequence, 1u);
    ASSERT_EQ(noise.publishNoise(owner, owner, 2, {}, 1), 1);
    EXPECT_EQ(ring.records[0].sequence, 97u);
    EXPECT_EQ(ring.records[1].sequence, 2u);
}

} // namespace
