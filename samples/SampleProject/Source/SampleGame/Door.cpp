// "SampleGame.Door": "openness" runs from 0 (shut) to 1 (open); the engine publishes it as the entity's
// scalar parameter through the component binding, and the "open" action sets it.
#include "Door.h"

#include <map>
#include <new>

namespace SampleGame {
namespace {

struct Door {
    uint64_t entity = 0;
    float openness = 0.0f;
};

// The live doors by entity, for the module's own components; the host calls on its scene thread only.
std::map<uint64_t, Door*>& doors()
{
    static std::map<uint64_t, Door*> live;
    return live;
}

void* createDoor(const void*, uint64_t entity)
{
    auto* door = new (std::nothrow) Door {entity, 0.0f};
    if (door)
        doors()[entity] = door;
    return door;
}

void destroyDoor(void* instance)
{
    auto* door = static_cast<Door*>(instance);
    const auto found = doors().find(door->entity);
    if (found != doors().end() && found->second == door)
        doors().erase(found);
    delete door;
}

int readOpenness(void* instance, float* value)
{
    *value = static_cast<Door*>(instance)->openness;
    return 1;
}

const SVScalarBinding s_scalars[] = {{"openness", &readOpenness}};

const SVComponentBinding s_bindings[] = {
    {sizeof(SVComponentBinding), sizeof(s_scalars) / sizeof(s_scalars[0]), "SampleGame.Door", s_scalars, nullptr,
        nullptr, nullptr, nullptr},
};

} // namespace

uint32_t openDoor(void* instance)
{
    static_cast<Door*>(instance)->openness = 1.0f;
    return 1;
}

bool doorOpenness(uint64_t entity, float& value)
{
    const auto found = doors().find(entity);
    if (found == doors().end())
        return false;
    value = found->second->openness;
    return true;
}

SVComponentDescriptor doorDescriptor()
{
    SVComponentDescriptor d {};
    d.size = sizeof(SVComponentDescriptor);
    d.schemaVersion = 1;
    d.id = "SampleGame.Door";
    d.name = "Door";
    d.create = &createDoor;
    d.destroy = &destroyDoor;
    return d;
}

} // namespace SampleGame

SV_MODULE_EXPORT const SVModuleCatalog* solvarin_component_bindings_query(uint32_t version)
{
    static const SVModuleCatalog catalog {sizeof(SVModuleCatalog), 1, "SampleGame",
        sizeof(SampleGame::s_bindings) / sizeof(SampleGame::s_bindings[0]), 0, SampleGame::s_bindings};
    return version == 1 ? &catalog : nullptr;
}
