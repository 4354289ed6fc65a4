#pragma once

#include "UI/World/CameraBasis.h"
#include "UI/State/EditorServices.h"
#include "UI/World/ViewportPerformanceMetrics.h"
#include "Views/MetalView.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QToolButton;

namespace Solvarin {

class EditorState;
class MetalDisplayView;
class ModelWatch;
class SceneCameraCompass;

/// One engine surface in a framed box: header with name, size and resolution menu, the performance line,
/// the compass and brush boxes over the picture, and the drop highlight. The active panel polls the camera
/// basis (scene only) every 0.3 s and the statistics every 0.35 s, at most one request of each kind out.
/// Main thread.
class ViewportPanel final : public QWidget {
public:
    static constexpr double kCameraInterval = 0.3;
    static constexpr double kPerformanceInterval = 0.35;

    /// How panels make their coordinator's services; the application's by default (tests set their own).
    using ServicesFactory = std::function<MetalView::Services(RenderViewKind)>;
    static void setServicesFactory(ServicesFactory factory);
    static MetalView::Services makeServices(RenderViewKind kind);

    ViewportPanel(EditorState& editor, const QString& title, const char* symbol, RenderViewKind kind,
        bool drivesLoop, QWidget* parent = nullptr);
    ~ViewportPanel() override;

    bool isActive() const;
    RenderViewKind viewKind() const { return m_kind; }
    void setAllowsDrop(bool allows);
    void setDropping(bool dropping);
    bool isDropping() const { return m_dropping; }

    void refreshCameraBasis();
    void refreshPerformanceMetrics();
    const CameraBasis& cameraBasis() const { return m_cameraBasis; }
    const ViewportPerformanceMetrics& performanceMetrics() const { return m_metrics; }
    MetalDisplayView* metalView() const { return m_view; }
    MetalView::Coordinator& coordinator() { return *m_coordinator; }
    /// The configuration the Metal view is built from now.
    MetalView metalViewConfig() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    class Overlay;
    void refresh();
    void placeOverlays();
    void noteClick();

    EditorState& m_editor;
    RenderViewKind m_kind;
    bool m_drivesLoop;
    bool m_allowsDrop = false;
    bool m_dropping = false;
    std::unique_ptr<MetalView::Coordinator> m_coordinator;
    MetalDisplayView* m_view = nullptr;
    QWidget* m_header = nullptr;
    QLabel* m_sizeLabel = nullptr;
    QLabel* m_statusDot = nullptr;
    QToolButton* m_resolutionMenu = nullptr;
    QLabel* m_performance = nullptr;
    SceneCameraCompass* m_compass = nullptr;
    QLabel* m_terrainBox = nullptr;
    QLabel* m_foliageBox = nullptr;
    Overlay* m_overlay = nullptr;
    CameraBasis m_cameraBasis;
    ViewportPerformanceMetrics m_metrics;
    bool m_cameraInFlight = false;
    bool m_performanceInFlight = false;
    EditorScheduler::TimerId m_cameraTimer = 0;
    EditorScheduler::TimerId m_performanceTimer = 0;
    /// Cleared when the panel goes, so replies that arrive later are dropped.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::unique_ptr<ModelWatch> m_watch;
};

} // namespace Solvarin
