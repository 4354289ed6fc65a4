#pragma once

#include "Bridge/SpatialPreviewScene.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

namespace Solvarin {

class SpatialWorkbenchModel;

/// The workbench's 3-D task preview: the model's boxes and goal built into a preview scene on the engine
/// queue and captured there at the view's size; the widget paints the newest picture. The scene is built
/// again only when `previewRevision` changes; playback only moves the boxes. Mouse drags orbit (left) and
/// pan (right, middle or with Shift), the wheel zooms; the camera survives rebuilds. Without a running
/// engine it shows the background only. Main thread; the model must outlive it.
class SpatialWorkbenchPreview final : public QWidget {
public:
    explicit SpatialWorkbenchPreview(SpatialWorkbenchModel& model, QWidget* parent = nullptr);
    ~SpatialWorkbenchPreview() override;

    /// Re-reads the model and asks the engine for a new picture when anything it shows changed.
    void refresh();
    /// The newest picture; null before the first one arrived.
    const QImage& image() const { return m_image; }
    /// Pictures received so far.
    uint64_t pictures() const { return m_pictures; }
    /// The revision the engine scene was last built for.
    std::optional<uint64_t> builtRevision() const { return m_revision; }
    /// What the last rebuild drew.
    const SpatialPreviewScene& shownScene() const { return m_scene; }
    /// A render is on its way.
    bool rendering() const { return m_inFlight || m_pending; }

    struct EngineSide;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void request();
    void send();

    SpatialWorkbenchModel& m_model;
    std::shared_ptr<EngineSide> m_engine;
    std::optional<uint64_t> m_revision;
    SpatialPreviewScene m_scene;
    bool m_rebuild = false;
    std::vector<SpatialPreviewScene::Pose> m_poses;
    double m_yaw = 0, m_pitch = 0, m_panRight = 0, m_panUp = 0, m_zoom = 1;
    bool m_inFlight = false;
    bool m_pending = false;
    QImage m_image;
    uint64_t m_pictures = 0;
    QPoint m_lastMouse;
};

} // namespace Solvarin
