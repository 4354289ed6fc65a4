/*
 * Lets the user browse recorded runs: a sidebar picks the run, and the detail side shows its
 * title, result cards and trial table, or an empty page stands in when there are none. The
 * constructor builds the widgets once; refresh() then reads the runs from the model and
 * rebuildDetail() fills the detail side. Selecting a sidebar or table row changes m_state and
 * calls refresh(), so the display follows from that state. m_syncing mutes these two handlers
 * while the code itself moves the selection. Playing and verifying are handed to the model.
 */
#include "Widgets/Spatial/Workbench/SpatialWorkbenchRuns.h"

#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/WidgetHelpers.h"
#include "Widgets/Shell/WorkbenchEmptyState.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace Solvarin {

using WidgetHelpers::qt;
using WidgetHelpers::rgb;

namespace {

QLabel* runsLabel(const QString& text, QFont font, QWidget* parent, bool secondary = false)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    if (secondary)
        WidgetHelpers::setWindowAndButtonTextColor(label, EditorTheme::secondaryText());
    return label;
}

QFont runsFont(double size, QFont::Weight weight = QFont::Normal, bool mono = false)
{
    QFont font = mono ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    font.setPointSizeF(size);
    font.setWeight(weight);
    return font;
}

QPushButton* runsTealButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    // A style sheet replaces the native button look, so the disabled state needs colours of its
    // own to be recognisable.
    button->setStyleSheet("QPushButton { background: rgb(48,176,199); color: white; border-radius: 5px; padding: 4px 12px; }"
                          "QPushButton:disabled { background: rgba(48,176,199,0.35); color: rgba(255,255,255,0.5); }");
    return button;
}

} // namespace

