/*
 * Builds the project settings form and keeps it in step with a view model in both directions.
 * Edits are stored in the model's published properties and then applied, either at once or after a
 * delay. The panel observes those properties and answers a burst of changes with one queued
 * sync(), which reads the model back into the controls. That pass updates plain controls in place
 * and rebuilds the cards only when the list of entry ids changes, so a card being edited survives
 * its own edits. Cards find their entry by index, and the row, group, slider and quality widgets
 * report through callbacks.
 */
#include "Widgets/Project/SettingsPanel.h"

#include "UI/State/EditorState.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Project/ProjectScreenStyle.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace Solvarin {

using namespace ProjectScreenStyle;
using WidgetHelpers::qt;

namespace {

// One step is 0.001, finer than the two decimals the readout shows.
constexpr double kSettingsSliderSteps = 1000.0; // slider positions per unit

/// A rounded box of `colour` with a hairline (the cards and groups).
QWidget* box(QWidget* parent, const QColor& colour, const char* name)
{
    auto* w = new QWidget(parent);
    // The name does two jobs: it identifies the widget for lookups, and it is the selector of the
    // style sheet below, which keeps the border and background off the child widgets.
    w->setObjectName(name);
    // Lets a bare QWidget paint the background and border that its style sheet asks for.
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(QString("#%1{background:%2;border:1px solid %3;border-radius:8px;}").arg(name, css(colour), css(hairline())));
    return w;
}

QPushButton* smallButton(const QString& text, QWidget* parent, const char* name)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    // In a dialog, push buttons are auto-default unless told otherwise, and Return in a text field
    // could then press one. Here Return has to mean "write the field now".
    b->setAutoDefault(false);
    return b;
}

// The symbol is set as text, not as an icon, so its colour comes from the style sheet and a caller
// can swap the glyph later with setText(), as the card chevron does.
QToolButton* symbolButton(std::string_view symbolName, const QColor& colour, QWidget* parent, const char* name)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setText(EditorSymbols::glyph(symbolName));
    b->setStyleSheet(QString("QToolButton{color:%1;border:none;}").arg(css(colour)));
    return b;
}

QLineEdit* plainField(const QString& placeholder, QWidget* parent, const char* name)
{
    auto* f = new QLineEdit(parent);
    f->setObjectName(name);
    f->setPlaceholderText(placeholder);
    f->setStyleSheet(QString("QLineEdit{background:%1;border:none;border-radius:6px;padding:6px 8px;color:%2;}")
                         .arg(css(rgb(0.09, 0.10, 0.12)), css(primary())));
    return f;
}

/// Wires a text field: each edit stores and asks for a delayed write; Return and focus loss write now.
void bindText(QLineEdit* field, ProjectSettingsViewModel& model, std::function<void(const std::string&)> store)
{
    // textEdited reports typing but not setText(), so a sync() that refreshes the field does not
    // come back as an edit. The field is also the context object, which ends the connection
    // together with the field. The model is captured by reference and must outlive it.
    QObject::connect(field, &QLineEdit::textEdited, field, [&model, store](const QString& text) {
        store(text.toStdString());
        model.applySoon();
    });
    QObject::connect(field, &QLineEdit::editingFinished, field, [&model] { model.flushPendingApply(); });
}

// Leaves a field alone when it already shows the text, because setText() moves the cursor to the
// end. While the user types, the model holds the same text by the time sync() runs, so the cursor
// stays where it was.
void setTextIfDifferent(QLineEdit* field, const std::string& text)
{
    if (field->text() != qt(text))
        field->setText(qt(text));
}

/// Selects the entry whose data equals `value`, or none.
void selectData(QComboBox* combo, const QVariant& value)
{
    // Keeps the index change from reaching listeners. When findData() finds nothing it returns -1,
    // which leaves the combo blank instead of showing a wrong entry.
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(combo->findData(value));
}

QColor withRed()
{
    QColor red = EditorTheme::namedColor(EditorTheme::NamedColor::Red);
    red.setAlphaF(0.85f);
    return red;
}

/// A row of `owner` that starts with the 150-point title column.
QHBoxLayout* titledRow(QWidget* owner, const QString& title)
{
    // Giving the layout its owner here installs it on that widget, so callers only append to the
    // returned row and must not set another layout on the owner.
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    QLabel* l = label(title, EditorTheme::fontBody().pointSizeF(), QFont::Normal, secondary(), owner);
    // The fixed width makes the contents of separate rows line up, since each row is a layout of
    // its own.
    l->setFixedWidth(150);
    row->addWidget(l);
    return row;
}

QString readout(double value) { return QString::asprintf("%.2f", value); }

} // namespace

