#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Solvarin {

namespace GPU {
class Texture;
}

class Texture2D;

/// The registry's copy of one texture, as of its last updateDebugRegistry.
struct TextureDebugRecord {
    /// Weak, so that a stale record never keeps GPU memory alive.
    std::weak_ptr<GPU::Texture> handle;
    uint32_t sourceWidth = 0;
    uint32_t sourceHeight = 0;
    uint32_t sourceMipLevels = 0;
    uint32_t firstResidentMip = 0;
    int32_t residentQuality = 3;
    bool hasSourceLayout = false;
    std::string path;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipLevels = 1;
    /// payloadBytes when the texture has a handle, else 0.
    uint64_t approxBytes = 0;
    bool srgb = true;
};

/// Number of live textures and the sum of their approximate bytes.
struct TextureLiveStats {
    uint64_t liveTextures = 0;
    uint64_t approxBytes = 0;
};

/// Process-wide mirror of every live Texture2D, keyed by object address, for
/// statistics and the GPU memory report. All functions lock one mutex and
/// never call out while holding it; any thread.
class TextureDebugRegistry {
public:
    /// Creates or refreshes the record of `texture`.
    static void update(const Texture2D& texture);
    /// Drops the record of `texture` (its destructor calls this).
    static void remove(const Texture2D* texture);
    /// Count and byte sum of all records.
    static TextureLiveStats liveStats();
    /// Copies of all records, in no particular order.
    static std::vector<TextureDebugRecord> snapshot();
    /// Calls `fn` for every texture and its record while holding the registry mutex; `fn` must not reach
    /// the registry.
    static void forEach(const std::function<void(const Texture2D*, const TextureDebugRecord&)>& fn);
};

} // namespace Solvarin
