// Volume effects: the cooker's frame cooking at 128^3 beside a bare box-sampler loop over the same positions
// plus a bare zlib level-1 compression of the same payload; the runtime's frame decode of a 16 MiB payload
// beside a bare inflate and CRC-32 of the same bytes into a fresh buffer.
#include "Assets/Volumes/VolumeAsset.h"
#include "Assets/Volumes/VolumeFormat.h"
#include "BenchSupport.h"
#include "SolvarinVolumeCooker.h"

#include <benchmark/benchmark.h>
#include <openvdb/tools/Interpolation.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace Solvarin;
namespace VC = Solvarin::VolumeCooker;
namespace VF = Solvarin::VolumeFormat;

namespace {

constexpr uint32_t kCookResolution = 128;

// A smoke ball with a flame core, 0.1 voxels, about 60 voxels across: a typical small effect frame.
struct CookInput {
    VC::Fields fields;
    VC::Layout layout;

    // Fills two sparse grids by formula and sets the box they are sampled in, so the cook needs no
    // file on disk. OpenVDB has to be initialised before its grids are used.
    CookInput()
    {
        openvdb::initialize();
        auto make = [](const char* name, double radius, float strength) {
            openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(0.0f);
            grid->setName(name);
            grid->setTransform(openvdb::math::Transform::createLinearTransform(0.1));
            // The accessor remembers the tree nodes it visited last, which makes the writes to
            // neighbouring voxels cheap.
            auto accessor = grid->getAccessor();
            const int r = int(std::ceil(radius));
            for (int z = -r; z <= r; ++z)
                for (int y = -r; y <= r; ++y)
                    for (int x = -r; x <= r; ++x) {
                        const double d = std::sqrt(double(x * x + y * y + z * z));
                        // Voxels at or beyond the radius are never set, so they keep the
                        // background 0 and stay inactive. With radius 30 the voxel (30, 0, 0) has
                        // d = 30 and is left out. Inside, the value falls linearly from the centre
                        // and the sine varies it by up to a fifth, so the data is not perfectly
                        // smooth.
                        if (d < radius)
                            accessor.setValue(openvdb::Coord(x, y, z),
                                strength * float(1.0 - d / radius) * (1.0f + 0.2f * std::sin(float(x + 2 * y))));
                    }
            return grid;
        };
        fields.density = make("density", 30.0, 1.0f);
        fields.flame = make("flames", 12.0, 4.0f);
        // One argument sets all three components. The ball reaches 30 voxels * 0.1 = 3.0 from the
        // centre, so the box leaves a margin of 0.15 around it. A cell is 6.3 / 128, about 0.049
        // wide, or half a source voxel.
        layout.low = openvdb::Vec3d(-3.15);
        layout.high = openvdb::Vec3d(3.15);
        layout.nx = layout.ny = layout.nz = kCookResolution;
    }
};

const CookInput& cookInput()
{
    static const CookInput input;
    return input;
}

// The input is built before the loop, so only cookFrame is timed. The bricks counter holds the
// last iteration's count, and the input is the same each time.
void BM_CookFrame128(benchmark::State& state)
{
    const CookInput& input = cookInput();
    uint32_t bricks = 0;
    for (auto _ : state) {
        const VC::CookedFrame cooked = VC::cookFrame(input.fields, input.layout, 0.0001f);
        bricks = cooked.header.activeBrickCount;
        benchmark::DoNotOptimize(cooked.compressed.data());
    }
    state.counters["bricks"] = bricks;
}
// Real time is what the two cook benchmarks are compared by: CPU time of the calling thread would
// miss work done on other threads.
BENCHMARK(BM_CookFrame128)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same positions through OpenVDB's box sampler on the same parallel slices into a float
// buffer made once, then zlib level 1 over the payload the cook produced.
void BM_CookFrame128Bare(benchmark::State& state)
{
    const CookInput& input = cookInput();
    // This cook runs once, outside the timing, to obtain the payload that the zlib half of the
    // floor compresses.
    const VC::CookedFrame cooked = VC::cookFrame(input.fields, input.layout, 0.0001f);
    std::vector<uint8_t> payload(cooked.header.payloadBytes);
    // zlib reads size as the room in the buffer and overwrites it with the number of bytes
    // written.
    uLongf size = static_cast<uLongf>(payload.size());
    uncompress(payload.data(), &size, cooked.compressed.data(), static_cast<uLong>(cooked.compressed.size()));
    const uint32_t n = kCookResolution;
    const openvdb::Vec3d low = input.layout.low, extent = input.layout.high - input.layout.low;
    const openvdb::FloatGrid* grids[2] = {input.fields.density.get(), input.fields.flame.get()};
    // Made once: every sample overwrites its value, so the floor pays no allocation.
    std::vector<float> dense(size_t(2) * n * n * n, 0.0f);
    std::vector<uint8_t> compressed(compressBound(static_cast<uLong>(payload.size())));
    for (auto _ : state) {
        // Each range covers whole z slices, and a slice writes only its own part of dense, so the
        // tasks need no lock.
        tbb::parallel_for(tbb::blocked_range<uint32_t>(0, n, 1), [&](const tbb::blocked_range<uint32_t>& range) {
            // An accessor changes its node cache as it reads, so each task makes its own instead
            // of sharing one between threads.
            openvdb::FloatGrid::ConstAccessor a0 = grids[0]->getConstAccessor();
            openvdb::FloatGrid::ConstAccessor a1 = grids[1]->getConstAccessor();
            for (uint32_t k = range.begin(); k != range.end(); ++k)
                for (uint32_t j = 0; j < n; ++j)
                    for (uint32_t i = 0; i < n; ++i) {
                        // Samples lie at cell centres, hence the 0.5. On x, i = 0 gives -3.15 +
                        // 0.5 * 6.3 / 128, about -3.125, and i = 127 gives about 3.125.
                        const openvdb::Vec3d p(low.x() + (i + 0.5) * extent.x() / n,
                            low.y() + (j + 0.5) * extent.y() / n, low.z() + (k + 0.5) * extent.z() / n);
                        // Two floats per cell, density then flame, with x running fastest. Cell
                        // (1, 0, 0) starts at float 2, (0, 1, 0) at 256 and (0, 0, 1) at 32,768.
                        float* out = dense.data() + 2 * (i + size_t(n) * (j + size_t(n) * k));
                        openvdb::tools::BoxSampler::sample(a0, grids[0]->transform().worldToIndex(p), out[0]);
                        openvdb::tools::BoxSampler::sample(a1, grids[1]->transform().worldToIndex(p), out[1]);
                    }
        });
        // Set again in each iteration, because compress2 replaces the capacity with the compressed
        // length.
        uLongf length = static_cast<uLongf>(compressed.size());
        compress2(compressed.data(), &length, payload.data(), static_cast<uLong>(payload.size()), 1);
        benchmark::DoNotOptimize(dense.data());
        benchmark::DoNotOptimize(compressed.data());
    }
}
BENCHMARK(BM_CookFrame128Bare)->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame of 16 MiB payload (2,048 slots of smooth half-float values and their index) as its file bytes.
struct DecodeInput {
    std::vector<uint8_t> file;
    std::vector<uint8_t> payload;

