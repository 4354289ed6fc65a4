/*
 * Keeps the environment state the renderer lights with: scene settings, sky source and texture,
 * the image-based lighting cubes and BRDF table, the sky pipelines and the atmosphere buffer.
 * Setters clamp or wrap the fields that have a rule, and `apply` runs a whole scene through them.
 * A sky change takes two steps: `beginLoad` records the source and drops the cubes, then
 * `adoptIBL` installs new ones, with `hasIBL` false in between. The BRDF table outlives loads and
 * resets and is dropped together with the generator.
 */
#include "Rendering/Environment/EnvironmentLighting.h"

#include "Core/Log.h"
#include "Rendering/Environment/IBLGenerator.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/DepthStencilState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/ShaderValues.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {
namespace {

constexpr size_t kAtmosphereUniformBytes = 96;

} // namespace

float WrapTimeOfDayHours(float hours)
{
    // A time that is not finite starts the day over rather than reaching the sun as NaN.
    if (!std::isfinite(hours))
        return 0.0f;
    // `fmod` keeps the sign of its input: 25.5 gives 1.5, while -1 stays -1 and needs the 24 added
    // below to become 23.
    float t = std::fmod(hours, 24.0f);
    if (t < 0.0f)
        t += 24.0f;
    // -tiny + 24 rounds to 24 in float: keep the result inside [0, 24).
    return t >= 24.0f ? 0.0f : t;
}

EnvironmentLighting::EnvironmentLighting() = default;
EnvironmentLighting::~EnvironmentLighting() = default;

void EnvironmentLighting::apply(
    const SceneEnvironmentSettings& settings, bool skyboxInUse, int32_t shadowDebugMode)
{
    // Each clamped field goes through its setter, so a stored scene and a live edit share one rule.
    m_settings = settings;
    // Fields with no setter call here, such as exposure, tint and rotation, keep the value the
    // copy above gave them.
    setIblIntensity(settings.iblIntensity);
    setSkyIntensity(settings.skyIntensity);
    setAmbientIntensity(settings.ambientIntensity);
    setIndirectDiffuseIntensity(settings.indirectDiffuseIntensity);
    setSkyBounceIntensity(settings.skyBounceIntensity);
    setGroundBounceIntensity(settings.groundBounceIntensity);
    setSunBounceIntensity(settings.sunBounceIntensity);
    setBlur(settings.blurLevel);
    setAmbientColor(settings.ambientColor);
    setTimeOfDay(settings.timeOfDayHours);
    setDayLength(settings.dayLengthSeconds);
    // Overrides the copied sky mode: the caller's flag decides, whatever number the scene stored.
    m_settings.skyMode = skyboxInUse ? 1 : 0;
    m_shadowDebugMode = std::clamp(shadowDebugMode, 0, 13);
}

void EnvironmentLighting::setExposure(float value)
{
    m_settings.exposureEV = value;
}

void EnvironmentLighting::setIblIntensity(float value)
{
    m_settings.iblIntensity = atLeast(value, 0.0f);
}

void EnvironmentLighting::setSkyIntensity(float value)
{
    m_settings.skyIntensity = atLeast(value, 0.0f);
}

void EnvironmentLighting::setAmbientIntensity(float value)
{
    m_settings.ambientIntensity = atLeast(value, 0.0f);
}

void EnvironmentLighting::setIndirectDiffuseIntensity(float value)
{
    m_settings.indirectDiffuseIntensity = atLeast(value, 0.0f);
}

void EnvironmentLighting::setSkyBounceIntensity(float value)
{
    m_settings.skyBounceIntensity = atLeast(value, 0.0f);
}

void EnvironmentLighting::setGroundBounceIntensity(float value)
{
    m_settings.groundBounceIntensity = atLeast(value, 0.0f);
}

void EnvironmentLighting::setSunBounceIntensity(float value)
{
    m_settings.sunBounceIntensity = atLeast(value, 0.0f);
}

void EnvironmentLighting::setAmbientColor(const Math::Vector3& value)
{
    // Each channel is bounded on its own, so (-0.2, 0.5, 1) becomes (0, 0.5, 1).
    m_settings.ambientColor = {atLeast(value.x, 0.0f), atLeast(value.y, 0.0f), atLeast(value.z, 0.0f)};
}

void EnvironmentLighting::setTint(const Math::Vector3& value)
{
    m_settings.tint = value;
}

void EnvironmentLighting::setSaturation(float value)
{
    m_settings.saturation = value;
}

void EnvironmentLighting::setContrast(float value)
{
    m_settings.contrast = value;
}

void EnvironmentLighting::setBlur(float value)
{
    m_settings.blurLevel = atLeast(value, 0.0f);
}

void EnvironmentLighting::setRotation(const Math::Vector3& degrees)
{
    m_settings.rotation = degrees;
}

