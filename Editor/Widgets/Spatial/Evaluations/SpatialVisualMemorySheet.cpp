/*
 * Builds a dialog that sets up a vision-model comparison run and replays a finished one pair by
 * pair and tick by tick. Widget handlers write the user's choice into the sheet state and call
 * refresh, which copies state and model values back into the widgets; watched model changes arrive
 * at the same refresh. A timer moves the replay on while the state says it is playing. Since
 * refresh sets widgets that signal their own changes, one flag shared with the handlers keeps such
 * echoes from being taken for user input.
 */
#include "Widgets/Spatial/Evaluations/SpatialVisualMemorySheet.h"

#include "Widgets/Spatial/Evaluations/SpatialEvaluationPanel.h"
#include "Widgets/Spatial/Evaluations/SpatialVisionSheets.h"
#include "Widgets/Spatial/SpatialSheetParts.h"

#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QColor>
#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace Solvarin {

using WidgetHelpers::qt;
using WidgetHelpers::rgb;

namespace {

// Gives a reference, not a copy. Callers ask again on each use instead of storing it, and have to
// allow for an empty optional.
const std::optional<SpatialVisualMemoryArchive>& memorySheetArchive(SpatialWorkbenchModel& model)
{
    return model.visualMemory();
}

} // namespace

