/*
 * Drives an asset browser: which folder and assets are shown, the import settings of the selected
 * asset, and imports and renames. Paths are compared in standardized form, and the asset list
 * itself stays with the editor, so successful file changes end in a rescan instead of a local
 * edit. The folder tree is built on a background queue and installed on the main one, guarded by
 * m_alive and m_loadID. Outcomes of saving, importing and renaming are reported through the
 * editor's log.
 */
#include "UI/Assets/AssetBrowserModel.h"

#include "UI/State/EditorState.h"
#include "Core/Files/FileMoves.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

using AssetType = AssetInfo::AssetType;
using LogType = ConsoleLog::LogType;

std::optional<std::string> pathText(const std::optional<fs::path>& path)
{
    if (!path)
        return std::nullopt;
    return path->string();
}

// The first argument must already be standardized; only the folder is converted here.
bool equalsOrBelow(const std::string& standardized, const std::optional<fs::path>& folder)
{
    if (!folder)
        return false;
    const std::string root = standardizedPath(folder->string());
    // The added slash keeps siblings apart: "/p/AssetsOld" starts with "/p/Assets" but not with
    // "/p/Assets/".
    return standardized == root || standardized.rfind(root + "/", 0) == 0;
}

std::string lastComponent(const std::string& path)
{
    const std::string standardized = standardizedPath(path);
    const fs::path name = fs::path(standardized).filename();
    // A path without a last component, such as a bare root, is returned whole so that messages
    // never show an empty name.
    return name.empty() ? standardized : name.string();
}

/// Names that would leave the asset's folder or name no file of it.
bool isRefusedName(const std::string& name)
{
    if (name == "." || name == "..")
        return true;
    for (size_t i = 0; i < name.size(); ++i) {
        // With a signed char, bytes from 0x80 up would be negative and pass the c < 0x20 test,
        // which would refuse every name with non-ASCII letters.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // Both kinds of slash are refused, as either can act as a separator and turn a rename into
        // a move.
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return true;
        // C1 controls, U+0080 to U+009F, in UTF-8.
        if (c == 0xc2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9f
            && static_cast<unsigned char>(name[i + 1]) >= 0x80)
            return true;
    }
    return false;
}

// Looks at the entry itself without following links, so a link whose target is gone still counts
// as a taken name. The error_code overload keeps a failed lookup from throwing.
bool entryExists(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

} // namespace

AssetBrowserModel::AssetBrowserModel(EditorState& editor, std::shared_ptr<const AssetCollation> collation)
    : m_editor(editor)
    , m_collation(std::move(collation))
{
}

// Queued tasks hold a weak_ptr to this flag and test it before they touch the model, so clearing
// it turns the tasks still waiting into no-ops.
AssetBrowserModel::~AssetBrowserModel()
{
    *m_alive = false;
}

void AssetBrowserModel::changed()
{
    if (m_onChange)
        m_onChange();
}

std::optional<std::string> AssetBrowserModel::projectRootURL() const
{
    // The asset root stands in when no project is open, so browsing works with just an asset
    // folder.
    return pathText(m_editor.projectRootURL() ? m_editor.projectRootURL() : m_editor.assetRootURL());
}

std::optional<std::string> AssetBrowserModel::assetsRootURL() const
{
    return pathText(m_editor.projectAssetsURL() ? m_editor.projectAssetsURL() : m_editor.assetRootURL());
}

// Gives the folder whose assets are listed. With assets in /p/Assets, scenes in /p/Scenes and
// project root /p, the selections /p/Assets/Trees and /p are accepted, while /p/Cache gives none.
std::optional<std::string> AssetBrowserModel::baseFolderURL() const
{
    // With nothing selected, the assets folder is preferred over the project root.
    if (!selectedFolderURL) {
        if (auto assets = assetsRootURL())
            return assets;
        return projectRootURL();
    }
    const std::string selected = standardizedPath(*selectedFolderURL);
    const std::optional<std::string> assets = assetsRootURL();
    if (equalsOrBelow(selected, assets ? std::optional<fs::path>(*assets) : std::nullopt))
        return selectedFolderURL;
    if (equalsOrBelow(selected, m_editor.projectScenesURL()))
        return selectedFolderURL;
    const std::optional<std::string> project = projectRootURL();
    // Only the project root itself is accepted, not its other subfolders, hence equality instead
    // of equalsOrBelow.
    if (project && standardizedPath(*project) == selected)
        return project;
    return std::nullopt;
}

