#pragma once

#include "Rendering/GPU/GPUTypes.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Solvarin {

namespace GPU {
class CommandBuffer;
class ComputePipelineState;
class Device;
class Library;
class SamplerState;
class Texture;
} // namespace GPU

/// What one temporal scaler is made for: texture formats (pixel format values) and sizes.
struct TemporalUpscalerDescriptor {
    int32_t colorTextureFormat = 80;
    /// Depth32Float.
    int32_t depthTextureFormat = 252;
    /// RG16Float.
    int32_t motionTextureFormat = 65;
    int32_t outputTextureFormat = 80;
    uint32_t inputWidth = 0, inputHeight = 0;
    uint32_t outputWidth = 0, outputHeight = 0;
};

/// Reconstructs an output-size image from jittered render-size frames with one compute dispatch per encode
/// (the shader library's "temporal_upscale"). Each scaler keeps its own two history textures, made at its
/// first encode. Engine thread only.
class TemporalUpscaler {
public:
    /// The inputs of one encode; motion is in uv units (current minus previous), scaled by the motion scale
    /// into input pixels.
    struct EncodeInputs {
        GPU::Ref<GPU::Texture> colorTexture;
        GPU::Ref<GPU::Texture> depthTexture;
        GPU::Ref<GPU::Texture> motionTexture;
        /// Null: the output is the history the encode writes (`historyOutput`), which needs the history-only
        /// kernel and pre-exposure 1.
        GPU::Ref<GPU::Texture> outputTexture;
        uint32_t inputContentWidth = 0, inputContentHeight = 0;
        float preExposure = 1.0f;
        /// In input pixels, at most half a pixel each way (larger offsets are clamped there).
        float jitterOffsetX = 0.0f, jitterOffsetY = 0.0f;
        float motionVectorScaleX = 1.0f, motionVectorScaleY = 1.0f;
        bool depthReversed = false;
        /// Ignore the history (first frame, cut, new scaler).
        bool reset = true;
    };

    /// The share of the current frame in each output pixel while history is usable.
    static constexpr float kHistoryBlend = 0.1f;

    /// True when the device runs compute with RGBA16F image stores and `library` has "temporal_upscale",
    /// unless the test hook says otherwise.
    static bool supportsDevice(const GPU::Device* device, const GPU::Library* library);
    /// Test hook: while set, `supportsDevice` is false.
    static void setForceUnsupportedForTesting(bool unsupported);

    /// The kernel for an output format (BGRA8Unorm, RGBA8Unorm or RGBA16Float); null (logged) when the
    /// library lacks it, the format is none of those or it fails to build. `historyOnly` (RGBA16Float only)
    /// builds the variant that writes just the history.
    static GPU::Ref<GPU::ComputePipelineState> buildKernel(
        GPU::Device& device, const GPU::Library& library, int32_t outputFormat, bool historyOnly = false);

    /// A scaler running `kernel`; null for a zero size, a null kernel or sampler failure. With a history-only
    /// kernel, encodes at pre-exposure 1 without an output texture run it and leave the output in the history;
    /// into an RGBA16Float output they run it and copy the history there, as it holds the same bits. The
    /// device must outlive the scaler.
    static std::shared_ptr<TemporalUpscaler> create(GPU::Device& device,
        GPU::Ref<GPU::ComputePipelineState> kernel, const TemporalUpscalerDescriptor& descriptor,
        GPU::Ref<GPU::ComputePipelineState> historyOnlyKernel = {});

    const TemporalUpscalerDescriptor& descriptor() const { return m_descriptor; }
    const GPU::Ref<GPU::ComputePipelineState>& historyOnlyKernel() const { return m_historyOnlyKernel; }
    /// Usage the output texture needs: render target, shader read and shader write.
    uint32_t outputTextureUsage() const;
    /// Whether the two history textures were made (at the first encode).
    bool hasHistoryTextures() const { return m_history[0] && m_history[1]; }
    /// Whether an encode without an output texture can run: a history-only kernel and pre-exposure 1.
    bool canOutputToHistory(float preExposure) const { return m_historyOnlyKernel && preExposure == 1.0f; }
    /// The history texture the last encode wrote (RGBA16Float, output size, with the output texture's usage);
    /// null before the first. It keeps that image until the second encode after it.
    const GPU::Ref<GPU::Texture>& historyOutput() const;

    /// Encodes the upscale into the output texture, or only into the history without one. False, encoding
    /// nothing, when an input texture is missing, the output is not the descriptor's size, there is no output
    /// texture and `canOutputToHistory` is false, or the history cannot be made.
    bool encode(GPU::CommandBuffer& commandBuffer, const EncodeInputs& inputs);

private:
    TemporalUpscaler() = default;

    GPU::Device* m_device = nullptr;
    TemporalUpscalerDescriptor m_descriptor;
    GPU::Ref<GPU::ComputePipelineState> m_kernel;
    GPU::Ref<GPU::ComputePipelineState> m_historyOnlyKernel;
    /// Nearest, clamped to the edge: the kernel filters for itself.
    GPU::Ref<GPU::SamplerState> m_nearest;
    std::array<GPU::Ref<GPU::Texture>, 2> m_history {};
    /// The history texture the last encode wrote.
    uint32_t m_current = 0;
    /// Whether an encode has written m_history[m_current].
    bool m_written = false;
};

} // namespace Solvarin
