// basisu: the texture encoder that the runtime runs to cook 8-bit source
// images into the import cache. It accepts the encoder command line the
// runtime builds and writes native ASTC 4x4 KTX2 files (LDR or sRGB) with a
// full mip chain, Zstandard-supercompressed per level.
//
//   basisu -ktx2 -ldr_4x4 -ktx2_zstandard_level N (-srgb|-linear) [-y_flip]
//          [-mipmap] [-mip_renorm] [-normal_map] [-effort N]
//          -file INPUT -output_file OUTPUT [-no_status_output]

#include "Assets/Textures/AstcCodec.h"
#include "Assets/Textures/Ktx2File.h"
#include "Assets/Textures/Ktx2Writer.h"
#include "Assets/Images/Rgba8Image.h"
#include "Core/Files/FileBytes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

// Encodes one 8-bit image as ASTC 4x4 blocks and writes them as a KTX2 file. main parses the
// switches into one options value, decodes the image and then loops over the mip levels, shrinking
// the previous level and encoding the result. The same sRGB switch steers the averaging, the
// encoder profile and the format recorded in the file, so the three agree. The output is written
// only after every level has been encoded.
struct Options {
    std::string input;
    std::string output;
    bool srgb = true;
    bool flipY = false;
    bool mipmap = false;
    bool renormalize = false;
    bool normalMap = false;
    int zstdLevel = 0;
    int effort = 2;
    bool status = true;
};

// rgba is tightly packed, row after row, and must hold width * height * 4 bytes; reduce indexes it
// without further checks.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

// Returns the exit code for a bad command line, so main can report and leave in one statement.
int usage(const std::string& problem)
{
    std::fprintf(stderr,
                 "basisu: %s\nusage: basisu -ktx2 -ldr_4x4 [-ktx2_zstandard_level N] (-srgb|-linear) [-y_flip] "
                 "[-mipmap] [-mip_renorm] [-normal_map] [-effort N] -file INPUT -output_file OUTPUT "
                 "[-no_status_output]\n",
                 problem.c_str());
    return 2;
}

std::optional<int> parseInt(const std::string& text, int low, int high)
{
    // end must reach the terminator, so "7x" and "abc" are refused; empty text needs its own test
    // because there end is at the terminator at once. strtol saturates on overflow, so a huge
    // number fails the range test, which also makes the narrowing to int exact.
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < low || v > high)
        return std::nullopt;
    return int(v);
}

