#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"

#include <assimp/matrix4x4.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct aiNode;
struct aiScene;

namespace Solvarin {

class AnimationClip;
class Skeleton;

/// Bone names given to model nodes during one skeleton build; unnamed nodes
/// get "Node_" + a counter that starts at 0 for every cache.
struct NodeNameCache {
    std::unordered_map<const aiNode*, std::string> names;
    int counter = 0;
};

/// Assimp's row-major matrix as the engine's matrix of the same transform.
Math::Matrix4x4 ToEngineMatrix(const aiMatrix4x4& matrix);

/// Splits an affine matrix into translation, rotation and scale.
void DecomposeTRS(const Math::Matrix4x4& matrix, Math::Vector3& translation, Math::Quaternion& rotation,
    Math::Vector3& scale);

/// First node in depth-first pre-order whose non-empty name equals `name`; null when none.
const aiNode* FindNodeByName(const aiNode* node, const std::string& name);

/// Adds every node of `boneNodes` under `node` to `skeleton` in pre-order, each
/// after its parent; nodes outside the set pass `parentIndex` to their children.
void BuildSkeletonRecursive(const aiNode* node, const std::unordered_set<const aiNode*>& boneNodes,
    const std::unordered_map<std::string, aiMatrix4x4>& offsets, NodeNameCache& cache, Skeleton& skeleton,
    int32_t parentIndex);

/// Whether `node` or a node below it holds a mesh flagged in `skinnedMeshes`.
/// Answers are memoised in `memo` for the import; children after the first
/// skinned one are not visited.
bool NodeHasSkinnedMesh(const aiNode* node, const std::vector<bool>& skinnedMeshes,
    std::unordered_map<const aiNode*, bool>& memo);

/// Whether a mesh named `name` passes the only-first-LOD setting: always when
/// off, for an empty name or one without "lod"; else only with "lod0",
/// "lod_0" or "lod 0" in it (letter case ignored).
bool ShouldImportLOD(const std::string& name, bool onlyLOD0);

/// Whether mesh `index` of `scene` is the bone display Assimp makes for files
/// that bring a skeleton without a skin (motion capture and the like).
bool IsSkeletonDisplayMesh(const aiScene* scene, unsigned index);

/// Skeleton of the bones of all meshes of `scene` but a skeleton display
/// mesh; null when no such mesh names a bone.
std::shared_ptr<Skeleton> BuildSkeleton(const aiScene* scene);

/// One clip per animation of `scene`, its channels bound to `skeleton` by bone
/// name; generic take names are replaced by names made from `fileStem`.
std::vector<std::shared_ptr<AnimationClip>> BuildAnimations(
    const aiScene* scene, const Skeleton& skeleton, const std::string& fileStem);

} // namespace Solvarin
