/*
 * Converts a graphics record to and from three forms: the host's scene-settings dictionary, a
 * stored JSON record and four named presets. Scene settings are read leniently, with a fallback
 * for each bad value, and end in `clamp`; a stored record is read strictly, and one bad key
 * refuses it whole. Presets fill the record from small tables, and `inferPreset` finds the name
 * again by comparing exact values through `presetFields`. The chosen resolution does not reach the
 * host as itself: `toSceneSettingsPayload` folds it into the render scale. There is no shared
 * state; the record holds everything.
 */
#include "Player/RuntimeGraphicsSettings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <tuple>

namespace Solvarin {

namespace {

using json = nlohmann::json;

/// The size a fixed resolution renders at; nothing for `native`.
std::optional<PixelSize> targetSize(RenderTargetResolution resolution)
{
    // The four sizes are all 16:9, so on a drawable of another shape the width and height ratios
    // in `toSceneSettingsPayload` differ. The default branch takes `Native` and any number outside
    // the enumerators.
    switch (resolution) {
    case RenderTargetResolution::Hd1080: return PixelSize {1920, 1080};
    case RenderTargetResolution::Qhd1440: return PixelSize {2560, 1440};
    case RenderTargetResolution::ThreeK: return PixelSize {3072, 1728};
    case RenderTargetResolution::Uhd2160: return PixelSize {3840, 2160};
    default: return std::nullopt;
    }
}

// Used for settings with a fixed list of values, where the nearest number in range would still be
// invalid.
bool isOneOf(int value, std::initializer_list<int> allowed)
{
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

/// True unless the value is the Boolean false.
bool trueUnlessFalse(const json& section, const char* key)
{
    // Only a real Boolean counts: a missing key, a null or the number 0 still gives true.
    // `falseUnlessTrue` mirrors this, so a malformed value leaves an effect at the helper's
    // default.
    const auto it = section.find(key);
    return !(it != section.end() && it->is_boolean() && !it->get<bool>());
}

/// False unless the value is the Boolean true.
bool falseUnlessTrue(const json& section, const char* key)
{
    const auto it = section.find(key);
    return it != section.end() && it->is_boolean() && it->get<bool>();
}

int integerOr(const json& section, const char* key, int fallback)
{
    // A float is refused even when whole: 2.0 gives the fallback, 2 gives 2. `numberOr` takes both
    // kinds.
    const auto it = section.find(key);
    return it != section.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

double numberOr(const json& section, const char* key, double fallback)
{
    const auto it = section.find(key);
    return it != section.end() && it->is_number() ? it->get<double>() : fallback;
}

/// The eighteen values a preset fixes (all but post-processing and resolution).
auto presetFields(const RuntimeGraphicsSettings& s)
{
    // The tuple holds references into `s`, so the record must outlive it; a tuple made from a
    // temporary would dangle. Comparison is exact, doubles included. A field added to the presets
    // has to be listed here too, or `operator==` and `inferPreset` will not see it change.
    return std::tie(s.renderScale, s.upscaler, s.shadowQuality, s.shadowResolution, s.msaaSamples, s.anisotropy,
        s.textureQuality, s.lodBias, s.antiAliasing, s.bloom, s.ssao, s.ssr, s.ssrQuality, s.motionBlur,
        s.depthOfField, s.vignette, s.chromaticAberration, s.filmGrain);
}

std::string replaced(std::string_view text, std::string_view separators)
{
    // One character for one, so the length stays the same: "/Games/My Demo" with ":/ " becomes
    // "_Games_My_Demo".
    std::string out(text);
    for (char& c : out)
        if (separators.find(c) != std::string_view::npos)
            c = '_';
    return out;
}

} // namespace

std::string_view rawValue(RuntimeAntiAliasingMode mode)
{
    // These spellings are also the stored form: `fromStoredJson` compares against the same
    // literals, so changing one here alone makes saved records unreadable.
    return mode == RuntimeAntiAliasingMode::Fxaa ? "FXAA" : "Off";
}

std::string_view rawValue(RuntimeUpscalerMode mode)
{
    return mode == RuntimeUpscalerMode::MetalFX ? "MetalFX" : "Off";
}

std::string_view rawValue(RuntimeGraphicsPreset preset)
{
    switch (preset) {
    case RuntimeGraphicsPreset::Low: return "Low";
    case RuntimeGraphicsPreset::Medium: return "Medium";
    case RuntimeGraphicsPreset::High: return "High";
    case RuntimeGraphicsPreset::Ultra: return "Ultra";
    }
    // Reached only by a number cast to the enum that is none of the four presets.
    return "";
}

RuntimeGraphicsSettings RuntimeGraphicsSettings::fromSceneSettings(const json& sceneSettings)
{
    RuntimeGraphicsSettings s;
    // Anything but an object, null included, gives the clamped defaults.
    if (!sceneSettings.is_object()) {
        s.clamp();
        return s;
    }
    // A section that is absent or no object leaves the record's own defaults, which can differ
    // from the fallbacks below: without `postProcess` anti-aliasing stays FXAA, while a
    // `postProcess` lacking `fxaa` turns it off.
    if (const auto it = sceneSettings.find("postProcess"); it != sceneSettings.end() && it->is_object()) {
        const json& p = *it;
        s.postProcessingEnabled = trueUnlessFalse(p, "enabled");
        s.bloom = trueUnlessFalse(p, "bloom");
        s.ssao = trueUnlessFalse(p, "ssao");
        s.ssr = falseUnlessTrue(p, "ssr");
        s.motionBlur = falseUnlessTrue(p, "motionBlur");
        s.depthOfField = falseUnlessTrue(p, "depthOfField");
        s.vignette = falseUnlessTrue(p, "vignette");
        s.chromaticAberration = falseUnlessTrue(p, "chromaticAberration");
        s.filmGrain = falseUnlessTrue(p, "filmGrain");
        s.ssrQuality = integerOr(p, "ssrQuality", 2);
        s.antiAliasing = falseUnlessTrue(p, "fxaa") ? RuntimeAntiAliasingMode::Fxaa : RuntimeAntiAliasingMode::Off;
    }
    if (const auto it = sceneSettings.find("quality"); it != sceneSettings.end() && it->is_object()) {
        const json& q = *it;
        s.shadowQuality = integerOr(q, "shadowQuality", 2);
        s.shadowResolution = integerOr(q, "shadowResolution", 2048);
        s.msaaSamples = integerOr(q, "msaaSamples", 1);
        s.anisotropy = integerOr(q, "anisotropy", 8);
        s.textureQuality = integerOr(q, "textureQuality", 2);
        s.renderScale = numberOr(q, "renderScale", 1.0);
        s.lodBias = numberOr(q, "lodBias", 0.0);
        // In this dictionary the upscaler is the integer 1 or 0, as `toSceneSettingsPayload`
        // writes it, not the text of the stored form. Any other value means off.
        const auto up = q.find("upscaler");
        s.upscaler = up != q.end() && up->is_number_integer() && up->get<int>() == 1 ? RuntimeUpscalerMode::MetalFX
                                                                                      : RuntimeUpscalerMode::Off;
    }
    // The values above are taken as found, so this is what brings a `shadowResolution` of 3000
    // back to 2048. The render resolution is not part of the dictionary and keeps its default.
    s.clamp();
    return s;
}

RuntimeGraphicsSettings RuntimeGraphicsSettings::preset(RuntimeGraphicsPreset preset)
{
    RuntimeGraphicsSettings s;
    // The enumerator's number is the index into the tables, so `Low` to `Ultra` must stay 0 to 3
    // and each table needs four entries. Medium is 1: scale 0.85, shadows at 1024, anisotropy 4,
    // LOD bias 0.5.
    const int i = static_cast<int>(preset);
    const double scale[] = {0.75, 0.85, 1.0, 0.75};
    const int resolution[] = {512, 1024, 2048, 4096};
    const int anisotropy[] = {2, 4, 8, 16};
    const double lodBias[] = {1.0, 0.5, 0.0, -0.5};
    s.renderScale = scale[i];
    // Ultra pairs MetalFX with a scale of 0.75, below the limit at which `clamp` would change it.
    // Every preset passes `clamp` unaltered, so `inferPreset` still recognises it afterwards.
    s.upscaler = preset == RuntimeGraphicsPreset::Ultra ? RuntimeUpscalerMode::MetalFX : RuntimeUpscalerMode::Off;
    s.shadowQuality = i;
    s.shadowResolution = resolution[i];
    s.msaaSamples = 1;
    s.anisotropy = anisotropy[i];
    s.textureQuality = i;
    s.lodBias = lodBias[i];
    s.antiAliasing = RuntimeAntiAliasingMode::Fxaa;
    s.bloom = i >= 1;
    s.ssao = i >= 1;
    s.ssr = i >= 3;
    s.ssrQuality = i;
    s.motionBlur = i >= 3;
    s.depthOfField = i >= 3;
    s.vignette = i >= 1;
    s.chromaticAberration = i >= 2;
    s.filmGrain = i >= 3;
    return s;
}

void RuntimeGraphicsSettings::clamp()
{
    // Compared as integers because the enum may hold a number that matches no enumerator.
    // `Uhd2160` is the upper bound: a resolution numbered above it would be reset to `Native`
    // here.
    if (static_cast<int32_t>(renderResolution) < 0
        || static_cast<int32_t>(renderResolution) > static_cast<int32_t>(RenderTargetResolution::Uhd2160))
        renderResolution = RenderTargetResolution::Native;
    renderScale = std::clamp(renderScale, 0.5, 1.5);
    // MetalFX enlarges a smaller image, so it needs a scale below full size: 1.0 or 1.3 becomes
    // 0.75, while 0.9 stays. The limit of 0.999 also catches values just short of 1.
    if (renderScale >= 0.999 && upscaler == RuntimeUpscalerMode::MetalFX)
        renderScale = 0.75;
    shadowQuality = std::clamp(shadowQuality, 0, 3);
    // A value off the list goes to the default, not to its nearest neighbour: 4000 becomes 2048,
    // and three MSAA samples become one.
    if (!isOneOf(shadowResolution, {512, 1024, 2048, 4096}))
        shadowResolution = 2048;
    if (!isOneOf(msaaSamples, {1, 2, 4, 8}))
        msaaSamples = 1;
    if (!isOneOf(anisotropy, {1, 2, 4, 8, 16}))
        anisotropy = 8;
    textureQuality = std::clamp(textureQuality, 0, 3);
    ssrQuality = std::clamp(ssrQuality, 0, 3);
    lodBias = std::clamp(lodBias, -1.0, 2.0);
}

void RuntimeGraphicsSettings::normalize()
{
    if (renderResolution == RenderTargetResolution::Native)
        renderResolution = RenderTargetResolution::Hd1080;
    if (upscaler == RuntimeUpscalerMode::MetalFX)
        msaaSamples = 1;
    // Comes last so that its MetalFX rule applies too: MetalFX with four samples at scale 1.0 ends
    // with one sample at 0.75.
    clamp();
}

json RuntimeGraphicsSettings::toSceneSettingsPayload(std::optional<PixelSize> output) const
{
    double scale = std::max(renderScale, 0.5);
    // The smaller ratio keeps the rendered image within the target on both axes. For `Hd1080` on a
    // 2560x1600 drawable the ratios are 0.75 and 0.675, so a render scale of 1.0 gives 0.675. With
    // no target, or an output unknown or empty, the render scale is used alone, which also avoids
    // dividing by zero.
    if (const auto target = targetSize(renderResolution); target && output && output->width > 0 && output->height > 0)
        scale = std::max(std::min(target->width / output->width, target->height / output->height) * renderScale, 0.5);
    // A target larger than the drawable is capped: `Uhd2160` on 1280x720 would be 3.0 and becomes
    // 1.5.
    scale = std::min(scale, 1.5);
    // Reading this payload back with `fromSceneSettings` does not restore the record:
    // `renderScale` holds the combined scale, and the resolution choice is gone. `toStoredJson` is
    // the form that keeps both.
    return {
        {"postProcess",
            {{"enabled", postProcessingEnabled}, {"bloom", bloom}, {"ssao", ssao}, {"ssr", ssr},
                {"ssrQuality", ssrQuality}, {"fxaa", antiAliasing == RuntimeAntiAliasingMode::Fxaa},
                {"motionBlur", motionBlur}, {"depthOfField", depthOfField}, {"vignette", vignette},
                {"chromaticAberration", chromaticAberration}, {"filmGrain", filmGrain}}},
        {"quality",
            {{"overrideProject", true}, {"shadowQuality", shadowQuality}, {"shadowResolution", shadowResolution},
                {"msaaSamples", msaaSamples}, {"anisotropy", anisotropy}, {"renderScale", scale},
                {"lodBias", lodBias}, {"textureQuality", textureQuality},
                {"upscaler", upscaler == RuntimeUpscalerMode::MetalFX ? 1 : 0}}},
    };
}

json RuntimeGraphicsSettings::toStoredJson() const
{
    // The keys must match those in `fromStoredJson`, which requires each of them; a key added on
    // both sides makes earlier records unreadable.
    return {{"postProcessingEnabled", postProcessingEnabled}, {"renderResolution", rawValue(renderResolution)},
        {"renderScale", renderScale}, {"upscaler", rawValue(upscaler)}, {"shadowQuality", shadowQuality},
        {"shadowResolution", shadowResolution}, {"msaaSamples", msaaSamples}, {"anisotropy", anisotropy},
        {"textureQuality", textureQuality}, {"lodBias", lodBias}, {"antiAliasing", rawValue(antiAliasing)},
        {"bloom", bloom}, {"ssao", ssao}, {"ssr", ssr}, {"ssrQuality", ssrQuality}, {"motionBlur", motionBlur},
        {"depthOfField", depthOfField}, {"vignette", vignette}, {"chromaticAberration", chromaticAberration},
        {"filmGrain", filmGrain}};
}

std::optional<RuntimeGraphicsSettings> RuntimeGraphicsSettings::fromStoredJson(const json& stored)
{
    if (!stored.is_object())
        return std::nullopt;
    RuntimeGraphicsSettings s;
    // The readers clear this flag and carry on, so `s` may be half filled at the end; it is
    // returned only if the flag is still set.
    bool ok = true;
    const auto boolean = [&](const char* key, bool& field) {
        const auto it = stored.find(key);
        if (it == stored.end() || !it->is_boolean())
            ok = false;
        else
            field = it->get<bool>();
    };
    const auto integer = [&](const char* key, int& field) {
        const auto it = stored.find(key);
        if (it == stored.end() || !it->is_number_integer())
            ok = false;
        else
            field = it->get<int>();
    };
    // Accepts integers as well, so a scale stored as 1 reads as 1.0; the integer reader does not
    // accept 1.0 in turn.
    const auto number = [&](const char* key, double& field) {
        const auto it = stored.find(key);
        if (it == stored.end() || !it->is_number())
            ok = false;
        else
            field = it->get<double>();
    };
    const auto text = [&](const char* key) -> std::string {
        const auto it = stored.find(key);
        if (it == stored.end() || !it->is_string()) {
            ok = false;
            return {};
        }
        return it->get<std::string>();
    };
    boolean("postProcessingEnabled", s.postProcessingEnabled);
    if (const auto resolution = renderTargetResolutionFromRaw(text("renderResolution")))
        s.renderResolution = *resolution;
    else
        ok = false;
    number("renderScale", s.renderScale);
    const std::string upscaler = text("upscaler");
    if (upscaler == "MetalFX")
        s.upscaler = RuntimeUpscalerMode::MetalFX;
    else if (upscaler == "Off")
        s.upscaler = RuntimeUpscalerMode::Off;
    else
        ok = false;
    integer("shadowQuality", s.shadowQuality);
    integer("shadowResolution", s.shadowResolution);
    integer("msaaSamples", s.msaaSamples);
    integer("anisotropy", s.anisotropy);
    integer("textureQuality", s.textureQuality);
    number("lodBias", s.lodBias);
    const std::string aa = text("antiAliasing");
    if (aa == "FXAA")
        s.antiAliasing = RuntimeAntiAliasingMode::Fxaa;
    else if (aa == "Off")
        s.antiAliasing = RuntimeAntiAliasingMode::Off;
    else
        ok = false;
    boolean("bloom", s.bloom);
    boolean("ssao", s.ssao);
    boolean("ssr", s.ssr);
    integer("ssrQuality", s.ssrQuality);
    boolean("motionBlur", s.motionBlur);
    boolean("depthOfField", s.depthOfField);
    boolean("vignette", s.vignette);
    boolean("chromaticAberration", s.chromaticAberration);
    boolean("filmGrain", s.filmGrain);
    if (!ok)
        return std::nullopt;
    // Types and names are checked, ranges are not: a stored anisotropy of 5 is returned as 5 until
    // `clamp` or `normalize` makes it 8.
    return s;
}

bool RuntimeGraphicsSettings::operator==(const RuntimeGraphicsSettings& other) const
{
    // Compares the two fields that presets leave alone, then the rest through `presetFields`.
    return postProcessingEnabled == other.postProcessingEnabled && renderResolution == other.renderResolution
        && presetFields(*this) == presetFields(other);
}

std::optional<RuntimeGraphicsPreset> inferPreset(const RuntimeGraphicsSettings& settings)
{
    for (RuntimeGraphicsPreset p : {RuntimeGraphicsPreset::Low, RuntimeGraphicsPreset::Medium,
             RuntimeGraphicsPreset::High, RuntimeGraphicsPreset::Ultra}) {
        // A named local, because `presetFields` keeps references to it. Post-processing and
        // resolution are ignored: Medium at `Uhd2160` is still Medium, but a scale of 0.86 matches
        // no preset.
        const RuntimeGraphicsSettings candidate = RuntimeGraphicsSettings::preset(p);
        if (presetFields(candidate) == presetFields(settings))
            return p;
    }
    return std::nullopt;
}

std::string makeGraphicsSettingsStorageKey(
    std::string_view bundleIdentifier, std::string_view startupScene, std::string_view projectRootPath)
{
    const std::string bundle = bundleIdentifier.empty() ? std::string("solvarin.player") : std::string(bundleIdentifier);
    return "solvarin.runtime.graphics.v3." + bundle + "." + replaced(projectRootPath, ":/ ") + "."
        + replaced(startupScene, "/ ");
}

} // namespace Solvarin
