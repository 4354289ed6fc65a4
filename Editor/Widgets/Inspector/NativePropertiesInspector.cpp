/*
 * Builds the native component section of one entity and keeps it matched to m_model. Model
 * changes, the watched play state and the inventory header all lead to sync(), which refills the
 * add menu, reconciles the group boxes by component name and rebuilds the inventory list. A group
 * holds fields just while it is open: setGroupExpanded() creates or drops them, and syncGroup()
 * feeds them the stored JSON. Edits go back through the save callback and the model's change()
 * calls.
 */
#include "Widgets/Inspector/NativePropertiesInspector.h"

#include "UI/State/EditorState.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Inspector/NativePropertyField.h"
#include "Widgets/Project/ProjectScreenStyle.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace Solvarin {

using namespace ProjectScreenStyle;
using WidgetHelpers::qt;

namespace {

/// A disclosure header: a flat checkable button with an arrow, collapsed at first.
QToolButton* disclosure(const QString& title, const QFont& font, QWidget* parent)
{
    auto* header = new QToolButton(parent);
    header->setText(title);
    header->setFont(font);
    header->setCheckable(true);
    header->setAutoRaise(true);
    header->setArrowType(Qt::RightArrow);
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The arrow follows the toggled signal, so it also turns when code calls setChecked(), not
    // just on a click.
    QObject::connect(header, &QToolButton::toggled, header,
        [header](bool open) { header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow); });
    return header;
}

} // namespace

// Bookkeeping for one component's box. The pointers own nothing: the widgets belong to the Qt
// parent tree under the box, so erasing a Group leaves its widgets to reconcileRows().
struct NativePropertiesInspector::Group {
    std::string name;
    QToolButton* header = nullptr;
    QVBoxLayout* column = nullptr;
    /// Only while expanded.
    QWidget* content = nullptr;
    // This layout, the fields and the remove button all live inside content, so they are reset
    // together with it.
    QVBoxLayout* fieldColumn = nullptr;
    std::map<std::string, NativePropertyField*> fields;
    QPushButton* remove = nullptr;
};

NativePropertiesInspector::NativePropertiesInspector(EditorState& editor, std::string entityUUID, QWidget* parent)
    : QWidget(parent), m_editor(editor), m_model(editor, std::move(entityUUID)), m_watch(this, [this] { sync(); })
{
    setObjectName("nativePropertiesInspector");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_add = new QToolButton(this);
    m_add->setObjectName("addNativeComponent");
    m_add->setText("Add Native Component");
    m_add->setPopupMode(QToolButton::InstantPopup);
    m_menu = new QMenu(m_add);
    m_add->setMenu(m_menu);
    column->addWidget(m_add, 0, Qt::AlignLeft);
    m_groupColumn = new QVBoxLayout;
    m_groupColumn->setSpacing(12);
    column->addLayout(m_groupColumn);

    QFont caption = EditorTheme::fontCaption();
    m_inventoryHeader = disclosure(QString(), caption, this);
    m_inventoryHeader->setObjectName("inventoryHeader");
    column->addWidget(m_inventoryHeader, 0, Qt::AlignLeft);
    connect(m_inventoryHeader, &QToolButton::toggled, this, [this] { sync(); });
    m_inventory = new QWidget(this);
    m_inventory->setObjectName("inventory");
    new QVBoxLayout(m_inventory);
    column->addWidget(m_inventory);

    m_model.onChange = [this] { m_watch.schedule(); };
    m_watch.watch(editor.isPlaying);
    // Shows what the model already holds before the refresh. onChange is set by now, so results of
    // refresh() reach the watch.
    sync();
    m_model.refresh();
}

NativePropertiesInspector::~NativePropertiesInspector()
{
    // m_watch is declared last and therefore destroyed before m_model. Cutting the callback first
    // keeps cancel(), or the model's own destruction, from scheduling on a watch that is gone or
    // going.
    m_model.onChange = nullptr;
    m_model.cancel();
}

// Serves both the header's toggled signal and outside callers, and ends with the header, the arrow
// and the content in agreement. A name without a group is ignored, which also covers a header that
// outlives its erased group for a moment.
void NativePropertiesInspector::setGroupExpanded(const std::string& name, bool expanded)
{
    const auto it = m_groups.find(name);
    if (it == m_groups.end())
        return;
    Group& group = *it->second;
    if (group.header->isChecked() != expanded)
        group.header->setChecked(expanded);
    // setChecked() above re-enters this function through the toggled signal. Opening a closed
    // group from code: the inner call finds the header already checked and builds the content,
    // then the outer call sees true == true here and stops, so the content is made once.
    if (expanded == (group.content != nullptr))
        return;
    if (!expanded) {
        // Leaving the screen ends the fields and their drafts.
        group.column->removeWidget(group.content);
        // deleteLater() waits for the event loop, so the content is hidden now and the pointers
        // are cleared at once; syncGroup() then treats the group as closed.
        group.content->hide();
        group.content->deleteLater();
        group.content = nullptr;
        group.fieldColumn = nullptr;
        group.fields.clear();
        group.remove = nullptr;
        return;
    }
    // Parented to the group's box, so an open group's content goes away with the box when its
    // component is removed.
    group.content = new QWidget(group.header->parentWidget());
    auto* rows = new QVBoxLayout(group.content);
    rows->setContentsMargins(16, 0, 0, 0);
    group.fieldColumn = new QVBoxLayout;
    group.fieldColumn->setSpacing(0);
    rows->addLayout(group.fieldColumn);
    // Asked once per opening. Later syncs enable or disable the button but don't add or drop it.
    if (m_model.removable(name)) {
        group.remove = new QPushButton(qt("Remove " + name), group.content);
        group.remove->setObjectName("remove");
        connect(group.remove, &QPushButton::clicked, this, [this, name] { m_model.change(name, "remove"); });
        rows->addWidget(group.remove, 0, Qt::AlignLeft);
    }
    if (name == "VisibilityCell") {
        QLabel* note = label("Capture positions: up to three local [x,y,z] points. Empty uses automatic placement. "
                             "Baking is an explicit Build action.",
            EditorTheme::fontCaption().pointSizeF() - 1, QFont::Normal, EditorTheme::secondaryText(), group.content);
        note->setObjectName("captureNote");
        note->setWordWrap(true);
        rows->addWidget(note);
    }
    group.column->addWidget(group.content);
    syncGroup(group);
}

