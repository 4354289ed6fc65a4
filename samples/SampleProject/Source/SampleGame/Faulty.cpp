// "SampleGame.Faulty": counts its updates and throws in the tenth; the engine faults it and goes on.
#include "Faulty.h"

#include "ComponentDescriptor.h"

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
    return updatingDescriptor("SampleGame.Faulty", "Faulty", &createFaulty, &destroyFaulty, &updateFaulty);
}

} // namespace SampleGame
