// "SampleGame.Switcher": from frame 150 requests "Scenes/ModuleWorld2.sscene" through "Solvarin.Scenes"
// until the host takes the request (it refuses while a save runs); the host swaps the scene in the
// next frame, which ends this component with its scene.
#include "Switcher.h"

#include "HostedComponent.h"

namespace SampleGame {
namespace {

constexpr uint64_t kSwitchFrame = 150;

struct Switcher : HostedComponent {
    uint64_t request = 0;

    void step()
    {
        const auto* scenes = service<SVScenesService>("Solvarin.Scenes");
        if (request == 0 && frame >= kSwitchFrame && scenes)
            request = scenes->requestSceneLoad(entity, "Scenes/ModuleWorld2.sscene");
    }
};

} // namespace

SVComponentDescriptor switcherDescriptor()
{
    return hostedDescriptor<Switcher>("SampleGame.Switcher", "Switcher");
}

} // namespace SampleGame
