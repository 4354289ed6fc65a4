/*
 * Draws comparison results and the forms that ask for them: the benchmark comparison card, the
 * Compare Runs part of the benchmark run sheet and the dialog that replays one recording in two
 * engine builds. A click changes the sheet's state object and then calls refresh(), which copies
 * that state back into the widgets, so the widgets are never the source of truth. Result areas are
 * replaced with new widgets instead of being edited in place. The unnamed namespace holds the
 * label, button and card builders shared by these views. Widgets must be built before the first
 * refresh, because refreshing writes to them without checking most of them.
 */
#include "Widgets/Spatial/Comparisons/SpatialComparisonViews.h"

#include "Widgets/Spatial/Benchmarks/DadevudOzurumarkSheets.h"
#include "Widgets/Spatial/SpatialSheetParts.h"

#include "Spatial/Comparisons/DadevudOzurumarkComparisonViewModel.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"
#include "UI/State/EditorServices.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace Solvarin {

namespace fs = std::filesystem;
using WidgetHelpers::qt;
using WidgetHelpers::rgb;
using ComparisonCardModel = DadevudOzurumarkComparisonViewModel;

namespace {

// Keeps the opacity, unlike the style sheet backgrounds in these views, which use only red, green
// and blue.
QColor comparisonViewColour(const DadevudOzurumarkColour& colour)
{
    return rgb(colour.red, colour.green, colour.blue, colour.opacity);
}

/// A one-line label; secondary labels take the theme's secondary colour, the others the sheets' foreground.
QLabel* comparisonViewLabel(const QString& text, QWidget* parent, const char* name, double size = 11,
    QFont::Weight weight = QFont::Normal, bool secondary = false)
{
    auto* label = SpatialSheetParts::label(text, parent, size, weight, secondary);
    // Set after the shared builder has run, so labels made here stay on one line unless
    // comparisonViewWrapped turns wrapping back on.
    label->setWordWrap(false);
    // Secondary labels are skipped because the builder has already coloured them. Callers that
    // want a special colour, such as gains or the verdict, must set it after this function
    // returns.
    if (!secondary)
        WidgetHelpers::setWindowAndButtonTextColor(label, comparisonViewColour(DadevudOzurumarkColour::foreground()));
    // A null name leaves the label without an object name; row captions such as "Baseline" use
    // that.
    if (name)
        label->setObjectName(name);
    return label;
}

// Goes through the one-line builder and then reverses its wrapping choice, so both kinds of label
// share colours and naming.
QLabel* comparisonViewWrapped(const QString& text, QWidget* parent, const char* name, double size, bool secondary)
{
    auto* label = comparisonViewLabel(text, parent, name, size, QFont::Normal, secondary);
    label->setWordWrap(true);
    return label;
}

// Starts from the label's current font, so the size and weight given at creation survive. Call it
// after those are set; a later setFont() would discard the families chosen here.
void comparisonViewMonospacedDigits(QLabel* label)
{
    QFont font = label->font();
    font.setStyleHint(QFont::Monospace);
    font.setFamilies({"DejaVu Sans Mono", "monospace"});
    label->setFont(font);
}

QPushButton* comparisonViewButton(const QString& title, QWidget* parent, const char* name)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(name);
    // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one would
    // then take the Return key. Turning it off leaves Return to a button marked as default, such
    // as "Compare Builds".
    button->setAutoDefault(false);
    return button;
}

/// A rounded card of `radius` filled with `fill`.
QFrame* comparisonViewCard(QWidget* parent, const char* name, const DadevudOzurumarkColour& fill, int radius)
{
    auto* card = new QFrame(parent);
    card->setObjectName(name);
    // The #name selector limits the background to this frame, so child frames and labels do not
    // inherit it. The object name therefore has to be usable as a style sheet identifier. Adding
    // 0.5 before the cast rounds each component to the nearest of 0 to 255 instead of cutting it
    // off.
    card->setStyleSheet(QString("QFrame#%1 { background-color: rgb(%2, %3, %4); border-radius: %5px; } "
                                "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }")
                            .arg(name)
                            .arg(int(fill.red * 255 + 0.5))
                            .arg(int(fill.green * 255 + 0.5))
                            .arg(int(fill.blue * 255 + 0.5))
                            .arg(radius));
    return card;
}

// Empties a layout and everything nested in it, leaving the layout itself ready for new content.
void comparisonViewClear(QLayout* layout)
{
    // takeAt(0) hands over ownership of the item and moves the rest up, so the loop ends with a
    // null item once the layout is empty.
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Deletion is deferred because a refresh can be started by a button inside the widget
        // being removed. Deleting at once would destroy that button while its clicked signal is
        // still being delivered.
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        // A nested layout is its own layout item, so `inner` and `item` are the same object. Its
        // contents go first, and the delete below then frees it exactly once.
        if (QLayout* inner = item->layout())
            comparisonViewClear(inner);
        delete item;
    }
}

