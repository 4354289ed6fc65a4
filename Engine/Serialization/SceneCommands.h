#pragma once

#include "Assets/AssetImportSettings.h"

#include <memory>
#include <string>
#include <vector>

namespace Solvarin {

class AnimationClip;
class Entity;
class Scene;
class Skeleton;

/// Scene edits the editor and the hosts issue by name or UUID text.
class SceneCommands {
public:
    /// New entity with a `Camera`; null for a null scene or while it tears down.
    static Entity* createCamera(Scene* scene, const std::string& name);
    /// Destroys each entity named by UUID text, in order, logging each step on
    /// standard output. Nothing for a null scene.
    static void destroyEntitiesByUUID(Scene* scene, const std::vector<std::string>& uuidTexts);
    /// Entity of that UUID text, or null; logs "Failed to parse UUID: " for bad text.
    static Entity* getEntityByUUID(Scene* scene, const std::string& uuidText);
    /// Imports a model file as an entity tree under a root named `rootName`
    /// (see `ModelImporter::importModel`); null on failure.
    static Entity* importModel(Scene* scene, const std::string& path, const ModelImportSettings& settings,
        const std::string& rootName);
    /// The same confined to `allowedRoot`, reporting the files it read
    /// (see `ModelImporter::importRuntimeModel`).
    static Entity* importRuntimeModel(Scene* scene, const std::string& path,
        const ModelImportSettings& settings, const std::string& allowedRoot,
        std::vector<std::string>* dependencies);
    /// The clips of the model file at `path` bound to `skeleton`, after a test
    /// that rejects files made for another rig. Empty (with a message on
    /// standard error for unreadable or rejected files) on failure.
    static std::vector<std::shared_ptr<AnimationClip>> importAnimationClipsForSkeleton(
        const std::string& path, const Skeleton& skeleton, const ModelImportSettings& settings);
};

} // namespace Solvarin
