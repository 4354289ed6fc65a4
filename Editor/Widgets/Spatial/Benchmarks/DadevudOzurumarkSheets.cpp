/*
 * Builds two Qt dialogs: one sets up and runs a spatial benchmark and shows its results or a
 * comparison, the other exports a pair of scenes for it. Each dialog keeps its choices in a state
 * object, m_state. Handlers write the user's input there, and refresh() then pushes state and
 * model values back into the widgets; model changes reach the same refresh() through m_watch.
 * Showing a dialog calls m_state.appear(), and hiding or destroying it calls disappear(). The
 * results table is thrown away and rebuilt on each refresh, while the configuration widgets are
 * made once in the constructor and updated in place.
 */
#include "Widgets/Spatial/Benchmarks/DadevudOzurumarkSheets.h"

#include "Widgets/Spatial/SpatialSheetParts.h"

#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"
#include "UI/Inspector/InspectorReadback.h"
#include "UI/State/EditorState.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

namespace Solvarin {

using WidgetHelpers::qt;
using WidgetHelpers::rgb;
using BenchSheetSource = DadevudOzurumarkRunSheetState::ModelSource;

namespace {

QColor benchSheetColour(const DadevudOzurumarkColour& colour)
{
    return rgb(colour.red, colour.green, colour.blue, colour.opacity);
}

// Colours the sheet through its palette rather than a style sheet, so child widgets that set no
// colours of their own inherit the window and text colours.
void benchSheetDarkFrame(QDialog* sheet, int width, int height)
{
    sheet->setFixedSize(width, height);
    QPalette palette = sheet->palette();
    palette.setColor(QPalette::Window, benchSheetColour(DadevudOzurumarkColour::sheetBackground()));
    palette.setColor(QPalette::WindowText, benchSheetColour(DadevudOzurumarkColour::foreground()));
    sheet->setPalette(palette);
    sheet->setAutoFillBackground(true);
}

/// A rounded card filled with the panel colour.
QFrame* benchSheetCard(QWidget* parent, const char* name)
{
    auto* card = new QFrame(parent);
    card->setObjectName(name);
    const auto fill = DadevudOzurumarkColour::card();
    // The first rule selects by object name, so it paints this card but not the frames nested in
    // it; labels are QFrames too. The second rule makes a scroll area, its viewport and its
    // content transparent so the card colour shows through. Channels run from 0 to 1 and are
    // rounded to the nearest byte: 0.5 gives 127.5 + 0.5 = 128.
    card->setStyleSheet(QString("QFrame#%1 { background-color: rgb(%2, %3, %4); border-radius: 8px; } "
                                "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }")
                            .arg(name)
                            .arg(int(fill.red * 255 + 0.5))
                            .arg(int(fill.green * 255 + 0.5))
                            .arg(int(fill.blue * 255 + 0.5)));
    return card;
}

// Secondary labels keep the colour that SpatialSheetParts::label() gives them. Without a name the
// label has no object name set here, which suits captions that nothing looks up or styles.
QLabel* benchSheetLabel(const QString& text, QWidget* parent, const char* name = nullptr, double size = 11,
    QFont::Weight weight = QFont::Normal, bool secondary = false)
{
    auto* label = SpatialSheetParts::label(text, parent, size, weight, secondary);
    // Set on every label, so labels inside the styled cards keep the sheet's foreground.
    if (!secondary)
        WidgetHelpers::setWindowAndButtonTextColor(label, benchSheetColour(DadevudOzurumarkColour::foreground()));
    if (name)
        label->setObjectName(name);
    return label;
}

void benchSheetColourLabel(QLabel* label, const QColor& colour)
{
    WidgetHelpers::setWindowAndButtonTextColor(label, colour);
}

QPushButton* benchSheetButton(const QString& title, QWidget* parent, const char* name)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(name);
    // Push buttons in a QDialog are auto-default unless told otherwise, and pressing Return in a
    // line edit would then click one of them.
    button->setAutoDefault(false);
    return button;
}

// Empties a layout, nested layouts included, and leaves the layout itself in place for reuse.
// Taking item 0 until none is left avoids index shifts as items go.
void benchSheetClear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Deletion has to wait for the event loop, because the widget may be the sender of the
        // signal being handled: the Verify Replay button calls refresh(), which clears the layout
        // holding that same button.
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        if (QLayout* inner = item->layout()) {
            benchSheetClear(inner);
        }
        // Deleting a widget's item does not delete the widget, which is why that is handled above.
        // For a nested layout the item is the layout object itself, so this frees it once the
        // recursion has emptied it.
        delete item;
    }
}

} // namespace

// --- The run sheet ---------------------------------------------------------------------------------------

