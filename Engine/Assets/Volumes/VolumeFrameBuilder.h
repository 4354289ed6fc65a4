#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Solvarin {

/// Packs a dense grid into a sparse volume frame file (".svf", `VolumeFormat`): bricks of 8^3 voxels with a
/// non-zero density or flame are stored with a one-voxel border in 10^3 atlas slots, the brick index carries
/// occupancy masks, and the payload is zlib-compressed behind the header. For sample content, tests and
/// benchmarks; the volume cooker makes the same files from OpenVDB grids.
struct VolumeFrameBuilder {
    /// `dense` holds rx x ry x rz voxels (X fastest, then Y, then Z) of four binary16 values each: density,
    /// flame, temperature, zero. `temperature` sets the header's temperature flag. False with `error` set for
    /// sizes outside 1..512 per axis, a short grid or a payload over the format's limits.
    static bool build(uint32_t rx, uint32_t ry, uint32_t rz, const std::vector<uint16_t>& dense, bool temperature,
        std::vector<uint8_t>& file, std::string& error);
};

} // namespace Solvarin
