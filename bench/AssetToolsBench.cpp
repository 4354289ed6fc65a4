// The texture tools' inner work beside the bare libraries doing the same:
// - the HDR cooker's level compression (`AstcHdrLightmapEncoder::compress`) of a 512 x 512 RGBA16F level
//   beside bare `astcenc_compress_image` with the same configuration (HDR colour, LDR alpha, alpha weight 0,
//   swizzle R, G, B, 1, quality 98) and the same threads (min(hardware, 8)) on one context;
// - the transcoder's re-lay of a 2048 x 2048 eleven-level Zstandard ASTC file (the reader's level
//   decompression and the native layout's level-6 compression) beside bare `ZSTD_decompress` and
//   `ZSTD_compress` level 6 of the same levels.
// Smoke runs use 64 x 64 and 256 x 256.
#include "Assets/Textures/AstcCodec.h"
#include "Assets/Textures/Ktx2File.h"
#include "Assets/Textures/Ktx2Writer.h"
#include "BenchSupport.h"

#include <astcenc.h>
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

using namespace Solvarin;

namespace {

// hardware_concurrency may return 0 when the count is unknown, so the lower bound is applied
// first: 0 gives 1, 4 gives 4 and 16 gives 8. Both compression benchmarks take their thread count
// from here.
unsigned toolThreads()
{
    return std::min(std::max(std::thread::hardware_concurrency(), 1u), 8u);
}

uint32_t hdrSize() { return Bench::smokeRun() ? 64 : 512; }
uint32_t relaySize() { return Bench::smokeRun() ? 256 : 2048; }

// Converts by moving the exponent from bias 127 to bias 15 and cutting the mantissa to its top 10
// bits, without rounding. 1.0f has exponent 127, which becomes 15 and gives 0x3C00. The sign is
// dropped, so inputs must not be negative. The clamp to 1..30 rules out infinities and subnormals,
// and 0 becomes the smallest normal half.
uint16_t benchHalf(float f)
{
    uint32_t x = 0;
    std::memcpy(&x, &f, 4);
    const int exponent = int((x >> 23) & 0xFF) - 127 + 15;
    return uint16_t(uint32_t(std::clamp(exponent, 1, 30)) << 10 | ((x >> 13) & 0x3FFu));
}

// A smooth lightmap with a few bright spots, RGBA half floats.
std::vector<uint8_t> hdrLevel(uint32_t size)
{
    // Four half floats take 8 bytes per texel, so a 512 x 512 level is 2 MiB. The size_t cast
    // keeps the product from being computed in 32 bits.
    std::vector<uint8_t> texels(size_t(size) * size * 8);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const float u = float(x) / float(size), v = float(y) / float(size);
            // A Gaussian bump with peak 8 at u = 0.3, v = 0.6 pushes values far above 1, so the
            // encoder gets real HDR input. At the centre red is 0.2 + 0.3 + 8 = 8.5 and blue,
            // which has no bump, is 0.05 + 0.18 = 0.23.
            const float spot = 8.0f * std::exp(-40.0f * ((u - 0.3f) * (u - 0.3f) + (v - 0.6f) * (v - 0.6f)));
            const uint16_t c[4] = {benchHalf(0.2f + u + spot), benchHalf(0.1f + v + 0.5f * spot),
                                   benchHalf(0.05f + u * v), benchHalf(1.0f)};
            std::memcpy(texels.data() + (size_t(y) * size + x) * 8, c, 8);
        }
    return texels;
}

void BM_CookerCompressLevel(benchmark::State& state)
{
    const uint32_t size = hdrSize();
    const auto texels = hdrLevel(size);
    // The encoder is made before the loop, as the bare side makes its context, so neither measures
    // its setup.
    auto encoder = AstcHdrLightmapEncoder::create(98.0f, toolThreads());
    if (!encoder) {
        state.SkipWithError(encoder.error().c_str());
        return;
    }
    for (auto _ : state) {
        auto blocks = encoder->compress(texels, size, size);
        if (!blocks) {
            state.SkipWithError(blocks.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(blocks->data());
    }
}

void BM_BareAstcencCompressLevel(benchmark::State& state)
{
    const uint32_t size = hdrSize();
    auto texels = hdrLevel(size);
    const unsigned threads = toolThreads();
    astcenc_config config{};
    astcenc_context* context = nullptr;
    if (astcenc_config_init(ASTCENC_PRF_HDR_RGB_LDR_A, 4, 4, 1, 98.0f, 0, &config) != ASTCENC_SUCCESS) {
        state.SkipWithError("config");
        return;
    }
    // astcenc_config_init fills in the whole configuration, so the alpha weight has to be changed
    // after it, and before the context is allocated from that configuration.
    config.cw_a_weight = 0.0f;
    if (astcenc_context_alloc(&config, threads, &context) != ASTCENC_SUCCESS) {
        state.SkipWithError("context");
        return;
    }
    // astcenc expects an array with one pointer per slice. The image is one slice deep, so the
    // address of this single pointer serves as the array, and it must live as long as the image is
    // used.
    void* data = texels.data();
    astcenc_image image{size, size, 1, ASTCENC_TYPE_F16, &data};
    const astcenc_swizzle swizzle{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_1};
    for (auto _ : state) {
        // Each 4 x 4 block takes 16 bytes: 512 x 512 texels are 128 x 128 blocks, or 262,144
        // bytes. The buffer is made anew in every pass, so its allocation is timed.
        std::vector<uint8_t> blocks(size_t(*Ktx2File::astc4x4LevelBytes(size, size)), 0);
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                astcenc_compress_image(context, &image, &swizzle, blocks.data(), blocks.size(), t);
            });
        for (std::thread& t : pool)
            t.join();
        // A context must be reset before it compresses another image, and only after every thread
        // has left the compress call, hence the joins first.
        astcenc_compress_reset(context);
        benchmark::DoNotOptimize(blocks.data());
    }
    astcenc_context_free(context);
}

