/*
 * Turns project and scene settings into JSON dictionaries and applies such dictionaries back. One
 * template per settings group lists its keys: run with a Reader it fills a dictionary, run with a
 * Writer it takes the keys present, so both directions share the same names. A key's rule decides
 * which JSON kinds it accepts and its range limits the number; a missing key or a refused value
 * leaves the field as it was. Lists of paths, profiles and bindings are replaced as wholes, not
 * merged.
 */
#include "Bridge/SettingsDictionaries.h"

#include "Assets/ProjectSettings.h"
#include "Scene/SceneSettings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace Solvarin::SettingsDictionaries {

namespace {

/// How a setter accepts one key.
enum class Rule {
    Any, // a number, a boolean, or text read by the number it spells
    Number, // a number or a boolean only
    Finite, // as Number, and neither infinite nor NaN
    Text, // text only
    Loose3, // an array of three or more elements read by the Any rule; extras ignored
    Strict3, // an array of exactly three finite numbers
};

// Inclusive bounds for numeric fields and for each component of a vector. The infinite defaults
// make the clamp a no-op; boolean and text fields ignore the range.
struct Range {
    double low = -std::numeric_limits<double>::infinity();
    double high = std::numeric_limits<double>::infinity();
};
constexpr Range kUnbounded {};

/// The number text spells: a leading decimal number, else 0.
double numberOfText(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod skips leading white space and stops at the first character that does not fit: "12px"
    // gives 12, while "px" leaves `end` at `begin` and gives 0. It also reads "inf" and "nan", so
    // the result need not be finite.
    const double value = std::strtod(begin, &end);
    return end == begin ? 0.0 : value;
}

/// Truth of a text: a leading "Y", "y", "T" or "t", or a number whose first significant digit is not 0.
bool truthOfText(const std::string& text)
{
    // Works on characters, without converting the number. " +007" loses its space, sign and zeros
    // and stops at 7, so it is true; "0.5" stops at the point and is false, and so are "no" and an
    // empty text.
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i < text.size() && std::string("YyTt").find(text[i]) != std::string::npos)
        return true;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    while (i < text.size() && text[i] == '0')
        ++i;
    return i < text.size() && text[i] >= '1' && text[i] <= '9';
}

// The number a JSON value stands for under a rule, or nothing when the rule refuses its kind;
// callers then leave the field alone. Null, arrays and objects are refused under every rule.
std::optional<double> numberUnder(const nlohmann::json& value, Rule rule)
{
    // Booleans count as 1 or 0 under every rule, Finite included, so a caller that wants real
    // numbers only must test the kind itself, as the Strict3 branch does.
    if (value.is_boolean())
        return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) {
        const double number = value.get<double>();
        // A JSON value built in memory can hold an infinity or NaN, so the kind test alone does
        // not keep them out.
        if (rule == Rule::Finite && !std::isfinite(number))
            return std::nullopt;
        return number;
    }
    if (value.is_string() && (rule == Rule::Any || rule == Rule::Loose3))
        return numberOfText(value.get_ref<const std::string&>());
    return std::nullopt;
}

/// A double into an integer field: saturated to the field's range first (a double such as 1e300 has no
/// integer value), NaN as 0.
int32_t saturatedInt(double value, const Range& range)
{
    // NaN has to go before the cast, which is undefined for it, and the clamps would let it
    // through. The 0 is still clamped afterwards, so a field with the range {1, 128} ends at 1.
    if (std::isnan(value))
        value = 0.0;
    value = std::clamp(value, range.low, range.high);
    // Covers fields whose range is open on a side: 1e300 in an unbounded field becomes 2147483647.
    // The cast then drops the fraction towards zero, so 2.9 gives 2 and -2.9 gives -2.
    value = std::clamp(value, static_cast<double>(std::numeric_limits<int32_t>::min()),
        static_cast<double>(std::numeric_limits<int32_t>::max()));
    return static_cast<int32_t>(value);
}

