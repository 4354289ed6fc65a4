// "SampleCrash.Crasher": counts its updates and on the twentieth writes through a null pointer. The engine's
// crash guard marks this library crashed and faults its components; the rest of the game goes on.
#include "Crasher.h"

#include <new>

namespace SampleCrash {
namespace {

constexpr unsigned kCrashingFrame = 20;

// Volatile, so the compiler keeps the store and cannot prove it undefined.
int* volatile s_nowhere = nullptr;

struct Crasher {
    unsigned frames = 0;
};

void* createCrasher(const void*, uint64_t) { return new (std::nothrow) Crasher(); }
void destroyCrasher(void* instance) { delete static_cast<Crasher*>(instance); }

void updateCrasher(void* instance, float)
{
    auto* crasher = static_cast<Crasher*>(instance);
    if (++crasher->frames == kCrashingFrame)
        *s_nowhere = static_cast<int>(crasher->frames);
}

} // namespace

SVComponentDescriptor crasherDescriptor()
{
    SVComponentDescriptor d {};
    d.size = sizeof(SVComponentDescriptor);
    d.schemaVersion = 1;
    d.id = "SampleCrash.Crasher";
    d.name = "Crasher";
    d.create = &createCrasher;
    d.destroy = &destroyCrasher;
    d.update = &updateCrasher;
    return d;
}

} // namespace SampleCrash
