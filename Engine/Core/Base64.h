/*
 * Splits every three input bytes into four 6-bit indices into the table, and marks a short last
 * group with '='.
 */
#pragma once

#include <cstdint>
#include <string>

namespace Solvarin {

/// `bytes` in base64 with padding, for the data URIs of glTF files.
inline std::string base64(const std::string& bytes)
{
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            n |= uint8_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            n |= uint8_t(bytes[i + 2]);
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        // One leftover byte ends in "==" and two end in a single "=", so "M" becomes "TQ==".
        out += i + 1 < bytes.size() ? table[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? table[n & 63] : '=';
    }
    return out;
}

} // namespace Solvarin
