/*
 * Turns a scene's static-lighting snapshot into a JSON manifest and later copies its records back
 * to renderers. Saving resolves the target path, builds the manifest in memory, serializes it with
 * paths relative to the project and writes the text. Loading is a sequence the caller drives:
 * StaticLightingManifestLoadPath decides whether and where to read, LoadStaticLightingManifest
 * parses, IsStaticLightingManifestUsable judges the result and ApplyStaticLightingManifest hands
 * the data out through callbacks. The project root is passed in or held by the snapshot, and
 * nothing is kept between calls.
 */
#include "Serialization/StaticLighting/StaticLightingManifest.h"

#include "Core/Json/JsonDocument.h"
#include "Core/EnvironmentSwitches.h"
#include "Core/Files/FileBytes.h"
#include "Core/Log.h"
#include "Serialization/Records/MeshComponentRecords.h"
#include "Serialization/Records/RecordValues.h"
#include "Serialization/SceneSerializer.h"
#include "Serialization/SceneSerializerInternal.h"
#include "Serialization/Records/SceneSettingsRecords.h"
#include "Serialization/StaticLighting/StaticLightingPaths.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace fs = std::filesystem;
using nlohmann::json;

namespace Solvarin {

using SceneSerialization::RecordValues::readChecked;

namespace {

// Serves both the artefact file names and the output directory recorded in the manifest, so the
// two cannot disagree.
std::string artefactFolder(const StaticLightingSceneState& scene)
{
    return StaticLightingPaths::confinedFolder(
        scene.projectRoot, scene.settings.outputDirectory, "outputDirectory");
}

// A file of the artefact folder; empty when the folder was refused, so that
// nothing is written in its place beside the working folder.
std::string artefactPath(const StaticLightingSceneState& scene, const std::string& name)
{
    const std::string folder = artefactFolder(scene);
    return folder.empty() ? std::string() : StaticLightingPaths::normalize((fs::path(folder) / name).string());
}

// Leaves the key out when there is no path or no reference can be made for it. readPath takes a
// missing key as "keep the default", so an empty path survives a save and load without an entry.
void putPath(json& record, const char* key, const std::string& path, const std::string& root)
{
    if (path.empty())
        return;
    json ref = StaticLightingPaths::pathRef(root, path);
    if (!ref.is_null())
        record[key] = std::move(ref);
}

// A missing key leaves `path` as it was; a present one replaces it with whatever entryPath makes
// of the entry.
void readPath(const json& record, const char* key, std::string& path, const std::string& root)
{
    const auto it = record.find(key);
    if (it != record.end())
        path = StaticLightingPaths::entryPath(root, *it);
}

// gmtime_r fills the local `tm`, where gmtime would return a buffer shared by the whole process.
// The Z in the format is literal text and is correct because the fields are in UTC. A four-digit
// year gives 20 characters, well within `text`.
std::string utcNow()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm {};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

} // namespace

bool ShouldPersistStaticLightingManifest(const StaticLightingSceneState& scene)
{
    // A disabled scene still qualifies when a manifest path or a bake hash is left from earlier.
    if (scene.settings.enabled || !scene.settings.bakeManifestPath.empty()
        || !scene.settings.lastBakeHash.empty())
        return true;
    // Reached only when the settings show nothing: lighting data on a single renderer is then
    // enough.
    return std::any_of(scene.renderers.begin(), scene.renderers.end(),
        [](const StaticLightingRendererRecord& r) { return r.hasStaticLightingData(); });
}

std::string ResolveStaticLightingManifestPath(
    const StaticLightingSceneState& scene, const std::string& scenePath)
{
    const std::string& configured = scene.settings.bakeManifestPath;
    // A configured path inside the project wins. One outside it is logged and replaced by the
    // default location, so saving can still go ahead; StaticLightingManifestLoadPath instead gives
    // up in that case.
    if (!configured.empty()) {
        if (StaticLightingPaths::isInsideProject(scene.projectRoot, configured))
            return StaticLightingPaths::resolve(scene.projectRoot, configured);
        Log::error("StaticLighting",
            "bakeManifestPath '" + configured + "' lies outside the project; using the default location");
    }
    const std::string stem = StaticLightingPaths::sceneStem(scene.sceneName, scenePath);
    // Empty when the artefact folder was refused, which makes SaveStaticLightingManifest stop
    // before it builds anything.
    return artefactPath(scene, stem + ".lightmaps.json");
}

std::string BuildStaticLightingArtifactPath(
    const StaticLightingSceneState& scene, const std::string& scenePath, int atlasIndex, const char* suffix)
{
    // A negative index means no atlas, so there is no file to name.
    if (atlasIndex < 0 || !suffix)
        return {};
    char index[16];
    // Pads to at least three digits and does not cut longer numbers: 7 gives "007" and 1234 gives
    // "1234". The ten digits of the largest 32-bit index fit the buffer. With the stem "Level" and
    // the suffix "_light.exr", index 7 gives "Level_atlas_007_light.exr".
    std::snprintf(index, sizeof index, "%03d", atlasIndex);
    const std::string name
        = StaticLightingPaths::sceneStem(scene.sceneName, scenePath) + "_atlas_" + index + suffix;
    return artefactPath(scene, name);
}

StaticLightingManifest BuildStaticLightingManifest(
    const StaticLightingSceneState& scene, const std::string& scenePath)
{
    StaticLightingManifest manifest;
    const std::string& root = scene.projectRoot;
    manifest.sceneName = scene.sceneName;
    manifest.scenePath
        = scenePath.empty() ? std::string() : StaticLightingPaths::makeRelative(root, scenePath);
    manifest.generatedAtUTC = utcNow();

    manifest.settings = scene.settings;
    // Replaces the configured value with the folder in use, so the manifest shows where its files
    // belong.
    manifest.settings.outputDirectory = StaticLightingPaths::makeRelative(root, artefactFolder(scene));
    // Likewise the resolved location: if the configured path was refused, the default one is
    // recorded here.
    manifest.settings.bakeManifestPath
        = StaticLightingPaths::makeRelative(root, ResolveStaticLightingManifestPath(scene, scenePath));
    // The scene's last bake hash travels in the manifest. On load, ApplyStaticLightingManifest
    // returns it and the scene takes it back as its own.
    manifest.bakeHash = scene.settings.lastBakeHash;

    const int32_t atlasSize = scene.settings.atlasSize;
    const bool directional = scene.settings.directionalLightmaps;
    const bool shadowmask = scene.settings.shadowmask;
    // Called once per renderer without sections, or once per section. The first call for an index
    // creates the atlas record; later calls for the same index only raise its count and fill in
    // paths.
    auto registerAtlas = [&](int32_t index, const std::string& lightmap, const std::string& dir,
                             const std::string& mask) {
        if (index < 0)
            return;
        auto it = std::find_if(manifest.atlases.begin(), manifest.atlases.end(),
            [&](const StaticLightingAtlasRecord& a) { return a.index == index; });
        if (it == manifest.atlases.end()) {
            StaticLightingAtlasRecord atlas;
            atlas.index = index;
            atlas.width = atlasSize;
            atlas.height = atlasSize;
            // The expected paths follow from the scene name and the index alone. They are set
            // whether or not a renderer names an actual file, and the optional two only when their
            // setting is on.
            atlas.expectedLightmap = BuildStaticLightingArtifactPath(scene, scenePath, index, "_light.exr");
            if (directional)
                atlas.expectedDirectionalLightmap
                    = BuildStaticLightingArtifactPath(scene, scenePath, index, "_dir.png");
            if (shadowmask)
                atlas.expectedShadowmask
                    = BuildStaticLightingArtifactPath(scene, scenePath, index, "_shadowmask.png");
            manifest.atlases.push_back(std::move(atlas));
            // push_back may reallocate and invalidate `it`, so the iterator is taken again before
            // it is used below.
            it = manifest.atlases.end() - 1;
        }
        // Counts references rather than distinct renderers: one renderer with two sections on
        // atlas 0 adds 2.
        ++it->rendererCount;
        // An empty path never erases one found earlier. Where several renderers name different
        // files for an atlas, the last non-empty one stays.
        if (!lightmap.empty())
            it->lightmap = lightmap;
        if (!dir.empty())
            it->directionalLightmap = dir;
        if (!mask.empty())
            it->shadowmask = mask;
    };

    for (const StaticLightingRendererRecord& renderer : scene.renderers) {
        if (!renderer.hasStaticLightingData())
            continue;
        // The renderer's record is kept in full even when its lightmap index is negative and it
        // registers no atlas.
        manifest.renderers.push_back(renderer);
        // Sections take the place of the renderer's own index. A renderer with sections on atlases
        // 0 and 1 counts once for each, and its own lightmapIndex is not registered.
        if (renderer.sections.empty())
            registerAtlas(
                renderer.lightmapIndex, renderer.lightmap, renderer.directionalLightmap, renderer.shadowmask);
        for (const StaticLightingSection& s : renderer.sections)
            registerAtlas(s.lightmapIndex, s.lightmap, s.directionalLightmap, s.shadowmask);
    }
    return manifest;
}

json SerializeStaticLightingManifestJson(
    const StaticLightingManifest& manifest, const std::string& projectRoot)
{
    const std::string& root = projectRoot;
    json file = json::object();
    file["version"] = manifest.version;
    file["sceneName"] = manifest.sceneName;
    // Needed for a manifest that came from LoadStaticLightingManifest, which resolves this path
    // against the project root on reading.
    file["scenePath"] = StaticLightingPaths::makeRelative(root, manifest.scenePath);
    file["generatedAtUTC"] = manifest.generatedAtUTC;
    file["bakeHash"] = manifest.bakeHash;
    file["settings"] = SceneSerialization::SerializeStaticLightingSettings(manifest.settings, root);

    json atlases = json::array();
    for (const StaticLightingAtlasRecord& a : manifest.atlases) {
        // A brace list made up only of pairs that begin with a string becomes a JSON object, not
        // an array of arrays.
        json record = {
            {"index", a.index}, {"width", a.width}, {"height", a.height}, {"rendererCount", a.rendererCount}};
        putPath(record, "lightmap", a.lightmap, root);
        putPath(record, "directionalLightmap", a.directionalLightmap, root);
        putPath(record, "shadowmask", a.shadowmask, root);
        putPath(record, "expectedLightmap", a.expectedLightmap, root);
        putPath(record, "expectedDirectionalLightmap", a.expectedDirectionalLightmap, root);
        putPath(record, "expectedShadowmask", a.expectedShadowmask, root);
        atlases.push_back(std::move(record));
    }
    file["atlases"] = std::move(atlases);

    json renderers = json::array();
    for (const StaticLightingRendererRecord& r : manifest.renderers) {
        // These key names are the ones LoadStaticLightingManifest looks up. Renaming a key on one
        // side only raises no error: the field just keeps its default on load.
        json record = {{"entityUUID", r.entityUUID}, {"entityName", r.entityName},
            {"staticGeometry", r.staticGeometry}, {"contributeGI", r.contributeGI},
            {"receiveGI", r.receiveGI}, {"lightmapScale", r.lightmapScale},
            {"generatedLightmapUVs", r.generatedLightmapUVs},
            {"generatedLightmapUVVersion", r.generatedLightmapUVVersion},
            {"generatedLightmapTexelsPerUnit", r.generatedLightmapTexelsPerUnit},
            {"generatedLightmapInnerResolution", r.generatedLightmapInnerResolution},
            {"lightmapIndex", r.lightmapIndex}, {"lightmapUVChannel", r.lightmapUVChannel},
            {"lightmapScaleOffset", SceneSerialization::Vec4ToJson(r.lightmapScaleOffset)}};
        putPath(record, "lightmap", r.lightmap, root);
        putPath(record, "directionalLightmap", r.directionalLightmap, root);
        putPath(record, "shadowmask", r.shadowmask, root);
        // Written only when there are sections; the loader takes a missing key as none.
        if (!r.sections.empty()) {
            json sections = json::array();
            for (const StaticLightingSection& s : r.sections)
                sections.push_back(SerializeStaticLightingSection(s, root));
            record["sections"] = std::move(sections);
        }
        renderers.push_back(std::move(record));
    }
    file["renderers"] = std::move(renderers);
    return file;
}

bool SaveStaticLightingManifest(const StaticLightingSceneState& scene, const std::string& scenePath)
{
    const std::string path = ResolveStaticLightingManifestPath(scene, scenePath);
    if (path.empty())
        return false;
    const StaticLightingManifest manifest = BuildStaticLightingManifest(scene, scenePath);
    // The whole text is made before the file is touched, so a manifest that cannot be dumped
    // leaves the one on disk as it was.
    const Result<std::string> text
        = DocumentValues::dumpDocument(SerializeStaticLightingManifestJson(manifest, scene.projectRoot), 2);
    if (!text) {
        Log::error("StaticLighting", "Not writing the lighting manifest " + path + ": " + text.error());
        return false;
    }
    if (!SceneSerializer::WriteScenePayloadAtomically(path, *text)) {
        Log::error("StaticLighting", "Could not write the lighting manifest " + path);
        return false;
    }
    return true;
}

bool LoadStaticLightingManifest(
    const std::string& path, StaticLightingManifest& out, const std::string& projectRoot)
{
    // Reset before any check, so a false result does not leave data from an earlier load in `out`.
    out = StaticLightingManifest {};
    if (path.empty())
        return false;
    // Manifests are a few KB per renderer; refuse anything absurd before reading it.
    constexpr uintmax_t kMaxManifestBytes = uintmax_t(256) << 20;
    std::vector<uint8_t> bytes;
    // The limit is 256 << 20 = 268,435,456 bytes and is passed to the reader itself, so the size
    // is judged there rather than after the bytes have been loaded.
    const FileReadStatus read = ReadDiskFileBytes(path, bytes, kMaxManifestBytes);
    // Only this case is logged here. A file that is missing, empty or unreadable gives a plain
    // false, as does malformed JSON further down.
    if (read == FileReadStatus::TooLarge) {
        Log::error("StaticLighting", "Lighting manifest is too large: " + path);
        return false;
    }
    if (read != FileReadStatus::Read)
        return false;
    // Malformed text comes back as a discarded value, not as an exception, and is tested together
    // with the root's type.
    const json file = JsonDocument::parseOrDiscarded(bytes);
    if (file.is_discarded() || !file.is_object())
        return false;

    const std::string& root = projectRoot;
    // Each read passes the field's current value as the fallback, so the defaults live in the
    // record types alone. A value of the wrong type throws out of this function with `out` partly
    // filled; SceneSerializer::LoadStaticLightingManifest catches that and resets it.
    out.version = readChecked(file, "version", out.version);
    out.sceneName = readChecked(file, "sceneName", out.sceneName);
    out.scenePath = StaticLightingPaths::resolve(root, readChecked(file, "scenePath", out.scenePath));
    out.generatedAtUTC = readChecked(file, "generatedAtUTC", out.generatedAtUTC);
    out.bakeHash = readChecked(file, "bakeHash", out.bakeHash);
    // Without this key the settings keep their defaults, and IsStaticLightingManifestUsable then
    // judges those.
    if (const auto it = file.find("settings"); it != file.end())
        out.settings = SceneSerialization::DeserializeStaticLightingSettings(*it, root);

    if (const auto it = file.find("atlases"); it != file.end() && it->is_array()) {
        for (const json& element : *it) {
            StaticLightingAtlasRecord a;
            // An element that is not an object still adds a default record, so the list keeps the
            // length and order of the file.
            if (element.is_object()) {
                a.index = readChecked(element, "index", a.index);
                a.width = readChecked(element, "width", a.width);
                a.height = readChecked(element, "height", a.height);
                a.rendererCount = readChecked(element, "rendererCount", a.rendererCount);
                readPath(element, "lightmap", a.lightmap, root);
                readPath(element, "directionalLightmap", a.directionalLightmap, root);
                readPath(element, "shadowmask", a.shadowmask, root);
                readPath(element, "expectedLightmap", a.expectedLightmap, root);
                readPath(element, "expectedDirectionalLightmap", a.expectedDirectionalLightmap, root);
                readPath(element, "expectedShadowmask", a.expectedShadowmask, root);
            }
            out.atlases.push_back(std::move(a));
        }
    }

    if (const auto it = file.find("renderers"); it != file.end() && it->is_array()) {
        for (const json& e : *it) {
            StaticLightingRendererRecord r;
            if (e.is_object()) {
                r.entityUUID = readChecked(e, "entityUUID", r.entityUUID);
                r.entityName = readChecked(e, "entityName", r.entityName);
                r.staticGeometry = readChecked(e, "staticGeometry", r.staticGeometry);
                r.contributeGI = readChecked(e, "contributeGI", r.contributeGI);
                r.receiveGI = readChecked(e, "receiveGI", r.receiveGI);
                // Limits a value from the file to 0 to 16: 20 becomes 16 and -1 becomes 0. The
                // writer stores the scale unchanged, so the limit applies on reading only.
                r.lightmapScale = std::clamp(readChecked(e, "lightmapScale", r.lightmapScale), 0.0f, 16.0f);
                r.generatedLightmapUVs = readChecked(e, "generatedLightmapUVs", r.generatedLightmapUVs);
                r.generatedLightmapUVVersion
                    = readChecked(e, "generatedLightmapUVVersion", r.generatedLightmapUVVersion);
                // A negative density from the file becomes 0.
                r.generatedLightmapTexelsPerUnit = std::max(
                    readChecked(e, "generatedLightmapTexelsPerUnit", r.generatedLightmapTexelsPerUnit), 0.0f);
                r.generatedLightmapInnerResolution
                    = readChecked(e, "generatedLightmapInnerResolution", r.generatedLightmapInnerResolution);
                r.lightmapIndex = readChecked(e, "lightmapIndex", r.lightmapIndex);
                r.lightmapUVChannel = readChecked(e, "lightmapUVChannel", r.lightmapUVChannel);
                // The current value is handed to JsonToVec4 as its fallback.
                if (const auto so = e.find("lightmapScaleOffset"); so != e.end())
                    r.lightmapScaleOffset = SceneSerialization::JsonToVec4(*so, r.lightmapScaleOffset);
                readPath(e, "lightmap", r.lightmap, root);
                readPath(e, "directionalLightmap", r.directionalLightmap, root);
                readPath(e, "shadowmask", r.shadowmask, root);
                // Sections are appended in file order. A value that is not an array is ignored,
                // while a scalar field of the wrong type throws.
                if (const auto sections = e.find("sections"); sections != e.end() && sections->is_array())
                    for (const json& s : *sections)
                        r.sections.push_back(DeserializeStaticLightingSection(s, root));
            }
            out.renderers.push_back(std::move(r));
        }
    }
    return true;
}

std::string StaticLightingManifestLoadPath(
    const SceneStaticLightingSettings& settings, const std::string& projectRoot)
{
    // Only the exact value "1" turns loading off; any other text has no effect.
    if (EnvironmentSwitches::get(&EnvironmentSwitches::skipStaticLighting) == "1")
        return {};
    // Both scene settings must ask for baked lighting. IsStaticLightingManifestUsable later tests
    // the manifest's own copy of bakeDirectLighting, so the scene and the manifest have to agree.
    if (!settings.enabled || !settings.bakeDirectLighting)
        return {};
    const std::string& configured = settings.bakeManifestPath;
    // Loading needs a configured path. The default location that saving falls back to is not
    // searched here.
    if (configured.empty())
        return {};
    // Gives up instead of trying another location, so a refused path hydrates nothing.
    if (!StaticLightingPaths::isInsideProject(projectRoot, configured)) {
        Log::error(
            "StaticLighting", "bakeManifestPath '" + configured + "' lies outside the project; not read");
        return {};
    }
    return StaticLightingPaths::resolve(projectRoot, configured);
}

bool IsStaticLightingManifestUsable(const StaticLightingManifest& manifest)
{
    // An empty hash means no bake is recorded, and without renderers there is nothing to hand out.
    // The settings tested are those stored in the manifest, not the scene's.
    return manifest.settings.bakeDirectLighting && !manifest.bakeHash.empty() && !manifest.renderers.empty();
}

StaticLightingHydration ApplyStaticLightingManifest(const StaticLightingManifest& manifest,
    const SceneStaticLightingSettings& sceneSettings,
    const std::function<std::optional<StaticLightingData>(UUID)>& get,
    const std::function<void(UUID, const StaticLightingData&)>& set)
{
    StaticLightingHydration result;
    for (const StaticLightingRendererRecord& record : manifest.renderers) {
        UUID uuid;
        // One unreadable UUID drops only its own record; the rest are still applied.
        if (!UUID::TryParse(record.entityUUID, uuid))
            continue;
        std::optional<StaticLightingData> data = get(uuid);
        // Skips a record whose entity has no renderer, and one made with generated lightmap UVs
        // when the renderer has none, since its scale and offset refer to UVs that are not there.
        // The opposite case, generated UVs on the renderer only, goes through.
        if (!data || (record.generatedLightmapUVs && !data->generatedLightmapUVs))
            continue;
        // Every baked-lighting field comes from the record.
        *data = static_cast<const StaticLightingData&>(record);
        set(uuid, *data);
        // Counts records applied, not distinct renderers: if two records carry the same UUID, both
        // count and the later one's data stays.
        ++result.hydrated;
    }
    // Leaves the hash and both probe paths at their defaults, so the caller has nothing to carry
    // over.
    if (result.hydrated == 0)
        return result;
    result.lastBakeHash = manifest.bakeHash;
    // A path the manifest's reader refused is not handed on.
    if (sceneSettings.probeDataPath.empty())
        result.probeDataPath = manifest.settings.loadableProbeDataPath();
    // As with the other probe path, a value is returned only when the scene has none. An empty
    // result tells the caller to leave its setting alone.
    if (sceneSettings.reflectionProbeDataPath.empty())
        result.reflectionProbeDataPath = manifest.settings.loadableReflectionProbeDataPath();
    SceneSerialization::StartupLog("StaticLighting hydrated manifest renderers=" + std::to_string(result.hydrated) + " bakeHash='"
        + manifest.bakeHash + "'");
    return result;
}

} // namespace Solvarin
