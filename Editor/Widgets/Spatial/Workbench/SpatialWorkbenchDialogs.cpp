/*
 * Builds two dark sheets of the spatial workbench, one for picking the local Llama files and one
 * for starting a controller comparison. Both keep their choices in m_state: a handler changes that
 * state and refresh() copies it back into the widgets, so what is shown follows the state. The
 * constructors create the widgets first and call refresh() last, because it dereferences them. The
 * default button asks the state again whether it may proceed, hands the work over and accepts the
 * dialog. The comparison sheet also shares the model's seed and follows it through m_watch.
 */
#include "Widgets/Spatial/SpatialSheetParts.h"
#include "Widgets/Spatial/Workbench/SpatialWorkbenchDialogs.h"

#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/State/EditorServices.h"
#include "UI/Build/EditorTaskRunner.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace Solvarin {

using WidgetHelpers::qt;
using WidgetHelpers::rgb;

namespace {

// Changes two roles of the dialog's palette and keeps the rest. Child widgets inherit the result,
// so labels without a colour of their own come out light on the dark window.
void dialogsDarken(QDialog* dialog)
{
    QPalette palette = dialog->palette();
    palette.setColor(QPalette::Window, rgb(0.09, 0.10, 0.12));
    palette.setColor(QPalette::WindowText, rgb(1, 1, 1, 0.9));
    dialog->setPalette(palette);
    dialog->setAutoFillBackground(true);
}

// Yields the last path component, so /models/a.gguf reads a.gguf. "File missing" stands for an
// empty optional; whether a given path exists on disk is not checked here.
QString dialogsFileName(const std::optional<std::filesystem::path>& file)
{
    return file ? qt(file->filename().string()) : QString("File missing");
}

/// A file row's name label: the last path component elided in the middle, the whole path as tooltip.
class SpatialFileNameLabel final : public QLabel {
public:
    using QLabel::QLabel;
    // Keeps the name in m_full and does not pass it to QLabel::setText, so a long name cannot
    // widen the row through the size hint. An empty optional also clears the tooltip of an earlier
    // file.
    void setFile(const std::optional<std::filesystem::path>& file)
    {
        m_full = dialogsFileName(file);
        setToolTip(file ? qt(file->string()) : QString());
        update();
    }
    QString fullText() const { return m_full; }

protected:
    // Elides at paint time against the current width, so the name is cut anew after a resize while
    // m_full keeps the whole of it.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(EditorTheme::secondaryText());
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
            fontMetrics().elidedText(m_full, Qt::ElideMiddle, width()));
    }

private:
    QString m_full;
};

} // namespace

