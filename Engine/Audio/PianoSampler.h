#pragma once

#include "Core/Math/Vector3.h"

#include <cstdint>
#include <string>

namespace Solvarin {

/// Companion note player of the audio facade. This build has no playback
/// backend: sessions never begin and notes never sound, while the sustain and
/// active flags are still kept. Scene execution thread only.
class PianoSampler {
public:
    /// False without a backend.
    bool beginSession(const std::string& instrument, const Math::Vector3& position, float volume,
        float minDistance, float maxDistance, int32_t voiceLimit);
    /// Clears the sustain and active flags.
    void endSession();
    void setSustain(bool sustain) { m_sustain = sustain; }
    bool isSustained() const { return m_sustain; }
    bool isActive() const { return m_active; }
    /// Nothing without a backend.
    void update(float deltaSeconds);
    /// False without a backend.
    bool noteOn(int32_t note, float velocity);
    /// Nothing without a backend.
    void noteOff(int32_t note);
    /// False without a backend.
    bool isNoteActive(int32_t note) const;
    /// Nothing without a backend.
    void releaseAll();

private:
    bool m_sustain = false;
    bool m_active = false;
    std::string m_name;
};

} // namespace Solvarin
