/*
 * Builds the gameplay part of an entity's inspector: cards for interaction controller, inventory
 * and door, followed by the list of project components. Controls hold references into the model's
 * fields: an edit stores its value there and then calls the model to push or commit it. The model
 * answers through callbacks, which queue a rebuild on a later turn of the event loop, because the
 * control that caused the change may still be inside its own signal. A rebuild throws away the
 * content widget and lays everything out again from the model, so state that must survive lives in
 * the models and not in widgets. The runtime readouts are the exception: they are updated in
 * place, without a rebuild.
 */
#include "Widgets/Inspector/Sections/GameplayInteractionInspector.h"

#include "UI/State/EditorState.h"
#include "UI/Inspector/Sections/GameplayInteractionModel.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Inspector/InspectorFields.h"
#include "Widgets/Inspector/InspectorWidgets.h"
#include "Widgets/Kit/NumberFormatters.h"
#include "Widgets/Kit/PanelParts.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QAbstractTextDocumentLayout>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace Solvarin {

namespace {

using nlohmann::json;
using Card = GameplayInteractionModel::Card;
using Float3 = GameplayInteractionModel::Float3;

QColor infoBlue()
{
    // The theme is asked on each call, so labels made or recoloured after a theme switch get the
    // matching shade: brighter on dark, deeper on light.
    return EditorTheme::isDark ? QColor::fromRgbF(0.27f, 0.62f, 0.98f) : QColor::fromRgbF(0.14f, 0.39f, 0.66f);
}

QLabel* cardLabel(const QString& text, const QColor& color, int points, bool bold, QWidget* parent)
{
    QLabel* label = InspectorWidgets::tintedLabel(text, color, parent);
    QFont font = label->font();
    font.setPointSize(points);
    if (bold)
        font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

/// The caption at the leading edge of a field row: 10-point medium.
QLabel* fieldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = EditorTheme::fontBodyMedium();
    font.setPointSizeF(10);
    label->setFont(font);
    return label;
}

/// Builds one card's rows into a column.
class CardBuilder {
public:
    // The column must be the layout of the parent, or lie inside it, since the rows are made as
    // children of the parent but placed through the column. The parent is also the context of the
    // connections made here, so they end with the card.
    CardBuilder(QWidget* parent, QVBoxLayout* column) : m_parent(parent), m_column(column) { }

    QWidget* parent() const { return m_parent; }
    QVBoxLayout* column() const { return m_column; }

