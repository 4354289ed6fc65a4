#pragma once

#include "Scene/Component.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector4.h"

#include <memory>
#include <string>

namespace Solvarin {

class Texture2D;

/// A projected decal that the renderer's decal pass draws. Plain data: callers
/// keep `opacity` within 0..1 and `softness` within 0..0.49.
class Decal : public Component {
    SOLVARIN_COMPONENT_TYPE(Decal)

public:
    Decal();
    ~Decal() override;

    // Each stores the texture (may be null) and takes its path as the slot's
    // path; a null texture clears the path.
    void setAlbedoTexture(const std::shared_ptr<Texture2D>& texture);
    void setNormalTexture(const std::shared_ptr<Texture2D>& texture);
    void setORMTexture(const std::shared_ptr<Texture2D>& texture);
    void setMaskTexture(const std::shared_ptr<Texture2D>& texture);

    /// RGBA.
    Math::Vector4 color {1.0f, 1.0f, 1.0f, 1.0f};
    float opacity = 1.0f;
    /// Edge softness.
    float softness = 0.05f;
    Math::Vector2 tiling {1.0f, 1.0f};
    Math::Vector2 offset {0.0f, 0.0f};
    std::shared_ptr<Texture2D> albedoTexture;
    std::shared_ptr<Texture2D> normalTexture;
    std::shared_ptr<Texture2D> ormTexture;
    std::shared_ptr<Texture2D> maskTexture;
    /// Source paths of the slots; kept when a texture fails to load so the
    /// next save still names it.
    std::string albedoPath;
    std::string normalPath;
    std::string ormPath;
    std::string maskPath;
    /// Set only by the module projected-decal services: while on, `projectionOverride` places the decal's
    /// unit box instead of the entity's world matrix.
    bool projectionOverrideEnabled = false;
    Math::Matrix4x4 projectionOverride;
    /// How much of the decal's normal and ORM reach the surface, within 0..1.
    float surfaceStrength = 1.0f;
};

} // namespace Solvarin
