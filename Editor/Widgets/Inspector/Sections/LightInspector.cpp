/*
 * Builds the editor panel for one light and keeps it in step with a LightInspectorModel. A control
 * writes its value into the model and then pushes it to the engine, while onChanged brings model
 * changes back. modelChanged() picks the cheaper way: if layoutKey() still equals the key stored
 * by build(), the registered refreshers update the existing widgets, otherwise the content is
 * rebuilt. Callbacks refer to the model's own fields, so the model must outlive the content. The
 * sun's intensity control, the debug switches and the emissive source popup are separate widgets
 * defined here too.
 */
#include "Widgets/Inspector/Sections/LightInspector.h"

#include "UI/Inspector/Sections/LightInspectorModel.h"
#include "UI/State/EditorState.h"
#include "Widgets/Inspector/InspectorWidgets.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Solvarin {

namespace {

namespace W = InspectorWidgets;
using json = nlohmann::json;

// Both numbers go to SunIntensityCurve through DirectionalIntensityControl. The slider's tooltip
// repeats the 16 as plain text, so the two must be changed together.
constexpr double kLightSunLimit = 16.0;
constexpr double kLightSunKnee = 0.1;

/// The painted track of the sun control: a click or drag delivers the position under the pointer.
class LightSunSlider final : public QWidget {
public:
    // The slider stores no value. It asks for the position whenever it paints and reports a new
    // one through the second callback, so the owner stays the single source of the intensity.
    LightSunSlider(std::function<double()> position, std::function<void(double)> moved, QWidget* parent)
        : QWidget(parent)
        , m_position(std::move(position))
        , m_moved(std::move(moved))
    {
        setObjectName("Directional Light Intensity");
        setAccessibleName("Directional Light Intensity");
        setToolTip(
            "Fine control near daylight values. Enter an exact intensity in the field for values above 16.");
        setFixedHeight(18);
        setMinimumWidth(80);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double p = std::clamp(m_position(), 0.0, 1.0);
        // The margins of 7 pixels leave room for the knob's radius of 6 and its outline. At a
        // width of 114 the track runs from 7 to 107, and a position of 0.25 puts the knob at 32.
        const qreal left = 7, right = width() - 7, middle = height() / 2.0;
        const qreal knob = left + (right - left) * p;
        painter.setPen(Qt::NoPen);
        painter.setBrush(EditorTheme::hairline());
        painter.drawRoundedRect(QRectF(left, middle - 2, right - left, 4), 2, 2);
        painter.setBrush(EditorTheme::accent());
        painter.drawRoundedRect(QRectF(left, middle - 2, knob - left, 4), 2, 2);
        painter.setBrush(QColor(Qt::white));
        painter.setPen(QPen(EditorTheme::hairline(), 1));
        painter.drawEllipse(QPointF(knob, middle), 6, 6);
    }
    void mousePressEvent(QMouseEvent* event) override { deliver(event->position().x()); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (event->buttons() & Qt::LeftButton)
            deliver(event->position().x());
    }

private:
    // The inverse of the mapping in paintEvent: at a width of 114, x = 32 gives (32 - 7) / 100 =
    // 0.25. The span is kept at 1 or more so a very narrow widget cannot divide by zero, and the
    // clamp holds a drag that leaves the track at its nearer end.
    void deliver(qreal x)
    {
        const qreal span = std::max<qreal>(1, width() - 14);
        m_moved(std::clamp(double((x - 7) / span), 0.0, 1.0));
        // Repaints after the callback has run, because painting asks the owner for the position
        // again.
        update();
    }

    std::function<double()> m_position;
    std::function<void(double)> m_moved;
};

/// The emissive source row: takes plain-text drops, highlighted while one hovers.
class LightEmissiveRow final : public QWidget {
public:
    // Keeps a reference to the model, which also holds the hover flag. The changed callback is
    // called only after a drop that the model accepted.
    LightEmissiveRow(LightInspectorModel& model, std::function<void()> changed, QWidget* parent)
        : QWidget(parent)
        , m_model(model)
        , m_changed(std::move(changed))
    {
        setObjectName("Emissive Source Row");
        setAcceptDrops(true);
        setAutoFillBackground(true);
        setToolTip(
            "Choose a fixture or drag one from the Hierarchy. Its emissive material supplies the fog color.");
        highlight();
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        // Refusing a drag here means Qt sends this widget no drop for it, so the flag and the
        // highlight stay untouched.
        if (!event->mimeData()->hasText())
            return event->ignore();
        event->acceptProposedAction();
        m_model.emissiveDropTargeted = true;
        highlight();
    }
    void dragLeaveEvent(QDragLeaveEvent*) override
    {
        m_model.emissiveDropTargeted = false;
        highlight();
    }
    void dropEvent(QDropEvent* event) override
    {
        // A drop is not followed by a leave event, so the hover state has to be cleared here too.
        // It happens before the text check so that a refused drop also ends the highlight.
        m_model.emissiveDropTargeted = false;
        highlight();
        if (!event->mimeData()->hasText())
            return event->ignore();
        event->acceptProposedAction();
        if (m_model.dropEmissiveSource(event->mimeData()->text().toStdString()) && m_changed)
            m_changed();
    }

private:
    // Works through the Window colour, which is painted only because the constructor turned on
    // autoFillBackground. The flag must be set before the call.
    void highlight()
    {
        QPalette palette = this->palette();
        QColor accent = EditorTheme::accent();
        accent.setAlphaF(0.18f);
        palette.setColor(QPalette::Window, m_model.emissiveDropTargeted ? accent : QColor(Qt::transparent));
        setPalette(palette);
    }

