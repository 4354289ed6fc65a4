#include "Rendering/Resources/ProbeVolumeFile.h"

#include "Rendering/Resources/StaticLightmapEncoding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Solvarin {

namespace {

constexpr size_t kHeaderBytes = 44;
constexpr size_t kRecordBytes = 240;
constexpr size_t kExtensionHeaderBytes = 16;
constexpr size_t kDescriptorBytes = 40;
constexpr size_t kVoxelRecordBytes = 96;
constexpr uint32_t kMaxFogVolumes = 64;
constexpr uint32_t kMaxFogRecords = 2000000;

uint32_t readU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

Math::Vector3 readVector(const uint8_t* p)
{
    float v[3];
    std::memcpy(v, p, 12);
    return {v[0], v[1], v[2]};
}

float axis(const Math::Vector3& v, int i)
{
    return i == 0 ? v.x : (i == 1 ? v.y : v.z);
}

void emptySlots(ProbeAmbientCubeDataGPU& record)
{
    std::memset(record.reflectionSlots, 0, sizeof(record.reflectionSlots));
    for (int slot = 0; slot < 3; ++slot)
        record.reflectionSlots[slot * 3][3] = -1.0f;
}

bool isEmptyProbe(const ProbeAmbientCubeDataGPU& record)
{
    if (!(record.weight() > 1e-4f))
        return false;
    double sum = 0.0;
    for (int face = 0; face < 6; ++face) {
        for (int c = 0; c < 3; ++c) {
            const float v = record.ambientCube[face][c];
            if (!std::isfinite(v))
                return true;
            sum += std::fabs(v);
        }
    }
    return sum <= 1e-8;
}

// Fog texels convert to the nearest half; the processor's converter does it several times faster than the
// portable one, which stays for processors without it.
#if defined(__x86_64__)
__attribute__((target("f16c"))) uint64_t packHalf4Hardware(float x, float y, float z, float w)
{
    const __m128i halves = _mm_cvtps_ph(_mm_set_ps(w, z, y, x), _MM_FROUND_TO_NEAREST_INT);
    return static_cast<uint64_t>(_mm_cvtsi128_si64(halves));
}

bool hasHardwareHalves()
{
    static const bool has = __builtin_cpu_supports("f16c");
    return has;
}
#endif

uint64_t packHalf4(float x, float y, float z, float w)
{
#if defined(__x86_64__)
    if (hasHardwareHalves())
        return packHalf4Hardware(x, y, z, w);
#endif
    return PackProbeHalf4(x, y, z, w);
}

float largest(const Math::Vector3& v)
{
    return std::max({v.x, v.y, v.z});
}

} // namespace

Math::Vector3 ProbeGrid::spacing(bool wholeExtentWhenSingle) const
{
    const Math::Vector3 extent = boundsMax - boundsMin;
    const uint32_t counts[3] {countX, countY, countZ};
    float out[3];
    for (int i = 0; i < 3; ++i)
        out[i] = counts[i] >= 2 ? axis(extent, i) / float(counts[i] - 1) : (wholeExtentWhenSingle ? axis(extent, i) : 1.0f);
    return {out[0], out[1], out[2]};
}

Math::Vector3 ProbeGrid::position(uint32_t x, uint32_t y, uint32_t z) const
{
    const uint32_t counts[3] {countX, countY, countZ};
    const uint32_t index[3] {x, y, z};
    float out[3];
    for (int i = 0; i < 3; ++i) {
        const float lo = axis(boundsMin, i), hi = axis(boundsMax, i);
        out[i] = counts[i] >= 2 ? lo + (hi - lo) * float(index[i]) / float(counts[i] - 1) : (lo + hi) * 0.5f;
    }
    return {out[0], out[1], out[2]};
}

const char* ProbeFileStatusPrefix(ProbeFileStatus status)
{
    switch (status) {
    case ProbeFileStatus::Loaded:
        return "";
    case ProbeFileStatus::ReadFailed:
        return "read failed path='";
    case ProbeFileStatus::InvalidHeader:
        return "invalid header path='";
    case ProbeFileStatus::EmptyGrid:
        return "empty grid path='";
    case ProbeFileStatus::TruncatedPayload:
        return "truncated payload path='";
    case ProbeFileStatus::InvalidExtension:
        return "invalid volumetric extension path='";
    case ProbeFileStatus::TruncatedExtension:
        return "truncated volumetric extension path='";
    case ProbeFileStatus::InvalidDescriptor:
        return "invalid volumetric descriptor path='";
    case ProbeFileStatus::RecordMismatch:
        return "volumetric record mismatch path='";
    }
    return "";
}

