/*
 * Builds the workbench window, a header above a stack of three pages (runs, empty, task) and a
 * tool output pane, and keeps it in step with the shared model and editor. Data flows one way:
 * handlers change the model or the window's own state, and refresh() then redraws from both. Model
 * and editor values are watched and bring on a refresh by themselves, while the window's state is
 * plain data, so code that changes it has to ask for one. Dialogs follow the same path: a menu
 * action raises a flag, and presentSheets(), the last step of refresh(), turns one raised flag
 * into an open sheet and lowers it when that sheet finishes.
 */
#include "Widgets/Spatial/Workbench/SpatialWorkbenchWindow.h"

#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/State/EditorState.h"
#include "UI/Build/EditorTaskRunner.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Spatial/Benchmarks/DadevudOzurumarkSheets.h"
#include "Widgets/Spatial/Tasks/SpatialTaskAuthoringSheet.h"
#include "Widgets/Spatial/Comparisons/SpatialComparisonViews.h"
#include "Widgets/Spatial/Tasks/SpatialCustomTaskSheet.h"
#include "Widgets/Spatial/Workbench/SpatialWorkbenchDialogs.h"
#include "Widgets/Spatial/Evaluations/SpatialVisionSheets.h"
#include "Widgets/Spatial/Evaluations/SpatialInstructionEvaluationSheet.h"
#include "Widgets/Spatial/Evaluations/SpatialVisualMemorySheet.h"
#include "Widgets/Spatial/Workbench/SpatialWorkbenchPanels.h"
#include "Widgets/Spatial/Workbench/SpatialWorkbenchRuns.h"
#include "Widgets/Kit/WidgetHelpers.h"
#include "Widgets/Shell/WorkbenchEmptyState.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace Solvarin {

namespace {

/// Every engine-build comparison request is new, so the same run can be asked for twice.
uint64_t nextBuildComparisonRequest()
{
    // The count is shared by every window in the process and starts at 1. Choosing the same run
    // twice gives two selections with equal directories but different numbers, for example 1 and
    // 2.
    static uint64_t requests = 0;
    return ++requests;
}

} // namespace

using WidgetHelpers::qt;
using WidgetHelpers::rgb;
using Action = SpatialMenuItem::Action;

namespace {

/// A widget that fills itself with one colour.
class SpatialFilledWidget final : public QWidget {
public:
    SpatialFilledWidget(QColor color, QWidget* parent) : QWidget(parent), m_color(color) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_color); }

private:
    QColor m_color;
};

/// The orange unsaved marker.
class SpatialDirtyDot final : public QWidget {
public:
    // The fixed size is also the dot's diameter, because the paint code fills the whole rectangle
    // with the ellipse.
    explicit SpatialDirtyDot(QWidget* parent) : QWidget(parent) { setFixedSize(6, 6); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without a pen the circle gets no outline, which at six pixels across would cover much of
        // the fill.
        painter.setPen(Qt::NoPen);
        painter.setBrush(EditorTheme::namedColor(EditorTheme::NamedColor::Orange));
        painter.drawEllipse(rect());
    }
};

// Makes the small secondary-coloured label used for status lines on the runs and empty pages. It
// wraps and can be selected with the mouse, so a long message stays readable and can be copied.
QLabel* windowStatusLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(EditorTheme::fontCaption());
    label->setWordWrap(true);
    label->setContentsMargins(8, 8, 8, 8);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    WidgetHelpers::setWindowAndButtonTextColor(label, EditorTheme::secondaryText());
    return label;
}

} // namespace

