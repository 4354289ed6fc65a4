// The scene settings record: environment, fog, ambient dust, post-process,
// quality and static-lighting sections of "sceneSettings".
#include "Serialization/Records/SceneSettingsRecords.h"

#include "Assets/AssetDatabase.h"
#include "Assets/PakArchive.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Renderer.h"
#include "Serialization/AssetReferences.h"
#include "Serialization/Fields/RecordFields.h"
#include "Serialization/Records/RecordValues.h"
#include "Scene/Scene.h"
#include "Serialization/SceneSerializerHooks.h"
#include "Serialization/StaticLighting/SceneStaticLighting.h"
#include "Serialization/StaticLighting/StaticLightingPaths.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

namespace fs = std::filesystem;

namespace Solvarin::SceneSerialization {
namespace {

// The document text for the renderer's own sky. The reader compares it exactly, before trying the
// value as an asset reference.
constexpr const char* kBuiltinSky = "Builtin Sky";

// Section fields in declaration order, for the writer and the reader alike.
// `S` may be const; `visit(key, field)` sees each field once.

template<typename S, typename V> void environmentFields(S& s, V&& visit)
{
    // The skybox is handled on its own; this is the writer's key order.
    visit("exposureEV", s.exposureEV);
    visit("iblIntensity", s.iblIntensity);
    visit("skyboxLighting", s.skyboxLighting);
    visit("skyIntensity", s.skyIntensity);
    visit("ambientIntensity", s.ambientIntensity);
    visit("indirectDiffuseIntensity", s.indirectDiffuseIntensity);
    visit("skyBounceIntensity", s.skyBounceIntensity);
    visit("groundBounceIntensity", s.groundBounceIntensity);
    visit("sunBounceIntensity", s.sunBounceIntensity);
    visit("ambientColor", s.ambientColor);
    visit("saturation", s.saturation);
    visit("contrast", s.contrast);
    visit("blurLevel", s.blurLevel);
    visit("tint", s.tint);
    visit("rotation", s.rotation);
    visit("skyboxVisible", s.skyboxVisible);
    visit("skyMode", s.skyMode);
    visit("autoSunColor", s.autoSunColor);
    visit("dayNightCycle", s.dayNightCycle);
    visit("dayNightAnimate", s.dayNightAnimate);
    visit("timeOfDayHours", s.timeOfDayHours);
    visit("dayLengthSeconds", s.dayLengthSeconds);
    visit("sunAzimuthDegrees", s.sunAzimuthDegrees);
}

// One list serves both directions, so renaming a key here changes what is written and what is
// recognized in existing documents. `ReadSceneSettings` adds no range limits to fog values after
// the read.
template<typename S, typename V> void fogFields(S& s, V&& visit)
{
    visit("enabled", s.enabled);
    visit("color", s.color);
    visit("density", s.density);
    visit("startDistance", s.startDistance);
    visit("endDistance", s.endDistance);
    visit("heightFog", s.heightFog);
    visit("height", s.height);
    visit("heightFalloff", s.heightFalloff);
    visit("volumetricScattering", s.volumetricScattering);
    visit("volumetricAnisotropy", s.volumetricAnisotropy);
    visit("volumetricHistoryWeight", s.volumetricHistoryWeight);
    visit("bakedLighting", s.bakedLighting);
    visit("bakedLightingScattering", s.bakedLightingScattering);
    visit("volumetricQuality", s.volumetricQuality);
}

// The list carries no limits; those are applied in `readAmbientDust` once all fields are in. A new
// field with a range needs its entry here and its clamp there.
template<typename S, typename V> void ambientDustFields(S& s, V&& visit)
{
    visit("enabled", s.enabled);
    visit("particleCount", s.particleCount);
    visit("volumeSize", s.volumeSize);
    visit("color", s.color);
    visit("minSize", s.minSize);
    visit("maxSize", s.maxSize);
    visit("opacity", s.opacity);
    visit("intensity", s.intensity);
    visit("driftSpeed", s.driftSpeed);
    visit("turbulence", s.turbulence);
    visit("nearFade", s.nearFade);
    visit("farFade", s.farFade);
    visit("ambientVisibility", s.ambientVisibility);
    visit("lightResponse", s.lightResponse);
    visit("seed", s.seed);
}

// Quality has no section functions of its own: `SerializeSceneSettings` and `ReadSceneSettings`
// pass this list straight to the section helpers.
template<typename S, typename V> void qualityFields(S& s, V&& visit)
{
    visit("overrideProject", s.overrideProject);
    visit("realtimeShadows", s.realtimeShadows);
    visit("shadowQuality", s.shadowQuality);
    visit("shadowResolution", s.shadowResolution);
    visit("msaaSamples", s.msaaSamples);
    visit("anisotropy", s.anisotropy);
    visit("renderScale", s.renderScale);
    visit("lodBias", s.lodBias);
    visit("textureQuality", s.textureQuality);
    visit("upscaler", s.upscaler);
}

// Every field except the LUT path.
template<typename S, typename V> void postProcessFields(S& s, V&& visit)
{
    // The LUT is missing from this list because it is stored as an asset reference that may be
    // refused. The post-process writer and reader treat it separately, after the plain fields.
    visit("shadowDebugMode", s.shadowDebugMode);
    visit("enabled", s.enabled);
    visit("bloom", s.bloom);
    visit("bloomIntensity", s.bloomIntensity);
    visit("bloomThreshold", s.bloomThreshold);
    visit("toneMapping", s.toneMapping);
    visit("toneMappingMode", s.toneMappingMode);
    visit("colorGrading", s.colorGrading);
    visit("colorGradingIntensity", s.colorGradingIntensity);
    visit("saturation", s.saturation);
    visit("contrast", s.contrast);
    visit("vignette", s.vignette);
    visit("vignetteIntensity", s.vignetteIntensity);
    visit("chromaticAberration", s.chromaticAberration);
    visit("chromaticAberrationIntensity", s.chromaticAberrationIntensity);
    visit("filmGrain", s.filmGrain);
    visit("filmGrainIntensity", s.filmGrainIntensity);
    visit("ssao", s.ssao);
    visit("ssaoRadius", s.ssaoRadius);
    visit("ssaoStrength", s.ssaoStrength);
    visit("contactShadows", s.contactShadows);
    visit("contactShadowDistance", s.contactShadowDistance);
    visit("contactShadowThickness", s.contactShadowThickness);
    visit("contactShadowStrength", s.contactShadowStrength);
    visit("perObjectShadows", s.perObjectShadows);
    visit("perObjectShadowDistance", s.perObjectShadowDistance);
    visit("perObjectShadowMaxCasters", s.perObjectShadowMaxCasters);
    visit("ssr", s.ssr);
    visit("ssrQuality", s.ssrQuality);
    visit("ssrMaxRoughness", s.ssrMaxRoughness);
    visit("ssrThickness", s.ssrThickness);
    visit("fxaa", s.fxaa);
    visit("motionBlur", s.motionBlur);
    visit("motionBlurStrength", s.motionBlurStrength);
    visit("depthOfField", s.depthOfField);
    visit("dofFocusDistance", s.dofFocusDistance);
    visit("dofAperture", s.dofAperture);
}

template<typename S, typename V> void staticLightingFields(S& s, V&& visit)
{
    visit("enabled", s.enabled);
    visit("mode", s.mode);
    visit("atlasSize", s.atlasSize);
    visit("maxAtlasCount", s.maxAtlasCount);
    visit("texelsPerUnit", s.texelsPerUnit);
    visit("samplesPerTexel", s.samplesPerTexel);
    visit("indirectBounces", s.indirectBounces);
    visit("denoise", s.denoise);
    visit("bakeDirectLighting", s.bakeDirectLighting);
    visit("bakeEmissiveLighting", s.bakeEmissiveLighting);
    visit("directionalLightmaps", s.directionalLightmaps);
    visit("shadowmask", s.shadowmask);
    visit("probeVolume", s.probeVolume);
    visit("localReflectionProbes", s.localReflectionProbes);
    visit("reflectionProbeBoxProjection", s.reflectionProbeBoxProjection);
    visit("reflectionProbeOcclusion", s.reflectionProbeOcclusion);
    visit("probeCountX", s.probeCountX);
    visit("probeCountY", s.probeCountY);
    visit("probeCountZ", s.probeCountZ);
    visit("probeSamples", s.probeSamples);
    visit("reflectionProbeResolution", s.reflectionProbeResolution);
    visit("reflectionProbeSamples", s.reflectionProbeSamples);
    visit("reflectionProbeMaxSpacing", s.reflectionProbeMaxSpacing);
    visit("reflectionProbeMaxPerCell", s.reflectionProbeMaxPerCell);
    visit("reflectionProbeIntensity", s.reflectionProbeIntensity);
    visit("reflectionProbeBlendSharpness", s.reflectionProbeBlendSharpness);
    visit("reflectionProbeFilterStrength", s.reflectionProbeFilterStrength);
    visit("reflectionProbeDominance", s.reflectionProbeDominance);
    visit("reflectionProbeRoughnessBlend", s.reflectionProbeRoughnessBlend);
    visit("specularOcclusionStrength", s.specularOcclusionStrength);
    visit("reflectionProbeMaxBlendCount", s.reflectionProbeMaxBlendCount);
    visit("probeBoundsMin", s.probeBoundsMin);
    visit("probeBoundsMax", s.probeBoundsMax);
    visit("autoUnwrap", s.autoUnwrap);
    visit("unwrapPadding", s.unwrapPadding);
    // The path fields are visited as plain text. The writer afterwards replaces the stored
    // directory, manifest and probe paths with their final text, and the reader judges the two
    // probe data paths once the section is read.
    visit("outputDirectory", s.outputDirectory);
    visit("bakeManifestPath", s.bakeManifestPath);
    visit("probeDataPath", s.probeDataPath);
    visit("reflectionProbeDataPath", s.reflectionProbeDataPath);
    visit("lastBakeHash", s.lastBakeHash);
}

// Starts from the renderer's live settings and puts back what the scene has to supply: the refusal
// mark, the sky mode and, for a refused sky, both of its paths.
SceneEnvironmentSettings environmentFromRenderer(
    const Renderer& renderer, const SceneEnvironmentSettings& scene)
{
    const EnvironmentLighting& lighting = renderer.environment().lighting();
    SceneEnvironmentSettings out = lighting.settings();
    out.refusedSkyboxPath = scene.refusedSkyboxPath;
    if (scene.skyboxRefused()) {
        // The renderer shows no sky for a refused one: its text is kept instead.
        out.skyboxPath = scene.skyboxPath;
        out.cookedPath = scene.cookedPath;
    } else {
        // A renderer without a source is showing the built-in sky, so its name is filled in
        // instead of leaving the path empty.
        out.skyboxPath = lighting.getSource().empty() ? std::string(kBuiltinSky) : lighting.getSource();
        out.cookedPath = lighting.getCookedPath();
    }
    // The renderer keeps no sky mode of its own; it follows the scene's.
    out.skyMode = scene.skyMode;
    return out;
}

json serializeEnvironment(const SceneEnvironmentSettings& env, bool runtimeCooked)
{
    json out = writeSection(env, [](auto& s, auto&& v) { environmentFields(s, v); });
    // An empty path and the built-in name are written alike, so an empty path comes back from the
    // document as the built-in name.
    if (env.skyboxPath.empty() || env.skyboxPath == kBuiltinSky) {
        out["skybox"] = kBuiltinSky;
    } else {
        json ref = SerializeAssetPath(env.skyboxPath, "hdri", runtimeCooked);
        // A reference that says nothing leaves the key out, and the reader then keeps the default
        // skybox path.
        if (!RecordValues::emptyReference(ref))
            out["skybox"] = std::move(ref);
    }
    return out;
}

// A cooked path made absolute: relative ones live under the folder that holds
// the asset library.
std::string absoluteCookedPath(const std::string& cooked)
{
    const fs::path p(cooked);
    // Normalizing works on the text alone, so the cooked file need not exist yet.
    if (p.is_absolute())
        return p.lexically_normal().string();
    const std::string& library = AssetDatabase::getInstance().getLibraryPath();
    // Without a library folder there is no base to join to, and the path stays relative.
    if (library.empty())
        return p.lexically_normal().string();
    // With the library at `/game/Library`, the parent is `/game`, and `Library/sky.bin` becomes
    // `/game/Library/sky.bin`.
    return (fs::path(library).parent_path() / p).lexically_normal().string();
}

// Settles the skybox first and then reads the plain fields into the same object. A value that is
// not an object gives the default settings instead of an error.
SceneEnvironmentSettings readEnvironment(const json& value)
{
    SceneEnvironmentSettings env;
    if (!value.is_object())
        return env;
    if (const auto sky = value.find("skybox"); sky != value.end()) {
        // The built-in name is not an asset path, so it must be caught before `ReadTextureEntry`
        // gets to see it.
        if (sky->is_string() && sky->get<std::string>() == kBuiltinSky) {
            env.skyboxPath = kBuiltinSky;
        } else {
            // A refused sky keeps its path for the next save, without a cooked file to read.
            TextureEntry read = ReadTextureEntry(*sky);
            // An entry without a path leaves the default skybox in place.
            if (!read.path.empty())
                env.skyboxPath = std::move(read.path);
            // The mark is a copy of the path, so it has to be taken after the assignment above;
            // `read.path` may already have been moved from.
            if (!read.allowed)
                env.refusedSkyboxPath = env.skyboxPath;
            // Only an object can carry a cooked path, so a plain string reference gets the end
            // iterator here.
            const auto cooked = sky->is_object() ? sky->find("cookedPath") : sky->end();
            // A cooked path of another type, or an empty one, is ignored without an error, and
            // `cookedPath` keeps its default.
            if (read.allowed && sky->is_object() && cooked != sky->end() && cooked->is_string()
                && !cooked->get<std::string>().empty())
                env.cookedPath = absoluteCookedPath(cooked->get<std::string>());
        }
    }
    environmentFields(env, FieldReader {value});
    return env;
}

SceneAmbientDustSettings readAmbientDust(const json& value)
{
    auto d = readSection<SceneAmbientDustSettings>(value, [](auto& s, auto&& v) { ambientDustFields(s, v); });
    // The limits are applied after the whole section is read, so the order of keys in the document
    // does not matter. A count of 10000 becomes 4096 and a negative one becomes 0.
    d.particleCount = std::clamp(d.particleCount, 0, 4096);
    d.minSize = std::clamp(d.minSize, 0.001f, 0.25f);
    // Uses the minimum size already clamped above, which keeps the pair in order: 0.4 and 0.1
    // become 0.25 and 0.25. The earlier cap of 0.25 also keeps the lower bound below 0.5, as
    // `std::clamp` requires.
    d.maxSize = std::clamp(d.maxSize, d.minSize, 0.5f);
    d.opacity = std::clamp(d.opacity, 0.0f, 1.0f);
    d.intensity = std::clamp(d.intensity, 0.0f, 8.0f);
    d.driftSpeed = std::clamp(d.driftSpeed, 0.0f, 2.0f);
    d.turbulence = std::clamp(d.turbulence, 0.0f, 2.0f);
    d.nearFade = std::max(d.nearFade, 0.01f);
    // Has to follow the near fade, since it builds on the corrected value: near 5 with far 3 gives
    // far 5.1.
    d.farFade = std::max(d.farFade, d.nearFade + 0.1f);
    d.ambientVisibility = std::clamp(d.ambientVisibility, 0.0f, 1.0f);
    d.lightResponse = std::clamp(d.lightResponse, 0.0f, 8.0f);
    return d;
}

// A refused table keeps its path, so the next save still names it; the
// reader loads nothing through it.
TextureEntry readLutEntry(const json& lut)
{
    // A plain string, or any other kind that is not an object, needs no filtering and goes to the
    // reader as it stands.
    if (!lut.is_object())
        return ReadTextureEntry(lut);
    // Older documents hold keys of other types: those count as absent.
    json entry = json::object();
    // Copies only the text values, so `{"guid": 7, "path": "a.png"}` is passed on as `{"path":
    // "a.png"}` and the number cannot raise a type error.
    for (const char* key : {"guid", "path"})
        if (const auto it = lut.find(key); it != lut.end() && it->is_string())
            entry[key] = *it;
    // With neither key usable the original object is handed over, so the reader judges what the
    // document holds and not an empty object made here.
    if (entry.empty())
        return ReadTextureEntry(lut);
    // Copied only beside a guid or a path, and only as a boolean; a value of another type counts
    // as absent.
    if (const auto it = lut.find("projectRelative"); it != lut.end() && it->is_boolean())
        entry["projectRelative"] = *it;
    return ReadTextureEntry(entry);
}

// Project-relative text of a stored path; empty stays empty.
std::string relativePathText(const std::string& root, const std::string& path)
{
    if (path.empty())
        return {};
    // The path is resolved against the root first, so `makeRelative` starts from the resolved form
    // and not from the stored text.
    return StaticLightingPaths::makeRelative(root, StaticLightingPaths::resolve(root, path));
}

} // namespace

// Post-process ---------------------------------------------------------------------

json SerializePostProcessSettings(const ScenePostProcessSettings& settings)
{
    json out = writeSection(settings, [](auto& s, auto&& v) { postProcessFields(s, v); });
    if (!settings.colorGradingLUT.empty()) {
        // The last argument is fixed to false, where the sky passes on `runtimeCooked`; the
        // table's reference is therefore written the same way for a runtime-cooked scene.
        json ref = SerializeAssetPath(settings.colorGradingLUT, "texture", false);
        if (!RecordValues::emptyReference(ref))
            out["colorGradingLUT"] = std::move(ref);
    }
    return out;
}

// Reads the plain fields, limits some of them, and then handles the LUT as a reference. Fields
// without a clamp below, such as `bloomIntensity`, stay as the section reader delivered them.
ScenePostProcessSettings DeserializePostProcessSettings(const json& value)
{
    auto p = readSection<ScenePostProcessSettings>(value, [](auto& s, auto&& v) { postProcessFields(s, v); });
    p.chromaticAberrationIntensity = std::clamp(p.chromaticAberrationIntensity, 0.0f, 1.0f);
    // A distance of 5 becomes 2 and one of 0 becomes 0.1, so the value stays above zero.
    p.contactShadowDistance = std::clamp(p.contactShadowDistance, 0.1f, 2.0f);
    p.contactShadowThickness = std::clamp(p.contactShadowThickness, 0.01f, 0.3f);
    p.contactShadowStrength = std::clamp(p.contactShadowStrength, 0.0f, 1.0f);
    p.perObjectShadowDistance = std::clamp(p.perObjectShadowDistance, 4.0f, 60.0f);
    // At least one caster remains even when the document says 0; switching the feature off is the
    // job of the separate `perObjectShadows` flag.
    p.perObjectShadowMaxCasters = std::clamp(p.perObjectShadowMaxCasters, 1, 8);
    p.ssrQuality = std::clamp(p.ssrQuality, 0, 3);
    if (value.is_object()) {
        if (const auto lut = value.find("colorGradingLUT"); lut != value.end()) {
            // An entry without a path changes neither LUT field, so no refusal is recorded for it.
            if (TextureEntry read = readLutEntry(*lut); !read.path.empty()) {
                p.colorGradingLUT = std::move(read.path);
                // Copied from the settings field because `read.path` has been moved from by now.
                // Equal text in both fields is what marks the table as refused.
                if (!read.allowed)
                    p.refusedColorGradingLUT = p.colorGradingLUT;
            }
        }
    }
    return p;
}

// Static lighting -------------------------------------------------------------------

json SerializeStaticLightingSettings(
    const SceneStaticLightingSettings& settings, const std::string& projectRoot)
{
    json out = writeSection(settings, [](auto& s, auto&& v) { staticLightingFields(s, v); });
    // These assignments replace the raw text that `writeSection` stored under the same keys, so
    // they must come after it. An empty output directory is saved as the default folder and is no
    // longer empty when read back.
    out["outputDirectory"] = settings.outputDirectory.empty()
        ? std::string(StaticLightingPaths::kDefaultFolder)
        : relativePathText(projectRoot, settings.outputDirectory);
    out["bakeManifestPath"] = relativePathText(projectRoot, settings.bakeManifestPath);
    // A refused path goes back as the document wrote it.
    auto probePath = [&](const std::string& path, const std::string& refused) {
        // The mark counts only while it equals the current path. If the path is changed after a
        // refusal, the comparison fails and the new path is made project-relative as usual.
        return !path.empty() && path == refused ? path : relativePathText(projectRoot, path);
    };
    out["probeDataPath"] = probePath(settings.probeDataPath, settings.refusedProbeDataPath);
    out["reflectionProbeDataPath"]
        = probePath(settings.reflectionProbeDataPath, settings.refusedReflectionProbeDataPath);
    return out;
}

SceneStaticLightingSettings DeserializeStaticLightingSettings(
    const json& value, const std::string& projectRoot)
{
    auto s = readSection<SceneStaticLightingSettings>(
        value, [](auto& section, auto&& v) { staticLightingFields(section, v); });
    // Judged as texture references are; a refused one keeps its text, which
    // also marks it as refused.
    auto judge = [&](std::string& path, std::string& refused, const char* key) {
        // An empty path means that none was set, which leaves it open for `ApplyProbeDataDefaults`
        // to fill in the probe data.
        if (path.empty())
            return;
        // The path is replaced by the entry's own path only when allowed. The key serves just to
        // build the label, for example `staticLighting probeDataPath`.
        TextureEntry read = ReadDocumentPathUnder(projectRoot, path, std::string("staticLighting ") + key);
        if (read.allowed)
            path = std::move(read.path);
        else
            refused = path;
    };
    judge(s.probeDataPath, s.refusedProbeDataPath, "probeDataPath");
    judge(s.reflectionProbeDataPath, s.refusedReflectionProbeDataPath, "reflectionProbeDataPath");
    return s;
}

// Looks for probe data by naming convention when the volume is on and no path is set. A refused
// path is not empty, so it is not replaced by the default and survives until the next save.
void ApplyProbeDataDefaults(SceneSettings& settings, const std::string& scenePath)
{
    SceneStaticLightingSettings& s = settings.staticLighting;
    if (s.probeVolume && s.probeDataPath.empty() && !scenePath.empty()) {
        const std::string stem = fs::path(scenePath).stem().string();
        if (!stem.empty()) {
            // For a scene `Levels/cave.scene` the stem is `cave`, and the candidate is
            // `cave_probes.bin` in the default folder.
            const std::string candidate = ResolveProjectPath(
                (fs::path(StaticLightingPaths::kDefaultFolder) / (stem + "_probes.bin")).string());
            std::error_code ec;
            // The default folder may be a link out of the project.
            const std::string root = GetProjectRootPath();
            // The candidate must exist, either as a loose file or inside a pak archive; otherwise
            // the path stays empty. The error-code overload makes a file system error count as not
            // found instead of throwing.
            if (!candidate.empty() && (root.empty() || StaticLightingPaths::isInsideProject(root, candidate))
                && (fs::is_regular_file(candidate, ec) || PakArchive::contains(candidate)))
                s.probeDataPath = candidate;
        }
    }
    // Logged on every call, after the default was tried, so the line shows the path that will be
    // used, or an empty one.
    StartupLog(std::string("StaticLighting probeVolume=") + (s.probeVolume ? "true" : "false")
        + " localReflections=" + (s.localReflectionProbes ? "true" : "false") + " probePath='"
        + s.probeDataPath + "'");
}

// Whole record ----------------------------------------------------------------------

json SerializeSceneSettings(Scene* scene, const std::string& scenePath, const BuildSceneOptions& options)
{
    // No scene gives an empty object, not a null value.
    if (!scene)
        return json::object();
    // Works on a copy so that values derived for the document can differ from those the scene
    // keeps.
    SceneSettings copy = scene->getSettings();

    // What the renderer shows is what gets saved, and the scene keeps it.
    if (const Renderer* renderer = SceneSerializerHooks::engineRenderer()) {
        copy.environment = environmentFromRenderer(*renderer, copy.environment);
        // Stored before the manifest path is derived below. The renderer's environment thus
        // reaches the scene, while the derived manifest path goes only into the document.
        scene->setSettings(copy);
    }

    if (!scenePath.empty() && ShouldPersistStaticLightingManifest(scene)) {
        const std::string manifest = ResolveStaticLightingManifestPath(scene, scenePath);
        // When no manifest is resolved, the path already in the settings is written.
        if (!manifest.empty())
            copy.staticLighting.bakeManifestPath = MakeProjectRelativePath(manifest);
    }

    json out = json::object();
    // Of the six sections only the environment depends on the build options, through its sky
    // reference. Each section is written in full, whether or not it differs from the defaults.
    out["environment"] = serializeEnvironment(copy.environment, options.runtimeCooked);
    out["fog"] = writeSection(copy.fog, [](auto& s, auto&& v) { fogFields(s, v); });
    out["ambientDust"] = writeSection(copy.ambientDust, [](auto& s, auto&& v) { ambientDustFields(s, v); });
    out["postProcess"] = SerializePostProcessSettings(copy.postProcess);
    out["quality"] = writeSection(copy.quality, [](auto& s, auto&& v) { qualityFields(s, v); });
    out["staticLighting"] = SerializeStaticLightingSettings(copy.staticLighting, GetProjectRootPath());
    return out;
}

// Starts from default settings, not from those of a scene, so an absent section resets to its
// defaults when the result is applied. A missing or non-object "sceneSettings" gives the defaults
// and no error.
SceneSettings ReadSceneSettings(const json& root, const std::string& scenePath)
{
    SceneSettings settings;
    const auto it = root.is_object() ? root.find("sceneSettings") : root.end();
    if (root.is_object() && it != root.end() && it->is_object()) {
        const json& record = *it;
        // Gives a pointer into the document, or null for an absent key. A section present with the
        // wrong type is still passed on, and its reader decides what to do with it.
        auto section = [&](const char* key) -> const json* {
            const auto found = record.find(key);
            return found == record.end() ? nullptr : &*found;
        };
        if (const json* v = section("environment"))
            settings.environment = readEnvironment(*v);
        if (const json* v = section("fog"))
            settings.fog = readSection<SceneFogSettings>(*v, [](auto& s, auto&& f) { fogFields(s, f); });
        if (const json* v = section("ambientDust"))
            settings.ambientDust = readAmbientDust(*v);
        if (const json* v = section("postProcess"))
            settings.postProcess = DeserializePostProcessSettings(*v);
        if (const json* v = section("quality"))
            settings.quality
                = readSection<SceneQualitySettings>(*v, [](auto& s, auto&& f) { qualityFields(s, f); });
        if (const json* v = section("staticLighting"))
            settings.staticLighting = DeserializeStaticLightingSettings(*v, GetProjectRootPath());
    }
    // Runs even without a settings record, and after the static-lighting section, so that a path
    // from the document takes precedence over the default file.
    ApplyProbeDataDefaults(settings, scenePath);
    return settings;
}

void DeserializeSceneSettings(Scene* scene, const json& root, const std::string& scenePath)
{
    if (!scene)
        return;
    // Built completely before it replaces anything, so a type error leaves
    // the scene's settings as they were.
    const TextureReferenceScope references(scenePath);
    // The reference scope above must be open during this call, because the sky, the LUT and the
    // probe paths are all read inside it.
    SceneSettings next = ReadSceneSettings(root, scenePath);
    // Bookkeeping of the scene, not part of the record.
    next.staticLightingDirty = scene->getSettings().staticLightingDirty;
    // Both flags are taken from the scene before `setSettings` replaces them. Without the copy, a
    // bake request still pending would be lost by reading the record.
    next.staticLightingBakeRequested = scene->getSettings().staticLightingBakeRequested;
    scene->setSettings(next);
}

} // namespace Solvarin::SceneSerialization
