/*
 * Builds the panels around the workbench preview: the task source with its body list, the preview
 * column with playback, and the inspectors for the task and for a recording. A panel's refresh()
 * computes a fresh view value from the model and copies it into the widgets; user actions go the
 * other way, to the model or the shared view state. The constructors end with refresh() but
 * subscribe to no model changes, so a caller has to run refresh() after those. Signal blockers, a
 * flag, or signals that fire just for user input keep refresh() from being mistaken for an edit.
 */
#include "Widgets/Spatial/Workbench/SpatialWorkbenchPanels.h"
#include "Widgets/Spatial/Evaluations/SpatialVisionSheets.h"

#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "Spatial/Workbench/SpatialWorkbenchViewState.h"
#include "UI/State/EditorState.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Inspector/NativePropertyField.h"
#include "Widgets/Spatial/Workbench/SpatialWorkbenchPreview.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace Solvarin {

using WidgetHelpers::qt;
using WidgetHelpers::rgb;

namespace {

// Blue shared by the selected row's tint and the goal marker.
QColor panelsAccent()
{
    return rgb(0.27, 0.62, 0.98);
}

QColor panelsOrange()
{
    return EditorTheme::namedColor(EditorTheme::NamedColor::Orange);
}

// The size is in points. A mono font starts from the platform's fixed-width font, so the digits of
// the tick, position and velocity readouts do not shift sideways as values change.
QFont panelsFont(double size, QFont::Weight weight = QFont::Normal, bool mono = false)
{
    QFont font = mono ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    font.setPointSizeF(size);
    font.setWeight(weight);
    return font;
}

QLabel* panelsLabel(const QString& text, double size, QWidget* parent, QFont::Weight weight = QFont::Normal,
    bool secondary = false, bool mono = false)
{
    auto* label = new QLabel(text, parent);
    label->setFont(panelsFont(size, weight, mono));
    if (secondary)
        WidgetHelpers::setWindowAndButtonTextColor(label, EditorTheme::secondaryText());
    return label;
}

// Letter spacing is set on the finished label's font, as panelsFont has no parameter for it.
// AbsoluteSpacing adds one pixel between letters whatever the font size.
QLabel* panelsHeading(const QString& text, QWidget* parent, bool tracked)
{
    QLabel* label = panelsLabel(text, 9, parent, QFont::DemiBold, true);
    if (tracked) {
        QFont font = label->font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        label->setFont(font);
    }
    return label;
}

// The visible line is the one-pixel style sheet background; the frame's own border is switched off
// so that it does not draw over it.
QFrame* panelsDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet("background: rgba(255,255,255,0.08); border: none;");
    return line;
}

void panelsSetColor(QLabel* label, const QColor& color)
{
    WidgetHelpers::setWindowAndButtonTextColor(label, color);
}

/// A body of the bodies list: kind glyph, name, role marker; the selected row is tinted.
class SpatialBodyRowButton final : public QAbstractButton {
public:
    // Keeps its own copy of the row and has no setter, so a changed row means a new button; the
    // panel's refresh() replaces the buttons accordingly. The object name carries the entity id,
    // for example body:7.
    SpatialBodyRowButton(SpatialBodyRow row, QWidget* parent) : QAbstractButton(parent), m_row(std::move(row))
    {
        setObjectName(QString("body:%1").arg(m_row.id));
        setFixedHeight(24);
        setCursor(Qt::PointingHandCursor);
        if (m_row.marker == SpatialBodyRow::Marker::Forbidden)
            setToolTip("Forbidden contact");
        setAccessibleName(qt(m_row.name));
    }
    const SpatialBodyRow& row() const { return m_row; }

protected:
    // QAbstractButton leaves painting to its subclasses, so the whole row is drawn here. At a
    // width of 200, inner runs from x 6 to 193: the kind glyph takes 6 to 21, the name 28 to 171
    // and the marker 177 to 192. The name gives up the marker's room even when there is no marker,
    // so names elide at the same place in rows of equal width.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_row.selected) {
            QColor fill = panelsAccent();
            fill.setAlphaF(0.12f);
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), 4, 4);
            painter.fillPath(path, fill);
        }
        painter.setFont(panelsFont(11));
        painter.setPen(EditorTheme::secondaryText());
        const QRect inner = rect().adjusted(6, 0, -6, 0);
        painter.drawText(QRect(inner.left(), 0, 16, height()), Qt::AlignCenter, EditorSymbols::glyph(m_row.icon));
        painter.setPen(EditorTheme::primaryText());
        const QRect nameRect(inner.left() + 22, 0, inner.width() - 44, height());
        painter.drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
            painter.fontMetrics().elidedText(qt(m_row.name), Qt::ElideRight, nameRect.width()));
        if (m_row.marker != SpatialBodyRow::Marker::None) {
            // A marker that is neither None nor Goal is drawn as the orange hand.
            const bool goal = m_row.marker == SpatialBodyRow::Marker::Goal;
            painter.setPen(goal ? panelsAccent() : panelsOrange());
            painter.drawText(QRect(inner.right() - 16, 0, 16, height()), Qt::AlignCenter,
                EditorSymbols::glyph(goal ? "person.crop.circle" : "hand.raised"));
        }
    }

