/*
 * Reads baked probe files and turns them into GPU probe records and a fog atlas. ParseProbeFile
 * checks sizes before it allocates, widens file records into the GPU layout and flags probes
 * without light. RepairInvalidProbes and AssignReflectionSlots then change those records in place,
 * so they must run before the records are written out. PrepareBakedFogAtlas allocates the atlas
 * and fills the fog volumes' part; WriteProbeBufferAndGridFog adds the grid's part and copies the
 * probes to a buffer in the same pass.
 */
#include "Rendering/Resources/ProbeVolumeFile.h"

#include "Rendering/Resources/StaticLightmapEncoding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <cpuid.h>
#include <immintrin.h>

namespace Solvarin {

namespace {

// Magic 4, version 4, three counts 12 and two bounds vectors 24 make 44 bytes.
constexpr size_t kHeaderBytes = 44;
// 60 floats. The copy loop in ParseProbeFile reads floats 0 to 23 and 48 to 59 and skips those
// between.
constexpr size_t kRecordBytes = 240;
constexpr size_t kExtensionHeaderBytes = 16;
// Two bounds vectors 24, three dimensions 12 and the first record index 4 make 40 bytes.
constexpr size_t kDescriptorBytes = 40;
// Six faces of four floats.
constexpr size_t kVoxelRecordBytes = 96;
constexpr uint32_t kMaxFogVolumes = 64;
constexpr uint32_t kMaxFogRecords = 2000000;

// memcpy because the position in the file need not be aligned. The bytes are taken in the
// machine's own order.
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

// A slot spans three rows of four floats. The fourth float of its first row holds a capture index,
// so -1 there marks the slot as unused.
void emptySlots(ProbeAmbientCubeDataGPU& record)
{
    std::memset(record.reflectionSlots, 0, sizeof(record.reflectionSlots));
    for (int slot = 0; slot < 3; ++slot)
        record.reflectionSlots[slot * 3][3] = -1.0f;
}

bool isEmptyProbe(const ProbeAmbientCubeDataGPU& record)
{
    // Written as a negated comparison so a NaN weight returns here as well. A probe without weight
    // is not reported as empty, so it is not a candidate for repair.
    if (!(record.weight() > 1e-4f))
        return false;
    // No early exit: the straight loop is cheaper than its branches, and a colour that is not finite makes the
    // probe empty whatever the sum.
    double sum = 0.0;
    bool finite = true;
    for (int face = 0; face < 6; ++face) {
        for (int c = 0; c < 3; ++c) {
            const float v = record.ambientCube[face][c];
            // A plain & on purpose: && would bring back the branch this loop avoids.
            finite = finite & std::isfinite(v);
            // Absolute values keep negative and positive channels from cancelling to a false zero.
            sum += std::fabs(v);
        }
    }
    return !finite || sum <= 1e-8;
}

/// The four fog texels before half conversion: irradiance (rgb, w) and the L1 directions along x, y and z
/// (rgb, w); all zero when the probe adds nothing. Every lane computes exactly what the per-channel formula
/// does (the same operations in the same order), four channels at a time.
struct FogTexelFloats {
    __m128 values[4];
};

inline __attribute__((always_inline)) FogTexelFloats fogTexelFloats(const float colours[6][4], float weight)
{
    FogTexelFloats out;
    // NaN is replaced first because clamp would pass it through.
    const float w = std::clamp(std::isnan(weight) ? 0.0f : weight, 0.0f, 1.0f);
    __m128 c[6];
    for (int face = 0; face < 6; ++face)
        c[face] = _mm_loadu_ps(colours[face]);
    __m128 sum = _mm_setzero_ps();
    for (int face = 0; face < 6; ++face)
        sum = _mm_add_ps(sum, c[face]);
    const __m128 zero = _mm_setzero_ps();
    // The average of the six faces. The fourth lane is averaged too, but the weight replaces it at
    // the end.
    const __m128 l0 = _mm_div_ps(sum, _mm_set1_ps(6.0f));
    // x - x is zero exactly for finite x.
    const int finite = _mm_movemask_ps(_mm_cmpeq_ps(_mm_sub_ps(l0, l0), zero)) & 7;
    // The mask 7 covers the three colour lanes. One channel that is not finite, or a weight of at
    // most 1e-4, zeroes all four texels including their weight.
    if (finite != 7 || w <= 1e-4f) {
        for (__m128& v : out.values)
            v = zero;
        return out;
    }
    const __m128 half = _mm_set1_ps(0.5f);
    __m128 d[3];
    // Faces come in opposite pairs 0/1, 2/3 and 4/5. The direction along an axis is half their
    // difference, so faces 3 and 1 give 1.
    for (int a = 0; a < 3; ++a)
        d[a] = _mm_mul_ps(_mm_sub_ps(c[a * 2], c[a * 2 + 1]), half);
    __m128 length = _mm_sqrt_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(d[0], d[0]), _mm_mul_ps(d[1], d[1])), _mm_mul_ps(d[2], d[2])));
    // Finite directions can still overflow when squared: 1e20 squared exceeds the float range and
    // the length becomes infinite. Such a channel loses its direction but keeps its average.
    const __m128 lengthFinite = _mm_cmpeq_ps(_mm_sub_ps(length, length), zero);
    length = _mm_and_ps(length, lengthFinite);
    // L0 is finite and never -0 here (a sum starting at +0), so max agrees with std::max.
    const __m128 positive = _mm_max_ps(l0, zero);
    // Caps the direction at two thirds of the average, per channel. With one face at 6 and the
    // rest 0, the average is 1 and the direction 3 long; the limit 0.667 gives a scale of 0.222
    // and a direction of 0.667. A negative average gives limit 0 and so no direction.
    const __m128 limit = _mm_mul_ps(_mm_set1_ps(2.0f / 3.0f), positive);
    const __m128 shrink = _mm_and_ps(_mm_cmpgt_ps(length, _mm_set1_ps(1e-7f)), _mm_cmpgt_ps(length, limit));
    // The division runs in all lanes, even where the length is 0. The mask discards those results
    // and puts 1 in their place.
    const __m128 scale = _mm_or_ps(_mm_and_ps(shrink, _mm_div_ps(limit, length)), _mm_andnot_ps(shrink, _mm_set1_ps(1.0f)));
    // _mm_set_epi32 lists the highest lane first, so this selects lanes 0 to 2 and leaves lane 3
    // for the weight.
    const __m128 rgb = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const __m128 alpha = _mm_andnot_ps(rgb, _mm_set1_ps(w));
    out.values[0] = _mm_or_ps(_mm_and_ps(positive, rgb), alpha);
    for (int a = 0; a < 3; ++a)
        out.values[a + 1] = _mm_or_ps(_mm_and_ps(_mm_mul_ps(_mm_and_ps(d[a], lengthFinite), scale), rgb), alpha);
    return out;
}

