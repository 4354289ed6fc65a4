#pragma once

// The volume pass's GPU side: fixed resources, per-pool targets, the frame and optical-depth caches with
// their byte budget, and frame streaming. Internal to the pass, the frame stage that draws views and tests.

#include "Assets/Volumes/VolumeFormat.h"
#include "Rendering/Volumes/VolumeRenderPass.h"

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace Solvarin {

class VolumeAsset;

namespace GPU {
class ComputePipelineState;
class RenderPipelineState;
class SamplerState;
} // namespace GPU

class VolumeRenderPass::Impl {
public:
    /// One pool's render targets.
    struct Targets {
        GPU::Ref<GPU::Texture> radiance;
        GPU::Ref<GPU::Texture> heat;
        GPU::Ref<GPU::Texture> snapshot;
        uint32_t width = 0, height = 0;
        uint32_t scaledWidth = 0, scaledHeight = 0;
        uint32_t snapshotWidth = 0, snapshotHeight = 0;
        void release();
    };

    /// One decoded frame streamed to the GPU.
    struct GPUFrame {
        GPU::Ref<GPU::Texture> atlas;
        GPU::Ref<GPU::Texture> pageTable;
        VolumeFormat::Header header;
        uint64_t bytes = 0;
        uint64_t lastUsed = 0;
        uint32_t frameIndex = 0;
        std::weak_ptr<VolumeAsset> asset;
    };

    /// One cached self-shadow volume.
    struct ShadowFrame {
        GPU::Ref<GPU::Texture> texture;
        uint64_t bytes = 0;
        uint64_t lastUsed = 0;
        std::weak_ptr<VolumeAsset> asset;
    };

    Impl(GPU::Ref<GPU::Device> device, GPU::Ref<GPU::Library> library);
    ~Impl();

    /// Builds the pipelines and fixed resources once; a first call that failed stays failed.
    bool initialize();
    /// The GPU frame of `frameIndex`, streamed on a miss within the budget; null when not decoded yet,
    /// deferred by the per-frame upload cap, refused by the resident cap or a failed allocation.
    std::shared_ptr<GPUFrame> upload(GPU::CommandBuffer& commandBuffer, const std::shared_ptr<VolumeAsset>& asset,
        uint32_t frameIndex, const Budget& budget);
    /// Evicts least recently used entries not used in this frame until `bytes` more fit; false when they
    /// cannot.
    bool reserve(uint64_t bytes, const Budget& budget);
    /// The optical-depth volume of `frame` under the 192-byte shadow-cache record, made on a miss; may be null.
    std::shared_ptr<ShadowFrame> opticalDepth(GPU::CommandBuffer& commandBuffer, const GPUFrame& frame,
        const uint8_t* shadowRecord, const Budget& budget);
    /// Residency trimming (121 frames), cache expiry (4 frames) and, with no candidates and no residency,
    /// the release of every pool's targets.
    void maintainCaches(bool anyCandidates);

    /// "<manifest path>#<asset address>:<frame index>".
    static std::string frameKey(const VolumeAsset& asset, uint32_t frameIndex);
    /// The black-body LUT texel `i` of 2,048 (linear RGB, alpha 1).
    static std::array<float, 4> blackBodyTexel(uint32_t i);

    GPU::Ref<GPU::Device> device;
    GPU::Ref<GPU::Library> library;
    GPU::Ref<GPU::RenderPipelineState> volumePipeline;
    GPU::Ref<GPU::RenderPipelineState> compositePipeline;
    GPU::Ref<GPU::ComputePipelineState> shadowCachePipeline;
    GPU::Ref<GPU::SamplerState> shadowSampler;
    /// Trilinear, clamped: GL textures read without a sampler are point-sampled, so the atlases, the LUT and the
    /// targets are read through this one at sampler index 1.
    GPU::Ref<GPU::SamplerState> linearSampler;
    GPU::Ref<GPU::Texture> blackBodyLut;
    bool floatFiltering = false;
    std::array<Targets, 3> targets {};
    GPU::Ref<GPU::Texture> fallbackShadowAtlas;
    GPU::Ref<GPU::Texture> fallbackPointShadows;
    GPU::Ref<GPU::Buffer> fallbackShadowBuffer;
    uint64_t frameSerial = 0;
    uint64_t residentBytes = 0;
    std::string error;
    bool initialised = false;
    Stats stats;
    std::unordered_map<std::string, std::shared_ptr<GPUFrame>> frameCache;
    std::unordered_map<std::string, std::shared_ptr<ShadowFrame>> opticalDepthCache;
    std::unordered_map<const VolumeAsset*, std::pair<std::weak_ptr<VolumeAsset>, uint64_t>> residency;
};

/// Creates a private-storage texture with a label; the depth applies to 3-D textures and the array length to
/// 2-D arrays only. Null on failure.
GPU::Ref<GPU::Texture> VolumePassTexture(GPU::Device& device, GPU::PixelFormat format, uint32_t width,
    uint32_t height, uint32_t depth, GPU::TextureType type, uint32_t usage, const std::string& label);

} // namespace Solvarin
