/*
 * Lays out the toolbar's controls from left to right and maps the editor state onto them. Actions
 * go to EditorState, and the gizmo and brush handlers also call the engine bridge, so the state
 * and the engine change in the same click. The look comes back through one path: a ModelWatch over
 * the fields that refresh() reads calls it to set texts, colours and enabled states. The camera
 * popover is the exception to this direct flow, as it first reads the speed on a background queue
 * and returns to the main thread. A shared flag tells that late callback whether the toolbar still
 * exists.
 */
#include "Widgets/World/EditorToolbar.h"

#include "UI/State/EditorState.h"
#include "UI/World/WorldDocumentModel.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/ModelWatch.h"
#include "Widgets/Kit/PanelParts.h"
#include "Widgets/World/ToolbarPopovers.h"

#include <nlohmann/json.hpp>

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

#include <array>

namespace Solvarin {

using PanelParts::qt;

namespace {

// One entry of the Create menu: its title and the bridge call that makes the object.
struct CreateItem {
    const char* title;
    std::function<void(EditorBridge&)> make;
};

QWidget* separator(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedSize(1, 19);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(EditorTheme::isDark ? "background: rgba(255,255,255,19);" : "background: rgba(0,0,0,20);");
    return line;
}

/// The play button's colour: the stop red while playing, else the play green.
QColor playColour(bool playing)
{
    if (playing)
        return EditorTheme::isDark ? QColor::fromRgbF(1.0f, 0.4f, 0.42f) : QColor::fromRgbF(0.74f, 0.18f, 0.22f);
    return EditorTheme::isDark ? QColor::fromRgbF(0.32f, 0.86f, 0.55f) : QColor::fromRgbF(0.12f, 0.55f, 0.28f);
}

// Tints a toggle's symbol: the given colour when on, the secondary text colour when off.
QColor activeOrInactive(bool on, const QColor& active)
{
    return on ? active : EditorTheme::secondaryText();
}

} // namespace

// Widgets are added in the order they appear in the row, so moving a block here moves its control.
// The editor is kept by reference and must outlive the toolbar.
EditorToolbar::EditorToolbar(EditorState& editor, QWidget* parent) : QWidget(parent), m_editor(editor)
{
    setObjectName("editorToolbar");
    setFixedHeight(37);
    setFont(EditorTheme::fontBodyMedium());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 0, 9, 0);
    row->setSpacing(9);

    QToolButton* scene = menuButton("toolbar:scene", "Scene", "square.stack.3d.up");
    QMenu* sceneMenu = scene->menu();
    sceneMenu->addAction("New Scene", this, [this] { m_editor.newScene(); });
    sceneMenu->addAction(QString::fromUtf8("Open Scene\u2026"), this, [this] { m_editor.loadScene(); });
    sceneMenu->addSeparator();
    // A scene that already has a URL is saved there; one without falls back to the Save As path.
    sceneMenu->addAction("Save Scene", this, [this] {
        if (const auto url = m_editor.sceneURL())
            m_editor.saveScene(*url);
        else
            m_editor.saveSceneAs();
    });
    sceneMenu->addAction(QString::fromUtf8("Save Scene As\u2026"), this, [this] { m_editor.saveSceneAs(); });
    row->addWidget(scene);

