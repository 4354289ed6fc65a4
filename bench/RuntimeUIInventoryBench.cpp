// The inventory screen: an update that moves the selection (the slot grid drawn and parsed again) and the
// inventory opened and closed again (its slots read and its grid built) beside the update with it open and no
// input; one update of the pickup inspection with the mouse turning the item beside setting the same transform
// directly.

#include "BenchSupport.h"
#include "RuntimeUIBenchUI.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentType.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Transform.h"
#include "Support/FakeInventoryModule.h"
#include "Support/TestModuleTypes.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using Solvarin::InputManager;
using Solvarin::KeyCode;
using Solvarin::RuntimeScreen;
using Solvarin::Bench::RuntimeUIBenchUI;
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

int inventoryBenchDescribe(void*, SVCollectibleInfo* out)
{
    out->collected = 0;
    std::snprintf(out->id, sizeof out->id, "%s", "bench.item");
    std::snprintf(out->title, sizeof out->title, "%s", "Brass Key");
    return 1;
}
int inventoryBenchComplete(void*, uint64_t, SVInteractionResult*) { return 1; }
uint32_t inventoryBenchRestore(void*, uint32_t collected) { return collected; }

// A pickup the player may inspect and take.
std::shared_ptr<const Solvarin::GameComponentType> inventoryBenchPickupType()
{
    auto type = std::make_shared<Solvarin::GameComponentType>();
    type->typeId = "Bench.Pickup";
    type->name = "Pickup";
    SolvarinTest::useIntegerInstances(*type);
    type->collectible.size = sizeof type->collectible;
    type->collectible.describe = &inventoryBenchDescribe;
    type->collectible.complete = &inventoryBenchComplete;
    type->collectible.restore = &inventoryBenchRestore;
    return type;
}

/// The UI over a player with a module inventory of 32 items with icons, a main camera and a pickup.
struct InventoryBenchUI : RuntimeUIBenchUI {
    Solvarin::ModuleHost::ExecutionScope scope;
    fs::path assets = fs::temp_directory_path() / "solvarin-inventory-bench" / "Assets";
    SolvarinTest::FakeInventory inventory;
    Solvarin::GameComponent* player = nullptr;
    Solvarin::GameComponent* pickup = nullptr;
    Solvarin::Entity* item = nullptr;
    Solvarin::Entity* camera = nullptr;

    InventoryBenchUI()
    {
        start("bench_RuntimeUIInventory", assets.string());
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
        player = SolvarinTest::attachGameComponent(
            scene.createEntity("Player"), SolvarinTest::makeInventoryType(inventory));
        camera = scene.createEntity("Camera");
        camera->getTransform()->setPosition({0.0f, 1.0f, 5.0f});
        Solvarin::Camera::s_MainCamera = camera->addComponent<Solvarin::Camera>();
        item = scene.createEntity("Item");
        pickup = SolvarinTest::attachGameComponent(item, inventoryBenchPickupType());
    }
    ~InventoryBenchUI()
    {
        ui.reset();
        Solvarin::Camera::s_MainCamera = nullptr;
        Solvarin::ModuleHost::forgetScene(&scene);
        std::error_code error;
        fs::remove_all(assets.parent_path(), error);
    }
};

InventoryBenchUI& inventoryBench()
{
    static InventoryBenchUI made;
    return made;
}

// The inventory open on its items page (the inventory key in gameplay opens it).
InventoryBenchUI& inventoryBenchOpen(benchmark::State& state)
{
    InventoryBenchUI& bench = inventoryBench();
    if (bench.showing(RuntimeScreen::None))
        bench.press(KeyCode::Tab);
    if (!bench.showing(RuntimeScreen::Inventory))
        state.SkipWithError("the inventory did not open");
    return bench;
}

void inventoryBenchClose(InventoryBenchUI& bench)
{
    if (bench.showing(RuntimeScreen::Inventory))
        bench.press(KeyCode::Tab);
}

// Baseline: the update with the inventory open and no input.
void BM_InventoryUpdateOpen(benchmark::State& state)
{
    Solvarin::ModuleHost::ExecutionScope scope;
    InventoryBenchUI& bench = inventoryBenchOpen(state);
    Solvarin::Bench::warmUp([&] { bench.frame(); });
    for (auto _ : state)
        bench.frame();
    inventoryBenchClose(bench);
}
BENCHMARK(BM_InventoryUpdateOpen);

// The update that moves the selection right or left (alternately): the grid's markup built again with the new
// selection and parsed into the grid, the item's details written.
void BM_InventorySelectionMoves(benchmark::State& state)
{
    Solvarin::ModuleHost::ExecutionScope scope;
    InventoryBenchUI& bench = inventoryBenchOpen(state);
    bool right = false;
    for (auto _ : state) {
        right = !right;
        bench.press(right ? KeyCode::Right : KeyCode::Left);
    }
    inventoryBenchClose(bench);
}
BENCHMARK(BM_InventorySelectionMoves);

// The inventory opened and closed with the inventory key: two updates, the first of which reads the slots
// from the module and builds the grid with its icons, the second hides the screen.
void BM_InventoryOpenAndClose(benchmark::State& state)
{
    Solvarin::ModuleHost::ExecutionScope scope;
    InventoryBenchUI& bench = inventoryBench();
    for (auto _ : state) {
        bench.press(KeyCode::Tab);
        bench.press(KeyCode::Tab);
    }
    if (!bench.showing(RuntimeScreen::None))
        state.SkipWithError("the inventory key did not close the inventory");
}
BENCHMARK(BM_InventoryOpenAndClose);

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

// One update of the pickup inspection with the mouse turning the item: the pickup's liveness, then the
// preview's liveness, zoom easing, placement and the turn.
void BM_PickupInspectionTurning(benchmark::State& state)
{
    Solvarin::ModuleHost::ExecutionScope scope;
    InventoryBenchUI& bench = inventoryBench();
    if (!RuntimeUIBenchUI::requestModal(*bench.player, 1, *bench.pickup))
        state.SkipWithError("the inspection request was refused");
    bench.frame();
    if (!bench.showing(RuntimeScreen::PickupInspection))
        state.SkipWithError("the pickup inspection did not open");
    InputManager& input = InputManager::getInstance();
    for (auto _ : state) {
        input.setMouseDelta({1.0f, 0.0f});
        bench.frame();
    }
    bench.press(KeyCode::Escape);
}
BENCHMARK(BM_PickupInspectionTurning);

} // namespace

BENCHMARK_MAIN();
