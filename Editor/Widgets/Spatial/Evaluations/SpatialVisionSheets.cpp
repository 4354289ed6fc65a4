/*
 * Builds the Qt widgets that start a vision model run, show the camera frame behind a recorded
 * decision, and compare two recorded runs. Both dialogs keep their input in `m_state` and treat
 * the widgets as a view of it: an edit writes the state and calls `refresh()`, which writes state
 * and workbench model values back to the widgets. The model watch calls the same `refresh()` when
 * a watched value changes. While code fills input widgets, `m_filling` is set so that the change
 * handlers do not take this for user edits. Camera frames are read and decoded on the thread pool,
 * then handed to the view on the main thread.
 */
#include "Widgets/Spatial/Evaluations/SpatialVisionSheets.h"

#include "Widgets/Spatial/SpatialSheetParts.h"
#include "Widgets/Spatial/Workbench/SpatialWorkbenchDialogs.h"

#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"
#include "UI/State/EditorServices.h"
#include "UI/State/EditorState.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QThreadPool>
#include <QUrl>
#include <QVBoxLayout>

#include <tuple>

namespace Solvarin {

using WidgetHelpers::qt;
using WidgetHelpers::rgb;

namespace {

// Sets the colours through the palette, which child widgets inherit unless they set their own, so
// labels get the light text without a style sheet. A dialog paints the new window colour itself
// because auto fill is on.
void visionSheetsDarken(QDialog* dialog)
{
    QPalette palette = dialog->palette();
    palette.setColor(QPalette::Window, rgb(0.09, 0.10, 0.12));
    palette.setColor(QPalette::WindowText, rgb(1, 1, 1, 0.9));
    dialog->setPalette(palette);
    dialog->setAutoFillBackground(true);
}

std::string visionSheetsText(const QString& text)
{
    return text.toStdString();
}

/// "<model> · <task> · <date>": the date as an abbreviated date and time of the user's locale, or the raw
/// text when it is no ISO 8601 date-time.
QString visionSheetsRunLabel(const SpatialArchivedRun& run)
{
    // `toLocalTime()` turns a stamp with a zone into the user's own time: a text that says 12:00
    // in UTC reads 14:00 for a user two hours ahead. The name falls back to "Vision Model" when
    // the report has no model name at all; an empty name stays empty.
    const QString raw = qt(run.report.createdAt);
    const QDateTime date = QDateTime::fromString(raw, Qt::ISODate);
    const QString when = date.isValid() ? QLocale().toString(date.toLocalTime(), QLocale::ShortFormat) : raw;
    return qt(run.report.modelName.value_or("Vision Model")) + " · " + qt(run.report.taskName) + " · " + when;
}

} // namespace

// --- recorded camera -------------------------------------------------------------------------------------

SpatialRecordedCameraView::SpatialRecordedCameraView(QWidget* parent, int maximumHeight)
    : QWidget(parent), m_maximumHeight(maximumHeight)
{
    setMaximumHeight(maximumHeight);
    setMinimumHeight(96);
}

// Starts loading a frame and returns at once; the view shows the placeholder until the image
// arrives. Calls may overlap, because a running load is not stopped but has its result ignored if
// a newer call was made. Call it on the main thread, since it changes widget state directly.
void SpatialRecordedCameraView::setUrl(const std::filesystem::path& url)
{
    // Numbers this load so that a late result can be told from the current one. If frame A gets 1
    // and frame B gets 2 before A is decoded, A arrives with 1, differs from `m_generation` and is
    // dropped, even if it finishes after B.
    const uint64_t generation = ++m_generation;
    // The old picture goes away now and not when the new one arrives, so a slow or failed load
    // cannot leave the previous frame on screen as if it belonged to the new path.
    m_image = QImage();
    setAccessibleName(QString());
    update();
    ++m_pending;
    // The view can be destroyed while the worker still reads the file. The worker just carries
    // this guarded pointer along; it is tested and used in the queued call on the main thread,
    // where widgets live.
    QPointer<SpatialRecordedCameraView> self(this);
    QThreadPool::globalInstance()->start([self, url, generation] {
        auto bytes = SpatialRecordedCamera::frameBytes(url);
        // Stays null when the bytes cannot be read or decoded. The null image is delivered all the
        // same, so the pending count falls and the placeholder stays.
        QImage image;
        if (bytes)
            image.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), int(bytes->size()));
        // Back on the main thread through the application object, which outlives every view.
        QMetaObject::invokeMethod(qApp, [self, generation, image] {
            if (!self)
                return;
            // Counts down before the generation test, so replaced loads are counted off too. With
            // the return placed first, `m_pending` would stay above zero after two quick calls to
            // `setUrl()`.
            --self->m_pending;
            if (generation != self->m_generation)
                return;
            self->m_image = image;
            self->setAccessibleName(image.isNull() ? QString() : QString(SpatialRecordedCamera::kAccessibilityLabel));
            // The size hint depends on the image, so the layout has to ask for it again.
            self->updateGeometry();
            self->update();
        }, Qt::QueuedConnection);
    });
}

