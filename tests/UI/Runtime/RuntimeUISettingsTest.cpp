/*
 * Exercises the player's runtime settings in two layers: first the functions that turn settings
 * into JSON text and back, apply presets and save the file, then the settings screen on a live UI
 * document. In the second layer the UI is handed a scene, reads the settings file for it and
 * passes values on to the renderer, the input manager and the texts on screen. Clicks and
 * controller steps then change those values and save the file again. A fixture test hands over its
 * scene before using the controls, since the graphics values live in that scene.
 */
#include "UI/Runtime/RuntimeUISystemImpl.h"

#include "Assets/Project.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/Renderer.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"
#include "UI/Document/Document.h"
#include "UI/Document/Element.h"
#include "UI/Runtime/RuntimeScreen.h"
#include "UI/Runtime/RuntimeUISettingsFile.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>

using namespace Solvarin;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

const std::filesystem::path kSettingsSample
    = std::filesystem::path(SOLVARIN_SOURCE_ROOT) / "samples" / "SampleProject";

} // namespace

// The saved text: every key, sorted at every level, two-space indent, singles widened, no final newline.
TEST(RuntimeSettingsFile, TextFormSortsWidensAndEndsWithoutANewline)
{
    // Neither 1.1f nor 0.67f has an exact binary form. The text shows the double each one widens
    // to, such as 1.100000023841858, where a shortest-form single would show 1.1.
    RuntimeSettingsValues values;
    values.mouseSensitivity = 1.1f;
    SceneSettings graphics;
    graphics.quality.renderScale = 0.67f;
    const std::string text = runtimeSettingsText(values, graphics);
    // With a start position of 0, rfind can match only at the front, so a result of 0 means that
    // the text begins with this string. Other tests here check prefixes the same way.
    EXPECT_EQ(text.rfind("{\n  \"accessibility\": {\n    \"language\": \"en\",\n    \"subtitles\": true\n  },\n"
                         "  \"audio\": {\n    \"master\": 0.0,\n    \"music\": 0.0,\n    \"sfx\": 0.0\n  },",
                  0),
        0u)
        << text;
    EXPECT_NE(text.find("\"renderScale\": 0.6700000166893005"), std::string::npos);
    EXPECT_NE(text.find("\"mouseSensitivity\": 1.100000023841858"), std::string::npos);
    EXPECT_NE(text.find("\"outputResolution\": 1,\n  \"postProcess\": {\n    \"bloom\""), std::string::npos);
    const std::string end = "\n  \"version\": 5\n}";
    ASSERT_GT(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end) << "no final newline";

    // What is written reads back to the same values.
    RuntimeSettingsValues back;
    back.mouseSensitivity = 2.0f;
    SceneSettings read;
    EXPECT_EQ(readRuntimeSettings(text, back, read), std::nullopt);
    EXPECT_EQ(back.mouseSensitivity, 1.1f);
    EXPECT_EQ(read.quality.renderScale, 0.67f);
}

