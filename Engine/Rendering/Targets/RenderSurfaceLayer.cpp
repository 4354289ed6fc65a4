/*
 * Passes device, pixel format and drawable size straight through to one GPU presentation layer,
 * which both constructors make sure exists, so no call here checks it for null.
 */
#include "Rendering/Targets/RenderSurfaceLayer.h"

#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Presentation/PresentationLayer.h"

namespace Solvarin {

RenderSurfaceLayer::RenderSurfaceLayer()
    : m_layer(GPU::PresentationLayer::create())
{
}

RenderSurfaceLayer::RenderSurfaceLayer(std::shared_ptr<GPU::PresentationLayer> layer)
    : m_layer(layer ? std::move(layer) : GPU::PresentationLayer::create())
{
}

RenderSurfaceLayer::~RenderSurfaceLayer() = default;

void RenderSurfaceLayer::setDevice(const std::shared_ptr<GPU::Device>& device)
{
    m_layer->setDevice(device);
}

// The raw pointer shares no ownership, so it must not be kept beyond the time the layer or another
// owner holds the device.
GPU::Device* RenderSurfaceLayer::device() const
{
    return m_layer->device().get();
}

void RenderSurfaceLayer::setPixelFormat(uint32_t pixelFormat)
{
    m_layer->setPixelFormat(static_cast<GPU::PixelFormat>(pixelFormat));
}

uint32_t RenderSurfaceLayer::pixelFormat() const
{
    return static_cast<uint32_t>(m_layer->pixelFormat());
}

void RenderSurfaceLayer::setDrawableSize(uint32_t width, uint32_t height)
{
    m_layer->setDrawableSize(width, height);
}

GPU::Size RenderSurfaceLayer::drawableSize() const
{
    return m_layer->drawableSize();
}

} // namespace Solvarin
