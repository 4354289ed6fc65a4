/*
 * Builds the replay-video dialog once in the constructor and from then on only changes what its
 * widgets show. User input goes into `m_state` through its setters and commands, and the state
 * answers through `onChange`, which schedules `refresh()` through the watcher. The watcher also
 * follows the render runner's output and running flag. `refresh()` is the one place that copies
 * state into widgets, so it can run at any time and in any order with user input. While the state
 * reports that it is running, the sheet stays open: the window's close is ignored, and `reject()`
 * turns into a cancel.
 */
#include "Widgets/Spatial/Presentation/SpatialPresentationSheet.h"

#include "UI/Build/EditorTaskRunner.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/WidgetHelpers.h"
#include "Widgets/Spatial/SpatialSheetParts.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace Solvarin {

using WidgetHelpers::qt;
namespace Parts = SpatialSheetParts;

namespace {

QComboBox* presentationPicker(QWidget* parent, const char* name)
{
    auto* picker = new QComboBox(parent);
    picker->setObjectName(name);
    // Takes the size hint from a minimum length and not from the longest entry, so a long seed or
    // controller name cannot press against the sheet's fixed width.
    picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return picker;
}

/// Replaces the picker's options (text shown, value kept as data) and selects `current`, without signals.
void fillPresentationPicker(QComboBox* picker, const std::vector<std::pair<std::string, std::string>>& options,
    const std::string& current)
{
    // Clearing, adding the first item and selecting each emit `currentIndexChanged`, which the
    // constructor connects to the state's setters. Unblocked, a plain redraw would write passing
    // selections back into the state.
    const QSignalBlocker blocker(picker);
    picker->clear();
    for (const auto& [text, value] : options)
        picker->addItem(qt(text), qt(value));
    // `findData` gives -1 when `current` is not among the options, which leaves the picker with
    // nothing selected.
    picker->setCurrentIndex(picker->findData(qt(current)));
}

} // namespace

