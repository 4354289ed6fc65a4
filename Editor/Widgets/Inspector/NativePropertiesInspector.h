#pragma once

#include "UI/Inspector/NativePropertiesModel.h"
#include "Widgets/Kit/ModelWatch.h"

#include <QWidget>

#include <map>
#include <string>

class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace Solvarin {

class EditorState;
class NativePropertyField;

/// The "Native Components" section of one entity: the "Add Native Component" menu, one collapsible group
/// of fields per component with its "Remove <Type>" button, and the component inventory. Reads when made,
/// after accepted writes and when the inspector revision changes; a collapsed group keeps no field. Main
/// thread; the editor outlives it.
class NativePropertiesInspector final : public QWidget {
public:
    NativePropertiesInspector(EditorState& editor, std::string entityUUID, QWidget* parent = nullptr);
    ~NativePropertiesInspector() override;

    NativePropertiesModel& model() { return m_model; }
    /// Opens or closes a component's group, as its header does.
    void setGroupExpanded(const std::string& group, bool expanded);

private:
    struct Group;
    void sync();
    void syncGroup(Group& group);

    EditorState& m_editor;
    NativePropertiesModel m_model;
    QToolButton* m_add = nullptr;
    QMenu* m_menu = nullptr;
    QVBoxLayout* m_groupColumn = nullptr;
    std::map<std::string, QWidget*> m_groupBoxes;
    std::map<std::string, std::unique_ptr<Group>> m_groups;
    QToolButton* m_inventoryHeader = nullptr;
    QWidget* m_inventory = nullptr;
    ModelWatch m_watch;
};

} // namespace Solvarin
