#include "Scene/SceneDocumentBridge.h"

#include "Serialization/SceneSerializer.h"

namespace Solvarin::SceneDocumentBridge {

bool saveScene(Scene* scene, const std::string& path)
{
    return SceneSerializer::SaveScene(scene, path);
}

bool loadScene(Scene* scene, const std::string& path)
{
    return SceneSerializer::LoadScene(scene, path);
}

bool copyScene(Scene* source, Scene* target, bool cooked)
{
    // Play copies never take editor-only entities and have no file to anchor paths to.
    if (cooked) {
        const std::vector<uint8_t> bytes = SceneSerializer::SerializeCookedRuntimeSceneBinary(source, false);
        return SceneSerializer::DeserializeSceneBinary(target, bytes, "");
    }
    const std::string text = SceneSerializer::SerializeScene(source, false);
    return SceneSerializer::DeserializeScene(target, text);
}

} // namespace Solvarin::SceneDocumentBridge
