/*
 * Runs a dialog that sets up an evaluation of vision models, starts or verifies it, and lets the
 * user look through its results. Handlers write choices to m_state or start work on the workbench
 * model; refresh() then copies both into the widgets, and m_watch calls it when a watched
 * workbench value changes. Model cards and results are rebuilt only when a key made from their
 * inputs changes. A rebuild deletes widgets, so a handler whose own widget would go queues
 * refresh() instead of calling it. Opening a replay closes the dialog first.
 */
#include "Widgets/Spatial/Evaluations/SpatialInstructionEvaluationSheet.h"

#include "Widgets/Spatial/Evaluations/SpatialEvaluationPanel.h"
#include "Widgets/Spatial/SpatialSheetParts.h"

#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"
#include "UI/State/EditorServices.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace Solvarin {

using WidgetHelpers::qt;
using WidgetHelpers::rgb;
using Results = SpatialInstructionResults;
using EvalReport = SpatialInstructionEvaluation::Report;

namespace {

QLabel* instructionSheetMono(const QString& text, QWidget* parent, double size, bool secondary = false)
{
    auto* label = SpatialSheetParts::label(text, parent, size, QFont::Normal, secondary);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(size);
    label->setFont(font);
    return label;
}

/// The archive's PNG, nearest-neighbour scaled to fit `box`; none when refused or not an image.
QLabel* instructionSheetImage(const SpatialInstructionEvaluation& evaluation, const std::string& path, int box,
    const QString& accessible, QWidget* parent)
{
    const auto url = evaluation.file(path, "png");
    if (!url)
        return nullptr;
    QImage image(qt(url->string()));
    if (image.isNull())
        return nullptr;
    auto* label = new QLabel(parent);
    label->setObjectName("cameraImage");
    // scaled() enlarges as well as shrinks: with a box of 128, a 64 by 48 image becomes 128 by 96
    // and keeps its hard pixel edges.
    label->setPixmap(QPixmap::fromImage(image.scaled(box, box, Qt::KeepAspectRatio, Qt::FastTransformation)));
    label->setAccessibleName(accessible);
    return label;
}

std::string instructionSheetUpper(std::string text)
{
    // The character goes in as unsigned char because std::toupper is undefined for negative
    // values, which the bytes of non-ASCII UTF-8 text have where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

std::string instructionSheetLower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

// Builds the fixed frame of widgets once; the cards, results and changing texts stay empty until
// refresh() fills them. The watches and the first refresh() come last because refresh() uses the
// widget members made here.
SpatialInstructionEvaluationSheet::SpatialInstructionEvaluationSheet(
    SpatialWorkbenchModel& model, EditorDialogs& dialogs, QWidget* parent)
    : QDialog(parent), m_model(model), m_dialogs(dialogs), m_watch(this, [this] { refresh(); })
{
    auto* column = SpatialEvaluationPanel::sheetColumn(
        this, "instructionEvaluationSheet", "Instruction Evaluation", "scope", QSize(800, 640));

    auto* scroll = SpatialEvaluationPanel::scrollArea(this, "instructionScroll");
    auto* content = new QWidget(scroll);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 4, 0);
    stack->setSpacing(12);

    m_configuration = SpatialEvaluationPanel::panel(content, "instructionConfiguration", 8);
    auto* form = new QVBoxLayout(m_configuration);
    form->setContentsMargins(14, 14, 14, 14);
    form->setSpacing(12);
    auto* suiteRow = new QHBoxLayout;
    auto* suiteText = new QVBoxLayout;
    suiteText->setSpacing(3);
    m_includedSuite = new QComboBox(m_configuration);
    m_includedSuite->setObjectName("includedSuite");
    m_includedSuite->setAccessibleName("Included suite");
    // The items go in before the signal is connected, so the first one becoming current does not
    // call the handler. Their order matters: index 1 means route safety both in the handler and in
    // refresh().
    m_includedSuite->addItems({"Instruction Grounding", "Route Safety"});
    m_includedSuite->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(m_includedSuite, &QComboBox::currentIndexChanged, this, [this](int index) {
        // refresh() sets this picker's index itself, which emits the signal at once; the flag
        // keeps that from writing back to the state.
        if (m_refreshing)
            return;
        m_state.routeSafety = index == 1;
        refresh();
    });
    suiteText->addWidget(m_includedSuite, 0, Qt::AlignLeft);
    m_suiteTitle = SpatialSheetParts::label("", m_configuration, 13, QFont::DemiBold);
    m_suiteTitle->setObjectName("suiteTitle");
    suiteText->addWidget(m_suiteTitle);
    m_suiteCaption = SpatialSheetParts::label("", m_configuration, 10, QFont::Normal, true);
    m_suiteCaption->setObjectName("suiteCaption");
    suiteText->addWidget(m_suiteCaption);
    suiteRow->addLayout(suiteText, 1);
    m_useIncluded = new QPushButton("Use Included Suite", m_configuration);
    m_useIncluded->setObjectName("useIncludedSuite");
    m_useIncluded->setAutoDefault(false);
    connect(m_useIncluded, &QPushButton::clicked, this, [this] {
        m_state.useIncludedSuite();
        refresh();
    });
    suiteRow->addWidget(m_useIncluded);
    auto* chooseSuite = new QPushButton("Choose Suite…", m_configuration);
    chooseSuite->setObjectName("chooseSuite");
    chooseSuite->setAutoDefault(false);
    connect(chooseSuite, &QPushButton::clicked, this, [this] {
        m_state.chooseSuite(m_dialogs);
        refresh();
    });
    suiteRow->addWidget(chooseSuite);
    form->addLayout(suiteRow);
    // Left empty here: rebuildCards() clears the whole layout on a rebuild, so nothing else may be
    // added to it. The same holds for m_resultsBox and rebuildResults().
    m_cards = new QVBoxLayout;
    m_cards->setSpacing(8);
    form->addLayout(m_cards);
    form->addWidget(SpatialSheetParts::label(SpatialInstructionEvaluationSheetState::kNote, m_configuration, 10, QFont::Normal, true));
    auto* actions = new QHBoxLayout;
    auto* add = new QPushButton(EditorSymbols::glyph("plus") + " Add Model", m_configuration);
    add->setObjectName("addModel");
    add->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, [this] {
        m_state.addModel();
        refresh();
    });
    actions->addWidget(add);
    actions->addStretch(1);
    m_run = SpatialEvaluationPanel::addVerifyAndRun(
        m_configuration, actions, "Run Evaluation…", "runEvaluation",
        [this] { m_state.chooseArchive(m_dialogs, m_model); },
        [this] { m_state.chooseOutput(m_dialogs, m_model); });
    form->addLayout(actions);
    stack->addWidget(m_configuration);
    m_resultsBox = new QVBoxLayout;
    stack->addLayout(m_resultsBox);
    stack->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    m_log = new QPlainTextEdit(this);
    m_log->setObjectName("log");
    m_log->setReadOnly(true);
    m_log->setFixedHeight(100);
    m_log->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    column->addWidget(m_log);

