#pragma once

#include "Scene/Component.h"
#include "Core/Math/Vector3.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace Solvarin {

class DebugDraw;

/// A box in the entity's local space whose reverb snapshot fades in as the
/// listener approaches. Scene execution thread only.
class AudioReverbZone : public Component {
    SOLVARIN_COMPONENT_TYPE(AudioReverbZone)

public:
    /// Reverb snapshot to apply; empty disables the zone.
    std::string snapshot;
    /// Full box extents in local space.
    Math::Vector3 size {8.0f, 3.0f, 8.0f};
    Math::Vector3 center {0.0f, 0.0f, 0.0f};
    /// Metres outside the box over which the weight falls to 0.
    float blendDistance = 1.5f;
    /// Seconds.
    float fadeTime = 0.45f;
    /// Higher wins when zones overlap.
    int32_t priority = 0;
    /// 0..1, computed each frame from the listener's distance.
    float weight = 0.0f;

    /// Each component at least 0.05.
    void setSize(const Math::Vector3& value)
    {
        size = {std::max(value.x, 0.05f), std::max(value.y, 0.05f), std::max(value.z, 0.05f)};
    }
    /// Never below 0.
    void setBlendDistance(float value) { blendDistance = std::max(value, 0.0f); }
    /// At least 0.01.
    void setFadeTime(float value) { fadeTime = std::max(value, 0.01f); }
    /// Clamped to -100..100.
    void setPriority(int32_t value) { priority = std::clamp(value, -100, 100); }

    /// Recomputes `weight` from the listener's distance to the box and offers
    /// the snapshot to the audio facade. Without an entity or with an empty
    /// snapshot the weight becomes 0; without a transform nothing changes.
    void OnUpdate(float dt) override;
    /// Withdraws the submission and drops the weight to 0.
    void OnDisable() override;
    /// Withdraws the submission.
    void OnDestroy() override;
    /// Withdraws this zone's submission from the audio facade.
    void removeSubmission();
    /// Draws the box, and the blend box around it when `blendDistance` > 0;
    /// nothing without a renderer, an entity or a transform.
    void debugDraw(DebugDraw* renderer) const;
};

} // namespace Solvarin