    // Binds a slider to a field by reference, so the field must outlive the row; the callers pass
    // members of the model. The number is stored before `push` runs, because `push` takes no
    // argument and the model sends what its fields hold.
    void slider(const QString& label, float& field, float min, float max, float step, std::function<void()> push)
    {
        m_column->addWidget(new SliderRow(label, field, {min, max, step}, EditorTheme::accent(),
            [&field, push = std::move(push)](float value) {
                field = value;
                push();
            },
            m_parent));
    }
    void toggle(const QString& label, bool& field, std::function<void()> changed)
    {
        auto* box = new QCheckBox(label, m_parent);
        box->setObjectName(label);
        box->setFont(EditorTheme::fontBodyMedium());
        // The state is set before the signal is connected; in the other order, building a card
        // with a ticked box would already write to the model.
        box->setChecked(field);
        // The field has its new value by the time `changed` runs, so a relayout queued from there
        // decides on the new state which rows to show.
        QObject::connect(box, &QCheckBox::toggled, m_parent, [&field, changed = std::move(changed)](bool on) {
            field = on;
            changed();
        });
        m_column->addWidget(box);
    }
    /// Text kept as typed; Return commits.
    void text(const QString& label, std::string& field, std::function<void()> commit)
    {
        auto* row = new QHBoxLayout;
        row->addWidget(fieldLabel(label, m_parent));
        row->addStretch(1);
        auto* edit = new QLineEdit(QString::fromStdString(field), m_parent);
        edit->setObjectName(label);
        edit->setFixedWidth(155);
        // textEdited fires for typing only, not for text set by code. The field follows every
        // keystroke, so a rebuild before Return shows the typed text again as long as the model
        // has not replaced the field.
        QObject::connect(edit, &QLineEdit::textEdited, m_parent, [&field](const QString& v) { field = v.toStdString(); });
        QObject::connect(edit, &QLineEdit::returnPressed, m_parent, std::move(commit));
        row->addWidget(edit);
        m_column->addLayout(row);
    }
    /// A whole number; Return commits text that parses (leaving the field commits nothing).
    void integer(const QString& label, int64_t& field, std::function<void(int64_t)> commit)
    {
        auto* row = new QHBoxLayout;
        row->addWidget(fieldLabel(label, m_parent));
        row->addStretch(1);
        auto* edit = new QLineEdit(NumberFormatters::formatInt(field), m_parent);
        edit->setObjectName(label);
        edit->setPlaceholderText("0");
        edit->setFixedWidth(110);
        QObject::connect(edit, &QLineEdit::returnPressed, m_parent, [edit, commit = std::move(commit)] {
            if (const auto v = NumberFormatters::parseInt(edit->text()))
                commit(*v);
        });
        row->addWidget(edit);
        m_column->addLayout(row);
    }
    /// Three numbers; Return in one stores it (a text that is no finite number is refused), then commits.
    void vector(const QString& label, Float3& field, std::function<void()> commit)
    {
        auto* row = new QHBoxLayout;
        row->addWidget(fieldLabel(label, m_parent));
        row->addStretch(1);
        for (size_t i = 0; i < 3; ++i) {
            auto* edit = new QLineEdit(NumberFormatters::formatFloat(field[i]), m_parent);
            // The axis letter makes the name unique within the card: for "Hinge Axis", i = 1 gives
            // "Hinge Axis Y".
            edit->setObjectName(label + " " + QString("XYZ"[i]));
            edit->setPlaceholderText("0");
            edit->setFixedWidth(48);
            // `commit` is copied into each of the three handlers, not moved, since the next pass
            // of the loop needs it again. Only the edited component is written; unfinished text in
            // the two other boxes stays out of the field.
            QObject::connect(edit, &QLineEdit::returnPressed, m_parent, [edit, &field, i, commit] {
                const auto v = NumberFormatters::parseFloat(edit->text());
                // The test is made on the value as a float, the type that is stored, so infinity
                // and NaN never reach the vector. On refusal the typed text stays in the box and
                // nothing is committed.
                if (!v || !std::isfinite(float(*v)))
                    return;
                field[i] = float(*v);
                commit();
            });
            row->addWidget(edit);
        }
        m_column->addLayout(row);
    }
    void header(const QString& text)
    {
        m_column->addWidget(cardLabel(text, EditorTheme::secondaryText(), 10, true, m_parent));
    }
    // Returns the label so that the caller can name it, change its font or keep it for later
    // updates; the layout has already placed it.
    QLabel* note(const QString& text, const QColor& color, int points = 9)
    {
        QLabel* label = cardLabel(text, color, points, false, m_parent);
        m_column->addWidget(label);
        return label;
    }

private:
    QWidget* m_parent;
    QVBoxLayout* m_column;
};

/// A framed card: its title and, while installed, a trash button; else only "Add <title>".
QVBoxLayout* gameplayCard(QVBoxLayout* outer, QWidget* parent, const QString& title, bool installed,
    std::function<void()> add, std::function<void()> remove)
{
    // The frame parents everything in the card, and its layout is the returned column, so callers
    // get the frame back through column->parentWidget() and use it as the parent of their rows.
    auto* frame = new QFrame(parent);
    frame->setObjectName("card " + title);
    frame->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(frame);
    column->setSpacing(8);
    // Elided, so a narrow column still shows as much of the title as fits.
    QFont font = EditorTheme::fontBody();
    font.setWeight(QFont::DemiBold);
    auto* label = PanelParts::elidedLabel(title, font, EditorTheme::primaryText(), frame);
    auto* head = new SectionTitleRow(label, frame);
    if (installed) {
        // Only an installed card carries the focus property; a card that merely offers "Add" does
        // not.
        frame->setProperty(PanelParts::kInspectorFocusProperty, true);
        auto* trash = new QToolButton(frame);
        trash->setObjectName("remove " + title);
        trash->setText(EditorSymbols::glyph("trash"));
        trash->setToolTip("Remove " + title);
        trash->setAutoRaise(true);
        // The handler ends up in the model, which may ask for a new layout. That is queued, so
        // this button still exists when its clicked signal returns.
        QObject::connect(trash, &QToolButton::clicked, frame, std::move(remove));
        head->addTrailing(trash);
    }
    column->addWidget(head);
    if (!installed) {
        auto* button = new QPushButton("Add " + title, frame);
        button->setObjectName("Add " + title);
        button->setFont(font);
        QObject::connect(button, &QPushButton::clicked, frame, std::move(add));
        column->addWidget(button, 0, Qt::AlignLeft);
    }
    outer->addWidget(frame);
    // Null tells the caller that there is nothing to fill in: the card body sits inside an `if` on
    // this result, so a missing component costs one "Add" button and none of its rows.
    return installed ? column : nullptr;
}


QString runtimeText(const GameplayInteractionModel::Door& door)
{
    // Truncated toward zero; a fraction whose percentage would not fit shows as 0.
    const double percent = double(door.runtimeFraction) * 100.0;
    // The bounds are tested before the cast because converting NaN, infinity or a double outside
    // the range of long long is undefined. A fraction of 0.456 gives 45.6 and shows as "45%"; a
    // NaN shows as "0%".
    const long long whole = std::isfinite(percent) && std::fabs(percent) < 1e15 ? (long long)std::trunc(percent) : 0;
    return QString::fromStdString(door.runtimeState) + "  " + QString::number(whole) + "%";
}

/// One field row of the project component list: its name, then either a "JSON value" text of one to four
/// lines with "Apply" beside it and "Value rejected" under it, or the value as text of at most three lines.
class ProjectComponentField final : public QWidget {
public:
    // Takes shared ownership of the field model and draws it once. Afterwards only the row's own
    // typing and "Apply" refresh it; a value that arrives from outside appears through a new row
    // made by the inspector's rebuild.
    ProjectComponentField(const std::string& fieldId, std::shared_ptr<ProjectComponentFieldModel> shared, QWidget* parent)
        : QWidget(parent), m_shared(std::move(shared)), m_model(*m_shared)
    {
        const ProjectComponentFieldModel& model = m_model;
        setObjectName(QString::fromStdString("field:" + fieldId));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(3);
        QLabel* name = cardLabel(QString::fromStdString(model.name()), EditorTheme::primaryText(), 10, false, this);
        name->setObjectName("fieldName");
        column->addWidget(name);
        QFont mono = EditorTheme::fontMono();
        mono.setPointSize(10);
        // A read-only field ends here with m_text, m_apply and m_rejected still null. fitLines()
        // and sync() use them unchecked, so they may be called for editable rows only.
        if (!model.editable()) {
            auto* value = new QLabel(QString::fromStdString(model.json()), this);
            value->setObjectName("value " + QString::fromStdString(fieldId));
            value->setFont(mono);
            value->setWordWrap(true);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // At most three lines.
            value->setMaximumHeight(3 * value->fontMetrics().lineSpacing() + 2);
            column->addWidget(value);
            return;
        }
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        m_text = new QPlainTextEdit(this);
        m_text->setObjectName("jsonValue");
        m_text->setPlaceholderText("JSON value");
        m_text->setFont(mono);
        // Tab moves on to the next control instead of being typed into the value, which keeps the
        // form usable from the keyboard.
        m_text->setTabChangesFocus(true);
        m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // No sideways scrolling: long lines wrap, and fitLines() counts the wrapped lines when it
        // sets the height.
        m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The draft is shown, not the stored value, so text typed before a rebuild comes back when
        // the model was kept. It is set before the connection below, so this first fill is not
        // reported back as an edit.
        m_text->setPlainText(QString::fromStdString(model.draft()));
        // Typing and Return only edit: "Apply" is the one commit.
        connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
            // The model gets the text first, because sync() then compares the two and reads
            // canApply() and rejected() for the new draft.
            m_model.setDraft(m_text->toPlainText().toStdString());
            fitLines();
            sync();
        });
        row->addWidget(m_text, 1);
        m_apply = new QPushButton("Apply", this);
        m_apply->setObjectName("apply");
        connect(m_apply, &QPushButton::clicked, this, [this] {
            // Applying can change the draft, the rejected state or whether another apply is
            // possible, so the row is brought in line with the model straight afterwards.
            m_model.apply();
            sync();
        });
        row->addWidget(m_apply, 0, Qt::AlignTop);
        column->addLayout(row);
        m_rejected = cardLabel("Value rejected", QColor(Qt::red), 10, false, this);
        m_rejected->setObjectName("rejected");
        column->addWidget(m_rejected);
        // Run once by hand, since the text was filled in before textChanged was connected: this
        // sets the starting height, the button state and whether the rejection line is visible.
        fitLines();
        sync();
    }

    ~ProjectComponentField() override
    {
        // The text goes after this part of the row: nothing it reports then may reach the row.
        if (m_text)
            m_text->disconnect(this);
    }