    m_logButton = new QPushButton(this);
    m_logButton->setObjectName("logButton");
    m_logButton->setAutoDefault(false);
    connect(m_logButton, &QPushButton::clicked, this, [this] {
        m_state.showLog = !m_state.showLog;
        refresh();
    });
    m_footer = SpatialEvaluationPanel::addFooter(this, column, m_logButton);

    // These are workbench values that the refresh depends on. Another workbench value shown in the
    // dialog needs a watch here as well, else the dialog keeps the old one until something else
    // refreshes it.
    m_watch.watch(model.instructionEvaluation)
        .watch(model.benchmarkStatus)
        .watch(model.loadingBenchmarkReport)
        .watch(model.runner().isRunning)
        .watch(model.runner().output);
    refresh();
}

// A sheet can be destroyed without done() having run, so the state is told here too. After an
// ordinary close this is a second call, so disappear() must bear being repeated.
SpatialInstructionEvaluationSheet::~SpatialInstructionEvaluationSheet()
{
    m_state.disappear();
}

// Escape, the footer's close button and closing the window all arrive here. While the workbench is
// busy the sheet stays open and only the tool is cancelled; an attempt made once it is idle goes
// on to QDialog::reject(), which ends in done().
void SpatialInstructionEvaluationSheet::reject()
{
    if (!SpatialEvaluationPanel::cancelWhileBusy(m_model))
        QDialog::reject();
}

