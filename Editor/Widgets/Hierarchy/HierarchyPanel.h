#pragma once

#include "UI/Hierarchy/HierarchyDropDelegate.h"
#include "UI/Hierarchy/HierarchyTree.h"
#include "Widgets/Kit/EditorPanelFrame.h"
#include "Widgets/Hierarchy/HierarchyItem.h"
#include "Widgets/Kit/ModelWatch.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QDrag;
class QDropEvent;
class QLineEdit;
class QListView;
class QMenu;
class QToolButton;
class QVariantAnimation;

namespace Solvarin {

class EditorState;

/// The scene hierarchy panel: a header bar (delete, create menu, model import, collapse) over a search
/// field and one list of the active scene's entities as a tree, in the shared panel frame. The tree is
/// rebuilt only when the model publishes a new entity list; rows are painted, never widgets. Rows select
/// (Ctrl toggles), rename inline, duplicate, delete, look through cameras and reparent by drag and drop.
/// Every edit goes through the model's bridge and ends with an entity-list refresh. Main thread; the
/// model must outlive the panel.
class HierarchyPanel final : public EditorPanelFrame {
public:
    /// Runs a prepared drag and answers its outcome; the default is `QDrag::exec` with the move action.
    using DragRunner = std::function<Qt::DropAction(QDrag& drag)>;
    /// The model chooser's outcome: the chosen files (none when cancelled) or an error's description.
    using ModelChooserOutcome = std::variant<std::vector<std::string>, std::string>;

    /// Chosen model files go to `EditorState::importModel` with the editor-wide model import options.
    explicit HierarchyPanel(EditorState& editor, QWidget* parent = nullptr);
    ~HierarchyPanel() override;

    /// The model file extensions the chooser offers, in their order.
    static const std::vector<std::string>& modelTypes();
    /// Whether a name matches the search: `search` as typed, found anywhere in `name` ignoring letter
    /// case, both composed first so canonically equivalent spellings match; diacritics count.
    static bool nameMatchesSearch(const QString& name, const QString& search);

    // Tree and rows.
    /// The tree cache as last rebuilt from a published entity list.
    const HierarchyTree& tree() const { return m_tree; }
    /// Rebuilds the forest, the parent map and the expanded set, then the rows.
    void rebuildHierarchyCache(const std::vector<EntityInfo>& entities);
    /// Rebuilds from the model's entity list; the first list of a newly opened scene expands everything,
    /// as the first rebuild does, whatever was expanded in the scene before.
    void adoptEntityList();
    /// The search field's text as typed.
    QString searchText() const;
    /// True when the search text holds more than white space.
    bool isSearching() const;
    /// The whole list when not searching, else the matching entities in list order.
    std::vector<const EntityInfo*> filteredEntities() const;
    /// The rows shown: the matches at depth 0 without children while searching, else the visible tree.
    const std::vector<VisibleHierarchyRow>& rows() const { return m_rows; }
    /// The row's rectangle in the list's viewport; empty when the entity has no row.
    QRect rowRect(const std::string& uuid) const;
    /// The row's presentation as it is painted now.
    HierarchyItem itemFor(const VisibleHierarchyRow& row) const;
    /// The list of rows (its viewport takes the clicks, drags and drops).
    QListView* list() const;
    /// A row's disclosure.
    void toggleExpanded(const std::string& uuid);

    // A row's gestures.
    /// A click: the row alone becomes the selection, or with `toggle` (Ctrl) it joins or leaves it.
    void selectRow(const std::string& uuid, bool toggle);
    /// Replaces the row's name by a field holding it; the field takes the focus on the next turn.
    void beginRename(const std::string& uuid);
    /// The field of the row being renamed; null when none is.
    QLineEdit* renameField() const { return m_renameField; }
    /// The entity whose row is being renamed.
    std::optional<std::string> renamingUUID() const { return m_renamingUUID; }
    /// Return: sends the trimmed text when it is not empty and differs from the name; ends renaming.
    void commitRename();
    /// Escape: ends renaming, sending nothing.
    void cancelRename();
    /// Renames through the editor; an empty name sends nothing.
    void renameEntity(const std::string& uuid, const QString& text);
    /// Duplicate and Delete act on the selection when the row is in it, else on the row alone (selected
    /// first).
    void duplicateRow(const std::string& uuid);
    void deleteRow(const std::string& uuid);
    /// Switches to the scene view and moves its camera to the entity's camera.
    void previewCamera(const std::string& uuid);
    /// The row's context menu, built but not shown; the caller owns it.
    std::unique_ptr<QMenu> contextMenu(const std::string& uuid);