    m_create = menuButton("toolbar:create", "Create", "plus");
    QMenu* create = m_create->menu();
    // Captures the kind by value, since the returned function is kept by a menu action long after
    // this constructor has ended.
    auto kind = [](EditorCreateKind k) { return [k](EditorBridge& b) { b.create(k); }; };
    // Captures the bare pointer, so the shape must be a string literal or otherwise outlive the
    // menu; the text of a temporary string would dangle by the time of the click.
    auto proxy = [](const char* shape) { return [shape](EditorBridge& b) { b.createPhysicsProxyWithShape(shape); }; };
    // Each group becomes a submenu and each item an action in it, both in the order written here,
    // so a new object needs just a row in this table.
    const std::vector<std::pair<const char*, std::vector<CreateItem>>> groups {
        {"3D Object",
            {{"Cube", kind(EditorCreateKind::Cube)}, {"Sphere", kind(EditorCreateKind::Sphere)},
                {"Plane", kind(EditorCreateKind::Plane)}, {"Cylinder", kind(EditorCreateKind::Cylinder)},
                {"Cone", kind(EditorCreateKind::Cone)}, {"Torus", kind(EditorCreateKind::Torus)},
                {"Capsule", kind(EditorCreateKind::Capsule)}}},
        {"Light",
            {{"Directional Light", kind(EditorCreateKind::DirectionalLight)},
                {"Point Light", kind(EditorCreateKind::PointLight)}, {"Spot Light", kind(EditorCreateKind::SpotLight)}}},
        {"Effects", {{"Decal", kind(EditorCreateKind::Decal)}}},
        {"Physics Proxy",
            {{"Box Collider", proxy("Box")}, {"Sphere Collider", proxy("Sphere")}, {"Capsule Collider", proxy("Capsule")},
                {"Ramp / Stairs Collider", proxy("Ramp")}}},
        {"Visibility",
            {{"Cell Volume", [](EditorBridge& b) { b.createVisibilityCell(); }},
                {"Portal (Door / Window)", [](EditorBridge& b) { b.createVisibilityPortal(); }}}},
    };
    // The action gets its own copy of the function because the table is destroyed with the
    // constructor. The click hands that function to createEntities() instead of calling the bridge
    // directly.
    auto addItem = [this](QMenu* menu, const CreateItem& item) {
        menu->addAction(item.title, this, [this, make = item.make] { m_editor.createEntities(make); });
    };
    for (const auto& [title, items] : groups) {
        QMenu* sub = create->addMenu(title);
        for (const CreateItem& item : items)
            addItem(sub, item);
    }
    create->addSeparator();
    // Camera and the empty object sit directly in the Create menu, each after a separator, rather
    // than in a submenu.
    addItem(create, {"Camera", kind(EditorCreateKind::Camera)});
    create->addSeparator();
    addItem(create, {"Empty GameObject", kind(EditorCreateKind::Empty)});
    row->addWidget(m_create);
    row->addWidget(separator(this));

    // The tool's integer value is both the tile's property and the number sent to the bridge, so
    // renumbering GizmoTool would change what the engine receives.
    const std::array<std::tuple<GizmoTool, const char*, const char*>, 3> tools {{
        {GizmoTool::Move, "Move (W)", "arrow.up.and.down.and.arrow.left.and.right"},
        {GizmoTool::Rotate, "Rotate (E)", "rotate.3d"},
        {GizmoTool::Scale, "Scale (R)", "arrow.up.left.and.arrow.down.right"},
    }};
    // The three tiles, the space and the snapping button sit closer together than the row's items.
    m_transform = new QWidget(this);
    m_transform->setObjectName("toolbar:transform");
    auto* group = new QHBoxLayout(m_transform);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(kTransformGroupSpacing);
    for (const auto& [tool, help, symbol] : tools) {
        // The tile starts as a child of the toolbar; adding it to the group's layout makes it a
        // child of m_transform, which is how refresh() can disable the whole group at once.
        QToolButton* tile = iconButton("toolbar:tool", symbol, help);
        tile->setFixedSize(28, 27);
        // refresh() compares this property with the current tool to find the tile to highlight.
        tile->setProperty("gizmoTool", int(tool));
        // The state drives the toolbar's highlight and the bridge call drives the engine's gizmo;
        // leaving out either would let the two disagree.
        connect(tile, &QToolButton::clicked, this, [this, tool] {
            m_editor.gizmoTool.set(tool);
            m_editor.bridge().setGizmoMode(int32_t(tool));
        });
        m_tools.push_back(tile);
        group->addWidget(tile);
    }
    m_space = new QToolButton(m_transform);
    m_space->setObjectName("toolbar:space");
    m_space->setAutoRaise(true);
    // A fixed width keeps the neighbouring buttons in place when the text changes between "Local"
    // and "World".
    m_space->setFixedWidth(43);
    // Flips between the two spaces: Local becomes World, and a value other than Local becomes
    // Local.
    connect(m_space, &QToolButton::clicked, this, [this] {
        const auto space = m_editor.gizmoSpace() == GizmoCoordinateSpace::Local ? GizmoCoordinateSpace::World
                                                                                 : GizmoCoordinateSpace::Local;
        m_editor.gizmoSpace.set(space);
        m_editor.bridge().setGizmoSpace(int32_t(space));
    });
    group->addWidget(m_space);
    m_snap = iconButton("toolbar:snap", "square.grid.3x3", "Toggle snapping");
    connect(m_snap, &QToolButton::clicked, this, [this] {
        // The new value is computed once, before the state changes, so the state and the bridge
        // get the same one.
        const bool enabled = !m_editor.gizmoSnapEnabled();
        m_editor.gizmoSnapEnabled.set(enabled);
        m_editor.bridge().setGizmoSnapEnabled(enabled);
    });
    group->addWidget(m_snap);
    row->addWidget(m_transform);
    row->addWidget(separator(this));

