/*
 * Shows a Qt panel that branches a recorded task run: the user opens an archive, picks a trial and
 * decision, queues another action or plan, replays it, and compares the recorded branch with the
 * alternate one. The choices live in m_screen; most handlers change it and then call refresh(),
 * which redraws the panel from that state. Replays, verification and package export are handed to
 * the workbench model or its tool launcher. The model publishes the outcome as
 * customTaskAlternateResult, which m_watch observes, so a finished replay comes back through
 * refresh() as well. Within refresh() the decision section must be rebuilt before the fields,
 * because the fields reuse its key.
 */
#include "Widgets/Spatial/Replay/SpatialTaskAlternateAction.h"

#include "Widgets/Spatial/SpatialReplayParts.h"
#include "Widgets/Spatial/SpatialSheetParts.h"
#include "Widgets/Spatial/Replay/SpatialTaskActionPreview.h"

#include "Spatial/Tools/SpatialDecisionJSON.h"
#include "Spatial/Tools/SpatialRandomUUID.h"
#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace Solvarin {

using WidgetHelpers::qt;
namespace Parts = SpatialSheetParts;
namespace Replay = SpatialReplayParts;
using AlternateRules = SpatialTaskAlternateActionState;
using AlternateScreen = SpatialTaskAlternateActionScreen;

namespace {

// The object name gives each label a stable handle for findChild and style sheet selectors. The
// defaults suit body text, so callers spell out size, weight and the secondary flag only where a
// label differs.
QLabel* alternateViewLabel(const QString& text, const char* name, QWidget* parent, double size = 11,
    QFont::Weight weight = QFont::Normal, bool secondary = false)
{
    auto* label = Parts::label(text, parent, size, weight, secondary);
    label->setObjectName(name);
    return label;
}

// The row is created without a parent because addLayout hands it to `column`, which then owns it.
// Callers fill the returned pointer but must not delete it.
QHBoxLayout* alternateViewRow(QVBoxLayout* column)
{
    auto* row = new QHBoxLayout;
    column->addLayout(row);
    return row;
}

} // namespace

// Builds only the fixed frame: header, error line and two hosts with empty layouts. What goes into
// those layouts is created by the rebuild methods during refresh(). The watch callback is stored
// here, but nothing is watched until the end of the body, when the widgets it touches exist.
SpatialTaskAlternateAction::SpatialTaskAlternateAction(SpatialWorkbenchModel& model, EditorScheduler& scheduler,
    EditorDialogs& dialogs, std::optional<SpatialTaskDecisionSelection> selection, QWidget* parent)
    : QWidget(parent), m_model(model), m_scheduler(scheduler), m_dialogs(dialogs), m_screen(std::move(selection)),
      m_watch(this, [this] { refresh(); })
{
    setObjectName("alternateAction");
    // Linux has no reveal-in-file-viewer: the folder holding the item opens in the file browser.
    reveal = [](const std::filesystem::path& item) {
        // Opens the parent of the given path, not the path itself: for "/runs/a/report.json" the
        // browser shows "/runs/a", and for the folder "/runs/a" it shows "/runs", where the folder
        // is listed.
        QDesktopServices::openUrl(QUrl::fromLocalFile(qt(item.parent_path().string())));
    };
    // Kept as a callable, not as a ready value, so run() can draw a fresh ID for each confirmed
    // replay.
    newID = randomUUIDText;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* header = alternateViewRow(column);
    m_title = alternateViewLabel("", "alternateTitle", this, 13, QFont::DemiBold);
    header->addWidget(m_title, 1);
    auto* verify = Replay::button("Verify Branch Package…", "verifyBranchPackage", this);
    connect(verify, &QPushButton::clicked, this, [this] { choosePackage(); });
    header->addWidget(verify);
    auto* choose = Replay::button("Choose Task Archive…", "chooseTaskArchive", this);
    connect(choose, &QPushButton::clicked, this, [this] { chooseArchive(); });
    header->addWidget(choose);
    column->addWidget(alternateViewLabel(AlternateScreen::kIntroduction, "alternateIntroduction", this, 11, QFont::Normal, true));
    m_error = alternateViewLabel("", "alternateError", this);
    Replay::orange(m_error);
    column->addWidget(m_error);

    // Decision, fields and plan get separate layouts in one host so each can be cleared alone. The
    // plan is redrawn on every refresh, while the parameter editors beside it must survive, or
    // typing would lose focus after each change.
    m_archive = new QWidget(this);
    m_archive->setObjectName("alternateArchive");
    auto* archive = new QVBoxLayout(m_archive);
    archive->setContentsMargins(0, 0, 0, 0);
    archive->setSpacing(14);
    m_decision = new QVBoxLayout;
    m_decision->setSpacing(14);
    archive->addLayout(m_decision);
    m_fields = new QVBoxLayout;
    archive->addLayout(m_fields);
    m_plan = new QVBoxLayout;
    m_plan->setSpacing(8);
    archive->addLayout(m_plan);
    column->addWidget(m_archive);

    // A sibling of m_archive, not a child, because its visibility follows the published result,
    // while that of m_archive follows the opened archive.
    m_evidenceHost = new QWidget(this);
    m_evidenceHost->setObjectName("alternateEvidence");
    m_evidence = new QVBoxLayout(m_evidenceHost);
    m_evidence->setContentsMargins(0, 0, 0, 0);
    m_evidence->setSpacing(12);
    column->addWidget(m_evidenceHost);
    column->addStretch(1);

    // Must stay below the widget setup: a change in either watched value runs refresh(), which
    // uses m_title, m_error, both hosts and the section layouts without testing them for null.
    m_watch.watch(model.customTaskAlternateResult).watch(model.benchmarkStatus);
    // What the view is handed is opened as it first appears.
    m_screen.appeared();
    refresh();
}