DadevudOzurumarkRunSheet::DadevudOzurumarkRunSheet(SpatialWorkbenchModel& model, EditorDialogs& dialogs, QWidget* parent)
    : QDialog(parent), m_model(model), m_dialogs(dialogs), m_state(model), m_watch(this, [this] { refresh(); })
{
    setObjectName("benchmarkRunSheet");
    setWindowTitle("Spatial Benchmark");
    benchSheetDarkFrame(this, 800, 640);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->addWidget(benchSheetLabel(EditorSymbols::glyph("square.stack.3d.up") + "  Spatial Benchmark", this,
        "title", 15, QFont::Bold));
    header->addStretch();
    m_mode = new QComboBox(this);
    m_mode->setObjectName("benchmarkMode");
    m_mode->addItems({"Run Model", "Compare Runs"});
    m_mode->setFixedWidth(250);
    // The combo boxes in both sheets listen to activated, which fires for a user's choice but not
    // for setCurrentIndex(). That lets refresh() set the index without re-entering these handlers.
    connect(m_mode, &QComboBox::activated, this, [this](int index) {
        m_state.setMode(index == 0 ? DadevudOzurumarkRunSheetState::Mode::Run : DadevudOzurumarkRunSheetState::Mode::Compare);
        refresh();
    });
    header->addWidget(m_mode);
    column->addLayout(header);

    m_configuration = benchSheetCard(this, "configuration");
    auto* grid = new QGridLayout(m_configuration);
    grid->setContentsMargins(14, 14, 14, 14);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(9);
    int row = 0;
    // Adds one row with a caption, a value and a Choose button, and returns the value label so
    // that refresh() can put the file name in it. The picker callback runs first and refresh()
    // follows, so the row shows the new choice at once. The grid is a parameter because the local
    // model rows sit in a nested grid with row numbers of their own.
    const auto fileRow = [&](QWidget* owner, QGridLayout* into, int at, const QString& title, const QString& hint,
                             const char* valueName, const char* buttonName, std::function<void()> choose) {
        auto* label = benchSheetLabel(title, owner, nullptr, 11, QFont::Normal, true);
        label->setToolTip(hint);
        into->addWidget(label, at, 0);
        auto* value = benchSheetLabel("No file selected", owner, valueName);
        value->setWordWrap(false);
        into->addWidget(value, at, 1);
        auto* button = benchSheetButton("Choose…", owner, buttonName);
        button->setAccessibleName("Choose " + title);
        connect(button, &QPushButton::clicked, this, [this, choose = std::move(choose)] {
            choose();
            refresh();
        });
        into->addWidget(button, at, 2);
        return value;
    };
    m_suite = fileRow(m_configuration, grid, row++, "Suite", "", "suiteValue", "chooseSuite",
        [this] { m_state.chooseSuite(m_dialogs); });
    // The row counter stays put here and moves on when the combo box is placed, so caption and
    // control land on the same line.
    grid->addWidget(benchSheetLabel("Model source", m_configuration, nullptr, 11, QFont::Normal, true), row, 0);
    m_source = new QComboBox(m_configuration);
    m_source->setObjectName("modelSource");
    // The index is cast to the enum in the handler below and back again in refresh(), so the order
    // of this list has to match the enum's values. A source inserted in one place and not the
    // other would select the wrong entry.
    for (const auto source : {BenchSheetSource::Local, BenchSheetSource::API, BenchSheetSource::Reference})
        m_source->addItem(DadevudOzurumarkRunSheetState::title(source));
    m_source->setMaximumWidth(350);
    connect(m_source, &QComboBox::activated, this, [this](int index) {
        m_state.source = static_cast<BenchSheetSource>(index);
        refresh();
    });
    grid->addWidget(m_source, row++, 1, 1, 2);

    // The file rows live in a widget of their own so refresh() can show or hide them together when
    // the source changes. The API rows below work the same way.
    m_localRows = new QWidget(m_configuration);
    auto* local = new QGridLayout(m_localRows);
    local->setContentsMargins(0, 0, 0, 0);
    m_weights = fileRow(m_localRows, local, 0, "Model weights", "The .gguf file containing the vision model’s weights",
        "weightsValue", "chooseWeights", [this] { m_state.chooseWeights(m_dialogs); });
    m_projector = fileRow(m_localRows, local, 1, "Vision projector",
        "The matching image encoder file, usually named mmproj-…gguf", "projectorValue", "chooseProjector",
        [this] { m_state.chooseProjector(m_dialogs); });
    grid->addWidget(m_localRows, row++, 0, 1, 3);

    m_apiRows = new QWidget(m_configuration);
    auto* api = new QGridLayout(m_apiRows);
    api->setContentsMargins(0, 0, 0, 0);
    api->addWidget(benchSheetLabel("Provider", m_apiRows, nullptr, 11, QFont::Normal, true), 0, 0);
    m_provider = new QComboBox(m_apiRows);
    m_provider->setObjectName("provider");
    for (const auto provider : allSpatialModelAPIProviders())
        m_provider->addItem(rawValue(provider));
    connect(m_provider, &QComboBox::activated, this, [this](int index) {
        // The handler looks the provider up by position in the list, while refresh() casts the
        // enum value to an index. Both agree as long as the list keeps the order of the enum,
        // starting at 0.
        m_state.setProvider(allSpatialModelAPIProviders().at(size_t(index)));
        // clear() does not emit textEdited, so these two lines empty the fields without touching
        // m_state. The refresh() that follows copies m_state's key and model ID back if they
        // differ, so what the user finally sees is what setProvider() left there.
        m_apiKey->clear();
        m_modelID->clear();
        refresh();
    });
    api->addWidget(m_provider, 0, 1, 1, 2);
    api->addWidget(benchSheetLabel("Endpoint", m_apiRows, nullptr, 11, QFont::Normal, true), 1, 0);
    m_customEndpoint = new QLineEdit(m_apiRows);
    m_customEndpoint->setObjectName("customEndpoint");
    m_customEndpoint->setPlaceholderText("https://models.example.com/v1/chat/completions");
    m_customEndpoint->setAccessibleName("Endpoint URL");
    connect(m_customEndpoint, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_state.customEndpoint = text.toStdString();
        refresh();
    });
    api->addWidget(m_customEndpoint, 1, 1, 1, 2);
    m_endpoint = benchSheetLabel("", m_apiRows, "endpointText", 10, QFont::Normal, true);
    m_endpoint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Shares its grid cell with the custom endpoint field. refresh() shows the editable field for
    // the Custom provider and this read-only text for the others, never both.
    api->addWidget(m_endpoint, 1, 1, 1, 2);
    api->addWidget(benchSheetLabel("Model ID", m_apiRows, nullptr, 11, QFont::Normal, true), 2, 0);
    m_modelID = new QLineEdit(m_apiRows);
    m_modelID->setObjectName("modelID");
    m_modelID->setPlaceholderText("Provider’s vision model ID");
    m_modelID->setAccessibleName("Model ID");
    connect(m_modelID, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_state.modelID = text.toStdString();
        refresh();
    });
    api->addWidget(m_modelID, 2, 1, 1, 2);
    api->addWidget(benchSheetLabel("API key", m_apiRows, nullptr, 11, QFont::Normal, true), 3, 0);
    m_apiKey = new QLineEdit(m_apiRows);
    m_apiKey->setObjectName("apiKey");
    m_apiKey->setEchoMode(QLineEdit::Password);
    m_apiKey->setAccessibleName("API key");
    m_apiKey->setToolTip("Used for this benchmark session and excluded from run reports.");
    connect(m_apiKey, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_state.apiKey = text.toStdString();
        refresh();
    });
    api->addWidget(m_apiKey, 3, 1, 1, 2);
    api->addWidget(benchSheetLabel("Camera images and task instructions are sent to this endpoint during evaluation.",
                       m_apiRows, "apiSendsNote", 10, QFont::Normal, true),
        4, 0, 1, 3);
    m_apiNote = benchSheetLabel("", m_apiRows, "apiNote", 10);
    benchSheetColourLabel(m_apiNote, benchSheetColour(DadevudOzurumarkColour::orange()));
    api->addWidget(m_apiNote, 5, 0, 1, 3);
    grid->addWidget(m_apiRows, row++, 0, 1, 3);

    grid->addWidget(benchSheetLabel("Partition", m_configuration, nullptr, 11, QFont::Normal, true), row, 0);
    m_partition = new QComboBox(m_configuration);
    m_partition->setObjectName("partition");
    m_partition->addItem("Evaluation", "evaluation");
    m_partition->addItem("Development", "development");
    // Stores the item's data, not its visible label, so the label can be reworded without changing
    // the value. refresh() compares the stored string with "development" and shows the first item
    // for anything else.
    connect(m_partition, &QComboBox::activated, this, [this](int index) {
        m_state.partition = m_partition->itemData(index).toString().toStdString();
    });
    grid->addWidget(m_partition, row, 1);
    m_run = benchSheetButton("Run Model…", m_configuration, "run");
    connect(m_run, &QPushButton::clicked, this, [this] {
        m_state.chooseOutput(m_dialogs);
        refresh();
    });
    grid->addWidget(m_run, row++, 2);
    grid->addWidget(benchSheetLabel("Archive", m_configuration, nullptr, 11, QFont::Normal, true), row, 0);
    m_archive = benchSheetLabel("", m_configuration, "archiveValue");
    grid->addWidget(m_archive, row, 1);
    m_openRun = benchSheetButton("Open Run…", m_configuration, "openRun");
    connect(m_openRun, &QPushButton::clicked, this, [this] {
        m_state.openRun(m_dialogs);
        refresh();
    });
    grid->addWidget(m_openRun, row++, 2);
    column->addWidget(m_configuration);
    buildComparisonCard(column);

    m_results = benchSheetCard(this, "results");
    m_resultsLayout = new QVBoxLayout(m_results);
    m_resultsLayout->setContentsMargins(14, 14, 14, 14);
    m_resultsLayout->setSpacing(10);
    // The results card and the comparison area have equal stretch, but rebuildResults() shows just
    // one of them at a time, and that one gets the height left over.
    column->addWidget(m_results, 1);
    m_comparisonArea = new QWidget(this);
    m_comparisonArea->setObjectName("comparisonArea");
    m_comparisonLayout = new QVBoxLayout(m_comparisonArea);
    m_comparisonLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_comparisonArea, 1);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(9);
    m_progress = benchSheetLabel("…", this, "progress", 10);
    footer->addWidget(m_progress);
    m_status = benchSheetLabel("", this, "benchmarkStatus", 10, QFont::Normal, true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    footer->addWidget(m_status, 1);
    m_logToggle = benchSheetButton("Show Log", this, "logToggle");
    connect(m_logToggle, &QPushButton::clicked, this, [this] {
        m_state.showLog = !m_state.showLog;
        refresh();
    });
    footer->addWidget(m_logToggle);
    m_close = benchSheetButton("Done", this, "closeButton");
    // This button reads Cancel while the model is busy and Done otherwise. Both meanings go
    // through reject(), which decides between cancelling the work and closing the sheet.
    connect(m_close, &QPushButton::clicked, this, [this] { reject(); });
    footer->addWidget(m_close);
    column->addLayout(footer);
    m_log = new QPlainTextEdit(this);
    m_log->setObjectName("log");
    m_log->setReadOnly(true);
    m_log->setFixedHeight(100);
    column->addWidget(m_log);

    m_watch.watch(model.benchmarkSuite).watch(model.benchmarkResult).watch(model.benchmarkStatus)
        .watch(model.loadingBenchmarkReport).watch(model.runner().isRunning).watch(model.runner().output)
        .watch(model.benchmarkComparison);
    // Has to come after the widgets are built, because refresh() writes to them through member
    // pointers without checking for null.
    refresh();
}