SpatialPresentationSheet::SpatialPresentationSheet(SpatialWorkbenchModel& model,
    std::optional<std::filesystem::path> initialArchive, std::optional<std::filesystem::path> automaticOutput,
    EditorDialogs& dialogs, QWidget* parent)
    : QDialog(parent)
    , m_state(model, std::move(initialArchive), std::move(automaticOutput), &dialogs)
    , m_watch(this, [this] { refresh(); })
{
    setObjectName("presentationSheet");
    setWindowTitle("HD Replay Video");
    setFixedWidth(540);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window,
        EditorTheme::isDark ? WidgetHelpers::rgb(0.09, 0.10, 0.12) : WidgetHelpers::rgb(0.97, 0.98, 0.99));
    setPalette(palette);
    setAutoFillBackground(true);
    // Set here as a default; the play button calls whatever `openVideo` holds at the time of the
    // click, so it can be replaced after construction.
    openVideo = [](const std::filesystem::path& file) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(qt(file.string())));
    };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto* title = Parts::label(EditorSymbols::glyph("film") + " HD Replay Video", this, 17, QFont::Bold);
    title->setObjectName("title");
    column->addWidget(title);

    auto* runRow = new QHBoxLayout;
    m_task = Parts::label(QString(), this, 12, QFont::DemiBold);
    m_task->setObjectName("runTask");
    m_task->setWordWrap(false);
    // The label's own width is ignored, so a long task name gets just the space the button leaves
    // over. `refresh()` repeats the full text in the tooltip for names that are cut off.
    m_task->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    runRow->addWidget(m_task, 1);
    m_choose = new QPushButton("Choose Run…", this);
    m_choose->setObjectName("chooseRun");
    // Push buttons in a dialog react to Return unless this is turned off. The sheet's other
    // buttons do the same, apart from Export, which is the default button.
    m_choose->setAutoDefault(false);
    connect(m_choose, &QPushButton::clicked, this, [this] { m_state.chooseArchive(); });
    runRow->addWidget(m_choose);
    column->addLayout(runRow);

    m_options = new QWidget(this);
    m_options->setObjectName("replayOptions");
    auto* options = new QVBoxLayout(m_options);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(16);
    auto* pickers = new QFormLayout;
    pickers->setLabelAlignment(Qt::AlignLeft);
    m_seed = presentationPicker(m_options, "seed");
    m_left = presentationPicker(m_options, "runA");
    m_right = presentationPicker(m_options, "runB");
    pickers->addRow("Seed", m_seed);
    pickers->addRow("Run A", m_left);
    pickers->addRow("Run B", m_right);
    options->addLayout(pickers);
    // Connects a picker to one setter of the state. The setter gets the item's data and not its
    // text: choosing "Single run" in Run B passes an empty string. Index -1 means that nothing is
    // selected and is not passed on.
    auto pick = [this](QComboBox* picker, void (SpatialPresentationSheetState::*set)(const std::string&)) {
        connect(picker, &QComboBox::currentIndexChanged, this, [this, picker, set](int index) {
            if (index >= 0)
                (m_state.*set)(picker->itemData(index).toString().toStdString());
        });
    };
    pick(m_seed, &SpatialPresentationSheetState::setSeed);
    pick(m_left, &SpatialPresentationSheetState::setLeft);
    pick(m_right, &SpatialPresentationSheetState::setRight);
    auto* format = Parts::label("1080p per camera · 30 fps · Replays recorded actions", m_options, 10, QFont::Normal, true);
    format->setObjectName("formatNote");
    options->addWidget(format);
    m_pauseNote = Parts::label("Pauses at the first different action and shows any shared camera observation.", m_options,
        10, QFont::Normal, true);
    m_pauseNote->setObjectName("pauseNote");
    options->addWidget(m_pauseNote);
    column->addWidget(m_options);

    auto* progress = new QProgressBar(this);
    progress->setObjectName("progress");
    // A range of 0 to 0 makes the bar a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setFixedSize(40, 8);
    progress->setTextVisible(false);
    m_progress = progress;
    column->addWidget(m_progress);
    m_status = Parts::label(QString(), this, 10, QFont::Normal, true);
    m_status->setObjectName("status");
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(m_status);

    m_logSection = new QWidget(this);
    m_logSection->setObjectName("renderLogSection");
    auto* logColumn = new QVBoxLayout(m_logSection);
    logColumn->setContentsMargins(0, 0, 0, 0);
    m_logToggle = new QToolButton(m_logSection);
    m_logToggle->setObjectName("renderLogToggle");
    m_logToggle->setText("Render Log");
    m_logToggle->setCheckable(true);
    m_logToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_logToggle->setAutoRaise(true);
    // Redraws at once, which is harmless here because `refresh()` sets the toggle again with its
    // signals blocked.
    connect(m_logToggle, &QToolButton::toggled, this, [this](bool on) {
        m_state.showLog = on;
        refresh();
    });
    logColumn->addWidget(m_logToggle);
    m_log = new QPlainTextEdit(m_logSection);
    m_log->setObjectName("renderLog");
    m_log->setReadOnly(true);
    m_log->setFont(EditorTheme::fontMono());
    m_log->setFixedHeight(76);
    // The sheet's width less the 24-pixel margin on either side: 540 - 48 = 492.
    m_log->setFixedWidth(540 - 48);
    logColumn->addWidget(m_log);
    column->addWidget(m_logSection);

    auto* buttons = new QHBoxLayout;
    m_play = new QPushButton(EditorSymbols::glyph("play.fill") + " Play Video", this);
    m_play->setObjectName("playVideo");
    m_play->setAutoDefault(false);
    connect(m_play, &QPushButton::clicked, this, [this] {
        if (m_state.exported() && openVideo)
            openVideo(*m_state.exported());
    });
    buttons->addWidget(m_play);
    buttons->addStretch(1);
    m_cancel = new QPushButton("Cancel", this);
    m_cancel->setObjectName("cancel");
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_state.cancel(); });
    buttons->addWidget(m_cancel);
    m_done = new QPushButton("Done", this);
    m_done->setObjectName("done");
    m_done->setAutoDefault(false);
    // Goes through `reject()`, so the button and Escape follow the same rule about a running
    // export.
    connect(m_done, &QPushButton::clicked, this, [this] { reject(); });
    buttons->addWidget(m_done);
    m_export = new QPushButton("Export HD Video…", this);
    m_export->setObjectName("exportHDVideo");
    m_export->setDefault(true);
    connect(m_export, &QPushButton::clicked, this, [this] { m_state.exportVideo(); });
    buttons->addWidget(m_export);
    column->addLayout(buttons);

    // Redrawn on the next turn: a picker's own change must not refill that picker inside its signal.
    m_state.onChange = [this] { m_watch.schedule(); };
    // Log text and the running flag belong to the runner, so they are watched directly in addition
    // to the state's own change callback.
    m_watch.watch(m_state.runner().output).watch(m_state.runner().isRunning);
    refresh();
}

