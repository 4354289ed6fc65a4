// "SampleGame.Hands": the first-person equipment policy of a player who carries nothing. It steps,
// hears footsteps, health views, effects and movement, keeps the hands empty and never fires;
// each entry logs its first call once ("Hands: footstep").
#include "Hands.h"

#include "SolvarinFirstPerson.h"

#include <new>

namespace {

// Counted by the component's create and destroy: the policy answers only while hands exist.
int s_liveHands = 0;

struct HandsInstance {
    int unused = 0;
};

void* createHands(const void* /*hostAPI*/, uint64_t /*entity*/)
{
    auto* hands = new (std::nothrow) HandsInstance();
    if (hands)
        ++s_liveHands;
    return hands;
}

void destroyHands(void* instance)
{
    if (instance)
        --s_liveHands;
    delete static_cast<HandsInstance*>(instance);
}

enum Entry {
    Step,
    Footstep,
    HealthView,
    Cycle,
    Actions,
    Viewmodel,
    Movement,
    Initial,
    Death,
    Effect,
    EntryCount
};
const char* const kLines[EntryCount]
    = {"Hands: step", "Hands: footstep", "Hands: health view", "Hands: cycle", "Hands: actions",
        "Hands: viewmodel", "Hands: movement", "Hands: initial", "Hands: death equipment", "Hands: effect"};
bool s_logged[EntryCount] = {};

// True when the hands answer; the entry's first call is logged, as information: a trace, nothing wrong.
bool answer(const SVHostAPI* host, Entry entry)
{
    if (s_liveHands <= 0)
        return false;
    if (!s_logged[entry] && host && host->log) {
        s_logged[entry] = true;
        host->log(0, kLines[entry]);
    }
    return true;
}

void step(const SVHostAPI* host, uint64_t, uint32_t, float)
{
    answer(host, Step);
}

void footstep(const SVHostAPI* host, uint64_t, uint32_t, const SVPlayerFootstepSample*)
{
    answer(host, Footstep);
}

// The frame's view stays still (a zero offset); no dead-camera pose of its own.
int32_t healthView(
    const SVHostAPI* host, uint64_t, const SVPlayerHealthViewInput* in, SVPlayerHealthViewSample* out)
{
    if (!answer(host, HealthView) || in->kind != 1)
        return 0;
    *out = SVPlayerHealthViewSample {};
    return 1;
}

// Empty hands: every frame clears the equipment.
int32_t cycle(
    const SVHostAPI* host, uint64_t, const SVPlayerEquipmentCycleInput*, SVPlayerEquipmentCycleResult* out)
{
    if (!answer(host, Cycle))
        return 0;
    *out = SVPlayerEquipmentCycleResult {};
    out->decision = 2;
    return 1;
}

int32_t actions(
    const SVHostAPI* host, uint64_t, const SVPlayerEquipmentActionInput*, SVPlayerEquipmentActionResult*)
{
    answer(host, Actions);
    return 0;
}

int32_t viewmodel(
    const SVHostAPI* host, uint64_t, uint64_t, uint64_t, uint32_t, SVPlayerEquipmentViewmodelSample* out)
{
    if (!answer(host, Viewmodel))
        return 0;
    *out = SVPlayerEquipmentViewmodelSample {0, 0.0f, 0.0f, 1.0f};
    return 1;
}

void movement(const SVHostAPI* host, uint64_t, uint64_t, uint64_t, int32_t, float, float)
{
    answer(host, Movement);
}

// Nothing in hand to start with.
int32_t initial(const SVHostAPI* host, uint64_t, uint64_t, SVComponentHandle* out)
{
    if (!answer(host, Initial))
        return 0;
    *out = SVComponentHandle {0, 0};
    return 1;
}

void deathEquipment(const SVHostAPI* host, uint64_t, uint64_t, uint64_t, uint32_t, float)
{
    answer(host, Death);
}

int32_t effect(const SVHostAPI* host, uint64_t, const SVPlayerEffectSample*)
{
    return answer(host, Effect) ? 1 : 0;
}

const SVPlayerEquipmentStepTable kStep {
    .header = {.size = sizeof(SVPlayerEquipmentStepTable), .version = 4},
    .step = &step,
};
const SVPlayerFootstepTable kFootstep {
    .header = {.size = sizeof(SVPlayerFootstepTable), .version = 5},
    .footstep = &footstep,
};
const SVPlayerHealthViewTable kHealthView {
    .header = {.size = sizeof(SVPlayerHealthViewTable), .version = 6},
    .healthView = &healthView,
};
const SVPlayerEquipmentCycleTable kCycle {
    .header = {.size = sizeof(SVPlayerEquipmentCycleTable), .version = 7},
    .cycle = &cycle,
};
const SVPlayerEquipmentActionsTable kActions {
    .header = {.size = sizeof(SVPlayerEquipmentActionsTable), .version = 8},
    .actions = &actions,
};
const SVPlayerViewmodelTable kViewmodel {
    .header = {.size = sizeof(SVPlayerViewmodelTable), .version = 9},
    .viewmodel = &viewmodel,
    .movement = &movement,
    .recoil = nullptr,
};
const SVPlayerEquipmentBindingTable kBinding {
    .header = {.size = sizeof(SVPlayerEquipmentBindingTable), .version = 11},
    .initial = &initial,
    .deathEquipment = &deathEquipment,
};
const SVPlayerEffectTable kEffect {.header = {.size = sizeof(SVPlayerEffectTable), .version = 13}, .effect = &effect};

} // namespace

namespace SampleGame {

SVComponentDescriptor handsDescriptor()
{
    SVComponentDescriptor d {};
    d.size = sizeof(SVComponentDescriptor);
    d.schemaVersion = 1;
    d.id = "SampleGame.Hands";
    d.name = "Hands";
    d.create = &createHands;
    d.destroy = &destroyHands;
    return d;
}

SVProjectServiceDescriptor handsService(uint32_t version)
{
    const SVServiceTableHeader* const tables[] = {&kStep.header, &kFootstep.header, &kHealthView.header,
        &kCycle.header, &kActions.header, &kViewmodel.header, &kBinding.header, &kEffect.header};
    for (const SVServiceTableHeader* table : tables) {
        if (table->version == version)
            return SVProjectServiceDescriptor {
                sizeof(SVProjectServiceDescriptor), version, "SampleGame.Hands", table, table->size};
    }
    return SVProjectServiceDescriptor {};
}

} // namespace SampleGame