private:
    /// The text grows from one to four lines, wrapped lines included, and scrolls past that.
    void fitLines()
    {
        // The layout of a QPlainTextEdit reports its document height in lines, not in pixels, so
        // the number can be clamped directly. An empty text counts as 1 line, three lines stay 3,
        // and seven become 4 with the rest reached by scrolling.
        const int lines = std::clamp(int(std::ceil(m_text->document()->documentLayout()->documentSize().height())), 1, 4);
        const QMargins margins = m_text->contentsMargins();
        // Turns lines into pixels and adds the document margin above and below, the margins of the
        // widget and 2 pixels of slack. With a line spacing of 14 and a document margin of 4,
        // three lines need 42 + 8 + 2 = 52 pixels plus the widget's own margins.
        m_text->setFixedHeight(lines * m_text->fontMetrics().lineSpacing()
            + 2 * int(m_text->document()->documentMargin()) + margins.top() + margins.bottom() + 2);
    }
    // Brings the row in line with its model after an edit or an apply. It runs on every keystroke,
    // so it has to leave the text alone when nothing differs.
    void sync()
    {
        // Replacing the text puts the cursor at the start and clears the undo history, so it is
        // done only when the model's draft really differs from what is on screen.
        if (m_text->toPlainText().toStdString() != m_model.draft()) {
            // Without the blocker, setPlainText would emit textChanged, whose handler stores the
            // draft and calls sync() again. As that handler is silenced, fitLines() has to be
            // called here by hand.
            const QSignalBlocker quiet(m_text);
            m_text->setPlainText(QString::fromStdString(m_model.draft()));
            fitLines();
        }
        m_apply->setEnabled(m_model.canApply());
        m_rejected->setVisible(m_model.rejected());
    }

    /// The row outlives a re-read that drops its model until its deferred deletion.
    std::shared_ptr<ProjectComponentFieldModel> m_shared;
    // Refers to the object held by m_shared and must stay declared after it: members are
    // initialised in order of declaration, and this one is bound by dereferencing m_shared.
    ProjectComponentFieldModel& m_model;
    QPlainTextEdit* m_text = nullptr;
    QPushButton* m_apply = nullptr;
    QLabel* m_rejected = nullptr;
};

} // namespace

