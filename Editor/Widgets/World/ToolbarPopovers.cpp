/*
 * Builds the contents of two popovers from small helpers that make a header, a bound slider or a
 * text field. In the foliage popover the model holds the truth: a control writes its field, and
 * the field's observers then redraw the control from it, either in refresh() or inside the slider
 * helper. The camera popover keeps its own copy of the speed instead, and setSpeed() passes each
 * change to the bridge before redrawing. Both redraw with slider or checkbox signals blocked, so
 * showing a value never counts as the user changing it.
 */
#include "Widgets/World/ToolbarPopovers.h"

#include "UI/State/EditorState.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/ModelWatch.h"
#include "Widgets/Kit/NumberFormatters.h"
#include "Widgets/Kit/PanelParts.h"

#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <tuple>

namespace Solvarin {

using PanelParts::qt;

namespace {

// A QSlider holds whole numbers only, so each brush range is cut into 1000 steps. For Radius, from
// 0.25 to 12, one step is 11.75 / 1000 = 0.01175.
constexpr int kPopoverSliderSteps = 1000;

/// The symbol in its colour and the title at 13 points, semibold.
QWidget* header(QWidget* parent, const char* symbol, const QColor& symbolColor, const QString& title)
{
    QFont font = EditorTheme::fontBody();
    font.setPointSizeF(13);
    font.setWeight(QFont::DemiBold);
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(PanelParts::label(EditorSymbols::glyph(symbol), font, symbolColor, row));
    layout->addWidget(PanelParts::label(title, font, EditorTheme::primaryText(), row));
    // Leading-aligned: the spare width goes after the title, never between it and its symbol.
    layout->addStretch(1);
    return row;
}

/// A labelled slider over [lo, hi] bound to a model field; the value is printed with `format`.
QWidget* brushSlider(QWidget* parent, const QString& title, Published<float>& field, double lo, double hi,
    const char* format)
{
    // The returned box owns the slider and the value label, and the lambdas below hold `field` by
    // reference, so the field has to outlive the box.
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->addWidget(PanelParts::label(title, EditorTheme::fontBody(), EditorTheme::secondaryText(), box));
    row->addStretch(1);
    QLabel* value = PanelParts::label("", EditorTheme::fontMono(), EditorTheme::primaryText(), box);
    row->addWidget(value);
    column->addLayout(row);
    auto* slider = new QSlider(Qt::Horizontal, box);
    slider->setObjectName(QString("slider:") + title);
    slider->setRange(0, kPopoverSliderSteps);
    QPalette palette = slider->palette();
    palette.setColor(QPalette::Highlight, EditorTheme::namedColor(EditorTheme::NamedColor::Green));
    slider->setPalette(palette);
    column->addWidget(slider);
    // Signals are blocked because the slider's position is rounded. A radius of 3 lands on step
    // 234 (2.75 / 11.75 * 1000 = 234.04), and step 234 maps back to 2.9995; unblocked, merely
    // showing the value would write that back into the model. The label prints the field itself,
    // not the slider's rounded position, and so stays exact for a value outside [lo, hi], where
    // the slider stops at its end.
    auto show = [&field, slider, value, lo, hi, format] {
        const QSignalBlocker block(slider);
        slider->setValue(int(std::lround((field() - lo) / (hi - lo) * kPopoverSliderSteps)));
        value->setText(QString::asprintf(format, double(field())));
    };
    // The inverse of the mapping in `show`: step 0 gives lo, step 1000 gives hi. The label is not
    // touched here; it follows through the observer.
    QObject::connect(slider, &QSlider::valueChanged, box,
        [&field, lo, hi](int step) { field.set(float(lo + (hi - lo) * step / kPopoverSliderSteps)); });
    // Reads the field after the turn of its change, as every watched view does.
    const auto id = field.observe([box, show](const float&) { QTimer::singleShot(0, box, show); });
    // The observer belongs to the field, not to Qt's object tree, so it has to be removed when the
    // box goes. A call already queued by singleShot is dropped by Qt, since the box is its context
    // object.
    QObject::connect(box, &QObject::destroyed, [&field, id] { field.stopObserving(id); });
    show();
    return box;
}

/// Insets of a scale field's text inside its input frame.
constexpr int kScaleFieldInsetX = 6;
constexpr int kScaleFieldInsetY = 4;

/// A scale field: its caption over a plain text field framed as an editor input; non-numeric text leaves
/// the value.
QLineEdit* compactScaleField(QWidget* parent, QLayout* into, const QString& title, Published<float>& field)
{
    // `into` has to be a box layout, because it is cast to one without a check at the end. The
    // caller keeps the returned edit so that refresh() can update its text when the model changes.
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    column->addWidget(PanelParts::label(title, EditorTheme::fontCaption(), EditorTheme::secondaryText(), parent));
    auto* frame = new PanelParts::InputRow(parent);
    frame->setObjectName(QString("frame:") + title);
    auto* inset = new QHBoxLayout(frame);
    inset->setContentsMargins(kScaleFieldInsetX, kScaleFieldInsetY, kScaleFieldInsetX, kScaleFieldInsetY);
    auto* edit = new QLineEdit(frame);
    edit->setObjectName(QString("field:") + title);
    edit->setPlaceholderText("1.0");
    edit->setFont(EditorTheme::fontMono());
    // Plain: the frame behind it draws the input's fill and border.
    edit->setFrame(false);
    edit->setTextMargins(0, 0, 0, 0);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    edit->setPalette(palette);
    // Runs on Return and when the field loses focus. The finite check comes after narrowing to
    // float: 1e39 is a valid double but becomes infinity as a float, and is refused. The text is
    // then rewritten from the field in either case, so "abc" turns back into the current value and
    // an accepted number takes the standard format.
    QObject::connect(edit, &QLineEdit::editingFinished, edit, [edit, &field] {
        if (const std::optional<double> value = NumberFormatters::parseFloat(edit->text());
            value && std::isfinite(float(*value)))
            field.set(float(*value));
        edit->setText(NumberFormatters::formatFloat(double(field())));
    });
    inset->addWidget(edit);
    column->addWidget(frame);
    static_cast<QBoxLayout*>(into)->addLayout(column);
    return edit;
}

/// Both popovers are framed with this radius.
constexpr qreal kPopoverCornerRadius = 5.0;
// Fixed widths of the bodies handed to setContent(). The stretches in the rows and the wrapped
// hint fill this width, so a longer text or value does not widen the popover.
constexpr int kFoliageWidth = 280;
constexpr int kCameraWidth = 200;
/// Between the lines of the model block and of the speed block.
constexpr int kBlockSpacing = 6;

/// A camera speed preset: its number in the 10-point monospaced font on a small rounded tile, drawn
/// selected while checked.
class PresetButton final : public QToolButton {
public:
    // Takes no keyboard focus, so clicking a preset leaves the focus where it was. The font is set
    // here because sizeHint() measures with it.
    explicit PresetButton(QWidget* parent)
        : QToolButton(parent)
    {
        QFont font = EditorTheme::fontMono();
        font.setPointSizeF(10);
        font.setWeight(QFont::Normal);
        setFont(font);
        setFocusPolicy(Qt::NoFocus);
    }