// Takes ownership of `content` by making it a child. The trailing stretch keeps it at its own
// width beside the title.
SettingsRow::SettingsRow(const QString& title, QWidget* content, QWidget* parent) : QWidget(parent)
{
    QHBoxLayout* row = titledRow(this, title);
    content->setParent(this);
    row->addWidget(content);
    row->addStretch(1);
}

// Takes ownership of `content` and places it under a divider in a body that the header button
// shows or hides. The last step goes through setExpanded(), so the icon and the body's visibility
// agree from the start.
SettingsGroup::SettingsGroup(const QString& title, QWidget* content, QWidget* parent, bool expanded) : QWidget(parent)
{
    setObjectName("settingsGroup");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString("#settingsGroup{background:%1;border:1px solid %2;border-radius:8px;}").arg(css(panel()), css(hairline())));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(0);
    m_header = new QToolButton(this);
    m_header->setObjectName("groupHeader");
    m_header->setText(title);
    m_header->setAutoRaise(true);
    m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_header->setStyleSheet(QString("QToolButton{color:%1;font-weight:600;font-size:12pt;border:none;padding:6px 0;text-align:left;}")
                                .arg(css(primary())));
    column->addWidget(m_header);
    m_body = new QWidget(this);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 10, 0, 0);
    body->setSpacing(10);
    body->addWidget(divider(m_body));
    content->setParent(m_body);
    body->addWidget(content);
    column->addWidget(m_body);
    connect(m_header, &QToolButton::clicked, this, [this] { setExpanded(!isExpanded()); });
    setExpanded(expanded);
}

// Asks isHidden() and not isVisible(), because isVisible() is also false while a parent is not
// shown. The answer therefore holds before the panel first appears or while an outer page is
// hidden.
bool SettingsGroup::isExpanded() const { return !m_body->isHidden(); }

// The one place that changes the state: body and chevron are set together, and the body's own
// hidden flag is the only record of it.
void SettingsGroup::setExpanded(bool expanded)
{
    m_body->setVisible(expanded);
    m_header->setIcon(EditorSymbols::icon(expanded ? "chevron.down" : "chevron.right", secondary(), 10));
}

// Maps a real range onto integer slider positions counted from `minimum`. For 0.5 to 2.0 the
// positions run from 0 to 1500, and position 750 stands for 0.5 + 0.75 = 1.25. Callers set onValue
// and onCommit afterwards; either may stay empty.
SettingsSlider::SettingsSlider(const QString& title, double minimum, double maximum, QWidget* parent)
    : QWidget(parent), m_minimum(minimum)
{
    QHBoxLayout* row = titledRow(this, title);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setRange(0, int(std::lround((maximum - minimum) * kSettingsSliderSteps)));
    m_slider->setMinimumWidth(160);
    row->addWidget(m_slider, 1);
    m_readout = label(readout(0), EditorTheme::fontBody().pointSizeF(), QFont::Normal, primary(), this);
    m_readout->setObjectName("readout");
    m_readout->setFixedWidth(50);
    m_readout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_readout);
    // onValue hears each step, while onCommit waits for the end of a drag. Callers can thus store
    // values continuously and do the costlier apply once.
    connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
        m_value = m_minimum + position / kSettingsSliderSteps;
        m_readout->setText(readout(m_value));
        if (onValue)
            onValue(m_value);
        if (!m_slider->isSliderDown() && onCommit)
            onCommit(); // keyboard and wheel moves have no release
    });
    // Ends a drag. The steps of the drag skipped onCommit because the slider was down, so this is
    // where it is called for them.
    connect(m_slider, &QSlider::sliderReleased, this, [this] {
        if (onCommit)
            onCommit();
    });
}

// Shows a value without calling onValue or onCommit.
void SettingsSlider::setValue(double value)
{
    m_value = value;
    m_readout->setText(readout(value)); // out-of-range values show as they are
    // QSlider clamps to its range, so 3.0 on a 0.5 to 2.0 slider puts the handle at 1500 while
    // m_value and the readout keep 3.00. Without the blocker, valueChanged would replace m_value
    // with the clamped 2.0 and report it as a user edit.
    const QSignalBlocker block(m_slider);
    m_slider->setValue(int(std::lround((value - m_minimum) * kSettingsSliderSteps)));
}

