/*
 * Builds the rows that edit one entity's physics and gameplay components, and builds them again
 * when the model or an editor-wide flag asks for it. One function per component takes the model
 * and a SectionBuilder, lays out a title, and adds either an add button or the controls for the
 * component's fields. The controls refer directly to the model's component structs, so an edit is
 * stored there and pushed, or handed to a model method that takes the value. The model reports
 * back through two callbacks, which queue a rebuild on the event loop. A rebuild replaces the two
 * content widgets, while the Debug Draw box and the interaction inspector are made once and stay.
 */
#include "Widgets/Inspector/Sections/PhysicsInspector.h"

#include "UI/State/EditorState.h"
#include "Widgets/Inspector/Sections/GameplayInteractionInspector.h"
#include "Widgets/Inspector/InspectorFields.h"
#include "Widgets/Inspector/InspectorWidgets.h"
#include "UI/Inspector/Sections/PhysicsInspectorModel.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/ModelWatch.h"
#include "Widgets/Kit/NumberFormatters.h"
#include "Widgets/Kit/PanelParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

namespace Solvarin {

namespace {

using Section = PhysicsSection;

// Each pair is named after the theme it is drawn on, not after its own shade: the Dark colours are
// the lighter ones, so that they stand out on a dark background.
const QColor kWarningDark(250, 189, 107);
const QColor kWarningLight(196, 120, 36);
const QColor kAuthoringDark(69, 158, 250);
const QColor kAuthoringLight(36, 99, 168);

// The theme is looked up on each call. The sections call this while they are being built, so a
// rebuild picks up the shade of the theme in force at that moment.
QColor warningColor()
{
    return EditorTheme::isDark ? kWarningDark : kWarningLight;
}

QFont semibold(double points)
{
    QFont font = EditorTheme::fontBody();
    font.setPointSizeF(points);
    font.setWeight(QFont::DemiBold);
    return font;
}

/// Builds the rows of one section into a column; every control reports to the model.
class SectionBuilder {
public:
    // A builder is a short-lived local, while the controls it makes live on. Handlers must
    // therefore capture the model or a field of it, never the builder itself. The parent is also
    // the context object of the connections made here, so Qt drops them when that widget is
    // destroyed.
    SectionBuilder(PhysicsInspectorModel& model, QWidget* parent, QVBoxLayout* column)
        : m_model(model), m_parent(parent), m_column(column)
    {
    }