// --- Project components ------------------------------------------------------------------------------------------

ProjectComponentInspector::ProjectComponentInspector(EditorState& editor, const std::string& entityUUID, QWidget* parent)
    : QWidget(parent), m_model(std::make_unique<ProjectComponentsModel>(editor, entityUUID))
{
    setObjectName("Project Components");
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    // Each change queues a rebuild of its own; they are not merged. The inspector is the timer's
    // context, so a rebuild still pending when the inspector is destroyed is dropped.
    m_model->onChanged = [this] { QTimer::singleShot(0, this, [this] { rebuild(); }); };
    rebuild();
}

ProjectComponentInspector::~ProjectComponentInspector()
{
    // The callback captures this inspector, so it is cut before the members and the widget base
    // are torn down.
    m_model->onChanged = nullptr;
}

void ProjectComponentInspector::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Every showing reads and starts the rows anew; the physics inspector keeps the view in place across its
    // rebuilds, so a rebuild is no showing.
    if (event->spontaneous())
        return;
    // The field models survive from one showing to the next, so they are told about the new one
    // before rows are built from them. The rebuild shows at once what is already known, and
    // refresh() then reads again.
    for (auto& [key, field] : m_fields)
        field->shown();
    rebuild();
    m_model->refresh();
}

// Draws the attached components from the model's JSON records, skipping malformed or repeated
// entries. Field models are carried over from m_fields into `kept` where they still match, which
// is how an unfinished draft outlives the widgets.
void ProjectComponentInspector::rebuild()
{
    QVBoxLayout* column = InspectorWidgets::freshContent(m_content, this, 8);
    // From here on m_content is the new, empty content. Every widget below is parented to it, and
    // the connections use it as context, so the next rebuild disposes of them together.
    m_column->addWidget(m_content);
    ProjectComponentsModel& m = *m_model;
    std::map<std::string, std::shared_ptr<ProjectComponentFieldModel>> kept;
    // With no catalog and nothing attached, neither divider nor heading is drawn and the section
    // takes no visible space. An attached component alone is enough to bring up the heading, even
    // if nothing can be added.
    if (!m.catalog.empty() || !m.attached.empty()) {
        column->addWidget(InspectorWidgets::filledDivider(m_content));
        auto* head = new QHBoxLayout;
        head->addWidget(cardLabel("Project Components", EditorTheme::primaryText(), 11, true, m_content));
        head->addStretch(1);
        auto* addMenu = new QToolButton(m_content);
        addMenu->setObjectName("Add Component");
        addMenu->setText("Add Component");
        addMenu->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(addMenu);
        for (const json& entry : m.available()) {
            // Expects a string "id" in each entry that available() returns. The id is copied
            // because the action can be triggered long after this loop, when the entry may be
            // gone.
            const std::string id = entry["id"].get<std::string>();
            QAction* action = menu->addAction(QString::fromStdString(m.labelOf(id)));
            action->setObjectName(QString::fromStdString(id));
            QObject::connect(action, &QAction::triggered, m_content, [&m, id] { m.add(id); });
        }
        addMenu->setMenu(menu);
        // With nothing left to add, the button stays visible but disabled instead of opening an
        // empty menu.
        addMenu->setEnabled(!menu->isEmpty());
        head->addWidget(addMenu);
        column->addLayout(head);
    }
    std::set<std::string> shown;
    for (const json& record : m.attached) {
        const auto type = record.find("type");
        // insert().second is false for a type already seen, so of two records with the same type
        // the first is drawn and the second ignored. This also keeps the field keys below unique
        // across records.
        if (type == record.end() || !type->is_string() || !shown.insert(type->get<std::string>()).second)
            continue;
        const std::string typeId = type->get<std::string>();
        const auto name = record.find("name");
        // The type id stands in when the record has no name or the name is not a string.
        const QString label = QString::fromStdString(name != record.end() && name->is_string() ? name->get<std::string>() : typeId);
        auto* disclosure = new QToolButton(m_content);
        disclosure->setObjectName("section " + QString::fromStdString(typeId));
        disclosure->setText(label);
        disclosure->setFont(EditorTheme::fontBodyMedium());
        disclosure->setCheckable(true);
        disclosure->setAutoRaise(true);
        disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // Whether a section is open is kept in the model by type id, because the button that shows
        // it is made anew by each rebuild.
        const bool open = m.expanded.count(typeId) != 0;
        disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        // Set before toggled is connected; otherwise drawing an open section would queue another
        // rebuild, which would draw it open again, and so on without end.
        disclosure->setChecked(open);
        QObject::connect(disclosure, &QToolButton::toggled, m_content, [this, typeId](bool on) {
            if (on)
                m_model->expanded.insert(typeId);
            else
                m_model->expanded.erase(typeId);
            // The rebuild replaces the very button that is emitting toggled, so it waits for the
            // next turn of the event loop.
            QTimer::singleShot(0, this, [this] { rebuild(); });
        });
        column->addWidget(disclosure);
        // A closed section's rows leave the screen with their drafts.
        if (!open)
            continue;
        const auto error = record.find("error");
        if (error != record.end() && error->is_string() && !error->get<std::string>().empty())
            column->addWidget(cardLabel(QString::fromStdString(error->get<std::string>()), QColor(Qt::red), 10, false, m_content));
        const auto properties = record.find("properties");
        // Made afresh for each component, so two components may each have a field with the same
        // id, while within one component the first takes the place.
        std::set<std::string> fieldIds;
        if (properties != record.end() && properties->is_array())
            for (const json& property : *properties) {
                const auto id = property.find("id");
                // The id is recorded before the value is looked at, so a property that is then
                // skipped for want of a "json" string still uses up its id.
                if (id == property.end() || !id->is_string() || !fieldIds.insert(id->get<std::string>()).second)
                    continue;
                const auto text = property.find("json");
                if (text == property.end() || !text->is_string())
                    continue;
                const std::string fieldId = id->get<std::string>();
                const auto fieldName = property.find("name");
                const std::string title = fieldName != property.end() && fieldName->is_string() ? fieldName->get<std::string>() : fieldId;
                const auto editableValue = property.find("editable");
                // Editable only when the record says so with the boolean true. A missing flag, or
                // the string "true", leaves the field read-only.
                const bool editable = editableValue != property.end() && editableValue->is_boolean() && editableValue->get<bool>();
                // The line break keeps the two ids apart: type "ab" with field "c" and type "a"
                // with field "bc" would both give "abc" if simply joined.
                const std::string key = typeId + "\n" + fieldId;
                std::shared_ptr<ProjectComponentFieldModel> field;
                // A model is reused only if its title and editability are unchanged, since both
                // are handed over at construction. Otherwise a new model takes its place and the
                // old draft goes with the old one.
                if (const auto it = m_fields.find(key);
                    it != m_fields.end() && it->second->name() == title && it->second->editable() == editable) {
                    // Moving leaves a null pointer in m_fields. A second lookup of the same key
                    // would dereference it, and the two duplicate checks above are what rule that
                    // out.
                    field = std::move(it->second);
                    field->setJson(text->get<std::string>());
                } else {
                    // The ids are copied into the callback because the model can live through many
                    // rebuilds, long after the JSON record it was made from. It routes a draft to
                    // this component's field and returns the outcome to the field model.
                    field = std::make_shared<ProjectComponentFieldModel>(title, text->get<std::string>(), editable,
                        [&m, typeId, fieldId](const std::string& draft) { return m.commitField(typeId, fieldId, draft); });
                }
                // The row and `kept` share the model, so the row needs its reference before the
                // pointer is moved into the map on the next step.
                column->addWidget(new ProjectComponentField(fieldId, field, m_content));
                kept[key] = std::move(field);
            }
        auto* remove = new QPushButton("Remove Component", m_content);
        remove->setObjectName("Remove Component " + QString::fromStdString(typeId));
        // Captures a copy of the type id, because the record it came from belongs to the list that
        // removing the component changes.
        QObject::connect(remove, &QPushButton::clicked, m_content, [&m, typeId] { m.remove(typeId); });
        column->addWidget(remove);
    }
    // Replaces the map only after the loop, which still looks up old models in it. Whatever was
    // not carried over is released here: fields of closed sections, of removed components and of
    // vanished properties. A row awaiting deletion keeps its own share.
    m_fields = std::move(kept);
}

