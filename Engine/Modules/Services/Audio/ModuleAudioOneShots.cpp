/*
 * Starts short sounds for modules and keeps the creature emitters that some of them play from. A
 * playback slot checks the owner, the caller's record and the key or path in full before it asks
 * the audio system to play. Named emitters live in the audio system under the module's key,
 * whereas creature emitters live in a map here, found by id and tied to the owner that made them.
 * Playback slots answer 0 even when the request was passed on, which is the failure answer used
 * without a backend.
 */
#include "Modules/Services/Audio/ModuleAudio.h"

#include "Modules/Services/Audio/ModuleAudioAccess.h"
#include "Modules/Services/Audio/ModuleAudioRecords.h"
#include "Modules/Host/ModuleOwner.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/Host/RecordVectors.h"
#include "Modules/SDK/SolvarinModule.h"

#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Solvarin {

namespace {

using Modules::Audio::audioSystem;
using Modules::Audio::bus;
using Modules::Audio::distances;
using Modules::Audio::oneShotPath;
using Modules::Audio::ownerKey;
using Modules::Audio::pitch;
using Modules::Audio::volume;
using Modules::Host::inRange;
using Modules::Host::finite;
using Modules::Host::run;
using Modules::Host::toVector;

// Caps the minimum distance when the maximum is left to the event. When both are given,
// `distances` tests the pair instead.
constexpr float kFarthestShot = 1000000.0f;
constexpr size_t kLongestShotPath = 4096;
constexpr uint32_t kMostParameters = 32;
// Applies to emitter and track keys as well as to studio parameter names.
constexpr size_t kLongestName = 128;
// Counts the creature emitters an owner holds at one time; destroying one makes room for another.
constexpr size_t kEmittersPerOwner = 64;

using Modules::Host::flag;

int32_t playOneShot(uint64_t owner, const char* path, int32_t mode)
{
    return run<int32_t>(0, [&] {
        std::string resolved;
        if ((mode != 0 && mode != 1) || !oneShotPath(owner, path, resolved))
            return 0;
        audioSystem().playOneShot(resolved, 1.0f, 1.0f);
        return 0;
    });
}

int32_t playOneShotAt(uint64_t owner, const char* path, const SVAudioOneShotDescription* shot)
{
    return run<int32_t>(0, [&] {
        std::string resolved;
        if (!shot || !Modules::Audio::acceptable(*shot) || !oneShotPath(owner, path, resolved))
            return 0;
        audioSystem().playOneShot3D(resolved, {shot->x, shot->y, shot->z}, static_cast<AudioBus>(shot->bus),
            shot->volume, shot->pitch, shot->minDistance, shot->maxDistance, 1.0f);
        return 0;
    });
}

int32_t playHeadLockedShot(uint64_t owner, const char* path, const SVAudioHeadLockedShot* shot)
{
    return run<int32_t>(0, [&] {
        std::string resolved;
        if (!Modules::Host::writableOwner(owner) || !shot || !Modules::Audio::acceptable(*shot)
            || !oneShotPath(owner, path, resolved))
            return 0;
        audioSystem().playHeadLockedOneShot(resolved, static_cast<AudioBus>(shot->bus), shot->volume,
            shot->pitch, shot->blend, {shot->x, shot->y, shot->z});
        return 0;
    });
}

int32_t readFileDuration(uint64_t owner, const char* path, float* seconds)
{
    return run<int32_t>(
        0,
        [&] {
            std::string resolved;
            if (!oneShotPath(owner, path, resolved))
                return 0;
            audioSystem().getSoundDurationSeconds(resolved);
            return 0;
        },
        seconds);
}

int32_t playNarration(uint64_t owner, const char* path, const SVLegacyNarrationDescription* line)
{
    return run<int32_t>(0, [&] {
        std::string resolved;
        if (!Modules::Host::writableOwner(owner) || !line || !Modules::Audio::acceptable(*line)
            || !oneShotPath(owner, path, resolved))
            return 0;
        // The bus is fixed to Vocal for narration, so the caller has no say in it.
        audioSystem().playOneShot(resolved, AudioBus::Vocal, line->volume, line->pitch);
        return 0;
    });
}

// The owner may play studio events: it resolves, is not editor-only, the audio system is initialized,
// and the event is a permitted "event:/" path.
bool studioShotEvent(uint64_t owner, const char* event, std::string& out)
{
    // This test stands apart so that an owner who is turned away does not cause the audio system
    // to be created.
    if (!Modules::Host::writableOwner(owner))
        return false;
    return audioSystem().isInitialized() && Modules::Audio::studioEvent(owner, event, out);
}

// Shared body of the studio shot slots. `optionalDistances` says whether -1 may stand for the
// event's own distance: false for the version 1 slot, true for the later ones. Playback uses
// `range` rather than the record's distances, because the checks may have filled in a minimum.
int32_t playConfiguredStudioShot(uint64_t owner, const char* event, const SVAudioStudioShotDescription* shot,
    const SVAudioStudioShotParameter* parameters, uint32_t count, bool optionalDistances)
{
    std::string path;
    Modules::Audio::StudioDistances range;
    if (!studioShotEvent(owner, event, path) || !shot
        || !Modules::Audio::studioShotChecks(*shot, parameters, count, optionalDistances, range))
        return 0;
    // Once the checks have passed, the count is at most 32 and the array is not null unless the
    // count is 0, so both the reservation and the loop are bounded.
    std::vector<StudioEventParameter> list;
    list.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        list.push_back({parameters[i].name, parameters[i].value});
    const Math::Vector3 position {shot->x, shot->y, shot->z};
    audioSystem().playStudioOneShot(
        path, &position, shot->volume, shot->pitch, list, nullptr, range.minimum, range.maximum, {});
    return 0;
}

int32_t playStudioShotFixed(uint64_t owner, const char* event, const SVAudioStudioShotDescription* shot)
{
    // Passing false sends a distance of -1 to the ordinary distance test instead of reading it as
    // "use the event's own".
    return run<int32_t>(0, [&] { return playConfiguredStudioShot(owner, event, shot, nullptr, 0, false); });
}

int32_t playStudioShot(uint64_t owner, const char* event, const SVAudioStudioShotDescription* shot)
{
    return run<int32_t>(0, [&] { return playConfiguredStudioShot(owner, event, shot, nullptr, 0, true); });
}

int32_t prewarmStudioShot(uint64_t owner, const char* event)
{
    return run<int32_t>(0, [&] {
        std::string path;
        if (!studioShotEvent(owner, event, path))
            return 0;
        audioSystem().prewarmStudioEvent(path);
        return 0;
    });
}

int32_t playStudioShotWithParameters(uint64_t owner, const char* event,
    const SVAudioStudioShotDescription* shot, const SVAudioStudioShotParameter* parameters, uint32_t count)
{
    return run<int32_t>(
        0, [&] { return playConfiguredStudioShot(owner, event, shot, parameters, count, true); });
}

int32_t updateNamedEmitter(uint64_t owner, const char* key, SVVec3 position)
{
    return run<int32_t>(0, [&] {
        std::string name;
        if (!ownerKey<Modules::Host::writableOwner>(owner, key, name) || !finite(position))
            return 0;
        audioSystem().updateSpatialEmitter(name, toVector(position));
        return 1;
    });
}

int32_t setNamedEmitterOcclusion(uint64_t owner, const char* key, float first, float second)
{
    return run<int32_t>(0, [&] {
        std::string name;
        // Both factors are tested before the call, so one valid value is never applied beside a
        // refused one.
        if (!ownerKey<Modules::Host::writableOwner>(owner, key, name) || !inRange(first, 0.0f, 1.0f)
            || !inRange(second, 0.0f, 1.0f))
            return 0;
        audioSystem().setSpatialEmitterOcclusion(name, first, second);
        return 1;
    });
}

int32_t playNamedEmitterSound(
    uint64_t owner, const char* key, const char* path, SVVec3 position, const SVAudioEmitterSound* sound)
{
    return run<int32_t>(0, [&] {
        std::string name, resolved;
        // The position comes with the call, so this slot does not ask for an earlier
        // `updateNamedEmitter`. That differs from creature emitters, which play from a stored
        // position.
        if (!ownerKey<Modules::Host::writableOwner>(owner, key, name) || !sound
            || !Modules::Audio::acceptable(*sound) || !finite(position)
            || !oneShotPath(owner, path, resolved))
            return 0;
        audioSystem().playTrackedOneShot3D(resolved, toVector(position), name, sound->volume, sound->pitch,
            sound->minDistance, sound->maxDistance);
        return 0;
    });
}

int32_t removeNamedEmitter(uint64_t owner, const char* key)
{
    return run<int32_t>(0, [&] {
        std::string name;
        // Read-only resolution: a module removes its emitters while its entity is being destroyed.
        if (!ownerKey<Modules::Host::resolvedOwner>(owner, key, name))
            return 0;
        audioSystem().removeSpatialEmitter(name);
        return 1;
    });
}

// One emitter that a module has created. `position` has meaning only while `positioned` is true:
// clearing lowers the flag and leaves the old coordinates behind, so code that reads the position
// must test the flag first.
struct CreatureEmitter {
    uint64_t owner = 0;
    std::string key;
    Math::Vector3 position;
    bool positioned = false;
};

// Touched only on the scene execution thread (slots and the host's owner forget), so no lock.
std::unordered_map<uint64_t, CreatureEmitter>& creatureEmitters()
{
    // The first use creates the map and registers the cleanup step together, so entries cannot
    // exist without a way to forget their owner. The map is allocated and never deleted, which
    // keeps it usable for calls that arrive while static objects are being destroyed at exit.
    static auto* map = [] {
        ModuleHost::setOwnerForget(ModuleHost::OwnerForgetStep::Audio, &ModuleAudio::forgetOwner);
        auto* made = new std::unordered_map<uint64_t, CreatureEmitter>();
        made->max_load_factor(1.0f);
        return made;
    }();
    return *map;
}

// Starts at 1 because 0 is the failure answer. Ids are not reused, so an old id cannot reach an
// emitter made later.
uint64_t s_nextCreatureEmitter = 1;

// The owner's emitter: strict lookup resolves the owner with the writability tests, lenient without.
template <Entity* (*Resolve)(uint64_t)>
CreatureEmitter* creatureEmitter(uint64_t owner, uint64_t id)
{
    if (!Resolve(owner))
        return nullptr;
    auto& map = creatureEmitters();
    const auto found = map.find(id);
    // An id that belongs to another owner gets the same null as an unknown one. The pointer leads
    // into the map and stays valid when the map grows, but not once its entry is erased.
    return found != map.end() && found->second.owner == owner ? &found->second : nullptr;
}

uint64_t createCreatureEmitter(uint64_t owner)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        // Stopping at the largest value keeps the increment below from wrapping to 0, which
        // callers read as failure.
        if (!Modules::Host::writableOwner(owner)
            || s_nextCreatureEmitter == std::numeric_limits<uint64_t>::max())
            return 0;
        auto& map = creatureEmitters();
        // The map is keyed by id, so the owner's share has to be counted by walking all entries.
        // An owner with 63 emitters gets one more; with 64 the answer is 0.
        size_t owned = 0;
        for (const auto& [id, emitter] : map)
            owned += emitter.owner == owner ? 1 : 0;
        if (owned >= kEmittersPerOwner)
            return 0;
        const uint64_t id = s_nextCreatureEmitter++;
        // The key comes from the id, so id 7 becomes "creature:sdk:7", and two emitters never
        // share one. The entry starts without a position and cannot sound until it is placed.
        map.emplace(id, CreatureEmitter {owner, "creature:sdk:" + std::to_string(id), {}, false});
        return id;
    });
}