// Builds the controls from two local factories that take a pointer to the edited member. Each
// control edits one field of m_quality and passes the whole struct to onWrite; each also adds a
// function to m_syncs that loads its field back into the control.
QualitySettingsEditor::QualitySettingsEditor(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(10);
    using Field = int64_t QualitySettings::*;
    auto picker = [&](const char* title, const char* name, Field field, std::vector<std::pair<const char*, int>> choices,
                      int width) {
        auto* combo = new QComboBox(this);
        combo->setObjectName(name);
        combo->setFixedWidth(width);
        for (auto [text, value] : choices)
            combo->addItem(text, value);
        // Captures the combo and the member pointer by value, because the factory's parameters are
        // gone when the signal arrives. activated fires on a user's choice, not on
        // setCurrentIndex().
        connect(combo, &QComboBox::activated, this, [this, combo, field](int index) {
            const int64_t value = combo->itemData(index).toLongLong();
            // Choosing the entry that is already set stores nothing and triggers no apply.
            if (m_quality.*field == value)
                return;
            m_quality.*field = value;
            // onWrite comes before onChange: the first stores the new quality and the second tells
            // the owner to act on what is stored.
            if (onWrite)
                onWrite(m_quality);
            if (onChange)
                onChange();
        });
        // A stored number with no matching choice, such as 3 for the MSAA samples, leaves the
        // combo blank and the field unchanged until the user picks an entry.
        m_syncs.push_back([this, combo, field] { selectData(combo, QVariant(qlonglong(m_quality.*field))); });
        column->addWidget(new SettingsRow(title, combo, this));
    };
    auto slider = [&](const char* title, const char* name, double QualitySettings::*field, double lo, double hi) {
        auto* s = new SettingsSlider(title, lo, hi, this);
        s->setObjectName(name);
        // Runs for each step of a drag, so it only stores. The matching onChange comes from
        // onCommit below.
        s->onValue = [this, field](double v) {
            m_quality.*field = v;
            if (onWrite)
                onWrite(m_quality);
        };
        s->onCommit = [this] {
            if (onChange)
                onChange();
        };
        m_syncs.push_back([this, s, field] { s->setValue(m_quality.*field); });
        column->addWidget(s);
    };
    const std::vector<std::pair<const char*, int>> levels = {{"Low", 0}, {"Medium", 1}, {"High", 2}, {"Ultra", 3}};
    picker("Shadow Quality", "shadowQuality", &QualitySettings::shadowQuality, levels, 140);
    picker("Shadow Resolution", "shadowResolution", &QualitySettings::shadowResolution,
        {{"512", 512}, {"1024", 1024}, {"2048", 2048}, {"4096", 4096}}, 140);
    picker("MSAA Samples", "msaaSamples", &QualitySettings::msaaSamples, {{"1x", 1}, {"2x", 2}, {"4x", 4}, {"8x", 8}}, 140);
    picker("Anisotropy", "anisotropy", &QualitySettings::anisotropy,
        {{"1x", 1}, {"2x", 2}, {"4x", 4}, {"8x", 8}, {"16x", 16}}, 140);
    slider("Render Scale", "renderScale", &QualitySettings::renderScale, 0.5, 2.0);
    slider("LOD Bias", "lodBias", &QualitySettings::lodBias, -2.0, 2.0);
    picker("Texture Quality", "textureQuality", &QualitySettings::textureQuality, levels, 140);
    picker("Upscaler", "upscaler", &QualitySettings::upscaler, {{"Off", 0}, {"MetalFX Temporal", 1}}, 180);
}

// Replaces the whole copy first, since the sync functions read from m_quality. Neither
// selectData() nor SettingsSlider::setValue() reports back, so loading does not call onWrite or
// onChange.
void QualitySettingsEditor::setQuality(const QualitySettings& quality)
{
    m_quality = quality;
    for (const auto& sync : m_syncs)
        sync();
}

// The empty first entry means no key; makeBindingRow() shows it as "None" but stores the empty
// string. The other strings are both the label and the stored value, so renaming one leaves
// bindings that hold the old text without a match.
const QStringList& ProjectSettingsPanel::keyOptions()
{
    static const QStringList keys = {"", "W", "A", "S", "D", "Q", "E", "Space", "Shift", "Control", "Alt", "Command",
        "Up", "Down", "Left", "Right", "Escape"};
    return keys;
}

const QStringList& ProjectSettingsPanel::mouseOptions()
{
    static const QStringList buttons = {"", "Left", "Right", "Middle"};
    return buttons;
}

// Names offered for the default profile. Unnamed profiles are skipped, and if that leaves nothing
// the list is just "High", so the combo is not empty.
QStringList ProjectSettingsPanel::renderProfileNames(const std::vector<RenderProfileItem>& profiles)
{
    QStringList names;
    for (const RenderProfileItem& p : profiles)
        if (!p.name.empty())
            names << qt(p.name);
    return names.isEmpty() ? QStringList {"High"} : names;
}

