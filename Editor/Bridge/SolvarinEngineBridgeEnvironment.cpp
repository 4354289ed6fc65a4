// Environment lighting through the bridge: the renderer's live state, copied into the active scene.
#include "Bridge/SolvarinEngineBridge.h"

#include "Bridge/BridgeValues.h"
#include "Host/AppleEngineHost.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Renderer.h"
#include "Runtime/Engine.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"

#include <nlohmann/json.hpp>

namespace Solvarin {

namespace {

// The environment block inside the active scene's own settings, or null while no scene is active.
// The pointer aims into the scene, so callers look it up at the moment they write and do not keep
// it.
SceneEnvironmentSettings* sceneEnvironment()
{
    Scene* scene = SceneManager::getInstance().getActiveScene();
    return scene ? &scene->getSettings().environment : nullptr;
}

} // namespace

// Reads the lighting the renderer is using now, not the copy stored in the scene. Without an
// engine or a renderer the result is an empty object, so a caller has to allow for every key being
// absent.
nlohmann::json SolvarinEngineBridge::getEnvironmentSettings()
{
    return performSyncObject([this]() -> nlohmann::json {
        const Renderer* renderer = m_engine ? m_engine->getRenderer() : nullptr;
        if (!renderer)
            return nlohmann::json::object();
        const EnvironmentLighting& lighting = renderer->environment().lighting();
        const SceneEnvironmentSettings& e = lighting.settings();
        const std::string& source = lighting.getSource();
        // True only for a source that is neither empty nor the built-in sky's name; both the
        // reported mode and the reported path follow from it.
        const bool map = !source.empty() && source != EnvironmentLighting::kBuiltinSky;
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
        // Switches leave as the numbers 1 and 0, not as JSON booleans.
        out["skyboxVisible"] = e.skyboxVisible ? 1 : 0;
        out["dayNightCycle"] = e.dayNightCycle ? 1 : 0;
        out["dayNightAnimate"] = e.dayNightAnimate ? 1 : 0;
        out["timeOfDayHours"] = e.timeOfDayHours;
        out["dayLengthSeconds"] = e.dayLengthSeconds;
        out["sunAzimuthDegrees"] = e.sunAzimuthDegrees;
        // The condition groups as (map or stored mode 1), then picks 1 or 0. A loaded map
        // therefore reports 1 even when the stored mode is 0, and a stored mode of 1 reports 1
        // even when the path below names the built-in sky.
        out["skyMode"] = map || e.skyMode == 1 ? 1 : 0;
        // An empty source is reported under the built-in sky's name, so the path is not blank for
        // a renderer that has loaded nothing.
        out["path"] = map ? source : std::string(EnvironmentLighting::kBuiltinSky);
        return out;
    });
}

// Runs synchronously because the caller needs the outcome. An empty path or an absent renderer
// returns false before any step is recorded.
bool SolvarinEngineBridge::loadEnvironmentMap(const std::string& path)
{
    return performSyncBool([&] {
        Renderer* renderer = m_engine ? m_engine->getRenderer() : nullptr;
        if (!renderer || path.empty())
            return false;
        return recordSceneStep("Set Sky", [&] {
            const bool loaded = renderer->environment().loadEnvironmentMap(path, "");
            // The step's document is what the renderer shows, so the sky it turns on is the renderer's too.
            if (loaded)
                renderer->environment().lighting().setSkyboxVisible(true);
            // The scene is written only after a successful load, so a file that fails to load
            // leaves the stored path, mode and visibility as they were. With no active scene the
            // renderer still shows the new map and the result is still the load's.
            if (SceneEnvironmentSettings* settings = loaded ? sceneEnvironment() : nullptr) {
                settings->skyboxPath = path;
                settings->skyMode = 1;
                settings->skyboxVisible = true;
            }
            return loaded;
        });
    });
}

// Queued without a result. The renderer is reset first, then the scene's stored path is set to the
// built-in sky, both inside one recorded step.
void SolvarinEngineBridge::resetEnvironment()
{
    performAsync([this] {
        Renderer* renderer = m_engine ? m_engine->getRenderer() : nullptr;
        if (!renderer)
            return;
        recordSceneStep("Reset Environment", [&] {
            renderer->environment().reset();
            if (SceneEnvironmentSettings* settings = sceneEnvironment())
                settings->skyboxPath = EnvironmentLighting::kBuiltinSky;
            return true;
        });
    });
}

// The shared route of the environment setters below: one callable changes the renderer's lighting,
// the other writes the same value to the scene's settings. Both are moved into the queued block,
// which runs after the caller may have returned, so they must own what they use; the setters
// capture their values by copy for that reason.
void SolvarinEngineBridge::setEnvironmentField(std::function<void(EnvironmentLighting&)> apply,
    std::function<void(SceneEnvironmentSettings&)> store)
{
    performAsync([this, apply = std::move(apply), store = std::move(store)] {
        if (!m_engine)
            return;
        // Dirties without a step: a slider sends one call per value, and a step each would bury the history.
        m_engine->markEditorSceneDirty();
        // Without a renderer neither callable runs, so the scene does not take a value that the
        // lighting never received.
        Renderer* renderer = m_engine->getRenderer();
        if (!renderer)
            return;
        apply(renderer->environment().lighting());
        // The lighting has already changed by now; a missing scene only skips the stored copy.
        if (SceneEnvironmentSettings* settings = sceneEnvironment())
            store(*settings);
    });
}

// Generates one setter per float: the method's name, the lighting call and the settings field. The
// field gets the argument as it was passed, not a value read back from the lighting. The three
// names are separate because they can differ, as with setBlur and blurLevel.
#define SOLVARIN_ENVIRONMENT_FLOAT_SETTER(Operation, LightingCall, Field)                                    \
    void SolvarinEngineBridge::Operation(float value)                                                        \
    {                                                                                                        \
        setEnvironmentField([value](EnvironmentLighting& lighting) { lighting.LightingCall(value); },        \
            [value](SceneEnvironmentSettings& settings) { settings.Field = value; });                        \
    }

SOLVARIN_ENVIRONMENT_FLOAT_SETTER(setEnvironmentExposure, setExposure, exposureEV)
SOLVARIN_ENVIRONMENT_FLOAT_SETTER(setEnvironmentIBLIntensity, setIblIntensity, iblIntensity)
SOLVARIN_ENVIRONMENT_FLOAT_SETTER(setEnvironmentSkyIntensity, setSkyIntensity, skyIntensity)
SOLVARIN_ENVIRONMENT_FLOAT_SETTER(setEnvironmentAmbientIntensity, setAmbientIntensity, ambientIntensity)
SOLVARIN_ENVIRONMENT_FLOAT_SETTER(
    setEnvironmentIndirectDiffuseIntensity, setIndirectDiffuseIntensity, indirectDiffuseIntensity)
SOLVARIN_ENVIRONMENT_FLOAT_SETTER(setEnvironmentSkyBounceIntensity, setSkyBounceIntensity, skyBounceIntensity)
SOLVARIN_ENVIRONMENT_FLOAT_SETTER(
    setEnvironmentGroundBounceIntensity, setGroundBounceIntensity, groundBounceIntensity)
SOLVARIN_ENVIRONMENT_FLOAT_SETTER(setEnvironmentSunBounceIntensity, setSunBounceIntensity, sunBounceIntensity)
SOLVARIN_ENVIRONMENT_FLOAT_SETTER(setEnvironmentSaturation, setSaturation, saturation)
SOLVARIN_ENVIRONMENT_FLOAT_SETTER(setEnvironmentContrast, setContrast, contrast)
SOLVARIN_ENVIRONMENT_FLOAT_SETTER(setEnvironmentBlur, setBlur, blurLevel)

#undef SOLVARIN_ENVIRONMENT_FLOAT_SETTER

void SolvarinEngineBridge::setEnvironmentAmbientColorWithR(float r, float g, float b)
{
    // Built before queueing, so both callables hold their own copy of the same vector.
    const Math::Vector3 value {r, g, b};
    setEnvironmentField([value](EnvironmentLighting& lighting) { lighting.setAmbientColor(value); },
        [value](SceneEnvironmentSettings& settings) { settings.ambientColor = value; });
}

void SolvarinEngineBridge::setEnvironmentRotationWithX(float x, float y, float z)
{
    const Math::Vector3 value {x, y, z};
    setEnvironmentField([value](EnvironmentLighting& lighting) { lighting.setRotation(value); },
        [value](SceneEnvironmentSettings& settings) { settings.rotation = value; });
}

void SolvarinEngineBridge::setEnvironmentTintWithR(float r, float g, float b)
{
    const Math::Vector3 value {r, g, b};
    setEnvironmentField([value](EnvironmentLighting& lighting) { lighting.setTint(value); },
        [value](SceneEnvironmentSettings& settings) { settings.tint = value; });
}

void SolvarinEngineBridge::setEnvironmentSkyboxVisible(bool visible)
{
    setEnvironmentField([visible](EnvironmentLighting& lighting) { lighting.setSkyboxVisible(visible); },
        [visible](SceneEnvironmentSettings& settings) { settings.skyboxVisible = visible; });
}

} // namespace Solvarin

namespace Solvarin {

// Goes straight to the shared host, without the renderer lookup the methods above make.
nlohmann::json SolvarinEngineBridge::getRenderStats() { return AppleEngineHost::shared().getRenderStats(); }

} // namespace Solvarin
