/*
 * Builds the Custom Tasks dialog and redraws it from one SpatialCustomTaskSheetState. The
 * constructor lays out the header, mode buttons, page stack, log and footer, and buildRunForm()
 * fills the first page. A typical edit writes into m_state and calls stateChanged(), which runs
 * m_state.changed(), rebuilds the model cards if their ids changed and then calls refresh();
 * changes in the model come in through m_watch and go to refresh() directly. refresh() copies
 * state into the widgets, so lasting values belong in m_state. The pages must be ready before the
 * first refresh().
 */
#include "Widgets/Spatial/Tasks/SpatialCustomTaskSheet.h"

#include "Widgets/Spatial/Tasks/SpatialCustomTaskDatasetPage.h"
#include "Widgets/Spatial/Tasks/SpatialCustomTaskModeForms.h"
#include "Widgets/Spatial/SpatialSheetParts.h"
#include "Widgets/Spatial/Runs/SpatialDecisionRecordingSheet.h"
#include "Widgets/Spatial/Presentation/SpatialPresentationSheet.h"

#include "Spatial/Tasks/SpatialDeliveryReports.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"
#include "UI/State/EditorServices.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace Solvarin {

using WidgetHelpers::qt;
using WidgetHelpers::rgb;
using Mode = SpatialCustomTaskSheetState::Mode;
namespace Parts = SpatialSheetParts;