/// A one-line label that keeps its whole text and draws it shortened in the middle when it is too wide.
class ComparisonViewMiddleElided final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Replaces QLabel's own painting, so alignment, wrapping or rich text set on the label have no
    // effect. The shortening is worked out again at every paint from the current width, so a
    // resize needs no extra handling and text() still returns the full string.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The pen comes from the palette's WindowText role, so a text colour has to be set through
        // the palette to show up here.
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect area = contentsRect();
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
    }
};

// Builds one row for a run: the model, then host and median where the run has them. The prefix
// keeps the two runs apart by object name; "baseline" gives "baselineModel", "baselineHost" and
// "baselineMedian".
QWidget* comparisonViewRunLabel(const ComparisonCardModel::RunLabel& run, QWidget* parent, const QString& prefix)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    // The buffer behind qPrintable lives only until the end of this statement. That is enough,
    // because setObjectName stores its own string before the call returns.
    auto* model = comparisonViewLabel(qt(run.model), row, qPrintable(prefix + "Model"), 10);
    model->setToolTip(qt(run.model));
    line->addWidget(model);
    if (run.host) {
        auto* host = comparisonViewLabel(qt(*run.host), row, qPrintable(prefix + "Host"), 10, QFont::Normal, true);
        // The row shows only the short host; the full endpoint is available as the tooltip.
        host->setToolTip(qt(run.endpoint));
        line->addWidget(host);
    }
    if (run.median) {
        auto* median = comparisonViewLabel(qt(*run.median), row, qPrintable(prefix + "Median"), 10, QFont::Normal, true);
        comparisonViewMonospacedDigits(median);
        line->addWidget(median);
    }
    line->addStretch();
    return row;
}

} // namespace

SpatialWorkspaceActions SpatialWorkspaceActions::desktop()
{
    // Filled by position: the first function opens the file itself, the second opens the folder
    // that holds it. Swapping them would swap the Open and Reveal buttons.
    return {
        [](const fs::path& file) { QDesktopServices::openUrl(QUrl::fromLocalFile(qt(file.string()))); },
        [](const fs::path& file) {
            // For /runs/a/report.json this opens /runs/a. The path is made absolute first, so a
            // relative one is resolved against the working directory. The file is not selected in
            // the folder window.
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(qt(file.string())).absolutePath()));
        },
    };
}

// --- The benchmark comparison card -----------------------------------------------------------------------

