/*
 * Writes EXR, Radiance and TIFF files into a temporary folder, decodes them through HdrImage and
 * compares the size, the texels or the logged error line. Decoded texels are four halves each in
 * rgba16f, so index 4 is the second texel's red. Damaged inputs are built as byte strings, largely
 * by reading a good file back and cutting or editing it at offsets that follow from the file
 * format. For oversized EXR headers the header check also runs directly on the bytes, and the
 * decoder must then log the same reason.
 */
#include "Assets/Images/ExrHeaderCheck.h"
#include "Assets/Images/HdrImage.h"
#include "Support/AddressSpaceLimit.h"
#include "Support/ExrFiles.h"
#include "Support/TempFolder.h"
#include "Support/TiffFiles.h"

#include "Core/Log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stb_image_write.h>

using namespace Solvarin;
namespace fs = std::filesystem;

namespace {

class HdrImageFiles : public ::testing::Test {
protected:
    // A 3 x 2 EXR whose red channel is the texel index.
    std::string writeExr(const std::string& name, int w, int h)
    {
        // All four channels start at 1 and only red is overwritten, at i * 4 for texel i. In a 3 x
        // 2 image the second row therefore begins with red 3, which is what a flip test looks for.
        std::vector<float> rgba(size_t(w) * h * 4, 1.0f);
        for (int i = 0; i < w * h; ++i)
            rgba[i * 4] = float(i);
        const std::string path = (m_Dir / name).string();
        // A fatal ASSERT needs a function that returns void, so a write that throws is recorded as
        // a non-fatal failure and the path is still returned.
        EXPECT_NO_THROW(ExrFiles::write(path, {rgba.data(), w, h}));
        return path;
    }

    TempFolder m_Temp;
    // Members are initialised in declaration order, so m_Temp has to stay above m_Dir, which takes
    // its path from it.
    fs::path m_Dir = m_Temp.path();
};

TEST(HdrImage, HalfConversion)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in;
        uint16_t out;
    };
    // Halves just above 1 are 1/1024 apart. 1 + 1/2048 is midway between 0x3C00 and 0x3C01 and
    // goes to the even 0x3C00; 1 + 3/2048 is midway between 0x3C01 and 0x3C02 and goes up. Finite
    // values too large for a half clamp to 65504 with their sign, but infinity and NaN become 0.
    const Case cases[] = {
        {1.0f, 0x3C00},      {-2.0f, 0xC000},        {65504.0f, 0x7BFF},  {1e6f, 0x7BFF},
        {-1e6f, 0xFBFF},     {inf, 0},               {-inf, 0},           {std::nanf(""), 0},
        {0.0f, 0},           {5.9604645e-08f, 0x0001}, // smallest subnormal
        {6.103515625e-05f, 0x0400},                    // smallest normal
        {1.0f + 1.0f / 2048, 0x3C00},                  // tie rounds to even
        {1.0f + 3.0f / 2048, 0x3C02},                  // tie rounds to even (up)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(HdrImage::floatToHalf(c.in), c.out);
    }
    // 0x3555 stands for 0.25 * (1 + 341/1024) = 0.333251953125, so the literal is exactly that
    // half and must come back unchanged.
    EXPECT_EQ(HdrImage::halfToFloat(0x3555), HdrImage::halfToFloat(HdrImage::floatToHalf(0.333251953125f)));
    // 0x7C00 is the half for infinity, which converts to 0 and could not survive the round trip,
    // so the walk ends below it.
    for (uint32_t h = 0; h < 0x7C00; h += 7)
        EXPECT_EQ(HdrImage::floatToHalf(HdrImage::halfToFloat(uint16_t(h))), h);
}

TEST_F(HdrImageFiles, ExrDecodesWithMipsAndFlip)
{
    const std::string odd = writeExr("odd.exr", 3, 1);
    auto image = HdrImage::decodeEXR(odd, true);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->mipLevelCount(), 2u);
    // Two levels, 3 x 1 and 1 x 1, hold 4 texels; at four 2-byte halves each that makes 32 bytes.
    EXPECT_EQ(image->payloadBytes(), 32u);
    EXPECT_EQ(HdrImage::halfToFloat(image->rgba16f[4]), 1.0f); // one row: unchanged by flip

    const std::string path = writeExr("two.exr", 3, 2);
    auto upright = HdrImage::decodeEXR(path, false);
    auto flipped = HdrImage::decodeEXR(path, true);
    ASSERT_TRUE(upright && flipped);
    EXPECT_EQ(HdrImage::halfToFloat(upright->rgba16f[0]), 0.0f);
    EXPECT_EQ(HdrImage::halfToFloat(flipped->rgba16f[0]), 3.0f); // first row is the file's last
}

