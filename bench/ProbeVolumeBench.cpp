// The baked probe volume: loading a 32 x 32 x 32 probe file through the renderer beside reading the same bytes
// and copying them (budget 3x); 100,000 object probe resolutions beside a bare trilinear fetch over the same
// records (budget 1.5x).
#include "Core/Log.h"
#include "Rendering/Environment/ProbeVolume.h"
#include "Rendering/Lightmaps/StaticLightingStage.h"
#include "Rendering/Renderer.h"
#include "Scene/SceneSettings.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

using namespace Solvarin;

namespace {

// Probes along each axis. The cube of it, 32,768, is the number of records in both the file and
// the in-memory grid.
constexpr uint32_t kSide = 32;
constexpr size_t kResolves = 100000;

// A fixed folder under the system's temporary path. Creating it again is harmless, and later runs
// reuse it.
std::filesystem::path benchFolder()
{
    const auto folder = std::filesystem::temp_directory_path() / "solvarin-bench-probes";
    std::filesystem::create_directories(folder);
    return folder;
}

/// A version 4 probe file of a 32^3 grid over 31 m with smoothly varying colours and an empty extension.
void writeProbeFile(const std::filesystem::path& path)
{
    std::vector<uint8_t> bytes;
    // Appends raw memory, so values land in the machine's own byte order. The callers pass plain
    // arrays of 4-byte values, which have no padding.
    const auto put = [&](const void* p, size_t n) {
        bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    const uint32_t head[5] {0x42525053u, 4, kSide, kSide, kSide};
    put(head, sizeof(head));
    // Minimum corner, then maximum corner. With 32 probes over 31 m, neighbours are 1 m apart.
    const float bounds[6] {0, 0, 0, 31, 31, 31};
    put(bounds, sizeof(bounds));
    for (uint32_t i = 0; i < kSide * kSide * kSide; ++i) {
        // Each record is 60 floats, 240 bytes, and starts at zero, so slots not set below are
        // written as 0. The six faces take four floats each, slots 0 to 23, with the fourth left
        // at zero.
        float record[60] {};
        for (int face = 0; face < 6; ++face) {
            record[face * 4 + 0] = 0.5f + 0.5f * std::sin(float(i) * 0.01f + face);
            record[face * 4 + 1] = 0.25f;
            record[face * 4 + 2] = 0.1f * face;
        }
        record[51] = 1.0f;
        put(record, sizeof(record));
    }
    const uint32_t extension[4] {0x4C4F5653u, 1, 0, 0};
    put(extension, sizeof(extension));
    // Head, bounds, 32,768 records and extension come to 7,864,380 bytes, written in one call. The
    // stream is a temporary, so the file is flushed and closed when this statement ends, before it
    // is copied.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Two files with the same bytes under different paths. The copy overwrites, so a leftover from an
// earlier run does not make it fail.
struct Files {
    std::filesystem::path a, b;
    Files()
    {
        a = benchFolder() / "a_probes.bin";
        b = benchFolder() / "b_probes.bin";
        writeProbeFile(a);
        std::filesystem::copy_file(a, b, std::filesystem::copy_options::overwrite_existing);
    }
};

const Files& files()
{
    static const Files f;
    return f;
}

void BM_ProbeFileLoad(benchmark::State& state)
{
    LogCapture quiet;
    Renderer renderer;
    if (!renderer.initialize(nullptr)) {
        state.SkipWithError("no renderer");
        return;
    }
    SceneStaticLightingSettings settings;
    settings.probeVolume = true;
    bool flip = false;
    for (auto _ : state) {
        // Two paths, so every call misses the cache and loads the whole file.
        settings.probeDataPath = (flip ? files().b : files().a).string();
        flip = !flip;
        renderer.staticLighting().updateProbeVolume(settings);
        benchmark::DoNotOptimize(renderer.staticLighting().probeVolume().probeVolumeBuffer.get());
    }
    renderer.shutdown();
    // The size of the first file stands for both, since the second is its copy.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(files().a)));
}
BENCHMARK(BM_ProbeFileLoad)->Unit(benchmark::kMillisecond);

// The baseline for the load: the same alternation between two files, one read into a fresh buffer
// and one copy into a buffer that keeps its memory between iterations.
void BM_ProbeFileReadAndCopy(benchmark::State& state)
{
    bool flip = false;
    std::vector<uint8_t> copy;
    for (auto _ : state) {
        const std::filesystem::path& path = flip ? files().b : files().a;
        flip = !flip;
        // Opening at the end makes tellg() return the file size. The position must go back to 0
        // before reading.
        std::ifstream stream(path, std::ios::binary | std::ios::ate);
        std::vector<uint8_t> bytes(static_cast<size_t>(stream.tellg()));
        stream.seekg(0);
        stream.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
        copy.resize(bytes.size());
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(files().a)));
}
BENCHMARK(BM_ProbeFileReadAndCopy)->Unit(benchmark::kMillisecond);

// The in-memory input for both fetch benchmarks, so they read the same records at the same
// positions.
struct Grid {
    std::vector<ObjectProbeDataGPU> records;
    ProbeVolumeUniforms uniforms;
    std::vector<Math::Vector3> positions;

    Grid()
    {
        records.resize(size_t(kSide) * kSide * kSide);
        for (size_t i = 0; i < records.size(); ++i) {
            for (int face = 0; face < 6; ++face)
                for (int c = 0; c < 4; ++c)
                    records[i].probe.ambientCube[face][c] = float((i + face + c) % 17) * 0.1f;
            records[i].probe.tail[0][3] = 1.0f;
        }
        // Bounds minimum, bounds maximum and probe counts, one per row, laid out to match the
        // uniform rows they are copied over.
        const float rows[3][4] {{0, 0, 0, 0}, {31, 31, 31, 0}, {kSide, kSide, kSide, 1}};
        std::memcpy(uniforms.rows, rows, sizeof(rows));
        std::mt19937 random(7);
        // Positions stay within the grid's bounds, so the lookups here are not asked about points
        // outside the volume.
        std::uniform_real_distribution<float> inside(0.0f, 31.0f);
        for (size_t i = 0; i < kResolves; ++i)
            positions.push_back({inside(random), inside(random), inside(random)});
    }
};

const Grid& grid()
{
    static const Grid g;
    return g;
}

void BM_ResolveObjectProbe(benchmark::State& state)
{
    const Grid& g = grid();
    for (auto _ : state) {
        float sum = 0.0f;
        for (const Math::Vector3& p : g.positions)
            sum += ResolveObjectProbe(g.records, g.uniforms, p, true, true).probe.ambientCube[0][0];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kResolves));
}
BENCHMARK(BM_ResolveObjectProbe)->Unit(benchmark::kMillisecond);

/// The bare fetch: eight corners blended into six float4, nothing checked.
void BM_BareTrilinearFetch(benchmark::State& state)
{
    const Grid& g = grid();
    for (auto _ : state) {
        float sum = 0.0f;
        for (const Math::Vector3& p : g.positions) {
            const float t[3] {p.x, p.y, p.z};
            uint32_t i0[3];
            float f[3];
            for (int a = 0; a < 3; ++a) {
                // With the grid at the origin and probes 1 apart, a position is already a grid
                // coordinate: 5.25 gives index 5 and fraction 0.25. The cap at 30 keeps the upper
                // neighbour in range, so exactly 31 becomes index 30 with fraction 1.
                i0[a] = std::min(uint32_t(t[a]), kSide - 2);
                f[a] = t[a] - float(i0[a]);
            }
            float out[6][4] {};
            for (int corner = 0; corner < 8; ++corner) {
                // The three bits of corner choose the lower or upper probe on x, y and z. Corner
                // 5, binary 101, is upper x, lower y, upper z, with weight f[0] * (1 - f[1]) *
                // f[2]. The eight weights add up to 1.
                const uint32_t x = i0[0] + (corner & 1), y = i0[1] + ((corner >> 1) & 1), z = i0[2] + ((corner >> 2) & 1);
                const float w = ((corner & 1) ? f[0] : 1 - f[0]) * ((corner & 2) ? f[1] : 1 - f[1])
                    * ((corner & 4) ? f[2] : 1 - f[2]);
                // x runs fastest, then y, then z: probe (1, 2, 3) is at 1 + 32 * (2 + 32 * 3) =
                // 3137.
                const ObjectProbeDataGPU& r = g.records[x + kSide * (y + kSide * z)];
                for (int face = 0; face < 6; ++face)
                    for (int c = 0; c < 4; ++c)
                        out[face][c] += r.probe.ambientCube[face][c] * w;
            }
            sum += out[0][0];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kResolves));
}
BENCHMARK(BM_BareTrilinearFetch)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