DadevudOzurumarkComparisonView::DadevudOzurumarkComparisonView(const DadevudOzurumarkComparison& result,
    bool exportDisabled, std::function<void()> exportEvidence, SpatialWorkspaceActions workspace, QWidget* parent)
    : QFrame(parent)
{
    // The view is a snapshot: the constructor copies what it needs into labels and click handlers
    // and keeps no reference to `result`. A changed comparison or busy state needs a new view,
    // which refreshComparison() creates. The name set here must match the selector in the style
    // sheet below.
    setObjectName("comparisonView");
    const auto fill = DadevudOzurumarkColour::card();
    setStyleSheet(QString("QFrame#comparisonView { background-color: rgb(%1, %2, %3); border-radius: 8px; } "
                          "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }")
                      .arg(int(fill.red * 255 + 0.5))
                      .arg(int(fill.green * 255 + 0.5))
                      .arg(int(fill.blue * 255 + 0.5)));
    const ComparisonCardModel card = ComparisonCardModel::of(result, exportDisabled);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* identity = new QVBoxLayout;
    identity->setSpacing(4);
    identity->addWidget(comparisonViewLabel(qt(card.title), this, "comparisonTitle", 12, QFont::DemiBold));
    identity->addWidget(comparisonViewLabel(qt(card.subtitle), this, "comparisonSubtitle", 10, QFont::Normal, true));
    header->addLayout(identity);
    header->addStretch();
    // Only one evidence button exists at a time: export while the card model asks for it,
    // otherwise reveal for the bundle it names.
    if (card.evidenceButton == ComparisonCardModel::EvidenceButton::Export) {
        auto* button = comparisonViewButton("Export Evidence…", this, "exportEvidence");
        button->setEnabled(!card.exportDisabled);
        // Holds its own copy of the callback, since the constructor's parameter is gone by the
        // time of the click. An empty callback makes the click do nothing.
        connect(button, &QPushButton::clicked, this, [exportEvidence] {
            if (exportEvidence)
                exportEvidence();
        });
        header->addWidget(button);
    } else {
        auto* button = comparisonViewButton("Reveal Evidence", this, "revealEvidence");
        // The function and the path are copied into the handler because `card` and `workspace` are
        // local to the constructor.
        connect(button, &QPushButton::clicked, this, [reveal = workspace.reveal, bundle = card.evidence] { reveal(bundle); });
        header->addWidget(button);
    }
    // One flag decides the caption, the object name and the action, so the three cannot disagree.
    const bool openPage = card.reportButton == ComparisonCardModel::ReportButton::Open;
    auto* report = comparisonViewButton(openPage ? "Open Report" : "Reveal Report", this, openPage ? "openReport" : "revealReport");
    connect(report, &QPushButton::clicked, this,
        [action = openPage ? workspace.open : workspace.reveal, file = card.report] { action(file); });
    header->addWidget(report);
    column->addLayout(header);

    auto* runs = new QGridLayout;
    runs->setHorizontalSpacing(12);
    runs->setVerticalSpacing(6);
    runs->addWidget(comparisonViewLabel("Baseline", this, nullptr, 10, QFont::Normal, true), 0, 0);
    runs->addWidget(comparisonViewRunLabel(card.baseline, this, "baseline"), 0, 1);
    runs->addWidget(comparisonViewLabel("Candidate", this, nullptr, 10, QFont::Normal, true), 1, 0);
    runs->addWidget(comparisonViewRunLabel(card.candidate, this, "candidate"), 1, 1);
    runs->setColumnStretch(1, 1);
    column->addLayout(runs);
    if (card.providerNote)
        column->addWidget(comparisonViewWrapped(ComparisonCardModel::kProviderNote, this, "providerNote", 10, true));

    auto* summary = new QGridLayout;
    summary->setHorizontalSpacing(16);
    summary->setVerticalSpacing(6);
    int at = 0;
    for (const char* title : {"Condition", "Matched", "Baseline", "Candidate", "Gains", "Regressions", "Errors"})
        summary->addWidget(comparisonViewLabel(title, this, "summaryHeader", 10, QFont::Normal, true), 0, at++);
    summary->setColumnStretch(0, 1);
    int row = 1;
    for (const auto& totals : card.summary) {
        summary->addWidget(comparisonViewLabel(qt(totals.condition), this, "summaryCondition", 10), row, 0);
        const std::pair<const std::string*, const char*> counts[]
            = {{&totals.matched, "summaryMatched"}, {&totals.baseline, "summaryBaseline"}, {&totals.candidate, "summaryCandidate"}};
        // Column 0 already holds the condition. The three counts take columns 1 to 3, gains 4,
        // regressions 5 and errors 6, matching the seven headers. A new column has to be added in
        // the same place in the header list and in this row.
        at = 1;
        for (const auto& [text, name] : counts) {
            auto* label = comparisonViewLabel(qt(*text), this, name, 10);
            comparisonViewMonospacedDigits(label);
            summary->addWidget(label, row, at++);
        }
        auto* gains = comparisonViewLabel(qt(totals.gains), this, "summaryGains", 10);
        // Must follow the label's creation, which has just applied the ordinary foreground colour.
        WidgetHelpers::setWindowAndButtonTextColor(gains, comparisonViewColour(totals.gainsColour));
        summary->addWidget(gains, row, at++);
        auto* regressions = comparisonViewLabel(qt(totals.regressions), this, "summaryRegressions", 10);
        WidgetHelpers::setWindowAndButtonTextColor(regressions, comparisonViewColour(totals.regressionsColour));
        summary->addWidget(regressions, row, at++);
        summary->addWidget(comparisonViewLabel(qt(totals.errors), this, "summaryErrors", 10), row, at++);
        ++row;
    }
    column->addLayout(summary);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet("color: rgba(255, 255, 255, 40);");
    column->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("comparisonTrials");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* table = new QWidget(scroll);
    // The headers are part of the scrolled grid, so they keep the column widths of the rows but
    // scroll away with them.
    auto* trials = new QGridLayout(table);
    trials->setContentsMargins(0, 0, 0, 0);
    trials->setHorizontalSpacing(14);
    trials->setVerticalSpacing(7);
    at = 0;
    for (const char* title : {"Scenario", "Seed", "Outcome", "First differing decision"})
        trials->addWidget(comparisonViewLabel(title, table, "trialHeader", 10, QFont::Normal, true), 0, at++);
    trials->setColumnStretch(0, 1);
    row = 1;
    for (const auto& trial : card.trials) {
        auto* scenario = comparisonViewLabel(qt(trial.scenario), table, "trialScenario", 10);
        // The pair identifier has no column of its own and is shown only as the tooltip of the
        // scenario.
        scenario->setToolTip(qt(trial.pair));
        trials->addWidget(scenario, row, 0);
        auto* seed = comparisonViewLabel(qt(trial.seed), table, "trialSeed", 10);
        // Replaces the whole font, so the size passed to the label builder is lost and has to be
        // set again.
        QFont seedFont = EditorTheme::fontMono();
        seedFont.setPointSizeF(10);
        seed->setFont(seedFont);
        trials->addWidget(seed, row, 1);
        trials->addWidget(comparisonViewLabel(qt(trial.outcome), table, "trialOutcome", 10), row, 2);
        // A trial without a differing decision shows its text in the secondary colour, which sets
        // it apart from a real decision.
        auto* decision = comparisonViewLabel(qt(trial.decision), table, "trialDecision", 9, QFont::Normal, trial.noDecision);
        QFont mono = EditorTheme::fontMono();
        mono.setPointSizeF(9);
        decision->setFont(mono);
        trials->addWidget(decision, row, 3);
        ++row;
    }
    // `row` is now one past the last trial, so this empty row takes up the spare height. With
    // three trials in rows 1 to 3, row 4 stretches and the trials stay together at the top;
    // without it the grid would spread them out.
    trials->setRowStretch(row, 1);
    scroll->setWidget(table);
    column->addWidget(scroll, 1);
}

