/*
 * Shows the scene's entities as a collapsible, searchable list and turns gestures on it into calls
 * on EditorState and its bridge. refreshRows alone fills m_rows, from the tree or, while
 * searching, from a flat list of matches; the model, delegate and view classes read m_rows
 * directly. Selection and the collapsed state live in EditorState: the panel requests changes
 * there, and its watches bring them back as a redraw. Rename and drag state live in the panel and
 * are keyed by uuid, because a refresh replaces the rows and the nodes they point to.
 */
#include "Widgets/Hierarchy/HierarchyPanel.h"

#include "UI/State/EditorState.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/PanelParts.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace Solvarin {

using namespace PanelParts;

namespace {

constexpr int kCollapseMilliseconds = 180;
constexpr int kContentInset = 8;

} // namespace

// ---- The list: one model of flattened rows, one painting delegate, one view ----

class HierarchyPanel::RowModel final : public QAbstractListModel {
public:
    // The panel is both the QObject parent and the source of the data; the model keeps no copy of
    // the rows.
    RowModel(HierarchyPanel& panel)
        : QAbstractListModel(&panel)
        , m_panel(panel)
    {
    }
    int rowCount(const QModelIndex& parent) const override
    {
        // A valid parent has no rows: the tree is flattened beforehand and its depth is carried in
        // each row, so the view sees a plain list.
        return parent.isValid() ? 0 : static_cast<int>(m_panel.m_rows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount({}))
            return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return qt(m_panel.m_rows[size_t(index.row())].node->entity->name);
        return {};
    }
    /// Swaps the rows inside one model reset.
    template<typename Change> void reset(Change change)
    {
        // The view must not ask for data while the change runs, since the rows may then point to
        // nodes that no longer exist. The reset also makes the view drop its open editors, which
        // is why refreshRows opens the rename field again afterwards.
        beginResetModel();
        change();
        endResetModel();
    }

private:
    HierarchyPanel& m_panel;
};

// Draws rows through HierarchyItem and supplies the rename field. It hands the field to the panel
// through m_renameField, and the panel decides when editing starts and ends.
class HierarchyPanel::RowDelegate final : public QStyledItemDelegate {
public:
    RowDelegate(HierarchyPanel& panel)
        : QStyledItemDelegate(&panel)
        , m_panel(panel)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const VisibleHierarchyRow& row = m_panel.m_rows[size_t(index.row())];
        // False for every row while no rename is running, because an empty optional equals no
        // uuid. For the renamed row the name is left undrawn, as it would show through the field's
        // transparent background.
        const bool renaming = m_panel.m_renamingUUID == row.node->entity->uuid;
        m_panel.itemFor(row).paint(
            *painter, QRectF(option.rect), option.state & QStyle::State_MouseOver, renaming);
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // The font decides the height once it outgrows the minimum: a text height of 15 gives 23
        // and is raised to 25, while 20 gives 28. The result is the same for all rows, as the
        // view's uniform item sizes require.
        const int text = QFontMetrics(EditorTheme::fontBodyMedium()).height() + 8;
        return QSize(100, std::max(int(HierarchyItem::kMinimumHeight), text));
    }
    // Runs inside openPersistentEditor, so m_renameText must be set before that call. The parent
    // widget passed in owns the field.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* field = new QLineEdit(parent);
        field->setObjectName("renameField");
        field->setFrame(false);
        field->setPlaceholderText("Name");
        field->setFont(EditorTheme::fontBodyMedium());
        QPalette palette = field->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, EditorTheme::primaryText());
        field->setPalette(palette);
        field->setText(m_panel.m_renameText);
        m_panel.m_renameField = field;
        return field;
    }
    // The panel owns the field's text; the view's own commit paths stay unused.
    void setEditorData(QWidget*, const QModelIndex&) const override { }
    // Left empty so that the typed text can reach the entity through commitRename alone.
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override { }
    void updateEditorGeometry(
        QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const HierarchyItem item = m_panel.itemFor(m_panel.m_rows[size_t(index.row())]);
        const QRectF name = item.layout(QRectF(option.rect)).name;
        // The field starts where the name is drawn but runs on to near the row's right edge
        // instead of ending with the measured name, so there is room to type a longer one.
        editor->setGeometry(QRectF(name.left(), option.rect.top() + 2, option.rect.right() - 6 - name.left(),
            option.rect.height() - 4)
                                .toRect());
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // Only Return and Escape end renaming: losing the focus keeps the field open.
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_panel.commitRename();
                return true;
            }
            if (key == Qt::Key_Escape) {
                m_panel.cancelRename();
                return true;
            }
        }
        // Accepting the override makes Qt deliver the key to the field as a key press instead of
        // triggering a shortcut bound to it. The press then arrives in the branch above.
        if (event->type() == QEvent::ShortcutOverride) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
                event->accept();
                return true;
            }
        }
        // Goes past QStyledItemDelegate on purpose: its own filter would also close the editor on
        // Tab or on losing the focus.
        return QObject::eventFilter(object, event);
    }

private:
    HierarchyPanel& m_panel;
};