// Only records the position, which is read when the next sound starts. No sound that is already
// playing is moved from here.
int32_t placeCreatureEmitter(uint64_t owner, uint64_t id, SVVec3 position)
{
    return run<int32_t>(0, [&] {
        CreatureEmitter* emitter = creatureEmitter<Modules::Host::writableOwner>(owner, id);
        if (!emitter || !finite(position))
            return 0;
        audioSystem();
        emitter->position = toVector(position);
        emitter->positioned = true;
        return 1;
    });
}

int32_t playCreatureEmitterSound(uint64_t owner, uint64_t id, const char* path, const SVCreatureSound* sound)
{
    return run<int32_t>(0, [&] {
        const CreatureEmitter* emitter = creatureEmitter<Modules::Host::writableOwner>(owner, id);
        std::string resolved;
        // An emitter that was never placed, or was cleared since, is refused, so no sound starts
        // from unset or outdated coordinates.
        if (!emitter || !emitter->positioned || !sound || !Modules::Audio::acceptable(*sound)
            || !oneShotPath(owner, path, resolved))
            return 0;
        audioSystem().playCreatureOneShot3D(resolved, emitter->position, sound->gain, sound->pitch,
            sound->nearDistance, sound->farDistance, 1.0f, emitter->key);
        return 0;
    });
}

