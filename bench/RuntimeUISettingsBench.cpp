// The runtime settings: the settings screen's value texts refreshed beside writing the same texts straight into
// the same elements, and the settings file saved beside serialising the same JSON object and publishing it
// through the atomic file writer alone.

#include "BenchSupport.h"

#include "Assets/Project.h"
#include "Core/AtomicFile.h"
#include "Rendering/GPU/Device.h"
#include "Scene/Scene.h"
#include "UI/Document/Element.h"
#include "UI/Runtime/RuntimeUISettingsFile.h"
#include "UI/Runtime/RuntimeUISystemImpl.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

using Solvarin::RuntimeUISystem;

/// The UI on the sample project's runtime document (a no-op device), a scene whose settings it edits, and a
/// settings folder of the program's own.
struct SettingsBenchUI {
    std::filesystem::path data;
    std::shared_ptr<Solvarin::Project> project = std::make_shared<Solvarin::Project>();
    Solvarin::GPU::Ref<Solvarin::GPU::Device> device = Solvarin::GPU::Device::createNoopDevice();
    std::unique_ptr<RuntimeUISystem> ui;
    Solvarin::Scene scene {"Bench"};

    SettingsBenchUI()
    {
        data = std::filesystem::temp_directory_path() / ("bench_RuntimeUISettings." + std::to_string(::getpid()));
        std::filesystem::create_directories(data);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        project->name = "Bench Game";
        project->projectFilePath = std::string(SOLVARIN_SOURCE_DIR) + "/samples/SampleProject/Project.sproj";
        project->settings.runtimePresentation.uiDocument = "UI/Runtime.rml";
        RuntimeUISystem::setProjectSource([this] { return RuntimeUISystem::ProjectView {project, {}}; });
        ui = std::make_unique<RuntimeUISystem>();
        if (!ui->initialize(device.get()) || !ui->document())
            std::fputs("bench_RuntimeUISettings: the sample's runtime document did not load\n", stderr);
        impl().runtimeScene = &scene;
        // The route and the card show the upscaler's texts, the longest ones.
        scene.getSettings().quality.upscaler = 1;
        scene.getSettings().quality.renderScale = 0.75f;
    }
    ~SettingsBenchUI()
    {
        ui.reset();
        RuntimeUISystem::setProjectSource(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(data, ec);
    }
    RuntimeUISystem::Impl& impl() { return *ui->getImplementation(); }
};

SettingsBenchUI& benchUI()
{
    static SettingsBenchUI made;
    return made;
}

// Every element `updateSettingsValues` writes, with the markup it holds afterwards.
std::vector<std::pair<Solvarin::Element*, std::string>> settingsTexts()
{
    RuntimeUISystem::Impl& ui = benchUI().impl();
    ui.updateSettingsValues();
    std::vector<std::pair<Solvarin::Element*, std::string>> texts;
    for (const char* id : {"settings-master-value", "settings-music-value", "settings-sfx-value", "settings-subtitles",
             "settings-language-value", "settings-metalfx-hint", "settings-metalfx-route"})
        if (Solvarin::Element* element = ui.element(id))
            texts.emplace_back(element, element->innerMarkup());
    for (const auto& [name, element] : ui.settingsValueElements)
        if (element && name != "language")
            texts.emplace_back(element, element->innerMarkup());
    return texts;
}

// Baseline: the same texts, made beforehand, written straight into the same elements (and the card's class).
void BM_SettingsTextsWrittenDirectly(benchmark::State& state)
{
    const auto texts = settingsTexts();
    Solvarin::Element* card = benchUI().impl().element("settings-metalfx-card");
    for (auto _ : state) {
        for (const auto& [element, markup] : texts)
            benchmark::DoNotOptimize(element->setInnerMarkup(markup));
        if (card)
            card->setClass("visible", true);
    }
    state.counters["texts"] = static_cast<double>(texts.size());
}
BENCHMARK(BM_SettingsTextsWrittenDirectly);

// `updateSettingsValues`: every value text composed from the settings and written.
void BM_UpdateSettingsValues(benchmark::State& state)
{
    RuntimeUISystem::Impl& ui = benchUI().impl();
    for (auto _ : state)
        ui.updateSettingsValues();
}
BENCHMARK(BM_UpdateSettingsValues);

// Baseline: the same JSON object, built beforehand, serialised and published through `AtomicFile` alone.
void BM_SettingsJsonPublishedDirectly(benchmark::State& state)
{
    SettingsBenchUI& bench = benchUI();
    const std::filesystem::path path = bench.impl().runtimeSettingsPath();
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

// `saveRuntimeSettings`: the state gathered, the object built, the folders made sure of, serialised, published.
void BM_SaveRuntimeSettings(benchmark::State& state)
{
    RuntimeUISystem::Impl& ui = benchUI().impl();
    for (auto _ : state)
        ui.saveRuntimeSettings();
}
BENCHMARK(BM_SaveRuntimeSettings);

} // namespace

BENCHMARK_MAIN();
