// Module saves and runtime scene loads: requests queued by the slots, served by later frames.
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/World/ModuleSaves.h"
#include "Modules/Services/World/ModuleScenes.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/Services/World/SaveArchive.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneSerializer.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Solvarin;

namespace {

namespace fs = std::filesystem;

// Used twice: written into the project file as saveIdentity and again in saveFile() as a folder
// name. The two must agree, or the file checks would look in a folder the service does not use.
const char* const kIdentity = "com.test.saves";

} // namespace

// A project with two scene files and a save root in a temporary folder; the "Level" scene playing
// directly, with an owner entity, a camera and a directional light.
class ModuleRequestsTest : public testing::Test {
protected:
    void SetUp() override { load(std::string(R"({"saveIdentity": ")") + kIdentity + "\"}"); }

    // Returns void because the ASSERT macros leave the function with a bare return. A fatal
    // failure here happens inside SetUp, so gtest skips the test body instead of running it on
    // null pointers.
    void load(const std::string& projectFile)
    {
        writeFile(project / "Project.sproj", projectFile);
        fs::create_directories(project.path() / "Scenes");
        {
            // The scratch scene lives in its own block and is gone before the manager builds
            // "Level". Its "Marker" entity is how later tests recognise that Level2 was loaded.
            Scene other("Level2");
            other.createEntity("Marker");
            ASSERT_TRUE(SceneSerializer::SaveScene(&other, project / "Scenes/Level2.sscene"));
        }
        std::string error;
        ASSERT_TRUE(GameModules::loadProject(project.path().string(), nlohmann::json::array(), error))
            << error;
        // The manager is a singleton shared by the tests in this process. A scene left over from
        // another test would upset the checks that exactly one scene exists.
        manager.destroyAllScenes();
        level = manager.createScene("Level");
        ownerEntity = level->createEntity("Owner");
        camera = level->createEntity("Camera")->addComponent<Camera>();
        light = level->createEntity("Sun")->addComponent<Light>();
        // Saved before play mode starts, so the file holds Owner, Camera and Sun as authored. The
        // restore test depends on Sun still being in it.
        ASSERT_TRUE(SceneSerializer::SaveScene(level, project / "Scenes/Level.sscene"));
        owner = handleFor(ownerEntity);
        manager.enterPlayMode();
        ASSERT_TRUE(manager.isPlaying());
        // Play runs on the authored scene itself, not on a copy. The tests rely on this when they
        // compare the active scene with `level` to tell whether a replacement took place.
        ASSERT_EQ(manager.getActiveScene(), level);
    }

    void TearDown() override
    {
        // Goes first because shutdown waits for a running worker. The temporary folders are
        // removed after TearDown, when the members are destroyed, so no write may be under way by
        // then.
        ModuleSaves::shutdown();
        manager.destroyAllScenes();
        GameModules::clear();
    }

