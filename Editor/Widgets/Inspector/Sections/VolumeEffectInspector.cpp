/*
 * Builds the controls for one entity's volume effect from the values its model holds, and sends
 * edits back to that model under string keys. The model answers through two callbacks: a full
 * change queues rebuild(), which makes the controls anew, while a live change runs refreshLive(),
 * which writes into widgets the last rebuild left in member pointers. Every rebuild therefore has
 * to set those pointers before it ends with refreshLive(). The import sheet follows the model's
 * importSelection: presentSheet() opens, replaces or closes it, and the sheet's finished signal
 * clears the selection again.
 */
#include "Widgets/Inspector/Sections/VolumeEffectInspector.h"

#include "UI/Inspector/Sections/VolumeEffectInspectorModel.h"
#include "UI/State/EditorState.h"
#include "Widgets/Inspector/InspectorWidgets.h"
#include "Widgets/Inspector/Sections/VolumeImportSheet.h"
#include "Widgets/Kit/EditorTheme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace Solvarin {

namespace {

using nlohmann::json;

/// A number as a field shows it: up to six significant digits, "." whatever the locale.
QString volumeFieldText(double value)
{
    // 0.1234567 becomes "0.123457" and 1234567 becomes "1.23457e+06". A commit hands this
    // shortened text back, not the model's full value.
    return QString::number(value, 'g', 6);
}

// The layout comes back without a parent, so the caller must install it with setLayout() or
// addLayout().
QHBoxLayout* volumeRow()
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    return row;
}

} // namespace

VolumeEffectInspector::VolumeEffectInspector(EditorState& editor, const std::string& entityUUID, QWidget* parent)
    : QWidget(parent)
    , m_editor(editor)
    , m_model(std::make_unique<VolumeEffectInspectorModel>(editor, entityUUID))
{
    setObjectName("Volume Effect");
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_model->onChanged = [this](bool full) {
        if (!full) {
            refreshLive();
            return;
        }
        // A full read may arrive inside a control's own signal: rebuild on the next turn.
        if (m_rebuildQueued)
            return;
        // Several full changes in one turn of the event loop end in a single rebuild.
        m_rebuildQueued = true;
        // With the widget as the timer's context, the call is dropped if the widget is destroyed
        // before the turn comes.
        QTimer::singleShot(0, this, [this] {
            // Cleared before the rebuild, so a full change raised while rebuilding queues another
            // one and is not lost.
            m_rebuildQueued = false;
            rebuild();
        });
    };
    m_model->onImportSelectionChanged = [this] { presentSheet(); };
    // The first build runs directly, so the live widgets exist before any show event or model
    // callback uses them.
    rebuild();
}

VolumeEffectInspector::~VolumeEffectInspector()
{
    // Both callbacks capture this widget, so they are detached before the members and the base
    // class are torn down.
    m_model->onChanged = nullptr;
    m_model->onImportSelectionChanged = nullptr;
}

void VolumeEffectInspector::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt also sends show and hide events when an ancestor is shown or hidden, so the model follows
    // real visibility and not just calls on this widget.
    m_model->shown();
}

void VolumeEffectInspector::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_model->hidden();
}

// Shows the model's number as it was when the row was built. The raw text goes to commitNumber(),
// so reading and judging it is left to the model.
QWidget* VolumeEffectInspector::numberRow(const char* label, const char* key, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QString::fromUtf8(label));
    QHBoxLayout* line = volumeRow();
    row->setLayout(line);
    line->addWidget(new QLabel(QString::fromUtf8(label), row));
    line->addStretch(1);
    auto* field = new QLineEdit(volumeFieldText(m_model->number(key)), row);
    field->setObjectName("field");
    field->setPlaceholderText(QString::fromUtf8(label));
    field->setFixedWidth(92);
    field->setAlignment(Qt::AlignRight);
    // The lambda owns a copy of the key, so it does not depend on how long the caller's pointer
    // stays valid.
    const std::string bound = key;
    // Fires on Return or when the focus leaves, so a half-typed "0." is not committed between
    // keystrokes.
    QObject::connect(field, &QLineEdit::editingFinished, field, [this, field, bound] {
        m_model->commitNumber(bound, field->text().toStdString());
    });
    line->addWidget(field);
    return row;
}