// Builds both pages and connects the handlers, then lets the first refresh() fill in the content.
// The handlers test m_shown because it is empty while no run is displayed.
SpatialRunsBrowser::SpatialRunsBrowser(SpatialWorkbenchModel& model, CompareBuilds compareBuilds, QWidget* parent)
    : QWidget(parent), m_model(model), m_compareBuilds(std::move(compareBuilds))
{
    setObjectName("runsBrowser");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);
    // Added first, so this is page 0 and the splitter added at the end is page 1; refresh()
    // switches between them by these numbers.
    m_pages->addWidget(new WorkbenchEmptyState("clock.arrow.circlepath", "No recorded experiments",
        "Run a controller or compare several seeds. Completed recordings will appear here.", m_pages));

    auto* split = new QSplitter(Qt::Horizontal, m_pages);
    split->setChildrenCollapsible(false);
    m_sidebar = new QListWidget(split);
    m_sidebar->setObjectName("runsSidebar");
    m_sidebar->setMinimumWidth(190);
    m_sidebar->setMaximumWidth(280);
    connect(m_sidebar, &QListWidget::currentRowChanged, this, [this](int row) {
        // Row -1 means that no row is current, as after clearing the list. Rows index m_present,
        // which refresh() keeps in the same order as the sidebar.
        if (m_syncing || row < 0 || size_t(row) >= m_present.size())
            return;
        m_state.select(m_present[size_t(row)].id());
        refresh();
    });

    auto* scroll = new QScrollArea(split);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* detail = new QWidget(scroll);
    detail->setMinimumWidth(550);
    auto* column = new QVBoxLayout(detail);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    m_title = runsLabel("", runsFont(15, QFont::DemiBold), detail);
    m_title->setObjectName("runTitle");
    m_caption = runsLabel("", EditorTheme::fontCaption(), detail, true);
    m_caption->setObjectName("runCaption");
    titles->addWidget(m_title);
    titles->addWidget(m_caption);
    header->addLayout(titles);
    header->addStretch(1);
    m_play = runsTealButton(EditorSymbols::glyph("play.fill") + " Play Recording", detail);
    m_play->setObjectName("playRecording");
    connect(m_play, &QPushButton::clicked, this, [this] {
        if (!m_shown)
            return;
        // The URL is looked up again at the click, so the button follows the trial selected by
        // then rather than the one selected when it was last enabled.
        if (const auto url = m_state.trajectoryURL(*m_shown))
            m_model.inspectTrajectory(*url, m_shown->report.taskName);
    });
    m_verifyVision = new QPushButton(WidgetHelpers::literalTitle("Verify Camera & Physics"), detail);
    m_verifyVision->setObjectName("verifyVision");
    connect(m_verifyVision, &QPushButton::clicked, this, [this] {
        if (m_shown)
            m_model.verifyVisionRun(*m_shown);
    });
    m_reveal = new QPushButton("Reveal Files", detail);
    m_reveal->setObjectName("revealFiles");
    connect(m_reveal, &QPushButton::clicked, this, [this] {
        if (m_shown)
            QDesktopServices::openUrl(QUrl::fromLocalFile(qt(m_shown->directory.string())));
    });
    header->addWidget(m_play);
    header->addWidget(m_verifyVision);
    header->addWidget(m_reveal);
    column->addLayout(header);

    auto* cardScroll = new QScrollArea(detail);
    cardScroll->setFrameShape(QFrame::NoFrame);
    cardScroll->setWidgetResizable(true);
    cardScroll->setFixedHeight(86);
    auto* cardStrip = new QWidget(cardScroll);
    m_cards = new QHBoxLayout(cardStrip);
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(8);
    // This stretch stays the last item of the strip and pushes the cards to the left;
    // rebuildDetail() relies on it when it removes and inserts cards.
    m_cards->addStretch(1);
    cardScroll->setWidget(cardStrip);
    column->addWidget(cardScroll);

    m_modelLine = new QWidget(detail);
    auto* modelRow = new QHBoxLayout(m_modelLine);
    modelRow->setContentsMargins(0, 0, 0, 0);
    m_modelText = runsLabel("", EditorTheme::fontCaption(), m_modelLine, true);
    m_modelText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_compare = new QPushButton("Compare Engine Builds…", m_modelLine);
    m_compare->setObjectName("compareEngineBuilds");
    m_compare->setToolTip("Replay this recording in a reference and a candidate build");
    // The build comparison sheet is not part of this editor yet.
    m_compare->setEnabled(false);
    modelRow->addWidget(m_modelText);
    modelRow->addStretch(1);
    modelRow->addWidget(m_compare);
    column->addWidget(m_modelLine);
    m_cadence = runsLabel("", EditorTheme::fontCaption(), detail, true);
    m_cadence->setObjectName("cadenceNote");
    m_cadence->setWordWrap(true);
    column->addWidget(m_cadence);

    m_table = new QTableWidget(detail);
    m_table->setObjectName("trialTable");
    m_table->setColumnCount(8);
    m_table->setHorizontalHeaderLabels(
        {"Controller", "Seed", "Outcome", "Ticks", "Reward", "LLM ms", "Verification", "Playback"});
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(26);
    m_table->horizontalHeader()->setFixedHeight(34);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const int widths[] = {115, 58, 76, 48, 60, 70, 90, 65};
    for (int i = 0; i < 8; ++i)
        m_table->setColumnWidth(i, widths[i]);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        if (m_syncing)
            return;
        const auto rows = m_table->selectionModel()->selectedRows();
        // A table row number is also the index into the report's cases, because rows are filled in
        // that order and sorting is not switched on. Losing the selection clears the chosen trial,
        // which hides the trial line.
        if (rows.isEmpty())
            m_state.selectedTrial.reset();
        else
            m_state.selectedTrial = size_t(rows.front().row());
        refresh();
    });
    column->addWidget(m_table);

    m_trialRow = new QWidget(detail);
    auto* trialRow = new QHBoxLayout(m_trialRow);
    trialRow->setContentsMargins(0, 0, 0, 0);
    m_trialText = runsLabel("", EditorTheme::fontCaption(), m_trialRow);
    m_trialText->setObjectName("trialText");
    m_trialText->setWordWrap(true);
    m_verifyActions = new QPushButton("Verify Actions", m_trialRow);
    m_verifyActions->setObjectName("verifyActions");
    connect(m_verifyActions, &QPushButton::clicked, this, [this] {
        if (!m_shown)
            return;
        if (const auto episode = m_state.verifiableEpisode(*m_shown))
            m_model.run({}, 1, *episode, false);
    });
    trialRow->addWidget(m_trialText, 1);
    trialRow->addWidget(m_verifyActions);
    column->addWidget(m_trialRow);
    m_footer = runsLabel("", runsFont(9, QFont::Normal, true), detail, true);
    m_footer->setObjectName("runFooter");
    m_footer->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_footer);
    column->addStretch(1);
    scroll->setWidget(detail);
    split->addWidget(m_sidebar);
    split->addWidget(scroll);
    split->setSizes({220, 800});
    m_pages->addWidget(split);

    // The latest run is noted before the first refresh(), so that refresh() does not take it for a
    // newly arrived one.
    m_lastLatest = model.latestRunID();
    m_state.appear(model.latestRunID());
    refresh();
}

