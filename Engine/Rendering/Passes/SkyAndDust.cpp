/*
 * Prepares the environment data of a frame and draws the sky and the ambient dust. The environment
 * uniforms are refreshed first; the sky draw later reads them back on the CPU, together with the
 * camera and light blocks, to pick a pipeline specialised for what the frame needs. Such pipelines
 * are built on first use and kept, and the general one stands in when a build fails. The dust
 * keeps no particle data: its settings are clamped into a small parameter block, and a plain point
 * draw does the rest. Both draws do nothing when something they depend on is missing.
 */
#include "Rendering/Passes/SkyAndDust.h"

#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/FrameLightBuffers.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/Lightmaps/StaticLightingStage.h"
#include "Rendering/Pipelines/BuiltinPipelines.h"
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/Renderer.h"
#include "Rendering/Resources/EnvironmentUniforms.h"
#include "Rendering/ShaderValues.h"
#include "Rendering/Targets/DefaultGPUObjects.h"
#include "Rendering/Textures/Texture2D.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/SceneSettings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace Solvarin {

namespace {

// Slots of the environment block the main pass reads back or overrides.
constexpr size_t kShadowDebugSlot = 84 / 4;
// The slots are byte offsets divided by the size of a float, so byte 92 is element 23 of the
// block.
constexpr size_t kAmbientOcclusionSlot = 92 / 4;

// Clamp that gives `low` for NaN.
float within(float value, float low, float high)
{
    return atMost(atLeast(value, low), high);
}

/// The direction the sky function looks along at view position (u, v), row 0 at the top; false when the
/// shader's own fallbacks would apply.
bool skyDirection(const float* frame, double u, double v, double out[3])
{
    // The matrices start at floats 80 and 96, that is bytes 320 and 384; the second ends at byte
    // 448, the least size `skyboxFrameVariant` accepts for the camera block.
    const float* inverseProjection = frame + 96;
    const float* inverseView = frame + 80;
    // Turns the view position into clip space with y flipped, because row 0 is at the top: (0, 0)
    // becomes (-1, 1) and (0.5, 0.5) becomes (0, 0). The depth of 0.5 merely picks a point on the
    // pixel's ray.
    const double p[4] = {u * 2.0 - 1.0, 1.0 - v * 2.0, 0.5, 1.0};
    double point[4];
    for (int row = 0; row < 4; ++row) {
        point[row] = 0.0;
        // Matrices are stored by column, so the element of a row and column is at column * 4 +
        // row.
        for (int column = 0; column < 4; ++column)
            point[row] += double(inverseProjection[column * 4 + row]) * p[column];
    }
    // Written as a negation so that NaN fails too; it also keeps the division by w below away from
    // zero.
    if (!(std::abs(point[3]) > 1e-6))
        return false;
    double length = 0.0;
    for (int row = 0; row < 3; ++row) {
        out[row] = 0.0;
        // Only the upper 3 x 3 part of the inverse view is used, which leaves out the camera's
        // position and yields a pure direction.
        for (int column = 0; column < 3; ++column)
            out[row] += double(inverseView[column * 4 + row]) * point[column] / point[3];
        length += out[row] * out[row];
    }
    length = std::sqrt(length);
    if (!(length > 1e-6))
        return false;
    for (int row = 0; row < 3; ++row)
        out[row] /= length;
    return true;
}

// Both vectors must have unit length; the result is in radians. Rounding can push the dot product
// slightly past 1, where acos would give NaN, hence the clamp.
double angleBetween(const double a[3], const double b[3])
{
    const double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    return std::acos(std::clamp(d, -1.0, 1.0));
}

/// True when no pixel's direction can come within the sun's disc: the disc lies farther from the view's centre
/// direction than any corner does, with a margin for rounding and jitter. The pixels' points lie on one plane,
/// so their directions fill a convex spherical quad whose farthest point from its centre is a corner.
bool sunDiscOffScreen(const float* frame, const float* sun)
{
    // The light's vector is negated below to point towards the sun. Whenever the geometry cannot
    // be judged, as with a zero vector here, the answer is false, which keeps the disc in the
    // shader and costs only time.
    const double raw[3] = {sun[0], sun[1], sun[2]};
    const double rawLength = std::sqrt(raw[0] * raw[0] + raw[1] * raw[1] + raw[2] * raw[2]);
    if (!(rawLength > 1e-5))
        return false;
    const double toSun[3] = {-raw[0] / rawLength, -raw[1] / rawLength, -raw[2] / rawLength};
    double centre[3];
    if (!skyDirection(frame, 0.5, 0.5, centre))
        return false;
    double reach = 0.0;
    // The largest angle from the centre to a corner bounds the whole view.
    for (const auto& [u, v] : {std::pair {0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}}) {
        double corner[3];
        if (!skyDirection(frame, u, v, corner))
            return false;
        reach = std::max(reach, angleBetween(corner, centre));
    }
    // Past a quarter turn the quad would no longer lie within one hemisphere.
    if (!(reach > 1e-4) || !(reach < 1.55))
        return false;
    // The radius never falls below 0.0047. A NaN radius passes through both maxima and makes the
    // comparison below false, so the disc is kept.
    const double radius = std::max(double(std::max(sun[7], 0.0047f)), 0.0047);
    // With a reach of 0.6 and the smallest radius, the sun must be more than 0.6247 radians from
    // the centre before its disc is dropped.
    return angleBetween(toSun, centre) > reach + radius + 0.02;
}

} // namespace