// Loading takes defaults for what is missing and clamps what the Part bounds; a fault keeps what came before it.
TEST(RuntimeSettingsFile, LoadDefaultsClampsAndKeepsWhatWasReadBeforeAFault)
{
    // Each case is read into fresh defaults. The check also runs after a refusal, where it shows
    // which fields were taken before the fault and which kept their defaults.
    struct Case {
        const char* what;
        const char* text;
        const char* error; // prefix of the refusal, null when read whole
        std::function<void(const RuntimeSettingsValues&, const SceneSettings&)> check;
    };
    const Case cases[] = {
        {"render scale 2.0 is 1.25, 0.6 the nearer 0.67", R"({"quality": {"renderScale": 2.0}})", nullptr,
            [](auto&, auto& s) { EXPECT_EQ(s.quality.renderScale, 1.25f); }},
        {"0.6 goes to the nearer 0.67", R"({"quality": {"renderScale": 0.6}})", nullptr,
            [](auto&, auto& s) { EXPECT_EQ(s.quality.renderScale, 0.67f); }},
        {"upscaler 5 forces one sample and 0.75", R"({"quality": {"upscaler": 5, "msaaSamples": 8, "renderScale": 1.25}})",
            nullptr,
            [](auto&, auto& s) {
                // 5 becomes 1, the on state, and being on overrules the other two requests: 8
                // samples fall to 1, and a scale of 1.25, which leaves nothing to upscale, falls
                // to 0.75.
                EXPECT_EQ(s.quality.upscaler, 1);
                EXPECT_EQ(s.quality.msaaSamples, 1);
                EXPECT_EQ(s.quality.renderScale, 0.75f);
            }},
        {"ties go to the smaller entry", R"({"quality": {"shadowResolution": 768, "msaaSamples": 3, "anisotropy": 12}})",
            nullptr,
            [](auto&, auto& s) {
                // 768 lies 256 from both 512 and 1024, 3 lies midway between 2 and 4, and 12
                // midway between 8 and 16.
                EXPECT_EQ(s.quality.shadowResolution, 512);
                EXPECT_EQ(s.quality.msaaSamples, 2);
                EXPECT_EQ(s.quality.anisotropy, 8);
            }},
        {"3072 is 2048, levels clamped", R"({"quality": {"shadowResolution": 3072, "shadowQuality": 9, "textureQuality": -2},
            "postProcess": {"ssrQuality": 4}, "fog": {"volumetricQuality": 3}})",
            nullptr,
            [](auto&, auto& s) {
                // Another tie, 1024 away from both 2048 and 4096. The levels have different tops:
                // 3 for shadowQuality and ssrQuality, 2 for volumetricQuality.
                EXPECT_EQ(s.quality.shadowResolution, 2048);
                EXPECT_EQ(s.quality.shadowQuality, 3);
                EXPECT_EQ(s.quality.textureQuality, 0);
                EXPECT_EQ(s.postProcess.ssrQuality, 3);
                EXPECT_EQ(s.fog.volumetricQuality, 2);
                EXPECT_TRUE(s.quality.overrideProject);
            }},
        {"output index and sensitivities are clamped", R"({"outputResolution": -3, "controls": {"mouseSensitivity": 10,
            "gamepadSensitivity": 0.1}, "version": 7})",
            nullptr,
            [](auto& v, auto&) {
                // These values are bounded inside readRuntimeSettings, because
                // clampRuntimeSettings is given the graphics settings alone and cannot reach them.
                // Version 7 is no reason to refuse the file.
                EXPECT_EQ(v.outputResolution, 0);
                EXPECT_EQ(v.mouseSensitivity, 2.5f);
                EXPECT_EQ(v.gamepadSensitivity, 0.25f);
            }},
        {"output index 9 is 4", R"({"outputResolution": 9})", nullptr,
            [](auto& v, auto&) { EXPECT_EQ(v.outputResolution, 4); }},
        {"language TR is English, tr Turkish", R"({"accessibility": {"language": "TR", "subtitles": false}})", nullptr,
            [](auto& v, auto&) {
                EXPECT_FALSE(v.turkish);
                EXPECT_FALSE(v.subtitles);
            }},
        {"an unknown preset is kept", R"({"preset": "EXTREME", "accessibility": {"language": "tr"}})", nullptr,
            [](auto& v, auto&) {
                EXPECT_EQ(v.preset, "EXTREME");
                EXPECT_TRUE(v.turkish);
            }},
        {"a root array changes nothing", "[1, 2]", "the settings must be an object, not array",
            [](auto& v, auto& s) {
                EXPECT_EQ(v.preset, "CUSTOM");
                EXPECT_EQ(s.quality.renderScale, 1.0f);
            }},
        {"a text render scale stops the read there",
            R"({"preset": "LOW", "outputResolution": 3, "quality": {"shadowQuality": 1, "renderScale": "big", "textureQuality": 0}})",
            "\"quality\".\"renderScale\" must be a number, not string",
            [](auto& v, auto& s) {
                // The preset, the output index and shadowQuality are read before renderScale, and
                // textureQuality after it. The fault therefore leaves 1 in shadowQuality but the
                // default 2 in textureQuality.
                EXPECT_EQ(v.preset, "LOW");
                EXPECT_EQ(v.outputResolution, 3);
                EXPECT_EQ(s.quality.shadowQuality, 1);
                EXPECT_EQ(s.quality.textureQuality, 2) << "read after the fault: not reached";
            }},
        {"a boolean is no number", R"({"outputResolution": true})", "\"outputResolution\" must be a number, not boolean",
            [](auto& v, auto&) { EXPECT_EQ(v.outputResolution, 1); }},
        {"a group that is no object", R"({"audio": 3})", "\"audio\" must be an object, not number", [](auto&, auto&) {}},
        {"invalid JSON", "{\"preset\": ", "parse error at line 1, column ", [](auto&, auto&) {}},
        {"comments are no JSON", "// x\n{}", "parse error at line 1, column ", [](auto&, auto&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RuntimeSettingsValues values;
        SceneSettings graphics;
        const std::optional<std::string> error = readRuntimeSettings(c.text, values, graphics);
        if (c.error) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->rfind(c.error, 0), 0u) << *error;
        } else {
            EXPECT_EQ(error, std::nullopt) << *error;
            // The store clamps after a whole read.
            clampRuntimeSettings(graphics);
        }
        c.check(values, graphics);
    }
}