// --- The interaction inspector -----------------------------------------------------------------------------------

GameplayInteractionInspector::GameplayInteractionInspector(EditorState& editor, const std::string& entityUUID, QWidget* parent)
    : QWidget(parent), m_model(std::make_unique<GameplayInteractionModel>(editor, entityUUID))
{
    setObjectName("Interaction & Gameplay");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(InspectorWidgets::filledDivider(this));
    column->addWidget(cardLabel("Interaction & Gameplay", infoBlue(), 11, true, this));
    // The cards get a layout of their own above the project components, so replacing them on a
    // rebuild leaves the component list, its open sections and its typing untouched.
    m_cards = new QVBoxLayout;
    column->addLayout(m_cards);
    m_projectComponents = new ProjectComponentInspector(editor, entityUUID, this);
    column->addWidget(m_projectComponents);
    // Changes of layout and of values both redraw the cards. Runtime changes only rewrite a few
    // labels, so they can arrive often without taking focus or unfinished text away from the other
    // controls.
    m_model->onLayoutChanged = [this] { scheduleRebuild(); };
    m_model->onValuesChanged = [this] { scheduleRebuild(); };
    m_model->onRuntimeChanged = [this] { updateRuntime(); };
    // The first build draws the model as constructed, so the cards exist before the first showing
    // makes the model read.
    rebuild();
}

