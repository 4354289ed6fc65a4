/*
 * Keeps the inspector column in step with the editor's selection. Changes in the watched editor
 * values or in the panel model lead to redraw(), which asks the model for a context, passes it to
 * the overview card and matches the section widgets against the wanted entries, reusing those
 * whose identity is unchanged. Edits run the other way, from the card's callbacks into the model.
 * Beside this, a scroll target set in redraw() is held at the top through deferred
 * scrollToTarget() calls until user input clears it.
 */
#include "Widgets/Inspector/InspectorPanel.h"

#include "UI/State/EditorState.h"
#include "UI/Inspector/InspectorPanelModel.h"
#include "UI/Inspector/InspectorSectionRegistry.h"
#include "Widgets/Inspector/ComponentSection.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Inspector/InspectorOverviewCard.h"
#include "Widgets/Inspector/InspectorSectionBodies.h"
#include "Widgets/Kit/ModelWatch.h"
#include "Widgets/Kit/PanelParts.h"
#include "Widgets/State/QtEditorSeams.h"
#include "Widgets/Shell/WorkbenchEmptyState.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace Solvarin {

using namespace PanelParts;

namespace {

/// "No Selection" on a dashed card.
class InspectorEmptyState final : public QWidget {
public:
    explicit InspectorEmptyState(QWidget* parent) : QWidget(parent)
    {
        setObjectName("inspectorEmptyState");
        setMinimumHeight(160);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(8);
        // This stretch and the one at the end share the spare height, which keeps the tile and
        // texts in the vertical middle.
        column->addStretch(1);
        auto* tile = new QLabel(EditorSymbols::glyph("cursorarrow.rays"), this);
        tile->setFixedSize(54, 54);
        tile->setAlignment(Qt::AlignCenter);
        QColor fill = EditorTheme::hoverFill();
        fill.setAlphaF(0.55f);
        tile->setStyleSheet(QString("QLabel { color: %1; background: %2; border-radius: 12px; font-size: 20pt; }")
                                .arg(EditorTheme::accent().name(), fill.name(QColor::HexArgb)));
        column->addWidget(tile, 0, Qt::AlignHCenter);
        QFont semibold = EditorTheme::fontBody();
        semibold.setWeight(QFont::DemiBold);
        auto* title = label("No Selection", semibold, EditorTheme::primaryText(), this);
        title->setObjectName("title");
        column->addWidget(title, 0, Qt::AlignHCenter);
        auto* text = label("Pick an entity from the Hierarchy to inspect components, materials and gameplay data.",
            EditorTheme::fontBody(), EditorTheme::secondaryText(), this);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        column->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = QColor::fromRgbF(0.125f, 0.138f, 0.165f, 0.72f);
        QColor outline = QColor::fromRgbF(1, 1, 1, 0.14f * 0.7f);
        QPen pen(outline, 1);
        // Dash lengths count in pen widths, so with a pen of 1 this is six pixels drawn and six
        // left out.
        pen.setDashPattern({6, 6});
        painter.setPen(pen);
        painter.setBrush(fill);
        // The stroke is centred on the path, half of it outside. Moving the path in by 0.5 keeps
        // the line within the widget: at a width of 200 it runs from 0.5 to 199.5 and covers 0 to
        // 200.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

} // namespace

InspectorPanel::InspectorPanel(EditorState& editor, EditorClipboard* clipboard, QWidget* parent)
    : EditorPanelFrame(kPanelCornerRadius, parent)
    , m_editor(editor)
    , m_model(std::make_unique<InspectorPanelModel>(editor))
{
    setObjectName("inspectorPanel");
    // The card keeps only a reference to the clipboard, so one made here is owned by the panel.
    if (!clipboard) {
        m_ownClipboard = std::make_unique<QtEditorClipboard>();
        clipboard = m_ownClipboard.get();
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new HeaderBar(this);
    bar->setFixedHeight(kHeaderHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 0, 6, 0);
    QFont semibold = EditorTheme::fontBody();
    semibold.setWeight(QFont::DemiBold);
    row->addWidget(label(EditorSymbols::glyph("cube.transparent") + "  Inspector", semibold, EditorTheme::primaryText(), bar));
    row->addStretch(1);
    m_collapseButton = headerButton(bar, "collapseInspector", "Collapse Inspector");
    // Only the editor's state is flipped here. The panel changes its look in redraw(), which the
    // watch on inspectorCollapsed brings about, so a change made elsewhere has the same effect.
    connect(m_collapseButton, &QToolButton::clicked, this,
        [this] { m_editor.inspectorCollapsed.set(!m_editor.inspectorCollapsed()); });
    row->addWidget(m_collapseButton);
    column->addWidget(bar);

    m_body = new QWidget(this);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(new Divider(m_body));
    m_scroll = new QScrollArea(m_body);
    m_scroll->setObjectName("inspectorScroll");
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    m_content = new QVBoxLayout(content);
    m_content->setContentsMargins(8, 8, 8, 8);
    m_content->setSpacing(6);
    m_empty = new InspectorEmptyState(content);
    m_progress = new QProgressBar(content);
    m_progress->setObjectName("inspectorProgress");
    // A range of 0 to 0 turns the bar into a busy indicator without a percentage.
    static_cast<QProgressBar*>(m_progress)->setRange(0, 0);
    static_cast<QProgressBar*>(m_progress)->setTextVisible(false);
    m_progress->setFixedHeight(4);
    m_card = new InspectorOverviewCard(editor.bridge(), *clipboard, content);
    m_card->onRename = [this](const std::string& name) { m_model->rename(name); };
    m_card->onRefresh = [this] { m_model->refreshAfterAdd(); };
    m_content->addWidget(m_empty);
    m_content->addWidget(m_progress);
    m_content->addWidget(m_card);
    // Stays last and takes the height left over. redraw() inserts the sections between the card
    // and this stretch.
    m_content->addStretch(1);
    // The content has no parent until here; setWidget() takes ownership, and the filters below can
    // then rely on widget().
    m_scroll->setWidget(content);
    // The content keeps the column's width: wide section contents are cut instead of scrolling sideways.
    m_scroll->viewport()->installEventFilter(this);
    content->installEventFilter(this);
    // The start section stays at the top while sections fill in, until the user scrolls, drags or clicks:
    // a field taking focus also moves the view, and that is no reason to let go.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] { m_scrollTarget = nullptr; });
    // Something other than the user may have moved the view, so the target is put back one event
    // loop turn later. The setValue() in that call can emit this signal once more, but the repeat
    // sets the same value, which emits nothing, and so it ends.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_scrollTarget)
            QTimer::singleShot(0, this, [this] { scrollToTarget(); });
    });
    m_scroll->installEventFilter(this);
    body->addWidget(m_scroll, 1);
    column->addWidget(m_body, 1);