    LightInspectorModel& m_model;
    std::function<void()> m_changed;
};

/// The source popover; closing it in any way tells the model.
class LightEmissivePopup final : public QFrame {
public:
    LightEmissivePopup(std::function<void()> closed, QWidget* parent)
        : QFrame(parent, Qt::Popup)
        , m_closed(std::move(closed))
    {
        setObjectName("Emissive Source Picker");
        setFrameShape(QFrame::StyledPanel);
        setFixedSize(300, 260);
        // The popup destroys itself once closed, so its opener needs a guarded pointer and must
        // test it before each use.
        setAttribute(Qt::WA_DeleteOnClose);
    }

protected:
    // Choosing an entry, pressing Escape and clicking outside all end in a hide event, so one hook
    // covers them and no separate close handling is needed.
    void hideEvent(QHideEvent* event) override
    {
        QFrame::hideEvent(event);
        if (m_closed)
            m_closed();
    }

private:
    std::function<void()> m_closed;
};

QLabel* lightTitle(const QString& text, QWidget* parent, int size = 11, QFont::Weight weight = QFont::Medium)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSize(size);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

/// A caption on the left and the control on the right.
QWidget* lightLabelled(const QString& text, QWidget* control, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The caption is created before the control is moved into the row. buildShadows later looks it
    // up with findChild<QLabel*>, so a further label in this row could be found in its place.
    layout->addWidget(lightTitle(text, row));
    layout->addStretch(1);
    // Callers create the control without a parent; from here on the row owns it and deletes it.
    control->setParent(row);
    layout->addWidget(control, 2);
    return row;
}

/// A caption over a control that takes the full width (the segmented pickers).
QWidget* lightStacked(const QString& text, QWidget* control, QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(lightTitle(text, block));
    control->setParent(block);
    layout->addWidget(control);
    return block;
}

// Turns an engine value into a position in the option list, since the two need not agree: with
// values 0, 2 and 5, the value 5 gives index 2. The first match wins, and -1 means that no option
// has the value.
int lightOptionIndex(const std::vector<LightUnitOption>& options, int64_t value)
{
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i].value == value)
            return int(i);
    return -1;
}

std::vector<QString> lightLabels(const std::vector<std::string>& texts)
{
    std::vector<QString> labels;
    for (const std::string& text : texts)
        labels.push_back(QString::fromStdString(text));
    return labels;
}

std::vector<QString> lightLabels(const std::vector<LightUnitOption>& options)
{
    std::vector<QString> labels;
    for (const LightUnitOption& option : options)
        labels.push_back(QString::fromStdString(option.label));
    return labels;
}

} // namespace

// --- Sun intensity
// --------------------------------------------------------------------------------------------

DirectionalIntensityControl::DirectionalIntensityControl(
    float value, std::function<void(float)> onChange, double sliderLimit, double knee, QWidget* parent)
    : QWidget(parent)
    , m_value(value)
    , m_onChange(std::move(onChange))
    , m_limit(sliderLimit)
    , m_knee(knee)
{
    setObjectName("Directional Intensity");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    top->addWidget(lightTitle("Intensity", this));
    top->addStretch(1);
    m_field = new QLineEdit(this);
    m_field->setObjectName("Intensity");
    m_field->setAccessibleName("Intensity");
    m_field->setFixedWidth(84);
    m_field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_field->setFont(QFont(EditorTheme::fontMono().family(), 11));
    // editingFinished covers the Return key and, together with the event filter, loss of focus. A
    // second commit of a number equal to m_value is harmless, because commit() then only rewrites
    // the text.
    connect(m_field, &QLineEdit::editingFinished, this, [this] { commit(); });
    m_field->installEventFilter(this);
    top->addWidget(m_field);
    column->addLayout(top);
    m_slider = new LightSunSlider([this] { return position(); }, [this](double p) { moveSlider(p); }, this);
    column->addWidget(m_slider);
    refreshDraft();
}

// Only observes the focus change; the event is passed on, so the field still does its own focus
// handling.
bool DirectionalIntensityControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::FocusOut)
        commit();
    return QWidget::eventFilter(watched, event);
}

// The way in for values from outside, and the only place that changes m_value after construction.
// It does not call m_onChange, so it cannot start a loop. A focused field keeps what the user is
// typing, while the slider repaints in either case.
void DirectionalIntensityControl::setValue(float value)
{
    m_value = value;
    if (!m_field->hasFocus())
        refreshDraft();
    m_slider->update();
}

double DirectionalIntensityControl::position() const
{
    return SunIntensityCurve::position(m_value, m_limit, m_knee);
}

