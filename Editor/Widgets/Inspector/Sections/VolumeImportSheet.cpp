/*
 * Builds the import form once, with controls that write straight into the model's fields as the
 * user edits them. Import and Cancel merely call the model, which answers through onChanged and
 * onClose. refresh() then switches the sheet between its editable and its running state from what
 * the model reports, and onClose ends the dialog as accepted. Escape and the window's close button
 * take another path, through reject(), which holds the sheet open during an import.
 */
#include "Widgets/Inspector/Sections/VolumeImportSheet.h"

#include "UI/Inspector/Sections/VolumeImportSheetModel.h"
#include "Widgets/Inspector/InspectorWidgets.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace Solvarin {

namespace {

/// A text field bound to a whole number: a committed text that is one changes it.
QLineEdit* volumeSheetIntField(const QString& name, int32_t& value, QWidget* parent)
{
    // The connection keeps a reference to `value`, so the number must live as long as the field
    // can be typed in; the callers pass fields of the sheet's model.
    auto* field = new QLineEdit(QString::number(value), parent);
    field->setObjectName(name);
    QObject::connect(field, &QLineEdit::textEdited, field, [&value](const QString& text) {
        bool ok = false;
        const qlonglong number = text.trimmed().toLongLong(&ok);
        // Parsing in 64 bits lets the range be checked before narrowing: "3000000000" parses but
        // is ignored. An empty or unreadable text is ignored too, so the last good number stays
        // although the field shows something else. Typing "24" stores 2 and then 24.
        if (ok && number >= std::numeric_limits<int32_t>::min() && number <= std::numeric_limits<int32_t>::max())
            value = int32_t(number);
    });
    return field;
}

/// A text field bound to a decimal number: a text that is a finite number changes it.
QLineEdit* volumeSheetNumberField(const QString& name, double& value, QWidget* parent)
{
    auto* field = new QLineEdit(QString::number(value, 'g', 6), parent);
    field->setObjectName(name);
    QObject::connect(field, &QLineEdit::textEdited, field, [&value](const QString& text) {
        // When the text yields no number, the model keeps its previous value while the field goes
        // on showing what was typed.
        if (const auto number = InspectorWidgets::lenientNumber(text))
            value = *number;
    });
    return field;
}

// Stores the text as typed, an empty one included, with no trimming or check here.
QLineEdit* volumeSheetTextField(const QString& name, std::string& value, QWidget* parent)
{
    auto* field = new QLineEdit(QString::fromStdString(value), parent);
    field->setObjectName(name);
    QObject::connect(field, &QLineEdit::textEdited, field,
        [&value](const QString& text) { value = text.toStdString(); });
    return field;
}

} // namespace