// Withdraws the position but keeps the emitter: the id stays valid, it still counts towards the
// owner's limit, and placing it again makes it playable.
int32_t clearCreatureEmitter(uint64_t owner, uint64_t id)
{
    return run<int32_t>(0, [&] {
        CreatureEmitter* emitter = creatureEmitter<Modules::Host::writableOwner>(owner, id);
        if (!emitter)
            return 0;
        audioSystem();
        emitter->positioned = false;
        return 1;
    });
}

int32_t destroyCreatureEmitter(uint64_t owner, uint64_t id)
{
    return run<int32_t>(0, [&] {
        // Lenient: works while the owner is being destroyed.
        if (!creatureEmitter<Modules::Host::resolvedOwner>(owner, id))
            return 0;
        audioSystem();
        creatureEmitters().erase(id);
        return 1;
    });
}

// Version 1 has no head-locked slot, so that entry is null and only the version 2 table offers it.
// The literal size does not follow later growth of the record.
const SVAudioOneShotsService oneShotAPI {24, 1, playOneShot, playOneShotAt, nullptr};
const SVAudioFilesService fileAPI {sizeof(SVAudioFilesService), 1, readFileDuration};
// These two tables differ in how their one playing slot reads a distance of -1. Both leave the
// prewarm and parameter slots null; callers need version 3 for those.
const SVAudioStudioShotsService v1 {16, 1, playStudioShotFixed, nullptr, nullptr};
const SVAudioStudioShotsService v2 {16, 2, playStudioShot, nullptr, nullptr};
const SVAudioEmittersService emitterAPI {sizeof(SVAudioEmittersService), 1, updateNamedEmitter,
    setNamedEmitterOcclusion, playNamedEmitterSound, removeNamedEmitter};
