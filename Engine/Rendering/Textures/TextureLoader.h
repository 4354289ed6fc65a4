#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace Solvarin {

namespace GPU {
class Device;
class CommandQueue;
class Texture;
} // namespace GPU

class Texture2D;
struct TextureLoaderGpuMemoryDiagnostics;

/// Texture service of the runtime: turns paths into shared Texture2D objects
/// and keeps only weak references to them (a texture lives as long as its
/// holders). The renderer owns one; every operation runs on the engine thread
/// unless noted. Loads return null on failure after logging one
/// "[TextureLoader] " line on stderr; nothing throws. Not copyable.
class TextureLoader {
public:
    /// One texture to reload after a change of the quality tier; the flags
    /// and path are parsed from the cache key it was found under.
    struct PendingQualityReload {
        std::weak_ptr<Texture2D> texture;
        std::string cacheKey;
        std::string path;
        bool srgb = false;
        bool flipY = false;
        bool normalMap = false;
        /// The key ended in "#raw" (an uncompressed load).
        bool raw = false;
    };

    /// One entry of the residency event history (`texture` is only a number).
    struct ResidencyEvent {
        const Texture2D* texture = nullptr;
        uint64_t generation = 0;
        int quality = 0;
        const char* event = "";
        double time = 0.0;
    };

    /// One queued or running mip-residency reload. Holds the texture weakly;
    /// `key` identifies it in the residency maps after it may have died.
    struct ResidencyRequest {
        std::weak_ptr<Texture2D> texture;
        const Texture2D* key = nullptr;
        std::string path;
        bool srgb = false;
        bool flipY = false;
        bool normalMap = false;
        /// Static-lighting work, served ahead of ordinary requests.
        bool lightingPriority = false;
        /// Target quality, -2..3.
        int quality = 0;
        uint64_t generation = 0;
        /// Steady-clock seconds; 0 until the step happened.
        double queuedAt = 0.0;
        double startedAt = 0.0;
        double completedAt = 0.0;
    };

    /// A finished load waiting for the engine thread; `loaded` is null when
    /// the load failed.
    struct ResidencyCompletion {
        ResidencyRequest request;
        std::shared_ptr<Texture2D> loaded;
    };

    /// What the worker runs for one request (any thread but the engine's):
    /// returns the freshly loaded texture or null. Replaceable for tests.
    using ResidencyLoadFunction = std::function<std::shared_ptr<Texture2D>(const ResidencyRequest&)>;

    /// `device` and `queue` are not owned and may be null; without a device
    /// every load fails. With a device and `asyncResidency` the residency
    /// worker thread starts here (std::system_error when it cannot).
    TextureLoader(GPU::Device* device, GPU::CommandQueue* queue, bool asyncResidency);
    /// Stops the worker and forgets the cache; textures handed out stay valid.
    ~TextureLoader();
    TextureLoader(const TextureLoader&) = delete;
    TextureLoader& operator=(const TextureLoader&) = delete;

    /// Stops and joins the residency worker and empties the residency queues
    /// and maps. Harmless when called twice or without a worker.
    void stopResidencyWorker();
    /// True while a residency worker thread exists.
    bool hasResidencyWorker() const { return m_ResidencyThread.joinable(); }

    /// The one load entry: a cached texture of the same path and flags while
    /// it lives; a .ktx2 path directly; a cookable 8-bit image from its cooked
    /// copy in the project's import cache (cooked on demand with the external
    /// encoder); otherwise the source decoded uncompressed. Blocks for a cook.
    std::shared_ptr<Texture2D> loadTexture(const std::string& path, bool srgb, bool flipY, bool normalMap);
    /// Forgets every cache entry of `path` (all variants, raw and bare).
    void invalidateTexture(const std::string& path);

