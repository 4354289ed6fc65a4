/*
 * Handles the 3D models that game modules declare, from project JSON to cooked file.
 * readDeclarations validates the entries and fills a map of assets. cook later looks one up by ID,
 * imports its source into a temporary scene, saves that scene as a template and writes a
 * dependency manifest beside it. Import options travel between the two as bits in the asset's
 * flags.
 */
#include "Modules/ModuleModels.h"

#include "Assets/AssetImportSettings.h"
#include "Core/AtomicFile.h"
#include "Scene/Scene.h"
#include "Serialization/SceneCommands.h"
#include "Serialization/SceneSerializer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <stdexcept>

namespace Solvarin {

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

constexpr size_t kMaxIdentifier = 160;

// An ID must start with its module's ID and a dot, with something after it: for module "game",
// "game.crate" passes while "game." and "gamecrate" fail. Slashes are not allowed, so the ID stays
// a single file name in the cooked path.
bool validModelId(const std::string& id, const std::string& moduleId)
{
    if (id.empty() || id.size() > kMaxIdentifier)
        return false;
    for (const char c : id) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
            || c == '.';
        if (!allowed)
            return false;
    }
    const std::string prefix = moduleId + ".";
    return id.size() > prefix.size() && id.compare(0, prefix.size(), prefix) == 0;
}

// Every string value of the document that contains a dot; member names are not values.
void collectDottedStrings(const json& value, std::set<std::string>& out)
{
    // A dot is the only test, so the result may hold strings that are not paths. The set drops
    // repeats and keeps the manifest's order stable.
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text.find('.') != std::string::npos)
            out.insert(text);
    } else if (value.is_structured()) {
        for (const auto& element : value)
            collectDottedStrings(element, out);
    }
}

} // namespace

bool ModuleModels::readDeclarations(const json& gameModules, ModelMap& out, std::string& error)
{
    // A document without a module array simply declares no models, which is not an error.
    if (!gameModules.is_array())
        return true;
    for (const json& entry : gameModules) {
        if (!entry.is_object())
            continue;
        const std::string moduleId = entry.value("id", std::string());
        const json models = entry.value("models", json::array());
        if (!models.is_array()) {
            error = "models must be an array: " + moduleId;
            return false;
        }
        for (const json& model : models) {
            // `at` and `get` throw when a member is missing or not a string, so those cases reach
            // the caller as exceptions and not through `error`.
            const std::string id = model.at("id").get<std::string>();
            const std::string source = model.at("source").get<std::string>();
            const double scale = model.value("scale", 1.0);
            if (!validModelId(id, moduleId) || !std::isfinite(scale) || scale <= 0.0 || scale > 10000.0) {
                error = "Invalid model ID or scale: " + id;
                return false;
            }
            const fs::path path(source);
            if (source.empty() || path.has_root_directory()) {
                error = "Model must be project-relative";
                return false;
            }
            // Any ".." component is refused by spelling alone, even in "a/../b.fbx", which would
            // stay inside the project.
            if (std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; })) {
                error = "Model path escapes project";
                return false;
            }
            ModuleHost::ModelAsset asset;
            asset.id = id;
            asset.source = source;
            asset.cookedPath = "Library/Models/" + id + ".scscene";
            asset.scale = float(scale);
            // The bits must match those unpacked in `imported`. With no options given only
            // preserveNodeHierarchy is on, giving 8; adding flipUVs and mergeStaticMeshes gives 1
            // + 4 + 8 = 13.
            asset.flags = (model.value("flipUVs", false) ? 1u : 0u) | (model.value("onlyLOD0", false) ? 2u : 0u)
                | (model.value("mergeStaticMeshes", false) ? 4u : 0u)
                | (model.value("preserveNodeHierarchy", true) ? 8u : 0u);
            // emplace does not overwrite, so the first declaration stays and a repeat is reported.
            // Entries added before a failure remain in `out`.
            if (!out.emplace(id, std::move(asset)).second) {
                error = "Duplicate model ID: " + id;
                return false;
            }
        }
    }
    return true;
}

bool ModuleModels::imported(
    uint64_t owner, const ModuleHost::ModelAsset& model, Scene* scene, std::vector<std::string>* sources)
{
    std::string absolute;
    if (!scene || !ModuleHost::resolveAssetPath(owner, model.source, absolute))
        return false;
    ModelImportSettings settings;
    settings.scale = model.scale;
    settings.flipUVs = (model.flags & 1u) != 0;
    settings.onlyLOD0 = (model.flags & 2u) != 0;
    settings.mergeStaticMeshes = (model.flags & 4u) != 0;
    settings.preserveNodeHierarchy = (model.flags & 8u) != 0;
    // Deactivated before the import, so the model's entities are created in an inactive scene.
    scene->setActive(false);
    return SceneCommands::importRuntimeModel(scene, absolute, settings, ModuleHost::projectRoot(owner), sources)
        != nullptr;
}

std::string ModuleModels::dependencyManifest(const json& cookedDocument, std::vector<std::string> sources)
{
    std::set<std::string> paths;
    collectDottedStrings(cookedDocument, paths);
    // Sorting must come first because unique removes only neighbouring duplicates.
    std::sort(sources.begin(), sources.end());
    sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
    json manifest = json::object();
    manifest["paths"] = json(std::vector<std::string>(paths.begin(), paths.end()));
    manifest["sources"] = json(sources);
    // nlohmann keeps members sorted by name, which is the order wanted: "paths" then "sources".
    return manifest.dump(2);
}

bool ModuleModels::cook(uint64_t owner, const char* modelId, const std::string& cookedPath, std::string& error)
{
    try {
        ModuleHost::ModelAsset model;
        // The owner must be changeable as well as known; either failure gives the same message.
        if (!ModuleHost::canMutate(owner) || !ModuleHost::modelAsset(owner, modelId, model))
            throw std::runtime_error("Unknown declared model ID");

        // Lives only for this call and is destroyed on every way out, including a throw.
        Scene scene("ModelCache");
        std::vector<std::string> sources;
        if (!imported(owner, model, &scene, &sources))
            throw std::runtime_error("Model importer failed");
        if (!SceneSerializer::SaveCookedRuntimeScene(&scene, cookedPath, false))
            throw std::runtime_error("Cannot write cooked model template");

        // The manifest is built from a second serialisation in memory, not by reading the saved
        // file back.
        const json document = json::parse(SceneSerializer::SerializeCookedRuntimeScene(&scene, false));
        const std::string manifest = dependencyManifest(document, std::move(sources));
        // Written last, so it is not produced for a template whose save failed.
        if (!AtomicFile::write(cookedPath + ".deps.json", manifest))
            throw std::runtime_error("Cannot write model dependency manifest");
        return true;
    } catch (const std::exception& e) {
        // Every failure above arrives here as an exception; its text becomes the error and the
        // function returns false.
        error = e.what();
    } catch (...) {
        error = "Model cook threw";
    }
    return false;
}

} // namespace Solvarin