// --- Compare Runs in the benchmark run sheet --------------------------------------------------------------

void DadevudOzurumarkRunSheet::buildComparisonCard(QVBoxLayout* column)
{
    // Creates the widgets that refreshComparison() writes to, so it has to run before the first
    // refresh that reaches them. The values set here are placeholders until then.
    m_comparisonCard = comparisonViewCard(this, "comparisonCard", DadevudOzurumarkColour::card(), 8);
    auto* stack = new QVBoxLayout(m_comparisonCard);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(10);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(9);
    // Adds a caption, a value and a button as one grid row and returns the value label, which
    // refreshComparison() fills. The lambda captures by reference and is used only during this
    // function; the click handler it connects owns its copy of `choose`.
    const auto fileRow = [&](int at, const QString& title, const char* valueName, const char* buttonName,
                             std::function<void()> choose) {
        grid->addWidget(comparisonViewLabel(title, m_comparisonCard, nullptr, 11, QFont::Normal, true), at, 0);
        auto* value = comparisonViewLabel("No file selected", m_comparisonCard, valueName);
        grid->addWidget(value, at, 1);
        auto* button = comparisonViewButton("Choose…", m_comparisonCard, buttonName);
        button->setAccessibleName("Choose " + title);
        // Refreshes whatever the dialog returned, so a cancelled choice simply shows the unchanged
        // state again.
        connect(button, &QPushButton::clicked, this, [this, choose = std::move(choose)] {
            choose();
            refresh();
        });
        grid->addWidget(button, at, 2);
        return value;
    };
    m_comparisonSuite = fileRow(0, "Suite", "comparisonSuiteValue", "comparisonChooseSuite",
        [this] { m_state.chooseSuite(m_dialogs); });
    grid->addWidget(comparisonViewLabel("Compare by", m_comparisonCard, nullptr, 11, QFont::Normal, true), 1, 0);
    m_comparisonMode = new QComboBox(m_comparisonCard);
    m_comparisonMode->setObjectName("comparisonMode");
    m_comparisonMode->setAccessibleName("Comparison mode");
    using ComparisonMode = DadevudOzurumarkRunSheetState::ComparisonMode;
    // The order matters: index 0 has to be MatchedSettings and index 1 APIProviders, because the
    // handler below and refreshComparison() both translate between index and mode by that
    // position.
    for (const auto mode : {ComparisonMode::MatchedSettings, ComparisonMode::APIProviders})
        m_comparisonMode->addItem(DadevudOzurumarkRunSheetState::title(mode));
    m_comparisonMode->setMaximumWidth(320);
    // `activated` reports only choices made by the user. The setCurrentIndex() call during a
    // refresh does not emit it, so refreshing cannot loop back into this handler.
    connect(m_comparisonMode, &QComboBox::activated, this, [this](int index) {
        m_state.comparisonMode = index == 0 ? ComparisonMode::MatchedSettings : ComparisonMode::APIProviders;
        refresh();
    });
    grid->addWidget(m_comparisonMode, 1, 1, 1, 2);
    m_baseline = fileRow(2, "Baseline run", "baselineValue", "chooseBaseline", [this] { m_state.chooseBaseline(m_dialogs); });
    m_candidate
        = fileRow(3, "Candidate run", "candidateValue", "chooseCandidate", [this] { m_state.chooseCandidate(m_dialogs); });
    grid->setColumnStretch(1, 1);
    stack->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    m_verifyEvidence = comparisonViewButton("Verify Evidence…", m_comparisonCard, "verifyEvidence");
    connect(m_verifyEvidence, &QPushButton::clicked, this, [this] {
        m_state.verifyEvidence(m_dialogs);
        refresh();
    });
    buttons->addWidget(m_verifyEvidence);
    buttons->addStretch();
    m_compareRuns = comparisonViewButton("Compare Runs…", m_comparisonCard, "compareRuns");
    QPalette teal = m_compareRuns->palette();
    teal.setColor(QPalette::Button, rgb(0.19, 0.69, 0.78));
    teal.setColor(QPalette::ButtonText, Qt::white);
    m_compareRuns->setPalette(teal);
    connect(m_compareRuns, &QPushButton::clicked, this, [this] {
        m_state.chooseComparisonOutput(m_dialogs);
        refresh();
    });
    buttons->addWidget(m_compareRuns);
    stack->addLayout(buttons);
    column->addWidget(m_comparisonCard);
}

