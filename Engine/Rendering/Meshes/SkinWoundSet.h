#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Solvarin {

/// The wounds a skinned renderer carries: a count and 512 bytes that the main pass copies into the material
/// block as stored (their layout belongs to the shaders and the module that writes them).
struct SkinWoundSet {
    static constexpr size_t kBytes = 512;
    std::array<uint8_t, kBytes> bytes {};
    uint32_t count = 0;
};

} // namespace Solvarin
