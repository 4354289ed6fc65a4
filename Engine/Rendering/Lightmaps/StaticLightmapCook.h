#pragma once

#include <string>

namespace Solvarin {

/// Cooks one baked lightmap (OpenEXR, or Radiance by a ".hdr" extension in any
/// case) into a linear RGBA16F KTX2 file with a full mip chain, published
/// atomically at `destination` (its folders are created). True when the file
/// was written. Empty paths and other source kinds give false silently; a
/// source that does not decode or a file that cannot be written gives false
/// after one "[TextureLoader] " line on standard error, and an existing file
/// at `destination` stays as it was. Needs no GPU; any thread; never throws.
bool CookStaticLightmapToKTX2(const std::string& source, const std::string& destination);

} // namespace Solvarin
