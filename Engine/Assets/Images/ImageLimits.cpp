/*
 * Turns an image size into a refusal text, empty when it fits, testing zero sides, then the
 * longest side, then bytes. The budget is divided by the texel size rather than the product
 * multiplied, so `bytesPerTexel` must not be 0.
 */
#include "Assets/Images/ImageLimits.h"

namespace Solvarin {

std::string ImageLimits::refusal(uint64_t width, uint64_t height, uint32_t bytesPerTexel) const
{
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width == 0 || height == 0)
        return "image of size " + size;
    if (width > maxDimension || height > maxDimension)
        return "image of " + size + " exceeds the device's texture limit of " + std::to_string(maxDimension);
    // Both sides fit in 32 bits, so the product cannot overflow 64.
    if (width * height > maxDecodedBytes / bytesPerTexel)
        return "image of " + size + " exceeds the decode budget of " + std::to_string(maxDecodedBytes)
            + " bytes";
    return {};
}

} // namespace Solvarin
