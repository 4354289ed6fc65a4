#pragma once

#include "UI/Inspector/InspectorSectionRegistry.h"

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace Solvarin {

/// A collapsible inspector card: a header button (icon, title, subtitle, badge, chevron) over the section's
/// content. The content is made by `makeBody` each time the card expands and destroyed when it collapses,
/// so a collapsed section runs no reads. Main thread.
class ComponentSection final : public QWidget {
public:
    using MakeBody = std::function<QWidget*(QWidget* parent)>;
    ComponentSection(const InspectorSectionEntry& entry, MakeBody makeBody, QWidget* parent = nullptr);

    /// New labels and badge for the same section (the content stays).
    void setEntry(const InspectorSectionEntry& entry);
    const InspectorSectionEntry& entry() const { return m_entry; }
    bool isExpanded() const { return m_body != nullptr; }
    void setExpanded(bool expanded);
    QToolButton* header() const { return m_header; }
    /// The content while expanded, else null.
    QWidget* body() const { return m_body; }
    QString badgeText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    InspectorSectionEntry m_entry;
    MakeBody m_makeBody;
    QToolButton* m_header = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_badge = nullptr;
    QLabel* m_chevron = nullptr;
    QWidget* m_divider = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_column = nullptr;
};

} // namespace Solvarin
