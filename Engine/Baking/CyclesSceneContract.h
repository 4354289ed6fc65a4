#pragma once

#include "Baking/CyclesContractMaterials.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Solvarin {

class Scene;

/// Atlas index to that atlas's target geometry.
using CyclesTargetMeshes = std::map<int32_t, ExportMesh>;
/// Atlas index to one index into the contract's "materials" per target triangle.
using CyclesTargetMaterialIds = std::map<int32_t, std::vector<uint32_t>>;

/// What one written contract holds.
struct CyclesSceneContractCounts {
    /// Records of "materials", the default record included.
    uint32_t materials = 0;
    /// Records of "occluders".
    uint32_t occluders = 0;
    /// Records of "lights".
    uint32_t lights = 0;
};

/// The static mesh renderers that take part in an offline bake, in entity-list
/// order: active with every ancestor, not editor-only, no skinned renderer or
/// decal, a static mesh renderer that contributes light (or receives it and
/// has an atlas) and a mesh with a vertex and a triangle. Empty for no scene.
std::vector<ExportRenderer> GatherStaticRenderers(Scene* scene);

/// Writes "scene_contract.json" (version 3) and its occluder payloads into
/// `jobRoot`, fills the per-atlas target geometry and material ids (both
/// cleared first) and sets `contractPath`, also when writing fails. False with
/// `error` on the first failing check; payloads and textures written before it
/// stay. `counts`, when given, gets the record counts of the written contract.
bool BuildDirectSceneContract(Scene* scene, const std::vector<ExportRenderer>& renderers,
    const std::filesystem::path& jobRoot, CyclesTargetMeshes& targets, CyclesTargetMaterialIds& targetMaterialIds,
    std::filesystem::path& contractPath, std::string& error, CyclesSceneContractCounts* counts = nullptr);

/// One scene contract as the bake jobs use it.
struct CyclesSceneContract {
    CyclesTargetMeshes targets;
    CyclesTargetMaterialIds targetMaterialIds;
    std::filesystem::path path;
    /// `FilePayloadHash` of the written contract; empty when it cannot be read back.
    std::string hash;
    CyclesSceneContractCounts counts;
    /// Atlas index to its target's triangle count.
    std::map<int32_t, uint32_t> atlasTriangleCounts;
};

/// `BuildDirectSceneContract` for `renderers` (from `GatherStaticRenderers`;
/// the caller rejects an empty list with its own message), then the digest
/// and the counts. False with the contract's error text, which may be empty:
/// each bake puts its own message in its place, as it does for an empty hash.
bool WriteCyclesSceneContract(Scene* scene, const std::vector<ExportRenderer>& renderers,
    const std::filesystem::path& jobRoot, CyclesSceneContract& contract, std::string& error);

} // namespace Solvarin
