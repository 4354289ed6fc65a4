/*
 * Checks volume import on real files in a TempFolder, both through importVolume and through its
 * helpers for naming, folder reservation, cooker lookup and limits. A .vdb request goes from the
 * path check to a reserved folder under Assets/Volumes and then to an external cooker program,
 * while a .svol request copies its manifest and frames. Several tests put a shell script in the
 * cooker's place through SOLVARIN_VOLUME_COOKER, to see its arguments, its log, its death or its
 * cancellation. The failure tests share one rule: an error text comes back and no import folder
 * stays behind. The scripts, signals and symbolic links need a POSIX system.
 */
#include "Assets/Volumes/VolumeImporter.h"

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "VolumeTestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>
#include <string>

namespace fs = std::filesystem;
using Solvarin::VolumeImporter;
using Solvarin::VolumeImportRequest;
using Solvarin::VolumeImportResult;

TEST(VolumeImporterTest, RequestDefaultsMatchTheEditorImport)
{
    const VolumeImportRequest request;
    EXPECT_EQ(request.density, "density");
    EXPECT_EQ(request.flame, "flames");
    EXPECT_EQ(request.temperature, "temperature");
    EXPECT_EQ(request.upAxis, "Z");
    EXPECT_EQ(request.stride, 1);
    EXPECT_FLOAT_EQ(request.fps, 30.0f);
    EXPECT_FLOAT_EQ(request.unitScale, 0.01f);
    EXPECT_FLOAT_EQ(request.threshold, 0.0001f);
    EXPECT_TRUE(request.sequence);
    // The flag is a shared pointer, so this checks that a default request holds none.
    EXPECT_FALSE(request.cancelFlag);
}