// Creates the fixed controls and the empty layouts for the lists, then starts observing, and
// finally calls sync() to fill everything. The observers come last because a sync needs all the
// controls to exist.
ProjectSettingsPanel::ProjectSettingsPanel(ProjectSettingsViewModel& model, EditorState& editor, QStringList buildTargets,
    QWidget* parent)
    : QWidget(parent), m_model(model), m_editor(editor), m_buildTargets(std::move(buildTargets))
{
    setObjectName("projectSettingsPanel");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_projectName = label(QString(), EditorTheme::fontBodyMedium().pointSizeF(), QFont::Medium, primary(), this);
    m_projectName->setObjectName("projectName");
    column->addWidget(new SettingsRow("Project", m_projectName, this));

    m_defaultProfile = new QComboBox(this);
    m_defaultProfile->setObjectName("defaultRenderProfile");
    m_defaultProfile->setFixedWidth(160);
    // activated is sent for a user's choice, so refilling the combo in sync() writes nothing back.
    connect(m_defaultProfile, &QComboBox::activated, this, [this](int index) {
        // Stored before apply(), which takes no arguments and so has to find the new value in the
        // model.
        m_model.defaultRenderProfile.set(m_defaultProfile->itemText(index).toStdString());
        m_model.apply();
    });
    column->addWidget(new SettingsRow("Default Render Profile", m_defaultProfile, this));

    m_buildTarget = new QComboBox(this);
    m_buildTarget->setObjectName("buildTarget");
    m_buildTarget->setFixedWidth(160);
    connect(m_buildTarget, &QComboBox::activated, this, [this](int index) {
        m_model.buildTarget.set(m_buildTarget->itemText(index).toStdString());
        m_model.apply();
    });
    column->addWidget(new SettingsRow("Build Target", m_buildTarget, this));

    auto roundedField = [this](const char* placeholder, const char* name, int width) {
        auto* f = new QLineEdit(this);
        f->setObjectName(name);
        f->setPlaceholderText(placeholder);
        f->setFixedWidth(width);
        return f;
    };
    m_productName = roundedField("MyGame", "productName", 220);
    bindText(m_productName, m_model, [this](const std::string& t) { m_model.productName.set(t); });
    column->addWidget(new SettingsRow("Product Name", m_productName, this));
    m_bundleIdentifier = roundedField("com.example.mygame", "bundleIdentifier", 260);
    bindText(m_bundleIdentifier, m_model, [this](const std::string& t) { m_model.bundleIdentifier.set(t); });
    column->addWidget(new SettingsRow("Bundle Identifier", m_bundleIdentifier, this));
    auto* startup = new QWidget(this);
    auto* startupRow = new QHBoxLayout(startup);
    startupRow->setContentsMargins(0, 0, 0, 0);
    startupRow->setSpacing(8);
    m_startupScene = roundedField("Scenes/Main.sscene", "startupScene", 260);
    bindText(m_startupScene, m_model, [this](const std::string& t) { m_model.startupScene.set(t); });
    startupRow->addWidget(m_startupScene);
    QPushButton* useCurrent = smallButton("Use Current", startup, "useCurrentScene");
    // The field is not touched here: startupScene is observed, so a new value reaches it through
    // the queued sync().
    connect(useCurrent, &QPushButton::clicked, this, [this] { m_model.useCurrentSceneAsStartup(); });
    startupRow->addWidget(useCurrent);
    column->addWidget(new SettingsRow("Startup Scene", startup, this));

    auto* paths = new QWidget(this);
    auto* pathsColumn = new QVBoxLayout(paths);
    pathsColumn->setContentsMargins(0, 0, 0, 0);
    pathsColumn->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->addWidget(label("Asset Search Paths", EditorTheme::fontBodyMedium().pointSizeF(), QFont::Medium, primary(), paths));
    header->addStretch(1);
    QPushButton* addPath = smallButton("Add", paths, "addAssetPath");
    connect(addPath, &QPushButton::clicked, this, [this] { m_model.addAssetPath(); });
    header->addWidget(addPath);
    pathsColumn->addLayout(header);
    m_paths = new QVBoxLayout;
    m_paths->setSpacing(6);
    pathsColumn->addLayout(m_paths);
    column->addWidget(paths);

    // Makes one collapsible section: an empty list layout with an add button under it. `list` is a
    // reference to a panel member, so the call also sets the member that rebuildLists() later
    // fills.
    auto group = [this, column](const char* title, QVBoxLayout*& list, const char* addTitle, const char* addName,
                     std::function<void()> add) {
        // Has no parent yet; SettingsGroup adopts it below.
        auto* content = new QWidget;
        auto* c = new QVBoxLayout(content);
        c->setContentsMargins(0, 0, 0, 0);
        c->setSpacing(10);
        list = new QVBoxLayout;
        list->setSpacing(10);
        c->addLayout(list);
        QPushButton* button = smallButton(addTitle, content, addName);
        connect(button, &QPushButton::clicked, this, std::move(add));
        c->addWidget(button, 0, Qt::AlignLeft);
        column->addWidget(new SettingsGroup(title, content, this));
    };
    group("Render Profiles", m_profiles, "Add Profile", "addProfile", [this] { m_model.addRenderProfile(); });
    group("Quality Presets", m_presets, "Add Preset", "addPreset", [this] { m_model.addQualityPreset(); });
    group("Input Bindings", m_bindings, "Add Binding", "addBinding", [this] { m_model.addInputBinding(); });
    column->addStretch(1);

    // Observers hear of a change before it is stored: read the model one turn later.
    auto queue = [this] {
        // One action can set several properties: renaming the default profile sets both the
        // default name and the profile list. The flag folds such notices into a single sync.
        if (m_syncQueued)
            return;
        m_syncQueued = true;
        // The delay also lets a click handler finish before its own widget is replaced, for
        // example when a trash button removes the card it sits on. With the panel as context, a
        // pending call is dropped if the panel is destroyed first.
        QTimer::singleShot(0, this, [this] {
            // Cleared before sync(), so that a change arriving during it queues another pass and
            // is not lost.
            m_syncQueued = false;
            sync();
        });
    };
    // Generic because the properties hold different types. The new value is ignored, as sync()
    // rereads the model. The matching stop function is kept for the destructor.
    auto watch = [this, queue](auto& property) {
        const auto id = property.observe([queue](const auto&) { queue(); });
        m_stops.push_back([&property, id] { property.stopObserving(id); });
    };
    watch(m_model.defaultRenderProfile);
    watch(m_model.buildTarget);
    watch(m_model.productName);
    watch(m_model.bundleIdentifier);
    watch(m_model.startupScene);
    watch(m_model.assetPaths);
    watch(m_model.renderProfiles);
    watch(m_model.qualityPresets);
    watch(m_model.inputBindings);
    watch(m_editor.projectName);
    // Fills the form at once. The id list built in sync() holds at least its two separators, so it
    // differs from the empty m_builtIds and this first call builds the lists even when the model
    // has no entries.
    sync();
}