    QSize sizeHint() const override
    {
        // Room for the text plus 8 pixels on the left and right and 4 above and below. The minimum
        // is the same size, so a layout cannot squeeze the number.
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 16, metrics.height() + 8};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Replaces the style's button drawing entirely, so the checked state shows only through
        // the fill, outline and text colour chosen here.
        QPainter painter(this);
        const bool selected = isChecked();
        PanelParts::paintRounded(painter, QRectF(rect()), 3, CameraSettingsPopover::presetFill(selected),
            CameraSettingsPopover::presetOutline(selected));
        painter.setFont(font());
        painter.setPen(selected ? EditorTheme::primaryText() : EditorTheme::secondaryText());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

// Lays out the controls first and starts watching the model last, because refresh() dereferences
// the switch, labels and fields and needs them all to exist. The closing refresh() gives them
// their first values.
FoliageBrushPopover::FoliageBrushPopover(EditorState& editor, QWidget* parent)
    : EditorPopover(parent)
    , m_editor(editor)
{
    setObjectName("foliagePopover");
    m_watch = std::make_unique<ModelWatch>(this, [this] { refresh(); });
    // The controls are made on the popover and move into the framed column as they are laid out.
    auto* body = new QWidget(this);
    body->setFixedWidth(kFoliageWidth);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* top = new QHBoxLayout;
    const QColor green = EditorTheme::namedColor(EditorTheme::NamedColor::Green);
    top->addWidget(header(this, "leaf.fill", green, "Foliage Brush"));
    top->addStretch(1);
    m_switch = new QCheckBox(this);
    m_switch->setObjectName("foliageSwitch");
    // Uses clicked, which Qt emits for a user's click but not for setChecked(), so only the user
    // can start the switch-over in setBrushEnabled().
    connect(m_switch, &QCheckBox::clicked, this, [this](bool on) { setBrushEnabled(on); });
    top->addWidget(m_switch);
    column->addLayout(top);
    column->addWidget(new PanelParts::Divider(this));
    QFont caption("Monospace");
    caption.setStyleHint(QFont::Monospace);
    caption.setPointSizeF(9);
    auto* modelBlock = new QVBoxLayout;
    modelBlock->setSpacing(kBlockSpacing);
    modelBlock->addWidget(PanelParts::label("MODEL", caption, EditorTheme::secondaryText(), this));
    m_model = PanelParts::label("", EditorTheme::fontBodyMedium(), EditorTheme::primaryText(), this);
    m_model->setObjectName("foliageModelName");
    modelBlock->addWidget(m_model);
    auto* choose = new QPushButton(QString::fromUtf8("Choose Model\u2026"), this);
    connect(choose, &QPushButton::clicked, this, [this] { m_editor.chooseFoliageModel(); });
    modelBlock->addWidget(choose, 0, Qt::AlignLeft);
    column->addLayout(modelBlock);
    column->addWidget(brushSlider(this, "Radius", editor.foliageBrushRadius, 0.25, 12, "%.2f m"));
    auto* instances = new QHBoxLayout;
    instances->addWidget(PanelParts::label("Instances / Stamp", EditorTheme::fontBody(), EditorTheme::secondaryText(), this));
    instances->addStretch(1);
    // A stepper labelled with its count: the count is read, not typed.
    m_instances = PanelParts::label("", EditorTheme::fontMono(), EditorTheme::primaryText(), this);
    m_instances->setObjectName("foliageInstances");
    m_instances->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_instances->setFixedWidth(26);
    instances->addWidget(m_instances);
    auto* arrows = new QVBoxLayout;
    arrows->setSpacing(0);
    // Holding an arrow repeats its clicked signal, so each repeat is one more call of
    // stepInstances(), which stops at the limits.
    for (const auto& [name, arrow, delta] : {std::tuple {"foliageInstancesUp", Qt::UpArrow, 1},
             std::tuple {"foliageInstancesDown", Qt::DownArrow, -1}}) {
        auto* button = new QToolButton(this);
        button->setObjectName(name);
        button->setArrowType(arrow);
        button->setAutoRaise(true);
        button->setAutoRepeat(true);
        button->setFixedSize(16, 11);
        connect(button, &QToolButton::clicked, this, [this, delta = delta] { stepInstances(delta); });
        arrows->addWidget(button);
    }
    instances->addLayout(arrows);
    column->addLayout(instances);
    column->addWidget(brushSlider(this, "Stroke Spacing", editor.foliageBrushSpacing, 0.2, 1.5, "%.2f x"));
    auto* scales = new QHBoxLayout;
    scales->setSpacing(10);
    m_minScale = compactScaleField(this, scales, "Min Scale", editor.foliageMinimumScale);
    m_maxScale = compactScaleField(this, scales, "Max Scale", editor.foliageMaximumScale);
    column->addLayout(scales);
    column->addWidget(brushSlider(this, "Ground Offset", editor.foliageVerticalOffset, -1, 1, "%.2f m"));
    m_randomYaw = new QCheckBox("Random Y Rotation", this);
    m_randomYaw->setFont(EditorTheme::fontBody());
    // toggled also fires on setChecked(), unlike the clicked signal of the header switch. That is
    // why refresh() blocks this checkbox and the next one before setting them.
    connect(m_randomYaw, &QCheckBox::toggled, this, [this](bool on) { m_editor.foliageRandomYaw.set(on); });
    column->addWidget(m_randomYaw);
    m_alignToNormal = new QCheckBox("Align to Surface", this);
    m_alignToNormal->setFont(EditorTheme::fontBody());
    connect(m_alignToNormal, &QCheckBox::toggled, this, [this](bool on) { m_editor.foliageAlignToNormal.set(on); });
    column->addWidget(m_alignToNormal);
    QLabel* hint = PanelParts::label("Select a Plane, enable the brush and drag in Scene view. Hold Alt to erase. "
                                     "Each stroke is one Undo step.",
        EditorTheme::fontCaption(), EditorTheme::secondaryText(), this);
    // Without wrapping, the hint would need one long line, far wider than the fixed body.
    hint->setWordWrap(true);
    column->addWidget(hint);
    setContent(body, kPopoverCornerRadius);
    // Radius, Stroke Spacing and Ground Offset are absent here because brushSlider() observes
    // those fields itself.
    m_watch->watch(editor.foliagePaintEnabled).watch(editor.foliageModelPath).watch(editor.foliageInstancesPerStamp)
        .watch(editor.foliageMinimumScale).watch(editor.foliageMaximumScale).watch(editor.foliageRandomYaw)
        .watch(editor.foliageAlignToNormal);
    refresh();
}

FoliageBrushPopover::~FoliageBrushPopover() = default;

QString FoliageBrushPopover::modelName(const std::string& path)
{
    // Keeps the last path component: "Models/Trees/oak.glb" gives "oak.glb".
    return path.empty() ? QString("No model selected") : qt(std::filesystem::path(path).filename().string());
}

void FoliageBrushPopover::setBrushEnabled(bool on)
{
    // Turning on ends terrain painting even when no model is chosen; the foliage flag then stays
    // false. The click has already ticked the checkbox by that time, so the direct refresh() at
    // the end is what unticks it, without relying on a change of the field.
    if (on) {
        m_editor.terrainPaintEnabled.set(false);
        m_editor.bridge().endTerrainPaint();
        m_editor.foliagePaintEnabled.set(!m_editor.foliageModelPath().empty());
    } else {
        m_editor.bridge().endFoliagePaint();
        m_editor.foliagePaintEnabled.set(false);
    }
    refresh();
}

void FoliageBrushPopover::stepInstances(int delta)
{
    // The sum is clamped, not the delta: at 16 an up step gives 17 and is cut to 16, at 1 a down
    // step gives 0 and is raised to 1.
    m_editor.foliageInstancesPerStamp.set(std::clamp(int(m_editor.foliageInstancesPerStamp()) + delta, 1, 16));
    refresh();
}

void FoliageBrushPopover::refresh()
{
    // The blockers live until the function returns and cover every setChecked() below. Otherwise
    // the two lower checkboxes would write the values just read back into the model.
    const QSignalBlocker blocks[] {QSignalBlocker(m_switch), QSignalBlocker(m_randomYaw), QSignalBlocker(m_alignToNormal)};
    m_switch->setChecked(m_editor.foliagePaintEnabled());
    m_model->setText(modelName(m_editor.foliageModelPath()));
    m_instances->setText(QString::asprintf("%lld", static_cast<long long>(m_editor.foliageInstancesPerStamp())));
    m_randomYaw->setChecked(m_editor.foliageRandomYaw());
    m_alignToNormal->setChecked(m_editor.foliageAlignToNormal());
    // A field being typed in is left alone, or a model change would overwrite half-entered text.
    // It catches up when editing finishes, since that handler rewrites the text from the model.
    if (!m_minScale->hasFocus())
        m_minScale->setText(NumberFormatters::formatFloat(double(m_editor.foliageMinimumScale())));
    if (!m_maxScale->hasFocus())
        m_maxScale->setText(NumberFormatters::formatFloat(double(m_editor.foliageMaximumScale())));
}

// `speed` is the starting value to show. Nothing here watches the model, so the popover follows
// only changes made through its own setSpeed(). The final refresh() shows the speed without
// sending it to the bridge.
CameraSettingsPopover::CameraSettingsPopover(EditorState& editor, float speed, QWidget* parent)
    : EditorPopover(parent)
    , m_editor(editor)
    , m_speed(speed)
{
    setObjectName("cameraPopover");
    auto* body = new QWidget(this);
    body->setFixedWidth(kCameraWidth);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(header(this, "video.fill", EditorTheme::accent(), "Camera"));
    column->addWidget(new PanelParts::Divider(this));
    auto* speedBlock = new QVBoxLayout;
    speedBlock->setSpacing(kBlockSpacing);
    auto* row = new QHBoxLayout;
    row->addWidget(PanelParts::label("Move Speed", EditorTheme::fontBody(), EditorTheme::secondaryText(), this));
    row->addStretch(1);
    m_value = PanelParts::label("", EditorTheme::fontMono(), EditorTheme::primaryText(), this);
    m_value->setObjectName("cameraSpeedValue");
    row->addWidget(m_value);
    speedBlock->addLayout(row);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName("cameraSpeedSlider");
    // Positions are tenths, so 10 to 500 stands for 1.0 to 50.0 and position 127 gives 12.7. The
    // range is set before the signal is connected: it moves the slider from 0 to 10, which would
    // otherwise send a speed of 1.0 while the popover is being built.
    m_slider->setRange(10, 500);
    connect(m_slider, &QSlider::valueChanged, this, [this](int tenths) { setSpeed(float(tenths) / 10.0f); });
    speedBlock->addWidget(m_slider);
    auto* presets = new QHBoxLayout;
    presets->setSpacing(6);
    presets->setAlignment(Qt::AlignLeft);
    for (int preset : kPresets) {
        auto* button = new PresetButton(this);
        button->setObjectName(QString("cameraPreset:%1").arg(preset));
        button->setText(QString::number(preset));
        button->setCheckable(true);
        // A click on a checkable button flips it first. Clicking the preset already in use would
        // therefore leave it unchecked, but setSpeed() refreshes every preset and checks it again.
        connect(button, &QToolButton::clicked, this, [this, preset] { setSpeed(float(preset)); });
        m_presets.push_back(button);
        presets->addWidget(button);
    }
    speedBlock->addLayout(presets);
    column->addLayout(speedBlock);
    column->addWidget(PanelParts::label("Hold right-click + WASD to move", EditorTheme::fontCaption(),
        EditorTheme::secondaryText(), this));
    auto* focus = new QPushButton("Focus Selection (F)", this);
    connect(focus, &QPushButton::clicked, this, [this] {
        // The selection is read at the click, and with several entities selected only the first is
        // focused. An empty selection or an empty first id does nothing.
        const std::vector<std::string> selected = m_editor.bridge().getAllSelectedEntityUUIDs();
        if (!selected.empty() && !selected.front().empty())
            m_editor.bridge().focusSceneCameraOnEntity(selected.front());
    });
    column->addWidget(focus, 0, Qt::AlignLeft);
    setContent(body, kPopoverCornerRadius);
    refresh();
}

void CameraSettingsPopover::setSpeed(float speed)
{
    // The speed is stored before refresh(), which draws from m_speed. No limit is applied here:
    // the slider and the presets keep within 1 to 50, but another caller's value is sent as given.
    m_speed = speed;
    m_editor.bridge().setCameraMoveSpeed(speed);
    refresh();
}

QColor CameraSettingsPopover::presetFill(bool selected)
{
    QColor fill = selected ? EditorTheme::accent()
        : EditorTheme::isDark ? WidgetHelpers::rgb(0.105, 0.115, 0.138)
                              : WidgetHelpers::rgb(0.93, 0.95, 0.98);
    // Changes the alpha of a local copy, so the theme's accent keeps its own opacity.
    fill.setAlphaF(selected ? 0.22f : 0.92f);
    return fill;
}

QColor CameraSettingsPopover::presetOutline(bool selected)
{
    if (!selected)
        return EditorTheme::hairline();
    QColor outline = EditorTheme::accent();
    outline.setAlphaF(0.5f);
    return outline;
}

bool CameraSettingsPopover::presetSelected(float speed, int preset)
{
    // lround rounds halves away from zero: 9.6 and 10.4 both select 10, while 10.5 becomes 11 and
    // selects no preset.
    return std::lround(speed) == preset;
}

float CameraSettingsPopover::speedFromAnswer(const nlohmann::json& answer)
{
    // Takes whole and fractional numbers alike, so 12 gives 12.0, but the text "12" falls back to
    // 5, as does an answer that is null or an array.
    if (!answer.is_object())
        return 5.0f;
    const auto it = answer.find("speed");
    return it != answer.end() && it->is_number() ? it->get<float>() : 5.0f;
}

void CameraSettingsPopover::refresh()
{
    m_value->setText(QString::asprintf("%.1f", double(m_speed)));
    {
        // Blocked so that a speed off the slider's grid survives being shown: 0.5 would be
        // position 5, is held at 10, and would otherwise come back through setSpeed() as 1.0.
        const QSignalBlocker block(m_slider);
        m_slider->setValue(int(std::lround(m_speed * 10)));
    }
    // m_presets was filled by looping over kPresets, so the same index means the same preset in
    // both.
    for (size_t i = 0; i < m_presets.size(); ++i)
        m_presets[i]->setChecked(presetSelected(m_speed, kPresets[i]));
}

} // namespace Solvarin
