/*
 * Hosts the scene and game panels under a tab bar, showing one at a time, and takes files dropped
 * on the scene. Tab clicks call setViewMode() on the editor; refresh(), watching viewMode, then
 * restyles the tabs and swaps the panels' visibility. Both panels are made in the constructor and
 * live as long as this widget. Drops are accepted in the scene view alone, and each local file is
 * passed on through the scheduler in a later main-thread turn, guarded by a shared flag in case
 * the widget has gone by then.
 */
#include "Widgets/World/SceneViewport.h"

#include "UI/State/EditorState.h"
#include "UI/World/WorldDocumentModel.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/ModelWatch.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/PanelParts.h"
#include "Widgets/World/ViewportPanel.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>

namespace Solvarin {

namespace {

constexpr int kTabBarHeight = 30;
constexpr int kTabBarGap = 4;

// The title is also part of the object name, so "Scene" gives "viewTab:Scene"; renaming a tab
// changes the name it is found by.
QToolButton* tabButton(QWidget* parent, const QString& title, const char* symbol)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString("viewTab:") + title);
    button->setText(QString::fromUtf8("%1  %2").arg(EditorSymbols::glyph(symbol), title));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    button->setCheckable(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(EditorTheme::fontBodyMedium());
    button->setFixedHeight(kTabBarHeight);
    return button;
}

// The unselected sheet keeps a transparent border of the same 2px, so the text does not shift when
// the selection changes.
void styleViewportTab(QToolButton* tab, bool selected)
{
    tab->setChecked(selected);
    tab->setStyleSheet(selected
            ? "QToolButton { color: rgba(255,255,255,230); background: rgb(40,44,53); padding: 0 14px;"
              " border: none; border-bottom: 2px solid rgb(69,158,250); }"
            : "QToolButton { color: rgba(255,255,255,143); background: transparent; padding: 0 14px;"
              " border: none; border-bottom: 2px solid transparent; }");
}

} // namespace

SceneViewport::SceneViewport(EditorState& editor, QWidget* parent) : QWidget(parent), m_editor(editor)
{
    setObjectName("sceneViewport");
    setAcceptDrops(true);
    m_tabBar = new QWidget(this);
    m_tabBar->setObjectName("viewportTabBar");
    m_tabBar->setAttribute(Qt::WA_StyledBackground);
    m_tabBar->setStyleSheet("#viewportTabBar { background: rgb(29,32,38); border-bottom: 1px solid rgba(255,255,255,19); }");
    auto* row = new QHBoxLayout(m_tabBar);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    m_sceneTab = tabButton(m_tabBar, "Scene", "cube.transparent");
    m_gameTab = tabButton(m_tabBar, "Game", "play.tv");
    row->addWidget(m_sceneTab);
    row->addWidget(m_gameTab);
    row->addStretch(1);
    // A click on the selected tab sends the mode again.
    connect(m_sceneTab, &QToolButton::clicked, this, [this] { m_editor.setViewMode(ViewMode::Scene); });
    connect(m_gameTab, &QToolButton::clicked, this, [this] { m_editor.setViewMode(ViewMode::Game); });

    m_scene = new ViewportPanel(editor, "Scene", "cube.transparent", RenderViewKind::Scene, true, this);
    m_game = new ViewportPanel(editor, "Game", "play.tv", RenderViewKind::Game, false, this);
    // Comes after the tabs and panels because refresh() uses them all.
    m_watch = std::make_unique<ModelWatch>(this, [this] { refresh(); });
    m_watch->watch(editor.viewMode);
    refresh();
}

// Drops still queued hold a copy of this flag and do nothing once it is false.
SceneViewport::~SceneViewport()
{
    *m_alive = false;
}

ViewportPanel* SceneViewport::activePanel() const
{
    return m_editor.viewMode() == ViewMode::Game ? m_game : m_scene;
}

bool SceneViewport::dropsAllowed() const
{
    return m_editor.viewMode() == ViewMode::Scene;
}

void SceneViewport::refresh()
{
    const bool scene = m_editor.viewMode() == ViewMode::Scene;
    styleViewportTab(m_sceneTab, scene);
    styleViewportTab(m_gameTab, !scene);
    m_scene->setVisible(scene);
    m_game->setVisible(!scene);
    // Runs for both modes, so returning to the scene view allows drops again.
    m_scene->setAllowsDrop(scene);
    // If the mode changes in the middle of a drag, this clears the scene panel's dropping state
    // without waiting for a leave or drop event.
    if (!scene)
        m_scene->setDropping(false);
}

// Places the children by hand, without a layout. At height 400 the panels start at y 34 and are
// 366 high; below a height of 34 the result is clamped to 0 instead of going negative.
void SceneViewport::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_tabBar->setGeometry(0, 0, width(), kTabBarHeight);
    const QRect panels(
        0, kTabBarHeight + kTabBarGap, width(), std::max(0, height() - kTabBarHeight - kTabBarGap));
    // Both panels keep their size, so the hidden one's surface stays ready.
    m_scene->setGeometry(panels);
    m_game->setGeometry(panels);
}

void SceneViewport::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Sends the current mode again whenever the widget is shown, although its value has not
    // changed.
    m_editor.setViewMode(m_editor.viewMode());
}

void SceneViewport::dragEnterEvent(QDragEnterEvent* event)
{
    // Tests just that the drag carries URLs; whether they name local files is decided in
    // dropEvent().
    if (!dropsAllowed() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    m_scene->setDropping(true);
    event->acceptProposedAction();
}

void SceneViewport::dragLeaveEvent(QDragLeaveEvent* event)
{
    m_scene->setDropping(false);
    QWidget::dragLeaveEvent(event);
}

void SceneViewport::dropEvent(QDropEvent* event)
{
    // Comes before the mode test so that the dropping state ends on a refused drop too.
    m_scene->setDropping(false);
    // Tested again because the mode can have changed since the drag entered.
    if (!dropsAllowed()) {
        event->ignore();
        return;
    }
    // Accepted whatever the items are; each file is handled on a later turn, as a loaded item would be.
    event->acceptProposedAction();
    for (const QUrl& url : event->mimeData()->urls()) {
        // A web address in the drop is skipped without a message, and the remaining items still go
        // on.
        if (!url.isLocalFile())
            continue;
        // Tidies the path as text, so "/a/./b//c" becomes "/a/b/c".
        const std::string path = QDir::cleanPath(url.toLocalFile()).toStdString();
        // The path is captured by value because the event and its data are gone by the time this
        // runs. With three files dropped, three separate tasks are posted.
        m_editor.scheduler().postMain([this, alive = m_alive, path] {
            if (*alive)
                handleDropURL(path);
        });
    }
}

void SceneViewport::handleDropURL(const std::string& path)
{
    WorldDocumentModel::handleDroppedFile(m_editor, path);
}

} // namespace Solvarin