// Creates all child widgets first, then registers the watched values, then runs the first
// refresh(). That order matters because refresh() uses the header, page, inspector and output
// pointers without checking them for null.
SpatialWorkbenchWindow::SpatialWorkbenchWindow(SpatialWorkbenchModel& model, EditorState& editor, QWidget* parent)
    : QWidget(parent), m_model(model), m_editor(editor), m_watch(this, [this] { refresh(); })
{
    setObjectName("spatialWorkbench");
    // The destructor clears this again, so the flag is true for as long as the window exists,
    // whether or not it is on screen.
    m_model.workspaceVisible = true;
    // Taking the current status as the starting point keeps the first refresh() from reporting the
    // exit of a run that ended before this window was opened.
    m_lastExit = model.runner().exitStatus();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    auto* divider = new SpatialFilledWidget(rgb(1, 1, 1, 0.08), this);
    divider->setFixedHeight(1);
    column->addWidget(divider);

    m_content = new QStackedWidget(this);
    m_content->setObjectName("workbenchContent");

    m_runsPage = new QWidget(m_content);
    auto* runsColumn = new QVBoxLayout(m_runsPage);
    runsColumn->setContentsMargins(0, 0, 0, 0);
    runsColumn->setSpacing(0);
    // The callback records which run to compare and leaves opening the sheet to the next refresh.
    // The explicit schedule() is needed because m_state is not among the watched values.
    m_runs = new SpatialRunsBrowser(model, [this](const SpatialArchivedRun& run) {
        m_state.buildComparison = SpatialBuildComparisonSelection {run.directory, nextBuildComparisonRequest()};
        m_watch.schedule();
    }, m_runsPage);
    runsColumn->addWidget(m_runs, 1);
    m_runsLoading = windowStatusLabel(m_runsPage, "openingTrajectory");
    m_runsLoading->setText("Opening trajectory…");
    runsColumn->addWidget(m_runsLoading);
    m_runsStatus = windowStatusLabel(m_runsPage, "runsStatus");
    m_runsStatus->setMaximumHeight(70);
    runsColumn->addWidget(m_runsStatus);
    m_content->addWidget(m_runsPage);

    m_emptyPage = new QWidget(m_content);
    auto* emptyColumn = new QVBoxLayout(m_emptyPage);
    emptyColumn->addWidget(new WorkbenchEmptyState("flask", "Choose an environment task",
                               "Open a .spatial.json task or choose Create Task from World in the Task menu.", m_emptyPage),
        1);
    m_emptyStatus = windowStatusLabel(m_emptyPage, "emptyStatus");
    m_emptyStatus->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(m_emptyStatus);
    m_content->addWidget(m_emptyPage);

    auto* split = new QSplitter(Qt::Horizontal, m_content);
    split->setObjectName("taskSplit");
    split->setChildrenCollapsible(false);
    split->setHandleWidth(1);
    // The splitter itself serves as the task page, so refresh() can switch to it like the other
    // two pages.
    m_taskPage = split;
    m_source = new SpatialTaskSourcePanel(model, editor, split);
    // Going through trigger() puts this button under the same enabled check as the matching item
    // in the Task menu.
    m_source->setCreateAction([this] { trigger(Action::CreateTaskFromWorld); });
    m_previewColumn = new SpatialPreviewColumn(model, split);
    auto* inspectorScroll = new QScrollArea(split);
    inspectorScroll->setObjectName("inspectorColumn");
    inspectorScroll->setWidgetResizable(true);
    inspectorScroll->setFrameShape(QFrame::NoFrame);
    inspectorScroll->setMinimumWidth(240);
    inspectorScroll->setMaximumWidth(380);
    // A permanently shown bar keeps the usable width constant, so the inspector's layout does not
    // jump when its content grows past the visible height.
    inspectorScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    inspectorScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inspectorPad = new SpatialFilledWidget(rgb(0.09, 0.10, 0.12), inspectorScroll);
    auto* padColumn = new QVBoxLayout(inspectorPad);
    padColumn->setContentsMargins(16, 16, 16, 16);
    // The two inspectors share one place in the column; refresh() brings the right one to the
    // front depending on whether a recording is being inspected.
    m_inspectors = new QStackedWidget(inspectorPad);
    m_taskInspector = new SpatialTaskInspectorView(model, m_state, m_inspectors);
    m_recordingInspector = new SpatialRecordingInspectorView(model, editor, m_state, m_inspectors);
    m_recordingInspector->onRunAnother = [this] { refresh(); };
    m_inspectors->addWidget(m_taskInspector);
    m_inspectors->addWidget(m_recordingInspector);
    padColumn->addWidget(m_inspectors);
    inspectorScroll->setWidget(inspectorPad);
    split->addWidget(m_source);
    split->addWidget(m_previewColumn);
    split->addWidget(inspectorScroll);
    // Extra width goes to the preview in the middle, while the source panel and the inspector keep
    // theirs. The starting widths add up to 1280, and the inspector's 285 lies within its limits
    // of 240 and 380. If the window has another width, the splitter adjusts the sizes to fit.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setStretchFactor(2, 0);
    split->setSizes({205, 790, 285});
    m_content->addWidget(split);
    column->addWidget(m_content, 1);

    m_output = new QPlainTextEdit(this);
    m_output->setObjectName("toolOutput");
    m_output->setReadOnly(true);
    m_output->setFixedHeight(135);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(10);
    m_output->setFont(mono);
    m_output->setStyleSheet("QPlainTextEdit { background: rgba(0,0,0,0.3); border: none; padding: 12px; }");
    column->addWidget(m_output);

    // These are the values whose change must redraw the window. When refresh() or one of the
    // panels it updates comes to depend on another model or editor value, add it here, or the
    // display stays stale until something else triggers a refresh.
    m_watch.watch(model.taskURL).watch(model.taskText).watch(model.seed).watch(model.frameIndex)
        .watch(model.selectedEntity).watch(model.status).watch(model.playing).watch(model.dirty).watch(model.result)
        .watch(model.runs).watch(model.latestRunID).watch(model.loadingTrajectory).watch(model.inspectingRecording)
        .watch(model.recordingTitle).watch(model.previewRevision).watch(model.playbackRate).watch(model.showRuns)
        .watch(model.benchmarkSuite).watch(model.loadingBenchmarkReport).watch(model.frames)
        .watch(model.runnerRevision).watch(model.runner().output).watch(model.runner().isRunning)
        .watch(model.runner().exitStatus).watch(editor.projectRootURL).watch(editor.isPlaying)
        .watch(editor.activeOperation).watch(editor.sceneURL).watch(editor.sceneDirty)
        .watch(editor.primarySelectionUUID);
    refresh();
}

