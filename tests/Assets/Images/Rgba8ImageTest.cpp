/*
 * Checks that Rgba8Image turns encoded image bytes into RGBA8 pixels or gives back an error text.
 * Small images are encoded in memory with stb, or written as TIFF files through a support helper,
 * and the decoded result is compared with stb's own decode or with the source pixels. The same
 * kinds of input are then cut short or given tight limits, and decoding has to fail. The helpers
 * in the unnamed namespace supply the pixels and encoded samples.
 */
#include "Assets/Images/Rgba8Image.h"

#include "Support/TempFolder.h"
#include "Support/TiffFiles.h"

#include <gtest/gtest.h>

#include <stb_image.h>
#include <stb_image_write.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

std::vector<uint8_t> pattern(int w, int h)
{
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    // The step of 37 is odd, so the values (11, 48, 85, ...) repeat only after 256 bytes, and a
    // shifted or swapped pixel shows up in a comparison.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 37 + 11);
    for (size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = 255; // opaque, so every format keeps the colours as given
    return pixels;
}

// Write callback for stb, which may deliver its output in several pieces, so each call appends
// instead of replacing. The context must point to a byte vector that outlives the write call.
void appendBytes(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

struct Encoded {
    const char* name;
    std::vector<uint8_t> bytes;
    // Cuts at or beyond this length lose nothing the pixels need (PNG: IEND).
    size_t completeFrom;
};

// Each 8-bit format stb can write, plus a hand-made GIF, as a 7 x 5 image.
std::vector<Encoded> encodedImages(const std::vector<uint8_t>& pixels, int w, int h)
{
    std::vector<Encoded> images;
    auto add = [&](const char* name, auto write, size_t trailer) {
        Encoded e {name, {}, 0};
        write(&e.bytes);
        // The trailer counts closing bytes that hold no pixels. For PNG these are the 12 bytes of
        // the IEND chunk: length, type and checksum, four bytes each. A trailer of 0 means that
        // losing even the last byte must be refused.
        e.completeFrom = e.bytes.size() - trailer;
        images.push_back(std::move(e));
    };
    add("png", [&](auto* out) { stbi_write_png_to_func(appendBytes, out, w, h, 4, pixels.data(), w * 4); }, 12);
    add("jpg", [&](auto* out) { stbi_write_jpg_to_func(appendBytes, out, w, h, 4, pixels.data(), 90); }, 0);
    add("tga", [&](auto* out) {
        // This switch is a global of stb_image_write, so both TGA cases set it themselves and do
        // not depend on which one ran before.
        stbi_write_tga_with_rle = 0;
        stbi_write_tga_to_func(appendBytes, out, w, h, 4, pixels.data());
    }, 0);
    add("tga-rle", [&](auto* out) {
        stbi_write_tga_with_rle = 1;
        stbi_write_tga_to_func(appendBytes, out, w, h, 4, pixels.data());
    }, 0);
    // Seven 3-byte texels make 21-byte rows padded to 24: the last padding is not pixel data.
    add("bmp24", [&](auto* out) { stbi_write_bmp_to_func(appendBytes, out, w, h, 3, pixels.data()); }, 3);
    add("bmp32", [&](auto* out) { stbi_write_bmp_to_func(appendBytes, out, w, h, 4, pixels.data()); }, 0);
    // 1 x 1 GIF: header, two-colour table, image descriptor, one LZW sub-block, trailer.
    const uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255, 0x21, 0xF9,
        4, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3B};
    // The bytes are fixed and the picture is 1 x 1, so the GIF bypasses the writer helper and
    // ignores w and h. Only the closing 0x3B may be missing, hence the size minus 1.
    images.push_back({"gif", std::vector<uint8_t>(std::begin(gif), std::end(gif)), sizeof(gif) - 1});
    return images;
}

} // namespace

TEST(Rgba8Image, DecodesWhatStbDecodesAndRefusesEveryCutOfThePixelData)
{
    const int w = 7, h = 5;
    const auto pixels = pattern(w, h);
    for (const Encoded& image : encodedImages(pixels, w, h)) {
        SCOPED_TRACE(image.name);
        int sw = 0, sh = 0, channels = 0;
        // Stb's decode is the reference instead of the source pixels, because JPEG is lossy and
        // the GIF has its own size. The 4 asks for RGBA whatever the file stores.
        stbi_uc* expected = stbi_load_from_memory(image.bytes.data(), int(image.bytes.size()), &sw, &sh, &channels, 4);
        ASSERT_NE(expected, nullptr);
        auto decoded = Rgba8Image::decode(image.bytes, false, {});
        ASSERT_TRUE(decoded) << decoded.error();
        ASSERT_EQ(decoded->width(), uint32_t(sw));
        ASSERT_EQ(decoded->height(), uint32_t(sh));
        EXPECT_EQ(std::memcmp(decoded->pixels(), expected, size_t(sw) * sh * 4), 0);
        stbi_image_free(expected);

        // Every shorter file that lacks part of the pixels is refused, never zero-filled.
        for (size_t cut = 1; cut < image.completeFrom; ++cut) {
            const std::span<const uint8_t> part(image.bytes.data(), cut);
            auto truncated = Rgba8Image::decode(part, false, {});
            EXPECT_FALSE(truncated) << "cut at " << cut << " of " << image.bytes.size();
        }
    }
}

