/*
 * Tests the GPU memory report from request file to finished JSON. The request tests point TMPDIR
 * at a private folder and pass made-up times to takeSnapshotRequest, so they need neither an
 * initialized renderer nor real waiting. One test folds residency records into portal records
 * without any renderer. The report tests initialize a renderer and write through dump(), which
 * captures the log around a single dumpSnapshot call. The frame tests build on the request
 * fixture, so a file touched at base + ".request" is picked up by the next frame that looks for
 * it.
 */
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/GpuMemoryReport.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Memory/GpuMemoryDiagnostics.h"
#include "Rendering/Memory/GpuMemorySnapshot.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Renderer.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureResidencyDiagnostics.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include "Support/CapturedLog.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace Solvarin;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps line ends as written, which the checks on the report's first and last
// characters rely on. A file that cannot be opened gives an empty string, and Json::parse then
// throws.
std::string readText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Creates the file or empties an existing one. The stream is a temporary, so the file is closed
// before the function returns and the code under test sees it at once.
void touch(const fs::path& path)
{
    std::ofstream(path) << "";
}

/// The request and report paths of this process in a private temporary folder.
class GpuMemoryRequestTest : public ::testing::Test {
protected:
    // The member order matters: the folder must exist before tmpdir and base read its path, and
    // TMPDIR is set before the renderer is constructed.
    TempFolder folder;
    ScopedEnv tmpdir {"TMPDIR", folder.path().c_str()};
    // Common stem of both paths: ".request" is what a test creates to ask for a report, ".json" is
    // where the report goes. The process id ties the pair to this process.
    std::string base = folder / ("solvarin-gpu-memory-" + std::to_string(::getpid()));
    Renderer renderer;
};

TEST_F(GpuMemoryRequestTest, ARequestIsTakenOnceAndTheNextLookWaitsASecond)
{
    // An empty string means that no request was taken. A look that finds nothing still starts the
    // one second wait.
    EXPECT_EQ(renderer.gpuMemoryReport().takeSnapshotRequest(100.0), "");
    touch(base + ".request");
    // The look at 100 s set the next one to 101 s.
    EXPECT_EQ(renderer.gpuMemoryReport().takeSnapshotRequest(100.99), "");
    EXPECT_TRUE(fs::exists(base + ".request"));
    // The wait ends at exactly 101.0, not after it. Taking a request removes its file and returns
    // the path for the report.
    EXPECT_EQ(renderer.gpuMemoryReport().takeSnapshotRequest(101.0), base + ".json");
    EXPECT_FALSE(fs::exists(base + ".request"));

    touch(base + ".request");
    // The successful look at 101.0 started a new wait, so 101.5 is too early and 102.0 is the next
    // time that counts.
    EXPECT_EQ(renderer.gpuMemoryReport().takeSnapshotRequest(101.5), "");
    EXPECT_EQ(renderer.gpuMemoryReport().takeSnapshotRequest(102.0), base + ".json");
}

TEST_F(GpuMemoryRequestTest, OtherProcessesRequestsAndFoldersAreNotRequests)
{
    // Same folder and same name pattern, but a process id one higher, so the file must be left for
    // the process it names.
    const std::string other = folder / ("solvarin-gpu-memory-" + std::to_string(::getpid() + 1) + ".request");
    touch(other);
    EXPECT_EQ(renderer.gpuMemoryReport().takeSnapshotRequest(10.0), "");
    EXPECT_TRUE(fs::exists(other));

    // A folder can carry the exact request name, yet it must not be taken or removed. The look at
    // 20.0 is well past the wait started at 10.0, so it really examines the path.
    fs::create_directory(base + ".request");
    EXPECT_EQ(renderer.gpuMemoryReport().takeSnapshotRequest(20.0), "");
    EXPECT_TRUE(fs::is_directory(base + ".request"));
}

