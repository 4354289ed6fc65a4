// The renderer's cache of temporal scalers, keyed by exact input and output sizes and colour format.
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Renderer.h"
#include "Rendering/Upscaling/TemporalUpscaler.h"
#include "Rendering/Upscaling/TemporalUpscalerCacheState.h"

#include <cmath>

namespace Solvarin {
namespace {

uint32_t scaledVariantSide(double factor, uint32_t side)
{
    return static_cast<uint32_t>(std::max(std::round(factor * static_cast<double>(side)), 1.0));
}

} // namespace

void retireAllTemporalScalers(TemporalUpscalerCacheState& state)
{
    state.activeScaler.reset();
    for (Renderer::MetalFXScalerVariant& variant : state.scalerCache) {
        if (variant.scaler)
            state.pendingRetirement.push_back(std::move(variant));
    }
    state.scalerCache.clear();
    state.activeKey = {};
}

const std::vector<Renderer::MetalFXScalerVariant>& Renderer::metalFXScalerCache() const
{
    return m_upscalers->scalerCache;
}

const std::vector<Renderer::MetalFXScalerVariant>& Renderer::metalFXPendingRetirement() const
{
    return m_upscalers->pendingRetirement;
}

TemporalUpscaler* Renderer::activeMetalFXScaler() const
{
    return m_upscalers->activeScaler.get();
}

bool Renderer::ensureMetalFXResources(
    uint32_t inputWidth, uint32_t inputHeight, uint32_t outputWidth, uint32_t outputHeight, int32_t colorFormat)
{
    if (inputWidth == 0 || inputHeight == 0 || outputWidth == 0 || outputHeight == 0 || !m_device)
        return false;
    if (!TemporalUpscaler::supportsDevice(m_device.get(), m_shaderLibrary.get()))
        return false;
    if (!m_upscalers->scalerCache.empty()) {
        const MetalFXScalerVariant& first = m_upscalers->scalerCache.front();
        if (first.outputWidth != outputWidth || first.outputHeight != outputHeight || first.colorFormat != colorFormat)
            retireAllTemporalScalers(*m_upscalers);
    }

    const std::array<uint32_t, 5> key {
        inputWidth, inputHeight, outputWidth, outputHeight, static_cast<uint32_t>(colorFormat)};
    RenderTargetState& live = m_targets.live();
    if (!m_upscalers->activeScaler || m_upscalers->activeKey != key) {
        const bool halfFloat = colorFormat == static_cast<int32_t>(GPU::PixelFormat::RGBA16Float);
        auto& kernel = halfFloat ? m_upscalers->kernel16 : m_upscalers->kernel8;
        if (!kernel && m_shaderLibrary)
            kernel = TemporalUpscaler::buildKernel(*m_device, *m_shaderLibrary, colorFormat);
        // Half-float scalers share one history-only kernel, built again only once all of them are retired.
        GPU::Ref<GPU::ComputePipelineState> historyKernel;
        if (colorFormat == static_cast<int32_t>(GPU::PixelFormat::RGBA16Float)) {
            for (const MetalFXScalerVariant& variant : m_upscalers->scalerCache)
                if (variant.scaler && variant.scaler->historyOnlyKernel()) {
                    historyKernel = variant.scaler->historyOnlyKernel();
                    break;
                }
            if (!historyKernel && m_shaderLibrary)
                historyKernel = TemporalUpscaler::buildKernel(*m_device, *m_shaderLibrary, colorFormat, true);
        }
        const auto makeScaler = [&](uint32_t w, uint32_t h) {
            TemporalUpscalerDescriptor descriptor;
            descriptor.colorTextureFormat = colorFormat;
            descriptor.outputTextureFormat = colorFormat;
            descriptor.inputWidth = w;
            descriptor.inputHeight = h;
            descriptor.outputWidth = outputWidth;
            descriptor.outputHeight = outputHeight;
            return TemporalUpscaler::create(*m_device, kernel, descriptor, historyKernel);
        };

        MetalFXScalerVariant* entry = nullptr;
        for (MetalFXScalerVariant& variant : m_upscalers->scalerCache) {
            if (variant.inputWidth == inputWidth && variant.inputHeight == inputHeight && variant.scaler) {
                entry = &variant;
                break;
            }
        }
        if (!entry) {
            auto scaler = makeScaler(inputWidth, inputHeight);
            if (!scaler) {
                retireAllTemporalScalers(*m_upscalers);
                return false;
            }
            m_upscalers->scalerCache.push_back(
                {inputWidth, inputHeight, outputWidth, outputHeight, colorFormat, std::move(scaler)});
            entry = &m_upscalers->scalerCache.back();
        }
        m_upscalers->activeScaler = entry->scaler;
        m_upscalers->activeKey = key;
        live.metalFXHistoryValid = false;
        // The next target preparation makes the targets again for the new scaler.
        live.renderWidth = live.renderHeight = 0;
        m_targets.setLiveSize(0, 0, m_targets.sampleCount());

        // Smaller inputs the dynamic resolution may ask for, made once beside the game view's first scaler.
        if (!m_authoringMode && m_targets.current() == RenderTargetPool::Game
            && m_upscalers->scalerCache.size() == 1) {
            for (double factor : {0.9, 0.8, 0.75}) {
                const uint32_t w = scaledVariantSide(factor, inputWidth), h = scaledVariantSide(factor, inputHeight);
                if (w == inputWidth && h == inputHeight)
                    continue;
                if (auto scaler = makeScaler(w, h))
                    m_upscalers->scalerCache.push_back(
                        {w, h, outputWidth, outputHeight, colorFormat, std::move(scaler)});
            }
        }
    }

    const auto& output = live.metalFXOutputTexture;
    if (output && output->width() == outputWidth && output->height() == outputHeight
        && static_cast<int32_t>(output->pixelFormat()) == colorFormat)
        return true;
    live.metalFXOutputTexture.reset();
    GPU::TextureDescriptor desc = GPU::TextureDescriptor::texture2D(
        static_cast<GPU::PixelFormat>(colorFormat), outputWidth, outputHeight, false);
    desc.usage = m_upscalers->activeScaler->outputTextureUsage() | GPU::TextureUsage::ShaderRead
        | GPU::TextureUsage::RenderTarget;
    desc.storageMode = GPU::StorageMode::Private;
    live.metalFXOutputTexture = m_device->newTexture(desc);
    if (!live.metalFXOutputTexture) {
        retireAllTemporalScalers(*m_upscalers);
        return false;
    }
    live.metalFXOutputTexture->setLabel("Temporal upscale output");
    return true;
}

void Renderer::retireInactiveMetalFXResources()
{
    retireAllTemporalScalers(*m_upscalers);
    RenderTargetState& live = m_targets.live();
    if (live.metalFXOutputTexture)
        m_targets.retiredTextures().push_back(std::move(live.metalFXOutputTexture));
    live.metalFXOutputTexture.reset();
    live.metalFXHistoryValid = false;
}

void Renderer::releaseMetalFXResources()
{
    retireAllTemporalScalers(*m_upscalers);
}

} // namespace Solvarin