// Turns mouse and drag events into panel calls. The mouse handlers do not call QListView's
// versions, so clicking, dragging and renaming follow the rules here, with m_press carrying a
// gesture from press to release.
class HierarchyPanel::RowList final : public QListView {
public:
    explicit RowList(HierarchyPanel& panel)
        : QListView(&panel)
        , m_panel(panel)
    {
        setObjectName("hierarchyList");
        setFrameShape(QFrame::NoFrame);
        // Qt's own selection is switched off because the selected uuids live in EditorState and
        // HierarchyItem draws them. A second selection here could disagree with that one.
        setSelectionMode(QAbstractItemView::NoSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setUniformItemSizes(true);
        setSpacing(0);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Without tracking, the hover fill would not follow a mouse that moves with no button
        // held.
        setMouseTracking(true);
        viewport()->setAttribute(Qt::WA_Hover);
        setAcceptDrops(true);
        viewport()->setAcceptDrops(true);
        setDragDropMode(QAbstractItemView::DragDrop);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        setPalette(palette);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // A press with another button also ends a gesture in progress, so the later left release
        // does nothing.
        m_press.reset();
        setFocus(Qt::MouseFocusReason);
        if (event->button() != Qt::LeftButton)
            return;
        press(event->position().toPoint(), false);
    }
    // Qt sends press, release, double click, release. The first release has already selected the
    // row; the mark set here stops the second from selecting again, which with Control held would
    // undo the first.
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        m_press.reset();
        if (event->button() != Qt::LeftButton)
            return;
        press(event->position().toPoint(), true);
        // A double click on the name begins renaming; the disclosure counts it as one more press.
        if (m_press && !m_press->onDisclosure)
            m_panel.beginRename(m_press->uuid);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!m_press || m_press->onDisclosure || !(event->buttons() & Qt::LeftButton))
            return;
        // Small movements during a click stay below the platform's drag distance and do not start
        // a drag.
        if ((event->position().toPoint() - m_press->at).manhattanLength() < QApplication::startDragDistance())
            return;
        // The uuid is copied out before the reset destroys it. Clearing the press before the drag
        // keeps a release that arrives afterwards from counting as a click.
        const std::string uuid = m_press->uuid;
        m_press.reset();
        m_panel.startDrag(uuid);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (!m_press || event->button() != Qt::LeftButton)
            return;
        const Press press = *m_press;
        m_press.reset();
        const QModelIndex index = indexAt(event->position().toPoint());
        // The rows may have been rebuilt since the press, so the release counts only if the row
        // under the mouse still has the same uuid. Releasing over a different row cancels the
        // click.
        if (!index.isValid() || m_panel.m_rows[size_t(index.row())].node->entity->uuid != press.uuid)
            return;
        if (press.onDisclosure)
            m_panel.toggleExpanded(press.uuid);
        else if (!press.isDoubleClick)
            m_panel.selectRow(press.uuid, event->modifiers() & Qt::ControlModifier);
    }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        const QModelIndex index = indexAt(event->pos());
        if (!index.isValid())
            return;
        // The uuid is handed over rather than the row, since the list may change while the menu is
        // open. The menu is destroyed when this handler returns.
        std::unique_ptr<QMenu> menu
            = m_panel.contextMenu(m_panel.m_rows[size_t(index.row())].node->entity->uuid);
        menu->exec(event->globalPos());
    }
    void dragEnterEvent(QDragEnterEvent* event) override { m_panel.dragOver(event, true); }
    void dragMoveEvent(QDragMoveEvent* event) override { m_panel.dragOver(event, false); }
    void dragLeaveEvent(QDragLeaveEvent*) override { m_panel.leaveDropZone(); }
    void dropEvent(QDropEvent* event) override { m_panel.dropAt(event); }
    // Drags start from mouseMoveEvent with the panel's own payload.
    void startDrag(Qt::DropActions) override { }
    void paintEvent(QPaintEvent* event) override
    {
        // The rows are painted first so that the hint lies on top of them.
        QListView::paintEvent(event);
        if (!m_panel.isRootDropHintShown())
            return;
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing, true);
        // dropZoneAt tests against the same rectangle, so the area that takes the drop is the one
        // drawn.
        const QRectF hint = QRectF(m_panel.rootDropHintRect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(hint, 6, 6);
        painter.fillPath(shape, EditorTheme::hoverFill());
        QColor outline = EditorTheme::accent();
        outline.setAlphaF(0.7f);
        painter.strokePath(shape, QPen(outline, 1.0));
        painter.setPen(EditorTheme::primaryText());
        painter.setFont(hintFont());
        painter.drawText(hint, Qt::AlignCenter, hintText());
    }

public:
    // Shared by the painting and by rootDropHintRect, which measures the text; a different font in
    // either place would make the pill the wrong size.
    static QFont hintFont()
    {
        QFont font = EditorTheme::fontCaption();
        font.setWeight(QFont::DemiBold);
        return font;
    }
    static QString hintText() { return EditorSymbols::glyph("tray.and.arrow.up") + "  Drop to unparent"; }

