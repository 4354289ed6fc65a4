#pragma once

// Internal to the scene serializer: the "SkinnedMeshRenderer" record, its
// skeleton, clip and event records and the skinned banks. Not installed.

#include "Serialization/Records/MeshComponentRecords.h"
#include "Serialization/SceneSerializerInternal.h"

#include <nlohmann/json.hpp>

namespace Solvarin {

struct AnimationEvent;
class Entity;

/// The event record (nine keys), shared with the Animator's event tracks.
nlohmann::json SerializeAnimationEvent(const AnimationEvent& event);
/// An event from its record with the lenient defaults (no range checks).
/// Throws the JSON library's type error for a value that is not an object or
/// a key of the wrong kind.
AnimationEvent DeserializeAnimationEvent(const nlohmann::json& value);

/// Writes the entity's "SkinnedMeshRenderer" record, if it has a renderer. In
/// a cooked document the mesh goes into the record and the skeleton and clips
/// into the bank of the renderer's bank key in `options.skinnedBanks`, once
/// per key. Throws what the mesh and material writers throw.
void WriteSkinnedMeshRecord(
    Entity& entity, nlohmann::json& components, const SceneSerialization::BuildSceneOptions& options);

/// Reads the entity's "SkinnedMeshRenderer" record after the mesh records:
/// adds or completes the renderer (skeleton and clips from the record or from
/// its bank in `banks`) and hands its mesh to the entity's `MeshRenderer`.
/// Throws the JSON library's type errors.
void ApplySkinnedMeshRecord(Entity& entity, const nlohmann::json& components,
    const MeshComponentReadContext& context, const nlohmann::json& banks);

} // namespace Solvarin