// Block-like bytes: a few fixed header bytes per block, the rest varying, so Zstandard finds some structure.
std::vector<std::vector<uint8_t>> astcLevels(uint32_t size, uint32_t count)
{
    std::vector<std::vector<uint8_t>> levels;
    // The fixed seed makes the bytes the same in every run. It runs on from level to level, so the
    // levels do not repeat one another.
    uint32_t seed = 12345;
    for (uint32_t l = 0; l < count; ++l) {
        const Ktx2Extent e = Ktx2File::levelExtent(size, size, l);
        std::vector<uint8_t> level(size_t(*Ktx2File::astc4x4LevelBytes(e.width, e.height)));
        for (size_t i = 0; i < level.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            // The first 4 bytes of each 16 are constant, 0x53 to 0x56. The other 12 take the
            // generator's top byte cut to 6 bits, so they range from 0 to 63.
            level[i] = (i % 16) < 4 ? uint8_t(0x53 + (i % 16)) : uint8_t((seed >> 24) & 0x3F);
        }
        levels.push_back(std::move(level));
    }
    return levels;
}

// The transcoder side reads the whole file, while the bare side reads the frames. Entry l of
// frames and of rawSizes describes the same level, and the raw size is kept because the bare side
// sizes its output buffer with it.
struct RelaySource {
    std::vector<uint8_t> file;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<size_t> rawSizes;
};

const RelaySource& relaySource()
{
    static const RelaySource source = [] {
        RelaySource s;
        const auto levels = astcLevels(relaySize(), 11);
        Ktx2WriteDescription d;
        d.vkFormat = Ktx2VkFormat::Astc4x4Srgb;
        d.width = relaySize();
        d.height = relaySize();
        d.supercompression = Ktx2Supercompression::Zstandard;
        d.zstdLevel = 6;
        s.file = *Ktx2Writer::build(d, levels);
        const auto file = Ktx2File::open(s.file);
        for (uint32_t l = 0; l < 11; ++l) {
            const auto entry = *file->levelIndexEntry(l);
            // The index entry's offset counts from the start of the file, so each frame is copied
            // out of it directly. Both benchmarks thus decompress the same compressed bytes.
            s.frames.emplace_back(s.file.begin() + long(entry.byteOffset),
                                  s.file.begin() + long(entry.byteOffset + entry.byteLength));
            s.rawSizes.push_back(levels[l].size());
        }
        return s;
    }();
    return source;
}

void BM_TranscoderRelay(benchmark::State& state)
{
    const RelaySource& source = relaySource();
    for (auto _ : state) {
        const auto file = Ktx2File::open(source.file);
        Ktx2ResidentLevels read = file->readResidentLevels(0, "bench");
        std::vector<std::vector<uint8_t>> levels;
        // The decoded bytes are moved rather than copied, so the relay is not charged for an extra
        // copy of every level.
        for (Ktx2LevelData& level : read.levels)
            levels.push_back(std::move(level.decoded));
        Ktx2WriteDescription d;
        // Format and size come from the opened file, so the output describes the same texture and
        // only the layout is chosen here. The Zstandard level must stay equal to the one in
        // BM_BareZstdRelay.
        d.vkFormat = file->header().vkFormat;
        d.width = file->header().pixelWidth;
        d.height = file->header().pixelHeight;
        d.supercompression = Ktx2Supercompression::Zstandard;
        d.zstdLevel = 6;
        d.layout = Ktx2Layout::NativeAstc;
        auto out = Ktx2Writer::build(d, levels);
        if (!out) {
            state.SkipWithError("build");
            return;
        }
        benchmark::DoNotOptimize(out->data());
    }
}

void BM_BareZstdRelay(benchmark::State& state)
{
    const RelaySource& source = relaySource();
    for (auto _ : state) {
        size_t total = 0;
        for (size_t l = 0; l < source.frames.size(); ++l) {
            std::vector<uint8_t> raw(source.rawSizes[l]);
            ZSTD_decompress(raw.data(), raw.size(), source.frames[l].data(), source.frames[l].size());
            // ZSTD_compressBound gives the worst-case size, so the output fits even when a level
            // does not shrink.
            std::vector<uint8_t> frame(ZSTD_compressBound(raw.size()));
            total += ZSTD_compress(frame.data(), frame.size(), raw.data(), raw.size(), 6);
        }
        benchmark::DoNotOptimize(total);
    }
}

} // namespace

// Wall time is used because the compression runs on worker threads. The default CPU time covers
// the main thread, which on the bare side mostly waits in join.
BENCHMARK(BM_CookerCompressLevel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareAstcencCompressLevel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TranscoderRelay)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareZstdRelay)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
