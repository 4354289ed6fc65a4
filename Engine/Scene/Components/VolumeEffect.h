#pragma once

#include "Scene/Component.h"
#include "Core/Math/Vector3.h"

#include <cstdint>
#include <string>

namespace Solvarin {

/// Plays a cooked volume (".svol" manifest and its frames) at its entity and
/// can drive a linked light. The volume pass draws it; this component keeps the
/// playback clock and the look settings. Scene thread only.
class VolumeEffect : public Component {
    SOLVARIN_COMPONENT_TYPE(VolumeEffect)

public:
    /// Project-relative reference of the manifest; empty plays nothing.
    std::string asset;
    bool playOnStart = true;
    bool looping = true;
    /// Advances in the editor phase too, so the scene view shows it moving.
    bool previewInEditor = true;
    float playbackRate = 1.0f;
    float densityScale = 15.0f;
    float emissionStrength = 14.0f;
    float flameAbsorption = 1.5f;
    Math::Vector3 smokeColor {0.42f, 0.44f, 0.46f};
    Math::Vector3 emissionTint {1.0f, 1.0f, 1.0f};
    float temperatureScale = 2200.0f;
    float temperatureOffset = 800.0f;
    float anisotropy = 0.2f;
    float heatDistortion = 0.004f;
    float maxDistance = 70.0f;
    float lightIntensity = 80.0f;
    /// UUID text of the entity whose `Light` the effect drives; empty for none.
    std::string linkedLight;
    uint32_t raySteps = 256;
    uint32_t shadowSteps = 8;
    /// Playback position in seconds.
    float time = 0.0f;
    bool playing = true;
    bool finished = false;

    /// Clamps every setting to its range; non-finite values take their defaults.
    void sanitize();
    /// Forgets the loaded volume and loads the one `asset` names again.
    void reload();
    /// `asset` as it was when the volume was last loaded.
    const std::string& getCachedAssetPath() const { return m_cachedAssetPath; }
    /// True until the frame at the current time is resident.
    bool isAwaitingFrame() const { return m_awaitingFrame; }
    /// Sets the time (non-finite or negative: 0), clears finished, refreshes the
    /// linked light, then stores both flags. Later `OnStart` keeps them.
    void restorePlayback(float seconds, bool playing, bool finished);
    /// Writes the linked light's intensity; unknown links are ignored.
    void updateLight();
    /// Moves the playback time by dt × rate while playing; never below 0.
    void advance(float dt);

    /// Sanitizes; unless playback was set explicitly (play controls, a restore),
    /// starts playing when `playOnStart` is set and rewinds.
    void OnStart() override;
    void OnUpdate(float dt) override { advance(dt); }

private:
    std::string m_cachedAssetPath;
    bool m_playbackSet = false;
    bool m_awaitingFrame = true;
};

} // namespace Solvarin
