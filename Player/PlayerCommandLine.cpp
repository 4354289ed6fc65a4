/*
 * Runs the player's command-line tool modes: cooking, resaving, inspecting and baking without the
 * play window. `run` looks the mode name up in a table, checks the argument count, starts the
 * engine, hands over to `runMode` and shuts the engine down again. The work goes through the
 * `Operations` interface, so the same control flow serves the real bridge and a substitute.
 * `--cook-lightmap` leaves this path early and starts no engine. The process arguments sit in one
 * stored list, which `setArguments` must fill before `runIfRequested` can find a mode.
 */
#include "Player/PlayerCommandLine.h"

#include "Assets/Textures/Ktx2File.h"
#include "Core/EnvironmentSwitches.h"
#include "Player/RuntimeBridge.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string_view>

namespace Solvarin::PlayerCommandLine {

namespace {

using json = nlohmann::json;

enum class Mode {
    CookScene,
    CookModel,
    ResaveScene,
    InspectLayout,
    BakeProbes,
    BakeLighting,
    CookStaticLightmap,
    CookEnvironment
};

// `count` includes the program path and the mode name, so 5 means three values after the mode.
// With `exact` the count must match; without it, `count` is a minimum and further arguments are
// ignored.
struct ModeRow {
    Mode mode;
    std::string_view name;
    size_t count;
    bool exact;
    std::string_view usage;
    std::string_view initFailure;
    /// The line when the project does not open (none for `--cook-model`); the engine's reason follows it.
    std::string_view openFailure;
};

// Each non-empty `openFailure` must end in a full stop, because `runMode` overwrites its last
// character when it appends the engine's reason. `runMode` indexes the arguments by position
// without checking, so `count` must cover the highest index that the mode's case reads.
constexpr ModeRow kModes[] = {
    {Mode::CookScene, "--cook-scene", 5, false,
        "Usage: SolvarinPlayer --cook-scene <Project.sproj> <SourceScene.sscene> <OutputScene.scscene>",
        "Failed to initialize runtime bridge for scene cooking.", "Failed to open project for scene cooking."},
    {Mode::CookModel, "--cook-model", 5, true,
        "Usage: SolvarinPlayer --cook-model <Project.sproj> <ModelID> <Output.scscene>", "", ""},
    {Mode::ResaveScene, "--resave-scene", 5, false,
        "Usage: SolvarinPlayer --resave-scene <Project.sproj> <SourceScene.sscene> <OutputScene.sscene>",
        "Failed to initialize runtime bridge for scene resave.", "Failed to resave scene."},
    {Mode::InspectLayout, "--inspect-scene-lighting-layout", 4, false,
        "Usage: SolvarinPlayer --inspect-scene-lighting-layout <Project.sproj> <SourceScene.sscene>",
        "Failed to initialize runtime bridge for lighting layout inspection.",
        "Failed to load source scene for lighting layout inspection."},
    {Mode::BakeProbes, "--bake-scene-probes", 4, false,
        "Usage: SolvarinPlayer --bake-scene-probes <Project.sproj> <SourceScene.sscene>",
        "Failed to initialize runtime bridge for probe baking.", "Failed to load source scene for probe baking."},
    {Mode::BakeLighting, "--bake-scene-lighting", 5, false,
        "Usage: SolvarinPlayer --bake-scene-lighting <Project.sproj> <SourceScene.sscene> <OutputScene.sscene>",
        "Failed to initialize runtime bridge for baked lighting.", "Failed to open project for baked lighting."},
    {Mode::CookStaticLightmap, "--cook-static-lightmap", 5, false,
        "Usage: SolvarinPlayer --cook-static-lightmap <Project.sproj> <SourceLightmap.exr> "
        "<OutputLightmap.ktx2>",
        "Failed to initialize runtime bridge for static lightmap cooking.",
        "Failed to open project for static lightmap cooking."},
    {Mode::CookEnvironment, "--cook-environment", 5, false,
        "Usage: SolvarinPlayer --cook-environment <Project.sproj> <SourceHDRI> <Output.senv>",
        "Failed to initialize runtime bridge for environment cooking.",
        "Failed to open project for environment cooking."},
};

// Holds no state and looks the shared bridge up in each call, so creating one does not touch the
// engine.
class BridgeOperations final : public Operations {
public:
    bool initialize() override { return bridge().initialize(); }
    void shutdown() override { bridge().shutdown(); }
    Result<void> openProjectAtPath(const std::string& path) override { return bridge().openProjectAtPath(path); }
    bool loadSceneAtPath(const std::string& path) override { return bridge().loadSceneAtPath(path); }
    bool saveSceneAtPath(const std::string& path) override { return bridge().saveSceneAtPath(path); }
    bool saveCookedRuntimeSceneAtPath(const std::string& path, bool includeEditorOnly) override
    {
        return bridge().saveCookedRuntimeSceneAtPath(path, includeEditorOnly);
    }
    bool cookModelAsset(const std::string& model, const std::string& output) override
    {
        return bridge().cookModelAsset(model, output);
    }
    json buildSceneStaticLightingLayout() override { return bridge().buildSceneStaticLightingLayout(); }
    json bakeSceneStaticProbes() override { return bridge().bakeSceneStaticProbes(); }
    json bakeSceneStaticLighting() override { return bridge().bakeSceneStaticLighting(); }
    bool cookStaticLightmapAtPath(const std::string& source, const std::string& output) override
    {
        return bridge().cookStaticLightmapAtPath(source, output);
    }
    bool cookEnvironmentMapAtPath(const std::string& source, const std::string& output) override
    {
        return bridge().cookEnvironmentMapAtPath(source, output);
    }

private:
    static RuntimeBridge& bridge() { return RuntimeBridge::shared(); }
};

/// A number read as a signed integer; nothing when missing or of another type.
std::optional<long long> numberOf(const json& result, const char* key)
{
    if (!result.is_object())
        return std::nullopt;
    const auto it = result.find(key);
    if (it == result.end() || !it->is_number())
        return std::nullopt;
    // A fraction is cut toward zero, so 3.9 gives 3. JSON booleans are not numbers and were turned
    // away above.
    return it->is_number_float() ? static_cast<long long>(it->get<double>()) : it->get<long long>();
}

// A missing count reads as 0, so callers that must tell "missing" from "zero" use `numberOf`
// instead.
long long countOf(const json& result, const char* key)
{
    return numberOf(result, key).value_or(0);
}

// Only a JSON `true` counts as success. A missing key, the number 1 or the text "true" is a
// failure.
bool succeeded(const json& result)
{
    if (!result.is_object())
        return false;
    const auto it = result.find("succeeded");
    return it != result.end() && it->is_boolean() && it->get<bool>();
}

std::optional<std::string> messageOf(const json& result)
{
    if (!result.is_object())
        return std::nullopt;
    const auto it = result.find("message");
    if (it == result.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

constexpr std::string_view kCookLightmapMode = "--cook-lightmap";
constexpr std::string_view kCookLightmapUsage
    = "Usage: SolvarinPlayer --cook-lightmap <SourceLightmap.exr|.hdr> <OutputLightmap.ktx2>";

/// The level count in the header of the KTX2 file at `path`; nothing when it does not read as one.
std::optional<uint32_t> ktx2LevelCount(const std::string& path)
{
    std::vector<uint8_t> header(Ktx2File::HeaderSize);
    std::ifstream in(path, std::ios::binary);
    // A file shorter than the header fails the read, which also covers one that did not open. Only
    // the header is loaded, never the texture data.
    if (!in.read(reinterpret_cast<char*>(header.data()), std::streamsize(header.size())))
        return std::nullopt;
    const auto file = Ktx2File::open(header);
    if (!file)
        return std::nullopt;
    return file->header().levelCount;
}

/// The lightmap cook needs neither a project nor a running engine, so it starts none.
int cookLightmapFile(const std::vector<std::string>& a, Operations& ops, std::ostream& out, std::ostream& err)
{
    if (a.size() < 4) {
        err << kCookLightmapUsage << '\n';
        return 2;
    }
    std::optional<uint32_t> levels;
    // Success needs both steps: the cook reports true and the written file's header reads back.
    // `levels` stays empty if either fails, so both cases end in the same failure line and exit
    // code 1.
    if (ops.cookStaticLightmapAtPath(a[2], a[3]))
        levels = ktx2LevelCount(a[3]);
    if (!levels) {
        err << "Failed to cook static lightmap." << '\n';
        return 1;
    }
    out << "Cooked static lightmap: " << a[3] << " (" << *levels << (*levels == 1 ? " level" : " levels")
        << ")\n";
    return 0;
}

// The list is built on first use, so it does not depend on the order in which static objects in
// other files are constructed.
std::vector<std::string>& storedArguments()
{
    static std::vector<std::string> arguments;
    return arguments;
}

/// The mode's work after a successful engine start; true on success.
bool runMode(const ModeRow& row, const std::vector<std::string>& a, Operations& ops, std::ostream& out,
    std::ostream& err)
{
    // Prints the line and returns false, so a failing step can report and leave the mode in one
    // `return` statement.
    const auto fail = [&err](std::string_view line) {
        err << line << '\n';
        return false;
    };
    // The mode's own line when the project does not open, the engine's reason after it in place of its full
    // stop: "Failed to resave scene: cannot open <file>: not a project file".
    const auto open = [&] {
        // Each mode takes the project as its first value, at index 2. A mode without an
        // `openFailure` line fails silently here, and the emptiness test also keeps `line.size() -
        // 1` below from wrapping around.
        const Result<void> opened = ops.openProjectAtPath(a[2]);
        if (!opened && !row.openFailure.empty()) {
            std::string line(row.openFailure);
            if (!opened.error().empty())
                line.replace(line.size() - 1, 1, ": " + opened.error());
            fail(line);
        }
        return opened.ok();
    };
    switch (row.mode) {
    case Mode::CookScene:
        if (!open())
            return false;
        if (!ops.loadSceneAtPath(a[3]))
            return fail("Failed to load source scene for scene cooking.");
        if (!ops.saveCookedRuntimeSceneAtPath(a[4], false))
            return fail("Failed to write cooked runtime scene.");
        return true;
    case Mode::CookModel:
        // Prints nothing on success or failure; the exit code from `run` is the only result this
        // mode reports itself.
        return open() && ops.cookModelAsset(a[3], a[4]);
    case Mode::ResaveScene:
        if (!open())
            return false;
        // The save runs only after a successful load, so a source that does not load leaves the
        // output path unwritten by this mode. Both failures share one line.
        if (!ops.loadSceneAtPath(a[3]) || !ops.saveSceneAtPath(a[4]))
            return fail("Failed to resave scene.");
        out << "Resaved scene: " << a[4] << '\n';
        return true;
    case Mode::InspectLayout: {
        if (!open())
            return false;
        if (!ops.loadSceneAtPath(a[3]))
            return fail("Failed to load source scene for lighting layout inspection.");
        const json r = ops.buildSceneStaticLightingLayout();
        out << "Lighting layout: " << countOf(r, "rendererCount") << " receivers, " << countOf(r, "atlasCount")
            << " atlases, " << countOf(r, "skippedRendererCount") << " skipped (outside light: "
            << countOf(r, "outOfInfluenceRendererCount")
            << ", preview cell: " << countOf(r, "previewCellFilteredRendererCount")
            << ", invalid geometry: " << countOf(r, "invalidGeometryRendererCount")
            << ", UV: " << countOf(r, "uvFailedRendererCount")
            << ", atlas capacity: " << countOf(r, "atlasCapacityRendererCount") << ").\n";
        return true;
    }
    case Mode::BakeProbes: {
        if (!open())
            return false;
        if (!ops.loadSceneAtPath(a[3]))
            return fail("Failed to load source scene for probe baking.");
        const json r = ops.bakeSceneStaticProbes();
        if (succeeded(r)) {
            out << "Baked " << countOf(r, "probeCount") << " irradiance probes and local reflection captures.\n";
            return true;
        }
        // The bake's own message is preferred; the fixed text stands in when the result carries no
        // `message` string.
        return fail("Probe bake failed: " + messageOf(r).value_or("Cycles probe/reflection bake failed"));
    }
    case Mode::BakeLighting: {
        if (!open())
            return false;
        if (!ops.loadSceneAtPath(a[3]))
            return fail("Failed to load source scene for baked lighting.");
        const json r = ops.bakeSceneStaticLighting();
        if (succeeded(r)) {
            const auto atlases = numberOf(r, "atlasCount"), lights = numberOf(r, "bakedLightCount"),
                       texels = numberOf(r, "bakedTexelCount");
            // The summary appears only when all three numbers are present. The save below does not
            // depend on it, so a result without counts still writes the baked scene.
            if (atlases && lights && texels)
                out << "Baked " << *atlases << " lightmap atlases from " << *lights << " lights (" << *texels
                    << " texels).\n";
            if (!ops.saveSceneAtPath(a[4]))
                return fail("Failed to save baked source scene.");
            return true;
        }
        const std::string failure = messageOf(r).value_or("Cycles lightmap bake failed");
        // The save stands last in the chain, so the scene is written only when no renderer failed
        // for geometry, UV or atlas capacity. For example, one UV failure skips the checkpoint. A
        // missing count passes as 0. Even with a checkpoint saved the mode still fails, so the
        // exit code is 1.
        if (countOf(r, "layoutInvalidGeometryRendererCount") == 0 && countOf(r, "layoutUVFailedRendererCount") == 0
            && countOf(r, "layoutAtlasCapacityRendererCount") == 0 && ops.saveSceneAtPath(a[4]))
            out << "Saved static-lighting resume checkpoint: " << a[4] << '\n';
        return fail("Static lighting bake failed: " + failure);
    }
    case Mode::CookStaticLightmap:
        if (!open())
            return false;
        if (!ops.cookStaticLightmapAtPath(a[3], a[4]))
            return fail("Failed to cook static lightmap.");
        out << "Cooked static lightmap: " << a[4] << '\n';
        return true;
    case Mode::CookEnvironment:
        if (!open())
            return false;
        if (!ops.cookEnvironmentMapAtPath(a[3], a[4]))
            return fail("Failed to cook environment map.");
        out << "Cooked environment: " << a[4] << '\n';
        return true;
    }
    // Reached only by a mode value that has no case above; a new `Mode` needs both a table row and
    // a case.
    return false;
}

} // namespace

std::unique_ptr<Operations> bridgeOperations()
{
    return std::make_unique<BridgeOperations>();
}

std::optional<int> run(
    const std::vector<std::string>& arguments, Operations& operations, std::ostream& out, std::ostream& err)
{
    if (arguments.size() < 2)
        return std::nullopt;
    const std::string& name = arguments[1];
    // `rfind` with position 0 can match only at the start, so this is a prefix test. It catches
    // every `--verify-` name before the table lookup, which would otherwise return nothing and let
    // the play window start.
    if (name.rfind("--verify-", 0) == 0) {
        err << "Scene diagnostics are a separate tool. Run scripts/build_runtime_diagnostics.py.\n";
        return 2;
    }
    if (name == kCookLightmapMode)
        return cookLightmapFile(arguments, operations, out, err);
    // Points into the constant table, so it stays valid for the whole run. It remains null for
    // ordinary play arguments such as `--headless`, and the caller then gets nothing.
    const ModeRow* row = nullptr;
    for (const ModeRow& candidate : kModes)
        if (candidate.name == name)
            row = &candidate;
    if (!row)
        return std::nullopt;
    // With six arguments `--cook-scene` goes ahead and ignores the sixth, while `--cook-model`
    // prints its usage. The check comes before the engine start, so wrong arguments cost no
    // startup and need no shutdown.
    if (row->exact ? arguments.size() != row->count : arguments.size() < row->count) {
        err << row->usage << '\n';
        return 2;
    }
    // The engine reads the flag store, the environment is for processes it starts.
    setenv("SOLVARIN_HEADLESS_STATIC_LIGHTING", "1", 1);
    EnvironmentSwitches::setValue("SOLVARIN_HEADLESS_STATIC_LIGHTING", std::string("1"));
    // A failed start returns without calling `shutdown`, which is paired only with a successful
    // `initialize`. `--cook-model` has no line for this case and reports through the exit code
    // alone.
    if (!operations.initialize()) {
        if (!row->initFailure.empty())
            err << row->initFailure << '\n';
        return 1;
    }
    // The result is kept rather than returned at once, so success and failure both pass through
    // the flushes and the shutdown. Flushing first hands the result lines over before the engine
    // is taken down.
    const bool ok = runMode(*row, arguments, operations, out, err);
    out.flush();
    err.flush();
    operations.shutdown();
    return ok ? 0 : 1;
}

// Returns nothing when the stored list is still empty, just as for a command line that names no
// mode.
std::optional<int> runIfRequested()
{
    const auto operations = bridgeOperations();
    return run(storedArguments(), *operations, std::cout, std::cerr);
}

void setArguments(std::vector<std::string> arguments)
{
    storedArguments() = std::move(arguments);
}

// Refers to the stored list itself, so a later `setArguments` changes what a kept reference shows
// and invalidates references to its elements.
const std::vector<std::string>& arguments()
{
    return storedArguments();
}

} // namespace Solvarin::PlayerCommandLine
