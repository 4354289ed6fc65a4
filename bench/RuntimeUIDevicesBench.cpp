// The runtime UI's device screens: the update with the piano open and nothing changing beside the update with
// no screen open; quick use opened over a full inventory and closed again (its grid rebuilt) beside sorting the
// same records alone.

#include "BenchSupport.h"
#include "RuntimeUIBenchUI.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentType.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Entity.h"
#include "Support/FakeInventoryModule.h"
#include "Support/TestModuleTypes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Solvarin::KeyCode;
using Solvarin::RuntimeScreen;
using Solvarin::Bench::RuntimeUIBenchUI;

int devicesBenchDescribe(void*, SVInstrumentInfo* out)
{
    out->level = 1.0f;
    out->rangeLow = 0.5f;
    out->rangeHigh = 1.5f;
    out->voices = 16;
    for (int key = 60 - 21; key <= 64 - 21; ++key)
        out->keys[key] = 1;
    return 1;
}
int devicesBenchNote(void*, int32_t, int32_t*) { return 1; }
int devicesBenchEnd(void*) { return 1; }
int devicesBenchInfo(void*, const SVInteractionContext*, SVInteractionInfo* out)
{
    out->flags = 3;
    return 1;
}
int devicesBenchRun(void*, const SVInteractionContext*, SVInteractionResult* out)
{
    out->kind = 10;
    return 1;
}

std::shared_ptr<const Solvarin::GameComponentType> devicesBenchPianoType()
{
    auto type = std::make_shared<Solvarin::GameComponentType>();
    type->typeId = "Bench.Piano";
    type->name = "Piano";
    SolvarinTest::useIntegerInstances(*type);
    type->interaction.describe = reinterpret_cast<SVModuleFn>(&devicesBenchInfo);
    type->interaction.execute = reinterpret_cast<SVModuleFn>(&devicesBenchRun);
    type->instrument.describe = &devicesBenchDescribe;
    type->instrument.note = reinterpret_cast<SVInstrumentNoteFn>(&devicesBenchNote);
    type->instrument.end = reinterpret_cast<SVInstrumentEndFn>(&devicesBenchEnd);
    return type;
}

// A module component of no capability: what an actor's interaction driver publishes requests as.
std::shared_ptr<const Solvarin::GameComponentType> devicesBenchActorType()
{
    auto type = std::make_shared<Solvarin::GameComponentType>();
    type->typeId = "Bench.Actor";
    type->name = "Actor";
    SolvarinTest::useIntegerInstances(*type);
    return type;
}

/// The UI over a scene holding a piano and an actor that asks for it.
struct DevicesBenchUI : RuntimeUIBenchUI {
    Solvarin::ModuleHost::ExecutionScope scope;
    Solvarin::GameComponent* piano = nullptr;
    Solvarin::GameComponent* actor = nullptr;

    DevicesBenchUI()
    {
        start("bench_RuntimeUIDevices");
        piano = SolvarinTest::attachGameComponent(scene.createEntity("Piano"), devicesBenchPianoType());
        actor = SolvarinTest::attachGameComponent(scene.createEntity("Actor"), devicesBenchActorType());
    }
    ~DevicesBenchUI()
    {
        ui.reset();
        Solvarin::ModuleHost::forgetScene(&scene);
    }
};

DevicesBenchUI& devicesBench()
{
    static DevicesBenchUI made;
    return made;
}

void devicesBenchFrames(benchmark::State& state, bool piano)
{
    Solvarin::ModuleHost::ExecutionScope scope;
    DevicesBenchUI& bench = devicesBench();
    if (piano) {
        if (!RuntimeUIBenchUI::requestModal(*bench.actor, 6, *bench.piano))
            state.SkipWithError("the piano request was refused");
        bench.frame();
        if (!bench.showing(RuntimeScreen::Piano))
            state.SkipWithError("the piano did not open");
    }
    Solvarin::Bench::warmUp([&] { bench.frame(); });
    for (auto _ : state)
        bench.frame();
    if (piano)
        bench.press(KeyCode::Escape);
}

// Baseline: the update with no screen open.
void BM_DevicesUpdateNoScreen(benchmark::State& state)
{
    devicesBenchFrames(state, false);
}
BENCHMARK(BM_DevicesUpdateNoScreen);