// Fits the image into the current width and the maximum height, keeping its proportions. A 640 by
// 480 image in a view 400 wide with a maximum height of 132 gives 176 by 132. A width of zero
// counts as 400, and without an image the hint is the placeholder size.
QSize SpatialRecordedCameraView::sizeHint() const
{
    if (m_image.isNull())
        return {200, 96};
    const QSize fitted = m_image.size().scaled(QSize(width() > 0 ? width() : 400, m_maximumHeight), Qt::KeepAspectRatio);
    return fitted;
}

void SpatialRecordedCameraView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF area = rect();
    if (!m_image.isNull()) {
        // Scales to the real widget size, which may differ from the hint, and centres the result.
        // In a 400 by 132 view a 640 by 480 image becomes 176 by 132 and starts at x = 112,
        // leaving equal bands on both sides.
        const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
        area = QRectF(QPointF((width() - fitted.width()) / 2.0, (height() - fitted.height()) / 2.0), fitted);
    } else {
        // The placeholder keeps to the top 96 pixels even if the layout made the view taller.
        area.setHeight(std::min<qreal>(area.height(), 96));
    }
    // The clip rounds the corners of the image and the placeholder alike, so it must be set before
    // either is drawn.
    QPainterPath clip;
    clip.addRoundedRect(area, 5, 5);
    painter.setClipPath(clip);
    if (m_image.isNull())
        painter.fillRect(area, QColor(0, 0, 0, 77));
    else
        painter.drawImage(area, m_image);
}

// --- model camera of the recording inspector ------------------------------------------------------------

SpatialVisionInputPanel::SpatialVisionInputPanel(SpatialWorkbenchModel& model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setObjectName("visionInput");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet("background: rgba(255,255,255,0.08); border: none;");
    column->addWidget(divider);
    auto* title = SpatialSheetParts::label(EditorSymbols::glyph("camera") + "  Model Camera", this, 11, QFont::DemiBold);
    title->setObjectName("modelCameraTitle");
    column->addWidget(title);
    m_camera = new SpatialRecordedCameraView(this);
    m_camera->setObjectName("modelCamera");
    column->addWidget(m_camera);
    m_tick = SpatialSheetParts::label("", this, 10, QFont::Normal, true);
    m_tick->setObjectName("decisionTick");
    m_action = SpatialSheetParts::label("", this, 10, QFont::Normal, true);
    m_action->setObjectName("decisionAction");
    column->addWidget(m_tick);
    column->addWidget(m_action);
    refresh();
}

// Shows the model's current vision input, or hides the whole panel when there is none. Forgetting
// the shown frame in that case makes the next input load its image again, even if it is the same
// file as before.
void SpatialVisionInputPanel::refresh()
{
    const auto input = m_model.currentVisionInput();
    setVisible(input.has_value());
    if (!input) {
        m_shownFrame.reset();
        return;
    }
    const auto& [decision, frame] = *input;
    m_tick->setText("Decision tick  " + QString::number(decision.tick));
    // This `Side` exists just to hand the action and the request flag to `replyText()`, so the
    // inspector words a reply the same way as the comparison cards do.
    SpatialTaskVisionComparison::Report::Decision::Side side {"", decision.action, decision.requestRecorded};
    m_action->setText("Action  " + qt(SpatialTaskVisionComparison::replyText(side)));
    // `setUrl()` blanks the view before it loads, so calling it for an unchanged frame would make
    // the picture flicker. The tick and action above are updated regardless, as they can change
    // while the frame stays the same.
    if (m_shownFrame != frame) {
        m_shownFrame = frame;
        m_camera->setUrl(frame);
    }
}

// --- vision task sheet -----------------------------------------------------------------------------------

