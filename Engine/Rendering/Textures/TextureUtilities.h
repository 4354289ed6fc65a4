#pragma once

#include <cstdint>
#include <string>

namespace Solvarin {

/// Average linear colour of a texture, weighted towards bright, opaque
/// texels. Reads an image, a native ASTC 4x4 KTX2 (averaged at its first level
/// of at most 256 texels a side, sRGB by its format whatever `srgb` says) or,
/// for a "#embedded:" key, its cooked KTX2; from disk, else the content pak.
/// Writes red, green, blue to `out` and returns true on success; returns false
/// and leaves `out` untouched when the file cannot be read or decoded. Logs
/// nothing. Needs no GPU; any thread.
bool ComputeTextureEmissionColor(const std::string& path, bool srgb, float* out);

/// The averaging step of ComputeTextureEmissionColor over tightly packed
/// RGBA8 texels (`texelCount` texels): at most 131072 evenly spaced samples,
/// sRGB-decoded when `srgb`, weighted by luminance times alpha. Black or fully
/// transparent input gives (0, 0, 0).
void AverageEmissionColorRGBA8(const uint8_t* texels, uint64_t texelCount, bool srgb, float* out);

/// Writes any texture the engine can use (a source image, a cooked cache
/// variant, a native ASTC KTX2 or an embedded model texture's cooked KTX2) as a
/// plain RGBA8 PNG at `destination`, for the offline baker. Images keep their
/// row order; a KTX2 level 0 and a cache variant not cooked flipped are written
/// with their rows reversed.
/// True when the PNG was written. Logs nothing; may leave the destination's
/// new folders behind on failure. Needs no GPU; engine thread (it may consult
/// the asset database).
bool MaterializeTextureForOfflineRenderer(const std::string& source, const std::string& destination);

} // namespace Solvarin
