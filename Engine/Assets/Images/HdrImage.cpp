/*
 * Decodes EXR and Radiance files into RGBA half-float texels, checking declared sizes against the
 * caller's limits ahead of the pixel decode. EXR bytes go through ExrHeaderCheck, then OpenEXR
 * over a memory stream into a float vector, and decodeEXR puts the rows in order and converts to
 * halves. Radiance bytes go through stb_image's info call, the limit and missing-data checks, then
 * its float loader and makeImage. Both read the whole file up front, and a failure is logged with
 * its reason and returned as nullopt; within the EXR path an empty reason string means success.
 */
#include "Assets/Images/HdrImage.h"

#include "Assets/Images/ExrHeaderCheck.h"
#include "Assets/Images/ImageDataChecks.h"
#include "Core/Files/FileBytes.h"
#include "Core/Log.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfStringAttribute.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <stb_image.h>

namespace Solvarin {

namespace {

// A source file larger than the decode budget cannot hold an image within it.
constexpr uint64_t kMaxImageFileBytes = kMaxDecodedImageBytes;

// The whole file, from disk or else from the content pak.
bool readImageFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    return ReadFileBytes(path, bytes, kMaxImageFileBytes);
}

// OpenEXR's input stream over bytes in memory; reading past the end throws
// as OpenEXR's own streams do.
class MemoryInputStream : public Imf::IStream {
public:
    // Keeps a view, not a copy, so the bytes must outlive the stream and the InputFile reading
    // from it.
    MemoryInputStream(std::span<const uint8_t> bytes, const std::string& name)
        : Imf::IStream(name.c_str())
        , m_Bytes(bytes)
    {
    }

    bool read(char out[], int n) override
    {
        // The position is compared first because seekg accepts any value; past the end, the
        // subtraction would wrap to a huge remainder and let the copy through.
        if (n < 0 || m_Position > m_Bytes.size() || m_Bytes.size() - m_Position < uint64_t(n))
            throw std::runtime_error("unexpected end of file");
        std::memcpy(out, m_Bytes.data() + m_Position, size_t(n));
        m_Position += uint64_t(n);
        // False here means the end has been reached, not that the read failed: taking the last 4
        // bytes delivers them and returns false.
        return m_Position < m_Bytes.size();
    }
    uint64_t tellg() override { return m_Position; }
    void seekg(uint64_t position) override { m_Position = position; }

private:
    std::span<const uint8_t> m_Bytes;
    uint64_t m_Position = 0;
};

// Where the colour channels sit: "" for bare R, G, B; else the first layer with a channel ending in .R, .G or
// .B; else the only layer, when every channel is in one. Renderers write beauty passes as `diffuse.R` and so on.
std::string colourLayer(const Imf::ChannelList& channels)
{
    // One bare colour channel is enough to settle on the unnamed layer, even if named layers exist
    // too.
    if (channels.findChannel("R") || channels.findChannel("G") || channels.findChannel("B"))
        return {};
    for (auto it = channels.begin(); it != channels.end(); ++it) {
        const std::string name = it.name();
        // Exactly one letter may follow the last dot: `diffuse.R` has its dot at 7 and size 9, and
        // yields `diffuse.` with the dot, ready for a channel letter to be appended.
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot + 2 == name.size()
            && (name[dot + 1] == 'R' || name[dot + 1] == 'G' || name[dot + 1] == 'B'))
            return name.substr(0, dot + 1);
    }
    std::set<std::string> layers;
    channels.layers(layers);
    if (layers.size() != 1)
        return {};
    const std::string layer = *layers.begin() + ".";
    // A channel outside the sole layer means the layer does not cover the whole file, so the
    // unnamed layer is used.
    for (auto it = channels.begin(); it != channels.end(); ++it)
        if (std::string(it.name()).rfind(layer, 0) != 0)
            return {};
    return layer;
}