// The watches and the first refresh come last because refresh dereferences nearly every widget
// made here, so none may still be null when it runs.
SpatialVisualMemorySheet::SpatialVisualMemorySheet(SpatialWorkbenchModel& model, EditorDialogs& dialogs, QWidget* parent)
    : QDialog(parent), m_model(model), m_dialogs(dialogs), m_watch(this, [this] { refresh(); })
{
    auto* column = SpatialEvaluationPanel::sheetColumn(
        this, "visualMemorySheet", "Visual Memory", "eye.square", QSize(820, 720));

    m_configuration = SpatialEvaluationPanel::panel(this, "memoryConfiguration", 8);
    auto* form = new QVBoxLayout(m_configuration);
    form->setContentsMargins(12, 12, 12, 12);
    form->setSpacing(9);
    auto* first = new QHBoxLayout;
    m_provider = new QComboBox(m_configuration);
    m_provider->setObjectName("provider");
    m_provider->setAccessibleName("Provider");
    // Filled before the signal is connected: the first item added to an empty combo box moves the
    // index from -1 to 0, which would otherwise run the handler while later widgets are still
    // null.
    for (SpatialModelAPIProvider provider : allSpatialModelAPIProviders())
        m_provider->addItem(rawValue(provider));
    connect(m_provider, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_refreshing || index < 0)
            return;
        // The index is used directly on the provider list, so the items must stay in that list's
        // order.
        m_state.setProvider(allSpatialModelAPIProviders()[size_t(index)]);
        refresh();
    });
    first->addWidget(m_provider);
    m_modelID = new QLineEdit(m_configuration);
    m_modelID->setObjectName("modelID");
    m_modelID->setPlaceholderText("Vision model ID");
    m_modelID->setAccessibleName("Vision model ID");
    // textEdited fires for typing but not for setText, so the text fields need no check of
    // m_refreshing.
    connect(m_modelID, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_state.connection.modelID = text.toStdString();
        refresh();
    });
    first->addWidget(m_modelID, 1);
    form->addLayout(first);
    m_endpoint = new QLineEdit(m_configuration);
    m_endpoint->setObjectName("endpoint");
    m_endpoint->setPlaceholderText("https://models.example.com/v1/chat/completions");
    m_endpoint->setAccessibleName("Endpoint URL");
    connect(m_endpoint, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_state.connection.customEndpoint = text.toStdString();
        refresh();
    });
    form->addWidget(m_endpoint);
    m_token = new QLineEdit(m_configuration);
    m_token->setObjectName("token");
    m_token->setEchoMode(QLineEdit::Password);
    m_token->setAccessibleName("API key");
    connect(m_token, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_state.connection.token = text.toStdString();
        refresh();
    });
    form->addWidget(m_token);
    auto* actions = new QHBoxLayout;
    actions->addWidget(SpatialSheetParts::label(SpatialVisualMemorySheetState::kNote, m_configuration, 10, QFont::Normal, true), 1);
    // The first callback picks an archive and the second an output; the returned button is kept so
    // that refresh can enable it only when the state can run.
    m_run = SpatialEvaluationPanel::addVerifyAndRun(
        m_configuration, actions, "Run Comparison…", "runComparison",
        [this] { m_state.chooseArchive(m_dialogs, m_model); },
        [this] { m_state.chooseOutput(m_dialogs, m_model); });
    form->addLayout(actions);
    column->addWidget(m_configuration);

    m_empty = SpatialSheetParts::label(QString("%1  %2\n\n%3").arg(EditorSymbols::glyph("rectangle.on.rectangle"),
                                            SpatialVisualMemorySheetState::kEmptyTitle,
                                            SpatialVisualMemorySheetState::kEmptyDescription),
        this, 12, QFont::Normal, true);
    m_empty->setObjectName("memoryEmpty");
    m_empty->setAlignment(Qt::AlignCenter);
    column->addWidget(m_empty, 1);

    m_resultsArea = SpatialEvaluationPanel::scrollArea(this, "memoryResults");
    m_results = new QWidget(m_resultsArea);
    auto* results = new QVBoxLayout(m_results);
    results->setSpacing(12);
    auto* header = new QHBoxLayout;
    m_heading = SpatialSheetParts::label("", m_results, 13, QFont::DemiBold);
    m_heading->setObjectName("memoryModel");
    m_heading->setWordWrap(false);
    header->addWidget(m_heading, 1);
    auto* openReport = new QPushButton("Open Report", m_results);
    openReport->setObjectName("openReport");
    // Push buttons in a dialog are auto-default, so without this Return pressed in a text field
    // could click one of them.
    openReport->setAutoDefault(false);
    // The archive is looked up at the click, not captured, so the report opened belongs to the
    // archive held at that moment.
    connect(openReport, &QPushButton::clicked, this, [this] {
        if (const auto& archive = memorySheetArchive(m_model))
            QDesktopServices::openUrl(QUrl::fromLocalFile(qt((archive->archive / "report.html").string())));
    });
    header->addWidget(openReport);
    m_pair = new QComboBox(m_results);
    m_pair->setObjectName("pair");
    m_pair->setAccessibleName("Pair");
    // refresh empties and refills this box, which signals index -1 and then 0; without the guard
    // each refresh would overwrite the stored selection.
    connect(m_pair, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_refreshing || index < 0)
            return;
        m_state.select(index);
        refresh();
    });
    header->addWidget(m_pair);
    results->addLayout(header);
    m_lanes = new QHBoxLayout;
    m_lanes->setSpacing(16);
    results->addLayout(m_lanes);
    auto* replay = new QHBoxLayout;
    m_play = new QPushButton(m_results);
    m_play->setObjectName("play");
    m_play->setAutoDefault(false);
    connect(m_play, &QPushButton::clicked, this, [this] {
        m_state.playPause(memorySheetArchive(m_model));
        refresh();
    });
    replay->addWidget(m_play);
    m_slider = new QSlider(Qt::Horizontal, m_results);
    m_slider->setObjectName("replayPosition");
    m_slider->setAccessibleName("Replay position");
    // valueChanged also fires when refresh sets the range or value, so only changes made outside a
    // refresh reach the state.
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        if (m_refreshing)
            return;
        m_state.slide(value);
        refresh();
    });
    replay->addWidget(m_slider, 1);
    auto* decision = new QPushButton("Decision", m_results);
    decision->setObjectName("decision");
    decision->setAutoDefault(false);
    connect(decision, &QPushButton::clicked, this, [this] {
        m_state.decision(memorySheetArchive(m_model));
        refresh();
    });
    replay->addWidget(decision);
    m_tick = SpatialSheetParts::label("", m_results, 12);
    m_tick->setObjectName("tick");
    m_tick->setWordWrap(false);
    // Room for eight digits is reserved so that the slider beside it keeps its width as the tick
    // grows, say from 9 to 10.
    m_tick->setMinimumWidth(m_tick->fontMetrics().horizontalAdvance("Tick 00000000"));
    replay->addWidget(m_tick);
    results->addLayout(replay);
    m_phase = SpatialSheetParts::label("", m_results, 10, QFont::Normal, true);
    m_phase->setObjectName("phase");
    results->addWidget(m_phase);
    results->addStretch(1);
    m_resultsArea->setWidget(m_results);
    column->addWidget(m_resultsArea, 1);

    m_footer = SpatialEvaluationPanel::addFooter(this, column);

    // Only created here; refresh starts it when the state is playing.
    m_timer = new QTimer(this);
    m_timer->setInterval(SpatialVisualMemorySheetState::kPlaybackMilliseconds);
    connect(m_timer, &QTimer::timeout, this, &SpatialVisualMemorySheet::playbackStep);
    m_watch.watch(model.visualMemory)
        .watch(model.benchmarkStatus)
        .watch(model.loadingBenchmarkReport)
        .watch(model.runner().isRunning);
    refresh();
}