// Brings the state up to date with the model's evidence bundle, then the form, then rebuilds the
// result area from whatever comparison the state offers.
void DadevudOzurumarkRunSheet::refreshComparison()
{
    const auto& comparison = m_model.benchmarkComparison();
    // Empty both when there is no comparison and when the comparison has no bundle yet.
    const std::optional<fs::path> bundle = comparison ? comparison->evidenceBundle : std::nullopt;
    // The state is told about a change of bundle once, and is given the previous value, so
    // m_shownEvidence may be overwritten only after the call. Going from no bundle to /e/a passes
    // an empty value and then stores /e/a; the next refresh finds them equal and skips this. It
    // runs before the form is filled, so the texts below already reflect the state's reaction.
    if (bundle != m_shownEvidence) {
        m_state.comparisonChanged(m_shownEvidence);
        m_shownEvidence = bundle;
    }
    const bool compare = m_state.mode == DadevudOzurumarkRunSheetState::Mode::Compare;
    m_comparisonCard->setVisible(compare);
    // Disabling the card disables everything inside it, so "Compare Runs…" stays unavailable while
    // busy even if canCompare() enables it further down.
    m_comparisonCard->setEnabled(!m_model.isBusy());
    const auto& suite = m_model.benchmarkSuite();
    m_comparisonSuite->setText(qt(m_state.suiteText()));
    m_comparisonSuite->setToolTip(suite ? qt(suite->string()) : QString());
    m_comparisonMode->setCurrentIndex(
        m_state.comparisonMode == DadevudOzurumarkRunSheetState::ComparisonMode::MatchedSettings ? 0 : 1);
    // The visible text is the state's short form of the run; the full path goes into the tooltip,
    // which is cleared when no folder is chosen.
    for (const auto& [label, folder] : {std::pair {m_baseline, m_state.baseline}, std::pair {m_candidate, m_state.candidate}}) {
        label->setText(qt(DadevudOzurumarkRunSheetState::runText(folder)));
        label->setToolTip(folder ? qt(folder->string()) : QString());
    }
    m_compareRuns->setEnabled(m_state.canCompare());

    // Runs before the mode is checked, so leaving Compare Runs also removes the old card. The area
    // is rebuilt at every refresh, which is how a new busy state reaches the export button.
    comparisonViewClear(m_comparisonLayout);
    const DadevudOzurumarkComparison* shown = compare ? m_state.shownComparison() : nullptr;
    if (!shown)
        return;
    // Copied because the export handler runs later, when the state may no longer hold the object
    // `shown` points to. The click then exports exactly the comparison that was on screen.
    DadevudOzurumarkComparison result = *shown;
    m_comparisonLayout->addWidget(new DadevudOzurumarkComparisonView(result, m_model.isBusy(),
        [this, result] {
            // The refresh that follows removes the view whose button was clicked; the deferred
            // deletion in comparisonViewClear() lets this handler finish first.
            m_state.chooseEvidenceOutput(m_dialogs, result);
            refresh();
        },
        m_workspace, m_comparisonArea));
}

// --- The build comparison sheet --------------------------------------------------------------------------

QString SpatialBuildComparisonSheet::recordingTitle(const SpatialArchivedRun& run)
{
    const auto& report = run.report;
    const QString created = qt(report.createdAt);
    // The raw text is the fallback and is replaced only once the time has been both recognised and
    // parsed.
    QString when = created;
    // Accepts whole seconds with a zone, in upper or lower case: "2024-05-01T10:20:30Z" and
    // "2024-05-01T10:20:30+02:00" match. A fraction such as "10:20:30.5Z" or a missing zone does
    // not, and is shown as written.
    static const QRegularExpression internetDate(
        "^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$", QRegularExpression::CaseInsensitiveOption);
    if (internetDate.match(created).hasMatch()) {
        const QDateTime parsed = QDateTime::fromString(created, Qt::ISODate);
        // The pattern checks only digits and punctuation, so a month of 13 gets this far and is
        // turned away here.
        if (parsed.isValid()) {
            const QDateTime local = parsed.toLocalTime();
            const QLocale locale;
            // A shortened time has no seconds, whatever the locale's short format holds.
            QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
            // Turns "HH:mm:ss" into "HH:mm" and "h:mm:ss AP" into "h:mm AP", leaving the rest of
            // the locale's pattern alone.
            timeFormat.remove(QRegularExpression("[:.]ss"));
            when = locale.toString(local.date(), "MMM d, yyyy") + ", " + locale.toString(local.time(), timeFormat);
        }
    }
    return qt(report.taskName) + " · " + qt(report.modelName.value_or("Vision Model")) + " · " + when;
}