private:
    SpatialBodyRow m_row;
};

} // namespace

// --- task source panel ---------------------------------------------------------------------------------

SpatialTaskSourcePanel::SpatialTaskSourcePanel(SpatialWorkbenchModel& model, EditorState& editor, QWidget* parent)
    : QWidget(parent), m_model(model), m_editor(editor)
{
    setObjectName("taskSourcePanel");
    setMinimumWidth(170);
    setMaximumWidth(270);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    column->addWidget(panelsHeading("TASK SOURCE", this, true));

    auto* source = new QWidget(this);
    auto* sourceColumn = new QVBoxLayout(source);
    sourceColumn->setContentsMargins(0, 0, 0, 0);
    sourceColumn->setSpacing(3);
    m_sourceTitle = panelsLabel("", 12, source, QFont::Medium);
    m_sourceTitle->setObjectName("sourceTitle");
    m_sourceTitle->setWordWrap(true);
    m_sourceCaption = panelsLabel("Captured World physics", 10, source, QFont::Normal, true);
    sourceColumn->addWidget(m_sourceTitle);
    sourceColumn->addWidget(m_sourceCaption);
    column->addWidget(source);

    m_activeWorld = panelsLabel("", 10, this);
    m_activeWorld->setObjectName("activeWorld");
    column->addWidget(m_activeWorld);
    m_create = new QPushButton("Create Task from World…", this);
    m_create->setObjectName("createTaskFromWorld");
    m_create->setFont(panelsFont(10));
    // The action is looked up at the click, so it may be set or replaced after construction; while
    // it is empty the button does nothing.
    connect(m_create, &QPushButton::clicked, this, [this] {
        if (m_createAction)
            m_createAction();
    });
    column->addWidget(m_create, 0, Qt::AlignLeft);
    column->addWidget(panelsDivider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Leaves the scroll area and its list transparent so that the fill from paintEvent shows
    // behind the rows.
    scroll->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
    auto* list = new QWidget(scroll);
    list->setObjectName("bodiesList");
    m_bodies = new QVBoxLayout(list);
    m_bodies->setContentsMargins(0, 0, 0, 0);
    m_bodies->setSpacing(3);
    // This stretch stays the last item of the layout. It pushes the rows to the top, and refresh()
    // counts on it when it clears and inserts rows.
    m_bodies->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    column->addWidget(panelsLabel("CPU PHYSICS · 60 Hz", 9, this, QFont::Normal, true, true));
    QLabel* hint = panelsLabel("Preview shows the task’s colliders and target. The benchmark’s sensor renders its camera "
                               "from the saved World scene.",
        10, this, QFont::Normal, true);
    hint->setWordWrap(true);
    column->addWidget(hint);
    auto* openWorld = new QPushButton("Open World", this);
    openWorld->setObjectName("openWorld");
    openWorld->setFont(panelsFont(10));
    connect(openWorld, &QPushButton::clicked, this, [this] { m_editor.openDocument(EditorDocument::World); });
    column->addWidget(openWorld, 0, Qt::AlignLeft);
    refresh();
}

void SpatialTaskSourcePanel::refresh()
{
    const SpatialTaskSource panel = SpatialTaskSource::of(m_model, SpatialEditorFacts::of(m_editor));
    m_sourceTitle->setText(EditorSymbols::glyph("cube.transparent") + "  " + qt(panel.title));
    // The caption's text is fixed in the constructor; panel.caption decides just whether it shows.
    m_sourceCaption->setVisible(panel.caption.has_value());
    m_activeWorld->setVisible(panel.activeWorld.has_value());
    if (panel.activeWorld)
        m_activeWorld->setText("Active World  " + qt(*panel.activeWorld));
    m_create->setVisible(panel.showsCreateTask);
    m_create->setEnabled(panel.createEnabled);
    // Rebuilding deletes the buttons, so it is done just when the rows differ from those shown
    // last, and a refresh for another reason leaves hover and press states alone. Updates that do
    // not depend on the rows have to stay above this return.
    if (panel.bodies == m_shownRows)
        return;
    m_shownRows = panel.bodies;
    // Stops at one item, the trailing stretch. takeAt hands over the layout item but does not
    // delete its widget, so both are deleted here, the widget first because it is reached through
    // the item.
    while (m_bodies->count() > 1) {
        QLayoutItem* item = m_bodies->takeAt(0);
        delete item->widget();
        delete item;
    }
    int index = 0;
    for (const SpatialBodyRow& row : panel.bodies) {
        auto* button = new SpatialBodyRowButton(row, m_bodies->parentWidget());
        // Copied because row refers into panel, which is gone by the time a click arrives.
        const int64_t id = row.id;
        connect(button, &QAbstractButton::clicked, this, [this, id] { m_model.selectedEntity.set(id); });
        // index starts at 0 and grows with each insert, so the rows keep the order of panel.bodies
        // and the stretch stays behind them.
        m_bodies->insertWidget(index++, button);
    }
}

// Runs before the child widgets paint, so the fill lies behind them. The temporary painter ends
// with the statement.
void SpatialTaskSourcePanel::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), rgb(0.085, 0.094, 0.112));
}