std::vector<const AssetInfo*> AssetBrowserModel::filteredAssets() const
{
    return filterAssets(m_editor.assets(), baseFolderURL(), selectedFilter, searchText, *m_collation);
}

// Looks the asset up by path on each call, so the selection survives a reload of the editor's
// list. The pointer leads into that list and must not be kept across a rescan; null means no
// selection or a path no longer listed.
const AssetInfo* AssetBrowserModel::selectedAsset() const
{
    if (!m_selectedAssetID)
        return nullptr;
    for (const AssetInfo& asset : m_editor.assets())
        if (asset.path == *m_selectedAssetID)
            return &asset;
    return nullptr;
}

void AssetBrowserModel::setSelectedAssetID(std::optional<std::string> path)
{
    // The ID has to be stored first, because the settings are loaded for whatever selectedAsset()
    // then finds.
    m_selectedAssetID = std::move(path);
    loadSelectedAssetSettings();
}

// ---- Folder column ----

void AssetBrowserModel::reloadFolderTree()
{
    // Raised before the root is checked, so clearing the tree also outdates a build still under
    // way. If builds 1 and 2 overlap, m_loadID is 2 and the result of build 1 is dropped,
    // whichever finishes first.
    const uint64_t token = ++m_loadID;
    const std::optional<std::string> project = projectRootURL();
    const std::optional<std::string> assets = assetsRootURL();
    const std::optional<std::string> root = project ? project : assets;
    if (!root) {
        folderTree.reset();
        selectedFolderURL.reset();
        expandedFolders.clear();
        return;
    }
    const std::optional<std::string> scenes = pathText(m_editor.projectScenesURL());
    const std::weak_ptr<bool> alive = m_alive;
    EditorScheduler& scheduler = m_editor.scheduler();
    // The build may outlive the explorer: it keeps its own share of the collation.
    const std::shared_ptr<const AssetCollation> collation = m_collation;
    // The background part works on copied strings and merely carries this along; members are read
    // and written on the main queue alone.
    scheduler.postBackground(QueuePriority::UserInitiated,
        [this, alive, token, root, assets, scenes, collation, scheduler = &scheduler] {
            FolderNode tree = AssetFolderTree::buildFolderTree(*root, 0, *collation);
            scheduler->postMain([this, alive, token, root, assets, scenes, tree = std::move(tree)]() mutable {
                // The flag is tested before m_loadID because reading a member of a destroyed model
                // would be undefined. Holding the locked pointer keeps the flag itself valid
                // meanwhile.
                const auto live = alive.lock();
                if (!live || !*live || m_loadID != token)
                    return;
                folderTree = std::move(tree);
                // A new tree starts afresh: the root is selected, and only the root, assets and
                // scenes folders are marked as expanded.
                selectedFolderURL = *root;
                expandedFolders = {standardizedPath(*root)};
                if (assets)
                    expandedFolders.insert(standardizedPath(*assets));
                if (scenes)
                    expandedFolders.insert(standardizedPath(*scenes));
                changed();
            });
        });
}

std::vector<FolderRow> AssetBrowserModel::folderRows() const
{
    if (!folderTree)
        return {};
    return AssetFolderTree::visibleRows(*folderTree, expandedFolders);
}

void AssetBrowserModel::toggleFolderExpanded(const FolderNode& node)
{
    const std::string id = node.id();
    // erase returns 0 when the ID was absent, so a single lookup decides between collapsing and
    // expanding.
    if (!expandedFolders.erase(id))
        expandedFolders.insert(id);
}

bool AssetBrowserModel::isFolderSelected(const FolderNode& node) const
{
    // Node IDs are matched against standardized paths, the same form that expandedFolders is
    // filled with. The raw selected path could be spelled differently and miss its row.
    return selectedFolderURL && standardizedPath(*selectedFolderURL) == node.id();
}

void AssetBrowserModel::resizeFolderColumn(double startWidth, double translation, double width)
{
    // translation is added to the width the drag began with, not to the current one, so repeated
    // calls during a drag do not add up.
    folderSidebarWidth = AssetColumnLayout::folderWidth(startWidth + translation, width);
}

void AssetBrowserModel::setGridSize(double size)
{
    // Steps are counted from the minimum, not from zero: a size 2.4 steps above the minimum
    // becomes the minimum plus 2 steps.
    const double snapped = std::round((size - kGridMinimum) / kGridStep) * kGridStep + kGridMinimum;
    // Clamped after rounding, since rounding up can pass the maximum.
    gridSize = std::clamp(snapped, kGridMinimum, kGridMaximum);
}

