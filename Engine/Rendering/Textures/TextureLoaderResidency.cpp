// Mip residency streaming: the engine thread queues per-texture quality changes, one worker thread loads
// them through a private loader, and the engine thread swaps the results into the texture objects everyone
// holds. Superseding and cancelling work only through the generation map; stale work is dropped when met.
#include "Rendering/Textures/TextureLoader.h"

#include "Core/SteadyClock.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoaderDetail.h"

#include <algorithm>
#include <chrono>

namespace Solvarin {

namespace {

// Finished loads held for the engine thread before the worker pauses.
constexpr size_t kMaxPendingCompletions = 12;

bool isEmbeddedKey(const std::string& path)
{
    return path.find(kEmbeddedMarker) != std::string::npos;
}

// Wider than the test for tier reloads: HDR and EXR files can be streamed as well.
bool isStreamablePath(const std::string& path)
{
    return isEmbeddedKey(path) || isKTX2File(path) || isLdrTextureFile(path) || isHDRFile(path)
        || isEXRFile(path);
}

} // namespace

// No entry means the request was cancelled or finished, and a different number means a newer one
// replaced it. The caller must hold m_ResidencyMutex.
bool TextureLoader::isCurrent(const ResidencyRequest& request) const
{
    const auto it = m_ResidencyGenerations.find(request.key);
    return it != m_ResidencyGenerations.end() && it->second == request.generation;
}

// Erases both maps together so they describe the same set of textures. Whatever is queued, loading
// or awaiting apply for this key becomes stale by it. The caller must hold m_ResidencyMutex.
void TextureLoader::forgetResidency(const Texture2D* key)
{
    m_ResidencyGenerations.erase(key);
    m_PendingResidencyQuality.erase(key);
}

// Returns true only if a new request was queued. False also covers a texture that already fits and
// one whose pending request stands.
bool TextureLoader::requestResidency(const std::shared_ptr<Texture2D>& texture, int quality, bool srgb,
    bool flipY, bool normalMap, bool lightingPriority)
{
    if (!m_AsyncResidency || !texture || texture->path.empty() || !isStreamablePath(texture->path))
        return false;
    // Reaches down to -2, below the lowest global tier of 0.
    quality = std::clamp(quality, -2, 3);
    const Texture2D* key = texture.get();
    {
        std::lock_guard<std::mutex> lock(m_ResidencyMutex);
        // What is loaded already fits, so a pending change to another quality is dropped here; its
        // queue entry is skipped once the worker meets it.
        if (texture->handle && texture->hasEquivalentResidency(quality)) {
            forgetResidency(key);
            texture->residentQuality = quality;
            texture->updateDebugRegistry();
            return false;
        }
        const auto pending = m_PendingResidencyQuality.find(key);
        if (pending != m_PendingResidencyQuality.end()) {
            // An unloaded texture keeps its higher pending request.
            if (pending->second == quality || (!texture->handle && quality < pending->second))
                return false;
        } else if (texture->handle && texture->residentQuality == quality) {
            return false;
        }

        ResidencyRequest request;
        // The request holds the texture weakly, so waiting in the queue does not keep it alive.
        // The raw key serves only for map lookups, and the path is copied so that loading needs
        // nothing from the object.
        request.texture = texture;
        request.key = key;
        request.path = texture->path;
        request.srgb = srgb;
        // Embedded loads take no flip, so the flag is fixed to false; ensureResident does the
        // same, and both build the same cache key.
        request.flipY = isEmbeddedKey(request.path) ? false : flipY;
        request.normalMap = normalMap;
        request.lightingPriority = lightingPriority;
        request.quality = quality;
        // Numbers are never reused, so storing the new one below makes each earlier request for
        // this texture stale, including one that is loading now.
        request.generation = m_NextResidencyGeneration++;
        request.queuedAt = steadySeconds();
        m_ResidencyGenerations[key] = request.generation;
        m_PendingResidencyQuality[key] = quality;
        recordResidencyEvent(key, request.generation, quality, "queued");

        // Leaves at most one queued request per texture.
        std::erase_if(m_ResidencyRequests, [key](const ResidencyRequest& queued) { return queued.key == key; });
        // The queue runs lighting requests in arrival order, then ordinary upgrades with the
        // newest first, then downgrades. From [L1, U1, D1], a lighting request gives [L1, L2, U1,
        // D1], an upgrade gives [L1, U2, U1, D1], and a downgrade goes to the end. A lighting
        // request that is a downgrade still joins the lighting group.
        const bool downgrade = texture->handle && quality <= texture->residentQuality;
        if (!lightingPriority && downgrade) {
            m_ResidencyRequests.push_back(std::move(request));
        } else {
            const auto ordinary = std::find_if(m_ResidencyRequests.begin(), m_ResidencyRequests.end(),
                [](const ResidencyRequest& queued) { return !queued.lightingPriority; });
            m_ResidencyRequests.insert(ordinary, std::move(request));
        }
    }
    m_ResidencyCondition.notify_one();
    return true;
}

void TextureLoader::cancelResidencyRequest(const Texture2D* texture)
{
    if (!texture || !m_AsyncResidency)
        return;
    {
        std::lock_guard<std::mutex> lock(m_ResidencyMutex);
        // With nothing pending, no event is recorded and the worker is not woken.
        if (!m_ResidencyGenerations.count(texture) && !m_PendingResidencyQuality.count(texture))
            return;
        // The queue entry itself stays; with its generation gone the worker drops it, or discards
        // the result if it is already loading.
        forgetResidency(texture);
        recordResidencyEvent(texture, 0, -1, "cancelled");
    }
    m_ResidencyCondition.notify_all();
}

std::shared_ptr<Texture2D> TextureLoader::loadForResidency(const ResidencyRequest& request) const
{
    // A loader of its own: no cache or tier is shared with the engine thread.
    TextureLoader loader(m_Device, m_CommandQueue, false);
    // Set directly, because setTextureQuality clamps to 0..3 and would lose the negative
    // qualities.
    loader.m_TextureQuality = request.quality;
    if (isEmbeddedKey(request.path))
        return loader.loadEmbeddedCookedTexture(request.path, request.srgb, request.normalMap);
    return loader.loadTexture(request.path, request.srgb, request.flipY, request.normalMap);
}

// The worker copies the function under the same mutex before each load, so a change takes effect
// from the next load on.
void TextureLoader::setResidencyLoadFunction(ResidencyLoadFunction function)
{
    std::lock_guard<std::mutex> lock(m_ResidencyMutex);
    m_ResidencyLoad = std::move(function);
}

// Runs on the worker thread and holds the mutex except while waiting, loading or releasing a
// discarded texture. Each request passes isCurrent twice, before and after its load.
void TextureLoader::residencyWorkerLoop()
{
    std::unique_lock<std::mutex> lock(m_ResidencyMutex);
    for (;;) {
        // Testing the stop flag under the mutex means a stop between the test
        // and the wait cannot be missed.
        m_ResidencyCondition.wait(lock, [this] {
            // With 12 results unapplied the worker sleeps even if requests are queued, which
            // limits the finished textures held in memory. processResidencyCompletions wakes it
            // after taking one out.
            return m_StopResidencyWorker.load()
                || (!m_ResidencyRequests.empty() && m_ResidencyCompletions.size() < kMaxPendingCompletions);
        });
        // Stopping leaves queued requests unserved.
        if (m_StopResidencyWorker)
            return;
        ResidencyRequest request = std::move(m_ResidencyRequests.front());
        m_ResidencyRequests.pop_front();
        // The generation is tested before the expiry: calling forgetResidency for a superseded
        // request would erase the entries of the newer one.
        if (!isCurrent(request))
            continue;
        if (request.texture.expired()) {
            forgetResidency(request.key);
            continue;
        }
        request.startedAt = steadySeconds();
        m_ActiveResidencyRequest = request;
        recordResidencyEvent(request.key, request.generation, request.quality, "started");
        const ResidencyLoadFunction load = m_ResidencyLoad;

        // Loading without the mutex lets other threads queue and cancel meanwhile, which is why
        // the generation is tested again afterwards.
        lock.unlock();
        std::shared_ptr<Texture2D> loaded = load ? load(request) : loadForResidency(request);
        lock.lock();

        m_ActiveResidencyRequest.reset();
        request.completedAt = steadySeconds();
        // The maps are left alone here, since an entry under this key now belongs to a newer
        // request.
        if (!isCurrent(request)) {
            recordResidencyEvent(request.key, request.generation, request.quality, "discarded_after_load");
            // GPU objects are released without the mutex held.
            lock.unlock();
            loaded.reset();
            lock.lock();
            continue;
        }
        const bool usable = loaded && loaded->handle;
        recordResidencyEvent(request.key, request.generation, request.quality,
            usable ? "loaded_awaiting_apply" : "failed_awaiting_apply");
        // Failed loads are passed on too, so that the engine thread clears their pending entry.
        m_ResidencyCompletions.push_back({std::move(request), std::move(loaded)});
        lock.unlock();
        m_ResidencyCondition.notify_one();
        lock.lock();
    }
}

// Only adopted textures count against the budget and in the result; stale and failed completions
// are consumed for free.
uint32_t TextureLoader::processResidencyCompletions(
    uint32_t budget, std::vector<std::shared_ptr<GPU::Texture>>* retired)
{
    uint32_t applied = 0;
    while (applied < budget) {
        // Declared outside the locked blocks, so a dropped result is destroyed after the mutex is
        // released.
        ResidencyCompletion completion;
        {
            std::lock_guard<std::mutex> lock(m_ResidencyMutex);
            if (m_ResidencyCompletions.empty())
                break;
            completion = std::move(m_ResidencyCompletions.front());
            m_ResidencyCompletions.pop_front();
        }
        // The worker may be waiting for room.
        m_ResidencyCondition.notify_one();

        const ResidencyRequest& request = completion.request;
        const std::shared_ptr<Texture2D> texture = request.texture.lock();
        const bool usable = completion.loaded && completion.loaded->handle;
        {
            std::lock_guard<std::mutex> lock(m_ResidencyMutex);
            const bool current = isCurrent(request);
            if (!texture || !current) {
                recordResidencyEvent(
                    request.key, request.generation, request.quality, "completion_stale_or_target_expired");
                // If the target died while its request was current, nobody else would clear the
                // entries and the pending count would stay too high. A superseded request must
                // leave them alone.
                if (!texture && current)
                    forgetResidency(request.key);
                continue;
            }
            recordResidencyEvent(
                request.key, request.generation, request.quality, usable ? "applied" : "load_failed");
            // A failed load leaves the texture as it was.
            if (!usable) {
                // Clearing the entry allows a retry; while it stood, requestResidency would refuse
                // the same quality as already pending.
                forgetResidency(request.key);
                continue;
            }
        }
        // Done without the mutex, so the swap does not block the worker.
        adoptLoadedTexture(texture, completion.loaded, request.path,
            BuildTextureLoadCacheKey(request.path, request.srgb, request.flipY, request.normalMap), retired);
        {
            std::lock_guard<std::mutex> lock(m_ResidencyMutex);
            // Tested again because the mutex was free during the swap: a request made in between
            // keeps its entries.
            if (isCurrent(request))
                forgetResidency(request.key);
        }
        ++applied;
    }
    return applied;
}

// Loads on the calling thread at this loader's own tier, bypassing the queue, and returns true at
// once if the texture already has a handle. A failed load leaves the object without one.
bool TextureLoader::ensureResident(
    const std::shared_ptr<Texture2D>& texture, bool srgb, bool flipY, bool normalMap)
{
    if (!texture)
        return false;
    if (texture->handle)
        return true;
    if (texture->path.empty())
        return false;
    const std::string path = texture->path;
    // The cache must not hand the texture back to itself.
    invalidateTexture(path);
    const bool embedded = isEmbeddedKey(path);
    const std::shared_ptr<Texture2D> loaded
        = embedded ? loadEmbeddedCookedTexture(path, srgb, normalMap) : loadTexture(path, srgb, flipY, normalMap);
    if (!loaded || !loaded->handle)
        return false;
    adoptLoadedTexture(
        texture, loaded, path, BuildTextureLoadCacheKey(path, srgb, embedded ? false : flipY, normalMap), nullptr);
    return true;
}

// Counts textures, not requests: each stays counted while queued, loading or awaiting apply, and
// once even if its request was replaced.
size_t TextureLoader::getPendingResidencyChanges() const
{
    std::lock_guard<std::mutex> lock(m_ResidencyMutex);
    return m_PendingResidencyQuality.size();
}

std::vector<TextureLoader::ResidencyRequest> TextureLoader::queuedResidencyRequests() const
{
    std::lock_guard<std::mutex> lock(m_ResidencyMutex);
    return {m_ResidencyRequests.begin(), m_ResidencyRequests.end()};
}

// Includes stale results, which stay here until processResidencyCompletions takes them out.
size_t TextureLoader::residencyCompletionCount() const
{
    std::lock_guard<std::mutex> lock(m_ResidencyMutex);
    return m_ResidencyCompletions.size();
}

} // namespace Solvarin