/// A double into a float field: beyond the float range it becomes an infinity, as the platform converts.
float narrowedFloat(double value, const Range& range)
{
    // NaN skips the range and reaches the field as NaN; keeping it out is the job of the Finite
    // and Strict3 rules.
    if (!std::isnan(value))
        value = std::clamp(value, range.low, range.high);
    // Casting a double beyond the float range is undefined in C++, so both sides are handled
    // before the cast: 1e39 in an unbounded field becomes positive infinity. A field with the
    // range {0, 100} has already been cut to 100 by then.
    constexpr double kMax = std::numeric_limits<float>::max();
    if (value > kMax)
        return std::numeric_limits<float>::infinity();
    if (value < -kMax)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

/// Reads a group into a dictionary.
class Reader {
public:
    nlohmann::json out = nlohmann::json::object();

    // The overloads mirror the Writer's, so one field list compiles against both classes. Rule and
    // range are ignored here: values are reported as they stand, even outside the range a setter
    // would apply. The mutable references also make a member of an unlisted type, such as an
    // unsigned integer, a compile error instead of a silent conversion.
    void field(const char* key, bool& v, Rule = Rule::Any, Range = kUnbounded) { out[key] = v; }
    void field(const char* key, int32_t& v, Rule = Rule::Any, Range = kUnbounded) { out[key] = v; }
    // JSON keeps the float as a double, so 0.1f is reported as about 0.1000000015; narrowing it on
    // the way back gives the same float.
    void field(const char* key, float& v, Rule = Rule::Any, Range = kUnbounded) { out[key] = v; }
    void field(const char* key, std::string& v, Rule = Rule::Text, Range = kUnbounded) { out[key] = v; }
    void field(const char* key, Math::Vector3& v, Rule = Rule::Loose3, Range = kUnbounded)
    {
        // Exactly three numbers, the shape that both vector rules accept on the way back.
        out[key] = nlohmann::json::array({v.x, v.y, v.z});
    }
};

/// Takes the keys present in a dictionary by their rules.
class Writer {
public:
    explicit Writer(const nlohmann::json& in)
        : in(in)
    {
    }
    // A reference, not a copy: the dictionary must outlive the Writer.
    const nlohmann::json& in;

    // Null means the key is absent. A key whose value is JSON null is found, but the field
    // overloads then refuse it, so both cases leave the field unchanged.
    const nlohmann::json* find(const char* key) const
    {
        auto it = in.find(key);
        return it == in.end() ? nullptr : &*it;
    }
    void field(const char* key, bool& v, Rule rule = Rule::Any, Range = kUnbounded)
    {
        const nlohmann::json* value = find(key);
        if (!value)
            return;
        // Text goes to the truth test and not through its number, because "yes" spells no number
        // and would read as 0. Under the Number rule text is refused. A JSON number is true
        // whenever it is not zero, so 0.5 is true here although the text "0.5" is not.
        if (value->is_string() && rule == Rule::Any)
            v = truthOfText(value->get_ref<const std::string&>());
        else if (auto number = numberUnder(*value, rule))
            v = *number != 0.0;
    }
    void field(const char* key, int32_t& v, Rule rule = Rule::Any, Range range = kUnbounded)
    {
        if (const nlohmann::json* value = find(key))
            if (auto number = numberUnder(*value, rule))
                v = saturatedInt(*number, range);
    }
    void field(const char* key, float& v, Rule rule = Rule::Any, Range range = kUnbounded)
    {
        if (const nlohmann::json* value = find(key))
            if (auto number = numberUnder(*value, rule))
                v = narrowedFloat(*number, range);
    }
    void field(const char* key, std::string& v, Rule = Rule::Text, Range = kUnbounded)
    {
        // Numbers and booleans are not turned into text. An empty text is accepted and empties the
        // field.
        if (const nlohmann::json* value = find(key); value && value->is_string())
            v = value->get<std::string>();
    }
    // All or nothing: the components are gathered in `parts` and assigned together at the end, so
    // one refused element leaves the whole vector as it was.
    void field(const char* key, Math::Vector3& v, Rule rule = Rule::Loose3, Range range = kUnbounded)
    {
        const nlohmann::json* value = find(key);
        if (!value || !value->is_array())
            return;
        // [1, 2, 3, 4] is taken as (1, 2, 3) under Loose3 and refused under Strict3.
        if (rule == Rule::Strict3 ? value->size() != 3 : value->size() < 3)
            return;
        float parts[3];
        for (size_t i = 0; i < 3; ++i) {
            const nlohmann::json& element = (*value)[i];
            // Needed beside the Finite rule, which would accept true as 1.
            if (rule == Rule::Strict3 && !element.is_number())
                return;
            const auto number = numberUnder(element, rule == Rule::Strict3 ? Rule::Finite : Rule::Any);
            if (!number)
                return;
            // The range applies to each component: with {0.01, 10000}, [0, 5, 20000] becomes
            // (0.01, 5, 10000).
            parts[i] = narrowedFloat(*number, range);
        }
        v = {parts[0], parts[1], parts[2]};
    }
};

// Serves reading and writing alike, so a line added here adds the key to both. No key has a range,
// so an out-of-the-ordinary number is stored as given. The members cookedPath and
// refusedSkyboxPath are left out and therefore never cross in a dictionary.
template<typename V> void visitEnvironment(SceneEnvironmentSettings& s, V& v)
{
    v.field("skyboxPath", s.skyboxPath);
    v.field("exposureEV", s.exposureEV);
    v.field("iblIntensity", s.iblIntensity);
    v.field("skyIntensity", s.skyIntensity);
    v.field("ambientIntensity", s.ambientIntensity);
    v.field("indirectDiffuseIntensity", s.indirectDiffuseIntensity);
    v.field("skyBounceIntensity", s.skyBounceIntensity);
    v.field("groundBounceIntensity", s.groundBounceIntensity);
    v.field("sunBounceIntensity", s.sunBounceIntensity);
    v.field("ambientColor", s.ambientColor);
    v.field("saturation", s.saturation);
    v.field("contrast", s.contrast);
    v.field("blurLevel", s.blurLevel);
    v.field("tint", s.tint);
    v.field("rotation", s.rotation);
    v.field("skyboxVisible", s.skyboxVisible);
    v.field("skyMode", s.skyMode);
    v.field("autoSunColor", s.autoSunColor);
    v.field("skyboxLighting", s.skyboxLighting);
    v.field("dayNightCycle", s.dayNightCycle);
    v.field("dayNightAnimate", s.dayNightAnimate);
    v.field("timeOfDayHours", s.timeOfDayHours);
    v.field("dayLengthSeconds", s.dayLengthSeconds);
    v.field("sunAzimuthDegrees", s.sunAzimuthDegrees);
}

// Every key uses its type's default rule without a range: numbers and flags also accept text, and
// color takes the first three elements of a longer array.
template<typename V> void visitFog(SceneFogSettings& s, V& v)
{
    v.field("enabled", s.enabled);
    v.field("color", s.color);
    v.field("density", s.density);
    v.field("startDistance", s.startDistance);
    v.field("endDistance", s.endDistance);
    v.field("heightFog", s.heightFog);
    v.field("height", s.height);
    v.field("heightFalloff", s.heightFalloff);
    v.field("volumetricScattering", s.volumetricScattering);
    v.field("volumetricAnisotropy", s.volumetricAnisotropy);
    v.field("volumetricHistoryWeight", s.volumetricHistoryWeight);
    v.field("bakedLighting", s.bakedLighting);
    v.field("bakedLightingScattering", s.bakedLightingScattering);
    v.field("volumetricQuality", s.volumetricQuality);
}

// Stricter than the environment and fog lists: text is refused for numbers and flags, and vectors
// need exactly three finite numbers. Bounds act on one key at a time; a particleCount of 10000 is
// stored as 8192.
template<typename V> void visitAmbientDust(SceneAmbientDustSettings& s, V& v)
{
    constexpr Rule N = Rule::Number;
    v.field("enabled", s.enabled, N);
    v.field("particleCount", s.particleCount, N, {0, 8192});
    v.field("volumeSize", s.volumeSize, Rule::Strict3, {0.01, 10000});
    v.field("color", s.color, Rule::Strict3, {0, 100});
    v.field("minSize", s.minSize, N, {0.001, 10});
    v.field("maxSize", s.maxSize, N, {0.001, 10});
    v.field("opacity", s.opacity, N, {0, 1});
    v.field("intensity", s.intensity, N, {0, 100});
    v.field("driftSpeed", s.driftSpeed, N, {0, 100});
    v.field("turbulence", s.turbulence, N, {0, 100});
    v.field("nearFade", s.nearFade, N, {0, 10000});
    v.field("farFade", s.farFade, N, {0, 10000});
    v.field("ambientVisibility", s.ambientVisibility, N, {0, 1});
    v.field("lightResponse", s.lightResponse, N, {0, 100});
    // Negative seeds become 0. The upper side is open in the range, so the integer conversion
    // limits it to 2147483647.
    v.field("seed", s.seed, N, {0, std::numeric_limits<double>::infinity()});
}

// Rules are mixed within this group: ssao accepts the text "1", while contactShadows accepts only
// a number or a boolean. Check the rule on the line itself before relying on a neighbour's
// behaviour.
template<typename V> void visitPostProcess(ScenePostProcessSettings& s, V& v)
{
    constexpr Rule A = Rule::Any;
    constexpr Rule N = Rule::Number;
    v.field("enabled", s.enabled);
    v.field("bloom", s.bloom);
    v.field("bloomIntensity", s.bloomIntensity);
    v.field("bloomThreshold", s.bloomThreshold);
    v.field("toneMapping", s.toneMapping);
    v.field("toneMappingMode", s.toneMappingMode);
    v.field("colorGrading", s.colorGrading);
    v.field("colorGradingIntensity", s.colorGradingIntensity);
    v.field("colorGradingLUT", s.colorGradingLUT);
    v.field("saturation", s.saturation);
    v.field("contrast", s.contrast);
    v.field("vignette", s.vignette);
    v.field("vignetteIntensity", s.vignetteIntensity);
    v.field("chromaticAberration", s.chromaticAberration);
    // The rule is the default one, spelled out because the range parameter comes after it.
    v.field("chromaticAberrationIntensity", s.chromaticAberrationIntensity, A, {0, 1});
    v.field("filmGrain", s.filmGrain);
    v.field("filmGrainIntensity", s.filmGrainIntensity);
    v.field("ssao", s.ssao);
    v.field("ssaoRadius", s.ssaoRadius);
    v.field("ssaoStrength", s.ssaoStrength);
    v.field("contactShadows", s.contactShadows, N);
    v.field("contactShadowDistance", s.contactShadowDistance, N, {0, 100});
    v.field("contactShadowThickness", s.contactShadowThickness, N, {0.001, 10});
    v.field("contactShadowStrength", s.contactShadowStrength, N, {0, 1});
    v.field("perObjectShadows", s.perObjectShadows, N);
    v.field("perObjectShadowDistance", s.perObjectShadowDistance, N, {0, 10000});
    v.field("perObjectShadowMaxCasters", s.perObjectShadowMaxCasters, N, {0, 64});
    v.field("shadowDebugMode", s.shadowDebugMode);
    v.field("ssr", s.ssr);
    // The text "7" is read as 7 and stored as 3.
    v.field("ssrQuality", s.ssrQuality, A, {0, 3});
    v.field("ssrMaxRoughness", s.ssrMaxRoughness);
    v.field("ssrThickness", s.ssrThickness);
    v.field("fxaa", s.fxaa);
    v.field("motionBlur", s.motionBlur);
    v.field("motionBlurStrength", s.motionBlurStrength);
    v.field("depthOfField", s.depthOfField);
    v.field("dofFocusDistance", s.dofFocusDistance);
    v.field("dofAperture", s.dofAperture);
}

/// The project's nine quality keys; scenes add "realtimeShadows".
template<typename V> void visitQuality(QualitySettingsRecord& s, V& v, bool withRealtimeShadows)
{
    v.field("overrideProject", s.overrideProject);
    // Only scene settings pass true. Profile lists neither report nor accept this key, and the
    // code that applies them sets the member itself.
    if (withRealtimeShadows)
        v.field("realtimeShadows", s.realtimeShadows, Rule::Number);
    v.field("shadowQuality", s.shadowQuality);
    v.field("shadowResolution", s.shadowResolution);
    v.field("msaaSamples", s.msaaSamples);
    v.field("anisotropy", s.anisotropy);
    v.field("renderScale", s.renderScale);
    v.field("lodBias", s.lodBias);
    v.field("textureQuality", s.textureQuality);
    v.field("upscaler", s.upscaler);
}

// Three strictness levels meet here: the early keys take the default rule without a range, the
// probe counts and sizes refuse text and are clamped, and the probe weights and distances also
// refuse infinities and NaN.
template<typename V> void visitStaticLighting(SceneStaticLightingSettings& s, V& v)
{
    constexpr Rule N = Rule::Number;
    constexpr Rule F = Rule::Finite;
    v.field("enabled", s.enabled);
    v.field("mode", s.mode);
    v.field("atlasSize", s.atlasSize);
    v.field("maxAtlasCount", s.maxAtlasCount);
    v.field("texelsPerUnit", s.texelsPerUnit);
    v.field("samplesPerTexel", s.samplesPerTexel);
    v.field("indirectBounces", s.indirectBounces);
    v.field("denoise", s.denoise);
    v.field("bakeDirectLighting", s.bakeDirectLighting);
    v.field("bakeEmissiveLighting", s.bakeEmissiveLighting);
    v.field("directionalLightmaps", s.directionalLightmaps);
    v.field("shadowmask", s.shadowmask);
    v.field("probeVolume", s.probeVolume);
    v.field("localReflectionProbes", s.localReflectionProbes, N);
    v.field("reflectionProbeBoxProjection", s.reflectionProbeBoxProjection, N);
    v.field("reflectionProbeOcclusion", s.reflectionProbeOcclusion, N);
    // A count below 1 is raised to 1, so none of the three axes can be set to zero through a
    // dictionary.
    v.field("probeCountX", s.probeCountX, N, {1, 128});
    v.field("probeCountY", s.probeCountY, N, {1, 128});
    v.field("probeCountZ", s.probeCountZ, N, {1, 128});
    v.field("probeSamples", s.probeSamples, N, {1, 16384});
    v.field("reflectionProbeResolution", s.reflectionProbeResolution, N, {16, 2048});
    v.field("reflectionProbeSamples", s.reflectionProbeSamples, N, {1, 16384});
    v.field("reflectionProbeMaxPerCell", s.reflectionProbeMaxPerCell, N, {1, 3});
    v.field("reflectionProbeMaxBlendCount", s.reflectionProbeMaxBlendCount, N, {1, 3});
    // Finite refuses an infinity outright and the field keeps its value; under Number the same
    // input would be clamped and stored as 10000.
    v.field("reflectionProbeMaxSpacing", s.reflectionProbeMaxSpacing, F, {0.1, 10000});
    v.field("reflectionProbeIntensity", s.reflectionProbeIntensity, F, {0, 100});
    v.field("reflectionProbeBlendSharpness", s.reflectionProbeBlendSharpness, F, {0.1, 32});
    v.field("reflectionProbeFilterStrength", s.reflectionProbeFilterStrength, F, {0, 1});
    v.field("reflectionProbeDominance", s.reflectionProbeDominance, F, {0, 32});
    v.field("reflectionProbeRoughnessBlend", s.reflectionProbeRoughnessBlend, F, {0, 1});
    v.field("specularOcclusionStrength", s.specularOcclusionStrength, F, {0, 1});
    v.field("probeBoundsMin", s.probeBoundsMin, Rule::Strict3);
    v.field("probeBoundsMax", s.probeBoundsMax, Rule::Strict3);
    v.field("autoUnwrap", s.autoUnwrap);
    v.field("unwrapPadding", s.unwrapPadding);
    v.field("outputDirectory", s.outputDirectory);
    v.field("bakeManifestPath", s.bakeManifestPath);
    v.field("lastBakeHash", s.lastBakeHash);
}

// Used for one element of the binding list at a time, in both directions.
template<typename V> void visitBinding(ProjectSettings::InputBinding& b, V& v)
{
    v.field("action", b.action);
    v.field("key", b.key);
    v.field("mouseButton", b.mouseButton);
    v.field("scale", b.scale);
    v.field("invert", b.invert);
}

template<typename Profile> nlohmann::json profileList(const std::vector<Profile>& profiles)
{
    nlohmann::json list = nlohmann::json::array();
    // Each profile is taken by value because the field list needs a mutable object, while the list
    // itself is const.
    for (Profile profile : profiles) {
        Reader quality;
        visitQuality(profile.quality, quality, false);
        list.push_back({{"name", profile.name}, {"quality", std::move(quality.out)}});
    }
    return list;
}

/// A non-empty array replaces the list; each dictionary element starts as a new "High" profile.
template<typename Profile> void applyProfileList(const nlohmann::json* value, std::vector<Profile>& profiles)
{
    // A missing key arrives as null. An empty array is ignored too, so a dictionary cannot clear
    // the profiles by sending [].
    if (!value || !value->is_array() || value->empty())
        return;
    profiles.clear();
    for (const nlohmann::json& element : *value) {
        if (!element.is_object())
            continue;
        // Starts from the type's defaults, not from the profile that stood at this position
        // before, so a caller has to send every key it wants kept.
        Profile profile;
        profile.name = "High";
        Writer writer(element);
        // Only text replaces "High"; a name of another kind leaves it.
        writer.field("name", profile.name);
        if (auto it = element.find("quality"); it != element.end() && it->is_object()) {
            Writer quality(*it);
            visitQuality(profile.quality, quality, false);
        }
        // Set after the field list has run, and that list skips the key, so a "realtimeShadows"
        // sent inside a profile has no effect.
        profile.quality.realtimeShadows = true;
        profiles.push_back(std::move(profile));
    }
}

} // namespace