private:
    // Remembers what was pressed by uuid and not by row number, because a refresh between press
    // and release can move the rows.
    struct Press {
        std::string uuid;
        QPoint at;
        bool onDisclosure = false;
        bool isDoubleClick = false;
    };
    void press(const QPoint& at, bool isDoubleClick)
    {
        const QModelIndex index = indexAt(at);
        if (!index.isValid())
            return;
        const VisibleHierarchyRow& row = m_panel.m_rows[size_t(index.row())];
        const HierarchyItem item = m_panel.itemFor(row);
        // A leaf has no disclosure to hit: a click in its empty space counts as a click on the
        // row. The same holds for all search results, as their nodes have no children.
        const bool onDisclosure
            = item.hasChildren && item.layout(QRectF(visualRect(index))).disclosure.contains(at);
        m_press = Press {row.node->entity->uuid, at, onDisclosure, isDoubleClick};
    }

    HierarchyPanel& m_panel;
    std::optional<Press> m_press;
};

// ---- The panel ----

HierarchyPanel::HierarchyPanel(EditorState& editor, QWidget* parent)
    : EditorPanelFrame(kPanelCornerRadius, parent)
    , m_editor(editor)
    , m_listWatch(this, [this] { adoptEntityList(); })
    , m_looksWatch(this, [this] {
        // One watch covers both selection and collapse, so this also runs when just the selection
        // changes; applyCollapsed then returns early.
        refreshHeader();
        applyCollapsed();
        if (m_list)
            m_list->viewport()->update();
    })
    , m_renameWatch(this, [this] {
        if (const auto primary = m_editor.primarySelectionUUID())
            beginRename(*primary);
    })
{
    setObjectName("hierarchyPanel");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());

    m_body = new QWidget(this);
    m_body->setObjectName("hierarchyContent");
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(new Divider(m_body));
    auto* content = new QVBoxLayout;
    content->setContentsMargins(kContentInset, kContentInset, kContentInset, kContentInset);
    content->setSpacing(6);
    content->addWidget(makeSearchRow());
    m_model = new RowModel(*this);
    m_delegate = new RowDelegate(*this);
    // The list is created after the model and the delegate that are set on it below.
    // adoptEntityList, further down, needs the model, the list and the search field to exist.
    m_list = new RowList(*this);
    m_list->setParent(m_body);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    content->addWidget(m_list, 1);
    body->addLayout(content, 1);
    column->addWidget(m_body, 1);
    // Takes up the height that the shrinking body gives back, so the header stays at the top.
    column->addStretch(0);

    m_collapse = new QVariantAnimation(this);
    m_collapse->setDuration(kCollapseMilliseconds);
    m_collapse->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_collapse, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { m_body->setMaximumHeight(value.toInt()); });
    // Runs when the animation reaches its end, not when applyCollapsed stops it halfway. Lifting
    // the height limit lets the body follow later resizes of the panel; while the animation runs,
    // the limit is what moves.
    connect(m_collapse, &QVariantAnimation::finished, this, [this] {
        if (m_editor.hierarchyCollapsed())
            m_body->hide();
        m_body->setMaximumHeight(QWIDGETSIZE_MAX);
    });

    m_listWatch.watch(editor.entityList);
    m_looksWatch.watch(editor.selectedEntityUUIDs).watch(editor.hierarchyCollapsed);
    m_renameWatch.watch(editor.renameRequest);
    // The first fill and the first looks are applied directly, without waiting for a change to be
    // reported.
    adoptEntityList();
    refreshHeader();
    applyCollapsed();
}

HierarchyPanel::~HierarchyPanel() = default;

// Extensions are lower case and without the dot; they become the file filter of the open panel.
const std::vector<std::string>& HierarchyPanel::modelTypes()
{
    static const std::vector<std::string> types {"fbx", "obj", "gltf", "glb", "dae", "blend", "3ds", "stl",
        "ply", "x", "smd", "md5mesh", "md2", "md3", "ms3d", "lwo", "lws"};
    return types;
}

// Both sides are brought to the composed form first, so an accented letter typed as one character
// matches a name that stores it as letter plus combining mark. An empty search matches every name.
bool HierarchyPanel::nameMatchesSearch(const QString& name, const QString& search)
{
    return name.normalized(QString::NormalizationForm_C)
        .contains(search.normalized(QString::NormalizationForm_C), Qt::CaseInsensitive);
}

QListView* HierarchyPanel::list() const
{
    return m_list;
}

// Builds the widgets once. The symbols of the delete and collapse buttons are left to
// refreshHeader, because they depend on the editor's state.
QWidget* HierarchyPanel::makeHeader()
{
    auto* bar = new HeaderBar(this);
    bar->setObjectName("hierarchyHeader");
    bar->setFixedHeight(kHeaderHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 0, 6, 0);
    row->setSpacing(4);

    QFont titleFont = EditorTheme::fontBodyMedium();
    titleFont.setWeight(QFont::DemiBold);
    auto* icon = new QLabel(EditorSymbols::glyph("square.grid.2x2"), bar);
    icon->setFont(titleFont);
    setTextColor(icon, EditorTheme::primaryText());
    auto* title = new QLabel("Hierarchy", bar);
    title->setObjectName("hierarchyTitle");
    title->setFont(titleFont);
    setTextColor(title, EditorTheme::primaryText());
    row->addWidget(icon);
    row->addWidget(title);
    row->addStretch(1);

    m_deleteButton = headerButton(bar, "deleteSelection", "Delete selection");
    connect(m_deleteButton, &QToolButton::clicked, this, [this] { m_editor.deleteSelected(); });
    row->addWidget(m_deleteButton);

    m_createButton = headerButton(bar, "createMenu", "Create GameObject or Physics Proxy");
    setSymbol(m_createButton, "plus", EditorTheme::primaryText());
    m_createMenu = new QMenu(m_createButton);
    m_createMenu->setObjectName("createMenuItems");
    // The menu must exist before this call, which adds its entries to m_createMenu.
    fillCreateMenu();
    m_createButton->setMenu(m_createMenu);
    m_createButton->setPopupMode(QToolButton::InstantPopup);
    m_createButton->setStyleSheet("QToolButton::menu-indicator { image: none; width: 0px; }");
    row->addWidget(m_createButton);

    auto* import = headerButton(bar, "importModel", "Import Model");
    setSymbol(import, "square.and.arrow.down", EditorTheme::primaryText());
    connect(import, &QToolButton::clicked, this, [this] { chooseModel(); });
    row->addWidget(import);

    m_collapseButton = headerButton(bar, "collapseHierarchy", "Collapse Hierarchy");
    // Changes the editor's state and nothing in the panel; the watch on that state then starts the
    // animation and swaps the symbol.
    connect(m_collapseButton, &QToolButton::clicked, this,
        [this] { m_editor.hierarchyCollapsed.set(!m_editor.hierarchyCollapsed()); });
    row->addWidget(m_collapseButton);
    return bar;
}