// Reports the intensity but does not store it. The owner has to answer with setValue(), otherwise
// the knob is painted at its old place again.
void DirectionalIntensityControl::moveSlider(double p)
{
    if (m_onChange)
        m_onChange(SunIntensityCurve::intensityAt(std::clamp(p, 0.0, 1.0), m_limit, m_knee));
}

// Replaces the field's text with the held value, at up to seven significant digits. Group
// separators are left out, so twelve thousand reads 12000 and can be edited without stray marks.
void DirectionalIntensityControl::refreshDraft()
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    m_field->setText(locale.toString(double(m_value), 'g', 7));
}

// Accepts the typed number or restores the last good text. As with the slider, an accepted number
// goes to m_onChange only, and m_value changes when the owner calls setValue().
void DirectionalIntensityControl::commit()
{
    // The user's locale first (a decimal comma where it has one), then any ordinary form.
    QLocale locale;
    bool ok = false;
    const QString text = m_field->text().trimmed();
    std::optional<float> number;
    const double read = locale.toDouble(text, &ok);
    // The range is tested on the double before it is narrowed, because converting a value beyond
    // float's range is undefined. A text such as 1e39 parses as a double but fails this test and
    // goes on to the lenient reader.
    if (ok && std::isfinite(read) && std::fabs(read) <= double(std::numeric_limits<float>::max()))
        number = float(read);
    else
        number = W::lenientNumber(text);
    // Unreadable text, an empty field, infinities, NaN and negative numbers all end here and bring
    // the old value back. So does an unchanged number, which keeps mere focus changes from causing
    // engine writes.
    if (!number || !std::isfinite(*number) || *number < 0.0f || *number == m_value) {
        refreshDraft();
        return;
    }
    // Typing -0 passes the negative test, since -0 is not less than 0. It is replaced by plain
    // zero here so that no signed zero is sent on.
    if (m_onChange)
        m_onChange(*number == 0.0f ? 0.0f : *number);
}

// --- Debug toggles
// --------------------------------------------------------------------------------------------

DebugToggles::DebugToggles(EditorBridge& bridge, QWidget* parent)
    : QWidget(parent)
    , m_bridge(bridge)
{
    setObjectName("Debug");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(lightTitle("Debug", this, 12, QFont::DemiBold));
    struct Row {
        const char* label;
        bool DebugToggles::*shown;
        void (EditorBridge::*draw)(bool);
    };
    // The order of these rows is a contract with sync(), which matches m_boxes by index against
    // its own field and key lists. A new row needs its entry at the same position in both of them.
    const Row rows[] = {
        {"Show Shadow Atlas", &DebugToggles::showAtlas, &EditorBridge::setDebugDrawShadowAtlas},
        {"Show Cascades", &DebugToggles::showCascades, &EditorBridge::setDebugDrawCascades},
        {"Show Point Frusta", &DebugToggles::showPointFrusta, &EditorBridge::setDebugDrawPointFrusta},
    };
    // The handler takes a copy of the row, because the array ends with the constructor while the
    // checkboxes live on.
    for (const Row& row : rows) {
        m_boxes.push_back(W::toggle(
            row.label, this->*row.shown,
            [this, &bridge, row](bool on) {
                this->*row.shown = on;
                (bridge.*row.draw)(on);
            },
            this));
        column->addWidget(m_boxes.back());
    }
    sync();
}

// Reads the flags from the bridge into the three fields and the boxes. The drawing switches belong
// to the engine and not to one light, so another panel may have changed them since the last look.
void DebugToggles::sync()
{
    const json flags = m_bridge.getDebugDrawShadowFlags();
    bool* fields[] = {&showAtlas, &showCascades, &showPointFrusta};
    const char* keys[] = {"shadowAtlas", "cascades", "pointFrusta"};
    for (size_t i = 0; i < m_boxes.size(); ++i) {
        // A missing key or a value that is not a boolean counts as off, so an incomplete answer
        // cannot throw from get<bool>().
        const auto it = flags.find(keys[i]);
        *fields[i] = it != flags.end() && it->is_boolean() && it->get<bool>();
        // Without the blocker, setting a box from the engine's flag could call the matching draw
        // setter again.
        const QSignalBlocker quiet(m_boxes[i]);
        m_boxes[i]->setChecked(*fields[i]);
    }
}

// --- Light inspector
// ------------------------------------------------------------------------------------------

LightInspector::LightInspector(EditorState& editor, const std::string& entityUUID, QWidget* parent)
    : EffectInspectorView(parent)
    , m_editor(editor)
    , m_model(std::make_unique<LightInspectorModel>(editor, entityUUID, editor.entityList.get()))
{
    setObjectName("Light");
    m_model->onChanged = [this] { modelChanged(); };
    rebuild();
}

// A fingerprint of what decides the panel's structure: which rows exist, how they are labelled and
// what can be used. Changing the intensity leaves it equal, while moving mobility from 0 to 1
// changes it because the shadowmask row appears. A new condition in build() or its helpers that
// adds or removes rows needs its value here, or a change from the engine would leave the old rows
// standing.
std::string LightInspector::layoutKey() const
{
    const LightInspectorModel& m = *m_model;
    return json {m.typeIndex, m.castsShadows, m.volumetric, m.mobility, m.directionalWorldSpace(),
        m.readBackDirectional(), m.innerAngleUsable(), m.volumetricEmissiveEntity.empty()}
        .dump();
}