// By the time a base class destructor runs, virtual calls no longer reach this class's
// hideEvent(), so a sheet destroyed while visible needs this call. After an ordinary hide,
// disappear() runs a second time here.
DadevudOzurumarkRunSheet::~DadevudOzurumarkRunSheet() { m_state.disappear(); }

void DadevudOzurumarkRunSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_state.appear();
    const auto& result = m_model.benchmarkResult();
    // Records the result kind and the evidence bundle that are already present when the sheet
    // opens. The refresh() below then sees no change of kind and does not report an old result to
    // m_state as a new one.
    m_shownKind = result ? std::optional<bool>(result->isReferenceOnly) : std::nullopt;
    const auto& comparison = m_model.benchmarkComparison();
    m_shownEvidence = comparison ? comparison->evidenceBundle : std::nullopt;
    refresh();
}

void DadevudOzurumarkRunSheet::hideEvent(QHideEvent* event)
{
    m_state.disappear();
    // Empties the password field when the sheet is hidden, so the typed key does not stay in the
    // widget. No textEdited signal is sent, so this line does not change m_state.
    m_apiKey->clear();
    QDialog::hideEvent(event);
}

// While the model is busy the request cancels the work and the sheet stays open, so progress and
// status remain visible. A later request, once the model is idle, closes it. QDialog also routes
// Escape and the window's close button here, so they follow the same rule.
void DadevudOzurumarkRunSheet::reject()
{
    if (m_model.isBusy()) {
        m_model.cancel();
        refresh();
        return;
    }
    QDialog::reject();
}

