/*
 * Builds the editor's window around one grid cell in which the workbench, the project hub and the
 * play tint lie on top of each other, so stacking order decides what the user sees. The model
 * drives it: a change to a watched value runs refresh(), which compares what the model wants with
 * the widgets that exist and makes, drops or restacks them. The workbench must be in place before
 * its documents are refreshed, and the hub must be raised before the palette. Closing, showing and
 * minimising the window are passed on to the model from the event handlers at the end.
 */
#include "Widgets/Shell/EditorMainWindow.h"

#include "UI/State/EditorState.h"
#include "Widgets/Animation/AnimationWorkspace.h"
#include "Widgets/Build/BuildWorkspace.h"
#include "Widgets/Shell/EditorCommandPalette.h"
#include "Widgets/Shell/EditorDocumentBar.h"
#include "Widgets/Shell/EditorMenuBar.h"
#include "Widgets/Shell/EditorStatusBar.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Project/ProjectHub.h"
#include "Widgets/Project/ProjectSettingsWorkspace.h"
#include "Widgets/Source/SourceWorkspace.h"
#include "Widgets/Spatial/Workbench/SpatialWorkbenchWindow.h"
#include "Widgets/Project/ProjectWizard.h"
#include "Widgets/Kit/WidgetHelpers.h"
#include "Widgets/Shell/WorkbenchEmptyState.h"
#include "Widgets/World/WorldEditorLayout.h"
#include "Widgets/Shell/WorkbenchHeader.h"

#include <QCloseEvent>
#include <QDialog>
#include <QGraphicsEffect>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace Solvarin {

using WidgetHelpers::qt;

namespace {

constexpr const char* kNotYet = "Not available in this build yet.";

/// The window's backdrop, under everything else.
class Backdrop final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), EditorTheme::appBackdrop());
    }
};

/// A green frame and a faint wash over the window while the game plays; clicks go through.
class PlayTint final : public QWidget {
public:
    explicit PlayTint(QWidget* parent) : QWidget(parent)
    {
        setObjectName("playTint");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Keeps Qt from filling the widget's background first, so the window below shows through
        // the wash.
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QColor play = QColor::fromRgbF(0.32f, 0.86f, 0.55f);
        QColor wash = play;
        wash.setAlphaF(0.06f);
        painter.fillRect(rect(), wash);
        painter.setPen(QPen(play, 3));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so a 3 pixel line needs an inset of 1.5 to stay inside the
        // widget. At a width of 1280 the path runs from 1.5 to 1278.5 and the stroke covers 0 to
        // 1280.
        painter.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    }
};

} // namespace

EditorMainWindow::EditorMainWindow(EditorState& editor, QWidget* parent)
    : QMainWindow(parent), m_editor(editor), m_watch(this, [this] { refresh(); }),
      m_dockWatch(this, [this] { syncDockSelection(); }),
      m_playWatch(this, [this] {
          m_playTint->setVisible(m_editor.isPlaying());
          // The hub, the palette or a rebuilt workbench may have been stacked above the tint since
          // it was last shown.
          m_playTint->raise();
      })
{
    EditorTheme::isDark = true;
    setPalette(EditorTheme::windowPalette());
    setWindowTitle("Solvarin Engine");
    resize(1280, 800);
    setMinimumSize(1000, 700);

    m_root = new Backdrop(this);
    m_root->setObjectName("contentRoot");
    auto* grid = new QGridLayout(m_root);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    setCentralWidget(m_root);

    m_menus = new EditorMenuBar(editor, *this);

    // These are the values the refresh methods read, plus the hub message. A value that refresh()
    // starts to read belongs here too, or a change to it alone would leave the window as it was.
    m_watch.watch(editor.hasProject).watch(editor.showProjectHub).watch(editor.commandPaletteRequested)
        .watch(editor.showProjectWizard).watch(editor.activeDocument).watch(editor.openDocuments)
        .watch(editor.spatialEnabled).watch(editor.projectHubMessage);
    // The dock has its own watch, so showing or hiding a dock panel does not run the whole
    // refresh().
    m_dockWatch.watch(editor.showAssets).watch(editor.showConsole);
    refresh();
    // Made after refresh(), because a newer sibling is stacked on top and the tint has to cover
    // the hub or workbench just built.
    m_playTint = new PlayTint(m_root);
    grid->addWidget(m_playTint, 0, 0);
    m_playTint->setVisible(editor.isPlaying());
    // Watched last: the callback uses m_playTint without a null check.
    m_playWatch.watch(editor.isPlaying);
}

EditorMainWindow::~EditorMainWindow() = default;

QWidget* EditorMainWindow::documentView(EditorDocument document) const
{
    // Null has two causes here: the document has no entry, or its entry is a QPointer whose widget
    // is already gone.
    const auto it = m_documentViews.find(document);
    return it == m_documentViews.end() ? nullptr : it->second.data();
}