    // The steps depend on each other: the CRC needs the finished payload, the compressed size
    // needs the compression, and the header is written last because it stores both.
    DecodeInput()
    {
        VF::Header h;
        // 128 voxels over 16 bricks is 8 voxels a brick on each axis. The index has 16 * 16 * 16 =
        // 4,096 entries, and the atlas has 128 * 16 * 1 = 2,048 slots, one for each active brick.
        h.resolutionX = h.resolutionY = h.resolutionZ = 128;
        h.brickCountX = h.brickCountY = h.brickCountZ = 16;
        h.atlasBricksX = 128;
        h.atlasBricksY = 16;
        h.atlasBricksZ = 1;
        h.activeBrickCount = 2048;
        h.brickIndexCount = 4096;
        h.payloadBytes = static_cast<uint32_t>(VF::expectedPayloadBytes(h));
        h.flags = VF::kFlagOccupancyMasks;
        payload.assign(h.payloadBytes, 0);
        for (uint32_t b = 0; b < 2048; ++b) {
            // The low 24 bits hold the slot number plus one and the top byte is all ones: b = 0
            // gives 0xff000001. The offset skips every other entry, so the 2,048 bricks spread
            // over the whole index and the entries between stay zero.
            const uint32_t entry = (b + 1) | (0xffu << 24);
            std::memcpy(payload.data() + 4 * size_t(b) * 2, &entry, 4);
        }
        // Voxels start right behind the 4,096 index entries of four bytes, at byte 16,384.
        uint16_t* voxels = reinterpret_cast<uint16_t*>(payload.data() + 4 * 4096);
        const size_t count = (payload.size() - 4 * 4096) / 2;
        // Four half floats make one voxel. The loop writes three, and the fourth keeps the zero
        // from assign.
        for (size_t v = 0; v < count; v += 4) {
            const float x = float(v % 1280) * 0.01f, y = float(v / 1280 % 160) * 0.02f;
            voxels[v] = VF::floatToHalf(0.5f + 0.5f * std::sin(x) * std::cos(y));
            voxels[v + 1] = VF::floatToHalf(std::max(0.0f, std::sin(x * 3.0f + y)));
            voxels[v + 2] = VF::floatToHalf(300.0f + 10.0f * std::cos(x));
        }
        // The checksum covers the uncompressed payload, as in the floor, where it is taken after
        // the inflate.
        h.payloadCrc32 = static_cast<uint32_t>(crc32(0L, payload.data(), static_cast<uInt>(payload.size())));
        uLongf size = compressBound(static_cast<uLong>(payload.size()));
        // Room for the worst case first; after compress2 has stored the real length in size, the
        // second resize trims the file to it.
        file.resize(VF::kHeaderBytes + size);
        compress2(file.data() + VF::kHeaderBytes, &size, payload.data(), static_cast<uLong>(payload.size()), 1);
        file.resize(VF::kHeaderBytes + size);
        h.compressedBytes = static_cast<uint32_t>(size);
        VF::encodeHeader(h, file.data());
    }
};

const DecodeInput& decodeInput()
{
    static const DecodeInput input;
    return input;
}

void BM_DecodeFrame16MiB(benchmark::State& state)
{
    const DecodeInput& input = decodeInput();
    for (auto _ : state) {
        // The frame is made inside the loop, so the memory for its payload is part of the time, as
        // the fresh buffer is in the floor.
        VolumeFrame frame;
        std::string error;
        if (!VolumeAsset::decodeFrame(input.file, frame, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(frame.payload.data());
    }
    // Counts uncompressed bytes, so the rate shown is that of the output. The floor counts the
    // same way, which makes the two rates comparable.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.payload.size()));
}
BENCHMARK(BM_DecodeFrame16MiB)->Unit(benchmark::kMillisecond);

// The floor: inflate into a fresh buffer of the payload's size, then the CRC-32 of it.
void BM_DecodeFrame16MiBBare(benchmark::State& state)
{
    const DecodeInput& input = decodeInput();
    for (auto _ : state) {
        std::vector<uint8_t> out(input.payload.size());
        uLongf size = static_cast<uLongf>(out.size());
        // The compressed stream starts after the header, so the header's bytes are skipped and
        // left out of the length.
        uncompress(out.data(), &size, input.file.data() + VF::kHeaderBytes,
            static_cast<uLong>(input.file.size() - VF::kHeaderBytes));
        benchmark::DoNotOptimize(crc32(0L, out.data(), static_cast<uInt>(size)));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.payload.size()));
}
BENCHMARK(BM_DecodeFrame16MiBBare)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