    m_toolsMenu = menuButton("toolbar:tools", "Tools", "wrench.and.screwdriver");
    QMenu* toolsMenu = m_toolsMenu->menu();
    m_terrainItem = toolsMenu->addAction("Enable Terrain Brush", this, [this] {
        // The two brushes are never both on.
        if (m_editor.foliagePaintEnabled()) {
            // With foliage painting on and terrain off, a click first ends foliage painting, then
            // turns terrain on. With terrain already on, this block is skipped and the click just
            // ends terrain painting.
            m_editor.foliagePaintEnabled.set(false);
            m_editor.bridge().endFoliagePaint();
        }
        m_editor.terrainPaintEnabled.set(!m_editor.terrainPaintEnabled());
        // Reads the flag after the flip, so this is the turning-off case. Turning the brush on
        // sets the flag and makes no bridge call here.
        if (!m_editor.terrainPaintEnabled())
            m_editor.bridge().endTerrainPaint();
    });
    // Makes a new popover for each opening; WA_DeleteOnClose frees it when it closes, and the
    // toolbar as its parent frees it otherwise.
    m_foliageItem = toolsMenu->addAction(QString::fromUtf8("Foliage Brush Settings\u2026"), this, [this] {
        auto* popover = new FoliageBrushPopover(m_editor, this);
        popover->setAttribute(Qt::WA_DeleteOnClose);
        // The point (0, height) is the button's lower left corner, so the popover opens directly
        // beneath it.
        popover->move(m_toolsMenu->mapToGlobal(QPoint(0, m_toolsMenu->height())));
        popover->show();
    });
    toolsMenu->addSeparator();
    m_hlodItem = toolsMenu->addAction("Build HLOD from Selection", this, [this] { m_editor.buildSelectedHLOD(); });
    toolsMenu->addSeparator();
    m_bakeItem = toolsMenu->addAction("Bake Static Lighting", this, [this] { m_editor.bakeLighting(); });
    // Qt reads a single ampersand in an action's text as a mnemonic marker, so this title goes
    // through literalTitle() first.
    toolsMenu->addAction(WidgetHelpers::literalTitle("Lighting & Capture Settings"), this,
        [this] { m_editor.openDocument(EditorDocument::Settings); });
    row->addWidget(m_toolsMenu);
    m_camera = iconButton("toolbar:camera", "video", "Viewport camera speed");
    connect(m_camera, &QToolButton::clicked, this, [this] { openCameraPopover(); });
    row->addWidget(m_camera);
    m_physics = iconButton("toolbar:physics", "cube.transparent", "Physics overlay");
    connect(m_physics, &QToolButton::clicked, this, [this] { m_editor.setPhysicsDebugDraw(!m_editor.physicsDebugDraw()); });
    row->addWidget(m_physics);
    // The row's one flexible space: undo, redo and the play controls sit at the right.
    row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_undo = iconButton("toolbar:undo", "arrow.uturn.backward", "Undo");
    connect(m_undo, &QToolButton::clicked, this, [this] { m_editor.undoEditorAction(); });
    row->addWidget(m_undo);
    m_redo = iconButton("toolbar:redo", "arrow.uturn.forward", "Redo");
    connect(m_redo, &QToolButton::clicked, this, [this] { m_editor.redoEditorAction(); });
    row->addWidget(m_redo);
    row->addWidget(separator(this));