// The timer callback captures `this` and the scheduler is only referenced here, so a timer left
// running would call into a destroyed widget. A zero m_timer means none is running.
SpatialTaskAlternateAction::~SpatialTaskAlternateAction()
{
    if (m_timer)
        m_scheduler.stopTimer(m_timer);
}

// A cancelled dialog leaves m_screen as it was. After a new archive is opened, playback is stopped
// so that a timer started for the earlier result does not go on stepping.
void SpatialTaskAlternateAction::chooseArchive()
{
    OpenPanelRequest request;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.prompt = "Choose Task Archive";
    if (const auto folder = m_dialogs.runOpenPanel(request)) {
        m_screen.open(*folder, *folder, std::nullopt);
        setPlaying(false);
    }
    refresh();
}

// Works without an open archive: the chosen folder goes straight to the model, and m_screen is not
// changed by it.
void SpatialTaskAlternateAction::choosePackage()
{
    OpenPanelRequest request;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.prompt = "Verify Package";
    request.message = AlternateRules::kVerifyPackageMessage;
    if (const auto folder = m_dialogs.runOpenPanel(request))
        m_model.verifyAlternateActionPackage(*folder);
    refresh();
}

// A plan is read against the loaded contract and the current budget, so without a contract the
// method ends before any dialog opens. Cancelling returns without a refresh, since nothing has
// changed.
void SpatialTaskAlternateAction::loadPlan()
{
    if (!m_screen.contract)
        return;
    OpenPanelRequest request;
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.prompt = "Load Plan";
    const auto file = m_dialogs.runOpenPanel(request);
    if (!file)
        return;
    // The read is bounded by kDecisionLimitBytes, so the size of the picked file does not decide
    // how much is loaded. If the read fails, the refusal goes into rules.error, and the refresh
    // below shows it in the orange error line.
    const auto bytes = boundedDecisionJSON(*file, kDecisionLimitBytes);
    if (bytes)
        m_screen.rules.loadPlan(bytes.value(), *m_screen.contract, m_screen.budget());
    else
        m_screen.rules.error = AlternateRules::kPlanRefused;
    refresh();
}

