#pragma once

#include "Scene/Component.h"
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

    /// Builds the surface mesh when the body starts.
    void OnStart() override;
};

} // namespace Solvarin
