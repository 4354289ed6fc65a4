#pragma once

#include "UI/Assets/AssetFilter.h"
#include "UI/Assets/AssetFolderTree.h"
#include "UI/State/EditorRecords.h"
#include "UI/Assets/ImportOptions.h"
#include "UI/Inspector/Sections/VolumeImportSheetModel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Solvarin {

class EditorState;

/// The asset explorer without its widgets: the view state, the listed assets, the folder tree and its
/// reloads, imports by panel or drop, renames, the selected asset's import settings and the open action.
/// Every outcome is one console line of the model; every change on disk ends in a rescan. Main thread;
/// the editor state must outlive it. The collation is shared with folder builds still running.
class AssetBrowserModel {
public:
    AssetBrowserModel(EditorState& editor, std::shared_ptr<const AssetCollation> collation);
    /// Folder tree builds still running are dropped when they finish.
    ~AssetBrowserModel();
    AssetBrowserModel(const AssetBrowserModel&) = delete;
    AssetBrowserModel& operator=(const AssetBrowserModel&) = delete;

    // View state; each starts at its value whenever the explorer is created.
    std::string searchText;
    AssetFilter selectedFilter = AssetFilter::All;
    std::optional<std::string> selectedFolderURL;
    std::optional<FolderNode> folderTree;
    /// Standardized paths of the open folders.
    std::set<std::string> expandedFolders;
    double gridSize = 120;
    bool isDropping = false;
    AssetViewMode viewMode = AssetViewMode::Grid;
    /// Registry GUID of the selected asset; empty when none is selected or the registry gave none.
    std::string selectedAssetGuid;
    ModelImportOptions selectedModelOptions;
    TextureImportOptions selectedTextureOptions;
    HdriImportOptions selectedHdriOptions;
    double folderSidebarWidth = 210;
    double settingsSidebarWidth = 290;
    /// The asset under the pointer; the hover preview shows it.
    std::optional<AssetInfo> hoveredAsset;
    /// While set, the volume import sheet is shown for it (no target entity); the sheet clears it.
    std::optional<VolumeImportSelection> volumeImportSelection;
    /// Called when `volumeImportSelection` is set.
    std::function<void()> onVolumeImportSelection;

    static constexpr double kGridMinimum = 100, kGridMaximum = 220, kGridStep = 10;

    /// Called on the main thread after the model changed on its own (a folder tree was accepted).
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

    // Derived values, computed on each call.
    /// The project folder, else the asset root.
    std::optional<std::string> projectRootURL() const;
    /// The project's assets folder, else the asset root: where imports go.
    std::optional<std::string> assetsRootURL() const;
    /// The folder whose assets are listed: the selected folder inside the assets or scenes folder or equal
    /// to the project root; with none selected the assets root, else the project root; none otherwise.
    std::optional<std::string> baseFolderURL() const;
    std::vector<const AssetInfo*> filteredAssets() const;
    /// The first listed asset whose path is the selection.
    const AssetInfo* selectedAsset() const;
    const std::optional<std::string>& selectedAssetID() const { return m_selectedAssetID; }
    /// Selects (or clears) and loads the selected asset's settings.
    void setSelectedAssetID(std::optional<std::string> path);
    /// The settings form is shown: an asset is selected and the registry gave it a GUID.
    bool showsSettings() const { return selectedAsset() && !selectedAssetGuid.empty(); }

    // The folder column.
    /// Starts a build of the tree off the main thread; only the newest reload's result is applied.
    void reloadFolderTree();
    uint64_t folderTreeLoadID() const { return m_loadID; }
    std::vector<FolderRow> folderRows() const;
    void toggleFolderExpanded(const FolderNode& node);
    void selectFolder(const FolderNode& node) { selectedFolderURL = node.url; }
    bool isFolderSelected(const FolderNode& node) const;
    /// The resize handle's drag: stores the clamped width for content width `width`.
    void resizeFolderColumn(double startWidth, double translation, double width);
    /// Snapped to 100...220 in steps of 10.
    void setGridSize(double size);

    // Settings of the selected asset.
    void loadSelectedAssetSettings();
    void applySelectedAssetSettings();
    void reimportSelectedAsset();

    // The grid's item actions.
    /// Scenes are loaded (unsaved changes confirmed first); a volume asset becomes a new volume effect
    /// with its fire light; other types nothing.
    void openSceneAsset(const AssetInfo& asset);
    /// A double click: opens scenes and volumes only.
    void openItem(const AssetInfo& asset);
    /// The pointer entered (`entered`) or left an item; a leave clears only the item's own preview.
    void hoverItem(const AssetInfo& asset, bool entered);

    // Import and rename.
    /// The open panel for files and folders, several at once, "Import"; each chosen item in order.
    void openImporter();
    /// Each dropped file queued for `handleImportURL` on the main queue; true in every case.
    bool handleDrop(const std::vector<std::string>& paths);
    /// Dispatches one file or folder by its extension: a volume source (a ".vdb" or ".svol" file, or a
    /// folder holding a ".vdb" file, the first one listed) presents the volume import sheet.
    void handleImportURL(const std::string& path);
    void importFolder(const std::string& path);
    void importAssetFile(const std::string& path);
    /// The "Rename Asset" prompt, then the rename of the typed name inside the asset's folder.
    void promptRename(const AssetInfo& asset);
    /// Renames `asset` to the typed `text` (trimmed; the old extension added when none was typed). An
    /// empty text changes nothing and says nothing; a name taken in the folder or one that would leave it is
    /// refused with one console line and nothing moves. Registry assets move with their meta file, so their GUID stays.
    void renameAsset(const AssetInfo& asset, const std::string& text);

private:
    void changed();
    void presentVolumeImport(const std::string& source);

    EditorState& m_editor;
    std::shared_ptr<const AssetCollation> m_collation;
    std::optional<std::string> m_selectedAssetID;
    uint64_t m_loadID = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::function<void()> m_onChange;
};

/// The folder column's resize handle: its hover and drag states, without the widget.
class AssetResizeHandle {
public:
    enum class Cursor { Keep, Push, Pop };
    /// A hover change; `Push` on entering, `Pop` on leaving, `Keep` for a repeated report.
    Cursor updateCursor(bool inside);
    /// A drag movement: the width at the drag's start (fixed by its first movement).
    double dragChanged(double currentValue);
    void dragEnded() { m_dragStartValue.reset(); }
    /// The handle goes away: `Pop` when it still holds a pushed cursor.
    Cursor disappear();
    bool isHovering() const { return m_isHovering; }
    const std::optional<double>& dragStartValue() const { return m_dragStartValue; }

private:
    std::optional<double> m_dragStartValue;
    bool m_isHovering = false;
};

} // namespace Solvarin
