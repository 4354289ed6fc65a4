/*
 * Keeps a picture of the task scene current without holding up the main thread. refresh(),
 * resizing, dragging and the wheel leave their changes in members and call request(), which lets
 * one render run at a time. send() packs those changes into an engine job, and the job posts its
 * picture back to the main thread, where paintEvent() draws it.
 */
#include "Widgets/Spatial/Workbench/SpatialWorkbenchPreview.h"

#include "Bridge/SolvarinEngineBridge.h"
#include "Bridge/SpatialPreviewRenderer.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace Solvarin {

/// The engine queue's half: the preview renderer, made there on first use and released there.
struct SpatialWorkbenchPreview::EngineSide {
    std::unique_ptr<SpatialPreviewRenderer> renderer;
    // Set even when no renderer could be made, so a failed attempt is not repeated with each job.
    bool tried = false;
};

namespace {

QColor previewBackground()
{
    const int grey = int(std::lround(SpatialPreviewScene::kBackgroundWhite * 255));
    return QColor(grey, grey, grey);
}

} // namespace

SpatialWorkbenchPreview::SpatialWorkbenchPreview(SpatialWorkbenchModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_engine(std::make_shared<EngineSide>())
{
    setObjectName("spatialPreview");
    setMinimumSize(200, 160);
    // Qt no longer erases the widget before painting, so paintEvent() has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    setToolTip("Drag to orbit, right-drag or Shift-drag to pan, scroll to zoom");
}

SpatialWorkbenchPreview::~SpatialWorkbenchPreview()
{
    // The scene and its entities belong to the engine queue.
    SolvarinEngineBridge::shared().performAsync([engine = std::move(m_engine)]() mutable { engine.reset(); });
}

void SpatialWorkbenchPreview::refresh()
{
    const uint64_t revision = m_model.previewRevision();
    // The revision is empty until the first refresh, which therefore builds the scene even if the
    // model is still at revision 0.
    if (!m_revision || *m_revision != revision) {
        m_revision = revision;
        m_scene = SpatialPreviewScene::build(m_model.bodies(), m_model.goal());
        m_rebuild = true;
    }
    std::vector<SpatialPreviewScene::Pose> poses;
    if (const auto frame = m_model.current())
        for (const SpatialFrame::Body& body : frame->entities)
            if (const auto pose = SpatialPreviewScene::pose(body.id, body.position, body.rotation))
                poses.push_back(*pose);
    if (m_rebuild || poses != m_poses) {
        m_poses = std::move(poses);
        request();
    }
}

void SpatialWorkbenchPreview::request()
{
    // Requests made during a render collapse into one: ten mouse moves lead to a single follow-up
    // picture with their summed motion.
    if (m_inFlight) {
        m_pending = true;
        return;
    }
    send();
}

void SpatialWorkbenchPreview::send()
{
    const qreal scale = devicePixelRatioF();
    // Rendered in device pixels: 400 points at a scale of 1.5 give 600. Sizes beyond 2048 are
    // captured at 2048 and stretched when painted.
    const uint32_t width = uint32_t(std::clamp<int>(int(std::lround(this->width() * scale)), 16, 2048));
    const uint32_t height = uint32_t(std::clamp<int>(int(std::lround(this->height() * scale)), 16, 2048));
    std::optional<SpatialPreviewScene> rebuild;
    if (m_rebuild)
        rebuild = m_scene;
    m_rebuild = false;
    const double yaw = m_yaw, pitch = m_pitch, right = m_panRight, up = m_panUp, zoom = m_zoom;
    // The job takes the motion gathered so far, so it must be reset here or the next job would
    // apply it again. Zoom is a factor and restarts at 1, the others are sums.
    m_yaw = m_pitch = m_panRight = m_panUp = 0;
    m_zoom = 1;
    m_inFlight = true;
    m_pending = false;
    QPointer<SpatialWorkbenchPreview> self(this);
    SolvarinEngineBridge::shared().performAsync(
        [engine = m_engine, rebuild, poses = m_poses, yaw, pitch, right, up, zoom, width, height, self, scale] {
            if (!engine->tried) {
                engine->tried = true;
                engine->renderer = SpatialPreviewRenderer::forEngine();
            }
            QImage picture;
            if (SpatialPreviewRenderer* renderer = engine->renderer.get()) {
                if (rebuild)
                    renderer->rebuild(*rebuild);
                // Poses follow the rebuild so that they move the boxes of the new scene.
                renderer->apply(poses);
                if (yaw != 0 || pitch != 0)
                    renderer->orbit(yaw, pitch);
                if (right != 0 || up != 0)
                    renderer->pan(right, up);
                if (zoom != 1)
                    renderer->zoom(zoom);
                std::vector<uint8_t> rgba;
                if (renderer->capture(width, height, rgba)) {
                    // The QImage only wraps the buffer, which dies with this block, hence the deep
                    // copy.
                    picture = QImage(rgba.data(), int(width), int(height), int(width) * 4, QImage::Format_RGBA8888).copy();
                    picture.setDevicePixelRatio(scale);
                }
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, picture] {
                    // The widget may have been destroyed while the job ran; the call is posted to
                    // the application object and checks here, on the main thread.
                    if (!self)
                        return;
                    // Cleared after a failed capture too, otherwise request() would wait forever.
                    // The previous picture then stays on screen.
                    self->m_inFlight = false;
                    if (!picture.isNull()) {
                        self->m_image = picture;
                        ++self->m_pictures;
                        self->update();
                    }
                    if (self->m_pending)
                        self->send();
                },
                Qt::QueuedConnection);
        });
}

void SpatialWorkbenchPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), previewBackground());
    if (!m_image.isNull())
        painter.drawImage(rect(), m_image);
}

void SpatialWorkbenchPreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_revision)
        request();
}

void SpatialWorkbenchPreview::mousePressEvent(QMouseEvent* event)
{
    m_lastMouse = event->position().toPoint();
    event->accept();
}

void SpatialWorkbenchPreview::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint now = event->position().toPoint();
    const QPoint delta = now - m_lastMouse;
    m_lastMouse = now;
    const bool panning = (event->buttons() & (Qt::RightButton | Qt::MiddleButton))
        || (event->modifiers() & Qt::ShiftModifier);
    if (panning) {
        m_panRight -= double(delta.x()) / std::max(1, width());
        m_panUp += double(delta.y()) / std::max(1, height());
    } else if (event->buttons() & Qt::LeftButton) {
        m_yaw -= delta.x() * 0.01;
        m_pitch += delta.y() * 0.01;
    }
    request();
    event->accept();
}

void SpatialWorkbenchPreview::wheelEvent(QWheelEvent* event)
{
    // A wheel step of 120 multiplies the zoom by about 0.79, and two steps by about 0.62, however
    // they are split into events.
    m_zoom *= std::pow(0.998, double(event->angleDelta().y()));
    request();
    event->accept();
}

} // namespace Solvarin
