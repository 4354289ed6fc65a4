#pragma once

#include <cstdint>
#include <string>

namespace Solvarin {

/// Writes `width` x `height` RGBA8 pixels (rows top first, width x 4 bytes
/// per row) as a four-channel PNG at `path`, creating its parent folder
/// (errors there are ignored). The file is published atomically and true is
/// returned only when every byte reached it: bad arguments, a failed
/// encoding, a failed write, flush, close or rename give false and leave any
/// existing file untouched. Any thread; never throws.
bool WriteRGBA8PNG(const std::string& path, const uint8_t* pixels, int width, int height);

} // namespace Solvarin