// --- preview column ------------------------------------------------------------------------------------

SpatialPreviewColumn::SpatialPreviewColumn(SpatialWorkbenchModel& model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setObjectName("previewColumn");
    setMinimumWidth(330);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_preview = new SpatialWorkbenchPreview(model, this);
    // The badge and the busy label are children of the preview but sit in no layout, so this
    // column has to hear of the preview's resizes to place them again.
    m_preview->installEventFilter(this);
    column->addWidget(m_preview, 1);

    m_badge = new QWidget(m_preview);
    m_badge->setObjectName("previewBadge");
    // A plain QWidget needs this attribute to draw a style sheet background. The id selector in
    // the sheet keeps the fill off the two labels inside.
    m_badge->setAttribute(Qt::WA_StyledBackground);
    m_badge->setStyleSheet("#previewBadge { background: rgba(0,0,0,0.55); border-radius: 5px; }");
    auto* badgeColumn = new QVBoxLayout(m_badge);
    badgeColumn->setContentsMargins(11, 11, 11, 11);
    badgeColumn->setSpacing(6);
    m_badgeLabel = panelsLabel("", 9, m_badge, QFont::Medium, true, true);
    m_badgeText = panelsLabel("", 11, m_badge, QFont::Normal, false, true);
    m_badgeText->setObjectName("badgeText");
    panelsSetColor(m_badgeText, rgb(1, 1, 1, 0.9));
    badgeColumn->addWidget(m_badgeLabel);
    badgeColumn->addWidget(m_badgeText);

    m_overlay = panelsLabel("", 11, m_preview);
    m_overlay->setObjectName("busyOverlay");
    panelsSetColor(m_overlay, rgb(1, 1, 1, 0.9));
    m_overlay->setAttribute(Qt::WA_StyledBackground);
    m_overlay->setStyleSheet("background: rgba(40,44,52,0.92); border-radius: 8px; padding: 14px;");

    auto* bar = new QWidget(this);
    bar->setObjectName("playbackBar");
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet("#playbackBar { background: rgb(29,32,38); }");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    m_play = new QPushButton(bar);
    m_play->setObjectName("playButton");
    connect(m_play, &QPushButton::clicked, this, [this] { m_model.togglePlayback(); });
    m_slider = new QSlider(Qt::Horizontal, bar);
    m_slider->setObjectName("replayPosition");
    m_slider->setAccessibleName("Replay position");
    m_slider->setSingleStep(1);
    // refresh() moves the slider under a QSignalBlocker, so the values that arrive here are moves
    // by the user.
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        if (!m_slider->signalsBlocked())
            SpatialPlaybackBar::moveSlider(m_model, value);
    });
    m_tick = panelsLabel("", 10, bar, QFont::Normal, false, true);
    m_tick->setObjectName("tickReadout");
    panelsSetColor(m_tick, rgb(1, 1, 1, 0.8));
    m_tick->setFixedWidth(85);
    m_speed = new QComboBox(bar);
    m_speed->setObjectName("replaySpeed");
    m_speed->setAccessibleName("Replay speed");
    // The rate is stored as item data next to its title. The handler reads it back from there and
    // refresh() finds the entry by it, so neither depends on the wording of the title.
    for (double rate : SpatialPlaybackBar::speeds())
        m_speed->addItem(qt(SpatialPlaybackBar::speedTitle(rate)), rate);
    // activated is emitted for a choice by the user and not for setCurrentIndex, so refresh()
    // needs no blocker on this box.
    connect(m_speed, &QComboBox::activated, this,
        [this](int index) { m_model.playbackRate.set(m_speed->itemData(index).toDouble()); });
    row->addWidget(m_play);
    row->addWidget(m_slider, 1);
    row->addWidget(m_tick);
    row->addWidget(m_speed);
    column->addWidget(bar);

    auto* statusScroll = new QScrollArea(this);
    statusScroll->setFrameShape(QFrame::NoFrame);
    statusScroll->setWidgetResizable(true);
    statusScroll->setMinimumHeight(40);
    // Long status text scrolls within this height instead of taking room from the preview.
    statusScroll->setMaximumHeight(80);
    m_status = panelsLabel("", 11, statusScroll, QFont::Normal, true);
    m_status->setObjectName("statusLine");
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->setContentsMargins(12, 8, 12, 8);
    statusScroll->setWidget(m_status);
    column->addWidget(statusScroll);
    refresh();
}

