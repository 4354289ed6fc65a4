#pragma once

// What the scene serializer asks of the floors above it. Each floor installs its part once at start-up,
// before any scene is read or written; a hook left unset behaves as if that floor were absent (tools and
// tests without an engine or game modules).

#include "Rendering/Materials/MaterialShaderDefinition.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Solvarin {

class AnimationClip;
class Entity;
class Renderer;
class Scene;
class Skeleton;
class TextureLoader;
struct ModelImportSettings;

/// Installed by the runtime (the `Engine` object and the project manager).
struct SceneEngineHooks {
    /// The engine's renderer; null when it has none.
    Renderer* (*renderer)() = nullptr;
    /// The renderer's texture loader once the engine is initialised; else null.
    TextureLoader* (*textureLoader)() = nullptr;
    /// Root folder of the open project as the project states it; empty when none is open.
    std::string (*openProjectRoot)() = nullptr;
};

/// Installed by the game modules: the "GameComponents" record and the module host's say over records.
struct SceneModuleHooks {
    using RemapTable = std::unordered_map<std::string, std::string>;

    /// False with a message for game component records that cannot be read.
    bool (*validateGameComponents)(const nlohmann::json& records, std::string& error) = nullptr;
    /// Rewrites the entity references inside the "GameComponents" record; `clear` drops foreign ones.
    void (*remapGameComponentReferences)(
        Entity* entity, nlohmann::json& records, const RemapTable& remap, bool clear)
        = nullptr;
    /// Rewrites references of native records that game components replace.
    void (*remapReplacedAuthoringReferences)(
        Entity* entity, nlohmann::json& components, const RemapTable& remap)
        = nullptr;
    /// Opens (stage 0) or closes (stage 1) the modules' restore bracket of a runtime save state.
    bool (*runtimeRestore)(Scene* scene, int stage) = nullptr;
    bool (*restoreLegacyRuntime)(Entity* entity, const nlohmann::json& components, bool active) = nullptr;
    /// Whether the module host lets the entity be changed now.
    bool (*canMutate)(Entity* entity) = nullptr;
    /// True when a game component imports the native checkpoint record `key` itself.
    bool (*handlesCheckpointImport)(const Entity& entity, std::string_view key) = nullptr;
    bool (*restoreCheckpointImports)(Entity& entity, const nlohmann::json& components) = nullptr;
    bool (*restoreCollectibles)(Scene* scene, bool legacy) = nullptr;
    /// True when a live game component's type takes over the native record `key`.
    bool (*componentImportsRecord)(const Entity& entity, std::string_view key) = nullptr;
    /// The project material shaders of the scene's modules; null when none.
    std::shared_ptr<const MaterialShaderCatalog> (*materialShaders)(uint64_t sceneUuid) = nullptr;
};

/// Installed by the model importer: records that name a model file read it through these.
/// An image embedded in a model file, as Assimp gives it.
struct EmbeddedModelImage {
    /// Texels across; for a compressed image (`height` 0) the byte count of its file.
    uint32_t width = 0;
    uint32_t height = 0;
    /// Assimp's format hint: a file extension, or the texel byte order ("rgba8888").
    std::string formatHint;
    /// The compressed file, or `width` x `height` texels of four bytes.
    std::vector<uint8_t> bytes;
};

struct SceneImportHooks {
    /// Imports the model file as an entity tree under a root named `rootName`; null on failure.
    Entity* (*importModel)(Scene* scene, const std::string& path, const ModelImportSettings& settings,
        const std::string& rootName)
        = nullptr;
    /// The model file's clips bound to `skeleton`; empty when the file is unreadable or made for another rig.
    std::vector<std::shared_ptr<AnimationClip>> (*importAnimationClipsForSkeleton)(
        const std::string& path, const Skeleton& skeleton, const ModelImportSettings& settings)
        = nullptr;
    /// The image at `index` embedded in the model file; false when the file or that image cannot be read.
    bool (*readEmbeddedImage)(const std::string& modelPath, size_t index, EmbeddedModelImage& image) = nullptr;
};

namespace SceneSerializerHooks {

/// The process-wide hooks; written only at start-up.
SceneEngineHooks& engine();
SceneModuleHooks& modules();
SceneImportHooks& imports();

/// The engine's renderer, or null.
Renderer* engineRenderer();
/// A read context's texture loader: the engine's, or null without an initialised engine.
TextureLoader* engineTextureLoader();
/// The open project's root as stated, empty when none.
std::string openProjectRoot();

} // namespace SceneSerializerHooks
} // namespace Solvarin
