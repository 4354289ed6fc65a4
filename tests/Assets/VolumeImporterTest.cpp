/*
 * Checks how a volume import chooses its defaults, its name and its target folder, and that a
 * failed import leaves no folder of its own behind. importName turns the request into a plain
 * folder name, reserveImportDirectory claims that name or the next numbered one under Volumes, and
 * importVolume checks its input before it creates anything. The expected "unavailable" answer
 * belongs to a build without the OpenVDB importer, so no volume is converted here.
 */
#include "Assets/VolumeImporter.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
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
    EXPECT_FALSE(request.cancelFlag);
}

TEST(VolumeImporterTest, NameComesFromRequestOrSourceStem)
{
    struct Case {
        const char* name;
        const char* source;
        const char* expected;
    };
    // Each byte other than a letter, digit, '-' or '_' becomes one underscore, so the two UTF-8
    // bytes of the accented letter give two. Dots and slashes go as well, which keeps the name a
    // single folder. "Volume" steps in only when there is no stem at all, as after a trailing
    // slash; "!!!" still gives "___".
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
    EXPECT_EQ(
        VolumeImporter::reserveImportDirectory(volumes, "Fire_Ball_", error), dir / "Volumes/Fire_Ball_");
    // The same call gives a new answer because the first one created its folder; "Fire_Ball_" plus
    // "_1" has two underscores.
    EXPECT_EQ(
        VolumeImporter::reserveImportDirectory(volumes, "Fire_Ball_", error), dir / "Volumes/Fire_Ball__1");
    // A file of that name is taken as well.
    writeFile(dir / "Volumes/Smoke", "");
    EXPECT_EQ(VolumeImporter::reserveImportDirectory(volumes, "Smoke", error), dir / "Volumes/Smoke_1");
    EXPECT_TRUE(error.empty());

    fs::create_directories(dir / "Full");
    fs::create_directories(dir / "Full/X");
    // With X itself and X_1 to X_9999 taken the search gives up and reports an error.
    for (int n = 1; n <= 9999; ++n)
        fs::create_directory(dir / ("Full/X_" + std::to_string(n)));
    EXPECT_EQ(VolumeImporter::reserveImportDirectory(dir / "Full", "X", error), "");
    EXPECT_EQ(error, "Cannot reserve a volume import directory");

    // Without this the message of the previous failure would satisfy the check below.
    error.clear();
    // The parent folder has to exist already; a missing one is an error, not something to create.
    EXPECT_EQ(VolumeImporter::reserveImportDirectory(dir / "Missing", "X", error), "");
    EXPECT_FALSE(error.empty());
}

TEST(VolumeImporterTest, FailedImportLeavesNoImportFolder)
{
    TempFolder dir;
    writeFile(dir / "fire.vdb", "vdb");
    writeFile(dir / "smoke.svol", "{}");
    const std::string select = "Select a VDB file/sequence and a project Assets directory";
    const std::string unavailable
        = "Volume importer is unavailable. Run scripts/bootstrap_openvdb.py and rebuild the editor.";

    struct Case {
        std::string source;
        std::string assets;
        std::string error;
        bool volumesFolderMade;
    };
    // The order matters because all cases share one folder: the last two create Assets/Volumes,
    // which stays, while the first three expect that it does not exist.
    const Case cases[] = {
        {dir / "fire.vdb", "", select, false},
        {dir / "missing.vdb", dir / "Assets", select, false},
        {"", dir / "Assets", select, false},
        {dir / "fire.vdb", dir / "Assets", unavailable, true},
        {dir / "smoke.svol", dir / "Assets", unavailable, true},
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
        if (c.volumesFolderMade) {
            // The Volumes folder may stay, but nothing may be left inside it.
            EXPECT_TRUE(fs::is_empty(dir / "Assets/Volumes"));
        }
    }

    // A file where the "Volumes" folder belongs fails with the platform's message.
    writeFile(dir / "Blocked/Volumes", "");
    VolumeImportRequest request;
    request.sourcePath = dir / "fire.vdb";
    request.assetsDirectory = dir / "Blocked";
    const VolumeImportResult result = VolumeImporter::importVolume(request);
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.error.empty());
    // The folder is prepared before the importer is asked for, so its failure must not hide behind
    // the "unavailable" message.
    EXPECT_NE(result.error, unavailable);
}
