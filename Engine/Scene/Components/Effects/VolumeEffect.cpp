/*
 * Plays a sequence of volume frames over time and drives a linked light from the emission of the
 * frames on show. `getAsset` loads the volume when its path changes, `advance` moves the clock,
 * and `sample` turns the clock into frame numbers and a blend. `play`, `stop` and `seek` set the
 * same state of time, `playing` and `finished`, and mark it as set so that `OnStart` leaves it
 * alone. After a restart, seek or reload, the clock waits until the current frame is available.
 */
#include "Scene/Components/Effects/VolumeEffect.h"

#include "Scene/Entity.h"
#include "Assets/AssetDatabase.h"
#include "Assets/Volumes/VolumeAsset.h"
#include "Core/Log.h"
#include "Core/Math/Finite.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector4.h"
#include "Scene/Transform.h"
#include "Core/UUID.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Scene.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

// Called here from `OnStart`, so values written later are used as they stand.
void VolumeEffect::sanitize()
{
    playbackRate = Math::clampFiniteOr(playbackRate, 1.0f, 0.01f, 8.0f);
    densityScale = Math::clampFiniteOr(densityScale, 15.0f, 0.0f, 10000.0f);
    emissionStrength = Math::clampFiniteOr(emissionStrength, 14.0f, 0.0f, 10000.0f);
    flameAbsorption = Math::clampFiniteOr(flameAbsorption, 1.5f, 0.0f, 100.0f);
    for (float* c : {&smokeColor.x, &smokeColor.y, &smokeColor.z})
        *c = Math::clampFiniteOr(*c, 0.42f, 0.0f, 1.0f);
    for (float* c : {&emissionTint.x, &emissionTint.y, &emissionTint.z})
        *c = Math::clampFiniteOr(*c, 1.0f, 0.0f, 20.0f);
    temperatureScale = Math::clampFiniteOr(temperatureScale, 2200.0f, 0.0f, 10000.0f);
    temperatureOffset = Math::clampFiniteOr(temperatureOffset, 800.0f, 0.0f, 12000.0f);
    anisotropy = Math::clampFiniteOr(anisotropy, 0.2f, -0.85f, 0.85f);
    heatDistortion = Math::clampFiniteOr(heatDistortion, 0.004f, 0.0f, 0.04f);
    maxDistance = Math::clampFiniteOr(maxDistance, 70.0f, 1.0f, 10000.0f);
    lightIntensity = Math::clampFiniteOr(lightIntensity, 80.0f, 0.0f, 100000.0f);
    raySteps = std::clamp(raySteps, 16u, 256u);
    // There is no lower bound: 0 shadow steps is an accepted value.
    shadowSteps = std::min(shadowSteps, 12u);
    time = Math::clampFiniteOr(time, 0.0f, 0.0f, 100000000.0f);
}

VolumeEffect::~VolumeEffect() = default;

std::shared_ptr<VolumeAsset> VolumeEffect::getAsset()
{
    if (m_cachedAssetPath != asset) {
        // Stored before loading, so a failed load is remembered too and is not tried again on each
        // call; `reload` clears the path to force another attempt.
        m_cachedAssetPath = asset;
        m_asset.reset();
        m_assetError.clear();
        if (!asset.empty()) {
            const std::string resolved = AssetDatabase::getInstance().resolveConfinedPath(asset);
            std::string error;
            if (resolved.empty()) {
                const std::string entity = getEntity() ? getEntity()->getName() : std::string();
                m_assetError = "the volume asset " + asset + " leads outside the project; not read";
                Log::error("VolumeEffect", "entity \"" + entity + "\": " + m_assetError);
            } else if (!(m_asset = VolumeAsset::load(resolved, error))) {
                m_assetError = error;
            }
        }
    }
    return m_asset;
}

float VolumeEffect::duration(const VolumeAsset& volume)
{
    const float fps = volume.fps();
    // 48 frames at 24 fps last 2 seconds. A rate of 0 gives length 0, which makes `advance` finish
    // at its first step, even when looping.
    return fps > 0.0f ? static_cast<float>(volume.frames().size()) / fps : 0.0f;
}

