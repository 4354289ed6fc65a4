#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

struct SVPrefabsService;

/// Project scene files loaded as entity templates that modules spawn copies of. A prefab id is
/// valid for every owner in the scene of the owner that stored it; ids are never reused. The
/// registry lives for the process and is used on the scene execution thread only.
namespace Solvarin::ModulePrefabs {

/// "Solvarin.Prefabs" version 1.
const SVPrefabsService* api();

/// `loadPrefab` of "Solvarin.Prefabs" for a project-relative scene path (the cooked sibling of an
/// ".sscene" in a packaged project); the new prefab id or 0.
uint64_t loadPrefab(uint64_t owner, const std::string& path);

/// Stores an entity template document (an object with a non-empty "entities") for the owner;
/// the new prefab id, or 0 when the owner does not resolve or the document is no template.
uint64_t prepare(uint64_t owner, nlohmann::json document, const std::string& source);

/// The template document of a prefab of the owner's scene; null otherwise. Valid while any id of
/// that prefab is registered.
const nlohmann::json* document(uint64_t owner, uint64_t prefab);

/// Releases every id stored for that owner; ids others retained from them stay valid.
void forgetOwner(uint64_t owner);

} // namespace Solvarin::ModulePrefabs