    // Frames until the save request leaves the queued and running states; no clock involved. The storage
    // worker is a real thread, so frames sleep a little, and a request that never ends fails after
    // kSaveFrameLimit frames instead of hanging the run.
    static constexpr int kSaveFrameLimit = 300000;
    // As the tests read them, the states are 1 queued, 2 running, 3 done, 4 failed and 5 cancelled
    // or retired; the last three are final. A `who` of 0 stands for the fixture's owner.
    SVSaveRequestInfo pumpSave(uint64_t id, uint64_t who = 0)
    {
        SVSaveRequestInfo info {};
        for (int frame = 0; frame < kSaveFrameLimit; ++frame) {
            // The state is read before a frame is begun, so a request that has already ended
            // returns without advancing the game at all.
            EXPECT_EQ(saves.describeRequest(who ? who : owner, id, &info), 1);
            if (info.state != 1 && info.state != 2)
                return info;
            manager.beginFrame();
            // With at least one millisecond per frame, 300000 frames give the worker five minutes
            // or more before the test fails.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "save request " << id << " still in state " << info.state << " after "
                      << kSaveFrameLimit << " frames";
        return info;
    }

    // The return value is dropped on purpose: `info` starts zeroed, so a request that can't be
    // described shows up as requestId 0. Passing id 0 asks for the latest request seen from that
    // entity's scene.
    SVSceneRequestInfo describeScene(uint64_t id, uint64_t who = 0)
    {
        SVSceneRequestInfo info {};
        scenes.describeSceneLoad(who ? who : owner, id, &info);
        return info;
    }

    // Returns the new request id, or 0 if the service refuses. The section array is often a
    // temporary that ends with the calling statement, before any frame has served the request, so
    // the service can't rely on that array later.
    uint64_t save(
        const char* slot, const std::vector<SVSaveSection>& sections = {}, const char* scenePath = nullptr)
    {
        SVSaveOptions options {sizeof(SVSaveOptions), 0, slot, "Title", scenePath, 12.5, sections.data(),
            static_cast<uint32_t>(sections.size()), 0};
        return saves.requestSave(owner, &options);
    }

    // The entity named `name` in the active scene, as a module handle.
    uint64_t activeHandle(const std::string& name)
    {
        // The first entity with the name wins. No match gives 0, which the tests use to prove that
        // an entity is absent.
        for (const auto& entity : manager.getActiveScene()->getEntities()) {
            if (entity->getName() == name)
                return handleFor(entity.get());
        }
        return 0;
    }

    // Builds the expected path without touching the disk, e.g. <save
    // root>/com.test.saves/slot1.svsave for "slot1".
    fs::path saveFile(const std::string& slot) const
    {
        return saveRoot.path() / kIdentity / (slot + ".svsave");
    }

    ModuleHost::ExecutionScope scope;
    TempFolder project;
    TempFolder saveRoot;
    // Must be declared after saveRoot, because members are initialised in declaration order and
    // this one reads the folder's path. Destruction runs in reverse, so the variable's guard goes
    // before the folder does.
    ScopedEnv root {"SOLVARIN_SAVE_ROOT", saveRoot.path().c_str()};
    ScopedEnv direct {"SOLVARIN_DIRECT_RUNTIME_PLAY", "1"};
    SceneManager& manager = SceneManager::getInstance();
    const SVSavesService& saves
        = *static_cast<const SVSavesService*>(ModuleHost::queryService("Solvarin.Saves", 1));
    const SVScenesService& scenes
        = *static_cast<const SVScenesService*>(ModuleHost::queryService("Solvarin.Scenes", 1));
    Scene* level = nullptr;
    Entity* ownerEntity = nullptr;
    Camera* camera = nullptr;
    Light* light = nullptr;
    // Filled by load(). It belongs to the scene it was made for, so tests that replace the scene
    // need a handle from the new one.
    uint64_t owner = 0;
};

namespace {

// Taking the array by reference fixes its size at 256, so a message field of another length would
// not compile. The copy stops at the first zero byte.
std::string message(const char (&field)[256])
{
    return std::string(field);
}

} // namespace

TEST_F(ModuleRequestsTest, SaveRunsOnTheWorkerAndLoadListDeleteReadItBack)
{
    const std::vector<uint8_t> bytes {1, 2, 3, 4, 5};
    // The section is format 7, reserved word 0 and five bytes of data; the read back below expects
    // the same 7 and 5.
    const uint64_t id = save("slot1", {{"game.progress", 7, 0, bytes.data(), bytes.size()}});
    ASSERT_NE(id, 0u);
    SVSaveRequestInfo info {};
    // Id 0 means the latest request of the owner's scene, which the requestId check below
    // confirms.
    ASSERT_EQ(saves.describeRequest(owner, 0, &info), 1);
    // `info` went in zeroed, so the size is written by the service. The literal pins the binary
    // layout that modules see; a changed field would break this check.
    EXPECT_EQ(info.structSize, 1408u);
    EXPECT_EQ(info.state, 1u);
    EXPECT_EQ(info.kind, 1u);
    EXPECT_EQ(info.requestId, id);
    EXPECT_FALSE(fs::exists(saveFile("slot1"))) << "written before a frame began";
    manager.beginFrame();
    ASSERT_EQ(saves.describeRequest(owner, id, &info), 1);
    // How far the worker gets within one frame depends on thread timing, so both running and done
    // are accepted here.
    EXPECT_TRUE(info.state == 2 || info.state == 3) << info.state;
    info = pumpSave(id);
    ASSERT_EQ(info.state, 3u) << message(info.message);
    EXPECT_EQ(std::string(info.metadata.sceneName), "Level");
    EXPECT_EQ(info.metadata.version, 1u);
    EXPECT_TRUE(fs::is_regular_file(saveFile("slot1")));

    const uint64_t loadId = saves.requestLoad(owner, "slot1", 0);
    // Ids rise by one per accepted request, and describing a request doesn't use one up.
    ASSERT_EQ(loadId, id + 1);
    ASSERT_EQ(pumpSave(loadId).state, 3u);
    uint32_t format = 0;
    size_t length = 0;
    // A null buffer with capacity 0 is a size query: it succeeds and reports format 7 and length
    // 5, so the caller can allocate before the real read.
    EXPECT_EQ(saves.readSection(owner, loadId, "game.progress", &format, nullptr, 0, &length), 1);
    EXPECT_EQ(format, 7u);
    EXPECT_EQ(length, bytes.size());
    std::vector<uint8_t> out(bytes.size());
    // A buffer of 4 bytes for 5 bytes of data is refused outright rather than filled in part.
    EXPECT_EQ(
        saves.readSection(owner, loadId, "game.progress", &format, out.data(), bytes.size() - 1, &length), 0);
    EXPECT_EQ(saves.readSection(owner, loadId, "game.progress", &format, out.data(), out.size(), &length), 1);
    EXPECT_EQ(out, bytes);
    EXPECT_EQ(saves.readSection(owner, loadId, "game.other", &format, nullptr, 0, &length), 0);
    EXPECT_EQ(length, 0u) << "refusals zero the outputs";

    const uint64_t listId = saves.requestList(owner);
    ASSERT_EQ(pumpSave(listId).state, 3u);
    size_t count = 0;
    // Listings follow the same two steps as sections: ask for the count with a null buffer, then
    // read the entries.
    EXPECT_EQ(saves.readListing(owner, listId, nullptr, 0, &count), 1);
    ASSERT_EQ(count, 1u);
    SVSaveMetadata entry {};
    EXPECT_EQ(saves.readListing(owner, listId, &entry, 1, &count), 1);
    EXPECT_EQ(std::string(entry.slot), "slot1");
    EXPECT_EQ(std::string(entry.label), "Title");
    // The list request has finished, but it carries no section data, so reading a section through
    // its id is refused.
    EXPECT_EQ(saves.readSection(owner, listId, "game.progress", &format, nullptr, 0, &length), 0);

    const uint64_t deleteId = saves.requestDelete(owner, "slot1");
    ASSERT_EQ(pumpSave(deleteId).state, 3u);
    EXPECT_FALSE(fs::exists(saveFile("slot1")));
}

TEST_F(ModuleRequestsTest, RefusedSaveArgumentsReturnZeroAndTakeNoId)
{
    // Gives a known id to count from. The accepted save at the end must get the very next one.
    const uint64_t first = saves.requestList(owner);
    ASSERT_EQ(pumpSave(first).state, 3u);
    const std::vector<uint8_t> mib(1u << 20), over((1u << 20) + 1);
    const auto section = [](const char* name, const std::vector<uint8_t>& data) {
        return SVSaveSection {name, 1, 0, data.data(), data.size()};
    };
    // Nine entries share the name "a.b", but the duplicate case passes just two of them. That is 2
    // MiB, well within the total, so the repeated name is the sole ground for refusal.
    const std::vector<SVSaveSection> nine(9, section("a.b", mib));
    std::vector<SVSaveSection> nineNamed;
    const std::vector<std::string> names {"s.1", "s.2", "s.3", "s.4", "s.5", "s.6", "s.7", "s.8", "s.9"};
    // The sections keep pointers into these strings, so `names` must outlive the calls and must
    // not change after this loop.
    for (const std::string& name : names)
        nineNamed.push_back(section(name.c_str(), mib));
    std::vector<std::string> many;
    for (int i = 0; i < 65; ++i)
        many.push_back("s." + std::to_string(i));
    // `many` is complete before any pointer is taken from it. Growing it later could move the
    // strings and leave the section names dangling.
    std::vector<SVSaveSection> sixtyFive, sixtyFour;
    for (const std::string& name : many)
        sixtyFive.push_back(section(name.c_str(), {}));
    sixtyFour.assign(sixtyFive.begin(), sixtyFive.end() - 1);
    // The title is one byte over the longest that fits with a terminator in 256. The path is 505 +
    // 7 = 512 bytes, one more than the 511 that scene loads accept.
    const std::string title256(256, 't'), path512 = std::string(505, 'p') + ".sscene";
    SVSaveSection zeroFormat = section("a.b", mib);
    zeroFormat.format = 0;
    SVSaveSection reserved = section("a.b", mib);
    reserved.reserved = 1;
    SVSaveSection nullData {"a.b", 1, 0, nullptr, 4};
    const SVSaveSection oversized = section("a.b", over);
    const std::string slot65(65, 'a');
    const struct {
        const char* name;
        // Each case starts from a valid request and breaks one rule. The leading 56 is the byte
        // size of SVSaveOptions on a 64-bit build: 8 for the head words, 24 for three pointers, 8
        // for the clock, 8 for the section pointer and 8 for the tail.
        SVSaveOptions options;
    } cases[] = {
        {"65 sections", {56, 0, "slot", nullptr, nullptr, 0, sixtyFive.data(), 65, 0}},
        {"a section of 1 MiB + 1", {56, 0, "slot", nullptr, nullptr, 0, &oversized, 1, 0}},
        {"nine sections of 1 MiB", {56, 0, "slot", nullptr, nullptr, 0, nineNamed.data(), 9, 0}},
        {"a name used twice", {56, 0, "slot", nullptr, nullptr, 0, nine.data(), 2, 0}},
        {"format 0", {56, 0, "slot", nullptr, nullptr, 0, &zeroFormat, 1, 0}},
        {"reserved section word", {56, 0, "slot", nullptr, nullptr, 0, &reserved, 1, 0}},
        {"null data with a size", {56, 0, "slot", nullptr, nullptr, 0, &nullData, 1, 0}},
        {"byte size 55", {55, 0, "slot", nullptr, nullptr, 0, nullptr, 0, 0}},
        {"reserved head word", {56, 1, "slot", nullptr, nullptr, 0, nullptr, 0, 0}},
        {"reserved tail word", {56, 0, "slot", nullptr, nullptr, 0, nullptr, 0, 1}},
        {"null sections with a count", {56, 0, "slot", nullptr, nullptr, 0, nullptr, 1, 0}},
        {"upper-case slot", {56, 0, "Slot", nullptr, nullptr, 0, nullptr, 0, 0}},
        {"65-character slot", {56, 0, slot65.c_str(), nullptr, nullptr, 0, nullptr, 0, 0}},
        {"null slot", {56, 0, nullptr, nullptr, nullptr, 0, nullptr, 0, 0}},
        {"256-byte title", {56, 0, "slot", title256.c_str(), nullptr, 0, nullptr, 0, 0}},
        {"512-byte scene path", {56, 0, "slot", nullptr, path512.c_str(), 0, nullptr, 0, 0}},
        {"scene path climbing out", {56, 0, "slot", nullptr, "../Level.sscene", 0, nullptr, 0, 0}},
        {"scene path of another kind", {56, 0, "slot", nullptr, "Scenes/Level.json", 0, nullptr, 0, 0}},
        {"negative clock", {56, 0, "slot", nullptr, nullptr, -1, nullptr, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(saves.requestSave(owner, &c.options), 0u);
    }
    EXPECT_EQ(saves.requestSave(owner, nullptr), 0u);
    // Slot names become file names, so "a/b" would reach into a subfolder. Load and delete apply
    // the same slot rule as save.
    for (const char* slot : {"Slot", "", "a/b", slot65.c_str()}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(saves.requestLoad(owner, slot, 0), 0u);
        EXPECT_EQ(saves.requestDelete(owner, slot), 0u);
    }
    // The mode is 0 for a plain load or 1 for a scene restore; other values such as 2 are refused.
    EXPECT_EQ(saves.requestLoad(owner, "slot", 2), 0u);
    EXPECT_EQ(saves.requestLoad(owner, nullptr, 0), 0u);
    // The limits themselves are accepted: 64 sections, eight of 1 MiB.
    SVSaveOptions limit {56, 0, "slot", nullptr, nullptr, 0, sixtyFour.data(), 64, 0};
    // Thirty refusals came before this: 19 cases, the null options, 4 slots tried twice and 2 bad
    // loads. The id is still first + 1.
    const uint64_t accepted = saves.requestSave(owner, &limit);
    EXPECT_EQ(accepted, first + 1) << "a refusal took an id";
    ASSERT_EQ(pumpSave(accepted).state, 3u);
    limit.sections = nineNamed.data();
    // The first eight of nineNamed total exactly 8 MiB, so the limit is inclusive; the ninth is
    // what tips the refused case over.
    limit.sectionCount = 8;
    ASSERT_EQ(pumpSave(saves.requestSave(owner, &limit)).state, 3u);
}

TEST_F(ModuleRequestsTest, OneSaveOrSceneLoadAtATime)
{
    const uint64_t id = save("one");
    ASSERT_NE(id, 0u);
    // Saves, lists and scene loads share one pending place. While a request holds it, new ones are
    // refused rather than lined up behind it.
    EXPECT_EQ(save("two"), 0u);
    EXPECT_EQ(saves.requestList(owner), 0u);
    EXPECT_EQ(scenes.requestSceneLoad(owner, "Scenes/Level2.sscene"), 0u) << "while a save is queued";
    manager.beginFrame();
    EXPECT_EQ(scenes.requestSceneLoad(owner, "Scenes/Level2.sscene"), 0u) << "while a save runs";
    ASSERT_EQ(pumpSave(id).state, 3u);
    EXPECT_EQ(save("two"), id + 1);
    // Ends the queued save without running a frame. The service still takes requests afterwards,
    // which the scene load below needs.
    ModuleSaves::shutdown();
    const uint64_t scene = scenes.requestSceneLoad(owner, "Scenes/Level2.sscene");
    ASSERT_NE(scene, 0u);
    EXPECT_EQ(save("three"), 0u) << "while a scene load is queued";
    EXPECT_EQ(scenes.requestSceneLoad(owner, "Scenes/Level2.sscene"), 0u);
    // Frees the place again so that no scene load is left pending for the teardown.
    EXPECT_EQ(scenes.cancelSceneLoad(owner, scene), 1);
}

TEST_F(ModuleRequestsTest, CancelOnlyBeforeTheWorkerStarts)
{
    const uint64_t id = save("slot1");
    // Unlike describeRequest, cancelling doesn't read id 0 as the latest request; the exact id is
    // required.
    EXPECT_EQ(saves.cancelRequest(owner, 0), 0);
    EXPECT_EQ(saves.cancelRequest(owner, id + 1), 0);
    EXPECT_EQ(saves.cancelRequest(owner, id), 1);
    SVSaveRequestInfo info {};
    ASSERT_EQ(saves.describeRequest(owner, id, &info), 1);
    // The cancel takes effect at once, with no frame in between. The frame that follows shows that
    // nothing is written afterwards.
    EXPECT_EQ(info.state, 5u);
    EXPECT_EQ(message(info.message), "Cancelled by source world");
    manager.beginFrame();
    EXPECT_FALSE(fs::exists(saveFile("slot1")));

    const uint64_t next = save("slot1");
    // The cancelled request keeps its id, so the next one moves on.
    ASSERT_EQ(next, id + 1);
    manager.beginFrame();
    EXPECT_EQ(saves.cancelRequest(owner, next), 0) << "the worker has started";
    EXPECT_EQ(pumpSave(next).state, 3u);
}

TEST_F(ModuleRequestsTest, ACorruptSaveFailsWithTheArchiveMessageAndTheGameGoesOn)
{
    // No save has run in this test, so the identity folder doesn't exist yet and must be made by
    // hand.
    fs::create_directories(saveFile("slot1").parent_path());
    writeFile(saveFile("slot1").string(), "not a save at all");
    std::string expected;
    // The expected text comes from the archive reader itself, so the test checks that the message
    // is passed on unchanged without fixing its wording. If nothing is thrown, the assertion below
    // stops the test.
    try {
        SaveArchive::read(saveFile("slot1").parent_path(), kIdentity, "slot1");
    } catch (const std::exception& e) {
        expected = e.what();
    }
    ASSERT_FALSE(expected.empty());
    for (const uint32_t mode : {0u, 1u}) {
        SCOPED_TRACE(mode);
        const SVSaveRequestInfo info = pumpSave(saves.requestLoad(owner, "slot1", mode));
        EXPECT_EQ(info.state, 4u);
        EXPECT_EQ(message(info.message), expected);
        EXPECT_EQ(manager.getActiveScene(), level);
    }
    // A slot with a valid name but no file is accepted as a request and fails later, on the
    // worker. Only malformed arguments are refused up front.
    const SVSaveRequestInfo missing = pumpSave(saves.requestLoad(owner, "nothing", 0));
    EXPECT_EQ(missing.state, 4u);
    EXPECT_FALSE(message(missing.message).empty());
    EXPECT_NE(save("slot1"), 0u) << "the service takes requests again";
}

TEST_F(ModuleRequestsTest, LeavingPlayModeRetiresTheRequest)
{
    const uint64_t running = save("slot1");
    manager.beginFrame();
    // The worker was started by the frame above and can't be recalled. The request is retired, but
    // the file may or may not have been written, so the test makes no claim about it.
    manager.exitPlayMode();
    SVSaveRequestInfo info = pumpSave(running);
    EXPECT_EQ(info.state, 5u);
    EXPECT_EQ(message(info.message), "Source world retired; running storage operations may have completed");

    manager.enterPlayMode();
    const uint64_t queued = save("slot2");
    // Here no frame ran, so the worker never got the request: the message differs and no file may
    // appear.
    manager.exitPlayMode();
    info = pumpSave(queued);
    EXPECT_EQ(info.state, 5u);
    EXPECT_EQ(message(info.message), "Source world is no longer active");
    EXPECT_FALSE(fs::exists(saveFile("slot2")));
    EXPECT_EQ(save("slot3"), 0u) << "no play mode";
}

TEST_F(ModuleRequestsTest, RestoreReplacesTheSceneAndTheNewSceneSeesItsRequest)
{
    // The checkpoint remembers that the authored "Sun" was destroyed; the scene file still has it.
    level->destroyEntity(light->getEntity());
    // The component went with its entity, so the fixture's pointer is cleared to keep it from
    // being used.
    light = nullptr;
    const std::vector<uint8_t> bytes {42};
    // Naming a scene path is what stores a scene checkpoint along with the sections. Without it a
    // restore is refused later with "Save has no scene checkpoint".
    const uint64_t saved = save("slot1", {{"game.progress", 1, 0, bytes.data(), 1}}, "Scenes/Level.sscene");
    ASSERT_EQ(pumpSave(saved).state, 3u);

    const uint64_t id = saves.requestLoad(owner, "slot1", 1);
    ASSERT_NE(id, 0u);
    // pumpSave() doesn't fit here, as it expects every describe to succeed. Once the restore
    // destroys the source scene, the old owner handle stops working; the loop ends on that or on a
    // final state.
    for (SVSaveRequestInfo info {}; saves.describeRequest(owner, id, &info) == 1 && info.state < 3;)
        manager.beginFrame();
    Scene* after = manager.getActiveScene();
    ASSERT_NE(after, level);
    EXPECT_EQ(manager.getPlayScene(), after);
    EXPECT_EQ(manager.getScenes().size(), 1u) << "the source scene is destroyed";
    EXPECT_EQ(activeHandle("Sun"), 0u) << "the checkpoint state was applied";
    const uint64_t restored = activeHandle("Owner");
    ASSERT_NE(restored, 0u);
    SVSaveRequestInfo info {};
    // The request was made from the old scene, yet an entity of the new one finds it as its
    // latest. This is how a module in the restored scene can reach its saved data.
    ASSERT_EQ(saves.describeRequest(restored, 0, &info), 1);
    EXPECT_EQ(info.requestId, id);
    EXPECT_EQ(info.state, 3u);
    EXPECT_EQ(info.kind, 3u);
    uint32_t format = 0;
    size_t length = 0;
    uint8_t out = 0;
    EXPECT_EQ(saves.readSection(restored, id, "game.progress", &format, &out, 1, &length), 1);
    EXPECT_EQ(out, 42);
}

TEST_F(ModuleRequestsTest, AFailedRestoreLeavesSceneCameraAndLightAsTheyWere)
{
    // Saved while "Inside" was a folder of the project; it leads out of it by the time of the restore.
    TempFolder outside;
    fs::create_directories(project.path() / "Inside");
    fs::copy_file(project.path() / "Scenes/Level.sscene", project.path() / "Inside/Level.sscene");
    fs::copy_file(project.path() / "Scenes/Level.sscene", outside.path() / "Level.sscene");
    ASSERT_EQ(pumpSave(save("escapes", {}, "Inside/Level.sscene")).state, 3u);
    // Swaps the folder for a link of the same name. The stored path still reads as inside the
    // project, but it now resolves to the outside folder, so the restore has to check the resolved
    // place.
    fs::remove_all(project.path() / "Inside");
    fs::create_directory_symlink(outside.path(), project.path() / "Inside");
    // The scene file is removed before the save that names it. The save still succeeds, since a
    // missing scene only matters at restore time.
    fs::remove(project.path() / "Scenes/Level2.sscene");
    ASSERT_EQ(pumpSave(save("missing", {}, "Scenes/Level2.sscene")).state, 3u);
    ASSERT_EQ(pumpSave(save("bare")).state, 3u);
    const size_t sceneCount = manager.getScenes().size();

    const struct {
        const char* slot;
        const char* message;
    } cases[] = {
        {"escapes", "Checkpoint scene escapes project"},
        {"missing", "Cannot load checkpoint scene"},
        {"bare", "Save has no scene checkpoint"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        manager.beginFrame();
        // Set after the frame so that the comparison at the end starts from known values.
        Camera::s_MainCamera = camera;
        Light::s_MainLight = light;
        const uint64_t id = saves.requestLoad(owner, c.slot, 1);
        ASSERT_NE(id, 0u);
        manager.beginFrame(); // starts the worker
        SVSaveRequestInfo info {};
        while (saves.describeRequest(owner, id, &info) == 1 && info.state < 3) {
            // The camera is set again right before each process() call, so what is checked
            // afterwards is what the failed restore itself left behind.
            Camera::s_MainCamera = camera;
            ModuleSaves::process();
        }
        EXPECT_EQ(info.state, 4u);
        EXPECT_EQ(message(info.message), c.message);
        EXPECT_EQ(manager.getActiveScene(), level);
        // A restore that gives up must not leave a half-loaded scene in the manager.
        EXPECT_EQ(manager.getScenes().size(), sceneCount);
        EXPECT_EQ(Camera::s_MainCamera, camera);
        EXPECT_EQ(Light::s_MainLight, light);
    }
}

TEST_F(ModuleRequestsTest, RequestsAreSeenOnlyFromTheirOwnScene)
{
    const uint64_t id = saves.requestList(owner);
    ASSERT_EQ(pumpSave(id).state, 3u);
    // Creating a scene doesn't make it active, so its entity has a valid handle but belongs to the
    // wrong scene.
    Scene* other = manager.createScene("Other");
    const uint64_t stranger = handleFor(other->createEntity("Stranger"));
    SVSaveRequestInfo info {};
    EXPECT_EQ(saves.describeRequest(stranger, 0, &info), 0);
    EXPECT_EQ(saves.describeRequest(stranger, id, &info), 0);
    EXPECT_EQ(saves.requestList(stranger), 0u) << "not the active scene";
    EXPECT_EQ(scenes.requestSceneLoad(stranger, "Scenes/Level2.sscene"), 0u);
    // The owner is in the active scene, so the editor-only mark alone causes the refusals that
    // follow.
    ownerEntity->setEditorOnly(true);
    EXPECT_EQ(saves.requestList(owner), 0u);
    EXPECT_EQ(scenes.requestSceneLoad(owner, "Scenes/Level2.sscene"), 0u);
    EXPECT_EQ(saves.describeRequest(owner, id, &info), 1) << "describing applies no editor-only rule";
}

TEST_F(ModuleRequestsTest, FinishedRequestsKeepTheNewest128)
{
    std::vector<uint64_t> ids;
    // One more than the 128 that are kept: ids[0] drops out and ids[1] becomes the oldest that can
    // still be described.
    for (int i = 0; i < 129; ++i) {
        ids.push_back(saves.requestList(owner));
        ASSERT_EQ(pumpSave(ids.back()).state, 3u);
    }
    SVSaveRequestInfo info {};
    EXPECT_EQ(saves.describeRequest(owner, ids.front(), &info), 0);
    EXPECT_EQ(saves.describeRequest(owner, ids[1], &info), 1);

    // Scene loads keep a history of their own with the same limit. Cancelled ones count as
    // finished, so no frames are needed to fill it.
    std::vector<uint64_t> loads;
    for (int i = 0; i < 129; ++i) {
        loads.push_back(scenes.requestSceneLoad(owner, "Scenes/Level2.sscene"));
        ASSERT_EQ(scenes.cancelSceneLoad(owner, loads.back()), 1);
    }
    EXPECT_EQ(describeScene(loads.front()).requestId, 0u);
    EXPECT_EQ(describeScene(loads[1]).requestId, loads[1]);
    EXPECT_EQ(loads.back(), loads.front() + 128);
}

TEST_F(ModuleRequestsTest, ShutdownWaitsForTheRunningWorker)
{
    const uint64_t id = save("slot1");
    manager.beginFrame();
    // Blocks until the worker has written the file. The request still ends as 5, not 3, because no
    // later frame collects the result.
    ModuleSaves::shutdown();
    EXPECT_FALSE(ModuleSaves::busy());
    EXPECT_TRUE(fs::is_regular_file(saveFile("slot1")));
    SVSaveRequestInfo info {};
    ASSERT_EQ(saves.describeRequest(owner, id, &info), 1);
    EXPECT_EQ(info.state, 5u);
    EXPECT_EQ(message(info.message), "Runtime shutdown");
}

// A tool stepping frames waits for the worker; the outcome still arrives only with the next frame.
TEST_F(ModuleRequestsTest, WaitingForTheWorkerLeavesItsOutcomeToTheNextFrame)
{
    ModuleSaves::waitForWorker(); // nothing runs: returns at once
    const uint64_t id = save("slot1");
    manager.beginFrame();
    ModuleSaves::waitForWorker();
    EXPECT_TRUE(fs::is_regular_file(saveFile("slot1")));
    SVSaveRequestInfo info {};
    ASSERT_EQ(saves.describeRequest(owner, id, &info), 1);
    // The file is already on disk, but the state stays at running: results are taken over at a
    // frame, so modules don't see a state change in the middle of one.
    EXPECT_EQ(info.state, 2u);
    manager.beginFrame();
    ASSERT_EQ(saves.describeRequest(owner, id, &info), 1);
    EXPECT_EQ(info.state, 3u);
    EXPECT_FALSE(ModuleSaves::busy());
}

// Doesn't use the fixture, whose project always has a saveIdentity. Here the bundle identifier is
// the only candidate, and its upper-case letter rules it out.
TEST(ModuleSavesWithoutIdentity, AnInvalidBundleIdentifierLeavesSavesUnavailable)
{
    ModuleHost::ExecutionScope scope;
    TempFolder project;
    writeFile(project / "Project.sproj", R"({"bundleIdentifier": "com.Upper.case"})");
    std::string error;
    ASSERT_TRUE(GameModules::loadProject(project.path().string(), nlohmann::json::array(), error)) << error;
    ScopedEnv direct("SOLVARIN_DIRECT_RUNTIME_PLAY", "1");
    auto& manager = SceneManager::getInstance();
    manager.destroyAllScenes();
    const uint64_t owner = handleFor(manager.createScene("Level")->createEntity("Owner"));
    manager.enterPlayMode();
    const auto& saves = *static_cast<const SVSavesService*>(ModuleHost::queryService("Solvarin.Saves", 1));
    const SVSaveOptions options {56, 0, "slot", nullptr, nullptr, 0, nullptr, 0, 0};
    EXPECT_EQ(saves.requestSave(owner, &options), 0u);
    EXPECT_EQ(saves.requestLoad(owner, "slot", 0), 0u);
    EXPECT_EQ(saves.requestDelete(owner, "slot"), 0u);
    // Even listing is refused, as without an identity there is no folder to look in.
    EXPECT_EQ(saves.requestList(owner), 0u);
    manager.destroyAllScenes();
    GameModules::clear();
}

// ---- Runtime scene loads ----

TEST_F(ModuleRequestsTest, SceneLoadPathsAreConfinedToTheProject)
{
    TempFolder outside;
    fs::create_directory_symlink(outside.path(), project.path() / "Out");
    // 511 bytes in folders of 100 bytes (a file name may not exceed 255).
    std::string longest;
    // Leaves 504 bytes before the extension. The loop stops at four folders, 404 bytes; then 100
    // letters and the 7 of ".sscene" make 511.
    while (longest.size() + 101 < 511 - 7)
        longest += std::string(100, 'd') + "/";
    longest += std::string(511 - 7 - longest.size(), 'f') + ".sscene";
    ASSERT_EQ(longest.size(), 511u);
    const std::string tooLong = "x" + longest;
    // Points at a real scene inside the project and is still refused: paths must be relative.
    const std::string absolute = (project.path() / "Scenes/Level2.sscene").string();
    const struct {
        std::string path;
        bool accepted;
    } cases[] = {
        {"", false},
        {tooLong, false},
        {"Scenes/Level2.json", false},
        {"Scenes/Level2.SSCENE", false},
        {"Scenes/../Scenes/Level2.sscene", false},
        {"../Level2.sscene", false},
        {absolute, false},
        {"Out/Level2.sscene", false},
        {longest, true},
        {"Scenes/Level2.scscene", true},
        {"Scenes/Level2.sscene", true},
    };
    // The check concerns the path, not whether the file exists: `longest` and the .scscene path
    // name no file and are accepted. "Scenes/../Scenes" is refused although it stays inside the
    // project.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 60));
        const uint64_t id = scenes.requestSceneLoad(owner, c.path.c_str());
        EXPECT_EQ(id != 0, c.accepted);
        if (id) {
            // Without this, the accepted request would hold the single place and the next valid
            // path would be refused for the wrong reason.
            EXPECT_EQ(scenes.cancelSceneLoad(owner, id), 1);
        }
    }
    EXPECT_EQ(scenes.requestSceneLoad(owner, nullptr), 0u);
}

TEST_F(ModuleRequestsTest, SceneLoadReplacesThePlayingSceneInTheNextFrame)
{
    const uint64_t id = scenes.requestSceneLoad(owner, "Scenes/Level2.sscene");
    ASSERT_NE(id, 0u);
    EXPECT_EQ(describeScene(id).state, 1u);
    EXPECT_EQ(std::string(describeScene(id).path), "Scenes/Level2.sscene");
    EXPECT_EQ(manager.getActiveScene(), level);
    // One frame does the whole load, so the state goes from 1 to 3 with no running state to wait
    // for.
    manager.beginFrame();
    Scene* loaded = manager.getActiveScene();
    ASSERT_NE(loaded, level);
    EXPECT_EQ(manager.getPlayScene(), loaded);
    EXPECT_EQ(manager.getScenes().size(), 1u) << "the source scene is destroyed";
    const uint64_t marker = activeHandle("Marker");
    ASSERT_NE(marker, 0u);
    // The old owner went with its scene, so the request is looked up through an entity of the new
    // one.
    const SVSceneRequestInfo info = describeScene(0, marker);
    EXPECT_EQ(info.structSize, 784u);
    EXPECT_EQ(info.requestId, id);
    EXPECT_EQ(info.state, 3u);
    EXPECT_EQ(scenes.cancelSceneLoad(marker, id), 0);
}

TEST_F(ModuleRequestsTest, SceneLoadCancelAbandonAndFailure)
{
    const uint64_t cancelled = scenes.requestSceneLoad(owner, "Scenes/Level2.sscene");
    EXPECT_EQ(scenes.cancelSceneLoad(owner, cancelled), 1);
    EXPECT_EQ(describeScene(cancelled).state, 5u);
    EXPECT_EQ(message(describeScene(cancelled).message), "Cancelled by source world");
    EXPECT_EQ(scenes.cancelSceneLoad(owner, cancelled), 0);

    const uint64_t missing = scenes.requestSceneLoad(owner, "Scenes/Missing.sscene");
    ASSERT_NE(missing, 0u);
    Camera::s_MainCamera = camera;
    // Serves the request directly, without a full frame, so the main camera checked below reflects
    // the failed load alone.
    ModuleScenes::process();
    EXPECT_EQ(scenes.cancelSceneLoad(owner, missing), 0) << "served by the frame";
    EXPECT_EQ(describeScene(missing).state, 4u);
    EXPECT_EQ(message(describeScene(missing).message), "Cannot load scene");
    EXPECT_EQ(manager.getActiveScene(), level);
    EXPECT_EQ(manager.getScenes().size(), 1u);
    EXPECT_EQ(Camera::s_MainCamera, camera);

    const uint64_t stopped = scenes.requestSceneLoad(owner, "Scenes/Level2.sscene");
    // Play mode ends while the load is still queued. The next frame retires it instead of
    // replacing the scene.
    manager.exitPlayMode();
    manager.beginFrame();
    EXPECT_EQ(describeScene(stopped).state, 5u);
    EXPECT_EQ(message(describeScene(stopped).message), "Source world is no longer the active playing world");
    EXPECT_EQ(manager.getActiveScene(), level);

    manager.enterPlayMode();
    const uint64_t cleared = scenes.requestSceneLoad(owner, "Scenes/Level2.sscene");
    ModuleHost::forgetScene(level);
    // A fresh handle for the same entity is taken after forgetScene(); the describes below go
    // through it.
    owner = handleFor(ownerEntity);
    EXPECT_FALSE(ModuleScenes::busy());
    manager.beginFrame();
    EXPECT_EQ(manager.getActiveScene(), level);
    EXPECT_EQ(describeScene(cleared).state, 5u);
    EXPECT_EQ(message(describeScene(cleared).message), "Source world was cleared or destroyed");
}

TEST_F(ModuleRequestsTest, WithAContentPackASceneLoadTakesTheCookedTwin)
{
    // The presence of the pack file is enough to switch loads to cooked scenes; its content here
    // is just the word "pack". Level2.sscene exists but is not used as a fallback.
    writeFile(project / "Content.spak", "pack");
    const uint64_t id = scenes.requestSceneLoad(owner, "Scenes/Level2.sscene");
    manager.beginFrame();
    EXPECT_EQ(describeScene(id).state, 4u) << "there is no Level2.scscene";
    EXPECT_EQ(manager.getActiveScene(), level);

    std::ifstream text(project.path() / "Scenes/Level.sscene");
    // The twin is the JSON of Level, not Level2, packed as MessagePack. The different content
    // shows which file was read: Owner comes from the twin, Marker would come from the text scene.
    const auto packed = nlohmann::json::to_msgpack(nlohmann::json::parse(text));
    writeFile(project / "Scenes/Level2.scscene", std::string(packed.begin(), packed.end()));
    // The module still asks for the .sscene path; the switch to .scscene happens inside the load.
    const uint64_t cooked = scenes.requestSceneLoad(owner, "Scenes/Level2.sscene");
    manager.beginFrame();
    ASSERT_NE(manager.getActiveScene(), level);
    EXPECT_NE(activeHandle("Owner"), 0u) << "the twin's content, not Level2's";
    EXPECT_EQ(activeHandle("Marker"), 0u);
    EXPECT_EQ(describeScene(cooked, activeHandle("Owner")).state, 3u);
}