// Accepting and rejecting both pass through this override, so it is the place for work on closing.
// The state is told before QDialog::done() hides the sheet and emits finished().
void SpatialInstructionEvaluationSheet::done(int result)
{
    m_state.disappear();
    QDialog::done(result);
}

// Calls done() directly and so skips the busy test in reject(); the buttons that lead here sit in
// the results card, which is disabled while the workbench is busy. An empty `tick` means that no
// particular moment was asked for.
void SpatialInstructionEvaluationSheet::replay(
    const std::filesystem::path& url, const std::string& title, std::optional<int64_t> tick)
{
    // The trajectory is seen in the workbench window, so the sheet goes first.
    done(QDialog::Accepted);
    m_model.inspectTrajectory(url, title, tick);
}

// Brings the widgets in line with the state and the workbench. Setting widgets can emit signals
// that lead back here; m_refreshing drops such a nested call rather than queueing it.
void SpatialInstructionEvaluationSheet::refresh()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    m_state.observe(m_model.instructionEvaluation());
    const bool busy = m_model.isBusy();
    m_includedSuite->setVisible(!m_state.suite);
    m_includedSuite->setCurrentIndex(m_state.routeSafety ? 1 : 0);
    const auto title = m_state.suiteTitle();
    m_suiteTitle->setVisible(title.has_value());
    m_suiteTitle->setText(title ? qt(*title) : QString());
    m_suiteCaption->setText(qt(m_state.suiteCaption()));
    m_useIncluded->setVisible(m_state.suite.has_value());
    rebuildCards();
    // The button responds only if canRun() holds and the panel around it is enabled, so the next
    // line also blocks it, along with the cards and the suite choice, while the workbench is busy.
    m_run->setEnabled(m_state.canRun());
    m_configuration->setEnabled(!busy);
    rebuildResults();
    m_log->setVisible(m_state.showLog);
    const QString output = qt(SpatialInstructionEvaluationSheetState::logText(m_model.runner().output()));
    // Setting the text resets the cursor, selection and scroll position, so it is done only when
    // the output differs. A hidden log is left as it was and catches up in the refresh() that
    // shows it.
    if (m_state.showLog && m_log->toPlainText() != output)
        m_log->setPlainText(output);
    m_logButton->setText(m_state.logButton());
    SpatialEvaluationPanel::showFooter(m_footer, m_model);
    m_refreshing = false;
}

