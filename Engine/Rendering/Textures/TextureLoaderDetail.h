#pragma once

// Helpers shared by the texture loader's units (and its tests). Any thread
// unless noted; none throws.

#include <cstdint>
#include <string>
#include <vector>

namespace Solvarin {

/// GPU pixel format values the loader creates textures with.
inline constexpr uint32_t kRgba8Unorm = 70;
inline constexpr uint32_t kRgba8Srgb = 71;
inline constexpr uint32_t kRgba16Float = 115;

/// Marks a texture key that names an image embedded in a model file.
inline constexpr const char* kEmbeddedMarker = "#embedded:";

/// path + "#srgb|linear" + "#flip|noflip" + "#nrm|std".
std::string BuildTextureLoadCacheKey(const std::string& path, bool srgb, bool flipY, bool normalMap);

/// True when a cooked file may be used for its source: a cache file absent on
/// disk is valid exactly when the content pak holds it; otherwise valid unless
/// both modification times are known and the cache is older than the source.
bool IsCacheValid(const std::string& sourcePath, const std::string& cachePath);

/// The environment switches, read anew at every call.
bool isKtx2Disabled();
bool isKtx2DebugEnabled();
bool requiresCookedTextures();

/// With SOLVARIN_KTX2_DEBUG on: "[TextureLoader] KTX2 debug: " + message on stderr.
void LogKtx2Debug(const std::string& message);

/// The most transcoded level bytes the calling thread's last Basis KTX2 load
/// held at once (0 before any, or when it stopped before transcoding).
uint64_t LastBasisStagingPeakBytes();

/// File-type predicates on the end of the path, ignoring ASCII case.
bool isKTX2File(const std::string& path);
bool isEXRFile(const std::string& path);
bool isHDRFile(const std::string& path);
/// The 8-bit images that may be cooked (.png .jpg .jpeg .tga .bmp .gif .tif .tiff).
bool isLdrTextureFile(const std::string& path);

/// Levels of a full chain down to 1 x 1 (1 when both sides are at most 1).
uint32_t FullMipChainLevels(uint32_t width, uint32_t height);

/// `levels` successive 2x2 box reductions of RGBA8 pixels; normal maps
/// renormalize RGB. Empty for a zero size.
std::vector<uint8_t> DownsampleRGBA8(
    const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t levels, bool normalMap);

/// A copy of `height` rows of `rowBytes` each in reverse order.
std::vector<uint8_t> FlipRows(const uint8_t* pixels, size_t rowBytes, uint32_t height);

/// The cache id of a cookable image: its registry GUID, a sidecar's "guid",
/// a newly registered GUID, else "path_" + path hash. Uses the asset registry
/// (engine thread).
std::string ResolveTextureCacheId(const std::string& path);

/// Embedded model texture names (keys contain "#embedded:").
std::string NormalizeEmbeddedCacheKey(const std::string& key);
std::string ExtractEmbeddedSourcePath(const std::string& key);
/// LIB/ImportCache/embedded_HASH_v3a.ktx2; empty without a library folder.
std::string GetEmbeddedKtx2CachePath(const std::string& key, bool srgb, bool normalMap);
/// LIB/ImportCache/EmbeddedSources/embedded_HASH.png; empty without a library folder.
std::string GetEmbeddedTempSourcePath(const std::string& key);

} // namespace Solvarin
