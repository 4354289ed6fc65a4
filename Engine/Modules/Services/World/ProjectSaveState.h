#pragma once

#include <cstddef>
#include <string>

namespace Solvarin {

class Scene;

/// Checkpoint scene state: the game-component state, own active flags, asked-for
/// local transforms and destroyed authored entities of a playing scene as
/// compact JSON. Scene execution thread only; no state, no locks. Failures
/// throw `std::runtime_error` with a fixed message; JSON library errors
/// (parse errors, missing keys, wrong types) pass through unchanged.
namespace ProjectSaveState {

/// Longest checkpoint text, shared with the save archive's scene-state limit.
inline constexpr size_t kMaxTextBytes = 16777216;
/// Most entity records, and most destroyed UUIDs, in one checkpoint.
inline constexpr size_t kMaxRecords = 65536;

/// The checkpoint text of `scene`. Throws when the scene is null, iterating or
/// tearing down, or when the limits are exceeded.
std::string capture(Scene* scene);

/// Applies `text` to `scene`, which must be an inactive candidate not iterating.
/// Throws on the first bad record; records before it stay applied and the
/// tombstones are applied only after every record passed, so the caller throws
/// the candidate away on failure. The scene stays inactive.
void apply(Scene* scene, const std::string& text);

} // namespace ProjectSaveState

} // namespace Solvarin