TEST(GpuMemoryDiagnosticsFold, ResidencyRecordsJoinThePortalRecords)
{
    GpuMemoryDiagnostics diagnostics;
    // The portal side already holds a render_pool value, so the fold has to settle a conflict as
    // well as add keys.
    diagnostics.residencyContext = {{"portal_status", "active"}, {"render_pool", "stale"}};
    diagnostics.entities = {{"a", {{"membership_evaluated", true}, {"streaming_managed", false}}}};
    // Only the address of this texture matters here: it is the key of the policy record.
    Texture2D texture;
    TextureResidencyDiagnostics residency;
    residency.context = {{"render_pool", "game"}, {"budget_bytes", 7}};
    residency.entities = {{"a", {{"streaming_managed", true}}}, {"b", {{"tail_resident", false}}}};
    residency.policy(&texture)["decision"] = "keep";
    FoldResidencyDiagnostics(diagnostics, std::move(residency));

    // A key found on one side is kept, and on a conflict the residency value wins: "stale" becomes
    // "game".
    EXPECT_EQ(diagnostics.residencyContext,
        Json::parse(R"({"portal_status": "active", "render_pool": "game", "budget_bytes": 7})"));
    // Entities are merged field by field, not replaced: "a" keeps membership_evaluated from the
    // portal side while streaming_managed turns from false to true, and "b" is added whole.
    EXPECT_EQ(
        diagnostics.entities, Json::parse(R"({"a": {"membership_evaluated": true, "streaming_managed": true},
        "b": {"tail_resident": false}})"));
    // Policies are filled in by texture pointer but end up keyed by identityOf that pointer. The
    // count comes first because operator[] would add a missing entry.
    ASSERT_EQ(diagnostics.texturePolicies.count(GpuMemorySnapshot::identityOf(&texture)), 1u);
    EXPECT_EQ(diagnostics.texturePolicies[GpuMemorySnapshot::identityOf(&texture)]["decision"], "keep");
}

/// A renderer on the machine's device, reporting into a private folder.
class GpuMemoryReportTest : public ::testing::Test {
protected:
    // A fatal failure here makes the test framework skip the test body, so no test runs on a
    // renderer that failed to start. TearDown still runs.
    void SetUp() override
    {
        LogCapture log;
        ASSERT_TRUE(renderer.initialize(nullptr)) << log.errors();
        // Gives the renderer targets to report; the first report test looks for their
        // render_targets/scene category.
        renderer.ensureRenderTargets(64, 32, 1, static_cast<int32_t>(GPU::PixelFormat::BGRA8Unorm));
    }

    // Runs before the fixture's members are destroyed, so the shutdown happens while the renderer
    // and the folder still exist.
    void TearDown() override
    {
        LogCapture log;
        renderer.shutdown();
    }

    /// Writes a report of `scene` to `path`; false and the log's error text when it fails.
    bool dump(const std::string& path, const GpuMemoryDiagnostics* diagnostics, std::string& errors,
        Scene* scene = nullptr)
    {
        // The capture covers this one dump. errors is overwritten on success too, because the
        // summary line of a good report is read from the same text.
        LogCapture log;
        const bool written = renderer.gpuMemoryReport().dumpSnapshot(scene, path, diagnostics);
        errors = log.errors();
        return written;
    }

    TempFolder folder;
    Renderer renderer;
};

