// The material inspector's model against bare work.
// Apply: one "material" section answer of an engine plane (the material dictionary with its ten terrain
// texture paths and the renderer dictionary, about 80 keys) applied to `MaterialInspectorModel`, against a
// bare parse of the same dictionary into a plain struct with one `find` per key.
// Slider: one "metallic" change through the model (field, target list, the shared bridge's queued setter with
// its copy-on-write check) against `setMaterialScalarForEntity` called directly; each waits for the queue.
#include "Bridge/SolvarinEngineBridge.h"

#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneCommands.h"
#include "UI/State/EditorState.h"
#include "UI/Inspector/Sections/MaterialInspectorModel.h"
#include "UI/State/SharedEditorBridge.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <string>

using namespace Solvarin;
using nlohmann::json;

namespace {

/// Services that do nothing: the model under measurement reaches only the bridge.
class MaterialBenchServices final : public EditorScheduler, public EditorDialogs, public EditorSettingsStore,
                                     public EditorClock {
public:
    // Posted blocks, here and in `postBackground`, run on the caller's thread before the call
    // returns. Anything the model posts is therefore finished, and counted, within the iteration
    // that posted it.
    void postMain(std::function<void()> block) override { block(); }
    // Delayed blocks are dropped, so nothing may rely on one running.
    void postMainAfter(double, std::function<void()>) override {}
    void postBackground(QueuePriority, std::function<void()> block) override { block(); }
    // The callback is never called. Ids count up from 1, so 0 is not handed out and two timers do
    // not share an id.
    TimerId startTimer(double, std::function<void()>) override { return ++m_timer; }
    void stopTimer(TimerId) override {}
    size_t runAlert(const AlertRequest&) override { return 0; }
    // Prompts answer at once with no choice, which keeps the benchmark from waiting on a user.
    std::optional<std::string> runOpenPanel(const OpenPanelRequest&) override { return std::nullopt; }
    std::optional<std::string> runSavePanel(const SavePanelRequest&) override { return std::nullopt; }
    std::vector<std::string> runOpenPanelItems(const OpenPanelRequest&) override { return {}; }
    std::optional<std::string> runTextPrompt(const TextPromptRequest&) override { return std::nullopt; }
    bool isShowingModal() const override { return false; }
    std::optional<bool> boolValue(const std::string&) const override { return std::nullopt; }
    std::optional<std::string> stringValue(const std::string&) const override { return std::nullopt; }
    std::optional<std::string> bytesValue(const std::string&) const override { return std::nullopt; }
    void setBool(const std::string&, bool) override {}
    void setString(const std::string&, const std::string&) override {}
    void setBytes(const std::string&, const std::string&) override {}
    // The clock stands still, so any interval measured with it is 0.
    double now() const override { return 0.0; }

private:
    TimerId m_timer = 0;
};

// `editor` is built from `bridge` and `services`, so it stays declared after them: members are
// created in this order and destroyed in reverse.
struct MaterialBenchWorld {
    std::string plane;
    json answer;
    SharedEditorBridge bridge;
    MaterialBenchServices services;
    std::unique_ptr<EditorState> editor;
};

/// The engine with one engine plane, its "material" answer and an editor model; null when it cannot start.
MaterialBenchWorld* materialWorld()
{
    // The initialiser runs once, on the first call, and all four benchmarks share its result. A
    // null result is kept too, so a failed start is not tried again. Callers fetch the world
    // before their timed loop, which leaves engine start-up out of the figures. The world is not
    // deleted.
    static MaterialBenchWorld* world = [] () -> MaterialBenchWorld* {
        SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
        // Empties the output buffer first, so text already printed stays ahead of anything
        // start-up writes.
        std::fflush(stdout);
        if (!bridge.initialize())
            return nullptr;
        auto* w = new MaterialBenchWorld;
        // The plane must exist before the answer is read below, since both look-ups there go by
        // its UUID.
        bridge.performSync([&] {
            Scene* scene = SceneManager::getInstance().getActiveScene();
            w->plane = SceneCommands::createPlane(scene, "Ground")->getUUIDString();
        });
        // Read once and reused, so both answer benchmarks work on the same dictionary, and later
        // slider edits do not change it.
        w->answer = {{"entityUUID", w->plane}, {"readMs", 0.1}, {"material", bridge.getMaterialInfoForEntity(w->plane)},
            {"renderer", bridge.getMeshRendererInfo(w->plane)}};
        // One `services` object fills four places, as it implements all four interfaces.
        w->editor = std::make_unique<EditorState>(
            EditorServices {w->bridge, w->services, w->services, w->services, w->services, SOLVARIN_SOURCE_DIR});
        return w;
    }();
    return world;
}

// Counts the keys of nested objects as well as their parents: {"a": 1, "b": {"c": 2}} gives 1 + (1
// + 1) = 3. An array adds only its own key, even if it holds objects, and a value that is no
// object gives 0.
size_t materialKeyCount(const json& value)
{
    size_t count = 0;
    if (value.is_object())
        for (const auto& [key, member] : value.items())
            count += 1 + materialKeyCount(member);
    return count;
}

void BM_MaterialAnswerModel(benchmark::State& state)
{
    MaterialBenchWorld* world = materialWorld();
    if (!world) {
        state.SkipWithError("the engine cannot start here");
        return;
    }
    // Built outside the loop, so only `apply` is timed. From the second iteration on, the model
    // has already taken in the same answer.
    MaterialInspectorModel model(*world->editor, world->plane, {world->plane});
    for (auto _ : state) {
        model.apply(world->answer);
        benchmark::DoNotOptimize(model.texturePaths.size());
    }
    state.counters["keys"] = double(materialKeyCount(world->answer));
}

/// The bare struct: the same fields, read with one lookup each.
struct BareMaterial {
    std::map<std::string, float> numbers;
    std::map<std::string, std::vector<float>> lists;
    std::map<std::string, std::string> textures;
    std::map<std::string, bool> renderer;
    float lightmapScale = 1.0f;
};

void BM_MaterialAnswerBare(benchmark::State& state)
{
    MaterialBenchWorld* world = materialWorld();
    if (!world) {
        state.SkipWithError("the engine cannot start here");
        return;
    }
    // Kept across iterations like the model above, so after the first pass the number, list and
    // flag entries are overwritten, not created.
    BareMaterial bare;
    for (auto _ : state) {
        const json& material = world->answer["material"];
        for (auto it = material.begin(); it != material.end(); ++it) {
            // The JSON type picks the map. Booleans, strings, nulls and objects other than
            // "textures" in the material are passed over.
            if (it->is_number())
                bare.numbers[it.key()] = float(it->get<double>());
            else if (it->is_array()) {
                auto& list = bare.lists[it.key()];
                // The list survives from the previous iteration; without this it would grow by the
                // array's length each time.
                list.clear();
                for (const json& element : *it)
                    if (element.is_number())
                        list.push_back(float(element.get<double>()));
            } else if (it->is_object() && it.key() == "textures") {
                bare.textures.clear();
                for (auto t = it->begin(); t != it->end(); ++t)
                    if (t->is_string())
                        bare.textures[t.key()] = t->get<std::string>();
            }
        }
        const json& renderer = world->answer["renderer"];
        for (auto it = renderer.begin(); it != renderer.end(); ++it)
            if (it->is_boolean())
                bare.renderer[it.key()] = it->get<bool>();
        // The loop above takes only booleans, so this number needs its own look-up. If it is
        // absent or not a number, the earlier value stays.
        if (const auto scale = renderer.find("lightmapScale"); scale != renderer.end() && scale->is_number())
            bare.lightmapScale = scale->get<float>();
        benchmark::DoNotOptimize(bare.textures.size());
    }
}

void BM_MaterialSliderModel(benchmark::State& state)
{
    MaterialBenchWorld* world = materialWorld();
    if (!world) {
        state.SkipWithError("the engine cannot start here");
        return;
    }
    MaterialInspectorModel model(*world->editor, world->plane, {world->plane});
    float value = 0.0f;
    for (auto _ : state) {
        // Each iteration sends a different value from the last: 0.01, 0.02 and so on, then back to
        // 0. The test comes before the addition, so rounding can carry a value past 1 by less than
        // one step: 0.995 would give 1.005, then 0.
        value = value >= 1.0f ? 0.0f : value + 0.01f;
        model.setScalar("metallic", value);
        // The empty block waits for the setter queued before it, so its work falls in this
        // iteration and does not pile up.
        SolvarinEngineBridge::shared().performSync([] {});
    }
}

// Uses the same value sequence and the same wait as the model's benchmark, so the gap between the
// two times is what the model and shared bridge add. Change both loops together.
void BM_MaterialSliderDirect(benchmark::State& state)
{
    MaterialBenchWorld* world = materialWorld();
    if (!world) {
        state.SkipWithError("the engine cannot start here");
        return;
    }
    SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
    float value = 0.0f;
    for (auto _ : state) {
        value = value >= 1.0f ? 0.0f : value + 0.01f;
        bridge.setMaterialScalarForEntity(world->plane, "metallic", value);
        bridge.performSync([] {});
    }
}

BENCHMARK(BM_MaterialAnswerModel);
BENCHMARK(BM_MaterialAnswerBare);
BENCHMARK(BM_MaterialSliderModel);
BENCHMARK(BM_MaterialSliderDirect);

} // namespace

BENCHMARK_MAIN();
