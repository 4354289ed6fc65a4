#pragma once

// Helpers of the probe-volume load that tests reach directly.
#include <memory>
#include <string>
#include <vector>

namespace Solvarin {

namespace GPU {
class Device;
class Texture;
} // namespace GPU

/// The whole file as text, from disk or else from the content pak; false when neither has it or it holds more
/// than 16 MiB.
bool ReadTextResource(const std::string& path, std::string& out);

/// One RGBA16Float cube array of the cubes in order (cube i in slices 6i..6i+5), copied level by level through
/// CPU memory. Null without a device, for an empty list, or when a cube is missing, not an RGBA16Float cube, or
/// differs from the first in edge or mip count.
std::shared_ptr<GPU::Texture> BuildCubeArray(GPU::Device* device, const std::vector<std::shared_ptr<GPU::Texture>>& cubes);

} // namespace Solvarin