TEST_F(GpuMemoryReportTest, TheReportIsOneIndentedDocumentWithTheHeaderAndASummaryLine)
{
    // The mesh is uploaded but belongs to no scene, which decides the category its two buffers are
    // expected under.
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
    // Two spaces after the first brace show the document is indented, not packed on one line.
    EXPECT_EQ(text.substr(0, 4), "{\n  ");
    EXPECT_EQ(text.back(), '\n');
    // The document is written to a temporary beside the target and then renamed, so after success
    // nothing may be left at the temporary's path.
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    // The mask drops special bits such as set-user-id. What remains must be read and write for the
    // owner and nothing for group or others.
    EXPECT_EQ(
        fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const Json report = Json::parse(text);

    EXPECT_EQ(report["schema_version"], 2);
    EXPECT_EQ(report["pid"], ::getpid());
    EXPECT_EQ(report["limitations"].size(), 9u);
    EXPECT_EQ(report["cells"], diagnostics.cells);
    EXPECT_EQ(report["scene_entities"], diagnostics.entities);
    // These values depend on the machine, the time or the renderer's state, so just their presence
    // is checked.
    for (const char* key : {"timestamp_unix_ms", "snapshot_cpu_ms", "device_allocated_bytes_before",
             "device_allocated_bytes_after", "unattributed_bytes", "accounted_excess_bytes", "budget_bytes",
             "frame", "metalfx_cached_scalers", "metalfx_scaler_cache", "metalfx_pending_retirement",
             "metalfx_allocation_note", "render_stats", "residency_context", "portals", "categories",
             "texture_objects"})
        EXPECT_TRUE(report.contains(key)) << key;
    const uint64_t accounted = report["accounted_allocated_bytes"];
    const uint64_t after = report["device_allocated_bytes_after"];
    // The difference is split into two unsigned fields so that neither can wrap below zero. With
    // 100 bytes allocated and 70 accounted they are 30 and 0; with 120 accounted they are 0 and
    // 20.
    EXPECT_EQ(report["unattributed_bytes"].get<uint64_t>(), after > accounted ? after - accounted : 0);
    EXPECT_EQ(report["accounted_excess_bytes"].get<uint64_t>(), accounted > after ? accounted - after : 0);
    // Shifting by 20 bits turns bytes into whole MiB, rounded down. The expected text stops before
    // the residual's number, which is left open.
    EXPECT_NE(errors.find("[GpuMemory] snapshot=" + path + " allocatedMiB=" + std::to_string(after >> 20)
                  + " accountedMiB=" + std::to_string(accounted >> 20) + " residualMiB="),
        std::string::npos)
        << errors;

    std::vector<std::string> rockEntries;
    for (const Json& entry : report["resources"]) {
        // rfind with position 0 tests for a prefix without searching the rest of the name.
        if (entry["name"].get<std::string>().rfind("Rock ", 0) == 0) {
            // dump() was called without a scene, so the mesh is found as a live object that no
            // scene inventory has claimed.
            EXPECT_EQ(entry["category"], "mesh_buffers/outside_scene");
            rockEntries.push_back(entry["name"]);
        }
    }
    // The order of the entries in the report is not what this test is about, so the names are
    // sorted before they are compared.
    std::sort(rockEntries.begin(), rockEntries.end());
    EXPECT_EQ(rockEntries, (std::vector<std::string> {"Rock indices", "Rock vertices"}));
    EXPECT_TRUE(report["categories"].contains("render_targets/scene")) << report["categories"].dump();
    EXPECT_TRUE(report["categories"].contains("asset_textures")) << report["categories"].dump();
    // The mesh gives up its GPU buffers while the renderer is still running; TearDown shuts it
    // down afterwards.
    renderer.destroyMesh(rock.get());
}

TEST_F(GpuMemoryReportTest, SceneEntitiesAreRecordedAndTheirComponentsReferenceWhatTheyUse)
{
    Scene scene("Report");
    auto albedo = std::make_shared<Texture2D>();
    albedo->setPath("crate.png");
    albedo->setHandle(renderer.getDevice()->newTexture(
        GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, 64, 64, true)));
    // The source is 4096 x 2048 with 13 mips, while the handle is just 64 x 64. The requested size
    // checked below must therefore come from the source layout, not from the allocation.
    albedo->setSourceMipLayout(4096, 2048, 13, 0);
    auto material = std::make_shared<Material>("Crate Wood");
    material->albedoTexture = albedo;
    // Each call makes its own cube mesh, but the entities share one material and so one albedo
    // texture. That texture should collect a reference from each of them.
    const auto meshEntity = [&](const char* name, float x) {
        Entity* entity = scene.createEntity(name);
        entity->getTransform()->setLocalPosition({x, 0.0f, 0.0f});
        auto* meshRenderer = entity->addComponent<MeshRenderer>();
        meshRenderer->setMesh(Mesh::CreateCube(1.0f));
        meshRenderer->setMaterial(material);
        // The upload creates the vertex buffer whose report entry is looked up at the end of the
        // test.
        renderer.uploadMesh(meshRenderer->getRenderMesh().get());
        return entity;
    };
    Entity* crate = meshEntity("Crate", 0.0f);
    Entity* far = meshEntity("Far", 100.0f);
    Entity* sleeping = meshEntity("Sleeping", 0.0f);
    // It stands where Crate stands, so being inactive is what sets it apart, not its position.
    sleeping->setActive(false);
    Entity* empty = scene.createEntity("Empty");

    GpuMemoryDiagnostics diagnostics;
    // Two planes: 10 units left of the origin and 50 units right of it; Far lies outside.
    diagnostics.residencyContext["camera_frustum"] = Json::parse("[[1, 0, 0, 10], [-1, 0, 0, 50]]");
    // Crate is the one entity with a portal record. It belongs to a cell, but not all of its
    // memberships allow streaming, and that combination yields the reason
    // cell_stream_resources_disabled expected below.
    diagnostics.entities[crate->getUUIDString()] = {{"membership_evaluated", true},
        {"belongs_to_any_cell", true}, {"all_memberships_allow_streaming", false}, {"frame_key", 1}};
    // The users list names Crate and no other entity, so the policy counts as evaluated for
    // Crate's reference but not for Far's, although both use the same texture.
    diagnostics.texturePolicies[GpuMemorySnapshot::identityOf(albedo.get())]
        = {{"evaluated_this_frame", true}, {"effective_quality_after_grace", -1},
            {"users",
                {{{"entity_uuid", crate->getUUIDString()}, {"slot", "Albedo"}, {"component", "MeshRenderer"},
                    {"can_unload", false}, {"reason", "hidden_mip_tail"}}}}};

    const std::string path = folder / "scene.json";
    std::string errors;
    ASSERT_TRUE(dump(path, &diagnostics, errors, &scene)) << errors;
    const Json report = Json::parse(readText(path));

    const Json& entities = report["scene_entities"];
    const Json& crateRecord = entities[crate->getUUIDString()];
    // frame_key comes from the diagnostics and the name from the scene: the scene pass adds to an
    // existing entity record instead of replacing it.
    EXPECT_EQ(crateRecord["frame_key"], 1);
    EXPECT_EQ(crateRecord["name"], "Crate");
    EXPECT_EQ(crateRecord["portal_management_reason"], "cell_stream_resources_disabled");
    EXPECT_EQ(crateRecord["residency_coverage"], "evaluated");
    EXPECT_EQ(crateRecord["material_residency_loop_visited"], true);
    ASSERT_EQ(crateRecord["materials"].size(), 1u);
    EXPECT_EQ(crateRecord["materials"][0]["name"], "Crate Wood");
    // Far has no portal record at all, which must read differently from a record that says
    // streaming is disabled.
    EXPECT_EQ(entities[far->getUUIDString()]["portal_management_reason"], "membership_not_evaluated");
    EXPECT_EQ(entities[sleeping->getUUIDString()]["residency_coverage"], "evaluated_inactive_tail");
    EXPECT_EQ(entities[sleeping->getUUIDString()]["active_self"], false);
    // Empty was given no textured component. It is still recorded, with a coverage value saying
    // why no residency work applies to it.
    EXPECT_EQ(entities[empty->getUUIDString()]["residency_coverage"], "component_without_textures");
    EXPECT_EQ(entities[empty->getUUIDString()]["material_residency_loop_visited"], false);

    // The renderer may own other textures, so the record is searched by identity. The pointer
    // refers into report and is valid as long as report is.
    const Json* record = nullptr;
    for (const Json& object : report["texture_objects"])
        if (object["object_identity"] == GpuMemorySnapshot::identityOf(albedo.get()))
            record = &object;
    ASSERT_TRUE(record);
    const Json& policy = (*record)["residency_policy"];
    EXPECT_EQ(policy["evaluated_this_frame"], true);
    // Quality -1 limits the longer edge to 512. Halving 4096 three times gives 512, so mip 3 is
    // requested, and the height follows as 2048 / 8 = 256.
    EXPECT_EQ(policy["requested_first_resident_mip"], 3);
    EXPECT_EQ(policy["requested_width"], 512);
    EXPECT_EQ(policy["requested_height"], 256);
    // Keyed by entity name so that the checks do not depend on the order of the references.
    std::map<std::string, Json> byEntity;
    for (const Json& reference : (*record)["references"])
        byEntity[reference["entity_name"].get<std::string>()] = reference;
    // Crate, Far and Sleeping each refer to the texture through the shared material; Empty
    // contributes nothing.
    ASSERT_EQ(byEntity.size(), 3u);
    EXPECT_EQ(byEntity["Crate"]["slot"], "Albedo");
    EXPECT_EQ(byEntity["Crate"]["visible_candidate"], true);
    EXPECT_EQ(byEntity["Crate"]["warm_preload"], true);
    EXPECT_EQ(byEntity["Crate"]["residency_evaluated_for_this_reference"], true);
    EXPECT_EQ(byEntity["Far"]["frustum_test_available"], true);
    // At x = 100 the second plane gives -100 + 50 = -50, far more than a cube of size 1 can reach
    // across. The test was available and failed, which is different from not having been made.
    EXPECT_EQ(byEntity["Far"]["frustum_intersects"], false);
    EXPECT_EQ(byEntity["Far"]["visible_candidate"], false);
    EXPECT_EQ(byEntity["Far"]["residency_evaluated_for_this_reference"], false);
    EXPECT_EQ(byEntity["Sleeping"]["active"], false);
    for (const Json& entry : report["resources"]) {
        if (entry["identity"] == GpuMemorySnapshot::identityOf(albedo->handle.get())) {
            // Crate's reference is both a visible candidate and a warm preload. The visible class
            // ranks higher, and the weaker references from Far and Sleeping do not lower it.
            EXPECT_EQ(entry["observed_usage_class"], "visible_candidate_reference");
        }
    }

    const Mesh* crateMesh = crate->getComponent<MeshRenderer>()->getRenderMesh().get();
    // Without this flag the loop would pass silently if no entry matched the buffer.
    bool meshReferenced = false;
    for (const Json& entry : report["resources"]) {
        if (entry["identity"] != GpuMemorySnapshot::identityOf(crateMesh->vertexBuffer.get()))
            continue;
        // The scene was passed in this time, so the buffer is listed with the scene's meshes and
        // not under mesh_buffers/outside_scene.
        EXPECT_EQ(entry["category"], "mesh_buffers");
        // Must stop the test here: operator[] on a const JSON object has no defined result for a
        // missing key.
        ASSERT_TRUE(entry.contains("references"));
        EXPECT_EQ(entry["references"][0]["mesh_identity"], GpuMemorySnapshot::identityOf(crateMesh));
        EXPECT_EQ(entry["references"][0]["cpu_vertex_count"], crateMesh->vertices.size());
        meshReferenced = true;
    }
    EXPECT_TRUE(meshReferenced);
}

