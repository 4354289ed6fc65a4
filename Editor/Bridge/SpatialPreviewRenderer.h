#pragma once

#include "Bridge/SpatialPreviewScene.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Solvarin {

class Camera;
class Entity;
class Renderer;
class Scene;

/// The workbench's task preview on the engine: a scene of its own (one box entity per drawable body, one
/// translucent goal sphere, the engine's default light, an orbit camera) captured through the renderer's
/// spatial camera capture. Engine queue only; the renderer must outlive it.
class SpatialPreviewRenderer {
public:
    explicit SpatialPreviewRenderer(Renderer& renderer);
    /// A preview over the running engine's renderer; null while the engine has none. Engine queue only.
    static std::unique_ptr<SpatialPreviewRenderer> forEngine();
    ~SpatialPreviewRenderer();
    SpatialPreviewRenderer(const SpatialPreviewRenderer&) = delete;
    SpatialPreviewRenderer& operator=(const SpatialPreviewRenderer&) = delete;

    /// Replaces the boxes and the goal; the camera and the light stay.
    void rebuild(const SpatialPreviewScene& scene);
    /// Moves the boxes of the poses' ids; nothing is made or removed. Ids without a box are skipped.
    void apply(const std::vector<SpatialPreviewScene::Pose>& poses);

    /// Orbit control: turns the camera about its target by these angles (radians).
    void orbit(double yaw, double pitch);
    /// Moves camera and target along the view plane by fractions of the distance.
    void pan(double right, double up);
    /// Scales the distance to the target (above 1 moves away).
    void zoom(double factor);
    /// Back to (7, 6, 8) looking at (1, 0, 0).
    void resetCamera();

    /// Renders `width` x `height` and copies the colour channel as RGBA8 rows into `rgba`. False when the
    /// capture fails; `rgba` is then unchanged.
    bool capture(uint32_t width, uint32_t height, std::vector<uint8_t>& rgba);

    /// The scene (tests read its entities).
    Scene& scene() { return *m_scene; }
    /// The box entity of each body id (the last of equal ids).
    const std::map<int64_t, Entity*>& bodyNodes() const { return m_bodyNodes; }
    /// Every box entity, the goal sphere included, in creation order.
    const std::vector<Entity*>& shapes() const { return m_shapes; }
    Camera* camera() const { return m_camera; }

private:
    void placeCamera();

    Renderer& m_renderer;
    std::unique_ptr<Scene> m_scene;
    Camera* m_camera = nullptr;
    std::map<int64_t, Entity*> m_bodyNodes;
    std::vector<Entity*> m_shapes;
    // Orbit about the target: spherical angles and distance.
    double m_targetX = 1, m_targetY = 0, m_targetZ = 0;
    double m_yaw = 0, m_pitch = 0, m_distance = 1;
};

} // namespace Solvarin