QWidget* HierarchyPanel::makeSearchRow()
{
    auto* field = new InputRow(this);
    field->setObjectName("searchRow");
    auto* row = new QHBoxLayout(field);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(6);
    auto* glass = new QLabel(EditorSymbols::glyph("magnifyingglass"), field);
    glass->setFont(EditorTheme::fontBody());
    setTextColor(glass, EditorTheme::secondaryText());
    row->addWidget(glass);
    // Created before m_model, and a change of text leads to refreshRows, which uses the model.
    // Text must therefore not be set until the constructor has built the list.
    m_search = new QLineEdit(field);
    m_search->setObjectName("searchField");
    m_search->setFrame(false);
    m_search->setPlaceholderText("Search objects");
    m_search->setFont(EditorTheme::fontBody());
    m_search->setClearButtonEnabled(false);
    QPalette palette = m_search->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    m_search->setPalette(palette);
    // Typing changes only the rows: the cache and the expansion stay, so clearing shows the tree as it was.
    connect(m_search, &QLineEdit::textChanged, this, [this] { refreshRows(); });
    row->addWidget(m_search, 1);
    return field;
}

void HierarchyPanel::fillCreateMenu()
{
    // Wraps one creation call in a slot that passes it to createEntities, so every entry of this
    // menu takes the same route through the editor.
    auto refreshAfter = [this](std::function<void(EditorBridge&)> create) {
        return [this, create = std::move(create)] { m_editor.createEntities(create); };
    };
    connect(m_createMenu->addAction("Empty GameObject"), &QAction::triggered, this,
        refreshAfter([](EditorBridge& bridge) { bridge.create(EditorCreateKind::Empty); }));
    m_createMenu->addSeparator();
    QMenu* physics = m_createMenu->addMenu("Physics Proxy");
    const std::pair<const char*, const char*> proxies[] = {{"Box Collider", "Box"},
        {"Sphere Collider", "Sphere"}, {"Capsule Collider", "Capsule"}, {"Ramp / Stairs Collider", "Ramp"}};
    for (const auto& [title, shape] : proxies) {
        // A copy for the lambda to keep, as it runs long after the loop has ended. The title is
        // for display and the shape goes to the bridge: "Ramp / Stairs Collider" sends "Ramp".
        const std::string word = shape;
        connect(physics->addAction(title), &QAction::triggered, this,
            refreshAfter([word](EditorBridge& bridge) { bridge.createPhysicsProxyWithShape(word); }));
    }
    QMenu* visibility = m_createMenu->addMenu("Visibility");
    connect(visibility->addAction("Cell Volume"), &QAction::triggered, this,
        refreshAfter([](EditorBridge& bridge) { bridge.createVisibilityCell(); }));
    connect(visibility->addAction("Portal (Door / Window)"), &QAction::triggered, this,
        refreshAfter([](EditorBridge& bridge) { bridge.createVisibilityPortal(); }));
}

// Reads everything from the editor and can be called at any time after makeHeader has created the
// buttons.
void HierarchyPanel::refreshHeader()
{
    const bool any = !m_editor.selectedEntityUUIDs().empty();
    m_deleteButton->setEnabled(any);
    setSymbol(m_deleteButton, "trash",
        any ? EditorTheme::namedColor(EditorTheme::NamedColor::Red) : EditorTheme::secondaryText());
    const bool collapsed = m_editor.hierarchyCollapsed();
    setSymbol(m_collapseButton, collapsed ? "chevron.down" : "chevron.up", EditorTheme::secondaryText());
    m_collapseButton->setToolTip(collapsed ? "Expand Hierarchy" : "Collapse Hierarchy");
}

