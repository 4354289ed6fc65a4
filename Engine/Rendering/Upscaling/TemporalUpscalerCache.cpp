// The renderer's cache of temporal scalers, keyed by exact input and output sizes and colour format.
#include "Rendering/Upscaling/TemporalUpscalerCache.h"

#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Renderer.h"
#include "Rendering/Upscaling/TemporalUpscaler.h"

#include <cmath>

namespace Solvarin {
namespace {

// Rounds to the nearest whole side, so 0.75 of 1081 (810.75) becomes 811. The lower bound of 1
// matters because TemporalUpscaler::create refuses a zero size.
uint32_t scaledVariantSide(double factor, uint32_t side)
{
    return static_cast<uint32_t>(std::max(std::round(factor * static_cast<double>(side)), 1.0));
}

} // namespace

TemporalUpscalerCache& Renderer::temporalUpscalers()
{
    return m_upscalers.get();
}

// Only the renderer reference is kept; device, shader library and targets are fetched again on
// each ensureMetalFXResources call.
TemporalUpscalerCache::TemporalUpscalerCache(Renderer& renderer)
    : m_renderer(renderer)
{
}

// Retired scalers stay alive in m_pendingRetirement, since frames already encoded may still use
// their textures. The shared kernels m_kernel8 and m_kernel16 are kept. With no active scaler, the
// next ensureMetalFXResources call has to select one again, even for the same key.
void TemporalUpscalerCache::retireAll()
{
    m_activeScaler.reset();
    for (MetalFXScalerVariant& variant : m_scalerCache) {
        if (variant.scaler)
            m_pendingRetirement.push_back(std::move(variant));
    }
    m_scalerCache.clear();
    m_activeKey = {};
}

// Runs in two independent steps: pick or make the scaler for the key, then make the live output
// texture if it does not fit. When both already match, the call changes nothing, so it can be
// repeated with the same arguments.
bool TemporalUpscalerCache::ensureMetalFXResources(
    uint32_t inputWidth, uint32_t inputHeight, uint32_t outputWidth, uint32_t outputHeight, int32_t colorFormat)
{
    GPU::Device* device = m_renderer.getDevice();
    GPU::Library* library = m_renderer.getShaderLibrary();
    if (inputWidth == 0 || inputHeight == 0 || outputWidth == 0 || outputHeight == 0 || !device)
        return false;
    if (!TemporalUpscaler::supportsDevice(device, library))
        return false;
    // All cached entries share one output size and format, so the first speaks for the rest. Going
    // from 1280 x 720 to 1152 x 648 input keeps the cache; going from 1920 x 1080 to 2560 x 1440
    // output retires it.
    if (!m_scalerCache.empty()) {
        const MetalFXScalerVariant& first = m_scalerCache.front();
        if (first.outputWidth != outputWidth || first.outputHeight != outputHeight || first.colorFormat != colorFormat)
            retireAll();
    }

    const std::array<uint32_t, 5> key {
        inputWidth, inputHeight, outputWidth, outputHeight, static_cast<uint32_t>(colorFormat)};
    RenderTargetPools& targets = m_renderer.renderTargets();
    RenderTargetState& live = targets.live();
    if (!m_activeScaler || m_activeKey != key) {
        const bool halfFloat = colorFormat == static_cast<int32_t>(GPU::PixelFormat::RGBA16Float);
        // A reference to the member, so a kernel built here outlives the scalers and is reused
        // after they retire. A format that buildKernel refuses leaves it null, which makes the
        // scaler creation below fail.
        auto& kernel = halfFloat ? m_kernel16 : m_kernel8;
        if (!kernel && library)
            kernel = TemporalUpscaler::buildKernel(*device, *library, colorFormat);
        // Half-float scalers share one history-only kernel, built again only once all of them are retired.
        GPU::Ref<GPU::ComputePipelineState> historyKernel;
        // This kernel is optional: if it stays null, as for 8-bit formats, scalers are still made
        // but cannot leave their output in the history.
        if (colorFormat == static_cast<int32_t>(GPU::PixelFormat::RGBA16Float)) {
            for (const MetalFXScalerVariant& variant : m_scalerCache)
                if (variant.scaler && variant.scaler->historyOnlyKernel()) {
                    historyKernel = variant.scaler->historyOnlyKernel();
                    break;
                }
            if (!historyKernel && library)
                historyKernel = TemporalUpscaler::buildKernel(*device, *library, colorFormat, true);
        }
        const auto makeScaler = [&](uint32_t w, uint32_t h) {
            TemporalUpscalerDescriptor descriptor;
            descriptor.colorTextureFormat = colorFormat;
            descriptor.outputTextureFormat = colorFormat;
            descriptor.inputWidth = w;
            descriptor.inputHeight = h;
            descriptor.outputWidth = outputWidth;
            descriptor.outputHeight = outputHeight;
            return TemporalUpscaler::create(*device, kernel, descriptor, historyKernel);
        };

        MetalFXScalerVariant* entry = nullptr;
        for (MetalFXScalerVariant& variant : m_scalerCache) {
            // Comparing input sizes is enough, because the check above has retired entries with
            // another output size or format.
            if (variant.inputWidth == inputWidth && variant.inputHeight == inputHeight && variant.scaler) {
                entry = &variant;
                break;
            }
        }
        if (!entry) {
            auto scaler = makeScaler(inputWidth, inputHeight);
            if (!scaler) {
                retireAll();
                return false;
            }
            m_scalerCache.push_back(
                {inputWidth, inputHeight, outputWidth, outputHeight, colorFormat, std::move(scaler)});
            // Taken after the insertion, because growing the vector may move its elements. The
            // smaller variants added further down can move them again, so the scaler is copied out
            // of the entry before that.
            entry = &m_scalerCache.back();
        }
        m_activeScaler = entry->scaler;
        m_activeKey = key;
        // Each scaler has its own history, so one that becomes active, even a cached one, holds
        // nothing from the frames just before.
        live.metalFXHistoryValid = false;
        // The next target preparation makes the targets again for the new scaler.
        live.renderWidth = live.renderHeight = 0;
        targets.setLiveSize(0, 0, targets.sampleCount());

        // Smaller inputs the dynamic resolution may ask for, made once beside the game view's first scaler.
        if (!m_renderer.isAuthoringMode() && targets.current() == RenderTargetPool::Game
            && m_scalerCache.size() == 1) {
            // An input of 1280 x 720 gives 1152 x 648, 1024 x 576 and 960 x 540. The size check
            // above limits this to a cache holding just the first scaler.
            for (double factor : {0.9, 0.8, 0.75}) {
                const uint32_t w = scaledVariantSide(factor, inputWidth), h = scaledVariantSide(factor, inputHeight);
                // A very small input can round back to itself, as 1 x 1 does for all three
                // factors, and that size is already cached.
                if (w == inputWidth && h == inputHeight)
                    continue;
                // A failure here is tolerated: the variant is left out, and a later request for
                // that size tries to make it again.
                if (auto scaler = makeScaler(w, h))
                    m_scalerCache.push_back(
                        {w, h, outputWidth, outputHeight, colorFormat, std::move(scaler)});
            }
        }
    }

    // Checked on every call, apart from the scaler key. A change of input size alone keeps the
    // texture, since it depends only on output size and format.
    const auto& output = live.metalFXOutputTexture;
    if (output && output->width() == outputWidth && output->height() == outputHeight
        && static_cast<int32_t>(output->pixelFormat()) == colorFormat)
        return true;
    live.metalFXOutputTexture.reset();
    GPU::TextureDescriptor desc = GPU::TextureDescriptor::texture2D(
        static_cast<GPU::PixelFormat>(colorFormat), outputWidth, outputHeight, false);
    desc.usage = m_activeScaler->outputTextureUsage() | GPU::TextureUsage::ShaderRead
        | GPU::TextureUsage::RenderTarget;
    desc.storageMode = GPU::StorageMode::Private;
    live.metalFXOutputTexture = device->newTexture(desc);
    if (!live.metalFXOutputTexture) {
        // Without an output texture the scalers are retired too, so the next call starts from an
        // empty cache.
        retireAll();
        return false;
    }
    live.metalFXOutputTexture->setLabel("Temporal upscale output");
    return true;
}

void TemporalUpscalerCache::retireInactiveMetalFXResources()
{
    retireAll();
    RenderTargetPools& targets = m_renderer.renderTargets();
    RenderTargetState& live = targets.live();
    // The texture joins the targets' retired list instead of being released here, as earlier
    // frames may still refer to it.
    if (live.metalFXOutputTexture)
        targets.retiredTextures().push_back(std::move(live.metalFXOutputTexture));
    live.metalFXOutputTexture.reset();
    live.metalFXHistoryValid = false;
}

// The upscale kernels stay as well, so a later ensureMetalFXResources call need not build
// m_kernel8 or m_kernel16 again.
void TemporalUpscalerCache::releaseMetalFXResources()
{
    retireAll();
}

// Cached scalers are not touched, so they must be retired first if they are to go as well. Any
// that remain hold their own references to their kernels, and a later ensureMetalFXResources call
// builds the members again on demand.
void TemporalUpscalerCache::releaseRetired()
{
    m_pendingRetirement.clear();
    m_kernel8.reset();
    m_kernel16.reset();
}

} // namespace Solvarin