// Texts are set before placeOverlays() runs, because new badge or busy text changes the sizes it
// works from.
void SpatialPreviewColumn::refresh()
{
    const SpatialPlaybackBar bar = SpatialPlaybackBar::of(m_model);
    m_badgeLabel->setText(EditorSymbols::glyph("cube.transparent") + " " + qt(bar.badgeLabel));
    m_badgeText->setText(qt(bar.badgeText));
    m_overlay->setVisible(bar.overlay.has_value());
    if (bar.overlay)
        m_overlay->setText(qt(*bar.overlay));
    m_play->setText(EditorSymbols::glyph(bar.playSymbol) + " " + qt(bar.playTitle));
    m_play->setEnabled(bar.enabled);
    {
        // The range goes before the value: with an old maximum of 50 and a new one of 200, setting
        // 120 first would clamp it to 50. The blocker keeps both calls from reaching moveSlider as
        // if the user had dragged.
        const QSignalBlocker blocker(m_slider);
        m_slider->setRange(0, bar.sliderMaximum);
        m_slider->setValue(bar.sliderValue);
    }
    m_slider->setEnabled(bar.enabled);
    m_tick->setText(qt(bar.tickReadout));
    m_speed->setVisible(bar.showsSpeed);
    // findData gives -1 for a rate that is not among the entries; the box then keeps its current
    // choice.
    const int speedIndex = m_speed->findData(m_model.playbackRate());
    if (speedIndex >= 0)
        m_speed->setCurrentIndex(speedIndex);
    m_status->setText(qt(m_model.status()));
    m_preview->refresh();
    placeOverlays();
}

// Fits both overlays to their text, pins the badge near the top left corner and centres the busy
// label: in a 600 by 400 preview a 200 by 60 label lands at 200, 170. The label is raised last, so
// it covers the badge where the two overlap.
void SpatialPreviewColumn::placeOverlays()
{
    m_badge->adjustSize();
    m_badge->move(12, 12);
    m_overlay->adjustSize();
    m_overlay->move((m_preview->width() - m_overlay->width()) / 2, (m_preview->height() - m_overlay->height()) / 2);
    m_badge->raise();
    m_overlay->raise();
}