void NativePropertiesInspector::syncGroup(Group& group)
{
    // Lets sync() call this for every group, open or not.
    if (!group.content)
        return;
    const std::string name = group.name;
    // Fields whose names are still present keep their widgets, and with them a half-typed draft;
    // the lambda runs just for new names, during this call.
    reconcileRows<NativePropertyField>(group.fieldColumn, 0, group.fields, m_model.fieldNames(name),
        [this, &group, name](const std::string& field) {
            // Name and field are copied because the new field keeps this callback long after the
            // call returns.
            auto save = [this, name, field](const std::string& text, NativePropertyFieldModel::Done done) {
                m_model.save(name, field, text, std::move(done));
            };
            return new NativePropertyField(field, m_model.fieldJson(name, field).value_or("null"), save, group.content);
        });
    const bool playing = m_model.playing();
    for (auto& [field, widget] : group.fields) {
        // Runs for kept and new fields alike. A field without JSON is given the text "null".
        widget->setJson(m_model.fieldJson(name, field).value_or("null"));
        widget->setEnabled(!playing);
    }
    if (group.remove)
        group.remove->setEnabled(!playing && !m_model.changingComponent());
}

void NativePropertiesInspector::sync()
{
    const bool playing = m_model.playing();
    m_menu->clear();
    for (const std::string& type : m_model.addMenuItems())
        m_menu->addAction(qt(type), this, [this, type] { m_model.change(type, "add"); });
    m_add->setEnabled(!playing && !m_model.changingComponent());

    const std::vector<std::string> names = m_model.groups();
    // Groups of vanished components go first; their boxes are deleted just below by
    // reconcileRows(), which compares against the same names.
    for (auto it = m_groups.begin(); it != m_groups.end();)
        it = std::find(names.begin(), names.end(), it->first) == names.end() ? m_groups.erase(it) : std::next(it);
    QFont titleFont = font();
    titleFont.setPointSizeF(11);
    titleFont.setWeight(QFont::Medium);
    // A new box starts closed and empty. Boxes stand in the order of names, whereas m_groups is
    // sorted by key, so the map's order has no bearing on the screen.
    reconcileRows<QWidget>(m_groupColumn, 0, m_groupBoxes, names, [this, &titleFont](const std::string& name) {
        auto* box = new QWidget(this);
        box->setObjectName(qt("group:" + name));
        auto group = std::make_unique<Group>();
        group->name = name;
        group->column = new QVBoxLayout(box);
        group->column->setContentsMargins(0, 0, 0, 0);
        group->header = disclosure(qt(name), titleFont, box);
        group->header->setObjectName("groupHeader");
        group->column->addWidget(group->header, 0, Qt::AlignLeft);
        connect(group->header, &QToolButton::toggled, this, [this, name](bool open) { setGroupExpanded(name, open); });
        m_groups[name] = std::move(group);
        return box;
    });
    // Must follow the reconciling, which fills m_groups.
    for (auto& [name, group] : m_groups)
        syncGroup(*group);

    const std::vector<NativePropertiesModel::InventoryRow> rows = m_model.inventory();
    // The count stays current even while the list is closed.
    m_inventoryHeader->setText(QString::fromUtf8("Component Inventory \u00b7 %1").arg(rows.size()));
    // The rows hold no input, so they are made afresh on each sync; a closed inventory is left
    // without rows.
    clearLayout(m_inventory->layout());
    m_inventory->setVisible(m_inventoryHeader->isChecked());
    if (m_inventoryHeader->isChecked()) {
        for (const NativePropertiesModel::InventoryRow& row : rows) {
            auto* line = new QWidget(m_inventory);
            auto* words = new QHBoxLayout(line);
            words->setContentsMargins(0, 0, 0, 0);
            words->addWidget(label(qt(row.type), 10, QFont::Normal, EditorTheme::primaryText(), line, true));
            words->addStretch(1);
            words->addWidget(label(row.enabled ? "Enabled" : "Disabled", 10, QFont::Normal, EditorTheme::secondaryText(), line));
            m_inventory->layout()->addWidget(line);
        }
    }
}

} // namespace Solvarin
