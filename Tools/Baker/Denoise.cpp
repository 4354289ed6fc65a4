/*
 * Smooths a noisy lightmap by repeated weighted averaging over ever wider neighbourhoods. Each
 * pass reads only `current` and `variance`, writes `next` and `nextVariance`, then swaps the
 * pairs, so the order of texels within a pass does not matter. The variance is filtered along with
 * the colour, which tightens the luminance test as the noise falls. The caller's vector is changed
 * only by the final swap, so a failed allocation leaves it as it was.
 */
#include "Baker/Denoise.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <stdexcept>

namespace Solvarin::Baker {

namespace {

std::atomic<size_t> s_allocationLimit {0};

constexpr float kKernel[5] = {1.0f / 16.0f, 1.0f / 4.0f, 3.0f / 8.0f, 1.0f / 4.0f, 1.0f / 16.0f};
constexpr int32_t kSteps[5] = {1, 2, 4, 8, 16};
// How many deviations apart two luminances may be and still blend: wide enough to take in the noise of a
// few samples, narrow enough to stop at a real edge.
constexpr float kLuminanceSigma = 4.0f;

float luminance(const float* c)
{
    return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
}

float pow64(float x)
{
    // Six squarings give the 64th power: a dot product of 0.99 still weighs about 0.53, one of 0.9
    // only about 0.001.
    x *= x; // 2
    x *= x; // 4
    x *= x; // 8
    x *= x; // 16
    x *= x; // 32
    return x * x;
}

} // namespace

void set_denoise_allocation_limit(size_t bytes)
{
    s_allocationLimit.store(bytes);
}

void check_denoise_allocation(size_t bytes)
{
    const size_t limit = s_allocationLimit.load();
    if (limit != 0 && bytes > limit)
        throw std::bad_alloc();
}

void denoise_lightmap(std::vector<float>& irradiance, const DenoiseGuides& g)
{
    const size_t count = size_t(g.width) * size_t(g.height);
    // Colours take 3 floats and variances 1, with two buffers of each: 32 bytes per texel, or 32
    // MiB at 1024 x 1024.
    std::vector<float> current, next, variance, nextVariance;
    try {
        // Two colour and two variance buffers.
        check_denoise_allocation(count * 8 * sizeof(float));
        current = irradiance;
        next.resize(count * 3);
        variance.resize(count);
        nextVariance.resize(count);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("OpenImageDenoise failed: cannot allocate the denoiser's buffers");
    }
    for (size_t i = 0; i < count; ++i)
        variance[i] = g.deviation[i] * g.deviation[i];
    next = current;

    // Taps reach two steps out, 2 texels in the first pass and 32 in the last, so the passes
    // together can carry light 62 texels along an axis.
    for (const int32_t step : kSteps) {
        for (int32_t y = 0; y < g.height; ++y)
            for (int32_t x = 0; x < g.width; ++x) {
                const size_t p = size_t(y) * size_t(g.width) + size_t(x);
                if (!g.covered[p])
                    continue;
                const float* np = g.normal + p * 3;
                const float* xp = g.position + p * 3;
                const float lp = luminance(&current[p * 3]);
                // A tap one texel's size away in the world keeps exp(-0.5), about 0.61; the floor
                // avoids a division by zero for a texel of no size.
                const float invPosition = 1.0f / std::max(2.0f * g.texelWorldSize[p], 1e-12f);
                // A texel whose value is certain takes no light from a different neighbour.
                const float invLuminance = 1.0f / (kLuminanceSigma * std::sqrt(variance[p]) + 1e-6f);
                float sum[3] = {}, weights = 0.0f, varianceSum = 0.0f;
                for (int32_t j = -2; j <= 2; ++j) {
                    const int32_t qy = y + j * step;
                    if (qy < 0 || qy >= g.height)
                        continue;
                    for (int32_t i = -2; i <= 2; ++i) {
                        const int32_t qx = x + i * step;
                        if (qx < 0 || qx >= g.width)
                            continue;
                        const size_t q = size_t(qy) * size_t(g.width) + size_t(qx);
                        if (!g.covered[q])
                            continue;
                        const float* nq = g.normal + q * 3;
                        const float* xq = g.position + q * 3;
                        const float* cq = &current[q * 3];
                        // Clamped first, since an even power would give opposite normals (dot -1)
                        // full weight.
                        const float wn = pow64(std::max(0.0f, np[0] * nq[0] + np[1] * nq[1] + np[2] * nq[2]));
                        const float dx = xp[0] - xq[0], dy = xp[1] - xq[1], dz = xp[2] - xq[2];
                        const float wx = std::exp(-std::sqrt(dx * dx + dy * dy + dz * dz) * invPosition);
                        const float wl = std::exp(-std::abs(lp - luminance(cq)) * invLuminance);
                        const float w = kKernel[i + 2] * kKernel[j + 2] * wn * wx * wl;
                        sum[0] += w * cq[0];
                        sum[1] += w * cq[1];
                        sum[2] += w * cq[2];
                        weights += w;
                        varianceSum += w * w * variance[q];
                    }
                }
                // The centre tap always has weight: the kernel's centre times exp(0) and dot = 1.
                if (weights > 0.0f) {
                    for (int c = 0; c < 3; ++c)
                        next[p * 3 + size_t(c)] = sum[c] / weights;
                    // Variance of a weighted mean, taking the taps as independent: two equal
                    // weights over variances of 1 give 2 / 4 = 0.5.
                    nextVariance[p] = varianceSum / (weights * weights);
                } else {
                    nextVariance[p] = variance[p];
                }
            }
        std::swap(current, next);
        std::swap(variance, nextVariance);
        // A texel without a weight sum gets no colour write, so `next` must already hold its
        // latest colour.
        next = current;
    }
    irradiance.swap(current);
}

} // namespace Solvarin::Baker
