/*
 * Turns a declared model into a prefab for a running module and into a cooked template on disk.
 * Both paths import the source into a temporary, inactive scene and serialise that; `prepareModel`
 * hands the JSON to `ModulePrefabs`, while `cook` encodes it and publishes it together with a
 * dependency manifest. A packaged project skips the import and loads the cooked template instead.
 * `describeModel` counts entities, renderers and materials in a prepared document. Cooking asks
 * for repeatable identities and sorts its lists, so that an unchanged model gives a steady result.
 */
#include "Modules/Services/World/ModuleModels.h"

#include "Assets/AssetImportSettings.h"
#include "Core/Files/AtomicFile.h"
#include "Core/Json/JsonErrorText.h"
#include "Core/Log.h"
#include "Modules/Services/World/ModulePrefabs.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Scene.h"
#include "Serialization/SceneCommands.h"
#include "Serialization/SceneSerializer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <utility>

namespace Solvarin {

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Every string value of the document that contains a dot; member names are not values.
void collectDottedStrings(const json& value, std::set<std::string>& out)
{
    // The dot is a broad test: "Textures/wood.png" is collected, and so is a name such as
    // "Body.001". Numbers are not strings, so 1.5 is passed over. The set drops repeats and keeps
    // the texts sorted.
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text.find('.') != std::string::npos)
            out.insert(text);
    } else if (value.is_structured()) {
        for (const auto& element : value)
            collectDottedStrings(element, out);
    }
}


bool writeWhole(const fs::path& temporary, std::string_view bytes)
{
    return AtomicFile::write(temporary, bytes);
}

// Used for the manifest alone, so a replacement can make that second write fail while the cooked
// file is still written normally. `constinit` makes the pointer valid before any dynamic
// initialiser runs.
constinit ModuleModels::TemporaryWriter s_manifestWriter = &writeWhole;

// Removes the temporaries a cook leaves behind on any path.
struct Leftovers {
    std::vector<fs::path> paths;
    ~Leftovers()
    {
        for (const fs::path& path : paths) {
            // This may run while an exception is unwinding, so the overload that reports through
            // an error code is used. A temporary already renamed into place no longer exists under
            // this name, and removing it does nothing.
            std::error_code ec;
            fs::remove(path, ec);
        }
    }
};

// Hosts trust the cooked file and its manifest as a pair: both are written in full before either is
// renamed into place, the cooked file first; a manifest that cannot be renamed takes the new cooked
// file back, so a failure leaves the previous pair whole.
void publishPair(const std::string& cookedPath, std::string_view cooked, const std::string& manifest)
{
    const fs::path cookedTarget(cookedPath);
    const fs::path manifestTarget(cookedPath + ".deps.json");
    Leftovers leftovers;
    const fs::path cookedTemporary = AtomicFile::temporaryPathFor(cookedTarget);
    // Registered before the write, so a partly written file is removed too.
    leftovers.paths.push_back(cookedTemporary);
    if (!writeWhole(cookedTemporary, cooked))
        throw std::runtime_error("Cannot write cooked model template");
    const fs::path manifestTemporary = AtomicFile::temporaryPathFor(manifestTarget);
    leftovers.paths.push_back(manifestTemporary);
    if (!s_manifestWriter(manifestTemporary, manifest))
        throw std::runtime_error("Cannot write model dependency manifest");

    std::error_code ec;
    const fs::path previous = AtomicFile::temporaryPathFor(cookedTarget, ".previous");
    const bool hadPrevious = fs::is_regular_file(cookedTarget, ec);
    if (hadPrevious) {
        // The link keeps the old content reachable under a second name when the rename below
        // replaces the target. Where a link cannot be made a copy serves instead, and if that
        // fails too, nothing has been replaced yet.
        fs::create_hard_link(cookedTarget, previous, ec);
        if (ec && !fs::copy_file(cookedTarget, previous, ec))
            throw std::runtime_error("Cannot write cooked model template");
        // The backup is dropped on success as well as on failure; after a restore its name is
        // already gone.
        leftovers.paths.push_back(previous);
    }
    fs::rename(cookedTemporary, cookedTarget, ec);
    if (ec)
        throw std::runtime_error("Cannot write cooked model template");
    fs::rename(manifestTemporary, manifestTarget, ec);
    // At this point the new cooked file sits beside the old manifest. The old file is renamed
    // back, or, if there was none, the new one is removed. The outcome of the restore is not
    // consulted, as publishing has failed either way.
    if (ec) {
        std::error_code restore;
        if (hadPrevious)
            fs::rename(previous, cookedTarget, restore);
        else
            fs::remove(cookedTarget, restore);
        throw std::runtime_error("Cannot write model dependency manifest");
    }
}

