#pragma once

#include "UI/State/EditorRecords.h"

#include <QWidget>

#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace Solvarin {

class EditorState;
class ModelWatch;

/// The bottom dock: Explorer and Console tabs, the tool area of the selected tab, the collapse button
/// and the shown panel, all from the model. A newly shown panel is made afresh. Main thread.
class DockPanel final : public QWidget {
public:
    explicit DockPanel(EditorState& editor, QWidget* parent = nullptr);
    ~DockPanel() override;

    /// The panel in the content area; null when none is shown.
    QWidget* content() const { return m_content; }
    std::optional<DockTab> contentTab() const { return m_contentTab; }

private:
    void refresh();

    EditorState& m_editor;
    QWidget* m_header = nullptr;
    QHBoxLayout* m_tabs = nullptr;
    QToolButton* m_assetsTab = nullptr;
    QToolButton* m_consoleTab = nullptr;
    QToolButton* m_toolChip = nullptr;
    QLabel* m_logCount = nullptr;
    QToolButton* m_collapse = nullptr;
    QWidget* m_content = nullptr;
    std::optional<DockTab> m_contentTab;
    std::unique_ptr<ModelWatch> m_watch;
};

} // namespace Solvarin
