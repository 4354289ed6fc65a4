#pragma once

#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"

#include <cstdint>
#include <string>

namespace Solvarin {
class Entity;
}

/// The tests of the one-shot, studio shot, envelope and media records, apart from the slots: without
/// a playback backend the slots refuse before most of them run, yet the rules are fixed.
namespace Solvarin::Modules::Audio {

/// A play or one-shot record is acceptable: size, enumerations, finite position, every range.
bool acceptable(const SVAudioOneShotDescription& shot);
bool acceptable(const SVAudioHeadLockedShot& shot);
bool acceptable(const SVLegacyNarrationDescription& line);
bool acceptable(const SVAudioEmitterSound& sound);
bool acceptable(const SVCreatureSound& sound);
bool acceptable(const SVAudioEnvelopeDescription& envelope);
bool acceptable(const SVMediaShot& shot);

/// A studio shot's distances after the checks; -1 keeps the event's own.
struct StudioDistances {
    float minimum = -1.0f;
    float maximum = -1.0f;
};

/// The studio shot's record, distances and parameters (steps 2 to 4 of a studio shot), in that order;
/// `optionalDistances` admits -1 distances (versions 2 and 3). False at the first failing test.
bool studioShotChecks(const SVAudioStudioShotDescription& shot, const SVAudioStudioShotParameter* parameters,
    uint32_t count, bool optionalDistances, StudioDistances& distances);

/// A module's key: not null, 1 to 128 bytes (the terminator is sought no further).
bool key(const char* text, std::string& out);

/// The owner passes `Resolve` (strict or read-only owner resolution) and `text` is a key.
template <Entity* (*Resolve)(uint64_t)>
bool ownerKey(uint64_t owner, const char* text, std::string& out)
{
    return Resolve(owner) && key(text, out);
}

/// The sound of a one-shot: the owner resolves, the audio system is initialized (never without a
/// backend) and the path (at most 4096 bytes) stays inside the owner's project.
bool oneShotPath(uint64_t owner, const char* path, std::string& out);

/// Ranges shared by the records: within [low, high], NaN and infinities refused.
using Modules::Host::inRange;
inline bool bus(uint32_t value)
{
    return value <= 5;
}
inline bool volume(float value)
{
    return inRange(value, 0.0f, 4.0f);
}
inline bool pitch(float value)
{
    return inRange(value, 0.01f, 4.0f);
}
/// Minimum in [nearest, 1000000], maximum in [minimum, 1000000].
inline bool distances(float minimum, float maximum, float nearest)
{
    return inRange(minimum, nearest, 1000000.0f) && inRange(maximum, minimum, 1000000.0f);
}

} // namespace Solvarin::Modules::Audio
