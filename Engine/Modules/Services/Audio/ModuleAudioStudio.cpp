/*
 * Provides the studio parameter and output bus tables with slots that refuse every request. The
 * voice slots go through refuseVoice, while the output slots resolve the owner themselves. Results
 * of those lookups are discarded, so a valid handle and an invalid one get the same answer.
 */
#include "Modules/Services/Audio/ModuleAudio.h"

#include "Modules/Services/Audio/ModuleAudioAccess.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"

namespace Solvarin {

namespace {

using Modules::Audio::audioSystem;
using Modules::Host::run;

// Studio parameters and the output bus need a playback backend: each slot zero-fills its outputs,
// resolves its handles and refuses.
int32_t refuseVoice(uint64_t owner, uint64_t handle)
{
    Modules::Audio::voice(owner, handle);
    audioSystem();
    return 0;
}

// Both records are handed to run() as outputs; the parameter name is unnamed here and plays no
// part in the result.
int32_t findAudioParameter(
    uint64_t owner, uint64_t voice, const char*, SVAudioParameterRef* ref, SVAudioParameterInfo* info)
{
    return run<int32_t>(0, [&] { return refuseVoice(owner, voice); }, ref, info);
}

int32_t describeAudioParameter(
    uint64_t owner, uint64_t voice, SVAudioParameterRef, SVAudioParameterInfo* info)
{
    return run<int32_t>(0, [&] { return refuseVoice(owner, voice); }, info);
}

// The value arguments are not examined, so an out-of-range number is refused in the same way as a
// good one.
int32_t setAudioParameter(uint64_t owner, uint64_t voice, SVAudioParameterRef, float, int32_t)
{
    return run<int32_t>(0, [&] { return refuseVoice(owner, voice); });
}

int32_t readAudioParameter(uint64_t owner, uint64_t voice, SVAudioParameterRef, SVAudioParameterValue* out)
{
    return run<int32_t>(0, [&] { return refuseVoice(owner, voice); }, out);
}

// Refusal is -1 here, not 0, so refuseVoice's own return value is dropped. Only the length is
// passed to run() as an output; the character buffer is left untouched.
int32_t readAudioParameterLabel(
    uint64_t owner, uint64_t voice, SVAudioParameterRef, uint32_t, char*, size_t, size_t* length)
{
    return run<int32_t>(
        -1,
        [&] {
            refuseVoice(owner, voice);
            return -1;
        },
        length);
}

int32_t readOutputState(uint64_t owner, SVAudioOutputState* out)
{
    return run<int32_t>(
        0,
        [&] {
            ModuleHost::resolveWritable(owner);
            audioSystem();
            return 0;
        },
        out);
}

int32_t setBusVolume(uint64_t owner, uint32_t, float)
{
    return run<int32_t>(0, [&] {
        ModuleHost::resolveWritable(owner);
        audioSystem();
        return 0;
    });
}

// Entries are positional and must follow the member order of the service struct.
const SVAudioParametersService parameterAPI {sizeof(SVAudioParametersService), 1, findAudioParameter,
    describeAudioParameter, setAudioParameter, readAudioParameter, readAudioParameterLabel};
const SVAudioOutputService outputAPI {sizeof(SVAudioOutputService), 1, readOutputState, setBusVolume};

} // namespace

const SVAudioParametersService* ModuleAudio::parameters() { return &parameterAPI; }
const SVAudioOutputService* ModuleAudio::output() { return &outputAPI; }

} // namespace Solvarin
