#include "Rendering/Environment/EnvironmentLighting.h"

#include "Core/Log.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/DepthStencilState.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Environment/IBLGenerator.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {
namespace {

constexpr size_t kAtmosphereUniformBytes = 96;

float atLeastZero(float v)
{
    // NaN fails the comparison and becomes 0 too.
    return v > 0.0f ? v : 0.0f;
}

} // namespace

EnvironmentLighting::EnvironmentLighting() = default;
EnvironmentLighting::~EnvironmentLighting() = default;

void EnvironmentLighting::apply(
    const SceneEnvironmentSettings& settings, bool skyboxInUse, int32_t shadowDebugMode)
{
    m_settings = settings;
    SceneEnvironmentSettings& s = m_settings;
    s.iblIntensity = atLeastZero(s.iblIntensity);
    s.skyIntensity = atLeastZero(s.skyIntensity);
    s.ambientIntensity = atLeastZero(s.ambientIntensity);
    s.indirectDiffuseIntensity = atLeastZero(s.indirectDiffuseIntensity);
    s.skyBounceIntensity = atLeastZero(s.skyBounceIntensity);
    s.groundBounceIntensity = atLeastZero(s.groundBounceIntensity);
    s.sunBounceIntensity = atLeastZero(s.sunBounceIntensity);
    s.blurLevel = atLeastZero(s.blurLevel);
    s.ambientColor
        = {atLeastZero(s.ambientColor.x), atLeastZero(s.ambientColor.y), atLeastZero(s.ambientColor.z)};
    float hours = std::fmod(settings.timeOfDayHours, 24.0f);
    if (hours < 0.0f)
        hours += 24.0f;
    // -tiny + 24 rounds to 24 in float: keep the result inside [0, 24).
    s.timeOfDayHours = hours >= 24.0f ? 0.0f : hours;
    s.dayLengthSeconds = settings.dayLengthSeconds >= 1.0f ? settings.dayLengthSeconds : 1.0f;
    s.skyMode = skyboxInUse ? 1 : 0;
    m_shadowDebugMode = std::clamp(shadowDebugMode, 0, 13);
}

void EnvironmentLighting::beginLoad(const std::string& source, const std::string& cookedPath)
{
    ++m_loads;
    m_source = source;
    m_cookedPath = cookedPath;
    m_settings.skyMode = (source.empty() || source == kBuiltinSky) ? 0 : 1;
    releaseIBL();
}

void EnvironmentLighting::reset(const std::shared_ptr<Texture2D>& defaultSky, const std::shared_ptr<Texture2D>& white)
{
    ++m_resets;
    releaseIBL();
    m_texture = defaultSky ? defaultSky : white;
    m_settings = SceneEnvironmentSettings {};
    m_shadowDebugMode = 0;
    m_source = kBuiltinSky;
    m_cookedPath.clear();
}

void EnvironmentLighting::initializeIBL(
    GPU::Device* device, GPU::CommandQueue* queue, const std::shared_ptr<GPU::Library>& library)
{
    auto generator = std::make_unique<IBLGenerator>();
    if (!generator->initialize(device, queue, library)) {
        Log::write(LogLevel::Error, "Warning: IBL Generator failed to initialize - using fallback IBL");
        generator.reset();
        m_iblBRDFLUT.reset();
        m_iblGenerator.reset();
        return;
    }
    m_iblBRDFLUT = generator->getBRDFLUT();
    m_iblGenerator = std::move(generator);
}

void EnvironmentLighting::adoptIBL(IBLMaps maps)
{
    m_iblCubemap = std::move(maps.environmentCube);
    m_iblPrefiltered = std::move(maps.prefilteredCube);
    m_iblIrradiance = std::move(maps.irradianceCube);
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

void EnvironmentLighting::releaseGpuObjects()
{
    if (m_iblGenerator)
        m_iblGenerator->shutdown();
    m_iblGenerator.reset();
    releaseIBL();
    m_iblBRDFLUT.reset();
    m_pipelines = EnvironmentPipelines {};
    m_atmosphereBuffer.reset();
    m_atmosphereLUTs = AtmosphereLUTs {};
    m_texture.reset();
}

} // namespace Solvarin