// Keeps the cards while the models' IDs and providers are as before, and otherwise builds all of
// them anew. Typed text is not part of the comparison: an edit calls refresh(), and a rebuild at
// that point would delete the very field being typed in, with its cursor and focus.
void SpatialInstructionEvaluationSheet::rebuildCards()
{
    std::vector<std::string> ids;
    // The provider belongs to the key because it decides whether the endpoint field exists and
    // what the token placeholder says. With two models, changing the provider of one alters one
    // entry, and both cards are rebuilt.
    for (const auto& model : m_state.models)
        ids.push_back(model.id + "\n" + rawValue(model.provider));
    if (ids == m_cardIDs) {
        for (int i = 0; i < m_cards->count(); ++i)
            if (auto* card = m_cards->itemAt(i)->widget())
                if (auto* remove = card->findChild<QToolButton*>("removeModel"))
                    remove->setEnabled(m_state.canRemoveModels());
        return;
    }
    m_cardIDs = ids;
    // takeAt() hands over the layout item but not its widget, so both are deleted; deleting the
    // card takes its child fields with it. It returns null once the layout is empty, which ends
    // the loop.
    while (QLayoutItem* item = m_cards->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& model : m_state.models) {
        const std::string id = model.id;
        auto* card = SpatialEvaluationPanel::panel(
            m_configuration, "modelCard", 6, SpatialEvaluationPanel::kInnerColour);
        auto* box = new QVBoxLayout(card);
        box->setContentsMargins(10, 10, 10, 10);
        box->setSpacing(8);
        auto* row = new QHBoxLayout;
        auto* provider = new QComboBox(card);
        provider->setObjectName("provider");
        provider->setAccessibleName("Provider");
        const auto& providers = allSpatialModelAPIProviders();
        for (SpatialModelAPIProvider each : providers)
            provider->addItem(rawValue(each));
        // The item index is the position in `providers`, and the handler maps it back the same
        // way: item 1 is element 1. It is set before the handler is connected, so building a card
        // changes no state.
        provider->setCurrentIndex(int(std::find(providers.begin(), providers.end(), model.provider) - providers.begin()));
        connect(provider, &QComboBox::currentIndexChanged, this, [this, id](int index) {
            if (index < 0)
                return;
            m_state.setProvider(id, allSpatialModelAPIProviders()[size_t(index)]);
            // The card is rebuilt, so not from inside its own picker's signal.
            QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
        });
        row->addWidget(provider);
        // Makes a field bound to one member of one model, given as a pointer to member. The model
        // is looked up by ID on each edit, so for a removed one nothing is written. textEdited
        // fires for typing but not for setText(), and refresh() can be called directly because an
        // edit leaves the card key unchanged.
        const auto edit = [this, id, card](const char* name, const std::string& text, auto field) {
            auto* line = new QLineEdit(qt(text), card);
            line->setObjectName(name);
            connect(line, &QLineEdit::textEdited, this, [this, id, field](const QString& typed) {
                for (auto& entry : m_state.models)
                    if (entry.id == id)
                        entry.*field = typed.toStdString();
                refresh();
            });
            return line;
        };
        auto* modelID = edit("modelID", model.modelID, &SpatialInstructionModel::modelID);
        modelID->setPlaceholderText("Vision model ID");
        modelID->setAccessibleName("Vision model ID");
        row->addWidget(modelID, 1);
        auto* remove = new QToolButton(card);
        remove->setObjectName("removeModel");
        remove->setText(EditorSymbols::glyph("minus.circle"));
        remove->setAccessibleName("Remove model");
        remove->setEnabled(m_state.canRemoveModels());
        connect(remove, &QToolButton::clicked, this, [this, id] {
            m_state.removeModel(id);
            QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
        });
        row->addWidget(remove);
        box->addLayout(row);
        if (SpatialEvaluationSheetTexts::showsEndpoint(model.provider)) {
            auto* endpoint = edit("endpoint", model.customEndpoint, &SpatialInstructionModel::customEndpoint);
            endpoint->setPlaceholderText("https://models.example.com/v1/chat/completions");
            endpoint->setAccessibleName("Endpoint URL");
            box->addWidget(endpoint);
        }
        auto* token = edit("token", model.token, &SpatialInstructionModel::token);
        token->setEchoMode(QLineEdit::Password);
        token->setPlaceholderText(SpatialEvaluationSheetTexts::tokenTitle(model.provider));
        token->setAccessibleName("API key");
        box->addWidget(token);
        m_cards->addWidget(card);
    }
}