// Each input is optional, and a null one leaves its bits clear. Zero therefore means that nothing
// is known about the frame and selects the general pipeline.
uint8_t SkyboxVariantBits(const SkyboxVariantInputs& inputs)
{
    using namespace SkyboxVariant;
    uint8_t bits = 0;
    if (inputs.environment) {
        // Row 5 x: sky mode; row 4 w: HDR target. The shader's own comparisons, so a NaN goes its way.
        bits |= inputs.environment[20] < 0.5f ? kProcedural : kEnvironment;
        bits |= inputs.environment[19] < 0.5f ? kToneMapped : kUntoneMapped;
    }
    // Needs both blocks: the matrices give the view's extent, the light block the sun's direction
    // and size.
    if (inputs.frame && inputs.sun && sunDiscOffScreen(inputs.frame, inputs.sun))
        bits |= kNoSunDisc;
    return bits;
}

// The negated comparisons turn away a NaN opacity or intensity as well as values too small to see.
// The count is at least 1 once the test is passed, so the final cast cannot meet a negative
// number.
uint32_t AmbientDustDrawCount(const SceneAmbientDustSettings& s)
{
    if (!s.enabled || s.particleCount < 1 || !(s.opacity > 1e-4f) || !(s.intensity > 1e-4f))
        return 0;
    return static_cast<uint32_t>(std::min<int64_t>(s.particleCount, kMaxAmbientDustParticles));
}

std::array<float, kAmbientDustParamsBytes / 4> PackAmbientDustParams(
    const SceneAmbientDustSettings& s, uint32_t renderWidth, uint32_t renderHeight)
{
    // Computed first because it is also the lower bound of the maximum size: a minimum of 0.3
    // becomes 0.25, and a maximum of 0.1 is then raised to 0.25.
    const float minSize = within(s.minSize, 0.001f, 0.25f);
    // The far fade is bounded twice, against the raw and the clamped near fade. With a near fade
    // of -1 and a far fade of 0, the first step leaves 0, the near fade becomes 0.01, and the last
    // step raises the far fade to 0.11, so the range never collapses.
    const float nearFade = atLeast(s.nearFade, 0.01f);
    // The far fade keeps its distance from the raw near fade, as authored.
    const float farFade = atLeast(s.farFade, s.nearFade + 0.1f);
    // The order is the layout the shader receives, so entries must not be moved. Opacity and
    // intensity get only an upper bound, since `AmbientDustDrawCount` has already rejected values
    // at or below 1e-4. A negative seed becomes 0, and the render size is at least 1 x 1.
    return {
        atLeast(s.volumeSize.x, 0.5f),
        atLeast(s.volumeSize.y, 0.5f),
        atLeast(s.volumeSize.z, 0.5f),
        static_cast<float>(std::max(s.seed, 0)),
        minSize,
        within(s.maxSize, minSize, 0.5f),
        atMost(s.opacity, 1.0f),
        atMost(s.intensity, 8.0f),
        within(s.driftSpeed, 0.0f, 2.0f),
        within(s.turbulence, 0.0f, 2.0f),
        nearFade,
        atLeast(farFade, nearFade + 0.1f),
        atLeast(s.color.x, 0.0f),
        atLeast(s.color.y, 0.0f),
        atLeast(s.color.z, 0.0f),
        within(s.ambientVisibility, 0.0f, 1.0f),
        static_cast<float>(std::max(renderWidth, 1u)),
        static_cast<float>(std::max(renderHeight, 1u)),
        within(s.lightResponse, 0.0f, 8.0f),
        2.5f,
    };
}

// Environment stage ------------------------------------------------------------

