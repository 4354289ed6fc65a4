// "SampleGame.Opener": at frame 5 finds the entity named "Door", binds its component's "open" action
// through "Solvarin.ComponentActions", invokes it and logs the answer with the door's "openness".
#include "Opener.h"

#include "Door.h"
#include "HostedComponent.h"

#include <cstdio>

namespace SampleGame {
namespace {

constexpr uint64_t kOpeningFrame = 5;

struct Opener : HostedComponent {
    // The door's parameter as the host publishes it; a host without the parameter service leaves the
    // module to ask the door itself.
    bool openness(uint64_t door, float& value) const
    {
        if (const auto* parameters = service<SVEntityParametersService>("Solvarin.EntityParameters"))
            return parameters->readParameter(entity, door, "openness", &value) == 1;
        return doorOpenness(door, value);
    }

    void step()
    {
        if (frame != kOpeningFrame)
            return;
        const auto* actions = service<SVComponentActionsService>("Solvarin.ComponentActions");
        const uint64_t door = host->findEntity(entity, "Door");
        SVComponentHandle handle {};
        if (!actions || door == 0 || actions->bindNamedAction(entity, door, "open", &handle) != 1) {
            log("Opener: no door to open");
            return;
        }
        const int32_t answer = actions->invokeNamedAction(entity, handle, "open");
        float value = 0.0f;
        char line[96];
        if (openness(door, value))
            std::snprintf(line, sizeof line, "Opener: open -> %d openness %.3f", answer, value);
        else
            std::snprintf(line, sizeof line, "Opener: open -> %d openness unreadable", answer);
        log(line);
    }
};

} // namespace

SVComponentDescriptor openerDescriptor()
{
    return hostedDescriptor<Opener>("SampleGame.Opener", "Opener");
}

} // namespace SampleGame
