/*
 * Builds the animator graph editor: a header with Apply and Reload, the canvas, and four lists of
 * controls made from m_model.draft. A control's callback finds its record again by id, mostly
 * together with its row, writes the value into the draft and calls edited, which tells the model,
 * updates the error banner and repaints the canvas. Edits that change which rows or controls are
 * needed also go through scheduleRebuild, which runs rebuildLists later from the event loop,
 * outside the callback that asked for it. A load reported by the model takes the same deferred
 * route.
 */
#include "Widgets/Animation/AnimatorGraphEditorView.h"

#include "UI/Animation/AnimatorGraphEditorModel.h"
#include "Widgets/Animation/AnimatorGraphCanvas.h"
#include "Widgets/Inspector/InspectorWidgets.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/NumberFormatters.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace Solvarin {

using WidgetHelpers::qt;

namespace {

/// The record at `row` when it still has the id its control was built for.
template<typename List> auto* agvRecord(List& list, size_t row, GraphRecordId id)
{
    // The bounds test comes first, so a row past the end is not read. The id test catches a row
    // that now holds another record: with ids 7, 8, 9 and row 1 removed, a late callback for row 1
    // and id 8 finds 9 there and gets null.
    return row < list.size() && list[row].id == id ? &list[row] : nullptr;
}

// Makes a framed card and hands its layout back through `column`. The style selector contains the
// object name, so a caller that renames the card must rename the selector too, or the card loses
// its background and border.
QFrame* agvCard(QWidget* owner, QVBoxLayout*& column, int spacing)
{
    auto* card = new QFrame(owner);
    card->setObjectName("sideEditorCard");
    const bool dark = EditorTheme::isDark;
    card->setStyleSheet(QString("QFrame#sideEditorCard { background: %1; border: 1px solid %2; border-radius: 8px; }")
                            .arg(dark ? "rgb(32,35,42)" : "rgb(230,235,245)", dark ? "rgba(255,255,255,19)" : "rgba(0,0,0,20)"));
    column = new QVBoxLayout(card);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(spacing);
    return card;
}

// Wraps a row in a widget of its own, so that the row has an object name. rebuildLists uses that
// name, read from a field's parent, to find the same row again after a rebuild.
QHBoxLayout* agvRow(QVBoxLayout* column, QWidget* owner, const QString& name)
{
    auto* holder = new QWidget(owner);
    holder->setObjectName(name);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    column->addWidget(holder);
    return row;
}

// Connects to textEdited, which reports the user's typing but not text set by code. The title
// doubles as the object name, by which rebuildLists recognises the field within its row.
QLineEdit* agvText(const QString& title, const std::string& text, int width, std::function<void(std::string)> edited,
    QWidget* owner)
{
    auto* field = new QLineEdit(qt(text), owner);
    field->setObjectName(title);
    field->setPlaceholderText(title);
    field->setFixedWidth(width);
    QObject::connect(field, &QLineEdit::textEdited, owner,
        [edited = std::move(edited)](const QString& value) { edited(value.toStdString()); });
    return field;
}

// The value is set before onCommit is assigned, so filling the field cannot reach the callback.
NumberField* agvNumber(NumberField::Kind kind, const QString& title, double value, int width,
    std::function<void(double)> committed, QWidget* owner)
{
    auto* field = new NumberField(kind, owner);
    field->setObjectName(title);
    field->setPlaceholderText(title);
    field->setValue(value);
    field->setFixedWidth(width);
    field->onCommit = std::move(committed);
    return field;
}

// Shows the options and reports the picked option's own `index`, which need not be its position in
// the list: if the first entry carries index 5, picking it calls picked(5). Callers therefore
// store option indexes and not combo box rows.
QComboBox* agvPicker(const QString& title, const std::vector<GraphOption>& options, int64_t stored, int width,
    std::function<void(int64_t)> picked, QWidget* owner)
{
    auto* picker = new QComboBox(owner);
    picker->setObjectName(title);
    picker->setToolTip(title);
    picker->setFixedWidth(width);
    int current = -1;
    for (size_t i = 0; i < options.size(); ++i) {
        picker->addItem(qt(options[i].label), QVariant::fromValue<qlonglong>(options[i].index));
        // If several options carry the stored index, the first one is selected.
        if (options[i].index == stored && current < 0)
            current = int(i);
    }
    // A stored value no option has shows no selection and stays stored.
    picker->setCurrentIndex(current);
    // activated fires when the user picks an entry and not on setCurrentIndex, so building the
    // picker does not count as an edit.
    QObject::connect(picker, QOverload<int>::of(&QComboBox::activated), owner,
        [picker, picked = std::move(picked)](int index) { picked(picker->itemData(index).toLongLong()); });
    return picker;
}

// Gives the texts their list positions as indexes. Callbacks use the picked index to subscript the
// same list of texts again.
std::vector<GraphOption> agvTextOptions(const std::vector<std::string>& texts)
{
    std::vector<GraphOption> options;
    for (size_t i = 0; i < texts.size(); ++i)
        options.push_back({int64_t(i), texts[i]});
    return options;
}

// Returns -1 for a text that is not in the list. Options from agvTextOptions start at 0, so
// agvPicker then finds no match and shows no selection.
int64_t agvTextIndex(const std::vector<std::string>& texts, const std::string& text)
{
    const auto it = std::find(texts.begin(), texts.end(), text);
    return it == texts.end() ? -1 : int64_t(it - texts.begin());
}

QCheckBox* agvToggle(const QString& title, bool on, bool showTitle, std::function<void(bool)> toggled, QWidget* owner)
{
    auto* box = new QCheckBox(showTitle ? title : QString(), owner);
    box->setObjectName(title);
    box->setToolTip(title);
    // Set before the connection is made: toggled also fires for changes made by code, and building
    // the box would otherwise report an edit.
    box->setChecked(on);
    QObject::connect(box, &QCheckBox::toggled, owner, [toggled = std::move(toggled)](bool value) { toggled(value); });
    return box;
}

QPushButton* agvButton(const QString& title, int size, std::function<void()> clicked, QWidget* owner)
{
    auto* button = new QPushButton(title, owner);
    button->setObjectName(title);
    button->setFlat(true);
    button->setFont(WidgetHelpers::defaultFont(size, QFont::DemiBold));
    WidgetHelpers::setWindowAndButtonTextColor(button, EditorTheme::primaryText());
    QObject::connect(button, &QPushButton::clicked, owner, [clicked = std::move(clicked)] { clicked(); });
    return button;
}

QPushButton* agvTrash(std::function<void()> clicked, QWidget* owner)
{
    auto* button = agvButton("Delete", 10, std::move(clicked), owner);
    // Replaces the name that agvButton took from the title.
    button->setObjectName("trash");
    button->setToolTip("Delete");
    return button;
}

QLabel* agvSection(const QString& title, QWidget* owner)
{
    return InspectorWidgets::header(title, owner);
}

} // namespace

