#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Solvarin {

class Texture2D;
struct MaterialShaderDefinition;

/// How a material uses a project material shader. Held by shared reference to
/// const and never changed once shared: every edit copies, changes the copy
/// and installs it with `Material::setProjectShader`.
struct MaterialShaderBinding {
    /// One texture bound by name.
    struct Texture {
        /// May be empty (a reference that did not load).
        std::shared_ptr<Texture2D> texture;
        /// Bit 0 sRGB, bit 1 flipped, bit 2 normal map.
        uint32_t flags = 0;
        /// Where the texture came from: the compact JSON text of the scene's
        /// image reference; empty for a texture set by a module.
        std::string image;
    };

    std::string id;
    uint32_t version = 0;
    std::map<std::string, std::array<float, 4>> parameters;
    std::map<std::string, Texture> textures;
    /// Published render-data textures bound by name.
    std::map<std::string, std::shared_ptr<Texture2D>> renderImages;
    /// The definition last resolved against; empty until resolved.
    std::shared_ptr<const MaterialShaderDefinition> resolvedDefinition;
    /// One value per definition parameter, in definition order.
    std::vector<std::array<float, 4>> block;
    float depthBias = 0.0f;
    float depthBiasSlopeScale = 0.0f;
    float depthBiasClamp = 0.0f;
    /// Identifier of the scene the binding was created in.
    uint64_t scene = 0;
};

} // namespace Solvarin