    m_watch = std::make_unique<ModelWatch>(this, [this] { redraw(); });
    m_watch->watch(editor.primarySelectionUUID).watch(editor.selectedEntityUUIDs).watch(editor.entityList)
        .watch(editor.inspectorCollapsed);
    // The model does not call redraw() directly; its changes go through the same watch as the
    // editor's.
    m_model->onChanged = [this] { m_watch->schedule(); };
    // Draws the present state now, without waiting for a first change.
    redraw();
}

InspectorPanel::~InspectorPanel()
{
    // Cut off first, so that nothing the model reports during teardown reaches the watch.
    m_model->onChanged = nullptr;
    // The sections' readers go before the model they were made beside.
    for (auto& [identity, section] : m_sections)
        delete section;
    // Left to the parent widget, the sections would be deleted in the base class destructor, after
    // the members, m_model among them, are already gone.
    m_sections.clear();
}

// Only listens: the result is the base class's, so the scroll area still gets its wheel, key and
// mouse events. A drag on the scroll bar does not pass through here and is caught by the
// sliderPressed connection.
bool InspectorPanel::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_scroll->viewport()
            && (event->type() == QEvent::Wheel || event->type() == QEvent::MouseButtonPress))
        || (watched == m_scroll && event->type() == QEvent::KeyPress))
        m_scrollTarget = nullptr;
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize && m_scroll->widget())
        m_scroll->widget()->setFixedWidth(m_scroll->viewport()->width());
    // Section bodies fill in as their reads answer; the scroll range follows one turn later.
    if (watched == m_scroll->widget() && event->type() == QEvent::Resize && m_scrollTarget)
        QTimer::singleShot(0, this, [this] { scrollToTarget(); });
    return EditorPanelFrame::eventFilter(watched, event);
}

// The ids take effect when redraw() creates a section; sections that already exist keep their
// state. A set that is not empty also arms one scroll, and an empty one disarms it.
void InspectorPanel::setStartExpanded(std::set<std::string> ids)
{
    m_startExpanded = std::move(ids);
    m_scrollPending = !m_startExpanded.empty();
}

void InspectorPanel::scrollToTarget()
{
    if (!m_scrollTarget)
        return;
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // A section whose body marks the entity's own cards starts at the first of them, past the add-only rows.
    int top = m_scrollTarget->y();
    std::optional<int> focus;
    // Takes the smallest y instead of the first match, since findChildren() follows the object
    // tree and not the position on screen. isVisibleTo() ignores whether the panel itself is
    // showing, so hidden cards inside the section are the ones left out.
    for (const QWidget* child : m_scrollTarget->findChildren<QWidget*>())
        if (child->property(kInspectorFocusProperty).toBool() && child->isVisibleTo(m_scrollTarget)) {
            const int y = child->mapTo(m_scrollTarget, QPoint(0, 0)).y();
            focus = focus ? std::min(*focus, y) : y;
        }
    if (focus)
        top += *focus;
    // Keeps the content's top margin above the target: a section at 300 with its first marked card
    // at 40 gives 300 + 40 - 8 = 332. The bar clamps this to its range, so a target near the end
    // may get there only after later content has made the range longer.
    bar->setValue(top - m_content->contentsMargins().top());
}

