#pragma once

#include "Core/Component.h"
#include "Core/Math/Vector3.h"

#include <cstdint>

namespace Solvarin {

/// One light source. The renderer reads it each frame; it computes nothing itself.
class Light : public Component {
    SOLVARIN_COMPONENT_TYPE(Light)

public:
    enum class Type : int32_t { Directional = 0, Point = 1, Spot = 2, RectArea = 3, DiskArea = 4 };

    /// The main (sun) light, null when none. Not owning.
    static Light* s_MainLight;

    Light() = default;
    /// Clears `s_MainLight` when it names this light.
    ~Light() override;

    Type type = Type::Directional;
    /// Linear RGB.
    Math::Vector3 color {1.0f, 1.0f, 1.0f};
    float intensity = 1.0f;
    bool castsShadows = true;
    int32_t shadowQuality = 2;
    /// Texels.
    uint32_t shadowResolution = 2048;
    bool useCustomShadowResolution = false;
    /// Directional lights only.
    uint8_t cascadeCount = 4;
};

} // namespace Solvarin