GameplayInteractionInspector::~GameplayInteractionInspector()
{
    // All three callbacks capture this inspector, so they are cut before its members and child
    // widgets begin to go.
    m_model->onLayoutChanged = nullptr;
    m_model->onValuesChanged = nullptr;
    m_model->onRuntimeChanged = nullptr;
}

void GameplayInteractionInspector::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first showing reads.
    if (!m_shown)
        m_model->shown();
    m_shown = true;
}

// Merges requests: the first sets the flag and starts a timer, and further ones return until that
// timer fires. Several changes within one turn therefore cost a single rebuild.
void GameplayInteractionInspector::scheduleRebuild()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the mouse check, because the retry below comes back through
        // scheduleRebuild(); with the flag still set it would return at once and no rebuild would
        // follow.
        m_rebuildQueued = false;
        // A slider being dragged would go with the rebuild: wait for the button to come up.
        if (QApplication::mouseButtons() != Qt::NoButton) {
            // Asks again every 100 ms while a mouse button is down. After a drag of 250 ms that
            // starts with the first check, for example, the checks at 0, 100 and 200 ms put it off
            // and the one just after 300 ms rebuilds.
            QTimer::singleShot(100, this, [this] { scheduleRebuild(); });
            return;
        }
        rebuild();
    });
}

// Writes the live values into the existing labels. A label is null while its card is not
// installed, hence the separate checks.
void GameplayInteractionInspector::updateRuntime()
{
    const GameplayInteractionModel& m = *m_model;
    if (m_doorRuntime) {
        m_doorRuntime->setText(runtimeText(m.door));
        QPalette palette = m_doorRuntime->palette();
        // Orange while the door is locked at runtime, blue otherwise. The blue is fetched again on
        // each update, so it follows the theme.
        palette.setColor(QPalette::WindowText, m.door.runtimeLocked ? QColor(255, 149, 0) : infoBlue());
        m_doorRuntime->setPalette(palette);
    }
    if (m_prompt) {
        m_prompt->setText("Prompt: " + QString::fromStdString(m.interactionPrompt));
        // An empty prompt hides its label, so the card shows no bare "Prompt: " and leaves no gap;
        // the message below is treated the same way.
        m_prompt->setVisible(!m.interactionPrompt.empty());
    }
    if (m_message) {
        m_message->setText(QString::fromStdString(m.interactionMessage));
        m_message->setVisible(!m.interactionMessage.empty());
    }
}