TEST(VolumeImporterTest, NameComesFromRequestOrSourceStem)
{
    struct Case {
        const char* name;
        const char* source;
        const char* expected;
    };
    // A non-empty name wins over the source's stem. Characters other than letters, digits, hyphen
    // and underscore are replaced one for one and never merged, so "!!!" stays three underscores.
    // The replacement goes by byte: the accented letter is two bytes in UTF-8 and gives "caf__". A
    // path ending in a slash has an empty stem and falls back to "Volume".
    const Case cases[] = {
        {"", "/data/Fire Ball!.vdb", "Fire_Ball_"},
        {"Smoke-01_a", "/data/other.vdb", "Smoke-01_a"},
        {"a.b/c", "/data/other.vdb", "a_b_c"},
        {"!!!", "/data/other.vdb", "___"},
        {"", "/data/frames/", "Volume"},
        {"", "/data/caf\xc3\xa9.vdb", "caf__"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        VolumeImportRequest request;
        request.name = c.name;
        request.sourcePath = c.source;
        EXPECT_EQ(VolumeImporter::importName(request), c.expected);
    }
}

TEST(VolumeImporterTest, ReservationTakesTheFirstFreeSuffix)
{
    TempFolder dir;
    const std::string volumes = dir / "Volumes";
    fs::create_directories(volumes);
    std::string error;
    // The call creates the folder it returns, which is why asking again for the same name yields a
    // suffix. The name already ends in an underscore, so the suffix "_1" makes a double one.
    EXPECT_EQ(
        VolumeImporter::reserveImportDirectory(volumes, "Fire_Ball_", error), dir / "Volumes/Fire_Ball_");
    EXPECT_EQ(
        VolumeImporter::reserveImportDirectory(volumes, "Fire_Ball_", error), dir / "Volumes/Fire_Ball__1");
    // A file of that name is taken as well.
    writeFile(dir / "Volumes/Smoke", "");
    EXPECT_EQ(VolumeImporter::reserveImportDirectory(volumes, "Smoke", error), dir / "Volumes/Smoke_1");
    EXPECT_TRUE(error.empty());

    fs::create_directories(dir / "Full");
    fs::create_directories(dir / "Full/X");
    // With X and X_1 to X_9999 all present, the search has no candidate left and must give up with
    // an empty path instead of counting on.
    for (int n = 1; n <= 9999; ++n)
        fs::create_directory(dir / ("Full/X_" + std::to_string(n)));
    EXPECT_EQ(VolumeImporter::reserveImportDirectory(dir / "Full", "X", error), "");
    EXPECT_EQ(error, "Cannot reserve a volume import directory");

    // The text from the full folder would otherwise still be here and make the last check pass by
    // itself.
    error.clear();
    // The parent folder has to exist beforehand: reservation does not create it, and reports an
    // error instead.
    EXPECT_EQ(VolumeImporter::reserveImportDirectory(dir / "Missing", "X", error), "");
    EXPECT_FALSE(error.empty());
}

TEST(VolumeImporterTest, FailedImportLeavesNoImportFolder)
{
    TempFolder dir;
    writeFile(dir / "fire.vdb", "vdb");
    writeFile(dir / "smoke.svol", "{}");
    const std::string select = "Select a VDB file/sequence and a project Assets directory";
    // This text is what a missing cooker would give. It serves at the end to show that the blocked
    // folder failed for a different reason.
    const std::string unavailable
        = "Volume importer is unavailable. Run scripts/bootstrap_openvdb.py and rebuild the editor.";

    struct Case {
        std::string source;
        std::string assets;
        std::string error;
        // Tells the two stages of failure apart. A request refused by the path check has touched
        // nothing, while a later failure has already made "Volumes" and must leave it empty.
        bool volumesFolderMade;
    };
    // The order matters because the cases share one Assets folder: once a case has made "Volumes"
    // it stays, so the cases expecting none come first. The / of TempFolder binds tighter than +
    // and gives a string, so the messages join without brackets.
    const Case cases[] = {
        {dir / "fire.vdb", "", select, false},
        {dir / "missing.vdb", dir / "Assets", select, false},
        {"", dir / "Assets", select, false},
        // The built cooker refuses a file that is no VDB file, in one line naming it.
        {dir / "fire.vdb", dir / "Assets",
            "the volume file could not be read: " + dir / "fire.vdb" + ": the file ends inside the header", true},
        {dir / "smoke.svol", dir / "Assets", "Unsupported volume manifest", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " in " + c.assets);
        VolumeImportRequest request;
        request.sourcePath = c.source;
        request.assetsDirectory = c.assets;
        const VolumeImportResult result = VolumeImporter::importVolume(request);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.manifest, "");
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(fs::exists(dir / "Assets/Volumes"), c.volumesFolderMade);
        // is_empty throws on a path that does not exist, so it is asked only where the folder is
        // expected.
        if (c.volumesFolderMade) {
            EXPECT_TRUE(fs::is_empty(dir / "Assets/Volumes"));
        }
    }

    // A file where the "Volumes" folder belongs fails with the platform's message.
    writeFile(dir / "Blocked/Volumes", "");
    // Both paths are valid here, so the request passes the first check and fails when "Volumes"
    // has to be a folder.
    VolumeImportRequest request;
    request.sourcePath = dir / "fire.vdb";
    request.assetsDirectory = dir / "Blocked";
    const VolumeImportResult result = VolumeImporter::importVolume(request);
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.error.empty());
    EXPECT_NE(result.error, unavailable);
}

