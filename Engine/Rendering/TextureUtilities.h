#pragma once

#include <cstdint>
#include <string>

namespace Solvarin {

/// Average linear colour of a texture, weighted towards bright, opaque
/// texels. Writes red, green, blue to `out` and returns true on success;
/// returns false and leaves `out` untouched when the file cannot be read or
/// decoded. Needs no GPU; any thread.
bool ComputeTextureEmissionColor(const std::string& path, bool srgb, float* out);

/// The averaging step of ComputeTextureEmissionColor over tightly packed
/// RGBA8 texels (`texelCount` texels): at most 131072 evenly spaced samples,
/// sRGB-decoded when `srgb`, weighted by luminance times alpha. Black or fully
/// transparent input gives (0, 0, 0).
void AverageEmissionColorRGBA8(const uint8_t* texels, uint64_t texelCount, bool srgb, float* out);

} // namespace Solvarin
