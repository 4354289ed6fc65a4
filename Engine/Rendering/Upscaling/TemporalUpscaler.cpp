/*
 * Upscales jittered render-size frames to output size by blending each one with an accumulated
 * history in one compute dispatch. A caller checks device support, builds one or two kernels and
 * passes them to the factory, then encodes once per frame. The two history textures swap roles
 * after each encode: the one last written is read, the other is overwritten. The output comes
 * either straight from the kernel, or from the history itself when pre-exposure is 1 and a
 * history-only kernel exists.
 */
#include "Rendering/Upscaling/TemporalUpscaler.h"

#include "Core/Log.h"
#include "Rendering/GPU/BlitCommandEncoder.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/ComputeCommandEncoder.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/GPU/Texture.h"

#include <atomic>

namespace Solvarin {
namespace {

constexpr const char* kKernelName = "temporal_upscale";
std::atomic<bool> s_forceUnsupported {false};

/// The 64-byte block of the kernel (bytes 0).
struct TemporalUpscaleParams {
    // Content size in x and y, then the full colour texture size in z and w; the two differ when
    // only part of the texture holds the image.
    float inputContent[4];
    // Output size, then its reciprocal: 1920 x 1080 gives 1920, 1080, 1/1920, 1/1080.
    float outputSize[4];
    float jitterMotion[4];
    // Reset as 0 or 1, pre-exposure, reversed depth as 0 or 1, and the current frame's blend
    // share.
    float flags[4];
};
// Four rows of four 4-byte floats make 64 bytes; a field added here would change the block the
// kernel reads.
static_assert(sizeof(TemporalUpscaleParams) == 64);

} // namespace

bool TemporalUpscaler::supportsDevice(const GPU::Device* device, const GPU::Library* library)
{
    // Relaxed order is enough because the flag stands alone and publishes no other data.
    if (s_forceUnsupported.load(std::memory_order_relaxed) || !device || !library)
        return false;
    if (!device->supportsPixelFormat(GPU::PixelFormat::RGBA16Float))
        return false;
    return library->newFunction(kKernelName) != nullptr;
}

void TemporalUpscaler::setForceUnsupportedForTesting(bool unsupported)
{
    s_forceUnsupported.store(unsupported, std::memory_order_relaxed);
}

// The two function constants select the variant: index 0 for an 8-bit output, index 1 for history
// only. BGRA8 and RGBA8 set the same constants, so one kernel serves both. History-only with an
// 8-bit format is refused, since the history is RGBA16F and could not stand in for such an output.
GPU::Ref<GPU::ComputePipelineState> TemporalUpscaler::buildKernel(
    GPU::Device& device, const GPU::Library& library, int32_t outputFormat, bool historyOnly)
{
    const auto format = static_cast<GPU::PixelFormat>(outputFormat);
    const bool eightBit = format == GPU::PixelFormat::BGRA8Unorm || format == GPU::PixelFormat::RGBA8Unorm;
    if ((!eightBit && format != GPU::PixelFormat::RGBA16Float) || (historyOnly && eightBit))
        return nullptr;
    GPU::FunctionConstantValues constants;
    constants.setConstantValue(eightBit, 0);
    constants.setConstantValue(historyOnly, 1);
    std::string error;
    auto function = library.newFunction(kKernelName, constants, &error);
    if (!function) {
        Log::write(LogLevel::Error, "[TemporalUpscaler] Missing shader function temporal_upscale");
        return nullptr;
    }
    auto kernel = device.newComputePipelineState(function, &error);
    if (!kernel)
        Log::write(LogLevel::Error, "[TemporalUpscaler] Failed to create the upscale kernel: " + error);
    return kernel;
}

std::shared_ptr<TemporalUpscaler> TemporalUpscaler::create(GPU::Device& device,
    GPU::Ref<GPU::ComputePipelineState> kernel, const TemporalUpscalerDescriptor& descriptor,
    GPU::Ref<GPU::ComputePipelineState> historyOnlyKernel)
{
    // The zero checks also protect encode, which divides by the input size when no content size is
    // given.
    if (!kernel || descriptor.inputWidth == 0 || descriptor.inputHeight == 0 || descriptor.outputWidth == 0
        || descriptor.outputHeight == 0)
        return nullptr;
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<TemporalUpscaler> scaler(new TemporalUpscaler());
    scaler->m_device = &device;
    scaler->m_descriptor = descriptor;
    scaler->m_kernel = std::move(kernel);
    scaler->m_historyOnlyKernel = std::move(historyOnlyKernel);
    scaler->m_nearest = device.newSamplerState(GPU::SamplerDescriptor {});
    if (!scaler->m_nearest)
        return nullptr;
    return scaler;
}

uint32_t TemporalUpscaler::outputTextureUsage() const
{
    return GPU::TextureUsage::RenderTarget | GPU::TextureUsage::ShaderRead | GPU::TextureUsage::ShaderWrite;
}

const GPU::Ref<GPU::Texture>& TemporalUpscaler::historyOutput() const
{
    // An empty static lets the method return a reference even before the first encode.
    static const GPU::Ref<GPU::Texture> none;
    return m_written ? m_history[m_current] : none;
}

bool TemporalUpscaler::encode(GPU::CommandBuffer& commandBuffer, const EncodeInputs& inputs)
{
    const TemporalUpscalerDescriptor& d = m_descriptor;
    if (!inputs.colorTexture || !inputs.depthTexture || !inputs.motionTexture)
        return false;
    // Past this check a missing output texture implies that the history-only path is taken, so the
    // full kernel has an output to bind.
    if (!inputs.outputTexture && !canOutputToHistory(inputs.preExposure))
        return false;
    if (inputs.outputTexture
        && (inputs.outputTexture->width() != d.outputWidth || inputs.outputTexture->height() != d.outputHeight))
        return false;
    bool reset = inputs.reset;
    // The history is made lazily, so scalers that are cached but not yet used hold no history
    // textures.
    if (!hasHistoryTextures()) {
        GPU::TextureDescriptor desc
            = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA16Float, d.outputWidth, d.outputHeight, false);
        // Either one may serve as the output.
        desc.usage = outputTextureUsage();
        desc.storageMode = GPU::StorageMode::Private;
        for (auto& texture : m_history) {
            texture = m_device->newTexture(desc);
            if (!texture) {
                // Dropping both textures keeps the pair all or nothing, and the next encode tries
                // again.
                m_history = {};
                return false;
            }
            texture->setLabel("Temporal upscale history");
        }
        // New textures hold no image yet, so the kernel must ignore them whatever the caller asked
        // for.
        reset = true;
    }
    GPU::ComputeCommandEncoder* encoder = commandBuffer.computeCommandEncoder();
    if (!encoder)
        return false;
    encoder->setLabel("Temporal Upscale");
    // With m_current at 0 the first encode reads texture 0 and writes texture 1, and the next one
    // does the opposite.
    const uint32_t read = m_current, write = 1 - m_current;
    // A zero content size means the full input size of the descriptor.
    const uint32_t contentWidth = inputs.inputContentWidth ? inputs.inputContentWidth : d.inputWidth;
    const uint32_t contentHeight = inputs.inputContentHeight ? inputs.inputContentHeight : d.inputHeight;
    TemporalUpscaleParams params {
        {static_cast<float>(contentWidth), static_cast<float>(contentHeight),
            static_cast<float>(inputs.colorTexture->width()), static_cast<float>(inputs.colorTexture->height())},
        {static_cast<float>(d.outputWidth), static_cast<float>(d.outputHeight), 1.0f / static_cast<float>(d.outputWidth),
            1.0f / static_cast<float>(d.outputHeight)},
        {inputs.jitterOffsetX, inputs.jitterOffsetY, inputs.motionVectorScaleX, inputs.motionVectorScaleY},
        {reset ? 1.0f : 0.0f, inputs.preExposure, inputs.depthReversed ? 1.0f : 0.0f, kHistoryBlend}};
    // At pre-exposure 1 an RGBA16F output holds the history's bits, so one store per pixel suffices: the
    // history is the output, or is copied to the caller's.
    const bool historyOnly = canOutputToHistory(inputs.preExposure)
        && (!inputs.outputTexture || inputs.outputTexture->pixelFormat() == GPU::PixelFormat::RGBA16Float);
    encoder->setComputePipelineState(historyOnly ? m_historyOnlyKernel : m_kernel);
    encoder->setBytes(&params, sizeof(params), 0);
    encoder->setTexture(inputs.colorTexture, 0);
    encoder->setTexture(inputs.depthTexture, 1);
    encoder->setTexture(inputs.motionTexture, 2);
    encoder->setTexture(m_history[read], 3);
    encoder->setTexture(m_history[write], 4);
    // Slot 5 is bound only for the full kernel; the history-only path may have no output texture
    // at all.
    if (!historyOnly)
        encoder->setTexture(inputs.outputTexture, 5);
    encoder->setSamplerState(m_nearest, 0);
    // One thread per pair of input texels side by side and 2 x 2 group of the output pixels centred in each.
    const auto groups
        = [](uint32_t output, uint32_t content) { return ((output + content - 1) / content + 1) / 2; };
    encoder->dispatchThreads({(contentWidth + 1) / 2 * groups(d.outputWidth, contentWidth),
                                 contentHeight * groups(d.outputHeight, contentHeight), 1},
        {64, 1, 1});
    // The compute pass closes before the blit encoder is requested, so the copy follows the
    // dispatch that fills its source.
    encoder->endEncoding();
    // The swap comes only after the dispatch is encoded; the earlier failure returns leave
    // historyOutput on the previous image.
    m_current = write;
    m_written = true;
    if (historyOnly && inputs.outputTexture) {
        GPU::BlitCommandEncoder* blit = commandBuffer.blitCommandEncoder();
        if (!blit)
            return false;
        blit->setLabel("Temporal Upscale Output");
        blit->copyFromTexture(m_history[write], inputs.outputTexture);
        blit->endEncoding();
    }
    return true;
}

} // namespace Solvarin
