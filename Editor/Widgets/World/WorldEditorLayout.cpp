/*
 * Places the toolbar, hierarchy, viewport, dock and inspector by hand instead of using a Qt
 * layout. Window resizes, handle drags and changes of the watched show and collapse flags all end
 * in relayout(), which works the sizes out afresh from the current state. A drag only stores an
 * override, which the resolve functions then weigh with the window size and the collapse flag. The
 * side columns are placed first, and the viewport and dock share the width left between them.
 */
#include "Widgets/World/WorldEditorLayout.h"

#include "UI/World/EditorLayoutMetrics.h"
#include "UI/State/EditorState.h"
#include "Widgets/World/DockPanel.h"
#include "Widgets/World/EditorToolbar.h"
#include "Widgets/Hierarchy/HierarchyPanel.h"
#include "Widgets/Inspector/InspectorPanel.h"
#include "Widgets/Kit/ModelWatch.h"
#include "Widgets/Kit/PanelResizeHandle.h"
#include "Widgets/World/SceneViewport.h"

#include <QLineEdit>
#include <QPainter>

#include <cmath>

namespace Solvarin {

namespace {

using namespace EditorLayoutRules;

QRect rounded(double x, double y, double w, double h)
{
    // Negative sizes become 0, as when a short window leaves the viewport less than no height;
    // positions may stay negative.
    return QRect(int(std::lround(x)), int(std::lround(y)), int(std::lround(std::max(w, 0.0))),
        int(std::lround(std::max(h, 0.0))));
}

} // namespace

WorldEditorLayout::WorldEditorLayout(EditorState& editor, QWidget* parent) : QWidget(parent), m_editor(editor)
{
    setObjectName("worldEditorLayout");
    m_toolbar = new EditorToolbar(editor, this);
    m_hierarchy = new HierarchyPanel(editor, this);
    m_viewport = new SceneViewport(editor, this);
    m_dock = new DockPanel(editor, this);
    m_inspector = new InspectorPanel(editor, nullptr, this);

    // The handles capture this and are its children, so they go with it. Each override stays empty
    // until the first drag of its handle.
    m_hierarchyHandle = new PanelResizeHandle(PanelResizeHandle::Axis::Vertical, [this](double start, double translation) {
        m_hierarchyWidthOverride = hierarchyDrag(start, translation, width());
        relayout();
    }, this);
    m_inspectorHandle = new PanelResizeHandle(PanelResizeHandle::Axis::Vertical, [this](double start, double translation) {
        m_inspectorWidthOverride = inspectorDrag(start, translation, width());
        relayout();
    }, this);
    m_dockHandle = new PanelResizeHandle(PanelResizeHandle::Axis::Horizontal, [this](double start, double translation) {
        // The dock's limits depend on the current window and columns, so the metrics are built
        // anew on each drag step.
        const EditorLayoutMetrics metrics(width(), height(), m_editor.showHierarchy(), m_editor.showInspector());
        m_dockHeightOverride = dockDrag(metrics, start, translation, height());
        relayout();
    }, this);

    m_watch = std::make_unique<ModelWatch>(this, [this] { relayout(); });
    m_watch->watch(editor.showHierarchy).watch(editor.showInspector).watch(editor.hierarchyCollapsed)
        .watch(editor.inspectorCollapsed).watch(editor.dockCollapsed);
    relayout();
}

// Defined here, where ModelWatch is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
WorldEditorLayout::~WorldEditorLayout() = default;

void WorldEditorLayout::relayout()
{
    const double W = width(), H = height();
    const EditorLayoutMetrics metrics(W, H, m_editor.showHierarchy(), m_editor.showInspector());
    const double hierarchyWidth = resolvedHierarchyWidth(metrics, W, m_editor.hierarchyCollapsed(), m_hierarchyWidthOverride);
    const double inspectorWidth = resolvedInspectorWidth(metrics, W, m_editor.inspectorCollapsed(), m_inspectorWidthOverride);
    const double dockHeight = resolvedDockHeight(metrics, H, m_editor.dockCollapsed(), m_dockHeightOverride);

    // The 6 is 3 pixels above and 3 below the toolbar. With a hint of 40, the toolbar covers y 3
    // to 43, the separator is drawn at 46 and the content starts at 47 plus the inset.
    m_toolbarHeight = m_toolbar->sizeHint().height() + 6;
    m_toolbar->setGeometry(rounded(metrics.chromeInset, 3, W - 2 * metrics.chromeInset, m_toolbarHeight - 6));
    const double top = m_toolbarHeight + 1 + metrics.contentInset;
    const double bottom = H - metrics.contentInset;
    double left = metrics.contentInset;
    double right = W - metrics.contentInset;
    const double spacing = metrics.contentSpacing;
    const double half = PanelResizeHandle::kThickness / 2.0;

    m_hierarchy->setVisible(metrics.showsHierarchy);
    // A collapsed column stays visible at its resolved width but cannot be dragged.
    m_hierarchyHandle->setVisible(metrics.showsHierarchy && !m_editor.hierarchyCollapsed());
    if (metrics.showsHierarchy) {
        m_hierarchy->setGeometry(rounded(left, top, hierarchyWidth, bottom - top));
        m_hierarchyHandle->setCurrentValue(hierarchyWidth);
        // Centres the handle on the gap: with left 8, width 240, spacing 6 and thickness 10, the
        // centre is 251 and x is 246.
        m_hierarchyHandle->setGeometry(rounded(left + hierarchyWidth - half + spacing / 2, top,
            PanelResizeHandle::kThickness, bottom - top));
        // Runs only for a shown column, so a hidden one leaves its space to the viewport and dock.
        left += hierarchyWidth + spacing;
    }
    m_inspector->setVisible(metrics.showsInspector);
    m_inspectorHandle->setVisible(metrics.showsInspector && !m_editor.inspectorCollapsed());
    if (metrics.showsInspector) {
        m_inspector->setGeometry(rounded(right - inspectorWidth, top, inspectorWidth, bottom - top));
        m_inspectorHandle->setCurrentValue(inspectorWidth);
        m_inspectorHandle->setGeometry(rounded(right - inspectorWidth - half - spacing / 2, top,
            PanelResizeHandle::kThickness, bottom - top));
        right -= inspectorWidth + spacing;
    }
    const double dockTop = bottom - dockHeight;
    m_viewport->setGeometry(rounded(left, top, right - left, dockTop - spacing - top));
    m_dock->setGeometry(rounded(left, dockTop, right - left, dockHeight));
    m_dockHandle->setVisible(!m_editor.dockCollapsed());
    m_dockHandle->setCurrentValue(dockHeight);
    m_dockHandle->setGeometry(rounded(left, dockTop - spacing / 2 - half, right - left,
        PanelResizeHandle::kThickness));
    // The handles are raised last because they can reach over the panels beside the gap and would
    // otherwise lose the mouse there.
    m_dock->raise();
    for (QWidget* handle : {static_cast<QWidget*>(m_hierarchyHandle), static_cast<QWidget*>(m_inspectorHandle),
             static_cast<QWidget*>(m_dockHandle)})
        handle->raise();
    // The separator is painted by this widget at m_toolbarHeight, which may just have changed.
    update();
}

void WorldEditorLayout::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void WorldEditorLayout::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, m_toolbarHeight, width(), 1), QColor::fromRgbF(1, 1, 1, 0.14f));
}

} // namespace Solvarin
