/*
 * Builds two forms, each over a sheet state it keeps by reference: one sets up a suite of lighting
 * variants, the other compares two run archives and opens the place where they first differ. A
 * control writes to the state or runs one of its commands, then calls the owner's m_changed. The
 * constructors only build widgets; refresh() fills them, so the owner has to call it. Combo box
 * rows carry no ids: the handlers read a row's index as a position in the state's list, so
 * refresh() must add rows in that order.
 */
#include "Widgets/Spatial/Tasks/SpatialCustomTaskModeForms.h"

#include "Widgets/Spatial/SpatialSheetParts.h"

#include "Spatial/Tasks/SpatialCustomTaskSheetState.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace Solvarin {

using WidgetHelpers::qt;
using WidgetHelpers::rgb;
namespace Parts = SpatialSheetParts;

namespace {

// Auto-default is off because a push button in a dialog otherwise becomes a candidate for the
// Return key, and Return in one of the text fields could press it.
QPushButton* modeFormButton(const QString& title, const char* name, QWidget* parent, const char* symbol = nullptr)
{
    auto* button = new QPushButton(symbol ? EditorSymbols::glyph(symbol) + " " + title : title, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

/// A prominent button tinted teal, placed at the trailing edge of `column`.
QPushButton* modeFormProminent(const QString& title, const char* name, QWidget* parent, QVBoxLayout* column,
    const char* symbol = nullptr)
{
    auto* button = modeFormButton(title, name, parent, symbol);
    button->setDefault(false);
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, EditorTheme::namedColor(EditorTheme::NamedColor::Teal));
    palette.setColor(QPalette::ButtonText, Qt::white);
    button->setPalette(palette);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(button);
    column->addLayout(row);
    return button;
}

void modeFormCardGround(QWidget* card)
{
    // A plain child widget does not paint its Window colour unless it fills its own background.
    card->setAutoFillBackground(true);
    QPalette palette = card->palette();
    palette.setColor(QPalette::Window, rgb(0.085, 0.094, 0.112));
    card->setPalette(palette);
}

/// The user's locale reads the field; text that is not a number becomes NaN, which fails every bound.
double modeFormNumber(const QString& text)
{
    bool ok = false;
    const double value = QLocale().toDouble(text.trimmed(), &ok);
    return ok ? value : std::numeric_limits<double>::quiet_NaN();
}

// Inverse of modeFormNumber: NaN becomes an empty field instead of the text "nan". Fifteen
// significant digits show a typed 0.1 as 0.1, without the binary rounding tail that 17 digits
// would bring.
QString modeFormNumberText(double value)
{
    return std::isnan(value) ? QString() : QLocale().toString(value, 'g', 15);
}

} // namespace

// m_changed is called without a check, so the owner must pass a callable; an empty std::function
// would throw on the first edit. The state has to outlive the form.
SpatialLightingForm::SpatialLightingForm(SpatialCustomTaskSheetState& state, std::function<void()> changed, QWidget* parent)
    : QWidget(parent), m_state(state), m_changed(std::move(changed))
{
    setObjectName("lightingForm");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 4, 0);
    column->setSpacing(14);
    auto* header = new QHBoxLayout;
    m_title = Parts::label("", this, 13, QFont::DemiBold);
    m_title->setObjectName("lightingTask");
    header->addWidget(m_title, 1);
    auto* choose = modeFormButton("Choose World Task…", "chooseWorldTask", this);
    connect(choose, &QPushButton::clicked, this, [this] {
        m_state.chooseBundle();
        m_changed();
    });
    header->addWidget(choose);
    column->addLayout(header);
    column->addWidget(Parts::label("Vary one light’s intensity across development and evaluation cases. Every case "
                                   "uses the same task and physics seed.",
        this, 11, QFont::Normal, true));
    m_status = Parts::label("", this, 11, QFont::Normal, true);
    m_status->setObjectName("lightingStatus");
    column->addWidget(m_status);

