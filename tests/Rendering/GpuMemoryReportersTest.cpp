/*
 * Checks what the owners of GPU memory tell a snapshot: live meshes, live Texture2D objects and
 * two render passes. Each test creates owners on a no-op device, lets their collectors add to a
 * GpuMemorySnapshot and reads the JSON that finish() returns. The mesh and texture collectors are
 * static and receive just the snapshot, so they find their objects by themselves. The order of
 * reporters matters, because the first one to list an allocation decides its category and name.
 */
#include "Rendering/ClusteredLightingPass.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Memory/GpuMemorySnapshot.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Shadows/ShadowRenderPass.h"
#include "Rendering/Textures/Texture2D.h"

#include "Support/CapturedLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace Solvarin;
using Json = nlohmann::json;

namespace {

/// Owners of GPU memory reporting into a snapshot of a no-op device.
class GpuMemoryReportersTest : public ::testing::Test {
protected:
    // The snapshots and nearly all resources use this device. A resource from a different device
    // is left out of the report, which one test checks on purpose.
    GPU::Ref<GPU::Device> device = GPU::Device::createNoopDevice();

    GPU::Ref<GPU::Buffer> makeBuffer(size_t length)
    {
        return device->newBuffer(length, GPU::ResourceOptions::StorageModeShared);
    }

    // The device is a parameter so that a test can also make a texture the snapshot must ignore.
    GPU::Ref<GPU::Texture> makeTexture(const GPU::Ref<GPU::Device>& on, uint32_t size)
    {
        return on->newTexture(
            GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, size, size, true));
    }

    /// Names of the finished report's entries of one category.
    static std::set<std::string> namesIn(const Json& report, const std::string& category)
    {
        // A set drops order and repeats, so callers compare which names exist and not where they
        // stand in the report.
        std::set<std::string> names;
        for (const Json& entry : report["resources"])
            if (entry["category"] == category)
                names.insert(entry["name"].get<std::string>());
        return names;
    }

    /// The finished report's texture-object record of `object`, or null.
    static const Json* objectRecord(const Json& report, const void* object)
    {
        // The result points into report, so report must outlive it. Null tells a missing object
        // apart from one recorded without an allocation.
        for (const Json& record : report["texture_objects"])
            if (record["object_identity"] == GpuMemorySnapshot::identityOf(object))
                return &record;
        return nullptr;
    }
};

TEST_F(GpuMemoryReportersTest, LiveMeshesListTheBuffersNoEarlierReporterListed)
{
    // Being alive is enough for a mesh to be collected. empty has no buffers and must add neither
    // an entry nor a skipped duplicate.
    Mesh rock, empty, shared;
    rock.setName("Rock");
    rock.setVertexBuffer(makeBuffer(64));
    rock.setIndexBuffer(makeBuffer(16));
    rock.setSkinWeightBuffer(makeBuffer(32));
    shared.setName("Shared");
    shared.setVertexBuffer(makeBuffer(64));
    GpuMemorySnapshot snapshot(device.get());
    // Plays the part of an earlier reporter. The mesh collector meets this buffer again and must
    // leave its category and name as they are.
    snapshot.buffer(shared.vertexBuffer.get(), "mesh_buffers", "Shared vertices");
    Mesh::collectGpuMemory(snapshot);
    const Json report = snapshot.finish();

    EXPECT_EQ(namesIn(report, "mesh_buffers/outside_scene"),
        (std::set<std::string> {"Rock vertices", "Rock indices", "Rock skin weights"}));
    EXPECT_EQ(namesIn(report, "mesh_buffers"), (std::set<std::string> {"Shared vertices"}));
    // The one skipped duplicate is Shared's vertex buffer, seen first by hand and then by the
    // collector.
    EXPECT_EQ(report["duplicate_references_skipped"], 1);
    for (const Json& entry : report["resources"]) {
        if (entry["category"] != "mesh_buffers/outside_scene")
            continue;
        EXPECT_EQ(entry["mesh_identity"], GpuMemorySnapshot::identityOf(&rock));
        EXPECT_EQ(entry["coverage"], "live_mesh_registry_outside_scene_inventory");
    }
}

