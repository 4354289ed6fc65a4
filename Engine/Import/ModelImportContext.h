#pragma once

#include "Assets/AssetImportSettings.h"

#include <memory>
#include <string>
#include <vector>

struct aiScene;

namespace Solvarin {

class AnimationClip;
class Material;
class Mesh;
class Scene;
class Skeleton;
class TextureLoader;

/// One image file beside a model, indexed for the texture-name search.
struct TextureCandidate {
    /// File name without its last extension, lower-cased.
    std::string stem;
    /// `NormalizeKey` of the stem.
    std::string key;
    std::string path;
    /// Runs of letters and digits of the stem.
    std::vector<std::string> tokens;
};

/// State of one model import, owned on the importing call's stack.
struct ImportContext {
    Scene* scene = nullptr;
    const aiScene* model = nullptr;
    /// Null when the engine has no renderer: no texture is loaded then.
    TextureLoader* textureLoader = nullptr;
    std::string modelFolder;
    std::string modelPath;
    /// Root of a run-time import; empty for editor imports.
    std::string assetRoot;
    ModelImportSettings settings;
    std::vector<std::shared_ptr<Mesh>> meshes;
    std::vector<std::shared_ptr<Material>> materials;
    std::shared_ptr<Skeleton> skeleton;
    std::vector<std::shared_ptr<AnimationClip>> clips;
    std::vector<TextureCandidate> textureIndex;
    bool textureIndexBuilt = false;
};

/// Appends `path` (relative to the root) to the dependency list of the
/// run-time import running on this thread, when it lies inside its root.
void RecordImportDependency(const std::string& path);

} // namespace Solvarin
