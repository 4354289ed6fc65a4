// The runtime settings: an update with the settings screen open that steps the master volume (every value text
// refreshed and the settings file saved) beside the update with the screen open and no input, and beside
// serialising the same JSON object and publishing it through the atomic file writer alone.

#include "BenchSupport.h"
#include "RuntimeUIBenchUI.h"

#include "Core/Files/AtomicFile.h"
#include "Modules/Host/ModuleHost.h"
#include "UI/Runtime/RuntimeUISettingsFile.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

using Solvarin::KeyCode;
using Solvarin::RuntimeScreen;
using Solvarin::Bench::RuntimeUIBenchUI;

/// The UI with a settings folder of the program's own, its scene the one whose settings it edits, and the
/// settings screen open on the audio page from the pause menu.
struct SettingsBenchUI : RuntimeUIBenchUI {
    std::filesystem::path data;

    SettingsBenchUI()
    {
        data = std::filesystem::temp_directory_path() / ("bench_RuntimeUISettings." + std::to_string(::getpid()));
        std::filesystem::create_directories(data);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        project->name = "Bench Game";
        // The route and the card show the upscaler's texts, the longest ones.
        scene.getSettings().quality.upscaler = 1;
        scene.getSettings().quality.renderScale = 0.75f;
        start("bench_RuntimeUISettings");
        Solvarin::ModuleHost::ExecutionScope scope;
        // The first update adopts the scene as the one the settings edit.
        frame();
        press(KeyCode::Escape);
        press(KeyCode::Down);
        press(KeyCode::Enter);
        press(KeyCode::D);
        press(KeyCode::D);
    }
    ~SettingsBenchUI()
    {
        ui.reset();
        std::error_code ec;
        std::filesystem::remove_all(data, ec);
    }
};

SettingsBenchUI& benchUI()
{
    static SettingsBenchUI made;
    return made;
}

// Baseline: the update with the settings screen open and no input.
void BM_SettingsUpdateIdle(benchmark::State& state)
{
    Solvarin::ModuleHost::ExecutionScope scope;
    SettingsBenchUI& bench = benchUI();
    if (!bench.showing(RuntimeScreen::Settings))
        state.SkipWithError("the settings screen did not open");
    Solvarin::Bench::warmUp([&] { bench.frame(); });
    for (auto _ : state)
        bench.frame();
}
BENCHMARK(BM_SettingsUpdateIdle);

// Baseline: the same JSON object, built beforehand, serialised and published through `AtomicFile` alone.
void BM_SettingsJsonPublishedDirectly(benchmark::State& state)
{
    SettingsBenchUI& bench = benchUI();
    const std::filesystem::path path = Solvarin::runtimeSettingsPath(bench.project->name);
    std::filesystem::create_directories(path.parent_path());
    const nlohmann::json object = nlohmann::json::parse(
        Solvarin::runtimeSettingsText(Solvarin::RuntimeSettingsValues {}, bench.scene.getSettings()));
    for (auto _ : state) {
        const std::string text = object.dump(2);
        if (!Solvarin::AtomicFile::write(path, text))
            state.SkipWithError("the settings file could not be published");
    }
}
BENCHMARK(BM_SettingsJsonPublishedDirectly);

// The update that steps the master volume up or down (alternately): the bus set, every value text composed
// and written, the state gathered and the settings file published, the click played.
void BM_SettingsVolumeStep(benchmark::State& state)
{
    Solvarin::ModuleHost::ExecutionScope scope;
    SettingsBenchUI& bench = benchUI();
    if (!bench.showing(RuntimeScreen::Settings))
        state.SkipWithError("the settings screen did not open");
    bool up = false;
    for (auto _ : state) {
        up = !up;
        bench.press(up ? KeyCode::Right : KeyCode::Left);
    }
}
BENCHMARK(BM_SettingsVolumeStep);

} // namespace

BENCHMARK_MAIN();