void InspectorPanel::showEvent(QShowEvent* event)
{
    EditorPanelFrame::showEvent(event);
    // Paired with stop() in hideEvent(), so the model is started only while the panel is shown.
    m_model->start();
}

void InspectorPanel::hideEvent(QHideEvent* event)
{
    EditorPanelFrame::hideEvent(event);
    m_model->stop();
}

// Brings the widgets in line with the model and the editor. It can run at any number of changes,
// because it compares with what is there instead of starting afresh.
void InspectorPanel::redraw()
{
    const bool collapsed = m_editor.inspectorCollapsed();
    setSymbol(m_collapseButton, collapsed ? "chevron.down" : "chevron.up", EditorTheme::secondaryText());
    m_body->setVisible(!collapsed);

    const std::optional<InspectorPanelContext> context = m_model->makeInspectorContext();
    const InspectorPanelModel::Content content = m_model->content();
    m_empty->setVisible(content == InspectorPanelModel::Content::Empty);
    m_progress->setVisible(content == InspectorPanelModel::Content::Loading);
    m_card->setVisible(context.has_value());

    std::vector<std::pair<std::string, InspectorSectionEntry>> wanted;
    // While collapsed, nothing is wanted, so the loop at the end deletes all sections; opening the
    // panel again creates new ones.
    if (context && !collapsed) {
        m_card->setContext(*context, m_editor.selectedEntityUUIDs().size());
        // The identity is worked out before emplace_back() moves the entry, so entry.id is still
        // intact when it is read.
        for (InspectorSectionEntry& entry : InspectorSectionRegistry::makeSections(*context))
            wanted.emplace_back(m_model->sectionIdentity(context->entity.uuid, entry.id), std::move(entry));
    }
    std::map<std::string, ComponentSection*> kept;
    std::vector<std::string> order;
    const int first = m_content->indexOf(m_card) + 1;
    for (const auto& [identity, entry] : wanted) {
        ComponentSection* section = nullptr;
        // A reused section leaves m_sections, so what remains there afterwards is no longer
        // wanted. With A and B present and B and C wanted, B is kept, C is created and A is
        // deleted.
        if (const auto it = m_sections.find(identity); it != m_sections.end()) {
            section = it->second;
            m_sections.erase(it);
            section->setEntry(entry);
        } else {
            InspectorSectionBodyFactory factory = inspectorSectionBody(entry.id);
            // The body builder below captures copies, as these locals and the wanted list end with
            // this call while the section lives on.
            const std::string uuid = context->entity.uuid;
            const std::set<std::string> selected = m_editor.selectedEntityUUIDs();
            const std::string icon = entry.icon, title = entry.title;
            InspectorSectionEntry start = entry;
            start.startsExpanded = entry.startsExpanded || m_startExpanded.count(entry.id);
            section = new ComponentSection(start, [this, factory, uuid, selected, icon, title](QWidget* parent) -> QWidget* {
                if (factory)
                    return factory({m_editor, uuid, selected, parent});
                auto* placeholder = new WorkbenchEmptyState(QString::fromStdString(icon), QString::fromStdString(title), QString(),
                    parent, WorkbenchEmptyState::Style::Compact);
                placeholder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
                return placeholder;
            });
        }
        // The first expanded section in panel order whose id was asked for becomes the target. If
        // none fits, the request stays pending for a later redraw. The scroll waits a turn so the
        // layout can place the section first.
        if (m_scrollPending && section->isExpanded() && m_startExpanded.count(entry.id)) {
            m_scrollPending = false;
            m_scrollTarget = section;
            QTimer::singleShot(0, this, [this] { scrollToTarget(); });
        }
        // With the empty state, progress bar and card at 0 to 2, sections start at index 3.
        // Inserting a widget already in the layout moves it, so reused sections also follow the
        // new order.
        m_content->insertWidget(first + int(order.size()), section);
        section->show();
        kept.emplace(identity, section);
        order.push_back(identity);
    }
    for (auto& [identity, section] : m_sections)
        delete section;
    m_sections = std::move(kept);
    // The map is sorted by identity, so the order on screen has to be kept separately.
    m_order = std::move(order);
}

// Looks up by the entry's id, not by the identity used as the map key; null when no such section
// is present.
ComponentSection* InspectorPanel::section(const std::string& id) const
{
    for (const auto& [identity, section] : m_sections)
        if (section->entry().id == id)
            return section;
    return nullptr;
}

std::vector<std::string> InspectorPanel::sectionIds() const
{
    std::vector<std::string> ids;
    // at() finds each identity because redraw() fills m_order and m_sections from the same loop.
    for (const std::string& identity : m_order)
        ids.push_back(m_sections.at(identity)->entry().id);
    return ids;
}

} // namespace Solvarin
