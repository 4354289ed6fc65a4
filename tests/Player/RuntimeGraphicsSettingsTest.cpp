/*
 * Pins the rules by which graphics settings are limited, read from a scene, matched to a preset,
 * sent to the engine and stored. Settings reach the tests as defaults, presets or JSON, and clamp
 * brings values outside the permitted ones back to usable ones. The scene payload and the stored
 * record are separate formats: the first carries a render scale worked out for the output size,
 * the second must be complete to be read back. The storage key and the frame rate texts are
 * checked on their own.
 */
#include "Player/GameRuntimeView.h"
#include "Player/RuntimeGraphicsSettings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace Solvarin;
using json = nlohmann::json;

TEST(RuntimeGraphicsSettings, ClampBoundaries)
{
    struct Case {
        const char* name;
        // Plain function pointers suffice because the lambdas capture nothing; each generic one
        // takes its parameter type from here.
        void (*set)(RuntimeGraphicsSettings&);
        bool (*check)(const RuntimeGraphicsSettings&);
    };
    // Scale is held to 0.5 through 1.5, but MetalFX replaces a full scale with 0.75 and leaves 0.9
    // alone, so 0.75 is no ceiling. Anisotropy 12 and 0 both become 8: a value that is not offered
    // falls back rather than moving to the nearer end.
    const Case cases[] = {
        {"scale 2.0", [](auto& s) { s.renderScale = 2.0; }, [](const auto& s) { return s.renderScale == 1.5; }},
        {"scale 0.2", [](auto& s) { s.renderScale = 0.2; }, [](const auto& s) { return s.renderScale == 0.5; }},
        {"metalFX 1.0", [](auto& s) { s.upscaler = RuntimeUpscalerMode::MetalFX; },
            [](const auto& s) { return s.renderScale == 0.75; }},
        {"metalFX 0.9", [](auto& s) { s.upscaler = RuntimeUpscalerMode::MetalFX; s.renderScale = 0.9; },
            [](const auto& s) { return s.renderScale == 0.9; }},
        {"shadow 3000", [](auto& s) { s.shadowResolution = 3000; }, [](const auto& s) { return s.shadowResolution == 2048; }},
        {"3 samples", [](auto& s) { s.msaaSamples = 3; }, [](const auto& s) { return s.msaaSamples == 1; }},
        {"aniso 12", [](auto& s) { s.anisotropy = 12; }, [](const auto& s) { return s.anisotropy == 8; }},
        {"aniso 0", [](auto& s) { s.anisotropy = 0; }, [](const auto& s) { return s.anisotropy == 8; }},
        {"lod -3", [](auto& s) { s.lodBias = -3; }, [](const auto& s) { return s.lodBias == -1.0; }},
        {"ssr 7", [](auto& s) { s.ssrQuality = 7; }, [](const auto& s) { return s.ssrQuality == 3; }},
        {"resolution 9", [](auto& s) { s.renderResolution = static_cast<RenderTargetResolution>(9); },
            [](const auto& s) { return s.renderResolution == RenderTargetResolution::Native; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh defaults for each case, so one case's change cannot hide or cause another's
        // result.
        RuntimeGraphicsSettings s;
        c.set(s);
        s.clamp();
        EXPECT_TRUE(c.check(s));
    }
}

TEST(RuntimeGraphicsSettings, ReadsSceneSettings)
{
    EXPECT_EQ(RuntimeGraphicsSettings::fromSceneSettings(json::object()).antiAliasing, RuntimeAntiAliasingMode::Fxaa);
    // An empty postProcess object is not the same as none: anti-aliasing turns from Fxaa to Off,
    // while the effects checked next stay on.
    const auto empty = RuntimeGraphicsSettings::fromSceneSettings({{"postProcess", json::object()}});
    EXPECT_EQ(empty.antiAliasing, RuntimeAntiAliasingMode::Off);
    EXPECT_TRUE(empty.postProcessingEnabled && empty.bloom && empty.ssao);
    // 2 names no upscaler this reader accepts, so it becomes Off instead of an error.
    EXPECT_EQ(RuntimeGraphicsSettings::fromSceneSettings({{"quality", {{"upscaler", 2}}}}).upscaler,
        RuntimeUpscalerMode::Off);
    const auto q = RuntimeGraphicsSettings::fromSceneSettings(
        {{"quality", {{"upscaler", 1}, {"shadowResolution", 4096}, {"renderScale", 1.2}}}});
    EXPECT_EQ(q.upscaler, RuntimeUpscalerMode::MetalFX);
    EXPECT_EQ(q.shadowResolution, 4096);
    // 1.2 lies within the general range, but with MetalFX on it comes out as 0.75, so the limits
    // are applied to what was read.
    EXPECT_EQ(q.renderScale, 0.75);
}

TEST(RuntimeGraphicsSettings, PresetInference)
{
    RuntimeGraphicsSettings high = RuntimeGraphicsSettings::preset(RuntimeGraphicsPreset::High);
    // Neither this switch nor the render resolution takes part in the match, so a player may
    // change both and still be shown as High.
    high.postProcessingEnabled = false;
    high.renderResolution = RenderTargetResolution::Qhd1440;
    EXPECT_EQ(inferPreset(high), RuntimeGraphicsPreset::High);
    EXPECT_EQ(inferPreset(RuntimeGraphicsSettings {}), std::nullopt);
    for (auto p : {RuntimeGraphicsPreset::Low, RuntimeGraphicsPreset::Medium, RuntimeGraphicsPreset::Ultra})
        EXPECT_EQ(inferPreset(RuntimeGraphicsSettings::preset(p)), p);
}

TEST(RuntimeGraphicsSettings, PayloadRenderScale)
{
    RuntimeGraphicsSettings s;
    // The defaults on a 3840 x 2160 output ask for half scale, an image of 1920 x 1080.
    EXPECT_DOUBLE_EQ(s.toSceneSettingsPayload(PixelSize {3840, 2160})["quality"]["renderScale"].get<double>(), 0.5);
    s.renderResolution = RenderTargetResolution::Uhd2160;
    // 2160 lines on a 720-line output would be a scale of 3; the payload stops at 1.5.
    EXPECT_DOUBLE_EQ(s.toSceneSettingsPayload(PixelSize {1280, 720})["quality"]["renderScale"].get<double>(), 1.5);
    s.renderScale = 0.8;
    // Without an output size there is nothing to relate the resolution to, so the chosen scale
    // goes out unchanged.
    EXPECT_DOUBLE_EQ(s.toSceneSettingsPayload(std::nullopt)["quality"]["renderScale"].get<double>(), 0.8);
    const json payload = s.toSceneSettingsPayload(std::nullopt);
    // The sizes pin the number of keys, so a setting added to or dropped from the payload has to
    // be changed here too.
    EXPECT_EQ(payload.size(), 2u);
    EXPECT_EQ(payload["postProcess"].size(), 11u);
    EXPECT_EQ(payload["quality"].size(), 9u);
    EXPECT_EQ(payload["quality"]["overrideProject"], true);
}

TEST(RuntimeGraphicsSettings, StoredFormRoundTripsAndRejectsIncompleteRecords)
{
    RuntimeGraphicsSettings s = RuntimeGraphicsSettings::preset(RuntimeGraphicsPreset::Ultra);
    s.renderResolution = RenderTargetResolution::ThreeK;
    const json stored = s.toStoredJson();
    EXPECT_EQ(stored.size(), 20u);
    EXPECT_EQ(stored["upscaler"], "MetalFX");
    EXPECT_EQ(stored["renderResolution"], "3072 x 1728");
    EXPECT_EQ(RuntimeGraphicsSettings::fromStoredJson(stored), s);
    json lacking = stored;
    // One absent field rejects the whole record; it is not filled in from the defaults.
    lacking.erase("filmGrain");
    EXPECT_FALSE(RuntimeGraphicsSettings::fromStoredJson(lacking));
    json badRaw = stored;
    badRaw["antiAliasing"] = "TAA";
    EXPECT_FALSE(RuntimeGraphicsSettings::fromStoredJson(badRaw));
    json badType = stored;
    // A number is not taken for a boolean, even 1.
    badType["bloom"] = 1;
    EXPECT_FALSE(RuntimeGraphicsSettings::fromStoredJson(badType));
}

TEST(RuntimeGraphicsSettings, StorageKey)
{
    const std::string key = makeGraphicsSettingsStorageKey("solvarin.player", "Scenes/Level 1.sscene", "/Games/My Game:");
    // Slashes, spaces and the path's colon become underscores, and the project path comes before
    // the scene although it is passed last.
    EXPECT_EQ(key, "solvarin.runtime.graphics.v3.solvarin.player._Games_My_Game_.Scenes_Level_1.sscene");
    // An empty identifier gives way to "solvarin.player". The colon in the scene's name is kept,
    // unlike the one in the path above.
    EXPECT_EQ(makeGraphicsSettingsStorageKey("", "a:b", "/r"), "solvarin.runtime.graphics.v3.solvarin.player._r.a:b");
}

TEST(RuntimeFrameRateLimit, StoredTextGivesPreferredRate)
{
    // The text must match exactly, case included: "120 fps" gives no rate, the same result as
    // "Off".
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"Off", std::nullopt}, {"60 FPS", 60}, {"120 FPS", 120}, {"120 fps", std::nullopt}, {"", std::nullopt}};
    for (const auto& [text, rate] : cases)
        EXPECT_EQ(preferredFrameRate(frameRateLimitFromRaw(text)), rate) << text;
}