ProbeFileStatus ParseProbeFile(std::span<const uint8_t> bytes, ProbeFileContents& out)
{
    // The record vector keeps its capacity: a reload reuses the memory of the grid it replaces.
    std::vector<ObjectProbeDataGPU> records = std::move(out.records);
    records.clear();
    out = ProbeFileContents {};
    out.records = std::move(records);
    if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), "SPRB", 4) != 0)
        return ProbeFileStatus::InvalidHeader;
    const uint32_t version = readU32(bytes.data() + 4);
    if (version != 3 && version != 4)
        return ProbeFileStatus::InvalidHeader;
    ProbeGrid& grid = out.grid;
    grid.countX = readU32(bytes.data() + 8);
    grid.countY = readU32(bytes.data() + 12);
    grid.countZ = readU32(bytes.data() + 16);
    grid.boundsMin = readVector(bytes.data() + 20);
    grid.boundsMax = readVector(bytes.data() + 32);
    if (grid.countX == 0 || grid.countY == 0 || grid.countZ == 0)
        return ProbeFileStatus::EmptyGrid;

    // Three 32-bit counts multiply past 64 bits; compare against what the file holds before allocating.
    const size_t remaining = bytes.size() - kHeaderBytes;
    const unsigned __int128 count = static_cast<unsigned __int128>(uint64_t(grid.countX) * grid.countY) * grid.countZ;
    if (count > remaining / kRecordBytes)
        return ProbeFileStatus::TruncatedPayload;
    const size_t probes = static_cast<size_t>(count);

    // Built record by record: zeroing megabytes first only to overwrite them costs as much as the parse.
    out.records.reserve(probes);
    out.invalid.assign(probes, 0);
    const uint8_t* p = bytes.data() + kHeaderBytes;
    ObjectProbeDataGPU record {};
    emptySlots(record.probe);
    for (size_t i = 0; i < probes; ++i, p += kRecordBytes) {
        std::memcpy(record.probe.ambientCube, p, sizeof(record.probe.ambientCube));
        std::memcpy(record.probe.tail, p + 192, sizeof(record.probe.tail));
        out.records.push_back(record);
        if (isEmptyProbe(record.probe)) {
            out.invalid[i] = 1;
            ++out.emptyInvalidated;
        }
    }
    if (version == 3)
        return ProbeFileStatus::Loaded;

    size_t left = remaining - probes * kRecordBytes;
    if (left < kExtensionHeaderBytes || std::memcmp(p, "SVOL", 4) != 0 || readU32(p + 4) != 1)
        return ProbeFileStatus::InvalidExtension;
    const uint32_t volumeCount = readU32(p + 8);
    const uint32_t recordCount = readU32(p + 12);
    if (volumeCount > kMaxFogVolumes || recordCount > kMaxFogRecords)
        return ProbeFileStatus::InvalidExtension;
    p += kExtensionHeaderBytes;
    left -= kExtensionHeaderBytes;
    if (uint64_t(volumeCount) * kDescriptorBytes + uint64_t(recordCount) * kVoxelRecordBytes > left)
        return ProbeFileStatus::TruncatedExtension;

    out.fogVolumes.resize(volumeCount);
    for (uint32_t v = 0; v < volumeCount; ++v, p += kDescriptorBytes) {
        BakedFogVolumeSource& volume = out.fogVolumes[v];
        volume.boundsMin = readVector(p);
        volume.boundsMax = readVector(p + 12);
        volume.dimX = readU32(p + 24);
        volume.dimY = readU32(p + 28);
        volume.dimZ = readU32(p + 32);
        volume.firstRecord = readU32(p + 36);
    }
    out.fogRecords.resize(recordCount);
    if (recordCount > 0)
        std::memcpy(out.fogRecords.data(), p, size_t(recordCount) * kVoxelRecordBytes);

    uint64_t sum = 0;
    for (const BakedFogVolumeSource& volume : out.fogVolumes) {
        const auto dimOk = [](uint32_t d) { return d >= 2 && d <= 256; };
        bool ok = dimOk(volume.dimX) && dimOk(volume.dimY) && dimOk(volume.dimZ) && volume.firstRecord == sum;
        for (int i = 0; i < 3; ++i)
            ok = ok && axis(volume.boundsMax, i) > axis(volume.boundsMin, i);
        if (!ok)
            return ProbeFileStatus::InvalidDescriptor;
        sum += uint64_t(volume.dimX) * volume.dimY * volume.dimZ;
        if (sum > recordCount)
            return ProbeFileStatus::InvalidDescriptor;
    }
    if (sum != recordCount)
        return ProbeFileStatus::RecordMismatch;
    return ProbeFileStatus::Loaded;
}

