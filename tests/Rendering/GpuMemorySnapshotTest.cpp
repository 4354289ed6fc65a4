/*
 * Pins down the rules by which a GpuMemorySnapshot turns reports into one JSON document.
 * Allocations are listed once under their first reporter, texture objects are kept as separate
 * records, and references are attached to either; finish() then sorts, sums and classifies them.
 * Real objects from a no-op device are used where sizes, labels and views matter, and made-up
 * resources where a test needs to choose identities, heaps or sizes. The last test covers the
 * quality limits behind the requested mip sizes.
 */
#include "Rendering/Memory/GpuMemorySnapshot.h"

#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"

#include <gtest/gtest.h>

using namespace Solvarin;
using Json = nlohmann::json;

namespace {

class GpuMemorySnapshotTest : public ::testing::Test {
protected:
    GPU::Ref<GPU::Device> device = GPU::Device::createNoopDevice();

    GPU::Ref<GPU::Buffer> makeBuffer(size_t length)
    {
        return device->newBuffer(length, GPU::ResourceOptions::StorageModePrivate);
    }

    GPU::Ref<GPU::Texture> makeTexture(uint32_t width, uint32_t height)
    {
        return device->newTexture(
            GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, width, height, true));
    }

    /// A fake allocation of this device, in heap `heap` unless it is 0.
    GpuMemoryResource fakeResource(uint64_t identity, uint64_t heap) const
    {
        // The device pointer must be the one the snapshot was built with, or the resource would be
        // ignored as foreign. The heap size, 1 << 20 = 1048576 bytes, is much larger than the 100
        // bytes of the resource, so a sum shows which of the two was counted.
        GpuMemoryResource resource;
        resource.identity = identity;
        resource.device = device->backend().get();
        resource.allocatedBytes = 100;
        resource.heapIdentity = heap;
        resource.heapSize = 1 << 20;
        resource.heapUsedBytes = 4096;
        return resource;
    }

    /// A registered texture object backed by one listed allocation, with these references.
    static void addTextureObject(
        GpuMemorySnapshot& snapshot, GpuMemoryResource allocation, uint64_t object, const Json& references)
    {
        // The caller chooses the identities of both the allocation and the object, so expected
        // results can be written as plain numbers. An empty references array adds none.
        snapshot.resource(allocation, "texture", "asset_textures", "t" + std::to_string(object));
        snapshot.registerTextureObject(object, {{"object_identity", object}});
        for (const Json& reference : references)
            snapshot.referenceTextureObject(object, reference);
        snapshot.linkTextureObject(allocation.identity, object);
    }
};

TEST_F(GpuMemorySnapshotTest, EmptySnapshotFinishesToTheBareDocumentPlusSections)
{
    GpuMemorySnapshot snapshot(device.get());
    snapshot.section("texture_loader", {{"queued", 0}});
    // Setting a section again replaces it: the report shows 2 queued, not 0 and not a list of
    // both.
    snapshot.section("texture_loader", {{"queued", 2}});
    // The whole document is compared, so this also fixes which keys exist when nothing was
    // reported.
    const Json expected = Json::parse(R"({"accounted_allocated_bytes": 0, "categories": {},
        "duplicate_references_skipped": 0, "observed_texture_usage_partition": {}, "resources": [],
        "texture_objects": [], "unregistered_texture_references": [], "texture_loader": {"queued": 2}})");
    EXPECT_EQ(snapshot.finish(), expected);
}

