#pragma once

#include "Core/Component.h"

#include <string>

namespace Solvarin {

/// Plays a cooked volume (".svol" manifest and its frames) at its entity. The
/// volume pass draws it; this component keeps the playback clock.
class VolumeEffect : public Component {
    SOLVARIN_COMPONENT_TYPE(VolumeEffect)

public:
    /// Manifest of the cooked volume; empty plays nothing.
    std::string manifestPath;
    /// Advances in the editor phase too, so the scene view shows it moving.
    bool previewInEditor = false;
    bool playing = true;
    float playbackSpeed = 1.0f;

    float getPlaybackTime() const { return m_playbackTime; }
    void setPlaybackTime(float seconds) { m_playbackTime = seconds < 0.0f ? 0.0f : seconds; }
    /// Moves the playback time by dt × speed while playing; never below 0.
    void advance(float dt);

    void OnUpdate(float dt) override { advance(dt); }

private:
    float m_playbackTime = 0.0f;
};

} // namespace Solvarin
