// "SampleGame.Note": its interaction opens it as a document inspection; each read is logged with its count.
#include "Note.h"

#include "HostedComponent.h"
#include "Interactions.h"
#include "Terminal.h"

#include <cstdio>
#include <cstring>

namespace SampleGame {
namespace {

// Keeps a read count for each instance, while the note's texts are constants in the callbacks.
// Executing the interaction only answers with a kind and a title; the count changes in readNote,
// the readable's own callback. The readables catalog exported below also carries the terminal's
// entry, so both reach the host through one query.
struct Note : HostedComponent {
    int reads = 0;
};

int describeNoteInteraction(void*, const SVInteractionContext* context, SVInteractionInfo* out)
{
    return offerInteraction(context, 1.0f, "Read the note", out);
}

int executeNoteInteraction(void*, const SVInteractionContext*, SVInteractionResult* out)
{
    return answerInteraction(6, "A note", out);
}

// Flag 2: shown as a document inspection rather than in the world.
int describeReadable(void*, SVReadableInfo* out)
{
    out->flags = 2;
    std::snprintf(out->id, sizeof out->id, "SampleGame.Note");
    std::snprintf(out->title, sizeof out->title, "A note by the door");
    std::snprintf(out->body, sizeof out->body, "The key to the cellar lies by the stairs. Mind the lock.");
    return 1;
}

int readNote(void* instance, uint64_t)
{
    auto& note = *static_cast<Note*>(instance);
    // Incremented before it is printed, so the first read logs 1.
    note.log("Note: read " + std::to_string(++note.reads));
    return 1;
}

const SVReadableCapability s_readables[] = {
    {sizeof(SVReadableCapability), 0, "SampleGame.Note", &describeReadable, &readNote},
    terminalReadable(),
};

} // namespace

SVInteractionCapability noteInteraction()
{
    return {sizeof(SVInteractionCapability), 0, "SampleGame.Note", moduleFn(&describeNoteInteraction),
        moduleFn(&executeNoteInteraction)};
}

SVComponentDescriptor noteDescriptor()
{
    // The update callback is null because a Note has no `step`; hostedDescriptor would instantiate
    // updateHosted for it and fail to compile.
    return updatingDescriptor("SampleGame.Note", "Note", &createHosted<Note>, &destroyHosted<Note>, nullptr);
}

} // namespace SampleGame

SV_MODULE_EXPORT const SVModuleCatalog* solvarin_readables_query(uint32_t version)
{
    // The count is taken from the array, so a new readable needs only its entry there.
    static const SVModuleCatalog catalog {sizeof(SVModuleCatalog), 1, "SampleGame",
        sizeof(SampleGame::s_readables) / sizeof(SampleGame::s_readables[0]), 0, SampleGame::s_readables};
    return version == 1 ? &catalog : nullptr;
}