// The update with the piano open and no input: the instrument is described, the keyboard is not redrawn.
void BM_DevicesUpdatePianoUnchanged(benchmark::State& state)
{
    devicesBenchFrames(state, true);
}
BENCHMARK(BM_DevicesUpdatePianoUnchanged);

// Quick use over a full inventory: 32 items, the most a module's stock read may report (the 64 of the budget
// cannot be held by one inventory); a lock that wants the item sorted in the middle of the list.
constexpr int kQuickUseItems = 32;
std::string g_quickUseWanted;

int devicesBenchItemUse(void*, const SVInteractionContext*, SVItemUseInfo* out)
{
    out->flags = 1;
    std::snprintf(out->requiredItemId, sizeof out->requiredItemId, "%s", g_quickUseWanted.c_str());
    return 1;
}
int devicesBenchItemRun(void*, const SVInteractionContext*, const char*, SVInteractionResult* out)
{
    out->kind = 1;
    return 1;
}

std::shared_ptr<const Solvarin::GameComponentType> devicesBenchLockType()
{
    auto type = std::make_shared<Solvarin::GameComponentType>();
    type->typeId = "Bench.Lock";
    type->name = "Lock";
    SolvarinTest::useIntegerInstances(*type);
    type->interaction.describe = reinterpret_cast<SVModuleFn>(&devicesBenchInfo);
    type->interaction.execute = reinterpret_cast<SVModuleFn>(&devicesBenchRun);
    type->itemUse.describe = &devicesBenchItemUse;
    type->itemUse.execute = &devicesBenchItemRun;
    return type;
}

struct QuickUseBench {
    SolvarinTest::FakeInventory inventory;
    Solvarin::GameComponent* lock = nullptr;
    Solvarin::GameComponent* holderInventory = nullptr;

    QuickUseBench()
    {
        DevicesBenchUI& bench = devicesBench();
        inventory.slots.assign(kQuickUseItems, {});
        for (int i = 0; i < kQuickUseItems; ++i) {
            // Ids out of order, display names of mixed case.
            const std::string id = "item." + std::to_string((i * 13) % kQuickUseItems);
            inventory.slots[static_cast<size_t>(i)] = {id, 1 + i % 3};
            inventory.records[id].id = id;
            inventory.records[id].displayName = (i % 2 ? "Brass " : "iron ") + std::to_string(i);
        }
        g_quickUseWanted = inventory.slots[kQuickUseItems / 2].id;
        Solvarin::Entity* actor = bench.scene.createEntity("Holder");
        holderInventory = SolvarinTest::attachGameComponent(actor, SolvarinTest::makeInventoryType(inventory));
        lock = SolvarinTest::attachGameComponent(bench.scene.createEntity("Lock"), devicesBenchLockType());
    }
};

// Quick use opened at the lock and closed again: two updates, the first of which reads the holder's stock and
// records, keys and sorts the 32 entries and draws the page holding the fitting item, the second puts the
// camera back and hides the drawer.
void BM_QuickUseOpenAndClose(benchmark::State& state)
{
    Solvarin::ModuleHost::ExecutionScope scope;
    DevicesBenchUI& bench = devicesBench();
    static QuickUseBench items;
    for (auto _ : state) {
        if (!RuntimeUIBenchUI::requestModal(*items.holderInventory, 4, *items.lock)) {
            state.SkipWithError("the item-use request was refused");
            break;
        }
        bench.frame();
        if (!bench.showing(RuntimeScreen::QuickUse)) {
            state.SkipWithError("quick use did not open over the 32 items");
            break;
        }
        bench.press(KeyCode::Escape);
    }
}
BENCHMARK(BM_QuickUseOpenAndClose);

// Baseline: the same 32 records keyed and sorted byte-wise by display key, nothing else.
void BM_QuickUseSortRecordsOnly(benchmark::State& state)
{
    static QuickUseBench items;
    for (auto _ : state) {
        std::vector<std::pair<std::string, std::string>> keyed;
        keyed.reserve(items.inventory.slots.size());
        for (const auto& slot : items.inventory.slots)
            keyed.emplace_back(items.inventory.records[slot.id].displayName, slot.id);
        std::sort(keyed.begin(), keyed.end());
        benchmark::DoNotOptimize(keyed.data());
    }
}
BENCHMARK(BM_QuickUseSortRecordsOnly);

} // namespace

BENCHMARK_MAIN();
