/*
 * Checks how game saves are written to slot files, read back and restored, and what each refusal
 * says and leaves behind. Small builders assemble slot files byte by byte, so the reader can be
 * given precisely damaged input, while the fixture points the save folder at a temporary directory
 * and supplies a scene with one entity. Tests then go from a save through the slot and its backup
 * to the reader, the quest system and the scene manager. Quests, projects and the pak are
 * process-wide state, so tests that change them reset or close them before they end.
 */
#include "Support/AddressSpaceLimit.h"
#include "Support/PakBuilder.h"
#include "Support/TempFolder.h"

#include "Support/TestModuleTypes.h"

#include "Assets/PakArchive.h"
#include "Assets/Project.h"
#include "Core/Log.h"
#include "Runtime/ProjectManager.h"
#include "Runtime/SaveGameSlots.h"
#include "Runtime/SaveGameSystem.h"
#include "Scene/Entity.h"
#include "Modules/Services/Interactions/FunMode.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Quests/QuestSystem.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneSerializer.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "Support/ScopedEnv.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <sys/resource.h>
#include <unistd.h>

using namespace Solvarin;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {


// Appends the lowest byte first whatever the host's byte order, because it shifts instead of
// copying memory: 0x01020304 becomes 04 03 02 01.
void putU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char(v >> (8 * i)));
}

// The same byte order for 64 bits, used for the two lengths in the header and for the snapshot
// length in the payload.
void putU64(std::string& out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(char(v >> (8 * i)));
}

// A slot file built by hand; `payload` is taken as it is.
std::string slotFile(const std::string& metadata, const std::string& payload)
{
    // compressBound gives the worst case for this input, so compress2 has room for its output.
    // compress2 then sets size to the bytes really used, and the resize below cuts the unused
    // tail, which would otherwise be counted in the stored length.
    uLongf size = compressBound(uLong(payload.size()));
    std::string compressed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(compressed.data()), &size,
        reinterpret_cast<const Bytef*>(payload.data()), uLong(payload.size()), 1);
    compressed.resize(size);
    // The explicit length of 8 takes in the terminating zero as the last byte of the signature.
    // The version follows at offset 8, the metadata length at 12, the payload length at 16, the
    // compressed length at 24 and the checksum at 32, which makes a header of 36 bytes. Tests
    // below patch these offsets directly, so they must change together with this layout.
    std::string file("QRSAVE1", 8);
    putU32(file, 1);
    putU32(file, uint32_t(metadata.size()));
    putU64(file, payload.size());
    putU64(file, compressed.size());
    // The checksum covers the payload before compression, so a reader can compare it only after
    // inflating the stream.
    putU32(file, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(payload.data()), uInt(payload.size()))));
    return file + metadata + compressed;
}

// Puts both lengths before both texts. For a quest text of 2 bytes and a snapshot of 15 that is 4
// + 8 + 2 + 15 = 29 bytes. The reader wants the two lengths to account for the whole payload.
std::string payloadOf(const std::string& quest, const std::string& snapshot)
{
    std::string payload;
    putU32(payload, uint32_t(quest.size()));
    putU64(payload, snapshot.size());
    return payload + quest + snapshot;
}

// Slot and format version are parameters so that a test can also write values the reader must
// refuse. dump without an argument gives compact JSON on one line.
std::string metadataText(int slot, int64_t savedAt, int formatVersion = 1)
{
    return json {
        {"formatVersion", formatVersion}, {"slot", slot}, {"savedAtUnix", savedAt}, {"location", "Dock"}}
        .dump();
}

// Gives each test an empty save folder of its own and a scene with one entity. Members are built
// in declaration order and destroyed in reverse: the folder must exist before its path goes into
// the environment variable, and the scene goes away while the execution scope is still open.
class SaveSlotsTest : public ::testing::Test {
protected:
    SaveSlotsTest()
        : m_env("SOLVARIN_SAVE_DIRECTORY", m_folder.path().c_str())
    {
        m_scene.createEntity("Crate")->addComponent<Health>();
    }

    /// One auto-started quest, two thirds done.
    void startQuest()
    {
        // The definitions go through a file because loadDefinitions takes a path. Emitting 2 of
        // the required 3 events leaves the objective unfinished, so there is partial progress to
        // save. A failed ASSERT returns only from this helper, which is why callers wrap the call
        // in ASSERT_NO_FATAL_FAILURE.
        auto& quests = QuestSystem::getInstance();
        writeFile(m_folder.path() / "Quests.json",
            R"({"quests": [{"id": "q", "autoStart": true, "objectives": [{"id": "o", "event": "e", "requiredCount": 3}]}]})");
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(quests.loadDefinitions((m_folder.path() / "Quests.json").string()));
        quests.emit("e", "Crate", 2);
        ::testing::internal::GetCapturedStdout();
    }

    const SaveGameSystem& saves = SaveGameSystem::getInstance();
    TempFolder m_folder;
    ScopedEnv m_env;
    ModuleHost::ExecutionScope m_scope;
    Scene m_scene {"Harbour"};
};