// Stops playback along with the window that showed it. The model is used here, so it has to
// outlive the window.
SpatialWorkbenchWindow::~SpatialWorkbenchWindow()
{
    m_model.workspaceVisible = false;
    m_model.pause();
}

// Makes a header button that opens its menu on a plain click. The menu is filled again each time
// it is about to show, so its items reflect the state at that moment. A null symbol gives a button
// with the title alone.
QToolButton* SpatialWorkbenchWindow::makeMenuButton(const QString& title, const char* symbol, const char* name)
{
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setText(symbol ? EditorSymbols::glyph(symbol) + " " + title : title);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    button->setFont(WidgetHelpers::defaultFont(11));
    auto* menu = new QMenu(button);
    button->setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, [this, button] { fillMenu(button); });
    fillMenu(button);
    return button;
}

// Replaces the button's menu items with a fresh list from the rules. The button's identity selects
// the list, with the task menu as the fallback, so a fourth menu button would need its own branch
// here.
void SpatialWorkbenchWindow::fillMenu(QToolButton* button)
{
    const SpatialEditorFacts facts = SpatialEditorFacts::of(m_editor);
    std::vector<SpatialMenuItem> items;
    if (button == m_compareMenu)
        items = SpatialWorkbenchRules::compareMenu(m_model);
    else if (button == m_benchmarkMenu)
        items = SpatialWorkbenchRules::benchmarkMenu(m_model, facts);
    else
        items = SpatialWorkbenchRules::taskMenu(m_model, facts);
    QMenu* menu = button->menu();
    // Clearing also deletes the old actions, which belong to the menu, and their connections go
    // with them; repeated openings therefore do not pile up handlers.
    menu->clear();
    for (const SpatialMenuItem& item : items) {
        if (item.isDivider()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(qt(item.label));
        action->setEnabled(item.enabled);
        if (!item.help.empty())
            action->setToolTip(qt(item.help));
        // The lambda needs its own copy of the action, because the item list is gone by the time
        // the user clicks.
        const Action which = item.action;
        connect(action, &QAction::triggered, this, [this, which] { trigger(which); });
    }
    // Qt menus do not show action tooltips by default, so without this the help texts set above
    // would stay hidden.
    menu->setToolTipsVisible(true);
}

// Creates the title block, run controls and menu buttons, and stores the pointers that refresh()
// later updates. Visibility, enabled state and the titles are left to refresh().
QWidget* SpatialWorkbenchWindow::buildHeader()
{
    auto* header = new SpatialFilledWidget(rgb(0.115, 0.126, 0.15), this);
    header->setObjectName("workbenchHeader");
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    m_title = new QLabel(header);
    m_title->setObjectName("workbenchTitle");
    m_title->setFont(WidgetHelpers::defaultFont(15, QFont::DemiBold));
    m_subtitle = new QLabel(header);
    m_subtitle->setObjectName("workbenchSubtitle");
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(9);
    m_subtitle->setFont(mono);
    WidgetHelpers::setWindowAndButtonTextColor(m_subtitle, EditorTheme::secondaryText());
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    row->addLayout(titles);
    m_dirtyDot = new SpatialDirtyDot(header);
    m_dirtyDot->setObjectName("unsavedMarker");
    row->addWidget(m_dirtyDot);
    row->addStretch(1);

    // Run controls.
    auto* controls = new QHBoxLayout;
    controls->setSpacing(10);
    m_controller = new QComboBox(header);
    m_controller->setObjectName("controllerPicker");
    m_controller->setFixedWidth(140);
    for (SpatialController controller : allSpatialControllers())
        m_controller->addItem(qt(spatialControllerTitle(rawValue(controller))));
    // The activated signal comes from a user's choice and not from setCurrentIndex(), so refresh()
    // can set the picker without running this handler. The index maps straight into the list the
    // items were added from, so nothing may be inserted or sorted in the picker separately.
    connect(m_controller, &QComboBox::activated, this,
        [this](int index) { m_state.controller = allSpatialControllers()[size_t(index)]; });
    m_run = new QPushButton(EditorSymbols::glyph("play.fill") + " Run", header);
    m_run->setObjectName("runButton");
    m_run->setStyleSheet("QPushButton { background: rgb(48,176,199); color: white; border-radius: 5px; padding: 4px 14px; }"
                         "QPushButton:disabled { background: rgba(48,176,199,0.3); color: rgba(255,255,255,0.45); }");
    // The callback passed to the rules asks for the local Llama settings: it raises the flag, and
    // the refresh opens the sheet. The controller is read at the moment of the click.
    connect(m_run, &QPushButton::clicked, this, [this] {
        SpatialWorkbenchRules::run(m_model, m_state.controller, [this] {
            m_state.showLocalLlamaSettings = true;
            refresh();
        });
    });
    m_progress = new QProgressBar(header);
    m_progress->setObjectName("runProgress");
    // A minimum and maximum of zero turn the bar into a moving busy indicator, since no percentage
    // is tracked here.
    m_progress->setRange(0, 0);
    m_progress->setFixedSize(60, 8);
    m_progress->setTextVisible(false);
    m_cancel = new QPushButton("Cancel", header);
    m_cancel->setObjectName("cancelButton");
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.cancel(); });
    controls->addWidget(m_controller);
    controls->addWidget(m_run);
    controls->addWidget(m_progress);
    controls->addWidget(m_cancel);
    row->addLayout(controls);

    m_runAgents = new QPushButton(EditorSymbols::glyph("camera.viewfinder") + " Run Agents…", header);
    m_runAgents->setObjectName("runAgents");
    m_runAgents->setToolTip("Run vision models on this project’s World task");
    // Opening the custom task sheet just raises its flag, so the refresh is what puts it on
    // screen. When the model is busy the flag stays as it was.
    connect(m_runAgents, &QPushButton::clicked, this, [this] {
        openCustomTaskSheet();
        refresh();
    });
    row->addWidget(m_runAgents);
    m_compareMenu = makeMenuButton("Compare", nullptr, "compareMenu");
    row->addWidget(m_compareMenu);
    m_mode = new QPushButton(header);
    m_mode->setObjectName("modeButton");
    m_mode->setToolTip("Switch between the experiment and recorded runs");
    // Playback stops before the switch in either direction. No refresh() call is needed, because
    // showRuns is a watched value.
    connect(m_mode, &QPushButton::clicked, this, [this] {
        m_model.pause();
        m_model.showRuns.set(!m_model.showRuns());
        // The list is read again on the way in, so runs deleted meanwhile leave it.
        if (m_model.showRuns())
            m_model.reloadRuns();
    });
    row->addWidget(m_mode);
    m_benchmarkMenu = makeMenuButton("Benchmark", "square.stack.3d.up", "benchmarkMenu");
    m_benchmarkMenu->setToolTip("Run or export a matched benchmark");
    row->addWidget(m_benchmarkMenu);
    m_taskMenu = makeMenuButton("Task", "folder", "taskMenu");
    row->addWidget(m_taskMenu);
    m_outputButton = new QToolButton(header);
    m_outputButton->setObjectName("outputButton");
    m_outputButton->setText(EditorSymbols::glyph("terminal"));
    m_outputButton->setAutoRaise(true);
    m_outputButton->setToolTip("Experiment output");
    // The output flag is plain window state and not watched, so the handler has to refresh by
    // itself.
    connect(m_outputButton, &QToolButton::clicked, this, [this] {
        m_state.showOutput = !m_state.showOutput;
        refresh();
    });
    row->addWidget(m_outputButton);
    return header;
}