void HierarchyPanel::applyCollapsed()
{
    const bool collapsed = m_editor.hierarchyCollapsed();
    // m_shownCollapsed is empty until the first call, then holds the state last applied. The
    // comparison keeps a mere change of selection from restarting the animation.
    if (m_shownCollapsed == collapsed)
        return;
    const bool first = !m_shownCollapsed;
    m_shownCollapsed = collapsed;
    m_collapse->stop();
    // The first state is shown at once, without an animation when the panel appears.
    if (first) {
        m_body->setVisible(!collapsed);
        return;
    }
    // Only the content hides: search text, expansion and cache are kept for the way back.
    const int full = std::max(0, height() - kHeaderHeight);
    // Starting from the present height lets a reversed animation continue smoothly: collapsing
    // stopped at 120 opens again from 120, not from 0.
    const int from = m_body->isVisible() ? m_body->height() : 0;
    // The limit is set before the body is shown; the other way round it could appear at full
    // height for a moment.
    m_body->setMaximumHeight(from);
    m_body->show();
    m_collapse->setStartValue(from);
    m_collapse->setEndValue(collapsed ? 0 : full);
    m_collapse->start();
}

// ---- Tree and rows ----

void HierarchyPanel::rebuildHierarchyCache(const std::vector<EntityInfo>& entities)
{
    // The rows point into the tree: both change inside one model reset.
    refreshRows([&] { m_tree.rebuildHierarchyCache(entities); });
}

void HierarchyPanel::adoptEntityList()
{
    // Another scene needs no step of its own: a list sharing no expanded entity shows collapsed, and the
    // next change opens it.
    refreshRows([&] { m_tree.rebuildHierarchyCache(m_editor.entityList()); });
}

// Returns the text as typed, spaces included; isSearching is the test for whether it counts as a
// search.
QString HierarchyPanel::searchText() const
{
    return m_search->text();
}

bool HierarchyPanel::isSearching() const
{
    // Blank text counts as no search, so typing just a space keeps the tree on screen instead of a
    // flat list.
    return !m_search->text().trimmed().isEmpty();
}

// The pointers lead into the tree's own entity list and hold until the tree is rebuilt. Without a
// search the result is every entity, including those under collapsed parents.
std::vector<const EntityInfo*> HierarchyPanel::filteredEntities() const
{
    std::vector<const EntityInfo*> matches;
    const std::vector<EntityInfo>& entities = m_tree.entities();
    const bool searching = isSearching();
    const QString search = m_search->text();
    for (const EntityInfo& entity : entities)
        if (!searching || nameMatchesSearch(qt(entity.name), search))
            matches.push_back(&entity);
    return matches;
}

// Rebuilds m_rows inside one model reset and then restores a running rename. Anything that
// replaces the tree's nodes belongs in `before`, which runs within the reset, ahead of the new
// rows being taken from the tree.
void HierarchyPanel::refreshRows(const std::function<void()>& before)
{
    // A model reset closes the rename field; it is opened again on its row with the text typed so far.
    const bool focused = m_renameField && m_renameField->hasFocus();
    // Focus and text are read before the reset because it closes the field that holds them.
    const QString text = m_renameField ? m_renameField->text() : m_renameText;
    m_model->reset([&] {
        if (before)
            before();
        m_rows.clear();
        m_searchNodes.clear();
        if (isSearching()) {
            const std::vector<const EntityInfo*> matches = filteredEntities();
            // This reserve is required, not just faster: each row keeps the address of its node,
            // and a growing vector would move the nodes and leave the earlier rows pointing at
            // freed memory.
            m_searchNodes.reserve(matches.size());
            m_rows.reserve(matches.size());
            for (const EntityInfo* entity : matches) {
                m_searchNodes.push_back(HierarchyNode {entity, {}});
                m_rows.push_back(VisibleHierarchyRow {&m_searchNodes.back(), 0});
            }
        } else {
            // The depth and the set of rows come from the tree's expansion state, which a search
            // does not touch.
            m_rows = m_tree.visibleHierarchyRows();
        }
    });
    reopenRenameField(text, focused);
}

// Searches the rows on display, so an entity under a collapsed parent or outside the search gives
// -1. If a uuid appeared twice, the first row would win.
int HierarchyPanel::rowIndex(const std::string& uuid) const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].node->entity->uuid == uuid)
            return static_cast<int>(i);
    return -1;
}

// Null when the entity has no row at the moment. The pointer belongs to the tree and should not be
// kept across a refresh.
const EntityInfo* HierarchyPanel::rowEntity(const std::string& uuid) const
{
    const int index = rowIndex(uuid);
    return index < 0 ? nullptr : m_rows[size_t(index)].node->entity;
}

// In the coordinates of the list's viewport; empty when the entity has no row.
QRect HierarchyPanel::rowRect(const std::string& uuid) const
{
    const int index = rowIndex(uuid);
    return index < 0 ? QRect() : m_list->visualRect(m_model->index(index));
}

// Joins what one row needs from four places: the entity's values, the tree's expansion, the
// editor's selection and the current drag. It is built anew for each paint, hit test and field
// placement, so no stored copy can go out of date.
HierarchyItem HierarchyPanel::itemFor(const VisibleHierarchyRow& row) const
{
    const EntityInfo& entity = *row.node->entity;
    HierarchyItem item;
    item.name = qt(entity.name);
    item.hasAnimator = entity.hasAnimator;
    item.hasSkinned = entity.hasSkinned;
    item.depth = row.depth;
    // Taken from the node, not the entity: search results get nodes without children and so show
    // no disclosure.
    item.hasChildren = !row.node->children.empty();
    item.isExpanded = m_tree.isExpanded(entity.uuid);
    item.isSelected = m_editor.selectedEntityUUIDs().count(entity.uuid) > 0;
    item.isDropTarget = m_drag.dropTargetUUID == entity.uuid;
    return item;
}

