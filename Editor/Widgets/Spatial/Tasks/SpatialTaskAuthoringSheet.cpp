/*
 * Builds a dialog that turns the open scene into a task: the user picks an agent, a goal marker,
 * limits and forbidden bodies, and m_state does the reading and creating. Input handlers write an
 * edit into m_state and then call refresh(), which sets the widgets from m_state, the model and
 * the editor. Changes from outside reach the same refresh() through m_watch. A non-empty
 * openCustomTask callback selects the custom mode, which adds a task section and a camera picker
 * and lets reject() cancel a busy model. Once a created task exists, a result panel replaces the
 * form.
 */
#include "Widgets/Spatial/SpatialSheetParts.h"
#include "Widgets/Spatial/Tasks/SpatialTaskAuthoringSheet.h"

#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/State/EditorState.h"
#include "UI/Build/EditorTaskRunner.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace Solvarin {

using WidgetHelpers::qt;
using WidgetHelpers::rgb;

namespace {

QLabel* authoringSection(const QString& title, QWidget* parent)
{
    auto* label = SpatialSheetParts::label(title, parent, 11, QFont::DemiBold, true);
    return label;
}

// Formats the radius in the user's locale with at most three decimals and no trailing zeros. With
// a point as separator, 1.5 becomes "1.500" and then "1.5", while 2 becomes "2.000", then "2." and
// finally "2".
QString authoringRadiusText(double radius)
{
    QString text = QLocale().toString(radius, 'f', 3);
    const QString point = QLocale().decimalPoint();
    // Zeros are only stripped when there is a decimal separator; without this test a text such as
    // "100" would shrink to "1". The separator itself stops the loop, so zeros of the whole part
    // survive.
    if (text.contains(point)) {
        while (text.endsWith('0'))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}

} // namespace

// The custom mode is fixed here for the life of the dialog, by whether openCustomTask holds a
// function. That test reads the parameter before it is moved from, so m_state has to be declared
// ahead of m_openCustomTask in the class, because members are initialised in declaration order.
SpatialTaskAuthoringSheet::SpatialTaskAuthoringSheet(
    EditorState& editor, SpatialWorkbenchModel& model, std::function<void()> openCustomTask, QWidget* parent)
    : QDialog(parent),
      m_editor(editor),
      m_model(model),
      m_state(editor, model, static_cast<bool>(openCustomTask)),
      m_openCustomTask(std::move(openCustomTask)),
      m_watch(this, [this] { refresh(); })
{
    const bool custom = m_state.customTask();
    setObjectName("taskAuthoringSheet");
    setWindowTitle(custom ? "Create Custom Task" : "Create Spatial Task");
    setFixedSize(600, 590);
    SpatialSheetParts::paintDark(this);
    // The scene and project at opening are the baseline that refresh() compares against: a
    // different scene updates the state, a different project closes the dialog.
    m_scene = editor.sceneURL();
    m_project = editor.projectRootURL();
    // State changes go through the watch instead of calling refresh() directly, so they share one
    // path with the watched editor and model values.
    m_state.changed = [this] { m_watch.schedule(); };
    m_state.dismiss = [this] { accept(); };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(SpatialSheetParts::label(EditorSymbols::glyph("scope") + "  " + windowTitle(), this, 15, QFont::DemiBold));
    m_sceneName = SpatialSheetParts::label("Current World", this, 10, QFont::Normal, true);
    m_sceneName->setObjectName("sceneName");
    header->addWidget(m_sceneName);
    column->addLayout(header);

    m_form = new QWidget(this);
    m_form->setObjectName("authoringForm");
    auto* form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(8);
    if (custom) {
        form->addWidget(authoringSection("Task", m_form));
        auto* taskID = new QLineEdit(qt(m_state.taskID), m_form);
        taskID->setPlaceholderText("Task ID");
        form->addWidget(taskID);
        auto* instruction = new QLineEdit(m_form);
        instruction->setPlaceholderText("Instruction for the agent");
        form->addWidget(instruction);
    }
    form->addWidget(authoringSection("World roles", m_form));
    auto* roles = new QFormLayout;
    m_agent = new QComboBox(m_form);
    m_agent->setObjectName("agentPicker");
    // activated is emitted for a user's choice and not when code changes the index, so refilling
    // the picker in refresh() does not come back here as an edit.
    connect(m_agent, &QComboBox::activated, this, [this](int index) {
        m_state.setAgent(m_agent->itemData(index).toString().toStdString());
        refresh();
    });
    roles->addRow("Agent", m_agent);
    m_marker = new QComboBox(m_form);
    m_marker->setObjectName("markerPicker");
    connect(m_marker, &QComboBox::activated, this, [this](int index) {
        m_state.setMarker(m_marker->itemData(index).toString().toStdString());
        refresh();
    });
    roles->addRow("Goal marker", m_marker);
    if (custom) {
        m_camera = new QComboBox(m_form);
        m_camera->setObjectName("cameraPicker");
        connect(m_camera, &QComboBox::activated, this, [this](int index) {
            m_state.camera = m_camera->itemData(index).toString().toStdString();
            refresh();
        });
        roles->addRow("Sensor camera", m_camera);
    }
    form->addLayout(roles);
    m_noAgents = SpatialSheetParts::label("Add an enabled Rigidbody and a box collider to an agent in World.", m_form, 10,
        QFont::Normal, true);
    form->addWidget(m_noAgents);
    m_markerNote = SpatialSheetParts::label(
        "The marker\u2019s world position sets the goal center. Its collider is omitted from the task.", m_form, 10,
        QFont::Normal, true);
    form->addWidget(m_markerNote);

    form->addWidget(authoringSection("Success and failure", m_form));
    auto* limits = new QFormLayout;
    m_radius = new QLineEdit(authoringRadiusText(m_state.radius), m_form);
    m_radius->setObjectName("goalRadius");
    // textEdited reports typing only. Text is parsed in the user's locale, and text that is no
    // number stores NaN, so the state does not keep the last valid radius while the field shows
    // something else. The field is not rewritten by refresh(), which leaves a half-typed number
    // alone.
    connect(m_radius, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        const double value = QLocale().toDouble(text, &ok);
        m_state.radius = ok ? value : std::numeric_limits<double>::quiet_NaN();
        refresh();
    });
    limits->addRow("Goal radius (m)", m_radius);
    m_steps = new QLineEdit(QString::number(m_state.steps), m_form);
    m_steps->setObjectName("episodeLimit");
    connect(m_steps, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        const qlonglong value = QLocale().toLongLong(text, &ok);
        // Zero stands for text that is no whole number, as NaN does for the radius: "abc" gives 0
        // and "500" gives 500.
        m_state.steps = ok ? value : 0;
        refresh();
    });
    limits->addRow("Episode limit (ticks)", m_steps);
    form->addLayout(limits);
    m_noBodies = SpatialSheetParts::label("No other box bodies to mark for forbidden contact.", m_form, 11, QFont::Normal, true);
    m_noBodies->setObjectName("noBodies");
    form->addWidget(m_noBodies);
    m_filter = new QLineEdit(m_form);
    m_filter->setObjectName("filterBodies");
    m_filter->setPlaceholderText("Filter bodies");
    connect(m_filter, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_state.obstacleFilter = text.toStdString();
        refresh();
    });
    form->addWidget(m_filter);
    m_bodiesScroll = new QScrollArea(m_form);
    m_bodiesScroll->setObjectName("forbiddenList");
    m_bodiesScroll->setWidgetResizable(true);
    m_bodiesScroll->setFrameShape(QFrame::NoFrame);
    m_bodiesScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* bodies = new QWidget(m_bodiesScroll);
    m_bodies = new QVBoxLayout(bodies);
    m_bodies->setContentsMargins(0, 0, 0, 0);
    m_bodies->setSpacing(6);
    // This label and the stretch below stay at the end of the layout. rebuildForbidden() inserts
    // its boxes from index 0, which places them above both.
    m_noMatch = SpatialSheetParts::label("No matching bodies.", bodies, 11, QFont::Normal, true);
    m_bodies->addWidget(m_noMatch);
    m_bodies->addStretch(1);
    m_bodiesScroll->setWidget(bodies);
    form->addWidget(m_bodiesScroll);
    m_forbiddenRow = new QWidget(m_form);
    auto* countRow = new QHBoxLayout(m_forbiddenRow);
    countRow->setContentsMargins(0, 0, 0, 0);
    countRow->addWidget(SpatialSheetParts::label("Forbidden contacts", m_forbiddenRow));
    countRow->addStretch(1);
    m_forbiddenCount = SpatialSheetParts::label("0", m_forbiddenRow);
    m_forbiddenCount->setObjectName("forbiddenCount");
    countRow->addWidget(m_forbiddenCount);
    form->addWidget(m_forbiddenRow);
    form->addStretch(1);
    column->addWidget(m_form, 1);
    // Takes the stretch while the form is hidden for lack of a catalog, so the status lines and
    // buttons stay at the bottom of the fixed-size window.
    m_emptySpace = new QWidget(this);
    column->addWidget(m_emptySpace, 1);

    m_progress = SpatialSheetParts::label("", this, 10, QFont::Normal, true);
    m_progress->setObjectName("progress");
    column->addWidget(m_progress);
    m_status = SpatialSheetParts::label("", this, 10);
    m_status->setObjectName("status");
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    WidgetHelpers::setWindowAndButtonTextColor(m_status, EditorTheme::namedColor(EditorTheme::NamedColor::Orange));
    column->addWidget(m_status);

    m_benchmarkStatus = SpatialSheetParts::label("", this, 10, QFont::Normal, true);
    m_benchmarkStatus->setObjectName("benchmarkStatus");
    m_benchmarkStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_benchmarkStatus);
    m_created = new QWidget(this);
    m_created->setObjectName("createdTask");
    auto* created = new QVBoxLayout(m_created);
    created->setSpacing(8);
    created->addWidget(SpatialSheetParts::label(EditorSymbols::glyph("checkmark.circle") + " Task verified", m_created, 13, QFont::DemiBold));
    m_createdPath = SpatialSheetParts::label("", m_created, 10);
    m_createdPath->setObjectName("createdPath");
    m_createdPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    created->addWidget(m_createdPath);
    created->addWidget(SpatialSheetParts::label(
        "Edit task.py and task.json to change the available actions and success rules.", m_created, 10, QFont::Normal, true));
    created->addStretch(1);
    column->addWidget(m_created, 1);
    m_createdButtons = new QWidget(this);
    auto* after = new QHBoxLayout(m_createdButtons);
    after->setContentsMargins(0, 0, 0, 0);
    auto* reveal = new QPushButton("Reveal Bundle", m_createdButtons);
    reveal->setObjectName("revealBundle");
    // Push buttons in a QDialog are autoDefault unless told otherwise, and would become the Enter
    // target when focused. Turning it off here and on Done and Refresh World leaves Enter to the
    // main action.
    reveal->setAutoDefault(false);
    connect(reveal, &QPushButton::clicked, this, [this] {
        if (const auto task = m_state.createdTask())
            QDesktopServices::openUrl(QUrl::fromLocalFile(qt(task->string())));
    });
    auto* done = new QPushButton("Done", m_createdButtons);
    done->setObjectName("done");
    done->setAutoDefault(false);
    // Calls the base version on purpose of closing: the override in this class would cancel a busy
    // model and leave the dialog open.
    connect(done, &QPushButton::clicked, this, [this] { QDialog::reject(); });
    auto* open = new QPushButton("Open Custom Tasks", m_createdButtons);
    open->setObjectName("openCustomTasks");
    connect(open, &QPushButton::clicked, this, [this] {
        // The callback is copied to a local first, so the call after accept() does not depend on a
        // member of the dialog that is being closed. The dialog is closed before the callback
        // runs.
        auto openCustomTask = m_openCustomTask;
        accept();
        if (openCustomTask)
            openCustomTask();
    });
    after->addWidget(reveal);
    after->addStretch(1);
    after->addWidget(done);
    after->addWidget(open);
    column->addWidget(m_createdButtons);

    auto* buttons = new QHBoxLayout;
    m_refresh = new QPushButton("Refresh World", this);
    m_refresh->setObjectName("refreshWorld");
    m_refresh->setAutoDefault(false);
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        m_state.refresh();
        refresh();
    });
    buttons->addWidget(m_refresh);
    buttons->addStretch(1);
    m_create = SpatialSheetParts::addCancelAndDefault(this, buttons, "Create Task", "createTask");
    connect(m_create, &QPushButton::clicked, this, [this] {
        m_state.create();
        refresh();
    });
    // The helper returns only the default button, so Cancel is looked up by object name.
    // findChild() gives null if no child is called "cancel", so the name must stay in step with
    // the helper.
    m_cancel = findChild<QPushButton*>("cancel");
    m_buttonRow = new QWidget(this);
    // Installing the layout also reparents the buttons already in it to m_buttonRow, which lets
    // refresh() hide them together by hiding the row.
    m_buttonRow->setLayout(buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_buttonRow);

    m_watch.watch(editor.sceneURL).watch(editor.projectRootURL).watch(editor.isPlaying).watch(editor.activeOperation);
    m_watch.watch(model.runner().isRunning).watch(model.loadingTrajectory);
    m_watch.watch(model.benchmarkStatus).watch(model.createdCustomTask).watch(editor.sceneDirty);
    // A first pass gives every widget its text and visibility before the dialog is shown. It has
    // to come last, since it uses nearly all the widgets created above.
    refresh();
}

