#include "FrontEndServices.h"

#include <cstdio>
#include <cstring>

namespace {

// Presents while the player is dead (owning the cursor so the death card can be clicked) and answers
// continue on confirm; the reset record and any living frame clear it.
int32_t sampleRecoveryUpdate(const SVHostAPI*, uint64_t, const SVRecoveryServiceInput* input,
    SVRecoveryServiceOutput* output)
{
    if (!input || !output)
        return 0;
    if ((input->flags & 16u) != 0 || (input->flags & 1u) == 0)
        return 1;
    output->flags = 1u | 2u;
    if ((input->flags & 4u) != 0)
        output->action = 1;
    return 1;
}

const SVRecoveryService s_sampleRecovery {sizeof(SVRecoveryService), 1, &sampleRecoveryUpdate};

// The objective line: the active quest's objective with its progress, else the sample's standing hint.
void sampleObjectiveHudUpdate(const SVHostAPI*, uint64_t, const ProjectHUDFrame* frame,
    const SVProjectUIOperations* operations)
{
    if (!frame || !operations || !operations->setText)
        return;
    char text[256] = "Find the way out of the yard";
    if (frame->questActive && frame->objectiveTitle && frame->objectiveTitle[0] != '\0') {
        if (frame->objectiveProgress[1] > 0)
            std::snprintf(text, sizeof text, "%s (%d/%d)", frame->objectiveTitle, frame->objectiveProgress[0],
                frame->objectiveProgress[1]);
        else
            std::snprintf(text, sizeof text, "%s", frame->objectiveTitle);
    }
    operations->setText(operations->context, "hud-objective", text);
}

const SVProjectHUDService s_sampleObjectiveHud {sizeof(SVProjectHUDService), 1, &sampleObjectiveHudUpdate};

} // namespace

namespace SampleGame {

SVProjectServiceDescriptor recoveryService()
{
    return {sizeof(SVProjectServiceDescriptor), 1, "SampleGame.Recovery", &s_sampleRecovery,
        sizeof(SVRecoveryService)};
}

SVProjectServiceDescriptor objectiveHudService()
{
    return {sizeof(SVProjectServiceDescriptor), 1, "SampleGame.Hud", &s_sampleObjectiveHud,
        sizeof(SVProjectHUDService)};
}

} // namespace SampleGame
