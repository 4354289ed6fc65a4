// Environment lighting through the bridge: the renderer's live state, copied into the active scene.
#include "Bridge/SolvarinEngineBridge.h"

#include "Rendering/Renderer.h"
#include "Runtime/Engine.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"

#include <nlohmann/json.hpp>

namespace Solvarin {

namespace {

nlohmann::json vectorArray(const Math::Vector3& v)
{
    return nlohmann::json::array({v.x, v.y, v.z});
}

SceneEnvironmentSettings* sceneEnvironment()
{
    Scene* scene = SceneManager::getInstance().getActiveScene();
    return scene ? &scene->getSettings().environment : nullptr;
}

} // namespace

nlohmann::json SolvarinEngineBridge::getEnvironmentSettings()
{
    return performSyncObject([this]() -> nlohmann::json {
        const Renderer* renderer = m_engine ? m_engine->getRenderer() : nullptr;
        if (!renderer)
            return nlohmann::json::object();
        const SceneEnvironmentSettings& e = renderer->environment();
        const std::string& source = renderer->getEnvironmentSource();
        const bool map = !source.empty() && source != Renderer::kBuiltinSky;
        nlohmann::json out = nlohmann::json::object();
        out["exposure"] = e.exposureEV;
        out["iblIntensity"] = e.iblIntensity;
        out["skyIntensity"] = e.skyIntensity;
        out["ambientIntensity"] = e.ambientIntensity;
        out["indirectDiffuseIntensity"] = e.indirectDiffuseIntensity;
        out["skyBounceIntensity"] = e.skyBounceIntensity;
        out["groundBounceIntensity"] = e.groundBounceIntensity;
        out["sunBounceIntensity"] = e.sunBounceIntensity;
        out["ambientColor"] = vectorArray(e.ambientColor);
        out["rotation"] = vectorArray(e.rotation);
        out["tint"] = vectorArray(e.tint);
        out["saturation"] = e.saturation;
        out["contrast"] = e.contrast;
        out["blur"] = e.blurLevel;
        out["skyboxVisible"] = e.skyboxVisible ? 1 : 0;
        out["dayNightCycle"] = e.dayNightCycle ? 1 : 0;
        out["dayNightAnimate"] = e.dayNightAnimate ? 1 : 0;
        out["timeOfDayHours"] = e.timeOfDayHours;
        out["dayLengthSeconds"] = e.dayLengthSeconds;
        out["sunAzimuthDegrees"] = e.sunAzimuthDegrees;
        out["skyMode"] = map || e.skyMode == 1 ? 1 : 0;
        out["path"] = map ? source : std::string(Renderer::kBuiltinSky);
        return out;
    });
}

bool SolvarinEngineBridge::loadEnvironmentMap(const std::string& path)
{
    return performSyncBool([&] {
        Renderer* renderer = m_engine ? m_engine->getRenderer() : nullptr;
        if (!renderer || path.empty())
            return false;
        const bool loaded = renderer->loadEnvironmentMap(path, "");
        if (SceneEnvironmentSettings* settings = loaded ? sceneEnvironment() : nullptr) {
            settings->skyboxPath = path;
            settings->skyMode = 1;
            settings->skyboxVisible = true;
        }
        return loaded;
    });
}

void SolvarinEngineBridge::resetEnvironment()
{
    performAsync([this] {
        Renderer* renderer = m_engine ? m_engine->getRenderer() : nullptr;
        if (!renderer)
            return;
        renderer->resetEnvironment();
        if (SceneEnvironmentSettings* settings = sceneEnvironment())
            settings->skyboxPath = Renderer::kBuiltinSky;
    });
}

void SolvarinEngineBridge::setEnvironmentField(
    std::function<void(Renderer&)> apply, std::function<void(SceneEnvironmentSettings&)> store)
{
    performAsync([this, apply = std::move(apply), store = std::move(store)] {
        if (!m_engine)
            return;
        m_engine->markEditorSceneDirty();
        Renderer* renderer = m_engine->getRenderer();
        if (!renderer)
            return;
        apply(*renderer);
        if (SceneEnvironmentSettings* settings = sceneEnvironment())
            store(*settings);
    });
}

#define SOLVARIN_ENVIRONMENT_FLOAT_SETTER(Operation, RendererCall, Field)                                      \
    void SolvarinEngineBridge::Operation(float value)                                                          \
    {                                                                                                          \
        setEnvironmentField([value](Renderer& renderer) { renderer.RendererCall(value); },                    \
            [value](SceneEnvironmentSettings& settings) { settings.Field = value; });                           \
    }

SOLVARIN_ENVIRONMENT_FLOAT_SETTER(setEnvironmentExposure, setEnvironmentExposure, exposureEV)
SOLVARIN_ENVIRONMENT_FLOAT_SETTER(setEnvironmentIBLIntensity, setEnvironmentIblIntensity, iblIntensity)
SOLVARIN_ENVIRONMENT_FLOAT_SETTER(setEnvironmentSkyIntensity, setEnvironmentSkyIntensity, skyIntensity)
SOLVARIN_ENVIRONMENT_FLOAT_SETTER(setEnvironmentAmbientIntensity, setEnvironmentAmbientIntensity, ambientIntensity)
SOLVARIN_ENVIRONMENT_FLOAT_SETTER(
    setEnvironmentIndirectDiffuseIntensity, setEnvironmentIndirectDiffuseIntensity, indirectDiffuseIntensity)
SOLVARIN_ENVIRONMENT_FLOAT_SETTER(
    setEnvironmentSkyBounceIntensity, setEnvironmentSkyBounceIntensity, skyBounceIntensity)
SOLVARIN_ENVIRONMENT_FLOAT_SETTER(
    setEnvironmentGroundBounceIntensity, setEnvironmentGroundBounceIntensity, groundBounceIntensity)
SOLVARIN_ENVIRONMENT_FLOAT_SETTER(
    setEnvironmentSunBounceIntensity, setEnvironmentSunBounceIntensity, sunBounceIntensity)
SOLVARIN_ENVIRONMENT_FLOAT_SETTER(setEnvironmentSaturation, setEnvironmentSaturation, saturation)
SOLVARIN_ENVIRONMENT_FLOAT_SETTER(setEnvironmentContrast, setEnvironmentContrast, contrast)
SOLVARIN_ENVIRONMENT_FLOAT_SETTER(setEnvironmentBlur, setEnvironmentBlur, blurLevel)

#undef SOLVARIN_ENVIRONMENT_FLOAT_SETTER

void SolvarinEngineBridge::setEnvironmentAmbientColorWithR(float r, float g, float b)
{
    const Math::Vector3 value {r, g, b};
    setEnvironmentField([value](Renderer& renderer) { renderer.setEnvironmentAmbientColor(value); },
        [value](SceneEnvironmentSettings& settings) { settings.ambientColor = value; });
}

void SolvarinEngineBridge::setEnvironmentRotationWithX(float x, float y, float z)
{
    const Math::Vector3 value {x, y, z};
    setEnvironmentField([value](Renderer& renderer) { renderer.setEnvironmentRotation(value); },
        [value](SceneEnvironmentSettings& settings) { settings.rotation = value; });
}

void SolvarinEngineBridge::setEnvironmentTintWithR(float r, float g, float b)
{
    const Math::Vector3 value {r, g, b};
    setEnvironmentField([value](Renderer& renderer) { renderer.setEnvironmentTint(value); },
        [value](SceneEnvironmentSettings& settings) { settings.tint = value; });
}

void SolvarinEngineBridge::setEnvironmentSkyboxVisible(bool visible)
{
    setEnvironmentField([visible](Renderer& renderer) { renderer.setEnvironmentSkyboxVisible(visible); },
        [visible](SceneEnvironmentSettings& settings) { settings.skyboxVisible = visible; });
}

} // namespace Solvarin