// Every field the writer writes, given a value of another kind, is refused with a message naming it (with
// its group) and the kind expected; no JSON library text reaches it.
TEST(RuntimeSettingsFile, EveryFieldOfTheWrongKindIsNamedWithTheKindExpected)
{
    // The writer's own output serves as the list of fields, so a field added to the writer is
    // covered here at once and fails the test if the reader does not check its kind.
    const nlohmann::json written = nlohmann::json::parse(runtimeSettingsText(RuntimeSettingsValues(), SceneSettings()));
    size_t checked = 0;
    // ASSERT_TRUE leaves just this lambda, before the counter, so a field that was wrongly
    // accepted is not counted and the loop goes on to the next.
    const auto refuse = [&](const std::string& where, nlohmann::json document) {
        SCOPED_TRACE(where);
        RuntimeSettingsValues values;
        SceneSettings graphics;
        const std::optional<std::string> error = readRuntimeSettings(document.dump(), values, graphics);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->rfind(where + " must be ", 0), 0u) << *error;
        EXPECT_EQ(error->find("json"), std::string::npos) << *error;
        ++checked;
    };
    // The replacement must differ in kind from what it replaces: a string becomes 5, an object
    // becomes an empty array, and numbers and booleans become "x".
    const auto wrongKind = [](const nlohmann::json& value) {
        return value.is_string() ? nlohmann::json(5) : value.is_object() ? nlohmann::json::array() : nlohmann::json("x");
    };
    for (const auto& [key, value] : written.items()) {
        if (key == "version") // written for readers to come, read by none
            continue;
        // A fresh copy for each field keeps one fault per document. With two, the reader would
        // stop at the first it met and might name another field.
        nlohmann::json document = written;
        document[key] = wrongKind(value);
        refuse("\"" + key + "\"", document);
        if (!value.is_object())
            continue;
        for (const auto& [member, inner] : value.items()) {
            nlohmann::json nested = written;
            nested[key][member] = wrongKind(inner);
            refuse("\"" + key + "\".\"" + member + "\"", nested);
        }
    }
    // Without this floor the test would also pass if the loop had tried no field at all.
    EXPECT_GT(checked, 30u);
}

TEST(RuntimeSettingsFile, PresetsAndTheOutputTable)
{
    SceneSettings s;
    s.quality.textureQuality = 1;
    // The last argument says whether the preset may set the texture tier. With false, the 1 set
    // above survives, which is what a preset step from the pause menu relies on.
    writeGraphicsPreset(s, 3, false);
    EXPECT_EQ(s.quality.renderScale, 0.75f);
    EXPECT_EQ(s.quality.upscaler, 1);
    EXPECT_EQ(s.quality.shadowResolution, 4096);
    EXPECT_EQ(s.quality.anisotropy, 16);
    EXPECT_EQ(s.quality.lodBias, -0.5f);
    EXPECT_EQ(s.quality.textureQuality, 1) << "kept without the texture tier";
    EXPECT_TRUE(s.postProcess.motionBlur && s.postProcess.filmGrain && s.postProcess.ssr && s.fog.enabled);
    EXPECT_EQ(s.fog.volumetricQuality, 2);
    writeGraphicsPreset(s, 0, true);
    EXPECT_EQ(s.quality.textureQuality, 0);
    EXPECT_EQ(s.quality.renderScale, 0.67f);
    EXPECT_FALSE(s.postProcess.ssao || s.postProcess.bloom || s.postProcess.vignette || s.fog.enabled);
    EXPECT_TRUE(s.postProcess.enabled && s.postProcess.fxaa);
    writeGraphicsPreset(s, 1, true);
    EXPECT_TRUE(s.postProcess.ssao && !s.postProcess.ssr);
    EXPECT_EQ(s.fog.volumetricQuality, 0);
    // Names are matched by exact case, and the ones outside the four presets, CUSTOM included,
    // count as index 2. One step up from a custom mix therefore lands on ULTRA.
    for (const auto& [name, index] : {std::pair {"LOW", 0}, {"MEDIUM", 1}, {"HIGH", 2}, {"ULTRA", 3}, {"CUSTOM", 2},
             {"EXTREME", 2}, {"low", 2}})
        EXPECT_EQ(graphicsPresetIndex(name), index) << name;
    EXPECT_EQ(runtimeOutputResolutions()[0].width, 0u);
    EXPECT_EQ(runtimeOutputResolutions()[4].height, 2160u);
}

// Saving publishes atomically: a failure says why and leaves the old file as it was.
TEST(RuntimeSettingsFile, SaveFailuresKeepTheOldFileAndBigFilesAreRefusedUnread)
{
    TempFolder folder;
    const std::filesystem::path target = folder.path() / "Solvarin Engine/RuntimeSettings/Game.json";
    std::string error;
    ASSERT_TRUE(saveRuntimeSettingsFile(target, "{}", error)) << error;
    EXPECT_EQ(readFile(target.string()), "{}");

    writeFile(folder / "blocked", "a file where a folder should be");
    EXPECT_FALSE(saveRuntimeSettingsFile(folder.path() / "blocked/RuntimeSettings/Game.json", "{}", error));
    EXPECT_EQ(error.rfind("cannot create " + (folder / "blocked/RuntimeSettings"), 0), 0u) << error;

    // A folder in the target's place cannot be replaced by the rename; nothing beside it is left over.
    std::filesystem::create_directories(folder.path() / "Taken.json/inside");
    EXPECT_FALSE(saveRuntimeSettingsFile(folder.path() / "Taken.json", "{}", error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "Taken.json/inside"));
    // Counting the entries catches a temporary file left behind by the failed save, whatever its
    // name.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
        ++entries;
    EXPECT_EQ(entries, 3u) << "Solvarin Engine, blocked, Taken.json";

    // One byte past the limit is refused before it is read; the limit itself is read.
    const std::filesystem::path big = folder.path() / "big.json";
    // Written empty and then stretched, the file gets its exact size without a megabyte of text
    // being built. The added bytes are zeros, which is enough because readRuntimeSettingsFile
    // returns text and does not parse it.
    writeFile(big.string(), "");
    std::filesystem::resize_file(big, kRuntimeSettingsMaxBytes + 1);
    EXPECT_FALSE(readRuntimeSettingsFile(big, error));
    EXPECT_NE(error.find("more than 1048576"), std::string::npos) << error;
    std::filesystem::resize_file(big, kRuntimeSettingsMaxBytes);
    EXPECT_EQ(readRuntimeSettingsFile(big, error).value_or("").size(), kRuntimeSettingsMaxBytes);
    // The texture preload goes through a separate function, so the refusal of an oversized file is
    // checked there too.
    std::filesystem::resize_file(big, 64u << 20);
    EXPECT_EQ(readTextureQualityPreload(big).outcome, TextureQualityPreload::Outcome::Invalid);
}

