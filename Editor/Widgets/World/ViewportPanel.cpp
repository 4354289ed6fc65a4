/*
 * Hosts one rendered view with its header, status texts and frame laid over it. Model changes
 * reach refresh() through the watch, which rebuilds the view's whole configuration and the overlay
 * texts from the editor state. Two timers poll the bridge for the camera basis and the render
 * statistics while the panel is active: the question runs on a background queue and the answer is
 * posted back to the main thread. The shared m_alive flag lets an answer that arrives after the
 * panel's destruction be dropped.
 */
#include "Widgets/World/ViewportPanel.h"

#include "UI/State/EditorState.h"
#include "UI/World/WorldDocumentModel.h"
#include "Views/FramePump.h"
#include "Views/GameControllerSource.h"
#include "Views/MetalDisplayView.h"
#include "Views/QtScheduler.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/ModelWatch.h"
#include "Widgets/Kit/PanelParts.h"
#include "Widgets/World/SceneCameraCompass.h"

#include <nlohmann/json.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

namespace Solvarin {

using PanelParts::qt;

namespace {

// Distance in pixels between the panel's edges and the header, compass, performance line and brush
// boxes.
constexpr int kMargin = 8;

// Held in a function so that it is constructed on first use, whatever the order in which other
// static objects start. It is empty until setServicesFactory() fills it.
ViewportPanel::ServicesFactory& servicesFactory()
{
    static ViewportPanel::ServicesFactory factory;
    return factory;
}

std::string boxText(const std::array<std::string, 3>& lines)
{
    return lines[0] + "\n" + lines[1] + "\n" + lines[2];
}

QColor viewportAccent(double opacity)
{
    QColor colour = EditorTheme::isDark ? QColor::fromRgbF(0.27f, 0.62f, 0.98f) : QColor::fromRgbF(0.14f, 0.39f, 0.66f);
    colour.setAlphaF(float(opacity));
    return colour;
}

QLabel* overlayLabel(QWidget* parent, const QString& style)
{
    // Starts hidden, as refresh() decides when it shows. Mouse events pass through to what lies
    // beneath, so the text does not block work in the view.
    auto* label = new QLabel(parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setStyleSheet(style);
    label->hide();
    return label;
}

} // namespace

/// The frame stroke and drop highlight over the picture; clicks pass through.
class ViewportPanel::Overlay final : public QWidget {
public:
    explicit Overlay(ViewportPanel* panel) : QWidget(panel), m_panel(panel)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A 1-pixel pen is centred on its path, so a half-pixel inset keeps the whole stroke
        // inside: at a width of 100 the path runs from 0.5 to 99.5 and the left stroke covers 0 to
        // 1.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // Needs both flags, so a drag over a panel that takes no drops shows nothing. It is drawn
        // before the frame, which therefore stays visible on top of the tint.
        if (m_panel->m_allowsDrop && m_panel->m_dropping) {
            painter.setPen(QPen(viewportAccent(1.0), 2));
            painter.setBrush(viewportAccent(0.08));
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 5, 5);
        }
        const bool active = m_panel->isActive();
        const QColor stroke = active ? viewportAccent(0.9)
            : EditorTheme::isDark        ? QColor::fromRgbF(1, 1, 1, 0.14f)
                                         : QColor::fromRgbF(0, 0, 0, 0.12f);
        painter.setPen(QPen(stroke, 1));
        // Clears the highlight's brush, or the frame would fill the panel with the tint a second
        // time.
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 5, 5);
    }

private:
    ViewportPanel* m_panel;
};

void ViewportPanel::setServicesFactory(ServicesFactory factory)
{
    // Services are fetched while a panel is constructed, so a factory set later affects only
    // panels made after it.
    servicesFactory() = std::move(factory);
}

