/*
 * Applies a change of the global texture tier to textures that are already loaded.
 * setTextureQuality voids outstanding residency work, moves reloadable textures from the cache
 * into a queue, and returns without loading anything. processTextureQualityChanges then works
 * through that queue within a budget, reloading each texture and handing the result to the
 * existing object. The cache key carries the load options, so a reload is rebuilt by parsing it.
 * The residency event log kept here is shared with the streaming code and guarded by
 * m_ResidencyMutex.
 */
#include "Rendering/Textures/TextureLoader.h"

#include "Core/Log.h"
#include "Core/SteadyClock.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoaderDetail.h"

#include <algorithm>
#include <chrono>
#include <map>

namespace Solvarin {

namespace {

// Bounds the event list only; the per-event counters keep counting after old entries are dropped.
constexpr size_t kMaxResidencyEvents = 128;

// Textures whose path fails this test stay in the cache untouched when the tier changes.
bool isReloadablePath(const std::string& path)
{
    return path.find("#embedded:") != std::string::npos || isKTX2File(path) || isLdrTextureFile(path);
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    // The length test comes first, as the unsigned subtraction would wrap for a text shorter than
    // the suffix.
    return text.size() >= suffix.size()
        && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Parses PATH#srgb|linear#flip|noflip#nrm|std[#raw]; false when no
// combination matches.
bool parseCacheKey(const std::string& key, TextureLoader::PendingQualityReload& out)
{
    for (const bool srgb : {true, false})
        for (const bool flip : {true, false})
            for (const bool normal : {true, false}) {
                // The leading # of each part keeps "#flip" from matching a key that ends in
                // "#noflip", so at most one combination fits.
                const std::string suffix = std::string(srgb ? "#srgb" : "#linear")
                    + (flip ? "#flip" : "#noflip") + (normal ? "#nrm" : "#std");
                const bool raw = endsWith(key, suffix + "#raw");
                if (!raw && !endsWith(key, suffix))
                    continue;
                out.cacheKey = key;
                // For "a/b.png#srgb#flip#nrm#raw" the suffix has 14 characters and "#raw" 4, so 25
                // - 14 - 4 = 7 leaves "a/b.png".
                out.path = key.substr(0, key.size() - suffix.size() - (raw ? 4 : 0));
                out.srgb = srgb;
                out.flipY = flip;
                out.normalMap = normal;
                out.raw = raw;
                return true;
            }
    return false;
}

// One reload per texture object; a non-raw reload wins over a raw one.
void mergeReload(std::map<const Texture2D*, TextureLoader::PendingQualityReload>& set,
    std::vector<const Texture2D*>& order, const TextureLoader::PendingQualityReload& reload)
{
    const std::shared_ptr<Texture2D> texture = reload.texture.lock();
    if (!texture || !isReloadablePath(reload.path))
        return;
    // The map finds duplicates by object address, while order keeps the sequence in which textures
    // were first seen. Replacing an entry therefore leaves its place in the queue alone.
    const auto it = set.find(texture.get());
    if (it == set.end()) {
        set.emplace(texture.get(), reload);
        order.push_back(texture.get());
    } else if (it->second.raw && !reload.raw) {
        it->second = reload;
    }
}

} // namespace

// Takes no lock itself: the caller must hold m_ResidencyMutex.
void TextureLoader::recordResidencyEvent(
    const Texture2D* texture, uint64_t generation, int quality, const char* event)
{
    m_ResidencyEvents.push_back({texture, generation, quality, event, steadySeconds()});
    while (m_ResidencyEvents.size() > kMaxResidencyEvents)
        m_ResidencyEvents.pop_front();
    ++m_ResidencyEventCounts[event];
}

std::vector<TextureLoader::ResidencyEvent> TextureLoader::residencyEvents() const
{
    std::lock_guard<std::mutex> lock(m_ResidencyMutex);
    return {m_ResidencyEvents.begin(), m_ResidencyEvents.end()};
}

uint64_t TextureLoader::residencyEventCount(const std::string& event) const
{
    std::lock_guard<std::mutex> lock(m_ResidencyMutex);
    const auto it = m_ResidencyEventCounts.find(event);
    return it == m_ResidencyEventCounts.end() ? 0 : it->second;
}

void TextureLoader::setTextureQuality(int tier)
{
    // Clamped before the comparison, so an out-of-range tier equal to the current one after
    // clamping changes nothing.
    tier = std::clamp(tier, 0, 3);
    if (tier == m_TextureQuality)
        return;
    m_TextureQuality = tier;
    if (m_AsyncResidency) {
        // A running load finishes as "discarded_after_load": its generation is gone.
        std::lock_guard<std::mutex> lock(m_ResidencyMutex);
        // The maps go together with the queues: a load still running finds no generation when it
        // ends, and the same quality can be requested again.
        m_ResidencyRequests.clear();
        m_ResidencyCompletions.clear();
        m_ResidencyGenerations.clear();
        m_PendingResidencyQuality.clear();
        m_ResidencyCondition.notify_all();
    }

    std::map<const Texture2D*, PendingQualityReload> set;
    std::vector<const Texture2D*> order;
    // Reloads left from an earlier change come first. Their cache entries were removed back then,
    // so this queue is the only record of them.
    for (const PendingQualityReload& reload : m_PendingQualityReloads)
        mergeReload(set, order, reload);

    std::unordered_map<std::string, std::weak_ptr<Texture2D>> cache;
    for (const auto& [key, weak] : m_TextureCache) {
        const std::shared_ptr<Texture2D> texture = weak.lock();
        if (!texture)
            continue;
        PendingQualityReload reload;
        if (parseCacheKey(key, reload) && !reload.path.empty() && isReloadablePath(reload.path)) {
            // A queued texture is left out of the new cache, so a lookup under its key cannot
            // return it at the old tier.
            reload.texture = texture;
            mergeReload(set, order, reload);
            continue;
        }
        cache.emplace(key, weak);
    }
    m_TextureCache = std::move(cache);
    m_PendingQualityReloads.clear();
    for (const Texture2D* texture : order)
        m_PendingQualityReloads.push_back(set.at(texture));

    Log::error("TextureQuality",
        "tier=" + std::to_string(tier)
            + " maxDimension=" + (tier == 3 ? std::string("source") : std::to_string(1024 << tier))
            + " queued=" + std::to_string(m_PendingQualityReloads.size()));
}

// The budget counts only reloads that were adopted; expired, already fitting and failed entries
// are passed over for free. Entries are taken from the back of the queue, so the last one queued
// goes first.
uint32_t TextureLoader::processTextureQualityChanges(
    uint32_t budget, std::vector<std::shared_ptr<GPU::Texture>>* retired)
{
    uint32_t count = 0;
    while (!m_PendingQualityReloads.empty() && count < budget) {
        PendingQualityReload reload = std::move(m_PendingQualityReloads.back());
        m_PendingQualityReloads.pop_back();
        const std::shared_ptr<Texture2D> texture = reload.texture.lock();
        if (!texture)
            continue;
        // The texture already has the mips this tier would give, so only its tier label changes
        // and its cache entry, removed when it was queued, is restored.
        if (texture->handle && texture->hasEquivalentResidency(m_TextureQuality)) {
            texture->residentQuality = m_TextureQuality;
            texture->updateDebugRegistry();
            rememberTexture(reload.cacheKey, texture);
            continue;
        }
        std::shared_ptr<Texture2D> loaded;
        if (reload.path.find("#embedded:") != std::string::npos)
            loaded = loadEmbeddedCookedTexture(reload.path, reload.srgb, reload.normalMap);
        else if (reload.raw)
            loaded = loadTextureUncompressed(reload.path, reload.srgb, reload.flipY);
        else
            loaded = loadTexture(reload.path, reload.srgb, reload.flipY, reload.normalMap);
        // The texture keeps what it had and returns to the cache; the reload is not queued again.
        if (!loaded || !loaded->handle) {
            rememberTexture(reload.cacheKey, texture);
            continue;
        }
        if (loaded->handle == texture->handle) {
            // recordResidencyEvent needs the mutex. Generation 0 marks an event with no streaming
            // request behind it.
            std::lock_guard<std::mutex> lock(m_ResidencyMutex);
            recordResidencyEvent(texture.get(), 0, m_TextureQuality, "quality_reload_same_handle");
        }
        adoptLoadedTexture(texture, loaded, reload.path, reload.cacheKey, retired);
        ++count;
    }
    // Logged by the call whose adopted reloads leave the queue empty, not on idle calls.
    if (count > 0 && m_PendingQualityReloads.empty())
        Texture2D::logLiveStats("texture quality residency complete", 4);
    return count;
}

} // namespace Solvarin
