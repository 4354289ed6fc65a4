// "SampleGame.Faulty": counts its updates and throws from the tenth; the engine faults it and goes on.
#include "Faulty.h"

#include <new>
#include <stdexcept>

namespace SampleGame {
namespace {

constexpr unsigned kThrowingFrame = 10;

struct Faulty {
    unsigned frames = 0;
};

void* createFaulty(const void*, uint64_t) { return new (std::nothrow) Faulty(); }
void destroyFaulty(void* instance) { delete static_cast<Faulty*>(instance); }

void updateFaulty(void* instance, float)
{
    if (++static_cast<Faulty*>(instance)->frames == kThrowingFrame)
        throw std::runtime_error("Faulty gave up at frame 10");
}

} // namespace

SVComponentDescriptor faultyDescriptor()
{
    SVComponentDescriptor d {};
    d.size = sizeof(SVComponentDescriptor);
    d.schemaVersion = 1;
    d.id = "SampleGame.Faulty";
    d.name = "Faulty";
    d.create = &createFaulty;
    d.destroy = &destroyFaulty;
    d.update = &updateFaulty;
    return d;
}

} // namespace SampleGame
