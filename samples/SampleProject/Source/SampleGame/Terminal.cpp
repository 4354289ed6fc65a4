// "SampleGame.Terminal": its interaction opens it in the reader as a terminal (flag 4), with a heading, a
// paragraph and an alert; each read is logged with its count.
#include "Terminal.h"

#include "HostedComponent.h"
#include "Interactions.h"

#include <cstdio>

namespace SampleGame {
namespace {

// The three builders at the end give the module's lists a component, an interaction and a
// readable, all under the same type name. The interaction callbacks offer and answer the prompt,
// while the readable callbacks fill in the text and count the reads. That count is the only state
// here and lives in the component instance, so a new instance starts again at 0.
struct Terminal : HostedComponent {
    int reads = 0;
};

int describeTerminalInteraction(void*, const SVInteractionContext* context, SVInteractionInfo* out)
{
    return offerInteraction(context, 1.0f, "Read the terminal", out);
}

int executeTerminalInteraction(void*, const SVInteractionContext*, SVInteractionResult* out)
{
    return answerInteraction(6, "Pump station terminal", out);
}

int describeTerminal(void*, SVReadableInfo* out)
{
    out->flags = 4;
    // Each snprintf is bounded by its own field, so a longer text is cut short but still
    // terminated.
    std::snprintf(out->id, sizeof out->id, "SampleGame.Terminal");
    std::snprintf(out->title, sizeof out->title, "Pump station 3");
    std::snprintf(out->subtitle, sizeof out->subtitle, "Maintenance log");
    std::snprintf(out->body, sizeof out->body,
        "PUMP STATION 3\n\nPressure holds at 4.2 bar.\nAll three valves report open.\n\n"
        "[alert]The filter on valve 3 is clogged. Replace it before the next shift.[/alert]");
    std::snprintf(out->path, sizeof out->path, "A terminal glows beside the pumps.");
    return 1;
}

int readTerminal(void* instance, uint64_t)
{
    auto& terminal = *static_cast<Terminal*>(instance);
    // Incremented before it is printed, so the first read logs 1.
    terminal.log("Terminal: read " + std::to_string(++terminal.reads));
    return 1;
}

} // namespace

SVInteractionCapability terminalInteraction()
{
    // The callbacks are positional: describe comes before execute.
    return {sizeof(SVInteractionCapability), 0, "SampleGame.Terminal", moduleFn(&describeTerminalInteraction),
        moduleFn(&executeTerminalInteraction)};
}

SVReadableCapability terminalReadable()
{
    return {sizeof(SVReadableCapability), 0, "SampleGame.Terminal", &describeTerminal, &readTerminal};
}

SVComponentDescriptor terminalDescriptor()
{
    return updatingDescriptor(
        "SampleGame.Terminal", "Terminal", &createHosted<Terminal>, &destroyHosted<Terminal>, nullptr);
}

} // namespace SampleGame