nlohmann::json projectSettingsDictionary(const ProjectSettings& source)
{
    // The binding loop below hands out mutable references, so it needs a copy of the const source.
    ProjectSettings settings = source;
    nlohmann::json out = nlohmann::json::object();
    out["defaultRenderProfile"] = settings.defaultRenderProfile;
    out["buildTarget"] = settings.buildTarget;
    out["productName"] = settings.productName;
    out["bundleIdentifier"] = settings.bundleIdentifier;
    out["startupScene"] = settings.startupScene;
    out["runtimeFrontend"] = settings.runtimeFrontend;
    out["assetPaths"] = settings.assetPaths;
    out["renderProfiles"] = profileList(settings.renderProfiles);
    out["qualityPresets"] = profileList(settings.qualityPresets);
    nlohmann::json bindings = nlohmann::json::array();
    for (ProjectSettings::InputBinding& binding : settings.inputBindings) {
        Reader reader;
        visitBinding(binding, reader);
        bindings.push_back(std::move(reader.out));
    }
    out["inputBindings"] = std::move(bindings);
    return out;
}

void applyProjectSettingsDictionary(const nlohmann::json& dictionary, ProjectSettings& settings)
{
    if (!dictionary.is_object())
        return;
    Writer writer(dictionary);
    writer.field("defaultRenderProfile", settings.defaultRenderProfile);
    writer.field("buildTarget", settings.buildTarget);
    writer.field("productName", settings.productName);
    writer.field("bundleIdentifier", settings.bundleIdentifier);
    writer.field("startupScene", settings.startupScene);
    writer.field("runtimeFrontend", settings.runtimeFrontend);
    // The array replaces the list and only its texts are kept: ["Art", 5] gives "Art" alone. If
    // nothing remains, as with [5] or [], "Assets" is put in so that the list does not end up
    // empty.
    if (const nlohmann::json* paths = writer.find("assetPaths"); paths && paths->is_array()) {
        settings.assetPaths.clear();
        for (const nlohmann::json& element : *paths)
            if (element.is_string())
                settings.assetPaths.push_back(element.get<std::string>());
        if (settings.assetPaths.empty())
            settings.assetPaths.push_back("Assets");
    }
    applyProfileList(writer.find("renderProfiles"), settings.renderProfiles);
    applyProfileList(writer.find("qualityPresets"), settings.qualityPresets);
    // Unlike the profiles, an empty array counts here and removes every binding.
    if (const nlohmann::json* bindings = writer.find("inputBindings"); bindings && bindings->is_array()) {
        settings.inputBindings.clear();
        for (const nlohmann::json& element : *bindings) {
            if (!element.is_object())
                continue;
            // A new binding per element: keys missing from the element take the type's defaults,
            // not the values of an earlier binding.
            ProjectSettings::InputBinding binding;
            Writer fields(element);
            visitBinding(binding, fields);
            settings.inputBindings.push_back(std::move(binding));
        }
    }
}