    /// The title, and the trash button while the component is present.
    void header(const QString& title, std::optional<Section> section)
    {
        // Elided, so a narrow column still shows as much of the title as fits.
        auto* label = PanelParts::elidedLabel(title, semibold(11), EditorTheme::primaryText(), m_parent);
        auto* row = new SectionTitleRow(label, m_parent);
        if (section && m_model.has(*section)) {
            label->setProperty(PanelParts::kInspectorFocusProperty, true);
            auto* trash = new QToolButton(m_parent);
            trash->setObjectName("remove " + title);
            trash->setText(EditorSymbols::glyph("trash"));
            trash->setAutoRaise(true);
            trash->setToolTip("Remove " + title);
            // `&model = m_model` binds to the model itself rather than to the builder's member,
            // and the section is copied out of the optional. Both stay valid after the builder and
            // this call are gone.
            QObject::connect(trash, &QToolButton::clicked, m_parent, [&model = m_model, s = *section] { model.remove(s); });
            row->addTrailing(trash);
        }
        m_column->addWidget(row);
    }
    /// Under the section's title, as the absent component's only row.
    void addButton(const QString& text, Section section)
    {
        auto* b = new QPushButton(text, m_parent);
        b->setObjectName(text);
        b->setFont(semibold(11));
        QObject::connect(b, &QPushButton::clicked, m_parent, [&model = m_model, section] { model.add(section); });
        m_column->addWidget(b, 0, Qt::AlignLeft);
    }
    // The button is returned so that the caller can add a tooltip or change its font; it is
    // already in the column by then.
    QPushButton* button(const QString& text, std::function<void()> clicked)
    {
        auto* b = new QPushButton(text, m_parent);
        b->setObjectName(text);
        QObject::connect(b, &QPushButton::clicked, m_parent, std::move(clicked));
        m_column->addWidget(b);
        return b;
    }
    // Sliders, toggles and pickers each come in two forms, and the callable decides which one is
    // chosen. A handler that accepts the new value selects this form, which stores nothing itself;
    // one without parameters selects the bound form, because std::function only accepts callables
    // that fit its signature.
    SliderRow* slider(const QString& label, float value, float min, float max, float step,
        std::function<void(float)> changed, const QColor& tint = EditorTheme::accent())
    {
        auto* row = new SliderRow(label, value, {min, max, step}, tint, std::move(changed), m_parent);
        m_column->addWidget(row);
        return row;
    }
    /// A slider bound to a float of the model, pushing after every value.
    void slider(const QString& label, float& field, float min, float max, float step, std::function<void()> push,
        const QColor& tint = EditorTheme::accent())
    {
        // The handler keeps a reference to the field, so `field` must be a member of the model's
        // struct and not a local copy. The push carries no value, which is why the field is
        // written first: in the other order the model would send the previous number.
        slider(label, field, min, max, step, [&field, push = std::move(push)](float v) {
            field = v;
            push();
        }, tint);
    }
    QCheckBox* toggle(const QString& label, bool value, std::function<void(bool)> changed)
    {
        auto* box = new QCheckBox(label, m_parent);
        box->setObjectName(label);
        box->setFont(EditorTheme::fontBodyMedium());
        // Set before the connection is made, because `toggled` is also emitted for changes made by
        // code. Connected earlier, a box that starts checked would report an edit on every
        // rebuild.
        box->setChecked(value);
        QObject::connect(box, &QCheckBox::toggled, m_parent, std::move(changed));
        m_column->addWidget(box);
        return box;
    }
    void toggle(const QString& label, bool& field, std::function<void()> push)
    {
        toggle(label, field, [&field, push = std::move(push)](bool v) {
            field = v;
            push();
        });
    }
    // N is deduced from the name table, so tables of different lengths work without a separate
    // count.
    template<size_t N>
    void picker(const QString& label, const std::array<const char*, N>& names, const std::string& value,
        std::function<void(const std::string&)> chosen)
    {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(label, m_parent));
        auto* box = new QComboBox(m_parent);
        box->setObjectName(label);
        for (const char* name : names)
            box->addItem(name);
        const auto it = std::find(names.begin(), names.end(), value);
        // A value that is missing from the table gives index -1, which leaves the box without a
        // selection. The stored string is not altered, so an unfamiliar value survives until the
        // user picks an entry.
        box->setCurrentIndex(it == names.end() ? -1 : int(it - names.begin()));
        // `activated` fires only for a choice made by the user, unlike `currentIndexChanged`, and
        // it also fires when the current entry is picked again. The table is captured by value,
        // since the handler runs long after this call; the index then maps straight back to the
        // name.
        QObject::connect(box, &QComboBox::activated, m_parent,
            [names, chosen = std::move(chosen)](int index) { chosen(names[size_t(index)]); });
        row->addWidget(box, 1);
        m_column->addLayout(row);
    }
    template<size_t N>
    void picker(const QString& label, const std::array<const char*, N>& names, std::string& field, std::function<void()> push)
    {
        picker(label, names, field, [&field, push = std::move(push)](const std::string& v) {
            field = v;
            push();
        });
    }
    /// Three number fields; a committed component is stored, then pushed.
    void vector(const QString& title, Float3& field, std::function<void()> push)
    {
        m_column->addWidget(caption(title, EditorTheme::secondaryText()));
        auto* row = new QHBoxLayout;
        const char* placeholders[] = {"X", "Y", "Z"};
        for (size_t i = 0; i < 3; ++i) {
            auto* number = new NumberField(NumberField::Kind::Float, m_parent);
            number->setObjectName(title + " " + placeholders[i]);
            number->setPlaceholderText(placeholders[i]);
            number->setFixedWidth(70);
            number->setValue(field[i]);
            // `push` is copied into each of the three handlers; moving it would leave the Y and Z
            // fields with an empty function. The index is captured by value for the same reason:
            // each handler must keep its own component. The double is narrowed to the float that
            // is stored.
            number->onCommit = [&field, i, push](double v) {
                field[i] = float(v);
                push();
            };
            row->addWidget(number);
        }
        row->addStretch(1);
        m_column->addLayout(row);
    }
    /// A whole-number field; the model clamps what it stores and the field shows that.
    void integer(const QString& label, const char* placeholder, int width, const int64_t& field,
        std::function<void(int64_t)> commit)
    {
        auto* row = new QHBoxLayout;
        row->addWidget(caption(label, EditorTheme::primaryText()));
        row->addStretch(1);
        auto* number = new NumberField(NumberField::Kind::Int, m_parent);
        number->setObjectName(label);
        number->setPlaceholderText(placeholder);
        number->setFixedWidth(width);
        number->setValue(double(field));
        number->onCommit = [number, &field, commit = std::move(commit)](double v) {
            // Converting a double outside the int64_t range is undefined, so the value is limited
            // first. The bound lies just inside the largest int64_t, about 9.22e18: an entry of
            // 1e20 reaches `commit` as 9000000000000000000.
            commit(int64_t(std::clamp(v, -9.0e18, 9.0e18)));
            // Read back after the commit, so the field shows what the model kept and not what was
            // typed. If the model refuses or limits the entry, the typed number is replaced at
            // once.
            number->setValue(double(field));
        };
        row->addWidget(number);
        m_column->addLayout(row);
    }
    QLineEdit* text(const QString& placeholder, std::string& field, std::function<void()> push)
    {
        auto* edit = new QLineEdit(QString::fromStdString(field), m_parent);
        edit->setObjectName(placeholder);
        edit->setPlaceholderText(placeholder);
        // `textEdited` is emitted for typing but not for setText, so filling the field from code
        // pushes nothing. Each keystroke stores the whole string and pushes it; there is no
        // separate commit step.
        QObject::connect(edit, &QLineEdit::textEdited, m_parent, [&field, push = std::move(push)](const QString& v) {
            field = v.toStdString();
            push();
        });
        m_column->addWidget(edit);
        return edit;
    }
    /// A one-line caption in 11-point medium.
    QLabel* caption(const QString& text, const QColor& color)
    {
        QLabel* label = InspectorWidgets::tintedLabel(text, color, m_parent, false);
        label->setFont(EditorTheme::fontBodyMedium());
        return label;
    }
    /// A wrapped hint; `points` and `weight` when its section gives them, else the base font.
    QLabel* hint(const QString& text, const QColor& color, double points = 0, QFont::Weight weight = QFont::Normal)
    {
        QLabel* label = InspectorWidgets::tintedLabel(text, color, m_parent);
        if (points > 0) {
            QFont font = label->font();
            font.setPointSizeF(points);
            font.setWeight(weight);
            label->setFont(font);
        }
        m_column->addWidget(label);
        return label;
    }
    // These two let a section lay out a row of its own: its widgets are made with parent() and its
    // layout is then added to column(), so they are replaced together with the rest.
    QVBoxLayout* column() { return m_column; }
    QWidget* parent() { return m_parent; }

private:
    // A reference, because the builder does not own the model. The widgets built here refer to the
    // same object, so it has to outlive any edit made through them.
    PhysicsInspectorModel& m_model;
    QWidget* m_parent;
    QVBoxLayout* m_column;
};

void rigidbodySection(PhysicsInspectorModel& m, SectionBuilder& b)
{
    // The other sections follow this pattern: a title, an early return with only the add button
    // when the component is absent, then the rows. The early return keeps absent components from
    // showing editable values.
    b.header("Rigidbody", Section::Rigidbody);
    if (!m.has(Section::Rigidbody))
        return b.addButton("Add Rigidbody", Section::Rigidbody);
    // Must be a reference. The rows keep references to its members, and with a copy they would
    // write to a local that is gone when this function returns.
    auto& r = m.rigidbody;
    const auto push = [&m] { m.pushRigidbody(); };
    b.picker("Type", kBodyTypes, r.bodyType, push);
    b.slider("Mass", r.mass, 0.1f, 200.0f, 0.1f, push, inspectorTintColor(InspectorTint::Orange));
    b.slider("Linear Damping", r.linearDamping, 0.0f, 2.0f, 0.01f, push);
    b.slider("Angular Damping", r.angularDamping, 0.0f, 2.0f, 0.01f, push);
    b.toggle("Use Gravity", r.useGravity, push);
    b.toggle("Continuous Collision", r.continuous, push);
    b.toggle("Allow Sleep", r.allowSleep, push);
}

// Shows only the dimensions that the shape uses: Box and Ramp have a size, Sphere and Capsule a
// radius, and Capsule also a height. For a Capsule, both the second and the third test match, so
// it gets two sliders. The values of rows not shown stay in the model untouched.
void colliderShapeRows(PhysicsInspectorModel& m, SectionBuilder& b)
{
    auto& c = m.collider;
    const auto push = [&m] { m.pushCollider(); };
    const std::string& shape = c.shapeType;
    if (shape == "Box" || shape == "Ramp")
        b.vector("Size", c.size, push);
    if (shape == "Sphere" || shape == "Capsule")
        b.slider("Radius", c.radius, 0.01f, 10.0f, 0.01f, push);
    if (shape == "Capsule")
        b.slider("Height", c.height, 0.1f, 20.0f, 0.05f, push);
    if (shape == "Ramp") {
        b.hint("Ramp rises toward its blue +Z axis. Use Collider Rotation without rotating the mesh.",
            EditorTheme::secondaryText());
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        // Only the first element names std::pair: the list's type is deduced from it, and the
        // braces after it are converted to match. `delta` is captured by value below because the
        // list ends with the loop, whereas the buttons stay.
        for (const auto& [label, delta] : {std::pair {"Y -90°", -90.0f}, {"Flip", 180.0f}, {"Y +90°", 90.0f}}) {
            auto* turn = new QPushButton(QString::fromUtf8(label), b.parent());
            turn->setObjectName(QString::fromUtf8(label));
            QObject::connect(turn, &QPushButton::clicked, b.parent(), [&m, delta] { m.rotateRampY(delta); });
            row->addWidget(turn);
        }
        b.column()->addLayout(row);
        b.button("Fit Ramp: Click Bottom, Then Top", [&m] { m.beginRampFit(); })
            ->setToolTip("Click the low end of the stairs, then the high end. The ramp run, rise, center and "
                         "direction are calculated automatically.");
        // Stage 0 shows no prompt. Stage 1 asks for the bottom edge and higher stages ask for the
        // top edge, and Cancel is offered throughout. The stage is read while building, so the
        // prompt moves on only when the section is built again.
        if (c.rampFitStage >= 1) {
            auto* stage = new QHBoxLayout;
            stage->addWidget(InspectorWidgets::tintedLabel(QString::fromUtf8(c.rampFitStage == 1 ? "Click the bottom edge…" : "Now click the top edge…"),
                warningColor(), b.parent()));
            stage->addStretch(1);
            auto* cancel = new QPushButton("Cancel", b.parent());
            cancel->setObjectName("Cancel Ramp Fit");
            cancel->setFlat(true);
            QObject::connect(cancel, &QPushButton::clicked, b.parent(), [&m] { m.cancelRampFit(); });
            stage->addWidget(cancel);
            b.column()->addLayout(stage);
        }
    }
    // This is a fallback rather than a test for "Mesh": a shape name outside the four handled
    // above also ends up here and gets this hint in place of dimension rows.
    if (shape != "Box" && shape != "Ramp" && shape != "Sphere" && shape != "Capsule")
        b.hint("Mesh collider uses the MeshRenderer on this entity or a child named with 'collider'.",
            EditorTheme::secondaryText());
}

void colliderSection(PhysicsInspectorModel& m, SectionBuilder& b)
{
    b.header("Collider", Section::Collider);
    if (!m.has(Section::Collider))
        return b.addButton("Add Collider", Section::Collider);
    auto& c = m.collider;
    const auto push = [&m] { m.pushCollider(); };
    // A mesh collider cannot be edited in the scene from here: the switch is greyed out and the
    // key hint is left out, even while the editor-wide mode is on.
    const bool mesh = c.shapeType == "Mesh";
    // Taken once per build. The constructor watches the same flag and rebuilds when it changes, so
    // the checkbox and the hint also follow a change made elsewhere in the editor.
    const bool editing = m.editor().colliderEditMode();
    b.toggle("Edit Collider in Scene", editing, [&m](bool on) { m.setColliderEditMode(on); })->setEnabled(!mesh);
    if (editing && !mesh)
        b.hint(QString::fromUtf8("W move • E rotate • R resize. The mesh stays unchanged."), warningColor());
    // The chosen name goes to setShape and is not stored by the picker, unlike Surface and the two
    // combine modes below, which write their field and push.
    b.picker("Shape", kShapeTypes, c.shapeType, [&m](const std::string& shape) { m.setShape(shape); });
    colliderShapeRows(m, b);
    b.vector("Center", c.center, push);
    b.vector(QString::fromUtf8("Rotation °"), c.rotation, push);
    b.button("Fit Collider to Mesh Bounds", [&m] { m.fitColliderToMesh(); });
    b.toggle("Is Trigger", c.isTrigger, push);
    b.picker("Surface", kColliderSurfaces, c.surface, push);
    b.picker("Friction Combine", kCombineModes, c.frictionCombine, push);
    b.picker("Restitution Combine", kCombineModes, c.restitutionCombine, push);
    // Layer and mask go through commit methods that receive the full int64_t. The mask
    // placeholder, 4294967295, is 2^32 - 1, which does not fit a signed 32-bit integer, so these
    // fields must not be narrowed to int on the way.
    b.integer("Collision Layer", "0", 72, c.layer, [&m](int64_t v) { m.commitLayer(v); });
    b.integer("Collision Mask", "4294967295", 120, c.mask, [&m](int64_t v) { m.commitMask(v); });
    b.slider("Friction", c.friction, 0.0f, 2.0f, 0.01f, push);
    b.slider("Restitution", c.restitution, 0.0f, 1.0f, 0.01f, push);
}

void healthSection(PhysicsInspectorModel& m, SectionBuilder& b)
{
    b.header("Health", Section::Health);
    if (!m.has(Section::Health))
        return b.addButton("Add Health", Section::Health);
    // The Max Health handler needs the Current Health row, which is created after it. A shared
    // slot bridges the gap: the handler keeps a copy of the shared_ptr, and the slot is filled
    // once the second row exists. Max Health must not report a value before that, as the slot is
    // still null.
    auto& h = m.health;
    // The current row follows the maximum: its range, and its value when the maximum pulls it down.
    auto current = std::make_shared<SliderRow*>(nullptr);
    b.slider("Max Health", h.max, 1.0f, 500.0f, 1.0f, [&m, &h, current](float v) {
        // The model is updated first because the next two calls read h.max and h.current back from
        // it. Moving the maximum from 100 to 40 gives the second row a range of 0 to 40, and then
        // the current value that the model holds. The lower limit of 1 keeps the range from
        // collapsing when the maximum is below 1.
        m.setHealthMax(v);
        (*current)->setRange(0.0f, std::max(h.max, 1.0f));
        (*current)->setValue(h.current);
    });
    *current = b.slider("Current Health", h.current, 0.0f, std::max(h.max, 1.0f), 1.0f, [&m](float v) { m.setHealthCurrent(v); });
    b.toggle("Destroy On Death", h.destroyOnDeath, [&m] { m.pushHealth(); });
}

void characterSection(PhysicsInspectorModel& m, SectionBuilder& b)
{
    b.header("Character Controller", Section::Character);
    if (!m.has(Section::Character))
        return b.addButton("Add Character Controller", Section::Character);
    auto& c = m.character;
    const auto push = [&m] { m.pushCharacterController(); };
    // The slider table and `values` are matched by index alone, as are the switch table and
    // `switches` below. An entry that is inserted or moved in one has to be inserted or moved in
    // the other, or a label will edit its neighbour's value.
    for (size_t k = 0; k < kCharacterSliders.size(); ++k) {
        const PhysicsSliderSpec& spec = kCharacterSliders[k];
        b.slider(spec.label, c.values[k], spec.min, spec.max, spec.step, push);
    }
    for (size_t k = 0; k < kCharacterSwitches.size(); ++k) {
        // Binds to the element itself, so the handler that toggle() creates still refers to the
        // model's array after the loop variable is gone.
        bool& field = c.switches[k];
        b.toggle(kCharacterSwitches[k].second, field, push);
    }
    b.integer("Collision Mask", "4294967295", 120, c.collisionMask, [&m](int64_t v) { m.commitCharacterMask(v); });
    b.hint("Scene debug: magenta capsule = movement query, white/cyan = height/radius, orange = step, red/green = "
           "ground probe, yellow = FPS eye height.",
        EditorTheme::secondaryText(), 9, QFont::Medium);
}

/// "Left" 0, "Right" 1, "Middle" 2; another value marks no option and is sent back as it is.
void lookButtonRow(SectionBuilder& b, int64_t& field, std::function<void()> push)
{
    auto* row = new QHBoxLayout;
    row->addWidget(b.caption("Look Button", EditorTheme::primaryText()));
    row->addStretch(1);
    auto* box = new QComboBox(b.parent());
    box->setObjectName("Look Button");
    box->setFixedWidth(120);
    // The position in this list is the number that gets stored, so changing the order would change
    // the meaning of saved values.
    for (const char* name : {"Left", "Right", "Middle"})
        box->addItem(name);
    // The range is checked on the 64-bit value before it is narrowed. Converted first, 4294967296
    // would become 0 and wrongly mark "Left".
    box->setCurrentIndex(field >= 0 && field <= 2 ? int(field) : -1);
    QObject::connect(box, &QComboBox::activated, b.parent(), [&field, push = std::move(push)](int index) {
        field = index;
        push();
    });
    row->addWidget(box);
    b.column()->addLayout(row);
}

// The rows for footsteps and view motion exist only while their switch is on. Other switches, such
// as Enable Crouch, leave their related sliders visible.
void firstPersonSection(PhysicsInspectorModel& m, SectionBuilder& b)
{
    b.header("First Person Controller", Section::FirstPerson);
    if (!m.has(Section::FirstPerson))
        return b.addButton("Add First Person Controller", Section::FirstPerson);
    auto& f = m.firstPerson;
    const auto push = [&m] { m.pushFirstPersonController(); };
    // The two switches that hide rows rebuild the section; the hidden rows' values are still sent.
    const auto pushAndRelayout = [&m] {
        // toggle() has stored the new state before this runs, so both the push and the following
        // rebuild see it. The callback is tested because it can be empty: the inspector clears it
        // in its destructor.
        m.pushFirstPersonController();
        if (m.onLayoutChanged)
            m.onLayoutChanged();
    };
    b.slider("Mouse Sensitivity", f.mouseSensitivity, 0.0005f, 0.01f, 0.0001f, push);
    b.slider("Look Inertia", f.lookInertia, 0.0f, 0.18f, 0.005f, push);
    b.toggle("Invert Y", f.invertY, push);
    b.toggle("Require Look Button", f.requireLookButton, push);
    lookButtonRow(b, f.lookButton, push);
    // The two pitch ranges meet at 0, so these sliders cannot produce a minimum above the maximum.
    b.slider("Min Pitch", f.minPitch, -89.0f, 0.0f, 0.5f, push);
    b.slider("Max Pitch", f.maxPitch, 0.0f, 89.0f, 0.5f, push);
    b.slider("Walk Speed", f.walkSpeed, 0.0f, 20.0f, 0.1f, push);
    b.slider("Sprint Multiplier", f.sprintMultiplier, 1.0f, 3.0f, 0.05f, push);
    b.toggle("Enable Sprint", f.enableSprint, push);
    b.toggle("Enable Crouch", f.enableCrouch, push);
    b.slider("Crouch Height", f.crouchHeight, 0.5f, 2.0f, 0.01f, push);
    b.slider("Crouch Eye Height", f.crouchEyeHeight, 0.2f, 2.0f, 0.01f, push);
    b.slider("Crouch Speed", f.crouchSpeed, 0.0f, 12.0f, 0.1f, push);
    b.slider("Eye Height", f.eyeHeight, 0.2f, 2.5f, 0.01f, push);
    b.toggle("Use Eye Height", f.useEyeHeight, push);
    b.toggle("Drive Character Controller", f.driveCharacter, push);
    b.slider("Character Visual Yaw", f.characterVisualYawOffset, -180.0f, 180.0f, 1.0f, push);
    b.slider("Camera Depth Offset", f.cameraDepthOffset, -1.0f, 1.0f, 0.01f, push);
    b.slider("Unarmed Camera FOV", f.cameraFov, 35.0f, 110.0f, 1.0f, push);
    b.slider("Armed Camera FOV", f.armedCameraFov, 35.0f, 110.0f, 1.0f, push);
    b.slider("FOV Transition Speed", f.cameraFovTransitionSpeed, 0.5f, 15.0f, 0.5f, push);
    b.toggle("Hide Local Head", f.hideLocalHead, push);
    b.toggle("Footsteps", f.enableFootsteps, pushAndRelayout);
    if (f.enableFootsteps) {
        auto* row = new QHBoxLayout;
        row->addWidget(b.caption("Footstep Event", EditorTheme::primaryText()));
        row->addStretch(1);
        // Built by hand instead of with text(), because the field shares a row with its caption
        // and has a fixed width. It behaves the same: each keystroke is stored and pushed.
        auto* edit = new QLineEdit(QString::fromStdString(f.footstepEvent), b.parent());
        edit->setObjectName("Footstep Event");
        edit->setPlaceholderText("event:/Character/Footstep");
        edit->setFixedWidth(210);
        QObject::connect(edit, &QLineEdit::textEdited, b.parent(), [&f, push](const QString& v) {
            f.footstepEvent = v.toStdString();
            push();
        });
        row->addWidget(edit);
        b.column()->addLayout(row);
        b.slider("Footstep Volume", f.footstepVolume, 0.0f, 1.5f, 0.01f, push);
        b.slider("Walk Step Distance", f.walkStepDistance, 0.2f, 3.0f, 0.01f, push);
        b.slider("Run Step Distance", f.runStepDistance, 0.2f, 3.0f, 0.01f, push);
    }
    b.toggle("View Motion", f.enableViewMotion, pushAndRelayout);
    if (f.enableViewMotion) {
        b.slider("View Bob", f.viewBobAmount, 0.0f, 0.12f, 0.001f, push);
        b.slider("Bob Frequency", f.viewBobFrequency, 0.0f, 4.0f, 0.05f, push);
        b.slider("View Sway", f.viewSwayAmount, 0.0f, 8.0f, 0.1f, push);
        b.slider("Breathing", f.viewBreathingAmount, 0.0f, 0.04f, 0.001f, push);
        b.slider("Armed Motion Scale", f.armedViewMotionScale, 0.0f, 1.0f, 0.05f, push);
    }
}

// All rows here are bound directly to their fields: any change stores one value and then calls the
// same push. The distance sliders are independent of each other, so moving one does not move the
// rest.
void thirdPersonSection(PhysicsInspectorModel& m, SectionBuilder& b)
{
    b.header("Third Person Controller", Section::ThirdPerson);
    if (!m.has(Section::ThirdPerson))
        return b.addButton("Add Third Person Controller", Section::ThirdPerson);
    auto& t = m.thirdPerson;
    const auto push = [&m] { m.pushThirdPersonController(); };
    b.slider("Mouse Sensitivity", t.mouseSensitivity, 0.0005f, 0.01f, 0.0001f, push);
    b.toggle("Invert Y", t.invertY, push);
    b.toggle("Require Look Button", t.requireLookButton, push);
    lookButtonRow(b, t.lookButton, push);
    b.slider("Min Pitch", t.minPitch, -89.0f, 0.0f, 0.5f, push);
    b.slider("Max Pitch", t.maxPitch, 0.0f, 89.0f, 0.5f, push);
    b.slider("Pivot Height", t.pivotHeight, 0.0f, 3.0f, 0.01f, push);
    b.slider("Look Ahead", t.lookAhead, 0.0f, 1.5f, 0.01f, push);
    b.slider("Shoulder Offset", t.shoulderOffset, -1.5f, 1.5f, 0.01f, push);
    b.slider("Camera Distance", t.cameraDistance, 0.5f, 8.0f, 0.01f, push);
    b.slider("Min Distance", t.minDistance, 0.2f, 5.0f, 0.01f, push);
    b.slider("Max Distance", t.maxDistance, 1.0f, 10.0f, 0.01f, push);
    b.slider("Zoom Speed", t.zoomSpeed, 0.0f, 2.0f, 0.01f, push);
    b.slider("Camera Collision", t.cameraCollisionRadius, 0.0f, 1.0f, 0.01f, push);
    b.slider("Pos Smooth", t.positionSmoothSpeed, 0.0f, 30.0f, 0.1f, push);
    b.slider("Rot Smooth", t.rotationSmoothSpeed, 0.0f, 30.0f, 0.1f, push);
    b.slider("Camera Smooth", t.cameraSmoothSpeed, 0.0f, 30.0f, 0.1f, push);
    b.slider("Walk Speed", t.walkSpeed, 0.0f, 10.0f, 0.1f, push);
    b.slider("Run Speed", t.runSpeed, 0.0f, 15.0f, 0.1f, push);
    b.slider("Sprint Speed", t.sprintSpeed, 0.0f, 20.0f, 0.1f, push);
    b.toggle("Enable Sprint", t.enableSprint, push);
    b.toggle("Drive Character Controller", t.driveCharacter, push);
    b.slider("Melee Damage", t.meleeHitDamage, 1.0f, 200.0f, 1.0f, push);
    b.slider("Melee Radius", t.meleeHitRadius, 0.05f, 1.5f, 0.01f, push);
    b.slider("Melee Fwd Offset", t.meleeHitForwardOffset, -0.5f, 2.0f, 0.01f, push);
    b.slider("Melee Up Offset", t.meleeHitUpOffset, -1.0f, 1.0f, 0.01f, push);
    b.toggle("Melee Hit Triggers", t.meleeHitTriggers, push);
    b.vector("Weapon Grip Pos", t.weaponGripPositionOffset, push);
    b.vector("Weapon Grip Rot", t.weaponGripRotationOffset, push);
    b.vector("Support Hand", t.weaponSupportHandOffset, push);
}

void enemySection(PhysicsInspectorModel& m, SectionBuilder& b)
{
    b.header("Enemy Controller", Section::Enemy);
    if (!m.has(Section::Enemy))
        return b.addButton("Add Enemy Controller", Section::Enemy);
    auto& e = m.enemy;
    const auto push = [&m] { m.pushEnemyController(); };
    b.slider("Detection Range", e.detectionRange, 0.5f, 40.0f, 0.1f, push);
    // The only slider in this section that does not write its field. The raw value goes to
    // setEnemyLoseRange, so a rule that ties it to other values belongs in the model.
    b.slider("Lose Range", e.loseRange, 0.5f, 60.0f, 0.1f, [&m](float v) { m.setEnemyLoseRange(v); });
    b.slider("Attack Range", e.attackRange, 0.1f, 6.0f, 0.05f, push);
    b.slider("Chase Speed", e.chaseSpeed, 0.0f, 12.0f, 0.1f, push);
    b.slider("Rot Smooth", e.rotationSmoothSpeed, 0.0f, 30.0f, 0.1f, push);
    b.slider("Attack Cooldown", e.attackCooldown, 0.0f, 4.0f, 0.01f, push);
    b.slider("Attack Damage", e.attackDamage, 0.0f, 200.0f, 1.0f, push);
    b.slider("Hit Radius", e.attackHitRadius, 0.05f, 2.0f, 0.01f, push);
    b.slider("Hit Fwd Offset", e.attackForwardOffset, -0.5f, 2.5f, 0.01f, push);
    b.slider("Hit Up Offset", e.attackUpOffset, -1.0f, 1.0f, 0.01f, push);
    b.slider("Death Delay", e.deathDespawnDelay, 0.0f, 8.0f, 0.05f, push);
    b.integer("Attack Mask", "4294967295", 120, e.attackMask, [&m](int64_t v) { m.commitEnemyMask(v); });
    b.toggle("Attack Hit Triggers", e.attackHitTriggers, push);
    b.toggle("Debug Logging", e.debugLogging, push);
}

// Has two states, chosen by `authoring`: a button that starts fitting in the viewport, or a tinted
// panel with Save and Cancel. The offset and stability rows below appear in both, so the numbers
// can also be edited during fitting.
void boneSection(PhysicsInspectorModel& m, SectionBuilder& b)
{
    const QString title = QString::fromUtf8("Stage 1 — Weapon Attachment");
    b.header(title, Section::Bone);
    if (!m.has(Section::Bone))
        return b.addButton("Add Bone Attachment", Section::Bone);
    auto& a = m.bone;
    const auto push = [&m] { m.pushBoneAttachment(); };
    b.text("Bone Name", a.boneName, push);
    b.text("Source Entity UUID", a.sourceEntityUUID, push);
    QPushButton* useSelected = b.button("Use Selected Source", [&m] { m.useSelectedSource(); });
    useSelected->setFlat(true);
    useSelected->setFont(semibold(11));
    // `resolvedSource` is only displayed. While it is empty the row is left out altogether, rather
    // than showing a caption with nothing beside it.
    if (!a.resolvedSource.empty()) {
        auto* row = new QHBoxLayout;
        row->addWidget(b.caption("Source", EditorTheme::secondaryText()));
        row->addStretch(1);
        QLabel* name = b.caption(QString::fromStdString(a.resolvedSource), EditorTheme::primaryText());
        QFont font = name->font();
        font.setPointSizeF(10);
        name->setFont(font);
        name->setObjectName("resolvedSource");
        row->addWidget(name);
        b.column()->addLayout(row);
    }
    if (!a.authoring) {
        b.button("Fit Weapon Attachment in Viewport", [&m] { m.beginBoneFitting(); })->setFont(semibold(10));
    } else {
        const QColor blue = EditorTheme::isDark ? kAuthoringDark : kAuthoringLight;
        auto* panel = new QFrame(b.parent());
        panel->setObjectName("boneAuthoringPanel");
        // The selector names the panel because QLabel derives from QFrame: a plain QFrame rule
        // would also tint the labels inside. It has to match the object name set above. On the
        // dark theme the arguments give rgba(69, 158, 250, 0.08).
        panel->setStyleSheet(QString("QFrame#boneAuthoringPanel { background: rgba(%1, %2, %3, 0.08); border-radius: 5px; }")
                                 .arg(blue.red())
                                 .arg(blue.green())
                                 .arg(blue.blue()));
        auto* lines = new QVBoxLayout(panel);
        lines->setContentsMargins(8, 8, 8, 8);
        lines->setSpacing(6);
        // A second builder that targets the panel, so the hints become its children and are laid
        // out inside it instead of in the section's column.
        SectionBuilder inside(m, panel, lines);
        inside.hint("Weapon Attachment Preview", blue, 10, QFont::DemiBold)->setWordWrap(false);
        inside.hint(QString::fromUtf8("Stage 1 — Weapon Grip: use W / E / R to fit the weapon itself to the right hand. "
                                      "Save Grip stores position, rotation and scale as bone-local offsets."),
            EditorTheme::secondaryText(), 9, QFont::Medium);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* save = new QPushButton("Save Weapon Attachment", panel);
        save->setObjectName("Save Weapon Attachment");
        QObject::connect(save, &QPushButton::clicked, panel, [&m] { m.saveBoneFitting(); });
        auto* cancel = new QPushButton("Cancel", panel);
        cancel->setObjectName("Cancel Weapon Attachment");
        QObject::connect(cancel, &QPushButton::clicked, panel, [&m] { m.cancelBoneFitting(); });
        row->addWidget(save);
        row->addWidget(cancel);
        row->addStretch(1);
        lines->addLayout(row);
        b.column()->addWidget(panel);
    }
    b.vector("Position Offset", a.positionOffset, push);
    b.vector(QString::fromUtf8("Rotation Offset °"), a.rotationOffset, push);
    b.vector("Scale Offset", a.scaleOffset, push);
    b.slider("Position Stability", a.positionStability, 0.0f, 1.0f, 0.05f, push);
    b.slider("Rotation Stability", a.rotationStability, 0.0f, 1.0f, 0.05f, push);
    b.toggle("Inherit Bone Scale", a.inheritScale, push);
}


} // namespace