// The runs are moved into m_state before the body starts, so the body asks m_state.runs() and must
// not read the `runs` parameter. The form exists only when there is at least one run; otherwise a
// hint takes its place and refresh() skips the form's widgets.
SpatialBuildComparisonSheet::SpatialBuildComparisonSheet(std::vector<SpatialArchivedRun> runs,
    const std::optional<fs::path>& initialRunID, fs::path repositoryRoot, std::unique_ptr<EditorTaskRunner> runner,
    EditorDialogs& dialogs, SpatialWorkspaceActions workspace, QWidget* parent)
    : QDialog(parent)
    , m_state(std::move(runs), initialRunID, std::move(repositoryRoot), std::move(runner))
    , m_dialogs(dialogs)
    , m_workspace(std::move(workspace))
    , m_watch(this, [this] { refresh(); })
{
    setObjectName("buildComparisonSheet");
    setWindowTitle("Compare Engine Builds");
    const bool hasRuns = !m_state.runs().empty();
    setFixedSize(700, hasRuns ? 590 : 250);
    SpatialSheetParts::paintDark(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(16);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(comparisonViewLabel(EditorSymbols::glyph("arrow.left.and.right") + "  Compare Engine Builds", this,
        "title", 15, QFont::DemiBold));
    header->addWidget(comparisonViewWrapped(
        "Replay one agent recording in two engine builds to see where physics or the camera output first changes.", this,
        "subtitle", 11, true));
    column->addLayout(header);

    if (!hasRuns) {
        column->addWidget(comparisonViewLabel(EditorSymbols::glyph("camera") + "  Create a recording first", this,
            "noRecordings", 12, QFont::DemiBold));
        column->addWidget(comparisonViewWrapped("Save your World. In Experiments → Task, choose Create Task from World, then "
                                                "Run Vision Model. The completed run will appear here.",
            this, "noRecordingsDetail", 11, true));
    } else {
        m_form = new QWidget(this);
        m_form->setObjectName("form");
        auto* form = new QGridLayout(m_form);
        form->setContentsMargins(0, 0, 0, 0);
        form->setHorizontalSpacing(12);
        form->setVerticalSpacing(10);
        form->addWidget(comparisonViewLabel("Recording", m_form, nullptr, 11, QFont::Normal, true), 0, 0);
        m_recording = new QComboBox(m_form);
        m_recording->setObjectName("recording");
        m_recording->setAccessibleName("Recording");
        // Entries are added in the order of m_state.runs(), so an index in the box is also an
        // index into that list. Sorting or filtering only one of them would select the wrong
        // recording.
        for (const auto& run : m_state.runs())
            m_recording->addItem(recordingTitle(run), qt(run.directory.string()));
        connect(m_recording, &QComboBox::activated, this, [this](int index) {
            m_state.selectRun(m_state.runs().at(size_t(index)).directory);
            refresh();
        });
        form->addWidget(m_recording, 0, 1, 1, 2);
        // Builds one row per build and returns its value label. `candidate` is copied into the
        // click handler and tells chooseBuild() which of the two builds to set.
        const auto buildRow = [&](int at, const QString& title, const char* valueName, const char* buttonName, bool candidate) {
            form->addWidget(comparisonViewLabel(title, m_form, nullptr, 11, QFont::Normal, true), at, 0);
            auto* value = new ComparisonViewMiddleElided(m_form);
            value->setObjectName(valueName);
            value->setFont(WidgetHelpers::defaultFont(11));
            WidgetHelpers::setWindowAndButtonTextColor(value, EditorTheme::secondaryText());
            // With the Ignored policy the length of the path does not influence the layout. The
            // label gets the width left in the stretched column and shortens its text to fit,
            // instead of pushing the button aside in a dialog of fixed width.
            value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            form->addWidget(value, at, 1);
            auto* button = comparisonViewButton("Choose…", m_form, buttonName);
            button->setAccessibleName("Choose " + title.toLower());
            connect(button, &QPushButton::clicked, this, [this, candidate] { chooseBuild(candidate); });
            form->addWidget(button, at, 2);
            return value;
        };
        m_reference = buildRow(1, "Reference build", "referenceValue", "chooseReference", false);
        m_candidate = buildRow(2, "Candidate build", "candidateValue", "chooseCandidate", true);
        form->setColumnStretch(1, 1);
        form->addWidget(comparisonViewWrapped("Extract each Spatial Bench archive and select its Solvarin-Spatial-Bench "
                                              "folder. Both builds use the saved World and recorded actions without calling a model.",
                            m_form, "buildHint", 10, true),
            3, 0, 1, 3);
        m_sameBuild = comparisonViewWrapped(SpatialBuildComparisonSheetState::kSameBuild, m_form, "sameBuild", 10, true);
        form->addWidget(m_sameBuild, 4, 0, 1, 3);
        column->addWidget(m_form);
    }

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet("color: rgba(255, 255, 255, 40);");
    column->addWidget(divider);
    m_progress = comparisonViewLabel(QString("◌  ") + SpatialBuildComparisonSheetState::kRunning, this, "progress", 10);
    column->addWidget(m_progress);
    m_error = comparisonViewWrapped("", this, "errorMessage", 11, false);
    WidgetHelpers::setWindowAndButtonTextColor(m_error, comparisonViewColour(DadevudOzurumarkColour::orange()));
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_error);
    m_results = new QScrollArea(this);
    m_results->setObjectName("results");
    m_results->setWidgetResizable(true);
    m_results->setFrameShape(QFrame::NoFrame);
    m_results->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
    column->addWidget(m_results, 1);
    // Takes the free space while the results area is hidden, which keeps the buttons at the bottom
    // of the dialog.
    column->addStretch();

    auto* buttons = new QHBoxLayout;
    m_openEvidence = comparisonViewButton("Open Camera Evidence", this, "openEvidence");
    // Asks the state for the page at the moment of the click, so the handler needs no reconnecting
    // when a new comparison replaces the old one.
    connect(m_openEvidence, &QPushButton::clicked, this, [this] {
        if (const auto page = m_state.evidenceURL())
            m_workspace.open(*page);
    });
    buttons->addWidget(m_openEvidence);
    m_revealReport = comparisonViewButton("Reveal JSON Report", this, "revealReport");
    connect(m_revealReport, &QPushButton::clicked, this, [this] {
        if (const auto& report = m_state.reportURL())
            m_workspace.reveal(*report);
    });
    buttons->addWidget(m_revealReport);
    buttons->addStretch();
    m_cancel = comparisonViewButton("Cancel Comparison", this, "cancelComparison");
    // Cancel and Done both go through reject(), which decides by the running state whether to stop
    // the comparison or close. refresh() shows just one of them at a time.
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
    buttons->addWidget(m_cancel);
    m_done = comparisonViewButton("Done", this, "done");
    connect(m_done, &QPushButton::clicked, this, [this] { reject(); });
    buttons->addWidget(m_done);
    m_compare = new QPushButton("Compare Builds", this);
    m_compare->setObjectName("compareBuilds");
    m_compare->setDefault(true);
    m_compare->setVisible(hasRuns);
    connect(m_compare, &QPushButton::clicked, this, [this] {
        m_state.compare();
        refresh();
    });
    buttons->addWidget(m_compare);
    column->addLayout(buttons);

    // Changes are passed to m_watch, whose callback is refresh(), so the state never calls into
    // the widgets directly.
    m_state.onChange = [this] { m_watch.schedule(); };
    m_watch.watch(m_state.runner().isRunning).watch(m_state.runner().exitStatus);
    // Has to stay last: refresh() uses the progress, error, result and button widgets without
    // checking them, so all of them must exist by now.
    refresh();
}