SpatialLocalLlamaSheet::SpatialLocalLlamaSheet(SpatialWorkbenchModel& model, EditorDialogs& dialogs, QWidget* parent)
    : QDialog(parent), m_model(model), m_dialogs(dialogs)
{
    setObjectName("localLlamaSheet");
    setWindowTitle("Local Llama Settings");
    setFixedWidth(560);
    dialogsDarken(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(16);
    column->addWidget(SpatialSheetParts::label(EditorSymbols::glyph("cpu") + "  Local Llama Settings", this, 17, QFont::DemiBold));
    column->addWidget(SpatialSheetParts::label("Local Llama uses text observations. Choose a llama.cpp server and the GGUF weights to "
                                   "use on this Mac.",
        this, 11, QFont::Normal, true));
    // Builds a row of heading, name and button and returns the name label for a member to keep. It
    // captures column by reference, which works because it is called just within this constructor;
    // choose is moved into the connection and lives on there. For serverFile the button is named
    // serverFileChoose.
    auto fileRow = [&](const QString& title, const char* name, std::function<void()> choose) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        QLabel* heading = SpatialSheetParts::label(title, this, 10);
        heading->setWordWrap(false);
        heading->setFixedWidth(125);
        auto* file = new SpatialFileNameLabel(this);
        file->setObjectName(name);
        file->setMinimumWidth(200);
        auto* button = new QPushButton("Choose…", this);
        button->setObjectName(QString(name) + "Choose");
        button->setAccessibleName("Choose " + title);
        // Push buttons in a QDialog are auto-default, so without this Return could open a file
        // panel instead of pressing the default button.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, std::move(choose));
        row->addWidget(heading);
        row->addWidget(file, 1);
        row->addWidget(button);
        column->addLayout(row);
        return file;
    };
    m_serverFile = fileRow("llama.cpp server", "serverFile", [this] { chooseServer(); });
    m_weightsFile = fileRow("Text model weights", "weightsFile", [this] { chooseWeights(); });
    m_issue = SpatialSheetParts::label("", this, 10);
    m_issue->setObjectName("llamaIssue");
    WidgetHelpers::setWindowAndButtonTextColor(m_issue, EditorTheme::namedColor(EditorTheme::NamedColor::Orange));
    column->addWidget(m_issue);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_save = SpatialSheetParts::addCancelAndDefault(this, buttons, "Save Settings", "saveSettings");
    // canSave() is asked again at the click and not inferred from the enabled button. save() has
    // run by the time accept() ends the dialog.
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (!m_state.canSave())
            return;
        m_state.save(m_model.toolLaunch());
        accept();
    });
    column->addLayout(buttons);
    refresh();
}

// An empty panel result is passed on as nullopt and not dropped here, so m_state decides what it
// means for the current choice. chooseWeights() does the same.
void SpatialLocalLlamaSheet::chooseServer()
{
    OpenPanelRequest request;
    request.message = "Choose llama-server";
    const auto chosen = m_dialogs.runOpenPanel(request);
    m_state.chooseServer(chosen ? std::optional<std::filesystem::path>(*chosen) : std::nullopt);
    refresh();
}

void SpatialLocalLlamaSheet::chooseWeights()
{
    OpenPanelRequest request;
    request.message = "Choose text model weights";
    request.allowedFileTypes = {"gguf"};
    const auto chosen = m_dialogs.runOpenPanel(request);
    m_state.chooseWeights(chosen ? std::optional<std::filesystem::path>(*chosen) : std::nullopt);
    refresh();
}

void SpatialLocalLlamaSheet::refresh()
{
    const SpatialToolLaunch& launch = m_model.toolLaunch();
    // The casts hold because fileRow makes both labels as SpatialFileNameLabel; the members are
    // plain QLabel pointers since that class is local to the unnamed namespace above.
    static_cast<SpatialFileNameLabel*>(m_serverFile)->setFile(m_state.shownServer(launch));
    static_cast<SpatialFileNameLabel*>(m_weightsFile)->setFile(m_state.shownWeights(launch));
    m_issue->setVisible(m_state.issue.has_value());
    m_issue->setText(qt(m_state.issue.value_or("")));
    m_save->setEnabled(m_state.canSave());
}