void HierarchyPanel::toggleExpanded(const std::string& uuid)
{
    m_tree.toggleExpanded(uuid);
    refreshRows();
}

// ---- Row gestures ----

void HierarchyPanel::selectRow(const std::string& uuid, bool toggle)
{
    m_editor.selectEntity(uuid, toggle);
}

// Does nothing for an entity without a row, since there is no place for the field. A rename
// already running elsewhere is dropped without saving its text.
void HierarchyPanel::beginRename(const std::string& uuid)
{
    const EntityInfo* entity = rowEntity(uuid);
    if (!entity)
        return;
    if (m_renamingUUID)
        endRename();
    // Both members are set before the field is opened: the uuid tells reopenRenameField which row
    // to use, and createEditor reads the text.
    m_renamingUUID = uuid;
    m_renameText = qt(entity->name);
    reopenRenameField(m_renameText, true);
}

// Called by beginRename for a new field and by refreshRows after every reset. It leaves a field
// that is still open alone and does nothing when no rename is running.
void HierarchyPanel::reopenRenameField(const QString& text, bool focused)
{
    if (!m_renamingUUID)
        return;
    const int index = rowIndex(*m_renamingUUID);
    if (index < 0) {
        // The row is gone (collapsed away, filtered out, deleted): its rename goes with it.
        m_renamingUUID.reset();
        m_renameField = nullptr;
        return;
    }
    // createEditor fills the new field from this member, so the typed text has to be stored before
    // the editor opens.
    m_renameText = text;
    const QModelIndex at = m_model->index(index);
    if (m_list->isPersistentEditorOpen(at) && m_renameField)
        return;
    m_list->openPersistentEditor(at);
    if (!focused || !m_renameField)
        return;
    // The field takes the focus one turn later, once it is on screen.
    QTimer::singleShot(0, m_renameField.data(), [field = m_renameField] {
        if (field) {
            field->setFocus(Qt::OtherFocusReason);
            field->selectAll();
        }
    });
}

// Closes the field and clears the rename state without saving. A caller that wants the text, such
// as commitRename, must read it beforehand.
void HierarchyPanel::endRename()
{
    if (m_renamingUUID) {
        const int index = rowIndex(*m_renamingUUID);
        if (index >= 0)
            m_list->closePersistentEditor(m_model->index(index));
    }
    const bool hadFocus = m_renameField && m_renameField->hasFocus();
    m_renamingUUID.reset();
    m_renameField = nullptr;
    m_renameText.clear();
    if (hadFocus)
        m_list->setFocus(Qt::OtherFocusReason);
    m_list->viewport()->update();
}

void HierarchyPanel::commitRename()
{
    if (!m_renamingUUID)
        return;
    const std::string uuid = *m_renamingUUID;
    // "  Door " is saved as "Door". A blank or unchanged name closes the field without a rename.
    const QString text = (m_renameField ? m_renameField->text() : m_renameText).trimmed();
    const EntityInfo* entity = rowEntity(uuid);
    const bool changed = entity && !text.isEmpty() && text != qt(entity->name);
    // The rename state is cleared before the entity is renamed, so a list refresh caused by the
    // new name finds no rename to reopen. The uuid, the text and the decision were therefore
    // copied out above.
    endRename();
    if (changed)
        renameEntity(uuid, text);
}

void HierarchyPanel::cancelRename()
{
    endRename();
}

void HierarchyPanel::renameEntity(const std::string& uuid, const QString& text)
{
    m_editor.renameEntity(uuid, text.toStdString());
}

void HierarchyPanel::duplicateRow(const std::string& uuid)
{
    // With A and B selected, the command on A duplicates both; on C it first makes C the whole
    // selection and duplicates C alone.
    if (!m_editor.selectedEntityUUIDs().count(uuid))
        m_editor.selectEntity(uuid, false);
    m_editor.duplicateSelected();
}

void HierarchyPanel::deleteRow(const std::string& uuid)
{
    // Same rule as for duplicating: a row inside the selection deletes the whole selection, a row
    // outside it replaces the selection first.
    if (!m_editor.selectedEntityUUIDs().count(uuid))
        m_editor.selectEntity(uuid, false);
    m_editor.deleteSelected();
}

void HierarchyPanel::previewCamera(const std::string& uuid)
{
    m_editor.setViewMode(ViewMode::Scene);
    m_editor.bridge().previewCameraFromEntity(uuid);
}

// Builds a new menu each time, owned by the caller. The actions capture the uuid by value, so they
// still name the right entity if the rows change while the menu is open.
std::unique_ptr<QMenu> HierarchyPanel::contextMenu(const std::string& uuid)
{
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName("rowMenu");
    const EntityInfo* entity = rowEntity(uuid);
    // An entity without a row gets no camera entry but still the remaining ones; beginRename looks
    // the row up again by itself.
    if (entity && HierarchyItem::offersLookThroughCamera(qt(entity->name))) {
        connect(menu->addAction("Look Through Camera"), &QAction::triggered, this,
            [this, uuid] { previewCamera(uuid); });
        menu->addSeparator();
    }
    connect(menu->addAction("Rename"), &QAction::triggered, this, [this, uuid] { beginRename(uuid); });
    connect(menu->addAction("Duplicate"), &QAction::triggered, this, [this, uuid] { duplicateRow(uuid); });
    menu->addSeparator();
    QAction* remove = menu->addAction("Delete");
    remove->setProperty("destructive", true);
    connect(remove, &QAction::triggered, this, [this, uuid] { deleteRow(uuid); });
    return menu;
}

