#pragma once

// Internal: the scene's and the scene manager's one route to the scene
// serializer, so their callers see a bool and never the serializer's types.
// Not installed.

#include <string>

namespace Solvarin {

class Scene;

namespace SceneDocumentBridge {

/// Writes the scene document of `scene` to `path`. May raise.
bool saveScene(Scene* scene, const std::string& path);
/// Clears `scene` and fills it from the document at `path`. May raise.
bool loadScene(Scene* scene, const std::string& path);
/// Fills `target` from `source` through a scene document: the cooked binary
/// form when `cooked`, else JSON text. Editor-only entities are not copied.
/// False when the reader refuses; raises what the serializer raises.
bool copyScene(Scene* source, Scene* target, bool cooked);

} // namespace SceneDocumentBridge
} // namespace Solvarin