TEST_F(GpuMemorySnapshotTest, ViewBeforeItsParentListsOneEntryUnderTheView)
{
    // The view has a different pixel format from its parent, which shows below whose properties
    // end up in the entry.
    auto parent = makeTexture(64, 32);
    parent->setLabel("albedo.png");
    auto view = parent->newTextureView(GPU::PixelFormat::RGBA8Unorm_sRGB);
    ASSERT_TRUE(view);
    GpuMemorySnapshot snapshot(device.get());
    // Extra fields are added to the entry but cannot override what the snapshot sets itself: note
    // appears, while kind stays "texture".
    snapshot.texture(view.get(), "render_targets/game", "colorTexture", {{"kind", "ignored"}, {"note", 7}});
    // The same memory seen through its parent. It counts as a duplicate, and the category and name
    // from the view's report stay.
    snapshot.texture(parent.get(), "asset_textures", "albedo");
    const Json report = snapshot.finish();

    ASSERT_EQ(report["resources"].size(), 1u);
    const Json& entry = report["resources"][0];
    EXPECT_EQ(entry["category"], "render_targets/game");
    EXPECT_EQ(entry["name"], "colorTexture");
    EXPECT_EQ(entry["kind"], "texture");
    EXPECT_EQ(entry["note"], 7);
    // Identity, size, label and format describe the allocation, so they come from the parent even
    // though it was reported second.
    EXPECT_EQ(entry["identity"], GpuMemorySnapshot::identityOf(parent.get()));
    EXPECT_EQ(entry["allocated_bytes"], parent->allocatedSize());
    EXPECT_EQ(entry["metal_label"], "albedo.png");
    EXPECT_EQ(entry["width"], 64);
    EXPECT_EQ(entry["mip_levels"], parent->mipmapLevelCount());
    EXPECT_EQ(entry["pixel_format"], static_cast<uint32_t>(GPU::PixelFormat::RGBA8Unorm));
    EXPECT_EQ(entry["storage_mode"], 2);
    EXPECT_EQ(report["duplicate_references_skipped"], 1);
    // The size is decided by the device, so it is spliced into the expected text instead of being
    // written as a number.
    EXPECT_EQ(report["categories"],
        Json::parse(R"({"render_targets/game": {"allocated_bytes": )"
            + std::to_string(parent->allocatedSize()) + R"(, "allocation_count": 1}})"));
}

TEST_F(GpuMemorySnapshotTest, ResourcesInOneHeapListTheHeapOnceUnderTheFirstName)
{
    GpuMemorySnapshot snapshot(device.get());
    // Both resources live in heap 500. The heap is listed in their place, named after the first
    // one, and the extra fields given for the resource are not carried over.
    snapshot.resource(fakeResource(11, 500), "buffer", "renderer_buffers", "first", {{"dropped", true}});
    snapshot.resource(fakeResource(12, 500), "texture", "shadows", "second");
    // A reference to a resource inside a heap lands on the heap's entry, since the resource has no
    // entry of its own.
    snapshot.referenceResource(fakeResource(12, 500), {{"who", "second"}});
    const Json report = snapshot.finish();

    const Json expected = Json::parse(R"([{"kind": "heap", "category": "heap_backing",
        "name": "Heap containing first", "allocated_bytes": 1048576, "used_bytes": 4096, "identity": 500,
        "references": [{"who": "second"}]}])");
    EXPECT_EQ(report["resources"], expected);
    EXPECT_EQ(report["duplicate_references_skipped"], 1);
    // The heap's size is counted once; the 100 bytes of each resource are part of it and are not
    // added on top.
    EXPECT_EQ(report["accounted_allocated_bytes"], 1048576);
}

TEST_F(GpuMemorySnapshotTest, ForeignNullAndUnlistedResourcesLeaveNoTrace)
{
    auto other = GPU::Device::createNoopDevice();
    auto foreign = other->newBuffer(256, GPU::ResourceOptions::StorageModeShared);
    auto unlisted = makeBuffer(64);
    GpuMemorySnapshot snapshot(device.get());
    snapshot.buffer(foreign.get(), "renderer_buffers", "foreign");
    // Reporting a foreign buffer twice must not even count as a skipped duplicate, which the
    // comparison with an untouched snapshot shows.
    snapshot.buffer(foreign.get(), "renderer_buffers", "foreign again");
    snapshot.buffer(nullptr, "renderer_buffers", "null");
    snapshot.texture(nullptr, "shadows", "null");
    // A reference neither creates an entry nor is kept for later when its buffer has not been
    // listed.
    snapshot.referenceBuffer(unlisted.get(), {{"dropped", true}});
    snapshot.referenceBuffer(nullptr, {{"dropped", true}});
    EXPECT_EQ(snapshot.finish(), GpuMemorySnapshot(device.get()).finish());

    // Without a device no resource can match, so nothing is accepted.
    GpuMemorySnapshot withoutDevice(nullptr);
    withoutDevice.buffer(unlisted.get(), "renderer_buffers", "x");
    EXPECT_EQ(withoutDevice.resourceCount(), 0u);
}

