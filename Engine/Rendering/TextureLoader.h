#pragma once

#include <array>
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
class TextureLoader {
public:
    /// `device` and `queue` are not owned and may be null; without a device
    /// every texture creation fails.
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

private:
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