namespace {

// Auto-default is switched off because push buttons in a QDialog have it on by default, and Return
// pressed in a text field such as the model ID could then click one of them. The symbol is
// optional; null gives the plain title.
QPushButton* customSheetButton(const QString& title, const char* name, QWidget* parent, const char* symbol = nullptr)
{
    auto* button = new QPushButton(symbol ? EditorSymbols::glyph(symbol) + " " + title : title, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

QWidget* customSheetCard(QWidget* parent, const char* name)
{
    auto* card = new QWidget(parent);
    card->setObjectName(name);
    // A plain child QWidget does not paint its palette's window colour by itself, so without this
    // the card colour set below would not show.
    card->setAutoFillBackground(true);
    QPalette palette = card->palette();
    palette.setColor(QPalette::Window, rgb(0.085, 0.094, 0.112));
    card->setPalette(palette);
    return card;
}

} // namespace

// The order matters: the run form and the placeholder label take stack indices 0 and 1, which
// modePage() returns as constants, and the pages must exist before the closing refresh().
// m_deliveryMenu is given m_state in its initializer, so m_state has to be constructed before it.
SpatialCustomTaskSheet::SpatialCustomTaskSheet(SpatialWorkbenchModel& model, EditorSettingsStore& settings,
    EditorScheduler& scheduler, EditorDialogs& dialogs, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_state(model, settings, scheduler, &dialogs)
    , m_deliveryMenu(std::make_unique<SpatialDeliveryReportsMenu>(model, m_state, &dialogs))
    , m_dialogs(dialogs)
    , m_scheduler(scheduler)
    , m_watch(this, [this] { refresh(); })
{
    setObjectName("customTaskSheet");
    setWindowTitle("Custom Tasks");
    setFixedSize(740, 570);
    SpatialSheetParts::paintDark(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto* header = new QHBoxLayout;
    auto* title = Parts::label(EditorSymbols::glyph("shippingbox") + " Custom Tasks", this, 17, QFont::Bold);
    title->setWordWrap(false);
    header->addWidget(title);
    header->addStretch(1);
    m_delivery = customSheetButton(SpatialDeliveryReportsMenu::kTitle, "deliveryReports", this);
    m_delivery->setToolTip(SpatialDeliveryReportsMenu::kHelp);
    auto* deliveryMenu = new QMenu(m_delivery);
    deliveryMenu->setObjectName("deliveryReportsMenu");
    connect(deliveryMenu, &QMenu::aboutToShow, this, [this, deliveryMenu] { fillDeliveryMenu(deliveryMenu); });
    m_delivery->setMenu(deliveryMenu);
    // Reports open with the desktop's default application; a run is shown as its folder.
    if (!m_model.openWithDefaultApplication)
        m_model.openWithDefaultApplication
            = [](const std::filesystem::path& file) { return QDesktopServices::openUrl(QUrl::fromLocalFile(qt(file.string()))); };
    // Only an empty slot is filled, so a handler already installed on the model is kept. The
    // function stays on the model after this sheet is gone, so it must not capture anything of the
    // sheet.
    if (!m_model.revealInFileViewer)
        m_model.revealInFileViewer
            = [](const std::filesystem::path& folder) { return QDesktopServices::openUrl(QUrl::fromLocalFile(qt(folder.string()))); };
    m_deliveryMenu->formatTime = [](double sinceReference) {
        // The input counts seconds from a reference moment 978307200 seconds after the Unix epoch,
        // while Qt wants milliseconds from the epoch itself. For example 10.0 becomes (10 +
        // 978307200) * 1000 = 978307210000.
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(qint64((sinceReference + 978307200.0) * 1000.0));
        return QLocale().toString(time, QLocale::ShortFormat).toStdString();
    };
    auto* video = customSheetButton("Export HD Video…", "exportHDVideo", this, "film");
    m_exportHD = video;
    connect(video, &QPushButton::clicked, this, [this] {
        // A sheet opened by hand must not pass on an automaticVideo value left from before, so it
        // is emptied before presentPresentation() hands it to the new sheet.
        m_state.automaticVideo.reset();
        m_state.showPresentation = true;
        presentPresentation();
    });
    header->addWidget(m_delivery);
    header->addWidget(video);
    column->addLayout(header);

    auto* modes = new QHBoxLayout;
    modes->setSpacing(4);
    for (Mode mode : SpatialCustomTaskSheetState::allModes()) {
        auto* button = customSheetButton(SpatialCustomTaskSheetState::rawValue(mode),
            ("mode:" + std::string(SpatialCustomTaskSheetState::rawValue(mode))).c_str(), this);
        button->setCheckable(true);
        button->setMinimumHeight(32);
        connect(button, &QPushButton::clicked, this, [this, mode] {
            m_state.setMode(mode);
            stateChanged();
        });
        // Buttons are stored in the order of allModes(), and refresh() relies on it by comparing
        // button i with allModes()[i]. Anything that inserts or skips a button here breaks that
        // pairing.
        m_modeButtons.push_back(button);
        modes->addWidget(button, 1);
    }
    column->addLayout(modes);

    m_content = new QStackedWidget(this);
    auto* scroll = new QScrollArea(m_content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    auto* form = new QVBoxLayout(page);
    form->setSpacing(14);
    form->setContentsMargins(0, 0, 4, 0);
    buildRunForm(form, page);
    form->addStretch(1);
    scroll->setWidget(page);
    // This has to be the first page added: modePage() returns 0 for the run mode without looking
    // it up.
    m_content->addWidget(scroll);
    m_otherMode = Parts::label("", m_content, 11, QFont::Normal, true);
    m_otherMode->setObjectName("otherMode");
    m_otherMode->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // Second page, index 1, which modePage() returns for a mode that has no case of its own there.
    m_content->addWidget(m_otherMode);
    m_datasetPage = new SpatialCustomTaskDatasetPage(model, m_state, dialogs, m_content);
    m_datasetPage->changed = [this] { stateChanged(); };
    m_content->addWidget(m_datasetPage);
    buildReplayModes();
    // Each mode form scrolls when it is taller than the sheet.
    auto scrolled = [this](QWidget* form) {
        auto* area = new QScrollArea(m_content);
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        form->setParent(area);
        area->setWidget(form);
        m_content->addWidget(area);
        return area;
    };
    m_lightingForm = new SpatialLightingForm(m_state, [this] { stateChanged(); }, m_content);
    m_lightingPage = scrolled(m_lightingForm);
    m_comparisonForm = new SpatialComparisonForm(m_state, [this] { stateChanged(); }, m_content);
    m_comparisonPage = scrolled(m_comparisonForm);
    m_state.openFile = [](const std::filesystem::path& file) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(qt(file.string())));
    };
    column->addWidget(m_content, 1);

    m_log = new QPlainTextEdit(this);
    m_log->setObjectName("toolLog");
    m_log->setReadOnly(true);
    m_log->setFixedHeight(100);
    column->addWidget(m_log);

    auto* status = new QHBoxLayout;
    auto* busy = new QProgressBar(this);
    // Equal minimum and maximum of 0 make Qt draw a busy indicator with no percentage; refresh()
    // only shows or hides it.
    busy->setRange(0, 0);
    busy->setFixedSize(40, 8);
    busy->setTextVisible(false);
    m_busy = busy;
    status->addWidget(m_busy);
    m_status = Parts::label("", this, 10, QFont::Normal, true);
    m_status->setObjectName("benchmarkStatus");
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status->addWidget(m_status, 1);
    column->addLayout(status);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_openReport = customSheetButton("Open Report", "openReport", this, "arrow.up.right.square");
    connect(m_openReport, &QPushButton::clicked, this, [this] {
        if (m_model.customTaskReport())
            QDesktopServices::openUrl(QUrl::fromLocalFile(qt(m_model.customTaskReport()->string())));
    });
    m_logButton = customSheetButton("Show Log", "logButton", this);
    connect(m_logButton, &QPushButton::clicked, this, [this] {
        m_state.showLog = !m_state.showLog;
        refresh();
    });
    m_done = customSheetButton("Done", "doneButton", this);
    // Goes through the overridden reject(), so the same button cancels the running work when
    // refresh() has labelled it Cancel.
    connect(m_done, &QPushButton::clicked, this, [this] { reject(); });
    auto* recording = customSheetButton("Open Recording…", "openRecording", this, "film");
    m_openRecording = recording;
    connect(recording, &QPushButton::clicked, this, [this] { chooseRecording(); });
    buttons->addWidget(m_openReport);
    buttons->addWidget(recording);
    buttons->addWidget(m_logButton);
    buttons->addWidget(m_done);
    column->addLayout(buttons);

    // The loaded callback and the watched values both lead to the watcher's callback, refresh(),
    // and not to stateChanged(): they report changes that did not start as an edit in this sheet.
    m_state.loaded = [this] { m_watch.schedule(); };
    m_watch.watch(model.benchmarkStatus)
        .watch(model.customTaskReport)
        .watch(model.customModelProbe)
        .watch(model.loadingBenchmarkReport)
        .watch(model.runner().isRunning)
        .watch(model.runner().output);
    // Ending the dialog through accept, reject or done emits finished, and the destructor calls
    // closed() as well, so closed() has to tolerate a second call.
    connect(this, &QDialog::finished, this, [this] { m_state.closed(); });
    // shown() runs before the first cards and the first redraw, so anything it changes in the
    // state is already visible in them.
    m_state.shown();
    rebuildModelCards();
    refresh();
}

SpatialCustomTaskSheet::~SpatialCustomTaskSheet()
{
    m_state.closed();
}

// Escape and the Done button both end here. While the model is busy the call only asks it to
// cancel and leaves the dialog open, so the status line stays visible; a further call, once the
// model is idle, closes it.
void SpatialCustomTaskSheet::reject()
{
    if (m_model.isBusy()) {
        m_model.cancel();
        return;
    }
    QDialog::reject();
}

// Turns the entry tree into menus by recursion: a divider becomes a separator, an entry with
// children a submenu, and anything else an action. An entry with children therefore never has its
// own run called from here.
void SpatialCustomTaskSheet::fillDeliveryMenu(QMenu* menu)
{
    menu->clear();
    std::function<void(QMenu*, const std::vector<SpatialDeliveryReportsMenu::Entry>&)> add;
    // The lambda captures add by reference in order to call itself, which works because the whole
    // recursion ends before this function returns. The action handlers outlive it, so they copy
    // run instead.
    add = [this, &add](QMenu* into, const std::vector<SpatialDeliveryReportsMenu::Entry>& entries) {
        for (const auto& entry : entries) {
            if (entry.divider()) {
                into->addSeparator();
            } else if (!entry.children.empty()) {
                add(into->addMenu(qt(entry.title)), entry.children);
            } else {
                // Queued: the menu closes before a panel opens over it.
                connect(into->addAction(qt(entry.title)), &QAction::triggered, this, [this, run = entry.run] {
                    // run() may leave a message in deliveryArchiveError, which showDeliveryError()
                    // presents and clears; the redraw comes last so that it shows the state after
                    // both.
                    run();
                    showDeliveryError();
                    stateChanged();
                }, Qt::QueuedConnection);
            }
        }
    };
    add(menu, m_deliveryMenu->entries());
}

void SpatialCustomTaskSheet::showDeliveryError()
{
    if (!m_state.deliveryArchiveError)
        return;
    AlertRequest alert;
    alert.message = "Choose a Delivery Suite Run";
    alert.informativeText = *m_state.deliveryArchiveError;
    alert.buttons = {"OK"};
    m_dialogs.runAlert(alert);
    // Any way the alert ends clears the error.
    m_state.deliveryArchiveError.reset();
}

// The two groups are independent: the suite entry appears if the model offers that folder, and the
// Dispatch submenu needs customTaskExample(). With neither, the menu stays empty and refresh()
// hides its button.
void SpatialCustomTaskSheet::fillExamples(QMenu* examples)
{
    examples->clear();
    if (const auto delivery = m_model.deliverySuiteExample())
        examples->addAction("Delivery Suite", this, [this, folder = *delivery] {
            m_state.setBundle(folder);
            stateChanged();
        });
    if (!m_model.customTaskExample())
        return;
    QMenu* dispatch = examples->addMenu("Dispatch");
    dispatch->addAction("Single Task…", this, [this] {
        m_state.runDispatchExample();
        stateChanged();
    });
    for (SpatialCustomTaskPartition partition : {SpatialCustomTaskPartition::development, SpatialCustomTaskPartition::evaluation})
        dispatch->addAction(partition == SpatialCustomTaskPartition::development ? "Development Suite…" : "Evaluation Suite…",
            this, [this, partition] {
                m_state.runDispatchExample(partition);
                stateChanged();
            });
}

// Creates the widgets once and wires them; changing texts, visibility and enabled states are left
// to refresh(). Combo boxes use activated, which Qt emits only for a choice by the user, so the
// refilling done by refresh() does not come back as an edit.
void SpatialCustomTaskSheet::buildRunForm(QVBoxLayout* form, QWidget* page)
{
    // 1. The bundle header.
    auto* bundleRow = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    m_bundleName = Parts::label("", page, 13, QFont::DemiBold);
    m_bundleName->setObjectName("bundleName");
    m_bundlePath = Parts::label("", page, 10, QFont::Normal, true);
    m_bundlePath->setObjectName("bundlePath");
    names->addWidget(m_bundleName);
    names->addWidget(m_bundlePath);
    bundleRow->addLayout(names, 1);
    auto* choose = customSheetButton("Choose Bundle…", "chooseBundle", page);
    connect(choose, &QPushButton::clicked, this, [this] {
        m_state.chooseBundle();
        stateChanged();
    });
    bundleRow->addWidget(choose);
    m_examples = new QToolButton(page);
    m_examples->setObjectName("examples");
    m_examples->setText("Examples");
    m_examples->setToolTip("Open the bundled Delivery suite or run Dispatch with built-in controllers.");
    m_examples->setPopupMode(QToolButton::InstantPopup);
    auto* examples = new QMenu(m_examples);
    // Filled as it opens, so the examples on disk decide what it offers.
    connect(examples, &QMenu::aboutToShow, this, [this, examples] { fillExamples(examples); });
    fillExamples(examples);
    m_examples->setMenu(examples);
    bundleRow->addWidget(m_examples);
    form->addLayout(bundleRow);

    // 2. Partition of a suite, or the run scope of a task.
    m_partitionRow = new QWidget(page);
    auto* partitionColumn = new QVBoxLayout(m_partitionRow);
    partitionColumn->setContentsMargins(0, 0, 0, 0);
    partitionColumn->setSpacing(4);
    auto* partitionRow = new QHBoxLayout;
    partitionColumn->addLayout(partitionRow);
    partitionRow->addWidget(Parts::label("Partition", m_partitionRow));
    m_partition = new QComboBox(m_partitionRow);
    m_partition->setObjectName("partition");
    m_partition->addItems({"Development", "Evaluation"});
    connect(m_partition, &QComboBox::activated, this, [this](int index) {
        m_state.partition = index == 0 ? SpatialCustomTaskPartition::development : SpatialCustomTaskPartition::evaluation;
        stateChanged();
    });
    partitionRow->addWidget(m_partition);
    partitionRow->addStretch(1);
    auto* resume = Parts::label(
        "To resume an interrupted suite, run it again with the same settings and output folder.", m_partitionRow, 10,
        QFont::Normal, true);
    resume->setObjectName("resumeCaption");
    partitionColumn->addWidget(resume);
    form->addWidget(m_partitionRow);
    m_scopeRow = new QWidget(page);
    auto* scopeRow = new QHBoxLayout(m_scopeRow);
    scopeRow->setContentsMargins(0, 0, 0, 0);
    scopeRow->addWidget(Parts::label("Run scope", m_scopeRow));
    m_scope = new QComboBox(m_scopeRow);
    m_scope->setObjectName("runScope");
    connect(m_scope, &QComboBox::activated, this, [this](int index) {
        m_state.pilotOnly = index == 0;
        stateChanged();
    });
    scopeRow->addWidget(m_scope);
    m_seed = new QComboBox(m_scopeRow);
    m_seed->setObjectName("seed");
    connect(m_seed, &QComboBox::activated, this, [this](int index) {
        // The seeds are read again when a choice is made and the index is checked against them, so
        // an index that does not fit changes nothing; with three seeds, 0 to 2 are accepted.
        const auto seeds = m_state.taskSeeds();
        if (index >= 0 && size_t(index) < seeds.size())
            m_state.chosenSeed = seeds[size_t(index)];
        stateChanged();
    });
    scopeRow->addWidget(m_seed);
    scopeRow->addStretch(1);
    form->addWidget(m_scopeRow);

    // 3. One card per model entry.
    m_cards = new QVBoxLayout;
    m_cards->setSpacing(8);
    form->addLayout(m_cards);

    // 4, 5. Parallel trials and the HD replay switch.
    auto* jobsRow = new QHBoxLayout;
    jobsRow->addWidget(Parts::label("Parallel Trials", page));
    m_jobs = new QComboBox(page);
    m_jobs->setObjectName("parallelTrials");
    m_jobs->addItems({"1 (Sequential)", "2", "4", "8"});
    m_jobs->setToolTip("Run independent seeds and models together. Parallel trials increase memory use and "
                       "concurrent model requests.");
    connect(m_jobs, &QComboBox::activated, this, [this](int index) {
        // The list holds powers of two, so the index is the exponent: index 0 gives 1 << 0 = 1,
        // index 3 gives 1 << 3 = 8. A new entry must keep this pattern and be added to the reverse
        // mapping in refresh().
        m_state.trialJobs = int64_t(1) << index;
        stateChanged();
    });
    jobsRow->addWidget(m_jobs);
    jobsRow->addStretch(1);
    form->addLayout(jobsRow);
    m_autoHD = new QCheckBox("Export an HD replay after the run", page);
    m_autoHD->setObjectName("autoExportHD");
    m_autoHD->setToolTip("Saves a video beside the verified archive for the first seed and up to two controllers.");
    // toggled also fires when refresh() changes the box with setChecked(), unlike activated on the
    // combo boxes. The m_refreshing test keeps such a redraw from being written back as the user's
    // choice.
    connect(m_autoHD, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_refreshing)
            m_state.setAutoExportHD(on);
    });
    form->addWidget(m_autoHD);

    // 6. The action row.
    auto* actions = new QHBoxLayout;
    m_addModel = customSheetButton("Add Model", "addModel", page, "plus");
    connect(m_addModel, &QPushButton::clicked, this, [this] {
        m_state.addModel();
        stateChanged();
    });
    actions->addWidget(m_addModel);
    actions->addStretch(1);
    m_checkModels = customSheetButton("Check Models", "checkModels", page, "checkmark.circle");
    connect(m_checkModels, &QPushButton::clicked, this, [this] {
        m_state.checkModels();
        stateChanged();
    });
    actions->addWidget(m_checkModels);
    m_run = customSheetButton("Run Pilot…", "runButton", page);
    m_run->setStyleSheet("QPushButton { background: rgb(48,176,199); color: white; border-radius: 5px; padding: 4px 14px; }"
                         "QPushButton:disabled { background: rgba(48,176,199,0.3); color: rgba(255,255,255,0.45); }");
    connect(m_run, &QPushButton::clicked, this, [this] {
        m_state.run();
        stateChanged();
    });
    actions->addWidget(m_run);
    form->addLayout(actions);

    // 7. The model check case of a suite.
    m_caseRow = new QWidget(page);
    auto* caseRow = new QHBoxLayout(m_caseRow);
    caseRow->setContentsMargins(0, 0, 0, 0);
    caseRow->addWidget(Parts::label("Model check case", m_caseRow));
    m_case = new QComboBox(m_caseRow);
    m_case->setObjectName("modelCheckCase");
    connect(m_case, &QComboBox::activated, this, [this](int index) {
        const auto cases = m_state.probeCases();
        if (index >= 0 && size_t(index) < cases.size())
            m_state.probeCaseID = cases[size_t(index)].id;
        stateChanged();
    });
    caseRow->addWidget(m_case);
    caseRow->addStretch(1);
    form->addWidget(m_caseRow);

    // 8, 9. The check caption and its results.
    form->addWidget(Parts::label(SpatialCustomTaskSheetState::kCheckCaption, page, 10, QFont::Normal, true));
    m_probe = customSheetCard(page, "modelCheckResults");
    m_probeRows = new QVBoxLayout(m_probe);
    m_probeRows->setContentsMargins(12, 12, 12, 12);
    m_probeRows->setSpacing(8);
    form->addWidget(m_probe);

    // 10, 11. The last run's controller error and failed decision.
    m_errorPanel = customSheetCard(page, "controllerError");
    auto* error = new QVBoxLayout(m_errorPanel);
    error->setSpacing(8);
    m_errorTitle = Parts::label("", m_errorPanel, 11, QFont::DemiBold);
    m_errorTitle->setObjectName("controllerErrorTitle");
    m_errorCaption = Parts::label("", m_errorPanel, 10, QFont::Normal, true);
    m_errorCaption->setObjectName("controllerErrorCaption");
    error->addWidget(m_errorTitle);
    error->addWidget(m_errorCaption);
    auto* errorButtons = new QHBoxLayout;
    auto* report = customSheetButton("Open Failure Report", "openFailureReport", m_errorPanel, "arrow.up.right.square");
    connect(report, &QPushButton::clicked, this, [this] {
        if (m_state.controllerError)
            QDesktopServices::openUrl(QUrl::fromLocalFile(qt(m_state.controllerError->report.string())));
    });
    m_tryOffline = customSheetButton("Try Action Offline", "tryActionOffline", m_errorPanel, "scope");
    connect(m_tryOffline, &QPushButton::clicked, this, [this] {
        m_state.tryActionOffline();
        stateChanged();
    });
    // Created without a title because the text comes from the state: refresh() sets it from
    // retryTitle(), and hides the button when retryEntry() is empty.
    m_retry = customSheetButton("", "retryFromDecision", m_errorPanel, nullptr);
    m_retry->setToolTip("Earlier actions are replayed locally. New model requests start at this decision.");
    connect(m_retry, &QPushButton::clicked, this, [this] {
        m_state.retry();
        stateChanged();
    });
    errorButtons->addWidget(report);
    errorButtons->addWidget(m_tryOffline);
    errorButtons->addWidget(m_retry);
    errorButtons->addStretch(1);
    error->addLayout(errorButtons);
    form->addWidget(m_errorPanel);
    m_failedRow = new QWidget(page);
    auto* failed = new QHBoxLayout(m_failedRow);
    failed->setContentsMargins(0, 0, 0, 0);
    m_failedCaption = Parts::label("", m_failedRow, 10, QFont::Normal, true);
    failed->addWidget(m_failedCaption, 1);
    m_inspect = customSheetButton("", "inspectDecision", m_failedRow, nullptr);
    connect(m_inspect, &QPushButton::clicked, this, [this] {
        m_state.inspectFailedDecision();
        stateChanged();
    });
    failed->addWidget(m_inspect);
    form->addWidget(m_failedRow);

    // 12 to 14. The sandbox caption and the archive row.
    auto* caption = Parts::label(SpatialCustomTaskSheetState::kSandboxCaption, page, 10, QFont::Normal, true);
    caption->setObjectName("runCaption");
    form->addWidget(caption);
    auto* divider = new QFrame(page);
    divider->setFrameShape(QFrame::HLine);
    form->addWidget(divider);
    auto* archive = new QHBoxLayout;
    auto* verify = customSheetButton("Verify Archive…", "verifyArchive", page);
    connect(verify, &QPushButton::clicked, this, [this] {
        m_state.chooseArchive();
        stateChanged();
    });
    m_validate = customSheetButton("Validate Task", "validateTask", page);
    connect(m_validate, &QPushButton::clicked, this, [this] {
        m_state.validateTask();
        stateChanged();
    });
    m_playtest = customSheetButton("Playtest", "playtest", page);
    // Nothing is run here: the click switches the mode, and the redraw then lets
    // refreshReplayModes() build the preview for the chosen bundle.
    connect(m_playtest, &QPushButton::clicked, this, [this] {
        m_state.setMode(Mode::preview);
        stateChanged();
    });
    archive->addWidget(verify);
    archive->addWidget(m_validate);
    archive->addWidget(m_playtest);
    archive->addStretch(1);
    form->addLayout(archive);
}

// The three steps depend on their order. changed() may adjust the state first, the cards are then
// matched to the resulting list of controllers, and refresh() draws last. Call this after an edit
// that can add, remove or replace a model; the text fields on the cards leave out the middle step.
void SpatialCustomTaskSheet::stateChanged()
{
    m_state.changed();
    rebuildModelCards();
    refresh();
}

// Compares the controller ids with those the cards were built for and replaces all cards when they
// differ. With ids a, b on show and a, b, c in the state, three new cards are made; with equal ids
// nothing is touched, so text fields keep their focus and cursor. Field values are copied in only
// while building, so code that changes an entry in place must clear m_cardIDs to redraw it, as the
// provider handler does.
void SpatialCustomTaskSheet::rebuildModelCards()
{
    std::vector<std::string> ids;
    for (const auto& entry : m_state.controllers)
        ids.push_back(entry.id);
    if (ids == m_cardIDs)
        return;
    m_cardIDs = ids;
    while (QLayoutItem* item = m_cards->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (size_t index = 0; index < m_state.controllers.size(); ++index) {
        const auto& entry = m_state.controllers[index];
        auto* card = customSheetCard(m_cards->parentWidget(), ("modelCard:" + std::to_string(index)).c_str());
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(12, 12, 12, 12);
        auto* row = new QHBoxLayout;
        auto* provider = new QComboBox(card);
        provider->setObjectName("provider");
        for (SpatialModelAPIProvider kind : allSpatialModelAPIProviders())
            provider->addItem(rawValue(kind));
        // Uses the enum value as the row, so the order of allSpatialModelAPIProviders() must match
        // the enum values from 0 upward. The provider handler goes the other way by indexing the
        // same list.
        provider->setCurrentIndex(int(entry.provider));
        auto* modelID = new QLineEdit(qt(entry.modelID), card);
        modelID->setObjectName("modelID");
        modelID->setPlaceholderText("Model ID");
        auto* remove = new QToolButton(card);
        remove->setObjectName("removeModel");
        remove->setText(EditorSymbols::glyph("minus.circle"));
        remove->setAccessibleName("Remove model");
        remove->setEnabled(m_state.canRemoveModel());
        row->addWidget(provider);
        row->addWidget(modelID, 1);
        row->addWidget(remove);
        column->addLayout(row);
        auto* endpoint = new QLineEdit(qt(entry.customEndpoint), card);
        endpoint->setObjectName("endpoint");
        endpoint->setPlaceholderText("http://127.0.0.1:8080/v1/chat/completions");
        endpoint->setVisible(entry.provider == SpatialModelAPIProvider::Custom);
        column->addWidget(endpoint);
        auto* token = new QLineEdit(qt(entry.token), card);
        token->setObjectName("token");
        token->setEchoMode(QLineEdit::Password);
        token->setPlaceholderText(entry.provider == SpatialModelAPIProvider::Custom ? "Bearer token (optional)" : "API key");
        column->addWidget(token);
        auto* schema = new QCheckBox("Send action schema", card);
        schema->setObjectName("actionSchema");
        schema->setChecked(entry.useActionSchema);
        schema->setToolTip("Requires an endpoint that supports JSON Schema responses with a root anyOf.");
        column->addWidget(schema);
        // The handlers keep the id and not the entry or its index, because adding or removing a
        // model can move the entries in the container. at() looks the entry up on each edit and
        // gives null when it is gone, and the edit is then dropped.
        const std::string id = entry.id;
        auto at = [this, id]() -> SpatialInstructionModel* {
            for (auto& candidate : m_state.controllers)
                if (candidate.id == id)
                    return &candidate;
            return nullptr;
        };
        connect(provider, &QComboBox::activated, this, [this, at, id](int choice) {
            for (size_t i = 0; i < m_state.controllers.size(); ++i)
                if (m_state.controllers[i].id == id)
                    m_state.setProvider(i, allSpatialModelAPIProviders()[size_t(choice)]);
            // A new provider need not change the entry's id, so rebuildModelCards() could see no
            // difference. Emptying the list forces new cards, which is how the endpoint field's
            // visibility and the token placeholder follow the provider.
            m_cardIDs.clear();
            stateChanged();
            (void)at;
        });
        // textEdited is emitted for typing but not for setText(). The handler calls changed() and
        // refresh() itself, without rebuildModelCards(), so the field being typed in stays in
        // place.
        connect(modelID, &QLineEdit::textEdited, this, [this, at](const QString& text) {
            if (auto* target = at())
                target->modelID = text.toStdString();
            m_state.changed();
            refresh();
        });
        connect(endpoint, &QLineEdit::textEdited, this, [this, at](const QString& text) {
            if (auto* target = at())
                target->customEndpoint = text.toStdString();
            m_state.changed();
            refresh();
        });
        connect(token, &QLineEdit::textEdited, this, [this, at](const QString& text) {
            if (auto* target = at())
                target->token = text.toStdString();
            m_state.changed();
            refresh();
        });
        // Connected after the initial setChecked(), so building the card does not count as an
        // edit.
        connect(schema, &QCheckBox::toggled, this, [this, at](bool on) {
            if (auto* target = at())
                target->useActionSchema = on;
            m_state.changed();
            refresh();
        });
        connect(remove, &QToolButton::clicked, this, [this, id] {
            m_state.removeModel(id);
            stateChanged();
        });
        m_cards->addWidget(card);
    }
}

void SpatialCustomTaskSheet::rebuildProbeResults()
{
    const auto& probe = m_model.customModelProbe();
    const void* shown = probe ? static_cast<const void*>(&*probe) : nullptr;
    m_probe->setVisible(probe.has_value());
    if (shown == m_shownProbe && m_probeRows->count() > 0)
        return;
    m_shownProbe = shown;
    // takeAt() only detaches the item from the layout, so both the widget and the layout item have
    // to be deleted by hand.
    while (QLayoutItem* item = m_probeRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!probe)
        return;
    auto* title = Parts::label(qt(probe->task + " · Seed " + probe->seed + " · " + probe->observation), m_probe, 11, QFont::DemiBold);
    title->setObjectName("modelCheckTitle");
    m_probeRows->addWidget(title);
    for (size_t index = 0; index < probe->results.size(); ++index) {
        const auto& result = probe->results[index];
        // Names come from the model entries by position, with result.id as the fallback for a
        // result beyond the last entry: with three results and two entries, the third row shows
        // its id.
        const std::string name = index < m_state.controllers.size() ? trimmedSpatialText(m_state.controllers[index].modelID) : result.id;
        // A result without an error must carry both action and milliseconds, since they are read
        // without a test; an error takes the place of the whole detail text. The time is shown
        // with one decimal.
        const QString detail = result.error ? qt(*result.error)
                                            : "Accepted " + qt(*result.action) + " · "
                + QLocale().toString(*result.milliseconds, 'f', 1) + " ms";
        auto* row = Parts::label((result.error ? EditorSymbols::glyph("exclamationmark.circle.fill")
                                               : EditorSymbols::glyph("checkmark.circle.fill"))
                + " " + qt(name) + "\n" + detail,
            m_probe, 10);
        row->setObjectName(("modelCheck:" + result.id).c_str());
        m_probeRows->addWidget(row);
    }
}

// Redraws the sheet from m_state and m_model, after edits as well as for the watcher. m_refreshing
// is true during the pass and must be cleared again on each way out, or the HD switch would stop
// saving the user's choice.
void SpatialCustomTaskSheet::refresh()
{
    m_refreshing = true;
    const bool busy = m_model.isBusy();
    for (size_t i = 0; i < m_modeButtons.size(); ++i) {
        // A click on a checkable button toggles it by itself, even on the current mode; setting
        // each one from m_state.mode puts the pressed look back on the right button.
        m_modeButtons[i]->setChecked(SpatialCustomTaskSheetState::allModes()[i] == m_state.mode);
        m_modeButtons[i]->setEnabled(!busy);
    }
    // Disabling the stack disables the controls inside it while the model is busy. The log and
    // Done buttons lie outside, so the log can still be opened and the work cancelled.
    m_content->setEnabled(!busy);
    m_delivery->setEnabled(!busy);
    m_content->setCurrentIndex(modePage());
    refreshReplayModes();
    m_lightingForm->refresh();
    m_comparisonForm->refresh();
    m_otherMode->setText(QString(SpatialCustomTaskSheetState::rawValue(m_state.mode)) + " is not part of this editor yet.");
    m_datasetPage->refresh();

    const bool suite = m_state.suiteSelected();
    m_bundleName->setText(m_state.bundle ? qt(m_state.bundle->filename().string()) : QString("Task or suite"));
    m_bundlePath->setText(m_state.bundle ? qt(m_state.bundle->string())
                                         : QString("Choose a folder containing task.json or suite.json."));
    m_examples->setVisible(m_model.customTaskExample() || m_model.deliverySuiteExample());
    m_partitionRow->setVisible(suite);
    m_partition->setCurrentIndex(m_state.partition == SpatialCustomTaskPartition::development ? 0 : 1);
    const auto seeds = m_state.taskSeeds();
    // A suite shows the partition row and a single task the scope row. The scope row also needs at
    // least one seed, so both are hidden when there is neither a suite nor a seed.
    m_scopeRow->setVisible(!suite && !seeds.empty());
    m_scope->clear();
    m_scope->addItems({"One seed (Pilot)", QString("All %1 task seeds").arg(seeds.size())});
    m_scope->setCurrentIndex(m_state.pilotOnly ? 0 : 1);
    m_seed->clear();
    for (uint64_t seed : seeds)
        m_seed->addItem(QString::number(qulonglong(seed)));
    m_seed->setVisible(m_state.pilotOnly);
    // The distance from the start of the list is the row: with seeds 5, 8, 13 and pilot 8 it is 1,
    // the second row.
    if (const auto pilot = m_state.pilotSeed())
        m_seed->setCurrentIndex(int(std::find(seeds.begin(), seeds.end(), *pilot) - seeds.begin()));
    // Reverse of the shift in buildRunForm(): 8, 4 and 2 give rows 3, 2 and 1, and any other value
    // gives row 0, one trial at a time.
    m_jobs->setCurrentIndex(m_state.trialJobs == 8 ? 3 : m_state.trialJobs == 4 ? 2 : m_state.trialJobs == 2 ? 1 : 0);
    m_autoHD->setVisible(!suite);
    m_autoHD->setChecked(m_state.autoExportHD());
    m_addModel->setEnabled(m_state.canAddModel());
    m_checkModels->setEnabled(m_state.canCheckModels());
    m_run->setText(qt(m_state.runTitle()));
    m_run->setEnabled(m_state.canRunSelection());
    const auto probeCase = m_state.selectedProbeCase();
    m_caseRow->setVisible(suite && probeCase);
    m_case->clear();
    const auto cases = m_state.probeCases();
    for (const auto& entry : cases)
        m_case->addItem(qt(entry.id));
    for (size_t i = 0; i < cases.size(); ++i)
        if (probeCase && cases[i].id == *probeCase)
            m_case->setCurrentIndex(int(i));
    rebuildProbeResults();

    m_errorPanel->setVisible(m_state.controllerError.has_value());
    m_errorTitle->setText(EditorSymbols::glyph("exclamationmark.triangle") + " " + qt(m_state.controllerErrorTitle()));
    m_errorCaption->setText(qt(m_state.controllerErrorCaption()));
    m_tryOffline->setVisible(m_state.offersTryActionOffline());
    m_retry->setVisible(m_state.retryEntry().has_value());
    m_retry->setText(EditorSymbols::glyph("arrow.clockwise") + " " + qt(m_state.retryTitle()));
    m_retry->setEnabled(m_state.canRetry());
    m_failedRow->setVisible(m_state.failedDecision.has_value());
    if (m_state.failedDecision)
        m_failedCaption->setText(qt(m_state.failedDecision->controller + " · Seed " + m_state.failedDecision->seed));
    m_inspect->setText(EditorSymbols::glyph("scope") + " " + qt(m_state.inspectTitle()));
    m_validate->setVisible(m_state.offersTaskActions());
    m_playtest->setVisible(m_state.offersTaskActions());

    m_log->setVisible(m_state.showLog);
    // setPlainText() resets the cursor and scroll position, so the text is replaced only when the
    // output differs. With the log hidden the comparison is skipped too, and the text catches up
    // in the redraw that shows it.
    if (m_state.showLog && m_log->toPlainText().toStdString() != m_model.runner().output())
        m_log->setPlainText(qt(m_model.runner().output()));
    m_busy->setVisible(busy);
    m_status->setText(qt(m_model.benchmarkStatus()));
    const auto& report = m_model.customTaskReport();
    m_openReport->setVisible(report.has_value());
    m_openReport->setEnabled(!busy);
    // The label depends on the report's file name alone: lighting-report.html gives Open Lighting
    // Report, and another name, or no report, gives Open Report.
    m_openReport->setText(EditorSymbols::glyph("arrow.up.right.square") + " "
        + (report && report->filename() == "lighting-report.html" ? "Open Lighting Report" : "Open Report"));
    m_logButton->setText(m_state.showLog ? "Hide Log" : "Show Log");
    m_done->setText(busy ? "Cancel" : "Done");
    m_exportHD->setEnabled(!busy);
    m_refreshing = false;
    // A finished run started with the HD replay switch on asks for the sheet through the state.
    if (m_state.showPresentation && !m_presentationSheet)
        presentPresentation();
}

SpatialDecisionRecordingSheet* SpatialCustomTaskSheet::recordingSheet() const
{
    return m_recordingSheet.data();
}

SpatialPresentationSheet* SpatialCustomTaskSheet::presentationSheet() const
{
    return m_presentationSheet.data();
}

// Opens at most one presentation sheet at a time, for both the header button and the request
// picked up by refresh(). The archive is the folder that holds the last report; without a report
// an empty optional is passed and the sheet still opens.
void SpatialCustomTaskSheet::presentPresentation()
{
    if (m_presentationSheet)
        return;
    std::optional<std::filesystem::path> archive;
    if (const auto& report = m_model.customTaskReport())
        archive = report->parent_path();
    auto* sheet = new SpatialPresentationSheet(m_model, archive, m_state.automaticVideo, m_dialogs, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The flag must drop when the sheet ends. refresh() opens a sheet whenever the flag is set and
    // none exists, so a flag left on would bring the sheet back on a later redraw.
    connect(sheet, &QDialog::finished, this, [this] { m_state.showPresentation = false; });
    m_presentationSheet = sheet;
    sheet->open();
}

} // namespace Solvarin
