/*
 * Keeps a weak cache of textures by key, creates GPU textures and fills their mip levels, and
 * starts and stops the background residency thread. The cache keeps no texture alive: an entry
 * expires once the last holder lets go and is swept later. A finished load is moved into the
 * texture object that callers already hold, which is then remembered under its key.
 */
#include "Rendering/Textures/TextureLoader.h"

#include "Rendering/GPU/BlitCommandEncoder.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Textures/Texture2D.h"

#include <algorithm>

namespace Solvarin {

// Without a device the asynchronous mode stays off whatever the caller asks. The thread starts in
// the body because its loop uses this object, whose members are all initialised by then.
TextureLoader::TextureLoader(GPU::Device* device, GPU::CommandQueue* queue, bool asyncResidency)
    : m_Device(device)
    , m_CommandQueue(queue)
    , m_AsyncResidency(asyncResidency && device != nullptr)
{
    if (m_AsyncResidency)
        m_ResidencyThread = std::thread([this] { residencyWorkerLoop(); });
}

TextureLoader::~TextureLoader()
{
    // The thread uses this object, so it has to end before the members are destroyed.
    stopResidencyWorker();
    m_TextureCache.clear();
}

void TextureLoader::stopResidencyWorker()
{
    if (!m_AsyncResidency)
        return;
    {
        // A worker that tests the flag under the same mutex cannot miss the notification between
        // its test and its wait.
        std::lock_guard<std::mutex> lock(m_ResidencyMutex);
        m_StopResidencyWorker = true;
    }
    m_ResidencyCondition.notify_all();
    if (m_ResidencyThread.joinable())
        m_ResidencyThread.join();
    // Cleared only after the join, when the worker can no longer add to them.
    std::lock_guard<std::mutex> lock(m_ResidencyMutex);
    m_ResidencyRequests.clear();
    m_ResidencyCompletions.clear();
    m_ResidencyGenerations.clear();
    m_PendingResidencyQuality.clear();
}

std::shared_ptr<Texture2D> TextureLoader::cachedTexture(const std::string& key) const
{
    const auto it = m_TextureCache.find(key);
    // An entry whose texture has died locks to null, so the caller sees it as missing.
    return it == m_TextureCache.end() ? nullptr : it->second.lock();
}

void TextureLoader::rememberTexture(const std::string& key, const std::shared_ptr<Texture2D>& texture)
{
    m_TextureCache[key] = texture;
    if (m_TextureCache.size() < m_TextureCachePruneAt)
        return;
    // With 200 entries of which 50 are alive, the next sweep comes at 100; with 20 alive it comes
    // at 64.
    std::erase_if(m_TextureCache, [](const auto& entry) { return entry.second.expired(); });
    // Doubling the threshold over the live entries keeps the sweeps amortised to a constant per insertion.
    m_TextureCachePruneAt = std::max<size_t>(64, m_TextureCache.size() * 2);
}

std::shared_ptr<GPU::Texture> TextureLoader::newTexture2D(
    uint32_t pixelFormat, uint32_t width, uint32_t height, uint32_t mips)
{
    if (!m_Device || width == 0 || height == 0 || mips == 0)
        return nullptr;
    GPU::TextureDescriptor desc;
    desc.textureType = GPU::TextureType::Type2D;
    desc.pixelFormat = static_cast<GPU::PixelFormat>(pixelFormat);
    desc.width = width;
    desc.height = height;
    desc.mipmapLevelCount = mips;
    desc.usage = GPU::TextureUsage::ShaderRead;
    desc.storageMode = GPU::StorageMode::Shared;
    return m_Device->newTexture(desc);
}

void TextureLoader::generateMipmaps(const std::shared_ptr<GPU::Texture>& texture)
{
    if (!texture || texture->mipmapLevelCount() <= 1 || !m_CommandQueue)
        return;
    GPU::Ref<GPU::CommandBuffer> commands = m_CommandQueue->commandBuffer();
    if (!commands)
        return;
    if (GPU::BlitCommandEncoder* blit = commands->blitCommandEncoder()) {
        blit->generateMipmaps(texture);
        blit->endEncoding();
    }
    commands->commit();
    // Blocks the caller until the GPU is done with the commands.
    commands->waitUntilCompleted();
}

void TextureLoader::invalidateTexture(const std::string& path)
{
    if (path.empty())
        return;
    // The separator keeps longer names apart: for "wood" the keys "wood" and "wood#1" go, while
    // "wood2#1" stays.
    const std::string prefix = path + "#";
    for (auto it = m_TextureCache.begin(); it != m_TextureCache.end();) {
        const std::string& key = it->first;
        if (key == path || key.compare(0, prefix.size(), prefix) == 0)
            it = m_TextureCache.erase(it);
        else
            ++it;
    }
}

void TextureLoader::adoptLoadedTexture(const std::shared_ptr<Texture2D>& targetTexture,
    const std::shared_ptr<Texture2D>& source, const std::string& path, const std::string& cacheKey,
    std::vector<std::shared_ptr<GPU::Texture>>* retired)
{
    if (!targetTexture || !source)
        return;
    Texture2D& target = *targetTexture;
    // Exchanging a handle for itself would put a texture still in use on the retired list.
    if (source->handle != target.handle) {
        if (source->handle && !target.path.empty())
            source->handle->setLabel(target.path);
        std::shared_ptr<GPU::Texture> previous = target.exchangeSharedHandle(source->handle);
        // Frames in flight may still sample the old texture.
        if (previous && retired)
            retired->push_back(std::move(previous));
        // Without a retired list this drops the reference to the old texture; otherwise it has
        // already moved to the list.
        previous.reset();
    }
    target.width = source->width;
    target.height = source->height;
    target.updateDebugRegistry();
    target.mipLevels = source->mipLevels;
    target.updateDebugRegistry();
    target.payloadBytes = source->payloadBytes;
    target.updateDebugRegistry();
    target.residentQuality = source->residentQuality;
    target.updateDebugRegistry();
    if (source->hasSourceLayout)
        target.setSourceMipLayout(
            source->sourceWidth, source->sourceHeight, source->sourceMipLevels, source->firstResidentMip);
    target.srgb = source->srgb == 1 ? 1 : 0;
    target.setPath(path);
    rememberTexture(cacheKey, targetTexture);
}

} // namespace Solvarin
