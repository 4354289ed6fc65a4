#pragma once

#include "Scene/Component.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Solvarin {

/// One light source. The renderer, the bakes and the module services read and
/// write its fields; it computes nothing per frame.
class Light : public Component {
    SOLVARIN_COMPONENT_TYPE(Light)

public:
    /// Value 5 (an emissive-mesh light) is stored like any other.
    enum class Type : int32_t { Directional = 0, Point = 1, Spot = 2, RectArea = 3, DiskArea = 4 };

    /// The main (sun) light, null when none. Not owning.
    static Light* s_MainLight;

    Light() = default;
    /// Clears `s_MainLight` when it names this light.
    ~Light() override;

    /// A directional light becomes the main light when there is none.
    void OnCreate() override;
    /// Clears `s_MainLight` when it names this light.
    void OnDestroy() override;

    /// Clamps to 1000..25000 K, stores it and sets `color` from it.
    void setColorTemperature(float kelvin);
    /// Black-body colour of a temperature, each channel 0..1; the input is not clamped.
    static Math::Vector3 KelvinToRGB(float kelvin);
    /// Each split clamped to 0..1 and at least the previous one.
    void setCascadeSplits(const std::array<float, 4>& splits);
    /// Near at least 0.001, far at least near + 0.1.
    void setShadowRange(float nearPlane, float farPlane);
    /// Stores the count clamped to 1..4.
    void setCascadeCount(uint8_t count);
    /// Each component at least 0; NaN becomes 0.
    void setAreaSize(const Math::Vector2& size);
    Math::Vector3 getEffectiveColor() const { return color; }
    /// The entity's world rotation applied to (0, 0, -1); (0, -1, 0) without an entity.
    Math::Vector3 getDirection() const;
    /// Factor at a distance: 1 for a directional light, 0 beyond `range`, else
    /// the inverse-quadratic curve (falloff 1) or the linear one.
    float calculateAttenuation(float distance) const;

    /// New unattached directional light. The direction is not stored: a light's
    /// direction always comes from its entity's rotation.
    static std::unique_ptr<Light> CreateDirectionalLight(
        const Math::Vector3& direction, const Math::Vector3& color, float intensity);
    /// New unattached point light; negative intensity and range become 0.
    static std::unique_ptr<Light> CreatePointLight(const Math::Vector3& color, float intensity, float range);
    /// As `CreatePointLight`, with the outer cone clamped to 0..180 degrees and
    /// the inner one 0.7 of the requested angle, at most the outer.
    static std::unique_ptr<Light> CreateSpotLight(
        float angleDegrees, const Math::Vector3& color, float intensity, float range);

    Type type = Type::Directional;
    /// Linear RGB.
    Math::Vector3 color {1.0f, 1.0f, 1.0f};
    /// Temperature last applied through `setColorTemperature`.
    float temperatureK = 6500.0f;
    float intensity = 1.0f;
    /// The intensity from before another component took the light over (a volume effect drives its linked
    /// light from each frame's emission); scene files record it, runtime saves what shines. -1: not held.
    float heldIntensity = -1.0f;
    /// Switched off at run time: ranked as zero intensity, ignored by probe bakes.
    bool runtimeSuppressed = false;
    /// 0 unitless, 1 lumens, 2 lux, 3 candelas, 4 nits.
    int32_t intensityUnit = 0;
    /// 1 inverse square, anything else linear.
    int32_t falloff = 1;
    /// World units.
    float range = 10.0f;
    Math::Vector3 directLightBoxCenter {0.0f, 0.0f, 0.0f};
    Math::Vector3 directLightBoxSize {0.0f, 0.0f, 0.0f};
    float directLightBoxFade = 0.35f;
    /// Outer cone, degrees.
    float spotAngle = 45.0f;
    /// Degrees.
    float innerSpotAngle = 30.0f;
    Math::Vector2 areaSize {1.0f, 1.0f};
    float sourceRadius = 0.0f;
    float sourceLength = 0.0f;
    bool castsShadows = true;
    bool softShadows = true;
    bool contactShadows = false;
    float shadowBias = 0.0012f;
    float shadowNormalBias = 0.0025f;
    float penumbra = 1.0f;
    float shadowNearPlane = 0.1f;
    float shadowFarPlane = 500.0f;
    int32_t shadowQuality = 2;
    /// Texels.
    uint32_t shadowResolution = 2048;
    bool useCustomShadowResolution = false;
    /// Directional lights only.
    uint8_t cascadeCount = 4;
    std::array<float, 4> cascadeSplits {0.05f, 0.16f, 0.38f, 1.0f};
    /// Cookie texture index, -1 for none.
    int32_t cookieIndex = -1;
    /// IES profile index, -1 for none.
    int32_t iesIndex = -1;
    float attenuationConstant = 1.0f;
    float attenuationLinear = 0.09f;
    float attenuationQuadratic = 0.032f;
    bool volumetric = false;
    float volumetricAnisotropy = 0.0f;
    float volumetricIntensity = 1.0f;
    /// UUID text of the entity whose emissive material colours the volumetric
    /// fog; empty for the light's own colour.
    std::string volumetricEmissiveEntity;
    bool excludeFirstPerson = false;
    bool cameraMounted = false;
    bool contributeToStaticBake = false;
    /// 0 static, 1 stationary, 2 movable (never baked).
    int32_t mobility = 2;
    /// -1 auto, 0..3 the R, G, B or A channel.
    int32_t shadowmaskChannel = -1;
    /// Bias in metres rather than normalised depth.
    bool shadowBiasWorldSpace = true;
    /// Full angular diameter of the sun disc.
    float sourceAngleDegrees = 0.5357f;

    /// Kept by the day-night sun placement, never saved: the local rotation it gave the light's transform
    /// and the one it replaced (the rotation read from the document, or the last one something else set).
    struct SunPlacement {
        bool active = false;
        Math::Quaternion placed;
        Math::Quaternion replaced;
    };
    SunPlacement sunPlacement;
};

} // namespace Solvarin