// m_watch gets its callback here but starts watching at the end of the constructor, when the
// widgets that refresh() touches exist.
SpatialCompareSheet::SpatialCompareSheet(SpatialWorkbenchModel& model, QWidget* parent)
    : QDialog(parent), m_model(model), m_watch(this, [this] { refresh(); })
{
    setObjectName("compareSheet");
    setWindowTitle("Compare Controllers");
    setFixedWidth(440);
    dialogsDarken(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addWidget(SpatialSheetParts::label("Compare Controllers", this, 17, QFont::DemiBold));
    column->addWidget(SpatialSheetParts::label(
        "Run the current task snapshot with the same consecutive seeds for each selected controller.", this, 11,
        QFont::Normal, true));
    // The switches are stored in the order of allSpatialControllers(), and refresh() pairs the two
    // by index, so both loops have to walk the same list.
    for (SpatialController controller : allSpatialControllers()) {
        auto* toggle = new QCheckBox(qt(spatialControllerTitle(rawValue(controller))), this);
        toggle->setObjectName(QString("controller:") + rawValue(controller));
        connect(toggle, &QCheckBox::toggled, this, [this, controller](bool on) {
            m_state.setController(controller, on);
            refresh();
        });
        m_switches.push_back(toggle);
        column->addWidget(toggle);
    }
    m_llamaNote = SpatialSheetParts::label(SpatialCompareSheetState::kLlamaNote, this, 10, QFont::Normal, true);
    column->addWidget(m_llamaNote);
    auto* countRow = new QHBoxLayout;
    m_countLabel = SpatialSheetParts::label("", this);
    m_countLabel->setWordWrap(false);
    m_count = new QSpinBox(this);
    m_count->setObjectName("seedsPerController");
    connect(m_count, &QSpinBox::valueChanged, this, [this](int value) {
        if (m_count->signalsBlocked())
            return;
        m_state.setCount(value);
        refresh();
    });
    countRow->addWidget(m_countLabel);
    countRow->addWidget(m_count);
    countRow->addStretch(1);
    column->addLayout(countRow);
    m_seed = new QLineEdit(this);
    m_seed->setObjectName("firstSeed");
    m_seed->setPlaceholderText("First seed");
    // Writes to the model without calling refresh(); the watch on the seed updates the warning and
    // the run button. textEdited is not emitted for setText, so refresh() cannot echo into the
    // model.
    connect(m_seed, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.seed.set(text.toStdString()); });
    column->addWidget(m_seed);
    m_seedWarning = SpatialSheetParts::label(SpatialCompareSheetState::kSeedWarning, this, 10);
    m_seedWarning->setObjectName("seedWarning");
    WidgetHelpers::setWindowAndButtonTextColor(m_seedWarning, EditorTheme::namedColor(EditorTheme::NamedColor::Orange));
    column->addWidget(m_seedWarning);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_run = SpatialSheetParts::addCancelAndDefault(this, buttons, "Run Comparison", "runComparison");
    connect(m_run, &QPushButton::clicked, this, [this] {
        if (!m_state.canRun(m_model))
            return;
        m_state.run(m_model);
        accept();
    });
    column->addLayout(buttons);
    // The switches and the count need no watch, as their handlers refresh directly.
    m_watch.watch(model.seed).watch(model.loadingTrajectory).watch(model.loadingBenchmarkReport).watch(model.runner().isRunning);
    refresh();
}

void SpatialCompareSheet::refresh()
{
    const auto& controllers = allSpatialControllers();
    for (size_t i = 0; i < controllers.size(); ++i) {
        // Without the blocker setChecked would emit toggled, whose handler calls refresh() again
        // from inside this loop.
        const QSignalBlocker blocker(m_switches[i]);
        m_switches[i]->setChecked(m_state.isOn(controllers[i]));
    }
    m_llamaNote->setVisible(m_state.isOn(SpatialController::Llama));
    m_countLabel->setText(QString("Seeds per controller: %1").arg(m_state.count));
    {
        const QSignalBlocker blocker(m_count);
        // The range goes first because setValue clamps to the range in force: with an old maximum
        // of 20 and a new one of 50, setting 30 first would leave 20.
        m_count->setRange(1, m_state.maximumCount());
        m_count->setValue(m_state.count);
    }
    // Skipped when the text already matches, since setText would move the cursor to the end while
    // the user types in the middle.
    if (m_seed->text().toStdString() != m_model.seed())
        m_seed->setText(qt(m_model.seed()));
    // Validity depends on the count too, so changing the number of seeds can show or hide the
    // warning with the seed untouched.
    m_seedWarning->setVisible(!SpatialCompareSheetState::seedIsValid(m_model.seed(), m_state.count));
    m_run->setEnabled(m_state.canRun(m_model));
}

} // namespace Solvarin