// Escape and the window's close button arrive here too. In custom mode with a busy model the first
// request only cancels the work and keeps the dialog open; a later one, once the model is idle,
// closes it.
void SpatialTaskAuthoringSheet::reject()
{
    if (m_state.customTask() && m_model.isBusy()) {
        m_model.cancel();
        return;
    }
    QDialog::reject();
}

// Covers destruction while still visible, when the hideEvent() override can no longer be reached
// from the base destructor. After a normal close disappear() has already run on hiding, so it must
// tolerate repeated calls.
SpatialTaskAuthoringSheet::~SpatialTaskAuthoringSheet()
{
    m_state.disappear();
}

// Each showing reads the World again through m_state.refresh(), so a reopened dialog does not rely
// on an earlier catalog. The second call is this class's own refresh(), which updates the widgets.
void SpatialTaskAuthoringSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_state.refresh();
    refresh();
}

void SpatialTaskAuthoringSheet::hideEvent(QHideEvent* event)
{
    m_state.disappear();
    QDialog::hideEvent(event);
}

// Refills a picker and restores the choice by uuid, not by row, so it survives a reordered list.
// Row 0 is a placeholder with empty data, so the first item sits at row 1. A value missing from
// items makes findData() return -1 and shows row 0, while the value held in m_state is left as it
// is.
void SpatialTaskAuthoringSheet::fillPicker(
    QComboBox* picker, const std::vector<SpatialTaskCatalog::Entity>& items, const std::string& value)
{
    const QSignalBlocker block(picker);
    picker->clear();
    picker->addItem("Choose an entity", QString());
    const auto counts = SpatialTaskAuthoringModel::nameCounts(items);
    for (const auto& item : items)
        picker->addItem(qt(SpatialTaskAuthoringModel::label(item, counts)), qt(item.uuid));
    const int index = picker->findData(qt(value));
    picker->setCurrentIndex(index < 0 ? 0 : index);
    picker->setEnabled(!items.empty());
}

