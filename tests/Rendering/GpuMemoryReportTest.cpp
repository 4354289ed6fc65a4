#include "Rendering/GpuMemoryDiagnostics.h"
#include "Rendering/GpuMemorySnapshot.h"
#include "Rendering/Mesh.h"
#include "Rendering/Renderer.h"

#include "Support/CapturedLog.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Solvarin;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void touch(const fs::path& path)
{
    std::ofstream(path) << "";
}

/// The request and report paths of this process in a private temporary folder.
class GpuMemoryRequestTest : public ::testing::Test {
protected:
    TempFolder folder;
    ScopedEnv tmpdir {"TMPDIR", folder.path().c_str()};
    std::string base = folder / ("solvarin-gpu-memory-" + std::to_string(::getpid()));
    Renderer renderer;
};

TEST_F(GpuMemoryRequestTest, ARequestIsTakenOnceAndTheNextLookWaitsASecond)
{
    EXPECT_EQ(renderer.takeGpuMemorySnapshotRequest(100.0), "");
    touch(base + ".request");
    // The look at 100 s set the next one to 101 s.
    EXPECT_EQ(renderer.takeGpuMemorySnapshotRequest(100.99), "");
    EXPECT_TRUE(fs::exists(base + ".request"));
    EXPECT_EQ(renderer.takeGpuMemorySnapshotRequest(101.0), base + ".json");
    EXPECT_FALSE(fs::exists(base + ".request"));

    touch(base + ".request");
    EXPECT_EQ(renderer.takeGpuMemorySnapshotRequest(101.5), "");
    EXPECT_EQ(renderer.takeGpuMemorySnapshotRequest(102.0), base + ".json");
}

TEST_F(GpuMemoryRequestTest, OtherProcessesRequestsAndFoldersAreNotRequests)
{
    const std::string other = folder / ("solvarin-gpu-memory-" + std::to_string(::getpid() + 1) + ".request");
    touch(other);
    EXPECT_EQ(renderer.takeGpuMemorySnapshotRequest(10.0), "");
    EXPECT_TRUE(fs::exists(other));

    fs::create_directory(base + ".request");
    EXPECT_EQ(renderer.takeGpuMemorySnapshotRequest(20.0), "");
    EXPECT_TRUE(fs::is_directory(base + ".request"));
}

/// A renderer on the machine's device, reporting into a private folder.
class GpuMemoryReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogCapture log;
        ASSERT_TRUE(renderer.initialize(nullptr)) << log.errors();
        renderer.ensureRenderTargets(64, 32, 1, static_cast<int32_t>(GPU::PixelFormat::BGRA8Unorm));
    }

    void TearDown() override
    {
        LogCapture log;
        renderer.shutdown();
    }

    /// Writes a report to `path`; false and the log's error text when it fails.
    bool dump(const std::string& path, const GpuMemoryDiagnostics* diagnostics, std::string& errors)
    {
        LogCapture log;
        const bool written = renderer.dumpGpuMemorySnapshot(nullptr, path, diagnostics);
        errors = log.errors();
        return written;
    }

    TempFolder folder;
    Renderer renderer;
};