// ---- Settings ----

void AssetBrowserModel::loadSelectedAssetSettings()
{
    const AssetInfo* asset = selectedAsset();
    auto reset = [this] {
        selectedModelOptions = {};
        selectedTextureOptions = {};
        selectedHdriOptions = {};
    };
    if (!asset) {
        selectedAssetGuid.clear();
        reset();
        return;
    }
    // Any answer that is not an object is treated as an empty one, so the lookups below need no
    // further checks.
    nlohmann::json meta = m_editor.bridge().getAssetMetaAtPath(asset->path);
    if (!meta.is_object())
        meta = nlohmann::json::object();
    const auto guid = meta.find("guid");
    selectedAssetGuid = guid != meta.end() && guid->is_string() ? guid->get<std::string>() : std::string();
    // An empty GUID marks an asset without usable metadata. Both applySelectedAssetSettings and
    // reimportSelectedAsset stop on it, so default options are never written for such an asset.
    if (selectedAssetGuid.empty()) {
        reset();
        return;
    }
    if (auto it = meta.find("model"); it != meta.end() && it->is_object())
        selectedModelOptions = ModelImportOptions(*it);
    if (auto it = meta.find("texture"); it != meta.end() && it->is_object())
        selectedTextureOptions = TextureImportOptions(*it);
    if (auto it = meta.find("hdri"); it != meta.end() && it->is_object())
        selectedHdriOptions = HdriImportOptions(*it);
}

void AssetBrowserModel::applySelectedAssetSettings()
{
    const AssetInfo* asset = selectedAsset();
    if (!asset || selectedAssetGuid.empty())
        return;
    EditorBridge& bridge = m_editor.bridge();
    bool saved = false;
    const char* success = nullptr;
    const char* failure = nullptr;
    // The asset's type picks the one option set that is sent; the other two are left alone.
    switch (asset->type) {
    case AssetType::Model:
        saved = bridge.updateModelImportSettings(selectedAssetGuid, selectedModelOptions.toDictionary());
        success = "Model import settings saved.";
        failure = "Failed to save model import settings.";
        break;
    case AssetType::Texture:
        saved = bridge.updateTextureImportSettings(selectedAssetGuid, selectedTextureOptions.toDictionary());
        success = "Texture import settings saved.";
        failure = "Failed to save texture import settings.";
        break;
    case AssetType::Hdri:
        saved = bridge.updateHdriImportSettings(selectedAssetGuid, selectedHdriOptions.toDictionary());
        success = "HDRI import settings saved.";
        failure = "Failed to save HDRI import settings.";
        break;
    // Returns before the logging below, so success and failure are never null there.
    default: return;
    }
    if (saved)
        m_editor.addLog(LogType::Info, success);
    else
        m_editor.addLog(LogType::Error, failure);
}

void AssetBrowserModel::reimportSelectedAsset()
{
    if (!selectedAsset() || selectedAssetGuid.empty())
        return;
    // The reimport calls receive only the GUID, so the edited options have to be stored beforehand
    // to be taken into account.
    applySelectedAssetSettings();
    // Storing the settings leaves the asset list as it is, so the record still stands.
    const AssetInfo* asset = selectedAsset();
    EditorBridge& bridge = m_editor.bridge();
    bool reimported = false;
    switch (asset->type) {
    case AssetType::Model: reimported = bridge.reimportModelAsset(selectedAssetGuid); break;
    case AssetType::Texture: reimported = bridge.reimportTextureAsset(selectedAssetGuid); break;
    case AssetType::Hdri: reimported = bridge.reimportHdriAsset(selectedAssetGuid); break;
    default: return;
    }
    if (reimported)
        m_editor.addLog(LogType::Info, "Reimported " + asset->name);
    else
        m_editor.addLog(LogType::Warning, "Reimport skipped: " + asset->name);
}

// ---- Item actions ----

void AssetBrowserModel::openSceneAsset(const AssetInfo& asset)
{
    // Scenes are loaded, whereas a volume creates an effect and then has the entity list
    // refreshed. Other types fall through without any action.
    if (asset.type == AssetType::Scene) {
        m_editor.loadScene(asset.path, true);
    } else if (asset.type == AssetType::Volume) {
        m_editor.bridge().createVolumeEffectAtPath(asset.path, true);
        m_editor.refreshEntityList();
    }
}

void AssetBrowserModel::openItem(const AssetInfo& asset)
{
    if (asset.type == AssetType::Scene || asset.type == AssetType::Volume)
        openSceneAsset(asset);
}