// Covers a sheet destroyed without going through done. After a normal close this is the second
// call to disappear, so that has to stay repeatable.
SpatialVisualMemorySheet::~SpatialVisualMemorySheet()
{
    m_state.disappear();
}

// Moves one step per timeout. refresh starts an idle timer again while the state is playing, so
// the stop lasts only if advance has also ended playing.
void SpatialVisualMemorySheet::playbackStep()
{
    if (!m_state.advance(memorySheetArchive(m_model)))
        m_timer->stop();
    refresh();
}

// Escape and closing the window arrive here. When the panel reports that it cancelled running
// work, the sheet stays open, and a further call closes it.
void SpatialVisualMemorySheet::reject()
{
    if (!SpatialEvaluationPanel::cancelWhileBusy(m_model))
        QDialog::reject();
}

// Both accept and reject end in done, so playback is halted here once for every ordinary way of
// closing.
void SpatialVisualMemorySheet::done(int result)
{
    m_state.disappear();
    m_timer->stop();
    QDialog::done(result);
}

// Brings all widgets in line with state and model. The flag blocks nested calls and mutes the
// guarded handlers, so any early return added below must clear it first, or the sheet would stop
// updating.
void SpatialVisualMemorySheet::refresh()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    const auto& archive = memorySheetArchive(m_model);
    // Runs before anything is read from the state, so that the values below already take the
    // present archive into account.
    m_state.observe(archive);
    const bool busy = m_model.isBusy();
    const auto& connection = m_state.connection;
    // Held in one local so that begin and end of the search belong to the same list.
    const auto providers = allSpatialModelAPIProviders();
    m_provider->setCurrentIndex(int(std::find(providers.begin(), providers.end(), connection.provider) - providers.begin()));
    // setText moves the cursor to the end, so it is skipped when the text already matches;
    // otherwise typing in the middle of a word would throw the cursor out after each key.
    if (m_modelID->text().toStdString() != connection.modelID)
        m_modelID->setText(qt(connection.modelID));
    if (m_endpoint->text().toStdString() != connection.customEndpoint)
        m_endpoint->setText(qt(connection.customEndpoint));
    if (m_token->text().toStdString() != connection.token)
        m_token->setText(qt(connection.token));
    m_endpoint->setVisible(SpatialEvaluationSheetTexts::showsEndpoint(connection.provider));
    m_token->setPlaceholderText(SpatialEvaluationSheetTexts::tokenTitle(connection.provider));
    m_run->setEnabled(m_state.canRun());
    // Disabling the container also disables the run button inside it, whatever canRun returned.
    m_configuration->setEnabled(!busy);

    // A null pair shows the empty page in place of the results. The block below reads the archive
    // unchecked, relying on a pair existing only with an archive.
    const auto* pair = m_state.pair(archive);
    m_empty->setVisible(!pair);
    m_resultsArea->setVisible(pair);
    if (pair) {
        m_results->setEnabled(!busy);
        m_heading->setText(qt(archive->report.provider.model_id));
        m_pair->clear();
        for (const auto& entry : archive->report.pairs)
            m_pair->addItem(qt(SpatialVisualMemorySheetState::pairLabel(entry)));
        m_pair->setCurrentIndex(int(m_state.selection));
        const int64_t tick = m_state.currentTick(archive);
        m_play->setText(m_state.playing ? EditorSymbols::glyph("pause.fill") + " Pause"
                                        : EditorSymbols::glyph("play.fill") + " Play");
        m_play->setEnabled(m_state.canPlay(archive));
        // The range is set before the value because a slider clamps to its current range: going
        // from maximum 10 to 40 with position 25, the reverse order would leave it at 10.
        m_slider->setRange(0, int(m_state.sliderMaximum(archive)));
        m_slider->setValue(int(m_state.position));
        m_tick->setText("Tick " + QString::number(tick));
        m_phase->setText(SpatialVisualMemorySheetState::phaseCaption(tick, archive->report.decision_tick));
        rebuildLanes();
    }
    // Starting an active timer restarts its interval, so frequent refreshes could put off the next
    // step again and again.
    if (m_state.playing && !m_timer->isActive())
        m_timer->start();
    if (!m_state.playing)
        m_timer->stop();
    SpatialEvaluationPanel::showFooter(m_footer, m_model);
    m_refreshing = false;
}