// Returns the reason for a failure, or an empty string once the size, `rgba` and `bottomUp` are
// filled; `rgba16f` is left for the caller. OpenEXR exceptions pass through, so the call belongs
// inside decodeEXR's try.
std::string decodeExrPixels(std::span<const uint8_t> bytes, const std::string& path, const ImageLimits& limits,
    HdrImage& image, std::vector<float>& rgba, bool& bottomUp)
{
    const ExrHeaderCheck headers = ExrHeaderCheck::run(bytes);
    if (headers.parts == 0)
        return headers.problem;
    // The image's own size is judged first: its reason names what the user can change.
    const int32_t* window = headers.dataWindow;
    // Window bounds are inclusive, so 0 to 1919 is 1920 wide; 64 bits hold the difference of two
    // extreme int32 values.
    const int64_t width = int64_t(window[2]) - window[0] + 1;
    const int64_t height = int64_t(window[3]) - window[1] + 1;
    if (width <= 0 || height <= 0)
        return "empty data window";
    // 16 is the size of a texel of four floats, the layout of `rgba` below.
    if (std::string refusal = limits.refusal(uint64_t(width), uint64_t(height), 16); !refusal.empty())
        return refusal;
    if (!headers.problem.empty())
        return headers.problem;

    MemoryInputStream stream(bytes, path);
    // A multi-part file opens at its first part.
    Imf::InputFile file(stream);
    // The buffer is sized from the checked window while the slices use OpenEXR's, so the two must
    // agree or pixels would land outside it.
    const Imath::Box2i dataWindow = file.header().dataWindow();
    if (dataWindow.min.x != window[0] || dataWindow.min.y != window[1] || dataWindow.max.x != window[2]
        || dataWindow.max.y != window[3])
        return "data window does not match its header";
    const Imf::ChannelList& channels = file.header().channels();
    // The slices below are built with a sampling of 1 in both directions, which a subsampled
    // channel would not match.
    for (auto it = channels.begin(); it != channels.end(); ++it)
        if (it.channel().xSampling != 1 || it.channel().ySampling != 1)
            return std::string("subsampled channel ") + it.name();

    const std::string layer = colourLayer(channels);
    const bool hasColour = channels.findChannel(layer + "R") || channels.findChannel(layer + "G")
        || channels.findChannel(layer + "B");
    std::string grey;
    // Grey comes from Y, or else from a sole channel of another name, such as a lone `Z`; a file
    // holding just alpha is refused.
    if (!hasColour) {
        if (channels.findChannel(layer + "Y"))
            grey = layer + "Y";
        else if (channels.begin() != channels.end() && ++channels.begin() == channels.end()
            && channels.begin().name() != layer + "A")
            grey = channels.begin().name();
        else
            return "no colour channels";
    }

    rgba.assign(size_t(width) * size_t(height) * 4, 0.0f);
    const size_t xStride = 4 * sizeof(float);
    const size_t yStride = xStride * size_t(width);
    // Make shifts the base pointer by the window's origin, so a window starting at (100, 50) still
    // writes its first texel at index 0. The fill value is used for a channel the file lacks: 0
    // for colour, 1 for alpha.
    auto slice = [&](int component, double fill) {
        return Imf::Slice::Make(Imf::FLOAT, rgba.data() + component, dataWindow, xStride, yStride, 1, 1, fill);
    };
    Imf::FrameBuffer frame;
    if (!grey.empty()) {
        frame.insert(grey, slice(0, 0.0));
    } else {
        frame.insert(layer + "R", slice(0, 0.0));
        frame.insert(layer + "G", slice(1, 0.0));
        frame.insert(layer + "B", slice(2, 0.0));
    }
    frame.insert(layer + "A", slice(3, 1.0));
    file.setFrameBuffer(frame);
    file.readPixels(dataWindow.min.y, dataWindow.max.y);
    // The grey channel was read into red and is copied to green and blue; alpha keeps its own
    // value.
    if (!grey.empty())
        for (size_t i = 0; i < rgba.size(); i += 4)
            rgba[i + 1] = rgba[i + 2] = rgba[i];
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    const Imf::Header& header = file.header();
    bottomUp = HdrImage::isBottomUpBakerAtlas(
        header.findTypedAttribute<Imf::StringAttribute>(HdrImage::kBakerAttribute) != nullptr,
        header.findTypedAttribute<Imf::StringAttribute>(HdrImage::kArtifactAttribute) != nullptr);
    return {};
}