// Registers a refresher that copies the field into the box. The field is held by reference and
// must therefore be a member of the model, not a local. The guarded pointer covers a box that is
// deleted before the refresher list is cleared.
void LightInspector::keepChecked(QCheckBox* box, const bool& field)
{
    keep([box = QPointer<QCheckBox>(box), &field] {
        if (!box)
            return;
        const QSignalBlocker quiet(box);
        box->setChecked(field);
    });
}

// Prefers updating in place, because a rebuild replaces the widgets and would end a drag or an
// edit in progress. Missing content also leads to a rebuild, since there is nothing to refresh
// yet.
void LightInspector::modelChanged()
{
    if (layoutKey() != m_builtLayout || !content())
        return scheduleRebuild();
    for (const auto& refresher : m_refreshers)
        refresher();
    // Slider rows are not registered one by one; they are found by walking the content, so a new
    // SliderWithValue is kept current without further work. Other kinds of control need their own
    // keep() call.
    for (QWidget* widget : content()->findChildren<QWidget*>())
        if (auto* row = dynamic_cast<SliderWithValue*>(widget))
            row->refresh();
}

LightInspector::~LightInspector()
{
    // The callback is cut first so that nothing below can call into a half-destroyed view. The
    // popup is deleted explicitly because its handlers use the model, and as an ordinary child it
    // would be removed only after the model is gone.
    m_model->onChanged = nullptr;
    if (m_picker)
        delete m_picker.data();
}

void LightInspector::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Every showing reads: the inspector keeps this view while it is hidden, and the light may change meanwhile.
    m_model->refresh();
}