// Carries out a menu action after checking it against the current state. The menus are worked out
// anew, and the action runs if its item is present and enabled now; a click on an item that has
// since become unavailable, or a call from another button, then does nothing.
void SpatialWorkbenchWindow::trigger(Action action)
{
    if (!SpatialWorkbenchRules::menusEnabled(m_model))
        return;
    const SpatialEditorFacts facts = SpatialEditorFacts::of(m_editor);
    std::vector<SpatialMenuItem> items = SpatialWorkbenchRules::compareMenu(m_model);
    for (auto& more : {SpatialWorkbenchRules::benchmarkMenu(m_model, facts), SpatialWorkbenchRules::taskMenu(m_model, facts)})
        items.insert(items.end(), more.begin(), more.end());
    // The lists are searched in the order compare, benchmark, task. Should an action appear in
    // more than one, the first entry found decides whether it is enabled.
    const auto item = std::find_if(items.begin(), items.end(), [&](const SpatialMenuItem& i) { return i.action == action; });
    if (item == items.end() || !item->enabled)
        return;
    switch (action) {
    case Action::CompareControllers: m_state.showComparison = true; break;
    case Action::CompareVisionRuns: m_state.showVisionComparison = true; break;
    case Action::CompareEngineBuilds:
        // No run is named here, unlike the request from the runs browser, which passes the
        // directory of the run being shown.
        m_state.buildComparison = SpatialBuildComparisonSelection {std::nullopt, nextBuildComparisonRequest()};
        break;
    case Action::RunVisionModel: m_state.showVisionTask = true; break;
    case Action::OpenBenchmarkWorkspace: m_state.showBenchmarkRun = true; break;
    case Action::ExportMatchedBenchmark: m_state.showBenchmarkExport = true; break;
    case Action::LocalLlamaSettings: m_state.showLocalLlamaSettings = true; break;
    case Action::CustomTasks: openCustomTaskSheet(); break;
    case Action::InstructionEvaluation:
        // The model is prepared before the flag is raised, because the refresh below builds the
        // sheet from that model.
        SpatialInstructionEvaluationSheetState::prepare(m_model);
        m_state.showInstructionEvaluation = true;
        break;
    case Action::VisualMemory:
        if (!m_model.isBusy()) {
            m_model.openVisualMemory();
            m_state.showVisualMemory = true;
        }
        break;
    case Action::CreateCustomTask: m_state.showCustomTaskAuthoring = true; break;
    case Action::OpenTask: m_model.open(); break;
    case Action::CreateTaskFromWorld: m_state.showTaskAuthoring = true; break;
    case Action::CaptureSelectedAgent: m_model.captureWorld(m_editor, m_editor.primarySelectionUUID()); break;
    case Action::SaveTask: m_model.save(false); break;
    case Action::SaveTaskAs: m_model.save(true); break;
    case Action::RevealExportedSuite:
        if (m_model.benchmarkSuite())
            QDesktopServices::openUrl(QUrl::fromLocalFile(qt(m_model.benchmarkSuite()->string())));
        break;
    case Action::VerifyRecordedEpisode: {
        OpenPanelRequest request;
        request.allowedFileTypes = {"json"};
        // Cancelling the file panel gives no value, and then nothing is run.
        if (const auto file = m_editor.dialogs().runOpenPanel(request))
            m_model.run({}, 1, std::filesystem::path(*file), false);
        break;
    }
    default: break;
    }
    // Flags raised in the switch take effect here, as refresh() ends by presenting a sheet.
    refresh();
}

