#pragma once

#include "Core/Math/Vector3.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace Solvarin {

class Scene;

/// Turning a World scene into a spatial task: shared by the runtime's requests and the editor's bridge, so
/// both check a scene with the same code. Nothing here changes the scene; call on the thread that owns it.
namespace Authoring {

/// The three-number array of a vector, each f32 written as a double.
nlohmann::json vector(const Math::Vector3& value);

/// {"ok": false, "errors": [{"entity": label, "reasons": [text]}]}.
nlohmann::json spatialTaskError(const std::string& label, const std::string& text);

/// The task built from the scene around the agent (a `UUID` text), or the error object listing every
/// refused body and the missing agent at once. `revision` goes into "source"; an empty `goalMarker` makes
/// a plain export, otherwise that entity's world position is the goal. A null scene gives
/// {"ok": false, "errors": ["No active world"]}.
nlohmann::json spatialTask(Scene* scene, const std::string& agent, uint64_t revision, const std::string& goalMarker);

/// The candidate entities of the scene by role ("agents", "markers", "obstacles", "cameras") with its
/// identity and `revision`; the "World" error object for a null scene (none active, or playing).
nlohmann::json spatialTaskCatalog(Scene* scene, uint64_t revision);

/// The authored task for a request object: world check against the scene's identity and `revision`,
/// marker, radius, episode limit and avoid list checked in that order, then the export with the goal
/// radius, limit and forbidden contacts filled in (version 3). Every refusal is a task error; a request
/// that is no object or lacks a member gives the "Task" error. A null scene gives the "World" error.
nlohmann::json authorSpatialTask(Scene* scene, const nlohmann::json& request, uint64_t revision);

} // namespace Authoring

} // namespace Solvarin