// ---- Reparenting ----

bool HierarchyPanel::canReparent(const std::optional<std::string>& target) const
{
    return m_tree.canReparent(m_drag.draggingUUIDs, target);
}

bool HierarchyPanel::reparentEntities(const std::optional<std::string>& target)
{
    if (!canReparent(target))
        return false;
    // The bridge call stands to the left of && in the loop, so it runs for each uuid even after a
    // failure; with the operands swapped, the first failure would skip the rest.
    bool result = true;
    const std::vector<std::string> dragging = m_drag.draggingUUIDs;
    // A failed call does not stop the others; each call is its own undo step.
    for (const std::string& uuid : dragging)
        result = m_editor.bridge().setEntityParent(uuid, target.value_or(std::string())) && result;
    // Refreshed even when a call failed, because the others may have moved their entities.
    m_editor.refreshEntityList();
    return result;
}

// The root's counterpart of reparentEntities. It asks for a non-empty dragged list and does not
// consult canReparent.
bool HierarchyPanel::unparentEntities()
{
    if (m_drag.draggingUUIDs.empty())
        return false;
    bool result = true;
    const std::vector<std::string> dragging = m_drag.draggingUUIDs;
    for (const std::string& uuid : dragging)
        result = m_editor.bridge().setEntityParent(uuid, std::string()) && result;
    m_editor.refreshEntityList();
    return result;
}

// Hidden as soon as a row is the drop target, so the hint and a highlighted row are not shown
// together.
bool HierarchyPanel::isRootDropHintShown() const
{
    return m_drag.isDragging && !m_drag.dropTargetUUID;
}

// Centered in the viewport, 4 below its top edge, with 8 of padding left and right and 4 above and
// below: a text of 120 by 14 gives a rectangle of 136 by 22.
QRect HierarchyPanel::rootDropHintRect() const
{
    const QFontMetrics metrics(RowList::hintFont());
    const QSize size(metrics.horizontalAdvance(RowList::hintText()) + 16, metrics.height() + 8);
    const QRect area = m_list->viewport()->rect();
    return QRect(QPoint(area.center().x() - size.width() / 2, area.top() + 4), size);
}

std::vector<std::string> HierarchyPanel::draggedList(const std::string& uuid) const
{
    // Dragging a row outside the selection moves that row alone and leaves the selection as it is.
    const std::set<std::string>& selected = m_editor.selectedEntityUUIDs();
    if (!selected.count(uuid))
        return {uuid};
    // The selection in list order, so the moved entities keep their order under the new parent.
    std::vector<std::string> list;
    // Keeps a uuid from being listed twice. With the list in the order C, A, B and A and C
    // selected, the result is C, A, whereas walking the set would give A, C.
    std::set<std::string> placed;
    for (const EntityInfo& entity : m_editor.entityList())
        if (selected.count(entity.uuid) && placed.insert(entity.uuid).second)
            list.push_back(entity.uuid);
    // Selected entities that the list does not contain still come along, at the end.
    for (const std::string& other : selected)
        if (!placed.count(other))
            list.push_back(other);
    return list;
}

// Runs one drag from start to finish. The code after the drag call is reached when the drag is
// over; the drop handlers run in the meantime and share m_drag with it.
void HierarchyPanel::startDrag(const std::string& uuid)
{
    const std::vector<std::string> list = draggedList(uuid);
    const uint64_t serial = ++m_dragSerial;
    m_dragRunning = true;
    // The drag state follows one turn later, as the drag is already under way.
    QTimer::singleShot(0, this, [this, serial, list] {
        // A short drag may be over, or a new one begun, before this timer fires. Without the check
        // it would mark the panel as dragging with nothing left to clear the mark.
        if (!m_dragRunning || serial != m_dragSerial)
            return;
        m_drag.draggingUUIDs = list;
        m_drag.isDragging = true;
        dragLooksChanged();
    });
    auto* payload = new QMimeData;
    // The text makes the payload pass the hasText test of the drop handlers; the full list goes
    // through m_drag.
    payload->setText(qt(uuid));
    auto* drag = new QDrag(m_list->viewport());
    drag->setMimeData(payload);
    // Events are handled while the drag runs, and the panel may be destroyed by one of them. After
    // that no member may be touched, hence the early return below.
    const QPointer<HierarchyPanel> alive(this);
    if (m_dragRunner) {
        m_dragRunner(*drag);
        drag->deleteLater();
    } else {
        drag->exec(Qt::MoveAction, Qt::MoveAction);
    }
    if (!alive)
        return;
    // Cleared before the rest so that a timer still waiting does not set the drag state again.
    m_dragRunning = false;
    m_dropZone.reset();
    m_dropZoneValidated = false;
    // Qt reports the end of every drag: one cancelled or dropped elsewhere leaves the panel idle too.
    if (!m_drag.isIdle()) {
        m_drag.reset();
        dragLooksChanged();
    }
}

