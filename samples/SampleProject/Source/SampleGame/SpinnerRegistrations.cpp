// The Spinner's registrations: it starts early, and the editor and scripts can stop it. The Door's actions,
// and the Player's and the Reach's prompt clearing, which makes each an interaction driver.
#include "SolvarinModule.h"

#include "Door.h"
#include "Player.h"
#include "Spinner.h"

namespace {

uint32_t stop(void* instance)
{
    static_cast<SampleGame::Spinner*>(instance)->mode = 2;
    return 1;
}

const SVComponentPhase s_phases[] = {
    {sizeof(SVComponentPhase), SV_PHASE_EARLY_START, "SampleGame.Spinner", nullptr},
};

const SVComponentAction s_actions[] = {
    {sizeof(SVComponentAction), 0, "SampleGame.Spinner", "stop", &stop},
    {sizeof(SVComponentAction), 0, "SampleGame.Door", "open", &SampleGame::openDoor},
    {sizeof(SVComponentAction), 0, "SampleGame.Door", "door.lock", &SampleGame::lockDoor},
    {sizeof(SVComponentAction), 0, "SampleGame.Player", "interaction.clear", &SampleGame::clearPlayerPrompt},
    {sizeof(SVComponentAction), 0, "SampleGame.Reach", "interaction.clear", &SampleGame::clearReachPrompt},
};

} // namespace

SV_MODULE_EXPORT const SVModuleCatalog* solvarin_component_phases_query(uint32_t version)
{
    static const SVModuleCatalog catalog {sizeof(SVModuleCatalog), 1, "SampleGame",
        sizeof(s_phases) / sizeof(s_phases[0]), 0, s_phases};
    return version == 1 ? &catalog : nullptr;
}

SV_MODULE_EXPORT const SVModuleCatalog* solvarin_component_actions_query(uint32_t version)
{
    static const SVModuleCatalog catalog {sizeof(SVModuleCatalog), 1, "SampleGame",
        sizeof(s_actions) / sizeof(s_actions[0]), 0, s_actions};
    return version == 1 ? &catalog : nullptr;
}
