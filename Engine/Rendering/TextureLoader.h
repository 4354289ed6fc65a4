#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace Solvarin {

namespace GPU {
class Device;
class CommandQueue;
class Texture;
} // namespace GPU

class Texture2D;

/// Texture service of the runtime: turns paths into shared Texture2D objects
/// and keeps only weak references to them. The renderer owns one; it is used
/// on the engine thread. Not copyable.
///
/// Loads fill the CPU side of each texture (size, mips, colour space, source
/// layout, path); the GPU handle stays empty until the GPU layer uploads it.
class TextureLoader {
public:
    /// `device` and `queue` are not owned and may be null; without a device
    /// solid textures cannot be created and loads give textures whose GPU
    /// handle is empty.
    TextureLoader(GPU::Device* device, GPU::CommandQueue* queue, bool asyncResidency);
    ~TextureLoader();
    TextureLoader(const TextureLoader&) = delete;
    TextureLoader& operator=(const TextureLoader&) = delete;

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

    /// The texture of a source image or import-cache path with the three load
    /// flags; the same object while it is alive. Null on failure (logged).
    /// With SOLVARIN_REQUIRE_COOKED_TEXTURES on, an image whose cooked file is
    /// missing or stale fails with "[TextureLoader] Cooked KTX2 texture
    /// required but missing or stale cache for: " + path.
    std::shared_ptr<Texture2D> loadTexture(const std::string& path, bool srgb, bool flipY, bool normalMap);
    /// Forgets every cache entry of `path` (all variants); textures already
    /// handed out are not touched.
    void invalidateTexture(const std::string& path);
    /// Decodes an 8-bit image file (disk first, then the content pak) into an
    /// editable RGBA8 texture with mipmaps, no cooking. Null on failure (logged).
    std::shared_ptr<Texture2D> loadTextureUncompressed(const std::string& path, bool srgb, bool flipY);
    /// Decodes an encoded image held in memory (a texture embedded in a model
    /// file); `key` names it. Null on failure (logged).
    std::shared_ptr<Texture2D> loadTextureFromMemory(const unsigned char* data, size_t size, bool srgb,
        bool flipY, const std::string& key, bool normalMap);
    /// A texture from tightly packed RGBA8 pixels (top row first); `key`, when
    /// not empty, becomes its path and cache key. Null without a message when
    /// width or height is below 1 or pixels is null.
    std::shared_ptr<Texture2D> createTextureFromRGBA8(const std::string& key, const unsigned char* pixels,
        int width, int height, bool srgb, bool flipY, bool normalMap, bool generateMipmaps);
    /// The cooked KTX2 of a model-embedded texture ("#embedded:" key) from the
    /// import cache; null when there is none that is valid.
    std::shared_ptr<Texture2D> loadEmbeddedCookedTexture(const std::string& key, bool srgb, bool normalMap);

    /// Import-cache file for an 8-bit source image in the given encoding: the
    /// asset's GUID (registry, then its sidecar meta file, then registration)
    /// or a hash of its path names it. Empty without a library folder. A GUID
    /// that is not 16 hexadecimal digits is never used in a file name.
    std::string textureCachePath(const std::string& path, bool srgb, bool flipY, bool normalMap) const;
    /// path + "#" + srgb|linear + "#" + flip|noflip + "#" + nrm|std.
    static std::string BuildTextureLoadCacheKey(
        const std::string& path, bool srgb, bool flipY, bool normalMap);

private:
    // A texture record for decoded RGBA8 pixels of `width` x `height`,
    // reduced to the quality tier; the GPU handle stays empty.
    std::shared_ptr<Texture2D> makeRGBA8Texture(
        const std::string& path, int width, int height, bool srgb, bool generateMipmaps);
    std::shared_ptr<Texture2D> cached(const std::string& key) const;

    // Creates the 1x1 GPU texture holding `texel`; null on failure.
    std::shared_ptr<GPU::Texture> createTexelTexture(const std::array<uint8_t, 4>& texel, bool srgb);

    GPU::Device* m_Device = nullptr;
    GPU::CommandQueue* m_CommandQueue = nullptr;
    int m_TextureQuality = 2;
    std::unordered_map<std::string, std::weak_ptr<Texture2D>> m_TextureCache;
    bool m_AsyncResidency = false;
};

/// True when the environment variable is set to a non-empty value other than
/// exactly "0". Read anew at every call.
bool IsTextureSwitchOn(const char* variable);

/// With SOLVARIN_TEX_MEM_DEBUG on, one "[TextureMem] " line on stderr for a
/// created texture.
void LogTextureMemory(
    const std::string& label, uint32_t width, uint32_t height, uint32_t mips, uint64_t bytes);

} // namespace Solvarin