// The observers capture the panel, so they have to be removed before it goes away. The observed
// properties must still exist at this point.
ProjectSettingsPanel::~ProjectSettingsPanel()
{
    for (auto& stop : m_stops)
        stop();
}

// Changes one entry of the render profiles (`profile` true) or of the quality presets. It edits a
// copy of the list and sets the whole list, so observers are notified. It does not apply; the
// caller chooses between apply() and applySoon().
void ProjectSettingsPanel::editProfile(bool profile, size_t index, const std::function<void(RenderProfileItem&)>& edit)
{
    Published<std::vector<RenderProfileItem>>& list = profile ? m_model.renderProfiles : m_model.qualityPresets;
    std::vector<RenderProfileItem> items = list();
    // A card can outlive its entry until the queued sync() runs, so an index past the end is
    // ignored.
    if (index >= items.size())
        return;
    edit(items[index]);
    list.set(std::move(items));
}

// The counterpart of editProfile() for input bindings, with the same copy, bounds check and set;
// applying is again left to the caller.
void ProjectSettingsPanel::editBinding(size_t index, const std::function<void(InputBindingItem&)>& edit)
{
    std::vector<InputBindingItem> items = m_model.inputBindings();
    if (index >= items.size())
        return;
    edit(items[index]);
    m_model.inputBindings.set(std::move(items));
}

// The default is stored as a name, so a rename has to carry it along. With m_lastNames {"High",
// "Low"} and "High" as default, typing "Highe" into the first card sets the default to "Highe" as
// well.
void ProjectSettingsPanel::renameProfile(size_t index, const std::string& name)
{
    // The default follows the profile whose name is being edited.
    if (index < m_lastNames.size() && m_lastNames[index] == m_model.defaultRenderProfile())
        m_model.defaultRenderProfile.set(name);
    // Updated right away and not in the next sync(), because another keystroke may come first and
    // must be compared with the name as it now stands.
    if (index < m_lastNames.size())
        m_lastNames[index] = name;
    editProfile(true, index, [&](RenderProfileItem& p) { p.name = name; });
}