bool EnvironmentStage::prepareSceneEnvironment(
    GPU::CommandBuffer* commandBuffer, bool ambientOcclusionProduced, bool withAerialPerspective)
{
    // The refresh comes first so that the flag written below goes into the block of this frame and
    // is not overwritten by it.
    updateEnvironmentUniforms();
    bool shadowDebugView = false;
    // Without a mapped block of full size nothing is patched, and the shadow debug view is
    // reported as off.
    if (GPU::Buffer* buffer = m_renderer.m_environmentUniformBuffer.get();
        buffer && buffer->contents() && buffer->length() >= kEnvironmentUniformBytes) {
        auto* block = static_cast<float*>(buffer->contents());
        block[kAmbientOcclusionSlot] = ambientOcclusionProduced ? 1.0f : 0.0f;
        shadowDebugView = block[kShadowDebugSlot] > 0.0f;
    }
    // Runs whether or not the block could be patched.
    updateAtmosphereLUTs(commandBuffer, withAerialPerspective);
    return shadowDebugView;
}

// Reads the uniform blocks as they stand at the time of the call, so they must already hold this
// frame's values. A buffer that is absent, unmapped or too short is passed on as null, which only
// makes the variant less specialised.
uint8_t EnvironmentStage::skyboxFrameVariant() const
{
    SkyboxVariantInputs inputs;
    const auto readable = [](const GPU::Ref<GPU::Buffer>& buffer, size_t bytes) -> const float* {
        return buffer && buffer->contents() && buffer->length() >= bytes
            ? static_cast<const float*>(buffer->contents())
            : nullptr;
    };
    inputs.environment = readable(m_renderer.m_environmentUniformBuffer, kEnvironmentUniformBytes);
    // These sizes cover the last floats the sun test reads: element 111 of the camera block and
    // element 7 of the light block.
    inputs.frame = readable(m_renderer.m_cameraUniformBuffer, 448);
    inputs.sun = readable(m_renderer.m_lightUniformBuffer, 32);
    return SkyboxVariantBits(inputs);
}

// Builds the variant on first request. The general pipeline must exist, as its descriptor is
// dereferenced; `renderSkybox` checks that before calling.
const GPU::Ref<GPU::RenderPipelineState>& EnvironmentStage::skyboxPipelineFor(uint8_t variant)
{
    EnvironmentPipelines& p = m_lighting.pipelines();
    const auto& device = m_renderer.m_device;
    const auto& library = m_renderer.m_shaderLibrary;
    // Variant 0 has nothing to specialise, and a value from `kCount` upwards would index past the
    // variant arrays.
    if (variant == 0 || variant >= SkyboxVariant::kCount || !device || !library)
        return p.skyboxPipeline;
    GPU::Ref<GPU::RenderPipelineState>& slot = p.skyboxVariants[variant];
    if (!slot && !p.skyboxVariantFailed[variant]) {
        GPU::FunctionConstantValues constants;
        // Each bit becomes the boolean function constant of the same index: variant 5, binary
        // 00101, sets constants 0 and 2 to true and the other three to false.
        for (uint32_t bit = 0; bit < 5; ++bit)
            constants.setConstantValue(((variant >> bit) & 1u) != 0, bit);
        auto vertex = library->newFunction("skybox_vertex");
        auto fragment = library->newFunction("skybox_fragment", constants, nullptr);
        if (vertex && fragment) {
            // Starting from the general pipeline's descriptor keeps the rest of the state the
            // same, so a variant can replace it in the same render pass.
            GPU::RenderPipelineDescriptor desc = p.skyboxPipeline->descriptor();
            desc.vertexFunction = vertex;
            desc.fragmentFunction = fragment;
            std::string error;
            slot = device->newRenderPipelineState(desc, &error);
        }
        // A variant that cannot be built leaves the full function in place; it is not tried again.
        p.skyboxVariantFailed[variant] = !slot;
    }
    return slot ? slot : p.skyboxPipeline;
}

