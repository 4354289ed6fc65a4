/*
 * Fills the sky's lookup tables on the GPU and redoes only those whose inputs changed. An update
 * makes sure the tables exist, writes the atmosphere block, and compares sun and viewer height
 * with the values stored at the last recompute. The passes then run in dependency order:
 * transmittance feeds multiple scattering, and both feed sky view and aerial perspective. Valid
 * flags, stored inputs and the mask of encoded passes sit in the `AtmosphereLUTs` reached through
 * `m_lighting`. The fog lookup reads that mask, so it belongs after the frame's update.
 */
#include "Rendering/Resources/AtmosphereLUTs.h"

#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/ComputeCommandEncoder.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Renderer.h"
#include "Rendering/Targets/DefaultGPUObjects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Solvarin {

namespace {

// Byte offset of the camera position's y in the frame uniform block.
constexpr size_t kCameraYOffset = 452;
constexpr float kSunTolerance = 0.0005f;
constexpr float kViewerHeightToleranceKm = 0.01f;

bool movedMoreThan(const std::array<float, 4>& a, const std::array<float, 4>& b, float tolerance)
{
    // Negated so that a NaN on either side counts as moved; a plain `> tolerance` is false for NaN
    // and would report no change.
    for (size_t i = 0; i < a.size(); ++i)
        if (!(std::fabs(a[i] - b[i]) <= tolerance))
            return true;
    return false;
}

// Keeps a 2-D table of that size or makes a new one; true when a new one was made.
bool ensureTable2D(GPU::Device& device, std::shared_ptr<GPU::Texture>& table, uint32_t width, uint32_t height,
    const char* label)
{
    if (table && table->width() == width && table->height() == height)
        return false;
    // The old table is let go before the new one is made. If creation fails the pointer stays
    // null, yet the result is still true, so the caller clears its valid flags either way.
    table.reset();
    GPU::TextureDescriptor desc = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA16Float, width, height, false);
    desc.usage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::ShaderWrite;
    desc.storageMode = GPU::StorageMode::Private;
    table = device.newTexture(desc);
    if (table)
        table->setLabel(label);
    return true;
}

GPU::Size groupsOf(uint32_t width, uint32_t height, uint32_t depth, uint32_t group)
{
    // Rounds up so that a partly filled group at the edge still runs: 200 x 100 texels in groups
    // of 8 give 25 x 13 groups, the last row of groups covering only 4 texel rows.
    return {(width + group - 1) / group, (height + group - 1) / group, (depth + group - 1) / group};
}

} // namespace

AtmosphereSun ReadAtmosphereSun(const float* block)
{
    AtmosphereSun sun;
    if (!block)
        return sun;
    std::copy(block, block + 4, sun.a.begin());
    std::copy(block + 4, block + 8, sun.b.begin());
    return sun;
}

std::array<float, kAtmosphereUniformBlockBytes / 4> PackAtmosphereUniforms(float sunAngularRadius)
{
    // NaN fails this comparison too, and a caller can pass any negative number to ask for the
    // default.
    const float radius = sunAngularRadius >= 0.0f ? sunAngularRadius : kDefaultSunAngularRadius;
    // Six rows of four floats, in the order the kernels expect; the sun radius is float 18, at
    // byte 72. Inserting or moving an entry shifts everything behind it.
    return {
        6360.0f, 6460.0f, 0.0015f, 0.0f,                 // ground, top, viewer offset (km)
        0.005802f, 0.013558f, 0.0331f, 8.0f,             // Rayleigh scattering, scale height
        0.003996f, 0.0044f, 1.2f, 0.8f,                  // Mie scattering, extinction, scale height, g
        0.00065f, 0.001881f, 0.000085f, 25.0f,           // ozone absorption, layer centre
        15.0f, 0.3f, radius, 0.72f,                      // ozone width, ground albedo, sun radius, constant
        float(kSkyViewLutWidth), float(kSkyViewLutHeight), 0.0f, 0.0f,
    };
}

float AtmosphereViewerHeightKm(const float* cameraY)
{
    // A NaN height must not get through: its difference from the stored height would never exceed
    // the tolerance, so the height test would stop triggering.
    if (!cameraY || !std::isfinite(*cameraY))
        return 0.001f;
    // Metres to kilometres plus 1.5 m: y = 1000 gives 1.0015 and y = 0 gives 0.0015, while y = -10
    // would give -0.0085 and is raised to 0.001.
    return std::max(*cameraY * 0.001f + 0.0015f, 0.001f);
}

bool AtmosphereNeedsRecompute(const AtmosphereLUTs& luts, const AtmosphereSun& sun, float viewerHeightKm)
{
    if (!luts.skyViewValid)
        return true;
    // Measured against the last recompute, not the last frame, so slow drift adds up: a component
    // moving 0.0002 per frame triggers on the third frame, at 0.0006.
    if (movedMoreThan(sun.a, luts.lastSunA, kSunTolerance) || movedMoreThan(sun.b, luts.lastSunB, kSunTolerance))
        return true;
    return std::fabs(viewerHeightKm - luts.lastViewerHeightKm) > kViewerHeightToleranceKm;
}

