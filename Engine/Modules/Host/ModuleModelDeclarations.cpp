/*
 * Checks the model entries of a project's game modules and turns them into `ModelAsset` records
 * keyed by id. It stops at the first bad entry, leaving the models accepted before it in `out`, so
 * a caller should use the map only after a true result.
 */
#include <map>
#include "Modules/Host/ModuleModelDeclarations.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace Solvarin {

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

constexpr size_t kMaxModelIdentifier = 160;

bool validModelId(const std::string& id, const std::string& moduleId)
{
    if (id.empty() || id.size() > kMaxModelIdentifier)
        return false;
    for (const char c : id) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '.';
        if (!allowed)
            return false;
    }
    // Something must follow the dot: for module "game", "game.tree" passes while "game." and
    // "gametree" fail.
    const std::string prefix = moduleId + ".";
    return id.size() > prefix.size() && id.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

bool Modules::Host::readModelDeclarations(const json& gameModules, ModelMap& out, std::string& error)
{
    if (!gameModules.is_array())
        return true;
    std::map<std::string, std::string> declaredAt;
    for (size_t entryIndex = 0; entryIndex < gameModules.size(); ++entryIndex) {
        const json& entry = gameModules[entryIndex];
        if (!entry.is_object())
            continue;
        const std::string moduleId = entry.value("id", std::string());
        const json models = entry.value("models", json::array());
        if (!models.is_array()) {
            error = "models must be an array: " + moduleId;
            return false;
        }
        for (size_t modelIndex = 0; modelIndex < models.size(); ++modelIndex) {
            const json& model = models[modelIndex];
            const std::string declared = "\"gameModules[" + std::to_string(entryIndex) + "].models["
                + std::to_string(modelIndex) + "].id\"";
            // A missing `id` or `source` throws here instead of filling `error`; the scale and the
            // flags have defaults.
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
            // Compares whole path parts, so "a/../b" is refused even though it stays inside the
            // project, while "a..b" passes.
            if (std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; })) {
                error = "Model path escapes project";
                return false;
            }
            ModuleHost::ModelAsset asset;
            asset.id = id;
            asset.source = source;
            asset.cookedPath = "Library/Models/" + id + ".scscene";
            asset.scale = float(scale);
            // With no options given the result is 8, since node hierarchy is kept by default;
            // adding `flipUVs` gives 1 + 8 = 9.
            asset.flags = (model.value("flipUVs", false) ? 1u : 0u)
                | (model.value("onlyLOD0", false) ? 2u : 0u)
                | (model.value("mergeStaticMeshes", false) ? 4u : 0u)
                | (model.value("preserveNodeHierarchy", true) ? 8u : 0u);
            // `emplace` keeps the first position recorded for an id, so the duplicate message can
            // name both places.
            declaredAt.emplace(id, declared);
            if (!out.emplace(id, std::move(asset)).second) {
                error = "Duplicate model ID: " + id + " (" + declared + " repeats " + declaredAt[id] + ")";
                return false;
            }
        }
    }
    return true;
}

} // namespace Solvarin
