#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Solvarin {

/// One material shader that a game module declares: immutable once built and
/// held by shared reference in the project's catalog.
struct MaterialShaderDefinition {
    /// Blend modes of a definition.
    static constexpr uint32_t kOpaque = 0;
    static constexpr uint32_t kTransparent = 1;
    static constexpr uint32_t kMasked = 2;

    /// One parameter: a 16-byte slot of the parameter block.
    struct Parameter {
        std::string name;
        /// 1 to 4 (float .. float4).
        uint32_t components = 4;
        /// Byte offset in the parameter block (index x 16).
        uint32_t offset = 0;
        float defaults[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    };

    /// One texture input.
    struct Texture {
        std::string name;
        /// Position in the list, also the texture binding index.
        uint32_t index = 0;
        /// Bit 0 sRGB, bit 1 flipped, bit 2 normal map.
        uint32_t flags = 0;
        /// Sampler setting 0 to 3.
        uint32_t sampler = 0;
    };

    std::string id;
    /// Absolute path of the shader bank file.
    std::string library;
    /// Fragment function name in the bank.
    std::string entry;
    uint32_t version = 1;
    uint32_t blendMode = kOpaque;
    std::vector<Parameter> parameters;
    std::vector<Texture> textures;
};

/// The project's material shaders by id (byte-wise order).
using MaterialShaderCatalog = std::map<std::string, std::shared_ptr<const MaterialShaderDefinition>>;

} // namespace Solvarin