QWidget* VolumeEffectInspector::colorRow(const char* label, const char* key, QWidget* parent)
{
    const std::array<float, 3> rgb = m_model->color(key);
    auto* row = new QWidget(parent);
    row->setObjectName(QString::fromUtf8(label));
    QHBoxLayout* line = volumeRow();
    row->setLayout(line);
    line->addWidget(new QLabel(QString::fromUtf8(label), row));
    line->addStretch(1);
    auto* swatch = new QPushButton(row);
    swatch->setObjectName("swatch");
    swatch->setFixedSize(40, 18);
    // The clamp affects the swatch alone: a colour of (2.0, 0.5, 0) is painted as #ff8000, while
    // the colour panel still opens with 2.0 for red.
    const QColor shown = QColor::fromRgbF(std::clamp(rgb[0], 0.0f, 1.0f), std::clamp(rgb[1], 0.0f, 1.0f),
        std::clamp(rgb[2], 0.0f, 1.0f));
    swatch->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 3px;").arg(shown.name()));
    const std::string bound = key;
    const std::string title = label;
    // The panel starts from the colour read when the row was built. If it returns nothing, the
    // model is left untouched; otherwise the three colour channels are stored and alpha is
    // dropped.
    QObject::connect(swatch, &QPushButton::clicked, swatch, [this, bound, title, rgb] {
        ColorPanelRequest request;
        request.title = title;
        request.color = {rgb[0], rgb[1], rgb[2], 1.0f};
        if (const auto picked = m_editor.dialogs().runColorPanel(request))
            m_model->setColor(bound, (*picked)[0], (*picked)[1], (*picked)[2]);
    });
    line->addWidget(swatch);
    return row;
}

// Fills a fresh content widget from the model's present values. State that has to outlive a
// rebuild must sit in the model or in a member such as m_qualityOpen.
void VolumeEffectInspector::rebuild()
{
    QVBoxLayout* column = InspectorWidgets::freshContent(m_content, this, 10);
    QWidget* content = m_content;
    VolumeEffectInspectorModel& model = *m_model;
    using namespace InspectorWidgets;

    auto* asset = new QLineEdit(QString::fromStdString(model.text("asset")), content);
    asset->setObjectName("Volume asset (.svol)");
    asset->setPlaceholderText("Volume asset (.svol)");
    // textEdited reports the user's typing and not setText(), and passes each keystroke on at
    // once, unlike the number rows.
    QObject::connect(asset, &QLineEdit::textEdited, asset,
        [this](const QString& text) { m_model->set("asset", text.toStdString()); });
    column->addWidget(asset);

    QHBoxLayout* choose = volumeRow();
    choose->addWidget(button("Choose Asset\u2026", [this] { m_model->chooseAsset(); }, content));
    choose->addWidget(button("Import VDB\u2026", [this] { m_model->chooseSource(); }, content));
    choose->addStretch(1);
    column->addLayout(choose);

    column->addWidget(toggle("Enabled", model.flag("enabled", true), [this](bool on) { m_model->set("enabled", on); },
        content));

    QHBoxLayout* playback = volumeRow();
    playback->addWidget(button("Restart", [this] { m_model->restart(); }, content));
    // The caption is provisional; refreshLive() at the end of the rebuild picks "Pause" or
    // "Resume".
    m_pause = button("Resume", [this] { m_model->togglePause(); }, content);
    playback->addWidget(m_pause);
    playback->addWidget(button("Stop", [this] { m_model->stop(); }, content));
    playback->addStretch(1);
    column->addLayout(playback);

    // Slider and time label share one widget, so refreshLive() can hide them together.
    m_timeline = new QWidget(content);
    m_timeline->setObjectName("Timeline");
    auto* timeline = new QVBoxLayout(m_timeline);
    timeline->setContentsMargins(0, 0, 0, 0);
    m_slider = new QSlider(Qt::Horizontal, m_timeline);
    m_slider->setObjectName("Playback");
    // The slider counts thousandths of the model's time unit: position 1500 seeks to 1.5.
    // valueChanged also fires for changes made by code, so such changes must block the slider's
    // signals or they would seek.
    QObject::connect(m_slider, &QSlider::valueChanged, m_slider, [this](int value) {
        if (m_slider->signalsBlocked())
            return;
        m_model->seek(value / 1000.0);
        // Updates the label right after the seek, without waiting for the next live refresh.
        m_timeLabel->setText(QString::fromStdString(m_model->timeLine()));
    });
    timeline->addWidget(m_slider);
    m_timeLabel = InspectorWidgets::caption({}, m_timeline);
    m_timeLabel->setObjectName("Time");
    QFont mono = m_timeLabel->font();
    mono.setStyleHint(QFont::Monospace);
    m_timeLabel->setFont(mono);
    timeline->addWidget(m_timeLabel);
    column->addWidget(m_timeline);

    column->addWidget(toggle("Play on start", model.flag("playOnStart", true),
        [this](bool on) { m_model->set("playOnStart", on); }, content));
    column->addWidget(toggle("Loop", model.flag("looping", true), [this](bool on) { m_model->set("looping", on); },
        content));
    column->addWidget(toggle("Preview in editor", model.flag("previewInEditor", true),
        [this](bool on) { m_model->set("previewInEditor", on); }, content));
    column->addWidget(numberRow("Playback rate", "playbackRate", content));
    column->addWidget(InspectorWidgets::divider(content));
    for (const VolumeNumberRow& row : VolumeEffectInspectorModel::kLookRows)
        column->addWidget(numberRow(row.label, row.key, content));
    column->addWidget(colorRow("Smoke color", "smokeColor", content));
    column->addWidget(colorRow("Emission tint", "emissionTint", content));
    column->addWidget(InspectorWidgets::divider(content));

    auto* light = new QLineEdit(QString::fromStdString(model.text("linkedLight")), content);
    light->setObjectName("Linked light UUID (optional)");
    light->setPlaceholderText("Linked light UUID (optional)");
    QObject::connect(light, &QLineEdit::textEdited, light,
        [this](const QString& text) { m_model->set("linkedLight", text.toStdString()); });
    column->addWidget(light);
    column->addWidget(numberRow("Linked light intensity", "lightIntensity", content));

    auto* disclosure = new QToolButton(content);
    disclosure->setObjectName("Quality and visibility");
    disclosure->setText("Quality and visibility");
    disclosure->setCheckable(true);
    // Set before the toggled signal is connected, so the handler does not run here; the arrow and
    // the visibility below are set from the same flag by hand.
    disclosure->setChecked(m_qualityOpen);
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->setArrowType(m_qualityOpen ? Qt::DownArrow : Qt::RightArrow);
    disclosure->setAutoRaise(true);
    column->addWidget(disclosure);
    auto* quality = new QWidget(content);
    auto* qualityColumn = new QVBoxLayout(quality);
    qualityColumn->setContentsMargins(12, 0, 0, 0);
    for (const VolumeNumberRow& row : VolumeEffectInspectorModel::kQualityRows)
        qualityColumn->addWidget(numberRow(row.label, row.key, quality));
    quality->setVisible(m_qualityOpen);
    QObject::connect(disclosure, &QToolButton::toggled, disclosure, [this, disclosure, quality](bool open) {
        // Remembered in the widget, so the next rebuild brings the section back open or closed as
        // the user left it.
        m_qualityOpen = open;
        disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        quality->setVisible(open);
    });
    column->addWidget(quality);

    m_cache = InspectorWidgets::caption({}, content);
    m_cache->setObjectName("Cache");
    column->addWidget(m_cache);
    m_error = tintedLabel({}, QColor(Qt::red), content);
    m_error->setObjectName("Error");
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_error);

    QHBoxLayout* footer = volumeRow();
    footer->addWidget(button("Reload Asset", [this] { m_model->reloadAsset(); }, content));
    footer->addStretch(1);
    QPushButton* remove = button("Remove", [this] { m_model->remove(); }, content);
    remove->setStyleSheet("color: #ff453a;");
    footer->addWidget(remove);
    column->addLayout(footer);

    m_body->addWidget(m_content);
    // Must come last: it writes to the pause button, slider, labels and error line created above.
    refreshLive();
}