void AssetBrowserModel::hoverItem(const AssetInfo& asset, bool entered)
{
    // A leave event clears the hover only for the asset it belongs to. When the pointer moves from
    // A to B and B's enter arrives before A's leave, the late leave finds B hovered and changes
    // nothing.
    if (entered)
        hoveredAsset = asset;
    else if (hoveredAsset && hoveredAsset->path == asset.path)
        hoveredAsset.reset();
}

// ---- Import ----

void AssetBrowserModel::openImporter()
{
    OpenPanelRequest request;
    request.canChooseFiles = true;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = true;
    request.prompt = "Import";
    // Each chosen path is handled separately, so an unsupported one is logged without stopping the
    // rest.
    for (const std::string& path : m_editor.dialogs().runOpenPanelItems(request))
        handleImportURL(path);
}

bool AssetBrowserModel::handleDrop(const std::vector<std::string>& paths)
{
    const std::weak_ptr<bool> alive = m_alive;
    // One task per path lets the drop return at once. Each task checks the flag anew, as the model
    // may be destroyed between two of them.
    for (const std::string& path : paths)
        m_editor.scheduler().postMain([this, alive, path] {
            const auto live = alive.lock();
            if (live && *live)
                handleImportURL(path);
        });
    // The drop is accepted before any path has been examined; unsupported ones show up later as
    // warnings in the log.
    return true;
}

void AssetBrowserModel::presentVolumeImport(const std::string& source)
{
    // Set before the callback runs, so the listener finds the new selection in place.
    volumeImportSelection = VolumeImportSelection::make(source);
    if (onVolumeImportSelection)
        onVolumeImportSelection();
}

void AssetBrowserModel::handleImportURL(const std::string& path)
{
    const std::vector<std::string>& volumes = AssetExtensions::volume();
    // Tested ahead of the folder check, so a path that matches a volume extension goes to the
    // volume dialog whether it is a file or a folder.
    if (AssetExtensions::in(volumes, path)) {
        presentVolumeImport(path);
        return;
    }
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        fs::directory_iterator it(path, ec);
        // A folder that cannot be listed still goes to importFolder, where a failing copy is
        // logged.
        if (ec) {
            importFolder(path);
            return;
        }
        // Only the folder's top level is searched. The first entry with the extension "vdb" turns
        // the import into a volume import, and without one the folder is copied whole.
        // increment(ec) reports errors without throwing, and an error simply ends the search.
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec)
                break;
            if (AssetExtensions::of(it->path().filename().string()) == "vdb") {
                presentVolumeImport(it->path().string());
                return;
            }
        }
        importFolder(path);
        return;
    }
    // Models take their own route through the editor; textures, HDRIs and audio share
    // importAssetFile.
    if (AssetExtensions::in(AssetExtensions::model(), path)) {
        m_editor.importModel(path);
        return;
    }
    if (AssetExtensions::in(AssetExtensions::texture(), path) || AssetExtensions::in(AssetExtensions::hdri(), path)
        || AssetExtensions::in(AssetExtensions::audio(), path)) {
        importAssetFile(path);
        return;
    }
    m_editor.addLog(LogType::Warning, "Unsupported import: " + lastComponent(path));
}

void AssetBrowserModel::importFolder(const std::string& path)
{
    const std::optional<std::string> root = assetsRootURL();
    if (!root) {
        m_editor.addLog(LogType::Warning, "Select a project or asset root first.");
        return;
    }
    const std::string name = lastComponent(path);
    fs::path candidate = fs::path(*root) / name;
    // Looks for a free name by counting up: if "Trees" and "Trees_1" exist, the folder becomes
    // "Trees_2".
    for (int k = 1; entryExists(candidate); ++k)
        candidate = fs::path(*root) / (name + "_" + std::to_string(k));
    std::string error;
    if (!FileMoves::copyNoReplace(path, candidate, error)) {
        m_editor.addLog(LogType::Error, "Folder import failed: " + error);
        return;
    }
    m_editor.addLog(LogType::Info, "Imported folder: " + candidate.filename().string());
    // Reached only after a successful copy, so that the asset list picks up the new folder.
    m_editor.rescanAssetRoot();
}

