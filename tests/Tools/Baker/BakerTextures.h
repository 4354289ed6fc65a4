#pragma once

// Small image files the baker tests hand to materials.

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <vector>

/// Writes a 2 x 2 image of one RGBA value and returns its path; the file's extension picks the format
/// (a ".png" stores 8 bits, an ".exr" floats).
inline std::filesystem::path writeTexture(const std::filesystem::path& path, const std::array<float, 4>& rgba)
{
    auto out = OIIO::ImageOutput::create(path.string());
    OIIO::ImageSpec spec(2, 2, 4, OIIO::TypeDesc::FLOAT);
    std::vector<float> pixels;
    for (int i = 0; i < 4; ++i)
        pixels.insert(pixels.end(), rgba.begin(), rgba.end());
    EXPECT_TRUE(out && out->open(path.string(), spec) && out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
    if (out)
        out->close();
    return path;
}
