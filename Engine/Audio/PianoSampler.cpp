/*
 * Stands in for a note player: starting sessions and notes answers false, and only endSession
 * changes state.
 */
#include "Audio/PianoSampler.h"

namespace Solvarin {

bool PianoSampler::beginSession(const std::string&, const Math::Vector3&, float, float, float, int32_t)
{
    return false;
}

void PianoSampler::endSession()
{
    // releaseAll leaves the sustain flag alone, so a held pedal lasts until here or
    // setSustain(false).
    m_sustain = false;
    m_active = false;
}

void PianoSampler::update(float)
{
}

bool PianoSampler::noteOn(int32_t, float)
{
    return false;
}

void PianoSampler::noteOff(int32_t)
{
}

bool PianoSampler::isNoteActive(int32_t) const
{
    return false;
}

void PianoSampler::releaseAll()
{
}

} // namespace Solvarin