// Brings the checkboxes in line with the filtered candidates, then with the set of forbidden
// uuids. The two steps are separate because a tick can change while the list stays the same.
void SpatialTaskAuthoringSheet::rebuildForbidden()
{
    const auto shown = m_state.shownCandidates();
    // Boxes are recreated only when the shown list differs. refresh() also runs inside a box's own
    // toggled handler, and the loop below deletes boxes at once, so a toggle must not change the
    // shown list or the sending box would be destroyed during its signal.
    if (shown != m_shownBoxes) {
        for (auto& [box, uuid] : m_boxes)
            delete box;
        m_boxes.clear();
        m_shownBoxes = shown;
        // Counts come from all candidates, not just the shown ones, so a body keeps the same label
        // while the filter hides others.
        const auto counts = SpatialTaskAuthoringModel::nameCounts(m_state.forbiddenCandidates());
        int row = 0;
        for (const auto& entity : shown) {
            auto* box = new QCheckBox(qt(SpatialTaskAuthoringModel::label(entity, counts)), m_bodiesScroll->widget());
            box->setObjectName(qt("forbid:" + entity.name));
            const std::string uuid = entity.uuid;
            connect(box, &QCheckBox::toggled, this, [this, uuid](bool on) {
                m_state.setForbidden(uuid, on);
                refresh();
            });
            m_bodies->insertWidget(row++, box);
            m_boxes.emplace_back(box, uuid);
        }
    }
    for (auto& [box, uuid] : m_boxes) {
        // Without the blocker, setChecked() would emit toggled, and its handler would call
        // setForbidden() and refresh() again from within this loop.
        const QSignalBlocker block(box);
        box->setChecked(m_state.forbidden.count(uuid) > 0);
    }
    m_noMatch->setVisible(shown.empty());
    m_bodiesScroll->setFixedHeight(SpatialTaskAuthoringModel::listHeight(shown.size()));
}

