#pragma once

#include "Scene/Component.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"

#include <array>

#include <memory>
#include <string>
#include <vector>

namespace Solvarin {

class Texture2D;

/// A water surface: shoreline outline, optics and reflection settings, or the
/// open ocean. The surface mesh it drives lives on the entity's `MeshRenderer`.
/// Scene execution thread only.
class WaterBody : public Component {
    SOLVARIN_COMPONENT_TYPE(WaterBody)

public:
    /// Name of the surface mesh that `ensureSurfaceMesh` generates.
    static constexpr const char* kSurfaceMeshName = "Water shoreline wave surface";

    Math::Vector3 absorption {0.3f, 0.16f, 0.1f};
    Math::Vector3 scattering {0.012f, 0.018f, 0.022f};
    float roughness = 0.085f;
    float normalStrength = 0.075f;
    float reflectionIntensity = 1.0f;
    float reflectionRotation = 0.0f;
    bool reflectionBoxProjection = false;
    Math::Vector3 reflectionCaptureOffset {0.0f, 0.3f, 0.0f};
    Math::Vector3 reflectionBoundsSize {24.0f, 24.0f, 36.0f};
    float maxDepth = 1.2f;
    /// The open ocean: its cooked surface keeps full-precision vertices.
    bool ocean = false;
    float oceanWaveScale = 8.0f;
    float oceanWaveHeight = 6.0f;
    /// Path of the reflection environment image; empty when none.
    std::string reflectionPath;
    /// The loaded reflection image; empty when never loaded or loading failed.
    std::shared_ptr<Texture2D> reflectionTexture;
    /// Ring of the latest surface impacts: (x, z, unscaled time of the impact, strength 0..1). An empty
    /// entry lies far in the past.
    std::array<Math::Vector4, 16> impacts = emptyImpacts();
    /// Number of impacts recorded so far; impact n lives in ring slot n mod 16.
    uint64_t impactCount = 0;
    /// Extra surface intensity that game modules set (0..1).
    float moduleIntensity = 0.0f;
    /// Closed outline (x, z) in the entity's local XZ plane, in order.
    std::vector<Math::Vector2> shoreline;

    /// Builds the surface mesh on the entity's `MeshRenderer` (added when
    /// missing) from the shoreline: a centre vertex and 32 rings scaled from
    /// 1/32 to 1, fading out over the outermost 15 %. Does nothing without an
    /// entity or with fewer than 3 points, and leaves any mesh alone that is
    /// neither empty nor the single fan of an outline of this size, so an
    /// artist's mesh survives.
    void ensureSurfaceMesh();

    static std::array<Math::Vector4, 16> emptyImpacts()
    {
        std::array<Math::Vector4, 16> ring;
        ring.fill({0.0f, 0.0f, -100.0f, 0.0f});
        return ring;
    }

    /// Inverse of the entity's world matrix; identity until `OnStart`, refreshed by every update with dt > 0.
    Math::Matrix4x4 worldToLocal;
    /// World-space box of the shoreline: minimum x, y, z then maximum x, y, z. Only x and z are filled; an
    /// empty box holds 1e20 as minimum and -1e20 as maximum.
    std::array<float, 6> worldBounds = emptyBounds();

    /// The enabled or started bodies in the order they were listed, each at most once. Not owning; scene
    /// execution thread only (no lock).
    static std::vector<WaterBody*> s_Bodies;

    static constexpr std::array<float, 6> emptyBounds() { return {1e20f, 1e20f, 1e20f, -1e20f, -1e20f, -1e20f}; }

    /// True when the world-space point (x, z) lies inside the shoreline (even-odd rule, the polygon closed
    /// from the last point to the first). False with fewer than three points or without an entity.
    bool contains(float x, float z) const;

    /// Unlists the body should no `OnDisable` or `OnDestroy` have run (a scene freed without teardown), so the
    /// process-wide list never holds a freed body.
    ~WaterBody() override;

    /// Lists the body, builds the surface mesh and refreshes the cached geometry.
    void OnStart() override;
    /// Lists the body.
    void OnEnable() override;
    /// Unlists the body.
    void OnDisable() override;
    /// Unlists the body.
    void OnDestroy() override;
    /// With dt > 0: an ocean follows the main camera horizontally, then the cached geometry is refreshed.
    void OnUpdate(float dt) override;

private:
    void listBody();
    void unlistBody();
    void refreshCachedGeometry();
};

} // namespace Solvarin
