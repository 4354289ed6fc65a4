#include "Baker/SurfaceInputs.h"

#include "Support/TempFolder.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace Solvarin::Baker;
namespace fs = std::filesystem;

namespace {

constexpr int kTextureWidth = 7;
constexpr int kTextureHeight = 5;

// Writes a 7 x 5 image whose samples run through most of the type's range, varied per channel and texel.
void writePattern(const fs::path& path, int channels, OIIO::TypeDesc type, const std::vector<std::string>& names = {})
{
    const size_t count = size_t(kTextureWidth) * kTextureHeight * size_t(channels);
    std::vector<float> values(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = type == OIIO::TypeDesc::UINT8 || type == OIIO::TypeDesc::UINT16
            ? float((i * 37 + 11) % 256) / 255.0f
            : float(i) * 0.173f - 1.5f;
    if (path.extension() == ".hdr")
        for (float& v : values)
            v = std::abs(v) * 3.0f;
    auto out = OIIO::ImageOutput::create(path.string());
    ASSERT_TRUE(out) << path;
    OIIO::ImageSpec spec(kTextureWidth, kTextureHeight, channels, type);
    if (channels == 2 || channels == 4)
        spec.alpha_channel = channels - 1;
    if (!names.empty())
        spec.channelnames = names;
    spec.attribute("oiio:UnassociatedAlpha", 1);
    ASSERT_TRUE(out->open(path.string(), spec) && out->write_image(OIIO::TypeDesc::FLOAT, values.data()))
        << out->geterror();
    out->close();
}

// What the file holds read as floats by OpenImageIO, a reader apart from the baker's, through the baker's channel
// rule (grey fills colour, a lone second channel is alpha, missing alpha is 1).
std::vector<float> referenceTexels(const fs::path& path)
{
    OIIO::ImageSpec hints;
    hints.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path.string(), &hints);
    EXPECT_TRUE(in) << path;
    if (!in)
        return {};
    const int channels = in->spec().nchannels;
    const size_t texels = size_t(in->spec().width) * size_t(in->spec().height);
    std::vector<float> raw(texels * size_t(channels));
    EXPECT_TRUE(in->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, raw.data()));
    std::vector<float> rgba(texels * 4);
    for (size_t i = 0; i < texels; ++i) {
        const float* p = &raw[i * size_t(channels)];
        for (int c = 0; c < 3; ++c)
            rgba[i * 4 + size_t(c)] = channels >= 3 ? p[c] : p[0];
        rgba[i * 4 + 3] = channels == 4 ? p[3] : (channels == 2 ? p[1] : 1.0f);
    }
    return rgba;
}

} // namespace

// Every format the baker reads, each sample bit for bit as an independent float reader gives it: the 8- and
// 16-bit integer scaling, the channel layouts, half and float EXR channels, Radiance colour.
TEST(BakerSurfaceTexture, DecodesEveryFormatToTheReferenceFloats)
{
    struct Case {
        const char* name;
        int channels;
        OIIO::TypeDesc type;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"grey.png", 1, OIIO::TypeDesc::UINT8, {}},
        {"grey_alpha.png", 2, OIIO::TypeDesc::UINT8, {}},
        {"rgb.png", 3, OIIO::TypeDesc::UINT8, {}},
        {"rgba.png", 4, OIIO::TypeDesc::UINT8, {}},
        {"rgba16.png", 4, OIIO::TypeDesc::UINT16, {}},
        {"grey16.png", 1, OIIO::TypeDesc::UINT16, {}},
        {"rgb.tga", 3, OIIO::TypeDesc::UINT8, {}},
        {"rgb.tif", 3, OIIO::TypeDesc::UINT8, {}},
        {"rgb.hdr", 3, OIIO::TypeDesc::FLOAT, {}},
        {"rgba_half.exr", 4, OIIO::TypeDesc::HALF, {}},
        {"rgb_float.exr", 3, OIIO::TypeDesc::FLOAT, {}},
        {"grey_float.exr", 1, OIIO::TypeDesc::FLOAT, {}},
        {"layer.exr", 4, OIIO::TypeDesc::FLOAT, {"diffuse.R", "diffuse.G", "diffuse.B", "diffuse.A"}},
        {"five.exr", 5, OIIO::TypeDesc::HALF, {"R", "G", "B", "A", "Z"}},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder.path() / c.name;
        writePattern(path, c.channels, c.type, c.names);
        const std::vector<float> expected = referenceTexels(path);
        const auto texture = load_surface_texture(path, false);
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->width, kTextureWidth);
        EXPECT_EQ(texture->height, kTextureHeight);
        ASSERT_EQ(texture->rgba.size(), expected.size());
        size_t mismatches = 0, first = 0;
        for (size_t i = 0; i < expected.size(); ++i)
            if (std::memcmp(&texture->rgba[i], &expected[i], sizeof(float)) != 0 && mismatches++ == 0)
                first = i;
        EXPECT_EQ(mismatches, 0u) << "first at sample " << first << ": " << texture->rgba[first] << " against "
                                  << expected[first];
    }
}

// A file cut short or larger than its header admits is refused with the texture's path, never read as zeros.
TEST(BakerSurfaceTexture, TruncatedFilesAreRefused)
{
    TempFolder folder;
    for (const char* name : {"cut.png", "cut.hdr", "cut.exr"}) {
        SCOPED_TRACE(name);
        const fs::path whole = folder.path() / (std::string("whole_") + name);
        writePattern(whole, 3, fs::path(name).extension() == ".png" ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::FLOAT);
        std::ifstream in(whole, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const fs::path cut = folder.path() / name;
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() * 2 / 3);
        try {
            load_surface_texture(cut, false);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot decode texture: " + cut.string());
        }
    }
}
