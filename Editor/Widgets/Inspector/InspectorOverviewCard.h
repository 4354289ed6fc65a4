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

namespace Solvarin {

class EditorBridge;
class EditorClipboard;
class FlowLayout;

/// The inspector's heading card: icon tile, the editable name (or the selection size), Add Component,
/// badges with Copy UUID, and the component pills. Rebuilt from each context it is given; only the name
/// draft is its own. Main thread.
class InspectorOverviewCard final : public QWidget {
public:
    InspectorOverviewCard(EditorBridge& bridge, EditorClipboard& clipboard, QWidget* parent = nullptr);
    ~InspectorOverviewCard() override;

    /// Shows the context for a selection of `selectionCount` entities; another entity or a changed name resets
    /// the draft.
    void setContext(const InspectorPanelContext& context, size_t selectionCount);

    /// Called with the trimmed new name on Return.
    std::function<void(const std::string&)> onRename;
    /// Called after a component was added.
    std::function<void()> onRefresh;

    QLineEdit* nameField() const { return m_name; }
    QToolButton* addComponentButton() const { return m_add; }
    QMenu* addComponentMenu() const { return m_menu; }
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
    /// One row per component the entity may be given, installed ones ticked and disabled.
    void rebuildMenu();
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
    QToolButton* m_copy = nullptr;
    QHBoxLayout* m_top = nullptr;
    QHBoxLayout* m_addRow = nullptr;
    FlowLayout* m_badges = nullptr;
    QWidget* m_pillStrip = nullptr;
    FlowLayout* m_pills = nullptr;
};

} // namespace Solvarin