// Raises the flag for the custom task sheet and resets the benchmark status to its opening hint.
// While the model is busy it does neither. Callers must refresh afterwards for the sheet to
// appear.
void SpatialWorkbenchWindow::openCustomTaskSheet()
{
    if (m_model.isBusy())
        return;
    m_model.benchmarkStatus.set("Choose a task or a suite to compare controllers.");
    m_state.showCustomTask = true;
}

// Opens at most one sheet at a time, and the order of the branches is the priority when several
// flags are set. With both showTaskAuthoring and showCustomTask raised, the authoring sheet opens
// first; when it finishes, the refresh it schedules finds showCustomTask still set and opens that
// one. A new sheet needs a branch here that sets both the sheet and its flag.
void SpatialWorkbenchWindow::presentSheets()
{
    if (m_sheet)
        return;
    QDialog* sheet = nullptr;
    // Points at the member that asked for the sheet, so one shared handler can lower the right
    // flag. It has to point into this window, never at a local, because it is used long after this
    // function returns.
    bool* flag = nullptr;
    if (m_state.showComparison) {
        sheet = new SpatialCompareSheet(m_model, this);
        flag = &m_state.showComparison;
    } else if (m_state.showTaskAuthoring) {
        sheet = new SpatialTaskAuthoringSheet(m_editor, m_model, {}, this);
        flag = &m_state.showTaskAuthoring;
    } else if (m_state.showVisionTask) {
        sheet = new SpatialVisionTaskSheet(m_editor, m_model, this);
        flag = &m_state.showVisionTask;
    } else if (m_state.showVisionComparison) {
        sheet = new SpatialTaskVisionComparisonSheet(m_model, this);
        flag = &m_state.showVisionComparison;
    } else if (m_state.showBenchmarkRun) {
        sheet = new DadevudOzurumarkRunSheet(m_model, m_editor.dialogs(), this);
        flag = &m_state.showBenchmarkRun;
    } else if (m_state.showBenchmarkExport) {
        sheet = new DadevudOzurumarkExportSheet(m_editor, m_model, this);
        flag = &m_state.showBenchmarkExport;
    } else if (m_state.showLocalLlamaSettings) {
        sheet = new SpatialLocalLlamaSheet(m_model, m_editor.dialogs(), this);
        flag = &m_state.showLocalLlamaSettings;
    } else if (m_state.showCustomTaskAuthoring) {
        // The authoring sheet may call this while it is still open. The request then waits, since
        // m_sheet blocks a second sheet until the first has finished.
        sheet = new SpatialTaskAuthoringSheet(m_editor, m_model, [this] {
            m_state.showCustomTask = true;
            m_watch.schedule();
        }, this);
        flag = &m_state.showCustomTaskAuthoring;
    } else if (m_state.showInstructionEvaluation) {
        sheet = new SpatialInstructionEvaluationSheet(m_model, m_editor.dialogs(), this);
        flag = &m_state.showInstructionEvaluation;
    } else if (m_state.showVisualMemory) {
        sheet = new SpatialVisualMemorySheet(m_model, m_editor.dialogs(), this);
        flag = &m_state.showVisualMemory;
    } else if (m_state.showCustomTask) {
        sheet = new SpatialCustomTaskSheet(m_model, m_editor.settingsStore(), m_editor.scheduler(), m_editor.dialogs(), this);
        flag = &m_state.showCustomTask;
    } else if (m_state.buildComparison) {
        const std::filesystem::path root = m_model.toolLaunch().locations().root;
        sheet = new SpatialBuildComparisonSheet(m_model.visionRuns(), m_state.buildComparison->runID, root,
            std::make_unique<EditorTaskRunner>(m_model.scheduler(), root / "scripts" / "editor_task_host.py"),
            m_editor.dialogs(), SpatialWorkspaceActions::desktop(), this);
        // A build comparison is requested through an optional and not a bool, so this member
        // stands in as the flag. The finish handler recognises the case by the flag's address and
        // clears the request too.
        m_buildComparisonOpen = true;
        flag = &m_buildComparisonOpen;
    }
    if (!sheet)
        return;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The finished signal comes for accepting and for cancelling alike, so the flag is lowered
    // either way. If it stayed raised, the next refresh would open the same sheet again.
    connect(sheet, &QDialog::finished, this, [this, flag] {
        *flag = false;
        if (flag == &m_buildComparisonOpen)
            m_state.buildComparison.reset();
        // The closing sheet is deleted later; a sheet it asks for (Open Custom Tasks) may open at once.
        m_sheet = nullptr;
        m_watch.schedule();
    });
    // Set before the sheet opens, so a refresh that happens meanwhile returns early and does not
    // build a second one.
    m_sheet = sheet;
    // Unlike exec(), open() returns at once, so the window goes on refreshing behind the sheet.
    sheet->open();
}

