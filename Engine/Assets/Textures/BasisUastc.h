#pragma once

// Internal: UASTC 4x4 blocks, decoded to texels or rewritten as ASTC 4x4
// blocks. Not installed.

#include <cstdint>

namespace Solvarin::BasisUastc {

/// Decodes one 16-byte UASTC block to 16 RGBA8 texels (row by row); false
/// for a block that is not a valid UASTC encoding.
bool decode(const uint8_t block[16], uint8_t texels[16][4], bool srgb);

/// Rewrites one UASTC block as the ASTC 4x4 block it maps to; false for a
/// block that is not a valid UASTC encoding.
bool toAstc(const uint8_t block[16], uint8_t out[16]);

} // namespace Solvarin::BasisUastc