uint32_t RepairInvalidProbes(const ProbeGrid& grid, std::vector<ObjectProbeDataGPU>& records,
    const std::vector<uint8_t>& invalid)
{
    const Math::Vector3 spacing = grid.spacing(false);
    const int nx = int(grid.countX), ny = int(grid.countY), nz = int(grid.countZ);
    uint32_t repaired = 0;
    size_t index = 0;
    for (int z = 0; z < nz; ++z) {
        for (int y = 0; y < ny; ++y) {
            for (int x = 0; x < nx; ++x, ++index) {
                if (!invalid[index])
                    continue;
                size_t best = SIZE_MAX;
                float bestDistance = std::numeric_limits<float>::infinity();
                int bestDy = 0;
                for (int dz = -2; dz <= 2; ++dz) {
                    for (int dy = -2; dy <= 2; ++dy) {
                        for (int dx = -2; dx <= 2; ++dx) {
                            const int sx = x + dx, sy = y + dy, sz = z + dz;
                            if ((dx == 0 && dy == 0 && dz == 0) || sx < 0 || sy < 0 || sz < 0 || sx >= nx
                                || sy >= ny || sz >= nz)
                                continue;
                            const size_t source = size_t(sx) + size_t(nx) * (size_t(sy) + size_t(ny) * size_t(sz));
                            if (invalid[source] || !(records[source].probe.weight() > 1e-4f))
                                continue;
                            const float ex = dx * spacing.x, ey = dy * spacing.y, ez = dz * spacing.z;
                            const float distance = ex * ex + ey * ey + ez * ez;
                            const bool closer = best == SIZE_MAX || distance < bestDistance - 1e-5f;
                            // Of two probes at the same distance, the one above lights better.
                            const bool tieAbove = std::fabs(distance - bestDistance) <= 1e-5f && dy > bestDy;
                            if (closer || tieAbove) {
                                best = source;
                                bestDistance = distance;
                                bestDy = dy;
                            }
                        }
                    }
                }
                if (best != SIZE_MAX) {
                    std::memcpy(records[index].probe.ambientCube, records[best].probe.ambientCube,
                        sizeof(records[index].probe.ambientCube));
                    ++repaired;
                } else {
                    records[index].probe.tail[0][3] = 0.0f;
                }
            }
        }
    }
    return repaired;
}