// Checks come first, then the save dialog, then the ID, so cancelling the dialog uses up no ID and
// leaves playback and offset untouched. The method does not wait for an outcome to show: the
// evidence section fills once the model publishes a result that m_screen accepts.
void SpatialTaskAlternateAction::run()
{
    const auto input = m_screen.input();
    if (!input || !m_screen.canReplay())
        return;
    SavePanelRequest request;
    request.proposedName = m_screen.suggestedReplayName();
    // With no panel folder the directory becomes an empty string, so the request carries no
    // starting folder.
    request.directory = m_screen.panelFolder().value_or(std::filesystem::path()).string();
    request.prompt = "Replay";
    const auto output = m_dialogs.runSavePanel(request);
    if (!output)
        return;
    const auto selection = m_screen.replaySelection(newID());
    if (!selection)
        return;
    // Offset and playback belong to the result now on screen. Resetting both before the launch
    // makes the next result start at its first decision, paused.
    m_screen.rules.resultOffset = 0;
    setPlaying(false);
    m_model.testAlternateAction(*selection, *input, !m_screen.rules.plan.empty(), m_screen.replaysContinuation(), *output);
    refresh();
}

// Works on the result its caller passes in, not on what the model publishes at that moment, so the
// package matches the evidence the user clicked on. Archive and access are both needed because the
// launch below dereferences them.
void SpatialTaskAlternateAction::exportPackage(const SpatialAlternateActionResult& result)
{
    if (!m_screen.archive || !m_screen.access)
        return;
    SavePanelRequest request;
    request.proposedName = AlternateScreen::packageName(result);
    request.directory = m_screen.panelFolder().value_or(std::filesystem::path()).string();
    request.prompt = "Export Package";
    request.message = "The package includes the task code, scene assets and original observations so recipients can "
                      "verify the replay.";
    const auto chosen = m_dialogs.runSavePanel(request);
    if (!chosen)
        return;
    // The tool takes the replay's folder, not its report: "/out/r1/report.json" becomes "/out/r1".
    const std::filesystem::path replay = result.reportURL.parent_path();
    const std::filesystem::path archive = *m_screen.archive;
    // The chosen path is not used directly as the output. It is resolved together with the source
    // run's folder and the replay folder, and an empty answer ends the export before anything is
    // launched.
    const auto destination = m_model.toolLaunch().benchmarkDestination(
        *chosen, {SpatialDecisionArchive::containingRun(archive), replay});
    if (!destination)
        return;
    m_model.toolLaunch().launchAlternateActionPackage(*destination, {*m_screen.access, replay, *chosen},
        {"--run", archive.string(), "--package", replay.string(), "--output", destination->string()},
        "Preparing and verifying the branch package…", "Branch package saved and verified.");
}

// The one place where the timer is started or stopped for playback, which keeps rules.playing and
// m_timer in step. Calling it with true while already playing drops the old timer and starts a new
// full second.
void SpatialTaskAlternateAction::setPlaying(bool playing)
{
    m_screen.rules.playing = playing;
    // The playback starts over whenever `playing` changes: one decision a second while it is on.
    if (m_timer)
        m_scheduler.stopTimer(m_timer);
    // Cleared right after the stop, so neither a later call nor the destructor stops the same
    // handle twice.
    m_timer = 0;
    if (!playing)
        return;
    // The result is looked up again on each tick because the model may have replaced or dropped it
    // since the last one. If it is gone or no longer belongs to the current choice, playback ends
    // instead of stepping through something that is not shown.
    m_timer = m_scheduler.startTimer(1.0, [this] {
        const auto& result = m_model.customTaskAlternateResult();
        if (result && m_screen.shows(*result))
            m_screen.rules.tick(*result);
        else
            m_screen.rules.playing = false;
        // tick() may itself have cleared the flag, so the flag is tested after both branches. The
        // timer stops first and the refresh follows, so the Play button is drawn in its final
        // state.
        if (!m_screen.rules.playing)
            setPlaying(false);
        refresh();
    });
}