bool packagedProject(uint64_t owner)
{
    const std::string root = ModuleHost::projectRoot(owner);
    std::error_code ec;
    // The archive's presence in the project root marks a packaged project. An empty root or a
    // filesystem error counts as not packaged.
    return !root.empty() && fs::is_regular_file(fs::path(root) / "Content.spak", ec);
}

uint64_t prepareModel(uint64_t owner, const char* modelId)
{
    return Modules::Host::run<uint64_t>(0, [&]() -> uint64_t {
        ModuleHost::ModelAsset model;
        if (!ModuleHost::resolveWritable(owner) || !ModuleHost::modelAsset(owner, modelId, model))
            return 0;
        // A packaged project ships the cooked template and no source to import.
        if (packagedProject(owner))
            return ModulePrefabs::loadPrefab(owner, model.cookedPath);
        Scene scene("ModelCache");
        if (!ModuleModels::imported(owner, model, &scene, nullptr))
            return 0;
        std::string text;
        try {
            text = SceneSerializer::SerializeCookedRuntimeScene(&scene, false);
        } catch (const std::exception& e) {
            // A writer's refusal (an undeclared asset reference): the module sees 0, the log says why.
            Log::error("ModuleModels", "Cannot cook model " + model.id + ": " + jsonErrorText(e.what()));
            return 0;
        }
        // With exceptions turned off, a text that does not parse comes back as a discarded value,
        // which must be tested before the document is used.
        json document = json::parse(text, nullptr, false);
        if (document.is_discarded())
            return 0;
        return ModulePrefabs::prepare(owner, std::move(document), model.source);
    });
}

int64_t describeModel(uint64_t owner, uint64_t prefab, SVModelInfo* info)
{
    return Modules::Host::run<int64_t>(
        0,
        [&]() -> int64_t {
            const json* document = info && ModuleHost::resolveWritable(owner)
                ? ModulePrefabs::document(owner, prefab)
                : nullptr;
            if (!document)
                return 0;
            // `at` throws if the member is absent. The count below gives 3 for an array or object
            // of three, 0 for null and 1 for any other single value.
            const json& entities = document->at("entities");
            // The counts build up in a local record, so giving up halfway through the entities
            // does not hand the caller partial numbers.
            SVModelInfo counts {};
            counts.entityCount = static_cast<uint32_t>(
                entities.is_array() || entities.is_object() ? entities.size() : entities.is_null() ? 0 : 1);
            // Iterating a single value visits that value, as the count above has it.
            for (const json& entity : entities) {
                // An entity that is not an object fails the whole description, whereas one without
                // a components object is merely passed over.
                if (!entity.is_object())
                    return 0;
                const auto components = entity.find("components");
                if (components == entity.end() || !components->is_object())
                    continue;
                // Each component name is paired with a pointer to its counter, so one loop serves
                // both kinds of renderer and a further kind needs just another pair.
                const std::pair<const char*, uint32_t*> renderers[] = {
                    {"MeshRenderer", &counts.meshRendererCount},
                    {"SkinnedMeshRenderer", &counts.skinnedRendererCount}};
                for (const auto& [name, count] : renderers) {
                    const auto component = components->find(name);
                    if (component == components->end())
                        continue;
                    // This adds up material slots, not distinct materials: renderers with 2 and 3
                    // entries give 5, even if they share a material.
                    ++*count;
                    const auto materials = component->find("materials");
                    if (materials != component->end())
                        counts.materialCount += static_cast<uint32_t>(materials->size());
                }
            }
            *info = counts;
            return 1;
        },
        info);
}
} // namespace