// Creates all rows for the model's present state and registers how each is refreshed. Rows that
// depend on type, shadows, volumetric or mobility are simply left out when they do not apply,
// which is why changes to those values schedule a rebuild.
void LightInspector::build(QWidget* content, QVBoxLayout* column)
{
    LightInspectorModel& m = *m_model;
    // The old refreshers belong to the previous content. They are dropped before new ones are
    // added, and the key is stored in the same step so that it describes exactly the rows built
    // below.
    m_refreshers.clear();
    m_builtLayout = layoutKey();
    column->setSpacing(12);
    // The setter changes only the model's field, while the engine write sits in onCommit. The
    // captured reference stays valid after build() returns because each caller passes a model
    // member, and each key is a string literal.
    auto slider = [&](const QString& label, float& field, float lower, float upper, float step,
                      const char* key) {
        auto* row = new SliderWithValue(
            label, [&field] { return field; }, [&field](float v) { field = v; }, lower, upper, step, content);
        row->onCommit = [this, key](float v) { m_model->push({{key, v}}); };
        column->addWidget(row);
        return row;
    };
    // The restructures flag is for switches whose state decides which other rows exist, such as
    // Cast Shadows. The others push their value and leave the panel standing.
    auto toggle = [&](const QString& label, bool& field, const char* key, bool restructures) {
        QCheckBox* box = W::toggle(
            label, field,
            [this, &field, key, restructures](bool on) {
                field = on;
                m_model->push({{key, on}});
                if (restructures)
                    scheduleRebuild();
            },
            content);
        keepChecked(box, field);
        column->addWidget(box);
    };
    // Created without a parent because lightStacked takes the row over. The selected function is
    // used twice, for the first state and for each refresh, so both follow the same rule.
    auto segmented = [&](const QString& label, std::vector<QString> titles, std::function<int()> selected,
                         std::function<void(int)> chosen) {
        QWidget* row = W::segmented(label, titles, selected(), std::move(chosen), nullptr);
        keep([row = QPointer<QWidget>(row), selected] {
            if (row)
                W::selectSegment(row, selected());
        });
        column->addWidget(lightStacked(label, row, content));
    };
    // An engine number picked from labelled options; `options` and `field` are the model's own.
    auto numbered = [&](const QString& label, const std::vector<LightUnitOption>& options, int64_t& field,
                        const char* key) {
        // The segments work with positions and the engine with values. With options valued 0 and
        // 3, choosing the second segment stores and pushes 3, and a refresh turns that 3 back into
        // position 1.
        segmented(
            label, lightLabels(options), [&options, &field] { return lightOptionIndex(options, field); },
            [this, &options, &field, key](int at) {
                field = options[size_t(at)].value;
                m_model->push({{key, field}});
            });
    };

    auto* title = new QHBoxLayout;
    title->addWidget(W::header("Light", content));
    title->addStretch(1);
    column->addLayout(title);

    auto* type = new QComboBox;
    type->setObjectName("Type");
    for (const std::string& option : m.typeOptions)
        type->addItem(QString::fromStdString(option));
    // An index outside the option list leaves the box without a selection rather than showing a
    // wrong type.
    type->setCurrentIndex(
        m.typeIndex >= 0 && m.typeIndex < int64_t(m.typeOptions.size()) ? int(m.typeIndex) : -1);
    // activated is emitted for user choices only, so setCurrentIndex above does not reach
    // chooseType. No refresher is needed either: typeIndex is part of the layout key, and a change
    // rebuilds the box.
    connect(type, &QComboBox::activated, this, [this](int at) {
        m_model->chooseType(at);
        scheduleRebuild();
    });
    column->addWidget(lightLabelled("Type", type, content));

    auto* swatch = new QPushButton;
    swatch->setObjectName("Color");
    swatch->setFixedSize(44, 20);
    // Used for the first painting and as a refresher. A colour with fewer than three components
    // leaves the swatch as it is. Components are clamped because QColor expects 0 to 1, so {2,
    // 0.5, 0} is displayed as {1, 0.5, 0} while the model keeps its own numbers.
    auto paint = [this, swatch = QPointer<QPushButton>(swatch)] {
        const std::vector<float>& c = m_model->color;
        if (!swatch || c.size() < 3)
            return;
        const QColor shown = QColor::fromRgbF(
            std::clamp(c[0], 0.0f, 1.0f), std::clamp(c[1], 0.0f, 1.0f), std::clamp(c[2], 0.0f, 1.0f));
        swatch->setStyleSheet(QString("QPushButton { background: %1; border: 1px solid %2; border-radius: 4px; }")
                                  .arg(shown.name(), EditorTheme::hairline().name(QColor::HexArgb)));
    };
    paint();
    keep(paint);
    connect(swatch, &QPushButton::clicked, this, [this] { m_model->pickColor(); });
    column->addWidget(lightLabelled("Color", swatch, content));
    slider("Temperature (K)", m.temperature, 1000, 20000, 100, "temperatureK");

    if (m.typeIndex == 0) {
        // The callback has to reach the control that is still being constructed. The shared
        // guarded pointer is empty at first, is filled right after construction, and turns null
        // again when the control is deleted.
        auto sun = std::make_shared<QPointer<DirectionalIntensityControl>>();
        auto* control = new DirectionalIntensityControl(
            m.intensity,
            [this, sun](float v) {
                // The order is model, engine, control. The last step completes the round trip,
                // because the control does not take over its own reported value.
                m_model->intensity = v;
                m_model->push({{"intensity", v}});
                if (*sun)
                    (*sun)->setValue(v);
            },
            kLightSunLimit, kLightSunKnee, content);
        *sun = control;
        keep([this, sun] {
            if (*sun)
                (*sun)->setValue(m_model->intensity);
        });
        column->addWidget(control);
    } else {
        slider("Intensity", m.intensity, 0, 5000, 1, "intensity");
    }

    numbered("Unit", m.unitOptions, m.unitIndex, "intensityUnit");
    slider("Range", m.range, 0.1f, 100, 0.5f, "range");
    segmented(
        "Falloff", lightLabels(m.falloffOptions),
        [this] { return m_model->falloff >= 0 && m_model->falloff < 2 ? int(m_model->falloff) : -1; },
        [this](int at) {
            m_model->falloff = at;
            m_model->push({{"falloff", m_model->falloff}});
        });

    if (m.typeIndex == 2) {
        auto* spot = new SliderWithValue(
            "Spot Angle", [this] { return m_model->spotAngle; },
            [this](float v) { m_model->setSpotAngle(v); }, 1, 179, 1, content);
        column->addWidget(spot);
        // When the inner angle cannot be used, the row stays visible but disabled, with an upper
        // bound of 1 in place of the spot angle. Otherwise the range ends at the spot angle: 45
        // degrees gives 0 to 45.
        const bool usable = m.innerAngleUsable();
        auto* inner = new SliderWithValue(
            "Inner Angle", [this] { return m_model->innerSpotAngle; },
            [this](float v) { m_model->setInnerSpotAngle(v); }, 0, usable ? m.spotAngle : 1.0f, 1, content);
        inner->setEnabled(usable);
        column->addWidget(inner);
        QPointer<SliderWithValue> innerRow(inner), spotRow(spot);
        // Keeps the inner row's upper end at the spot angle when that changes from outside. Only
        // the bounds are handled here, as the row's value is refreshed with the other sliders.
        keep([this, innerRow] {
            if (innerRow && m_model->innerAngleUsable())
                innerRow->setBounds(0, m_model->spotAngle);
        });
        // The spot angle may have been held at the inner angle; the inner row's range ends at it.
        spot->onCommit = [this, innerRow, spotRow](float) {
            if (spotRow)
                spotRow->refresh();
            if (innerRow && m_model->innerAngleUsable()) {
                innerRow->setBounds(0, m_model->spotAngle);
                innerRow->setEnabled(true);
            }
        };
    }
    if (m.typeIndex == 3) {
        column->addWidget(new SliderWithValue(
            "Area Width", [this] { return m_model->areaSize[0]; },
            [this](float v) { m_model->setAreaWidth(v); }, 0.25f, 10, 0.05f, content));
        column->addWidget(new SliderWithValue(
            "Area Height", [this] { return m_model->areaSize[1]; },
            [this](float v) { m_model->setAreaHeight(v); }, 0.25f, 10, 0.05f, content));
    }
    // The radius is kept in areaSize[0], the same element that type 3 shows as its width, so the
    // two types share stored data.
    if (m.typeIndex == 4)
        column->addWidget(new SliderWithValue(
            "Area Radius", [this] { return m_model->areaSize[0]; },
            [this](float v) { m_model->setAreaRadius(v); }, 0.25f, 10, 0.05f, content));
    if (m.typeIndex >= 2 && m.typeIndex <= 4) {
        slider("Source Radius", m.sourceRadius, 0, 2, 0.01f, "sourceRadius");
        slider("Source Length", m.sourceLength, 0, 4, 0.01f, "sourceLength");
    }
    // Uses the row returned by the slider helper to add the tooltip.
    if (m.typeIndex == 0)
        slider("Sun Source Angle (\u00B0)", m.sourceAngleDegrees, 0, 10, 0.01f, "sourceAngleDegrees")
            ->setToolTip(
                "Full angular diameter. 0.5357\u00B0 matches the Sun. Shared by directional penumbra and "
                "the Hillaire solar disk.");

    toggle("Cast Shadows", m.castsShadows, "castsShadows", true);
    if (m.castsShadows)
        buildShadows(content, column);
    toggle("Volumetric", m.volumetric, "volumetric", true);
    if (m.volumetric)
        buildVolumetric(content, column);

    segmented(
        "Mobility", lightLabels(m.mobilityOptions),
        [this] { return m_model->mobility >= 0 && m_model->mobility < 3 ? int(m_model->mobility) : -1; },
        [this](int at) {
            // Mobility is both a value and a layout condition: the shadowmask row below exists
            // only for index 1, so the choice is pushed and the panel rebuilt.
            m_model->mobility = at;
            m_model->push({{"mobility", m_model->mobility}});
            scheduleRebuild();
        });
    if (m.mobility == 1)
        numbered("Shadowmask Channel", m.shadowmaskOptions, m.shadowmaskChannel, "shadowmaskChannel");
    toggle("Contribute To Static Bake", m.contributeToStaticBake, "contributeToStaticBake", false);
    column->addWidget(W::divider(content));
    // Reads the engine's flags on construction and again with each in-place refresh, so the boxes
    // follow even though the flags are not part of this light's model.
    auto* debug = new DebugToggles(m_editor.bridge(), content);
    keep([debug = QPointer<DebugToggles>(debug)] {
        if (debug)
            debug->sync();
    });
    column->addWidget(debug);
}

