/*
 * Holds the environment state that frames are lit with and keeps its values in range. Settings
 * arrive through apply(), while the sky source changes through load() and reset(), so applying
 * settings does not switch the recorded source. The GPU buffer and texture have their own lifetime
 * and can be released while the settings stay.
 */
#include "Rendering/EnvironmentLighting.h"

#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/Device.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace Solvarin {
namespace {

constexpr size_t kAtmosphereUniformBytes = 96;

float atLeastZero(float v)
{
    // NaN fails the comparison and becomes 0 too.
    return v > 0.0f ? v : 0.0f;
}

bool isReadableFile(const std::string& path)
{
    if (path.empty())
        return false;
    std::error_code ec;
    // The error_code overload reports a failed lookup as false instead of throwing.
    return std::filesystem::is_regular_file(path, ec);
}

} // namespace

void EnvironmentLighting::apply(
    const SceneEnvironmentSettings& settings, bool skyboxInUse, int32_t shadowDebugMode)
{
    // Copied whole first, so fields not adjusted below, such as exposure and tint, pass through
    // unchanged.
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
    // fmod keeps the sign of its input: 25 becomes 1, while -1.5 stays -1.5 and needs the 24 added
    // to give 22.5.
    float hours = std::fmod(settings.timeOfDayHours, 24.0f);
    if (hours < 0.0f)
        hours += 24.0f;
    // -tiny + 24 rounds to 24 in float: keep the result inside [0, 24).
    s.timeOfDayHours = hours >= 24.0f ? 0.0f : hours;
    // Written so that NaN fails the comparison and also gives 1.
    s.dayLengthSeconds = settings.dayLengthSeconds >= 1.0f ? settings.dayLengthSeconds : 1.0f;
    m_skyboxInUse = skyboxInUse;
    m_shadowDebugMode = std::clamp(shadowDebugMode, 0, 13);
}

bool EnvironmentLighting::load(const std::string& source, const std::string& cookedPath)
{
    // Counted before the check, so failed attempts are included.
    ++m_loads;
    // On failure the previous source and cooked path stay in place. One readable file is enough,
    // and then both paths are stored.
    if (!isReadableFile(cookedPath) && !isReadableFile(source))
        return false;
    m_source = source;
    m_cookedPath = cookedPath;
    return true;
}

void EnvironmentLighting::reset(const std::shared_ptr<Texture2D>& defaultSky)
{
    ++m_resets;
    m_settings = SceneEnvironmentSettings {};
    m_skyboxInUse = false;
    m_shadowDebugMode = 0;
    m_source = kBuiltinSky;
    m_cookedPath.clear();
    // With no default sky, the current texture is kept.
    if (defaultSky)
        m_texture = defaultSky;
}

void EnvironmentLighting::createAtmosphereBuffer(GPU::Device& device)
{
    m_atmosphereBuffer = device.newBuffer(kAtmosphereUniformBytes, GPU::ResourceOptions::StorageModeShared);
}

void EnvironmentLighting::releaseGpuObjects()
{
    m_atmosphereBuffer.reset();
    m_texture.reset();
}

} // namespace Solvarin