TEST_F(HdrImageFiles, BakerAtlasesComeOutWithTexelRowZeroFirst)
{
    // Red is the file row: the offline baker writes its atlas from texel row height - 1 down to row 0.
    const ExrFiles::Attributes baker = ExrFiles::bakerAtlasAttributes();
    const ExrFiles::Attributes panorama = ExrFiles::bakerPanoramaAttributes();
    struct Case {
        const char* name;
        ExrFiles::Attributes attributes;
        bool flipY;
        float first; // red of the decoded first row
    };
    // A file with the baker's atlas attributes is turned over by the decoder itself, and flipY
    // applies on top of that, so with both the file's own order (red 0 first) comes back. Panorama
    // attributes and an unrelated attribute leave the row order alone.
    const std::vector<Case> cases {
        {"plain", {}, false, 0}, {"plain flipped", {}, true, 2}, {"baker atlas", baker, false, 2},
        {"baker atlas flipped", baker, true, 0}, {"panorama", panorama, false, 0},
        {"other attribute", {{"Solvarin:Note", "x"}}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (m_Dir / (std::string(c.name) + ".exr")).string();
        ASSERT_NO_THROW(ExrFiles::writeRowRamp(path, c.attributes));
        const auto image = HdrImage::decodeEXR(path, c.flipY);
        ASSERT_TRUE(image);
        // Indices 0, 4 and 8 are the reds of the three file rows. The middle one is 1 either way,
        // and the last mirrors the first: 2 - 2 = 0 when turned over, 2 - 0 = 2 when not.
        EXPECT_EQ(HdrImage::halfToFloat(image->rgba16f[0]), c.first);
        EXPECT_EQ(HdrImage::halfToFloat(image->rgba16f[4]), 1.0f);
        EXPECT_EQ(HdrImage::halfToFloat(image->rgba16f[8]), 2.0f - c.first);
    }
}

TEST_F(HdrImageFiles, RadianceDecodesAndFlipsPerDecode)
{
    const std::string path = (m_Dir / "sky.hdr").string();
    // The top row is (4, 0.5, 0.25) and the bottom row (1, 1, 1). These powers of two fit the
    // shared-exponent pixels of the format exactly, so the checks below can use equality.
    const float rgb[] = {4.0f, 0.5f, 0.25f, 1.0f, 1.0f, 1.0f}; // 1 x 2
    ASSERT_TRUE(stbi_write_hdr(path.c_str(), 1, 2, 3, rgb));
    auto image = HdrImage::decodeHDR(path, true);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 1u);
    EXPECT_EQ(image->height, 2u);
    EXPECT_EQ(HdrImage::halfToFloat(image->rgba16f[0]), 1.0f);
    EXPECT_EQ(HdrImage::halfToFloat(image->rgba16f[4]), 4.0f);
    EXPECT_EQ(HdrImage::halfToFloat(image->rgba16f[7]), 1.0f); // alpha added
    // The flip of the previous decode does not leak into the next one.
    auto again = HdrImage::decodeHDR(path, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(HdrImage::halfToFloat(again->rgba16f[0]), 4.0f);
}

TEST_F(HdrImageFiles, FailuresLogTheirLines)
{
    const std::string missing = (m_Dir / "missing.hdr").string();
    Solvarin::LogCapture capture;
    EXPECT_FALSE(HdrImage::decodeHDR(missing, false));
    EXPECT_FALSE(HdrImage::decodeEXR((m_Dir / "missing.exr").string(), false));
    const std::string text = capture.errors();
    EXPECT_NE(text.find("[TextureLoader] Failed to load HDR texture: " + missing + " reason: can't fopen\n"),
              std::string::npos);
    // The EXR line is matched only up to the path, leaving its reason open, whereas the HDR line
    // above is matched through to its newline.
    EXPECT_NE(text.find("[TextureLoader] Failed to load EXR texture: " + (m_Dir / "missing.exr").string()),
              std::string::npos);
}

// 8 x 8 RGBA values that halves hold exactly: a smooth ramp per channel.
std::vector<float> exrPattern(int w, int h)
{
    std::vector<float> rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Red and alpha grow with x, green with y and blue with both, from different starts,
            // so mixed-up channels, rows or columns change a compared value. For 8 x 8, red spans
            // 0.25 to 1.125 and blue 2 to 9.
            float* p = &rgba[(size_t(y) * w + x) * 4];
            p[0] = 0.25f + x * 0.125f;
            p[1] = 0.5f + y * 0.25f;
            p[2] = 2.0f + (x + y) * 0.5f;
            p[3] = 0.5f + x * 0.0625f;
        }
    return rgba;
}