// Fog texels convert to the nearest half; the processor's converter does it several times faster than the
// portable one, which stays for processors without it.
__attribute__((target("f16c"))) void fogTexelsHardware(const float colours[6][4], float weight, uint64_t out[4])
{
    const FogTexelFloats texels = fogTexelFloats(colours, weight);
    // The four halves fill the low 64 bits of the result, red in the lowest 16, so one texel is
    // one uint64_t.
    for (int t = 0; t < 4; ++t)
        out[t] = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_cvtps_ph(texels.values[t], _MM_FROUND_TO_NEAREST_INT)));
}

void fogTexelsPortable(const float colours[6][4], float weight, uint64_t out[4])
{
    const FogTexelFloats texels = fogTexelFloats(colours, weight);
    for (int t = 0; t < 4; ++t) {
        // _mm_store_ps needs a 16-byte aligned target.
        alignas(16) float v[4];
        _mm_store_ps(v, texels.values[t]);
        out[t] = PackProbeHalf4(v[0], v[1], v[2], v[3]);
    }
}

using FogTexelsFunction = void (*)(const float[6][4], float, uint64_t[4]);

// Asked of the processor directly: clang 14 does not know "f16c" as a __builtin_cpu_supports feature. The
// converter is VEX-encoded, so the system must also save the AVX state.
bool processorHasF16C()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    // OSXSAVE has to be confirmed before xgetbv runs, because the instruction faults without it.
    if (!(ecx & bit_F16C) || !(ecx & bit_AVX) || !(ecx & bit_OSXSAVE))
        return false;
    uint32_t low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    // Bits 1 and 2 say that the system saves the SSE and the AVX registers, and both are needed: a
    // low word of 7 passes, 3 does not.
    return (low & 6u) == 6u;
}