void GameplayInteractionInspector::rebuild()
{
    // The labels belong to the content that is about to be replaced. Cards that are no longer
    // installed do not set their pointers again, so without this updateRuntime() could write to
    // deleted labels.
    m_doorRuntime = m_prompt = m_message = nullptr;
    QVBoxLayout* outer = InspectorWidgets::freshContent(m_content, this, 12);
    GameplayInteractionModel& m = *m_model;
    const QColor grey = EditorTheme::secondaryText();

    // Interaction controller.
    if (QVBoxLayout* column = gameplayCard(outer, m_content, "Interaction Controller", m.hasInteraction,
            [&m] { m.add(Card::Interaction); }, [&m] { m.remove(Card::Interaction); })) {
        CardBuilder b(column->parentWidget(), column);
        // Each row receives its own copy of this small closure, which holds just a reference to
        // the model, so it does not matter that the local goes out of scope after the build.
        const auto push = [&m] { m.pushInteraction(); };
        b.slider("Use Distance", m.interactionDistance, 0.5f, 6.0f, 0.05f, push);
        b.slider("Nearby Search", m.interactionProximity, 0.5f, 6.0f, 0.05f, push);
        b.toggle("Hit Trigger Colliders", m.interactionTriggers, push);
        b.toggle("Show Action Text", m.interactionShowText, push);
        b.integer("Layer Mask", m.interactionMask, [&m](int64_t v) { m.commitInteractionMask(v); });
        // Created empty; updateRuntime() at the end of the rebuild fills it in or hides it.
        m_prompt = b.note({}, infoBlue(), 10);
        m_prompt->setObjectName("prompt");
        QFont promptFont = m_prompt->font();
        promptFont.setWeight(QFont::Medium);
        m_prompt->setFont(promptFont);
        m_message = b.note({}, grey, 10);
        m_message->setObjectName("lastMessage");
        b.note(QString::fromUtf8("Player entity'sine ekle. Yakındaki gerçek interactable hedeflenir; runtime'da F ile "
                                 "etkileşir."),
            grey);
    }
    outer->addWidget(InspectorWidgets::filledDivider(m_content));

    // Inventory.
    if (QVBoxLayout* column = gameplayCard(outer, m_content, "Inventory", m.hasInventory,
            [&m] { m.add(Card::Inventory); }, [&m] { m.remove(Card::Inventory); })) {
        CardBuilder b(column->parentWidget(), column);
        QFont itemFont = EditorTheme::fontMono();
        itemFont.setPointSizeF(10);
        for (const auto& [id, count] : m.inventoryItems) {
            auto* row = new QHBoxLayout;
            auto* name = new QLabel(QString::fromStdString(id), b.parent());
            name->setFont(itemFont);
            auto* amount = new QLabel(QString::asprintf("x%lld", (long long)count), b.parent());
            amount->setObjectName("count " + QString::fromStdString(id));
            amount->setFont(itemFont);
            auto* minus = new QToolButton(b.parent());
            minus->setObjectName("remove item " + QString::fromStdString(id));
            minus->setText(EditorSymbols::glyph("minus.circle"));
            minus->setAutoRaise(true);
            // The click handler needs a string of its own: a structured binding cannot be captured
            // portably, and removing the item can destroy the map entry while the handler is still
            // running.
            const std::string item = id;
            QObject::connect(minus, &QToolButton::clicked, b.parent(), [&m, item] { m.removeInventoryItem(item); });
            row->addWidget(name);
            row->addStretch(1);
            row->addWidget(amount);
            row->addWidget(minus);
            column->addLayout(row);
        }
        auto* entry = new QHBoxLayout;
        // The item and count being entered are drafts in the model, so they survive a rebuild
        // caused by another control. "Set" passes no arguments and the model works from these
        // drafts.
        auto* itemId = new QLineEdit(QString::fromStdString(m.inventoryItemDraft), b.parent());
        itemId->setObjectName("Item ID");
        itemId->setPlaceholderText("Item ID");
        QObject::connect(itemId, &QLineEdit::textEdited, b.parent(),
            [&m](const QString& v) { m.inventoryItemDraft = v.toStdString(); });
        auto* count = new QLineEdit(NumberFormatters::formatInt(m.inventoryCountDraft), b.parent());
        count->setObjectName("Item Count");
        count->setPlaceholderText("1");
        count->setFixedWidth(50);
        QObject::connect(count, &QLineEdit::textEdited, b.parent(), [&m](const QString& v) {
            // Text that does not parse leaves the draft as it was: after a valid 12, "Set" still
            // works with 12 until another valid number is typed.
            if (const auto n = NumberFormatters::parseInt(v))
                m.inventoryCountDraft = *n;
        });
        auto* set = new QPushButton("Set", b.parent());
        set->setObjectName("Set");
        QObject::connect(set, &QPushButton::clicked, b.parent(), [&m] { m.setInventoryItem(); });
        entry->addWidget(itemId, 1);
        entry->addWidget(count);
        entry->addWidget(set);
        column->addLayout(entry);
        b.note("Runtime inventory uses four persistent slots; key items can become obsolete after use.", grey);
    }
    outer->addWidget(InspectorWidgets::filledDivider(m_content));

    // Door.
    if (QVBoxLayout* column = gameplayCard(outer, m_content, "Door", m.hasDoor, [&m] { m.add(Card::Door); },
            [&m] { m.remove(Card::Door); })) {
        CardBuilder b(column->parentWidget(), column);
        // Must be a reference: the rows below keep the addresses of these fields, and with a copy
        // the edits would miss the model and the addresses would dangle after the build.
        auto& d = m.door;
        const auto push = [&m] { m.pushDoor(); };
        // Toggles that show or hide rows lay the card out again after their write.
        const auto pushAndRelayout = [this, &m] {
            m.pushDoor();
            scheduleRebuild();
        };
        auto* runtime = new QHBoxLayout;
        runtime->addWidget(cardLabel("Runtime", EditorTheme::primaryText(), 10, true, b.parent()));
        runtime->addStretch(1);
        m_doorRuntime = cardLabel({}, infoBlue(), 10, false, b.parent());
        m_doorRuntime->setObjectName("doorRuntime");
        QFont runtimeFont = EditorTheme::fontMono();
        runtimeFont.setPointSizeF(10);
        m_doorRuntime->setFont(runtimeFont);
        runtime->addWidget(m_doorRuntime);
        column->addLayout(runtime);
        b.header("Moving Part");
        b.text("Child Name", d.doorEntityName, push);
        b.text("Door UUID", d.doorEntityUUID, push);
        b.text("Linked Door Controller UUID", d.linkedDoorUUID, push);
        // One of three notes is chosen: blue with the name when the moving part is another object,
        // orange when it resolves to the component's own object, and red when no target was found.
        // It is as current as the last rebuild, since updateRuntime() does not touch it.
        QLabel* resolution = nullptr;
        if (d.targetResolved && !d.targetIsComponentOwner)
            resolution = b.note("Resolved moving part: " + QString::fromStdString(d.targetResolvedName), infoBlue());
        else if (d.targetResolved)
            resolution = b.note(QString::fromUtf8("Target component'in üst objesi. Frame de bu objenin altındaysa Door "
                                                  "UUID'ye yalnız hareketli kapı kanadını ver."),
                QColor(255, 149, 0));
        else
            resolution = b.note(QString::fromUtf8("Door target bulunamadı. UUID veya Child Name yanlış; güvenlik için "
                                                  "model root'u hareket ettirilmeyecek."),
                QColor(Qt::red));
        resolution->setObjectName("doorResolution");
        QFont resolutionFont = resolution->font();
        resolutionFont.setWeight(QFont::Medium);
        resolution->setFont(resolutionFont);
        b.text("Handle UUID A", d.handleEntityUUID, push);
        b.text("Handle UUID B", d.secondaryHandleEntityUUID, push);
        b.vector("Hinge Pivot", d.hingePivot, push);
        b.vector("Hinge Axis", d.hingeAxis, push);
        // Uses the relayout variant because the edge toggle below exists only while this one is
        // on; the later toggles that control further rows do likewise, while the rest merely push.
        b.toggle("Auto Hinge From Mesh Bounds", d.autoHingeFromBounds, pushAndRelayout);
        if (d.autoHingeFromBounds)
            b.toggle("Hinge On +X Edge", d.hingeOnPositiveX, push);
        b.slider("Open Angle", d.openAngle, 1.0f, 179.0f, 1.0f, push);
        b.slider("Open Duration", d.openDuration, 0.1f, 4.0f, 0.05f, push);
        b.slider("Close Duration", d.closeDuration, 0.1f, 4.0f, 0.05f, push);
        b.toggle("Open Away From Player", d.openAway, push);
        b.toggle("Invert Direction", d.invertDirection, push);
        b.toggle("Start Open", d.startOpen, push);
        b.toggle("Auto Open On Player Contact", d.autoOpenOnContact, pushAndRelayout);
        if (d.autoOpenOnContact) {
            b.slider("Approach Open Distance", d.autoOpenDistance, 0.05f, 3.0f, 0.05f, push);
            b.toggle("Progressive Player Push", d.progressivePushOpen, push);
        }
        b.toggle("Auto Close", d.autoClose, pushAndRelayout);
        if (d.autoClose)
            b.slider("Auto Close Delay", d.autoCloseDelay, 0.0f, 20.0f, 0.25f, push);
        b.header("Door Audio");
        b.toggle("Play Door Events", d.audioEnabled, pushAndRelayout);
        if (d.audioEnabled) {
            b.text("Open Event", d.openAudioEvent, push);
            b.text("Close Event", d.closeAudioEvent, push);
            b.text("Open File", d.openAudioFile, push);
            b.text("Close File", d.closeAudioFile, push);
            b.slider("Audio Volume", d.audioVolume, 0.0f, 2.0f, 0.01f, push);
            auto* row = new QHBoxLayout;
            row->addWidget(cardLabel(QString::fromUtf8("3D • File overrides FMOD event when assigned"), grey, 9, false, b.parent()));
            row->addStretch(1);
            auto* reload = new QPushButton("Reload Banks", b.parent());
            reload->setObjectName("Reload Banks");
            reload->setFlat(true);
            QObject::connect(reload, &QPushButton::clicked, b.parent(), [&m] { m.reloadBanks(); });
            row->addWidget(reload);
            column->addLayout(row);
        }
        b.header("Lock");
        b.toggle("Requires Item", d.requiresKey, pushAndRelayout);
        if (d.requiresKey) {
            b.text("Required Item ID", d.requiredItemId, push);
            b.toggle("Start Locked", d.startLocked, push);
            b.toggle("Consume Item", d.consumeKey, push);
            b.toggle("Unlock Permanently", d.unlockPermanently, push);
        }
        b.header("Handle Motion");
        b.toggle("Animate Handle Press", d.animateHandlePress, pushAndRelayout);
        // Switched off, the motion rows give way to an explanatory note; switched on, the axis,
        // angle and timing rows appear. The angle and the multiplier for handle B accept negative
        // values, which reverse the sign of the motion.
        if (!d.animateHandlePress) {
            b.note(QString::fromUtf8("Baked veya kilit plakasıyla birleşik handle meshinde kapalı bırak; kol kapıyla "
                                     "taşınır ama kendi rotasyonu değiştirilmez."),
                grey);
        } else {
            b.vector("Handle Axis", d.handleAxis, push);
            b.slider("Handle Angle", d.handleAngle, -90.0f, 90.0f, 1.0f, push);
            b.slider("Press Time", d.handlePressDuration, 0.03f, 1.0f, 0.01f, push);
            b.slider("Return Time", d.handleReturnDuration, 0.03f, 1.0f, 0.01f, push);
            b.slider("Handle B Multiplier", d.secondHandleMultiplier, -2.0f, 2.0f, 0.1f, push);
            b.toggle("Auto Handle Pivot From Mesh Bounds", d.autoHandlePivotFromBounds, push);
        }
        b.toggle("Configure Existing Rigidbody As Kinematic", d.autoKinematic, push);
        b.toggle("Fit Box Collider To Door Mesh", d.autoFitCollider, push);
        b.note(QString::fromUtf8("Moving door entity'sinde Box Collider + Rigidbody olmalı. Rigidbody Kinematic yapılır; "
                                 "frame collider'ı root/frame tarafında kalmalı."),
            grey);
        b.note(QString::fromUtf8("Contact açma için Player'da Interaction Controller olmalı. Normal collider veya trigger "
                                 "teması kapıyı yalnız açar; E ile aç/kapat çalışmaya devam eder."),
            grey);
    }
    // The finished content is placed last, and updateRuntime() follows so that the new, still
    // empty labels show the current state at once instead of waiting for the next runtime change.
    m_cards->addWidget(m_content);
    updateRuntime();
}

} // namespace Solvarin