// The order matters at the end: the interaction inspector must be in `m_sections` before the first
// rebuild(), which uses its position to place the upper sections. `editor` is captured by
// reference in the handlers, so it has to outlive this widget.
PhysicsInspector::PhysicsInspector(EditorState& editor, const std::string& entityUUID, QWidget* parent)
    : QWidget(parent), m_model(std::make_unique<PhysicsInspectorModel>(editor, entityUUID))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* debugDraw = new QCheckBox("Debug Draw", this);
    debugDraw->setObjectName("Debug Draw");
    debugDraw->setChecked(editor.physicsDebugDraw());
    connect(debugDraw, &QCheckBox::toggled, this, [&editor](bool on) { editor.setPhysicsDebugDraw(on); });
    column->addWidget(debugDraw);
    m_sections = new QVBoxLayout;
    m_sections->setSpacing(8);
    column->addLayout(m_sections);
    column->addStretch(1);

    m_interaction = new GameplayInteractionInspector(editor, entityUUID, this);
    m_sections->addWidget(m_interaction);
    // Both callbacks only queue a rebuild. They can be triggered from within a control's own
    // handler, and an immediate rebuild would replace that control while it is still handling its
    // signal.
    m_model->onLayoutChanged = [this] { scheduleRebuild(); };
    m_model->onValuesChanged = [this] { scheduleRebuild(); };
    // The editor-wide flags show in every physics inspector.
    m_watch = std::make_unique<ModelWatch>(this, [this, debugDraw, &editor] {
        // Without the blocker, setChecked would emit `toggled` and write the flag back to the
        // editor in response to the editor's own change. The box needs this update because
        // rebuild() does not recreate it.
        const QSignalBlocker quiet(debugDraw);
        debugDraw->setChecked(editor.physicsDebugDraw());
        rebuild();
    });
    // The flags are passed without parentheses: the watch needs the observable objects themselves,
    // not their present values.
    m_watch->watch(editor.physicsDebugDraw).watch(editor.colliderEditMode);
    rebuild();
}

