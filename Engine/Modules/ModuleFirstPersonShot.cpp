/*
 * Connects module code with a shot of the first-person controller, in both directions. Modules get
 * a table of four functions that cast an opaque pointer back to FireShot and do their work inside
 * ModuleSlot::run. The controller in turn gets a service, installed during static initialisation,
 * through which it reads entity parameters.
 */
#include "Modules/ModuleFirstPersonShot.h"

#include "Gameplay/FirstPersonController.h"
#include "Modules/ModuleEntityParameters.h"
#include "Modules/ModuleSlot.h"
#include "Modules/SDK/SolvarinFirstPerson.h"

namespace Solvarin::ModuleFirstPersonShot {
namespace {

using FireShot = FirstPersonController::FireShot;
using ModuleSlot::run;

uint32_t trace(void* shot, float dx, float dy, float dz, float radius, SVFirstPersonContact* out)
{
    return run<uint32_t>(
        0u,
        [&]() -> uint32_t {
            // Both pointers are checked first because the call below dereferences them.
            if (!shot || !out)
                return 0u;
            const uint32_t number = static_cast<FireShot*>(shot)->trace({dx, dy, dz}, radius, *out);
            // A zero answer also resets the contact, so the caller cannot mistake values left by
            // an earlier trace for a hit.
            if (number == 0)
                *out = SVFirstPersonContact {};
            return number;
        },
        out);
}

uint32_t prepare(void* shot, uint32_t contact, const SVFirstPersonImpact* impact)
{
    return run<uint32_t>(0u, [&]() -> uint32_t {
        return shot && impact ? static_cast<FireShot*>(shot)->prepare(contact, *impact) : 0u;
    });
}

uint32_t commit(void* shot, uint32_t contact)
{
    return run<uint32_t>(
        0u, [&]() -> uint32_t { return shot ? static_cast<FireShot*>(shot)->commit(contact) : 0u; });
}

uint32_t impactAudio(void* shot, uint32_t contact, uint32_t kind)
{
    return run<uint32_t>(
        0u, [&]() -> uint32_t { return shot ? static_cast<FireShot*>(shot)->impactAudio(contact, kind) : 0u; });
}

// The entries are positional, so their order must follow the member order of
// SVFirstPersonShotHost.
constexpr SVFirstPersonShotHost kHost {trace, prepare, commit, impactAudio};

// Hit zones are entity parameters; the trace only walks entities of the shooter's own scene.
bool readParameter(Entity&, Entity& target, const char* name, float& out)
{
    return ModuleEntityParameters::read(&target, name, out);
}

// The variable exists for its initialiser, which hands the parameter lookup to the controller
// before anything calls into this code.
[[maybe_unused]] const bool s_servicesInstalled = [] {
    FirstPersonController::FireServices services;
    services.readParameter = &readParameter;
    FirstPersonController::setFireServices(services);
    return true;
}();

} // namespace

const SVFirstPersonShotHost* hostTable()
{
    return &kHost;
}

} // namespace Solvarin::ModuleFirstPersonShot