// Rebuilds the pickers only when something they display has changed. Otherwise each keystroke in a
// parameter editor, which also ends in refresh(), would replace the combo boxes and start the
// observation image's background read again.
void SpatialTaskAlternateAction::rebuildDecision()
{
    const auto* trial = m_screen.trial();
    // Joins what the section depends on: trial "t1", loaded trial "t1", step 3 of 5, action "move"
    // and archive "/runs/a" give "t1|t1|3|5|move|/runs/a". Parameter values are left out on
    // purpose, so editing them does not change the key.
    const std::string key = m_screen.trialID + "|" + m_screen.loadedTrialID + "|" + std::to_string(m_screen.step) + "|"
        + std::to_string(m_screen.steps.size()) + "|" + m_screen.action + "|" + (m_screen.archive ? m_screen.archive->string() : "");
    if (key == m_decisionKey)
        return;
    // Stored before the early returns below, so a section that ends after the trial row, or stays
    // empty, also counts as built for this key.
    m_decisionKey = key;
    Replay::clear(m_decision);
    if (!m_screen.document)
        return;
    auto* trialRow = alternateViewRow(m_decision);
    trialRow->addWidget(Parts::label("Trial", m_archive));
    auto* trials = new QComboBox(m_archive);
    trials->setObjectName("trial");
    const auto branchable = m_screen.branchableTrials();
    for (const auto* candidate : branchable) {
        // The visible label is for reading only; the trial's key travels as item data, and the
        // handler below uses it to identify the choice.
        trials->addItem(qt(AlternateScreen::trialLabel(*candidate)), qt(candidate->key()));
        if (candidate->key() == m_screen.trialID)
            trials->setCurrentIndex(trials->count() - 1);
    }
    // `activated` fires for a choice by the user and not for setCurrentIndex, so preselecting the
    // current trial above does not count as choosing one.
    connect(trials, &QComboBox::activated, this, [this, trials](int index) {
        m_screen.chooseTrial(trials->itemData(index).toString().toStdString());
        setPlaying(false);
        refresh();
    });
    trialRow->addWidget(trials, 1);
    if (!m_screen.showsDecision() || !trial)
        return;

    auto* decisionRow = alternateViewRow(m_decision);
    decisionRow->addWidget(Parts::label("Decision", m_archive));
    auto* decisions = new QComboBox(m_archive);
    decisions->setObjectName("decision");
    for (size_t i = 0; i < m_screen.steps.size(); ++i)
        decisions->addItem(QString::number(i + 1) + " · " + qt(m_screen.steps[i]));
    // m_screen.step counts from 1 and the combo box from 0: step 3 selects index 2, and picking
    // index 2 calls chooseStep(3).
    decisions->setCurrentIndex(int(m_screen.step - 1));
    connect(decisions, &QComboBox::activated, this, [this](int index) {
        m_screen.chooseStep(index + 1);
        setPlaying(false);
        refresh();
    });
    decisionRow->addWidget(decisions, 1);
    // There can be fewer observations than steps, so the index is tested first. Step 3 reads
    // observations[2]; a step of 0 would wrap to a huge size_t and fail the test, so no frame is
    // added.
    if (size_t(m_screen.step - 1) < m_screen.observations.size()) {
        auto* frame = new SpatialPlaytestFrame("What the controller saw", m_screen.observations[size_t(m_screen.step - 1)], m_archive);
        frame->setObjectName("controllerSaw");
        m_decision->addWidget(frame);
    }
    if (m_screen.isUnansweredDecision())
        m_decision->addWidget(alternateViewLabel(AlternateScreen::kUnansweredNote, "unansweredNote", m_archive, 10, QFont::Normal, true));
    auto* actionRow = alternateViewRow(m_decision);
    actionRow->addWidget(Parts::label("Alternate action", m_archive));
    auto* actions = new QComboBox(m_archive);
    actions->setObjectName("alternateActionPicker");
    for (const auto& [name, action] : m_screen.contract->actions) {
        actions->addItem(qt(name));
        if (name == m_screen.action)
            actions->setCurrentIndex(actions->count() - 1);
    }
    connect(actions, &QComboBox::activated, this, [this, actions](int index) {
        m_screen.chooseAction(actions->itemText(index).toStdString());
        refresh();
    });
    actionRow->addWidget(actions, 1);
    if (m_screen.offersReferenceAction()) {
        auto* reference = Replay::button("Use Reference Action", "useReferenceAction", m_archive, "arrow.uturn.backward");
        reference->setToolTip(qt(m_screen.selection->referenceAction->label()));
        // The reference may name the action already selected and differ only in its parameter
        // values, which the key does not contain. Clearing both keys forces the rebuild; without
        // it the editors would go on showing the old texts.
        connect(reference, &QPushButton::clicked, this, [this] {
            m_screen.useReferenceAction();
            m_decisionKey.clear();
            m_fieldsKey.clear();
            refresh();
        });
        actionRow->addWidget(reference);
    }
}