std::optional<HdrImage> makeImage(const float* rgba, int width, int height)
{
    HdrImage image;
    image.width = static_cast<uint32_t>(width);
    image.height = static_cast<uint32_t>(height);
    image.rgba16f = HdrImage::toHalf({rgba, size_t(width) * size_t(height) * 4});
    return image;
}

} // namespace

bool HdrImage::isBottomUpBakerAtlas(bool stampedByBaker, bool namedArtifact)
{
    // The artifact attribute overrides the baker stamp: a file carrying both is not treated as
    // bottom-up.
    return stampedByBaker && !namedArtifact;
}

uint32_t HdrImage::mipLevelCount() const
{
    // The longer side sets the count: 8x2 takes three halvings to reach 1, hence 4 levels, and an
    // empty image counts 1.
    uint32_t largest = std::max(width, height);
    uint32_t levels = 1;
    while (largest > 1) {
        largest >>= 1;
        ++levels;
    }
    return levels;
}

uint64_t HdrImage::payloadBytes() const
{
    uint64_t total = 0;
    for (uint32_t l = 0; l < mipLevelCount(); ++l)
        total += uint64_t(std::max(width >> l, 1u)) * std::max(height >> l, 1u) * 8;
    return total;
}

uint16_t HdrImage::floatToHalf(float value)
{
    if (!std::isfinite(value))
        return 0;
    value = std::clamp(value, -65504.0f, 65504.0f);
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const float magnitude = std::fabs(value);
    if (magnitude < 6.103515625e-05f) {
        // Subnormal half: a multiple of 2^-24; the scaling is exact and
        // nearbyint rounds to nearest even. 1024 lands on the smallest normal.
        return uint16_t(sign | uint16_t(std::nearbyint(magnitude * 16777216.0f)));
    }
    const uint32_t abs = bits & 0x7FFFFFFFu;
    // 2.0 has a stored exponent of 128, which becomes 16 and packs to 0x4000. Magnitudes below the
    // smallest normal half have already returned, so this cannot go below 1.
    const uint32_t exponent = (abs >> 23) - 127 + 15;
    const uint32_t mantissa = abs & 0x7FFFFFu;
    uint32_t half = (exponent << 10) | (mantissa >> 13);
    const uint32_t rest = mantissa & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u)))
        ++half; // a carry into the exponent is the correct result
    return uint16_t(sign | half);
}

float HdrImage::halfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    // A normal half is the 11-bit integer with its hidden bit times 2^(exponent - 25): 0x3C00
    // gives 1024 * 2^-10 = 1.
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    const uint32_t mantissa = half & 0x3FFu;
    float magnitude;
    if (exponent == 0)
        magnitude = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        magnitude = mantissa ? std::nanf("") : INFINITY;
    else
        magnitude = std::ldexp(float(mantissa | 0x400u), int(exponent) - 25);
    uint32_t bits;
    std::memcpy(&bits, &magnitude, 4);
    bits |= sign;
    float out;
    std::memcpy(&out, &bits, 4);
    return out;
}

std::vector<uint16_t> HdrImage::toHalf(std::span<const float> values)
{
    std::vector<uint16_t> out(values.size());
    const size_t groups = values.size() / 4 * 4;
    // One texel (four values) per step.
    for (size_t i = 0; i < groups; i += 4) {
        out[i] = floatToHalf(values[i]);
        out[i + 1] = floatToHalf(values[i + 1]);
        out[i + 2] = floatToHalf(values[i + 2]);
        out[i + 3] = floatToHalf(values[i + 3]);
    }
    for (size_t i = groups; i < values.size(); ++i)
        out[i] = floatToHalf(values[i]);
    return out;
}