// Adds the shadow rows; build() calls it only while the light casts shadows. The first part
// applies to each such light, the part after the early return only when readBackDirectional()
// holds.
void LightInspector::buildShadows(QWidget* content, QVBoxLayout* column)
{
    LightInspectorModel& m = *m_model;
    auto* resolution = new QComboBox;
    resolution->setObjectName("Shadow Resolution");
    // Stays -1 when the current resolution is not among the options, which leaves the box empty
    // instead of naming a resolution the light does not have.
    int current = -1;
    for (size_t i = 0; i < m.resOptions.size(); ++i) {
        // The number is stored as item data as well as text. Picking and refreshing both use that
        // data, so neither depends on the order of the options.
        resolution->addItem(QString::number(m.resOptions[i]), qlonglong(m.resOptions[i]));
        if (m.resOptions[i] == m.shadowRes)
            current = int(i);
    }
    resolution->setCurrentIndex(current);
    resolution->setEnabled(m.customShadowResolution);
    keep([this, resolution = QPointer<QComboBox>(resolution)] {
        if (!resolution)
            return;
        const QSignalBlocker quiet(resolution);
        // findData returns -1 for a resolution that is not listed, which gives the same empty box
        // as the first build.
        resolution->setCurrentIndex(resolution->findData(qlonglong(m_model->shadowRes)));
        resolution->setEnabled(m_model->customShadowResolution);
    });
    // A plain pointer is enough here, since the connection ends with the combo box. The refresher
    // above needs a guarded one because the inspector holds it independently of the widget.
    connect(resolution, &QComboBox::activated, this, [this, resolution](int at) {
        m_model->shadowRes = resolution->itemData(at).toLongLong();
        m_model->push({{"shadowResolution", m_model->shadowRes}});
    });
    QPointer<QComboBox> picker(resolution);
    QCheckBox* custom = W::toggle(
        "Custom Shadow Resolution", m.customShadowResolution,
        [this, picker](bool on) {
            m_model->customShadowResolution = on;
            m_model->push({{"useCustomShadowResolution", on}});
            // The box is enabled directly because this switch adds no rows and is not part of the
            // layout key.
            if (picker)
                picker->setEnabled(on);
        },
        content);
    keepChecked(custom, m.customShadowResolution);
    column->addWidget(custom);
    column->addWidget(lightLabelled("Shadow Resolution", resolution, content));
    if (m.typeIndex == 0) {
        QCheckBox* worldSpace = W::toggle(
            "World-space Bias (metres)", m.shadowBiasWorldSpace,
            [this](bool on) {
                m_model->shadowBiasWorldSpace = on;
                m_model->push({{"shadowBiasWorldSpace", on}});
                // The unit of both bias sliders changes with this switch, and their labels and
                // ranges are fixed when they are built, so they have to be made anew.
                scheduleRebuild();
            },
            content);
        keepChecked(worldSpace, m.shadowBiasWorldSpace);
        worldSpace->setToolTip("New lights use metres. Older scenes retain normalized-depth bias until you "
                               "explicitly change this setting.");
        column->addWidget(worldSpace);
    }
    // Selects labels and ranges together. In metres both sliders reach ten times as far: bias goes
    // to 0.05 instead of 0.005, normal bias to 0.1 instead of 0.01. The stored numbers are not
    // converted here.
    const bool metres = m.directionalWorldSpace();
    auto slider = [&](const QString& label, float& field, float lower, float upper, float step,
                      const char* key) {
        auto* row = new SliderWithValue(
            label, [&field] { return field; }, [&field](float v) { field = v; }, lower, upper, step, content);
        row->onCommit = [this, key](float v) { m_model->push({{key, v}}); };
        column->addWidget(row);
        return row;
    };
    slider(metres ? "Bias (m)" : "Bias", m.bias, 0, metres ? 0.05f : 0.005f, 0.00001f, "shadowBias");
    slider(metres ? "Normal Bias (m)" : "Normal Bias", m.normalBias, 0, metres ? 0.1f : 0.01f, 0.0001f,
        "shadowNormalBias");
    // The pointers lead to model members, so the handlers may keep them after the loop and the
    // temporary tuples have ended.
    for (auto [label, field, key] : {std::tuple {"Soft Shadows", &m.softShadows, "softShadows"},
             std::tuple {"Contact Shadows", &m.contactShadows, "contactShadows"}}) {
        QCheckBox* box = W::toggle(
            label, *field,
            [this, field, key](bool on) {
                *field = on;
                m_model->push({{key, on}});
            },
            content);
        keepChecked(box, *field);
        column->addWidget(box);
    }
    slider("Penumbra", m.penumbra, 0, 5, 0.1f, "penumbra");
    if (!m.readBackDirectional())
        return;
    auto* distance = new SliderWithValue(
        "Shadow Distance", [this] { return m_model->shadowFar; }, [this](float v) { m_model->shadowFar = v; },
        10, 1000, 1, content);
    // The setter changes the model while the slider moves; the final value goes through the
    // model's own method instead of a plain push.
    distance->onCommit = [this](float v) { m_model->setShadowDistance(v); };
    column->addWidget(distance);

    auto* cascades = new QSpinBox;
    cascades->setObjectName("Cascades");
    cascades->setRange(1, 4);
    // The box can show 1 to 4 only, while the caption prints the model's count unclamped: a count
    // of 6 gives 4 in the box and "Cascades: 6" beside it. The value is set before the signal is
    // connected, so building the row sends nothing.
    cascades->setValue(int(std::clamp<int64_t>(m.cascadeCount, 1, 4)));
    auto* cascadeRow = lightLabelled(QString("Cascades: %1").arg(m.cascadeCount), cascades, content);
    QPointer<QLabel> caption(cascadeRow->findChild<QLabel*>());
    connect(cascades, &QSpinBox::valueChanged, this, [this, caption](int count) {
        m_model->cascadeCount = count;
        if (caption)
            caption->setText(QString("Cascades: %1").arg(count));
        m_model->sendCascadeCount();
    });
    keep([this, cascades = QPointer<QSpinBox>(cascades), caption] {
        if (!cascades)
            return;
        // valueChanged is also emitted for values set by code, unlike activated on the combo
        // boxes. Without the blocker a refresh would send the cascade count, and a clamped value
        // would overwrite the model's.
        const QSignalBlocker quiet(cascades);
        cascades->setValue(int(std::clamp<int64_t>(m_model->cascadeCount, 1, 4)));
        if (caption)
            caption->setText(QString("Cascades: %1").arg(m_model->cascadeCount));
    });
    column->addWidget(cascadeRow);
    auto* splits = new QVBoxLayout;
    splits->addWidget(lightTitle("Cascade Splits", content));
    // Each handler captures its index by value, as the loop variable is gone when the slider is
    // used. The rows always number four and do not follow the cascade count, so changing that
    // needs no rebuild.
    for (size_t i = 0; i < 4; ++i) {
        auto* split = new SliderWithValue(
            QString("Split %1").arg(i + 1), [this, i] { return m_model->cascadeSplits[i]; },
            [this, i](float v) { m_model->setCascadeSplit(i, v); }, 0, 1, 0.01f, content);
        splits->addWidget(split);
    }
    column->addLayout(splits);
}