// Builds the card of one profile or preset; `index` must be valid. The handlers capture the index
// and not `entry`, since each edit replaces the list. That makes a card valid for one position
// only, which is why adding or removing an entry rebuilds the cards.
QWidget* ProjectSettingsPanel::makeCard(bool profile, size_t index)
{
    const RenderProfileItem& entry = (profile ? m_model.renderProfiles() : m_model.qualityPresets())[index];
    const size_t count = (profile ? m_model.renderProfiles() : m_model.qualityPresets()).size();
    QWidget* card = box(nullptr, rgb(0.155, 0.173, 0.207), profile ? "profileCard" : "presetCard");
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    // sync() finds this field by the object name "name", and the badge and button below by theirs,
    // without a null check. Renaming one here means changing it there too.
    QLineEdit* name = plainField(profile ? "Profile Name" : "Preset Name", card, "name");
    name->setText(qt(entry.name));
    connect(name, &QLineEdit::textEdited, this, [this, profile, index](const QString& text) {
        // Only render profiles can be the default, so only they need the rename that moves the
        // default name along; a preset just gets its new name.
        if (profile)
            renameProfile(index, text.toStdString());
        else
            editProfile(false, index, [&](RenderProfileItem& p) { p.name = text.toStdString(); });
        m_model.applySoon();
    });
    connect(name, &QLineEdit::editingFinished, this, [this] { m_model.flushPendingApply(); });
    header->addWidget(name, 1);
    // Both the badge and the button are created for each profile; sync() then shows exactly one of
    // them, depending on whether the profile is the default.
    if (profile) {
        QLabel* badge = label("Default", EditorTheme::fontCaption().pointSizeF(), QFont::Normal, accent(), card);
        badge->setObjectName("defaultBadge");
        setColour(badge, accent(), QString("background:%1;border-radius:6px;padding:4px 8px;").arg(css(rgb(0.09, 0.10, 0.12))));
        header->addWidget(badge);
        QPushButton* setDefault = smallButton("Set Default", card, "setDefault");
        connect(setDefault, &QPushButton::clicked, this, [this, index] {
            if (index < m_model.renderProfiles().size()) {
                m_model.defaultRenderProfile.set(m_model.renderProfiles()[index].name);
                m_model.apply();
            }
        });
        header->addWidget(setDefault);
    }
    QPushButton* applyButton = smallButton("Apply", card, "applyToScene");
    connect(applyButton, &QPushButton::clicked, this, [this, profile, index] {
        const auto& items = profile ? m_model.renderProfiles() : m_model.qualityPresets();
        if (index < items.size())
            m_model.applySceneQuality(items[index].quality, true);
    });
    header->addWidget(applyButton);
    // The last remaining entry gets no remove button. A changed count also changes the id list, so
    // all cards are rebuilt and the button appears or disappears on the others.
    if (count > 1) {
        QToolButton* trash = symbolButton("trash", withRed(), card, "remove");
        connect(trash, &QToolButton::clicked, this, [this, profile, index] {
            if (profile)
                m_model.removeRenderProfile(ptrdiff_t(index));
            else
                m_model.removeQualityPreset(ptrdiff_t(index));
        });
        header->addWidget(trash);
    }
    QToolButton* chevron = symbolButton("chevron.right", secondary(), card, "chevron");
    header->addWidget(chevron);
    column->addLayout(header);
    auto* body = new QWidget(card);
    body->setObjectName("cardBody");
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->addWidget(divider(body));
    auto* editor = new QualitySettingsEditor(body);
    editor->setQuality(entry.quality);
    // Stores each change, including the steps of a slider drag, while onChange below applies once
    // the change is complete.
    editor->onWrite = [this, profile, index](const QualitySettings& q) {
        editProfile(profile, index, [&](RenderProfileItem& p) { p.quality = q; });
    };
    editor->onChange = [this] { m_model.apply(); };
    bodyColumn->addWidget(editor);
    // Cards start collapsed, matching the initial "chevron.right". The toggle reads the body's
    // hidden flag, so no separate state is kept, and a rebuilt card is collapsed again.
    body->hide();
    column->addWidget(body);
    connect(chevron, &QToolButton::clicked, card, [body, chevron] {
        body->setVisible(body->isHidden());
        chevron->setText(EditorSymbols::glyph(body->isHidden() ? "chevron.right" : "chevron.down"));
    });
    return card;
}