// Leaves the editable fields alone, so it can run while the user is typing in one.
void VolumeEffectInspector::refreshLive()
{
    if (!m_timeline)
        return;
    const VolumeEffectInspectorModel& model = *m_model;
    m_pause->setText(model.number("playing") > 0.0 ? "Pause" : "Resume");
    const bool timeline = model.showsTimeline();
    m_timeline->setVisible(timeline);
    // While the handle is held, range and value stay put; otherwise a refresh would pull the
    // handle away from the user's drag.
    if (timeline && !m_slider->isSliderDown()) {
        // Both calls below can emit valueChanged, which would turn a plain refresh into a seek.
        const QSignalBlocker quiet(m_slider);
        // The cap of 1.0e6 gives at most 1,000,000,000 steps, which fits an int. A duration of
        // 12.3456 becomes 12346. The range is set first because setValue() clamps to the current
        // range.
        m_slider->setRange(0, int(std::lround(std::min(model.number("duration"), 1.0e6) * 1000.0)));
        m_slider->setValue(int(std::lround(std::clamp(model.number("time"), 0.0, 1.0e6) * 1000.0)));
    }
    m_timeLabel->setText(QString::fromStdString(model.timeLine()));
    m_cache->setText(QString::fromStdString(model.cacheLine()));
    const std::string error = model.text("error");
    m_error->setText(QString::fromStdString(error));
    m_error->setVisible(!error.empty());
}

// Brings the sheet in line with the model's selection: none closes an open sheet, and a new one
// replaces whatever sheet is up.
void VolumeEffectInspector::presentSheet()
{
    if (!m_model->importSelection) {
        // close() passes through the sheet's reject(), so a sheet with a running import stays
        // open.
        if (m_sheet)
            m_sheet->close();
        return;
    }
    if (m_sheet) {
        // Cuts the old sheet's finished handler first, so its end cannot clear the selection that
        // the new sheet is about to use.
        m_sheet->disconnect(this);
        m_sheet->deleteLater();
    }
    m_sheet = new VolumeImportSheet(m_editor, m_model->importSelection->url, m_model->entityUUID(), this);
    // Runs for an accepted and a rejected sheet alike. The captured pointer is compared with
    // m_sheet, so a sheet that is no longer the current one changes nothing.
    QObject::connect(m_sheet, &QDialog::finished, this, [this, sheet = m_sheet] {
        if (m_sheet != sheet)
            return;
        m_sheet = nullptr;
        // Deleted later because the sheet is still emitting its signal here.
        sheet->deleteLater();
        m_model->importSelection.reset();
    });
    // open() returns at once; the outcome arrives through the finished handler above.
    m_sheet->open();
}

} // namespace Solvarin