// Adds the fog rows and the emissive source row; build() calls it only while the light is
// volumetric.
void LightInspector::buildVolumetric(QWidget* content, QVBoxLayout* column)
{
    LightInspectorModel& m = *m_model;
    auto* block = new QVBoxLayout;
    block->setSpacing(8);
    auto* strength = new SliderWithValue(
        "Fog Strength", [this] { return m_model->volumetricIntensity; },
        [this](float v) { m_model->volumetricIntensity = v; }, 0, 4, 0.05f, content);
    strength->onCommit = [this](float v) { m_model->push({{"volumetricIntensity", v}}); };
    block->addWidget(strength);
    auto* direction = new SliderWithValue(
        "Scattering Direction", [this] { return m_model->volumetricAnisotropy; },
        [this](float v) { m_model->volumetricAnisotropy = v; }, -0.9f, 0.9f, 0.05f, content);
    direction->onCommit = [this](float v) { m_model->push({{"volumetricAnisotropy", v}}); };
    direction->setToolTip(
        "0 scatters evenly. Positive values favor forward scattering; negative values favor backscattering.");
    block->addWidget(direction);
    block->addWidget(lightTitle("Emissive Source", content));

    // An accepted drop rebuilds the panel, because the clear button below exists only while a
    // source is set.
    auto* row = new LightEmissiveRow(
        m, [this] { scheduleRebuild(); }, content);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* source = new QPushButton(row);
    source->setObjectName("Emissive Source");
    source->setText(QString::fromStdString(m.emissiveSourceName()));
    source->setStyleSheet("QPushButton { text-align: left; }");
    connect(source, &QPushButton::clicked, this, [this, source] { openPicker(source); });
    // Covers a change from one source to another, which leaves the layout key equal. Going to or
    // from no source changes the key and takes the rebuild path.
    keep([this, source = QPointer<QPushButton>(source)] {
        if (source)
            source->setText(QString::fromStdString(m_model->emissiveSourceName()));
    });
    layout->addWidget(source, 1);
    if (!m.volumetricEmissiveEntity.empty()) {
        auto* clear = new QPushButton(EditorSymbols::glyph("xmark.circle"), row);
        clear->setObjectName("Clear Emissive Source");
        clear->setFlat(true);
        clear->setToolTip("Use this light's own emissive mesh hierarchy");
        connect(clear, &QPushButton::clicked, this, [this] {
            // An empty UUID stands for no chosen source, the same value the popup's first entry
            // passes.
            m_model->setEmissiveSource("");
            scheduleRebuild();
        });
        layout->addWidget(clear);
    }
    block->addWidget(row);
    column->addLayout(block);
}