bool ModuleModels::imported(uint64_t owner, const ModuleHost::ModelAsset& model, Scene* scene,
    std::vector<std::string>* sources, bool repeatableIdentities)
{
    std::string absolute;
    if (!scene || !ModuleHost::resolveAssetPath(owner, model.source, absolute))
        return false;
    ModelImportSettings settings;
    settings.scale = model.scale;
    // Each of the four low bits switches one option. Flags of 5, for example, set `flipUVs` and
    // `mergeStaticMeshes` and leave the other two off.
    settings.flipUVs = (model.flags & 1u) != 0;
    settings.onlyLOD0 = (model.flags & 2u) != 0;
    settings.mergeStaticMeshes = (model.flags & 4u) != 0;
    settings.preserveNodeHierarchy = (model.flags & 8u) != 0;
    // Done before the import, so that the entities arrive in a scene that is already inactive.
    scene->setActive(false);
    // The model's ID is passed along when identities must repeat between imports, and an empty
    // string otherwise. The returned pointer is only compared with null.
    return SceneCommands::importRuntimeModel(scene, absolute, settings, ModuleHost::projectRoot(owner),
               sources, repeatableIdentities ? model.id : std::string())
        != nullptr;
}

std::string ModuleModels::dependencyManifest(const json& cookedDocument, std::vector<std::string> sources)
{
    std::set<std::string> paths;
    collectDottedStrings(cookedDocument, paths);
    // `unique` removes neighbours only, so the list is sorted first: b, a, b becomes a, b, b and
    // then a, b. Sorting also makes the manifest independent of the order in which sources were
    // reported.
    std::sort(sources.begin(), sources.end());
    sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
    json manifest = json::object();
    manifest["paths"] = json(std::vector<std::string>(paths.begin(), paths.end()));
    manifest["sources"] = json(sources);
    // nlohmann keeps members sorted by name, which is the order wanted: "paths" then "sources".
    return manifest.dump(2);
}

bool ModuleModels::cook(
    uint64_t owner, const char* modelId, const std::string& cookedPath, std::string& error)
{
    // Every failure inside is raised as an exception and turned into `error` and false here, so
    // none reaches the caller. On success `error` is left untouched.
    try {
        ModuleHost::ModelAsset model;
        if (!ModuleHost::canMutate(owner) || !ModuleHost::modelAsset(owner, modelId, model))
            throw std::runtime_error("Unknown declared model ID");

        Scene scene("ModelCache");
        std::vector<std::string> sources;
        // Random UUIDs would make every cook of an unchanged model differ.
        if (!imported(owner, model, &scene, &sources, true))
            throw std::runtime_error("Model importer failed");
        const std::vector<uint8_t> cooked
            = SceneSerializer::EncodeCookedRuntimeScene(&scene, cookedPath, false);
        if (cooked.empty())
            throw std::runtime_error("Cannot write cooked model template");

        // The manifest is drawn from a JSON form of the same scene, not from the encoded bytes. It
        // is complete before `publishPair` is called, so a failure here replaces neither file of
        // the pair.
        const json document = json::parse(SceneSerializer::SerializeCookedRuntimeScene(&scene, false));
        const std::string manifest = dependencyManifest(document, std::move(sources));
        publishPair(cookedPath,
            std::string_view(reinterpret_cast<const char*>(cooked.data()), cooked.size()), manifest);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "Model cook threw";
    }
    return false;
}

void ModuleModels::setManifestWriterForTesting(TemporaryWriter writer)
{
    // Passing null puts the normal writer back, so the pointer can be called without a test.
    s_manifestWriter = writer ? writer : &writeWhole;
}

const SVModelsService* ModuleModels::api()
{
    // Built on the first call and kept for the rest of the process, so every caller gets the same
    // address.
    static const SVModelsService table {sizeof(SVModelsService), 1, prepareModel, describeModel};
    return &table;
}

} // namespace Solvarin