const SVCreatureAudioService creatureAPI {sizeof(SVCreatureAudioService), 1, createCreatureEmitter,
    placeCreatureEmitter, playCreatureEmitterSound, clearCreatureEmitter, destroyCreatureEmitter};

} // namespace

bool Modules::Audio::acceptable(const SVAudioOneShotDescription& s)
{
    // `mode` must be 1 or 2 in this record, while the `mode` argument of `playOneShot` takes 0 or
    // 1, so the two are not interchangeable.
    return s.size == sizeof(SVAudioOneShotDescription) && bus(s.bus) && (s.mode == 1 || s.mode == 2)
        && flag(s.flag) && finite({s.x, s.y, s.z}) && volume(s.volume) && pitch(s.pitch)
        && distances(s.minDistance, s.maxDistance, 0.01f);
}

bool Modules::Audio::acceptable(const SVAudioHeadLockedShot& s)
{
    return s.size == sizeof(SVAudioHeadLockedShot) && bus(s.bus) && finite({s.x, s.y, s.z})
        && volume(s.volume) && pitch(s.pitch) && inRange(s.blend, 0.0f, 1.0f);
}

bool Modules::Audio::acceptable(const SVLegacyNarrationDescription& s)
{
    // This record gets no size test, unlike the other sound records here, and passes 0.05 to
    // `distances` where the positioned one-shot passes 0.01.
    return volume(s.volume) && pitch(s.pitch) && distances(s.minDistance, s.maxDistance, 0.05f);
}

bool Modules::Audio::acceptable(const SVAudioEmitterSound& s)
{
    return s.size == sizeof(SVAudioEmitterSound) && volume(s.volume) && pitch(s.pitch)
        && distances(s.minDistance, s.maxDistance, 0.05f);
}

bool Modules::Audio::acceptable(const SVCreatureSound& s)
{
    return s.size == sizeof(SVCreatureSound) && volume(s.gain) && pitch(s.pitch)
        && distances(s.nearDistance, s.farDistance, 0.05f) && inRange(s.jitter, 0.0f, 0.35f);
}

