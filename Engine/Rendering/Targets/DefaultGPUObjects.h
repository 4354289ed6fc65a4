#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Solvarin {

namespace GPU {
class Buffer;
class DepthStencilState;
class Device;
class SamplerState;
class Texture;
} // namespace GPU

class Mesh;
class Texture2D;
class TextureLoader;

/// GPU objects every pass shares and nothing changes per frame: the samplers, the depth-stencil states,
/// the one-texel default textures, the neutral colour-grading table, the probe fallbacks, the clear-air table
/// and the billboard quad. Owned by the `Renderer`, which makes them in `initialize` and lets go in
/// `shutdown`. Engine thread only.
class DefaultGPUObjects {
public:
    using SamplerRef = std::shared_ptr<GPU::SamplerState>;
    using DepthStateRef = std::shared_ptr<GPU::DepthStencilState>;
    /// The zeroed probe-volume buffer and the one-texel black reflection-probe cube array.
    void createProbeFallbacks(GPU::Device& device);
    /// The one-texel aerial-perspective table of clear air: no light added, full transmittance.
    void createClearAirTable(GPU::Device& device);
    /// Replaces the material sampler (anisotropy clamped to 1..16); nothing without a device.
    void rebuildMaterialSampler(GPU::Device* device, int maxAnisotropy);
    /// The shadow-compare, linear-clamp, point-clamp and water samplers.
    void createSamplers(GPU::Device& device);
    /// White (sRGB), flat normal, black, transparent, mid-grey height and the default sky colour.
    void createTextures(TextureLoader& loader);
    /// The 1 x 1 plane drawn for billboards, named "BillboardQuad".
    void createBillboardQuad();
    /// The neutral colour-grading table made from `NeutralColorGradingPixels`.
    void createNeutralLut(TextureLoader& loader);
    /// Releases the five depth-stencil states and, with a device, makes them again.
    void buildDepthStencilStates(GPU::Device* device);
    /// Shutdown lets go of them in three steps: the probe fallbacks and the clear-air table with the other
    /// long-lived buffers, the samplers, then the textures and the billboard quad (the depth-stencil
    /// states go through `buildDepthStencilStates(nullptr)`).
    void releaseProbeFallbacks();
    void releaseSamplers();
    void releaseTextures();

    /// The neutral 32-point colour-grading table: 1024 x 32 RGBA8, 32 tiles of 32 x 32 side by side.
    static std::vector<uint8_t> NeutralColorGradingPixels();

    /// Null before the matching create call and after shutdown.
    GPU::SamplerState* materialSampler() const { return m_materialSampler.get(); }
    GPU::SamplerState* shadowCompareSampler() const { return m_shadowCompareSampler.get(); }
    GPU::SamplerState* linearClampSampler() const { return m_linearClampSampler.get(); }
    GPU::SamplerState* pointClampSampler() const { return m_pointClampSampler.get(); }
    GPU::DepthStencilState* depthStateLessEqualWrite() const { return m_depthStateLessEqualWrite.get(); }
    /// The same objects as shared references, for encoders (which keep what they bind).
    const SamplerRef& linearClampSamplerRef() const { return m_linearClampSampler; }
    const SamplerRef& pointClampSamplerRef() const { return m_pointClampSampler; }
    /// Trilinear and repeating like the material sampler, never anisotropic: the water's lookups spread
    /// their footprints over the horizon and the panorama's seam, where anisotropic probes cost without bound.
    const SamplerRef& waterSamplerRef() const { return m_waterSampler; }
    const DepthStateRef& depthStateLessEqualWriteRef() const { return m_depthStateLessEqualWrite; }
    const SamplerRef& materialSamplerRef() const { return m_materialSampler; }
    const DepthStateRef& depthStateLessEqualReadRef() const { return m_depthStateLessEqualRead; }
    const DepthStateRef& depthStateEqualReadRef() const { return m_depthStateEqualRead; }
    const SamplerRef& shadowCompareSamplerRef() const { return m_shadowCompareSampler; }
    const std::shared_ptr<GPU::Buffer>& probeVolumeFallbackBufferRef() const { return m_probeVolumeFallbackBuffer; }
    GPU::DepthStencilState* depthStateLessEqualRead() const { return m_depthStateLessEqualRead.get(); }
    GPU::DepthStencilState* depthStateEqualRead() const { return m_depthStateEqualRead.get(); }
    GPU::DepthStencilState* depthStateLessRead() const { return m_depthStateLessRead.get(); }
    GPU::DepthStencilState* depthStateAlways() const { return m_depthStateAlways.get(); }
    GPU::Buffer* probeVolumeFallbackBuffer() const { return m_probeVolumeFallbackBuffer.get(); }
    GPU::Texture* reflectionProbeFallbackTexture() const { return m_reflectionProbeFallbackTexture.get(); }
    /// What the fog apply reads when the view computed no aerial-perspective table; null before start-up.
    const std::shared_ptr<GPU::Texture>& clearAirTable() const { return m_clearAirTable; }
    const std::shared_ptr<Texture2D>& whiteTexture() const { return m_whiteTexture; }
    const std::shared_ptr<Texture2D>& flatNormalTexture() const { return m_flatNormalTexture; }
    const std::shared_ptr<Texture2D>& blackTexture() const { return m_blackTexture; }
    const std::shared_ptr<Texture2D>& transparentTexture() const { return m_transparentTexture; }
    const std::shared_ptr<Texture2D>& defaultHeightTexture() const { return m_defaultHeightTexture; }
    const std::shared_ptr<Texture2D>& defaultSkyTexture() const { return m_defaultSkyTexture; }
    const std::shared_ptr<Texture2D>& neutralLut() const { return m_neutralLut; }
    const std::shared_ptr<Mesh>& billboardQuadMesh() const { return m_billboardQuadMesh; }

private:

    SamplerRef m_materialSampler;
    SamplerRef m_shadowCompareSampler;
    SamplerRef m_linearClampSampler;
    SamplerRef m_pointClampSampler;
    SamplerRef m_waterSampler;

    DepthStateRef m_depthStateLessEqualWrite;
    DepthStateRef m_depthStateLessEqualRead;
    DepthStateRef m_depthStateEqualRead;
    DepthStateRef m_depthStateLessRead;
    DepthStateRef m_depthStateAlways;

    std::shared_ptr<GPU::Buffer> m_probeVolumeFallbackBuffer;
    std::shared_ptr<GPU::Texture> m_reflectionProbeFallbackTexture;
    std::shared_ptr<GPU::Texture> m_clearAirTable;

    std::shared_ptr<Texture2D> m_whiteTexture;
    std::shared_ptr<Texture2D> m_flatNormalTexture;
    std::shared_ptr<Texture2D> m_blackTexture;
    std::shared_ptr<Texture2D> m_transparentTexture;
    std::shared_ptr<Texture2D> m_defaultHeightTexture;
    std::shared_ptr<Texture2D> m_defaultSkyTexture;
    std::shared_ptr<Texture2D> m_neutralLut;
    std::shared_ptr<Mesh> m_billboardQuadMesh;
};

} // namespace Solvarin