// Opens the source list under the given button. The popup is a child of this inspector, and its
// handlers go through the inspector to the model, so it must not outlive either.
void LightInspector::openPicker(QWidget* anchor)
{
    m_model->openEmissivePicker();
    if (m_picker)
        m_picker->close();
    auto* popup = new LightEmissivePopup([this] { m_model->showEmissivePicker = false; }, this);
    m_picker = popup;
    auto* column = new QVBoxLayout(popup);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto* search = new QLineEdit(popup);
    search->setObjectName("Search scene entities");
    search->setPlaceholderText("Search scene entities");
    // Each change of the search text goes to the model first, since fillPickerList takes its
    // matches from there.
    connect(search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_model->emissiveSearch = text.toStdString();
        fillPickerList();
    });
    column->addWidget(search);
    // Closing the popup only schedules its deletion, so the clicked button still exists while the
    // rest of the handler runs. The lambda is copied into the button's callback because it is a
    // local.
    auto choose = [this](const std::string& uuid) {
        m_model->setEmissiveSource(uuid);
        if (m_picker)
            m_picker->close();
        scheduleRebuild();
    };
    column->addWidget(W::button(
        "Own Mesh / Light Color", [choose] { choose(""); }, popup));
    auto* scroll = new QScrollArea(popup);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Created without a parent; the scroll area takes ownership in setWidget. Its layout must stay
    // a QVBoxLayout, since fillPickerList casts to that type without checking.
    m_pickerList = new QWidget;
    m_pickerList->setObjectName("Emissive Source List");
    new QVBoxLayout(m_pickerList);
    scroll->setWidget(m_pickerList);
    column->addWidget(scroll, 1);
    fillPickerList();
    // A popup is a window of its own, so the button's lower left corner has to be given in global
    // coordinates.
    popup->move(anchor->mapToGlobal(QPoint(0, anchor->height())));
    popup->show();
}

// Replaces all entries with the model's current matches. It does nothing without an open popup and
// its list, so a late call is harmless.
void LightInspector::fillPickerList()
{
    if (!m_picker || !m_pickerList)
        return;
    auto* layout = static_cast<QVBoxLayout*>(m_pickerList->layout());
    // Taking the first item until none is left also removes the stretch from the previous run.
    // That item has no widget, and deleting the null pointer does nothing.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout->setSpacing(4);
    for (const EntityInfo* entity : m_model->emissiveMatches()) {
        // The handler keeps its own copy of the UUID, so it does not depend on the entity entry
        // still existing at the time of the click.
        const std::string uuid = entity->uuid;
        auto* entry = new QPushButton(QString::fromStdString(entity->name), m_pickerList);
        entry->setObjectName(QString::fromStdString(uuid));
        // Entity names need not be unique, so the tooltip shows the UUID to tell equal names
        // apart.
        entry->setToolTip(QString::fromStdString(uuid));
        entry->setFlat(true);
        entry->setStyleSheet("QPushButton { text-align: left; }");
        connect(entry, &QPushButton::clicked, this, [this, uuid] {
            m_model->setEmissiveSource(uuid);
            if (m_picker)
                m_picker->close();
            scheduleRebuild();
        });
        layout->addWidget(entry);
    }
    // Takes up the spare height so that a short list stays at the top.
    layout->addStretch(1);
}

} // namespace Solvarin