VolumeFrameSample VolumeEffect::sample(const VolumeAsset& volume) const
{
    VolumeFrameSample s;
    const uint32_t count = static_cast<uint32_t>(volume.frames().size());
    if (count == 0)
        return s;
    float x = volume.fps() * std::max(time, 0.0f);
    if (!std::isfinite(x))
        x = 0.0f;
    // With 10 frames at 4 fps and time 2.4, the position is 9.6. Looping yields frames 9, 0 and 1
    // with blend 0.6; otherwise the position stops at 9, and all three are frame 9 with blend 0.
    if (looping) {
        x = std::fmod(x, static_cast<float>(count));
        s.current = std::min(static_cast<uint32_t>(x), count - 1);
        s.next = (s.current + 1) % count;
        s.after = s.next + 1 == count ? 0 : s.next + 1;
    } else {
        x = std::min(x, static_cast<float>(count - 1));
        s.current = static_cast<uint32_t>(x);
        s.next = std::min(s.current + 1, count - 1);
        s.after = std::min(s.next + 1, count - 1);
    }
    s.blend = x - static_cast<float>(s.current);
    return s;
}

void VolumeEffect::requestSample(VolumeAsset& volume)
{
    const VolumeFrameSample s = sample(volume);
    // Asks for the two frames being blended and the one following them.
    volume.requestFrames({s.current, s.next, s.after});
}

void VolumeEffect::OnStart()
{
    sanitize();
    // A `play`, `stop`, `seek` or restored state from before the start wins over `playOnStart`.
    if (!m_playbackSet) {
        playing = playOnStart;
        time = 0.0f;
        // An effect that does not start by itself counts as finished, so `play(false)` leaves it
        // still; it takes a restart or a seek first.
        finished = !playOnStart;
    }
    if (const auto volume = getAsset(); volume && !finished)
        requestSample(*volume);
}

void VolumeEffect::OnEditorUpdate(float dt)
{
    if (previewInEditor)
        advance(dt);
}

void VolumeEffect::reload()
{
    m_cachedAssetPath.clear();
    m_asset.reset();
    m_awaitingFrame = true;
    // An empty `asset` equals the cleared path, so `getAsset` would keep the old error: clear it here.
    m_assetError.clear();
    getAsset();
}

void VolumeEffect::play(bool restart)
{
    if (restart) {
        time = 0.0f;
        finished = false;
        m_awaitingFrame = true;
        playing = true;
    } else {
        // Resumes a paused effect but does not revive a finished one.
        playing = !finished;
    }
    m_playbackSet = true;
    if (const auto volume = getAsset(); volume && !finished)
        requestSample(*volume);
}

void VolumeEffect::stop()
{
    playing = false;
    finished = true;
    time = 0.0f;
    m_playbackSet = true;
    // Runs after `finished` is set, which is what turns the light down to 0.
    updateLight();
}

void VolumeEffect::seek(float seconds)
{
    // NaN, infinite and negative times become 0. `playing` is left as it was, so seeking a paused
    // effect does not start it.
    time = std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f;
    finished = false;
    m_playbackSet = true;
    m_awaitingFrame = true;
    updateLight();
}

void VolumeEffect::restorePlayback(float seconds, bool playingValue, bool finishedValue)
{
    seek(seconds);
    // `seek` clears `finished`, so both flags have to be written after it.
    playing = playingValue;
    finished = finishedValue;
    m_playbackSet = true;
}