// The body runs before any member is destroyed. Clearing the callback here keeps a change reported
// during m_state's own teardown from reaching m_watch or the widgets.
SpatialBuildComparisonSheet::~SpatialBuildComparisonSheet()
{
    m_state.onChange = nullptr;
}

// QDialog sends Escape and the window's close button here as well. While a comparison runs, each
// of these only asks the runner to cancel and the dialog stays open; closing takes another request
// once the run has ended.
void SpatialBuildComparisonSheet::reject()
{
    if (m_state.isRunning()) {
        m_state.runner().cancel();
        return;
    }
    QDialog::reject();
}

// Sets the reference or the candidate build from a panel limited to folders. Cancelling, or an
// empty path, returns early and leaves the earlier choice in place.
void SpatialBuildComparisonSheet::chooseBuild(bool candidateBuild)
{
    OpenPanelRequest request;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.message = "Select the extracted Solvarin-Spatial-Bench folder.";
    request.prompt = "Select Build";
    const auto folder = m_dialogs.runOpenPanel(request);
    if (!folder || folder->empty())
        return;
    m_state.selectBuild(fs::path(*folder), candidateBuild);
    refresh();
}

// Writes the whole state into the widgets each time and depends on no earlier call, so it can be
// called after any change and repeated without harm.
void SpatialBuildComparisonSheet::refresh()
{
    const bool running = m_state.isRunning();
    if (m_form) {
        m_form->setEnabled(!running);
        const auto& selected = m_state.selectedRun();
        // -1 leaves the recording box without a current entry when nothing is selected or the
        // selected folder is not among the runs. `selected` is tested in the loop condition, so it
        // is never dereferenced while empty.
        int index = -1;
        for (size_t i = 0; selected && i < m_state.runs().size(); ++i)
            if (m_state.runs()[i].directory == *selected)
                index = int(i);
        m_recording->setCurrentIndex(index);
        const std::pair<QLabel*, const std::optional<fs::path>*> rows[] = {
            {m_reference, &m_state.reference()}, {m_candidate, &m_state.candidate()}};
        const char* hints[] = {"Choose the build that made the recording", "Choose the build you want to check"};
        for (size_t i = 0; i < 2; ++i) {
            const auto& [label, folder] = rows[i];
            const QString full = *folder ? qt((*folder)->string()) : QString(hints[i]);
            // Shows the last two path parts: /builds/new/Solvarin-Spatial-Bench becomes
            // "new/Solvarin-Spatial-Bench". Extracted builds share the last folder name, so that
            // part alone would make both rows read the same. The tooltip has the full path.
            const QString shown = *folder
                ? qt(((*folder)->parent_path().filename() / (*folder)->filename()).string())
                : QString(hints[i]);
            label->setText(shown);
            label->setToolTip(full);
        }
        m_sameBuild->setVisible(m_state.sameBuildNotice().has_value());
    }
    m_progress->setVisible(running);
    const auto message = m_state.errorMessage();
    m_error->setVisible(message.has_value());
    m_error->setText(message ? EditorSymbols::glyph("exclamationmark.triangle") + "  " + qt(*message) : QString());
    rebuildResults();
    m_openEvidence->setVisible(m_state.evidenceURL().has_value());
    m_revealReport->setVisible(m_state.reportURL().has_value());
    m_cancel->setVisible(running);
    m_done->setVisible(!running);
    m_compare->setVisible(!running && !m_state.runs().empty());
    // A comparison needs a recording and both builds; the button stays visible but disabled until
    // all three are there.
    m_compare->setEnabled(m_state.run() && m_state.reference() && m_state.candidate());
}