/// The sample's UI document on a no-op device, a scene the settings edit, the test's own renderer (its quality
/// state only) and settings folder.
class RuntimeUISettingsTest : public ::testing::Test {
protected:
    // The sources are set before initialize, so the project and its UI document can be found. The
    // input manager is a singleton that outlives each test, so its values are reset here;
    // otherwise a sensitivity changed by one test would leak into the next.
    void SetUp() override
    {
        project = std::make_shared<Project>();
        // The space and the exclamation mark do not reach the file name: both become underscores,
        // which gives the Settings_Test_.json that file() expects.
        project->name = "Settings Test!";
        project->projectFilePath = (kSettingsSample / "Project.sproj").string();
        project->settings.runtimePresentation.uiDocument = "UI/Runtime.rml";
        RuntimeUISystem::setProjectSource(
            [this] { return RuntimeUISystem::ProjectView {project, (kSettingsSample / "Assets").string()}; });
        RuntimeUISystem::setRendererSource([this] { return &renderer; });
        CaptureStdout();
        EXPECT_TRUE(ui.initialize(device.get()));
        GetCapturedStdout();
        impl = ui.getImplementation();
        ASSERT_NE(impl->document, nullptr);
        InputManager& input = InputManager::getInstance();
        input.setMouseLookSensitivity(1.0f);
        input.setGamepadLookSensitivity(1.0f);
        input.setMouseInvertY(false);
        input.setGamepadInvertY(false);
    }
    // Shutdown comes first, while the project and renderer sources still answer. The sources are
    // static and their lambdas hold this fixture's address, so leaving them set would let later
    // code call into a destroyed object.
    void TearDown() override
    {
        ui.shutdown();
        RuntimeUISystem::setRendererSource(nullptr);
        RuntimeUISystem::setProjectSource(nullptr);
    }

    std::filesystem::path file() const { return data.path() / "Solvarin Engine/RuntimeSettings/Settings_Test_.json"; }
    nlohmann::json saved() const { return nlohmann::json::parse(readFile(file().string())); }
    /// The scene is handed to the pass's scene work; returns what went to standard error.
    std::string adopt(Scene* on)
    {
        CaptureStderr();
        // Runs one frame of scene work. Handing over a scene other than the current one is what
        // makes the UI read the settings file.
        impl->updateSceneWork(on, 1.0f / 60.0f);
        return GetCapturedStderr();
    }
    Element* el(const std::string& id) const { return impl->document->elementById(id); }
    std::string text(const std::string& id) const { return el(id) ? el(id)->textContent() : "<missing>"; }
    void click(const std::string& id) const
    {
        ASSERT_NE(el(id), nullptr) << id;
        // The event goes straight to the element, so no pointer position is involved and a control
        // on a page that is not showing can be clicked too.
        el(id)->dispatchEvent("click");
    }
    // Item 1 of the pause menu is the settings entry. Coming this way, and not through
    // openFrontendSettings, marks the screen as opened from gameplay, which locks the texture tier
    // and makes closing return to the pause menu.
    void openFromPause()
    {
        impl->openPauseMenu();
        impl->activatePauseItem(1);
    }

    // Order matters: dataHome takes its value from data, and members are destroyed in reverse, so
    // the variable is restored before the folder goes. Pointing XDG_DATA_HOME here keeps the tests
    // away from the user's real settings.
    TempFolder data;
    ScopedEnv dataHome {"XDG_DATA_HOME", data.path().c_str()};
    ScopedUnsetEnv switches {"SOLVARIN_RUNTIME_FRONTEND", "SOLVARIN_RUNTIME_CURSOR_FREE"};
    std::shared_ptr<Project> project;
    GPU::Ref<GPU::Device> device = GPU::Device::createNoopDevice();
    Renderer renderer;
    RuntimeUISystem ui {std::make_unique<RuntimeUISystem::Impl>()};
    RuntimeUISystem::Impl* impl = nullptr;
    Scene scene {"Settings"};
};

