#pragma once

#include "UI/Assets/AssetBrowserModel.h"
#include "Widgets/Kit/EditorPanelFrame.h"
#include "Widgets/Kit/ModelWatch.h"

#include <QImage>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QScrollArea;
class QSlider;
class QStackedWidget;
class QToolButton;

namespace Solvarin {

class AssetHoverPreview;
class AssetImportSettingsPanel;
class EditorState;
class FilterTabs;
class ModelOptionsForm;

/// The asset explorer: a header (auto reimport, import) over the folder column with its resize handle,
/// the asset grid or list with search, view mode, tile size and type tabs, and the selected asset's import
/// settings (below the grid, or beside it when the content is wider than 1040). Assets are painted rows of
/// item models, never widgets. Files dropped on the grid are imported. Main thread; the model must
/// outlive the panel.
class AssetBrowserPanel final : public EditorPanelFrame {
public:
    /// Opens the file manager on a folder; the default asks the desktop to open it.
    using RevealRunner = std::function<void(const QString& folder)>;

    explicit AssetBrowserPanel(EditorState& editor, QWidget* parent = nullptr);
    ~AssetBrowserPanel() override;

    /// The explorer's state and operations.
    AssetBrowserModel& model() { return m_model; }
    /// The assets shown, in display order.
    const std::vector<AssetInfo>& items() const { return m_items; }
    /// The grid or list of assets (its viewport takes clicks, hovers and drops).
    QListView* assetView() const;
    /// The folder rows.
    QListView* folderView() const;
    /// An item's rectangle in the asset view's viewport; empty when it is not shown.
    QRect itemRect(const std::string& path) const;
    /// A folder row's rectangle in the folder view's viewport; empty when not shown.
    QRect folderRect(const std::string& path) const;
    /// W: the width of the content area inside its inset.
    double contentWidth() const;
    /// The folder column's laid-out width.
    int folderColumnWidth() const;
    /// Whether the settings form stands beside the grid (else below it, when shown at all).
    bool settingsBeside() const { return m_settingsBeside; }
    /// The settings form; hidden while no asset with a GUID is selected.
    AssetImportSettingsPanel* settingsPanel() const { return m_settings; }
    /// The empty state's title as shown, or "" while assets are listed.
    QString emptyTitle() const;
    AssetHoverPreview* hoverPreview() const { return m_preview; }
    /// The item's context menu ("Reveal in Finder", "Rename"), built but not shown; the caller owns it.
    std::unique_ptr<QMenu> contextMenu(const AssetInfo& asset);
    /// Opens the file manager on the folder of the asset's file.
    void reveal(const AssetInfo& asset);
    void setRevealRunner(RevealRunner runner) { m_reveal = std::move(runner); }
    /// The folder column's handle: hover and drag reports (tests drive them directly).
    void handleHover(bool inside);
    void handleDrag(double translation);
    void handleDragEnd();

    /// Re-reads the list, folders, settings and layout from the model.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class AssetModel;
    class AssetDelegate;
    class AssetView;
    class FolderModel;
    class FolderDelegate;
    class FolderView;
    class ContentArea;

    QWidget* makeHeader();
    QWidget* makeSidebar(QWidget* parent);
    QWidget* makeGridPanel(QWidget* parent);
    void refreshAssets();
    void refreshFolders();
    void refreshSettings();
    void refreshToolbar();
    void refreshPreview();
    void relayout();
    /// Scrolls the centre column, for a newly shown form or a new column size, by the least that shows the
    /// form's section whole.
    void revealSettings();
    void selectAsset(const std::string& path);
    /// Tells the model which asset F2 renames: the selected one while the keyboard is in the panel.
    void publishFocusedAsset();
    void gridGeometryChanged();
    /// The cached thumbnail of an asset at a tile size (read once per listing).
    const std::optional<QImage>& thumbnail(const AssetInfo& asset, const QSize& tile);

    EditorState& m_editor;
    AssetBrowserModel m_model;
    AssetResizeHandle m_handle;
    RevealRunner m_reveal;
    std::vector<AssetInfo> m_items;
    std::vector<FolderRow> m_folderRows;
    std::map<std::pair<std::string, int>, std::optional<QImage>> m_thumbnails;
    bool m_settingsBeside = false;
    bool m_cursorPushed = false;

    QCheckBox* m_auto = nullptr;
    ContentArea* m_content = nullptr;
    QWidget* m_sidebar = nullptr;
    QWidget* m_handleStrip = nullptr;
    QWidget* m_centre = nullptr;
    /// The centre column: the grid and, in the narrow layout, the settings form below it, scrolled when the
    /// two do not fit.
    QScrollArea* m_centreScroll = nullptr;
    QWidget* m_centreColumn = nullptr;
    /// The asset and column size the form was last brought into view for.
    std::string m_revealedSettings;
    QPushButton* m_selectFolder = nullptr;
    FolderView* m_folders = nullptr;
    FolderModel* m_folderModel = nullptr;
    ModelOptionsForm* m_importOptions = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_gridMode = nullptr;
    QToolButton* m_listMode = nullptr;
    QWidget* m_sizeControl = nullptr;
    QSlider* m_sizeSlider = nullptr;
    FilterTabs* m_tabs = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptySubtitle = nullptr;
    AssetView* m_view = nullptr;
    AssetModel* m_assetModel = nullptr;
    AssetDelegate* m_delegate = nullptr;
    AssetHoverPreview* m_preview = nullptr;
    AssetImportSettingsPanel* m_settings = nullptr;

    ModelWatch m_assetsWatch;
    ModelWatch m_rootsWatch;
    ModelWatch m_optionsWatch;
    ModelWatch m_renameWatch;
    QMetaObject::Connection m_focusConnection;
};

} // namespace Solvarin