MetalView::Services ViewportPanel::makeServices(RenderViewKind kind)
{
    // A set factory replaces the services as a whole; none of the defaults below are mixed in.
    // Without one, only the Scene kind gets a controller source, while every kind gets the
    // main-thread scheduler and a frame pump.
    if (servicesFactory())
        return servicesFactory()(kind);
    MetalView::Services services;
    services.scheduler = &QtScheduler::mainThread();
    if (kind == RenderViewKind::Scene)
        services.controllers = [] { return makeSdlGameControllerSource(); };
    services.displayLink = [](DisplayLink::Callback callback) { return std::make_unique<FramePump>(std::move(callback)); };
    return services;
}

// Creates the coordinator before the view that refers to it, then all overlay widgets, and only
// then the watch, timers and first refresh(), which dereferences those widgets. The compass and
// the two brush boxes exist for the Scene kind alone and stay null otherwise, so code shared by
// all kinds has to check for them.
ViewportPanel::ViewportPanel(EditorState& editor, const QString& title, const char* symbol, RenderViewKind kind,
    bool drivesLoop, QWidget* parent)
    : QWidget(parent)
    , m_editor(editor)
    , m_kind(kind)
    , m_drivesLoop(drivesLoop)
{
    setObjectName(QString("viewport:") + title);
    const MetalView config = metalViewConfig();
    m_coordinator = std::make_unique<MetalView::Coordinator>(config, makeServices(kind));
    m_view = makeMetalDisplayView(config, *m_coordinator, this);
    // The view covers the whole panel and receives the presses first; the filter lets the panel
    // notice them too.
    m_view->installEventFilter(this);

    m_header = new QWidget(this);
    m_header->setObjectName("viewportHeader");
    m_header->setAttribute(Qt::WA_StyledBackground);
    // The id selector limits the style to the header itself. Without it the background and
    // rounding would also be applied to the labels and buttons inside.
    m_header->setStyleSheet("#viewportHeader { background: rgba(0,0,0,158); border-radius: 4px; }");
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(9, 6, 9, 6);
    row->setSpacing(10);
    QFont titleFont = EditorTheme::fontBody();
    titleFont.setPointSizeF(13);
    titleFont.setWeight(QFont::DemiBold);
    auto* icon = new QToolButton(m_header);
    icon->setAutoRaise(true);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    PanelParts::setSymbol(icon, symbol, EditorTheme::primaryText());
    row->addWidget(icon);
    row->addWidget(PanelParts::label(title, titleFont, EditorTheme::primaryText(), m_header));
    m_sizeLabel = PanelParts::label("0 x 0", EditorTheme::fontMono(), EditorTheme::secondaryText(), m_header);
    m_sizeLabel->setObjectName("viewportSize");
    row->addWidget(m_sizeLabel);
    m_statusDot = new QLabel(m_header);
    m_statusDot->setFixedSize(6, 6);
    m_statusDot->setStyleSheet(EditorTheme::isDark ? "background: rgb(82,219,140); border-radius: 3px;"
                                                   : "background: rgb(31,140,71); border-radius: 3px;");
    row->addWidget(m_statusDot);
    m_resolutionMenu = new QToolButton(m_header);
    m_resolutionMenu->setObjectName("resolutionMenu");
    m_resolutionMenu->setPopupMode(QToolButton::InstantPopup);
    m_resolutionMenu->setAutoRaise(true);
    PanelParts::setSymbol(m_resolutionMenu, "rectangle.inset.filled", EditorTheme::secondaryText());
    auto* menu = new QMenu(m_resolutionMenu);
    for (RenderTargetResolution choice : {RenderTargetResolution::Native, RenderTargetResolution::Hd1080,
             RenderTargetResolution::Qhd1440, RenderTargetResolution::ThreeK, RenderTargetResolution::Uhd2160}) {
        QAction* action = menu->addAction(qt(rawValue(choice)));
        action->setCheckable(true);
        // The choice is stored with the action so that refresh() can tick the one that matches the
        // model. Its setChecked() does not emit triggered, so ticking never writes a resolution
        // back.
        action->setData(int(choice));
        connect(action, &QAction::triggered, this,
            [this, choice] { WorldDocumentModel::setRenderTargetResolution(m_editor, m_kind, choice); });
    }
    m_resolutionMenu->setMenu(menu);
    row->addWidget(m_resolutionMenu);

    const QString boxStyle = EditorTheme::isDark
        ? "background: rgba(40,44,53,230); border: 1px solid rgba(69,158,250,204); border-radius: 4px;"
          "padding: 6px 8px; color: rgba(255,255,255,230);"
        : "background: rgba(242,245,252,230); border: 1px solid rgba(36,99,168,204); border-radius: 4px;"
          "padding: 6px 8px; color: rgba(0,0,0,217);";
    m_performance = overlayLabel(this,
        "background: rgba(0,0,0,148); color: rgba(255,255,255,158); border-radius: 3px; padding: 4px 7px;");
    m_performance->setObjectName("performanceLine");
    QFont mono("Monospace");
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSizeF(9);
    m_performance->setFont(mono);
    if (kind == RenderViewKind::Scene) {
        m_compass = new SceneCameraCompass(this);
        m_terrainBox = overlayLabel(this, boxStyle);
        m_terrainBox->setObjectName("terrainBrushBox");
        m_foliageBox = overlayLabel(this, boxStyle);
        m_foliageBox->setObjectName("foliageBrushBox");
        // setFont() took a copy of the font, so the performance line stays at 9 points and only
        // the brush boxes get 10.
        mono.setPointSizeF(10);
        m_terrainBox->setFont(mono);
        m_foliageBox->setFont(mono);
    }
    m_overlay = new Overlay(this);

    // refresh() reads everything anew from the model, so the callback need not know which field
    // changed.
    m_watch = std::make_unique<ModelWatch>(this, [this] { refresh(); });
    m_watch->watch(editor.activeDocument).watch(editor.showProjectHub).watch(editor.viewMode)
        .watch(editor.sceneRenderResolution).watch(editor.gameRenderResolution).watch(editor.terrainPaintEnabled)
        .watch(editor.terrainBrushMode).watch(editor.terrainPaintLayer).watch(editor.terrainSculptTool)
        .watch(editor.terrainSculptResolution).watch(editor.terrainBrushRadius).watch(editor.terrainBrushHardness)
        .watch(editor.terrainBrushStrength).watch(editor.terrainBrushSpacing).watch(editor.foliagePaintEnabled)
        .watch(editor.foliageModelPath).watch(editor.foliageBrushRadius).watch(editor.foliageInstancesPerStamp)
        .watch(editor.entityList).watch(editor.primarySelectionUUID);

    EditorScheduler& scheduler = editor.scheduler();
    // Both timers keep running while the panel is inactive and merely skip the work. Their
    // callbacks use `this`, so the destructor has to stop them.
    m_cameraTimer = scheduler.startTimer(kCameraInterval, [this] {
        if (isActive())
            refreshCameraBasis();
    });
    m_performanceTimer = scheduler.startTimer(kPerformanceInterval, [this] {
        if (isActive())
            refreshPerformanceMetrics();
    });
    refresh();
    // Asks for the first basis at once, without the timer's test for an active panel, so the
    // compass does not wait for a tick.
    refreshCameraBasis();
}