std::string readAll(const std::string& path)
{
    return readFile(path);
}

TEST_F(HdrImageFiles, ExrEveryCompressionLoads)
{
    const int w = 8, h = 8;
    const auto rgba = exrPattern(w, h);
    struct Case {
        Imf::Compression compression;
        const char* name;
        bool lossy;
    };
    // PXR24 shortens 32-bit floats to 24 bits, yet it counts as exact here because the ramp values
    // need few mantissa bits. The B44 and DWA codecs may alter values and get a tolerance.
    const Case cases[] = {{Imf::NO_COMPRESSION, "none", false}, {Imf::RLE_COMPRESSION, "rle", false},
        {Imf::ZIPS_COMPRESSION, "zips", false}, {Imf::ZIP_COMPRESSION, "zip", false},
        {Imf::PIZ_COMPRESSION, "piz", false}, {Imf::PXR24_COMPRESSION, "pxr24", false},
        {Imf::B44_COMPRESSION, "b44", true}, {Imf::B44A_COMPRESSION, "b44a", true},
        {Imf::DWAA_COMPRESSION, "dwaa", true}, {Imf::DWAB_COMPRESSION, "dwab", true}};
    for (const Case& c : cases) {
        for (Imf::PixelType type : {Imf::HALF, Imf::FLOAT}) {
            SCOPED_TRACE(std::string(c.name) + (type == Imf::HALF ? " half" : " float"));
            // The half and float runs share one file name, so the second write replaces the first
            // file and each decode has to follow its own write.
            const std::string path = (m_Dir / (std::string(c.name) + ".exr")).string();
            ASSERT_NO_THROW(ExrFiles::write(path, {rgba.data(), w, h}, c.compression, type));
            auto image = HdrImage::decodeEXR(path, false);
            ASSERT_TRUE(image);
            ASSERT_EQ(image->width, 8u);
            ASSERT_EQ(image->height, 8u);
            for (size_t i = 0; i < rgba.size(); ++i) {
                const float got = HdrImage::halfToFloat(image->rgba16f[i]);
                // The tolerance is 5 percent of the expected value, for example 0.1 around 2.0. It
                // works as a relative bound because the pattern holds no zero or negative value.
                if (c.lossy)
                    ASSERT_NEAR(got, rgba[i], 0.05f * rgba[i]) << "value " << i;
                else
                    ASSERT_EQ(got, rgba[i]) << "value " << i;
            }
        }
    }
}

TEST_F(HdrImageFiles, ExrMultiPartAndTiledLoadTheirFirstImageAndLuminanceIsGrey)
{
    const auto first = exrPattern(5, 3);
    // The second part has another size and holds nothing but 7, so loading the wrong part shows in
    // the width and height as well as in the texels.
    const std::vector<float> second(8 * 8 * 4, 7.0f);
    const std::string parts = (m_Dir / "parts.exr").string();
    const std::string tiled = (m_Dir / "tiled.exr").string();
    ASSERT_NO_THROW(ExrFiles::writeMultiPart(parts, {{first.data(), 5, 3}, {second.data(), 8, 8}}));
    ASSERT_NO_THROW(ExrFiles::writeTiled(tiled, {first.data(), 5, 3}));
    for (const std::string& path : {parts, tiled}) {
        SCOPED_TRACE(path);
        auto image = HdrImage::decodeEXR(path, false);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, 5u);
        EXPECT_EQ(image->height, 3u);
        for (size_t i = 0; i < first.size(); ++i)
            ASSERT_EQ(HdrImage::halfToFloat(image->rgba16f[i]), first[i]) << i;
    }

    // A Y-only file becomes grey with an opaque alpha; data window offsets do not matter.
    const std::string grey = (m_Dir / "grey.exr").string();
    {
        // The display window is 10 x 10, but the data window covers only x 5 to 7 at y 7. The
        // decoded size has to follow the data window, 3 x 1.
        Imf::Header header(Imath::Box2i({0, 0}, {9, 9}), Imath::Box2i({5, 7}, {7, 7}));
        header.channels().insert("Y", Imf::Channel(Imf::FLOAT));
        const float y[3] = {0.5f, 1.5f, 3.0f};
        Imf::FrameBuffer frame;
        // Slice::Make is given the data window and shifts the base pointer so that pixel (5, 7)
        // reads y[0]. With y as an unshifted base, the write would read outside the array.
        frame.insert("Y", Imf::Slice::Make(Imf::FLOAT, y, header.dataWindow(), sizeof(float), 3 * sizeof(float)));
        // The enclosing block ends this object's life, which completes the file on disk before
        // decodeEXR opens it.
        Imf::OutputFile file(grey.c_str(), header);
        file.setFrameBuffer(frame);
        file.writePixels(1);
    }
    auto luminance = HdrImage::decodeEXR(grey, false);
    ASSERT_TRUE(luminance);
    ASSERT_EQ(luminance->width, 3u);
    ASSERT_EQ(luminance->height, 1u);
    const float want[12] = {0.5f, 0.5f, 0.5f, 1, 1.5f, 1.5f, 1.5f, 1, 3, 3, 3, 1};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(HdrImage::halfToFloat(luminance->rgba16f[i]), want[i]) << i;
}

