// The runtime UI's frame update: the update with the pause menu open beside the update with no screen open, and
// the update after each change of input device (every control hint rebuilt) beside the update with none.

#include "BenchSupport.h"
#include "RuntimeUIBenchUI.h"

#include "Modules/Host/ModuleHost.h"
#include "Scene/InputManager.h"

namespace {

using Solvarin::InputManager;
using Solvarin::KeyCode;
using Solvarin::RuntimeScreen;
using Solvarin::Bench::RuntimeUIBenchUI;

RuntimeUIBenchUI& benchUI()
{
    static RuntimeUIBenchUI made;
    if (!made.ui)
        made.start("bench_RuntimeUIUpdate");
    return made;
}

void runFrames(benchmark::State& state, bool paused)
{
    Solvarin::ModuleHost::ExecutionScope scope;
    RuntimeUIBenchUI& bench = benchUI();
    if (paused != bench.showing(RuntimeScreen::Pause))
        bench.press(KeyCode::Escape);
    if (paused != bench.showing(RuntimeScreen::Pause))
        state.SkipWithError("the pause menu did not follow the pause key");
    Solvarin::Bench::warmUp([&] { bench.frame(); });
    for (auto _ : state)
        bench.frame();
    if (paused)
        bench.press(KeyCode::Escape);
}

// Baseline: the update with no screen open (gameplay: the interaction step, the prompt hidden).
void BM_UpdateNoScreen(benchmark::State& state)
{
    runFrames(state, false);
}
BENCHMARK(BM_UpdateNoScreen);

// The update with the pause menu open and no input.
void BM_UpdatePauseMenuOpen(benchmark::State& state)
{
    runFrames(state, true);
}
BENCHMARK(BM_UpdatePauseMenuOpen);

// The update with the input device changing every frame between the keyboard (no pad) and a DualSense in use,
// so each update rebuilds every control hint.
void BM_UpdateAfterDeviceChange(benchmark::State& state)
{
    Solvarin::ModuleHost::ExecutionScope scope;
    RuntimeUIBenchUI& bench = benchUI();
    if (!bench.showing(RuntimeScreen::None))
        state.SkipWithError("a screen is open");
    InputManager& input = InputManager::getInstance();
    bool pad = false;
    for (auto _ : state) {
        pad = !pad;
        if (pad)
            input.setGamepadState(true, 0, 0, 0, 0, 0, 0, 1u, Solvarin::GamepadGlyphStyle::PlayStation);
        else
            input.setGamepadState(false, 0, 0, 0, 0, 0, 0, 0u, Solvarin::GamepadGlyphStyle::Xbox);
        bench.frame();
    }
    input.setGamepadState(false, 0, 0, 0, 0, 0, 0, 0u, Solvarin::GamepadGlyphStyle::Xbox);
}
BENCHMARK(BM_UpdateAfterDeviceChange);

} // namespace

BENCHMARK_MAIN();