// Made anew for each use and tied to one target. A row asks canReparent, while the root takes any
// non-empty drag. All of them work on the same m_drag, so one object may enter a zone and another
// leave it.
HierarchyDropDelegate HierarchyPanel::dropDelegate(const std::optional<std::string>& target)
{
    if (target) {
        const std::string uuid = *target;
        return HierarchyDropDelegate {target, [this, uuid] { return canReparent(uuid); },
            [this, uuid] { return reparentEntities(uuid); }, &m_drag};
    }
    return HierarchyDropDelegate {std::nullopt, [this] { return !m_drag.draggingUUIDs.empty(); },
        [this] { return unparentEntities(); }, &m_drag};
}

// An empty result means the root zone, which also covers the space below the last row. A row's
// uuid is returned by value and so survives a rebuild of the rows during the drop.
std::optional<std::string> HierarchyPanel::dropZoneAt(const QPoint& position) const
{
    // The hint belongs to the root zone, whatever row lies under it.
    if (isRootDropHintShown() && rootDropHintRect().contains(position))
        return std::nullopt;
    const QModelIndex index = m_list->indexAt(position);
    if (!index.isValid())
        return std::nullopt;
    return m_rows[size_t(index.row())].node->entity->uuid;
}

void HierarchyPanel::dragOver(QDropEvent* event, bool entering)
{
    // Only plain text is taken, and its contents are never read: the dragged list travels in the panel.
    if (!event->mimeData() || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    const std::optional<std::string> target = dropZoneAt(event->position().toPoint());
    // m_dropZone has two levels: an empty outer value means the drag is over no zone, while an
    // outer value holding nothing means the root zone.
    if (!m_dropZone || *m_dropZone != target) {
        // The old zone is left before the new one is stored, since leaveDropZone needs the old
        // target to send its exit.
        leaveDropZone();
        m_dropZone = target;
    }
    // A zone that was refused is asked again on every move, so it becomes valid once the drag
    // state has arrived. An accepted zone is entered just once.
    if (!m_dropZoneValidated) {
        const HierarchyDropDelegate zone = dropDelegate(target);
        if (zone.validateDrop()) {
            m_dropZoneValidated = true;
            zone.dropEntered();
            dragLooksChanged();
        }
    }
    if (m_dropZoneValidated) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else if (entering) {
        // Keep receiving moves: the drag's own state may arrive a turn later.
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// Finishes the drag over the zone under the mouse. m_drag itself is cleaned up by startDrag once
// the drag call returns.
void HierarchyPanel::dropAt(QDropEvent* event)
{
    if (!event->mimeData() || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    const std::optional<std::string> target = dropZoneAt(event->position().toPoint());
    // The drop may land on a zone that no move has validated yet, so the zone is changed and
    // checked here as in dragOver.
    if (!m_dropZone || *m_dropZone != target || !m_dropZoneValidated) {
        leaveDropZone();
        m_dropZone = target;
        const HierarchyDropDelegate zone = dropDelegate(target);
        if (zone.validateDrop()) {
            m_dropZoneValidated = true;
            zone.dropEntered();
        }
    }
    if (!m_dropZoneValidated) {
        leaveDropZone();
        event->ignore();
        return;
    }
    const bool done = dropDelegate(target).performDrop();
    // The zone is forgotten directly instead of through leaveDropZone, because a performed drop is
    // not followed by an exit.
    m_dropZone.reset();
    m_dropZoneValidated = false;
    dragLooksChanged();
    event->setDropAction(Qt::MoveAction);
    if (done)
        event->accept();
    else
        event->ignore();
}

void HierarchyPanel::leaveDropZone()
{
    // Exit is sent just for a zone that was entered, which m_dropZoneValidated records. The
    // delegate is built for the zone being left, not for the one under the mouse.
    if (m_dropZone && m_dropZoneValidated)
        dropDelegate(*m_dropZone).dropExited();
    m_dropZone.reset();
    m_dropZoneValidated = false;
    dragLooksChanged();
}

void HierarchyPanel::dragLooksChanged()
{
    // Repaints the whole viewport because a change can affect the old target row, the new one and
    // the root hint together.
    m_list->viewport()->update();
}

// ---- Model import ----

void HierarchyPanel::chooseModel()
{
    // Set for as long as the open panel is running.
    m_showModelImporter = true;
    OpenPanelRequest request;
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowedFileTypes = modelTypes();
    const std::optional<std::string> chosen = m_editor.dialogs().runOpenPanel(request);
    m_showModelImporter = false;
    // A cancelled panel becomes an empty file list, which handleModelImport ignores without
    // logging an error.
    handleModelImport(chosen ? ModelChooserOutcome(std::vector<std::string> {*chosen})
                             : ModelChooserOutcome(std::vector<std::string> {}));
}

// The outcome is either an error text, which goes to the console log, or a list of files, of which
// the first is imported.
void HierarchyPanel::handleModelImport(const ModelChooserOutcome& outcome)
{
    if (const auto* error = std::get_if<std::string>(&outcome)) {
        m_editor.addLog(ConsoleLog::LogType::Error, "Model import failed: " + *error);
        return;
    }
    const auto& files = std::get<std::vector<std::string>>(outcome);
    if (!files.empty())
        m_editor.importModel(files.front());
}

} // namespace Solvarin