TEST_F(RuntimeUISettingsTest, ANewSceneReadsTheFileAndAFaultyFileKeepsWhatItGaveBeforeItsFault)
{
    // No file: the scene keeps its own quality, the default output still reaches the renderer.
    scene.getSettings().quality.renderScale = 0.7f;
    EXPECT_EQ(adopt(&scene), "");
    EXPECT_FALSE(scene.getSettings().quality.overrideProject);
    EXPECT_EQ(renderer.getGameOutputWidth(), 1920u);
    EXPECT_FALSE(std::filesystem::exists(file())) << "loading writes nothing";

    writeFile(file().string(),
        R"({"outputResolution": 0, "preset": "EXTREME", "quality": {"renderScale": 0.85, "msaaSamples": 3},
        "accessibility": {"language": "tr"}, "controls": {"mouseSensitivity": 1.7, "gamepadInvertY": true}})");
    // The file is there now, yet the output stays at 1920: loading follows a change of scene, not
    // a change of the file.
    EXPECT_EQ(adopt(&scene), "") << "the same scene is not read again";
    EXPECT_EQ(renderer.getGameOutputWidth(), 1920u);
    Scene next {"Next"};
    EXPECT_EQ(adopt(&next), "");
    EXPECT_EQ(impl->runtimeScene, &next);
    EXPECT_TRUE(next.getSettings().quality.overrideProject);
    EXPECT_EQ(next.getSettings().quality.msaaSamples, 2);
    EXPECT_EQ(renderer.getGameOutputWidth(), 0u) << "NATIVE hands 0 x 0";
    EXPECT_EQ(InputManager::getInstance().getMouseLookSensitivity(), 1.7f);
    EXPECT_TRUE(InputManager::getInstance().getGamepadInvertY());
    EXPECT_TRUE(impl->translations.turkish);
    EXPECT_EQ(text("pause-resume"), "DEVAM ET");
    EXPECT_EQ(text("settings-language-value"), "T\u00dcRK\u00c7E");
    EXPECT_EQ(text("settings-preset-value"), "EXTREME");
    EXPECT_EQ(text("settings-metalfx-route"), "85% INTERNAL  >  NATIVE OUTPUT");

    // A null scene forgets the runtime scene, so the same scene is read again afterwards. A file that fails
    // part way keeps what it gave before its fault, neither clamped nor pushed on; the keys after it are not read.
    const SceneSettings before = scene.getSettings();
    // The file below sets shadowQuality to 0, so the scene must start with another value for the
    // later check to prove that the key was read.
    ASSERT_NE(before.quality.shadowQuality, 0);
    writeFile(file().string(), R"({"outputResolution": 4, "preset": "LOW", "quality": {"renderScale": 1000,
        "anisotropy": 1000000, "msaaSamples": 64, "shadowQuality": 0, "upscaler": "on"},
        "postProcess": {"bloom": true}, "audio": {"master": 0.1}, "accessibility": {"language": "en"}})");
    adopt(nullptr);
    EXPECT_EQ(impl->runtimeScene, nullptr);
    const float master = RuntimeUISystem::busVolume(static_cast<AudioBus>(0));
    const std::string err = adopt(&scene);
    EXPECT_EQ(err, "[RuntimeUI] Ignoring invalid runtime settings: " + file().string()
            + ": \"quality\".\"upscaler\" must be a number, not string\n");
    const auto& quality = scene.getSettings().quality;
    // The raw numbers prove that no clamp ran, as it would have turned the scale of 1000 into
    // 1.25.
    EXPECT_EQ(quality.renderScale, 1000.0f);
    EXPECT_EQ(quality.anisotropy, 1000000);
    EXPECT_EQ(quality.msaaSamples, 64);
    EXPECT_EQ(quality.shadowQuality, 0);
    EXPECT_EQ(quality.upscaler, before.quality.upscaler) << "the faulty key";
    EXPECT_FALSE(quality.overrideProject) << "not clamped";
    EXPECT_EQ(scene.getSettings().postProcess.bloom, before.postProcess.bloom) << "after the fault";
    EXPECT_EQ(RuntimeUISystem::busVolume(static_cast<AudioBus>(0)), master);
    EXPECT_EQ(renderer.getGameOutputWidth(), 3840u) << "the output read before the fault";
    EXPECT_TRUE(impl->translations.turkish) << "the language comes after the fault";
    EXPECT_EQ(text("settings-preset-value"), "LOW");
    EXPECT_EQ(text("settings-scale-value"), "100000%") << "the screen shows what the scene holds";

    // A root array: the message, nothing taken.
    writeFile(file().string(), "[]");
    adopt(nullptr);
    EXPECT_EQ(adopt(&scene),
        "[RuntimeUI] Ignoring invalid runtime settings: " + file().string() + ": the settings must be an object, not array\n");
    // Output index 4 and LOW remain from the load before, since a refused root gives nothing to
    // replace them.
    EXPECT_EQ(renderer.getGameOutputWidth(), 3840u);
    EXPECT_EQ(text("settings-preset-value"), "LOW");

    // A file without "preset" reads "CUSTOM", whatever the preset was.
    writeFile(file().string(), R"({"outputResolution": 2})");
    adopt(nullptr);
    EXPECT_EQ(adopt(&scene), "");
    EXPECT_EQ(impl->graphicsPreset, "CUSTOM");
    EXPECT_EQ(text("settings-preset-value"), "CUSTOM");
    EXPECT_EQ(renderer.getGameOutputWidth(), 2560u);
}