// Rebuilds the results card when its key differs from the one last shown; with no evaluation the
// key is empty and an existing card is taken away. The selected model, open inspection, ticks and
// open closures are kept outside the card, so they outlast the rebuild.
void SpatialInstructionEvaluationSheet::rebuildResults()
{
    const auto& evaluation = m_model.instructionEvaluation();
    std::string key;
    if (evaluation) {
        // The archive path stands for the report. For archive "/runs/a", model "m", no open
        // inspection and an idle workbench the key has the lines "/runs/a", "m", an empty one and
        // "0"; opening closure "c1" adds "+c1". Other changeable state that the card comes to show
        // has to be added here, or its changes will not appear.
        key = evaluation->archive.string() + "\n" + m_state.selectedModel + "\n"
            + m_state.selectedInspection.value_or("") + "\n" + std::to_string(m_model.isBusy());
        for (const auto& [id, tick] : m_state.selectedRouteTicks)
            key += "\n" + id + "=" + std::to_string(tick);
        for (const auto& open : m_openClosures)
            key += "\n+" + open;
    }
    if (m_shownResults == key)
        return;
    m_shownResults = key;
    while (QLayoutItem* item = m_resultsBox->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!evaluation)
        return;
    const EvalReport& report = evaluation->report;
    auto* card = SpatialEvaluationPanel::panel(m_configuration->parentWidget(), "instructionResults", 8);
    card->setEnabled(!m_model.isBusy());
    auto* box = new QVBoxLayout(card);
    box->setContentsMargins(14, 14, 14, 14);
    box->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->addWidget(SpatialSheetParts::label("Results", card, 13, QFont::DemiBold), 1);
    // Copied for the handlers: `evaluation` and `report` refer into the workbench model, whose
    // evaluation may have been replaced by the time a button is clicked.
    const std::filesystem::path archive = evaluation->archive;
    if (const auto build = Results::buildButton(report)) {
        auto* button = new QPushButton(qt(*build), card);
        button->setObjectName("buildEvidence");
        connect(button, &QPushButton::clicked, this, [this, archive] {
            SavePanelRequest request;
            request.proposedName = archive.filename().string() + " Inspected";
            request.prompt = "Inspect";
            // No path or an empty one starts nothing. For the archive "/runs/run7" the proposed
            // name is "run7 Inspected".
            if (const auto chosen = m_dialogs.runSavePanel(request); chosen && !chosen->empty())
                m_model.diagnoseInstructionEvaluation(archive, *chosen);
        });
        header->addWidget(button);
    }
    auto* openReport = new QPushButton("Open Report", card);
    openReport->setObjectName("openReport");
    connect(openReport, &QPushButton::clicked, this,
        [archive] { QDesktopServices::openUrl(QUrl::fromLocalFile(qt((archive / "report.html").string()))); });
    header->addWidget(openReport);
    auto* verify = new QPushButton("Verify Replay", card);
    verify->setObjectName("verifyReplay");
    connect(verify, &QPushButton::clicked, this, [this, archive] { m_model.verifyInstructionEvaluation(archive); });
    header->addWidget(verify);
    box->addLayout(header);

    auto* picker = new QComboBox(card);
    picker->setObjectName("modelResults");
    picker->setAccessibleName("Model results");
    // Each item shows the text and carries the model key as its data, which is what the handler
    // stores. The current item is set before connecting, so filling the picker neither writes the
    // selection nor asks for another refresh.
    for (const auto& [modelKey, text] : Results::modelItems(report)) {
        picker->addItem(qt(text), qt(modelKey));
        if (modelKey == m_state.selectedModel)
            picker->setCurrentIndex(picker->count() - 1);
    }
    connect(picker, &QComboBox::currentIndexChanged, this, [this, picker](int index) {
        m_state.selectedModel = picker->itemData(index).toString().toStdString();
        // A direct refresh would delete this picker while it is still emitting its signal; the
        // closure, inspection and decision handlers below queue theirs for the same reason.
        QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
    });
    box->addWidget(picker, 0, Qt::AlignLeft);
    // Added before the summary test, so that a model without a summary still gets the header
    // buttons and the picker, and the user can choose another one.
    m_resultsBox->addWidget(card);

    const auto summary = report.summary.find(m_state.selectedModel);
    if (summary == report.summary.end())
        return;
    auto* totals = instructionSheetMono(qt(Results::summaryLine(summary->second)), card, 11);
    totals->setObjectName("summaryLine");
    box->addWidget(totals);
    if (const auto contacts = Results::contactsLine(summary->second)) {
        auto* line = instructionSheetMono(qt(*contacts), card, 10, true);
        line->setObjectName("contactsLine");
        box->addWidget(line);
    }
    if (const auto errors = Results::errorsLine(summary->second)) {
        auto* line = SpatialSheetParts::label(EditorSymbols::glyph("exclamationmark.triangle") + " " + qt(*errors), card, 10);
        line->setObjectName("errorsLine");
        WidgetHelpers::setWindowAndButtonTextColor(line, EditorTheme::namedColor(EditorTheme::NamedColor::Orange));
        box->addWidget(line);
    }
    if (report.adaptation) {
        auto* closures
            = SpatialEvaluationPanel::panel(card, "routeClosure", 6, SpatialEvaluationPanel::kInnerColour);
        auto* closureBox = new QVBoxLayout(closures);
        closureBox->setContentsMargins(10, 10, 10, 10);
        closureBox->setSpacing(8);
        closureBox->addWidget(SpatialSheetParts::label("Response to Route Closure", closures, 13, QFont::DemiBold));
        // Each case gets a toggle, and its details are built only when it is open, so closed cases
        // load no images. Open cases are remembered by ID in m_openClosures, as the toggles
        // themselves are deleted on a rebuild.
        for (const auto* adaptation : Results::closures(report, m_state.selectedModel)) {
            const std::string id = adaptation->id();
            const bool open = std::find(m_openClosures.begin(), m_openClosures.end(), id) != m_openClosures.end();
            auto* toggle = new QToolButton(closures);
            toggle->setObjectName("closureCase");
            toggle->setText(qt((open ? "▾ " : "▸ ") + Results::closureTitle(*adaptation)));
            toggle->setAutoRaise(true);
            connect(toggle, &QToolButton::clicked, this, [this, id] {
                const auto found = std::find(m_openClosures.begin(), m_openClosures.end(), id);
                if (found == m_openClosures.end())
                    m_openClosures.push_back(id);
                else
                    m_openClosures.erase(found);
                QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
            });
            closureBox->addWidget(toggle, 0, Qt::AlignLeft);
            if (open)
                closureBox->addWidget(closureDetails(*evaluation, *adaptation, closures));
        }
        box->addWidget(closures);
    }
    for (const EvalReport::Pair& pair : report.pairs) {
        const auto outcome = pair.models.find(m_state.selectedModel);
        if (outcome == pair.models.end())
            continue;
        auto* divider = new QFrame(card);
        divider->setFrameShape(QFrame::HLine);
        divider->setObjectName("pairDivider");
        box->addWidget(divider);
        auto* block = new QWidget(card);
        block->setObjectName(qt("pair-" + pair.id()));
        auto* blockBox = new QVBoxLayout(block);
        blockBox->setContentsMargins(0, 0, 0, 0);
        blockBox->setSpacing(8);
        auto* row = new QHBoxLayout;
        row->addWidget(SpatialSheetParts::label(qt(Results::pairTitle(pair)), block, 11), 1);
        // Detail panels are collected while the button row fills and are added after it; adding
        // them at once would put them above the row, which joins the block only when the loop has
        // ended.
        std::vector<QWidget*> inspections;
        for (const std::string& trialKey : Results::trialKeys()) {
            const auto trial = outcome->second.trials.find(trialKey);
            if (trial == outcome->second.trials.end())
                continue;
            const auto replayURL = evaluation->file(trial->second.replay, "json");
            if (!replayURL)
                continue;
            const std::string inspectionKey = Results::inspectionKey(m_state.selectedModel, pair, trialKey);
            const bool expanded = m_state.selectedInspection == inspectionKey;
            const std::string title = pair.layout + " · " + instructionSheetUpper(trialKey);
            auto* button = new QPushButton(qt(Results::trialButton(trial->second, trialKey, expanded)), block);
            button->setObjectName(qt("trial-" + trialKey));
            button->setToolTip(qt(Results::outcomeText(trial->second.success, trial->second.termination, trial->second.error)));
            const std::filesystem::path url = *replayURL;
            // Without an inspection the button goes straight to the replay; with one it opens or
            // closes the details, and the replay is reached from there.
            if (!trial->second.inspection) {
                connect(button, &QPushButton::clicked, this, [this, url, title] { replay(url, title, std::nullopt); });
            } else {
                connect(button, &QPushButton::clicked, this, [this, inspectionKey] {
                    // An empty selection never equals a key, so the first click opens the details
                    // and a second one closes them. One selection serves all trials, so opening
                    // another replaces it.
                    m_state.selectedInspection = m_state.selectedInspection == inspectionKey
                        ? std::nullopt
                        : std::optional<std::string>(inspectionKey);
                    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
                });
            }
            row->addWidget(button);
            // Both tests are needed: `expanded` is only a match of keys and does not say that
            // there is an inspection to dereference.
            if (!expanded || !trial->second.inspection)
                continue;
            const auto& inspection = *trial->second.inspection;
            auto* details = SpatialEvaluationPanel::panel(
                block, "failureInspection", 6, SpatialEvaluationPanel::kInnerColour);
            auto* detailsRow = new QHBoxLayout(details);
            detailsRow->setContentsMargins(10, 10, 10, 10);
            detailsRow->setSpacing(12);
            if (auto* image = instructionSheetImage(*evaluation, inspection.image, 120, "Archived model camera image", details))
                detailsRow->addWidget(image, 0, Qt::AlignTop);
            auto* text = new QVBoxLayout;
            text->setSpacing(5);
            text->addWidget(SpatialSheetParts::label(qt(Results::inspectionTitle(inspection)), details, 13, QFont::DemiBold));
            text->addWidget(SpatialSheetParts::label(qt(trial->second.instruction), details, 10, QFont::Normal, true));
            auto* outcomeLine = SpatialSheetParts::label(
                qt(Results::outcomeText(trial->second.success, trial->second.termination, trial->second.error)), details, 10);
            WidgetHelpers::setWindowAndButtonTextColor(outcomeLine, EditorTheme::namedColor(EditorTheme::NamedColor::Orange));
            text->addWidget(outcomeLine);
            if (const auto choice = Results::choiceLine(report, inspection))
                text->addWidget(instructionSheetMono(qt(*choice), details, 11));
            if (const auto probe = Results::probeLine(inspection))
                text->addWidget(SpatialSheetParts::label(qt(*probe), details, 10, QFont::Normal, true));
            auto* open = new QPushButton("Open Replay at Tick " + QString::number(inspection.tick), details);
            open->setObjectName("openReplayAtTick");
            const int64_t tick = inspection.tick;
            connect(open, &QPushButton::clicked, this, [this, url, title, tick] { replay(url, title, tick); });
            text->addWidget(open, 0, Qt::AlignLeft);
            detailsRow->addLayout(text, 1);
            inspections.push_back(details);
        }
        blockBox->addLayout(row);
        for (QWidget* details : inspections)
            blockBox->addWidget(details);
        box->addWidget(block);
    }
}