    // Everything below the status line goes into one widget, so refresh() can hide it as a whole
    // when a status is set or there is no light to vary.
    m_controls = new QWidget(this);
    auto* controls = new QVBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(14);
    auto* lightRow = new QHBoxLayout;
    lightRow->addWidget(Parts::label("Light", m_controls));
    m_light = new QComboBox(m_controls);
    m_light->setObjectName("light");
    // activated fires for the user's choice only, so refresh() can clear and refill the box
    // without coming back here. The index is checked against the current list, which may have
    // changed since the box was filled.
    connect(m_light, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && size_t(index) < m_state.lightingSources.size())
            m_state.lightID = m_state.lightingSources[size_t(index)].uuid;
        m_changed();
    });
    lightRow->addWidget(m_light, 1);
    controls->addLayout(lightRow);

    auto* range = new QHBoxLayout;
    range->addWidget(Parts::label("Intensity multiplier", m_controls));
    m_minimum = new QLineEdit(m_controls);
    m_minimum->setObjectName("minimumMultiplier");
    m_minimum->setPlaceholderText("Minimum");
    m_minimum->setAccessibleName("Minimum multiplier");
    m_maximum = new QLineEdit(m_controls);
    m_maximum->setObjectName("maximumMultiplier");
    m_maximum->setPlaceholderText("Maximum");
    m_maximum->setAccessibleName("Maximum multiplier");
    // One handler serves both fields and uses the captured pointer to tell them apart. textEdited,
    // unlike textChanged, stays silent when refresh() calls setText, so a number written back is
    // not parsed again.
    for (QLineEdit* field : {m_minimum, m_maximum})
        connect(field, &QLineEdit::textEdited, this, [this, field](const QString& text) {
            (field == m_minimum ? m_state.lightingMinimum : m_state.lightingMaximum) = modeFormNumber(text);
            m_changed();
        });
    range->addWidget(m_minimum);
    range->addWidget(Parts::label("to", m_controls, 11, QFont::Normal, true));
    range->addWidget(m_maximum);
    range->addStretch(1);
    controls->addLayout(range);

    m_physicsRow = new QWidget(m_controls);
    auto* physics = new QHBoxLayout(m_physicsRow);
    physics->setContentsMargins(0, 0, 0, 0);
    physics->addWidget(Parts::label("Physics seed", m_physicsRow));
    m_physicsSeed = new QComboBox(m_physicsRow);
    m_physicsSeed->setObjectName("physicsSeed");
    connect(m_physicsSeed, &QComboBox::activated, this, [this](int index) {
        // Asks for the seeds again at the time of the choice, so the index is checked against the
        // current list and not one captured at construction.
        const auto seeds = m_state.taskSeeds();
        if (index >= 0 && size_t(index) < seeds.size())
            m_state.lightingPhysicsSeed = seeds[size_t(index)];
        m_changed();
    });
    physics->addWidget(m_physicsSeed);
    physics->addStretch(1);
    controls->addWidget(m_physicsRow);

    auto* seedRow = new QHBoxLayout;
    seedRow->addWidget(Parts::label("Lighting seed", m_controls));
    m_seed = new QLineEdit(m_controls);
    m_seed->setObjectName("lightingSeed");
    m_seed->setAccessibleName("Lighting seed");
    // The seed stays text here, so a half-typed entry is kept as it is and not turned into a
    // number.
    connect(m_seed, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_state.lightingSeed = text.toStdString();
        m_changed();
    });
    seedRow->addWidget(m_seed);
    seedRow->addStretch(1);
    controls->addLayout(seedRow);

    auto* counts = new QHBoxLayout;
    counts->setSpacing(16);
    m_development = new QSpinBox(m_controls);
    m_development->setObjectName("developmentCases");
    m_development->setPrefix("Development cases  ");
    m_evaluation = new QSpinBox(m_controls);
    m_evaluation->setObjectName("evaluationCases");
    m_evaluation->setPrefix("Evaluation cases  ");
    for (QSpinBox* box : {m_development, m_evaluation}) {
        // The range goes in before the connection: a new spin box holds 0, and raising it to 1
        // emits valueChanged, which would write 1 into the state during construction.
        box->setRange(1, 12);
        connect(box, &QSpinBox::valueChanged, this, [this, box](int value) {
            // valueChanged also fires for setValue in refresh(). Without this return, a redraw
            // would write the counts back and call m_changed before it had finished.
            if (m_refreshing)
                return;
            (box == m_development ? m_state.lightingDevelopment : m_state.lightingEvaluation) = value;
            m_changed();
        });
        counts->addWidget(box);
    }
    counts->addStretch(1);
    controls->addLayout(counts);
    m_generate = modeFormProminent("Generate Suite…", "generateSuite", m_controls, controls, "lightbulb");
    connect(m_generate, &QPushButton::clicked, this, [this] {
        m_state.createLightingSuite();
        m_changed();
    });
    column->addWidget(m_controls);
    column->addStretch(1);
}