// Replaces the result lines and the timing table when the report's path has changed, and otherwise
// leaves them alone, which also keeps the scroll position.
void SpatialBuildComparisonSheet::rebuildResults()
{
    // Every finished comparison has a report file of its own, so the file tells whether the report changed.
    const auto& report = m_state.report();
    const SpatialBuildComparisonReport* now = report ? &*report : nullptr;
    // The widget check lets the first call through: at that point no report and nothing shown
    // would compare as equal, and the area would never get its content.
    if (m_results->widget() && m_state.reportURL() == m_shownReportURL)
        return;
    m_shownReportURL = m_state.reportURL();
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(9);
    // Without a report the area is hidden but still receives an empty content widget, so the check
    // above can skip the next refresh.
    m_results->setVisible(now != nullptr);
    if (now) {
        using Style = SpatialBuildComparisonSheetState::ResultLine::Style;
        for (const auto& line : SpatialBuildComparisonSheetState::resultLines(*now)) {
            QLabel* label = nullptr;
            // Each style has to assign `label`, because it is added to the layout right after the
            // switch. A new style needs its own case here.
            switch (line.style) {
            case Style::Passed:
            case Style::NeedsReview: {
                const bool passed = line.style == Style::Passed;
                label = comparisonViewLabel(
                    EditorSymbols::glyph(passed ? "checkmark.circle.fill" : "exclamationmark.triangle.fill") + "  " + qt(line.text),
                    content, "verdict", 12, QFont::DemiBold);
                WidgetHelpers::setWindowAndButtonTextColor(label,
                    comparisonViewColour(passed ? DadevudOzurumarkColour::success() : DadevudOzurumarkColour::orange()));
                break;
            }
            case Style::Plain: label = comparisonViewWrapped(qt(line.text), content, "resultLine", 11, false); break;
            case Style::Secondary: label = comparisonViewWrapped(qt(line.text), content, "resultNote", 11, true); break;
            case Style::Caption: label = comparisonViewWrapped(qt(line.text), content, "resultCaption", 10, true); break;
            }
            rows->addWidget(label);
        }
        // Reports without timing rows get no panel at all instead of an empty table.
        if (const auto timings = SpatialBuildComparisonSheetState::timingRows(*now)) {
            // The literal is the fill colour as fractions; comparisonViewCard() rounds it to
            // rgb(40, 44, 53), since 0.155 × 255 + 0.5 = 40.025 is cut to 40.
            auto* panel = comparisonViewCard(content, "timings", {0.155, 0.173, 0.207, 1}, 6);
            auto* grid = new QGridLayout(panel);
            grid->setContentsMargins(12, 12, 12, 12);
            grid->setHorizontalSpacing(18);
            grid->setVerticalSpacing(6);
            int at = 0;
            for (const char* title : {"Timing (p95)", "Reference", "Candidate"})
                grid->addWidget(comparisonViewLabel(title, panel, "timingHeader", 10, QFont::DemiBold), 0, at++);
            int row = 1;
            for (const auto& cells : *timings) {
                grid->addWidget(comparisonViewLabel(qt(cells[0]), panel, "timingLabel", 10), row, 0);
                // Cell 0 is the row's label; cells 1 and 2 go under "Reference" and "Candidate",
                // so the cell index doubles as the grid column.
                for (int i = 1; i < 3; ++i) {
                    auto* value = comparisonViewLabel(qt(cells[size_t(i)]), panel, "timingValue", 10);
                    comparisonViewMonospacedDigits(value);
                    grid->addWidget(value, row, i);
                }
                ++row;
            }
            grid->setColumnStretch(0, 1);
            rows->addWidget(panel);
        }
    }
    // The scroll area stretches its content to the full height, and this spacer keeps a short list
    // of lines at the top.
    rows->addStretch();
    // Called once the content has its layout and rows. The scroll area takes ownership of the new
    // widget and deletes the one it held before, so no pointers to earlier result labels may be
    // kept.
    m_results->setWidget(content);
}

} // namespace Solvarin