// Copies state and model into the widgets. It runs after nearly every user action and on watched
// model changes, so it must cope with being called at any time, including while the user is typing
// in one of the fields.
void DadevudOzurumarkRunSheet::refresh()
{
    const auto& result = m_model.benchmarkResult();
    // Three values are told apart: no result, a model run (false) and a reference-only result
    // (true). Going from no result to a reference-only one calls resultChanged() with an empty
    // optional, the previous kind. Replacing one model run with another compares false with false
    // and calls nothing.
    const std::optional<bool> kind = result ? std::optional<bool>(result->isReferenceOnly) : std::nullopt;
    if (kind != m_shownKind) {
        m_state.resultChanged(m_shownKind);
        m_shownKind = kind;
    }
    const bool busy = m_model.isBusy();
    const bool run = m_state.mode == DadevudOzurumarkRunSheetState::Mode::Run;
    m_mode->setCurrentIndex(run ? 0 : 1);
    m_mode->setEnabled(!busy);
    m_configuration->setVisible(run);
    // Disabling the card disables the controls inside it, so the setup cannot change during a run.
    // The status, log toggle and Cancel button sit outside the card and stay usable.
    m_configuration->setEnabled(!busy);
    const auto& suite = m_model.benchmarkSuite();
    m_suite->setText(qt(m_state.suiteText()));
    m_suite->setToolTip(suite ? qt(suite->string()) : QString());
    m_source->setCurrentIndex(static_cast<int>(m_state.source));
    m_localRows->setVisible(m_state.source == BenchSheetSource::Local);
    for (const auto& [label, file] : {std::pair {m_weights, m_state.weights}, std::pair {m_projector, m_state.projector}}) {
        label->setText(file ? qt(file->filename().string()) : QString("No file selected"));
        label->setToolTip(file ? qt(file->string()) : QString());
    }
    m_apiRows->setVisible(m_state.source == BenchSheetSource::API);
    const bool custom = m_state.apiProvider == SpatialModelAPIProvider::Custom;
    m_provider->setCurrentIndex(static_cast<int>(m_state.apiProvider));
    m_customEndpoint->setVisible(custom);
    m_endpoint->setVisible(!custom);
    m_endpoint->setText(qt(m_state.endpoint()));
    // Written only when the text differs, because setText() moves the cursor to the end. Without
    // the check, a character typed in the middle of the field would throw the cursor to the end at
    // each keystroke. The model ID and key below need the same care.
    if (m_customEndpoint->text().toStdString() != m_state.customEndpoint)
        m_customEndpoint->setText(qt(m_state.customEndpoint));
    if (m_modelID->text().toStdString() != m_state.modelID)
        m_modelID->setText(qt(m_state.modelID));
    if (m_apiKey->text().toStdString() != m_state.apiKey)
        m_apiKey->setText(qt(m_state.apiKey));
    m_apiKey->setPlaceholderText(custom ? "Bearer token (optional)" : "Required for this provider");
    const auto note = m_state.apiNote();
    m_apiNote->setVisible(note.has_value());
    m_apiNote->setText(note ? qt(*note) : QString());
    m_partition->setCurrentIndex(m_state.partition == "development" ? 1 : 0);
    m_run->setText(qt(m_state.runTitle()));
    m_run->setEnabled(m_state.canRun());
    m_archive->setText(qt(m_state.archiveText()));
    m_openRun->setEnabled(m_state.canOpenRun());
    m_progress->setVisible(busy);
    m_status->setText(qt(m_model.benchmarkStatus()));
    m_logToggle->setText(m_state.showLog ? "Hide Log" : "Show Log");
    m_close->setText(busy ? "Cancel" : "Done");
    m_log->setVisible(m_state.showLog);
    const std::string output = m_model.runner().output();
    m_log->setPlainText(output.empty() ? QString("No tool output.") : qt(output));
    refreshComparison();
    rebuildResults();
}