void EnvironmentLighting::setSkyboxVisible(bool visible)
{
    m_settings.skyboxVisible = visible;
}

void EnvironmentLighting::setSkyMode(int32_t mode)
{
    // Folds other numbers to 0, so a mode of 2 counts as no skybox.
    m_settings.skyMode = mode == 1 ? 1 : 0;
}

void EnvironmentLighting::setAutoSunColor(bool on)
{
    m_settings.autoSunColor = on;
}

void EnvironmentLighting::setDayNightCycle(bool on)
{
    m_settings.dayNightCycle = on;
}

void EnvironmentLighting::setDayNightAnimate(bool on)
{
    m_settings.dayNightAnimate = on;
}

void EnvironmentLighting::setTimeOfDay(float hours)
{
    m_settings.timeOfDayHours = WrapTimeOfDayHours(hours);
}

void EnvironmentLighting::setDayLength(float seconds)
{
    m_settings.dayLengthSeconds = atLeast(seconds, 1.0f);
}

void EnvironmentLighting::setSunAzimuth(float degrees)
{
    m_settings.sunAzimuthDegrees = degrees;
}

void EnvironmentLighting::beginLoad(const std::string& source, const std::string& cookedPath)
{
    ++m_loads;
    m_source = source;
    m_cookedPath = cookedPath;
    m_settings.skyMode = (source.empty() || source == kBuiltinSky) ? 0 : 1;
    // The old cubes go at once, so frames drawn before `adoptIBL` are not lit by the previous sky.
    // The environment texture stays until `setTexture` replaces it.
    releaseIBL();
}

void EnvironmentLighting::reset(const std::shared_ptr<Texture2D>& defaultSky, const std::shared_ptr<Texture2D>& white)
{
    ++m_resets;
    releaseIBL();
    m_texture = defaultSky ? defaultSky : white;
    m_settings = SceneEnvironmentSettings {};
    m_shadowDebugMode = 0;
    // Set directly instead of through `beginLoad`, so a reset does not raise the load count.
    m_source = kBuiltinSky;
    m_cookedPath.clear();
}

void EnvironmentLighting::initializeIBL(
    GPU::Device* device, GPU::CommandQueue* queue, const std::shared_ptr<GPU::Library>& library)
{
    // Held locally until it has initialised, so the member never points to a generator that
    // failed.
    auto generator = std::make_unique<IBLGenerator>();
    if (!generator->initialize(device, queue, library)) {
        Log::write(LogLevel::Error, "Warning: IBL Generator failed to initialize - using fallback IBL");
        generator.reset();
        m_iblBRDFLUT.reset();
        // A generator from an earlier successful call is dropped too, along with its table.
        m_iblGenerator.reset();
        return;
    }
    // Fetched before the move below, which leaves the local pointer null.
    m_iblBRDFLUT = generator->getBRDFLUT();
    m_iblGenerator = std::move(generator);
}

void EnvironmentLighting::adoptIBL(IBLMaps maps)
{
    m_iblCubemap = std::move(maps.environmentCube);
    m_iblPrefiltered = std::move(maps.prefilteredCube);
    m_iblIrradiance = std::move(maps.irradianceCube);
    // A partial set is stored but does not count as ready, so test `hasIBL` and not a single cube.
    m_hasIBL = m_iblCubemap && m_iblPrefiltered && m_iblIrradiance;
}

void EnvironmentLighting::releaseIBL()
{
    m_iblCubemap.reset();
    m_iblPrefiltered.reset();
    m_iblIrradiance.reset();
    m_hasIBL = false;
}

void EnvironmentLighting::createAtmosphereBuffer(GPU::Device& device)
{
    m_atmosphereBuffer = device.newBuffer(kAtmosphereUniformBytes, GPU::ResourceOptions::StorageModeShared);
}

void EnvironmentLighting::shutdownIBL()
{
    if (m_iblGenerator)
        m_iblGenerator->shutdown();
    m_iblGenerator.reset();
    releaseIBL();
    // `releaseIBL` leaves this table alone because loads and resets call it too, so shutdown drops
    // it here.
    m_iblBRDFLUT.reset();
}

void EnvironmentLighting::releaseSkyPipelines()
{
    // Set aside so the whole struct can be replaced. That clears the variants and their failure
    // flags along with the pipelines they were made from.
    std::shared_ptr<GPU::DepthStencilState> depth = std::move(m_pipelines.skyboxDepthState);
    m_pipelines = EnvironmentPipelines {};
    m_pipelines.skyboxDepthState = std::move(depth);
    // The valid flags go with the textures; if they survived, newly made tables would pass as
    // already computed.
    m_atmosphereLUTs = AtmosphereLUTs {};
}

} // namespace Solvarin