    /// Reads one KTX2 file (RGBA16F, native ASTC, or Basis Universal ETC1S
    /// and UASTC transcoded to ASTC 4x4 at load) with only the mips resident
    /// at the quality tier. `srgb` matters only for Basis payloads;
    /// `sourcePath` (when non-empty) becomes the texture's path. ASTC the
    /// device cannot sample is decoded on the CPU. Not cached here.
    std::shared_ptr<Texture2D> loadKTX2Texture(
        const std::string& path, bool srgb, const std::string& sourcePath);

    /// OpenEXR image as an RGBA16F texture with a full generated mip chain,
    /// cached under the bare path; never reduced for the quality tier.
    std::shared_ptr<Texture2D> loadEXRTexture(const std::string& path, bool flipY);
    /// Radiance HDR image, as loadEXRTexture.
    std::shared_ptr<Texture2D> loadHDRTexture(const std::string& path, bool flipY);

    /// Decodes an image file (8-bit formats, or EXR/Radiance through the two
    /// loaders above) into an RGBA8 texture reduced to the quality tier, with
    /// GPU mips; cached under the load key + "#raw".
    std::shared_ptr<Texture2D> loadTextureUncompressed(const std::string& path, bool srgb, bool flipY);
    /// Decodes an encoded image held in memory (a model's embedded texture)
    /// and hands it to createTextureFromRGBA8 under `key` with mips. With
    /// `reuseCached` (the editor asks for it) a texture already cached under
    /// a non-empty `key` is returned without decoding.
    std::shared_ptr<Texture2D> loadTextureFromMemory(const uint8_t* bytes, size_t length, bool srgb,
        bool flipY, const std::string& key, bool normalMap, bool reuseCached);
    /// A texture from tightly packed RGBA8 rows (top first). A non-empty key
    /// caches it; an embedded model key ("#embedded:") is served from or
    /// cooked into the import cache first. Null without a message for bad
    /// arguments or no device.
    std::shared_ptr<Texture2D> createTextureFromRGBA8(const std::string& key, const uint8_t* pixels,
        int width, int height, bool srgb, bool flipY, bool normalMap, bool generateMips);
    /// Rewrites level 0 of an RGBA8 texture of the same size (and its mips).
    /// False for other sizes (silently) and other formats (logged).
    bool updateTextureFromRGBA8(
        const std::shared_ptr<Texture2D>& texture, const uint8_t* pixels, int width, int height, bool flipY);
    /// Fills the levels below 0 on the GPU and waits; nothing without a
    /// command queue or for a one-level texture.
    void generateMipmaps(const std::shared_ptr<GPU::Texture>& texture);

    /// The valid cooked KTX2 copy of an embedded model texture, or null. Only
    /// reads files; never cooks.
    std::shared_ptr<Texture2D> loadEmbeddedCookedTexture(const std::string& key, bool srgb, bool normalMap);

    /// Import-cache file for an 8-bit source image in the given encoding: the
    /// asset's GUID (registry, then its sidecar meta file, then registration)
    /// or a hash of its path names it. Empty without a library folder. A GUID
    /// that is not 16 hexadecimal digits is never used in a file name.
    std::string textureCachePath(const std::string& path, bool srgb, bool flipY, bool normalMap) const;

    /// Moves a freshly loaded texture's GPU texture and state into `target`,
    /// which everyone already holds, and caches `target` under `cacheKey`.
    /// The target's previous GPU texture goes to `retired` when given (for
    /// release after in-flight frames), else is released at once.
    void adoptLoadedTexture(const std::shared_ptr<Texture2D>& target,
        const std::shared_ptr<Texture2D>& source, const std::string& path, const std::string& cacheKey,
        std::vector<std::shared_ptr<GPU::Texture>>* retired);

    /// A new 1x1 RGBA8 texture of one colour (channels clamped to 0..1, NaN as
    /// 0), path "builtin://solid", never cached. Null without a device (no
    /// message) or when the GPU texture cannot be created (logged).
    std::shared_ptr<Texture2D> createSolidTexture(float r, float g, float b, float a, bool srgb);
    /// createSolidTexture(0.5, 0.5, 1, 1, false): texel 128, 128, 255, 255.
    std::shared_ptr<Texture2D> createFlatNormalTexture();

