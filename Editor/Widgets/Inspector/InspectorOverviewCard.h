#pragma once

#include "UI/Inspector/InspectorEntitySnapshot.h"
#include "UI/Inspector/InspectorQuickAddAction.h"

#include <nlohmann/json.hpp>

#include <QWidget>

#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QWidgetAction;

namespace Solvarin {

class EditorBridge;
class EditorClipboard;
class FlowLayout;
class InspectorReadback;

/// The inspector's heading card: icon tile, the editable name (or the selection size), Add Component,
/// badges with Copy UUID, and the component pills. Rebuilt from each context it is given; only the name
/// draft is its own. Main thread.
class InspectorOverviewCard final : public QWidget {
public:
    InspectorOverviewCard(EditorBridge& bridge, EditorClipboard& clipboard, QWidget* parent = nullptr);
    ~InspectorOverviewCard() override;

    /// Shows the context for a selection of `selectionCount` entities; a changed entity name resets the draft.
    void setContext(const InspectorPanelContext& context, size_t selectionCount);

    /// Called with the trimmed new name on Return.
    std::function<void(const std::string&)> onRename;
    /// Called after a component was added.
    std::function<void()> onRefresh;

    QLineEdit* nameField() const { return m_name; }
    QToolButton* addComponentButton() const { return m_add; }
    QMenu* addComponentMenu() const { return m_menu; }
    /// The menu's search field: typing filters the rows, Return adds the first addable one, Escape clears.
    QLineEdit* addComponentSearch() const { return m_search; }
    QToolButton* copyButton() const { return m_copy; }
    /// The name block's text while several entities are selected.
    QString selectionText() const;
    /// "TITLE=value" per badge, in order.
    QStringList badgeTexts() const;
    /// The pills' chip ids, in order.
    QStringList pillIds() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildMenu();
    /// Replaces the rows under the search field by the items the search text matches, under their headings.
    void showMenuItems();
    void chooseItem(const InspectorQuickAdd::Item& item);
    /// Asks for the shown entity's module catalog and attached types; the menu is rebuilt on the answer.
    void readProjectComponents();
    bool eventFilter(QObject* watched, QEvent* event) override;
    /// Puts Add Component beside the name while both fit, else on its own row under it.
    void placeAddButton();
    void commitRename();

    EditorBridge& m_bridge;
    EditorClipboard& m_clipboard;
    InspectorPanelContext m_context;
    size_t m_selectionCount = 0;
    std::string m_shownName;
    bool m_hasName = false;
    QLabel* m_tile = nullptr;
    QLineEdit* m_name = nullptr;
    QLabel* m_caption = nullptr;
    QLabel* m_selection = nullptr;
    QLabel* m_note = nullptr;
    QToolButton* m_add = nullptr;
    QMenu* m_menu = nullptr;
    QWidgetAction* m_searchAction = nullptr;
    QLineEdit* m_search = nullptr;
    std::vector<InspectorQuickAdd::Item> m_items;
    /// The "projectComponents" answer's "info" for the shown entity; the module rows come from it.
    nlohmann::json m_projectInfo = nlohmann::json::object();
    std::unique_ptr<InspectorReadback> m_projectReadback;
    QToolButton* m_copy = nullptr;
    QHBoxLayout* m_top = nullptr;
    QHBoxLayout* m_addRow = nullptr;
    FlowLayout* m_badges = nullptr;
    QWidget* m_pillStrip = nullptr;
    FlowLayout* m_pills = nullptr;
};

} // namespace Solvarin