// Builds the row of one input binding; `index` must be valid and, as with the cards, is what the
// handlers capture. Text edits are applied with a delay, the other controls apply immediately.
QWidget* ProjectSettingsPanel::makeBindingRow(size_t index)
{
    const InputBindingItem& b = m_model.inputBindings()[index];
    QWidget* row = box(nullptr, rgb(0.155, 0.173, 0.207), "bindingRow");
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    QLineEdit* action = plainField("Action", row, "action");
    action->setText(qt(b.action));
    connect(action, &QLineEdit::textEdited, this, [this, index](const QString& text) {
        editBinding(index, [&](InputBindingItem& item) { item.action = text.toStdString(); });
        m_model.applySoon();
    });
    connect(action, &QLineEdit::editingFinished, this, [this] { m_model.flushPendingApply(); });
    first->addWidget(action, 1);
    QToolButton* trash = symbolButton("trash", withRed(), row, "remove");
    connect(trash, &QToolButton::clicked, this, [this, index] { m_model.removeInputBinding(ptrdiff_t(index)); });
    first->addWidget(trash);
    column->addLayout(first);
    auto picker = [&](const char* title, const char* name, const QStringList& options, const std::string& current,
                      std::string InputBindingItem::*field) {
        auto* combo = new QComboBox(row);
        combo->setObjectName(name);
        combo->setFixedWidth(140);
        // The label and the data differ for the empty option only: it reads "None" while its data
        // stays the empty string, which is what gets stored.
        for (const QString& option : options)
            combo->addItem(option.isEmpty() ? QString("None") : option, option);
        // The match is exact and case-sensitive, so a stored "w" would leave the combo blank
        // although "W" is offered.
        selectData(combo, qt(current));
        connect(combo, &QComboBox::activated, this, [this, combo, index, field](int i) {
            const std::string value = combo->itemData(i).toString().toStdString();
            // Picking the current choice again neither rewrites the list nor applies.
            if (index < m_model.inputBindings().size() && m_model.inputBindings()[index].*field == value)
                return;
            editBinding(index, [&](InputBindingItem& item) { item.*field = value; });
            m_model.apply();
        });
        column->addWidget(new SettingsRow(title, combo, row));
    };
    picker("Key", "key", keyOptions(), b.key, &InputBindingItem::key);
    picker("Mouse", "mouseButton", mouseOptions(), b.mouseButton, &InputBindingItem::mouseButton);
    auto* last = new QHBoxLayout;
    last->setSpacing(10);
    auto* invert = new QCheckBox("Invert", row);
    invert->setObjectName("invert");
    invert->setChecked(b.invert);
    // Connected after setChecked(), so that showing the stored state does not count as an edit.
    // The slider below follows the same order.
    connect(invert, &QCheckBox::toggled, this, [this, index](bool on) {
        editBinding(index, [&](InputBindingItem& item) { item.invert = on; });
        m_model.apply();
    });
    last->addWidget(invert);
    last->addStretch(1);
    auto* scale = new QSlider(Qt::Horizontal, row);
    scale->setObjectName("scale");
    scale->setRange(2, 40); // 0.1 to 2.0 in steps of 0.05
    scale->setFixedWidth(160);
    // A scale of 1.0 gives position 20, and 20 * 0.05 gives 1.00 back. A stored 3.0 gives 60,
    // which the slider clamps to 40, while the readout shows 3.00. As nothing is connected yet,
    // the clamped value is not written to the model.
    scale->setValue(int(std::lround(b.scale / 0.05)));
    QLabel* value = label(readout(b.scale), EditorTheme::fontBody().pointSizeF(), QFont::Normal, primary(), row);
    value->setObjectName("readout");
    value->setFixedWidth(48);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Unlike the quality sliders, this one reports every step of a drag and nothing on release.
    connect(scale, &QSlider::valueChanged, this, [this, value, index](int position) {
        const double v = position * 0.05;
        value->setText(readout(v));
        editBinding(index, [&](InputBindingItem& item) { item.scale = v; });
        m_model.apply();
    });
    last->addWidget(scale);
    last->addWidget(value);
    column->addLayout(last);
    return row;
}

// Replaces all cards and rows. This renews the indexes held by their handlers: after the first of
// three profiles is removed, the former second one is at index 0.
void ProjectSettingsPanel::rebuildLists()
{
    for (QVBoxLayout* list : {m_profiles, m_presets, m_bindings})
        clearLayout(list);
    // Refilled in step with the cards, so that m_lastNames[i] belongs to the card at position i.
    m_lastNames.clear();
    for (size_t i = 0; i < m_model.renderProfiles().size(); ++i) {
        m_lastNames.push_back(m_model.renderProfiles()[i].name);
        m_profiles->addWidget(makeCard(true, i));
    }
    for (size_t i = 0; i < m_model.qualityPresets().size(); ++i)
        m_presets->addWidget(makeCard(false, i));
    for (size_t i = 0; i < m_model.inputBindings().size(); ++i)
        m_bindings->addWidget(makeBindingRow(i));
}

