// Asset import, meta, import settings and moves through the bridge.
#include "Bridge/SolvarinEngineBridge.h"

#include "Assets/AssetDatabase.h"
#include "Assets/AssetImportSettings.h"
#include "Assets/AssetRecord.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneCommands.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

namespace Solvarin {

namespace {

/// A number, a boolean, or text by the number it spells; nothing for other kinds.
std::optional<double> numberIn(const nlohmann::json& settings, const char* key)
{
    // A missing key and a null, array or object value both end as nothing, so the readers below
    // leave their field at the value it already had.
    auto it = settings.find(key);
    if (it == settings.end())
        return std::nullopt;
    if (it->is_boolean())
        return it->get<bool>() ? 1.0 : 0.0;
    if (it->is_number())
        return it->get<double>();
    if (it->is_string()) {
        const std::string& text = it->get_ref<const std::string&>();
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        // strtod takes the longest number at the start of the text: "2048px" gives 2048. Text that
        // starts with no number, such as "true" or an empty string, counts as a present 0 and not
        // as absent, so it overwrites the field.
        return end == text.c_str() ? 0.0 : value;
    }
    return std::nullopt;
}

// Any nonzero number sets the field, so 1, -1 and the text "0.5" all mean true. The field keeps
// its value when numberIn finds nothing.
void readBool(const nlohmann::json& settings, const char* key, bool& field)
{
    if (auto v = numberIn(settings, key))
        field = *v != 0.0;
}

/// Saturated into the integer range; a double such as 1e300 has no integer value.
void readInt(const nlohmann::json& settings, const char* key, int32_t& field)
{
    if (auto v = numberIn(settings, key)) {
        // NaN has to go before the clamp: each comparison with it is false, so std::clamp would
        // hand it back, and casting NaN to an integer is undefined.
        const double value = std::isnan(*v) ? 0.0 : *v;
        // The clamp runs on doubles, before the cast, because casting an out-of-range double is
        // undefined too. 1e300 becomes 2147483647, and 2048.7 is cut to 2048.
        field = static_cast<int32_t>(std::clamp(value, static_cast<double>(std::numeric_limits<int32_t>::min()),
            static_cast<double>(std::numeric_limits<int32_t>::max())));
    }
}

void readFloat(const nlohmann::json& settings, const char* key, float& field)
{
    if (auto v = numberIn(settings, key)) {
        constexpr double kMax = std::numeric_limits<float>::max();
        // A finite double beyond the float range may not be cast directly, so it becomes an
        // infinity of its sign: 1e39 gives +infinity. NaN fails both comparisons and stays NaN
        // through the cast.
        field = *v > kMax  ? std::numeric_limits<float>::infinity()
            : *v < -kMax   ? -std::numeric_limits<float>::infinity()
                           : static_cast<float>(*v);
    }
}

// Works on its own copy of the path, so "Models\Car" comes back as "Models/Car" and the caller's
// string is unchanged.
std::string forwardSlashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace

// Imports, meta files, import settings and moves change the project's files, not the scene document: no
// step. A reimport that changes what the scene holds is a "Reimport" step.
std::string SolvarinEngineBridge::importAssetAtPath(
    const std::optional<std::string>& path, const std::optional<std::string>& type)
{
    if (!path)
        return {};
    // The path travels out of the engine block as a JSON string. The is_string test below turns
    // any other kind of result into an empty path, the same answer an absent path gets.
    const nlohmann::json result = performSyncObject([&]() -> nlohmann::json {
        return forwardSlashes(AssetDatabase::getInstance().importAsset(*path, type.value_or(std::string())));
    });
    return result.is_string() ? result.get<std::string>() : std::string();
}

// The answer comes in three parts: the returned path, a problem text, and the list of created
// files. Both out-parameters are overwritten on each call. Keep the list when the import may have
// to be taken back, since discardImportedFiles works from it.
std::string SolvarinEngineBridge::importModelAssetAtPath(
    const std::string& path, std::string& problem, std::vector<std::string>& created)
{
    AssetDatabase::ImportedModel imported;
    // The block fills a local by reference, which holds only because performSync returns after the
    // block has run. The fields are read after that, back on the caller's thread.
    performSync([&] { imported = AssetDatabase::getInstance().importModel(path); });
    problem = imported.problem;
    created = std::move(imported.created);
    return forwardSlashes(imported.path);
}

void SolvarinEngineBridge::discardImportedFiles(const std::vector<std::string>& created)
{
    // An empty list means there is nothing to take back, so the trip to the engine queue is saved.
    if (!created.empty())
        performSync([&] { AssetDatabase::getInstance().discardImport(created); });
}

nlohmann::json SolvarinEngineBridge::getAssetMetaAtPath(const std::optional<std::string>& path)
{
    if (!path)
        return nlohmann::json::object();
    return performSyncObject([&]() -> nlohmann::json {
        AssetDatabase& database = AssetDatabase::getInstance();
        AssetRecord record;
        // Asking about an unknown path registers it, so this getter can add a record to the
        // database. The record is then fetched a second time, because registerAsset returns just
        // the guid and not the settings.
        if (!database.getRecordForPath(*path, record)) {
            const std::string guid = database.registerAsset(*path);
            if (guid.empty() || !database.getRecordForPath(*path, record))
                return nlohmann::json::object();
        }
        if (record.guid.empty())
            return nlohmann::json::object();
        nlohmann::json meta = nlohmann::json::object();
        meta["guid"] = record.guid;
        meta["type"] = record.type;
        // Braced pairs that each begin with a string become a JSON object, not an array of arrays.
        // The key names match those the update methods below read, so a caller can edit a section
        // and send it back.
        meta["model"] = {{"scale", record.model.scale}, {"flipUVs", record.model.flipUVs},
            {"onlyLOD0", record.model.onlyLOD0}, {"mergeStaticMeshes", record.model.mergeStaticMeshes},
            {"preserveNodeHierarchy", record.model.preserveNodeHierarchy}};
        meta["texture"] = {{"srgb", record.texture.srgb}, {"generateMipmaps", record.texture.generateMipmaps},
            {"flipY", record.texture.flipY}, {"maxSize", record.texture.maxSize},
            {"normalMap", record.texture.normalMap}};
        meta["hdri"] = {{"flipY", record.hdri.flipY}, {"maxSize", record.hdri.maxSize}};
        return meta;
    });
}

bool SolvarinEngineBridge::updateModelImportSettings(
    const std::optional<std::string>& guid, const nlohmann::json& settings)
{
    if (!guid || !settings.is_object())
        return false;
    // Starts from the defaults of the type and not from the stored settings. A key left out of the
    // JSON is therefore sent as its default, so callers should pass the full section, as
    // getAssetMetaAtPath returns it.
    ModelImportSettings record;
    readFloat(settings, "scale", record.scale);
    readBool(settings, "flipUVs", record.flipUVs);
    readBool(settings, "onlyLOD0", record.onlyLOD0);
    readBool(settings, "mergeStaticMeshes", record.mergeStaticMeshes);
    readBool(settings, "preserveNodeHierarchy", record.preserveNodeHierarchy);
    return performSyncBool([&] { return AssetDatabase::getInstance().updateModelImportSettings(*guid, record); });
}

bool SolvarinEngineBridge::updateTextureImportSettings(
    const std::optional<std::string>& guid, const nlohmann::json& settings)
{
    if (!guid || !settings.is_object())
        return false;
    // Built from defaults like the model settings. maxSize goes through readInt, so a fraction is
    // cut and a huge value saturates instead of wrapping.
    TextureImportSettings record;
    readBool(settings, "srgb", record.srgb);
    readBool(settings, "generateMipmaps", record.generateMipmaps);
    readBool(settings, "flipY", record.flipY);
    readInt(settings, "maxSize", record.maxSize);
    readBool(settings, "normalMap", record.normalMap);
    return performSyncBool([&] { return AssetDatabase::getInstance().updateTextureImportSettings(*guid, record); });
}

bool SolvarinEngineBridge::updateHdriImportSettings(
    const std::optional<std::string>& guid, const nlohmann::json& settings)
{
    if (!guid || !settings.is_object())
        return false;
    HdriImportSettings record;
    readBool(settings, "flipY", record.flipY);
    readInt(settings, "maxSize", record.maxSize);
    return performSyncBool([&] { return AssetDatabase::getInstance().updateHdriImportSettings(*guid, record); });
}

bool SolvarinEngineBridge::moveAssetAtPath(
    const std::optional<std::string>& from, const std::optional<std::string>& to, bool overwrite)
{
    if (!from || !to)
        return false;
    // Existing files at the target are the database's matter: the overwrite flag is passed on as
    // given, and its answer is returned unchanged.
    return performSyncBool([&] { return AssetDatabase::getInstance().moveAsset(*from, *to, overwrite); });
}

bool SolvarinEngineBridge::reimportModelAsset(const std::string& guid)
{
    // The nesting matters: performSyncBool brings the work onto the engine queue, and
    // recordSceneStep opens and commits the step there, around the reimport. The active scene is
    // looked up inside both, so it is the one current when the block runs.
    return performSyncBool([&] {
        return recordSceneStep("Reimport", [&] {
            return SceneCommands::reimportModelAsset(SceneManager::getInstance().getActiveScene(), guid);
        });
    });
}

bool SolvarinEngineBridge::reimportTextureAsset(const std::string& guid)
{
    return performSyncBool([&] {
        return recordSceneStep("Reimport", [&] {
            return SceneCommands::reimportTextureAsset(SceneManager::getInstance().getActiveScene(), guid);
        });
    });
}

bool SolvarinEngineBridge::reimportHdriAsset(const std::string& guid)
{
    return performSyncBool([&] {
        return recordSceneStep("Reimport", [&] {
            return SceneCommands::reimportHdriAsset(SceneManager::getInstance().getActiveScene(), guid);
        });
    });
}

} // namespace Solvarin