    // Reparenting by drag and drop.
    /// The dragged entities, whether a drag runs and the row marked as drop target.
    const HierarchyDragState& dragState() const { return m_drag; }
    /// Refused with nothing dragged, onto a dragged entity or below one; always allowed for the root.
    bool canReparent(const std::optional<std::string>& target) const;
    /// Sends every dragged entity to `target` (none: the scene root), one undo step each, then refreshes
    /// the list; true when every call succeeded. Nothing when `canReparent` refuses.
    bool reparentEntities(const std::optional<std::string>& target);
    /// The free list area's drop: every dragged entity becomes a root.
    bool unparentEntities();
    /// "Drop to unparent" shows while a drag runs over no row.
    bool isRootDropHintShown() const;
    /// Drags the row: the whole selection in list order when the row is selected, else the row alone.
    /// Returns when the drag has ended; the drag state is idle again then.
    void startDrag(const std::string& uuid);
    /// Replaces `QDrag::exec` (tests steer the drag's events themselves).
    void setDragRunner(DragRunner runner) { m_dragRunner = std::move(runner); }

    // Header.
    /// The "+" button's menu: empty entity, physics proxies, visibility volumes.
    QMenu* createMenu() const { return m_createMenu; }
    /// The import button: the model chooser for one file of `modelTypes`, then `handleModelImport`.
    void chooseModel();
    /// True while the model chooser is open.
    bool showModelImporter() const { return m_showModelImporter; }
    /// An error logs "Model import failed: " with it; a chosen file goes to the model's model import;
    /// nothing when cancelled.
    void handleModelImport(const ModelChooserOutcome& outcome);

private:
    class RowModel;
    class RowDelegate;
    class RowList;

    QWidget* makeHeader();
    QWidget* makeSearchRow();
    void fillCreateMenu();
    /// Recomputes the rows, after `before` (which may rebuild the tree) inside the same model reset.
    void refreshRows(const std::function<void()>& before = {});
    void refreshHeader();
    void applyCollapsed();
    void dragLooksChanged();
    const EntityInfo* rowEntity(const std::string& uuid) const;
    int rowIndex(const std::string& uuid) const;
    void endRename();
    void reopenRenameField(const QString& text, bool focused);
    std::vector<std::string> draggedList(const std::string& uuid) const;

    // The list's drop targets: each row, and the root zone for the rest of the list area.
    HierarchyDropDelegate dropDelegate(const std::optional<std::string>& target);
    std::optional<std::string> dropZoneAt(const QPoint& position) const;
    QRect rootDropHintRect() const;
    void dragOver(QDropEvent* event, bool entering);
    void dropAt(QDropEvent* event);
    void leaveDropZone();

    EditorState& m_editor;
    DragRunner m_dragRunner;
    HierarchyTree m_tree;
    std::vector<VisibleHierarchyRow> m_rows;
    /// The childless nodes of the search matches.
    std::vector<HierarchyNode> m_searchNodes;

    HierarchyDragState m_drag;
    uint64_t m_dragSerial = 0;
    bool m_dragRunning = false;
    /// The drop zone under the drag (a row, or none for the root zone) and whether it validated the drag.
    std::optional<std::optional<std::string>> m_dropZone;
    bool m_dropZoneValidated = false;

    std::optional<std::string> m_renamingUUID;
    QPointer<QLineEdit> m_renameField;
    QString m_renameText;
    bool m_showModelImporter = false;

    QToolButton* m_deleteButton = nullptr;
    QToolButton* m_createButton = nullptr;
    QToolButton* m_collapseButton = nullptr;
    QMenu* m_createMenu = nullptr;
    QLineEdit* m_search = nullptr;
    QWidget* m_body = nullptr;
    RowList* m_list = nullptr;
    RowModel* m_model = nullptr;
    RowDelegate* m_delegate = nullptr;
    QVariantAnimation* m_collapse = nullptr;
    std::optional<bool> m_shownCollapsed;

    ModelWatch m_listWatch;
    ModelWatch m_looksWatch;
    ModelWatch m_renameWatch;
};

} // namespace Solvarin