// Must run after rebuildDecision(), whose key it borrows: when the trial, step or action changes,
// the editors are replaced too. An empty key stands for "no editors", which is also the state
// before the first build.
void SpatialTaskAlternateAction::rebuildFields()
{
    const bool shows = m_screen.showsDecision() && m_screen.contract && m_screen.contract->actions.count(m_screen.action);
    const std::string key = shows ? m_decisionKey : std::string();
    if (key == m_fieldsKey)
        return;
    m_fieldsKey = key;
    Replay::clear(m_fields);
    if (!shows)
        return;
    m_fields->addWidget(new SpatialTaskActionFields(
        m_screen.contract->actions.at(m_screen.action),
        [this](const std::string& name) {
            // A parameter without an entry reads as empty text. The lookup uses find, so merely
            // showing an editor adds nothing to `values`.
            const auto found = m_screen.values.find(name);
            return found == m_screen.values.end() ? std::string() : found->second;
        },
        [this](const std::string& name, const std::string& text) {
            // The refresh lets the Queue and Replay buttons follow the new text. It leaves this
            // editor in place, because the values are not part of the key.
            m_screen.values[name] = text;
            refresh();
        },
        m_archive));
}

// Has no key and is redrawn on every refresh, since button states, the replay title and the budget
// text can change with any edit. That is affordable here: the rows hold no images and no text
// being typed.
void SpatialTaskAlternateAction::rebuildPlan()
{
    Replay::clear(m_plan);
    if (!m_screen.showsDecision())
        return;
    auto* row = alternateViewRow(m_plan);
    auto* queue = Replay::button("Queue Action", "queueAction", m_archive, "plus");
    queue->setEnabled(m_screen.canQueue());
    connect(queue, &QPushButton::clicked, this, [this] {
        m_screen.queue();
        refresh();
    });
    row->addWidget(queue);
    auto* load = Replay::button("Load Plan…", "loadPlan", m_archive);
    connect(load, &QPushButton::clicked, this, [this] { loadPlan(); });
    row->addWidget(load);
    row->addStretch(1);
    auto* replay = Replay::button(qt(m_screen.replayTitle()), "replayAlternate", m_archive, "arrow.left.arrow.right");
    Replay::tintTeal(replay);
    replay->setEnabled(m_screen.canReplay());
    connect(replay, &QPushButton::clicked, this, [this] { run(); });
    row->addWidget(replay);
    if (m_screen.showsContinuationToggle()) {
        auto* toggle = new QCheckBox("Replay the remaining recorded actions", m_archive);
        toggle->setObjectName("replayContinuation");
        // Set before the signal is connected, so restoring the stored choice does not run the
        // handler as if the user had clicked.
        toggle->setChecked(m_screen.replayRecordedContinuation);
        connect(toggle, &QCheckBox::toggled, this, [this](bool on) {
            m_screen.replayRecordedContinuation = on;
            refresh();
        });
        m_plan->addWidget(toggle);
    }
    const auto& plan = m_screen.rules.plan;
    if (plan.empty())
        return;
    // Within budget the count is drawn as secondary text. Over budget that flag is off and the
    // label turns orange, so the warning is not dimmed.
    auto* count = alternateViewLabel(qt(m_screen.planText()), "planCount", m_archive, 11, QFont::Normal, !m_screen.planOverBudget());
    if (m_screen.planOverBudget())
        Replay::orange(count);
    m_plan->addWidget(count);
    for (size_t index = 0; index < plan.size(); ++index) {
        auto* entry = new QWidget(m_archive);
        entry->setObjectName(qt("planRow:" + std::to_string(index)));
        auto* line = new QHBoxLayout(entry);
        line->setContentsMargins(0, 0, 0, 0);
        auto* name = Parts::label(QString::number(index + 1) + " · " + qt(plan[index].name), entry);
        name->setWordWrap(false);
        line->addWidget(name);
        auto* json = Replay::monospaced(qt(plan[index].json), entry);
        Replay::secondary(json);
        line->addWidget(json, 1);
        auto* up = Replay::iconButton("chevron.up", "Move action up", "moveUp", entry);
        // The ends of the list cannot move further, so the first row's Up and the last row's Down
        // are disabled. In a plan with one entry both are.
        up->setEnabled(index > 0);
        auto* down = Replay::iconButton("chevron.down", "Move action down", "moveDown", entry);
        down->setEnabled(index + 1 < plan.size());
        auto* trash = Replay::iconButton("trash", "Remove queued action", "removeQueued", entry);
        // The buttons remember the entry's ID, not its row, and look up the position when clicked.
        // If the entry is no longer in the plan, the click changes nothing.
        const std::string id = plan[index].id;
        // `move` is 0 to remove, negative to move up and positive to move down. With entries a, b,
        // c, edit(-1) on c gives a, c, b.
        auto edit = [this, id](int move) {
            auto& list = m_screen.rules.plan;
            for (size_t i = 0; i < list.size(); ++i) {
                if (list[i].id != id)
                    continue;
                if (move == 0)
                    list.erase(list.begin() + std::ptrdiff_t(i));
                else if (move < 0 && i > 0)
                    std::swap(list[i], list[i - 1]);
                else if (move > 0 && i + 1 < list.size())
                    std::swap(list[i], list[i + 1]);
                // Needed after a move down: in a, b, c, moving a gives b, a, c, and a loop that
                // went on would meet a again and carry it to the end.
                break;
            }
            refresh();
        };
        connect(up, &QToolButton::clicked, this, [edit] { edit(-1); });
        connect(down, &QToolButton::clicked, this, [edit] { edit(1); });
        connect(trash, &QToolButton::clicked, this, [edit] { edit(0); });
        line->addWidget(up);
        line->addWidget(down);
        line->addWidget(trash);
        m_plan->addWidget(entry);
    }
}