// Brings the browser in line with the model and m_state. It may be called at any time on the main
// thread: the sidebar, cards and table are refilled only if their data changed, while texts and
// button states are set on each call.
void SpatialRunsBrowser::refresh()
{
    // The state hears of a new latest run once, when the ID changes. This has to come before
    // shownRun(), which picks the run from that state.
    if (m_model.latestRunID() != m_lastLatest) {
        m_lastLatest = m_model.latestRunID();
        m_state.latestRunChanged(m_lastLatest);
    }
    // Stored as a member because the sidebar handler looks up clicked rows here later; the list
    // and the sidebar must change together.
    m_present = SpatialRunsBrowserState::present(m_model.runs());
    const std::vector<SpatialArchivedRun>& runs = m_present;
    m_pages->setCurrentIndex(runs.empty() ? 0 : 1);
    m_shown = m_state.shownRun(runs);
    // Clearing, filling and selecting in the sidebar emit currentRowChanged, which would otherwise
    // write to m_state and enter refresh() again.
    m_syncing = true;
    std::vector<std::filesystem::path> ids;
    for (const SpatialArchivedRun& run : runs)
        ids.push_back(run.id());
    // Comparing the IDs spares the list a needless refill: with the same runs in the same order
    // the items stay, while going from two runs to three clears the list and adds three items.
    if (ids != m_sidebarIDs) {
        m_sidebarIDs = ids;
        m_sidebar->clear();
        for (const SpatialArchivedRun& run : runs) {
            auto* item = new QListWidgetItem(qt(run.report.taskName) + "\n"
                + qt(SpatialRunsBrowserState::dateLabel(run.report.createdAt)));
            item->setSizeHint(QSize(200, 44));
            m_sidebar->addItem(item);
        }
    }
    // Moves the highlight to the shown run, which may have been picked by the state and not by a
    // click. After a refill this also restores the highlight that clearing removed.
    for (size_t i = 0; i < runs.size(); ++i)
        if (m_shown && runs[i].id() == m_shown->id() && m_sidebar->currentRow() != int(i))
            m_sidebar->setCurrentRow(int(i));
    m_syncing = false;
    if (m_shown)
        rebuildDetail(*m_shown);
}

