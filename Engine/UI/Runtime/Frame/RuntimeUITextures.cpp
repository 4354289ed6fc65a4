// Image sources of the UI render interface: normalisation, confined decoding, the cache and the decode thread.

#include "UI/Runtime/Frame/RuntimeUIRenderInterface.h"

#include "Assets/PakArchive.h"
#include "Core/Files/FileBytes.h"
#include "Rendering/GPU/Texture.h"
#include "UI/Document/DocumentFileInterface.h"

#include <stb_image.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

namespace Solvarin {

namespace {

// Lets a unique_ptr return stb_image's buffer through stb's own free function, on the early
// returns too.
struct StbPixels {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

} // namespace

NormalizedTextureSource SolvarinUIRenderInterface::normalizeTextureSource(const std::string& source)
{
    NormalizedTextureSource out;
    std::string path = source;
    const std::string_view suffix = FlipSuffix;
    if (const size_t at = path.find(suffix); at != std::string::npos) {
        path.erase(at, suffix.size());
        out.flipY = true;
    }
    if (path.rfind(FileScheme, 0) == 0)
        path.erase(0, FileScheme.size());
    if (!path.empty() && path.front() != '/') {
        const std::string candidate = "/" + path;
        std::error_code ec;
        // symlink_status does not follow links, so a link counts as present even when its target
        // is gone. A missing file and a failed query both go on to the pak lookup.
        if (std::filesystem::symlink_status(candidate, ec).type() != std::filesystem::file_type::not_found && !ec)
            path = candidate;
        else if (PakArchive::contains(candidate))
            path = candidate;
    }
    out.path = path;
    // The suffix stays in the key, so the flipped and unflipped versions of one file are cached as
    // two images.
    out.cacheKey = out.flipY ? path + std::string(suffix) : path;
    return out;
}

// Works only on its arguments and locals, so LoadTexture and the decode thread can both run it
// without holding m_decodeMutex.
std::shared_ptr<const DecodedTexture> SolvarinUIRenderInterface::decodeTexture(
    const NormalizedTextureSource& source, const TextureConfinement& confinement)
{
    if (source.path.empty())
        return nullptr;
    // Only the project, the UI assets and the content pak: documents and module markup name these paths.
    const auto resolved = DocumentFileInterface(confinement.roots).resolve(source.path);
    if (!resolved)
        return nullptr;
    std::vector<uint8_t> bytes;
    // Only a file that could not be opened on disk gets the second attempt through ReadFileBytes.
    // Other failures, such as a file over the size limit, end here.
    switch (ReadDiskFileBytes(*resolved, bytes, MaxImageFileBytes)) {
    case FileReadStatus::Read:
        break;
    case FileReadStatus::NotOpened:
        if (!ReadFileBytes(*resolved, bytes, MaxImageFileBytes))
            return nullptr;
        break;
    default:
        return nullptr;
    }
    if (bytes.empty() || bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return nullptr;
    const int length = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    // The header's size first: a forged one would make the decoder allocate gigabytes.
    if (!stbi_info_from_memory(bytes.data(), length, &width, &height, &channels) || width < 1 || height < 1
        || width > MaxImageSide || height > MaxImageSide)
        return nullptr;
    // The final 4 asks stb for RGBA whatever the file holds; `channels` still reports the file's
    // own count and is not used for the row size.
    std::unique_ptr<stbi_uc, StbPixels> pixels(
        stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 4));
    if (!pixels || width < 1 || height < 1 || width > MaxImageSide || height > MaxImageSide)
        return nullptr;
    auto image = std::make_shared<DecodedTexture>();
    image->width = width;
    image->height = height;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    image->pixels.resize(rowBytes * static_cast<size_t>(height));
    // When flipping, row 0 of a 4-row image is read from row 3, row 1 from row 2, and so on.
    for (int y = 0; y < height; ++y) {
        const int from = source.flipY ? height - 1 - y : y;
        std::memcpy(image->pixels.data() + rowBytes * static_cast<size_t>(y),
            pixels.get() + rowBytes * static_cast<size_t>(from), rowBytes);
    }
    // Premultiplies colour by alpha; adding 127 rounds to nearest. Colour 200 at alpha 128 gives
    // (25600 + 127) / 255 = 100, alpha 255 leaves the colour unchanged and alpha 0 makes it 0.
    for (size_t i = 0; i < image->pixels.size(); i += 4) {
        const unsigned a = image->pixels[i + 3];
        for (size_t c = 0; c < 3; ++c)
            image->pixels[i + c] = static_cast<uint8_t>((image->pixels[i + c] * a + 127) / 255);
    }
    return image;
}

void SolvarinUIRenderInterface::setConfinement(TextureConfinement confinement)
{
    // Must run before the move below, which empties `confinement`. m_files serves the UI thread's
    // checks without a lock, while m_confinement is the copy the decode thread reads under the
    // mutex.
    m_files.setRoots(confinement.roots);
    std::lock_guard lock(m_decodeMutex);
    m_confinement = std::move(confinement);
}

// Looks for a live texture first, then for a decoded image, and only then decodes on the calling
// thread. An image still waiting in the decode queue is decoded here as well, and both results go
// under the same key.
UITextureHandle SolvarinUIRenderInterface::LoadTexture(int32_t& width, int32_t& height, const std::string& source)
{
    const NormalizedTextureSource normalized = normalizeTextureSource(source);
    auto fail = [&] {
        std::fprintf(stderr, "[RuntimeUI] Failed to load UI texture: %s\n", normalized.path.c_str());
        return UITextureHandle(0);
    };
    // Checked on every load: the confinement may have changed since the image was cached.
    if (normalized.path.empty() || !confine(normalized.path))
        return fail();
    // An image shown twice shares its texture.
    if (auto live = m_loadedTextures.find(normalized.cacheKey); live != m_loadedTextures.end()) {
        // at() throws for an unknown handle, so a handle in m_loadedTextures must have its entry
        // in m_textureLabels for as long as it is listed.
        TextureEntry& entry = m_textureLabels.at(live->second);
        ++entry.loads;
        width = static_cast<int32_t>(entry.texture->width());
        height = static_cast<int32_t>(entry.texture->height());
        return live->second;
    }
    std::shared_ptr<const DecodedTexture> image;
    {
        std::lock_guard lock(m_decodeMutex);
        if (auto found = m_decodedCache.find(normalized.cacheKey); found != m_decodedCache.end())
            image = found->second;
    }
    if (!image) {
        // Decoding runs outside the lock so that the decode thread is not held up. m_confinement
        // can be read here without it because only this thread writes it.
        image = decodeTexture(normalized, m_confinement);
        if (image) {
            std::lock_guard lock(m_decodeMutex);
            m_decodedCache[normalized.cacheKey] = image;
            m_queuedKeys.insert(normalized.cacheKey);
        }
    }
    if (!image)
        return fail();
    width = image->width;
    height = image->height;
    const UITextureHandle handle = GenerateTexture(image->pixels, image->width, image->height);
    // A zero handle is not registered, so the next load tries the upload again from the cached
    // pixels.
    if (handle != 0) {
        TextureEntry& entry = m_textureLabels[handle];
        entry.label = normalized.path;
        entry.cacheKey = normalized.cacheKey;
        entry.loads = 1;
        m_loadedTextures[normalized.cacheKey] = handle;
    }
    return handle;
}

void SolvarinUIRenderInterface::queueTextureDecode(const std::string& source)
{
    NormalizedTextureSource normalized = normalizeTextureSource(source);
    if (normalized.path.empty())
        return;
    {
        std::lock_guard lock(m_decodeMutex);
        // The insert both tests and claims the key, so a second request for a waiting image stops
        // here.
        if (m_decodedCache.count(normalized.cacheKey) || !m_queuedKeys.insert(normalized.cacheKey).second)
            return;
        m_decodeQueue.push_back(std::move(normalized));
    }
    // Notified after the lock is released, so the woken thread does not have to wait for the
    // mutex.
    m_decodeCondition.notify_one();
}

void SolvarinUIRenderInterface::setDecodeObserver(std::function<void(const std::string&, bool)> observer)
{
    // The decode thread copies the observer under this lock and calls the copy later, so a
    // replaced observer may still receive one last call.
    std::lock_guard lock(m_decodeMutex);
    m_decodeObserver = std::move(observer);
}

bool SolvarinUIRenderInterface::isDecoded(const std::string& source) const
{
    const std::string key = normalizeTextureSource(source).cacheKey;
    std::lock_guard lock(m_decodeMutex);
    return m_decodedCache.count(key) != 0;
}

void SolvarinUIRenderInterface::decodeLoop()
{
    for (;;) {
        NormalizedTextureSource next;
        TextureConfinement confinement;
        {
            std::unique_lock lock(m_decodeMutex);
            // The predicate is checked before sleeping, so a notification sent while this thread
            // was decoding is not lost.
            m_decodeCondition.wait(lock, [this] { return m_stopDecoding || !m_decodeQueue.empty(); });
            // Queued images are still decoded after the stop request, so the destructor's join covers them.
            if (m_decodeQueue.empty())
                return;
            next = std::move(m_decodeQueue.front());
            m_decodeQueue.erase(m_decodeQueue.begin());
            // Copied together with the job, so a later setConfinement affects the next image and
            // not the one being decoded.
            confinement = m_confinement;
        }
        auto image = decodeTexture(next, confinement);
        std::function<void(const std::string&, bool)> observer;
        {
            std::lock_guard lock(m_decodeMutex);
            observer = m_decodeObserver;
            // On success the key stays in m_queuedKeys; on failure it is removed so that the image
            // can be queued again.
            if (image)
                m_decodedCache[next.cacheKey] = image;
            else
                m_queuedKeys.erase(next.cacheKey);
        }
        // Called without the lock and after the cache is updated, so an observer can call
        // isDecoded without deadlocking and sees the new image.
        if (observer)
            observer(next.cacheKey, image != nullptr);
    }
}

} // namespace Solvarin