FogTexelsFunction fogTexelsFunction()
{
    // The processor is asked once, on first use, and all later calls share that choice.
    static const FogTexelsFunction function = processorHasF16C() ? fogTexelsHardware : fogTexelsPortable;
    return function;
}

void FogTexelsFrom(const float colours[6][4], float weight, uint64_t out[4])
{
    fogTexelsFunction()(colours, weight, out);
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
    // Probes sit on both ends, so an extent of 10 with 5 probes has 4 gaps of 2.5. A single probe
    // has no gap and gets the whole extent or 1, as the caller chooses.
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
        // With bounds 0 to 10 and 5 probes, index 3 lies at 7.5. A lone probe sits in the middle
        // of its axis.
        out[i] = counts[i] >= 2 ? lo + (hi - lo) * float(index[i]) / float(counts[i] - 1) : (lo + hi) * 0.5f;
    }
    return {out[0], out[1], out[2]};
}

// The failure texts end inside an open quote, so the path and the closing quote have to be
// appended after them.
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

// Tells from the header how many records a file holds, without parsing them. Returns 0 for a bad
// header, an empty grid or a file too short for its counts. A version 4 extension is not looked
// at.
size_t ProbeFileRecordCount(std::span<const uint8_t> bytes)
{
    if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), "SPRB", 4) != 0)
        return 0;
    const uint32_t version = readU32(bytes.data() + 4);
    if (version != 3 && version != 4)
        return 0;
    // The first product of two 32-bit counts fits 64 bits; the third factor needs the wider type.
    const unsigned __int128 count = static_cast<unsigned __int128>(uint64_t(readU32(bytes.data() + 8))
                                        * readU32(bytes.data() + 12))
        * readU32(bytes.data() + 16);
    return count <= (bytes.size() - kHeaderBytes) / kRecordBytes ? static_cast<size_t>(count) : 0;
}

