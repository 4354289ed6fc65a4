#pragma once

#include "Scene/Component.h"
#include "Core/Math/Vector3.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Solvarin {

class VolumeAsset;

/// The frames around a playback time and how far it is from the first to the second.
struct VolumeFrameSample {
    uint32_t current = 0;
    uint32_t next = 0;
    uint32_t after = 0;
    float blend = 0.0f;
};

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

    ~VolumeEffect() override;

    /// Clamps every setting to its range; non-finite values take their defaults.
    void sanitize();
    /// The volume `asset` names, loaded once per value of `asset` (a failed load is not retried until it
    /// changes or `reload`); null without one, with the failure in `getAssetError`.
    std::shared_ptr<VolumeAsset> getAsset();
    /// The message of the latest failed load (empty after a success or a change of `asset`).
    const std::string& getAssetError() const { return m_assetError; }
    /// The frame sample of `asset` at the current `time`; changes nothing.
    VolumeFrameSample sample(const VolumeAsset& asset) const;
    /// Frame count / fps of the asset, 0 without one.
    static float duration(const VolumeAsset& asset);
    /// Forgets the loaded volume and loads the one `asset` names again.
    void reload();
    /// World-space box of the asset's bounds through the entity's world matrix; false without asset or entity.
    bool getWorldBounds(Math::Vector3& min, Math::Vector3& max);
    /// Restarts from 0 with `restart`; otherwise resumes a paused effect (a finished one stays finished).
    void play(bool restart);
    /// Finishes at time 0 and sets the linked light to 0.
    void stop();
    /// Moves to `seconds` (non-finite or negative: 0), clears finished and waits for that frame.
    void seek(float seconds);
    /// `asset` as it was when the volume was last loaded.
    const std::string& getCachedAssetPath() const { return m_cachedAssetPath; }
    /// True until the frame at the current time is resident.
    bool isAwaitingFrame() const { return m_awaitingFrame; }
    /// Sets the time (non-finite or negative: 0), clears finished, refreshes the
    /// linked light, then stores both flags. Later `OnStart` keeps them.
    void restorePlayback(float seconds, bool playing, bool finished);
    /// Writes the linked light's intensity; unknown links are ignored.
    void updateLight();
    /// One clock step: waits until the frame at the current time is resident, then moves the time by
    /// dt × rate while playing (looping or finishing at the end) and refreshes the linked light.
    void advance(float dt);

    /// Sanitizes; unless playback was set explicitly (play controls, a restore),
    /// starts playing when `playOnStart` is set and rewinds.
    void OnStart() override;
    void OnUpdate(float dt) override { advance(dt); }
    void OnEditorUpdate(float dt) override;
    /// The linked light drops to 0 when the effect goes away.
    void OnDisable() override;
    void OnDestroy() override;

private:
    void requestSample(VolumeAsset& asset);
    void setLinkedLightIntensity(float intensity, bool fromAsset);

    std::shared_ptr<VolumeAsset> m_asset;
    std::string m_assetError;
    std::string m_cachedAssetPath;
    bool m_playbackSet = false;
    bool m_awaitingFrame = true;
};

} // namespace Solvarin