namespace {

Light* volumeEffectLinkedLight(const VolumeEffect& effect)
{
    Entity* entity = effect.getEntity();
    if (effect.linkedLight.empty() || !entity || !entity->getScene())
        return nullptr;
    UUID id {0};
    if (!UUID::TryParse(effect.linkedLight, id))
        return nullptr;
    Entity* target = entity->getScene()->findEntity(id);
    return target ? target->getComponent<Light>() : nullptr;
}

// The effect holds the light: a scene saved meanwhile keeps the intensity the light was authored with.
void volumeEffectDriveLight(Light& light, float intensity)
{
    // A negative held value means that nothing is held yet. Only the first call stores the
    // authored intensity: a light authored at 5 and driven to 80, then 60, still holds 5.
    if (light.heldIntensity < 0.0f)
        light.heldIntensity = light.intensity;
    light.intensity = intensity;
}

} // namespace

void VolumeEffect::updateLight()
{
    Light* light = volumeEffectLinkedLight(*this);
    if (!light)
        return;
    float intensity = 0.0f;
    const auto volume = getAsset();
    if (volume && !finished && !volume->frames().empty()) {
        const VolumeFrameSample s = sample(*volume);
        const auto& frames = volume->frames();
        const size_t last = frames.size() - 1;
        const float e1 = frames[std::min<size_t>(s.current, last)].emission;
        const float e2 = frames[std::min<size_t>(s.next, last)].emission;
        // Emissions 0.2 and 0.6 at blend 0.5 give 0.4, which at a light intensity of 80 makes 32.
        // Without a volume, or once finished, the light gets 0.
        intensity = std::max(lightIntensity * (e1 + (e2 - e1) * s.blend), 0.0f);
    }
    volumeEffectDriveLight(*light, intensity);
}

void VolumeEffect::OnDisable()
{
    if (Light* light = volumeEffectLinkedLight(*this))
        volumeEffectDriveLight(*light, 0.0f);
}

void VolumeEffect::OnDestroy()
{
    if (Light* light = volumeEffectLinkedLight(*this))
        volumeEffectDriveLight(*light, 0.0f);
}

void VolumeEffect::advance(float dt)
{
    const auto volume = getAsset();
    if (!volume)
        return;
    // Holding the clock until the frame is there keeps a slow load from skipping the opening of
    // the clip. The request is repeated on each call while waiting.
    if (m_awaitingFrame && !finished) {
        requestSample(*volume);
        if (!volume->frame(sample(*volume).current))
            return;
        m_awaitingFrame = false;
    }
    if (playing && !finished && std::isfinite(dt) && dt > 0.0f) {
        time = dt * playbackRate + time;
        const float length = duration(*volume);
        if (time >= length) {
            if (looping && length > 0.0f) {
                // Keeps the overshoot: time 2.03 in a 2 second clip continues at 0.03, so the loop
                // does not drift.
                time = std::fmod(time, length);
            } else {
                time = length;
                playing = false;
                finished = true;
            }
        }
    }
    // Also reached while paused, so a changed `lightIntensity` still shows on the light.
    updateLight();
}

bool VolumeEffect::getWorldBounds(Math::Vector3& min, Math::Vector3& max)
{
    const auto volume = getAsset();
    Entity* entity = getEntity();
    if (!volume || !entity || !entity->getTransform())
        return false;
    constexpr float kLargest = 3.4028235e38f;
    // Starts inverted so that the first corner sets both ends. On the early return above, `min`
    // and `max` are left untouched.
    min = {kLargest, kLargest, kLargest};
    max = {-kLargest, -kLargest, -kLargest};
    const Math::Matrix4x4& world = entity->getTransform()->getWorldMatrix();
    const Math::Vector3& lo = volume->boundsMin();
    const Math::Vector3& hi = volume->boundsMax();
    for (int k = 0; k < 8; ++k) {
        // Each bit of k picks the low or high side of one axis: k = 5 takes high x, low y and high
        // z. All eight corners are needed because a rotation can make any of them the outermost.
        Math::Vector4 p = world * Math::Vector4 {(k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z, 1.0f};
        if (std::fabs(p.w) > 1e-8f) {
            p.x /= p.w;
            p.y /= p.w;
            p.z /= p.w;
        }
        min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
        max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
    }
    return true;
}

} // namespace Solvarin
