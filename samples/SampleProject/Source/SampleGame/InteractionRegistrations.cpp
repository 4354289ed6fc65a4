// The interactions of the Door, the KeyPickup, the Note, the Terminal, the Board and the Piano, in one
// registration.
#include "SolvarinModule.h"

#include "Devices.h"
#include "Door.h"
#include "KeyPickup.h"
#include "Note.h"
#include "Terminal.h"

SV_MODULE_EXPORT const SVModuleCatalog* solvarin_interactions_query(uint32_t version)
{
    static const SVInteractionCapability interactions[]
        = {SampleGame::doorInteraction(), SampleGame::keyPickupInteraction(), SampleGame::noteInteraction(),
              SampleGame::terminalInteraction(), SampleGame::boardInteraction(), SampleGame::pianoInteraction()};
    static const SVModuleCatalog catalog {sizeof(SVModuleCatalog), 1, "SampleGame",
        sizeof(interactions) / sizeof(interactions[0]), 0, interactions};
    return version == 1 ? &catalog : nullptr;
}