TEST_F(HdrImageFiles, MalformedExrIsRefusedWithTheLoadersLine)
{
    const auto rgba = exrPattern(8, 8);
    const std::string good = (m_Dir / "good.exr").string();
    ASSERT_NO_THROW(ExrFiles::write(good, {rgba.data(), 8, 8}, Imf::PIZ_COMPRESSION));
    const std::string bytes = readAll(good);

    std::vector<std::pair<std::string, std::string>> files;
    // The cuts end inside the 4-byte magic number, inside the header, halfway through the file and
    // one byte before its end.
    for (size_t cut : {size_t(3), size_t(20), bytes.size() / 2, bytes.size() - 1})
        files.emplace_back("cut" + std::to_string(cut) + ".exr", bytes.substr(0, cut));
    std::string scrambled = bytes;
    // The first half stays intact, so the file still starts as a proper EXR and the damage is met
    // only further in.
    for (size_t i = bytes.size() / 2; i < bytes.size(); ++i)
        scrambled[i] = char(i * 131);
    files.emplace_back("scrambled.exr", scrambled);
    files.emplace_back("text.exr", "not an image at all");
    // A header whose data window claims 1e9 x 1e9 texels.
    std::string huge = bytes;
    const size_t window = huge.find("dataWindow");
    ASSERT_NE(window, std::string::npos);
    const int32_t box[4] = {0, 0, 999999999, 999999999};
    // An EXR attribute is its name, a NUL, its type, a NUL, a 4-byte size and then the value, so
    // the box starts 10 + 1 + 5 + 1 + 4 = 21 bytes after the start of the name. The box maxima are
    // inclusive, hence 999999999 for 1e9 texels.
    std::memcpy(&huge[window + std::strlen("dataWindow") + 1 + std::strlen("box2i") + 1 + 4], box, 16);
    files.emplace_back("huge.exr", huge);

    for (const auto& [name, content] : files) {
        SCOPED_TRACE(name);
        const std::string path = (m_Dir / name).string();
        writeFile(path, content);
        Solvarin::LogCapture capture;
        EXPECT_FALSE(HdrImage::decodeEXR(path, false));
        // rfind with position 0 can match only at the very start, so this tests the prefix and
        // leaves the reason itself open, as it depends on the damage.
        EXPECT_EQ(capture.errors().rfind("[TextureLoader] Failed to load EXR texture: " + path + " reason: ", 0), 0u)
            << capture.errors();
    }
    Solvarin::LogCapture capture;
    // Reads the huge.exr that the loop has written. It must be refused because of its declared
    // size, not through a failed allocation or read.
    EXPECT_FALSE(HdrImage::decodeEXR((m_Dir / "huge.exr").string(), false));
    EXPECT_NE(capture.errors().find("exceeds the device's texture limit of 16384"), std::string::npos);
}

