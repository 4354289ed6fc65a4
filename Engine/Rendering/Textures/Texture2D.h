#pragma once

#include "Rendering/Textures/TextureDebugRegistry.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Solvarin {

namespace GPU {
class Texture;
}
class GpuMemorySnapshot;

/// First source mip that stays resident at a texture quality tier: -2..2 cap
/// the larger edge at 256..4096 texels, 3 keeps the full size. Never past the
/// last mip; 0 for a single-mip source.
uint32_t ComputeFirstResidentMip(uint32_t width, uint32_t height, uint32_t mipCount, int quality);

/// One GPU texture with its size, residency state, source path and colour
/// space. Shared object (std::shared_ptr); the texture loader writes the
/// members directly on the engine thread and then calls updateDebugRegistry.
/// Every live texture is mirrored in the TextureDebugRegistry.
class Texture2D {
public:
    /// The GPU texture (owned; empty until the loader creates one).
    std::shared_ptr<GPU::Texture> handle;
    /// Size and mip count of the resident GPU texture.
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipLevels = 1;
    /// Approximate bytes of the resident payload.
    uint64_t payloadBytes = 0;
    /// Quality tier the resident data was made for, -2..3 (3 = full size).
    int32_t residentQuality = 3;
    /// Full-resolution layout of the source image.
    uint32_t sourceWidth = 0;
    uint32_t sourceHeight = 0;
    uint32_t sourceMipLevels = 0;
    /// Source mip that is the top mip of `handle`.
    uint32_t firstResidentMip = 0;
    /// The four source fields describe a real source.
    bool hasSourceLayout = false;
    /// 1 when sampled as sRGB, 0 when linear.
    int32_t srgb = 1;
    /// Rows were flipped when the loader made it (reloads keep the flag).
    bool flipY = false;
    /// Source path (also the GPU label of `handle` when non-empty).
    std::string path;

    /// Registers the new texture in the debug registry.
    Texture2D();
    /// Unregisters, then releases the GPU texture.
    ~Texture2D();
    Texture2D(const Texture2D&) = delete;
    Texture2D& operator=(const Texture2D&) = delete;

    /// Records the source layout; a mip count of 0 counts as 1 and the first
    /// resident mip is capped at the last source mip.
    void setSourceMipLayout(uint32_t width, uint32_t height, uint32_t mipLevels, uint32_t firstResidentMip);
    /// True when loading at `quality` would give the residency held now.
    bool hasEquivalentResidency(int quality) const;
    /// True when the GPU texture exists and is 8-bit RGBA (linear or sRGB), the formats the RGBA8 update
    /// accepts.
    bool isEditableRGBA8() const;

    /// Installs `texture` as the handle (no-op when it is the current one) and
    /// drops the previous one after the registry is refreshed.
    void setHandle(std::shared_ptr<GPU::Texture> texture);
    /// Like setHandle, but hands the previous handle back to the caller; null
    /// and no change when `texture` is the current handle.
    std::shared_ptr<GPU::Texture> exchangeHandle(std::shared_ptr<GPU::Texture> texture);
    /// Shares `texture` with the caller (who keeps a reference) and returns the
    /// previous handle; null and no change when `texture` is the current one.
    std::shared_ptr<GPU::Texture> exchangeSharedHandle(const std::shared_ptr<GPU::Texture>& texture);
    /// Sets the source path (also the GPU label of `handle`) and refreshes the registry.
    void setPath(const std::string& path);
    /// Copies every member into this texture's registry record.
    void updateDebugRegistry() const;

    /// Count and approximate bytes of all live textures.
    static TextureLiveStats getLiveStats();
    /// Writes a summary line and the `maxEntries` largest textures to stderr.
    static void logLiveStats(const std::string& label, uint64_t maxEntries);
    /// Lists every live texture's GPU texture under "asset_textures" and registers one texture-object record
    /// per texture of the snapshot's device, keeping references attached earlier. Holds the registry mutex.
    static void collectGpuMemory(GpuMemorySnapshot& snapshot);
};

} // namespace Solvarin
