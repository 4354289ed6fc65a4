#pragma once

// Internal to the scene serializer: the "projectShader" record of a material
// (a binding to a game module's material shader), its strict reader and its
// writer. Not installed.

#include "Serialization/SceneSerializerInternal.h"

#include <memory>

namespace Solvarin {

class Material;
class Scene;
class TextureLoader;
struct MaterialShaderBinding;

namespace SceneSerialization {

/// Limits of a "projectShader" record.
constexpr size_t kMaxProjectShaderIdLength = 160;
constexpr size_t kMaxProjectShaderNameLength = 64;
constexpr size_t kMaxProjectShaderParameters = 64;
constexpr size_t kMaxProjectShaderImages = 8;
constexpr size_t kMaxProjectImageReferenceBytes = 16384;
constexpr size_t kMaxProjectImagePathBytes = 4095;

/// A new binding from a "projectShader" record, its images loaded through
/// `loader` (null: validated only). Throws `std::runtime_error` with the
/// record's error text, or the JSON library's errors for missing or mistyped
/// "id", "version", "flags" and "image".
std::shared_ptr<const MaterialShaderBinding> ParseProjectMaterialShader(
    const json& record, TextureLoader* loader);

/// The material's binding as a "projectShader" record. A runtime-cooked
/// document first proves that the scene's module catalog has the shader, that
/// it fits the material and that its pipelines build; throws
/// `std::runtime_error` otherwise. The material must have a binding.
json SerializeProjectMaterialShader(const Material& material, bool runtimeCooked, Scene* scene);

} // namespace SceneSerialization
} // namespace Solvarin
