// The runtime UI's frame update: the pass with the pause menu open beside the pass with no screen open, and the
// control hints rebuilt after a device change beside writing the same markup straight into the same elements.

#include "BenchSupport.h"

#include "Assets/Project.h"
#include "Modules/Host/ModuleHost.h"
#include "Rendering/GPU/Device.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "UI/Document/Element.h"
#include "UI/Runtime/RuntimeUISystemImpl.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Solvarin::InputManager;
using Solvarin::RuntimeUISystem;

/// The UI on the sample project's runtime document (no GPU work: a no-op device) with a scene to update.
struct UpdateBenchUI {
    std::shared_ptr<Solvarin::Project> project = std::make_shared<Solvarin::Project>();
    Solvarin::GPU::Ref<Solvarin::GPU::Device> device = Solvarin::GPU::Device::createNoopDevice();
    std::unique_ptr<RuntimeUISystem> ui;
    Solvarin::Scene scene {"Bench"};

    UpdateBenchUI()
    {
        project->projectFilePath = std::string(SOLVARIN_SOURCE_DIR) + "/samples/SampleProject/Project.sproj";
        project->settings.runtimePresentation.uiDocument = "UI/Runtime.rml";
        RuntimeUISystem::setProjectSource([this] { return RuntimeUISystem::ProjectView {project, {}}; });
        ui = std::make_unique<RuntimeUISystem>();
        if (!ui->initialize(device.get()) || !ui->document())
            std::fputs("bench_RuntimeUIUpdate: the sample's runtime document did not load\n", stderr);
    }
    ~UpdateBenchUI()
    {
        ui.reset();
        RuntimeUISystem::setProjectSource(nullptr);
    }
    RuntimeUISystem::Impl& impl() { return *ui->getImplementation(); }
};

UpdateBenchUI& benchUI()
{
    static UpdateBenchUI made;
    return made;
}

void runFrames(benchmark::State& state, bool paused)
{
    Solvarin::ModuleHost::ExecutionScope scope;
    UpdateBenchUI& bench = benchUI();
    RuntimeUISystem::Impl& ui = bench.impl();
    InputManager input;
    if (paused)
        ui.openPauseMenu();
    else if (ui.currentScreen != 0)
        ui.closePauseMenu();
    Solvarin::Bench::warmUp([&] { ui.frame(&bench.scene, input, 1.0f / 60.0f, true); });
    for (auto _ : state) {
        ui.frame(&bench.scene, input, 1.0f / 60.0f, true);
        input.update();
    }
    if (paused)
        ui.closePauseMenu();
}

// Baseline: the pass with no screen open (gameplay: the interaction step, the prompt hidden).
void BM_UpdateNoScreen(benchmark::State& state)
{
    runFrames(state, false);
}
BENCHMARK(BM_UpdateNoScreen);

// The pass with the pause menu open and no input.
void BM_UpdatePauseMenuOpen(benchmark::State& state)
{
    runFrames(state, true);
}
BENCHMARK(BM_UpdatePauseMenuOpen);

// Two input states that alternate: the keyboard, and a connected DualSense in use.
std::pair<InputManager, InputManager> hintDevices()
{
    std::pair<InputManager, InputManager> devices;
    devices.second.setGamepadState(true, 0, 0, 0, 0, 0, 0, 1u, Solvarin::GamepadGlyphStyle::PlayStation);
    return devices;
}

// Baseline: the two devices' hint markup, made beforehand, written straight into the same elements.
void BM_HintMarkupWrittenDirectly(benchmark::State& state)
{
    RuntimeUISystem::Impl& ui = benchUI().impl();
    std::vector<std::pair<Solvarin::Element*, std::string>> writes[2];
    for (int side = 0; side < 2; ++side)
        for (auto& [id, markup] : RuntimeUISystem::Impl::inputHintTexts(side == 0 ? 0 : 11, side, false))
            if (Solvarin::Element* element = ui.element(id))
                writes[side].emplace_back(element, std::move(markup));
    int side = 0;
    for (auto _ : state) {
        for (const auto& [element, markup] : writes[side])
            benchmark::DoNotOptimize(element->setInnerMarkup(markup));
        side ^= 1;
    }
}
BENCHMARK(BM_HintMarkupWrittenDirectly);

// `updateInputHints` after each change of device.
void BM_UpdateInputHintsAfterDeviceChange(benchmark::State& state)
{
    RuntimeUISystem::Impl& ui = benchUI().impl();
    const auto devices = hintDevices();
    int side = 0;
    for (auto _ : state) {
        ui.updateInputHints(side == 0 ? devices.first : devices.second);
        side ^= 1;
    }
}
BENCHMARK(BM_UpdateInputHintsAfterDeviceChange);

} // namespace

BENCHMARK_MAIN();