// The camera argument is only tested for null; the view itself comes from the camera uniform
// buffer, which must be up to date by now.
void EnvironmentStage::renderSkybox(GPU::RenderCommandEncoder* encoder, Camera* camera)
{
    const EnvironmentPipelines& p = m_lighting.pipelines();
    if (!encoder || !camera || !p.skyboxPipeline || !m_lighting.settings().skyboxVisible)
        return;
    encoder->setRenderPipelineState(skyboxPipelineFor(skyboxFrameVariant()));
    if (p.skyboxDepthState)
        encoder->setDepthStencilState(p.skyboxDepthState);
    encoder->setCullMode(GPU::CullMode::None);

    const Renderer& r = m_renderer;
    // The vertex function reads the same three blocks for what every fragment shares.
    if (r.m_cameraUniformBuffer) {
        encoder->setVertexBuffer(r.m_cameraUniformBuffer, 0, 1);
        encoder->setFragmentBuffer(r.m_cameraUniformBuffer, 0, 1);
    }
    if (r.m_environmentUniformBuffer) {
        encoder->setVertexBuffer(r.m_environmentUniformBuffer, 0, 0);
        encoder->setFragmentBuffer(r.m_environmentUniformBuffer, 0, 0);
    }
    if (r.m_lightUniformBuffer) {
        encoder->setVertexBuffer(r.m_lightUniformBuffer, 0, 2);
        encoder->setFragmentBuffer(r.m_lightUniformBuffer, 0, 2);
    }

    // Held for the call: a load may replace the environment texture while this frame is encoded.
    const DefaultGPUObjects& defaults = r.defaults();
    // The scene's own texture wins, and the default sky is used when there is none.
    const std::shared_ptr<Texture2D> environment
        = m_lighting.getTexture() ? m_lighting.getTexture() : defaults.defaultSkyTexture();
    if (environment && environment->handle)
        encoder->setFragmentTexture(environment->handle, 0);
    if (m_lighting.getIBLCubemap())
        encoder->setFragmentTexture(m_lighting.getIBLCubemap(), 1);
    const AtmosphereLUTs& luts = m_lighting.atmosphereLUTs();
    if (luts.transmittance)
        encoder->setFragmentTexture(luts.transmittance, 2);
    if (luts.multiScattering)
        encoder->setFragmentTexture(luts.multiScattering, 3);
    if (luts.skyView)
        encoder->setFragmentTexture(luts.skyView, 4);
    if (defaults.materialSamplerRef())
        encoder->setFragmentSamplerState(defaults.materialSamplerRef(), 0);
    // Only uniform blocks are bound to the vertex stage, so the vertex function has to derive the
    // three corners itself.
    encoder->drawPrimitives(GPU::PrimitiveType::Triangle, 0, 3);
}

// Returns the number of points drawn, or 0 when the dust is off or a resource is missing. Every
// such test comes before the debug group is opened, so the push and pop stay paired.
uint32_t EnvironmentStage::renderAmbientDust(GPU::RenderCommandEncoder* encoder,
    const SceneAmbientDustSettings& settings, uint32_t renderWidth, uint32_t renderHeight)
{
    const Renderer& r = m_renderer;
    const uint32_t count = AmbientDustDrawCount(settings);
    const FrameLightBuffers& lights = r.getFrameLightBuffers();
    const auto& lightRecords = lights.current(FrameLightBuffers::Kind::LightRecords);
    const auto& clusterParams = lights.current(FrameLightBuffers::Kind::ClusterParamsMain);
    const auto& pipeline = r.pipelines().builtin().ambientDustPipeline;
    const auto& camera = r.m_cameraUniformBuffer;
    if (!encoder || count == 0 || !pipeline || !camera || !lightRecords || !lights.clusterHeaders
        || !lights.clusterLightIndices || !clusterParams)
        return 0;
    const auto params = PackAmbientDustParams(settings, renderWidth, renderHeight);
    // The loaded grid's records and uniforms; without a volume the zero record and zero uniforms.
    const ProbeVolumeResources& volume = r.staticLighting().probeVolume();
    // The block is later uploaded straight from this struct by that byte count, so a smaller
    // struct would be read past its end.
    static_assert(sizeof(volume.probeVolumeUniforms) == kAmbientCubeBytes, "probe block size");
    const DefaultGPUObjects& defaults = r.defaults();
    const auto& probes
        = volume.probeVolumeBuffer ? volume.probeVolumeBuffer : defaults.probeVolumeFallbackBufferRef();
    if (!probes)
        return 0;

    encoder->pushDebugGroup("Stateless Ambient Dust");
    encoder->setRenderPipelineState(pipeline);
    // The read-only state is preferred so that the points are tested against the scene's depth
    // without writing their own; the writing state is taken only when the other is missing.
    const auto& depth = defaults.depthStateLessEqualReadRef() ? defaults.depthStateLessEqualReadRef()
                                                              : defaults.depthStateLessEqualWriteRef();
    if (depth)
        encoder->setDepthStencilState(depth);
    encoder->setCullMode(GPU::CullMode::None);
    // All bindings go to the vertex stage, so lights, clusters and probes are available per
    // particle and not per pixel.
    encoder->setVertexBuffer(camera, 0, 0);
    encoder->setVertexBytes(params.data(), kAmbientDustParamsBytes, 1);
    encoder->setVertexBuffer(lightRecords, 0, 2);
    encoder->setVertexBuffer(lights.clusterHeaders, 0, 3);
    encoder->setVertexBuffer(lights.clusterLightIndices, 0, 4);
    encoder->setVertexBuffer(clusterParams, 0, 5);
    encoder->setVertexBuffer(probes, 0, 6);
    encoder->setVertexBytes(&volume.probeVolumeUniforms, kAmbientCubeBytes, 7);
    // One point per particle, with no buffer of positions: each particle has to be derived from
    // its vertex index and the parameters.
    encoder->drawPrimitives(GPU::PrimitiveType::Point, 0, count);
    encoder->popDebugGroup();
    return count;
}

} // namespace Solvarin