TEST_F(GpuMemoryReportTest, WithoutDiagnosticsOnlyTheEntitySectionIsPresent)
{
    const std::string path = folder / "bare.json";
    std::string errors;
    ASSERT_TRUE(dump(path, nullptr, errors)) << errors;
    const Json report = Json::parse(readText(path));
    // With neither a scene nor diagnostics the section stays as an empty object, while the
    // sections that come from diagnostics are left out instead of being written empty.
    EXPECT_EQ(report["scene_entities"], Json::object());
    for (const char* key : {"residency_context", "cells", "portals"})
        EXPECT_FALSE(report.contains(key)) << key;
}

TEST_F(GpuMemoryReportTest, APlantedLinkAtTheTemporaryPathIsNeitherFollowedNorRemoved)
{
    const std::string path = folder / "report.json";
    const std::string victim = folder / "victim.txt";
    std::ofstream(victim) << "keep";
    // The temporary's path is already taken by a link to a file with known text. Opening it for
    // writing in the ordinary way would follow the link and overwrite that text.
    fs::create_symlink(victim, path + ".tmp");
    std::string errors;
    // The dump has to give up, and it must leave the link alone because it did not create it.
    EXPECT_FALSE(dump(path, nullptr, errors));
    EXPECT_EQ(readText(victim), "keep");
    EXPECT_TRUE(fs::is_symlink(path + ".tmp"));
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(GpuMemoryReportTest, AReportThatCannotBeWrittenLeavesNothingBehind)
{
    std::string errors;
    // The parent folder does not exist, so not even the temporary can be created.
    const std::string missingFolder = folder / "missing/report.json";
    EXPECT_FALSE(dump(missingFolder, nullptr, errors));
    // The summary line announces a finished report, so a failed dump must not log it.
    EXPECT_EQ(errors.find("[GpuMemory] snapshot="), std::string::npos);
    EXPECT_FALSE(dump("", nullptr, errors));

    // The report path is a folder: the temporary is written, the rename fails, and the temporary goes.
    const std::string occupied = folder / "occupied.json";
    fs::create_directory(occupied);
    touch(fs::path(occupied) / "inside");
    EXPECT_FALSE(dump(occupied, nullptr, errors));
    EXPECT_FALSE(fs::exists(occupied + ".tmp"));

    // This renderer was not initialized; the dump must report failure instead of touching a
    // device.
    Renderer stopped;
    EXPECT_FALSE(stopped.gpuMemoryReport().dumpSnapshot(nullptr, folder / "none.json", nullptr));
}

/// Frames of a one-camera scene into a 32 x 18 surface, with the request folder private to the test.
class GpuMemoryFrameTest : public GpuMemoryRequestTest {
protected:
    // The base fixture's members already exist at this point, so TMPDIR points at the private
    // folder before the renderer is initialized.
    void SetUp() override
    {
        LogCapture quiet;
        ASSERT_TRUE(renderer.initialize(nullptr)) << quiet.errors();
        Entity* entity = scene.createEntity("Main Camera");
        camera = entity->addComponent<Camera>();
        layer = std::make_shared<RenderSurfaceLayer>();
        layer->setDrawableSize(32, 18);
        // The renderer is handed a raw pointer; the shared pointer in the fixture keeps the layer
        // alive.
        renderer.setMetalLayer(layer.get());
        // Selects the pool that the reports below are expected to name, as render_pool "game" and
        // as the category render_targets/game.
        renderer.renderTargets().setCurrent(Renderer::RenderTargetPool::Game);
        renderer.setViewportSize(32.0f, 18.0f, true);
    }

    // scene and layer belong to the derived class and are destroyed before the base's renderer.
    // Shutting down here lets the renderer finish while both still exist.
    void TearDown() override
    {
        LogCapture quiet;
        renderer.shutdown();
    }

    /// One frame; the log's error text.
    std::string frame()
    {
        LogCapture log;
        renderer.renderScene(&scene, camera, RenderOptions::forGameView(false), nullptr);
        return log.errors();
    }

    Scene scene {"Frame"};
    Camera* camera = nullptr;
    std::shared_ptr<RenderSurfaceLayer> layer;
};

TEST_F(GpuMemoryFrameTest, TheFrameThatTakesARequestWritesTheReportAndTheNextWaits)
{
    // No frame has run yet, so no wait is in progress and the first frame takes the request.
    touch(base + ".request");
    const std::string errors = frame();
    EXPECT_NE(errors.find("[GpuMemory] snapshot=" + base + ".json "), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(base + ".request"));
    // Writing the report must not cost the frame: it is still submitted, and just once.
    EXPECT_EQ(renderer.frameDriver().getSubmittedFrameCount(), 1u);
    const Json report = Json::parse(readText(base + ".json"));
    EXPECT_EQ(report["frame"]["counter"], 1);
    EXPECT_EQ(report["residency_context"]["render_pool"], "game");
    // One entry for each of the six planes of the camera's frustum.
    EXPECT_EQ(report["residency_context"]["camera_frustum"].size(), 6u);
    EXPECT_TRUE(report["categories"].contains("render_targets/game"));

    // A request made at once after is left for the look a second later.
    touch(base + ".request");
    // renderScene takes no time argument, so this relies on the second frame following within a
    // second of the first.
    frame();
    EXPECT_TRUE(fs::exists(base + ".request"));
}

TEST_F(GpuMemoryFrameTest, AReportThatCannotBeMovedIntoPlaceOnlyLogs)
{
    // A folder at the report's path lets the temporary be written but makes the final rename fail.
    fs::create_directory(base + ".json");
    touch(base + ".json/inside");
    touch(base + ".request");
    const std::string errors = frame();
    EXPECT_NE(errors.find("[GpuMemory] Failed to write snapshot: " + base + ".json"), std::string::npos)
        << errors;
    // The request is used up even though the report failed, so the failure is not repeated by
    // later frames. The temporary is removed and the frame is submitted as usual.
    EXPECT_FALSE(fs::exists(base + ".request"));
    EXPECT_FALSE(fs::exists(base + ".json.tmp"));
    EXPECT_EQ(renderer.frameDriver().getSubmittedFrameCount(), 1u);
}

} // namespace
