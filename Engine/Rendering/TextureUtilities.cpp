#include "Rendering/TextureUtilities.h"

#include "Assets/Rgba8Image.h"
#include "Core/FileBytes.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace Solvarin {
namespace {

// Files larger than this are not images we average; refusing them keeps a
// stray path from pulling gigabytes into memory.
constexpr uint64_t kMaxImageFileBytes = 1ull << 30;
// Largest image decoded for averaging (16384 x 16384 texels of any shape);
// the header is checked before the decoder allocates the pixels.
constexpr uint64_t kMaxDecodedTexels = 1ull << 28;

bool readFileBytes(const std::string& path, std::vector<uint8_t>& bytes)
{
    return ReadDiskFileBytes(path, bytes, kMaxImageFileBytes) == FileReadStatus::Read;
}

bool endsWithIgnoreCase(const std::string& text, const std::string& suffix)
{
    if (text.size() < suffix.size())
        return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = text[text.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

double srgbToLinear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

void AverageEmissionColorRGBA8(const uint8_t* texels, uint64_t texelCount, bool srgb, float* out)
{
    const uint64_t step = texelCount <= 65536 ? 1 : texelCount / 65536;
    double sumR = 0.0, sumG = 0.0, sumB = 0.0, sumW = 0.0;
    for (uint64_t i = 0; i < texelCount; i += step) {
        const uint8_t* t = texels + i * 4;
        double r = t[0] / 255.0;
        double g = t[1] / 255.0;
        double b = t[2] / 255.0;
        if (srgb) {
            r = srgbToLinear(r);
            g = srgbToLinear(g);
            b = srgbToLinear(b);
        }
        const double w = (0.2126 * r + 0.7152 * g + 0.0722 * b) * t[3] / 255.0;
        sumR += w * r;
        sumG += w * g;
        sumB += w * b;
        sumW += w;
    }
    if (sumW <= 1e-9) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    out[0] = static_cast<float>(sumR / sumW);
    out[1] = static_cast<float>(sumG / sumW);
    out[2] = static_cast<float>(sumB / sumW);
}

bool ComputeTextureEmissionColor(const std::string& path, bool srgb, float* out)
{
    if (path.empty() || !out)
        return false;
    // Embedded model textures and KTX2 payloads need the KTX2 reader; they
    // count as unreadable until it exists.
    if (path.find("#embedded:") != std::string::npos || endsWithIgnoreCase(path, ".ktx2"))
        return false;

    std::vector<uint8_t> bytes;
    if (!readFileBytes(path, bytes) || bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return false;

    ImageLimits limits;
    limits.maxDimension = std::numeric_limits<uint32_t>::max();
    limits.maxDecodedBytes = kMaxDecodedTexels * 4;
    Result<Rgba8Image> image = Rgba8Image::decode(bytes, false, limits);
    if (!image)
        return false;
    AverageEmissionColorRGBA8(image->pixels(), uint64_t(image->width()) * image->height(), srgb, out);
    return true;
}

} // namespace Solvarin