    /// Byte value of one colour channel of a solid texture: negative or NaN
    /// gives 0, otherwise min(v, 1) * 255 + 0.5 truncated.
    static uint8_t SolidChannelByte(float value);
    /// The four texel bytes createSolidTexture uploads.
    static std::array<uint8_t, 4> SolidTexel(float r, float g, float b, float a);

    /// Current texture quality tier (2 after construction).
    int textureQuality() const { return m_TextureQuality; }
    /// Sets the tier (clamped to 0..3). An effective change cancels residency
    /// work, takes every reloadable cached texture out of the cache and queues
    /// it for processTextureQualityChanges, and logs one "[TextureQuality] " line.
    void setTextureQuality(int tier);
    /// Reloads up to `budget` queued textures at the current tier and swaps
    /// each into the object its holders have; old GPU textures go to `retired`
    /// when given. Returns the number reloaded (textures already at the tier
    /// are settled without counting).
    uint32_t processTextureQualityChanges(
        uint32_t budget, std::vector<std::shared_ptr<GPU::Texture>>* retired);
    /// Number of reloads still queued.
    size_t pendingQualityReloadCount() const { return m_PendingQualityReloads.size(); }

    /// Asks for `texture` to be made resident at `quality` (clamped to -2..3)
    /// by the worker. True when new work was queued; false without async
    /// residency, for a path that is not an image or embedded model texture,
    /// or when the quality is already in effect or already pending.
    bool requestResidency(const std::shared_ptr<Texture2D>& texture, int quality, bool srgb, bool flipY,
        bool normalMap, bool lightingPriority);
    /// Loads a texture without a GPU texture synchronously at the tier and
    /// adopts the result. True when it has a GPU texture afterwards.
    bool ensureResident(const std::shared_ptr<Texture2D>& texture, bool srgb, bool flipY, bool normalMap);
    /// Forgets the texture's live residency work; its queued or running
    /// request is dropped when met.
    void cancelResidencyRequest(const Texture2D* texture);
    /// Applies up to `budget` finished loads (stale and failed ones are
    /// consumed without counting); replaced GPU textures go to `retired` when
    /// given. Returns the number applied.
    uint32_t processResidencyCompletions(uint32_t budget, std::vector<std::shared_ptr<GPU::Texture>>* retired);
    /// Number of textures with live residency work.
    size_t getPendingResidencyChanges() const;
    /// Copies of the queued requests (front first) and the finished loads.
    std::vector<ResidencyRequest> queuedResidencyRequests() const;
    size_t residencyCompletionCount() const;
    /// Replaces what the worker runs per request (null restores the private
    /// loader). Call before requests are made.
    void setResidencyLoadFunction(ResidencyLoadFunction function);
    /// A copy of the residency event history (oldest first, at most 128).
    std::vector<ResidencyEvent> residencyEvents() const;
    /// How often `event` was recorded since construction.
    uint64_t residencyEventCount(const std::string& event) const;

private:
    // The Basis Universal path of loadKTX2Texture.
    std::shared_ptr<Texture2D> loadBasisKtx2(
        std::span<const uint8_t> bytes, const std::string& path, bool srgb, const std::string& sourcePath);

    friend TextureLoaderGpuMemoryDiagnostics CollectTextureLoaderDiagnostics(const TextureLoader& loader);