// Members are destroyed after this body has run and child widgets later still, in the base class,
// so the model still exists while its callbacks are cleared.
PhysicsInspector::~PhysicsInspector()
{
    // The model's read answers and timer ticks must not reach a half-destroyed view.
    m_model->onLayoutChanged = nullptr;
    m_model->onValuesChanged = nullptr;
}

// Runs on each show event, so the model is also told when the inspector reappears after being
// hidden, not just the first time.
void PhysicsInspector::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_model->shown();
}

// Merges requests: three changes reported in one handler set the flag once and lead to a single
// rebuild when control returns to the event loop.
void PhysicsInspector::scheduleRebuild()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    // `this` is the context object, so Qt drops the queued call if the inspector is destroyed
    // first. The flag is cleared before rebuild() so that a request raised during the rebuild
    // queues another pass instead of being lost.
    QTimer::singleShot(0, this, [this] {
        m_rebuildQueued = false;
        rebuild();
    });
}

// The sections are split into two content widgets because the interaction inspector sits between
// them and must survive a rebuild. The upper one holds Rigidbody, Collider and Health, and the
// lower one holds the controllers and the bone attachment.
void PhysicsInspector::rebuild()
{
    // Has to come before the builder is made, since the builder takes the new `m_content` as the
    // parent of its rows.
    QVBoxLayout* column = InspectorWidgets::freshContent(m_content, this, 8);
    SectionBuilder b(*m_model, m_content, column);
    PhysicsInspectorModel& m = *m_model;
    rigidbodySection(m, b);
    column->addWidget(InspectorWidgets::filledDivider(m_content));
    colliderSection(m, b);
    column->addWidget(InspectorWidgets::filledDivider(m_content));
    healthSection(m, b);
    column->addWidget(InspectorWidgets::filledDivider(m_content));
    // The old contents stay in the layout, hidden, until they are deleted: the new ones go beside them.
    m_sections->insertWidget(m_sections->indexOf(m_interaction), m_content);

    QVBoxLayout* lower = InspectorWidgets::freshContent(m_lowerContent, this, 8);
    SectionBuilder below(*m_model, m_lowerContent, lower);
    lower->addWidget(InspectorWidgets::filledDivider(m_lowerContent));
    characterSection(m, below);
    lower->addWidget(InspectorWidgets::filledDivider(m_lowerContent));
    firstPersonSection(m, below);
    lower->addWidget(InspectorWidgets::filledDivider(m_lowerContent));
    thirdPersonSection(m, below);
    lower->addWidget(InspectorWidgets::filledDivider(m_lowerContent));
    enemySection(m, below);
    lower->addWidget(InspectorWidgets::filledDivider(m_lowerContent));
    boneSection(m, below);
    // Appended at the end, which places it after the interaction inspector; the upper content was
    // inserted at that inspector's index and so lands just before it.
    m_sections->addWidget(m_lowerContent);
}

} // namespace Solvarin