// Clears the results card and builds it again from m_state.resultsArea(). No pointers to these
// widgets are kept as members, so nothing dangles after the next rebuild.
void DadevudOzurumarkRunSheet::rebuildResults()
{
    benchSheetClear(m_resultsLayout);
    // Compare mode alone is not enough to switch views: until there is a comparison to show, the
    // results card stays visible and displays whatever resultsArea() returns.
    const bool comparing = m_state.mode == DadevudOzurumarkRunSheetState::Mode::Compare && m_state.shownComparison();
    m_results->setVisible(!comparing);
    m_comparisonArea->setVisible(comparing);
    if (comparing)
        return;
    const DadevudOzurumarkResultsView view = m_state.resultsArea();
    if (view.empty) {
        m_resultsLayout->addWidget(benchSheetLabel(qt(view.empty->first), m_results, "emptyTitle", 12, QFont::DemiBold));
        m_resultsLayout->addWidget(
            benchSheetLabel(qt(view.empty->second), m_results, "emptyDetail", 11, QFont::Normal, true));
        m_resultsLayout->addStretch();
        return;
    }
    auto* header = new QWidget(m_results);
    header->setObjectName("resultHeader");
    // The card is outside the configuration card, so its buttons must be disabled separately while
    // work is running. Totals and trials below remain scrollable and readable.
    header->setEnabled(!m_model.isBusy());
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    auto* identity = new QVBoxLayout;
    identity->setSpacing(3);
    identity->addWidget(benchSheetLabel(qt(view.model), header, "resultModel", 12, QFont::DemiBold));
    auto* subtitle = benchSheetLabel(qt(view.subtitle), header, "resultSubtitle", 10, QFont::Normal, true);
    subtitle->setWordWrap(false);
    identity->addWidget(subtitle);
    headerRow->addLayout(identity);
    headerRow->addStretch();
    auto* reveal = benchSheetButton("Reveal Report", header, "revealReport");
    const QString report = qt(view.report.string());
    // Opens the folder that holds the report, not the report: for /runs/a/report.json it opens
    // /runs/a. The path is captured by value because the view is a local that is gone by the time
    // of the click.
    connect(reveal, &QPushButton::clicked, this,
        [report] { QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(report).absolutePath())); });
    headerRow->addWidget(reveal);
    auto* verify = benchSheetButton("Verify Replay", header, "verifyReplay");
    // Copied for the same reason: the click handler outlives the view.
    const auto archive = view.archive;
    connect(verify, &QPushButton::clicked, this, [this, archive] {
        m_model.verifyBenchmark(archive);
        refresh();
    });
    headerRow->addWidget(verify);
    m_resultsLayout->addWidget(header);

    auto* totals = new QHBoxLayout;
    totals->setSpacing(18);
    totals->addWidget(benchSheetLabel(qt(view.openTotal), m_results, "openTotal", 11, QFont::Normal, true));
    totals->addWidget(benchSheetLabel(qt(view.obstacleTotal), m_results, "obstacleTotal", 11, QFont::Normal, true));
    if (view.median)
        totals->addWidget(benchSheetLabel(qt(*view.median), m_results, "median", 11, QFont::Normal, true));
    totals->addStretch();
    m_resultsLayout->addLayout(totals);
    if (view.referenceSummary)
        m_resultsLayout->addWidget(
            benchSheetLabel(qt(*view.referenceSummary), m_results, "referenceSummary", 10, QFont::Normal, true));
    if (view.referenceNote)
        m_resultsLayout->addWidget(benchSheetLabel(
            DadevudOzurumarkResultsView::kReferenceNote, m_results, "referenceNote", 10, QFont::Normal, true));
    if (view.endpointErrors) {
        auto* errors = benchSheetLabel(qt(*view.endpointErrors), m_results, "endpointErrors", 10);
        benchSheetColourLabel(errors, benchSheetColour(DadevudOzurumarkColour::orange()));
        m_resultsLayout->addWidget(errors);
    }
    auto* scroll = new QScrollArea(m_results);
    scroll->setObjectName("trials");
    // Lets the table grow to the width of the viewport, which gives the stretch on the scenario
    // column some spare width to take up.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* table = new QWidget(scroll);
    auto* grid = new QGridLayout(table);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    int column = 0;
    for (const char* title : {"Scenario", "Seed", "Open", "Obstacle"})
        grid->addWidget(benchSheetLabel(title, table, nullptr, 10, QFont::Medium, true), 0, column++);
    grid->setColumnStretch(0, 1);
    int row = 1;
    for (const auto& trial : view.rows) {
        grid->addWidget(benchSheetLabel(qt(trial.scenario), table, "scenario", 10), row, 0);
        grid->addWidget(benchSheetLabel(qt(trial.seed), table, "seed", 10), row, 1);
        // Columns 0 and 1 hold the scenario and the seed, so the open result goes to column 2 and
        // the barrier result to column 3, under the Obstacle heading. A cell with neither outcome
        // nor reference still adds an empty layout and advances the column, which keeps the other
        // result under its own heading.
        int at = 2;
        for (const auto* cell : {&trial.open, &trial.barrier}) {
            auto* stack = new QVBoxLayout;
            stack->setSpacing(3);
            if (cell->outcome) {
                auto* outcome = benchSheetLabel(qt(cell->outcome->text), table, "outcome", 10);
                benchSheetColourLabel(outcome, benchSheetColour(cell->outcome->colour));
                outcome->setToolTip(qt(cell->outcome->help));
                stack->addWidget(outcome);
            }
            if (cell->reference) {
                auto* reference = benchSheetLabel(qt(*cell->reference), table, "referenceLine", 9, QFont::Normal, true);
                reference->setToolTip(DadevudOzurumarkResultsView::kReferenceHelp);
                stack->addWidget(reference);
            }
            grid->addLayout(stack, row, at++);
        }
        ++row;
    }
    // The counter now stands one past the last trial: three trials fill rows 1 to 3 and row 4
    // takes the stretch. That empty row absorbs the spare height and keeps the trials together at
    // the top.
    grid->setRowStretch(row, 1);
    scroll->setWidget(table);
    m_resultsLayout->addWidget(scroll, 1);
}