// A dialog can be shown more than once, for example after being hidden. The flag lets `appear()`
// run for the first showing only, and it is set before the call so that a nested show event cannot
// start it twice.
void SpatialPresentationSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    m_state.appear();
}

void SpatialPresentationSheet::closeEvent(QCloseEvent* event)
{
    // The window's own close is an interactive dismissal: refused while the export runs.
    if (m_state.running()) {
        // Returning before the base class matters: `QDialog::closeEvent()` calls `reject()`, which
        // would cancel the running export instead of merely refusing to close.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void SpatialPresentationSheet::reject()
{
    // Escape and Done: while running they cancel instead of closing.
    if (m_state.running()) {
        // The sheet stays open after the cancel. Closing it takes another Escape or Done once the
        // state no longer reports running.
        m_state.cancel();
        return;
    }
    QDialog::reject();
}

void SpatialPresentationSheet::refresh()
{
    // A call that arrives while the widgets are being updated returns at once, and the outer pass
    // finishes the work.
    if (m_refreshing)
        return;
    m_refreshing = true;
    const bool running = m_state.running();
    // Narrower than `running`: it covers the runner's process alone, and it decides below whether
    // the status line shows the render's progress or the state's own text.
    const bool rendering = m_state.runner().isRunning.get();
    const auto& report = m_state.report();

    m_task->setText(report ? qt(report->task) : QString(SpatialPresentationSheetState::kNoRun));
    m_task->setToolTip(m_task->text());
    m_choose->setEnabled(!running);
    m_options->setVisible(report.has_value());
    if (report) {
        // Run B starts with "Single run", whose value is empty, and leaves out the controller
        // chosen as Run A. With controllers alpha, beta and gamma and beta as Run A, Run A offers
        // all three, while Run B offers Single run, alpha and gamma.
        std::vector<std::pair<std::string, std::string>> seeds, lefts, rights {{"Single run", ""}};
        for (const auto& seed : m_state.seeds())
            seeds.emplace_back(seed, seed);
        for (const auto& controller : m_state.controllers()) {
            lefts.emplace_back(controller, controller);
            if (controller != m_state.left())
                rights.emplace_back(controller, controller);
        }
        fillPresentationPicker(m_seed, seeds, m_state.seed());
        fillPresentationPicker(m_left, lefts, m_state.left());
        fillPresentationPicker(m_right, rights, m_state.right());
    }
    for (QComboBox* picker : {m_seed, m_left, m_right})
        picker->setEnabled(!running);
    // Pausing at a differing action needs two runs, so the note is hidden for a single one.
    m_pauseNote->setVisible(report && !m_state.right().empty());
    m_progress->setVisible(running);
    m_status->setText(qt(rendering ? m_state.renderProgress() : m_state.status()));

    const std::string& output = m_state.runner().output.get();
    m_logSection->setVisible(!output.empty());
    {
        // The toggle's handler writes `showLog` and calls `refresh()`, so setting the check mark
        // from the state must not fire it.
        const QSignalBlocker blocker(m_logToggle);
        m_logToggle->setChecked(m_state.showLog);
    }
    m_logToggle->setArrowType(m_state.showLog ? Qt::DownArrow : Qt::RightArrow);
    m_log->setVisible(m_state.showLog);
    // Replacing the text drops the reader's selection and scroll position, so it is done only when
    // the output has changed. New output then scrolls to its end.
    if (m_log->toPlainText().toStdString() != output) {
        m_log->setPlainText(qt(output));
        m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
    }

    m_play->setVisible(m_state.exported().has_value());
    // Cancel takes the place of Done and Export while running, so starting a second export from
    // here is not possible.
    m_cancel->setVisible(running);
    m_done->setVisible(!running);
    m_export->setVisible(!running);
    m_export->setEnabled(m_state.canExport());
    // The width is fixed; the height follows what is shown.
    layout()->invalidate();
    // Wrapped text makes the needed height depend on the width, so the layout is asked about the
    // sheet's fixed 540. The invalidation before it drops sizes cached before the visibility
    // changes above; without it the sheet could keep its old height.
    setFixedHeight(layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(540) : layout()->totalSizeHint().height());
    m_refreshing = false;
}

} // namespace Solvarin
