// "SampleGame.Door": "openness" runs from 0 (shut) to 1 (open); the engine publishes it as the entity's
// scalar parameter through the component binding, and the "open" action sets it. While shut, its interaction
// asks for an item; offered "SampleGame.Key", its lock test finds the key in the actor's inventory, uses it
// and opens the door, which the quest "SampleGame.OpenDoor" waits for.
#include "Door.h"
#include "Devices.h"

#include "HostedComponent.h"
#include "Interactions.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <new>

namespace SampleGame {
namespace {

constexpr const char* kKey = "SampleGame.Key";

struct Door : HostedComponent {
    float openness = 0.0f;
    // --- Doorway and lock (what makes it a door to the editor) ---
    bool locked = false;
    // --- end doorway and lock ---
};

enum LockAnswer : int32_t { Refused = 0, WrongItem = 1, NotHeld = 2, Held = 3 };

// The lock test over the actor's inventory, answered as the engine's lock tests are: with `apply` a held key
// counts only when its use went through.
int32_t lockTest(const Door& door, uint64_t actor, const char* offered, bool apply)
{
    if (!offered || std::strcmp(offered, kKey) != 0)
        return WrongItem;
    const auto* inventory = door.service<SVLegacyInventoryService>("Solvarin.LegacyInventory");
    SVComponentHandle bag {};
    SVLegacyInventoryItem item {};
    if (!inventory || inventory->findInventory(door.entity, actor, &bag) != 1
        || inventory->readInventoryItem(door.entity, bag, kKey, &item) != 1 || item.count <= 0)
        return NotHeld;
    if (!apply)
        return Held;
    return inventory->useInventoryKey(door.entity, bag, kKey) == 1 ? Held : Refused;
}

// The live doors by entity, for the module's own components; the host calls on its scene thread only.
// Never destroyed, as the chests' map: a scene the process's exit destroys still removes its doors.
std::map<uint64_t, Door*>& doors()
{
    static auto* live = new std::map<uint64_t, Door*>();
    return *live;
}

// Without a complete host table the door still opens through its action.
void* createDoor(const void* hostAPI, uint64_t entity)
{
    auto* door = static_cast<Door*>(createHosted<Door>(hostAPI, entity));
    if (door) {
        door->entity = entity;
        doors()[entity] = door;
    }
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

bool shut(const Door& door) { return door.openness < 1.0f; }

int describeDoorInteraction(void* instance, const SVInteractionContext* context, SVInteractionInfo* out)
{
    if (!shut(*static_cast<Door*>(instance)))
        return 1; // nothing to do at an open door
    return offerInteraction(context, 1.0f, "Open the cellar door", out);
}

// A shut door answers with its item use: the player chooses what to try in the lock.
int executeDoorInteraction(void*, const SVInteractionContext*, SVInteractionResult* out)
{
    return answerInteraction(5, "The door is locked", out);
}

int describeItemUse(void* instance, const SVInteractionContext*, SVItemUseInfo* out)
{
    out->flags = shut(*static_cast<Door*>(instance)) ? 1u : 0u;
    std::snprintf(out->requiredItemId, sizeof out->requiredItemId, "%s", kKey);
    std::snprintf(out->fitHint, sizeof out->fitHint, "Unlock the door with the cellar key");
    std::snprintf(out->misfitHint, sizeof out->misfitHint, "That does not fit the lock");
    std::snprintf(out->emptyMessage, sizeof out->emptyMessage, "The door is locked");
    std::snprintf(out->failureMessage, sizeof out->failureMessage, "The key does not turn");
    return 1;
}

int executeItemUse(void* instance, const SVInteractionContext* context, const char* itemId, SVInteractionResult* out)
{
    auto& door = *static_cast<Door*>(instance);
    const int32_t answer = lockTest(door, context->actor, itemId, true);
    door.log("Door: lock test " + std::to_string(answer));
    if (answer != Held) {
        return answerInteraction(1,
            answer == WrongItem     ? "That does not fit the lock"
                : answer == NotHeld ? "You have no key to this door"
                                    : "The key does not turn",
            out);
    }
    door.openness = 1.0f;
    if (const auto* quests = door.service<SVQuestsService>("Solvarin.Quests"))
        quests->emitQuestEvent(door.entity, "door.opened", "SampleGame.Door");
    return answerInteraction(0, "The door swings open", out);
}

const SVItemUseCapability s_itemUses[] = {
    {sizeof(SVItemUseCapability), 0, "SampleGame.Door", &describeItemUse, &executeItemUse},
};

// --- Doorway and lock (what makes it a door to the editor) ---
// The doorway: no moving leaf of its own (the door is its entity); shut below full openness.
int32_t describeDoorway(void* instance, SVDoorwayState* out)
{
    const auto& door = *static_cast<Door*>(instance);
    *out = SVDoorwayState {};
    out->locked = door.locked ? 1u : 0u;
    out->fullyOpen = door.openness >= 1.0f ? 1u : 0u;
    out->openFraction = door.openness;
    return 1;
}

// Asked to open, the door opens unless it is locked.
int32_t requestDoorway(void* instance, uint64_t)
{
    auto& door = *static_cast<Door*>(instance);
    if (door.locked)
        return 0;
    door.openness = 1.0f;
    return 1;
}

int readClosed(void* instance, float* value)
{
    *value = static_cast<Door*>(instance)->openness <= 0.0f ? 1.0f : 0.0f;
    return 1;
}

int readOpeningOrOpen(void* instance, float* value)
{
    *value = static_cast<Door*>(instance)->openness > 0.0f ? 1.0f : 0.0f;
    return 1;
}

int readLocked(void* instance, float* value)
{
    *value = static_cast<Door*>(instance)->locked ? 1.0f : 0.0f;
    return 1;
}

const SVDoorwayCapability s_doorways[] = {
    {sizeof(SVDoorwayCapability), 0, "SampleGame.Door", &describeDoorway, &requestDoorway},
};
// --- end doorway and lock ---

const SVScalarBinding s_scalars[] = {{"openness", &readOpenness}, {"door.closed", &readClosed},
    {"door.opening_or_open", &readOpeningOrOpen}, {"door.open_fraction", &readOpenness}, {"door.locked", &readLocked}};

const SVComponentBinding s_bindings[] = {
    {sizeof(SVComponentBinding), sizeof(s_scalars) / sizeof(s_scalars[0]), "SampleGame.Door", s_scalars, nullptr,
        nullptr, nullptr, nullptr},
    deviceBinding("SampleGame.Keypad"),
    deviceBinding("SampleGame.SaveRadio"),
    deviceBinding("SampleGame.Panel"),
};

} // namespace

uint32_t openDoor(void* instance)
{
    static_cast<Door*>(instance)->openness = 1.0f;
    return 1;
}

uint32_t lockDoor(void* instance)
{
    static_cast<Door*>(instance)->locked = true;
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

SVInteractionCapability doorInteraction()
{
    return {sizeof(SVInteractionCapability), 0, "SampleGame.Door", moduleFn(&describeDoorInteraction),
        moduleFn(&executeDoorInteraction)};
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

SV_MODULE_EXPORT const SVModuleCatalog* solvarin_item_uses_query(uint32_t version)
{
    static const SVModuleCatalog catalog {sizeof(SVModuleCatalog), 1, "SampleGame",
        sizeof(SampleGame::s_itemUses) / sizeof(SampleGame::s_itemUses[0]), 0, SampleGame::s_itemUses};
    return version == 1 ? &catalog : nullptr;
}

SV_MODULE_EXPORT const SVModuleCatalog* solvarin_doorways_query(uint32_t version)
{
    static const SVModuleCatalog catalog {sizeof(SVModuleCatalog), 1, "SampleGame",
        sizeof(SampleGame::s_doorways) / sizeof(SampleGame::s_doorways[0]), 0, SampleGame::s_doorways};
    return version == 1 ? &catalog : nullptr;
}
