#pragma once
// The demo's pictures: the frames in flight waited for, a presented picture published as a PNG.

#include "Rendering/GPU/Presentation/PresentationLayer.h"

#include <string>

namespace Solvarin {
class Renderer;
}

namespace SolvarinDemo {

/// Waits until every frame slot's command buffer has completed, so the last picture is the last frame's.
void waitForFramesInFlight(Solvarin::Renderer& renderer);

/// Writes the presented picture as an RGBA8 PNG (the drawables are BGRA8); false when its bytes do not fill
/// its size or the file cannot be written.
bool writePng(const std::string& path, const Solvarin::GPU::PresentationLayer::Image& image);

} // namespace SolvarinDemo
