#pragma once

#include "Widgets/Kit/EditorPanelFrame.h"

#include <QPointer>

#include <map>
#include <memory>
#include <set>
#include <string>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace Solvarin {

class ComponentSection;
class EditorClipboard;
class EditorState;
class InspectorOverviewCard;
class InspectorPanelModel;
class ModelWatch;

/// The world document's right column: follows the primary selection, heads it with the overview card and
/// lists the registry's sections in a scroll area, kept by identity (entity, section, selected set) so
/// their expanded state and readers survive redraws. "No Selection" without a primary selection. Main
/// thread; the editor state must outlive it.
class InspectorPanel final : public EditorPanelFrame {
public:
    /// `clipboard` null: the application clipboard.
    explicit InspectorPanel(EditorState& editor, EditorClipboard* clipboard = nullptr, QWidget* parent = nullptr);
    ~InspectorPanel() override;

    InspectorPanelModel& model() { return *m_model; }
    InspectorOverviewCard* card() const { return m_card; }
    /// The section shown for a registry id, or null.
    ComponentSection* section(const std::string& id) const;
    /// The registry ids shown, in order.
    std::vector<std::string> sectionIds() const;
    QWidget* emptyState() const { return m_empty; }
    QWidget* progress() const { return m_progress; }
    QToolButton* collapseButton() const { return m_collapseButton; }
    /// Lays the content out for the model's state now (also done one turn after every change).
    void redraw();
    /// Sections of these ids start expanded whatever the registry says (the editor's `--expand`); the first
    /// such section the panel builds is then scrolled to the top of the column (to its first focus card, if any).
    void setStartExpanded(std::set<std::string> ids);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    /// Scrolls the target section to the top of the view, again after each change of the content's height
    /// (bodies above it fill in late), until the view is scrolled otherwise.
    void scrollToTarget();

    EditorState& m_editor;
    std::unique_ptr<EditorClipboard> m_ownClipboard;
    std::unique_ptr<InspectorPanelModel> m_model;
    QToolButton* m_collapseButton = nullptr;
    QWidget* m_body = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_content = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_progress = nullptr;
    InspectorOverviewCard* m_card = nullptr;
    /// Section views by identity, and the identities in display order.
    std::map<std::string, ComponentSection*> m_sections;
    std::vector<std::string> m_order;
    std::set<std::string> m_startExpanded;
    bool m_scrollPending = false;
    QPointer<ComponentSection> m_scrollTarget;
    std::unique_ptr<ModelWatch> m_watch;
};

} // namespace Solvarin