// Fills the detail side for one run. Cards and table rows are made anew only when the run differs
// from the one they were built for; everything that depends on the busy state or the selected
// trial is updated on each call.
void SpatialRunsBrowser::rebuildDetail(const SpatialArchivedRun& run)
{
    const SpatialRunReport& report = run.report;
    const bool busy = m_model.isBusy();
    m_title->setText(qt(report.taskName));
    m_caption->setText(qt(SpatialRunsBrowserState::headerCaption(report)));
    m_play->setEnabled(!busy && m_state.trajectoryURL(run).has_value());
    m_verifyVision->setVisible(SpatialRunsBrowserState::isVisionRun(report));
    m_verifyVision->setEnabled(!busy);

    // Compares the whole run and not just its ID, so a run whose recorded data changed under the
    // same ID is built again.
    const bool sameRun = m_builtFor && *m_builtFor == run;
    if (!sameRun) {
        // Takes cards from the front until only the trailing stretch is left. takeAt() hands over
        // the layout item but does not delete its widget, so both are deleted here.
        while (m_cards->count() > 1) {
            QLayoutItem* item = m_cards->takeAt(0);
            delete item->widget();
            delete item;
        }
        int index = 0;
        for (const SpatialRunsBrowserState::Card& card : SpatialRunsBrowserState::cards(report)) {
            auto* box = new QWidget(m_cards->parentWidget());
            box->setObjectName(qt("card:" + card.controller));
            // Makes a plain QWidget paint the background given by its style sheet.
            box->setAttribute(Qt::WA_StyledBackground);
            // In a style sheet a colon starts a pseudo-state, so the selector uses an underscore:
            // "card:a" becomes "#card_a". The name set on the next line has to match it. Selecting
            // by name also keeps the background and rounded corners off the labels inside the
            // card.
            box->setStyleSheet(QString("#%1 { background: rgb(40,44,53); border-radius: 6px; }").arg(box->objectName().replace(':', '_')));
            box->setObjectName(box->objectName().replace(':', '_'));
            box->setMinimumWidth(120);
            auto* cardColumn = new QVBoxLayout(box);
            cardColumn->setContentsMargins(10, 10, 10, 10);
            cardColumn->setSpacing(6);
            cardColumn->addWidget(runsLabel(qt(card.title), runsFont(10, QFont::Medium), box));
            cardColumn->addWidget(runsLabel(qt(card.reached), runsFont(12, QFont::Normal, true), box));
            if (card.failed) {
                QLabel* failed = runsLabel(qt(*card.failed), runsFont(9), box);
                WidgetHelpers::setWindowAndButtonTextColor(failed, EditorTheme::namedColor(EditorTheme::NamedColor::Orange));
                cardColumn->addWidget(failed);
            }
            // Inserting at a rising index keeps the cards in report order and ahead of the
            // stretch.
            m_cards->insertWidget(index++, box);
        }
    }

    const bool vision = SpatialRunsBrowserState::isVisionRun(report);
    m_modelLine->setVisible(vision);
    m_modelText->setText(EditorSymbols::glyph("camera.aperture") + " " + qt(report.modelName.value_or("Vision Model")));
    const auto cadence = SpatialRunsBrowserState::cadenceNote(report);
    m_cadence->setVisible(cadence.has_value());
    m_cadence->setText(qt(cadence.value_or("")));

    // Refilling the table and selecting rows below emit itemSelectionChanged; without this flag
    // the handler would overwrite the selected trial and call refresh() from within itself.
    m_syncing = true;
    if (!sameRun) {
        m_table->clearContents();
        m_table->setRowCount(int(report.cases.size()));
        const QColor orange = EditorTheme::namedColor(EditorTheme::NamedColor::Orange);
        for (size_t i = 0; i < report.cases.size(); ++i) {
            const SpatialRunReport::Trial& trial = report.cases[i];
            const QString cells[] = {qt(spatialControllerTitle(trial.controller)), qt(trial.seed),
                qt(SpatialRunsBrowserState::outcome(trial)), qt(SpatialRunsBrowserState::ticksText(trial)),
                qt(SpatialRunsBrowserState::rewardText(trial)), qt(SpatialRunsBrowserState::decisionText(trial)),
                qt(SpatialRunsBrowserState::verificationText(trial))};
            // The seven texts fill columns 0 to 6. Column 2 is the outcome and turns orange for a
            // trial with an error; column 7 takes the play button.
            for (int c = 0; c < 7; ++c) {
                auto* item = new QTableWidgetItem(cells[c]);
                if (c == 2 && trial.error)
                    item->setForeground(orange);
                m_table->setItem(int(i), c, item);
            }
            // A trial without a trajectory artifact gets no button, so its playback cell stays
            // empty.
            if (const auto artifact = run.artifact(trial.trajectory, "trajectory-")) {
                auto* play = new QPushButton(EditorSymbols::glyph("play.circle.fill"), m_table);
                play->setFlat(true);
                play->setObjectName(QString("playTrial:%1").arg(qulonglong(i)));
                play->setAccessibleName(qt("Play " + spatialControllerTitle(trial.controller) + ", seed " + trial.seed));
                // The button outlives this call and its references, so the handler captures copies
                // of the path and the title.
                const std::filesystem::path file = *artifact;
                const std::string title = report.taskName;
                connect(play, &QPushButton::clicked, this, [this, file, title] { m_model.inspectTrajectory(file, title); });
                m_table->setCellWidget(int(i), 7, play);
            }
        }
        m_table->setFixedHeight(SpatialRunsBrowserState::tableHeight(report.cases.size()));
        // Recorded once both cards and table are filled, so the next call with an equal run leaves
        // them alone.
        m_builtFor = run;
    }
    // The busy state can change while the run stays the same, so the buttons are updated outside
    // the rebuild. Rows without a button return null and are passed over.
    for (int i = 0; i < m_table->rowCount(); ++i)
        if (QWidget* play = m_table->cellWidget(i, 7))
            play->setEnabled(!busy);
    // The state decides which trial counts as selected for this run; the table is made to follow,
    // also after its rows were rebuilt. An already current row is left as it is.
    const auto chosen = m_state.validSelectedTrial(run);
    if (!chosen)
        m_table->clearSelection();
    else if (m_table->currentRow() != int(*chosen))
        m_table->selectRow(int(*chosen));
    m_syncing = false;

    m_trialRow->setVisible(chosen.has_value());
    if (chosen) {
        const SpatialRunReport::Trial& trial = report.cases[*chosen];
        QString text;
        // An error takes the place of the byte count. A trial with neither leaves the text empty,
        // but the row stays visible because it also holds the verify button. The colour is set in
        // both branches, since the label is reused and would keep the orange of an earlier trial.
        if (trial.error) {
            text = qt(*trial.error);
            WidgetHelpers::setWindowAndButtonTextColor(m_trialText, EditorTheme::namedColor(EditorTheme::NamedColor::Orange));
        } else {
            if (trial.entityBytesCopied)
                text = QString("Native copied entity bytes: %1").arg(qlonglong(*trial.entityBytesCopied));
            WidgetHelpers::setWindowAndButtonTextColor(m_trialText, EditorTheme::primaryText());
        }
        m_trialText->setText(text);
        // Shown only if the state finds an episode to verify; while the model is busy the button
        // stays in place but is disabled.
        m_verifyActions->setVisible(m_state.verifiableEpisode(run).has_value());
        m_verifyActions->setEnabled(!busy);
    }
    m_footer->setText(qt(SpatialRunsBrowserState::footer(report)));
}

} // namespace Solvarin