// The sRGB transfer curve on 0..1, with a straight segment near black; 0.5 becomes about 0.214.
float srgbToLinear(float c)
{
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Inverse of srgbToLinear: about 0.214 comes back as 0.5.
float linearToSrgb(float c)
{
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// The clamp comes before the conversion because rounding in the float steps can leave a value just
// outside 0..1, which would not fit a byte. Values round to nearest, so 0.5 gives 127.5 and then
// 128.
uint8_t toByte(float v)
{
    return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// Next mip: the average of the 2x2 texels that exist (odd edges average
// fewer), sRGB colour averaged in linear light, normals renormalized.
Image reduce(const Image& src, const Options& o)
{
    Image dst;
    // Each side halves but never drops below 1, so a 4x1 image becomes 2x1 and then 1x1.
    dst.width = std::max(src.width / 2, 1u);
    dst.height = std::max(src.height / 2, 1u);
    dst.rgba.resize(size_t(dst.width) * dst.height * 4);
    for (uint32_t y = 0; y < dst.height; ++y) {
        for (uint32_t x = 0; x < dst.width; ++x) {
            float sum[4] = {0, 0, 0, 0};
            int count = 0;
            // The upper bounds stop the box at the image edge. In a 4x1 source each box holds only
            // 2 texels, so the divisor has to be counted; it is at least 1, because the first
            // texel of a box is always inside the source.
            for (uint32_t sy = 2 * y; sy < std::min(2 * y + 2, src.height); ++sy) {
                for (uint32_t sx = 2 * x; sx < std::min(2 * x + 2, src.width); ++sx) {
                    const uint8_t* p = &src.rgba[(size_t(sy) * src.width + sx) * 4];
                    for (int c = 0; c < 4; ++c) {
                        // Alpha is coverage, not light, so it is averaged as stored. For colour, a
                        // box of half black and half white averages to 0.5 in linear light and is
                        // stored as 188, where averaging the bytes would give 128.
                        const float v = p[c] / 255.0f;
                        sum[c] += (o.srgb && c < 3) ? srgbToLinear(v) : v;
                    }
                    ++count;
                }
            }
            float out[4];
            for (int c = 0; c < 4; ++c)
                out[c] = sum[c] / float(count);
            // Averaging unit vectors that point different ways shortens them: (1,0,0) and (0,1,0)
            // give a length of about 0.707. The colour channels are unpacked to -1..1, scaled back
            // to length 1 and packed again, while alpha is left alone. The floor of 1e-8 avoids
            // dividing by zero when opposite vectors cancel.
            if (o.renormalize) {
                float n[3];
                for (int c = 0; c < 3; ++c)
                    n[c] = out[c] * 2.0f - 1.0f;
                const float len = std::sqrt(std::max(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1e-8f));
                for (int c = 0; c < 3; ++c)
                    out[c] = (n[c] / len) * 0.5f + 0.5f;
            }
            uint8_t* d = &dst.rgba[(size_t(y) * dst.width + x) * 4];
            for (int c = 0; c < 4; ++c)
                d[c] = toByte((o.srgb && c < 3) ? linearToSrgb(out[c]) : out[c]);
        }
    }
    return dst;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    bool ktx2 = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves the loop index past it, so it is not parsed as an
        // option. It yields nothing when the option came last.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        if (a == "-ktx2") {
            ktx2 = true;
        } else if (a == "-ldr_4x4") {
            // ASTC 4x4 LDR is the only block format written.
        } else if (a == "-ktx2_zstandard_level") {
            const auto v = value();
            const auto level = v ? parseInt(*v, 0, 22) : std::nullopt;
            if (!level)
                return usage("-ktx2_zstandard_level needs a level from 0 to 22");
            o.zstdLevel = *level;
        } else if (a == "-srgb" || a == "-linear") {
            // When both switches are given, the later one wins.
            o.srgb = a == "-srgb";
        } else if (a == "-y_flip") {
            o.flipY = true;
        } else if (a == "-mipmap") {
            o.mipmap = true;
        } else if (a == "-mip_renorm") {
            o.renormalize = true;
        } else if (a == "-normal_map") {
            o.normalMap = true;
        } else if (a == "-effort") {
            const auto v = value();
            const auto effort = v ? parseInt(*v, 0, 10) : std::nullopt;
            if (!effort)
                return usage("-effort needs a level from 0 to 10");
            o.effort = *effort;
        } else if (a == "-file") {
            const auto v = value();
            if (!v || v->empty())
                return usage("-file needs a path");
            o.input = *v;
        } else if (a == "-output_file") {
            const auto v = value();
            if (!v || v->empty())
                return usage("-output_file needs a path");
            o.output = *v;
        } else if (a == "-no_status_output") {
            o.status = false;
        } else {
            return usage("unknown option " + a);
        }
    }
    if (!ktx2)
        return usage("only -ktx2 output is supported");
    if (o.input.empty() || o.output.empty())
        return usage("-file and -output_file are required");
    // Done after the loop so that -normal_map overrides -srgb in either order. It does not turn on
    // renormalizing, which needs -mip_renorm.
    if (o.normalMap)
        o.srgb = false; // vectors are never sRGB-encoded

    // The engine's own decoder: sizes checked first, truncated files refused, TIFF read.
    std::vector<uint8_t> bytes;
    // Any status other than Read, such as an empty file, becomes a failed result here, so the
    // single check below covers both reading and decoding.
    const FileReadStatus read = ReadDiskFileBytes(o.input, bytes, kMaxDecodedImageBytes);
    Result<Rgba8Image> decoded = read == FileReadStatus::Read
        ? Rgba8Image::decode(bytes, o.flipY, {})
        : Result<Rgba8Image>::failure(read == FileReadStatus::TooLarge ? "file too large" : "can't fopen");
    bytes = {};
    if (!decoded) {
        std::fprintf(stderr, "basisu: cannot read %s: %s\n", o.input.c_str(), decoded.error().c_str());
        return 1;
    }
    // Kept apart from level, which shrinks in the loop below, because the file header needs the
    // size of the full image.
    const int width = int(decoded->width());
    const int height = int(decoded->height());
    Image level;
    level.width = decoded->width();
    level.height = decoded->height();
    level.rgba.assign(decoded->pixels(), decoded->pixels() + size_t(level.width) * level.height * 4);
    decoded = Result<Rgba8Image>::failure(""); // the pixels go before encoding starts

    const uint32_t levelCount = o.mipmap ? Ktx2File::fullMipCount(level.width, level.height) : 1;
    const AstcProfile profile = o.srgb ? AstcProfile::LdrSrgb : AstcProfile::Ldr;
    // Maps effort 0..10 onto the encoder's quality scale in tens: the default of 2 gives 20 and 10
    // gives 100.
    const float quality = float(std::clamp(o.effort * 10, 0, 100));
    std::vector<std::vector<uint8_t>> blocks;
    for (uint32_t l = 0; l < levelCount; ++l) {
        // Each level is made from the 8-bit result of the one before and replaces it, so only one
        // chain step is kept uncompressed. Level 0 is the decoded image itself.
        if (l > 0)
            level = reduce(level, o);
        std::string error;
        auto encoded = AstcCodec::encodeRgba8(level.rgba, level.width, level.height, profile, quality, &error);
        if (!encoded) {
            std::fprintf(stderr, "basisu: ASTC encoding of level %u failed: %s\n", l, error.c_str());
            return 1;
        }
        blocks.push_back(std::move(*encoded));
    }

    Ktx2WriteDescription description;
    // Must follow the same switch as profile above, or readers would decode the blocks in the
    // wrong colour space.
    description.vkFormat = o.srgb ? Ktx2VkFormat::Astc4x4Srgb : Ktx2VkFormat::Astc4x4Unorm;
    description.width = uint32_t(width);
    description.height = uint32_t(height);
    // Level 0, also the default when the option is absent, means no supercompression at all, not
    // the weakest Zstandard setting.
    description.supercompression = o.zstdLevel > 0 ? Ktx2Supercompression::Zstandard : Ktx2Supercompression::None;
    description.zstdLevel = o.zstdLevel;
    description.keyValues = {{"KTXwriter", "Solvarin basisu"}};
    std::string error;
    if (!Ktx2Writer::write(o.output, description, blocks, &error)) {
        std::fprintf(stderr, "basisu: cannot write %s: %s\n", o.output.c_str(), error.c_str());
        return 1;
    }
    // Only this success line is silenced by -no_status_output; errors still go to stderr. Exit
    // code 1 marks a failed read, encode or write, and 2 a bad command line.
    if (o.status)
        std::printf("basisu: wrote %s (%dx%d, %u levels, %s%s)\n", o.output.c_str(), width, height, levelCount,
                    o.srgb ? "ASTC 4x4 sRGB" : "ASTC 4x4 linear", o.zstdLevel > 0 ? ", zstd" : "");
    return 0;
}