// Brings every visible part in line with the model and m_state. It runs on watched changes and
// straight from handlers, possibly several times in a row, so each step must give the same result
// when repeated.
void SpatialWorkbenchWindow::refresh()
{
    // The exit status is passed on when it differs from the last one seen. A change from no value
    // to 1 is noted once; further refreshes that still read 1 skip this block.
    const std::optional<int32_t> exit = m_model.runner().exitStatus();
    if (exit != m_lastExit) {
        m_lastExit = exit;
        m_state.noteExitStatus(exit);
    }
    const bool busy = m_model.isBusy();
    m_title->setText(qt(SpatialWorkbenchRules::title(m_model)));
    m_subtitle->setText(qt(SpatialWorkbenchRules::subtitle(m_model)));
    m_dirtyDot->setVisible(m_model.dirty());
    // Uses the controller's numeric value as the picker index, so the values must count up from 0
    // in the order of allSpatialControllers(). A value of 2 selects the third entry.
    m_controller->setCurrentIndex(int(m_state.controller));
    m_controller->setEnabled(SpatialWorkbenchRules::pickerEnabled(m_model));
    // One answer drives three widgets, so the Run button and the progress bar with Cancel take
    // turns and are not shown together.
    const bool cancel = SpatialWorkbenchRules::showsCancel(m_model);
    m_run->setVisible(!cancel);
    m_run->setEnabled(SpatialWorkbenchRules::runEnabled(m_model));
    m_progress->setVisible(cancel);
    m_cancel->setVisible(cancel);
    m_runAgents->setVisible(SpatialWorkbenchRules::hasProjectCustomTask(m_model));
    m_runAgents->setEnabled(!busy);
    m_mode->setText(qt(SpatialWorkbenchRules::modeButtonTitle(m_model)));
    m_mode->setEnabled(!m_model.loadingTrajectory());
    // The items are made when a menu opens, never while it is open.
    for (QToolButton* menu : {m_compareMenu, m_benchmarkMenu, m_taskMenu})
        menu->setEnabled(SpatialWorkbenchRules::menusEnabled(m_model));

    // Just the page in front is refreshed. A hidden page may hold old content, which is harmless
    // because the switch that brings it forward also refreshes it.
    switch (SpatialWorkbenchRules::content(m_model)) {
    case SpatialWorkbenchContent::Runs:
        m_content->setCurrentWidget(m_runsPage);
        m_runs->refresh();
        m_runsLoading->setVisible(m_model.loadingTrajectory());
        m_runsStatus->setText(qt(m_model.status()));
        break;
    case SpatialWorkbenchContent::Empty:
        m_content->setCurrentWidget(m_emptyPage);
        m_emptyStatus->setText(qt(m_model.status()));
        break;
    case SpatialWorkbenchContent::Task:
        m_content->setCurrentWidget(m_taskPage);
        m_source->refresh();
        m_previewColumn->refresh();
        if (m_model.inspectingRecording()) {
            m_inspectors->setCurrentWidget(m_recordingInspector);
            m_recordingInspector->refresh();
        } else {
            m_inspectors->setCurrentWidget(m_taskInspector);
            m_taskInspector->refresh();
        }
        // This applies even while the recording inspector is in front, so the task inspector
        // already has the right state when it comes back.
        m_taskInspector->setEnabled(!busy);
        break;
    }

    m_output->setVisible(m_state.showOutput);
    const QString output = qt(SpatialWorkbenchRules::toolOutputText(m_model.runner().output()));
    // Replacing the text would drop the reader's selection and scroll position, so it is done when
    // the text has changed and not on every refresh. New output then scrolls to its end.
    if (m_output->toPlainText() != output) {
        m_output->setPlainText(output);
        m_output->verticalScrollBar()->setValue(m_output->verticalScrollBar()->maximum());
    }
    // Comes last, so the window behind a newly opened sheet is already up to date.
    presentSheets();
}

void SpatialWorkbenchWindow::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), rgb(0.09, 0.10, 0.12));
}

} // namespace Solvarin