void SpatialLightingForm::refresh()
{
    m_refreshing = true;
    m_title->setText(m_state.bundle ? qt(m_state.bundle->filename().string()) : QString("World task"));
    m_status->setVisible(m_state.lightingStatus.has_value());
    m_status->setText(qt(m_state.lightingStatus.value_or("")));
    m_controls->setVisible(!m_state.lightingStatus && !m_state.lightingSources.empty());
    m_light->clear();
    // The first row added to an empty box becomes current, so a lightID that matches nothing
    // leaves row 0 showing. With lights A, B and C and the id of C, row 2 is selected.
    for (size_t i = 0; i < m_state.lightingSources.size(); ++i) {
        m_light->addItem(qt(m_state.lightingSources[i].displayName()));
        if (m_state.lightingSources[i].uuid == m_state.lightID)
            m_light->setCurrentIndex(int(i));
    }
    // A field being edited keeps the user's text; only a value changed elsewhere is written back.
    if (!m_minimum->hasFocus())
        m_minimum->setText(modeFormNumberText(m_state.lightingMinimum));
    if (!m_maximum->hasFocus())
        m_maximum->setText(modeFormNumberText(m_state.lightingMaximum));
    const auto seeds = m_state.taskSeeds();
    m_physicsRow->setVisible(!seeds.empty());
    m_physicsSeed->clear();
    // The chosen seed wins, then the task's first; 0 stands in only when nothing is chosen and
    // there are no seeds, and the loop then adds no rows. For seeds 7 and 9 with none chosen,
    // shown is 7 and row 0 is selected; with 9 chosen, row 1.
    const uint64_t shown = m_state.lightingPhysicsSeed.value_or(seeds.empty() ? 0 : seeds.front());
    for (size_t i = 0; i < seeds.size(); ++i) {
        m_physicsSeed->addItem(QString::number(qulonglong(seeds[i])));
        if (seeds[i] == shown)
            m_physicsSeed->setCurrentIndex(int(i));
    }
    if (!m_seed->hasFocus())
        m_seed->setText(qt(m_state.lightingSeed));
    m_development->setValue(int(m_state.lightingDevelopment));
    m_evaluation->setValue(int(m_state.lightingEvaluation));
    m_generate->setEnabled(m_state.lightingReady());
    m_refreshing = false;
}

SpatialComparisonForm::SpatialComparisonForm(SpatialCustomTaskSheetState& state, std::function<void()> changed, QWidget* parent)
    : QWidget(parent), m_state(state), m_changed(std::move(changed))
{
    setObjectName("comparisonForm");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 4, 0);
    column->setSpacing(14);
    column->addWidget(Parts::label("Compare runs of the same task or suite. To measure lighting, choose the original "
                                   "task run and a Lighting Variants suite run.",
        this, 11, QFont::Normal, true));
    // The array index is the side number used throughout this form and in calls to the state: 0
    // for the baseline, 1 for the candidate.
    m_rows[0] = buildRow(0, column);
    m_rows[1] = buildRow(1, column);
    m_message = Parts::label("", this, 11);
    m_message->setObjectName("comparisonMessage");
    column->addWidget(m_message);
    m_compare = modeFormProminent("Verify and Compare…", "compareRuns", this, column);
    connect(m_compare, &QPushButton::clicked, this, [this] {
        m_state.compareRuns();
        m_changed();
    });

    m_section = new QWidget(this);
    m_section->setObjectName("firstDifference");
    auto* section = new QVBoxLayout(m_section);
    section->setContentsMargins(0, 0, 0, 0);
    auto* divider = new QFrame(m_section);
    divider->setFrameShape(QFrame::HLine);
    section->addWidget(divider);
    auto* pick = new QHBoxLayout;
    pick->addWidget(Parts::label("First different decision", m_section));
    m_trial = new QComboBox(m_section);
    m_trial->setObjectName("differingTrial");
    connect(m_trial, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && size_t(index) < m_state.differingTrials.size())
            m_state.differingTrialID = m_state.differingTrials[size_t(index)].identity();
        m_changed();
    });
    pick->addWidget(m_trial, 1);
    section->addLayout(pick);
    auto* inspect = new QHBoxLayout;
    for (int side = 0; side < 2; ++side) {
        m_inspect[side] = modeFormButton("", side == 0 ? "inspectBaseline" : "inspectCandidate", m_section);
        connect(m_inspect[side], &QPushButton::clicked, this, [this, side] {
            // Looked up on each click, since the selected trial can change after the buttons are
            // built. Without a trial or a first difference the click does nothing and m_changed is
            // not called.
            const auto trial = m_state.selectedDifferingTrial();
            if (!trial || !trial->firstDifference)
                return;
            // The flag is the one refresh() uses for the button's title: true goes with inspecting
            // that side's decision, false with opening its trial.
            m_state.inspectDecision(side, side == 0 ? trial->firstDifference->baselineAccepted
                                                    : trial->firstDifference->candidateAccepted);
            m_changed();
        });
        inspect->addWidget(m_inspect[side]);
    }
    inspect->addStretch(1);
    section->addLayout(inspect);
    column->addWidget(m_section);
    column->addStretch(1);
}

