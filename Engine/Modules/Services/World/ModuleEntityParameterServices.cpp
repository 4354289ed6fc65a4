// The module slots of the entity-parameter blackboard: owner and target resolution over the
// engine-side operations.
#include "Modules/Services/World/ModuleEntityParameters.h"

#include "Modules/Host/ModuleActorResolution.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleOwner.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Entity.h"

namespace Solvarin {

namespace {

using Modules::Host::run;

// The target when owner and target both pass and share a scene.
Entity* readTarget(uint64_t owner, uint64_t target)
{
    // The target is null when the pair is refused, and both read slots turn that into 0.
    return Modules::Host::resolveActorPair(owner, target).target;
}

int32_t readParameter(uint64_t owner, uint64_t target, const char* name, float* value)
{
    return run<int32_t>(
        0,
        [&] {
            // The output pointer is tested first because `read` takes it by reference.
            Entity* entity = value ? readTarget(owner, target) : nullptr;
            return entity && ModuleEntityParameters::read(entity, name, *value) ? 1 : 0;
        },
        value);
}

int32_t writeParameter(uint64_t owner, const char* name, float value)
{
    return run<int32_t>(0, [&] {
        // The slot takes no target: a module writes only on the entity of its own owner handle,
        // although it can read from others in the scene.
        Entity* entity = Modules::Host::writableOwner(owner);
        return entity && ModuleEntityParameters::write(entity, name, value) ? 1 : 0;
    });
}

int32_t clearParameter(uint64_t owner, const char* name)
{
    return run<int32_t>(0, [&] {
        Entity* entity = Modules::Host::writableOwner(owner);
        // A name that a live component binds stays in place and gives 0.
        return entity && ModuleEntityParameters::clear(entity, name) ? 1 : 0;
    });
}

int32_t readEntityParameter(uint64_t owner, uint64_t target, const char* name, uint64_t* handle)
{
    return run<int32_t>(
        0,
        [&] {
            Entity* entity = handle ? readTarget(owner, target) : nullptr;
            // A result of 1 with handle 0 means that the parameter exists but names no entity now;
            // a result of 0 is a refusal.
            return entity && ModuleEntityParameters::readEntity(entity, name, *handle) ? 1 : 0;
        },
        handle);
}

constexpr SVEntityParametersService kParametersTable {
    sizeof(SVEntityParametersService), 1, readParameter, writeParameter, clearParameter};
// Repeats the three slots of version 1 in the same order and adds the entity read at the end, so
// both versions work on the same parameters.
constexpr SVEntityParametersServiceV2 kParametersExtended {sizeof(SVEntityParametersServiceV2), 2,
    readParameter, writeParameter, clearParameter, readEntityParameter};

} // namespace

const SVEntityParametersService* ModuleEntityParameters::api()
{
    return &kParametersTable;
}

const SVEntityParametersServiceV2* ModuleEntityParameters::v2()
{
    return &kParametersExtended;
}

} // namespace Solvarin
