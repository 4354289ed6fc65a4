/*
 * Keeps a table of copied texture facts, keyed by object address, behind a single mutex. Textures
 * push their state in through update and leave through remove, while the reading functions work on
 * the copies and never touch a texture object. A record is therefore only as fresh as the last
 * update, and a texture that changes must be pushed again.
 */
#include "Rendering/Textures/TextureDebugRegistry.h"

#include "Rendering/Textures/Texture2D.h"

#include <mutex>
#include <unordered_map>

namespace Solvarin {
namespace {

struct TextureDebugRecords {
    std::mutex mutex;
    // The address serves as identity only and is not dereferenced through this map.
    std::unordered_map<const Texture2D*, TextureDebugRecord> records;
};

// Built on first use and never destroyed, so textures that outlive static
// destruction (held by other statics) can still unregister safely.
TextureDebugRecords& textureDebugRecords()
{
    static TextureDebugRecords* s_Registry = new TextureDebugRecords();
    return *s_Registry;
}

} // namespace

void TextureDebugRegistry::update(const Texture2D& texture)
{
    TextureDebugRecords& reg = textureDebugRecords();
    std::lock_guard lock(reg.mutex);
    // Creates the record on first sight and otherwise reuses it. Each field is assigned below, so
    // a field added to TextureDebugRecord needs its own line here or it keeps its default.
    TextureDebugRecord& record = reg.records[&texture];
    record.handle = texture.handle;
    record.sourceWidth = texture.sourceWidth;
    record.sourceHeight = texture.sourceHeight;
    record.sourceMipLevels = texture.sourceMipLevels;
    record.firstResidentMip = texture.firstResidentMip;
    record.residentQuality = texture.residentQuality;
    record.hasSourceLayout = texture.hasSourceLayout;
    record.path = texture.path;
    record.width = texture.width;
    record.height = texture.height;
    record.mipLevels = texture.mipLevels;
    record.approxBytes = texture.handle ? texture.payloadBytes : 0;
    // The texture's field is compared with 1, so any other value is recorded as not sRGB.
    record.srgb = texture.srgb == 1;
}

void TextureDebugRegistry::remove(const Texture2D* texture)
{
    TextureDebugRecords& reg = textureDebugRecords();
    std::lock_guard lock(reg.mutex);
    // Needs only the pointer value, so it works during destruction, and an address without a
    // record is ignored.
    reg.records.erase(texture);
}

TextureLiveStats TextureDebugRegistry::liveStats()
{
    TextureDebugRecords& reg = textureDebugRecords();
    std::lock_guard lock(reg.mutex);
    TextureLiveStats stats;
    stats.liveTextures = reg.records.size();
    // Counting and summing under the same lock keeps the two figures consistent with each other.
    for (const auto& [texture, record] : reg.records)
        stats.approxBytes += record.approxBytes;
    return stats;
}

void TextureDebugRegistry::forEach(const std::function<void(const Texture2D*, const TextureDebugRecord&)>& fn)
{
    TextureDebugRecords& reg = textureDebugRecords();
    std::lock_guard lock(reg.mutex);
    // The mutex is not recursive. Releasing the last reference to a Texture2D inside the callback
    // counts as reaching the registry too, because its destructor calls remove.
    for (const auto& [texture, record] : reg.records)
        fn(texture, record);
}

std::vector<TextureDebugRecord> TextureDebugRegistry::snapshot()
{
    TextureDebugRecords& reg = textureDebugRecords();
    std::lock_guard lock(reg.mutex);
    std::vector<TextureDebugRecord> out;
    out.reserve(reg.records.size());
    // The address is left out of the result; callers that need it use forEach.
    for (const auto& [texture, record] : reg.records)
        out.push_back(record);
    return out;
}

} // namespace Solvarin