SpatialVisionTaskSheet::SpatialVisionTaskSheet(EditorState& editor, SpatialWorkbenchModel& model, QWidget* parent)
    : QDialog(parent), m_editor(editor), m_model(model), m_state(editor.settingsStore()), m_watch(this, [this] { refresh(); })
{
    // Builds the API rows and the local rows once; `refresh()` later decides which group is
    // visible. Signals are connected after the widgets exist, and the state is loaded last.
    setObjectName("visionTaskSheet");
    setWindowTitle("Run Vision Model");
    setFixedSize(620, 520);
    visionSheetsDarken(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    column->addWidget(SpatialSheetParts::label(EditorSymbols::glyph("camera.aperture") + "  Run Vision Model", this, 17, QFont::DemiBold));

    auto* form = new QFormLayout;
    form->addRow(SpatialSheetParts::label("Task input", this, 11, QFont::DemiBold, true));
    m_camera = new QComboBox(this);
    m_camera->setObjectName("sensorCamera");
    form->addRow("Sensor camera", m_camera);
    m_instruction = new QPlainTextEdit(this);
    m_instruction->setObjectName("modelInstruction");
    m_instruction->setFixedHeight(m_instruction->fontMetrics().lineSpacing() * 5 + 12);
    form->addRow("Model instruction", m_instruction);
    form->addRow(SpatialSheetParts::label("Vision model", this, 11, QFont::DemiBold, true));
    m_source = new QComboBox(this);
    m_source->setObjectName("modelSource");
    // The order matters: the change handler and `refresh()` both take index 1 as the API source
    // and index 0 as the local one.
    m_source->addItems({"Local GGUF", "Model API"});
    form->addRow("Model source", m_source);
    column->addLayout(form);

    m_apiRows = new QWidget(this);
    auto* api = new QFormLayout(m_apiRows);
    api->setContentsMargins(0, 0, 0, 0);
    m_provider = new QComboBox(m_apiRows);
    m_provider->setObjectName("provider");
    // Rows follow the order of `allSpatialModelAPIProviders()`, and the index is used to look up a
    // provider in that list. Sorting the combo box or adding a heading row would select the wrong
    // provider.
    for (const auto provider : allSpatialModelAPIProviders())
        m_provider->addItem(rawValue(provider));
    api->addRow("Provider", m_provider);
    m_endpoint = new QLineEdit(m_apiRows);
    m_endpoint->setObjectName("endpoint");
    api->addRow("Chat Completions URL", m_endpoint);
    // Kept because hiding the line edit is not relied on to hide its label; `refresh()` switches
    // both together.
    m_endpointRow = api->labelForField(m_endpoint);
    m_modelID = new QLineEdit(m_apiRows);
    m_modelID->setObjectName("modelID");
    api->addRow("Vision model ID", m_modelID);
    m_token = new QLineEdit(m_apiRows);
    m_token->setObjectName("token");
    m_token->setEchoMode(QLineEdit::Password);
    api->addRow("API token", m_token);
    api->addRow(SpatialSheetParts::label(
        "Solvarin sends camera images and the instruction to the selected endpoint during this run.", m_apiRows, 10,
        QFont::Normal, true));
    m_transport = SpatialSheetParts::label("", m_apiRows, 10);
    m_transport->setObjectName("transportRefusal");
    WidgetHelpers::setWindowAndButtonTextColor(m_transport, EditorTheme::namedColor(EditorTheme::NamedColor::Orange));
    api->addRow(m_transport);
    column->addWidget(m_apiRows);

    m_localRows = new QWidget(this);
    auto* local = new QFormLayout(m_localRows);
    local->setContentsMargins(0, 0, 0, 0);
    // Adds one row with a file name and a button, and returns the name label for `refresh()` to
    // fill. The flag is true for the weights and false for the projector. The click handler
    // captures it by value, since the parameter is gone when the user clicks.
    const auto fileRow = [&](const QString& title, const char* name, bool weights) {
        auto* row = new QHBoxLayout;
        auto* file = SpatialSheetParts::label("", m_localRows, 10, QFont::Normal, true);
        file->setObjectName(name);
        file->setWordWrap(false);
        auto* choose = new QPushButton("Choose…", m_localRows);
        choose->setObjectName(QString(name) + "Choose");
        choose->setAccessibleName("Choose " + title.toLower());
        // Buttons in a dialog are auto-default unless told otherwise, so Return could press this
        // one in place of Run Model.
        choose->setAutoDefault(false);
        connect(choose, &QPushButton::clicked, this, [this, weights] { chooseFile(weights); });
        row->addWidget(file, 1);
        row->addWidget(choose);
        local->addRow(title, row);
        return file;
    };
    m_weightsFile = fileRow("Model weights", "weightsFile", true);
    m_projectorFile = fileRow("Vision projector", "projectorFile", false);
    m_configure = new QPushButton("Configure llama-server…", m_localRows);
    m_configure->setObjectName("configureLlamaServer");
    m_configure->setAutoDefault(false);
    connect(m_configure, &QPushButton::clicked, this, [this] {
        // The flag allows one settings sheet at a time, even if the button is clicked again.
        if (m_state.showRunnerSettings)
            return;
        m_state.showRunnerSettings = true;
        // The local llama settings over this sheet; closing them brings the flag back.
        auto* settings = new SpatialLocalLlamaSheet(m_model, m_editor.dialogs(), this);
        // `open()` returns at once, so the sheet lives on the heap and deletes itself when closed.
        // Resetting the flag therefore belongs in `finished`, not after the `open()` call, and the
        // refresh there picks up the changed runner settings.
        settings->setAttribute(Qt::WA_DeleteOnClose);
        connect(settings, &QDialog::finished, this, [this] {
            m_state.showRunnerSettings = false;
            refresh();
        });
        settings->open();
        refresh();
    });
    local->addRow(m_configure);
    local->addRow(SpatialSheetParts::label(
        "Choose a vision model and the matching mmproj GGUF. Camera images stay on this Mac.", m_localRows, 10,
        QFont::Normal, true));
    column->addWidget(m_localRows);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_run = SpatialSheetParts::addCancelAndDefault(this, buttons, "Run Model", "runModel");
    connect(m_run, &QPushButton::clicked, this, [this] { runModel(); });
    column->addLayout(buttons);
    m_status = SpatialSheetParts::label("", this, 10, QFont::Normal, true);
    m_status->setObjectName("visionStatus");
    m_status->setMaximumHeight(m_status->fontMetrics().lineSpacing() * 3 + 4);
    column->addWidget(m_status);

    // A negative index means that no row is selected, as after clearing the list, and must not
    // overwrite the chosen camera. The camera's id comes from the item data, so row positions are
    // free to change.
    connect(m_camera, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_filling || index < 0)
            return;
        m_state.camera = m_camera->itemData(index).toLongLong();
        refresh();
    });
    connect(m_instruction, &QPlainTextEdit::textChanged, this, [this] {
        if (m_filling)
            return;
        m_state.instruction = visionSheetsText(m_instruction->toPlainText());
        refresh();
    });
    connect(m_source, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_filling)
            return;
        m_state.setSource(index == 1 ? SpatialVisionTaskSheetState::ModelSource::API
                                     : SpatialVisionTaskSheetState::ModelSource::Local);
        refresh();
    });
    connect(m_provider, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_filling || index < 0)
            return;
        m_state.setProvider(allSpatialModelAPIProviders()[size_t(index)]);
        refresh();
    });
    // One handler serves three text fields. `slot` points at a string inside `m_state`, a member
    // of this dialog, so the pointer itself can be captured by value after the loop's variables
    // are gone.
    for (auto [field, slot] : {std::pair {m_endpoint, &m_state.endpoint}, std::pair {m_modelID, &m_state.modelID},
             std::pair {m_token, &m_state.token}})
        connect(field, &QLineEdit::textChanged, this, [this, slot](const QString& text) {
            if (m_filling)
                return;
            *slot = visionSheetsText(text);
            refresh();
        });

    // The state meets the model before the instruction is copied from it. This is the one place
    // where the instruction editor is filled: `refresh()` leaves it alone, so code that changes
    // `m_state.instruction` later has to update the editor as well.
    m_state.shown(m_model);
    m_filling = true;
    m_instruction->setPlainText(qt(m_state.instruction));
    m_filling = false;
    m_watch.watch(m_model.status).watch(m_model.taskText).watch(m_model.runnerRevision);
    refresh();
}