// The resize is observed and not consumed: the base class returns false, so the preview still
// handles the event itself.
bool SpatialPreviewColumn::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_preview && event->type() == QEvent::Resize)
        placeOverlays();
    return QWidget::eventFilter(watched, event);
}

// --- task inspector ------------------------------------------------------------------------------------

namespace {

// Gives a group of rows a box widget of its own. syncRows() depends on that: it tells the groups'
// fields apart by their parent widget, so two row layouts must not share a box. The returned
// layout belongs to the box.
QVBoxLayout* panelsRowsBox(QVBoxLayout* column, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    column->addWidget(box);
    return rows;
}

} // namespace

// Creates the fixed skeleton once; the property fields come and go later in syncRows(). The task,
// goal and body row layouts made here share the one m_fields map.
SpatialTaskInspectorView::SpatialTaskInspectorView(
    SpatialWorkbenchModel& model, SpatialWorkbenchViewState& state, QWidget* parent)
    : QWidget(parent), m_model(model), m_state(state)
{
    setObjectName("taskInspector");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(panelsHeading("TASK PROPERTIES", this, true));

    auto* seedRow = new QHBoxLayout;
    seedRow->addWidget(panelsLabel("Seed", 11, this));
    seedRow->addStretch(1);
    m_seed = new QLineEdit(this);
    m_seed->setObjectName("seedField");
    m_seed->setPlaceholderText("Seed");
    m_seed->setFixedWidth(115);
    // Typed text goes to the model as it stands, with no check here. setText in refresh() does not
    // emit textEdited, so a seed set from elsewhere is not written back.
    connect(m_seed, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.seed.set(text.toStdString()); });
    seedRow->addWidget(m_seed);
    column->addLayout(seedRow);
    m_taskRows = panelsRowsBox(column, this);

    m_cameraGroup = new QWidget(this);
    auto* cameraColumn = new QVBoxLayout(m_cameraGroup);
    cameraColumn->setContentsMargins(0, 0, 0, 0);
    cameraColumn->setSpacing(6);
    cameraColumn->addWidget(panelsDivider(m_cameraGroup));
    m_cameraToggle = new QToolButton(m_cameraGroup);
    m_cameraToggle->setObjectName("cameraGroup");
    m_cameraToggle->setCheckable(true);
    m_cameraToggle->setAutoRaise(true);
    m_cameraToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_cameraToggle->setFont(EditorTheme::fontCaption());
    cameraColumn->addWidget(m_cameraToggle);
    m_cameraList = new QWidget(m_cameraGroup);
    m_cameraRows = new QVBoxLayout(m_cameraList);
    m_cameraRows->setContentsMargins(12, 0, 0, 0);
    m_cameraRows->setSpacing(4);
    // Matches the toggle, which starts unchecked. Whether this list is open is held by the button
    // itself, and the handler below shows or hides it; refresh() just redraws the arrow.
    m_cameraList->hide();
    cameraColumn->addWidget(m_cameraList);
    connect(m_cameraToggle, &QToolButton::toggled, this, [this](bool open) {
        m_cameraList->setVisible(open);
        refresh();
    });
    column->addWidget(m_cameraGroup);

    column->addWidget(panelsDivider(this));
    column->addWidget(panelsHeading("REACH TARGET", this, false));
    m_goalMarker = panelsLabel("", 10, this);
    m_goalMarker->setObjectName("goalMarker");
    column->addWidget(m_goalMarker);
    m_goalRows = panelsRowsBox(column, this);

    m_bodySection = new QWidget(this);
    auto* bodyColumn = new QVBoxLayout(m_bodySection);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(16);
    bodyColumn->addWidget(panelsDivider(m_bodySection));
    m_bodyHeading = panelsHeading("", m_bodySection, false);
    m_bodyHeading->setObjectName("entityHeading");
    bodyColumn->addWidget(m_bodyHeading);
    m_bodyRows = panelsRowsBox(bodyColumn, m_bodySection);
    m_forbidden = new QCheckBox("Fail on contact with this body", m_bodySection);
    m_forbidden->setObjectName("forbiddenContact");
    m_forbidden->setFont(EditorTheme::fontCaption());
    // clicked, unlike toggled, is not emitted by setChecked in refresh(), so showing another body
    // writes nothing. The entity is asked for at the click, so the change goes to the body
    // selected at that moment. The refresh() afterwards puts the box back to what the model holds,
    // whether or not it took the change.
    connect(m_forbidden, &QCheckBox::clicked, this, [this](bool on) {
        if (const auto entity = SpatialTaskInspector::of(m_model).entity)
            m_model.setForbiddenContact(*entity, on);
        refresh();
    });
    bodyColumn->addWidget(m_forbidden);
    column->addWidget(m_bodySection);

    m_recorded = new QWidget(this);
    auto* recordedColumn = new QVBoxLayout(m_recorded);
    recordedColumn->setContentsMargins(0, 0, 0, 0);
    recordedColumn->setSpacing(6);
    recordedColumn->addWidget(panelsDivider(m_recorded));
    recordedColumn->addWidget(panelsHeading("RECORDED STATE", m_recorded, false));
    m_recordedPosition = panelsLabel("", 10, m_recorded, QFont::Normal, false, true);
    m_recordedVelocity = panelsLabel("", 10, m_recorded, QFont::Normal, false, true);
    recordedColumn->addWidget(m_recordedPosition);
    recordedColumn->addWidget(m_recordedVelocity);
    column->addWidget(m_recorded);

    m_jsonToggle = new QToolButton(this);
    m_jsonToggle->setObjectName("advancedJSONToggle");
    m_jsonToggle->setCheckable(true);
    m_jsonToggle->setAutoRaise(true);
    m_jsonToggle->setFont(panelsFont(11));
    // The open state is stored in m_state, unlike that of the camera list, and refresh() draws the
    // arrow and the editor from it.
    connect(m_jsonToggle, &QToolButton::toggled, this, [this](bool open) {
        m_state.showJSON = open;
        refresh();
    });
    column->addWidget(m_jsonToggle, 0, Qt::AlignLeft);
    m_json = new QPlainTextEdit(this);
    m_json->setObjectName("advancedJSON");
    m_json->setFont(panelsFont(10, QFont::Normal, true));
    m_json->setFixedHeight(250);
    // textChanged also fires for setPlainText, so m_settingJSON marks the writes made by
    // refresh(); without it they would go back to the model as if typed.
    connect(m_json, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_settingJSON)
            advancedEdited();
    });
    column->addWidget(m_json);
    m_stateLine = panelsLabel("", 8, this, QFont::Normal, true, true);
    m_stateLine->setObjectName("stateLine");
    m_stateLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_stateLine);
    column->addStretch(1);
    refresh();
}