TEST_F(GpuMemorySnapshotTest, BuffersAreSortedSummedAndReferencedByTheirFirstReporter)
{
    // Reported in the order 100, 300, 200 so that neither the original nor the reverse order
    // passes for sorted.
    auto small = makeBuffer(100), large = makeBuffer(300), middle = makeBuffer(200);
    small->setLabel("small");
    GpuMemorySnapshot snapshot(device.get());
    // These extra fields try to overwrite computed ones; the entry must still say 100 bytes and
    // frame_buffers.
    snapshot.buffer(small.get(), "frame_buffers", "small", {{"length_bytes", 1}, {"category", "x"}});
    snapshot.buffer(large.get(), "mesh_buffers", "large");
    snapshot.buffer(middle.get(), "frame_buffers", "middle");
    snapshot.buffer(large.get(), "renderer_buffers", "large again");
    // References go to the entry made by the first reporter, and each one is kept, even after the
    // buffer was reported a second time.
    snapshot.referenceBuffer(large.get(), {{"mesh_name", "Rock"}});
    snapshot.referenceBuffer(large.get(), {{"mesh_name", "Rock 2"}});
    const Json report = snapshot.finish();

    std::vector<std::string> names;
    for (const Json& entry : report["resources"])
        names.push_back(entry["name"]);
    // Entries are sorted by allocated bytes, largest first: 300, 200, 100.
    EXPECT_EQ(names, (std::vector<std::string> {"large", "middle", "small"}));
    const Json& smallEntry = report["resources"][2];
    EXPECT_EQ(smallEntry["length_bytes"], 100);
    EXPECT_EQ(smallEntry["category"], "frame_buffers");
    EXPECT_EQ(smallEntry["metal_label"], "small");
    // A buffer without a label has no metal_label key at all, not an empty one.
    EXPECT_FALSE(report["resources"][1].contains("metal_label"));
    EXPECT_EQ(report["resources"][0]["references"].size(), 2u);
    EXPECT_EQ(report["resources"][0]["category"], "mesh_buffers");
    EXPECT_EQ(report["accounted_allocated_bytes"], 600);
    EXPECT_EQ(report["duplicate_references_skipped"], 1);
    // 200 + 100 bytes in two allocations. The repeated report of large adds nothing to its own
    // category nor to renderer_buffers.
    EXPECT_EQ(report["categories"]["frame_buffers"],
        Json::parse(R"({"allocated_bytes": 300, "allocation_count": 2})"));
    EXPECT_EQ(report["categories"]["mesh_buffers"],
        Json::parse(R"({"allocated_bytes": 300, "allocation_count": 1})"));
}