nlohmann::json sceneSettingsDictionary(const SceneSettings& source)
{
    // Copied because the field lists take mutable references; `source` stays untouched.
    SceneSettings settings = source;
    Reader environment, fog, dust, post, quality, lighting;
    visitEnvironment(settings.environment, environment);
    visitFog(settings.fog, fog);
    visitAmbientDust(settings.ambientDust, dust);
    visitPostProcess(settings.postProcess, post);
    visitQuality(settings.quality, quality, true);
    visitStaticLighting(settings.staticLighting, lighting);
    // Each inner pair starts with a text, which makes nlohmann build an object and not an array.
    // The six names must match those looked up when a dictionary is applied.
    return {{"environment", std::move(environment.out)}, {"fog", std::move(fog.out)},
        {"ambientDust", std::move(dust.out)}, {"postProcess", std::move(post.out)},
        {"quality", std::move(quality.out)}, {"staticLighting", std::move(lighting.out)}};
}

void applySceneSettingsDictionary(const nlohmann::json& dictionary, SceneSettings& settings)
{
    if (!dictionary.is_object())
        return;
    // Null for a group that is missing or no dictionary; that group keeps its settings while the
    // others are still applied.
    auto group = [&](const char* key) -> const nlohmann::json* {
        auto it = dictionary.find(key);
        return it != dictionary.end() && it->is_object() ? &*it : nullptr;
    };
    if (const nlohmann::json* values = group("environment")) {
        Writer writer(*values);
        visitEnvironment(settings.environment, writer);
        // Runs after the field list so that it judges the new path. The kind test matters because
        // a refused path leaves the old one in place, and that must not change the mode.
        const bool pathTaken = writer.find("skyboxPath") && writer.find("skyboxPath")->is_string();
        const std::string& path = settings.environment.skyboxPath;
        // {"skyboxPath": "a.hdr"} alone sets skyMode to 1. With a "skyMode" key beside it, of
        // whatever kind, the mode is left to the field list. An empty path or "Builtin Sky" does
        // not touch it either.
        if (pathTaken && !writer.find("skyMode") && !path.empty() && path != "Builtin Sky")
            settings.environment.skyMode = 1;
    }
    if (const nlohmann::json* values = group("ambientDust")) {
        Writer writer(*values);
        visitAmbientDust(settings.ambientDust, writer);
    }
    if (const nlohmann::json* values = group("fog")) {
        Writer writer(*values);
        visitFog(settings.fog, writer);
    }
    if (const nlohmann::json* values = group("postProcess")) {
        Writer writer(*values);
        visitPostProcess(settings.postProcess, writer);
    }
    if (const nlohmann::json* values = group("quality")) {
        Writer writer(*values);
        visitQuality(settings.quality, writer, true);
    }
    if (const nlohmann::json* values = group("staticLighting")) {
        Writer writer(*values);
        visitStaticLighting(settings.staticLighting, writer);
    }
}

void copyReportedEnvironment(const SceneEnvironmentSettings& from, SceneEnvironmentSettings& to)
{
    // These two members are missing from the environment's field list, so `from` may not carry
    // them when it was filled from a dictionary. They are saved by value before the whole-struct
    // assignment overwrites them and put back after it; another member kept out of the list would
    // need the same treatment.
    const std::string cookedPath = to.cookedPath;
    const std::string refused = to.refusedSkyboxPath;
    to = from;
    to.cookedPath = cookedPath;
    to.refusedSkyboxPath = refused;
}

} // namespace Solvarin::SettingsDictionaries
