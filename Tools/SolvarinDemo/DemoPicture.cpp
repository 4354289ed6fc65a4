#include "DemoPicture.h"

#include "Assets/Images/PngWriter.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/Renderer.h"

#include <cstdint>
#include <utility>
#include <vector>

using namespace Solvarin;

namespace SolvarinDemo {

void waitForFramesInFlight(Renderer& renderer)
{
    for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot) {
        if (GPU::CommandBuffer* inFlight = renderer.frameDriver().getInFlightCommandBuffer(slot))
            inFlight->waitUntilCompleted();
    }
}

bool writePng(const std::string& path, const GPU::PresentationLayer::Image& image)
{
    std::vector<uint8_t> pixels = image.bytes;
    if (image.pixelFormat == GPU::PixelFormat::BGRA8Unorm || image.pixelFormat == GPU::PixelFormat::BGRA8Unorm_sRGB) {
        for (size_t i = 0; i + 3 < pixels.size(); i += 4)
            std::swap(pixels[i], pixels[i + 2]);
    }
    if (pixels.size() != static_cast<size_t>(image.width) * image.height * 4)
        return false;
    return WriteRGBA8PNG(path, pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height));
}

} // namespace SolvarinDemo
