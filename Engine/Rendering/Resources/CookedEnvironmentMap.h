#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

namespace Solvarin {

namespace GPU {
class Device;
class Texture;
} // namespace GPU

/// The `.senv` cooked environment file: a 32-byte header ("SENV", version 3, then edge and mip count of
/// the environment, prefiltered and irradiance cubes), then the three cubes' RGBA16Float texels level by
/// level, face +X to -Z, rows tightly packed.
namespace CookedEnvironmentMap {

constexpr uint32_t kVersion = 3;
constexpr size_t kHeaderBytes = 32;

/// Bytes one cube of that edge and mip count occupies in the file (0 when either is 0).
uint64_t cubeByteSize(uint32_t edge, uint32_t mipCount);

/// Whether a recorded cube shape can be read: edge and mip count not 0, the edge at most `maxEdge`, the
/// mips at most floor(log2 edge) + 1, and its bytes at most `remainingBytes`.
bool isReadableCube(uint32_t edge, uint32_t mipCount, uint32_t maxEdge, uint64_t remainingBytes);

/// The specular resolution of a cook: `SOLVARIN_IBL_SPECULAR_RESOLUTION` as a whole base-10 number
/// clamped to 64..1024 (larger than 64 bits counts as large); 512 when unset or not a number.
uint32_t specularResolutionFromEnvironment();

} // namespace CookedEnvironmentMap

/// Reads one cube's texels from the stream into a new shared RGBA16Float cube. Null when the device is
/// null, the shape is not readable (`isReadableCube` against the device's texture limit and
/// `remainingBytes`), the texture cannot be made or a read falls short. `remainingBytes` drops by what was
/// consumed.
std::shared_ptr<GPU::Texture> ReadCubeTexture(
    std::istream& stream, uint64_t& remainingBytes, GPU::Device* device, uint32_t edge, uint32_t mipCount);

/// Writes one cube's texels (read back from the GPU); false at the first failed read or write.
bool WriteCubeTexture(std::ostream& stream, const std::shared_ptr<GPU::Texture>& texture);

/// Reads a `.senv` file, or else the content-pak entry of that path, into three cubes. All or nothing:
/// on false the outputs are null. Writes no message.
bool LoadCookedEnvironmentBlob(const std::string& path, GPU::Device* device, std::shared_ptr<GPU::Texture>& cube,
    std::shared_ptr<GPU::Texture>& prefiltered, std::shared_ptr<GPU::Texture>& irradiance);

} // namespace Solvarin