// Builds the fixed parts once: header, scroll area, canvas and banner. What depends on the draft's
// records is left to rebuildLists. m_model is taken from m_shared because the `model` parameter
// has already been moved from at that point.
AnimatorGraphEditorView::AnimatorGraphEditorView(std::shared_ptr<AnimatorGraphEditorModel> model, QWidget* parent)
    : QWidget(parent)
    , m_shared(std::move(model))
    , m_model(*m_shared)
{
    setObjectName("animatorGraphEditor");
    setMinimumSize(630, 460);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, EditorTheme::isDark ? WidgetHelpers::rgb(0.09, 0.10, 0.12)
                                                           : WidgetHelpers::rgb(0.97, 0.98, 0.99));
    setPalette(palette);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel("Animator Graph", this);
    title->setFont(WidgetHelpers::defaultFont(14, QFont::DemiBold));
    WidgetHelpers::setWindowAndButtonTextColor(title, EditorTheme::primaryText());
    header->addWidget(title);
    header->addStretch(1);
    // After applying, edited(false) updates the banner from applyError. The rows stay as they are,
    // so no rebuild is asked for.
    header->addWidget(agvButton("Apply", 11, [this] {
        m_model.applyGraph();
        edited(false);
    }, this));
    // Nothing is refreshed here; the lists follow when the model calls onLoaded.
    header->addWidget(agvButton("Reload", 11, [this] { m_model.loadGraph(); }, this));
    outer->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("graphScroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(agvSection("Graph", body));
    // The canvas works on the very draft that the lists edit, so an edit needs a repaint but no
    // copying.
    m_canvas = new AnimatorGraphCanvas(m_model.draft, body);
    column->addWidget(m_canvas);
    m_body = body;
    m_bodyColumn = column;
    column->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    m_banner = new QLabel(this);
    m_banner->setObjectName("applyError");
    m_banner->setStyleSheet("color: rgb(255, 69, 58); padding: 10px;");
    m_banner->hide();
    outer->addWidget(m_banner);

    // Deferred rather than rebuilt on the spot, because a load can start from a click that is
    // still being handled.
    m_model.onLoaded = [this] { scheduleRebuild(); };
    rebuildLists();
}

