// The sun of the day-night cycle, which the frame aims the scene's main light at, and the same aim for bakes.
#include "Scene/DayNightSun.h"

#include "Core/Math/MathConstants.h"
#include "Core/Math/Quaternion.h"
#include "Rendering/Environment/SceneEnvironmentSettings.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace Solvarin {

using Math::Vector3;

namespace {

// The scene is compared because the remembered main light is one global for all scenes and may
// belong to another one.
bool isUsableMainLight(const Light* light, const Scene* scene)
{
    if (!light || !light->isEnabled() || light->type != Light::Type::Directional)
        return false;
    const Entity* entity = light->getEntity();
    return entity && entity->getScene() == scene && entity->isActiveInHierarchy();
}

} // namespace

Light* SelectMainLight(Scene* scene)
{
    if (!scene)
        return nullptr;
    // A light that still qualifies is kept, so adding a light to an earlier entity does not switch
    // the main light.
    if (isUsableMainLight(Light::s_MainLight, scene))
        return Light::s_MainLight;
    Light* found = nullptr;
    for (const std::unique_ptr<Entity>& entity : scene->getEntities()) {
        Light* light = entity ? entity->getComponent<Light>() : nullptr;
        if (isUsableMainLight(light, scene)) {
            found = light;
            break;
        }
    }
    // Null is stored as well, so a light that no longer qualifies does not stay the main light.
    Light::s_MainLight = found;
    return found;
}

Vector3 DayNightSunDirection(const SceneEnvironmentSettings& environment, float playTime)
{
    float hour = environment.timeOfDayHours;
    // With a day of 600 s, a play time of 300 s adds 12 hours. Lengths below one second count as
    // one, which also avoids dividing by zero.
    if (environment.dayNightAnimate)
        hour += playTime * 24.0f / std::max(environment.dayLengthSeconds, 1.0f);
    // fmod keeps the sign of its first argument, so -27 gives -3, and adding 24 turns that into
    // 21.
    hour = std::fmod(hour, 24.0f);
    if (hour < 0.0f)
        hour += 24.0f;
    // 6:00 gives angle 0, 12:00 a quarter turn and 18:00 half a turn, so the sun is below the
    // horizon between 18:00 and 6:00.
    const float angle = (hour - 6.0f) / 24.0f * 2.0f * Math::kPi;
    const float azimuth = environment.sunAzimuthDegrees * Math::kPi / 180.0f;
    const Vector3 up(0.0f, 1.0f, 0.0f);
    const Vector3 sun(std::cos(angle) * std::sin(azimuth) + std::sin(angle) * up.x, std::sin(angle) * up.y,
        std::cos(angle) * std::cos(azimuth) + std::sin(angle) * up.z);
    const float length = sun.length();
    // Written as a negated comparison so that a NaN length also ends in the fallback.
    if (!(length > 1e-6f))
        return up;
    return sun / length;
}

void AimLightAtSun(Light& light, const Vector3& sun)
{
    Entity* entity = light.getEntity();
    Transform* transform = entity ? entity->getTransform() : nullptr;
    if (!transform)
        return;
    const Vector3 forward = -sun;
    Vector3 up(0.0f, 1.0f, 0.0f);
    // Within about 11 degrees of the vertical, forward and up are almost parallel and no longer
    // fix the roll, so another up axis is used.
    if (std::abs(forward.dot(up)) > 0.98f)
        up = Vector3(0.0f, 0.0f, -1.0f);
    const Math::Quaternion rotation = Math::Quaternion::LookRotation(forward, up).normalized();
    // The sun moves only when the clock does: re-setting the same rotation would mark the light and its
    // children moved every frame.
    // (Compared within rounding: reading the rotation back renormalizes it.)
    const Math::Quaternion current = transform->getRotation();
    constexpr float kSame = 1e-6f;
    if (std::abs(current.x - rotation.x) <= kSame && std::abs(current.y - rotation.y) <= kSame
        && std::abs(current.z - rotation.z) <= kSame && std::abs(current.w - rotation.w) <= kSame)
        return;
    // Documents keep the rotation the sun replaced: the placement follows the settings on every load.
    Light::SunPlacement& placement = light.sunPlacement;
    // Saved on the first placement, or when something else has turned the light since the last
    // one. Otherwise the current rotation is the sun's own, and saving it would overwrite the
    // rotation to be kept.
    if (!placement.active || !(transform->getLocalRotation() == placement.placed))
        placement.replaced = transform->getLocalRotation();
    transform->setRotation(rotation);
    // Read back instead of copied from the computed rotation: the transform was given a world
    // rotation, while the exact comparison above needs the local one as the transform returns it.
    placement.placed = transform->getLocalRotation();
    placement.active = true;
}

Vector3 FrameLightDirection(const Light& light)
{
    const Entity* entity = light.getEntity();
    const Scene* scene = entity ? entity->getScene() : nullptr;
    if (scene && scene->getSettings().environment.dayNightCycle && isUsableMainLight(&light, scene)) {
        // Looks in the same order as SelectMainLight, so both name the same light, but leaves the
        // global untouched for const callers.
        const Light* main = isUsableMainLight(Light::s_MainLight, scene) ? Light::s_MainLight : nullptr;
        for (const std::unique_ptr<Entity>& owned : scene->getEntities()) {
            if (main)
                break;
            const Light* candidate = owned ? owned->getComponent<Light>() : nullptr;
            if (isUsableMainLight(candidate, scene))
                main = candidate;
        }
        if (main == &light)
            return -DayNightSunDirection(scene->getSettings().environment, 0.0f);
    }
    const Transform* transform = entity ? entity->getTransform() : nullptr;
    if (!transform)
        return Vector3(0.0f, -1.0f, 0.0f);
    return (transform->getRotation() * Vector3(0.0f, 0.0f, -1.0f)).normalized();
}

} // namespace Solvarin
