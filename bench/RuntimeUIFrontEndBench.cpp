// The front end: the frame update on the main menu over its staged scene beside the update in gameplay with no
// screen, and the slot cards rewritten from the three slots beside reading the three slots' metadata alone.

#include "BenchSupport.h"

#include "Assets/Project.h"
#include "Core/EnvironmentSwitches.h"
#include "Modules/Host/ModuleHost.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/Materials/Material.h"
#include "Runtime/SaveGameSlots.h"
#include "Runtime/SaveGameSystem.h"
#include "Scene/Components/Audio/AudioSource.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "UI/Runtime/RuntimeScreen.h"
#include "UI/Runtime/RuntimeUISystemImpl.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using Solvarin::InputManager;
using Solvarin::RuntimeUISystem;

/// The UI on the sample project's runtime document (a no-op device), with three saved slots in a scratch folder.
struct FrontEndBenchUI {
    std::filesystem::path saves = std::filesystem::temp_directory_path() / "solvarin-bench-frontend";
    std::shared_ptr<Solvarin::Project> project = std::make_shared<Solvarin::Project>();
    Solvarin::GPU::Ref<Solvarin::GPU::Device> device = Solvarin::GPU::Device::createNoopDevice();
    std::unique_ptr<RuntimeUISystem> ui;
    Solvarin::Scene scene {"Bench"};

    FrontEndBenchUI()
    {
        std::filesystem::remove_all(saves);
        std::filesystem::create_directories(saves);
        setenv("SOLVARIN_SAVE_DIRECTORY", saves.c_str(), 1);
        project->projectFilePath = std::string(SOLVARIN_SOURCE_DIR) + "/samples/SampleProject/Project.sproj";
        project->settings.runtimePresentation.uiDocument = "UI/Runtime.rml";
        RuntimeUISystem::setProjectSource([this] { return RuntimeUISystem::ProjectView {project, {}}; });
        RuntimeUISystem::setSaveSlots(Solvarin::saveGameSlotsForUI());
        Solvarin::ModuleHost::ExecutionScope scope;
        for (int slot = 0; slot < 3; ++slot) {
            Solvarin::SaveSlotMetadata written;
            std::string error;
            if (!Solvarin::SaveGameSystem::getInstance().saveSlot(slot, &scene, "Pier", 60.0 * slot, written, error))
                std::fprintf(stderr, "bench_RuntimeUIFrontEnd: %s\n", error.c_str());
        }
        stage();
        ui = std::make_unique<RuntimeUISystem>();
        if (!ui->initialize(device.get()) || !ui->document())
            std::fputs("bench_RuntimeUIFrontEnd: the sample's runtime document did not load\n", stderr);
    }
    /// The scene behind the menu: a gameplay and a menu camera, a flame and a rain source, named by the keys.
    void stage()
    {
        Solvarin::SceneManager::getInstance().setActiveScene(&scene);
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
    ~FrontEndBenchUI()
    {
        ui.reset();
        Solvarin::SceneManager::getInstance().setActiveScene(nullptr);
        RuntimeUISystem::setProjectSource(nullptr);
        RuntimeUISystem::setSaveSlots({});
        std::filesystem::remove_all(saves);
    }
    RuntimeUISystem::Impl& impl() { return *ui->getImplementation(); }
};

FrontEndBenchUI& frontEndBenchUI()
{
    static FrontEndBenchUI made;
    return made;
}

void frontEndRunFrames(benchmark::State& state, bool menu)
{
    Solvarin::ModuleHost::ExecutionScope scope;
    FrontEndBenchUI& bench = frontEndBenchUI();
    RuntimeUISystem::Impl& ui = bench.impl();
    InputManager input;
    if (menu) {
        Solvarin::EnvironmentSwitches::setValue("SOLVARIN_RUNTIME_FRONTEND", std::string("1"));
        ui.frame(&bench.scene, input, 1.0f / 60.0f, true);
        ui.acknowledgeFrontendEntry();
        ui.frontendEntryClock = 1.0f;
    } else {
        ui.shutdownUI();
        Solvarin::EnvironmentSwitches::setValue("SOLVARIN_RUNTIME_FRONTEND", std::nullopt);
    }
    Solvarin::Bench::warmUp([&] { ui.frame(&bench.scene, input, 1.0f / 60.0f, true); });
    for (auto _ : state) {
        ui.frame(&bench.scene, input, 1.0f / 60.0f, true);
        input.update();
    }
    ui.shutdownUI();
    Solvarin::EnvironmentSwitches::setValue("SOLVARIN_RUNTIME_FRONTEND", std::nullopt);
}

// Baseline: gameplay, no screen open.
void BM_FrontEndUpdateGameplay(benchmark::State& state)
{
    frontEndRunFrames(state, false);
}
BENCHMARK(BM_FrontEndUpdateGameplay);

// The main menu after the title prompt, no input, with the scene behind it staged.
void BM_FrontEndUpdateMainMenu(benchmark::State& state)
{
    frontEndRunFrames(state, true);
}
BENCHMARK(BM_FrontEndUpdateMainMenu);

// Baseline: the three slots' metadata read.
void BM_FrontEndSlotMetadata(benchmark::State& state)
{
    frontEndBenchUI();
    for (auto _ : state)
        for (int slot = 0; slot < 3; ++slot)
            benchmark::DoNotOptimize(RuntimeUISystem::saveSlotMetadata(slot));
}
BENCHMARK(BM_FrontEndSlotMetadata);

// The three slot cards rewritten from their metadata.
void BM_FrontEndUpdateSaveSlotDisplay(benchmark::State& state)
{
    RuntimeUISystem::Impl& ui = frontEndBenchUI().impl();
    for (auto _ : state)
        ui.updateSaveSlotDisplay();
}
BENCHMARK(BM_FrontEndUpdateSaveSlotDisplay);

} // namespace

BENCHMARK_MAIN();