bool HdrImage::isRadiance(std::span<const uint8_t> bytes)
{
    if (bytes.empty() || bytes.size() > size_t(INT32_MAX))
        return false;
    return stbi_is_hdr_from_memory(bytes.data(), int(bytes.size())) != 0;
}

std::optional<HdrImage> HdrImage::decodeEXR(const std::string& path, bool flipY, const ImageLimits& limits)
{
    std::vector<uint8_t> bytes;
    std::vector<float> rgba;
    HdrImage image;
    std::string reason;
    bool bottomUp = false;
    if (!readImageFile(path, bytes)) {
        reason = "can't fopen";
    } else {
        // OpenEXR reports every fault by throwing; none leaves this function.
        try {
            reason = decodeExrPixels(bytes, path, limits, image, rgba, bottomUp);
        } catch (const std::exception& error) {
            reason = error.what();
        } catch (...) {
            reason = "unknown error";
        }
    }
    if (!reason.empty()) {
        Log::write(
            LogLevel::Error, "[TextureLoader] Failed to load EXR texture: " + path + " reason: " + reason);
        return std::nullopt;
    }
    bytes = {};
    const size_t row = size_t(image.width) * 4;
    // An atlas of the offline baker holds texel row 0 last; the rows are put in texel order before any flip.
    if (bottomUp != flipY && image.height > 1) {
        // Runs when exactly one of the two flags is set; a bottom-up atlas with a flip wanted is
        // already in the requested order. With an odd height the middle row stays put.
        for (size_t top = 0, bottom = image.height - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(rgba.begin() + top * row, rgba.begin() + (top + 1) * row, rgba.begin() + bottom * row);
    }
    image.rgba16f = toHalf(rgba);
    return image;
}

std::optional<HdrImage> HdrImage::decodeHDR(const std::string& path, bool flipY, const ImageLimits& limits)
{
    auto fail = [&](const std::string& reason) {
        Log::write(
            LogLevel::Error, "[TextureLoader] Failed to load HDR texture: " + path + " reason: " + reason);
        return std::nullopt;
    };
    std::vector<uint8_t> bytes;
    if (!readImageFile(path, bytes))
        return fail("can't fopen");
    if (bytes.size() > size_t(INT32_MAX))
        return fail("file too large");
    const int length = int(bytes.size());
    int width = 0;
    int height = 0;
    int channels = 0;
    // Sizes and the presence of every scanline are settled before the
    // decoder allocates: it would fill missing data with zeros.
    if (stbi_info_from_memory(bytes.data(), length, &width, &height, &channels)) {
        // A negative size becomes 0 before the cast, instead of a huge unsigned number.
        if (std::string refusal = limits.refusal(uint32_t(std::max(width, 0)), uint32_t(std::max(height, 0)), 16);
            !refusal.empty())
            return fail(refusal);
        if (std::string missing = FindMissingPixelData(bytes, uint32_t(width), uint32_t(height)); !missing.empty())
            return fail(missing);
    }
    // The flip belongs to this decode on this thread only.
    stbi_set_flip_vertically_on_load_thread(flipY ? 1 : 0);
    // This also runs when the info call failed, so that stb_image's own reason reaches the log.
    // The 4 asks for four channels whatever the file holds, as makeImage expects.
    float* rgba = stbi_loadf_from_memory(bytes.data(), length, &width, &height, &channels, 4);
    stbi_set_flip_vertically_on_load_thread(0);
    if (!rgba || width <= 0 || height <= 0) {
        const char* reason = stbi_failure_reason();
        stbi_image_free(rgba);
        return fail(reason ? reason : "unknown");
    }
    auto image = makeImage(rgba, width, height);
    stbi_image_free(rgba);
    return image;
}

} // namespace Solvarin
