// The runtime UI's device screens: the frame pass with the piano open and nothing changing beside the pass with
// no screen open; the quick-use grid rebuilt over a full inventory beside sorting the same records alone.

#include "BenchSupport.h"

#include "Assets/Project.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentType.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/GPU/Device.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "UI/Runtime/RuntimeScreen.h"
#include "UI/Runtime/RuntimeUISystemImpl.h"
#include "Support/FakeInventoryModule.h"
#include "Support/TestModuleTypes.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Solvarin::InputManager;
using Solvarin::RuntimeUISystem;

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

/// The UI on the sample project's runtime document (a no-op device) with a scene holding a piano and an actor.
struct DevicesBenchUI {
    Solvarin::ModuleHost::ExecutionScope scope;
    std::shared_ptr<Solvarin::Project> project = std::make_shared<Solvarin::Project>();
    Solvarin::GPU::Ref<Solvarin::GPU::Device> device = Solvarin::GPU::Device::createNoopDevice();
    std::unique_ptr<RuntimeUISystem> ui;
    Solvarin::Scene scene {"Bench"};
    Solvarin::GameComponent* piano = nullptr;
    uint64_t actor = 0;

    DevicesBenchUI()
    {
        project->projectFilePath = std::string(SOLVARIN_SOURCE_DIR) + "/samples/SampleProject/Project.sproj";
        project->settings.runtimePresentation.uiDocument = "UI/Runtime.rml";
        RuntimeUISystem::setProjectSource([this] { return RuntimeUISystem::ProjectView {project, {}}; });
        ui = std::make_unique<RuntimeUISystem>();
        if (!ui->initialize(device.get()) || !ui->document())
            std::fputs("bench_RuntimeUIDevices: the sample's runtime document did not load\n", stderr);
        piano = SolvarinTest::attachGameComponent(scene.createEntity("Piano"), devicesBenchPianoType());
        actor = Solvarin::handleFor(scene.createEntity("Actor"));
    }
    ~DevicesBenchUI()
    {
        ui.reset();
        RuntimeUISystem::setProjectSource(nullptr);
        Solvarin::ModuleHost::forgetScene(&scene);
    }
    RuntimeUISystem::Impl& impl() { return *ui->getImplementation(); }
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
    RuntimeUISystem::Impl& ui = bench.impl();
    InputManager input;
    if (piano)
        ui.showPiano(Solvarin::handleFor(bench.piano->getEntity()), bench.piano->getInstanceId(), bench.actor);
    if (piano && ui.currentScreen != static_cast<int32_t>(Solvarin::RuntimeScreen::Piano))
        state.SkipWithError("the piano did not open");
    Solvarin::Bench::warmUp([&] { ui.frame(&bench.scene, input, 1.0f / 60.0f, true); });
    for (auto _ : state) {
        ui.frame(&bench.scene, input, 1.0f / 60.0f, true);
        input.update();
    }
    if (piano)
        ui.closePiano();
}

// Baseline: the pass with no screen open.
void BM_DevicesUpdateNoScreen(benchmark::State& state)
{
    devicesBenchFrames(state, false);
}
BENCHMARK(BM_DevicesUpdateNoScreen);

// The pass with the piano open and no input: the instrument is described, the keyboard is not redrawn.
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
    uint64_t holder = 0;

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
        SolvarinTest::attachGameComponent(actor, SolvarinTest::makeInventoryType(inventory));
        holder = Solvarin::handleFor(actor);
        lock = SolvarinTest::attachGameComponent(bench.scene.createEntity("Lock"), devicesBenchLockType());
    }
};

void BM_QuickUseGridRebuildFull(benchmark::State& state)
{
    Solvarin::ModuleHost::ExecutionScope scope;
    DevicesBenchUI& bench = devicesBench();
    static QuickUseBench items;
    RuntimeUISystem::Impl& ui = bench.impl();
    const float hit[3] = {0.0f, 0.0f, 0.0f};
    ui.showQuickUse(Solvarin::handleFor(items.lock->getEntity()), items.lock->getInstanceId(), items.holder, hit);
    if (ui.currentScreen != static_cast<int32_t>(Solvarin::RuntimeScreen::QuickUse)
        || ui.quickUseEntries.size() != static_cast<size_t>(kQuickUseItems))
        state.SkipWithError("quick use did not open over the 32 items");
    for (auto _ : state) {
        ui.refreshQuickUseGrid(true);
        benchmark::DoNotOptimize(ui.quickUseSelection);
    }
    ui.closeQuickUse(false);
}
BENCHMARK(BM_QuickUseGridRebuildFull);

// Baseline: the same 32 records keyed and sorted, nothing else.
void BM_QuickUseSortRecordsOnly(benchmark::State& state)
{
    static QuickUseBench items;
    for (auto _ : state) {
        std::vector<std::pair<std::string, std::string>> keyed;
        keyed.reserve(items.inventory.slots.size());
        for (const auto& slot : items.inventory.slots)
            keyed.emplace_back(items.inventory.records[slot.id].displayName, slot.id);
        RuntimeUISystem::Impl::sortQuickUseEntries(keyed);
        benchmark::DoNotOptimize(keyed.data());
    }
}
BENCHMARK(BM_QuickUseSortRecordsOnly);

} // namespace

BENCHMARK_MAIN();