// The model is held through a shared pointer and may live on after this view, so it must not keep
// a callback that captures it.
AnimatorGraphEditorView::~AnimatorGraphEditorView()
{
    m_model.onLoaded = nullptr;
}

// Loads the graph on the first show, unless the shared model has been loaded already. Later shows
// leave the draft alone, so edits in progress survive hiding the view.
void AnimatorGraphEditorView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_appeared && !m_model.loaded())
        m_model.loadGraph();
    m_appeared = true;
}

// Folds several requests into one rebuild on the next pass of the event loop. The wait matters
// because requests come from controls inside the lists, whose signal handlers are still running
// while the rebuild would replace them.
void AnimatorGraphEditorView::scheduleRebuild()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    // With `this` as context the timer does not fire into a destroyed view. The flag is cleared
    // before the rebuild, so a request made during it queues another one.
    QTimer::singleShot(0, this, [this] {
        m_rebuildQueued = false;
        rebuildLists();
    });
}

// The common end of the draft edits made here. Pass true when the set of rows, the kind of control
// in a row or the options of a picker may have changed; pass false for plain values, which leaves
// the controls and the focus untouched.
void AnimatorGraphEditorView::edited(bool structural)
{
    // The model is told first, and the banner then shows the error it reports after that.
    m_model.draftEdited();
    if (const auto& error = m_model.applyError()) {
        m_banner->setText(qt(*error));
        m_banner->show();
    } else {
        m_banner->hide();
    }
    m_canvas->update();
    if (structural)
        scheduleRebuild();
}

// Replaces the four lists with new controls made from the draft. The focused field is noted by row
// name, field name and cursor position before the old content goes, and looked up by the same
// names in the new one.
void AnimatorGraphEditorView::rebuildLists()
{
    // A rebuild while a field is typed in (its condition changing kind, say) gives the focus back to it.
    QString focusRow, focusName;
    int cursor = 0;
    // Only a line edit inside the present lists is noted; focus elsewhere in the application is
    // left alone. For the second condition of the first transition the names are "condition 0.1"
    // and "Parameter".
    if (auto* focused = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        focused && m_lists && m_lists->isAncestorOf(focused)) {
        focusRow = focused->parentWidget()->objectName();
        focusName = focused->objectName();
        cursor = focused->cursorPosition();
    }
    QVBoxLayout* layout = InspectorWidgets::freshContent(m_lists, m_body, 16);
    QWidget* content = m_lists;
    layout->addWidget(agvSection("Parameters", content));
    buildParameters(layout, content);
    layout->addWidget(agvSection("Blend Trees", content));
    buildBlendTrees(layout, content);
    layout->addWidget(agvSection("States", content));
    buildStates(layout, content);
    layout->addWidget(agvSection("Transitions", content));
    buildTransitions(layout, content);
    // After the "Graph" header and the canvas.
    m_bodyColumn->insertWidget(2, content);
    content->show();
    if (!focusRow.isEmpty())
        for (QLineEdit* field : content->findChildren<QLineEdit*>(focusName))
            if (field->parentWidget()->objectName() == focusRow) {
                field->setFocus();
                field->setCursorPosition(cursor);
                break;
            }
    m_canvas->update();
    // Must stay false: true would queue another rebuild from within this one, and so on without
    // end.
    edited(false);
}