TEST_F(RuntimeUISettingsTest, PauseSettingsStepsWithArrowsLocksTexturesAndReturnsToThePauseMenu)
{
    adopt(&scene);
    openFromPause();
    EXPECT_EQ(impl->currentScreen, static_cast<int32_t>(RuntimeScreen::Settings));
    EXPECT_TRUE(impl->cursorFree);
    EXPECT_TRUE(el("runtime-settings")->hasClass("visible"));
    EXPECT_FALSE(el("runtime-pause")->hasClass("visible"));
    EXPECT_NE(text("settings-controls").find("RETURN TO PAUSE MENU"), std::string::npos);
    EXPECT_TRUE(el("settings-texture-up")->hasClass("locked"));
    EXPECT_EQ(text("settings-texture-hint"), "CHANGE FROM MAIN MENU");

    // Right on a value acts as its up arrow, Left as its down arrow: each saves.
    impl->activateSettingsControllerSelection(1);
    // Selection 0 is the output size, and the default index 1 moves to 2. The same step updates
    // the text, hands the width to the renderer and saves the file.
    EXPECT_EQ(text("settings-resolution-value"), "2560 \u00d7 1440");
    EXPECT_EQ(renderer.getGameOutputWidth(), 2560u);
    EXPECT_EQ(saved()["outputResolution"], 2);
    EXPECT_EQ(saved()["version"], 5);
    EXPECT_NE(readFile(file().string()).back(), '\n');
    impl->activateSettingsControllerSelection(-1);
    impl->activateSettingsControllerSelection(-1);
    impl->activateSettingsControllerSelection(-1);
    // From index 2, three steps left give 1, 0 and 0 again. Values stop at the end of their list,
    // while the focus, tested further down, wraps round.
    EXPECT_EQ(impl->outputResolutionIndex, 0) << "kept at the first row";
    EXPECT_EQ(text("settings-resolution-value"), "NATIVE");

    // The texture arrows change nothing from gameplay; a preset step keeps the tier too.
    const int tier = scene.getSettings().quality.textureQuality;
    click("settings-texture-up");
    EXPECT_FALSE(impl->pendingGraphicsApply);
    EXPECT_EQ(scene.getSettings().quality.textureQuality, tier);
    click("settings-preset-up");
    EXPECT_EQ(impl->graphicsPreset, "ULTRA") << "CUSTOM counts as HIGH";
    EXPECT_EQ(scene.getSettings().quality.textureQuality, tier);
    EXPECT_EQ(text("settings-metalfx-hint"), "TEMPORAL RECONSTRUCTION ACTIVE \u00b7 DETAILS BELOW");
    EXPECT_TRUE(el("settings-metalfx-card")->hasClass("visible"));

    // Focus wraps; the parent row of the control carries the mark.
    impl->moveSettingsControllerSelection(-1);
    // One back from 0 is the last control, so this page has 8. Page 1 wraps to 13 and has 14.
    EXPECT_EQ(impl->settingsSelection, 7);
    EXPECT_TRUE(el("settings-post")->parent()->hasClass("controller-selected"));
    EXPECT_FALSE(el("settings-resolution-up")->parent()->hasClass("controller-selected"));
    impl->moveSettingsControllerSelection(1);
    EXPECT_EQ(impl->settingsSelection, 0);
    impl->showSettingsPage(1);
    impl->moveSettingsControllerSelection(-1);
    EXPECT_EQ(impl->settingsSelection, 13);
    impl->showSettingsPage(4);
    // Page 4 has two controls, so a selection of 13 drops to 1. Kept as it was, it would point
    // past the end of the page's controls.
    EXPECT_EQ(impl->settingsSelection, 1) << "lowered to the page's last control";
    EXPECT_TRUE(el("settings-tab-accessibility")->hasClass("active"));
    EXPECT_TRUE(el("settings-page-accessibility")->hasClass("visible"));
    EXPECT_FALSE(el("settings-page-graphics")->hasClass("visible"));
    // The page number beside the title, clamped with the page.
    for (const auto& [page, shown] : {std::pair {-1, "/ 01"}, {0, "/ 01"}, {3, "/ 04"}, {4, "/ 05"}, {5, "/ 05"}}) {
        SCOPED_TRACE(page);
        impl->showSettingsPage(page);
        // The number shown is the page index plus one in two digits, so 3 gives "/ 04". Indices -1
        // and 5 are held to pages 0 and 4.
        EXPECT_EQ(text("settings-title-index"), shown);
    }
    EXPECT_FALSE(el("settings-title-index")->property("display"));

    // Closing returns to the pause menu with its settings item selected.
    impl->closeFrontendSettings();
    EXPECT_EQ(impl->currentScreen, static_cast<int32_t>(RuntimeScreen::Pause));
    EXPECT_TRUE(el("pause-settings")->hasClass("selected"));
    EXPECT_TRUE(el("runtime-pause")->hasClass("visible"));
    EXPECT_FALSE(el("runtime-settings")->hasClass("visible"));
    // Both flags are cleared on closing, so the next opening from the main menu does not inherit
    // the way back to the pause menu.
    EXPECT_FALSE(impl->settingsFromGameplay || impl->settingsReturnToPause);
}