bool Modules::Audio::studioShotChecks(const SVAudioStudioShotDescription& s,
    const SVAudioStudioShotParameter* parameters, uint32_t count, bool optionalDistances,
    StudioDistances& out)
{
    // The count and the array pointer are tested before the loop below reads any parameter. A null
    // array is accepted only together with a count of 0.
    if (count > kMostParameters || s.size != sizeof(SVAudioStudioShotDescription)
        || (!parameters && count != 0) || !flag(s.flag) || !finite({s.x, s.y, s.z}) || !volume(s.volume)
        || !pitch(s.pitch))
        return false;
    // With optional distances, (-1, -1) stays as it is, (-1, 50) becomes (0.01, 50), and (2, -1)
    // keeps its open maximum. A pair such as (2, 50) is tested as given, and so is every pair when
    // the option is off.
    StudioDistances range {s.minDistance, s.maxDistance};
    if (optionalDistances && s.minDistance == -1.0f && s.maxDistance == -1.0f) {
        // The event's own distances.
    } else if (optionalDistances && s.minDistance == -1.0f) {
        // A concrete minimum replaces the -1 so that the pair can pass through the ordinary
        // distance test and reach playback as a real range.
        range.minimum = 0.01f;
        if (!distances(range.minimum, range.maximum, 0.01f))
            return false;
    } else if (optionalDistances && s.maxDistance == -1.0f && inRange(s.minDistance, 0.01f, kFarthestShot)) {
        // The event's own maximum.
    } else if (!distances(range.minimum, range.maximum, 0.01f)) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        std::string_view name;
        if (!Modules::Host::boundedText(parameters[i].name, kLongestName, name) || name.empty()
            || !std::isfinite(parameters[i].value))
            return false;
        // Each name is compared with those before it, so a repeated parameter refuses the whole
        // shot. At the limit of 32 that is at most 496 comparisons, and the earlier names have
        // already passed the length test.
        for (uint32_t j = 0; j < i; ++j) {
            if (name == parameters[j].name)
                return false;
        }
    }
    // Written only after every parameter has passed, so a refused shot leaves the caller's range
    // alone.
    out = range;
    return true;
}

bool Modules::Audio::oneShotPath(uint64_t owner, const char* path, std::string& out)
{
    // The owner is tested before the audio system is asked, so a bad handle does not create it.
    // This function adds no existence test of its own, unlike `projectSoundFile`; it relies on the
    // resolver's answer.
    if (!ModuleHost::resolveWritable(owner))
        return false;
    if (!audioSystem().isInitialized())
        return false;
    std::string_view text;
    return Modules::Host::boundedText(path, kLongestShotPath, text)
        && ModuleHost::resolveAssetPath(owner, std::string(text), out);
}

bool Modules::Audio::key(const char* text, std::string& out)
{
    std::string_view view;
    // An empty key is refused because it would name nothing, and `out` is then left alone. An
    // accepted key is copied, so it no longer depends on the caller's buffer.
    if (!Modules::Host::boundedText(text, kLongestName, view) || view.empty())
        return false;
    out = std::string(view);
    return true;
}

const SVAudioOneShotsService* ModuleAudio::oneShots()
{
    return &oneShotAPI;
}

const SVAudioOneShotsService* ModuleAudio::oneShotsV2()
{
    static const SVAudioOneShotsService api {
        sizeof(SVAudioOneShotsService), 2, playOneShot, playOneShotAt, playHeadLockedShot};
    return &api;
}

const SVAudioFilesService* ModuleAudio::files()
{
    return &fileAPI;
}

const SVLegacyNarrationService* ModuleAudio::narration()
{
    static const SVLegacyNarrationService table {sizeof(SVLegacyNarrationService), 1, playNarration};
    return &table;
}

const SVAudioStudioShotsService* ModuleAudio::studioShots(uint32_t version)
{
    return version == 2 ? &v2 : &v1;
}

const SVAudioStudioShotsService* ModuleAudio::studioShotsV3()
{
    static const SVAudioStudioShotsService api {sizeof(SVAudioStudioShotsService), 3, playStudioShot,
        prewarmStudioShot, playStudioShotWithParameters};
    return &api;
}

const SVAudioEmittersService* ModuleAudio::emitters()
{
    return &emitterAPI;
}
const SVCreatureAudioService* ModuleAudio::creatures()
{
    return &creatureAPI;
}

// Reached through the step that `creatureEmitters` registers with the host. It compares stored
// handles and does not resolve the owner, because the entity may no longer resolve at that point.
// Entries of other owners keep their ids and positions.
void ModuleAudio::forgetOwner(uint64_t handle)
{
    audioSystem();
    std::erase_if(creatureEmitters(), [&](const auto& entry) { return entry.second.owner == handle; });
}

} // namespace Solvarin
