#pragma once

// Loads one scene's document into another, in the authored or the cooked form.
#include "Scene/Scene.h"
#include "Serialization/SceneSerializer.h"

/// `source` saved as indented JSON, or as cooked MessagePack when `messagePack` is set, then loaded into
/// `target`.
inline bool roundTripScene(Solvarin::Scene& source, Solvarin::Scene& target, bool messagePack)
{
    using Solvarin::SceneSerializer;
    return messagePack ? SceneSerializer::DeserializeSceneBinary(
               &target, SceneSerializer::SerializeCookedRuntimeSceneBinary(&source, true), "")
                       : SceneSerializer::DeserializeScene(&target, SceneSerializer::SerializeScene(&source));
}
