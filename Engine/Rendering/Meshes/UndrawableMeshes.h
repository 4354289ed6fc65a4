#pragma once

namespace Solvarin {

class Mesh;

/// Meshes whose lack of triangles (no vertices or no indices) was reported:
/// every pass and frame asks to upload them again, and one line a mesh says
/// it. Kept beside the live-mesh registry; a mesh leaves it when destroyed.
/// Any thread.
namespace UndrawableMeshes {

/// True the first time it is asked for `mesh` (the caller reports it), false after.
bool firstReport(const Mesh* mesh);

} // namespace UndrawableMeshes

} // namespace Solvarin
