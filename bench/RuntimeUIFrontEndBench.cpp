// The front end: the update on the main menu over its staged scene beside the update in gameplay with no
// screen, and load game opened and closed from the main menu (the three slot cards written from the slots'
// metadata) beside reading the three slots' metadata alone.

#include "BenchSupport.h"
#include "RuntimeUIBenchUI.h"

#include "Core/EnvironmentSwitches.h"
#include "Modules/Host/ModuleHost.h"
#include "Rendering/Materials/Material.h"
#include "Runtime/SaveGameSlots.h"
#include "Runtime/SaveGameSystem.h"
#include "Scene/Components/Audio/AudioSource.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

using Solvarin::KeyCode;
using Solvarin::RuntimeScreen;
using Solvarin::RuntimeUISystem;
using Solvarin::Bench::RuntimeUIBenchUI;

constexpr const char* kFrontEndSwitch = "SOLVARIN_RUNTIME_FRONTEND";

/// Three saved slots in a scratch folder, made once for both UIs.
struct FrontEndBenchSaves {
    std::filesystem::path saves = std::filesystem::temp_directory_path() / "solvarin-bench-frontend";

    FrontEndBenchSaves()
    {
        std::filesystem::remove_all(saves);
        std::filesystem::create_directories(saves);
        setenv("SOLVARIN_SAVE_DIRECTORY", saves.c_str(), 1);
        RuntimeUISystem::setSaveSlots(Solvarin::saveGameSlotsForUI());
        Solvarin::ModuleHost::ExecutionScope scope;
        Solvarin::Scene scene {"Saved"};
        for (int slot = 0; slot < 3; ++slot) {
            Solvarin::SaveSlotMetadata written;
            std::string error;
            if (!Solvarin::SaveGameSystem::getInstance().saveSlot(slot, &scene, "Pier", 60.0 * slot, written, error))
                std::fprintf(stderr, "bench_RuntimeUIFrontEnd: %s\n", error.c_str());
        }
    }
    ~FrontEndBenchSaves()
    {
        RuntimeUISystem::setSaveSlots({});
        std::filesystem::remove_all(saves);
    }
};

/// A UI over an active scene; with `menu`, the scene is staged behind the main menu (a gameplay and a menu
/// camera, a flame and a rain source, named by the keys), the front end is entered and the title prompt
/// answered and revealed, so the menu takes input.
struct FrontEndBenchUI : RuntimeUIBenchUI {
    explicit FrontEndBenchUI(bool menu)
    {
        static FrontEndBenchSaves saves;
        Solvarin::SceneManager::getInstance().setActiveScene(&scene);
        if (menu)
            stage();
        start("bench_RuntimeUIFrontEnd");
        if (!menu)
            return;
        Solvarin::ModuleHost::ExecutionScope scope;
        enter();
        frame();
        press(KeyCode::Space);
        // The reveal takes 0.82 s at most 0.05 s a frame.
        for (int i = 0; i < 60; ++i)
            frame();
        leave();
    }
    ~FrontEndBenchUI() { Solvarin::SceneManager::getInstance().setActiveScene(nullptr); }
    void stage()
    {
        auto& keys = project->settings.runtimePresentation;
        Solvarin::Entity* gameplay = scene.createEntity("Gameplay Camera");
        gameplay->addComponent<Solvarin::Camera>();
        Solvarin::Entity* menu = scene.createEntity("Menu Camera");
        menu->getTransform()->setLocalPosition({2.5f, 1.6f, 3.5f});
        menu->addComponent<Solvarin::Camera>();
        Solvarin::Entity* flame = scene.createEntity("Flame");
        flame->addComponent<Solvarin::MeshRenderer>()->setMaterial(std::make_shared<Solvarin::Material>("Flame"));
        Solvarin::Entity* rain = scene.createEntity("Rain");
        rain->addComponent<Solvarin::AudioSource>()->filePath = "Audio/rain.wav";
        keys.gameplayCamera = gameplay->getUUIDString();
        keys.menuCamera = menu->getUUIDString();
        keys.flame = flame->getUUIDString();
        keys.rainAudio = rain->getUUIDString();
    }
    /// The switch the player sets while the front end is wanted (process-wide: set only around a menu's frames).
    static void enter() { Solvarin::EnvironmentSwitches::setValue(kFrontEndSwitch, std::string("1")); }
    static void leave() { Solvarin::EnvironmentSwitches::setValue(kFrontEndSwitch, std::nullopt); }
};

FrontEndBenchUI& gameplayUI()
{
    static FrontEndBenchUI made(false);
    return made;
}

FrontEndBenchUI& menuUI()
{
    static FrontEndBenchUI made(true);
    return made;
}

// Baseline: gameplay, no screen open.
void BM_FrontEndUpdateGameplay(benchmark::State& state)
{
    Solvarin::ModuleHost::ExecutionScope scope;
    FrontEndBenchUI& bench = gameplayUI();
    Solvarin::SceneManager::getInstance().setActiveScene(&bench.scene);
    Solvarin::Bench::warmUp([&] { bench.frame(); });
    for (auto _ : state)
        bench.frame();
}
BENCHMARK(BM_FrontEndUpdateGameplay);

// The main menu after the title prompt, no input, with the scene behind it staged.
void BM_FrontEndUpdateMainMenu(benchmark::State& state)
{
    Solvarin::ModuleHost::ExecutionScope scope;
    FrontEndBenchUI& bench = menuUI();
    Solvarin::SceneManager::getInstance().setActiveScene(&bench.scene);
    FrontEndBenchUI::enter();
    if (!bench.showing(RuntimeScreen::MainMenu))
        state.SkipWithError("the main menu is not up");
    Solvarin::Bench::warmUp([&] { bench.frame(); });
    for (auto _ : state)
        bench.frame();
    FrontEndBenchUI::leave();
}
BENCHMARK(BM_FrontEndUpdateMainMenu);

// Baseline: the three slots' metadata read.
void BM_FrontEndSlotMetadata(benchmark::State& state)
{
    gameplayUI();
    for (auto _ : state)
        for (int slot = 0; slot < 3; ++slot)
            benchmark::DoNotOptimize(RuntimeUISystem::saveSlotMetadata(slot));
}
BENCHMARK(BM_FrontEndSlotMetadata);

// Load game opened from the main menu and closed again: two updates, the first of which writes the three slot
// cards from their metadata and selects the newest slot, the second puts the menu back.
void BM_FrontEndLoadGameOpenAndClose(benchmark::State& state)
{
    Solvarin::ModuleHost::ExecutionScope scope;
    FrontEndBenchUI& bench = menuUI();
    Solvarin::SceneManager::getInstance().setActiveScene(&bench.scene);
    FrontEndBenchUI::enter();
    // Continue, new game, then load game.
    bench.press(KeyCode::Down);
    bench.press(KeyCode::Down);
    bench.press(KeyCode::Enter);
    if (!bench.showing(RuntimeScreen::LoadGame))
        state.SkipWithError("load game did not open from the main menu");
    bench.press(KeyCode::Escape);
    for (auto _ : state) {
        bench.press(KeyCode::Enter);
        bench.press(KeyCode::Escape);
    }
    if (!bench.showing(RuntimeScreen::MainMenu))
        state.SkipWithError("load game did not close to the main menu");
    bench.press(KeyCode::Up);
    bench.press(KeyCode::Up);
    FrontEndBenchUI::leave();
}
BENCHMARK(BM_FrontEndLoadGameOpenAndClose);

} // namespace

BENCHMARK_MAIN();
