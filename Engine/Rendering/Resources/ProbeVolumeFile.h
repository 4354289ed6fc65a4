#pragma once

// Reading a baked probe file and the CPU steps of a probe-volume load: parsing with every count checked against
// the bytes that remain, repair of empty probes, reflection-capture slots and the baked-fog atlas texels.
// Pure functions; any thread.
#include "Core/Math/Vector3.h"
#include "Rendering/Environment/ProbeVolume.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Solvarin {

/// A reflection capture's placement.
struct ReflectionCaptureCPU {
    Math::Vector3 position, boundsMin, boundsMax;
};

/// The probe grid's shape.
struct ProbeGrid {
    uint32_t countX = 0, countY = 0, countZ = 0;
    Math::Vector3 boundsMin, boundsMax;

    uint64_t count() const { return uint64_t(countX) * countY * countZ; }
    /// Extent / (count - 1) per axis; `single` for an axis with fewer than two probes.
    Math::Vector3 spacing(bool wholeExtentWhenSingle) const;
    /// Where probe (x, y, z) sits; the middle of the bounds on an axis with one probe.
    Math::Vector3 position(uint32_t x, uint32_t y, uint32_t z) const;
};

/// One extra fog volume of a version 4 file, with its voxels' six colours and weights.
struct BakedFogVolumeSource {
    Math::Vector3 boundsMin, boundsMax;
    uint32_t dimX = 0, dimY = 0, dimZ = 0;
    uint32_t firstRecord = 0;
};

/// What a probe file holds once read.
struct ProbeFileContents {
    ProbeGrid grid;
    /// The grid in storage order as objects resolve it (the last four floats zero).
    std::vector<ObjectProbeDataGPU> records;
    /// Probes found empty (marked invalid) by the load.
    std::vector<uint8_t> invalid;
    uint32_t emptyInvalidated = 0;
    std::vector<BakedFogVolumeSource> fogVolumes;
    /// Six float4 per voxel record of the extension.
    std::vector<std::array<float, 24>> fogRecords;
};

/// How reading a probe file ended; every failure has its status prefix.
enum class ProbeFileStatus : uint8_t {
    Loaded,
    ReadFailed,
    InvalidHeader,
    EmptyGrid,
    TruncatedPayload,
    InvalidExtension,
    TruncatedExtension,
    InvalidDescriptor,
    RecordMismatch,
};

/// The status text before the quoted path ("invalid header path='"); empty for `Loaded`.
const char* ProbeFileStatusPrefix(ProbeFileStatus status);

/// The number of probe records a file's header announces when the header is sound and the file holds them all;
/// 0 otherwise. Lets a loader prepare for the records before parsing them.
size_t ProbeFileRecordCount(std::span<const uint8_t> bytes);

/// Parses a whole probe file into `out` (replacing what it held; the record vector's memory is reused). Every
/// count is checked against the bytes that remain before anything of that size is allocated, so a crafted header
/// costs nothing.
ProbeFileStatus ParseProbeFile(std::span<const uint8_t> bytes, ProbeFileContents& out);

/// Gives every invalid probe the ambient cube of its nearest valid neighbour within two steps (the one above
/// wins a tie) or a weight of 0; returns the number repaired.
uint32_t RepairInvalidProbes(const ProbeGrid& grid, std::vector<ObjectProbeDataGPU>& records,
    const std::vector<uint8_t>& invalid);

/// Fills the three reflection slots of every probe with the best captures around it.
void AssignReflectionSlots(const ProbeGrid& grid, std::vector<ObjectProbeDataGPU>& records,
    const std::vector<ReflectionCaptureCPU>& captures);

/// The four half-float RGBA texels of one fog voxel (irradiance, then the L1 directions along x, y and z) from
/// its six colours (float4 each, rgb used) and weight; x in the lowest 16 bits of each, every value the nearest
/// half, overflow giving infinity.
std::array<uint64_t, 4> BakedFogTexels(const float colours[6][4], float weight);

/// The baked-fog atlas on the CPU: size, the four texel arrays and the volume list (entry 0 the grid).
struct BakedFogAtlas {
    uint32_t width = 0, height = 0, depth = 0;
    std::array<std::vector<uint64_t>, 4> texels;
    std::vector<BakedFogVolumeDataGPU> volumes;
};

/// The largest side of a 3-D texture the atlas may have.
inline constexpr uint32_t kMax3DTextureSize = 2048;
/// The most texels the atlas may have: as many as the largest volume a file may describe (256^3). Wide grids
/// stacked on tall volumes would otherwise ask for hundreds of gigabytes within the side limit.
inline constexpr uint64_t kMaxFogAtlasTexels = uint64_t(256) * 256 * 256;

/// The most atlas texels per texel the file's payload fills (a grid probe or a fog voxel). The grid and the
/// volumes share the atlas's largest width and height, so slim slabs leave texels empty; a small file must not
/// make a huge, mostly empty atlas.
inline constexpr uint64_t kFogAtlasTexelsPerFilled = 64;
/// Atlases up to this size are never refused for being empty.
inline constexpr uint64_t kFogAtlasFreeTexels = 65536;

/// Why the atlas of `contents` is not built (a side past `kMax3DTextureSize`, more texels than
/// `kMaxFogAtlasTexels`, or more than `kFogAtlasTexelsPerFilled` per filled texel past `kFogAtlasFreeTexels`);
/// empty when it is. `mostlyEmpty`, when given, is set for the last of these.
std::string BakedFogAtlasRefusal(const ProbeFileContents& contents, bool* mostlyEmpty = nullptr);

/// Builds the atlas from the loaded grid and the extension's volumes. False, with nothing allocated, when
/// `BakedFogAtlasRefusal` gives a reason.
bool BuildBakedFogAtlas(const ProbeFileContents& contents, BakedFogAtlas& out);

/// `BuildBakedFogAtlas` without the grid's texels: the size check, the zeroed arrays, the volume list and the
/// texels of the extension's volumes.
bool PrepareBakedFogAtlas(const ProbeFileContents& contents, BakedFogAtlas& out);

/// One pass over the loaded grid: writes the first 288 bytes of every record, back to back, to `buffer` (the
/// probe buffer's contents) and the grid's texels into a prepared `atlas`; either may be null.
void WriteProbeBufferAndGridFog(const ProbeFileContents& contents, void* buffer, BakedFogAtlas* atlas);

} // namespace Solvarin