namespace {

// A stand-in cooker: a shell script, made executable.
std::string volumeFakeCooker(const TempFolder& dir, const std::string& name, const std::string& body)
{
    const std::string path = dir / name;
    // The first line lets the system start the script directly, as it would a compiled cooker.
    writeFile(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

} // namespace

TEST(VolumeImporterTest, FindsTheCookerFromTheVariableOrBesideThePrograms)
{
    TempFolder dir;
    writeFile(dir / "app/Resources/VolumeTools/bin/SolvarinVolumeCooker", "");
    // The search steps out of the program's own folder: from app/bin/Program it looks in
    // app/Resources, next to bin. The empty file is accepted, so presence decides and not content.
    EXPECT_EQ(VolumeImporter::findCookerBeside(dir / "app/bin/Program"),
        dir / "app/Resources/VolumeTools/bin/SolvarinVolumeCooker");
    EXPECT_EQ(VolumeImporter::findCookerBeside(dir / "other/bin/Program"), "");
    {
        // The block ends this setting before the next one is made, so two ScopedEnv objects never
        // hold the same variable at once.
        ScopedEnv variable("SOLVARIN_VOLUME_COOKER", (dir / "app/Resources/VolumeTools/bin/SolvarinVolumeCooker").c_str());
        EXPECT_EQ(VolumeImporter::findCooker(), dir / "app/Resources/VolumeTools/bin/SolvarinVolumeCooker");
    }
    // A variable naming nothing falls back to the programs' own Resources folder (the build's cooker).
    ScopedEnv missing("SOLVARIN_VOLUME_COOKER", (dir / "nothing").c_str());
    // Paths are compared as text, so the expected one is normalised first; a leftover "." or ".."
    // would make equal places differ.
    EXPECT_EQ(VolumeImporter::findCooker(),
        (fs::path(SOLVARIN_BINARY_DIR) / "Resources/VolumeTools/bin/SolvarinVolumeCooker").lexically_normal().string());
    // Never a program planted in the working folder.
    const fs::path before = fs::current_path();
    writeFile(dir / "ThirdParty/OpenVDBRuntime/bin/SolvarinVolumeCooker", "");
    // The variable still names nothing at this point, so the search runs through its fallbacks
    // while the planted program lies below the working folder.
    fs::current_path(dir.path());
    // The working folder belongs to the whole process. EXPECT carries on after a mismatch, so the
    // line that restores it is still reached; ASSERT would leave the test before that.
    EXPECT_NE(VolumeImporter::findCooker(), dir / "ThirdParty/OpenVDBRuntime/bin/SolvarinVolumeCooker");
    fs::current_path(before);
}

TEST(VolumeImporterTest, CookerGetsEveryOptionInOrder)
{
    TempFolder dir;
    writeFile(dir / "fire.vdb", "");
    // The script writes one argument per line to the file named by VOLUME_TEST_ARGS, then fails
    // without logging a word. That makes the order and the exact text of the command line visible.
    const std::string cooker = volumeFakeCooker(dir, "cooker", "printf '%s\\n' \"$@\" > \"$VOLUME_TEST_ARGS\"\nexit 1\n");
    ScopedEnv variable("SOLVARIN_VOLUME_COOKER", cooker.c_str());
    ScopedEnv args("VOLUME_TEST_ARGS", (dir / "args.txt").c_str());
    // Both rounds expect the output folder "fire". That works because the first failed import
    // removes it; a leftover would push the second round to "fire_1" and change the --output line.
    for (const bool sequence : {true, false}) {
        SCOPED_TRACE(sequence);
        VolumeImportRequest request;
        request.sourcePath = dir / "fire.vdb";
        request.assetsDirectory = dir / "Assets";
        request.resolution = 64;
        request.first = 2;
        request.count = 3;
        request.stride = 4;
        request.fps = 24.0f;
        request.sequence = sequence;
        const VolumeImportResult result = VolumeImporter::importVolume(request);
        EXPECT_FALSE(result.success);
        // An empty log leaves nothing to quote, so the general message is used.
        EXPECT_EQ(result.error, "OpenVDB import failed");
        // Floats are passed with six decimals, so 24 becomes 24.000000 and the default threshold
        // 0.000100. The memory limit is not part of the request: 8192 is the default that applies
        // while its variable is unset.
        std::string expected = "--input\n" + dir / "fire.vdb" + "\n--output\n" + dir / "Assets/Volumes/fire/fire.svol"
            + "\n--resolution\n64\n--fps\n24.000000\n--unit-scale\n0.010000\n--up-axis\nZ\n--density\ndensity\n"
              "--flame\nflames\n--temperature\ntemperature\n--threshold\n0.000100\n--first\n2\n--count\n3\n"
              "--stride\n4\n--memory-limit-mb\n8192\n";
        // Sequence import is the cooker's default, so a single file is asked for by one extra flag
        // at the end, and a sequence adds none.
        if (!sequence)
            expected += "--single\n";
        EXPECT_EQ(readFile(dir / "args.txt"), expected);
        EXPECT_FALSE(fs::exists(dir / "Assets/Volumes/fire"));
    }
}

TEST(VolumeImporterTest, AFailingCookersLastLogBytesBecomeTheError)
{
    TempFolder dir;
    writeFile(dir / "fire.vdb", "");
    // Writes 1000 lines of ten bytes each to the error stream, 10000 bytes in all, which is more
    // than the importer quotes.
    const std::string cooker = volumeFakeCooker(dir, "cooker",
        "i=0\nwhile [ $i -lt 1000 ]; do printf '%09d\\n' $i >&2; i=$((i+1)); done\nexit 1\n");
    ScopedEnv variable("SOLVARIN_VOLUME_COOKER", cooker.c_str());
    std::string log;
    for (int i = 0; i < 1000; ++i) {
        // Nine digits, a newline and the closing zero need 11 bytes, so 16 are enough.
        char line[16];
        std::snprintf(line, sizeof line, "%09d\n", i);
        log += line;
    }
    VolumeImportRequest request;
    request.sourcePath = dir / "fire.vdb";
    request.assetsDirectory = dir / "Assets";
    const VolumeImportResult result = VolumeImporter::importVolume(request);
    EXPECT_FALSE(result.success);
    // The cut goes by bytes and not by lines. Of 10000 bytes the first 1808 are dropped, which is
    // 180 whole lines and eight digits of the next, so the error starts with the last "0" of
    // 000000180. The final newline is kept too.
    EXPECT_EQ(result.error, log.substr(log.size() - 8192));
    EXPECT_TRUE(fs::is_empty(dir / "Assets/Volumes"));
}

TEST(VolumeImporterTest, ACrashALimitOrAnUnreadFileIsOneLineNamingTheFileAndNothingIsPublished)
{
    TempFolder dir;
    writeFile(dir / "fire.vdb", "");
    // This file is never created. It appears just in the scripts' output, and differs from the
    // source so that the error shows which of the two names was used.
    const std::string frame = dir / "fire_0007.vdb";
    // Holds for all the cases, so the two scripts that end by themselves must do so within half a
    // second.
    ScopedEnv limit("SOLVARIN_VOLUME_IMPORT_TIMEOUT", "0.5");
    // The crash script sends signal 11 to itself, so it ends by a signal and not with an exit
    // code; its "Bounds" line must not be taken for a file name. The hang uses exec, so sleep
    // replaces the shell and the importer's kill reaches it directly. The unread script prints a
    // finished message, which is passed on without a second prefix or the "Reading" line before
    // it.
    const struct {
        const char* name;
        std::string body;
        std::string error;
    } cases[] = {
        // The file named is the one the cooker was reading; before any, the source.
        {"crash", "echo 'Bounds 1/2' >&2\necho \"Reading " + frame + "\" >&2\nkill -SEGV $$\n",
            "the volume file could not be read: " + frame + ": the volume cooker crashed (Segmentation fault, signal 11)"},
        {"hang", "exec sleep 600\n",
            "the volume file could not be read: " + dir / "fire.vdb" + ": the volume cooker took longer than 0.5 s"},
        {"unread", "echo \"Reading " + frame + "\" >&2\necho \"the volume file could not be read: " + frame
                + ": a node's raw chunk holds 8182 bytes where its mask asks for 12\" >&2\nexit 1\n",
            "the volume file could not be read: " + frame + ": a node's raw chunk holds 8182 bytes where its mask asks for 12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv variable("SOLVARIN_VOLUME_COOKER", volumeFakeCooker(dir, c.name, c.body).c_str());
        VolumeImportRequest request;
        request.sourcePath = dir / "fire.vdb";
        request.assetsDirectory = dir / "Assets";
        const VolumeImportResult result = VolumeImporter::importVolume(request);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.error, c.error);
        EXPECT_TRUE(fs::is_empty(dir / "Assets/Volumes"));
    }
}

TEST(VolumeImporterTest, TheLimitsComeFromTheSwitchesWithinTheirRange)
{
    // A value out of range gives the default and is not clamped: 255 MB yields 8192, not 256.
    // Memory accepts 256 to 1048576 with both ends included; time must be above zero and free of
    // trailing text, so "5s" counts as invalid. Each variable is judged alone, as the row "1" with
    // "64" shows.
    const struct {
        const char* timeout;
        const char* memory;
        double seconds;
        int32_t megabytes;
    } cases[] = {
        {nullptr, nullptr, 1800.0, 8192},
        {"2.5", "256", 2.5, 256},
        {"0", "255", 1800.0, 8192},
        {"1", "64", 1.0, 8192},
        {"-1", "1048576", 1800.0, 1048576},
        {"5s", "1048577", 1800.0, 8192},
    };
    for (const auto& c : cases) {
        // A null pointer marks an unset variable and must not reach std::string, whose constructor
        // does not allow it.
        SCOPED_TRACE(std::string(c.timeout ? c.timeout : "unset") + " " + (c.memory ? c.memory : "unset"));
        ScopedEnv timeout("SOLVARIN_VOLUME_IMPORT_TIMEOUT", c.timeout);
        ScopedEnv memory("SOLVARIN_VOLUME_IMPORT_MEMORY_MB", c.memory);
        EXPECT_EQ(VolumeImporter::timeLimitSeconds(), c.seconds);
        EXPECT_EQ(VolumeImporter::memoryLimitMB(), c.megabytes);
    }
}

TEST(VolumeImporterTest, CancelStopsTheCookerWithSigtermAndRemovesTheFolder)
{
    TempFolder dir;
    writeFile(dir / "fire.vdb", "");
    // The trap is set before "started" is printed, so seeing that word proves the signal will be
    // caught. The sleeps are short because a shell runs a trap only after its current command
    // ends.
    const std::string cooker = volumeFakeCooker(dir, "cooker",
        "trap 'echo term > \"$VOLUME_TEST_MARK\"; exit 3' TERM\necho started\nwhile :; do sleep 0.01; done\n");
    ScopedEnv variable("SOLVARIN_VOLUME_COOKER", cooker.c_str());
    ScopedEnv mark("VOLUME_TEST_MARK", (dir / "mark").c_str());
    VolumeImportRequest request;
    request.sourcePath = dir / "fire.vdb";
    request.assetsDirectory = dir / "Assets";
    request.cancelFlag = std::make_shared<std::atomic<bool>>(false);
    // The log lies inside the folder being imported, so it can be read only while the import is
    // running.
    const std::string log = dir / "Assets/Volumes/fire/fire.import.log";
    std::atomic<bool> sawStart {false};
    // importVolume blocks the calling thread until the cooker ends, so the flag has to be set from
    // a second one.
    std::thread canceller([&] {
        // Cancel once the cooker has set its trap; a bounded wait.
        for (int i = 0; i < 60000 && readFile(log).find("started") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The loop also ends when its count runs out, so the log is read once more to learn which
        // of the two happened.
        sawStart = readFile(log).find("started") != std::string::npos;
        // Set even if the word never came; otherwise the import would go on waiting for a script
        // that does not stop by itself.
        request.cancelFlag->store(true);
    });
    const VolumeImportResult result = VolumeImporter::importVolume(request);
    // Joining comes before the ASSERT, because leaving the test with a running std::thread object
    // would end the whole program.
    canceller.join();
    ASSERT_TRUE(sawStart) << "the stand-in cooker never started";
    EXPECT_FALSE(result.success);
    // The script exits with code 3, yet the result speaks of the cancellation and not of a failed
    // cooker.
    EXPECT_EQ(result.error, "Volume import cancelled");
    EXPECT_EQ(readFile(dir / "mark"), "term\n");
    EXPECT_FALSE(fs::exists(dir / "Assets/Volumes/fire"));
}

TEST(VolumeImporterTest, ASvolImportCopiesFramesWithTheirFolders)
{
    TempFolder dir;
    const std::vector<VolumeTestFrame> frames(2);
    nlohmann::json manifest = volumeTestManifest(frames, "deep/frames");
    const std::string source = writeVolumeTestEffect(dir / "src", "Fire Ball!.svol", manifest, frames, "deep/frames");
    VolumeImportRequest request;
    request.sourcePath = source;
    request.assetsDirectory = dir / "Assets";
    // The same request is run twice. The second import takes the next free folder, but the
    // manifest inside keeps its plain name without the suffix.
    for (const char* folder : {"Fire_Ball_", "Fire_Ball__1"}) {
        SCOPED_TRACE(folder);
        const VolumeImportResult result = VolumeImporter::importVolume(request);
        ASSERT_TRUE(result.success) << result.error;
        const std::string root = dir / (std::string("Assets/Volumes/") + folder);
        EXPECT_EQ(result.manifest, root + "/Fire_Ball_.svol");
        // The manifest is copied unchanged, so its relative frame paths hold only because
        // deep/frames is rebuilt beneath the new folder.
        EXPECT_EQ(readFile(result.manifest), readFile(source));
        for (int k = 0; k < 2; ++k) {
            const std::string name = "/deep/frames/frame_" + std::to_string(k) + ".svf";
            EXPECT_EQ(readFile(root + name), readFile(dir / "src" + name));
        }
    }
    // A frame that is a link out of the source's folder is refused before anything is copied.
    TempFolder outside;
    // The frame is moved and not deleted, so the link leads to a readable file and its place alone
    // is the reason for refusal.
    fs::rename(dir / "src/deep/frames/frame_1.svf", outside / "frame_1.svf");
    fs::create_symlink(outside / "frame_1.svf", dir / "src/deep/frames/frame_1.svf");
    const VolumeImportResult linked = VolumeImporter::importVolume(request);
    EXPECT_FALSE(linked.success);
    EXPECT_EQ(linked.error, "Volume frame leads outside its asset directory: " + dir / "src/deep/frames/frame_1.svf");
    // Two folders are taken by now, so "_2" is the one a third import would have reserved.
    EXPECT_FALSE(fs::exists(dir / "Assets/Volumes/Fire_Ball__2"));
    // A frame missing from the source fails the copy and leaves no folder.
    fs::remove(dir / "src/deep/frames/frame_1.svf");
    const VolumeImportResult result = VolumeImporter::importVolume(request);
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.error.empty());
    EXPECT_FALSE(fs::exists(dir / "Assets/Volumes/Fire_Ball__2"));
    // A cancelled copy stops before the first frame.
    writeFile(dir / "src/deep/frames/frame_1.svf", "");
    // The frame has just been put back, so a missing file cannot be what stops this import; the
    // flag is already set when it begins.
    request.cancelFlag = std::make_shared<std::atomic<bool>>(true);
    EXPECT_EQ(VolumeImporter::importVolume(request).error, "Volume import cancelled");
    EXPECT_FALSE(fs::exists(dir / "Assets/Volumes/Fire_Ball__2"));
}