// The flag is cleared first, so answers still on their way find the panel gone. Timers and watch
// stop next, because their callbacks would use the view. The view and coordinator are dismantled
// last, while both still exist; the coordinator is destroyed with the members, before the QWidget
// base deletes the child widgets.
ViewportPanel::~ViewportPanel()
{
    *m_alive = false;
    m_editor.scheduler().stopTimer(m_cameraTimer);
    m_editor.scheduler().stopTimer(m_performanceTimer);
    m_watch.reset();
    dismantleMetalDisplayView(*m_view, *m_coordinator);
}

bool ViewportPanel::isActive() const
{
    return WorldDocumentModel::isViewportActive(m_editor, m_kind);
}

MetalView ViewportPanel::metalViewConfig() const
{
    // A fresh snapshot on each call, used for construction and again by every refresh(). It reads
    // only the editor state and members set in the initializer list, so the constructor can call
    // it before any widget exists.
    MetalView view;
    view.viewKind = m_kind;
    view.isActive = isActive();
    view.drivesLoop = m_drivesLoop;
    view.renderTargetResolution = WorldDocumentModel::renderTargetResolution(m_editor, m_kind);
    view.terrainPaintConfig = m_editor.terrainPaintConfig();
    view.foliagePaintConfig = m_editor.foliagePaintConfig();
    return view;
}