// Matches the fields in layout to rows, offering the existing ones for reuse. m_fields is shared
// by the row groups and keyed by identity; the fields that concern this layout move into mine, are
// reconciled, and go back at the end. Identities have to differ between groups, since the first
// loop takes a field without looking at its parent. If the layout shows A and B and rows holds B
// and C, B moves in the first loop, A in the second, and C comes from the callback.
void SpatialTaskInspectorView::syncRows(QVBoxLayout* layout, const std::vector<SpatialPropertyRow>& rows)
{
    std::map<std::string, NativePropertyField*> mine;
    std::vector<std::string> keys;
    for (const SpatialPropertyRow& row : rows) {
        keys.push_back(row.identity());
        if (const auto found = m_fields.find(row.identity()); found != m_fields.end()) {
            mine[found->first] = found->second;
            m_fields.erase(found);
        }
    }
    // Fields of this layout whose rows are gone are found by their parent.
    for (auto it = m_fields.begin(); it != m_fields.end();) {
        // A field with another parent belongs to another group and stays in m_fields. erase
        // returns the next iterator, so just the other branch advances.
        if (it->second->parentWidget() == layout->parentWidget()) {
            mine[it->first] = it->second;
            it = m_fields.erase(it);
        } else {
            ++it;
        }
    }
    // mine holds the old fields, including those whose rows are gone, and keys gives the wanted
    // order; the callback makes the field for an identity that lacks one.
    reconcileRows<NativePropertyField>(layout, 0, mine, keys, [&](const std::string& identity) {
        const SpatialPropertyRow* row = nullptr;
        for (const SpatialPropertyRow& candidate : rows)
            if (candidate.identity() == identity)
                row = &candidate;
        // The save closure outlives rows, which belongs to the caller's inspector value, so it
        // holds the row by value. The search above finds a row because keys was made from the same
        // rows.
        const SpatialPropertyRow copy = *row;
        auto* field = new NativePropertyField(copy.key, copy.json,
            [this, copy](const std::string& text, NativePropertyFieldModel::Done done) {
                // Saving is synchronous: done receives the result of save() within the same call.
                done(SpatialTaskInspector::save(m_model, copy, text));
            },
            layout->parentWidget());
        field->setObjectName(qt("property:" + identity));
        return field;
    });
    // A reused field may still show an older value, so the JSON is set on reused and new fields
    // alike. This needs an entry in mine for each row once reconcileRows returns.
    for (const SpatialPropertyRow& row : rows)
        mine[row.identity()]->setJson(row.json);
    // insert does not replace existing keys, but none clash here: reused fields were erased from
    // m_fields when they moved to mine, and new ones had no entry there.
    m_fields.insert(mine.begin(), mine.end());
}