TEST_F(GpuMemorySnapshotTest, RequestedResidencyFollowsTheEffectiveQuality)
{
    struct Case {
        const char* label;
        Json record;
        int64_t mip, width, height;
    };
    // Builds a record with a 4096 x 2048 source; just the number of mips and the quality vary
    // between the cases.
    const auto layout = [](uint32_t levels, Json quality) {
        return Json {{"has_source_layout", true}, {"source_width", 4096}, {"source_height", 2048},
            {"source_mip_levels", levels},
            {"residency_policy", {{"effective_quality_after_grace", quality}}}};
    };
    Json noLevels = layout(13, 0);
    noLevels.erase("source_mip_levels");
    // The requested mip is the first whose longer edge fits the quality's limit. Quality 0 allows
    // 1024, and 4096 halved twice is 1024, so mip 2 at 1024 x 512. With two source mips the search
    // ends at mip 1, although 2048 is still too large. Quality 2 allows 4096, so the source fits
    // unchanged, and quality 3 and above set no limit. Without a mip count there is nothing
    // smaller to choose and mip 0 stays.
    const std::vector<Case> cases = {
        {"quality 0", layout(13, 0), 2, 1024, 512},
        {"quality -1", layout(13, -1), 3, 512, 256},
        {"two source mips", layout(2, 0), 1, 2048, 1024},
        {"quality 3", layout(13, 3), 0, 4096, 2048},
        {"quality 9", layout(13, 9), 0, 4096, 2048},
        {"quality -5 acts as -2", layout(13, -5), 4, 256, 128},
        {"quality 2", layout(13, 2), 0, 4096, 2048},
        {"no source mips", noLevels, 0, 4096, 2048},
    };
    GpuMemorySnapshot snapshot(device.get());
    // Identities rise with the index because the report lists texture objects by identity; case i
    // is then found at position i.
    for (size_t i = 0; i < cases.size(); ++i)
        snapshot.registerTextureObject(i + 1, cases[i].record);
    // Sizes are present but declared not to be a source layout, so no request may be derived from
    // them. Identity 100 puts this record after all the cases.
    Json noLayout = layout(13, 0);
    noLayout["has_source_layout"] = false;
    snapshot.registerTextureObject(100, noLayout);
    const Json report = snapshot.finish();

    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        const Json& policy = report["texture_objects"][i]["residency_policy"];
        EXPECT_EQ(policy["requested_first_resident_mip"], cases[i].mip);
        EXPECT_EQ(policy["requested_width"], cases[i].width);
        EXPECT_EQ(policy["requested_height"], cases[i].height);
    }
    EXPECT_FALSE(report["texture_objects"][cases.size()]["residency_policy"].contains("requested_width"));
}

TEST_F(GpuMemorySnapshotTest, UnevaluatedTextureObjectsGetTheDefaultPolicyWithDistinctCoverage)
{
    GpuMemorySnapshot snapshot(device.get());
    // Registered as 7, 3, 5 to show that the report orders the objects by identity: 3, 5, 7.
    snapshot.registerTextureObject(7, {{"object_identity", 7}});
    snapshot.registerTextureObject(3, {{"object_identity", 3}});
    snapshot.registerTextureObject(5, {{"object_identity", 5}, {"residency_policy", {{"decision", "keep"}}}});
    // "x" occurs twice but may appear just once in the coverage list.
    for (const char* coverage : {"x", "y", "x"})
        snapshot.referenceTextureObject(7, {{"residency_coverage", coverage}});
    // Counts as a fourth reference but adds nothing to the coverage list.
    snapshot.referenceTextureObject(7, {{"kind", "no coverage"}});
    // Object 9 is not registered at any point, so its reference is reported in a separate list
    // instead of being lost.
    snapshot.referenceTextureObject(9, {{"kind", "late"}});
    // A second registration keeps the references gathered so far.
    snapshot.registerTextureObject(7, {{"object_identity", 7}, {"path", "b.png"}});
    const Json report = snapshot.finish();

    const Json& objects = report["texture_objects"];
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0]["object_identity"], 3);
    // An object without a policy gets a default one saying it was not evaluated. With no
    // references its coverage list is empty, not missing.
    EXPECT_EQ(objects[0]["residency_policy"],
        Json::parse(
            R"({"evaluated_this_frame": false, "decision": "not_evaluated_by_portal_residency_this_frame",
            "observed_user_coverage": []})"));
    // A policy that came with the record is left as it is; none of the default fields are mixed
    // in.
    EXPECT_EQ(objects[1]["residency_policy"], Json::parse(R"({"decision": "keep"})"));
    EXPECT_EQ(objects[2]["path"], "b.png");
    EXPECT_EQ(objects[2]["references"].size(), 4u);
    EXPECT_EQ(objects[2]["residency_policy"]["observed_user_coverage"], Json::parse(R"(["x", "y"])"));
    EXPECT_EQ(report["unregistered_texture_references"],
        Json::parse(R"([{"object_identity": 9, "reference": {"kind": "late"}}])"));
}