// Environment stage ------------------------------------------------------------

void EnvironmentStage::ensureAtmosphereResources()
{
    GPU::Device* device = m_renderer.getDevice();
    if (!device)
        return;
    AtmosphereLUTs& luts = m_lighting.atmosphereLUTs();
    if (ensureTable2D(*device, luts.transmittance, kTransmittanceLutWidth, kTransmittanceLutHeight,
            "Hillaire Transmittance LUT")) {
        // The other tables are computed from transmittance, so new storage here makes their
        // contents stale as well.
        luts.transmittanceValid = false;
        luts.skyViewValid = false;
    }
    // `skyViewValid` stands for this table too, because multiple scattering and sky view are
    // recomputed together.
    if (ensureTable2D(*device, luts.multiScattering, kMultiScatteringLutSize, kMultiScatteringLutSize,
            "Hillaire Multi-Scattering LUT"))
        luts.skyViewValid = false;
    if (ensureTable2D(*device, luts.skyView, kSkyViewLutWidth, kSkyViewLutHeight, "Hillaire Sky-View LUT"))
        luts.skyViewValid = false;
    // Replacing the 3-D table clears no flag: it is encoded anew whenever an update asks for it.
    constexpr uint32_t n = kAerialPerspectiveLutSize;
    auto& aerial = luts.aerialPerspective;
    if (aerial && aerial->textureType() == GPU::TextureType::Type3D && aerial->width() == n
        && aerial->height() == n && aerial->depth() == n)
        return;
    aerial.reset();
    GPU::TextureDescriptor desc;
    desc.textureType = GPU::TextureType::Type3D;
    desc.pixelFormat = GPU::PixelFormat::RGBA16Float;
    desc.width = desc.height = desc.depth = n;
    desc.usage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::ShaderWrite;
    desc.storageMode = GPU::StorageMode::Private;
    aerial = device->newTexture(desc);
    if (aerial)
        aerial->setLabel("Hillaire Aerial Perspective LUT");
}