    m_play = iconButton("toolbar:play", "play.fill", "Play scene");
    m_play->setFixedSize(28, 28);
    connect(m_play, &QToolButton::clicked, this, [this] { m_editor.togglePlay(); });
    row->addWidget(m_play);
    m_pause = iconButton("toolbar:pause", "pause.fill", "Pause / Resume");
    connect(m_pause, &QToolButton::clicked, this, [this] { m_editor.togglePause(); });
    row->addWidget(m_pause);
    m_timeScale = new QToolButton(this);
    m_timeScale->setObjectName("toolbar:timeScale");
    m_timeScale->setPopupMode(QToolButton::InstantPopup);
    m_timeScale->setFixedWidth(63);
    auto* scales = new QMenu(m_timeScale);
    // One action per preset, with the scale captured by value so that each action keeps its own.
    for (float scale : WorldDocumentModel::kTimeScales) {
        scales->addAction(qt(WorldDocumentModel::timeScaleTitle(scale)), this, [this, scale] {
            // applyTimeScale() takes no argument, so the new scale has to be in the state before
            // the call.
            m_editor.timeScale.set(scale);
            m_editor.applyTimeScale();
        });
    }
    m_timeScale->setMenu(scales);
    row->addWidget(m_timeScale);

    m_build = menuButton("toolbar:build", "Build", "shippingbox");
    m_build->menu()->addAction("Package Debug Player", this, [this] { m_editor.buildGame("Debug"); });
    m_build->menu()->addAction("Package Release Player", this, [this] { m_editor.buildGame("Release"); });
    m_build->menu()->addSeparator();
    m_build->menu()->addAction("Gameplay Source", this, [this] { m_editor.openDocument(EditorDocument::Source); });
    row->addWidget(m_build);
    QToolButton* settings = iconButton("toolbar:settings", "gearshape", "Project Settings");
    connect(settings, &QToolButton::clicked, this, [this] { m_editor.openDocument(EditorDocument::Settings); });
    row->addWidget(settings);

    // Created once all the widgets exist, because refresh() dereferences them without null checks.
    // The list must cover the fields refresh() reads: one left out would change without the
    // toolbar following until another watched field changed.
    m_watch = std::make_unique<ModelWatch>(this, [this] { refresh(); });
    m_watch->watch(editor.isPlaying).watch(editor.viewMode).watch(editor.gizmoTool).watch(editor.gizmoSpace)
        .watch(editor.gizmoSnapEnabled).watch(editor.terrainPaintEnabled).watch(editor.primarySelectionUUID)
        .watch(editor.selectedEntityUUIDs).watch(editor.sceneURL).watch(editor.isBuildingGame)
        .watch(editor.canUndoEditorAction).watch(editor.canRedoEditorAction).watch(editor.undoEditorActionLabel)
        .watch(editor.redoEditorActionLabel).watch(editor.timeScale).watch(editor.gameplayEnabled)
        .watch(editor.isPaused).watch(editor.physicsDebugDraw);
    // Sets the first look from the current state; until this call the buttons carry just their
    // construction defaults.
    refresh();
}

// Clears the flag shared with openCameraPopover()'s pending callbacks. They hold their own
// reference to it, so they can still read it after the toolbar is gone.
EditorToolbar::~EditorToolbar()
{
    *m_alive = false;
}

// Returns a button with an empty menu already attached, so callers can fill menu() without a null
// check. The menu is a child of the button and is deleted with it.
QToolButton* EditorToolbar::menuButton(const char* name, const QString& title, const char* symbol)
{
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setText(EditorSymbols::glyph(symbol) + " " + title);
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(new QMenu(button));
    PanelParts::setTextColor(button, EditorTheme::primaryText());
    return button;
}

// The symbol starts in the primary text colour; refresh() later recolours the ones that show a
// state, such as snapping, play and pause.
QToolButton* EditorToolbar::iconButton(const char* name, const char* symbol, const QString& help)
{
    QToolButton* button = PanelParts::headerButton(this, name, help);
    PanelParts::setSymbol(button, symbol, EditorTheme::primaryText());
    return button;
}

// Works in two hops: the settings are read on a background queue so the main thread does not wait
// for the engine, then the popover is built back on the main thread, where widgets belong. Two
// quick clicks start two reads, and each opens a popover.
void EditorToolbar::openCameraPopover()
{
    // Opens on the engine's speed: nothing shows until the read answers.
    EditorBridge& bridge = m_editor.bridge();
    EditorScheduler& scheduler = m_editor.scheduler();
    // The background step uses the bridge and the scheduler by reference and no member of the
    // toolbar; it carries the this pointer along just for the second step. Both objects must
    // therefore outlive the queued work.
    scheduler.postBackground(QueuePriority::UserInitiated, [&bridge, &scheduler, alive = m_alive, this] {
        nlohmann::json answer = bridge.getViewportSettings();
        scheduler.postMain([alive, this, answer = std::move(answer)] {
            // The destructor and this callback both run on the main thread, so the toolbar cannot
            // vanish between this test and the uses of its members below.
            if (!*alive)
                return;
            auto* popover = new CameraSettingsPopover(m_editor, CameraSettingsPopover::speedFromAnswer(answer), this);
            popover->setAttribute(Qt::WA_DeleteOnClose);
            popover->move(m_camera->mapToGlobal(QPoint(0, m_camera->height())));
            popover->show();
            // Held in a QPointer, so cameraPopover() goes back to null by itself once the popover
            // is closed and deleted.
            m_cameraPopover = popover;
        });
    });
}