TEST_F(GpuMemorySnapshotTest, UsageClassIsTheHighestRankOfAnyReference)
{
    struct Case {
        const char* label;
        Json references;
        const char* usage;
    };
    // Flags that are absent count as false, so an empty reference is an inactive one. A reference
    // that is just a cache holder counts as no use at all, unless another flag such as global
    // gives it a class. Where several flags or references compete, the cases show a residency job
    // beating global, an active user beating global, a warm preload beating an active user, and a
    // visible candidate beating a warm preload.
    const std::vector<Case> cases = {
        {"no references", Json::array(), "no_observed_reference"},
        {"cache holder only", R"([{"cache_holder_only": true}])"_json, "no_observed_reference"},
        {"empty reference", R"([{}])"_json, "inactive_or_disabled_references_only"},
        {"active but disabled", R"([{"active": true, "enabled": false}])"_json,
            "inactive_or_disabled_references_only"},
        {"global", R"([{"global": true, "cache_holder_only": true}])"_json, "explicit_global_reference"},
        {"residency job", R"([{"work_in_progress": true, "global": true}])"_json, "residency_job_reference"},
        {"active and enabled", R"([{"active": true, "enabled": true}, {"global": true}])"_json,
            "other_active_references"},
        {"warm preload wins", R"([{"active": true, "enabled": true}, {"warm_preload": true}])"_json,
            "warm_preload_reference"},
        {"visible candidate", R"([{"warm_preload": true, "visible_candidate": true}])"_json,
            "visible_candidate_reference"},
    };
    GpuMemorySnapshot snapshot(device.get());
    for (size_t i = 0; i < cases.size(); ++i) {
        // Heap 0 means the allocation is not in a heap, so each one gets an entry of its own.
        GpuMemoryResource allocation = fakeResource(1000 + i, 0);
        // Sizes fall from 1000 by one per case. Entries are sorted largest first, so resource i in
        // the report belongs to case i.
        allocation.allocatedBytes = 1000 - i;
        addTextureObject(snapshot, allocation, i + 1, cases[i].references);
    }
    // Repeats a link that addTextureObject already made; object 1 must still be listed once.
    snapshot.linkTextureObject(1000, 1);
    // Gives the first allocation a second object, while object 2 also keeps its own allocation,
    // 1001.
    snapshot.linkTextureObject(1000, 2);
    const Json report = snapshot.finish();

    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        EXPECT_EQ(report["resources"][i]["observed_usage_class"], cases[i].usage);
    }
    // The first allocation also carries object 2, whose cache-holder reference ranks lowest.
    EXPECT_EQ(report["resources"][0]["texture_object_ids"], Json::parse("[1, 2]"));
    // The first two cases share this class: 1000 + 999 = 1999 bytes in two allocations. An
    // allocation linked to two objects is counted once.
    EXPECT_EQ(report["observed_texture_usage_partition"]["no_observed_reference"],
        Json::parse(R"({"allocated_bytes": 1999, "allocation_count": 2})"));
    // Nine cases fall into seven classes, since the unobserved and the inactive class each occur
    // twice.
    EXPECT_EQ(report["observed_texture_usage_partition"].size(), 7u);
}

TEST_F(GpuMemorySnapshotTest, ASectionNamedLikeAReportKeyReplacesIt)
{
    auto buffer = makeBuffer(64);
    GpuMemorySnapshot snapshot(device.get());
    snapshot.buffer(buffer.get(), "renderer_buffers", "b");
    // A section is written over the document's own key of the same name, so callers have to choose
    // section names with care.
    snapshot.section("resources", "replaced");
    const Json report = snapshot.finish();
    EXPECT_EQ(report["resources"], "replaced");
    // The total is still that of the listed buffer; replacing the list does not change the sums
    // made from it.
    EXPECT_EQ(report["accounted_allocated_bytes"], 64);
}

TEST(GpuMemoryQualityEdge, LimitsPerQuality)
{
    // The limit on the longer edge starts at 1024 for quality 0 and doubles or halves with each
    // step. Qualities below -2 are treated as -2, and from 3 upwards the result is 0, which stands
    // for no limit and not for an edge of zero.
    const std::vector<std::pair<int64_t, uint32_t>> cases
        = {{-9, 256}, {-2, 256}, {-1, 512}, {0, 1024}, {1, 2048}, {2, 4096}, {3, 0}, {7, 0}};
    for (const auto& [quality, edge] : cases) {
        SCOPED_TRACE(quality);
        EXPECT_EQ(GpuMemoryQualityEdgeLimit(quality), edge);
    }
}

} // namespace
