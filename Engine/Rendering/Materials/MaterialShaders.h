#pragma once

#include "Rendering/Materials/MaterialShaderDefinition.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

struct SVMaterialShaderCatalog;

namespace Solvarin {

namespace GPU {
struct RenderPipelineReflection;
} // namespace GPU

class Material;
struct MaterialShaderBinding;

/// Rules that decide whether a material may use a project material shader.
/// Pure functions; any thread.
class MaterialShaders {
public:
    /// Asks a module's material-shader entry point for one version; null when it does not offer it.
    using Query = std::function<const SVMaterialShaderCatalog*(uint32_t version)>;
    /// Adds the shaders one module declares to `catalog`. `query` is empty when the library has no entry
    /// point (nothing to add); `module` is the module's entry ("id", "shaderLibraries") with its artifact
    /// manifest applied. Throws std::runtime_error with the catalog's message on the first bad declaration;
    /// `catalog` may then hold part of the module's shaders, so the caller drops the whole load.
    static void discover(const Query& query, const std::string& projectRoot, const nlohmann::json& module,
        MaterialShaderCatalog& catalog);
    /// True when the material can be drawn by an opaque project shader as it is.
    static bool opaque(const Material& material);
    /// The material has a project shader binding and renders transparent / masked.
    static bool projectTransparent(const Material& material);
    static bool projectMasked(const Material& material);
    /// True for a text of 1 to `maxLength` characters from A-Z, a-z, 0-9, "_" and ".".
    static bool identifier(std::string_view text, size_t maxLength);
    /// True when the material's settings fit the definition's blend mode and
    /// use none of the effects project shaders cannot draw.
    static bool compatible(const Material& material, const MaterialShaderDefinition& definition);
    /// The binding resolved against `definition` (the binding itself when it
    /// already is), or empty when the id, version, parameters or textures do
    /// not fit it.
    static std::shared_ptr<const MaterialShaderBinding> resolve(
        const std::shared_ptr<const MaterialShaderBinding>& binding,
        const std::shared_ptr<const MaterialShaderDefinition>& definition);
    /// True when a compiled project fragment function reads exactly what the public material contract
    /// lets the renderer bind for the definition: declared textures at 0.., their samplers at 8.., the
    /// 80-byte block at buffer 29, the parameter block at buffer 30 and, for masked definitions, the
    /// coverage texture 8, sampler 0 and 32-byte block at buffer 28 (all three required). Null: false.
    static bool validateReflection(
        const GPU::RenderPipelineReflection* reflection, const MaterialShaderDefinition& definition);
};

} // namespace Solvarin