void AssignReflectionSlots(const ProbeGrid& grid, std::vector<ObjectProbeDataGPU>& records,
    const std::vector<ReflectionCaptureCPU>& captures)
{
    const Math::Vector3 spacing = grid.spacing(true);
    const Math::Vector3 reach = spacing * 0.5f + Math::Vector3 {1.31f, 1.31f, 1.31f};
    size_t index = 0;
    for (uint32_t z = 0; z < grid.countZ; ++z) {
        for (uint32_t y = 0; y < grid.countY; ++y) {
            for (uint32_t x = 0; x < grid.countX; ++x, ++index) {
                const Math::Vector3 p = grid.position(x, y, z);
                const Math::Vector3 lo = p - reach, hi = p + reach;
                std::array<int, 3> kept {-1, -1, -1};
                std::array<double, 3> scores {};
                for (size_t c = 0; c < captures.size(); ++c) {
                    const ReflectionCaptureCPU& capture = captures[c];
                    bool overlaps = true;
                    double outside = 0.0;
                    for (int i = 0; i < 3; ++i) {
                        const float cmin = axis(capture.boundsMin, i), cmax = axis(capture.boundsMax, i);
                        overlaps = overlaps && cmin <= axis(hi, i) && cmax >= axis(lo, i);
                        const float v = axis(p, i);
                        const double gap = v < cmin ? cmin - v : (v > cmax ? v - cmax : 0.0);
                        outside += gap * gap;
                    }
                    if (!overlaps)
                        continue;
                    const double d = std::sqrt(outside);
                    const Math::Vector3 toCapture = p - capture.position;
                    const double centre = std::sqrt(double(toCapture.x) * toCapture.x
                        + double(toCapture.y) * toCapture.y + double(toCapture.z) * toCapture.z);
                    // A capture holding the probe beats every capture that does not.
                    const double score = d <= 0.001 ? centre : d * 1024.0 + 1000000.0 + centre;
                    for (int s = 0; s < 3; ++s) {
                        if (kept[s] < 0 || score < scores[s]) {
                            for (int m = 2; m > s; --m) {
                                kept[m] = kept[m - 1];
                                scores[m] = scores[m - 1];
                            }
                            kept[s] = int(c);
                            scores[s] = score;
                            break;
                        }
                    }
                }
                ProbeAmbientCubeDataGPU& record = records[index].probe;
                emptySlots(record);
                for (int s = 0; s < 3; ++s) {
                    if (kept[s] < 0)
                        continue;
                    const ReflectionCaptureCPU& capture = captures[size_t(kept[s])];
                    float* slot = record.reflectionSlots[s * 3];
                    const float values[12] {capture.position.x, capture.position.y, capture.position.z,
                        float(kept[s]), capture.boundsMin.x, capture.boundsMin.y, capture.boundsMin.z, 1.0f,
                        capture.boundsMax.x, capture.boundsMax.y, capture.boundsMax.z, 1.0f};
                    std::memcpy(slot, values, sizeof(values));
                }
            }
        }
    }
}

std::array<uint64_t, 4> BakedFogTexels(const float colours[6][4], float weight)
{
    float w = std::clamp(std::isnan(weight) ? 0.0f : weight, 0.0f, 1.0f);
    float l0[3];
    bool finite = true;
    for (int c = 0; c < 3; ++c) {
        float sum = 0.0f;
        for (int face = 0; face < 6; ++face)
            sum += colours[face][c];
        l0[c] = sum / 6.0f;
        finite = finite && std::isfinite(l0[c]);
    }
    if (!finite || w <= 1e-4f)
        return {0, 0, 0, 0};
    float l1[3][3]; // [axis][channel]
    for (int c = 0; c < 3; ++c) {
        float v[3];
        for (int a = 0; a < 3; ++a)
            v[a] = (colours[a * 2][c] - colours[a * 2 + 1][c]) * 0.5f;
        float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (!std::isfinite(length)) {
            v[0] = v[1] = v[2] = 0.0f;
            length = 0.0f;
        }
        const float limit = 2.0f / 3.0f * std::max(l0[c], 0.0f);
        if (length > 1e-7f && length > limit) {
            const float scale = limit / length;
            for (float& component : v)
                component *= scale;
        }
        for (int a = 0; a < 3; ++a)
            l1[a][c] = v[a];
    }
    return {packHalf4(std::max(l0[0], 0.0f), std::max(l0[1], 0.0f), std::max(l0[2], 0.0f), w),
        packHalf4(l1[0][0], l1[0][1], l1[0][2], w), packHalf4(l1[1][0], l1[1][1], l1[1][2], w),
        packHalf4(l1[2][0], l1[2][1], l1[2][2], w)};
}