// Works down the sources of the save folder: the override variable as it stands, then
// XDG_DATA_HOME, then HOME, then a fallback that still lies in a Solvarin folder. Slot indices
// start at 0 but file names at 1, so index 2 is slot_3.qrsave.
TEST(SaveDirectory, EnvironmentAndProjectRules)
{
    TempFolder folder;
    {
        ScopedEnv save("SOLVARIN_SAVE_DIRECTORY", (folder.path() / "D").c_str());
        EXPECT_EQ(SaveGameSystem::getInstance().getSaveDirectory(), folder.path() / "D");
        EXPECT_EQ(SaveGameSystem::getInstance().slotPath(2), folder.path() / "D" / "slot_3.qrsave");
        EXPECT_EQ(SaveGameSystem::getInstance().backupPath(0), folder.path() / "D" / "slot_1.qrsave.bak");
    }
    // An empty override counts as no override. It stays in force to the end of the test, so the
    // folders below come from the other sources.
    ScopedEnv save("SOLVARIN_SAVE_DIRECTORY", "");
    {
        ScopedEnv xdg("XDG_DATA_HOME", "/data");
        EXPECT_EQ(SaveGameSystem::getInstance().getSaveDirectory(), fs::path("/data/Solvarin/Saves"));
    }
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    {
        ScopedEnv home("HOME", "/home/player");
        EXPECT_EQ(SaveGameSystem::getInstance().getSaveDirectory(),
            fs::path("/home/player/.local/share/Solvarin/Saves"));
    }
    ScopedEnv home("HOME", nullptr);
    EXPECT_EQ(SaveGameSystem::getInstance().getSaveDirectory().parent_path().filename(), "Solvarin");

    ModuleHost::ExecutionScope scope;
    auto project = ProjectManager::getInstance().createProject((folder.path() / "Game").string(), "Game");
    ASSERT_TRUE(project);
    struct Case {
        std::string directoryName, identity, bundle, expected;
    };
    // The first acceptable name wins, in the order directory name, identity, bundle identifier,
    // with Solvarin when none is left. A leading space or a trailing dot rules a name out, and so
    // does a length above 160: 161 letters followed by the identity a/b and no bundle identifier
    // end at Solvarin, while 160 letters are kept.
    const Case cases[] = {
        {"My Saves", "id", "com.b", "My Saves"},
        {" Lead", "identity.x", "com.b", "identity.x"},
        {"Trail.", "", "com.b", "com.b"},
        {std::string(161, 'a'), "a/b", "", "Solvarin"},
        {std::string(160, 'a'), "", "", std::string(160, 'a')},
        // Each end of the digit and letter ranges, and the character just past it.
        {"09 az-AZ._x", "", "com.b", "09 az-AZ._x"},
        {"x/y", "", "com.b", "com.b"},
        {"x:y", "", "com.b", "com.b"},
        {"x@y", "", "com.b", "com.b"},
        {"x[y", "", "com.b", "com.b"},
        {"x`y", "", "com.b", "com.b"},
        {"x{y", "", "com.b", "com.b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        project->settings.saveDirectoryName = c.directoryName;
        project->settings.saveIdentity = c.identity;
        project->settings.bundleIdentifier = c.bundle;
        // The chosen name is the folder above the last one, hence parent_path before filename.
        EXPECT_EQ(SaveGameSystem::getInstance().getSaveDirectory().parent_path().filename(), c.expected);
    }
    ProjectManager::getInstance().closeProject();
}

// Follows slot 1 through two saves. The first has nothing to back up, and its temporary file must
// be gone afterwards; the second must leave the first file's exact bytes in the backup.
TEST_F(SaveSlotsTest, SaveReadsBackAndBacksUpThePreviousGoodFile)
{
    EXPECT_FALSE(saves.latestSlot());
    SaveSlotMetadata empty = saves.getSlotMetadata(1);
    EXPECT_FALSE(empty.valid);
    EXPECT_EQ(empty.slot, 1);

    SaveSlotMetadata meta;
    std::string error = "stale";
    // The inputs are ones the save has to correct: an empty location is stored as UNKNOWN and a
    // play time of -5 as 0. The error starts out filled to show that a successful save clears it.
    ASSERT_TRUE(saves.saveSlot(1, &m_scene, "", -5.0, meta, error)) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(meta.valid);
    EXPECT_EQ(meta.location, "UNKNOWN");
    EXPECT_EQ(meta.playTimeSeconds, 0.0);
    EXPECT_EQ(meta.sceneName, "Harbour");
    EXPECT_EQ(meta.savedAtUTC.size(), 20u);
    EXPECT_FALSE(fs::exists(saves.backupPath(1)));
    EXPECT_FALSE(fs::exists(fs::path(saves.slotPath(1)).concat(".tmp")));

    // Header and compact metadata as written.
    const std::string first = readFile(saves.slotPath(1).string());
    ASSERT_GT(first.size(), 36u);
    EXPECT_EQ(std::memcmp(first.data(), "QRSAVE1\0", 8), 0);
    // Combines only the low two bytes of the length at offset 12, which is enough for metadata
    // below 65536 bytes.
    const uint32_t metadataLength = uint8_t(first[12]) | uint8_t(first[13]) << 8;
    const std::string text = first.substr(36, metadataLength);
    EXPECT_EQ(text.find(' '), std::string::npos);
    // The keys are expected in alphabetical order, which is how nlohmann's default json type
    // writes them.
    EXPECT_EQ(text.rfind("{\"formatVersion\":1,\"location\":\"UNKNOWN\",\"playTimeSeconds\":0.0,", 0), 0u)
        << text;

    LoadedSaveGame loaded;
    ASSERT_TRUE(saves.readSave(saves.slotPath(1), loaded, error)) << error;
    EXPECT_EQ(loaded.metadata.slot, 1);
    const json snapshot = json::parse(loaded.sceneSnapshot);
    EXPECT_EQ(snapshot["version"], 3);
    // The whole component is compared, so an additional field in the saved Health would fail here
    // too.
    EXPECT_EQ(snapshot["entities"][0]["components"]["Health"], json({{"current", 100.0}}));
    EXPECT_TRUE(json::parse(loaded.questState).is_object());

    ASSERT_TRUE(saves.saveSlot(1, &m_scene, "Pier", 12.5, meta, error));
    EXPECT_EQ(readFile(saves.backupPath(1).string()), first);
    EXPECT_EQ(saves.getSlotMetadata(1).location, "Pier");

    const std::string slotOneSavedAt = saves.getSlotMetadata(1).savedAtUTC;
    ASSERT_TRUE(saves.saveSlot(0, &m_scene, "Pier", 1.0, meta, error));
    // The newest save wins; within the same second, the higher index. A loaded machine may cross a second.
    EXPECT_EQ(saves.latestSlot(), meta.savedAtUTC == slotOneSavedAt ? 1 : 0);
}

TEST_F(SaveSlotsTest, ADamagedSlotFileNeverReplacesTheBackup)
{
    SaveSlotMetadata meta;
    std::string error;
    ASSERT_TRUE(saves.saveSlot(0, &m_scene, "A", 1.0, meta, error));
    // After these two saves the slot holds B and the backup holds A.
    ASSERT_TRUE(saves.saveSlot(0, &m_scene, "B", 1.0, meta, error));
    const std::string goodBackup = readFile(saves.backupPath(0).string());

    // A slot file whose checksum no longer matches: the backup stays as it was.
    std::string damaged = readFile(saves.slotPath(0).string());
    // Offset 32 is the first byte of the checksum, and an xor with a nonzero value is certain to
    // change it. Lengths and metadata stay intact, so getSlotMetadata still answers, while
    // readSave gets as far as comparing the payload and refuses.
    damaged[32] ^= 0x5a;
    writeFile(saves.slotPath(0).string(), damaged);
    SaveSlotMetadata fromSlot = saves.getSlotMetadata(0); // the header still reads
    EXPECT_TRUE(fromSlot.valid);
    LoadedSaveGame loaded;
    EXPECT_FALSE(saves.readSave(saves.slotPath(0), loaded, error));
    EXPECT_EQ(error, "Save checksum mismatch");

    // A save normally keeps the present slot file as the backup. Here that file is the damaged B,
    // and copying it would destroy A, the only save that still reads.
    ASSERT_TRUE(saves.saveSlot(0, &m_scene, "C", 1.0, meta, error));
    EXPECT_EQ(readFile(saves.backupPath(0).string()), goodBackup);

    // A slot whose header is damaged falls back to the backup's metadata.
    writeFile(saves.slotPath(0).string(), "QRSAVE1");
    const SaveSlotMetadata fallback = saves.getSlotMetadata(0);
    EXPECT_TRUE(fallback.valid);
    EXPECT_TRUE(fallback.fromBackup);
    EXPECT_EQ(fallback.location, "A");
}

TEST_F(SaveSlotsTest, RefusalsWriteNothing)
{
    SaveSlotMetadata meta;
    std::string error;
    // These are the nearest indices on either side of the valid range 0 to 2.
    for (int index : {-1, 3}) {
        EXPECT_FALSE(saves.saveSlot(index, &m_scene, "", 0, meta, error));
        EXPECT_EQ(error, "Invalid save slot or scene");
    }
    EXPECT_FALSE(saves.saveSlot(0, nullptr, "", 0, meta, error));
    EXPECT_EQ(error, "Invalid save slot or scene");

    SolvarinTest::SessionState state;
    SolvarinTest::attachGameComponent(
        m_scene.createEntity("Cabinet"), SolvarinTest::makeSessionType(state, {"session.fun.begin"}));
    // The session must really be running. Otherwise the refusal below would come from index 7 and
    // carry the other message.
    ASSERT_TRUE(FunMode::start(&m_scene));
    EXPECT_FALSE(saves.saveSlot(7, &m_scene, "", 0, meta, error)); // refused before the index check
    EXPECT_EQ(error, "Fun Mode is a separate bonus session. Story saves are unavailable.");
    // The session was started on the fixture's scene, so it is ended while that scene still
    // exists.
    FunMode::reset();
    // The save folder is the fixture's folder itself, so even a forgotten temporary file would
    // show here.
    EXPECT_TRUE(fs::is_empty(m_folder.path()));
    EXPECT_FALSE(meta.valid);
}

// Gives the reader one damaged file after another and expects an exact message for each, so that a
// failed check on the signature, header, stream, metadata or payload can be told from the others.
TEST_F(SaveSlotsTest, ReaderMessages)
{
    const std::string good = slotFile(metadataText(2, 50), payloadOf("{}", "{\"entities\":[]}"));
    struct Case {
        const char* name;
        std::string file;
        const char* error;
    };
    std::string badVersion = good;
    // Byte 8 is the low byte of the format version, so the file now claims version 2.
    badVersion[8] = 2;
    std::string inflated = good; // claims 256 MiB behind a few compressed bytes
    // Byte 3 of the payload length counts units of 2^24 bytes, so 0x10 adds 16 x 16 MiB to the
    // true 29 bytes. The compressed length is untouched, and the file still has the size its
    // header promises.
    inflated[16 + 3] = 0x10;
    // The additional byte goes in before compression, so the header's lengths and checksum are
    // right and only the two lengths inside the payload disagree with it.
    std::string longerPayload = payloadOf("{}", "{\"entities\":[]}") + "x";
    // A byte after the stream is refused because the file must end exactly where the header's
    // lengths say. The payload abcdef has 6 bytes, fewer than the 12 that its two inner lengths
    // take. The empty snapshot has consistent lengths and is refused only because there is nothing
    // to restore.
    const Case cases[] = {
        {"empty", "", "Save file not found"},
        {"short", "QRSAVE1", "Invalid save signature"},
        {"magic", "XRSAVE1" + good.substr(7), "Invalid save signature"},
        {"version", badVersion, "Unsupported or damaged save file"},
        {"extra byte", good + "!", "Unsupported or damaged save file"},
        {"inflated", inflated, "Save decompression failed"},
        {"array metadata", slotFile("[1]", payloadOf("{}", "{}")), "Invalid save metadata"},
        {"slot 5", slotFile(metadataText(5, 1), payloadOf("{}", "{}")), "Unsupported save metadata"},
        {"version 0", slotFile(metadataText(1, 1, 0), payloadOf("{}", "{}")), "Unsupported save metadata"},
        {"no slot", slotFile("{\"formatVersion\":1}", payloadOf("{}", "{}")), "Unsupported save metadata"},
        {"wrong type", slotFile("{\"formatVersion\":1,\"slot\":1,\"location\":7}", payloadOf("{}", "{}")),
            "Invalid save metadata"},
        {"payload", slotFile(metadataText(1, 1), longerPayload), "Damaged save payload"},
        {"payload shorter than its lengths", slotFile(metadataText(1, 1), "abcdef"), "Damaged save payload"},
        {"empty snapshot", slotFile(metadataText(1, 1), payloadOf("{}", "")), "Save holds no scene snapshot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_folder / "case.qrsave";
        writeFile(path, c.file);
        LoadedSaveGame loaded;
        std::string error;
        EXPECT_FALSE(saves.readSave(path, loaded, error));
        EXPECT_EQ(error, c.error);
    }
    LoadedSaveGame loaded;
    std::string error;
    EXPECT_FALSE(saves.readSave(m_folder / "missing.qrsave", loaded, error));
    EXPECT_EQ(error, "Save file not found");
    writeFile(m_folder / "good.qrsave", good);
    // The cases above were derived from this file or built in the same way, so it has to read. If
    // it did not, their refusals would prove little.
    ASSERT_TRUE(saves.readSave(m_folder / "good.qrsave", loaded, error));
    EXPECT_EQ(loaded.questState, "{}");
    EXPECT_EQ(loaded.metadata.location, "Dock");
}

TEST_F(SaveSlotsTest, MistypedMetadataCountsAsUnreadable)
{
    // Wrong JSON types in a slot must not throw out of the metadata readers.
    writeFile(
        saves.slotPath(0).string(), slotFile("{\"formatVersion\":\"1\",\"slot\":0}", payloadOf("{}", "{}")));
    writeFile(saves.slotPath(1).string(),
        slotFile("{\"formatVersion\":1,\"slot\":1,\"savedAtUnix\":\"soon\"}", payloadOf("{}", "{}")));
    // The one good slot comes after the two bad ones, so latestSlot has to skip unreadable
    // metadata instead of stopping at it.
    writeFile(saves.slotPath(2).string(), slotFile(metadataText(2, 7), payloadOf("{}", "{}")));
    EXPECT_FALSE(saves.getSlotMetadata(0).valid);
    EXPECT_FALSE(saves.getSlotMetadata(1).valid);
    EXPECT_EQ(saves.latestSlot(), 2);
}

// A 508 KB slot file may claim a payload of almost 512 MiB (deflate's 1032:1
// ratio allows it); memory is only granted to what the stream really yields.
TEST_F(SaveSlotsTest, ClaimedPayloadLengthCostsNothingTheStreamDoesNotBack)
{
    const std::string metadata = metadataText(0, 1);
    std::string file = slotFile(metadata, payloadOf("{}", "{\"entities\":[]}"));
    const size_t compressedLength = (508u << 10);
    // Pads the file to exactly the compressed length claimed below. Otherwise the size check would
    // refuse it before any decompression is tried.
    file.resize(36 + metadata.size() + compressedLength, '\x5a'); // junk after the stream
    std::string header;
    // The claim is 520192 x 1032 = 536838144 bytes, 32768 short of 512 MiB. The 16 replaced bytes
    // are the two lengths at offsets 16 and 24, and the checksum behind them keeps its old value.
    putU64(header, uint64_t(compressedLength) * 1032);
    putU64(header, compressedLength);
    file.replace(16, 16, header);
    const std::string path = m_folder / "claim.qrsave";
    writeFile(path, file);
    // In this style the child process starts the test program anew and runs this test up to the
    // EXPECT_EXIT, so the address space limit set there does not touch the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A growth of 64 MiB is far below the claimed payload, so a reader that reserved the claimed
    // length at once could not get it. The child exits with 0 only if the read is refused with the
    // decompression message; a crash or an exception that escapes fails the test.
    EXPECT_EXIT(
        {
            limitAddressSpaceGrowth(64u << 20);
            LoadedSaveGame loaded;
            std::string error;
            const bool read = saves.readSave(path, loaded, error);
            std::_Exit(!read && error == "Save decompression failed" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The temporary files of a save are created afresh: whatever an earlier run
// or someone else left at their names (a second name of another file, a link)
// is never written through.
TEST_F(SaveSlotsTest, TemporaryFilesAreCreatedAfreshNeverWrittenThrough)
{
    SaveSlotMetadata meta;
    std::string error;
    ASSERT_TRUE(saves.saveSlot(1, &m_scene, "First", 1.0, meta, error));
    const std::string first = readFile(saves.slotPath(1).string());

    const std::string victim = m_folder / "victim.txt";
    const std::string linked = m_folder / "linked.txt";
    writeFile(victim, "keep me");
    writeFile(linked, "keep me too");
    fs::path temporary = saves.slotPath(1);
    temporary += ".tmp";
    fs::path backupTemporary = saves.backupPath(1);
    backupTemporary += ".tmp";
    // Opening either name for plain overwriting would change victim.txt through the hard link or
    // linked.txt through the symbolic one. Both names are occupied because this second save writes
    // two files, the new slot and the backup of the first.
    fs::create_hard_link(victim, temporary);
    fs::create_symlink(linked, backupTemporary);

    ASSERT_TRUE(saves.saveSlot(1, &m_scene, "Second", 2.0, meta, error)) << error;
    EXPECT_EQ(readFile(victim), "keep me");
    EXPECT_EQ(readFile(linked), "keep me too");
    EXPECT_EQ(readFile(saves.backupPath(1).string()), first);
    LoadedSaveGame loaded;
    ASSERT_TRUE(saves.readSave(saves.slotPath(1), loaded, error)) << error;
    EXPECT_EQ(loaded.metadata.location, "Second");
    // symlink_status looks at the name itself. A plain exists would follow a link left behind and
    // report on its target instead.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(backupTemporary)));
    // The mode must be exactly 0600: the owner reads and writes, and group and others get nothing.
    EXPECT_EQ((fs::status(saves.slotPath(1)).permissions() & fs::perms::all),
        fs::perms::owner_read | fs::perms::owner_write);
}

// A temporary that cannot be made is refused with its path and the system's reason; the slot is untouched.
TEST_F(SaveSlotsTest, AnUnopenableTemporaryNamesItsPathAndReason)
{
    SaveSlotMetadata meta;
    std::string error;
    ASSERT_TRUE(saves.saveSlot(0, &m_scene, "First", 1.0, meta, error)) << error;
    const std::string first = readFile(saves.slotPath(0).string());
    fs::path temporary = saves.slotPath(0);
    temporary += ".tmp";
    // A folder in the way stands for a folder the player cannot write: the create fails either way.
    fs::create_directories(temporary / "held");
    // The entry inside the folder keeps it from being cleared by a plain delete, which works only
    // on an empty folder. File exists is the system's text for EEXIST, the answer of an exclusive
    // create whose name is taken.
    EXPECT_FALSE(saves.saveSlot(0, &m_scene, "Second", 2.0, meta, error));
    EXPECT_EQ(error, "Cannot open temporary save file " + temporary.string() + ": File exists");
    EXPECT_EQ(readFile(saves.slotPath(0).string()), first);
}

// Each later failure of a save names the path it stopped at and the system's reason, and the slot keeps
// its file. The process runs as root here, so folders in the way stand for folders it may not write, and a
// file-size limit for a full disk.
TEST_F(SaveSlotsTest, AFailedSaveNamesThePathAndTheSystemsReason)
{
    SaveSlotMetadata meta;
    std::string error;
    ASSERT_TRUE(saves.saveSlot(0, &m_scene, "First", 1.0, meta, error)) << error;
    const std::string first = readFile(saves.slotPath(0).string());
    fs::path temporary = saves.slotPath(0);
    temporary += ".tmp";

    // The slot file itself a folder: the rename over it is refused.
    {
        // The file has to go before a folder can take its name. Renaming a file over a folder
        // fails with EISDIR, and by then the temporary file has been written, so the failed save
        // must also delete it.
        fs::remove(saves.slotPath(0));
        fs::create_directories(saves.slotPath(0) / "held");
        EXPECT_FALSE(saves.saveSlot(0, &m_scene, "Second", 2.0, meta, error));
        EXPECT_EQ(error, "Cannot commit save file " + saves.slotPath(0).string() + ": Is a directory");
        EXPECT_FALSE(fs::exists(temporary));
        fs::remove_all(saves.slotPath(0));
        // Puts the first save back, because the next step compares the slot with these bytes.
        writeFile(saves.slotPath(0).string(), first);
    }
    // The disk fills once the temporary file is open.
    {
        struct rlimit old {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit small = old;
        // With 64 bytes there is room for the 36-byte header but not for the whole file, so the
        // write fails after the open has succeeded. Only the soft limit is lowered, which allows
        // it to be raised again up to the hard one.
        small.rlim_cur = 64;
        // Writing past the limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored, the write fails with EFBIG instead, and that is the reason expected in
        // the message.
        void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool saved = saves.saveSlot(0, &m_scene, "Second", 2.0, meta, error);
        // The limit and the signal handling are restored before any check runs, so a failure
        // report that goes to a file is not itself cut off at 64 bytes.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        EXPECT_FALSE(saved);
        EXPECT_EQ(error, "Failed while writing save file " + temporary.string() + ": File too large");
        EXPECT_FALSE(fs::exists(temporary));
        EXPECT_EQ(readFile(saves.slotPath(0).string()), first);
    }
    // The save folder's place taken by a file.
    {
        const fs::path blocked = m_folder.path() / "Blocked";
        writeFile(blocked.string(), "not a folder");
        // The first folder is the file itself and the second would lie below it. Both fail with
        // the same reason, and the message names the complete folder that was asked for.
        for (const fs::path& directory : {blocked, blocked / "Saves"}) {
            SCOPED_TRACE(directory.string());
            ScopedEnv env("SOLVARIN_SAVE_DIRECTORY", directory.c_str());
            EXPECT_FALSE(saves.saveSlot(0, &m_scene, "Second", 2.0, meta, error));
            EXPECT_EQ(error, "Cannot create save directory " + directory.string() + ": Not a directory");
        }
        EXPECT_EQ(readFile(blocked.string()), "not a folder");
    }
}

// Slots are indices 0 to 2: slot 2 is the last one, 3 the first refused, in
// every operation and in a file's own metadata.
TEST_F(SaveSlotsTest, SlotTwoIsTheLastAndThreeIsRefused)
{
    SaveSlotMetadata meta;
    std::string error;
    ASSERT_TRUE(saves.saveSlot(2, &m_scene, "Last", 1.0, meta, error)) << error;
    EXPECT_EQ(meta.slot, 2);
    EXPECT_EQ(saves.getSlotMetadata(2).location, "Last");
    EXPECT_FALSE(saves.saveSlot(3, &m_scene, "Beyond", 1.0, meta, error));
    EXPECT_EQ(error, "Invalid save slot or scene");
    // meta still held the result of the good save to slot 2, so the refused save has to reset it.
    EXPECT_FALSE(meta.valid);
    EXPECT_FALSE(fs::exists(saves.slotPath(3)));

    // A readable file where a fourth slot would live is never taken for one.
    writeFile(saves.slotPath(3).string(), slotFile(metadataText(2, int64_t(1) << 40), payloadOf("{}", "{}")));
    // The file planted for index 3 is well formed, carries the accepted slot number 2 and a time
    // of 2^40 seconds, far later than the real save. latestSlot would choose it if it looked at a
    // fourth file. An index out of range is answered with slot -1, not with the index asked for.
    for (int index : {-1, 3}) {
        SCOPED_TRACE(index);
        const SaveSlotMetadata outside = saves.getSlotMetadata(index);
        EXPECT_FALSE(outside.valid);
        EXPECT_EQ(outside.slot, -1);
        EXPECT_EQ(outside.location, "");
    }
    EXPECT_EQ(saves.latestSlot(), 2);

    // The metadata's own slot number follows the same range.
    const std::pair<int, const char*> cases[]
        = {{-1, "Unsupported save metadata"}, {0, ""}, {2, ""}, {3, "Unsupported save metadata"}};
    for (const auto& [slot, expected] : cases) {
        SCOPED_TRACE(slot);
        const std::string path = m_folder / "case.qrsave";
        writeFile(path, slotFile(metadataText(slot, 1), payloadOf("{}", "{\"entities\":[]}")));
        LoadedSaveGame loaded;
        // An empty expected text marks the slots that are accepted. Clearing the error keeps the
        // message of the previous case out of the comparison.
        error.clear();
        EXPECT_EQ(saves.readSave(path, loaded, error), *expected == '\0');
        EXPECT_EQ(error, expected);
    }
}

TEST_F(SaveSlotsTest, QuestStateTravelsByteForByteAndAnUnreadableOneStopsTheLoad)
{
    auto& quests = QuestSystem::getInstance();
    ASSERT_NO_FATAL_FAILURE(startQuest());
    const std::string state = quests.serializeState();

    SaveSlotMetadata meta;
    std::string error;
    ASSERT_TRUE(saves.saveSlot(2, &m_scene, "Dock", 1.0, meta, error)) << error;
    // The restart lies between saving and restoring, so that the comparison at the end does not
    // rest on progress simply left in memory.
    quests.restartRuntime();
    LoadedSaveGame loaded;
    ASSERT_TRUE(saves.readSave(saves.slotPath(2), loaded, error)) << error;
    EXPECT_EQ(loaded.questState, state);
    ASSERT_TRUE(saves.restoreQuests(loaded, error)) << error;
    EXPECT_EQ(quests.serializeState(), state);

    // An array is valid JSON but no quest state. The refusal must leave the state restored just
    // before as it is, with nothing half applied.
    loaded.questState = "[]";
    EXPECT_FALSE(saves.restoreQuests(loaded, error));
    EXPECT_EQ(error, "Save holds unreadable quest state");
    EXPECT_EQ(quests.serializeState(), state);
    // The quest system is shared by the whole process and would carry this quest into later tests.
    quests.reset();
}

// The quest state has to change last. A load that fails at an earlier step then leaves the running
// game as it was, with the same quest progress and no additional scene.
TEST_F(SaveSlotsTest, APendingLoadRestoresQuestsOnlyAfterTheScene)
{
    auto& quests = QuestSystem::getInstance();
    auto& manager = SceneManager::getInstance();
    ASSERT_NO_FATAL_FAILURE(startQuest());
    const std::string saved = quests.serializeState();
    const std::string base = (m_folder.path() / "Base.sscene").string();
    ASSERT_TRUE(SceneSerializer::SaveScene(&m_scene, base));
    SaveSlotMetadata meta;
    std::string error;
    ASSERT_TRUE(saves.saveSlot(0, &m_scene, "Dock", 1.0, meta, error)) << error;
    LoadedSaveGame good;
    ASSERT_TRUE(saves.readSave(saves.slotPath(0), good, error)) << error;
    ::testing::internal::CaptureStdout();
    // The third event completes the objective, 2 + 1 = 3, so the running state now differs from
    // the saved one. Without that difference a quest restore that came too early would go
    // unnoticed.
    quests.emit("e", "Crate", 1);
    ::testing::internal::GetCapturedStdout();
    const std::string later = quests.serializeState();
    ASSERT_NE(later, saved);

    struct Case {
        const char* name;
        int slot;
        std::string file; // written to slot 1; empty: none
        std::string basePath;
        std::string error;
    };
    const std::string metadata = metadataText(1, 100);
    // A base scene whose record the reader raises on: named with the reader's reason.
    const std::string raising = (m_folder.path() / "Raising.sscene").string();
    writeFile(raising,
        R"({"entities": [{"uuid": "1", "name": "Body", "components": {"PhysicsCollider": {"surfaceId": true}}}]})");
    // Each row breaks one thing and keeps the rest good, so its message can be put down to that
    // one step. The good scene snapshot and quest text come from the save read back above.
    const Case cases[] = {
        {"slot past the last", 3, "", base, "Invalid save slot"},
        {"no slot and no backup", 1, "", base, "Save file not found"},
        {"unreadable quest text", 1, slotFile(metadata, payloadOf("[]", good.sceneSnapshot)), base,
            "Save holds unreadable quest state"},
        // The quest text is good: the scene failing first keeps it from being restored.
        {"unreadable scene snapshot", 1, slotFile(metadata, payloadOf(good.questState, "{")), base,
            "Save holds an unreadable scene snapshot"},
        {"base scene missing", 1, slotFile(metadata, payloadOf(good.questState, good.sceneSnapshot)),
            (m_folder.path() / "Missing.sscene").string(), "Base scene could not be loaded"},
        {"base scene raises", 1, slotFile(metadata, payloadOf(good.questState, good.sceneSnapshot)), raising,
            "Base scene could not be loaded: " + raising + ": type must be number, but is boolean"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share slot 1. Removing the file first lets a row without file contents find
        // the slot really empty.
        fs::remove(saves.slotPath(1));
        if (!c.file.empty())
            writeFile(saves.slotPath(1).string(), c.file);
        const size_t scenes = manager.getScenes().size();
        LoadedSaveGame save;
        testing::internal::CaptureStderr();
        EXPECT_EQ(saves.loadSlot(c.slot, c.basePath, save, error), nullptr);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(error, c.error);
        // A scene created for a load that then fails must be destroyed again, or each failed
        // attempt would leave one in the manager.
        EXPECT_EQ(manager.getScenes().size(), scenes);
        EXPECT_EQ(quests.serializeState(), later);
    }

    // A damaged slot falls back to its backup, which restores the saved quests byte for byte.
    fs::copy_file(saves.slotPath(0), saves.backupPath(0), fs::copy_options::overwrite_existing);
    // The backup was copied from the good slot file just before, so cutting the slot down to its
    // signature leaves the backup as the only source.
    writeFile(saves.slotPath(0).string(), "QRSAVE1");
    LoadedSaveGame save;
    Scene* loaded = saves.loadSlot(0, base, save, error);
    ASSERT_NE(loaded, nullptr) << error;
    EXPECT_TRUE(save.metadata.fromBackup);
    EXPECT_EQ(loaded->getName(), "Harbour");
    // The loaded scene is handed back inactive. Activating it is left to the caller, and here the
    // test destroys it instead.
    EXPECT_FALSE(loaded->isActive());
    EXPECT_NE(loaded->findEntityByName("Crate"), nullptr);
    EXPECT_EQ(quests.serializeState(), saved);
    manager.destroyScene(loaded);
    quests.reset();
}

// The runtime UI's restart loads the startup scene into a new one: a record the reader raises on leaves no
// scene behind and one line with the file and the reason.
TEST_F(SaveSlotsTest, ARestartWhoseSceneRaisesSaysWhichAndWhy)
{
    auto& manager = SceneManager::getInstance();
    const std::string raising = (m_folder.path() / "Raising.sscene").string();
    writeFile(raising,
        R"({"entities": [{"uuid": "1", "name": "Lamp", "components": {"Light": {"intensity": "bright"}}}]})");
    const size_t scenes = manager.getScenes().size();
    // The optional lets the capture end before the checks run, while its text is kept in errors.
    std::optional<LogCapture> capture(std::in_place);
    EXPECT_EQ(saveGameSlotsForUI().loadScene(raising, "New Game"), nullptr);
    const std::string errors = capture->errors();
    capture.reset();
    EXPECT_EQ(errors,
        "[SaveGame] New game scene could not be loaded: " + raising + ": type must be number, but is string\n");
    EXPECT_EQ(manager.getScenes().size(), scenes);
    EXPECT_EQ(manager.getSceneByName("New Game"), nullptr);
}

// Each save continues into the scene it was made in, not the startup scene; a save naming none keeps the startup
// rule, and one whose scene is gone is refused by name with the slot files untouched.
TEST_F(SaveSlotsTest, ASaveContinuesInTheSceneItWasMadeIn)
{
    auto& manager = SceneManager::getInstance();
    auto project = ProjectManager::getInstance().createProject((m_folder.path() / "Game").string(), "Game");
    ASSERT_TRUE(project);
    const fs::path root = project->rootPath;
    const std::string startup = (root / "Scenes" / "Main.sscene").string();
    const std::string frontPath = (root / "Scenes" / "FrontEnd.sscene").string();
    // Each scene has an entity the other lacks, Banner here and Crate in the fixture's, so finding
    // it tells which scene file a load was built from.
    Scene front {"Front"};
    front.createEntity("Banner")->addComponent<Health>();
    ASSERT_TRUE(SceneSerializer::SaveScene(&m_scene, startup));
    ASSERT_TRUE(SceneSerializer::SaveScene(&front, frontPath));
    // The scene's file path is what a save turns into a scenePath relative to the project root.
    m_scene.setFilePath(startup);
    front.setFilePath(frontPath);

    struct Case {
        int slot;
        Scene* scene;
        const char* scenePath;
        const char* entity;
    };
    const Case cases[] = {{0, &front, "Scenes/FrontEnd.sscene", "Banner"}, {1, &m_scene, "Scenes/Main.sscene", "Crate"}};
    std::string error;
    for (const Case& c : cases) {
        SaveSlotMetadata written;
        ASSERT_TRUE(saves.saveSlot(c.slot, c.scene, "Dock", 1.0, written, error)) << error;
    }
    const RuntimeUISystem::SaveSlots slots = saveGameSlotsForUI();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenePath);
        EXPECT_EQ(saves.getSlotMetadata(c.slot).scenePath, c.scenePath);
        // Both loads are given the startup scene. Slot 0 has to prefer the scene named in its
        // metadata, while for slot 1 the two are the same file.
        const RuntimeUISystem::SaveSlotLoad loaded = slots.load(c.slot, startup);
        ASSERT_NE(loaded.scene, nullptr) << loaded.error;
        EXPECT_NE(loaded.scene->findEntityByName(c.entity), nullptr);
        // What a save of the continued game names again.
        EXPECT_EQ(fs::path(loaded.scene->getFilePath()), root / c.scenePath);
        manager.destroyScene(loaded.scene);
    }

    // Rebuilt from the startup scene, the front end's readable snapshot matches nothing there.
    LoadedSaveGame frontSave;
    ASSERT_TRUE(saves.readSlot(0, frontSave, error)) << error;
    // The wrong base scene is passed on purpose. The snapshot knows only Banner and the startup
    // scene only Crate, so the restore must refuse instead of returning a scene without the saved
    // state.
    EXPECT_EQ(saves.restoreSlot(frontSave, startup, error), nullptr);
    EXPECT_EQ(error, "Save's scene snapshot does not match scene " + startup);

    LoadedSaveGame older = frontSave;
    // An empty scenePath stands for a save that names no scene. The startup scene is then used,
    // and one line on standard output says so.
    older.metadata.scenePath.clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(saves.baseScenePath(older, startup, error), startup);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "[SaveGame] Save names no scene file; continuing in the startup scene " + startup + "\n");

    fs::remove(frontPath);
    // Slot bytes and scene count are taken before the load, to show that a refused load changes
    // neither.
    const std::string slotBytes = readFile(saves.slotPath(0).string());
    const size_t scenes = manager.getScenes().size();
    testing::internal::CaptureStdout();
    const RuntimeUISystem::SaveSlotLoad gone = slots.load(0, startup);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(gone.scene, nullptr);
    // noBaseScene without readFailed tells a save that reads well but has lost its scene from one
    // whose file is damaged.
    EXPECT_TRUE(gone.noBaseScene);
    EXPECT_FALSE(gone.readFailed);
    EXPECT_EQ(gone.error, "Saved scene Scenes/FrontEnd.sscene is gone");
    EXPECT_EQ(manager.getScenes().size(), scenes);
    EXPECT_EQ(readFile(saves.slotPath(0).string()), slotBytes);
    // Slot 0 was saved only once, so it had no backup, and the failed load must not make one.
    EXPECT_FALSE(fs::exists(saves.backupPath(0)));
    ProjectManager::getInstance().closeProject();
    // With no project open, a save that names its scene continues in the startup scene without the line.
    testing::internal::CaptureStdout();
    EXPECT_EQ(saves.baseScenePath(frontSave, startup, error), startup);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // The field is outside input: a path that could leave the project makes the metadata unreadable.
    for (const char* path : {"../Main.sscene", "/tmp/Main.sscene", "Scenes/./Main.sscene", "Scenes/Main.txt"}) {
        SCOPED_TRACE(path);
        // The four paths climb out of the project, start at the file system root, contain a dot
        // component, or end in another extension. The rest of the metadata is good, so the refusal
        // comes from the path alone.
        json metadata = json::parse(metadataText(2, 100));
        metadata["scenePath"] = path;
        writeFile(saves.slotPath(2).string(), slotFile(metadata.dump(), payloadOf("{}", "{}")));
        LoadedSaveGame save;
        EXPECT_FALSE(saves.readSave(saves.slotPath(2), save, error));
        EXPECT_EQ(error, "Invalid save metadata");
    }
}

} // namespace

namespace {

// A slot with a file that does not read is damaged, not empty: the file that is there and why, so the load
// list can show it. One that reads from its backup, or has no file at all, is neither.
TEST_F(SaveSlotsTest, ASlotWhoseFilesDoNotReadNamesTheFileAndWhy)
{
    SaveSlotMetadata meta;
    std::string error;
    ASSERT_TRUE(saves.saveSlot(0, &m_scene, "Pier", 1.0, meta, error)) << error;
    const std::string good = readFile(saves.slotPath(0).string());
    struct Case {
        const char* name;
        // No value means that the file is not created, while an empty string creates an empty
        // file. The slot readers answer differently to the two.
        std::optional<std::string> slot, backup;
        bool valid;
        fs::path damagedFile;
        const char* damage;
        std::string readError;
    };
    const fs::path slot = saves.slotPath(0), backup = saves.backupPath(0);
    // A load names the file whose reason it gives, as the list's line does.
    const std::string slotRead = "Cannot read " + slot.string() + ": ";
    const std::string backupRead = "Cannot read " + backup.string() + ": ";
    // The first 20 bytes end inside the 36-byte header, which gives the signature message. The
    // first 40 hold the header and 4 bytes of metadata, so the signature passes and the lengths do
    // not fit.
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() - 1), std::nullopt, false, slot,
            "Unsupported or damaged save file", slotRead + "Unsupported or damaged save file"},
        {"short", good.substr(0, 20), std::nullopt, false, slot, "Invalid save signature",
            slotRead + "Invalid save signature"},
        {"empty", std::string(), std::nullopt, false, slot, "Save file is empty", slotRead + "Save file is empty"},
        // Reading the slot whole, the backup's reason wins once there is a backup.
        {"both damaged", good.substr(0, 20), good.substr(0, 40), false, slot, "Invalid save signature",
            backupRead + "Unsupported or damaged save file"},
        {"only a damaged backup", std::nullopt, good.substr(0, 40), false, backup,
            "Unsupported or damaged save file", backupRead + "Unsupported or damaged save file"},
        {"the backup reads", good.substr(0, 20), good, true, {}, "", ""},
        {"no file", std::nullopt, std::nullopt, false, {}, "", "Save file not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(slot);
        fs::remove(backup);
        if (c.slot)
            writeFile(slot.string(), *c.slot);
        if (c.backup)
            writeFile(backup.string(), *c.backup);
        const SaveSlotMetadata read = saves.getSlotMetadata(0);
        EXPECT_EQ(read.valid, c.valid);
        EXPECT_EQ(read.damagedFile, c.damagedFile);
        EXPECT_EQ(read.damage, c.damage);
        // Slots 1 and 2 have no files in this test, so latestSlot has a value exactly when slot 0
        // or its backup reads.
        EXPECT_EQ(saves.latestSlot().has_value(), c.valid);
        LoadedSaveGame whole;
        EXPECT_EQ(saves.readSlot(0, whole, error), c.valid);
        EXPECT_EQ(error, c.readError);
    }
}

// A save continues only into a scene of the project: one made while the open scene's file lies elsewhere,
// beside the project or in a folder whose name merely begins with the project's, names no scene.
TEST_F(SaveSlotsTest, ASaveOfASceneOutsideTheProjectNamesNoScene)
{
    auto project = ProjectManager::getInstance().createProject((m_folder.path() / "Game").string(), "Game");
    ASSERT_TRUE(project);
    const fs::path root = project->rootPath;
    const fs::path inside = root / "Scenes" / "Main.sscene";
    struct Case {
        fs::path file;
        const char* scenePath;
    };
    // Adding Other to the root gives GameOther beside Game, which a plain text prefix check would
    // take for a folder of the project. The last path begins with the root as well, but its two
    // parent steps lead from Scenes to the folder above the project.
    const Case cases[] = {{inside, "Scenes/Main.sscene"},
        {m_folder.path() / "Elsewhere" / "Main.sscene", ""},
        {fs::path(root.string() + "Other") / "Scenes" / "Main.sscene", ""},
        {root / "Scenes" / ".." / ".." / "Main.sscene", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        fs::create_directories(c.file.parent_path());
        ASSERT_TRUE(SceneSerializer::SaveScene(&m_scene, c.file.string()));
        m_scene.setFilePath(c.file.string());
        SaveSlotMetadata written;
        std::string error;
        // A scene outside the project is no error: the save succeeds and only its scenePath stays
        // empty. The same value must then come from the save itself, the metadata reader and the
        // full read.
        ASSERT_TRUE(saves.saveSlot(1, &m_scene, "Dock", 1.0, written, error)) << error;
        EXPECT_EQ(written.scenePath, c.scenePath);
        EXPECT_EQ(saves.getSlotMetadata(1).scenePath, c.scenePath);
        LoadedSaveGame read;
        ASSERT_TRUE(saves.readSlot(1, read, error)) << error;
        EXPECT_EQ(read.metadata.scenePath, c.scenePath);
    }
    ProjectManager::getInstance().closeProject();
}

// A cooked build keeps its scenes in the content pak only: a save made there continues there.
TEST_F(SaveSlotsTest, ACookedBuildContinuesInTheSceneItsPakHolds)
{
    // Starts from a cleared archive state, so that no pak opened earlier can answer for this
    // project.
    PakArchive::reset();
    auto project
        = ProjectManager::getInstance().createProject((m_folder.path() / "GameData").string(), "Game");
    ASSERT_TRUE(project);
    const fs::path root = project->rootPath;
    const std::vector<uint8_t> cooked = SceneSerializer::SerializeCookedRuntimeSceneBinary(&m_scene, false);
    ASSERT_FALSE(cooked.empty());
    const Bytes pak
        = PakBuilder().add("Scenes/Main.scscene", std::string(cooked.begin(), cooked.end())).build();
    writeFile((root / "Content.spak").string(), std::string(pak.begin(), pak.end()));
    PakArchive::reset(); // the project's opening found no pak yet
    const fs::path scenePath = root / "Scenes" / "Main.scscene";
    // With no such file on disk, the load below can find the scene only in the pak.
    ASSERT_FALSE(fs::exists(scenePath));
    m_scene.setFilePath(scenePath.string());
    SaveSlotMetadata written;
    std::string error;
    ASSERT_TRUE(saves.saveSlot(0, &m_scene, "Dock", 1.0, written, error)) << error;
    EXPECT_EQ(written.scenePath, "Scenes/Main.scscene");

    // This test never writes Other.sscene, the startup scene passed here, so a successful load
    // cannot have come from falling back to it.
    const RuntimeUISystem::SaveSlotLoad loaded
        = saveGameSlotsForUI().load(0, (root / "Scenes/Other.sscene").string());
    ASSERT_NE(loaded.scene, nullptr) << loaded.error;
    EXPECT_FALSE(loaded.noBaseScene);
    EXPECT_NE(loaded.scene->findEntityByName("Crate"), nullptr);
    EXPECT_EQ(fs::path(loaded.scene->getFilePath()), scenePath);
    SceneManager::getInstance().destroyScene(loaded.scene);

    // A name the pak does not hold is still gone.
    const Bytes other
        = PakBuilder().add("Scenes/Else.scscene", std::string(cooked.begin(), cooked.end())).build();
    // The new pak holds the same scene bytes under another name, so only the lookup by name can
    // fail. The reset makes the archive look at the replaced file instead of keeping what it read
    // from the old one.
    writeFile((root / "Content.spak").string(), std::string(other.begin(), other.end()));
    PakArchive::reset();
    const RuntimeUISystem::SaveSlotLoad gone
        = saveGameSlotsForUI().load(0, (root / "Scenes/Other.sscene").string());
    EXPECT_TRUE(gone.noBaseScene);
    EXPECT_EQ(gone.error, "Saved scene Scenes/Main.scscene is gone");
    ProjectManager::getInstance().closeProject();
    // Drops the pak of this project's temporary folder, so that later tests do not find its
    // contents.
    PakArchive::reset();
}

} // namespace
