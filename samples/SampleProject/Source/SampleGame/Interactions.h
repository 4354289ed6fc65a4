#pragma once
// How the sample's interactables answer: an interaction offered by hand at the context's point, and a
// result of some kind with its message.

#include "SolvarinModule.h"

#include <cstdio>
#include <cstring>

namespace SampleGame {

/// Offers a manual interaction now, anchored at the context point; answers 1 as a describe callback does.
inline int offerInteraction(const SVInteractionContext* context, float priority, const char* prompt,
    SVInteractionInfo* out)
{
    out->flags = SV_INTERACTION_AVAILABLE | SV_INTERACTION_MANUAL;
    std::memcpy(out->anchor, context->point, sizeof out->anchor);
    out->priority = priority;
    std::snprintf(out->prompt, sizeof out->prompt, "%s", prompt);
    return 1;
}

/// Fills an execute or completion result; answers 1.
inline int answerInteraction(uint32_t kind, const char* message, SVInteractionResult* out)
{
    out->kind = kind;
    std::snprintf(out->message, sizeof out->message, "%s", message);
    return 1;
}

} // namespace SampleGame