// Brings the widgets in line with the state and the model. It runs after each edit and on watched
// changes, so it has to be cheap to repeat and must not disturb what the user is typing. Setting
// values emits change signals right away; `m_filling` makes the handlers return and stops them
// from calling back into this method.
void SpatialVisionTaskSheet::refresh()
{
    if (m_filling)
        return;
    m_filling = true;
    const auto rows = SpatialVisionTaskSheetState::cameraRows(m_model);
    // Compares titles and ids first and rebuilds the list just when something differs, because
    // clearing it on each keystroke would drop the selection and any open popup. If one of two
    // rows gets a new title, `same` turns false and both rows are added again.
    bool same = m_camera->count() == int(rows.size());
    for (int i = 0; same && i < m_camera->count(); ++i)
        same = m_camera->itemText(i) == qt(rows[size_t(i)].title)
            && m_camera->itemData(i).toLongLong() == rows[size_t(i)].id;
    if (!same) {
        m_camera->clear();
        for (const auto& row : rows)
            m_camera->addItem(qt(row.title), QVariant::fromValue<qlonglong>(row.id));
    }
    // Gives -1 when the chosen camera is not in the list, which leaves the combo box without a
    // selection. The id in the state is kept, so the camera is selected again if its row returns.
    const int cameraIndex = m_camera->findData(QVariant::fromValue<qlonglong>(m_state.camera));
    m_camera->setCurrentIndex(cameraIndex);
    const bool api = m_state.source == SpatialVisionTaskSheetState::ModelSource::API;
    m_source->setCurrentIndex(api ? 1 : 0);
    const auto& providers = allSpatialModelAPIProviders();
    m_provider->setCurrentIndex(int(std::find(providers.begin(), providers.end(), m_state.provider) - providers.begin()));
    const bool custom = m_state.provider == SpatialModelAPIProvider::Custom;
    // `setText()` moves the cursor to the end, so it is skipped when the text already matches.
    // Otherwise a letter typed in the middle of a URL would throw the cursor to its end.
    for (auto [field, value] : {std::pair {m_endpoint, &m_state.endpoint}, std::pair {m_modelID, &m_state.modelID},
             std::pair {m_token, &m_state.token}})
        if (field->text() != qt(*value))
            field->setText(qt(*value));
    m_filling = false;

    m_apiRows->setVisible(api);
    m_localRows->setVisible(!api);
    // The URL row is for the custom provider alone, and with that provider the token label says
    // that a token is optional.
    m_endpoint->setVisible(custom);
    if (m_endpointRow)
        m_endpointRow->setVisible(custom);
    if (auto* tokenTitle = qobject_cast<QLabel*>(static_cast<QFormLayout*>(m_apiRows->layout())->labelForField(m_token)))
        tokenTitle->setText(custom ? "API token (optional)" : "API token");
    const auto refusal = m_state.transportRefusal();
    m_transport->setText(refusal ? qt(*refusal) : QString());
    m_transport->setVisible(refusal.has_value());
    m_weightsFile->setText(qt(SpatialVisionTaskSheetState::fileName(m_state.weightsPath)));
    m_weightsFile->setToolTip(qt(m_state.weightsPath));
    m_projectorFile->setText(qt(SpatialVisionTaskSheetState::fileName(m_state.projectorPath)));
    m_projectorFile->setToolTip(qt(m_state.projectorPath));
    m_configure->setVisible(SpatialVisionTaskSheetState::needsRunnerSettings(m_model));
    // The button follows the state's ability to form a connection from the current input, so the
    // rules for complete input stay in the state and are not repeated here.
    m_run->setEnabled(m_state.connection(m_model).has_value());
    m_status->setText(qt(m_model.status()));
    m_status->setVisible(!m_model.status().empty());
}