// --- The export sheet ------------------------------------------------------------------------------------

DadevudOzurumarkExportSheet::DadevudOzurumarkExportSheet(
    EditorState& editor, SpatialWorkbenchModel& model, QWidget* parent, std::unique_ptr<InspectorReadback> readback)
    : QDialog(parent), m_editor(editor), m_state(editor, model, std::move(readback)), m_watch(this, [this] { refresh(); })
{
    setObjectName("benchmarkExportSheet");
    setWindowTitle("Export Matched Benchmark");
    benchSheetDarkFrame(this, 640, 560);
    // Changes that m_state makes on its own go through the same watch as model changes and so end
    // in refresh(). Both callbacks are set here, before showEvent() calls appear().
    m_state.changed = [this] { m_watch.schedule(); };
    m_state.dismiss = [this] { accept(); };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(12);
    auto* header = new QVBoxLayout;
    header->setSpacing(5);
    header->addWidget(benchSheetLabel(EditorSymbols::glyph("square.stack.3d.up") + "  Export Matched Benchmark", this,
        "title", 15, QFont::Bold));
    m_sceneName = benchSheetLabel("", this, "sceneName", 10, QFont::Normal, true);
    header->addWidget(m_sceneName);
    column->addLayout(header);

    auto* form = new QFormLayout;
    form->setVerticalSpacing(6);
    form->addRow(benchSheetLabel("Scene", this, nullptr, 11, QFont::DemiBold, true));
    // Makes an entity picker whose items carry the entity's UUID as data. The handler passes on
    // that UUID rather than the display text, so two entities with the same name stay distinct.
    const auto picker = [this](const char* name, std::function<void(const std::string&)> chosen) {
        auto* box = new QComboBox(this);
        box->setObjectName(name);
        connect(box, &QComboBox::activated, this, [this, box, chosen = std::move(chosen)](int index) {
            chosen(box->itemData(index).toString().toStdString());
            refresh();
        });
        return box;
    };
    // The agent goes through setAgent(), whereas the obstacle and camera below are plain
    // assignments. Writing m_state.agent directly would bypass whatever that setter does.
    m_agent = picker("agentPicker", [this](const std::string& uuid) { m_state.setAgent(uuid); });
    form->addRow("Agent", m_agent);
    m_obstacle = picker("obstaclePicker", [this](const std::string& uuid) { m_state.obstacle = uuid; });
    form->addRow("Static obstacle", m_obstacle);
    m_camera = picker("cameraPicker", [this](const std::string& uuid) { m_state.camera = uuid; });
    form->addRow("Sensor camera", m_camera);
    m_reading = benchSheetLabel("Checking World physics…", this, "reading", 10, QFont::Normal, true);
    form->addRow(m_reading);
    m_validation = benchSheetLabel("", this, "validation", 10);
    benchSheetColourLabel(m_validation, benchSheetColour(DadevudOzurumarkColour::orange()));
    m_validation->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(m_validation);

    form->addRow(benchSheetLabel("Task", this, nullptr, 11, QFont::DemiBold, true));
    // Binds a line edit to a string in m_state through a raw pointer. The string must keep its
    // address for as long as the edit exists, which holds for direct members of m_state. Text is
    // stored as typed, with no parsing here; the following refresh() asks canExport() whether the
    // inputs will do.
    const auto field = [this](const char* name, const QString& placeholder, std::string* target) {
        auto* edit = new QLineEdit(qt(*target), this);
        edit->setObjectName(name);
        edit->setPlaceholderText(placeholder);
        connect(edit, &QLineEdit::textEdited, this, [this, target](const QString& text) {
            *target = text.toStdString();
            refresh();
        });
        return edit;
    };
    auto* target = new QHBoxLayout;
    target->setSpacing(8);
    const char* axes[] = {"X", "Y", "Z"};
    const char* names[] = {"targetX", "targetY", "targetZ"};
    for (int i = 0; i < 3; ++i) {
        m_coordinates[i] = field(names[i], axes[i], &m_state.coordinates[size_t(i)]);
        m_coordinates[i]->setFixedWidth(62);
        m_coordinates[i]->setAccessibleName(QString("Target ") + axes[i]);
        target->addWidget(m_coordinates[i]);
    }
    target->addStretch();
    form->addRow("Target in world metres", target);
    m_radius = field("radius", "Goal radius (m)", &m_state.radius);
    form->addRow("Goal radius (m)", m_radius);
    m_seed = field("firstSeed", "First seed", &m_state.seed);
    form->addRow("First seed", m_seed);
    m_count = new QSpinBox(this);
    m_count->setObjectName("count");
    m_count->setRange(1, 8);
    m_count->setSingleStep(1);
    m_count->setValue(m_state.count);
    m_count->setSuffix(" consecutive seeds");
    // Connected after the initial setValue(), because valueChanged also fires for values set by
    // code and would otherwise call refresh() before the remaining widgets exist.
    connect(m_count, &QSpinBox::valueChanged, this, [this](int value) {
        m_state.count = value;
        refresh();
    });
    form->addRow("", m_count);
    m_jitter = field("spawnJitter", "Seeded start variation (m)", &m_state.spawnJitter);
    m_jitter->setToolTip("Maximum horizontal displacement in each axis. Enter 0 to keep the authored spawn position.");
    form->addRow("Seeded start variation (m)", m_jitter);
    m_instruction = new QPlainTextEdit(this);
    m_instruction->setObjectName("instruction");
    m_instruction->setPlaceholderText("Policy instruction");
    // Room for three lines of text plus 12 pixels: with a line spacing of 16 that makes 60.
    m_instruction->setFixedHeight(3 * m_instruction->fontMetrics().lineSpacing() + 12);
    // textChanged fires for changes made by code as well as by typing. refresh() does not write to
    // this field, so the handler cannot trigger itself.
    connect(m_instruction, &QPlainTextEdit::textChanged, this, [this] {
        m_state.instruction = m_instruction->toPlainText().toStdString();
        refresh();
    });
    form->addRow("Policy instruction", m_instruction);
    column->addLayout(form);
    column->addStretch();

    auto* footer = new QHBoxLayout;
    footer->addWidget(benchSheetLabel("Exports an open scene and a scene with the selected obstacle.", this, "footnote",
        10, QFont::Normal, true));
    footer->addStretch();
    m_export = SpatialSheetParts::addCancelAndDefault(this, footer, "Export…", "export");
    // The click handler does not close the sheet itself. Closing is left to m_state, which does it
    // by calling the dismiss callback set above.
    connect(m_export, &QPushButton::clicked, this, [this] {
        m_state.chooseDestination();
        refresh();
    });
    column->addLayout(footer);
    m_watch.watch(editor.entityList).watch(editor.sceneURL);
    refresh();
}