TEST_F(GpuMemoryReportTest, TheReportIsOneIndentedDocumentWithTheHeaderAndASummaryLine)
{
    auto rock = std::make_shared<Mesh>();
    rock->setName("Rock");
    rock->setVertices(std::vector<Vertex>(3));
    rock->setIndices({0, 1, 2});
    renderer.uploadMesh(rock.get());
    GpuMemoryDiagnostics diagnostics;
    diagnostics.cells = Json::array({{{"name", "Hall"}}});
    diagnostics.entities = {{"e1", {{"kept", true}}}};

    const std::string path = folder / "report.json";
    std::string errors;
    ASSERT_TRUE(dump(path, &diagnostics, errors)) << errors;
    const std::string text = readText(path);
    ASSERT_GT(text.size(), 4u);
    EXPECT_EQ(text.substr(0, 4), "{\n  ");
    EXPECT_EQ(text.back(), '\n');
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const Json report = Json::parse(text);

    EXPECT_EQ(report["schema_version"], 2);
    EXPECT_EQ(report["pid"], ::getpid());
    EXPECT_EQ(report["limitations"].size(), 9u);
    EXPECT_EQ(report["cells"], diagnostics.cells);
    EXPECT_EQ(report["scene_entities"], diagnostics.entities);
    for (const char* key : {"timestamp_unix_ms", "snapshot_cpu_ms", "device_allocated_bytes_before",
             "device_allocated_bytes_after", "unattributed_bytes", "accounted_excess_bytes", "budget_bytes", "frame",
             "metalfx_cached_scalers", "metalfx_scaler_cache", "metalfx_pending_retirement",
             "metalfx_allocation_note", "render_stats", "residency_context", "portals", "categories",
             "texture_objects"})
        EXPECT_TRUE(report.contains(key)) << key;
    const uint64_t accounted = report["accounted_allocated_bytes"];
    const uint64_t after = report["device_allocated_bytes_after"];
    EXPECT_EQ(report["unattributed_bytes"].get<uint64_t>(), after > accounted ? after - accounted : 0);
    EXPECT_EQ(report["accounted_excess_bytes"].get<uint64_t>(), accounted > after ? accounted - after : 0);
    EXPECT_NE(errors.find("[GpuMemory] snapshot=" + path + " allocatedMiB=" + std::to_string(after >> 20)
                  + " accountedMiB=" + std::to_string(accounted >> 20) + " residualMiB="),
        std::string::npos)
        << errors;

    std::vector<std::string> rockEntries;
    for (const Json& entry : report["resources"]) {
        if (entry["name"].get<std::string>().rfind("Rock ", 0) == 0) {
            EXPECT_EQ(entry["category"], "mesh_buffers/outside_scene");
            rockEntries.push_back(entry["name"]);
        }
    }
    std::sort(rockEntries.begin(), rockEntries.end());
    EXPECT_EQ(rockEntries, (std::vector<std::string> {"Rock indices", "Rock vertices"}));
    EXPECT_TRUE(report["categories"].contains("render_targets/scene")) << report["categories"].dump();
    EXPECT_TRUE(report["categories"].contains("asset_textures")) << report["categories"].dump();
    renderer.destroyMesh(rock.get());
}

TEST_F(GpuMemoryReportTest, WithoutDiagnosticsOnlyTheEntitySectionIsPresent)
{
    const std::string path = folder / "bare.json";
    std::string errors;
    ASSERT_TRUE(dump(path, nullptr, errors)) << errors;
    const Json report = Json::parse(readText(path));
    EXPECT_EQ(report["scene_entities"], Json::object());
    for (const char* key : {"residency_context", "cells", "portals"})
        EXPECT_FALSE(report.contains(key)) << key;
}

TEST_F(GpuMemoryReportTest, APlantedLinkAtTheTemporaryPathIsNeitherFollowedNorRemoved)
{
    const std::string path = folder / "report.json";
    const std::string victim = folder / "victim.txt";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, path + ".tmp");
    std::string errors;
    EXPECT_FALSE(dump(path, nullptr, errors));
    EXPECT_EQ(readText(victim), "keep");
    EXPECT_TRUE(fs::is_symlink(path + ".tmp"));
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(GpuMemoryReportTest, AReportThatCannotBeWrittenLeavesNothingBehind)
{
    std::string errors;
    const std::string missingFolder = folder / "missing/report.json";
    EXPECT_FALSE(dump(missingFolder, nullptr, errors));
    EXPECT_EQ(errors.find("[GpuMemory] snapshot="), std::string::npos);
    EXPECT_FALSE(dump("", nullptr, errors));

    // The report path is a folder: the temporary is written, the rename fails, and the temporary goes.
    const std::string occupied = folder / "occupied.json";
    fs::create_directory(occupied);
    touch(fs::path(occupied) / "inside");
    EXPECT_FALSE(dump(occupied, nullptr, errors));
    EXPECT_FALSE(fs::exists(occupied + ".tmp"));

    Renderer stopped;
    EXPECT_FALSE(stopped.dumpGpuMemorySnapshot(nullptr, folder / "none.json", nullptr));
}

} // namespace
