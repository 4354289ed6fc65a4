#pragma once

#include <cstdint>
#include <memory>

namespace Solvarin {

namespace GPU {
class CommandQueue;
class ComputePipelineState;
class Device;
class Library;
class SamplerState;
class Texture;
} // namespace GPU

/// The three cubes of image-based lighting made from one panorama; each is the caller's (null when its
/// step failed).
struct IBLMaps {
    /// The panorama as a cube, edge twice the specular resolution, full mip chain.
    std::shared_ptr<GPU::Texture> environmentCube;
    /// GGX-prefiltered specular cube, edge the specular resolution, 6 levels (roughness level / 5).
    std::shared_ptr<GPU::Texture> prefilteredCube;
    /// Diffuse irradiance cube, edge 32, one level.
    std::shared_ptr<GPU::Texture> irradianceCube;
};

/// Turns an equirectangular HDR panorama into the image-based-lighting cubes and owns the split-sum BRDF
/// table, all on the GPU with four kernels of the shader library. Every step commits its own command buffer
/// and waits for it, so calls block: meant for load and cook time, never per frame. One thread at a time.
class IBLGenerator {
public:
    /// Side of the BRDF table.
    static constexpr uint32_t kBRDFLUTSize = 512;
    /// Levels of the prefiltered specular cube.
    static constexpr uint32_t kPrefilteredMipCount = 6;
    /// Edge of the irradiance cube.
    static constexpr uint32_t kIrradianceSize = 32;

    IBLGenerator() = default;
    /// Runs `shutdown`.
    ~IBLGenerator();
    IBLGenerator(const IBLGenerator&) = delete;
    IBLGenerator& operator=(const IBLGenerator&) = delete;

    /// Loads the kernels, makes the sampler and the BRDF table. True at once when initialised already. The
    /// device and queue are borrowed and must outlive the generator's use; `library` (null: the device's
    /// default library) is kept. On false what was made stays until `shutdown`.
    bool initialize(GPU::Device* device, GPU::CommandQueue* queue, const std::shared_ptr<GPU::Library>& library);
    /// Releases the table, the pipelines, the sampler and the library; harmless twice.
    void shutdown();
    bool isInitialized() const { return m_initialized; }

    /// Builds the four kernel pipelines; false unless all four exist (each missing one is logged).
    bool loadComputeShaders();
    /// A new 512 x 512 RG16Float BRDF table (scale, bias), or null without the BRDF pipeline.
    std::shared_ptr<GPU::Texture> generateBRDFLUT();
    /// The panorama as an RGBA16Float cube of that edge with a full mip chain; null without input or
    /// pipeline.
    std::shared_ptr<GPU::Texture> equirectToCubemap(const std::shared_ptr<GPU::Texture>& panorama, uint32_t edge);
    /// The specular cube of that edge with 6 levels, prefiltered from `cube`.
    std::shared_ptr<GPU::Texture> generatePrefilteredEnvMap(const std::shared_ptr<GPU::Texture>& cube, uint32_t size);
    /// The one-level diffuse irradiance cube of that edge.
    std::shared_ptr<GPU::Texture> generateIrradianceMap(const std::shared_ptr<GPU::Texture>& cube, uint32_t size);
    /// All three cubes with the specular resolution clamped to 64..1024; three nulls (logged) without
    /// input or before `initialize`; a failed later step leaves only its own field null.
    IBLMaps processEnvironmentMap(const std::shared_ptr<GPU::Texture>& panorama, uint32_t specularResolution);

    /// The generator's BRDF table (null before `initialize`); borrowed by the renderer.
    const std::shared_ptr<GPU::Texture>& getBRDFLUT() const { return m_brdfLUT; }
    /// The shared clamp-to-edge trilinear sampler of the cube kernels.
    const std::shared_ptr<GPU::SamplerState>& getSampler() const { return m_sampler; }
    const std::shared_ptr<GPU::ComputePipelineState>& getBRDFPipeline() const { return m_brdfPipeline; }
    const std::shared_ptr<GPU::ComputePipelineState>& getEquirectPipeline() const { return m_equirectPipeline; }
    const std::shared_ptr<GPU::ComputePipelineState>& getPrefilteredPipeline() const
    {
        return m_prefilteredPipeline;
    }
    const std::shared_ptr<GPU::ComputePipelineState>& getIrradiancePipeline() const
    {
        return m_irradiancePipeline;
    }

    /// `max(1, edge >> level)`.
    static uint32_t mipEdge(uint32_t edge, uint32_t level) { return (edge >> level) > 0 ? edge >> level : 1; }
    /// floor(log2(edge)) + 1 (1 for an edge of 0 or 1).
    static uint32_t fullMipCount(uint32_t edge);
    /// The specular resolution `processEnvironmentMap` works at.
    static uint32_t clampSpecularResolution(uint32_t resolution);
    /// Plain samples the prefilter asks for at a level: 2048, 1024, then 512.
    static uint32_t prefilterSampleCount(uint32_t level);

private:
    std::shared_ptr<GPU::Texture> newCube(uint32_t edge, uint32_t mipCount);

    GPU::Device* m_device = nullptr;
    GPU::CommandQueue* m_commandQueue = nullptr;
    std::shared_ptr<GPU::Library> m_library;
    std::shared_ptr<GPU::ComputePipelineState> m_brdfPipeline;
    std::shared_ptr<GPU::ComputePipelineState> m_equirectPipeline;
    std::shared_ptr<GPU::ComputePipelineState> m_prefilteredPipeline;
    std::shared_ptr<GPU::ComputePipelineState> m_irradiancePipeline;
    std::shared_ptr<GPU::SamplerState> m_sampler;
    std::shared_ptr<GPU::Texture> m_brdfLUT;
    bool m_initialized = false;
};

} // namespace Solvarin
