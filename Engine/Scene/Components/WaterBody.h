#pragma once

#include "Core/Component.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"

#include <memory>
#include <string>
#include <vector>

namespace Solvarin {

class Texture2D;

/// A water surface: shoreline outline, optics and reflection settings, or the
/// open ocean. The surface mesh it drives lives on the entity's `MeshRenderer`.
class WaterBody : public Component {
    SOLVARIN_COMPONENT_TYPE(WaterBody)

public:
    Math::Vector3 absorption {0.45f, 0.09f, 0.06f};
    Math::Vector3 scattering {0.02f, 0.06f, 0.05f};
    float roughness = 0.05f;
    float normalStrength = 1.0f;
    float reflectionIntensity = 1.0f;
    float reflectionRotation = 0.0f;
    bool reflectionBoxProjection = false;
    Math::Vector3 reflectionCaptureOffset;
    Math::Vector3 reflectionBoundsSize {50.0f, 10.0f, 50.0f};
    float maxDepth = 10.0f;
    /// The open ocean: its cooked surface keeps full-precision vertices.
    bool ocean = false;
    float oceanWaveScale = 1.0f;
    float oceanWaveHeight = 1.0f;
    std::string reflectionPath;
    std::shared_ptr<Texture2D> reflectionTexture;
    std::vector<Math::Vector2> shoreline;
};

} // namespace Solvarin
