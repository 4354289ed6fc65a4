#pragma once

// The mesh renderer's flag fields, in `RecordFields.h`'s pattern: the scene record and the editor's mesh
// renderer dictionary read and write its shadow flags through them. The record's materials, meshes, render
// simplification, baked colours and static-lighting record stay fields of the record's own.

#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Serialization/Fields/RecordFieldsJson.h"

namespace Solvarin::SceneSerialization {

/// Documents say "castShadows", the editor's dictionary "castsShadows".
inline constexpr const char* kMeshRendererCastsKey = "castShadows";
inline constexpr const char* kMeshRendererDictionaryCastsKey = "castsShadows";

/// Casts shadows, visible in camera (true when a record lacks it), receives shadows, uses baked vertex
/// colours; in the order the record reader applies them.
template<typename S, typename V> void meshRendererFields(S& s, V&& visit, const char* castsKey)
{
    visit(castsKey, s.getCastShadows(), [&s](auto v) { s.setCastShadows(v); });
    visit("visibleInCamera", s.isVisibleInCamera(), [&s](auto v) { s.setVisibleInCamera(v); }, AbsentAs<bool> {true});
    visit("receiveShadows", s.getReceiveShadows(), [&s](auto v) { s.setReceiveShadows(v); });
    visit("useBakedVertexLighting", s.getUseBakedVertexLighting(), [&s](auto v) { s.setUseBakedVertexLighting(v); });
}

} // namespace Solvarin::SceneSerialization