ProbeFileStatus ParseProbeFile(std::span<const uint8_t> bytes, ProbeFileContents& out)
{
    // The record vector keeps its memory and its records: a reload of a grid of the same size writes over the
    // records it replaces instead of zeroing megabytes first.
    std::vector<ObjectProbeDataGPU> records = std::move(out.records);
    out = ProbeFileContents {};
    out.records = std::move(records);
    // Clears the kept records so a refused file cannot show probes of the one loaded before it.
    const auto refuse = [&out](ProbeFileStatus status) {
        out.records.clear();
        return status;
    };
    if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), "SPRB", 4) != 0)
        return refuse(ProbeFileStatus::InvalidHeader);
    const uint32_t version = readU32(bytes.data() + 4);
    if (version != 3 && version != 4)
        return refuse(ProbeFileStatus::InvalidHeader);
    ProbeGrid& grid = out.grid;
    grid.countX = readU32(bytes.data() + 8);
    grid.countY = readU32(bytes.data() + 12);
    grid.countZ = readU32(bytes.data() + 16);
    grid.boundsMin = readVector(bytes.data() + 20);
    grid.boundsMax = readVector(bytes.data() + 32);
    if (grid.countX == 0 || grid.countY == 0 || grid.countZ == 0)
        return refuse(ProbeFileStatus::EmptyGrid);

    // Three 32-bit counts multiply past 64 bits; compare against what the file holds before allocating.
    const size_t remaining = bytes.size() - kHeaderBytes;
    const unsigned __int128 count = static_cast<unsigned __int128>(uint64_t(grid.countX) * grid.countY) * grid.countZ;
    // Dividing the bytes at hand avoids multiplying a count that may be huge. Equality is allowed:
    // 480 remaining bytes hold exactly 2 records.
    if (count > remaining / kRecordBytes)
        return refuse(ProbeFileStatus::TruncatedPayload);
    const size_t probes = static_cast<size_t>(count);

    // Every byte of every record is written below, sixteen at a time.
    out.records.resize(probes);
    // One flag per probe in record order, as RepairInvalidProbes expects.
    out.invalid.assign(probes, 0);
    const uint8_t* p = bytes.data() + kHeaderBytes;
    // Holds the unused reflection slots once, so the loop can copy them into each record instead
    // of building them again.
    ObjectProbeDataGPU empty {};
    emptySlots(empty.probe);
    const auto* slots = reinterpret_cast<const float*>(&empty.probe.reflectionSlots);
    for (size_t i = 0; i < probes; ++i, p += kRecordBytes) {
        auto* to = reinterpret_cast<float*>(&out.records[i]);
        const auto* from = reinterpret_cast<const float*>(p);
        // In the GPU record the 24 colour floats come first, then 36 slot floats from 24, 12 tail
        // floats from 60 and 4 zeros from 72. The file has no capture slots, so its tail begins at
        // 48 instead.
        for (int v = 0; v < 6; ++v)
            _mm_storeu_ps(to + v * 4, _mm_loadu_ps(from + v * 4));
        for (int v = 0; v < 9; ++v)
            _mm_storeu_ps(to + 24 + v * 4, _mm_loadu_ps(slots + v * 4));
        for (int v = 0; v < 3; ++v)
            _mm_storeu_ps(to + 60 + v * 4, _mm_loadu_ps(from + 48 + v * 4));
        _mm_storeu_ps(to + 72, _mm_setzero_ps());
        if (isEmptyProbe(out.records[i].probe)) {
            out.invalid[i] = 1;
            ++out.emptyInvalidated;
        }
    }
    if (version == 3)
        return ProbeFileStatus::Loaded;

    // Cannot go below zero, since the record count was checked against the remaining bytes. The
    // read pointer now stands just past the last record.
    size_t left = remaining - probes * kRecordBytes;
    // Version 4 requires the extension, so its absence is an error. Refusals from here on do not
    // clear the records: the probes already read stay in out, and the status reports the failure.
    if (left < kExtensionHeaderBytes || std::memcmp(p, "SVOL", 4) != 0 || readU32(p + 4) != 1)
        return ProbeFileStatus::InvalidExtension;
    const uint32_t volumeCount = readU32(p + 8);
    const uint32_t recordCount = readU32(p + 12);
    // Both counts are capped before anything is sized by them.
    if (volumeCount > kMaxFogVolumes || recordCount > kMaxFogRecords)
        return ProbeFileStatus::InvalidExtension;
    p += kExtensionHeaderBytes;
    left -= kExtensionHeaderBytes;
    // Only a shortage is refused; bytes beyond the records are ignored.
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
    // Skipped for zero records because an empty vector may give a null pointer, which memcpy must
    // not receive.
    if (recordCount > 0)
        std::memcpy(out.fogRecords.data(), p, size_t(recordCount) * kVoxelRecordBytes);

    // The volumes must cover the records in order, without gaps or overlaps. If the first is 2 x 2
    // x 2 and starts at 0, the second has to start at 8.
    uint64_t sum = 0;
    for (const BakedFogVolumeSource& volume : out.fogVolumes) {
        // At least 2 per axis, because PrepareBakedFogAtlas divides by the dimension minus one.
        const auto dimOk = [](uint32_t d) { return d >= 2 && d <= 256; };
        bool ok = dimOk(volume.dimX) && dimOk(volume.dimY) && dimOk(volume.dimZ) && volume.firstRecord == sum;
        // The strict comparison refuses flat and inverted boxes, and also bounds that are NaN.
        for (int i = 0; i < 3; ++i)
            ok = ok && axis(volume.boundsMax, i) > axis(volume.boundsMin, i);
        if (!ok)
            return ProbeFileStatus::InvalidDescriptor;
        sum += uint64_t(volume.dimX) * volume.dimY * volume.dimZ;
        if (sum > recordCount)
            return ProbeFileStatus::InvalidDescriptor;
    }
    // Records that no volume claims are an error too.
    if (sum != recordCount)
        return ProbeFileStatus::RecordMismatch;
    return ProbeFileStatus::Loaded;
}