// One row per parameter: name, type, a default value control that suits the type, and a delete
// button. The callbacks capture the row and id instead of the record, because adding or removing
// records can move it in memory.
void AnimatorGraphEditorView::buildParameters(QVBoxLayout* column, QWidget* owner)
{
    QVBoxLayout* inner = nullptr;
    QFrame* card = agvCard(owner, inner, 10);
    card->setObjectName("parameterEditor");
    // The card was renamed above, so the selector in its style sheet has to follow.
    card->setStyleSheet(card->styleSheet().replace("#sideEditorCard", "#parameterEditor"));
    auto& list = m_model.draft.parameters;
    for (size_t row = 0; row < list.size(); ++row) {
        const GraphParameter& p = list[row];
        const GraphRecordId id = p.id;
        QHBoxLayout* line = agvRow(inner, card, "parameter " + QString::number(row));
        line->addWidget(agvText("Name", p.name, 140, [this, row, id](std::string v) {
            auto* r = agvRecord(m_model.draft.parameters, row, id);
            if (!r)
                return;
            // Conditions naming the old or the new name may show another threshold control now.
            const std::string old = r->name;
            // The old name was copied first, because conditions naming either one are affected:
            // after renaming "Run" to "Walk", a condition on "Run" may lose its type and one on
            // "Walk" may gain it. Without such a condition the rows stay and no rebuild is needed.
            r->name = std::move(v);
            bool named = false;
            for (const GraphTransition& t : m_model.draft.transitions)
                for (const GraphCondition& c : t.conditions)
                    named = named || c.parameter == old || c.parameter == r->name;
            edited(named);
        }, card));
        line->addWidget(agvPicker("Type", agvTextOptions(AnimatorGraphDraft::paramTypes()),
            agvTextIndex(AnimatorGraphDraft::paramTypes(), p.type), 110, [this, row, id](int64_t i) {
                // The comma puts the edited call under the `if` as well, so a callback whose
                // record is gone changes and reports nothing. The rebuild is needed because the
                // value control depends on the type; the other callbacks below use the same form.
                if (auto* r = agvRecord(m_model.draft.parameters, row, id))
                    r->type = AnimatorGraphDraft::paramTypes()[size_t(i)], edited(true);
            }, card));
        // Int, Bool and Float each have a field of their own in the record, so changing the type
        // here does not overwrite the values held for the others. A trigger has no value to edit,
        // and a type that is not recognised gets the float field.
        if (p.type == "Int")
            line->addWidget(agvNumber(NumberField::Kind::Int, "Int", double(p.intValue), 80, [this, row, id](double v) {
                if (auto* r = agvRecord(m_model.draft.parameters, row, id))
                    r->intValue = int64_t(v), edited(false);
            }, card));
        else if (p.type == "Bool")
            line->addWidget(agvToggle("On", p.boolValue, true, [this, row, id](bool v) {
                if (auto* r = agvRecord(m_model.draft.parameters, row, id))
                    r->boolValue = v, edited(false);
            }, card));
        else if (p.type == "Trigger")
            line->addWidget(InspectorWidgets::caption("Trigger", card));
        else
            line->addWidget(agvNumber(NumberField::Kind::Float, "Float", p.floatValue, 80, [this, row, id](double v) {
                if (auto* r = agvRecord(m_model.draft.parameters, row, id))
                    r->floatValue = float(v), edited(false);
            }, card));
        line->addStretch(1);
        line->addWidget(agvTrash([this, row, id] {
            // Removal goes by row, so the id is checked first; otherwise an outdated button could
            // remove the record that has moved into its place.
            if (agvRecord(m_model.draft.parameters, row, id))
                m_model.draft.removeParameter(row), edited(true);
        }, card));
    }
    inner->addWidget(agvButton("Add Parameter", 11, [this] {
        m_model.draft.addParameter();
        edited(true);
    }, card), 0, Qt::AlignLeft);
    column->addWidget(card);
}

