#pragma once

// Internal to the scene serializer: the inline material record that mesh,
// instanced and skinned renderer records carry. Not installed.

#include "Serialization/SceneSerializerInternal.h"

#include <memory>

namespace Solvarin {

class Material;
class Scene;
class TextureLoader;

namespace SceneSerialization {

/// The material record: every property, the texture slots (with cooked names
/// in a runtime-cooked document), the cached emission texture colour and the
/// project shader record. May fill the material's emission colour cache.
/// Throws the project shader writer's `std::runtime_error`.
json SerializeMaterial(const Material& material, bool runtimeCooked, Scene* scene);

/// A new material from a record, with the reader's defaults and limits; the
/// default material ("Default") for a value that is not an object. Textures
/// load through `loader` (none when null). Throws the JSON library's type
/// errors and the project shader reader's `std::runtime_error`.
std::shared_ptr<Material> DeserializeMaterial(const json& record, TextureLoader* loader);

} // namespace SceneSerialization
} // namespace Solvarin
