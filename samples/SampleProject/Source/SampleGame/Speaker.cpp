// "SampleGame.Speaker": in its first update reads the audio bank catalog ("Solvarin.AudioBanks"), asks for an
// emitter of the sample's blip ("Solvarin.Audio"; 0 without a playback backend) and halves the volume of the
// authored source on "Radio" ("Solvarin.AudioVoices"), reading the setting back.
#include "Speaker.h"

#include "HostedComponent.h"

#include <cstdio>

namespace SampleGame {
namespace {

// Does all its work on frame 0 and returns at once on later frames. step() first calls banks(),
// which logs its own line and whose failure does not stop the audio part. It then needs both audio
// services and the "Radio" entity before it creates the emitter, and ends with a single line on
// the emitter and the voice.
struct Speaker : HostedComponent {
    void banks() const
    {
        const auto* catalog = service<SVAudioBanksService>("Solvarin.AudioBanks");
        SVAudioBankCatalogState state {};
        size_t count = 0;
        // The null buffer with capacity 0 asks listBanks for the count alone.
        if (!catalog || catalog->readBankCatalogState(entity, &state) != 1
            || catalog->listBanks(entity, nullptr, 0, &count) != 1) {
            log("Speaker: no bank catalog");
            return;
        }
        char line[96];
        std::snprintf(line, sizeof line, "Speaker: bank catalog declared %u banks %zu", state.declared, count);
        log(line);
    }

    void step()
    {
        if (frame != 0)
            return;
        banks();
        const auto* audio = service<SVAudioService>("Solvarin.Audio");
        const auto* voices = service<SVAudioVoicesService>("Solvarin.AudioVoices");
        const uint64_t radio = host->findEntity(entity, "Radio");
        if (!audio || !voices || radio == 0) {
            log("Speaker: no audio");
            return;
        }
        const SVAudioDescription blip {sizeof(SVAudioDescription), SV_AUDIO_SOURCE_FILE, "Assets/Audio/Blip.wav", 1,
            0, 1, 0, 0.8f, 1.0f, 1.0f, 30.0f};
        // A 0 here is not treated as an error; it is printed as the emitter number, and the voice
        // is still adjusted.
        const uint64_t emitter = audio->createEmitter(entity, &blip);
        const SVAudioVoiceMix mix {sizeof(SVAudioVoiceMix), 0.5f, 1.0f, 1.0f, 1.0f};
        SVAudioVoiceState voice {};
        char line[96];
        // The order matters: the state is read only after the mix was accepted, so the volume
        // logged is the one reported after the change, "0.500" if 0.5 was taken unchanged.
        if (voices->setVoiceMix(entity, radio, &mix) == 1 && voices->readVoiceState(entity, radio, &voice) == 1)
            std::snprintf(line, sizeof line, "Speaker: emitter %llu volume %.3f",
                static_cast<unsigned long long>(emitter), voice.mix.volume);
        else
            std::snprintf(line, sizeof line, "Speaker: emitter %llu voice refused",
                static_cast<unsigned long long>(emitter));
        log(line);
    }
};

} // namespace

SVComponentDescriptor speakerDescriptor()
{
    return hostedDescriptor<Speaker>("SampleGame.Speaker", "Speaker");
}

} // namespace SampleGame