// Called from refresh only with a pair present, hence the unchecked use of archive and pair.
void SpatialVisualMemorySheet::rebuildLanes()
{
    const auto& archive = memorySheetArchive(m_model);
    const auto* pair = m_state.pair(archive);
    const int64_t tick = m_state.currentTick(archive);
    // Cards are made again only when what they show changes, so image loads are not restarted per refresh.
    const std::string key = archive->archive.string() + "\n" + std::to_string(m_state.selection) + "\n"
        + std::to_string(tick);
    if (m_shownLanes == key)
        return;
    m_shownLanes = key;
    // takeAt hands over the layout item, and deleting that does not delete its widget, so both are
    // deleted. Immediate deletion works because no signal handler that leads here belongs to a
    // lane widget.
    while (QLayoutItem* item = m_lanes->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The mode string selects the summary and the trials as well as naming the lane, so it must
    // match what the state's functions expect; the title is only displayed.
    for (auto [title, mode] : {std::pair {"Current frame", "current"}, std::pair {"Two-frame history", "history"}}) {
        auto* lane = new QWidget(m_results);
        lane->setObjectName(QString("lane-") + mode);
        auto* box = new QVBoxLayout(lane);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(8);
        box->addWidget(SpatialSheetParts::label(title, lane, 13, QFont::DemiBold));
        if (const auto summary = SpatialVisualMemorySheetState::laneSummary(archive->report, mode)) {
            auto* line = SpatialSheetParts::label(qt(*summary), lane, 10, QFont::Normal, true);
            line->setObjectName("summary");
            box->addWidget(line);
        }
        auto* cards = new QHBoxLayout;
        cards->setSpacing(8);
        for (const auto* trial : SpatialVisualMemorySheetState::laneTrials(*pair, mode)) {
            auto* card = new QWidget(lane);
            card->setObjectName(qt("card-" + trial->id()));
            auto* cardBox = new QVBoxLayout(card);
            cardBox->setContentsMargins(0, 0, 0, 0);
            cardBox->setSpacing(4);
            auto* camera = new SpatialRecordedCameraView(card, 180);
            camera->setObjectName("camera");
            camera->setMinimumWidth(60);
            // Ignoring the width hint lets the equal stretch factors size the cards, rather than
            // the recorded image; the minimum of 60 keeps a view from vanishing.
            camera->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            const std::string cue = SpatialVisualMemorySheetState::cueTitle(trial->direction);
            camera->setToolTip(qt(cue + " camera image"));
            // Without a frame for this tick, or without a file for that frame, no load is started
            // and the view keeps its placeholder.
            if (const auto frame = SpatialVisualMemorySheetState::frameAt(*pair, *trial, tick))
                if (const auto url = archive->imageURL(*frame))
                    camera->setUrl(*url);
            cardBox->addWidget(camera);
            cardBox->addWidget(SpatialSheetParts::label(qt(cue), card, 10, QFont::Bold));
            // The answer stays hidden until the replay reaches the decision: with decision tick
            // 30, tick 29 shows only image and cue, while tick 30 adds action and outcome.
            if (tick >= archive->report.decision_tick) {
                auto* action = SpatialSheetParts::label(qt(SpatialVisualMemorySheetState::actionText(trial->action)), card, 10);
                action->setObjectName("action");
                cardBox->addWidget(action);
                auto* outcome = SpatialSheetParts::label(SpatialVisualMemorySheetState::outcomeText(trial->success), card, 10);
                outcome->setObjectName("outcome");
                WidgetHelpers::setWindowAndButtonTextColor(outcome, trial->success
                        ? QColor(52, 199, 89)
                        : EditorTheme::namedColor(EditorTheme::NamedColor::Orange));
                cardBox->addWidget(outcome);
            }
            // Takes up spare height below, so image and cue stay at the top of the card whether or
            // not the two result lines are there.
            cardBox->addStretch(1);
            cards->addWidget(card, 1);
        }
        box->addLayout(cards);
        m_lanes->addWidget(lane, 1);
    }
}

} // namespace Solvarin