// Builds one side of the comparison. Both sides read the same resultOffset, so they show the same
// decision. `plan` adds what only matters for several actions: the applied count, the step reward
// and the step reason.
QWidget* SpatialTaskAlternateAction::branchColumn(
    const QString& title, const SpatialAlternateActionResult::Branch& branch, bool plan, QWidget* parent)
{
    auto* column = new QWidget(parent);
    // The two columns share the width equally whatever their texts.
    column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->setAlignment(Qt::AlignTop);
    stack->addWidget(alternateViewLabel(title, "branchTitle", column, 11, QFont::DemiBold));
    stack->addWidget(alternateViewLabel(qt(branch.outcome + " · " + (plan ? "Branch reward " : "Reward ")
                                            + SpatialTaskActionPreviewState::numberText(branch.reward)),
        "branchOutcome", column));
    // A branch can end before using all its actions: 3 steps out of 5 requested reads "3 / 5
    // actions applied".
    if (plan && branch.requested > 0)
        stack->addWidget(alternateViewLabel(
            QString::number(branch.steps.size()) + " / " + QString::number(branch.requested) + " actions applied",
            "branchApplied", column, 11, QFont::Normal, true));
    if (!branch.reason.empty()) {
        auto* reason = alternateViewLabel(qt(branch.reason), "branchReason", column, 10);
        reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
        stack->addWidget(reason);
    }
    // The branches may differ in length. With 5 recorded steps, 2 alternate steps and offset 3,
    // the recorded side shows its fourth step and the alternate side the note that it ended
    // before. Testing for a negative offset first keeps the cast to size_t from wrapping.
    const int64_t offset = m_screen.rules.resultOffset;
    if (offset >= 0 && offset < int64_t(branch.steps.size())) {
        const auto& transition = branch.steps[size_t(offset)];
        auto* frame = new SpatialPlaytestFrame("After action", transition.frame, column);
        frame->setObjectName("branchAfter");
        stack->addWidget(frame);
        if (plan) {
            stack->addWidget(alternateViewLabel(
                qt("Step reward " + SpatialTaskActionPreviewState::numberText(transition.reward)), "branchStepReward", column));
            if (!transition.reason.empty())
                stack->addWidget(alternateViewLabel(qt(transition.reason), "branchStepReason", column, 10));
        }
        // Created without a parent because it is passed to disclosure() as the content to fold
        // away, not added to the column itself.
        auto* arguments = Replay::monospaced(qt(transition.action), nullptr);
        arguments->setObjectName("branchAction");
        stack->addWidget(Replay::disclosure("Action arguments", arguments, "branchActionToggle", column));
    } else if (branch.requested >= 1) {
        stack->addWidget(alternateViewLabel(AlternateRules::kEndedBefore, "branchEnded", column, 11, QFont::Normal, true));
    }
    return column;
}