TEST(Rgba8Image, SizesAreRefusedFromTheHeader)
{
    const auto pixels = pattern(40, 3);
    std::vector<uint8_t> png;
    stbi_write_png_to_func(appendBytes, &png, 40, 3, 4, pixels.data(), 40 * 4);
    struct Case {
        ImageLimits limits;
        const char* reason;
    };
    // The image needs 40 * 3 * 4 = 480 bytes. The first case breaks the side limit, and the second
    // allows the sides but is one byte short on the budget.
    const Case cases[] = {
        {{32, kMaxDecodedImageBytes}, "image of 40 x 3 exceeds the device's texture limit of 32"},
        {{64, 40 * 3 * 4 - 1}, "image of 40 x 3 exceeds the decode budget of 479 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        auto image = Rgba8Image::decode(png, false, c.limits);
        ASSERT_FALSE(image);
        EXPECT_EQ(image.error(), c.reason);
    }
    // Both limits are inclusive: a side of exactly 40 and a budget of exactly 480 bytes still
    // decode.
    EXPECT_TRUE(Rgba8Image::decode(png, false, {40, 40 * 3 * 4}));

    // A TGA header claiming 65535 x 65535 in 18 bytes is refused before anything is allocated.
    const uint8_t tga[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 32, 8};
    // The pixels would take 65535 * 65535 * 4 bytes, about 17 GB, and none follow the header, so
    // the answer has to come from the claimed size alone.
    auto huge = Rgba8Image::decode(tga, false, {});
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error(), "image of 65535 x 65535 exceeds the device's texture limit of 16384");
}

TEST(Rgba8Image, TiffFromLibtiff)
{
    TempFolder temp;
    const uint32_t w = 5, h = 3;
    const auto pixels = pattern(int(w), int(h));
    struct Case {
        const char* name;
        int channels;
        uint16_t compression;
    };
    for (const Case& c : {Case {"rgba-none", 4, COMPRESSION_NONE}, Case {"rgba-lzw", 4, COMPRESSION_LZW},
             Case {"rgb-deflate", 3, COMPRESSION_ADOBE_DEFLATE}, Case {"rgb-packbits", 3, COMPRESSION_PACKBITS}}) {
        SCOPED_TRACE(c.name);
        // The source always has four bytes per pixel, also for the three-channel cases, where the
        // file leaves alpha out.
        const auto bytes = TiffFiles::write(temp / (std::string(c.name) + ".tif"), pixels, w, h, c.channels, c.compression);
        ASSERT_TRUE(Rgba8Image::isTiff(bytes));
        for (bool flip : {false, true}) {
            auto image = Rgba8Image::decode(bytes, flip, {});
            ASSERT_TRUE(image) << image.error();
            ASSERT_EQ(image->width(), w);
            ASSERT_EQ(image->height(), h);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    for (int k = 0; k < 4; ++k) {
                        // With flip, output row 0 must hold the last source row: for h = 3, rows
                        // 0, 1, 2 come from 2, 1, 0.
                        const uint32_t sourceRow = flip ? h - 1 - y : y;
                        // The source is indexed with a stride of 4 for RGB files too, and the
                        // alpha they lack must be filled in as 255.
                        const uint8_t want = k < c.channels ? pixels[(size_t(sourceRow) * w + x) * 4 + k] : 255;
                        ASSERT_EQ(image->pixels()[(size_t(y) * w + x) * 4 + k], want)
                            << x << "," << y << " channel " << k << " flip " << flip;
                    }
        }
        if (c.channels == 4) {
            // Half-transparent texels come back with straight colour, not libtiff's premultiplied one.
            auto translucent = pixels;
            for (size_t i = 3; i < translucent.size(); i += 4)
                translucent[i] = 128;
            auto image = Rgba8Image::decode(
                TiffFiles::write(temp / "translucent.tif", translucent, w, h, 4, c.compression), false, {});
            ASSERT_TRUE(image) << image.error();
            // A difference of 1 is allowed, since multiplying colour by alpha and dividing it out
            // again rounds.
            for (size_t i = 0; i < translucent.size(); ++i)
                ASSERT_NEAR(image->pixels()[i], translucent[i], 1) << i;
        }
        // A file cut inside its strips is refused with libtiff's reason.
        const std::span<const uint8_t> cut(bytes.data(), bytes.size() / 2);
        auto truncated = Rgba8Image::decode(cut, false, {});
        ASSERT_FALSE(truncated);
        // The wording comes from libtiff, so the test asks only that there is some.
        EXPECT_FALSE(truncated.error().empty());
    }
    // libtiff's size is checked against the limits too.
    const auto bytes = TiffFiles::write(temp / "small.tif", pixels, w, h, 4, COMPRESSION_NONE);
    // The width of 5 is over the side limit of 4, while the height of 3 fits.
    auto refused = Rgba8Image::decode(bytes, false, {4, kMaxDecodedImageBytes});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "image of 5 x 3 exceeds the device's texture limit of 4");
}
