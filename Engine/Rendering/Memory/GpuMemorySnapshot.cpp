/*
 * Builds a JSON report of the GPU allocations that belong to one device. Buffers and textures are
 * listed first, and each allocation gets a single entry that is found again by identity;
 * references and links attach only to entries that already exist. finish then completes the
 * texture records, sorts allocations by size, sums them by category and usage class and assembles
 * the report. m_resources and m_allocatedBytes run in parallel and share an index, so they must
 * grow together. finish moves the entries out and therefore belongs last.
 */
#include "Rendering/Memory/GpuMemorySnapshot.h"

#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>

namespace Solvarin {
namespace {

// Marks "not listed"; the largest size_t cannot be a real index.
constexpr size_t kNoEntry = std::numeric_limits<size_t>::max();

// A missing key or a value that is not a boolean counts as false, so loosely filled records do not
// throw.
bool flag(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Reads any JSON number as unsigned. Negative values become 0, fractions are cut off, and a
// missing or non-numeric value also gives 0.
uint64_t unsignedValue(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return 0;
    if (it->is_number_unsigned())
        return it->get<uint64_t>();
    if (it->is_number_integer())
        return static_cast<uint64_t>(std::max<int64_t>(it->get<int64_t>(), 0));
    return static_cast<uint64_t>(std::max(it->get<double>(), 0.0));
}

/// The rank of one reference among the usage classes.
int referenceRank(const nlohmann::json& reference)
{
    if (!reference.is_object())
        return 1;
    // The first matching flag decides: work in progress over global, global over cache holder. A
    // reference with none of these flags ranks 1, above a mere cache holder at 0.
    int rank = flag(reference, "work_in_progress") ? 3
        : flag(reference, "global")                ? 2
        : flag(reference, "cache_holder_only")     ? 0
                                                   : 1;
    // Active and enabled must both be set to reach 4. The two checks below return directly and so
    // win over everything before them, with visible candidates at 6 above warm preloads at 5.
    if (flag(reference, "active") && flag(reference, "enabled"))
        rank = 4;
    if (flag(reference, "visible_candidate"))
        return 6;
    if (flag(reference, "warm_preload"))
        return 5;
    return rank;
}

struct Totals {
    uint64_t bytes = 0;
    uint64_t count = 0;
};

nlohmann::json totalsObject(const Totals& totals)
{
    return nlohmann::json {{"allocated_bytes", totals.bytes}, {"allocation_count", totals.count}};
}

/// Default policy of a texture object that residency did not evaluate this frame.
void addDefaultPolicy(nlohmann::json& record)
{
    // A policy that residency supplied is kept untouched.
    if (record.contains("residency_policy"))
        return;
    nlohmann::json coverage = nlohmann::json::array();
    const auto references = record.find("references");
    if (references != record.end() && references->is_array()) {
        for (const nlohmann::json& reference : *references) {
            if (!reference.is_object())
                continue;
            const auto value = reference.find("residency_coverage");
            if (value == reference.end())
                continue;
            // Gathers each distinct coverage value once, in order of first appearance. A linear
            // search is used because the values may be any JSON type.
            if (std::find(coverage.begin(), coverage.end(), *value) == coverage.end())
                coverage.push_back(*value);
        }
    }
    record["residency_policy"]
        = {{"evaluated_this_frame", false}, {"decision", "not_evaluated_by_portal_residency_this_frame"},
            {"observed_user_coverage", std::move(coverage)}};
}

/// The first resident mip and size that the effective quality of the record's policy asks for.
void addRequestedResidency(nlohmann::json& record)
{
    // Without the source layout there are no full-size dimensions to start from, so nothing is
    // added.
    if (!flag(record, "has_source_layout"))
        return;
    const auto policy = record.find("residency_policy");
    if (policy == record.end() || !policy->is_object())
        return;
    const auto quality = policy->find("effective_quality_after_grace");
    if (quality == policy->end() || !quality->is_number())
        return;
    // A huge unsigned value could turn negative when converted to signed and would then ask for
    // the smallest size. Capping at 1000 prevents that and changes no result, since every quality
    // from 3 upward means no limit.
    const int64_t q = quality->is_number_float()
        ? static_cast<int64_t>(quality->get<double>())
        : (quality->is_number_unsigned()
                ? static_cast<int64_t>(std::min<uint64_t>(quality->get<uint64_t>(), 1000))
                : quality->get<int64_t>());
    const uint64_t edge = GpuMemoryQualityEdgeLimit(q);
    uint64_t width = unsignedValue(record, "source_width");
    uint64_t height = unsignedValue(record, "source_height");
    uint64_t mip = 0;
    // With no mip count or no edge limit, the request stays at mip 0 and the full source size.
    if (record.contains("source_mip_levels") && edge != 0) {
        const uint64_t levels = unsignedValue(record, "source_mip_levels");
        // Halves both sides until the longer one fits or the last level is reached. A 4096x2048
        // source with an edge of 1024 goes to 2048x1024 and then 1024x512, giving mip 2. If the
        // source had only two levels, it would stop at mip 1.
        while (mip + 1 < levels && std::max(width, height) > edge) {
            width = std::max<uint64_t>(width / 2, 1);
            height = std::max<uint64_t>(height / 2, 1);
            ++mip;
        }
    }
    (*policy)["requested_first_resident_mip"] = mip;
    (*policy)["requested_width"] = width;
    (*policy)["requested_height"] = height;
}

// Fills no heap fields. The label is taken over from the buffer, so the buffer should outlive the
// use of the result.
GpuMemoryResource describe(const GPU::Buffer& buffer)
{
    GpuMemoryResource resource;
    resource.identity = GpuMemorySnapshot::identityOf(&buffer);
    resource.device = buffer.deviceBackend();
    resource.allocatedBytes = buffer.allocatedSize();
    resource.storageMode = static_cast<uint32_t>(buffer.storageMode());
    resource.label = buffer.label();
    return resource;
}

} // namespace

// Longest texture edge for a quality level, where 0 means unlimited. Each step doubles it: -2 and
// below give 256, -1 gives 512, 0 gives 1024, 2 gives 4096, and 3 or more has no limit. The two
// early returns also keep the shift count between 1 and 4.
uint32_t GpuMemoryQualityEdgeLimit(int64_t quality)
{
    if (quality >= 3)
        return 0;
    if (quality <= -2)
        return 256;
    return 256u << (quality + 2);
}

// Without a device m_device stays null, and every listing call then returns without adding
// anything.
GpuMemorySnapshot::GpuMemorySnapshot(const GPU::Device* device)
    : m_device(device ? device->backend().get() : nullptr)
{
}

void GpuMemorySnapshot::buffer(
    const GPU::Buffer* buffer, const std::string& category, const std::string& name, Json extra)
{
    if (!buffer || !m_device || buffer->deviceBackend() != m_device)
        return;
    extra["length_bytes"] = static_cast<uint64_t>(buffer->length());
    resource(describe(*buffer), "buffer", category, name, std::move(extra));
}

void GpuMemorySnapshot::texture(
    const GPU::Texture* texture, const std::string& category, const std::string& name, Json extra)
{
    if (!texture || !m_device || texture->deviceBackend() != m_device)
        return;
    // A view shares the memory of its parent, so the entry describes the outermost texture.
    // Several views of one texture thus end up as one entry and are counted once; the size and
    // format reported are those of the parent.
    while (texture->parentTexture())
        texture = texture->parentTexture().get();
    extra["width"] = texture->width();
    extra["height"] = texture->height();
    extra["depth"] = texture->depth();
    extra["array_length"] = texture->arrayLength();
    extra["mip_levels"] = texture->mipmapLevelCount();
    extra["sample_count"] = texture->sampleCount();
    extra["pixel_format"] = static_cast<uint32_t>(texture->pixelFormat());
    GpuMemoryResource described;
    described.identity = identityOf(texture);
    described.device = texture->deviceBackend();
    described.allocatedBytes = texture->allocatedSize();
    described.storageMode = static_cast<uint32_t>(texture->storageMode());
    described.label = texture->label();
    resource(described, "texture", category, name, std::move(extra));
}

// Adds one allocation, or counts a skipped duplicate if its identity is already known. The first
// listing decides category, name and extra data; later ones change only the counter.
void GpuMemorySnapshot::resource(const GpuMemoryResource& resource, const char* kind,
    const std::string& category, const std::string& name, Json extra)
{
    if (resource.identity == 0 || !m_device || resource.device != m_device)
        return;
    // A resource placed in a heap is represented by the heap, since the heap is what occupies
    // memory. Two 1 MB resources in one 16 MB heap give a single entry of 16 MB and one skipped
    // duplicate.
    if (resource.heapIdentity != 0) {
        if (!m_resourceIndexByIdentity.try_emplace(resource.heapIdentity, m_resources.size()).second) {
            ++m_duplicateReferencesSkipped;
            return;
        }
        m_resources.push_back(Json {{"kind", "heap"}, {"category", "heap_backing"},
            {"name", "Heap containing " + name}, {"allocated_bytes", resource.heapSize},
            {"used_bytes", resource.heapUsedBytes}, {"identity", resource.heapIdentity}});
        m_allocatedBytes.push_back(resource.heapSize);
        return;
    }
    // try_emplace stores the index the entry is about to get, so the push_back calls below must
    // follow without another entry in between.
    if (!m_resourceIndexByIdentity.try_emplace(resource.identity, m_resources.size()).second) {
        ++m_duplicateReferencesSkipped;
        return;
    }
    // The fixed keys are written after the caller's data and replace any of the same name.
    if (!extra.is_object())
        extra = Json::object();
    extra["kind"] = kind;
    extra["category"] = category;
    extra["name"] = name;
    extra["identity"] = resource.identity;
    extra["allocated_bytes"] = resource.allocatedBytes;
    extra["storage_mode"] = resource.storageMode;
    if (!resource.label.empty())
        extra["metal_label"] = std::string(resource.label);
    m_resources.push_back(std::move(extra));
    m_allocatedBytes.push_back(resource.allocatedBytes);
}

size_t GpuMemorySnapshot::indexOf(uint64_t identity) const
{
    const auto it = m_resourceIndexByIdentity.find(identity);
    return it == m_resourceIndexByIdentity.end() ? kNoEntry : it->second;
}

void GpuMemorySnapshot::referenceBuffer(const GPU::Buffer* buffer, Json reference)
{
    if (buffer)
        referenceResource(describe(*buffer), std::move(reference));
}

// Attaches a reference to the entry that stands for the resource, which is the heap if there is
// one, matching the key used when listing. References to unlisted resources are dropped silently.
void GpuMemorySnapshot::referenceResource(const GpuMemoryResource& resource, Json reference)
{
    const size_t index = indexOf(resource.heapIdentity != 0 ? resource.heapIdentity : resource.identity);
    if (index == kNoEntry)
        return;
    // Indexing with a new key creates a null value, which is then turned into an array before the
    // first push_back.
    Json& references = m_resources[index]["references"];
    if (!references.is_array())
        references = Json::array();
    references.push_back(std::move(reference));
}

// References to an object that is not registered yet are kept in a separate list. They are not
// attached later, so objects should be registered before they are referenced.
void GpuMemorySnapshot::referenceTextureObject(uint64_t objectIdentity, Json reference)
{
    const auto it = m_textureObjects.find(objectIdentity);
    if (it == m_textureObjects.end()) {
        m_unregisteredTextureReferences.push_back(
            Json {{"object_identity", objectIdentity}, {"reference", std::move(reference)}});
        return;
    }
    Json& references = it->second["references"];
    if (!references.is_array())
        references = Json::array();
    references.push_back(std::move(reference));
}

void GpuMemorySnapshot::section(const std::string& name, Json value)
{
    m_sections[name] = std::move(value);
}

// Stores or replaces the record of a texture object. References collected by an earlier
// registration are carried over, and any "references" in the new record is overwritten.
void GpuMemorySnapshot::registerTextureObject(uint64_t objectIdentity, Json record)
{
    if (!record.is_object())
        record = Json::object();
    Json& stored = m_textureObjects[objectIdentity];
    if (stored.is_object() && stored.contains("references") && stored["references"].is_array())
        record["references"] = std::move(stored["references"]);
    else
        record["references"] = Json::array();
    stored = std::move(record);
}

GpuMemorySnapshot::Json* GpuMemorySnapshot::textureObject(uint64_t objectIdentity)
{
    const auto it = m_textureObjects.find(objectIdentity);
    return it == m_textureObjects.end() ? nullptr : &it->second;
}

// Notes that a texture object uses an allocation. Returns false if the allocation is not listed;
// linking the same pair again leaves a single id.
bool GpuMemorySnapshot::linkTextureObject(uint64_t allocationIdentity, uint64_t objectIdentity)
{
    const size_t index = indexOf(allocationIdentity);
    if (index == kNoEntry)
        return false;
    Json& ids = m_resources[index]["texture_object_ids"];
    if (!ids.is_array())
        ids = Json::array();
    if (std::find(ids.begin(), ids.end(), Json(objectIdentity)) == ids.end())
        ids.push_back(objectIdentity);
    return true;
}

const GpuMemorySnapshot::Json* GpuMemorySnapshot::resourceEntry(uint64_t identity) const
{
    const size_t index = indexOf(identity);
    return index == kNoEntry ? nullptr : &m_resources[index];
}

// Walks up to the outermost parent just as texture does, so the result matches the identity under
// which the entry was stored. A null texture gives 0.
uint64_t GpuMemorySnapshot::allocationIdentityOf(const GPU::Texture* texture)
{
    if (!texture)
        return 0;
    while (texture->parentTexture())
        texture = texture->parentTexture().get();
    return identityOf(texture);
}

GpuMemorySnapshot::Json GpuMemorySnapshot::finish()
{
    // The default policy comes first because the second step reads residency_policy. A default
    // policy has no effective quality, so such records get no requested size.
    for (auto& [identity, record] : m_textureObjects) {
        addDefaultPolicy(record);
        addRequestedResidency(record);
    }

    std::vector<size_t> order(m_resources.size());
    std::iota(order.begin(), order.end(), size_t {0});
    // Sorts indices instead of the entries, which keeps sizes and entries matched. Equal sizes
    // stay in the order they were listed.
    std::stable_sort(order.begin(), order.end(),
        [&](size_t a, size_t b) { return m_allocatedBytes[a] > m_allocatedBytes[b]; });

    Json resources = Json::array();
    resources.get_ref<Json::array_t&>().reserve(order.size());
    std::unordered_map<std::string, Totals> categories;
    std::array<Totals, 7> partition {};
    std::array<bool, 7> partitionSeen {};
    uint64_t accounted = 0;
    for (const size_t index : order) {
        Json entry = std::move(m_resources[index]);
        const uint64_t bytes = m_allocatedBytes[index];
        const auto ids = entry.find("texture_object_ids");
        if (ids != entry.end() && ids->is_array()) {
            // An allocation takes the highest rank found among the references of all objects
            // linked to it: ranks 1 and 5 give 5. Linked objects without references leave it at 0.
            // Entries with no linked object, such as buffers, get no usage class and stay out of
            // the partition.
            int rank = 0;
            for (const Json& id : *ids) {
                if (!id.is_number_unsigned())
                    continue;
                const auto object = m_textureObjects.find(id.get<uint64_t>());
                if (object == m_textureObjects.end())
                    continue;
                const auto references = object->second.find("references");
                if (references == object->second.end() || !references->is_array())
                    continue;
                for (const Json& reference : *references)
                    rank = std::max(rank, referenceRank(reference));
            }
            entry["observed_usage_class"] = kUsageClasses[rank];
            partition[rank].bytes += bytes;
            ++partition[rank].count;
            partitionSeen[rank] = true;
        }
        Totals& totals = categories[entry.value("category", std::string())];
        totals.bytes += bytes;
        ++totals.count;
        accounted += bytes;
        resources.push_back(std::move(entry));
    }

    Json categoryObject = Json::object();
    for (const auto& [name, totals] : categories)
        categoryObject[name] = totalsObject(totals);
    Json partitionObject = Json::object();
    for (size_t rank = 0; rank < partition.size(); ++rank) {
        // Classes that no allocation fell into are left out instead of appearing with zeros.
        if (partitionSeen[rank])
            partitionObject[kUsageClasses[rank]] = totalsObject(partition[rank]);
    }

    // Holds pointers to the records, which stay valid because m_textureObjects is not changed
    // before they are copied out.
    std::vector<std::pair<uint64_t, const Json*>> objects;
    objects.reserve(m_textureObjects.size());
    for (const auto& [identity, record] : m_textureObjects) {
        // Sorts by the identity written in the record and falls back to the map key if that is
        // missing, so the output order does not depend on the map's own.
        const auto key = record.find("object_identity");
        objects.emplace_back(
            key != record.end() && key->is_number_unsigned() ? key->get<uint64_t>() : identity, &record);
    }
    std::sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json textureObjects = Json::array();
    for (const auto& object : objects)
        textureObjects.push_back(*object.second);

    Json report = Json::object();
    report["accounted_allocated_bytes"] = accounted;
    report["categories"] = std::move(categoryObject);
    report["resources"] = std::move(resources);
    report["duplicate_references_skipped"] = m_duplicateReferencesSkipped;
    report["texture_objects"] = std::move(textureObjects);
    report["observed_texture_usage_partition"] = std::move(partitionObject);
    report["unregistered_texture_references"] = m_unregisteredTextureReferences;
    // Sections are added last, at the top level of the report, so a section named like one of the
    // keys above replaces it.
    for (const auto& [name, value] : m_sections.items())
        report[name] = value;
    return report;
}

} // namespace Solvarin