bool EditorToolbar::authoring() const
{
    return !m_editor.isPlaying() && m_editor.viewMode() == ViewMode::Scene;
}

// Recomputes the whole toolbar from the state on each call and writes nothing back to it, so
// calling it more often than needed is harmless.
void EditorToolbar::refresh()
{
    const bool authoring = this->authoring();
    m_create->setEnabled(authoring);
    m_toolsMenu->setEnabled(authoring);
    m_physics->setEnabled(authoring);
    PanelParts::setSymbol(m_physics, "cube.transparent",
        activeOrInactive(m_editor.physicsDebugDraw(), EditorTheme::namedColor(EditorTheme::NamedColor::Orange)));
    // Disabling the container disables the tool tiles, the space button and the snapping button
    // with it.
    m_transform->setEnabled(authoring);
    for (QToolButton* tile : m_tools) {
        const bool selected = tile->property("gizmoTool").toInt() == int(m_editor.gizmoTool());
        // Sets the check mark on all tiles, not just the new one, so the former tool's highlight
        // is removed in the same pass.
        tile->setChecked(selected);
        tile->setProperty("selected", selected);
        tile->setStyleSheet(selected ? "QToolButton { background: rgba(69,158,250,46); border-radius: 4px; }" : "");
    }
    m_space->setText(m_editor.gizmoSpace() == GizmoCoordinateSpace::Local ? "Local" : "World");
    PanelParts::setSymbol(m_snap, "square.grid.3x3", activeOrInactive(m_editor.gizmoSnapEnabled(), EditorTheme::accent()));
    // The brushes need a primary selection, whereas building an HLOD needs at least one selected
    // entity.
    const bool selection = m_editor.primarySelectionUUID().has_value();
    m_terrainItem->setText(m_editor.terrainPaintEnabled() ? "Disable Terrain Brush" : "Enable Terrain Brush");
    m_terrainItem->setEnabled(selection);
    m_foliageItem->setEnabled(selection);
    m_hlodItem->setEnabled(!m_editor.selectedEntityUUIDs().empty());
    // Baking needs a scene that has a URL and is unavailable while a game build runs.
    m_bakeItem->setEnabled(m_editor.sceneURL().has_value() && !m_editor.isBuildingGame());
    m_undo->setEnabled(m_editor.canUndoEditorAction());
    // The label is appended to the verb: a label of "Move" gives "Undo Move".
    m_undo->setToolTip(qt("Undo " + m_editor.undoEditorActionLabel()));
    m_redo->setEnabled(m_editor.canRedoEditorAction());
    m_redo->setToolTip(qt("Redo " + m_editor.redoEditorActionLabel()));
    // The play button doubles as the stop button; pause is enabled, and the time scale shown, just
    // while playing.
    const bool playing = m_editor.isPlaying();
    PanelParts::setSymbol(m_play, playing ? "stop.fill" : "play.fill", playColour(playing));
    m_play->setToolTip(playing ? "Stop simulation" : "Play scene");
    m_pause->setEnabled(playing);
    PanelParts::setSymbol(m_pause, "pause.fill",
        activeOrInactive(m_editor.isPaused(), EditorTheme::namedColor(EditorTheme::NamedColor::Orange)));
    m_timeScale->setVisible(playing);
    m_timeScale->setText(qt(WorldDocumentModel::timeScaleTitle(m_editor.timeScale())));
    // Without gameplay the button is hidden altogether; during a build it stays visible but
    // disabled, and its text tells that the build is running.
    m_build->setVisible(m_editor.gameplayEnabled());
    m_build->setEnabled(!m_editor.isBuildingGame());
    m_build->setText(EditorSymbols::glyph("shippingbox") + " "
        + (m_editor.isBuildingGame() ? QString::fromUtf8("Building\u2026") : QString("Build")));
}

} // namespace Solvarin
