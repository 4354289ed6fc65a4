#pragma once

#include "Scene/Component.h"
#include "Core/Math/Vector3.h"

#include <cstddef>
#include <vector>

namespace Solvarin {

class AudioSource;

/// A box in the entity's local space, optionally extended by further boxes,
/// that fades the volume of the `AudioSource` on the same entity by the
/// listener's distance. Only in play mode does it write the source's volume on
/// enable, start and disable, so an edited scene keeps its authored volume.
/// Scene execution thread only.
class AudioAmbienceZone : public Component {
    SOLVARIN_COMPONENT_TYPE(AudioAmbienceZone)

public:
    /// A further box in the same local space.
    struct Region {
        Math::Vector3 center {0.0f, 0.0f, 0.0f};
        Math::Vector3 size {1.0f, 1.0f, 1.0f};
    };

    /// Most additional regions a zone keeps.
    static constexpr size_t kMaxAdditionalRegions = 4;

    Math::Vector3 size {8.0f, 3.0f, 8.0f};
    Math::Vector3 center {0.0f, 0.0f, 0.0f};
    float blendDistance = 1.5f;
    /// Smoothing time constant in seconds.
    float fadeTime = 0.55f;
    float maxVolume = 1.0f;
    /// The smoothed zone weight.
    float weight = 0.0f;
    /// 0..1, written by game modules.
    float volumeScale = 1.0f;
    /// The entity's source, resolved lazily; not owned.
    AudioSource* source = nullptr;
    std::vector<Region> additionalRegions;

    /// Publishes the weight as the entity parameter "audio.zoneWeight".
    void OnCreate() override;
    /// Starts the source.
    void OnStart() override;
    /// Starts the source.
    void OnEnable() override;
    /// Silences the source (in play mode) and drops the weight to 0.
    void OnDisable() override;
    /// Moves the weight towards the target given by the nearest box and drives
    /// the source's volume with it.
    void OnUpdate(float dt) override;
    /// Remembers the entity's `AudioSource` when none is remembered and, in play
    /// mode, sets its volume to 0 so that it fades in.
    void startSource();
    /// Target weight from the listener's distance to the nearest box; 0 without
    /// an entity or transform.
    float targetWeight() const;
    /// The current weight of `zone` (an `AudioAmbienceZone`); the getter game
    /// modules read as "audio.zoneWeight".
    static float zoneWeightParameter(const Component* zone);

private:
    /// The remembered source when it is still on the entity, else the entity's
    /// current one (or null); a removed source is never touched again.
    AudioSource* liveSource();
};

} // namespace Solvarin
