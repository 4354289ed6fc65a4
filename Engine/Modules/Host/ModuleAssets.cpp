/*
 * Builds the catalog of models and other assets that game modules declare, and chooses the path
 * each one loads from. `prepare` walks the module entries in order: models go straight to
 * `addDefinition`, while other assets first have their kind and flags checked in `addAsset`. Both
 * routes share the id, path, repeat and size checks, and one map of where ids were declared. A
 * broken rule throws, so a caller gets a complete catalog or none. Whether the content package was
 * present is recorded once, and `loadPath` relies on it later.
 */
#include "Modules/Host/ModuleAssets.h"

#include <map>
#include <filesystem>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace Solvarin::ModuleAssets {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The prefix includes the dot and something must follow it. For module "game.core",
// "game.core.sword" passes, while "game.core." and "game.corex.sword" do not.
bool validAssetId(const std::string& id, const std::string& moduleId)
{
    if (!validIdText(id))
        return false;
    const std::string prefix = moduleId + ".";
    return id.size() > prefix.size() && id.compare(0, prefix.size(), prefix) == 0;
}

// Where each id was declared, so that a repeat names both places.
using DeclaredAt = std::map<std::string, std::string>;

// The id and path rules, then the repeat: a repeated declaration that breaks a rule reports that rule.
void addDefinition(Catalog& catalog, const std::string& moduleId, Definition definition, DeclaredAt& declaredAt,
    const std::string& where)
{
    if (!validAssetId(definition.id, moduleId))
        throw std::runtime_error("Invalid asset ID: " + definition.id);
    const std::string& source = definition.source;
    if (source.empty() || source.size() > 4095 || source.find('\0') != std::string::npos
        || source.find('\\') != std::string::npos)
        throw std::runtime_error("Invalid asset path");
    const fs::path path(source);
    if (path.has_root_directory())
        throw std::runtime_error("Asset must be project-relative");
    // Whole path elements are compared, so "a/../b" is refused but "a..b/c" passes.
    for (const auto& element : path) {
        if (element == "." || element == "..")
            throw std::runtime_error("Asset path is not canonical");
    }
    // Tested before inserting, since `emplace` would silently keep the first definition.
    // `declaredAt` is filled together with the catalog, so the earlier place is known.
    if (catalog.definitions.count(definition.id))
        throw std::runtime_error("Duplicate asset ID in " + moduleId + ": " + definition.id + " (" + where
            + " repeats " + declaredAt[definition.id] + ")");
    declaredAt.emplace(definition.id, where);
    // The key is copied first because the definition, its id included, is moved into the map.
    std::string id = definition.id;
    catalog.definitions.emplace(std::move(id), std::move(definition));
    if (catalog.definitions.size() > kMaxDefinitions)
        throw std::runtime_error("Asset catalog limit exceeded");
}

uint32_t assetKind(const std::string& text)
{
    if (text == "prefab")
        return Prefab;
    if (text == "texture")
        return Texture;
    if (text == "audio")
        return Audio;
    if (text == "data")
        return Data;
    throw std::runtime_error("Unsupported asset kind: " + text);
}

uint32_t assetFlags(const json& asset)
{
    const auto found = asset.find("flags");
    if (found == asset.end())
        return 0;
    // Signed and unsigned numbers are tested apart, so a negative is refused rather than wrapped
    // to a large value: -1 fails, 4294967295 passes, and 1.0 fails as a float.
    const bool fits = found->is_number_unsigned() ? found->get<uint64_t>() <= UINT32_MAX
                                                  : found->is_number_integer() && found->get<int64_t>() >= 0
            && found->get<int64_t>() <= int64_t(UINT32_MAX);
    if (!fits)
        throw std::runtime_error("Invalid asset flags");
    return static_cast<uint32_t>(found->get<uint64_t>());
}

void addAsset(Catalog& catalog, const std::string& moduleId, const json& asset, DeclaredAt& declaredAt,
    const std::string& where)
{
    Definition definition;
    definition.id = asset.at("id").get<std::string>();
    definition.source = asset.at("source").get<std::string>();
    definition.kind = assetKind(asset.at("kind").get<std::string>());
    definition.flags = assetFlags(asset);
    // Textures may use the three lowest bits, 0 to 7; other kinds must have 0.
    if (definition.kind == Texture ? definition.flags >= 8 : definition.flags != 0)
        throw std::runtime_error("Unsupported asset flags");
    // Bit 0 marks a normal map, bit 2 an sRGB colour space: a normal map must stay linear.
    if (definition.kind == Texture && (definition.flags & 5u) == 5u)
        throw std::runtime_error("Normal textures must use linear color space");
    // The comparison is case-sensitive: "Crate.sscene" passes, "Crate.SSCENE" does not.
    if (definition.kind == Prefab && fs::path(definition.source).extension() != ".sscene")
        throw std::runtime_error("Prefab assets require source .sscene paths");
    addDefinition(catalog, moduleId, std::move(definition), declaredAt, where);
}

} // namespace

// Plain ASCII ranges keep the result independent of the locale. At least one dot is required.
bool validIdText(std::string_view id)
{
    if (id.empty() || id.size() > 160 || id.find('.') == std::string_view::npos)
        return false;
    for (const char c : id) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '.';
        if (!allowed)
            return false;
    }
    return true;
}

std::shared_ptr<const Catalog> prepare(const json& gameModules, const std::string& projectRoot)
{
    auto catalog = std::make_shared<Catalog>();
    std::error_code ec;
    // The error-code overload makes a failed lookup count as not cooked instead of throwing.
    catalog->cooked = fs::is_regular_file(fs::path(projectRoot) / "Content.spak", ec);
    DeclaredAt declaredAt;
    for (size_t e = 0; e < gameModules.size(); ++e) {
        const json& entry = gameModules[e];
        const std::string moduleId = entry.at("id").get<std::string>();
        // The opening quote is closed by the suffix added below, giving
        // "gameModules[1].assets[0].id" for the second module's first asset.
        const std::string where = "\"gameModules[" + std::to_string(e) + "].";
        const json models = entry.value("models", json::array());
        for (size_t i = 0; i < models.size(); ++i) {
            const json& model = models[i];
            addDefinition(*catalog, moduleId,
                {model.at("id").get<std::string>(), model.at("source").get<std::string>(), Model, 0}, declaredAt,
                where + "models[" + std::to_string(i) + "].id\"");
        }
        const json assets = entry.value("assets", json::array());
        if (!assets.is_array())
            throw std::runtime_error("assets must be an array: " + moduleId);
        for (size_t i = 0; i < assets.size(); ++i) {
            addAsset(*catalog, moduleId, assets[i], declaredAt, where + "assets[" + std::to_string(i) + "].id\"");
        }
    }
    return catalog;
}

// Only models change path when cooked: "game.core.sword" loads from
// "Library/Models/game.core.sword.scscene". Other kinds keep their source path.
std::string loadPath(const Catalog& catalog, const Definition& definition)
{
    if (definition.kind == Model && catalog.cooked)
        return "Library/Models/" + definition.id + ".scscene";
    return definition.source;
}

} // namespace Solvarin::ModuleAssets
