// The lightmap denoiser beside a bare loop doing the same five passes, 25 taps and three edge-stopping weights
// over the same buffers, without any buffer management.
#include "Baker/Denoise.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace Solvarin::Baker;

namespace {

// Times denoise_lightmap against a hand-written loop on one synthetic atlas. Both benchmarks read
// their input from atlas(), which builds it on the first call, before any timing, and then hands
// out the same const object, so neither can disturb the other's data. Each iteration starts again
// from the noisy colours. Both count all texels as items, gutter included, so their rates compare
// directly.
constexpr int32_t kSize = 1024;

// A 1024 x 1024 atlas of 64 x 64 charts with a one-texel gutter, gently curved, with noisy values.
struct Atlas {
    std::vector<uint8_t> covered;
    std::vector<float> normal, position, size, deviation, colour;

    Atlas()
    {
        const size_t n = size_t(kSize) * kSize;
        covered.resize(n);
        normal.resize(n * 3);
        position.resize(n * 3);
        size.assign(n, 0.01f);
        deviation.resize(n);
        colour.resize(n * 3);
        uint32_t state = 12345u;
        auto next = [&] {
            // The unsigned state wraps modulo 2^32, and its top 24 bits divided by 2^24 fit a
            // float exactly, giving values from 0 up to but not including 1. The fixed seed
            // repeats the same noise in every run.
            state = state * 1664525u + 1013904223u;
            return float(state >> 8) / float(1u << 24);
        };
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x) {
                const size_t i = size_t(y) * kSize + size_t(x);
                // Column and row 63 of every 64 stay uncovered, so a chart has 63 x 63 covered
                // texels.
                covered[i] = (x % 64) != 63 && (y % 64) != 63;
                const float nx = std::sin(float(x) * 0.01f) * 0.2f;
                const float len = std::sqrt(nx * nx + 1.0f);
                normal[i * 3] = nx / len;
                normal[i * 3 + 1] = 1.0f / len;
                position[i * 3] = float(x) * 0.01f;
                position[i * 3 + 2] = float(y) * 0.01f;
                const float v = 1.0f + 0.5f * (next() - 0.5f);
                colour[i * 3] = colour[i * 3 + 1] = colour[i * 3 + 2] = v;
                // The values spread evenly over 0.75 to 1.25, a standard deviation of 0.5 /
                // sqrt(12), about 0.144, which this guide roughly matches.
                deviation[i] = 0.15f;
            }
    }

    DenoiseGuides guides() const
    {
        // The guides point into this object's vectors, so the atlas must outlive them. The list is
        // positional and must keep the field order of DenoiseGuides.
        return {kSize, kSize, covered.data(), normal.data(), position.data(), size.data(), deviation.data()};
    }
};

const Atlas& atlas()
{
    static const Atlas a;
    return a;
}

void BM_Denoise(benchmark::State& state)
{
    const Atlas& a = atlas();
    for (auto _ : state) {
        // A fresh copy gives every iteration the noisy input; its allocation and copying are part
        // of the measured time.
        std::vector<float> values = a.colour;
        denoise_lightmap(values, a.guides());
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSize * kSize);
}
BENCHMARK(BM_Denoise)->Unit(benchmark::kMillisecond);

// The baseline: ping-pong between buffers made once, the same weights and the same variance update.
void BM_DenoiseBareLoop(benchmark::State& state)
{
    const Atlas& a = atlas();
    const size_t n = size_t(kSize) * kSize;
    std::vector<float> current(n * 3), next(n * 3), variance(n), nextVariance(n);
    static constexpr float kernel[5] = {1.0f / 16.0f, 1.0f / 4.0f, 3.0f / 8.0f, 1.0f / 4.0f, 1.0f / 16.0f};
    for (auto _ : state) {
        std::copy(a.colour.begin(), a.colour.end(), current.begin());
        // Gutter texels are skipped below and never written, so both buffers need the input there,
        // or a swap would bring other contents into the result.
        std::copy(a.colour.begin(), a.colour.end(), next.begin());
        for (size_t i = 0; i < n; ++i)
            variance[i] = a.deviation[i] * a.deviation[i];
        for (int32_t step = 1; step <= 16; step *= 2) {
            for (int32_t y = 0; y < kSize; ++y)
                for (int32_t x = 0; x < kSize; ++x) {
                    const size_t p = size_t(y) * kSize + size_t(x);
                    if (!a.covered[p])
                        continue;
                    const float* np = &a.normal[p * 3];
                    const float* xp = &a.position[p * 3];
                    const float lp = 0.2126f * current[p * 3] + 0.7152f * current[p * 3 + 1] + 0.0722f * current[p * 3 + 2];
                    // With a size of 0.01 this is 50: a tap one texel away weighs exp(-0.5), about
                    // 0.61, and one 32 texels away exp(-16).
                    const float ip = 1.0f / (2.0f * a.size[p]);
                    // In the first pass the variance is 0.0225, so this is about 1.67 and a
                    // luminance difference of 0.3 weighs exp(-0.5). The small term keeps the
                    // divisor above zero when the variance is 0.
                    const float il = 1.0f / (4.0f * std::sqrt(variance[p]) + 1e-6f);
                    float s0 = 0, s1 = 0, s2 = 0, ws = 0, vs = 0;
                    for (int32_t j = -2; j <= 2; ++j) {
                        const int32_t qy = y + j * step;
                        if (qy < 0 || qy >= kSize)
                            continue;
                        for (int32_t i = -2; i <= 2; ++i) {
                            const int32_t qx = x + i * step;
                            if (qx < 0 || qx >= kSize)
                                continue;
                            const size_t q = size_t(qy) * kSize + size_t(qx);
                            if (!a.covered[q])
                                continue;
                            const float* nq = &a.normal[q * 3];
                            const float* xq = &a.position[q * 3];
                            const float* c = &current[q * 3];
                            float d = std::max(0.0f, np[0] * nq[0] + np[1] * nq[1] + np[2] * nq[2]);
                            // Six squarings raise the cosine to the 64th power, so 0.99 becomes
                            // about 0.53. The clamp above has to come first, since an even power
                            // would give opposed normals full weight.
                            d *= d; d *= d; d *= d; d *= d; d *= d; d *= d;
                            const float dx = xp[0] - xq[0], dy = xp[1] - xq[1], dz = xp[2] - xq[2];
                            const float lq = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
                            const float w = kernel[i + 2] * kernel[j + 2] * d
                                * std::exp(-std::sqrt(dx * dx + dy * dy + dz * dz) * ip) * std::exp(-std::abs(lp - lq) * il);
                            s0 += w * c[0];
                            s1 += w * c[1];
                            s2 += w * c[2];
                            ws += w;
                            vs += w * w * variance[q];
                        }
                    }
                    // The sum of weights can't be zero: p is covered and is its own centre tap,
                    // which adds about 0.14 (3/8 squared).
                    next[p * 3] = s0 / ws;
                    next[p * 3 + 1] = s1 / ws;
                    next[p * 3 + 2] = s2 / ws;
                    nextVariance[p] = vs / (ws * ws);
                }
            // Swapping only after the whole pass keeps every tap reading the previous pass, and
            // leaves the newest result in current.
            std::swap(current, next);
            std::swap(variance, nextVariance);
        }
        benchmark::DoNotOptimize(current.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSize * kSize);
}
BENCHMARK(BM_DenoiseBareLoop)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