// Builds one side's card and returns the widgets that refreshRow() updates later. Row holds plain
// pointers; the card owns the widgets through Qt's parent chain and deletes them. The lambdas
// capture side and not the local row, whose life ends with this call.
SpatialComparisonForm::Row SpatialComparisonForm::buildRow(int side, QVBoxLayout* column)
{
    const char* title = side == 0 ? "Baseline" : "Candidate";
    auto* card = new QWidget(this);
    card->setObjectName(side == 0 ? "baselineRow" : "candidateRow");
    modeFormCardGround(card);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(12, 12, 12, 12);
    auto* header = new QHBoxLayout;
    header->addWidget(Parts::label(title, card, 13, QFont::DemiBold), 1);
    auto* choose = modeFormButton("Choose Archive…", side == 0 ? "chooseBaseline" : "chooseCandidate", card);
    choose->setAccessibleName(QString("Choose ") + title + " Archive");
    connect(choose, &QPushButton::clicked, this, [this, side] {
        m_state.chooseComparisonArchive(side);
        m_changed();
    });
    header->addWidget(choose);
    rows->addLayout(header);
    Row row;
    row.summary = Parts::label("", card, 10, QFont::Normal, true);
    row.summary->setMaximumHeight(2 * row.summary->fontMetrics().lineSpacing() + 2);
    rows->addWidget(row.summary);
    row.controller = new QComboBox(card);
    row.controller->setObjectName(side == 0 ? "baselineController" : "candidateController");
    connect(row.controller, &QComboBox::activated, this, [this, side](int index) {
        auto& archive = side == 0 ? m_state.baseline : m_state.candidate;
        // The archive can be missing, and an index counts only if it falls inside that archive's
        // controller list; otherwise the stored id stays as it was, though m_changed still runs.
        if (archive && index >= 0 && size_t(index) < archive->second.controllers.size())
            (side == 0 ? m_state.baselineController : m_state.candidateController)
                = archive->second.controllers[size_t(index)].id;
        m_changed();
    });
    rows->addWidget(row.controller);
    column->addWidget(card);
    return row;
}

void SpatialComparisonForm::refreshRow(int side, Row& row)
{
    const auto& archive = side == 0 ? m_state.baseline : m_state.candidate;
    const std::string& chosen = side == 0 ? m_state.baselineController : m_state.candidateController;
    row.summary->setVisible(archive.has_value());
    row.controller->setVisible(archive.has_value());
    row.summary->setText(qt(m_state.comparisonRowSummary(side)));
    // Clears before the early return, so a side without an archive keeps no rows from an earlier
    // one.
    row.controller->clear();
    if (!archive)
        return;
    const auto& controllers = archive->second.controllers;
    for (size_t i = 0; i < controllers.size(); ++i) {
        const auto& entry = controllers[i];
        // A controller with a provider shows its model too: id "pilot" with model "m1" reads
        // "pilot · m1". The selection below compares the bare id, so this text can change freely.
        row.controller->addItem(qt(entry.provider ? entry.id + " · " + entry.provider->modelID : entry.id));
        if (entry.id == chosen)
            row.controller->setCurrentIndex(int(i));
    }
}

void SpatialComparisonForm::refresh()
{
    m_refreshing = true;
    refreshRow(0, m_rows[0]);
    refreshRow(1, m_rows[1]);
    const auto message = m_state.comparisonMessage();
    m_message->setVisible(message.has_value());
    m_message->setText(qt(message.value_or("")));
    // A message counts as a hint only for a lighting comparison with no archive error. It is then
    // drawn at 10 points in the secondary colour; any other message is 11 points and orange.
    const bool hint = message && !m_state.archiveError && m_state.lightingComparison();
    m_message->setFont(WidgetHelpers::defaultFont(hint ? 10 : 11, QFont::Normal));
    WidgetHelpers::setWindowAndButtonTextColor(m_message,
        hint ? EditorTheme::secondaryText() : EditorTheme::namedColor(EditorTheme::NamedColor::Orange));
    m_compare->setText(qt(m_state.compareTitle()));
    m_compare->setEnabled(m_state.canCompare());
    m_section->setVisible(m_state.showsFirstDifference());
    m_trial->clear();
    for (size_t i = 0; i < m_state.differingTrials.size(); ++i) {
        m_trial->addItem(qt(m_state.differingTrials[i].title()));
        if (m_state.differingTrials[i].identity() == m_state.differingTrialID)
            m_trial->setCurrentIndex(int(i));
    }
    const auto trial = m_state.selectedDifferingTrial();
    // Each && guards the next access: with no trial, or a trial without a first difference, both
    // flags are false and the buttons offer to open the trials.
    const bool baselineAccepted = trial && trial->firstDifference && trial->firstDifference->baselineAccepted;
    const bool candidateAccepted = trial && trial->firstDifference && trial->firstDifference->candidateAccepted;
    m_inspect[0]->setText(baselineAccepted ? "Inspect Baseline Decision" : "Open Baseline Trial");
    m_inspect[1]->setText(candidateAccepted ? "Inspect Candidate Decision" : "Open Candidate Trial");
    m_refreshing = false;
}

} // namespace Solvarin