// One card per blend tree, with its motions as rows beneath the head row. The clip options are
// made once and shared by the motion pickers.
void AnimatorGraphEditorView::buildBlendTrees(QVBoxLayout* column, QWidget* owner)
{
    auto* holder = new QWidget(owner);
    holder->setObjectName("blendTreeEditor");
    auto* trees = new QVBoxLayout(holder);
    trees->setContentsMargins(0, 0, 0, 0);
    trees->setSpacing(12);
    const auto clipOptions = AnimatorGraphDraft::clipOptions(m_model.clipNames);
    for (size_t t = 0; t < m_model.draft.blendTrees.size(); ++t) {
        const GraphBlendTree& tree = m_model.draft.blendTrees[t];
        const GraphRecordId id = tree.id;
        QVBoxLayout* inner = nullptr;
        QFrame* card = agvCard(holder, inner, 8);
        QHBoxLayout* head = agvRow(inner, card, "tree " + QString::number(t));
        head->addWidget(agvText("Name", tree.name, 160, [this, t, id](std::string v) {
            if (auto* r = agvRecord(m_model.draft.blendTrees, t, id))
                r->name = std::move(v), edited(false);
        }, card));
        head->addWidget(agvPicker("Type", agvTextOptions(AnimatorGraphDraft::blendTreeTypes()),
            agvTextIndex(AnimatorGraphDraft::blendTreeTypes(), tree.type), 120, [this, t, id](int64_t i) {
                // The same controls serve all tree types, so unlike a parameter's type this change
                // needs no rebuild.
                if (auto* r = agvRecord(m_model.draft.blendTrees, t, id))
                    r->type = AnimatorGraphDraft::blendTreeTypes()[size_t(i)], edited(false);
            }, card));
        head->addWidget(agvText("Parameter", tree.parameter, 140, [this, t, id](std::string v) {
            if (auto* r = agvRecord(m_model.draft.blendTrees, t, id))
                r->parameter = std::move(v), edited(false);
        }, card));
        head->addStretch(1);
        head->addWidget(agvTrash([this, t, id] {
            if (agvRecord(m_model.draft.blendTrees, t, id))
                m_model.draft.removeBlendTree(t), edited(true);
        }, card));
        for (size_t m = 0; m < tree.motions.size(); ++m) {
            const GraphBlendMotion& motion = tree.motions[m];
            const GraphRecordId motionId = motion.id;
            // Row names contain both positions, such as "motion 1.0" for the first motion of the
            // second tree, so they differ from tree to tree.
            QHBoxLayout* line = agvRow(inner, card, "motion " + QString::number(t) + "." + QString::number(m));
            // Checks the tree and then the motion, since either may have been removed or shifted.
            // The result is null if one no longer matches.
            const auto motionOf = [this, t, id, m, motionId]() -> GraphBlendMotion* {
                auto* r = agvRecord(m_model.draft.blendTrees, t, id);
                return r ? agvRecord(r->motions, m, motionId) : nullptr;
            };
            line->addWidget(agvPicker("Clip", clipOptions, motion.clipIndex, 200, [this, motionOf](int64_t i) {
                if (auto* r = motionOf())
                    r->clipIndex = i, edited(false);
            }, card));
            line->addWidget(agvNumber(NumberField::Kind::Float, "Threshold", motion.threshold, 90, [this, motionOf](double v) {
                if (auto* r = motionOf())
                    r->threshold = float(v), edited(false);
            }, card));
            line->addWidget(agvTrash([this, t, id, m, motionOf] {
                // A non-null result confirms both positions, so t and m may be used for the
                // removal.
                if (motionOf())
                    m_model.draft.removeMotion(t, m), edited(true);
            }, card));
        }
        inner->addWidget(agvButton("Add Motion", 10, [this, t, id] {
            // The tree is checked before a motion is added, so the new motion goes to the tree
            // this button was built for.
            if (agvRecord(m_model.draft.blendTrees, t, id))
                m_model.draft.addMotion(t), edited(true);
        }, card), 0, Qt::AlignLeft);
        trees->addWidget(card);
    }
    trees->addWidget(agvButton("Add Blend Tree", 11, [this] {
        m_model.draft.addBlendTree();
        edited(true);
    }, holder), 0, Qt::AlignLeft);
    column->addWidget(holder);
}