// Sends the whole text after each edit, so half-typed JSON gets here as well.
void SpatialTaskInspectorView::advancedEdited()
{
    SpatialTaskInspector::editAdvanced(m_model, m_json->toPlainText().toStdString());
}

// Works from one inspector value computed at the start, so the sections agree with one another
// even though they are filled one by one.
void SpatialTaskInspectorView::refresh()
{
    const SpatialTaskInspector inspector = SpatialTaskInspector::of(m_model);
    // Writing equal text back would move the cursor to the end while the user types.
    if (m_seed->text().toStdString() != m_model.seed())
        m_seed->setText(qt(m_model.seed()));
    syncRows(m_taskRows, inspector.taskRows);

    m_cameraGroup->setVisible(inspector.showsCameras);
    m_cameraToggle->setText(EditorSymbols::glyph(m_cameraToggle->isChecked() ? "chevron.down" : "chevron.right")
        + QString(" Sensor Cameras (%1)").arg(qulonglong(inspector.cameraCount)));
    // The camera labels are rebuilt just when the rows differ from those shown last. The toggle's
    // text is set above this check because its arrow can change while the cameras stay the same.
    if (inspector.cameras != m_shownCameras) {
        m_shownCameras = inspector.cameras;
        // This layout has no stretch to keep, unlike the body list, so it is emptied until takeAt
        // returns null.
        while (QLayoutItem* item = m_cameraRows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const SpatialCameraRow& camera : inspector.cameras) {
            QString text = camera.omitted ? qt(camera.title) : EditorSymbols::glyph("video") + " " + qt(camera.title);
            if (camera.size)
                text += "\n" + qt(*camera.size);
            QLabel* label = panelsLabel(text, 10, m_cameraList);
            if (camera.omitted)
                panelsSetColor(label, panelsOrange());
            m_cameraRows->addWidget(label);
        }
    }

    m_goalMarker->setVisible(inspector.goalMarker.has_value());
    if (inspector.goalMarker)
        m_goalMarker->setText("Goal marker  " + qt(*inspector.goalMarker));
    syncRows(m_goalRows, inspector.goalRows);

    // With no entity selected the whole section is hidden, and the heading keeps its last number
    // unseen until the next selection.
    m_bodySection->setVisible(inspector.entity.has_value());
    if (inspector.entity)
        m_bodyHeading->setText(QString("ENTITY %1").arg(qlonglong(*inspector.entity)));
    syncRows(m_bodyRows, inspector.bodyRows);
    m_forbidden->setVisible(inspector.showsForbiddenSwitch);
    m_forbidden->setChecked(inspector.forbidden);

    // The position alone decides whether the section shows; if just the velocity is absent, its
    // line is empty.
    m_recorded->setVisible(inspector.recordedPosition.has_value());
    m_recordedPosition->setText(qt(inspector.recordedPosition.value_or("")));
    m_recordedVelocity->setText(qt(inspector.recordedVelocity.value_or("")));

    {
        // Without the blocker setChecked would run the toggled handler and enter refresh() a
        // second time from here.
        const QSignalBlocker blocker(m_jsonToggle);
        m_jsonToggle->setChecked(m_state.showJSON);
    }
    m_jsonToggle->setText(
        EditorSymbols::glyph(m_state.showJSON ? "chevron.down" : "chevron.right") + " Advanced Task JSON");
    m_json->setVisible(m_state.showJSON);
    // The editor holds the task text as typed; an edit from elsewhere replaces it.
    const QString taskText = qt(m_model.taskText());
    // Equal text is left alone because setPlainText resets the cursor and the undo history.
    if (m_json->toPlainText() != taskText) {
        // The flag needs to cover just this call, since setPlainText emits textChanged before it
        // returns.
        m_settingJSON = true;
        m_json->setPlainText(taskText);
        m_settingJSON = false;
    }
    m_stateLine->setVisible(inspector.stateLine.has_value());
    m_stateLine->setText(qt(inspector.stateLine.value_or("")));
}