TEST_F(RuntimeUISettingsTest, GraphicsControlsKeepTheirListsAndTheUpscalerRules)
{
    adopt(&scene);
    impl->openFrontendSettings();
    EXPECT_FALSE(el("settings-texture-up")->hasClass("locked"));
    EXPECT_EQ(text("settings-texture-hint"), "STREAMING AND MIP DETAIL");
    auto& q = scene.getSettings().quality;

    // 0.7 is not in the list. It lies 0.03 from 0.67 and 0.05 from 0.75, so the step starts at
    // 0.67.
    q.renderScale = 0.7f;
    click("settings-scale-up");
    EXPECT_EQ(q.renderScale, 0.75f) << "the nearest entry is 0.67, one up";
    EXPECT_EQ(impl->graphicsPreset, "CUSTOM");
    q.renderScale = 1.25f;
    // Removed so that its return proves a save, even though the step itself changes no value.
    std::filesystem::remove(file());
    impl->settingsSelection = 2;
    impl->activateSettingsControllerSelection(0);
    EXPECT_EQ(q.renderScale, 1.25f) << "confirm steps up, kept at the end";
    EXPECT_TRUE(std::filesystem::exists(file())) << "and still saves";
    EXPECT_EQ(text("settings-scale-value"), "125%");

    // Switching the upscaler on brings the scale from 1.25 down to 0.75, because it needs a
    // picture smaller than the output to work from.
    click("settings-metalfx");
    EXPECT_EQ(q.upscaler, 1);
    EXPECT_EQ(q.renderScale, 0.75f);
    // Multisampling and the upscaler exclude each other, and the one touched last wins: 2 samples
    // turn the upscaler off, and turning it on again brings the samples back to 1.
    click("settings-msaa-up");
    EXPECT_EQ(q.msaaSamples, 2);
    EXPECT_EQ(q.upscaler, 0) << "more samples switch the upscaler off";
    EXPECT_EQ(text("settings-msaa-value"), "2X");
    click("settings-metalfx");
    EXPECT_EQ(q.msaaSamples, 1);
    click("settings-msaa-down");
    EXPECT_EQ(q.msaaSamples, 1);
    EXPECT_EQ(q.upscaler, 1) << "one sample keeps the upscaler";
    click("settings-scale-up");
    click("settings-scale-up");
    EXPECT_EQ(q.renderScale, 1.0f);
    EXPECT_EQ(q.upscaler, 0) << "a full scale switches it off";
    EXPECT_EQ(text("settings-metalfx"), "OFF");
    q.renderScale = 0.75f;
    // The scale above was written straight into the scene, past the screen. One step up and one
    // down leave the output at 1920 x 1080 but refresh the texts: 0.75 x 1920 = 1440 and 0.75 x
    // 1080 = 810.
    click("settings-resolution-up");
    click("settings-resolution-down");
    EXPECT_EQ(text("settings-metalfx-route"), "1440 \u00d7 810  >  1920 \u00d7 1080");

    click("settings-ssao");
    EXPECT_EQ(saved()["postProcess"]["ssao"], scene.getSettings().postProcess.ssao);
    click("settings-fogq-up");
    click("settings-fogq-up");
    EXPECT_EQ(scene.getSettings().fog.volumetricQuality, 2);
    EXPECT_EQ(text("settings-fogq-value"), "HIGH");
    click("settings-aniso-down");
    EXPECT_EQ(text("settings-aniso-value"), "4X");

    // Preset LOW again rewrites all LOW values.
    for (int i = 0; i < 4; ++i)
        click("settings-preset-down");
    // The preset is at LOW by now and cannot go lower. The value spoilt here returns to 512, so a
    // step at the end of the list still writes the whole preset.
    q.shadowResolution = 4096;
    click("settings-preset-down");
    EXPECT_EQ(impl->graphicsPreset, "LOW");
    EXPECT_EQ(q.shadowResolution, 512);
    EXPECT_EQ(q.textureQuality, 0) << "from the main menu the preset sets the tier";
}

