// The inventory screen: a slot-grid refresh with a reload of the slots beside building the same markup alone,
// and one preview frame beside setting the same transform directly.

#include "BenchSupport.h"

#include "Assets/Project.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/InventoryView.h"
#include "Modules/Host/ModuleHost.h"
#include "Rendering/GPU/Device.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "UI/Runtime/RuntimeScreen.h"
#include "UI/Runtime/RuntimeUISystemImpl.h"
#include "Support/FakeInventoryModule.h"
#include "Support/TestModuleTypes.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using Solvarin::InputManager;
using Solvarin::RuntimeUISystem;
namespace fs = std::filesystem;

// A module hands over at most 32 slots in one stock read: the grid's largest inventory.
constexpr int kInventoryBenchSlots = 32;

void inventoryBenchPng(const fs::path& path, uint32_t width, uint32_t height)
{
    fs::create_directories(path.parent_path());
    const unsigned char bytes[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
        static_cast<unsigned char>(width >> 24), static_cast<unsigned char>(width >> 16),
        static_cast<unsigned char>(width >> 8), static_cast<unsigned char>(width),
        static_cast<unsigned char>(height >> 24), static_cast<unsigned char>(height >> 16),
        static_cast<unsigned char>(height >> 8), static_cast<unsigned char>(height), 8, 6, 0, 0, 0, 0, 0, 0, 0};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

/// The UI on the sample project's runtime document (a no-op device) over an inventory of 32 items with icons.
struct InventoryBenchUI {
    Solvarin::ModuleHost::ExecutionScope scope;
    fs::path assets = fs::temp_directory_path() / "solvarin-inventory-bench" / "Assets";
    std::shared_ptr<Solvarin::Project> project = std::make_shared<Solvarin::Project>();
    Solvarin::GPU::Ref<Solvarin::GPU::Device> device = Solvarin::GPU::Device::createNoopDevice();
    std::unique_ptr<RuntimeUISystem> ui;
    Solvarin::Scene scene {"Bench"};
    SolvarinTest::FakeInventory inventory;
    Solvarin::Entity* item = nullptr;
    Solvarin::Entity* camera = nullptr;

    InventoryBenchUI()
    {
        project->projectFilePath = std::string(SOLVARIN_SOURCE_DIR) + "/samples/SampleProject/Project.sproj";
        project->settings.runtimePresentation.uiDocument = "UI/Runtime.rml";
        RuntimeUISystem::setProjectSource([this] { return RuntimeUISystem::ProjectView {project, assets.string()}; });
        ui = std::make_unique<RuntimeUISystem>();
        if (!ui->initialize(device.get()) || !ui->document())
            std::fputs("bench_RuntimeUIInventory: the sample's runtime document did not load\n", stderr);
        inventory.slots.assign(kInventoryBenchSlots, {});
        for (int i = 0; i < kInventoryBenchSlots; ++i) {
            const std::string id = "item." + std::to_string(i);
            inventory.slots[static_cast<size_t>(i)] = {id, i + 1};
            Solvarin::SDK::InventoryRecord& record = inventory.records[id];
            record.id = id;
            record.displayName = "Item <" + std::to_string(i) + ">";
            record.iconPath = "Icons/" + std::to_string(i) + ".png";
            inventoryBenchPng(assets / record.iconPath, 64 + i, 32);
        }
        SolvarinTest::attachGameComponent(scene.createEntity("Player"), SolvarinTest::makeInventoryType(inventory));
        camera = scene.createEntity("Camera");
        camera->getTransform()->setPosition({0.0f, 1.0f, 5.0f});
        Solvarin::Camera::s_MainCamera = camera->addComponent<Solvarin::Camera>();
        item = scene.createEntity("Item");
    }
    ~InventoryBenchUI()
    {
        impl().endPreview();
        Solvarin::Camera::s_MainCamera = nullptr;
        ui.reset();
        RuntimeUISystem::setProjectSource(nullptr);
        Solvarin::ModuleHost::forgetScene(&scene);
        std::error_code error;
        fs::remove_all(assets.parent_path(), error);
    }
    RuntimeUISystem::Impl& impl() { return *ui->getImplementation(); }
};

InventoryBenchUI& inventoryBench()
{
    static InventoryBenchUI made;
    return made;
}

RuntimeUISystem::Impl& inventoryBenchOpen(benchmark::State& state)
{
    InventoryBenchUI& bench = inventoryBench();
    RuntimeUISystem::Impl& ui = bench.impl();
    if (ui.currentScreen != static_cast<int32_t>(Solvarin::RuntimeScreen::Inventory))
        ui.openInventory(&bench.scene);
    if (ui.inventorySlots.size() != kInventoryBenchSlots)
        state.SkipWithError("the inventory did not open with its slots");
    return ui;
}

// Baseline: the grid's markup built from the slots already read.
void BM_InventoryGridMarkup(benchmark::State& state)
{
    Solvarin::ModuleHost::ExecutionScope scope;
    RuntimeUISystem::Impl& ui = inventoryBenchOpen(state);
    Solvarin::InventoryView* view = ui.liveInventoryView();
    for (auto _ : state)
        benchmark::DoNotOptimize(ui.itemGridMarkup(*view));
}
BENCHMARK(BM_InventoryGridMarkup);

// Measured: the refresh with the slots read again, the selection derived and the markup compared with the
// grid's (unchanged, so not parsed again).
void BM_InventoryGridRefresh(benchmark::State& state)
{
    Solvarin::ModuleHost::ExecutionScope scope;
    RuntimeUISystem::Impl& ui = inventoryBenchOpen(state);
    Solvarin::Bench::warmUp([&] { ui.refreshItemGrid(true); });
    for (auto _ : state)
        ui.refreshItemGrid(true);
}
BENCHMARK(BM_InventoryGridRefresh);

// For reference: the refresh when the selection moves each time, so the grid is parsed again.
void BM_InventoryGridRefreshChanged(benchmark::State& state)
{
    Solvarin::ModuleHost::ExecutionScope scope;
    RuntimeUISystem::Impl& ui = inventoryBenchOpen(state);
    int32_t slot = 0;
    for (auto _ : state) {
        ui.selectedSlot = slot;
        slot = (slot + 1) % kInventoryBenchSlots;
        ui.refreshItemGrid(false);
    }
}
BENCHMARK(BM_InventoryGridRefreshChanged);

// Baseline: the previewed entity's local position and a rotation about the parent side set directly.
void BM_PreviewTransformDirect(benchmark::State& state)
{
    Solvarin::ModuleHost::ExecutionScope scope;
    InventoryBenchUI& bench = inventoryBench();
    Solvarin::Transform& transform = *bench.item->getTransform();
    const Solvarin::Math::Quaternion turn = Solvarin::Math::Quaternion::FromAxisAngle(Solvarin::Math::Vector3::Up, 0.01f);
    for (auto _ : state) {
        transform.setLocalPosition({0.0f, 1.0f, 4.28f});
        transform.rotate(turn, false);
        benchmark::DoNotOptimize(transform.getLocalRotation());
    }
}
BENCHMARK(BM_PreviewTransformDirect);

// Measured: one preview frame with the mouse turning the item: liveness, zoom easing, placement and the turn.
void BM_PreviewRotate(benchmark::State& state)
{
    Solvarin::ModuleHost::ExecutionScope scope;
    InventoryBenchUI& bench = inventoryBench();
    RuntimeUISystem::Impl& ui = bench.impl();
    if (!ui.beginPreview(bench.item, 0.0f))
        state.SkipWithError("the preview did not start");
    InputManager input;
    input.setMouseDelta({1.0f, 0.0f});
    for (auto _ : state)
        ui.rotatePreview(input, 1.0f / 60.0f);
    ui.endPreview();
}
BENCHMARK(BM_PreviewRotate);

} // namespace

BENCHMARK_MAIN();