// Asks for a GGUF file and stores the path as weights or projector. Cancelling the panel leaves
// the earlier choice in place.
void SpatialVisionTaskSheet::chooseFile(bool weights)
{
    OpenPanelRequest request;
    request.message = weights ? "Choose model weights" : "Choose vision projector";
    request.allowedFileTypes = {"gguf"};
    const auto chosen = m_editor.dialogs().runOpenPanel(request);
    if (!chosen)
        return;
    if (weights)
        m_state.setWeightsPath(*chosen);
    else
        m_state.setProjectorPath(*chosen);
    refresh();
}

// Closes the sheet when the state reports success. Otherwise it stays open with the input intact,
// and the refresh shows the model's current status text.
void SpatialVisionTaskSheet::runModel()
{
    if (m_state.run(m_model, SpatialVisionEditorFacts::of(m_editor)))
        accept();
    else
        refresh();
}

// Runs however the sheet is closed, so the token does not remain in the text field after Cancel,
// Escape or a started run. `m_filling` keeps the clearing from reaching the text handler, which
// would refresh a sheet that is going away.
void SpatialVisionTaskSheet::hideEvent(QHideEvent* event)
{
    m_state.disappear();
    m_filling = true;
    m_token->clear();
    m_filling = false;
    QDialog::hideEvent(event);
}

// --- vision comparison sheet -----------------------------------------------------------------------------