// Sets the whole dialog from current state and can be called at any time. Project and scene
// changes are handled first, because they can close the dialog or alter the state that the rest
// reads.
void SpatialTaskAuthoringSheet::refresh()
{
    if (m_editor.projectRootURL() != m_project) {
        m_state.disappear();
        reject();
        return;
    }
    if (m_editor.sceneURL() != m_scene) {
        // The new scene is stored before the state is told, so a refresh() set off by
        // sceneChanged() does not treat the same change as new.
        m_scene = m_editor.sceneURL();
        m_state.sceneChanged();
    }
    const auto& catalog = m_state.catalog;
    const bool busy = m_model.isBusy();
    m_sceneName->setText(catalog ? qt(catalog->scene_name) : QString("Current World"));
    m_form->setVisible(catalog.has_value());
    m_emptySpace->setVisible(!catalog);
    m_form->setEnabled(!m_state.reading && !m_state.request && !busy);
    if (catalog) {
        fillPicker(m_agent, catalog->agents, m_state.agent);
        fillPicker(m_marker, m_state.markerChoices(), m_state.marker);
        // The camera picker is created only in custom mode, so it has to be tested before use.
        if (m_camera)
            fillPicker(m_camera, catalog->cameras, m_state.camera);
        m_noAgents->setVisible(catalog->agents.empty());
        m_markerNote->setVisible(!m_state.marker.empty());
        // Tests the unfiltered candidates: with none, the filter and list give way to a note. If
        // candidates exist but the filter matches none, the list stays and shows its own "No
        // matching bodies." label, so the filter can still be edited.
        const bool none = m_state.forbiddenCandidates().empty();
        m_noBodies->setVisible(none);
        m_filter->setVisible(!none);
        m_bodiesScroll->setVisible(!none);
        m_forbiddenRow->setVisible(!none);
        rebuildForbidden();
        // Counts the whole forbidden set, not the visible ticks: with 5 bodies marked and 2 of
        // them passing the filter, it reads 5.
        m_forbiddenCount->setText(QString::number(m_state.forbidden.size()));
    }
    // Reading takes precedence over a pending request when both are set; with neither, the text is
    // empty and the label is hidden.
    m_progress->setText(m_state.reading ? "Reading World entities…" : m_state.request ? "Validating task…" : "");
    m_progress->setVisible(m_state.reading || m_state.request);
    m_status->setText(qt(m_state.status));
    m_status->setVisible(!m_state.status.empty());
    m_refresh->setEnabled(!m_state.reading && !m_state.request && !busy);
    m_create->setEnabled(m_state.canCreate());
    const auto createdTask = m_state.createdTask();
    m_benchmarkStatus->setText(qt(m_model.benchmarkStatus()));
    m_benchmarkStatus->setVisible(m_state.customTask() && m_state.destination && !createdTask);
    m_created->setVisible(createdTask.has_value());
    m_createdPath->setText(createdTask ? qt(createdTask->string()) : QString());
    m_createdButtons->setVisible(createdTask.has_value());
    m_buttonRow->setVisible(!createdTask);
    // Must follow the catalog-based visibility above, which would otherwise show the form or the
    // spacer again. Hiding both leaves their room to the result panel, which has the same stretch.
    if (createdTask) {
        m_form->setVisible(false);
        m_emptySpace->setVisible(false);
    }
}

} // namespace Solvarin
