#pragma once

#include "Modules/Host/ModuleHost.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

struct SVModelsService;

namespace Solvarin {

class Scene;

/// Models that game modules declare in the project file (`ModuleModelDeclarations` reads them):
/// importing a declared model and cooking it ahead of time into
/// a cooked scene file with its dependency manifest. Scene execution thread.
class ModuleModels {
public:
    ModuleModels() = delete;

    /// Imports `model` from the owner's project into `scene` (deactivated
    /// first); the project-relative files the import read are appended to
    /// `sources` when given. With `repeatableIdentities` the entities' UUIDs
    /// derive from the model id and their places in the imported hierarchy
    /// (the same every time for an unchanged source), else they are random.
    /// False when the source leaves the project or the importer fails.
    static bool imported(uint64_t owner, const ModuleHost::ModelAsset& model, Scene* scene,
        std::vector<std::string>* sources, bool repeatableIdentities = false);

    /// Cooks the model the owner's project declares as `modelId` into the
    /// cooked scene file `cookedPath`, and writes beside it the dependency
    /// manifest `cookedPath` + ".deps.json". The owner is a module entity
    /// handle in a live scene of that project. False with the reason in
    /// `error` ("Unknown declared model ID", "Model importer failed", "Cannot
    /// write cooked model template", "Cannot write model dependency
    /// manifest"); `error` is untouched on success. Never throws. Both files
    /// are written to temporaries first and renamed, the cooked file first,
    /// only once both are complete: a failure leaves the previous pair whole.
    /// A second cook of an unchanged model from unchanged sources writes the
    /// same bytes.
    static bool cook(uint64_t owner, const char* modelId, const std::string& cookedPath, std::string& error);

    /// "Solvarin.Models" version 1: `prepareModel` (the declared model as a
    /// prefab id of "Solvarin.Prefabs": its cooked template in a packaged
    /// project, a fresh import otherwise) and `describeModel`.
    static const SVModelsService* api();

    /// Writes a whole temporary file of the cook; false when it could not.
    using TemporaryWriter = bool (*)(const std::filesystem::path& temporary, std::string_view bytes);
    /// Tests replace the writer of the manifest's temporary to make it fail;
    /// null restores the default. Scene execution thread.
    static void setManifestWriterForTesting(TemporaryWriter writer);

    /// The manifest text for a cooked document and the importer's sources:
    /// {"paths": every string value containing "." (sorted, once), "sources":
    /// sorted, once}, two-space indentation, no final newline.
    static std::string dependencyManifest(
        const nlohmann::json& cookedDocument, std::vector<std::string> sources);
};

} // namespace Solvarin