// Runs when refresh() finds a project but no workbench. It leaves the document area empty;
// refreshDocuments() fills it straight afterwards.
void EditorMainWindow::buildWorkbench()
{
    m_workbench = new QWidget(m_root);
    m_workbench->setObjectName("workbench");
    auto* column = new QVBoxLayout(m_workbench);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new WorkbenchHeader(m_editor, m_workbench));
    auto* bar = new EditorDocumentBar(m_editor, m_workbench);
    bar->setObjectName("documentBar");
    column->addWidget(bar);
    auto* area = new QWidget(m_workbench);
    area->setObjectName("documentArea");
    m_documents = new QStackedLayout(area);
    // Kept documents stay on screen behind the one in front, so their views are never hidden and shown
    // again by a switch (an explorer keeps its folders, an inspector does not read anew).
    m_documents->setStackingMode(QStackedLayout::StackAll);
    column->addWidget(area, 1);
    column->addWidget(new EditorStatusBar(m_editor, m_workbench));
    // The cast holds because the constructor gave m_root a grid layout. The new workbench lands on
    // top of a hub that is already open, hence the raise that follows.
    static_cast<QGridLayout*>(m_root->layout())->addWidget(m_workbench, 0, 0);
    if (m_hub)
        m_hub->raise();
}

// Makes the view for a document and records it, replacing any entry in the map, so the caller
// first checks that none exists. The view starts without a parent and gets one when the stacked
// layout takes it. Experiments without a spatial model falls through to the placeholder.
QWidget* EditorMainWindow::makeDocument(EditorDocument document)
{
    QWidget* view = nullptr;
    if (document == EditorDocument::World)
        view = new WorldEditorLayout(m_editor);
    else if (document == EditorDocument::Build)
        view = new BuildWorkspace(m_editor);
    else if (document == EditorDocument::Settings)
        view = new ProjectSettingsWorkspace(m_editor);
    else if (document == EditorDocument::Source)
        view = new SourceWorkspace(m_editor);
    else if (document == EditorDocument::Animation)
        view = new AnimationWorkspace(m_editor);
    else if (document == EditorDocument::Experiments && m_spatial)
        view = new SpatialWorkbenchWindow(*m_spatial, m_editor);
    else
        view = new WorkbenchEmptyState(qt(symbol(document)), qt(title(document)), kNotYet);
    view->setObjectName(QString("document:") + qt(rawValue(document)));
    m_documents->addWidget(view);
    m_documentViews[document] = view;
    return view;
}

// Decides for each document whether a view should exist, makes or drops views to match, then puts
// the active one in front. Going from Build to World, for example, drops the Build view, finds the
// World view already there and only brings it forward.
void EditorMainWindow::refreshDocuments()
{
    const EditorDocument active = m_editor.activeDocument();
    const std::vector<EditorDocument>& open = m_editor.openDocuments();
    const bool animationOpen = std::find(open.begin(), open.end(), EditorDocument::Animation) != open.end();
    for (EditorDocument document : kAllEditorDocuments) {
        bool exists = false;
        switch (document) {
        case EditorDocument::World:
        case EditorDocument::Source: exists = true; break;
        case EditorDocument::Animation: exists = animationOpen; break;
        // Being active is not enough here: turning the spatial tools off drops the view even while
        // it is in front.
        case EditorDocument::Experiments: exists = active == document && m_editor.spatialEnabled(); break;
        case EditorDocument::Build:
        case EditorDocument::Settings: exists = active == document; break;
        }
        QWidget* view = documentView(document);
        if (exists && !view)
            makeDocument(document);
        else if (!exists && view) {
            // The view leaves the layout and the map at once but is deleted later from the event
            // loop, so coming back to this document before then makes a new view instead of
            // finding the dying one.
            m_documents->removeWidget(view);
            view->deleteLater();
            m_documentViews.erase(document);
        }
    }
    if (QWidget* front = documentView(active))
        m_documents->setCurrentWidget(front);
    else
        m_documents->setCurrentIndex(-1);
    // With no view for the active document (experiments without spatial tools) only the backdrop shows.
    for (auto& [document, view] : m_documentViews)
        if (view)
            placeDocument(*view, document == active);
}

void EditorMainWindow::placeDocument(QWidget& view, bool front)
{
    if (front) {
        // Removing the effect also deletes it, so the next move to the back has to make a new one.
        view.setGraphicsEffect(nullptr);
        view.setAttribute(Qt::WA_TransparentForMouseEvents, false);
        view.setEnabled(true);
        view.raise();
    } else {
        // This runs for every kept view on each refresh, so an effect already in place is reused.
        if (!qobject_cast<QGraphicsOpacityEffect*>(view.graphicsEffect())) {
            auto* clear = new QGraphicsOpacityEffect(&view);
            clear->setOpacity(0.0);
            view.setGraphicsEffect(clear);
        }
        // Out of reach of the pointer and the keyboard while it is in the back.
        view.setAttribute(Qt::WA_TransparentForMouseEvents, true);
        view.setEnabled(false);
        view.lower();
    }
    view.show();
}

