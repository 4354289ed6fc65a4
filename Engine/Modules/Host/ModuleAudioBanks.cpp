/*
 * Builds a project's audio bank catalog, recording only its root, a fixed status and whether a
 * module entry mentions banks; the bank list stays empty.
 */
#include "Modules/Host/ModuleAudioBanks.h"

#include <nlohmann/json.hpp>

namespace Solvarin::ModuleAudioBanks {

std::shared_ptr<const Catalog> prepare(
    const nlohmann::json& gameModules, const std::string& projectRoot)
{
    auto catalog = std::make_shared<Catalog>();
    catalog->projectRoot = projectRoot;
    auto declares
        = [](const nlohmann::json& entry) { return entry.is_object() && entry.contains("audioBanks"); };
    if (gameModules.is_object() || gameModules.is_array()) {
        // Iterating an object visits its values, so both forms are tested entry by entry.
        for (const auto& entry : gameModules)
            catalog->declared = catalog->declared || declares(entry);
    } else if (!gameModules.is_null()) {
        catalog->declared = declares(gameModules);
    }
    catalog->status = "audio-backend-disabled";
    return catalog;
}

} // namespace Solvarin::ModuleAudioBanks
