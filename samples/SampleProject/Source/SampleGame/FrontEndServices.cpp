#include "FrontEndServices.h"

#include <algorithm>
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

// A new game and a load start from black: an exclusive cinematic at full fade without a caption or other
// amounts. The HUD lifts that black over this time, then ends the cinematic, so play shows at once.
constexpr float kStartFadeSeconds = 0.75f;

void liftStartBlack(const SVHostAPI* host, uint64_t owner, float dt)
{
    if (!host || !host->queryService)
        return;
    const auto* cinematic
        = static_cast<const SVCinematicService*>(host->queryService("Solvarin.Cinematic", 1));
    const auto* frames
        = static_cast<const SVCinematicFramesService*>(host->queryService("Solvarin.CinematicFrames", 1));
    SVCinematicState state {};
    if (!cinematic || !frames || cinematic->readCinematicState(owner, &state) != 1)
        return;
    const uint32_t black = SV_CINEMATIC_ACTIVE | SV_CINEMATIC_EXCLUSIVE;
    if ((state.flags & (black | SV_CINEMATIC_CAPTION_SHOWN)) != black || !(state.fade > 0.0f)
        || state.flash > 0.0f || state.letterbox > 0.0f)
        return;
    const float fade = std::max(0.0f, state.fade - std::max(dt, 0.0f) / kStartFadeSeconds);
    if (fade > 0.0f)
        frames->setCinematicFrames(owner, fade, 0.0f, 0.0f);
    else
        frames->resetCinematic(owner);
}

// The objective line: the active quest's objective with its progress, else the sample's standing hint. The
// HUD shows only while the game takes gameplay input, never over a menu or the inventory.
void sampleObjectiveHudUpdate(const SVHostAPI* host, uint64_t owner, const ProjectHUDFrame* frame,
    const SVProjectUIOperations* operations)
{
    if (!frame || !operations || !operations->setText)
        return;
    liftStartBlack(host, owner, frame->frameTime);
    if (operations->setClass)
        operations->setClass(operations->context, "project-hud", "visible", (frame->flags & 1u) != 0 ? 1 : 0);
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
