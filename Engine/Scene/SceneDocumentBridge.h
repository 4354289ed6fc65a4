#pragma once

// Internal: the scene's and the scene manager's one route to the scene
// serializer, so their callers see a bool and never the serializer's types.
// The serialization wing installs the route when its code loads. Not installed.

#include <cstdint>
#include <string>
#include <vector>

namespace Solvarin {

class Scene;

namespace SceneDocumentBridge {

/// The serialization wing's entry points that the floors below it use.
struct Routes {
    bool (*save)(Scene* scene, const std::string& path) = nullptr;
    bool (*load)(Scene* scene, const std::string& path) = nullptr;
    bool (*copy)(Scene* source, Scene* target, bool cooked) = nullptr;
    /// The atomic document writer; handed on to `Project` for its project file.
    bool (*writeDocument)(const std::string& path, const std::string& text) = nullptr;
};

/// Makes `routes` the route to scene documents. True, so a static can carry the call.
bool install(const Routes& routes);

/// Routes over a class with the scene serializer's static entry points; the
/// serialization wing instantiates it with its own serializer.
template<typename Serializer> Routes routesOf()
{
    Routes routes;
    routes.save = [](Scene* scene, const std::string& path) { return Serializer::SaveScene(scene, path); };
    routes.load = [](Scene* scene, const std::string& path) { return Serializer::LoadScene(scene, path); };
    routes.copy = [](Scene* source, Scene* target, bool cooked) {
        // Play copies never take editor-only entities and have no file to anchor paths to.
        if (cooked) {
            const std::vector<uint8_t> bytes = Serializer::SerializeCookedRuntimeSceneBinary(source, false);
            return Serializer::DeserializeSceneBinary(target, bytes, "");
        }
        const std::string text = Serializer::SerializeScene(source, false);
        return Serializer::DeserializeScene(target, text);
    };
    routes.writeDocument = [](const std::string& path, const std::string& text) {
        return Serializer::WriteScenePayloadAtomically(path, text);
    };
    return routes;
}

/// Writes the scene document of `scene` to `path`. May raise. False without a route.
bool saveScene(Scene* scene, const std::string& path);
/// Clears `scene` and fills it from the document at `path`. May raise. False without a route.
bool loadScene(Scene* scene, const std::string& path);
/// Fills `target` from `source` through a scene document: the cooked binary
/// form when `cooked`, else JSON text. Editor-only entities are not copied.
/// False when the reader refuses or without a route; raises what the serializer raises.
bool copyScene(Scene* source, Scene* target, bool cooked);

} // namespace SceneDocumentBridge
} // namespace Solvarin