TEST_F(HdrImageFiles, RadianceWhosePixelDataEndsEarlyIsRefused)
{
    // 91 bytes promising 4000 x 4000: one scanline header, then runs of 127 that stop early.
    std::string claim = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 4000 +X 4000\n\x02\x02\x0f\xa0";
    // The text and the scanline header take 55 bytes, and 18 two-byte runs fill the rest up to 91.
    // A count byte of 255 means 127 repeats, so the runs yield 2286 values, short of the 4000 that
    // the first channel of the first row needs.
    while (claim.size() < 91)
        claim += "\xff\x10";
    claim.resize(91);
    // A complete 16 x 3 file (run-length scanlines) and a 4 x 3 one (flat pixels).
    std::vector<float> rgb(16 * 3 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = 0.25f * float(i % 13);
    const std::string rle = (m_Dir / "rle.hdr").string();
    const std::string flat = (m_Dir / "flat.hdr").string();
    // The stb writer uses run-length scanlines only from a width of 8 up, so 16 gives the
    // run-length form and 4 the flat one.
    ASSERT_TRUE(stbi_write_hdr(rle.c_str(), 16, 3, 3, rgb.data()));
    ASSERT_TRUE(stbi_write_hdr(flat.c_str(), 4, 3, 3, rgb.data()));
    ASSERT_TRUE(HdrImage::decodeHDR(rle, false));
    ASSERT_TRUE(HdrImage::decodeHDR(flat, false));

    std::vector<std::pair<std::string, std::string>> files = {{"claim.hdr", claim}};
    for (const std::string& source : {rle, flat}) {
        const std::string bytes = readAll(source);
        const size_t header = bytes.find("+X");
        // "+X 16\n" has 6 characters, so the first cut of the run-length file keeps the header and
        // no pixel data. The flat file's "+X 4\n" is one shorter, so its first cut keeps one pixel
        // byte. Each cut lacks at least the last byte of its source.
        for (size_t cut = header + 6; cut < bytes.size(); cut += 3)
            files.emplace_back("cut" + std::to_string(files.size()) + ".hdr", bytes.substr(0, cut));
    }
    for (const auto& [name, content] : files) {
        SCOPED_TRACE(name + " of " + std::to_string(content.size()) + " bytes");
        const std::string path = (m_Dir / name).string();
        writeFile(path, content);
        Solvarin::LogCapture capture;
        EXPECT_FALSE(HdrImage::decodeHDR(path, false));
        // Comparing the whole captured text also proves that a refused file logs exactly one error
        // line.
        EXPECT_EQ(capture.errors(),
            "[TextureLoader] Failed to load HDR texture: " + path + " reason: pixel data ends early\n");
    }

    // An empty copy run would never advance the decoder.
    std::string stuck = readAll(rle);
    // Six characters finish the resolution line and four bytes of scanline header follow, so this
    // is the first count byte of the red channel. Zero there means a copy run of no bytes.
    stuck[stuck.find("+X 16\n") + 6 + 4] = '\0';
    const std::string path = (m_Dir / "stuck.hdr").string();
    writeFile(path, stuck);
    Solvarin::LogCapture capture;
    EXPECT_FALSE(HdrImage::decodeHDR(path, false));
    EXPECT_EQ(capture.errors(), "[TextureLoader] Failed to load HDR texture: " + path + " reason: bad RLE data\n");

    // Sizes beyond the limits are refused from the header.
    Solvarin::LogCapture limited;
    EXPECT_FALSE(HdrImage::decodeHDR(rle, false, {8, kMaxDecodedImageBytes}));
    // 16 x 3 texels at 16 bytes each, four floats, take 768 bytes, so this budget is one byte
    // short. The call before it fails on the width instead, 16 against a limit of 8.
    EXPECT_FALSE(HdrImage::decodeHDR(rle, false, {64, 16 * 3 * 16 - 1}));
    EXPECT_EQ(limited.errors(),
        "[TextureLoader] Failed to load HDR texture: " + rle
            + " reason: image of 16 x 3 exceeds the device's texture limit of 8\n"
              "[TextureLoader] Failed to load HDR texture: "
            + rle + " reason: image of 16 x 3 exceeds the decode budget of 767 bytes\n");
}

// Where the first header's attribute list ends (its terminating NUL).
size_t firstHeaderEnd(const std::string& bytes)
{
    // Attributes start after the 4-byte magic number and the 4-byte version field. The walk relies
    // on a well-formed header, so call it on freshly written files, not on edited ones.
    size_t at = 8;
    while (bytes[at] != '\0') {
        at = bytes.find('\0', at) + 1; // name
        at = bytes.find('\0', at) + 1; // type
        int32_t size;
        std::memcpy(&size, &bytes[at], 4);
        at += 4 + size_t(size);
    }
    // This is the index of the NUL itself, so a caller that splits the bytes here can insert more
    // attributes in front of it.
    return at;
}

std::string attribute(const std::string& name, const std::string& type, int32_t size, const std::string& value)
{
    // The declared size is stored independently of the value's real length, which lets callers
    // declare more or fewer bytes than they supply. It sits after the name, the type and two NULs:
    // at 8 + 6 + 2 = 16 for a "comments" attribute of type "string".
    std::string out = name + '\0' + type + '\0' + std::string(4, '\0') + value;
    std::memcpy(&out[name.size() + type.size() + 2], &size, 4);
    return out;
}

std::string int32Bytes(int32_t value)
{
    std::string out(4, '\0');
    // Copies the bytes in host order; EXR integers are little-endian, so the edited headers come
    // out as intended on a little-endian host.
    std::memcpy(out.data(), &value, 4);
    return out;
}

TEST_F(HdrImageFiles, ExrHeadersThatDeclareMoreThanTheFileHoldsAreRefusedBeforeOpenExrAllocates)
{
    const std::vector<float> texel {0.5f, 1.0f, 2.0f, 1.0f};
    const std::string tinyPath = (m_Dir / "tiny.exr").string();
    ASSERT_NO_THROW(ExrFiles::write(tinyPath, {texel.data(), 1, 1}, Imf::NO_COMPRESSION, Imf::HALF));
    const std::string tiny = readAll(tinyPath);
    const size_t end = firstHeaderEnd(tiny);
    // head stops before the terminating NUL and tail starts with it, so head + attribute + tail is
    // the same file with one more attribute in its header.
    const std::string head = tiny.substr(0, end);
    const std::string tail = tiny.substr(end);

    const std::string partsPath = (m_Dir / "parts.exr").string();
    ASSERT_NO_THROW(ExrFiles::writeMultiPart(partsPath, {{texel.data(), 1, 1}, {texel.data(), 1, 1}}));
    std::string parts = readAll(partsPath);
    // The second part's chunk count: the last "chunkCount" attribute.
    const size_t count = parts.rfind(std::string("chunkCount\0int\0", 15));
    ASSERT_NE(count, std::string::npos);
    const std::string manyChunks = int32Bytes(500000000);
    parts.replace(count + 15 + 4, 4, manyChunks);

    struct Case {
        const char* name;
        std::string bytes;
        std::string reason;
    };
    // A `comments` string after the data window, declaring 2,000,000,000 bytes in a file of a few hundred.
    const std::string comments = head + attribute("comments", "string", 2000000000, "Hell") + '\0';
    // In "comments" the 5 bytes left are "Hell" and the NUL. The string vector's 8 bytes hold a
    // length of 2000000000 and 4 characters. The 60000 x 60000 preview would need 14.4 billion
    // bytes at 4 per pixel but has 4, while the 1 x 1 preview uses 8 + 4 = 12 of its 16. The
    // channel list is one 18-byte entry without the closing empty name.
    const Case cases[] = {
        {"comments", comments,
            "attribute comments declares 2000000000 bytes, the file has 5 left"},
        {"negative size", head + attribute("owner", "string", -5, "") + '\0' + tail,
            "attribute owner has a negative size"},
        {"string vector", head + attribute("multiView", "stringvector", 8, int32Bytes(2000000000) + "left") + tail,
            "attribute multiView holds a string longer than the attribute"},
        {"preview", head + attribute("preview", "preview", 12, int32Bytes(60000) + int32Bytes(60000) + "rgba") + tail,
            "attribute preview declares a preview larger than the attribute"},
        {"offset tables", parts, "offset tables of 500000001 chunks need more than the 72 bytes after the headers"},
        // OpenEXR reads four bytes for a float whatever it declares: the NUL that ends the header here would be
        // part of the value there, and its reading would go on to the 2,000,000,000-byte string behind it.
        {"short float", head + attribute("ratio", "float", 0, "") + '\0' + "xyz" + attribute("comments", "string",
            2000000000, "Hell") + '\0',
            "attribute ratio of type float declares 0 bytes, not 4"},
        {"long box", head + attribute("window", "box2i", 20, std::string(20, '\0')) + tail,
            "attribute window of type box2i declares 20 bytes, not 16"},
        // A channel list is read up to its empty name, not by its size.
        {"channel list", head + attribute("extra", "chlist", 18, std::string("Z\0", 2) + std::string(16, '\1'))
            + tail, "attribute extra holds a channel list that does not end at its size"},
        {"preview slack", head + attribute("preview", "preview", 16, int32Bytes(1) + int32Bytes(1) + "rgbaRGBA")
            + tail, "attribute preview holds bytes past its preview"},
    };
    // In this style the child process runs the test again from its start up to the death test
    // instead of continuing from a fork, so it writes its input files itself before decoding them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExrHeaderCheck check = ExrHeaderCheck::run(
            {reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()});
        EXPECT_EQ(check.problem, c.reason);
        // A refused header reports a bound of 0, so a caller has to look at problem before using
        // the bound.
        EXPECT_EQ(check.headerAllocationBound, 0u);
        const std::string path = (m_Dir / (std::string(c.name) + ".exr")).string();
        writeFile(path, c.bytes);
        // The child compares its log with this exact line and reports through its exit code, 0
        // only if the file was refused and the text matches. It sets the memory limit before
        // decoding, and leaves through _Exit, which skips destructors and exit handlers.
        const std::string line = "[TextureLoader] Failed to load EXR texture: " + path + " reason: " + c.reason + "\n";
        // Refused with the check's reason while the process may grow by no more than 64 MB.
        EXPECT_EXIT(
            {
                limitAddressSpaceGrowth(64u << 20);
                Solvarin::LogCapture capture;
                const bool refused = !HdrImage::decodeEXR(path, false);
                std::_Exit(refused && capture.errors() == line ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
    // The added attribute takes 8 + 6 + 2 + 4 + 4 = 24 bytes and the final NUL one more, which
    // puts head at 330 bytes. A change in what the EXR writer puts into its header shows up here.
    EXPECT_EQ(comments.size(), 355u);

    // Sound files report a bound within their own size and still load.
    for (const std::string& path : {tinyPath, partsPath}) {
        SCOPED_TRACE(path);
        const std::string bytes = readAll(path);
        const ExrHeaderCheck check
            = ExrHeaderCheck::run({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
        EXPECT_EQ(check.problem, "");
        EXPECT_GT(check.headerAllocationBound, 0u);
        // The bound may not exceed the file's own size, which is what ties header allocations to
        // bytes that really exist.
        EXPECT_LE(check.headerAllocationBound, bytes.size());
        EXPECT_TRUE(HdrImage::decodeEXR(path, false));
    }
}

TEST_F(HdrImageFiles, ExrColourInALayerLoadsWhenNoBareChannelsExist)
{
    // 2 x 1 texels; channel `name` holds base + texel index.
    const auto write = [&](const std::string& file, const std::vector<std::pair<std::string, float>>& channels) {
        const std::string path = (m_Dir / file).string();
        Imf::Header header(2, 1);
        std::vector<std::vector<float>> values;
        for (const auto& [name, base] : channels) {
            header.channels().insert(name, Imf::Channel(Imf::FLOAT));
            values.push_back({base, base + 1});
        }
        Imf::FrameBuffer frame;
        // The slices point into values, so it is filled completely before this loop and has to
        // outlive writePixels. The data window starts at (0, 0), so the base pointers need no
        // shift.
        for (size_t i = 0; i < channels.size(); ++i)
            frame.insert(channels[i].first,
                Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(values[i].data()), sizeof(float), 2 * sizeof(float)));
        Imf::OutputFile out(path.c_str(), header);
        out.setFrameBuffer(frame);
        out.writePixels(1);
        // Returning destroys the output file object, which completes the file before the caller
        // decodes it.
        return path;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, float>> channels;
        std::vector<float> first; // texel 0, RGBA; empty when refused
    };
    // Bare R, G and B win over any layer; otherwise the first layer with colour is taken, and the
    // layer name is everything before the last dot, as in view.left. A single layer with only Y
    // becomes grey. Two layers with only Y are refused. Alpha is 1 where the chosen channels have
    // none.
    const Case cases[] = {
        {"beauty layer", {{"depth.Z", 100}, {"diffuse.R", 1}, {"diffuse.G", 2}, {"diffuse.B", 3}, {"diffuse.A", 0.5f}},
            {1, 2, 3, 0.5f}},
        {"first of two layers", {{"a.R", 4}, {"a.G", 5}, {"a.B", 6}, {"b.R", 7}}, {4, 5, 6, 1}},
        {"nested layer", {{"view.left.B", 8}, {"view.left.G", 9}, {"view.left.R", 10}}, {10, 9, 8, 1}},
        {"only layer, luminance", {{"spec.Y", 2}}, {2, 2, 2, 1}},
        {"bare channels win", {{"R", 1}, {"G", 1}, {"B", 1}, {"diffuse.R", 9}}, {1, 1, 1, 1}},
        {"two layers without colour", {{"a.Y", 1}, {"b.Y", 2}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(std::string(c.name) + ".exr", c.channels);
        Solvarin::LogCapture capture;
        auto image = HdrImage::decodeEXR(path, false);
        if (c.first.empty()) {
            EXPECT_FALSE(image);
            EXPECT_EQ(capture.errors(),
                "[TextureLoader] Failed to load EXR texture: " + path + " reason: no colour channels\n");
            continue;
        }
        ASSERT_TRUE(image) << capture.errors();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(HdrImage::halfToFloat(image->rgba16f[size_t(i)]), c.first[size_t(i)]) << i;
        // Each channel holds base + 1 in the second texel, so the beauty layer's red is 1 + 1 = 2
        // there. This catches a wrong stride that texel 0 alone would hide.
        EXPECT_EQ(HdrImage::halfToFloat(image->rgba16f[4]), c.first[0] + 1) << "the second texel";
    }
}

TEST_F(HdrImageFiles, FloatAndHalfTiffsReadThroughScanLines)
{
    const uint32_t w = 3, h = 2;
    struct Case {
        const char* name;
        uint16_t samples, bits;
        bool planar;
    };
    const Case cases[] = {{"float rgb", 3, 32, false}, {"half rgba planar", 4, 16, true},
        {"float grey", 1, 32, false}, {"half grey alpha", 2, 16, true}, {"float rgba", 4, 32, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Values halves hold exactly, beyond 1 as HDR data has them.
        std::vector<float> values(size_t(w) * h * c.samples);
        // Gives multiples of 0.25: i = 3 yields 0.75 + 8 = 8.75, and the largest, i = 23 with four
        // samples, 5.75 + 8 = 13.75. Neighbouring values differ, so a wrong sample offset is
        // noticed.
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = 0.25f * float(i) + (i % 2 ? 8.0f : 0.5f);
        const std::string path = (m_Dir / (std::string(c.name) + ".tif")).string();
        // values stays interleaved by texel in either layout; planar only selects how the file
        // stores the samples, so the comparison below needs no separate case for it.
        const std::vector<uint8_t> bytes = TiffFiles::writeFloat(path, values, w, h, c.samples, c.bits, c.planar);
        ASSERT_TRUE(HdrImage::isFloatTiff(bytes));
        for (bool flip : {false, true}) {
            SCOPED_TRACE(flip ? "flipped" : "upright");
            Solvarin::LogCapture capture;
            const auto image = HdrImage::decodeTIFF(path, bytes, flip);
            ASSERT_TRUE(image) << capture.errors();
            ASSERT_EQ(image->width, w);
            ASSERT_EQ(image->height, h);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    // With the flip, output row 0 is compared with source row h - 1 - 0 = 1. The
                    // index counts texels first and is then scaled by the samples per texel.
                    const float* texel = &values[(size_t(flip ? h - 1 - y : y) * w + x) * c.samples];
                    const float grey = texel[0];
                    // One or two samples spread the first over red, green and blue. Alpha is the
                    // fourth of four samples or the second of two, and 1 otherwise.
                    const float want[4] = {c.samples >= 3 ? texel[0] : grey, c.samples >= 3 ? texel[1] : grey,
                        c.samples >= 3 ? texel[2] : grey,
                        c.samples == 4 ? texel[3] : (c.samples == 2 ? texel[1] : 1.0f)};
                    for (int k = 0; k < 4; ++k)
                        EXPECT_EQ(HdrImage::halfToFloat(image->rgba16f[(size_t(y) * w + x) * 4 + size_t(k)]), want[k])
                            << x << "," << y << " channel " << k;
                }
        }
    }

    // Eight-bit TIFFs stay with the 8-bit reader; sizes past the limits are refused from the header.
    const std::string eight = (m_Dir / "eight.tif").string();
    const auto eightBytes = TiffFiles::write(eight, std::vector<uint8_t>(w * h * 4, 9), w, h, 4, COMPRESSION_NONE);
    // The pixel format decides here, not the file type: this TIFF is valid but holds 8-bit
    // samples, so decodeTIFF below refuses it as well.
    EXPECT_FALSE(HdrImage::isFloatTiff(eightBytes));
    const std::string wide = (m_Dir / "wide.tif").string();
    const auto wideBytes = TiffFiles::writeFloat(wide, std::vector<float>(w * h * 3, 1.0f), w, h, 3, 32, false);
    Solvarin::LogCapture capture;
    EXPECT_FALSE(HdrImage::decodeTIFF(eight, eightBytes, false));
    // The limit of 2 is passed by the width of 3, while the height of 2 would still fit; one side
    // over the limit is enough to refuse the image.
    EXPECT_FALSE(HdrImage::decodeTIFF(wide, wideBytes, false, {2, kMaxDecodedImageBytes}));
    EXPECT_EQ(capture.errors(),
        "[TextureLoader] Failed to load TIFF texture: " + eight + " reason: not a float TIFF\n"
        "[TextureLoader] Failed to load TIFF texture: " + wide
            + " reason: image of 3 x 2 exceeds the device's texture limit of 2\n");
}

} // namespace
