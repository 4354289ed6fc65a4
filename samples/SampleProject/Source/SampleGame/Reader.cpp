// "SampleGame.Reader": binds "Jump" to Space through "Solvarin.Input" in its first update and logs
// each frame the action is pressed in.
#include "Reader.h"

#include "HostedComponent.h"

#include <cinttypes>
#include <cstdio>

namespace SampleGame {
namespace {

constexpr uint32_t kSpaceKey = 9; // the module key number of Space

struct Reader : HostedComponent {
    bool tried = false, bound = false;

    void step()
    {
        const auto* input = service<SVInputService>("Solvarin.Input");
        if (!input)
            return;
        if (!tried) {
            tried = true;
            const SVInputBinding space {SV_INPUT_KEY, kSpaceKey, 1.0f, 0};
            bound = input->bindInputAction(entity, "Jump", &space, 1);
            if (!bound)
                log("Reader: cannot bind Jump");
        }
        SVActionState jump {};
        if (!bound || !input->readInputAction(entity, "Jump", &jump) || !jump.pressed)
            return;
        char line[64];
        std::snprintf(line, sizeof line, "Reader: Jump pressed at frame %" PRIu64, frame);
        log(line);
    }
};

} // namespace

SVComponentDescriptor readerDescriptor()
{
    return hostedDescriptor<Reader>("SampleGame.Reader", "Reader");
}

} // namespace SampleGame