TEST_F(GpuMemoryReportersTest, AssetTexturesRegisterOneRecordPerObjectLinkedToTheirAllocation)
{
    // Four situations: a loaded texture, a second object viewing the same allocation, an object
    // without a handle, and one whose allocation is on another device.
    Texture2D albedo, view, unloaded, foreign;
    albedo.setPath("albedo.png");
    albedo.setHandle(makeTexture(device, 64));
    // The numbers agree with the handle: 256 halved twice, for first resident mip 2, is 64.
    albedo.setSourceMipLayout(256, 256, 9, 2);
    albedo.payloadBytes = 4096;
    // payloadBytes is written directly as a field, so the registry has to be updated by hand for
    // the new value to be reported.
    albedo.updateDebugRegistry();
    view.setHandle(albedo.handle->newTextureView(GPU::PixelFormat::RGBA8Unorm_sRGB));
    auto otherDevice = GPU::Device::createNoopDevice();
    foreign.setHandle(makeTexture(otherDevice, 16));

    GpuMemorySnapshot snapshot(device.get());
    Texture2D::collectGpuMemory(snapshot);
    // Attached between two collection passes, to show that registering an object again does not
    // discard its references.
    snapshot.referenceTextureObject(GpuMemorySnapshot::identityOf(&albedo), {{"kind", "material"}});
    // A second pass keeps the references attached in between.
    Texture2D::collectGpuMemory(snapshot);
    const Json report = snapshot.finish();

    const uint64_t allocation = GpuMemorySnapshot::identityOf(albedo.handle.get());
    const Json* record = objectRecord(report, &albedo);
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["path"], "albedo.png");
    EXPECT_EQ((*record)["resident"], true);
    EXPECT_EQ((*record)["allocation_identity"], allocation);
    EXPECT_EQ((*record)["source_mip_levels"], 9);
    EXPECT_EQ((*record)["first_resident_mip"], 2);
    EXPECT_EQ((*record)["approximate_payload_bytes"], 4096);
    EXPECT_EQ((*record)["references"], Json::parse(R"([{"kind": "material"}])"));
    ASSERT_TRUE(objectRecord(report, &view));
    // A view owns no memory, so its record points at the parent's allocation.
    EXPECT_EQ((*objectRecord(report, &view))["allocation_identity"], allocation);
    ASSERT_TRUE(objectRecord(report, &unloaded));
    EXPECT_EQ((*objectRecord(report, &unloaded))["resident"], false);
    // Zero stands for no allocation. The unloaded object keeps its record, whereas the foreign one
    // is missing altogether.
    EXPECT_EQ((*objectRecord(report, &unloaded))["allocation_identity"], 0);
    EXPECT_FALSE(objectRecord(report, &foreign));

    const auto entry = std::find_if(report["resources"].begin(), report["resources"].end(),
        [&](const Json& e) { return e["identity"] == allocation; });
    ASSERT_NE(entry, report["resources"].end());
    EXPECT_EQ((*entry)["category"], "asset_textures");
    std::vector<uint64_t> ids = (*entry)["texture_object_ids"];
    // Identities differ from run to run and the order of live objects is not fixed, so both lists
    // are sorted before the comparison.
    std::sort(ids.begin(), ids.end());
    std::vector<uint64_t> expected {
        GpuMemorySnapshot::identityOf(&albedo), GpuMemorySnapshot::identityOf(&view)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
    // The attached reference does not say it is active or enabled, so it counts as inactive. That
    // still ranks above the view, which has no reference.
    EXPECT_EQ((*entry)["observed_usage_class"], "inactive_or_disabled_references_only");
}

TEST_F(GpuMemoryReportersTest, PassesNameTheirTexturesAndEachSlotsBuffers)
{
    ShadowRenderPass shadows;
    ClusteredLightingPass surface(true);
    {
        // Limits the log capture to the two initialize calls.
        LogCapture quiet;
        shadows.initialize(device, 256, 1, nullptr);
        surface.initialize(device, nullptr, 4, 4, 4);
    }
    GpuMemorySnapshot snapshot(device.get());
    shadows.collectGpuMemory(snapshot);
    // The label passed here becomes the start of each buffer's name, which keeps several lighting
    // passes apart in one report.
    surface.collectGpuMemory(snapshot, "Surface");
    const Json report = snapshot.finish();

    const std::set<std::string> shadowNames = namesIn(report, "shadows");
    EXPECT_TRUE(shadowNames.count("Shadow atlas")) << report["categories"].dump();
    EXPECT_TRUE(shadowNames.count("Inset atlas"));
    // Three parts in each of four slots make twelve names, from "Surface headers slot 0" to
    // "Surface overflow slot 3". The sets must match exactly, so an extra buffer in this category
    // fails the test too.
    std::set<std::string> clusterNames;
    for (int slot = 0; slot < 4; ++slot)
        for (const char* part : {" headers", " indices", " overflow"})
            clusterNames.insert(std::string("Surface") + part + " slot " + std::to_string(slot));
    EXPECT_EQ(namesIn(report, "cluster_buffers"), clusterNames);
}

} // namespace
