#pragma once

#include <cstdint>
#include <string>

/// A PNG signature and IHDR chunk of `width` x `height` RGBA8 and nothing more: a size without pixels, which
/// readers that take the size from the header see whole.
inline std::string pngHeaderOnly(uint32_t width, uint32_t height)
{
    std::string bytes = "\x89PNG\r\n\x1a\n";
    bytes += std::string("\0\0\0\x0dIHDR", 8);
    for (uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += static_cast<char>((value >> shift) & 0xff);
    bytes += std::string("\x08\x06\0\0\0\0\0\0\0", 9);
    return bytes;
}
