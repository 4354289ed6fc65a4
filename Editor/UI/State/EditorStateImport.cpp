// Model import, tracking of one imported file and the foliage model's staging.
#include "UI/State/EditorState.h"

#include "UI/Assets/AssetFilter.h"
#include "Core/Files/FileMoves.h"
#include "UI/Assets/ModelImportRunner.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <sys/stat.h>
#include <system_error>

namespace Solvarin {

namespace fs = std::filesystem;

// Has the bridge register the file, then hands the registered path to the import runner, which
// reports later through the callback. The bridge fills in a refusal text and the list of files it
// created; that list is kept so that a later failure can discard them.
void EditorState::importModel(const Path& file, const std::optional<ModelImportOptions>& options)
{
    // Without explicit options, the editor's current import settings are used.
    const ModelImportOptions chosen = options.value_or(modelImportOptions());
    const std::string name = file.filename().string();
    // Linux has no security-scoped access: the path is used as given. The files the model names come along.
    std::string refused;
    std::vector<std::string> created;
    const std::string registered = m_services.bridge.importModelAssetAtPath(file.string(), refused, created);
    if (!refused.empty()) {
        addLog(ConsoleLog::LogType::Error, "Model import refused: " + refused);
        addLog(ConsoleLog::LogType::Error, "Model import failed: " + name);
        refreshEntityList();
        return;
    }
    // An empty result without a refusal means there is no registered path, so the original file is
    // imported from where it lies.
    const std::string path = registered.empty() ? file.string() : registered;
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        addLog(ConsoleLog::LogType::Error, "Model not found at path: " + path);
        m_services.bridge.discardImportedFiles(created);
        refreshEntityList();
        return;
    }
    // The read may take the whole import time limit: the outcome arrives on the main queue.
    const bool accepted = m_modelImports->start(path, chosen.toDictionary(),
        [this, name, path, created](bool imported, const std::string& problem) {
            if (imported) {
                addLog(ConsoleLog::LogType::Info, "Imported model: " + name);
                trackAsset(name, path, AssetInfo::AssetType::Model);
            } else {
                if (!problem.empty())
                    addLog(ConsoleLog::LogType::Error, problem);
                addLog(ConsoleLog::LogType::Error, "Model import failed: " + name);
                // Nothing of a failed import stays in the project.
                m_services.bridge.discardImportedFiles(created);
                // With nothing created, nothing was discarded, so the listed files need no new
                // walk.
                if (!created.empty())
                    rescanAssetRoot();
            }
            refreshEntityList();
        });
    // A job that was turned away leaves its freshly created files without a use, so they are
    // discarded here.
    if (!accepted) {
        addLog(ConsoleLog::LogType::Warning, "Model import already running: " + name);
        m_services.bridge.discardImportedFiles(created);
    }
}

bool EditorState::modelImportsPending() const
{
    return m_modelImports->busy();
}

// Adds one file to the list without a full rescan. Files outside the asset root, when one is set,
// and paths already listed are ignored, so repeated imports of the same path add no duplicates.
void EditorState::trackAsset(const std::string& name, const std::string& path, AssetInfo::AssetType type)
{
    const std::string relative = assetRelativePath(path);
    // rfind with position 0 can match at the start only, which makes it a prefix test.
    if (assetRootURL() && path.rfind(assetRootURL()->string(), 0) != 0)
        return;
    const std::vector<AssetInfo>& listed = assets();
    if (std::any_of(listed.begin(), listed.end(), [&](const AssetInfo& a) { return a.path == path; }))
        return;
    AssetInfo record;
    record.name = name;
    record.path = path;
    record.relativePath = relative;
    record.type = type;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        record.modified = static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) * 1e-9;
        record.sizeBytes = static_cast<int64_t>(info.st_size);
    }
    // The record goes at the end of a copy, not into its sorted place; the next rescan restores
    // name order.
    std::vector<AssetInfo> next = listed;
    next.push_back(record);
    assets.set(std::move(next));
    // Caches the date right away, so that an edit made before the next poll is already seen as a
    // change.
    updateAssetModificationCache(record);
}