void EnvironmentStage::updateAtmosphereLUTs(GPU::CommandBuffer* commandBuffer, bool withAerialPerspective)
{
    AtmosphereLUTs& luts = m_lighting.atmosphereLUTs();
    // Cleared before any early return, so that after a skipped update `aerialPerspectiveForFog`
    // hands out clear air and not a table from an earlier frame.
    luts.lastEncodedPasses = 0;
    const EnvironmentPipelines& p = m_lighting.pipelines();
    const GPU::Ref<GPU::Buffer>& atmosphere = m_lighting.getAtmosphereBufferRef();
    const GPU::Ref<GPU::Buffer>& lightBuffer = m_renderer.m_lightUniformBuffer;
    const GPU::Ref<GPU::Buffer>& cameraBuffer = m_renderer.m_cameraUniformBuffer;
    // All four pipelines are required up front, since later passes sample what earlier ones write.
    if (!commandBuffer || m_lighting.settings().skyMode != 0 || !atmosphere
        || !p.atmosphereTransmittancePipeline || !p.atmosphereMultiScatteringPipeline
        || !p.atmosphereSkyViewPipeline || !p.atmosphereAerialPerspectivePipeline || !lightBuffer
        || !cameraBuffer)
        return;
    ensureAtmosphereResources();
    // A failed creation leaves a null table; nothing is encoded then, and the next update tries to
    // make it again.
    if (!luts.transmittance || !luts.multiScattering || !luts.skyView || !luts.aerialPerspective)
        return;

    const auto* light = static_cast<const float*>(lightBuffer->contents());
    const AtmosphereSun sun = ReadAtmosphereSun(light);
    // The fallback sun holds 1.0 in `b[3]`, which would be taken as a radius of one radian, so a
    // missing light block passes -1 to select the default.
    const auto block = PackAtmosphereUniforms(light ? sun.b[3] : -1.0f);
    if (void* contents = atmosphere->contents())
        std::memcpy(contents, block.data(), kAtmosphereUniformBlockBytes);
    const auto* camera = static_cast<const uint8_t*>(cameraBuffer->contents());
    float cameraY = 0.0f;
    if (camera)
        std::memcpy(&cameraY, camera + kCameraYOffset, sizeof(float));
    // Null means an unknown camera and gives 0.001 km; passing the zero in `cameraY` would give
    // 0.0015 instead.
    const float viewerHeight = AtmosphereViewerHeightKm(camera ? &cameraY : nullptr);
    bool recompute = AtmosphereNeedsRecompute(luts, sun, viewerHeight);

    const GPU::Ref<GPU::SamplerState>& sampler = m_renderer.defaults().linearClampSamplerRef();
    // Opens one pass with its output in texture slot 0 and the atmosphere block in buffer slot 0.
    // On null the pass is skipped and its bit in `lastEncodedPasses` stays clear.
    const auto begin = [&](const char* label, const GPU::Ref<GPU::ComputePipelineState>& pipeline,
                           const GPU::Ref<GPU::Texture>& output) -> GPU::ComputeCommandEncoder* {
        GPU::ComputeCommandEncoder* encoder = commandBuffer->computeCommandEncoder();
        if (!encoder)
            return nullptr;
        encoder->setLabel(label);
        encoder->setComputePipelineState(pipeline);
        encoder->setTexture(output, 0);
        encoder->setBuffer(atmosphere, 0, 0);
        return encoder;
    };
    // Inputs keep the same slots in each pass that uses them. Multiple scattering passes false
    // because that table is its own output, already bound in slot 0.
    const auto bindInputs = [&](GPU::ComputeCommandEncoder& encoder, bool withSkyInputs) {
        encoder.setTexture(luts.transmittance, 1);
        encoder.setBuffer(lightBuffer, 0, 1);
        if (withSkyInputs) {
            encoder.setTexture(luts.multiScattering, 2);
            encoder.setBuffer(cameraBuffer, 0, 2);
        }
        if (sampler)
            encoder.setSamplerState(sampler, 0);
    };

    // This pass binds neither light nor camera, so it need not follow them. The flag is set only
    // once the pass is encoded; without an encoder the next update tries again.
    if (!luts.transmittanceValid) {
        if (auto* encoder = begin("Atmosphere Transmittance", p.atmosphereTransmittancePipeline, luts.transmittance)) {
            encoder->dispatchThreadgroups(
                groupsOf(kTransmittanceLutWidth, kTransmittanceLutHeight, 1, 8), GPU::Size {8, 8, 1});
            encoder->endEncoding();
            luts.transmittanceValid = true;
            luts.lastEncodedPasses |= AtmospherePass::Transmittance;
            // New transmittance contents force the dependent tables to follow, even when sun and
            // viewer stood still.
            recompute = true;
        }
    }
    if (recompute) {
        if (auto* encoder
            = begin("Atmosphere Multi Scattering", p.atmosphereMultiScatteringPipeline, luts.multiScattering)) {
            bindInputs(*encoder, false);
            encoder->dispatchThreadgroups(
                groupsOf(kMultiScatteringLutSize, kMultiScatteringLutSize, 1, 8), GPU::Size {8, 8, 1});
            encoder->endEncoding();
            luts.lastEncodedPasses |= AtmospherePass::MultiScattering;
        }
        // Samples the multiple-scattering table encoded just above, so the two passes must keep
        // this order.
        if (auto* encoder = begin("Atmosphere Sky View", p.atmosphereSkyViewPipeline, luts.skyView)) {
            bindInputs(*encoder, true);
            encoder->dispatchThreadgroups(groupsOf(kSkyViewLutWidth, kSkyViewLutHeight, 1, 8), GPU::Size {8, 8, 1});
            encoder->endEncoding();
            luts.lastEncodedPasses |= AtmospherePass::SkyView;
        }
        luts.skyViewValid = true;
        // These become the reference that later updates measure movement against; storing them on
        // every call would hide slow drift.
        luts.lastSunA = sun.a;
        luts.lastSunB = sun.b;
        luts.lastViewerHeightKm = viewerHeight;
    }
    // Not cached: it is encoded on each call that asks for it, whatever `recompute` says, and
    // comes last because it samples transmittance and multiple scattering.
    if (withAerialPerspective) {
        if (auto* encoder = begin(
                "Atmosphere Aerial Perspective", p.atmosphereAerialPerspectivePipeline, luts.aerialPerspective)) {
            bindInputs(*encoder, true);
            constexpr uint32_t n = kAerialPerspectiveLutSize;
            // 32 texels in groups of 4 make 8 groups per axis, 512 in all.
            encoder->dispatchThreadgroups(groupsOf(n, n, n, 4), GPU::Size {4, 4, 4});
            encoder->endEncoding();
            luts.lastEncodedPasses |= AtmospherePass::AerialPerspective;
        }
    }
}

const GPU::Ref<GPU::Texture>& EnvironmentStage::aerialPerspectiveForFog() const
{
    const AtmosphereLUTs& luts = m_lighting.atmosphereLUTs();
    // An existing table may still hold the view of an earlier update; the bit tells that the
    // latest one encoded it.
    if (luts.aerialPerspective && (luts.lastEncodedPasses & AtmospherePass::AerialPerspective))
        return luts.aerialPerspective;
    return m_renderer.defaults().clearAirTable();
}

} // namespace Solvarin