TEST_F(RuntimeUISettingsTest, TextureStepsApplyOnceAfterTheLastStepOrAtClose)
{
    adopt(&scene);
    impl->openFrontendSettings();
    auto& q = scene.getSettings().quality;
    q.textureQuality = 1;
    q.overrideProject = false;
    for (int i = 0; i < 3; ++i)
        click("settings-texture-up");
    EXPECT_EQ(q.textureQuality, 3);
    // The chosen tier goes to the file at once, while applying it waits, so a run of quick steps
    // is applied once. From 1, the three steps give 2, 3 and 3 again.
    EXPECT_EQ(saved()["quality"]["textureQuality"], 3) << "saved at once";
    EXPECT_TRUE(impl->pendingGraphicsApply);
    std::filesystem::remove(file());
    // Frame times are clamped to 0.05 s: five long frames are not 0.3 s.
    for (int i = 0; i < 5; ++i)
        impl->updateSceneWork(&scene, 1.0f);
    EXPECT_TRUE(impl->pendingGraphicsApply);
    EXPECT_FALSE(std::filesystem::exists(file()));
    impl->updateSceneWork(&scene, 1.0f);
    // Six clamped frames make 0.30 s, which float rounding may leave just under the limit; the
    // seventh goes clearly past it.
    impl->updateSceneWork(&scene, 1.0f);
    EXPECT_FALSE(impl->pendingGraphicsApply);
    EXPECT_TRUE(std::filesystem::exists(file())) << "applied and saved once the wait is over";

    click("settings-texture-down");
    EXPECT_TRUE(impl->pendingGraphicsApply);
    std::filesystem::remove(file());
    // A change whose wait has not ended must not be lost, so closing applies and saves it. The
    // screen was not opened from gameplay, so it goes back to the main menu.
    impl->closeFrontendSettings();
    EXPECT_FALSE(impl->pendingGraphicsApply) << "closing applies a waiting change at once";
    EXPECT_TRUE(std::filesystem::exists(file()));
    EXPECT_EQ(impl->currentScreen, static_cast<int32_t>(RuntimeScreen::MainMenu));
}

TEST_F(RuntimeUISettingsTest, LanguageAndPlayerControlsFollowAndAreSaved)
{
    adopt(&scene);
    openFromPause();
    EXPECT_EQ(text("pause-resume"), "RESUME");
    impl->showSettingsPage(4);
    // Control 1 on page 4 is the language. A direction of 0 stands for confirm, which acts like
    // the up arrow on a control that has a pair of them.
    impl->settingsSelection = 1;
    impl->activateSettingsControllerSelection(0);
    EXPECT_TRUE(impl->translations.turkish) << "confirm reaches the language through its up arrow";
    EXPECT_EQ(text("pause-resume"), "DEVAM ET");
    EXPECT_EQ(saved()["accessibility"]["language"], "tr");
    click("settings-language-up");
    EXPECT_FALSE(impl->translations.turkish);
    EXPECT_EQ(text("pause-resume"), "RESUME");
    EXPECT_EQ(text("settings-language-value"), "ENGLISH");
    click("settings-language-down");
    EXPECT_TRUE(impl->translations.turkish) << "either arrow flips it";

    click("settings-subtitles");
    EXPECT_FALSE(impl->subtitlesEnabled);
    EXPECT_EQ(saved()["accessibility"]["subtitles"], false);
    click("settings-mouse-sens-up");
    EXPECT_EQ(InputManager::getInstance().getMouseLookSensitivity(), 1.1f);
    EXPECT_EQ(text("settings-mouse-sens-value"), "110%");
    EXPECT_NE(readFile(file().string()).find("\"mouseSensitivity\": 1.100000023841858"), std::string::npos);
    // Twenty steps are more than enough to pass the floor. The value holds at 0.25, the same lower
    // bound that applies when the file is read.
    for (int i = 0; i < 20; ++i)
        click("settings-gamepad-sens-down");
    EXPECT_EQ(InputManager::getInstance().getGamepadLookSensitivity(), 0.25f);
    click("settings-gamepad-invert");
    EXPECT_EQ(saved()["controls"]["gamepadInvertY"], true);
    // The text and the file take the volume that the audio side reports back, not the one asked
    // for, so this step shows and saves 0.
    click("settings-master-up");
    EXPECT_EQ(text("settings-master-value"), "0%") << "the audio facade reports 0";
    EXPECT_EQ(saved()["audio"]["master"], 0.0);
}

TEST_F(RuntimeUISettingsTest, WithoutADataFolderOrWithAnUnwritableOneTheGameGoesOn)
{
    adopt(&scene);
    {
        // The data folder is looked up at the time of saving. With neither variable set there is
        // no place to save to, which counts as normal and prints nothing. Both variables are
        // restored at the end of the block.
        ScopedEnv noData("XDG_DATA_HOME", nullptr);
        ScopedEnv noHome("HOME", nullptr);
        CaptureStderr();
        click("settings-resolution-up");
        EXPECT_EQ(GetCapturedStderr(), "");
        EXPECT_EQ(impl->outputResolutionIndex, 2) << "the in-memory value still applies";
    }
    EXPECT_FALSE(std::filesystem::exists(data.path() / "Solvarin Engine"));
    // Here the folder is known but cannot be made, because a regular file has its name. That is
    // reported on standard error, and the player's change still applies.
    writeFile(data / "Solvarin Engine", "a file where the folder should be");
    CaptureStderr();
    click("settings-resolution-up");
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(err.rfind("[RuntimeUI] Could not save runtime settings: cannot create ", 0), 0u) << err;
    // Index 3 follows from the 2 reached without a data folder, so neither missing save took its
    // step back.
    EXPECT_EQ(impl->outputResolutionIndex, 3);
    EXPECT_EQ(text("settings-resolution-value"), "3072 \u00d7 1728");
}