    // Creates the 1x1 GPU texture holding `texel`; null on failure.
    std::shared_ptr<GPU::Texture> createTexelTexture(const std::array<uint8_t, 4>& texel, bool srgb);
    // A shared-storage, shader-read 2D texture (pixel format by its Metal
    // number); null when the device refuses it.
    std::shared_ptr<GPU::Texture> newTexture2D(
        uint32_t pixelFormat, uint32_t width, uint32_t height, uint32_t mips);
    // The live cached texture under `key`, or null.
    std::shared_ptr<Texture2D> cachedTexture(const std::string& key) const;
    // Caches `texture` under `key`. Every insertion may drop entries whose texture has gone, so keys made
    // once per upload (generated names) do not pile up for the life of the loader.
    void rememberTexture(const std::string& key, const std::shared_ptr<Texture2D>& texture);
    // The uncompressed RGBA8 texture of createTextureFromRGBA8 and
    // loadTextureUncompressed (pixels already flipped).
    std::shared_ptr<Texture2D> makeRgba8Texture(const uint8_t* pixels, uint32_t width, uint32_t height,
        bool srgb, bool normalMap, bool generateMips, const char* createFailure);
    // Half-float texture of the EXR and HDR loaders.
    std::shared_ptr<Texture2D> makeHalfFloatTexture(const std::string& path,
        const std::vector<uint16_t>& rgba16f, uint32_t width, uint32_t height, const char* createFailure);
    // The embedded-key branch of createTextureFromRGBA8; null to continue
    // uncompressed, `failed` set when cooked textures are required.
    std::shared_ptr<Texture2D> loadOrCookEmbedded(const std::string& key, const uint8_t* pixels, int width,
        int height, bool srgb, bool flipY, bool normalMap, bool& failed);
    // Body of the residency worker thread.
    void residencyWorkerLoop();
    // The worker's default load: a private loader at the request's quality.
    std::shared_ptr<Texture2D> loadForResidency(const ResidencyRequest& request) const;
    // True while the maps hold the request's generation; caller holds m_ResidencyMutex.
    bool isCurrent(const ResidencyRequest& request) const;
    // Erases both map entries of `key`; caller holds m_ResidencyMutex.
    void forgetResidency(const Texture2D* key);
    // Appends to the bounded event history; the caller holds m_ResidencyMutex.
    void recordResidencyEvent(const Texture2D* texture, uint64_t generation, int quality, const char* event);

    std::deque<ResidencyEvent> m_ResidencyEvents;
    std::unordered_map<std::string, uint64_t> m_ResidencyEventCounts;
    GPU::Device* m_Device = nullptr;
    GPU::CommandQueue* m_CommandQueue = nullptr;
    int m_TextureQuality = 2;
    std::unordered_map<std::string, std::weak_ptr<Texture2D>> m_TextureCache;
    // The cache size at which the next insertion sweeps out expired entries.
    size_t m_TextureCachePruneAt = 64;
    std::vector<PendingQualityReload> m_PendingQualityReloads;
    bool m_AsyncResidency = false;
    // Set once under m_ResidencyMutex to stop the worker.
    std::atomic<bool> m_StopResidencyWorker {false};
    std::thread m_ResidencyThread;
    mutable std::mutex m_ResidencyMutex;
    std::condition_variable m_ResidencyCondition;
    std::deque<ResidencyRequest> m_ResidencyRequests;
    std::deque<ResidencyCompletion> m_ResidencyCompletions;
    std::optional<ResidencyRequest> m_ActiveResidencyRequest;
    std::unordered_map<const Texture2D*, uint64_t> m_ResidencyGenerations;
    std::unordered_map<const Texture2D*, int> m_PendingResidencyQuality;
    uint64_t m_NextResidencyGeneration = 1;
    ResidencyLoadFunction m_ResidencyLoad;
};

/// True when the named switch (`EnvironmentSwitches`) is set to a non-empty
/// value other than exactly "0".
bool IsTextureSwitchOn(const char* variable);

/// With SOLVARIN_TEX_MEM_DEBUG on, one "[TextureMem] " line on stderr for a
/// created texture.
void LogTextureMemory(
    const std::string& label, uint32_t width, uint32_t height, uint32_t mips, uint64_t bytes);

} // namespace Solvarin