// Covers a sheet destroyed while still visible, when the override of hideEvent() is no longer
// reached.
DadevudOzurumarkExportSheet::~DadevudOzurumarkExportSheet() { m_state.disappear(); }

void DadevudOzurumarkExportSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_state.appear();
    refresh();
}

void DadevudOzurumarkExportSheet::hideEvent(QHideEvent* event)
{
    m_state.disappear();
    QDialog::hideEvent(event);
}

// Refills a picker from scratch and restores the selection by UUID. clear(), addItem() and
// setCurrentIndex() do not emit activated, so the handler that writes the choice to m_state stays
// quiet.
void DadevudOzurumarkExportSheet::fill(QComboBox* picker, const std::vector<EntityInfo>& entities, const std::string& selection)
{
    picker->clear();
    int chosen = 0;
    for (const auto& row : DadevudOzurumarkExportSheetState::pickerRows(entities)) {
        // The count is read before the row is added, so it equals the index that row is about to
        // get: with two rows present, a match on the third gives 2. A selection that matches no
        // row leaves the index at 0.
        if (row.uuid == selection)
            chosen = picker->count();
        picker->addItem(qt(row.text), qt(row.uuid));
    }
    picker->setCurrentIndex(chosen);
    // Depends on the entities rather than on the rows, so a picker with no entities is disabled
    // whatever pickerRows() returned.
    picker->setEnabled(!entities.empty());
}

// Agents come straight from the editor's entity list, while obstacles and cameras come from lists
// held by m_state. Of the typed fields only the coordinates are written back; radius, seed,
// variation and instruction just send their edits to m_state.
void DadevudOzurumarkExportSheet::refresh()
{
    const auto& scene = m_editor.sceneURL();
    m_sceneName->setVisible(scene.has_value());
    m_sceneName->setText(scene ? qt(scene->filename().string()) : QString());
    fill(m_agent, m_editor.entityList(), m_state.agent);
    fill(m_obstacle, m_state.obstacles, m_state.obstacle);
    fill(m_camera, m_state.cameras, m_state.camera);
    m_reading->setVisible(m_state.reading);
    m_validation->setVisible(!m_state.validation.empty());
    m_validation->setText(qt(m_state.validation));
    // As in the run sheet, a field is rewritten only when it differs, so the cursor stays where
    // the user is typing.
    for (size_t i = 0; i < 3; ++i)
        if (m_coordinates[i]->text().toStdString() != m_state.coordinates[i])
            m_coordinates[i]->setText(qt(m_state.coordinates[i]));
    // The edit handlers end in refresh(), so the Export button follows each change to the inputs.
    m_export->setEnabled(m_state.canExport());
}

} // namespace Solvarin