// Gives each flagged probe the colours of the nearest good probe within two steps on each axis,
// and returns how many were filled. The records and the flags must both hold one entry per grid
// probe. The flags are not updated, so a repaired probe does not serve as a source and the result
// does not depend on scan order.
uint32_t RepairInvalidProbes(const ProbeGrid& grid, std::vector<ObjectProbeDataGPU>& records,
    const std::vector<uint8_t>& invalid)
{
    // The value 1 for a single-probe axis has no effect: the sole neighbour step left inside such
    // an axis is 0.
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
                            // x runs fastest, then y, then z, as in the file.
                            const size_t source = size_t(sx) + size_t(nx) * (size_t(sy) + size_t(ny) * size_t(sz));
                            if (invalid[source] || !(records[source].probe.weight() > 1e-4f))
                                continue;
                            const float ex = dx * spacing.x, ey = dy * spacing.y, ez = dz * spacing.z;
                            const float distance = ex * ex + ey * ey + ez * ez;
                            // The margin keeps rounding noise from counting as closer. With
                            // spacing 1, neighbours at dy -1 and dy +1 are both at distance 1, and
                            // the tie rule below picks dy +1.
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
                    // The six faces alone are copied; the probe keeps its own tail values.
                    std::memcpy(records[index].probe.ambientCube, records[best].probe.ambientCube,
                        sizeof(records[index].probe.ambientCube));
                    ++repaired;
                } else {
                    // Without a source the colours stay as they were, this value drops to zero and
                    // the probe is left out of the count.
                    records[index].probe.tail[0][3] = 0.0f;
                }
            }
        }
    }
    return repaired;
}

// Writes the three best reflection captures into each probe, best first. A capture counts when its
// box touches a box around the probe. Earlier slot contents are overwritten, so the call can be
// repeated with another capture list.
void AssignReflectionSlots(const ProbeGrid& grid, std::vector<ObjectProbeDataGPU>& records,
    const std::vector<ReflectionCaptureCPU>& captures)
{
    const Math::Vector3 spacing = grid.spacing(true);
    // Half a cell plus 1.31 on each side, so a spacing of 2 reaches 2.31 from the probe.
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
                        // Distance from the probe to the capture's box along this axis, zero
                        // between its faces.
                        const double gap = v < cmin ? cmin - v : (v > cmax ? v - cmax : 0.0);
                        outside += gap * gap;
                    }
                    if (!overlaps)
                        continue;
                    // With the capture's position 5 away, a probe inside its box scores 5. A probe
                    // 2 outside scores 2 x 1024 + 1000000 + 5 = 1002053. Among captures not
                    // holding the probe, distance to the box therefore weighs far more than
                    // distance to the position.
                    const double d = std::sqrt(outside);
                    const Math::Vector3 toCapture = p - capture.position;
                    const double centre = std::sqrt(double(toCapture.x) * toCapture.x
                        + double(toCapture.y) * toCapture.y + double(toCapture.z) * toCapture.z);
                    // A capture holding the probe beats every capture that does not.
                    const double score = d <= 0.001 ? centre : d * 1024.0 + 1000000.0 + centre;
                    for (int s = 0; s < 3; ++s) {
                        // Lower is better. On equal scores the capture that comes first in the
                        // list keeps the better place.
                        if (kept[s] < 0 || score < scores[s]) {
                            // Shifts the worse entries back from the end and drops the last: 3, 7,
                            // 9 with a new 5 becomes 3, 5, 7.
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
                // Resets all three slots first, so those without a capture read as unused.
                emptySlots(record);
                for (int s = 0; s < 3; ++s) {
                    if (kept[s] < 0)
                        continue;
                    const ReflectionCaptureCPU& capture = captures[size_t(kept[s])];
                    float* slot = record.reflectionSlots[s * 3];
                    const float values[12] {capture.position.x, capture.position.y, capture.position.z,
                        float(kept[s]), capture.boundsMin.x, capture.boundsMin.y, capture.boundsMin.z, 1.0f,
                        capture.boundsMax.x, capture.boundsMax.y, capture.boundsMax.z, 1.0f};
                    // Twelve floats fill the slot's three rows: position with capture index, lower
                    // bound and upper bound.
                    std::memcpy(slot, values, sizeof(values));
                }
            }
        }
    }
}

// Converts a single probe through the same function the atlas uses, so its texels match the atlas
// bit for bit.
std::array<uint64_t, 4> BakedFogTexels(const float colours[6][4], float weight)
{
    std::array<uint64_t, 4> out;
    FogTexelsFrom(colours, weight, out.data());
    return out;
}

