#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Solvarin {

namespace GPU {
class Buffer;
class Device;
class Texture;
} // namespace GPU

/// What a snapshot needs of one GPU allocation. The GPU layer's buffers and textures are described by
/// `GpuMemorySnapshot::buffer` and `texture`; a reporter with an allocation of its own kind (or a test with a
/// fake heap) fills one directly.
struct GpuMemoryResource {
    /// The allocation's object address; identifies it within one report.
    uint64_t identity = 0;
    /// The device backend that owns it; compared with the snapshot's device.
    const void* device = nullptr;
    uint64_t allocatedBytes = 0;
    /// Metal's storage mode value (0 shared, 1 managed, 2 private, 3 memoryless).
    uint32_t storageMode = 0;
    /// Empty when unlabelled.
    std::string_view label;
    /// The heap the allocation lives in (0: none), its size and used size.
    uint64_t heapIdentity = 0;
    uint64_t heapSize = 0;
    uint64_t heapUsedBytes = 0;
};

/// The builder of one GPU memory report: every owner of GPU memory lists its allocations here, each counted
/// once under the category of its first reporter; engine texture objects are registered with the references
/// that point at them; `finish` sums the categories, classes the texture allocations by their users and
/// returns the report object. Lives for one report call on one thread; no locks.
class GpuMemorySnapshot {
public:
    using Json = nlohmann::json;

    /// Usage class labels, in rank order.
    static constexpr const char* kUsageClasses[7] = {"no_observed_reference",
        "inactive_or_disabled_references_only", "explicit_global_reference", "residency_job_reference",
        "other_active_references", "warm_preload_reference", "visible_candidate_reference"};

    /// A snapshot of `device`'s allocations; resources of any other device are ignored. A null device lists
    /// nothing of the GPU layer.
    explicit GpuMemorySnapshot(const GPU::Device* device);

    /// The identity of an object: its address as an unsigned number.
    static uint64_t identityOf(const void* object) { return reinterpret_cast<uintptr_t>(object); }

    /// Lists a buffer with "length_bytes"; a null buffer or one of another device is ignored.
    void buffer(const GPU::Buffer* buffer, const std::string& category, const std::string& name,
        Json extra = Json::object());
    /// Lists a texture (a view as the root of its parent chain) with its dimensions and pixel format; a null
    /// texture or one of another device is ignored.
    void texture(const GPU::Texture* texture, const std::string& category, const std::string& name,
        Json extra = Json::object());
    /// Lists one allocation, or its heap when it lives in one; a second report of either only counts as a
    /// duplicate. `extra` keys with the names the entry sets are overwritten. A resource of another device
    /// is ignored.
    void resource(const GpuMemoryResource& resource, const char* kind, const std::string& category,
        const std::string& name, Json extra = Json::object());

    /// Appends `reference` to the "references" of the buffer's entry; nothing when it was never listed.
    void referenceBuffer(const GPU::Buffer* buffer, Json reference);
    /// The same for any described allocation (looked up as its heap when it has one).
    void referenceResource(const GpuMemoryResource& resource, Json reference);
    /// Appends `reference` to the texture object's "references"; a reference to an object never registered
    /// lands in "unregistered_texture_references".
    void referenceTextureObject(uint64_t objectIdentity, Json reference);
    /// Sets a named top-level section of the report, replacing an earlier one of that name.
    void section(const std::string& name, Json value);

    // Texture-object registrar (the asset texture reporter).
    /// Stores the record under its identity, keeping the "references" of a record stored there before (an
    /// empty array for a new one).
    void registerTextureObject(uint64_t objectIdentity, Json record);
    bool hasTextureObject(uint64_t objectIdentity) const
    {
        return m_textureObjects.count(objectIdentity) != 0;
    }
    /// The registered record, or null.
    Json* textureObject(uint64_t objectIdentity);
    /// Adds the object to the "texture_object_ids" of the allocation's entry unless it is there already;
    /// false when the allocation has no entry of its own.
    bool linkTextureObject(uint64_t allocationIdentity, uint64_t objectIdentity);
    /// The listed entry of an allocation or heap, or null.
    const Json* resourceEntry(uint64_t identity) const;
    /// Identity of the allocation a texture's bytes belong to: the root of its parent chain; 0 for null.
    static uint64_t allocationIdentityOf(const GPU::Texture* texture);

    /// Identity of the snapshot's device (the backend reporters compare against).
    const void* deviceIdentity() const { return m_device; }
    size_t resourceCount() const { return m_resources.size(); }
    uint64_t duplicateReferencesSkipped() const { return m_duplicateReferencesSkipped; }

    /// Completes the records and returns the report object: "accounted_allocated_bytes", "categories",
    /// "resources" (largest first), "duplicate_references_skipped", "texture_objects" (by identity),
    /// "observed_texture_usage_partition" and "unregistered_texture_references", then the sections merged
    /// over them. Call once, after all reporting: the resource entries move into the result.
    Json finish();

private:
    /// Index of the entry for `identity`, or SIZE_MAX.
    size_t indexOf(uint64_t identity) const;

    const void* m_device = nullptr;
    std::vector<Json> m_resources;
    /// "allocated_bytes" of each entry, kept beside it so that sorting and summing read no JSON.
    std::vector<uint64_t> m_allocatedBytes;
    /// Every allocation or heap listed so far, with the position of its entry; a second report of one only
    /// counts as a duplicate.
    std::unordered_map<uint64_t, size_t> m_resourceIndexByIdentity;
    std::unordered_map<uint64_t, Json> m_textureObjects;
    Json m_sections = Json::object();
    Json m_unregisteredTextureReferences = Json::array();
    uint64_t m_duplicateReferencesSkipped = 0;
};

/// Largest texture edge an effective residency quality allows: 256 at -2 and below, then 512, 1024, 2048 and
/// 4096; 0 (no limit) at 3 and above.
uint32_t GpuMemoryQualityEdgeLimit(int64_t quality);

} // namespace Solvarin