SpatialTaskVisionComparisonSheet::SpatialTaskVisionComparisonSheet(SpatialWorkbenchModel& model, QWidget* parent)
    : QDialog(parent), m_model(model), m_watch(this, [this] { refresh(); })
{
    setObjectName("visionComparisonSheet");
    setWindowTitle("Compare Vision Runs");
    setFixedSize(800, 520);
    visionSheetsDarken(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(16);
    column->addWidget(SpatialSheetParts::label(
        EditorSymbols::glyph("arrow.left.and.right") + "  Compare Vision Runs", this, 17, QFont::DemiBold));

    m_pickers = new QWidget(this);
    auto* pickers = new QHBoxLayout(m_pickers);
    pickers->setContentsMargins(0, 0, 0, 0);
    pickers->setSpacing(16);
    // `slot` is the address of the member pointer, so the assignment in the loop sets `m_baseline`
    // and then `m_candidate`.
    for (auto [slot, title, name] : {std::tuple {&m_baseline, "Baseline", "baseline"},
             std::tuple {&m_candidate, "Candidate", "candidate"}}) {
        auto* box = new QVBoxLayout;
        box->addWidget(SpatialSheetParts::label(title, m_pickers, 10, QFont::Normal, true));
        *slot = new QComboBox(m_pickers);
        (*slot)->setObjectName(name);
        box->addWidget(*slot);
        pickers->addLayout(box, 1);
    }
    column->addWidget(m_pickers);
    m_hint = SpatialSheetParts::label("Record two vision runs on the same saved task with Run Vision Model. Keep the "
                                      "camera, instruction and seed the same.",
        this, 11, QFont::Normal, true);
    m_hint->setObjectName("comparisonHint");
    column->addWidget(m_hint);
    m_progress = SpatialSheetParts::label("Verifying scene, camera and physics recordings…", this, 10);
    m_progress->setObjectName("comparisonProgress");
    column->addWidget(m_progress);
    m_error = SpatialSheetParts::label("", this, 11);
    m_error->setObjectName("comparisonError");
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    WidgetHelpers::setWindowAndButtonTextColor(m_error, EditorTheme::namedColor(EditorTheme::NamedColor::Orange));
    column->addWidget(m_error);
    m_resultArea = new QScrollArea(this);
    m_resultArea->setObjectName("comparisonResult");
    m_resultArea->setWidgetResizable(true);
    m_resultArea->setFrameShape(QFrame::NoFrame);
    column->addWidget(m_resultArea, 1);
    column->addStretch(0);

    auto* buttons = new QHBoxLayout;
    m_reveal = new QPushButton("Reveal Comparison", this);
    m_reveal->setObjectName("revealComparison");
    m_reveal->setAutoDefault(false);
    connect(m_reveal, &QPushButton::clicked, this, [this] {
        if (m_state.result)
            QDesktopServices::openUrl(QUrl::fromLocalFile(qt(m_state.result->directory.string())));
    });
    buttons->addWidget(m_reveal);
    buttons->addStretch(1);
    m_cancel = new QPushButton("Cancel Verification", this);
    m_cancel->setObjectName("cancelVerification");
    m_cancel->setAutoDefault(false);
    // Just asks the runner to stop. The sheet leaves its busy look when a later refresh finds
    // `comparing` false.
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.runner().cancel(); });
    buttons->addWidget(m_cancel);
    m_done = new QPushButton("Done", this);
    m_done->setObjectName("done");
    m_done->setAutoDefault(false);
    connect(m_done, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_done);
    m_compare = new QPushButton("Verify and Compare", this);
    m_compare->setObjectName("verifyAndCompare");
    m_compare->setDefault(true);
    connect(m_compare, &QPushButton::clicked, this, [this] { compare(); });
    buttons->addWidget(m_compare);
    column->addLayout(buttons);

    // Row 0 is the "Choose a recording" prompt and clears the choice. Other rows carry the run's
    // directory as item data, and that path serves as the run's id.
    for (QComboBox* picker : {m_baseline, m_candidate})
        connect(picker, &QComboBox::currentIndexChanged, this, [this, picker](int index) {
            if (m_filling)
                return;
            const QString data = index > 0 ? picker->itemData(index).toString() : QString();
            const std::optional<std::filesystem::path> id
                = data.isEmpty() ? std::nullopt : std::optional<std::filesystem::path>(data.toStdString());
            if (picker == m_baseline)
                m_state.setBaseline(id);
            else
                m_state.setCandidate(id);
            refresh();
        });

    // Sets the initial choices before the first refresh, which fills the pickers from the state.
    m_state.defaults(m_model);
    m_watch.watch(m_model.runs).watch(m_model.runnerRevision).watch(m_model.loadingTrajectory);
    refresh();
}