// Reads the whole model into the form. Programmatic changes are either blocked or made through
// calls the edit handlers do not listen to, so a sync does not write back to the model.
void ProjectSettingsPanel::sync()
{
    m_projectName->setText(m_editor.projectName().empty() ? QString("Untitled Project") : qt(m_editor.projectName()));
    {
        // Clearing and refilling moves the current index several times; the blocker hides those
        // steps. A default that matches no listed name gives index -1 and a blank combo.
        const QSignalBlocker block(m_defaultProfile);
        m_defaultProfile->clear();
        m_defaultProfile->addItems(renderProfileNames(m_model.renderProfiles()));
        m_defaultProfile->setCurrentIndex(m_defaultProfile->findText(qt(m_model.defaultRenderProfile())));
    }
    {
        // A stored target this build does not make stays visible as an extra choice.
        const QSignalBlocker block(m_buildTarget);
        const QString shown = qt(ProjectSettingsViewModel::shownBuildTarget(m_model.buildTarget()));
        QStringList choices = m_buildTargets;
        if (!choices.contains(shown))
            choices.append(shown);
        m_buildTarget->clear();
        m_buildTarget->addItems(choices);
        m_buildTarget->setCurrentIndex(m_buildTarget->findText(shown));
    }
    setTextIfDifferent(m_productName, m_model.productName());
    setTextIfDifferent(m_bundleIdentifier, m_model.bundleIdentifier());
    setTextIfDifferent(m_startupScene, m_model.startupScene());

    // The path rows hold nothing the user can be typing in, so they are simply rebuilt on each
    // sync.
    clearLayout(m_paths);
    for (const std::string& path : m_model.assetPaths()) {
        auto* row = new QWidget(this);
        fill(row, "assetPath", panel(), 6);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 6, 8, 6);
        line->setSpacing(6);
        line->addWidget(symbol("folder", 11, secondary(), row));
        QLabel* text = label(qt(path), EditorTheme::fontBody().pointSizeF(), QFont::Normal, primary(), row);
        text->setObjectName("path");
        line->addWidget(text);
        line->addStretch(1);
        QToolButton* remove = symbolButton("xmark.circle.fill", secondary(), row, "removePath");
        // Keeps a copy of the path and looks up its position when clicked, because positions may
        // have shifted since the row was made. If the path is gone, nothing happens; if it occurs
        // twice, the first one is removed.
        connect(remove, &QToolButton::clicked, this, [this, path] {
            const std::vector<std::string>& paths = m_model.assetPaths();
            const auto it = std::find(paths.begin(), paths.end(), path);
            if (it != paths.end())
                m_model.removeAssetPaths({size_t(it - paths.begin())});
        });
        line->addWidget(remove);
        m_paths->addWidget(row);
    }

    // A signature of the three lists. The zeros mark where one list ends: profiles {1, 2} with
    // preset {3} give 1,2,0,3,0, while profile {1} with presets {2, 3} gives 1,0,2,3,0. Without
    // them both would read 1,2,3.
    std::vector<uint64_t> ids;
    for (const auto& p : m_model.renderProfiles())
        ids.push_back(p.id);
    ids.push_back(0);
    for (const auto& p : m_model.qualityPresets())
        ids.push_back(p.id);
    ids.push_back(0);
    for (const auto& b : m_model.inputBindings())
        ids.push_back(b.id);
    // Names and values are not part of the signature, so typing in a card does not rebuild it. A
    // rebuild would destroy the focused field and collapse an open card.
    if (ids != m_builtIds) {
        m_builtIds = ids;
        rebuildLists();
    }
    // Cards that stay: names changed elsewhere and the default badge.
    const auto cards = [](QVBoxLayout* list) {
        std::vector<QWidget*> widgets;
        for (int i = 0; i < list->count(); ++i)
            widgets.push_back(list->itemAt(i)->widget());
        return widgets;
    };
    const std::vector<QWidget*> profileCards = cards(m_profiles);
    for (size_t i = 0; i < profileCards.size() && i < m_model.renderProfiles().size(); ++i) {
        const RenderProfileItem& p = m_model.renderProfiles()[i];
        setTextIfDifferent(profileCards[i]->findChild<QLineEdit*>("name"), p.name);
        // A name changed from outside has to be recorded too, or the next rename would compare the
        // default with an outdated name.
        if (i < m_lastNames.size())
            m_lastNames[i] = p.name;
        // Compared by name, so profiles that share the default's name all show the badge.
        const bool isDefault = p.name == m_model.defaultRenderProfile();
        profileCards[i]->findChild<QLabel*>("defaultBadge")->setVisible(isDefault);
        profileCards[i]->findChild<QPushButton*>("setDefault")->setVisible(!isDefault);
    }
}

} // namespace Solvarin