VolumeImportSheet::VolumeImportSheet(
    EditorState& editor, const std::string& source, std::optional<std::string> targetEntity, QWidget* parent)
    : QDialog(parent)
    , m_model(std::make_unique<VolumeImportSheetModel>(editor, source, std::move(targetEntity)))
{
    setObjectName("Import Volume");
    setWindowTitle("Import Volume");
    // Blocks input to the parent window and its ancestors, not to the application's other windows.
    setWindowModality(Qt::WindowModal);
    setFixedWidth(450);
    VolumeImportSheetModel& model = *m_model;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    auto* title = new QLabel(EditorSymbols::glyph("flame.fill") + QStringLiteral(" Import Volume"), this);
    QFont big = title->font();
    big.setPointSize(17);
    big.setWeight(QFont::DemiBold);
    title->setFont(big);
    column->addWidget(title);
    QLabel* name = InspectorWidgets::caption(QString::fromStdString(model.sourceName()), this);
    name->setObjectName("Source");
    column->addWidget(name);

    // Holds all the options in one widget, so refresh() can disable them with a single call.
    m_form = new QWidget(this);
    auto* form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    if (model.showsCookOptions()) {
        auto* fields = new QFormLayout;
        auto* resolution = new QComboBox(m_form);
        resolution->setObjectName("Resolution");
        // The number travels as the item's data, so the handler does not depend on the order of
        // the list. An entry of 0 stands for keeping the source voxel size.
        for (const int32_t value : VolumeImportSheetModel::kResolutions)
            resolution->addItem(value == 0 ? QStringLiteral("Source voxel size")
                                           : QStringLiteral("%1 maximum axis").arg(value),
                value);
        // Connected after the list is filled: the first addItem() moves the current index from -1
        // to 0, which would otherwise already write to the model.
        QObject::connect(resolution, &QComboBox::currentIndexChanged, resolution,
            [this, resolution](int) { m_model->resolution = resolution->currentData().toInt(); });
        fields->addRow("Resolution", resolution);
        fields->addRow("Frames per second", volumeSheetNumberField("Frames per second", model.fps, m_form));
        auto* up = new QComboBox(m_form);
        up->setObjectName("Source up axis");
        up->addItem("Z up (EmberGen)", "Z");
        up->addItem("Y up", "Y");
        // Stores the item's data, "Z" or "Y", and not its label. It is connected after filling for
        // the same reason as the resolution.
        QObject::connect(up, &QComboBox::currentIndexChanged, up,
            [this, up](int) { m_model->upAxis = up->currentData().toString().toStdString(); });
        fields->addRow("Source up axis", up);
        fields->addRow(
            "Metres per source unit", volumeSheetNumberField("Metres per source unit", model.unitScale, m_form));
        form->addLayout(fields);
        form->addWidget(InspectorWidgets::caption("EmberGen centimetres: 0.01. Metres: 1.", m_form));

        auto* disclosure = new QToolButton(m_form);
        disclosure->setObjectName("Channels and frame range");
        disclosure->setText("Channels and frame range");
        disclosure->setCheckable(true);
        disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        disclosure->setArrowType(Qt::RightArrow);
        disclosure->setAutoRaise(true);
        form->addWidget(disclosure);
        // Starts folded. Folding hides the fields but leaves their values in the model, so an edit
        // made here still counts once the section is closed.
        auto* channels = new QWidget(m_form);
        channels->setObjectName("Channels");
        auto* grid = new QFormLayout(channels);
        grid->addRow("Density grid", volumeSheetTextField("Density grid", model.density, channels));
        grid->addRow("Flame grid", volumeSheetTextField("Flame grid", model.flame, channels));
        grid->addRow("Temperature grid", volumeSheetTextField("Temperature grid", model.temperature, channels));
        grid->addRow("First frame", volumeSheetIntField("First frame", model.first, channels));
        grid->addRow("Frame count (0 = all)", volumeSheetIntField("Frame count (0 = all)", model.count, channels));
        grid->addRow("Frame stride", volumeSheetIntField("Frame stride", model.stride, channels));
        channels->setVisible(false);
        QObject::connect(disclosure, &QToolButton::toggled, disclosure, [disclosure, channels](bool open) {
            disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            channels->setVisible(open);
        });
        form->addWidget(channels);
    }
    if (model.showsSceneToggles()) {
        // Created before "Add to scene" because that toggle's handler captures it; the layout
        // below still puts "Add to scene" first.
        QCheckBox* light = InspectorWidgets::toggle(
            "Create synchronized fire light", model.fireLight, [this](bool on) { m_model->fireLight = on; }, m_form);
        QCheckBox* add = InspectorWidgets::toggle(
            "Add to scene", model.addToScene,
            [this, light](bool on) {
                m_model->addToScene = on;
                // Turning "Add to scene" off greys out the light toggle but leaves the model's
                // fireLight as it was, so the choice is still there when it is turned on again.
                light->setEnabled(on);
            },
            m_form);
        // A sheet, not an inspector column: its toggles keep the sheet's own font.
        for (QCheckBox* box : {add, light})
            box->setFont(m_form->font());
        form->addWidget(add);
        form->addWidget(light);
    }
    column->addWidget(m_form);

    m_running = new QWidget(this);
    m_running->setObjectName("Running");
    auto* running = new QHBoxLayout(m_running);
    running->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(m_running);
    // An empty range makes the bar a busy indicator, as no progress figure is available to show.
    spinner->setRange(0, 0);
    spinner->setFixedWidth(60);
    spinner->setTextVisible(false);
    running->addWidget(spinner);
    running->addWidget(new QLabel("Importing volume sequence\u2026", m_running));
    running->addStretch(1);
    column->addWidget(m_running);

    m_error = InspectorWidgets::tintedLabel({}, QColor(Qt::red), this);
    m_error->setObjectName("Error");
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    m_cancel = new QPushButton("Cancel", this);
    m_cancel->setObjectName("Cancel");
    // Push buttons in a dialog are auto-default, so without this Return could trigger Cancel when
    // it has the focus.
    m_cancel->setAutoDefault(false);
    // Goes to the model and not to reject(), so it also works during an import; the sheet itself
    // closes when the model calls onClose.
    QObject::connect(m_cancel, &QPushButton::clicked, this, [this] { m_model->cancel(); });
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    m_import = new QPushButton("Import", this);
    m_import->setObjectName("Import");
    // Return in one of the fields starts the import.
    m_import->setDefault(true);
    QObject::connect(m_import, &QPushButton::clicked, this, [this] { m_model->startImport(); });
    buttons->addWidget(m_import);
    column->addLayout(buttons);

    // Hooked up once all widgets exist, since refresh() uses the form, the running row, both
    // buttons and the error label without checking them.
    m_model->onChanged = [this] { refresh(); };
    m_model->onClose = [this] {
        // Set before done(), so that reject() no longer holds the sheet back even if the model
        // still reports an import.
        m_closing = true;
        done(QDialog::Accepted);
    };
    // Sets the first state; until now the running row and the empty error label have not been
    // hidden.
    refresh();
}

VolumeImportSheet::~VolumeImportSheet()
{
    // The callbacks capture the sheet, so they are removed before its members are destroyed.
    m_model->onChanged = nullptr;
    m_model->onClose = nullptr;
}

void VolumeImportSheet::reject()
{
    // Returning without calling the base class keeps the dialog open. Otherwise the dialog ends as
    // rejected and emits finished, just as it does after onClose.
    if (m_model->importing() && !m_closing)
        return;
    QDialog::reject();
}

// Works out the whole state from the model and keeps none of its own, so it can be called at any
// time and repeatedly.
void VolumeImportSheet::refresh()
{
    const bool importing = m_model->importing();
    // Disabling the form disables everything in it. On enabling it again, Qt keeps a child
    // disabled that was disabled by itself, so the light toggle stays grey while "Add to scene" is
    // off.
    m_form->setEnabled(!importing);
    m_running->setVisible(importing);
    m_import->setEnabled(!importing);
    // Cancel sits outside the form and stays enabled; the model supplies the caption that fits the
    // present state.
    m_cancel->setText(m_model->cancelTitle());
    m_error->setText(QString::fromStdString(m_model->error));
    // An empty error hides the label, so it takes up no room in the column.
    m_error->setVisible(!m_model->error.empty());
}

} // namespace Solvarin