// Opens or closes the overlay to match the request in the model. If both already agree it does
// nothing, so a refresh leaves an open palette and what was typed in it alone.
void EditorMainWindow::refreshPalette()
{
    const bool wanted = m_editor.commandPaletteRequested();
    if (wanted && !m_palette) {
        m_palette = new EditorCommandPalette(m_editor, m_root);
        // The palette is not in the grid, so it is sized by hand here and again in resizeEvent().
        m_palette->setGeometry(m_root->rect());
        m_palette->show();
        m_palette->raise();
    } else if (!wanted && m_palette) {
        m_palette->hide();
        m_palette->deleteLater();
        // Cleared by hand because a QPointer would turn null only when the deferred delete runs,
        // and a new request before that would find the old palette.
        m_palette = nullptr;
    }
}

// The sheet can end from either side. When the dialog finishes, the model's flag is cleared; when
// the flag is cleared first, the dialog is told to dismiss itself. WA_DeleteOnClose deletes it,
// which empties m_wizard for the next showing.
void EditorMainWindow::refreshWizard()
{
    const bool wanted = m_editor.showProjectWizard();
    if (wanted && !m_wizard) {
        auto* sheet = new ProjectWizard(m_editor, this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        connect(sheet, &QDialog::finished, this, [this] { m_editor.showProjectWizard.set(false); });
        m_wizard = sheet;
        // open() makes the sheet window-modal and returns at once, so refresh() is not held up
        // while the sheet is open.
        sheet->open();
    } else if (!wanted && m_wizard) {
        m_wizard->dismissFromModel();
    }
}

void EditorMainWindow::refreshHub()
{
    // Each showing makes a new hub, which rescans.
    const bool wanted = !m_editor.hasProject() || m_editor.showProjectHub();
    if (wanted && !m_hub) {
        m_hub = new ProjectHub(m_editor, m_root);
        static_cast<QGridLayout*>(m_root->layout())->addWidget(m_hub, 0, 0);
        m_hub->show();
    } else if (!wanted && m_hub) {
        m_hub->hide();
        m_hub->deleteLater();
        m_hub = nullptr;
    }
    // Also done for a hub that was already open, so it stays above the workbench after every
    // refresh.
    if (m_hub)
        m_hub->raise();
}

void EditorMainWindow::refresh()
{
    if (m_editor.hasProject() && !m_workbench)
        buildWorkbench();
    else if (!m_editor.hasProject() && m_workbench) {
        // The document views are descendants of the workbench and go with it, so the layout
        // pointer and the view map are dropped in the same step. Left in place, they would point
        // into a widget about to be deleted.
        m_workbench->deleteLater();
        m_workbench = nullptr;
        m_documents = nullptr;
        m_documentViews.clear();
    }
    if (m_workbench)
        refreshDocuments();
    refreshHub();
    refreshPalette();
    // refreshHub() may just have raised the hub over an open palette.
    if (m_palette)
        m_palette->raise();
    refreshWizard();
}

// Follows the panels only when exactly one is shown: assets alone selects the Assets tab, console
// alone the Console tab. With both or neither shown, the current tab stays.
void EditorMainWindow::syncDockSelection()
{
    const bool assets = m_editor.showAssets();
    const bool console = m_editor.showConsole();
    if (assets && !console)
        m_editor.dockTab.set(DockTab::Assets);
    else if (console && !assets)
        m_editor.dockTab.set(DockTab::Console);
}

void EditorMainWindow::noteApplicationActive(bool active)
{
    if (active) {
        // An application can become active while this window is still minimised. That counts as
        // the same stay in the background, so the flag is kept and the next deactivation does not
        // flush again.
        if (!isMinimized())
            m_inBackground = false;
        return;
    }
    // Minimising often brings a deactivation with it; the second of the two calls ends here.
    if (m_inBackground)
        return;
    m_inBackground = true;
    m_editor.flushRecoverySnapshot();
}

// The model decides, and an ignored event leaves the window open. Anything that calls close(),
// such as Quit in the menu, passes through here as well.
void EditorMainWindow::closeEvent(QCloseEvent* event)
{
    if (m_editor.canCloseEditor())
        event->accept();
    else
        event->ignore();
}

void EditorMainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Spontaneous show events come from the window system, for instance on restoring a minimised
    // window. Only a show made by the program refreshes the project and logs the hub message.
    if (event->spontaneous())
        return;
    EditorTheme::isDark = true;
    m_editor.refreshProjectInfo();
    if (!m_editor.hasProject())
        m_editor.addLog(ConsoleLog::LogType::Info, "Project Hub ready");
}

void EditorMainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Maximising and restoring send the same event type, so the state itself is checked too.
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        noteApplicationActive(false);
}

void EditorMainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (m_palette)
        m_palette->setGeometry(m_root->rect());
}

} // namespace Solvarin