// One row per state. The type decides whether the row offers a blend tree or a clip; speed and
// loop are there for both.
void AnimatorGraphEditorView::buildStates(QVBoxLayout* column, QWidget* owner)
{
    QVBoxLayout* inner = nullptr;
    QFrame* card = agvCard(owner, inner, 12);
    card->setObjectName("stateEditor");
    card->setStyleSheet(card->styleSheet().replace("#sideEditorCard", "#stateEditor"));
    const auto clipOptions = AnimatorGraphDraft::clipOptions(m_model.clipNames);
    // Taken from the draft as it is now. Adding or removing a tree asks for a rebuild, which makes
    // these options anew.
    const auto treeOptions = m_model.draft.blendTreeOptions();
    for (size_t row = 0; row < m_model.draft.states.size(); ++row) {
        const GraphState& s = m_model.draft.states[row];
        const GraphRecordId id = s.id;
        QHBoxLayout* line = agvRow(inner, card, "state " + QString::number(row));
        line->addWidget(agvText("Name", s.name, 160, [this, row, id](std::string v) {
            if (auto* r = agvRecord(m_model.draft.states, row, id))
                r->name = std::move(v), edited(false);
        }, card));
        line->addWidget(agvPicker("Type", agvTextOptions(AnimatorGraphDraft::stateTypes()),
            agvTextIndex(AnimatorGraphDraft::stateTypes(), s.type), 120, [this, row, id](int64_t i) {
                // Only the type is written. Clip and blend tree are stored in separate fields, so
                // switching to BlendTree and back shows the former clip again. The rebuild swaps
                // the picker.
                if (auto* r = agvRecord(m_model.draft.states, row, id))
                    r->type = AnimatorGraphDraft::stateTypes()[size_t(i)], edited(true);
            }, card));
        if (s.type == "BlendTree")
            line->addWidget(agvPicker("Blend Tree", treeOptions, s.blendTreeIndex, 200, [this, row, id](int64_t i) {
                if (auto* r = agvRecord(m_model.draft.states, row, id))
                    r->blendTreeIndex = i, edited(false);
            }, card));
        else
            line->addWidget(agvPicker("Clip", clipOptions, s.clipIndex, 200, [this, row, id](int64_t i) {
                if (auto* r = agvRecord(m_model.draft.states, row, id))
                    r->clipIndex = i, edited(false);
            }, card));
        line->addWidget(agvNumber(NumberField::Kind::Float, "Speed", s.speed, 80, [this, row, id](double v) {
            if (auto* r = agvRecord(m_model.draft.states, row, id))
                r->speed = float(v), edited(false);
        }, card));
        line->addWidget(agvToggle("Loop", s.loop, false, [this, row, id](bool v) {
            if (auto* r = agvRecord(m_model.draft.states, row, id))
                r->loop = v, edited(false);
        }, card));
        line->addStretch(1);
        line->addWidget(agvTrash([this, row, id] {
            // Removing a state also changes what the transitions' From and To pickers can offer,
            // and the rebuild covers those lists as well.
            if (agvRecord(m_model.draft.states, row, id))
                m_model.draft.removeState(row), edited(true);
        }, card));
    }
    inner->addWidget(agvButton("Add State", 11, [this] {
        m_model.draft.addState();
        edited(true);
    }, card), 0, Qt::AlignLeft);
    column->addWidget(card);
}

