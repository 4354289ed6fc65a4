#pragma once

// Internal to the scene serializer: the record of the water body. Not installed.
// Writers add a record to `components` when the entity owns the component, under the component's type
// name. Readers apply each key present in `components` to the entity's component of that type (added when
// missing); a value of the wrong JSON kind raises the library's type error, which ends the document's
// reading.

#include "Serialization/SceneSerializerInternal.h"

#include <string>

namespace Solvarin {

class Entity;
class TextureLoader;
class WaterBody;

namespace SceneSerialization {

/// "WaterBody". A cooked build throws std::runtime_error for a water body whose reflection image is not
/// loaded on the GPU.
void WriteWaterBodyRecord(const Entity& entity, json& components, const BuildSceneOptions& options);
/// Throws std::runtime_error, naming `entityName` and the reflection path,
/// when `runtimeCooked` and the reflection image has no GPU texture.
json WaterBodyRecord(const WaterBody& water, const std::string& entityName, bool runtimeCooked);

/// "WaterBody". `textureLoader` (may be null) loads the reflection image.
void ReadWaterBodyRecord(Entity& entity, const json& components, TextureLoader* textureLoader);
/// Rebuilds the surface mesh from the shoreline, then loads the reflection
/// image when a loader is given.
void ApplyWaterBodyRecord(WaterBody& water, const json& record, TextureLoader* textureLoader);

} // namespace SceneSerialization
} // namespace Solvarin