void ViewportPanel::setAllowsDrop(bool allows)
{
    // Kept apart from m_dropping: the overlay combines the two when it paints, so they can be set
    // in either order.
    m_allowsDrop = allows;
    m_overlay->update();
}

void ViewportPanel::setDropping(bool dropping)
{
    m_dropping = dropping;
    m_overlay->update();
}

void ViewportPanel::refresh()
{
    const bool active = isActive();
    // The view gets its new configuration on every refresh, also when the panel is inactive, since
    // that is how it learns that it no longer is.
    updateMetalDisplayView(metalViewConfig(), *m_view, *m_coordinator);
    m_statusDot->setVisible(active);
    const RenderTargetResolution resolution = WorldDocumentModel::renderTargetResolution(m_editor, m_kind);
    for (QAction* action : m_resolutionMenu->menu()->actions())
        action->setChecked(action->data().toInt() == int(resolution));
    // Shows the numbers of the last poll; they remain until refreshPerformanceMetrics() brings new
    // ones.
    m_performance->setVisible(active);
    m_performance->setText(qt(m_metrics.summary()));
    if (m_kind == RenderViewKind::Scene) {
        m_terrainBox->setVisible(active && m_editor.terrainPaintConfig().enabled);
        m_terrainBox->setText(qt(boxText(WorldDocumentModel::terrainBrushLines(m_editor))));
        m_foliageBox->setVisible(active && m_editor.foliagePaintConfig().enabled);
        m_foliageBox->setText(qt(boxText(WorldDocumentModel::foliageBrushLines(m_editor))));
    }
    // The new texts can change the size of the labels, so they are placed again after every
    // update.
    placeOverlays();
    m_overlay->update();
}

void ViewportPanel::placeOverlays()
{
    m_view->setGeometry(rect());
    m_overlay->setGeometry(rect());
    m_header->adjustSize();
    m_header->move(kMargin, kMargin);
    // One line where it fits; in a narrow view it wraps between its fields, so the cascades stay readable.
    const int available = std::max(1, width() - 2 * kMargin);
    // Wrapping is switched off before measuring, so that a line wrapped earlier can return to one
    // line once the panel is wide enough. At a width of 400 there are 384 pixels available: a
    // 500-pixel line wraps to 384 and takes the height it needs at that width.
    m_performance->setWordWrap(false);
    QSize line = m_performance->sizeHint();
    if (line.width() > available) {
        m_performance->setWordWrap(true);
        line = QSize(available, m_performance->heightForWidth(available));
    }
    m_performance->resize(line);
    // Anchored at the bottom, so a wrapped line grows upward: in a panel 300 high, a 20-pixel line
    // sits at y 272 and a 34-pixel one at 258.
    m_performance->move(kMargin, height() - kMargin - m_performance->height());
    if (m_compass)
        m_compass->move(width() - kMargin - m_compass->width(), kMargin);
    for (QLabel* box : {m_terrainBox, m_foliageBox}) {
        if (!box)
            continue;
        box->adjustSize();
        // Both boxes go to the same spot below the header, which is why their stacking order
        // matters. With a header 28 pixels high, y is 8 + 30 + 28 = 66.
        box->move(kMargin, kMargin + 30 + m_header->height());
    }
    // The foliage box lies over the terrain box.
    if (m_foliageBox)
        m_foliageBox->raise();
    // Raised last so that the frame and drop highlight lie over everything else. It passes mouse
    // events through, so the resolution menu beneath still gets its clicks.
    m_overlay->raise();
}

void ViewportPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Set before placing, because the header is sized to its text. The numbers are the widget's
    // size in Qt's logical pixels, not the chosen render resolution.
    m_sizeLabel->setText(QString("%1 x %2").arg(width()).arg(height()));
    placeOverlays();
}

void ViewportPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QLinearGradient backdrop(rect().topLeft(), rect().bottomRight());
    backdrop.setColorAt(0, QColor::fromRgbF(0.055f, 0.061f, 0.075f));
    backdrop.setColorAt(1, QColor::fromRgbF(0.035f, 0.039f, 0.048f));
    painter.fillRect(rect(), backdrop);
}

void ViewportPanel::noteClick()
{
    // During play a click does not switch the view mode, and a Preview panel has no mode of its
    // own to switch to.
    if (m_editor.isPlaying() || m_kind == RenderViewKind::Preview)
        return;
    m_editor.setViewMode(m_kind == RenderViewKind::Scene ? ViewMode::Scene : ViewMode::Game);
}

void ViewportPanel::mousePressEvent(QMouseEvent* event)
{
    noteClick();
    QWidget::mousePressEvent(event);
}

bool ViewportPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Only observes: the base class returns false, so the view still handles the press. If the
    // view ignores it, Qt passes it on to mousePressEvent(), and the second noteClick() asks for
    // the same mode again.
    if (watched == m_view && event->type() == QEvent::MouseButtonPress)
        noteClick();
    return QWidget::eventFilter(watched, event);
}

void ViewportPanel::refreshCameraBasis()
{
    // One request at a time: if an answer takes longer than the interval, ticks are skipped
    // instead of piling up. The flag is set and cleared on the main thread only, so it needs no
    // lock.
    if (m_kind != RenderViewKind::Scene || m_cameraInFlight)
        return;
    m_cameraInFlight = true;
    EditorBridge& bridge = m_editor.bridge();
    EditorScheduler& scheduler = m_editor.scheduler();
    // The worker uses only the captured bridge and scheduler, both of which have to outlive the
    // job. `this` is merely carried along and is not touched until the main-thread part has
    // checked `alive`. The copied shared pointer keeps the flag readable after the panel is gone,
    // and since the destructor also runs on the main thread, the panel cannot vanish between the
    // check and its use.
    scheduler.postBackground(QueuePriority::UserInteractive, [&bridge, &scheduler, alive = m_alive, this] {
        nlohmann::json answer = bridge.getSceneCameraBasis();
        scheduler.postMain([alive, this, answer = std::move(answer)] {
            if (!*alive)
                return;
            m_cameraInFlight = false;
            m_cameraBasis = CameraBasis::fromDictionary(answer, m_cameraBasis);
            if (m_compass)
                m_compass->setBasis(m_cameraBasis);
        });
    });
}

void ViewportPanel::refreshPerformanceMetrics()
{
    if (m_performanceInFlight)
        return;
    m_performanceInFlight = true;
    EditorBridge& bridge = m_editor.bridge();
    EditorScheduler& scheduler = m_editor.scheduler();
    // Follows the same route as the camera request, but at the lower Utility priority and for
    // every kind of panel.
    scheduler.postBackground(QueuePriority::Utility, [&bridge, &scheduler, alive = m_alive, this] {
        ViewportPerformanceMetrics metrics(bridge.getRenderStats());
        scheduler.postMain([alive, this, metrics] {
            if (!*alive)
                return;
            m_performanceInFlight = false;
            m_metrics = metrics;
            // The frame rate is replaced by the one this panel's own view presents, read here on
            // the main thread because it comes from the widget.
            m_metrics.fps = m_view->presentedFramesPerSecond();
            m_performance->setText(qt(m_metrics.summary()));
            // Updates just this line instead of calling refresh(), which would also send the view
            // its configuration again. The placing is still needed, as new numbers can make the
            // line longer or shorter.
            placeOverlays();
        });
    });
}

} // namespace Solvarin
