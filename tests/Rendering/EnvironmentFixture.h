/*
 * Supplies environment tests with a known input and a way to measure the output. writePanorama
 * puts a two-colour HDR image on disk, and faceMean reads one cube face back and averages it,
 * passing each stored channel through halfToFloat. The helpers share no state.
 */
#pragma once

#include "Rendering/GPU/Texture.h"

#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace EnvironmentTest {

inline float halfToFloat(uint16_t h)
{
    // Zero and subnormals are mantissa * 2^-24, while normal values get their hidden bit back:
    // 0x3C00 has exponent 15 and mantissa 0, giving 1024 * 2^-10 = 1.
    const uint32_t sign = (h >> 15) & 1u, exponent = (h >> 10) & 0x1fu, mantissa = h & 0x3ffu;
    float value;
    if (exponent == 0)
        value = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31)
        value = mantissa ? NAN : INFINITY;
    else
        value = std::ldexp(static_cast<float>(mantissa | 0x400u), static_cast<int>(exponent) - 25);
    return sign ? -value : value;
}

/// The mean RGB of one face and level of an RGBA16Float cube.
inline std::array<float, 3> faceMean(const Solvarin::GPU::Ref<Solvarin::GPU::Texture>& cube, uint32_t face,
    uint32_t level)
{
    const uint32_t side = std::max(cube->width() >> level, 1u);
    std::vector<uint16_t> texels(size_t(side) * side * 4);
    // A texel is four halves, so a row takes side * 8 bytes. A failed read is reported, but the
    // function still goes on to return a mean.
    EXPECT_TRUE(cube->getBytes(texels.data(), size_t(side) * 8, texels.size() * 2,
        Solvarin::GPU::Region::make2D(0, 0, side, side), level, face));
    std::array<float, 3> sum {};
    for (size_t i = 0; i < texels.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            sum[c] += halfToFloat(texels[i + c]);
    for (float& s : sum)
        s /= static_cast<float>(size_t(side) * side);
    return sum;
}

/// A 32 x 16 Radiance panorama: the upper half `sky`, the lower half `ground`.
inline std::string writePanorama(const std::string& path, std::array<float, 3> sky, std::array<float, 3> ground)
{
    const int width = 32, height = 16;
    std::vector<float> pixels(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                pixels[(size_t(y) * width + x) * 3 + c] = y < height / 2 ? sky[c] : ground[c];
    std::string bytes;
    stbi_write_hdr_to_func(
        [](void* context, void* data, int size) {
            // The encoder may hand over its output in several pieces, so each one is appended.
            static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
        },
        &bytes, width, height, 3, pixels.data());
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

} // namespace EnvironmentTest