namespace {

// Size of the atlas in texels, and how many of them the file has data for.
struct FogAtlasShape {
    uint64_t width = 0, height = 0, depth = 0;
    uint64_t filled = 0;
};

FogAtlasShape fogAtlasShape(const ProbeFileContents& contents)
{
    const ProbeGrid& grid = contents.grid;
    FogAtlasShape shape {grid.countX, grid.countY, grid.countZ, grid.count()};
    // Volumes are stacked behind the grid along depth, while width and height take the largest. A
    // 10 x 4 x 10 grid and a 16 x 8 x 8 volume make 16 x 8 x 18 = 2304 texels, of which 400 + 1024
    // = 1424 are filled.
    for (const BakedFogVolumeSource& volume : contents.fogVolumes) {
        shape.width = std::max<uint64_t>(shape.width, volume.dimX);
        shape.height = std::max<uint64_t>(shape.height, volume.dimY);
        shape.depth += volume.dimZ;
        shape.filled += uint64_t(volume.dimX) * volume.dimY * volume.dimZ;
    }
    return shape;
}

} // namespace

// Returns the reason an atlas cannot be built, or an empty string when it can. mostlyEmpty, when
// given, turns true for the last reason alone and is set to false otherwise.
std::string BakedFogAtlasRefusal(const ProbeFileContents& contents, bool* mostlyEmpty)
{
    if (mostlyEmpty)
        *mostlyEmpty = false;
    const FogAtlasShape shape = fogAtlasShape(contents);
    const std::string size
        = std::to_string(shape.width) + "x" + std::to_string(shape.height) + "x" + std::to_string(shape.depth);
    if (shape.width > kMax3DTextureSize || shape.height > kMax3DTextureSize || shape.depth > kMax3DTextureSize)
        return "fog atlas " + size + " exceeds the 3-D texture limit of " + std::to_string(kMax3DTextureSize);
    // Each side is at most 2048 here, so the product fits.
    const uint64_t texels = shape.width * shape.height * shape.depth;
    if (texels > kMaxFogAtlasTexels)
        return "fog atlas " + size + " of " + std::to_string(texels) + " texels exceeds "
            + std::to_string(kMaxFogAtlasTexels);
    // Atlases up to the free size may be as sparse as they like. Beyond it, the texels per filled
    // texel are limited; dividing rounds down in the atlas's favour.
    if (texels > kFogAtlasFreeTexels && texels / kFogAtlasTexelsPerFilled > shape.filled) {
        if (mostlyEmpty)
            *mostlyEmpty = true;
        return "fog atlas " + size + " of " + std::to_string(texels) + " texels for the "
            + std::to_string(shape.filled) + " the file fills (at most " + std::to_string(kFogAtlasTexelsPerFilled)
            + " per filled texel)";
    }
    return {};
}

// Expects fog volumes that passed ParseProbeFile, because the dimensions and record indices are
// used here unchecked. On success the grid's own layers are still zero until
// WriteProbeBufferAndGridFog fills them.
bool PrepareBakedFogAtlas(const ProbeFileContents& contents, BakedFogAtlas& out)
{
    // Cleared before the check, so a refusal leaves an empty atlas and not the previous one.
    out = BakedFogAtlas {};
    const ProbeGrid& grid = contents.grid;
    // Checked before the four arrays exist: a crafted grid would otherwise ask for terabytes, and a small file
    // for gigabytes of empty texels.
    if (!BakedFogAtlasRefusal(contents).empty())
        return false;
    const FogAtlasShape shape = fogAtlasShape(contents);
    const uint64_t width = shape.width, height = shape.height, depth = shape.depth;
    out.width = uint32_t(width);
    out.height = uint32_t(height);
    out.depth = uint32_t(depth);
    const size_t texels = size_t(width) * height * depth;
    // Zero is the value of texels that neither the grid nor a volume covers.
    for (auto& array : out.texels)
        array.assign(texels, 0);

    const FogTexelsFunction texelsOf = fogTexelsFunction();
    uint64_t* planes[4] {out.texels[0].data(), out.texels[1].data(), out.texels[2].data(), out.texels[3].data()};
    const auto store = [&](size_t x, size_t y, size_t z, const float colours[6][4], float weight) {
        const size_t at = x + size_t(width) * (y + size_t(height) * z);
        uint64_t values[4];
        texelsOf(colours, weight, values);
        for (int t = 0; t < 4; ++t)
            planes[t][at] = values[t];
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
    // The floor of 0.001 avoids a division by zero and caps the result at 1000. A largest spacing
    // of 2.5 gives 0.4.
    entry.boundsMaxInverseSpacing[3] = 1.0f / std::max(largest(gridSpacing), 0.001f);
    entry.dimsAtlasZ[0] = float(grid.countX);
    entry.dimsAtlasZ[1] = float(grid.countY);
    entry.dimsAtlasZ[2] = float(grid.countZ);
    entry.dimsAtlasZ[3] = 0.0f;
    // The grid is the first entry and its layers start at depth 0; the file's volumes follow in
    // order.
    out.volumes.push_back(entry);

    // The first volume begins right behind the grid's layers, and each volume moves this on by its
    // own depth.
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
        // A cube with sides of 10 and 11 samples per axis has spacing 1 and gets 1.75 / 10 =
        // 0.175. With 3 samples the spacing is 5 and 0.875 is cut to 0.2.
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
                    // A voxel has no weight of its own: it takes the smallest fourth value of its
                    // six faces, at most 1. One face at 0.5 among ones gives 0.5.
                    float weight = 1.0f;
                    for (int face = 0; face < 6; ++face)
                        weight = std::min(weight, colours[face][3]);
                    store(x, y, zOffset + z, colours, weight);
                }
        zOffset += volume.dimZ;
    }
    return true;
}