void AssetBrowserModel::importAssetFile(const std::string& path)
{
    const std::optional<std::string> root = assetsRootURL();
    if (!root) {
        m_editor.addLog(LogType::Warning, "Select a project or asset root first.");
        return;
    }
    // handleImportURL lets only these three kinds through, so whatever is neither texture nor HDRI
    // is audio. An extension found in both of the first two lists counts as a texture.
    const char* type = AssetExtensions::in(AssetExtensions::texture(), path) ? "texture"
        : AssetExtensions::in(AssetExtensions::hdri(), path)                 ? "hdri"
                                                                             : "audio";
    const std::string copy = m_editor.bridge().importAssetAtPath(path, type);
    const std::string name = lastComponent(path);
    // An empty result is an error only for a file from outside the asset root. A file already
    // under it needs no copy, so the rescan below is enough to list it.
    if (copy.empty() && !isUnderRoot(path, *root)) {
        m_editor.addLog(LogType::Error, "Asset import failed: " + name);
        return;
    }
    m_editor.rescanAssetRoot();
    m_editor.addLog(LogType::Info, "Imported asset: " + name);
}

// ---- Rename ----

void AssetBrowserModel::promptRename(const AssetInfo& asset)
{
    TextPromptRequest request;
    request.message = "Rename Asset";
    request.informativeText = asset.name;
    request.text = asset.name;
    request.buttons = {"Rename", "Cancel"};
    // No value from the prompt means no rename; renameAsset checks whatever was typed.
    if (const std::optional<std::string> typed = m_editor.dialogs().runTextPrompt(request))
        renameAsset(asset, *typed);
}

void AssetBrowserModel::renameAsset(const AssetInfo& asset, const std::string& typed)
{
    std::string name = trimmed(typed);
    // An empty name is taken as no answer, as a cancelled prompt is.
    if (name.empty())
        return;
    // Must run before the name is joined to the folder: "../rock" would otherwise place the file
    // outside its directory.
    if (isRefusedName(name)) {
        m_editor.addLog(LogType::Error, "Rename failed: " + name);
        return;
    }
    const fs::path old(asset.path);
    // A typed extension stays, even another one: the file is renamed, never converted.
    if (AssetExtensions::of(name).empty() && !old.extension().empty())
        name += old.extension().string();
    // For /a/stone.png, typing "rock" leads to /a/rock.png, while "rock.jpg" is used as typed.
    const fs::path target = old.parent_path() / name;
    // Confirming the unchanged name ends here too, because the asset's own file occupies the
    // target.
    if (entryExists(target)) {
        m_editor.addLog(LogType::Warning, "Asset already exists: " + name);
        return;
    }
    const std::optional<std::string> root = assetsRootURL();
    const bool registryKind = AssetExtensions::in(AssetExtensions::model(), asset.path)
        || AssetExtensions::in(AssetExtensions::texture(), asset.path)
        || AssetExtensions::in(AssetExtensions::hdri(), asset.path)
        || AssetExtensions::in(AssetExtensions::audio(), asset.path);
    // Models, textures, HDRIs and audio under the asset root are moved through the bridge.
    // Everything else, such as scenes or files outside that root, is renamed directly on disk
    // below.
    if (root && isUnderRoot(asset.path, *root) && registryKind) {
        if (m_editor.bridge().moveAssetAtPath(old.string(), target.string(), false))
            m_editor.rescanAssetRoot();
        else
            m_editor.addLog(LogType::Error, "Rename failed: " + name);
        return;
    }
    std::string error;
    if (FileMoves::moveNoReplace(old, target, error))
        m_editor.rescanAssetRoot();
    else
        m_editor.addLog(LogType::Error, "Rename failed: " + error);
}

// ---- Resize handle ----

AssetResizeHandle::Cursor AssetResizeHandle::updateCursor(bool inside)
{
    // Repeated reports of the same state change nothing, which keeps pushes and pops paired:
    // inside, inside, outside gives Push, Keep, Pop.
    if (inside == m_isHovering)
        return Cursor::Keep;
    m_isHovering = inside;
    return inside ? Cursor::Push : Cursor::Pop;
}

double AssetResizeHandle::dragChanged(double currentValue)
{
    // The first call of a drag stores the current value and later calls return that same one:
    // calls with 200 and then 230 both give 200. This holds until m_dragStartValue is cleared.
    const double start = m_dragStartValue.value_or(currentValue);
    m_dragStartValue = start;
    return start;
}

// Covers a handle that vanishes under the pointer, when the pushed cursor would otherwise stay. As
// the hover flag is cleared too, a late leave event gets Keep and does not pop twice.
AssetResizeHandle::Cursor AssetResizeHandle::disappear()
{
    if (!m_isHovering)
        return Cursor::Keep;
    m_isHovering = false;
    return Cursor::Pop;
}

} // namespace Solvarin