// Rebuilds both lists and selects the stored choices again. Adding the first item to an empty
// combo box makes it current and emits a signal, so without `m_filling` each rebuild would erase
// the user's choice.
void SpatialTaskVisionComparisonSheet::fillPickers()
{
    m_filling = true;
    const auto runs = m_model.visionRuns();
    for (auto [picker, chosen] : {std::pair {m_baseline, m_state.baselineID}, std::pair {m_candidate, m_state.candidateID}}) {
        picker->clear();
        picker->addItem("Choose a recording");
        for (const auto& run : runs)
            picker->addItem(visionSheetsRunLabel(run), qt(run.directory.string()));
        // The prompt takes row 0, so the second run in the list is row 2. A chosen run that is no
        // longer listed gives -1 and falls back to the prompt, while the id in the state is left
        // as it is.
        const int index = chosen ? picker->findData(qt(chosen->string())) : 0;
        picker->setCurrentIndex(index < 0 ? 0 : index);
    }
    m_filling = false;
}

void SpatialTaskVisionComparisonSheet::refresh()
{
    if (m_filling)
        return;
    // Comes first so that the values read below already reflect what the state makes of the
    // current project.
    m_state.noteProject(m_model);
    const bool comparing = m_state.comparing;
    // A comparison needs two runs. With none or one, the hint on how to record them takes the
    // place of the pickers.
    const bool several = m_model.visionRuns().size() > 1;
    fillPickers();
    m_pickers->setVisible(several);
    m_pickers->setEnabled(!comparing);
    m_hint->setVisible(!several);
    m_progress->setVisible(comparing);
    m_error->setText(m_state.error ? qt(*m_state.error) : QString());
    m_error->setVisible(m_state.error.has_value());
    m_reveal->setVisible(m_state.result.has_value());
    m_cancel->setVisible(comparing);
    m_done->setVisible(!comparing);
    m_compare->setVisible(!comparing);
    m_compare->setEnabled(m_state.canCompare(m_model));
    showResult();
}

// Builds the card for one run. Call it just while `m_state.result` is set, because the replay part
// reads the result's report. Without a `side` the camera image and reply are left out; without an
// archived run there is no replay button. The card is returned without a parent and gets one when
// the caller's row of cards joins the content layout.
QWidget* SpatialTaskVisionComparisonSheet::runCard(const QString& title,
    const SpatialTaskVisionComparison::Report::Run& run,
    const std::optional<SpatialTaskVisionComparison::Report::Decision::Side>& side,
    const std::optional<SpatialArchivedRun>& archived)
{
    using Comparison = SpatialTaskVisionComparison;
    auto* card = new SpatialSheetParts::RoundedCard(rgb(0.155, 0.173, 0.207), 6);
    card->setObjectName(title.toLower() + "Card");
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    column->addWidget(SpatialSheetParts::label(title, card, 10, QFont::Normal, true));
    auto* model = SpatialSheetParts::label(qt(run.modelName), card, 12, QFont::DemiBold);
    model->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(model);
    if (side && m_state.result) {
        auto* camera = new SpatialRecordedCameraView(card, 132);
        camera->setObjectName(title.toLower() + "Camera");
        camera->setUrl(m_state.result->directory / side->frame);
        column->addWidget(camera);
        auto* reply = SpatialSheetParts::label(qt(Comparison::replyText(*side)), card, 11);
        reply->setObjectName(title.toLower() + "Reply");
        reply->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        column->addWidget(reply);
    }
    bool isError = false;
    const std::string outcome = Comparison::outcomeText(run, &isError);
    auto* outcomeLabel = SpatialSheetParts::label(qt(outcome), card, 11);
    outcomeLabel->setObjectName(title.toLower() + "Outcome");
    if (isError)
        WidgetHelpers::setWindowAndButtonTextColor(outcomeLabel, EditorTheme::namedColor(EditorTheme::NamedColor::Orange));
    column->addWidget(outcomeLabel);
    column->addWidget(SpatialSheetParts::label(qt(Comparison::scoreLine(run)), card, 10, QFont::Normal, true));
    // The replay uses the first case of the archived run, and the button appears just when that
    // case's trajectory artifact is found.
    if (archived && !archived->report.cases.empty()) {
        if (const auto trajectory = archived->artifact(archived->report.cases.front().trajectory, "trajectory-")) {
            auto* replay = new QPushButton("Open Replay", card);
            replay->setObjectName(title.toLower() + "OpenReplay");
            replay->setAutoDefault(false);
            replay->setEnabled(!m_model.isBusy());
            const std::string taskName = archived->report.taskName;
            const std::optional<int64_t> tick
                = m_state.result->report.decision ? std::optional<int64_t>(m_state.result->report.decision->tick) : std::nullopt;
            // Path, task name and tick are copied into the handler, since the archived run is a
            // reference that may not outlive this call. The sheet closes first, then the model
            // opens the trajectory at the tick of the decision, or without a tick when the report
            // has no decision.
            connect(replay, &QPushButton::clicked, this, [this, path = *trajectory, taskName, tick] {
                accept();
                m_model.inspectTrajectory(path, taskName, tick);
            });
            column->addWidget(replay);
        }
    }
    column->addStretch(1);
    return card;
}