bool BuildBakedFogAtlas(const ProbeFileContents& contents, BakedFogAtlas& out)
{
    if (!PrepareBakedFogAtlas(contents, out))
        return false;
    // Runs second because it writes into the arrays allocated above. With no buffer it fills the
    // grid's fog alone.
    WriteProbeBufferAndGridFog(contents, nullptr, &out);
    return true;
}

// Either target may be null and is then skipped. The buffer needs room for one
// ProbeAmbientCubeDataGPU per grid probe, and the atlas must come from PrepareBakedFogAtlas for
// the same contents, since its size is not checked here.
void WriteProbeBufferAndGridFog(const ProbeFileContents& contents, void* buffer, BakedFogAtlas* atlas)
{
    // One pass over the records while each is in the cache. The buffer's megabytes are written once and read
    // by the GPU: streamed past the caches when the address allows it.
    constexpr size_t kVectors = sizeof(ProbeAmbientCubeDataGPU) / 16;
    auto* to = static_cast<float*>(buffer);
    // _mm_stream_ps faults on an address that is not a multiple of 16, so other buffers take the
    // ordinary unaligned store.
    const bool streamed = (reinterpret_cast<uintptr_t>(buffer) & 15) == 0;
    const FogTexelsFunction texelsOf = fogTexelsFunction();
    uint64_t* planes[4] {};
    if (atlas)
        for (int t = 0; t < 4; ++t)
            planes[t] = atlas->texels[size_t(t)].data();
    const ProbeGrid& grid = contents.grid;
    const ObjectProbeDataGPU* record = contents.records.data();
    for (uint32_t z = 0; z < grid.countZ; ++z) {
        for (uint32_t y = 0; y < grid.countY; ++y) {
            // Start of this row in the atlas, whose rows and layers can be larger than the grid's
            // when a fog volume is wider or taller.
            const size_t row = atlas ? size_t(atlas->width) * (y + size_t(atlas->height) * z) : 0;
            for (uint32_t x = 0; x < grid.countX; ++x, ++record) {
                const auto* from = reinterpret_cast<const float*>(record);
                if (to) {
                    // Copies the leading probe part of the record and nothing that may follow it.
                    for (size_t v = 0; v < kVectors; ++v) {
                        const __m128 value = _mm_loadu_ps(from + v * 4);
                        if (streamed)
                            _mm_stream_ps(to + v * 4, value);
                        else
                            _mm_storeu_ps(to + v * 4, value);
                    }
                    to += kVectors * 4;
                }
                if (atlas) {
                    uint64_t values[4];
                    texelsOf(record->probe.ambientCube, record->probe.weight(), values);
                    for (int t = 0; t < 4; ++t)
                        planes[t][row + x] = values[t];
                }
            }
        }
    }
    // Streamed stores are weakly ordered. The fence makes them visible before any store this
    // thread makes afterwards.
    if (to)
        _mm_sfence();
}

} // namespace Solvarin