// Uses the same base as rescanAssetRoot, the project root before the asset root, so tracked and
// scanned files show matching relative paths. A path outside the base comes back unchanged.
std::string EditorState::assetRelativePath(const std::string& path) const
{
    const OptionalPath base = projectRootURL() ? projectRootURL() : assetRootURL();
    if (!base)
        return path;
    const std::string prefix = base->string();
    if (path.rfind(prefix, 0) != 0)
        return path;
    std::string rest = path.substr(prefix.size());
    const size_t first = rest.find_first_not_of('/');
    // Nothing but slashes is left, so the path is the base itself and its folder name is returned.
    if (first == std::string::npos)
        return base->filename().string();
    // Trims slashes at both ends: with base "/p", "/p/Models/" leaves "/Models/", where first is 1
    // and the last other character is at 6, giving six characters, "Models".
    rest = rest.substr(first, rest.find_last_not_of('/') - first + 1);
    return rest;
}

// Lets the user pick a model, stages it inside the project and registers it. Cancelling, or a
// failed copy, leaves the current foliage model untouched.
void EditorState::chooseFoliageModel()
{
    OpenPanelRequest request;
    request.message = "Select Tree or Bush Model";
    request.prompt = "Use for Foliage Brush";
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowedFileTypes = {"glb", "gltf", "fbx", "obj"};
    if (projectAssetsURL())
        request.directory = projectAssetsURL()->string();
    else if (assetRootURL())
        request.directory = assetRootURL()->string();
    const std::optional<std::string> chosen = m_services.dialogs.runOpenPanel(request);
    if (!chosen || chosen->empty())
        return;
    const OptionalPath staged = stageFoliageModel(*chosen);
    if (!staged)
        return;
    // The staged path is the fallback; it is replaced below if registration returns a path of its
    // own.
    foliageModelPath.set(staged->string());
    const std::string registered = m_services.bridge.importAssetAtPath(staged->string(), "model");
    if (!registered.empty())
        foliageModelPath.set(registered);
    rescanAssetRoot();
    addLog(ConsoleLog::LogType::Info, "Foliage brush model: " + staged->filename().string());
}

// Returns the path to use for the brush, or nullopt after logging why the copy failed. With no
// project, or for a file already under its assets folder, the source is used in place and nothing
// is copied.
EditorState::OptionalPath EditorState::stageFoliageModel(const Path& file)
{
    const Path source = standardizedPath(file.string());
    if (!projectAssetsURL())
        return source;
    const std::string assetsFolder = standardizedPath(projectAssetsURL()->string());
    if (isUnderRoot(source.string(), assetsFolder))
        return source;
    const Path folder = Path(assetsFolder) / "Models" / "Foliage";
    const std::string failure = "Could not copy foliage model into Assets: ";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        addLog(ConsoleLog::LogType::Error, failure + ec.message());
        return std::nullopt;
    }
    Path target = folder / source.filename();
    const std::string stem = source.stem().string();
    const std::string extension = source.extension().string();
    // Looks for a free name or an identical copy. If "oak.glb" is taken by other contents it tries
    // "oak-2.glb", then "oak-3.glb". symlink_status does not follow links, so a link whose target
    // is gone still counts as a taken name.
    for (int number = 2; fs::exists(fs::symlink_status(target, ec)) && !FileMoves::sameContents(target, source);
         ++number)
        target = folder / (stem + "-" + std::to_string(number) + extension);
    // The loop ends on a free name or on equal contents. A target that exists here is therefore
    // the same model, and it is reused without another copy.
    if (!fs::exists(fs::symlink_status(target, ec))) {
        std::string error;
        if (!FileMoves::copyNoReplace(source, target, error)) {
            addLog(ConsoleLog::LogType::Error, failure + error);
            return std::nullopt;
        }
    }
    return target;
}

} // namespace Solvarin