// Shows the current result and rebuilds the cards just when the result directory changes.
// `refresh()` comes here each time, and rebuilding would reload both camera frames and lose the
// scroll position. Two empty values count as equal, so nothing happens before the first
// comparison.
void SpatialTaskVisionComparisonSheet::showResult()
{
    const std::optional<std::filesystem::path> shown
        = m_state.result ? std::optional<std::filesystem::path>(m_state.result->directory) : std::nullopt;
    m_resultArea->setVisible(m_state.result.has_value());
    if (shown == m_shownResult)
        return;
    m_shownResult = shown;
    // `takeWidget()` passes ownership to the caller, so the old content has to be deleted here.
    // The first time it returns null, and deleting null does nothing.
    delete m_resultArea->takeWidget();
    if (!m_state.result)
        return;
    using Comparison = SpatialTaskVisionComparison;
    const auto& report = m_state.result->report;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setSpacing(10);
    auto* summary = new QHBoxLayout;
    auto* line = SpatialSheetParts::label(qt(Comparison::summaryLine(report)), content, 10);
    line->setObjectName("comparisonSummary");
    summary->addWidget(line, 1);
    auto* verified = SpatialSheetParts::label(EditorSymbols::glyph("checkmark.seal") + " Verified offline", content, 10);
    WidgetHelpers::setWindowAndButtonTextColor(verified, QColor(52, 199, 89));
    summary->addWidget(verified);
    column->addLayout(summary);
    auto* instruction = SpatialSheetParts::label(qt(report.instruction), content, 11, QFont::Normal, true);
    instruction->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(instruction);
    if (const auto note = Comparison::settingsNote(report))
        column->addWidget(SpatialSheetParts::label(qt(*note), content, 10, QFont::Normal, true));
    auto* headline = SpatialSheetParts::label(qt(Comparison::differenceHeadline(report)), content, 13, QFont::DemiBold);
    headline->setObjectName("differenceHeadline");
    column->addWidget(headline);
    if (const auto note = Comparison::imageNote(report))
        column->addWidget(SpatialSheetParts::label(qt(*note), content, 10, QFont::Normal, true));
    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    const auto& decision = report.decision;
    cards->addWidget(runCard("Baseline", report.baseline,
                         decision ? std::optional(decision->baseline) : std::nullopt, m_state.baseline(m_model)),
        1);
    cards->addWidget(runCard("Candidate", report.candidate,
                         decision ? std::optional(decision->candidate) : std::nullopt, m_state.candidate(m_model)),
        1);
    column->addLayout(cards);
    // Done last because the scroll area should receive content that already has its layout. From
    // here the scroll area owns it, until the next `takeWidget()`.
    m_resultArea->setWidget(content);
}

// Starts the verification and refreshes at once, so that the progress line and the cancel button
// replace the normal buttons. The callback refreshes again through a guarded pointer, because the
// sheet may be gone when it runs.
void SpatialTaskVisionComparisonSheet::compare()
{
    if (!m_state.canCompare(m_model))
        return;
    QPointer<SpatialTaskVisionComparisonSheet> self(this);
    m_state.compare(m_model, [self] {
        if (self)
            self->refresh();
    });
    refresh();
}

// Escape, the Done button and closing the window all arrive here. During a comparison the request
// cancels the runner and the sheet stays open, so closing takes another request once `comparing`
// is false.
void SpatialTaskVisionComparisonSheet::reject()
{
    if (m_state.comparing) {
        m_model.runner().cancel();
        return;
    }
    QDialog::reject();
}

} // namespace Solvarin