// One card per transition: a head row for the states and timing, then its conditions and a button
// to add one. Lookups are nested, transition first and condition within it, so an outdated
// callback ends at the level that no longer matches.
void AnimatorGraphEditorView::buildTransitions(QVBoxLayout* column, QWidget* owner)
{
    auto* holder = new QWidget(owner);
    holder->setObjectName("transitionEditor");
    auto* cards = new QVBoxLayout(holder);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(12);
    AnimatorGraphDraft& draft = m_model.draft;
    // Both state lists are made once per rebuild and shared by all cards. They are separate lists
    // because the two ends of a transition are offered through different calls.
    const auto fromOptions = draft.fromStateOptions();
    const auto toOptions = draft.toStateOptions();
    const auto opOptions = agvTextOptions(AnimatorGraphDraft::conditionOps());
    for (size_t t = 0; t < draft.transitions.size(); ++t) {
        const GraphTransition& tr = draft.transitions[t];
        const GraphRecordId id = tr.id;
        // Looks the transition up anew on each call, so no pointer into the draft is kept between
        // edits.
        const auto transitionOf = [this, t, id] { return agvRecord(m_model.draft.transitions, t, id); };
        QVBoxLayout* inner = nullptr;
        QFrame* card = agvCard(holder, inner, 8);
        QHBoxLayout* head = agvRow(inner, card, "transition " + QString::number(t));
        head->addWidget(agvPicker("From", fromOptions, tr.fromState, 180, [this, transitionOf](int64_t i) {
            if (auto* r = transitionOf())
                r->fromState = i, edited(false);
        }, card));
        head->addWidget(agvPicker("To", toOptions, tr.toState, 180, [this, transitionOf](int64_t i) {
            if (auto* r = transitionOf())
                r->toState = i, edited(false);
        }, card));
        head->addWidget(agvNumber(NumberField::Kind::Float, "Duration", tr.duration, 90, [this, transitionOf](double v) {
            if (auto* r = transitionOf())
                r->duration = float(v), edited(false);
        }, card));
        head->addWidget(agvToggle("Exit Time", tr.hasExitTime, true, [this, transitionOf](bool v) {
            if (auto* r = transitionOf())
                r->hasExitTime = v, edited(false);
        }, card));
        head->addWidget(agvNumber(NumberField::Kind::Float, "Exit", tr.exitTime, 70, [this, transitionOf](double v) {
            if (auto* r = transitionOf())
                r->exitTime = float(v), edited(false);
        }, card));
        head->addWidget(agvToggle("Fixed", tr.fixedDuration, true, [this, transitionOf](bool v) {
            if (auto* r = transitionOf())
                r->fixedDuration = v, edited(false);
        }, card));
        head->addStretch(1);
        head->addWidget(agvTrash([this, t, transitionOf] {
            if (transitionOf())
                m_model.draft.removeTransition(t), edited(true);
        }, card));

        auto* conditionHolder = new QWidget(card);
        auto* conditions = new QVBoxLayout(conditionHolder);
        conditions->setContentsMargins(0, 0, 0, 0);
        conditions->setSpacing(6);
        for (size_t c = 0; c < tr.conditions.size(); ++c) {
            const GraphCondition& condition = tr.conditions[c];
            const GraphRecordId conditionId = condition.id;
            // Captures transitionOf by value, since the callbacks outlive this loop. It first
            // needs the right transition and then the condition with the expected id at position
            // c.
            const auto conditionOf = [transitionOf, c, conditionId]() -> GraphCondition* {
                auto* r = transitionOf();
                return r ? agvRecord(r->conditions, c, conditionId) : nullptr;
            };
            QHBoxLayout* line
                = agvRow(conditions, conditionHolder, "condition " + QString::number(t) + "." + QString::number(c));
            line->addWidget(agvText("Parameter", condition.parameter, 140, [this, conditionOf](std::string v) {
                if (auto* r = conditionOf()) {
                    // The types are compared before the name is moved into the record, as
                    // afterwards the old name is overwritten and v has been emptied into it. A
                    // rebuild follows only if the type differs: going from one Float parameter to
                    // another keeps the row and its control.
                    const bool retyped = m_model.draft.parameterType(r->parameter) != m_model.draft.parameterType(v);
                    r->parameter = std::move(v);
                    edited(retyped);
                }
            }, conditionHolder));
            line->addWidget(agvPicker("Op", opOptions, agvTextIndex(AnimatorGraphDraft::conditionOps(), condition.op), 140,
                [this, conditionOf](int64_t i) {
                    if (auto* r = conditionOf())
                        r->op = AnimatorGraphDraft::conditionOps()[size_t(i)], edited(false);
                }, conditionHolder));
            // The threshold control follows the type of the named parameter, not anything stored
            // in the condition. That is why renaming or retyping a parameter can ask for a rebuild
            // of these rows.
            const std::string type = draft.parameterType(condition.parameter);
            if (type == "Bool" || type == "Trigger")
                line->addWidget(agvToggle("Value", condition.boolThreshold, false, [this, conditionId](bool v) {
                    // The threshold edits find their condition by id alone, without its row
                    // numbers. The value is captured by copy and written to the field that belongs
                    // to this control, so the other two thresholds keep what they had.
                    m_model.draft.updateCondition(conditionId, [v](GraphCondition& r) { r.boolThreshold = v; });
                    edited(false);
                }, conditionHolder));
            else if (type == "Int")
                line->addWidget(agvNumber(NumberField::Kind::Int, "Int", double(condition.intThreshold), 80,
                    [this, conditionId](double v) {
                        // The number field works in doubles, so the threshold is converted on the
                        // way in and back here. Whole numbers up to 2^53 come through that
                        // exactly.
                        m_model.draft.updateCondition(conditionId, [v](GraphCondition& r) { r.intThreshold = int64_t(v); });
                        edited(false);
                    }, conditionHolder));
            else
                line->addWidget(agvNumber(NumberField::Kind::Float, "Float", condition.threshold, 80,
                    [this, conditionId](double v) {
                        m_model.draft.updateCondition(conditionId, [v](GraphCondition& r) { r.threshold = float(v); });
                        edited(false);
                    }, conditionHolder));
            line->addWidget(agvTrash([this, t, c, conditionOf] {
                // The check covers transition and condition together, so t and c still point at
                // the record shown in this row.
                if (conditionOf())
                    m_model.draft.removeCondition(t, c), edited(true);
            }, conditionHolder));
            line->addStretch(1);
        }
        conditions->addWidget(agvButton("Add Condition", 10, [this, t, transitionOf] {
            // A new condition means a new row, so the rebuild is requested once the transition is
            // confirmed.
            if (transitionOf())
                m_model.draft.addCondition(t), edited(true);
        }, conditionHolder), 0, Qt::AlignLeft);
        inner->addWidget(conditionHolder);
        cards->addWidget(card);
    }
    cards->addWidget(agvButton("Add Transition", 11, [this] {
        m_model.draft.addTransition();
        edited(true);
    }, holder), 0, Qt::AlignLeft);
    column->addWidget(holder);
}

} // namespace Solvarin