// Compares both a key and the result itself before rebuilding, because each new
// SpatialPlaytestFrame starts another background image read. Without the test, typing in a
// parameter editor would reload the images on each change.
void SpatialTaskAlternateAction::rebuildEvidence()
{
    const auto& published = m_model.customTaskAlternateResult();
    const bool shows = published && m_screen.shows(*published);
    m_evidenceHost->setVisible(shows);
    // Offset 2 while playing with access gives "2|1|a"; paused and without access it is "2|0|".
    // The key is empty when nothing is shown, which matches the empty result stored beside it.
    const std::string key = shows ? std::to_string(m_screen.rules.resultOffset) + "|" + (m_screen.rules.playing ? "1" : "0")
            + "|" + (m_screen.access ? "a" : "")
                                  : std::string();
    const std::optional<SpatialAlternateActionResult> shown = shows ? published : std::nullopt;
    if (key == m_evidenceKey && shown == m_evidenceResult)
        return;
    m_evidenceKey = key;
    m_evidenceResult = shown;
    Replay::clear(m_evidence);
    if (!shows)
        return;
    // A copy, which the handlers below capture by value in turn. The buttons keep acting on the
    // evidence they were drawn with, even if the model publishes another result in the meantime.
    const SpatialAlternateActionResult result = *published;
    QWidget* host = m_evidenceHost;
    auto* divider = new QFrame(host);
    divider->setFrameShape(QFrame::HLine);
    m_evidence->addWidget(divider);

    auto* header = alternateViewRow(m_evidence);
    header->addWidget(alternateViewLabel(EditorSymbols::glyph("checkmark.circle") + " Shared starting state verified",
                          "evidenceTitle", host, 13, QFont::DemiBold),
        1);
    auto* revealEvidence = Replay::button("Reveal Evidence", "revealEvidence", host, "folder");
    connect(revealEvidence, &QPushButton::clicked, this, [this, result] { reveal(result.reportURL); });
    header->addWidget(revealEvidence);
    // These tools need the source run as well as the replay, so they are offered only while both
    // archive and access are set. Revealing the evidence needs the result alone and is always
    // offered.
    if (m_screen.archive && m_screen.access) {
        auto* tools = new QToolButton(host);
        tools->setObjectName("evidenceTools");
        tools->setText(EditorSymbols::glyph("checkmark.shield") + " Evidence Tools");
        tools->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(tools);
        menu->addAction("Export Branch Package…", this, [this, result] { exportPackage(result); });
        menu->addAction("Verify Against Source Run", this, [this, result] {
            // Tested again at click time: the handler reads the live m_screen, which can have
            // changed since the menu was built.
            if (m_screen.archive && m_screen.access)
                m_model.verifyAlternateAction(*m_screen.archive, *m_screen.access, result.reportURL.parent_path());
        });
        menu->addAction("Reveal Source Run", this, [this] {
            if (m_screen.archive)
                reveal(*m_screen.archive);
        });
        tools->setMenu(menu);
        header->addWidget(tools);
    }
    m_evidence->addWidget(alternateViewLabel(qt(AlternateRules::explanation(result)), "evidenceExplanation", host, 11,
        QFont::Normal, true));
    // A single action has one decision, so its starting frame is shown openly and there is no
    // playback. For a plan the shared frame is folded away, and the Play button and slider step
    // through the decisions.
    if (!result.comparesPlan) {
        auto* before = new SpatialPlaytestFrame("Before both actions", result.before, host);
        before->setObjectName("evidenceBefore");
        m_evidence->addWidget(before);
    } else {
        auto* before = new SpatialPlaytestFrame("Before the two plans", result.before, nullptr);
        before->setObjectName("evidenceBefore");
        m_evidence->addWidget(Replay::disclosure("Shared input", before, "sharedInput", host));
        auto* playback = alternateViewRow(m_evidence);
        const bool enabled = AlternateRules::playbackEnabled(result);
        auto* play = Replay::button(m_screen.rules.playing ? "Pause" : "Play", "evidencePlay", host,
            m_screen.rules.playing ? "pause.fill" : "play.fill");
        play->setEnabled(enabled);
        connect(play, &QPushButton::clicked, this, [this, result] {
            // pressPlay() settles whether playback is now on; setPlaying() then makes the timer
            // agree with that flag.
            m_screen.rules.pressPlay(result);
            setPlaying(m_screen.rules.playing);
            refresh();
        });
        playback->addWidget(play);
        auto* slider = new QSlider(Qt::Horizontal, host);
        slider->setObjectName("comparisonDecision");
        slider->setAccessibleName("Comparison decision");
        slider->setRange(0, int(AlternateRules::sliderMaximum(result)));
        slider->setSingleStep(1);
        // The slider value is the zero-based result offset. It is set before the signal is
        // connected, so drawing the current position is not taken for a move by the user.
        slider->setValue(int(m_screen.rules.resultOffset));
        slider->setEnabled(enabled);
        connect(slider, &QSlider::valueChanged, this, [this](int value) {
            // A value change raised while the panel is being redrawn is not a user's choice and
            // must not stop playback, which the lines below would do.
            if (m_refreshing)
                return;
            m_screen.rules.moveSlider(value);
            setPlaying(false);
            refresh();
        });
        playback->addWidget(slider, 1);
        auto* decision = alternateViewLabel(qt(m_screen.rules.decisionLabel(result)), "evidenceDecision", host);
        decision->setWordWrap(false);
        playback->addWidget(decision);
    }
    auto* columns = alternateViewRow(m_evidence);
    columns->setSpacing(12);
    auto* recorded = branchColumn(qt(AlternateRules::recordedTitle(result)), result.recorded, result.comparesPlan, host);
    recorded->setObjectName("recordedBranch");
    auto* alternate = branchColumn(qt(AlternateRules::alternateTitle(result)), result.alternate, result.comparesPlan, host);
    alternate->setObjectName("alternateBranch");
    columns->setAlignment(Qt::AlignTop);
    // Equal stretch, together with the Ignored width policy set in branchColumn(), gives each
    // branch half the row, so the two frames can be compared at the same size.
    columns->addWidget(recorded, 1);
    columns->addWidget(alternate, 1);
}

// Redraws the panel from m_screen and the published result. Creating or changing widgets can emit
// signals whose handlers call refresh() again; m_refreshing drops such nested calls, which would
// otherwise clear layouts that are still being filled. A dropped call is not repeated later, so
// state must be changed before refresh() is called, not during it.
void SpatialTaskAlternateAction::refresh()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    m_title->setText(m_screen.document ? qt(m_screen.document->task) : QString("Recorded task"));
    m_error->setVisible(m_screen.rules.error.has_value());
    m_error->setText(qt(m_screen.rules.error.value_or("")));
    m_archive->setVisible(m_screen.archive.has_value());
    rebuildDecision();
    rebuildFields();
    rebuildPlan();
    rebuildEvidence();
    m_refreshing = false;
}

} // namespace Solvarin