// Builds the body of one open closure case: the decision picker, then the two routes side by side.
// `parent` owns the widget returned, and the caller places it in a layout.
QWidget* SpatialInstructionEvaluationSheet::closureDetails(const SpatialInstructionEvaluation& evaluation,
    const EvalReport::Adaptation& adaptation, QWidget* parent)
{
    auto* details = new QWidget(parent);
    details->setObjectName("closureDetails");
    auto* box = new QVBoxLayout(details);
    box->setContentsMargins(0, 6, 0, 6);
    box->setSpacing(8);
    const std::string id = adaptation.id();
    // One tick serves the picker, both camera images and both replay buttons, so the two routes
    // are compared at the same moment. The stored choices are keyed by closure ID, so each case
    // keeps its own.
    const int64_t selected = Results::closureTick(adaptation, m_state.selectedRouteTicks);
    box->addWidget(SpatialSheetParts::label(QString("%1 matching observations before closure at tick %2")
                                                .arg(adaptation.matchingPrefixObservations)
                                                .arg(adaptation.tick),
        details, 10, QFont::Normal, true));
    const auto items = Results::decisionItems(adaptation);
    if (!items.empty()) {
        auto* row = new QHBoxLayout;
        auto* decision = new QComboBox(details);
        decision->setObjectName("decision");
        decision->setAccessibleName("Decision");
        for (const auto& [tick, text] : items) {
            decision->addItem(qt(text), QVariant::fromValue<qlonglong>(tick));
            // The first item added becomes current by itself, so the index is set only when it is
            // not already right. With ticks 10, 20 and 30 and 20 selected, the index is 0 after
            // the first item, moves to 1 at the second and stays there. If two items share the
            // selected tick, the last one ends up current.
            if (tick == selected && decision->currentIndex() != decision->count() - 1)
                decision->setCurrentIndex(decision->count() - 1);
        }
        connect(decision, &QComboBox::currentIndexChanged, this, [this, decision, id](int index) {
            m_state.selectedRouteTicks[id] = decision->itemData(index).toLongLong();
            QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
        });
        row->addWidget(decision);
        if (const auto first = Results::firstDifferentDecision(adaptation)) {
            auto* button = new QPushButton("First Different Decision", details);
            button->setObjectName("firstDifferentDecision");
            const int64_t tick = *first;
            connect(button, &QPushButton::clicked, this, [this, id, tick] {
                m_state.selectedRouteTicks[id] = tick;
                QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
            });
            row->addWidget(button);
        }
        row->addStretch(1);
        box->addLayout(row);
        if (adaptation.response)
            box->addWidget(SpatialSheetParts::label(
                QString("%1 paired decisions from closure").arg(adaptation.response->pairedDecisions), details, 10,
                QFont::Normal, true));
    }
    auto* columns = new QHBoxLayout;
    columns->setSpacing(20);
    for (const bool open : {true, false}) {
        const std::string title = open ? "Open route" : "Closing route";
        const auto& variant = open ? adaptation.open : adaptation.closed;
        auto* columnWidget = new QWidget(details);
        columnWidget->setObjectName(open ? "openRoute" : "closingRoute");
        auto* column = new QVBoxLayout(columnWidget);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(5);
        column->addWidget(SpatialSheetParts::label(qt(title), columnWidget, 11, QFont::Bold));
        const auto observation = Results::columnObservation(adaptation, open, selected);
        // An image needs both an observation at the tick and a readable picture in the archive; if
        // either is lacking, the text further down takes its place. A label made here therefore
        // implies an observation, which the caption relies on when it dereferences it.
        QLabel* image = observation
            ? instructionSheetImage(evaluation, observation->image, 128,
                  qt(title + " camera at tick " + std::to_string(selected)), columnWidget)
            : nullptr;
        if (image) {
            column->addWidget(image);
            column->addWidget(instructionSheetMono(
                qt("Tick " + std::to_string(selected) + " · " + observation->action.value_or("—")), columnWidget, 10));
            // The replay is offered only under an image and only if the archive gives its file; it
            // opens at the tick being compared, not at the start.
            if (const auto url = evaluation.file(variant.replay, "json")) {
                auto* replayButton = new QPushButton(qt("Replay " + instructionSheetLower(title)), columnWidget);
                replayButton->setObjectName("replayVariant");
                const std::filesystem::path path = *url;
                connect(replayButton, &QPushButton::clicked, this,
                    [this, path, title, selected] { replay(path, title, selected); });
                column->addWidget(replayButton, 0, Qt::AlignLeft);
            }
        } else {
            auto* missing = SpatialSheetParts::label(
                qt("Camera observation unavailable at tick " + std::to_string(selected)), columnWidget, 10, QFont::Normal, true);
            missing->setObjectName("observationUnavailable");
            column->addWidget(missing);
        }
        column->addWidget(SpatialSheetParts::label(
            qt(Results::outcomeText(variant.success, variant.termination, variant.error) + " · tick "
                + std::to_string(variant.ticks)),
            columnWidget, 10, QFont::Normal, true));
        // Takes up the spare height, so that the shorter column keeps its lines at the top.
        column->addStretch(1);
        columns->addWidget(columnWidget, 1);
    }
    box->addLayout(columns);
    return details;
}

} // namespace Solvarin