bool BuildBakedFogAtlas(const ProbeFileContents& contents, BakedFogAtlas& out)
{
    out = BakedFogAtlas {};
    const ProbeGrid& grid = contents.grid;
    uint64_t width = grid.countX, height = grid.countY, depth = grid.countZ;
    for (const BakedFogVolumeSource& volume : contents.fogVolumes) {
        width = std::max<uint64_t>(width, volume.dimX);
        height = std::max<uint64_t>(height, volume.dimY);
        depth += volume.dimZ;
    }
    // Checked before the four arrays exist: a crafted grid would otherwise ask for terabytes.
    if (width > kMax3DTextureSize || height > kMax3DTextureSize || depth > kMax3DTextureSize
        || width * height * depth > kMaxFogAtlasTexels)
        return false;
    out.width = uint32_t(width);
    out.height = uint32_t(height);
    out.depth = uint32_t(depth);
    const size_t texels = size_t(width) * height * depth;
    for (auto& array : out.texels)
        array.assign(texels, 0);

    const auto store = [&](size_t x, size_t y, size_t z, const std::array<uint64_t, 4>& values) {
        const size_t at = x + size_t(width) * (y + size_t(height) * z);
        for (int t = 0; t < 4; ++t)
            out.texels[t][at] = values[t];
    };

    const Math::Vector3 gridSpacing = grid.spacing(true);
    BakedFogVolumeDataGPU entry;
    entry.boundsMinEdgeFade[0] = grid.boundsMin.x;
    entry.boundsMinEdgeFade[1] = grid.boundsMin.y;
    entry.boundsMinEdgeFade[2] = grid.boundsMin.z;
    entry.boundsMinEdgeFade[3] = 0.035f;
    entry.boundsMaxInverseSpacing[0] = grid.boundsMax.x;
    entry.boundsMaxInverseSpacing[1] = grid.boundsMax.y;
    entry.boundsMaxInverseSpacing[2] = grid.boundsMax.z;
    entry.boundsMaxInverseSpacing[3] = 1.0f / std::max(largest(gridSpacing), 0.001f);
    entry.dimsAtlasZ[0] = float(grid.countX);
    entry.dimsAtlasZ[1] = float(grid.countY);
    entry.dimsAtlasZ[2] = float(grid.countZ);
    entry.dimsAtlasZ[3] = 0.0f;
    out.volumes.push_back(entry);
    size_t index = 0;
    for (uint32_t z = 0; z < grid.countZ; ++z)
        for (uint32_t y = 0; y < grid.countY; ++y)
            for (uint32_t x = 0; x < grid.countX; ++x, ++index) {
                const ProbeAmbientCubeDataGPU& record = contents.records[index].probe;
                store(x, y, z, BakedFogTexels(record.ambientCube, record.weight()));
            }

    uint32_t zOffset = grid.countZ;
    for (const BakedFogVolumeSource& volume : contents.fogVolumes) {
        const Math::Vector3 extent = volume.boundsMax - volume.boundsMin;
        const Math::Vector3 spacing {extent.x / float(volume.dimX - 1), extent.y / float(volume.dimY - 1),
            extent.z / float(volume.dimZ - 1)};
        const float smallestExtent = std::min({extent.x, extent.y, extent.z});
        BakedFogVolumeDataGPU v;
        v.boundsMinEdgeFade[0] = volume.boundsMin.x;
        v.boundsMinEdgeFade[1] = volume.boundsMin.y;
        v.boundsMinEdgeFade[2] = volume.boundsMin.z;
        v.boundsMinEdgeFade[3]
            = std::clamp(1.75f * largest(spacing) / std::max(smallestExtent, 0.001f), 0.025f, 0.2f);
        v.boundsMaxInverseSpacing[0] = volume.boundsMax.x;
        v.boundsMaxInverseSpacing[1] = volume.boundsMax.y;
        v.boundsMaxInverseSpacing[2] = volume.boundsMax.z;
        v.boundsMaxInverseSpacing[3] = 1.0f / std::max(largest(spacing), 0.001f);
        v.dimsAtlasZ[0] = float(volume.dimX);
        v.dimsAtlasZ[1] = float(volume.dimY);
        v.dimsAtlasZ[2] = float(volume.dimZ);
        v.dimsAtlasZ[3] = float(zOffset);
        out.volumes.push_back(v);
        for (uint32_t z = 0; z < volume.dimZ; ++z)
            for (uint32_t y = 0; y < volume.dimY; ++y)
                for (uint32_t x = 0; x < volume.dimX; ++x) {
                    const auto& record
                        = contents.fogRecords[volume.firstRecord + x + size_t(volume.dimX) * (y + size_t(volume.dimY) * z)];
                    float colours[6][4];
                    std::memcpy(colours, record.data(), sizeof(colours));
                    float weight = 1.0f;
                    for (int face = 0; face < 6; ++face)
                        weight = std::min(weight, colours[face][3]);
                    store(x, y, zOffset + z, BakedFogTexels(colours, weight));
                }
        zOffset += volume.dimZ;
    }
    return true;
}

} // namespace Solvarin