// --- recording inspector -------------------------------------------------------------------------------

SpatialRecordingInspectorView::SpatialRecordingInspectorView(
    SpatialWorkbenchModel& model, EditorState& editor, SpatialWorkbenchViewState& state, QWidget* parent)
    : QWidget(parent), m_model(model), m_editor(editor), m_state(state)
{
    setObjectName("recordingInspector");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    QLabel* heading = panelsLabel(
        EditorSymbols::glyph("clock.arrow.circlepath") + "  Recorded Environment", 13, this, QFont::DemiBold);
    heading->setObjectName("recordingHeading");
    column->addWidget(heading);
    m_caption = panelsLabel("", 10, this);
    m_caption->setObjectName("recordingCaption");
    column->addWidget(m_caption);
    m_vision = new SpatialVisionInputPanel(model, this);
    column->addWidget(m_vision);
    m_hash = panelsLabel("", 10, this, QFont::Normal, false, true);
    m_hash->setObjectName("recordingHash");
    m_hash->setWordWrap(true);
    m_hash->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_hash);
    m_position = panelsLabel("", 10, this, QFont::Normal, false, true);
    m_velocity = panelsLabel("", 10, this, QFont::Normal, false, true);
    m_position->setObjectName("recordedPosition");
    m_velocity->setObjectName("recordedVelocity");
    column->addWidget(m_position);
    column->addWidget(m_velocity);
    auto* back = new QPushButton("Return to Task", this);
    back->setObjectName("returnToTask");
    // The handler changes the model and leaves refreshing this view to the caller, unlike the
    // contact switch of the task inspector.
    connect(back, &QPushButton::clicked, this, [this] { m_model.returnToTask(); });
    column->addWidget(back, 0, Qt::AlignLeft);
    m_again = new QPushButton("Run Another Vision Model…", this);
    m_again->setObjectName("runAnotherVisionModel");
    // The editor facts are taken at the click, not at construction. runAnother() works on the
    // shared view state, and the callback follows just if showVisionTask is set afterwards;
    // onRunAnother may be empty, in which case the state is all that changes.
    connect(m_again, &QPushButton::clicked, this, [this] {
        SpatialRecordingInspector::runAnother(m_model, m_state, SpatialEditorFacts::of(m_editor));
        if (m_state.showVisionTask && onRunAnother)
            onRunAnother();
    });
    column->addWidget(m_again, 0, Qt::AlignLeft);
    column->addStretch(1);
    refresh();
}

// An absent value both hides its label and clears its text, so nothing from an earlier recording
// lingers. The editor's facts go into the result too, which means that this view may need a
// refresh when the editor changes and not just the model. m_vision fills itself and is refreshed
// along with the rest.
void SpatialRecordingInspectorView::refresh()
{
    const SpatialRecordingInspector inspector = SpatialRecordingInspector::of(m_model, SpatialEditorFacts::of(m_editor));
    m_caption->setVisible(inspector.caption.has_value());
    m_caption->setText(qt(inspector.caption.value_or("")));
    m_hash->setVisible(inspector.hash.has_value());
    m_hash->setText(qt(inspector.hash.value_or("")));
    m_position->setVisible(inspector.position.has_value());
    m_velocity->setVisible(inspector.velocity.has_value());
    m_position->setText(qt(inspector.position.value_or("")));
    m_velocity->setText(qt(inspector.velocity.value_or("")));
    m_vision->refresh();
    m_again->setVisible(inspector.showsRunAnother);
    m_again->setEnabled(inspector.runAnotherEnabled);
}

} // namespace Solvarin
