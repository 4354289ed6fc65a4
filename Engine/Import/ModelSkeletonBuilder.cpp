/*
 * Turns the node tree, bones and animations of an Assimp scene into the engine's skeleton and
 * clips. BuildSkeleton gathers bone names and offsets from the meshes, marks the nodes that carry
 * those names together with their ancestors, and lets BuildSkeletonRecursive add the marked nodes
 * parent first. BuildAnimations needs that finished skeleton, because it binds channels by looking
 * up bone names in it. Names from nodes, bones and channels pass through the same text conversion,
 * so they compare equal across the three sources. The remaining functions are stateless helpers
 * for matrices, node lookup and mesh filtering, with any cache supplied by the caller.
 */
#include "Import/ModelSkeletonBuilder.h"

#include "Animation/AnimationClip.h"
#include "Animation/Skeleton.h"
#include "Core/AsciiCase.h"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <cctype>
#include <cstring>

namespace Solvarin {

namespace {

// Take names of the online rigging service's exports, compared lower-case.
constexpr const char* kRigServiceDomain = "mixamo.com";

// A recorded length above zero can still give an empty string, when the first byte is NUL. Callers
// that need a real name therefore test the result as well as the length.
std::string nodeText(const aiString& name)
{
    // Up to the first NUL, whatever length Assimp records.
    return std::string(name.C_Str(), strnlen(name.C_Str(), name.length));
}

bool isGenericTakeName(const std::string& name)
{
    const std::string lower = asciiLowerCase(name);
    const std::string domain = kRigServiceDomain;
    // An empty name counts as generic, and the last test matches only at the start: "Animation_12"
    // is generic, "Run_Animation_12" is not.
    return lower.empty() || lower == "take001" || lower == "take 001" || lower == "default take"
        || lower == domain || lower == "armature|" + domain + "|layer0" || lower.rfind("animation_", 0) == 0;
}

aiMatrix4x4 toAssimp(const Math::Matrix4x4& m)
{
    aiMatrix4x4 a;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            a[r][c] = m(r, c);
    return a;
}

} // namespace

// Copies by row and column index, not as a memory block, so the result does not depend on how the
// engine matrix stores its elements.
Math::Matrix4x4 ToEngineMatrix(const aiMatrix4x4& a)
{
    Math::Matrix4x4 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m(r, c) = a[r][c];
    return m;
}

void DecomposeTRS(const Math::Matrix4x4& matrix, Math::Vector3& translation, Math::Quaternion& rotation,
    Math::Vector3& scale)
{
    aiVector3D s, p;
    aiQuaternion q;
    // Decompose takes its outputs as scale, rotation, position, which differs from this function's
    // own parameter order.
    toAssimp(matrix).Decompose(s, q, p);
    translation = {p.x, p.y, p.z};
    // The engine quaternion is built with w last, whereas aiQuaternion's own constructor takes w
    // first.
    rotation = Math::Quaternion(q.x, q.y, q.z, q.w);
    scale = {s.x, s.y, s.z};
}

const aiNode* FindNodeByName(const aiNode* node, const std::string& name)
{
    if (!node)
        return nullptr;
    if (node->mName.length > 0 && nodeText(node->mName) == name)
        return node;
    for (unsigned i = 0; i < node->mNumChildren; ++i)
        if (const aiNode* found = FindNodeByName(node->mChildren[i], name))
            return found;
    return nullptr;
}

// The memo is keyed by node address and holds answers for one set of flags, so it must not be
// reused with another scene or a different `skinnedMeshes`.
bool NodeHasSkinnedMesh(const aiNode* node, const std::vector<bool>& skinnedMeshes,
    std::unordered_map<const aiNode*, bool>& memo)
{
    if (!node)
        return false;
    if (const auto it = memo.find(node); it != memo.end())
        return it->second;
    bool result = false;
    // A mesh index beyond the flag list counts as not skinned instead of reading past its end.
    for (unsigned i = 0; i < node->mNumMeshes && !result; ++i)
        result = node->mMeshes[i] < skinnedMeshes.size() && skinnedMeshes[node->mMeshes[i]];
    for (unsigned i = 0; i < node->mNumChildren && !result; ++i)
        result = NodeHasSkinnedMesh(node->mChildren[i], skinnedMeshes, memo);
    // Negative answers are stored too, so a subtree without skin is walked only once.
    memo[node] = result;
    return result;
}

bool ShouldImportLOD(const std::string& name, bool onlyLOD0)
{
    if (!onlyLOD0 || name.empty())
        return true;
    std::string lower = name;
    // The cast to unsigned char is required: std::tolower is undefined for negative values, which
    // bytes of non-ASCII names can be where char is signed.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("lod") == std::string::npos)
        return true;
    // With the setting on, "Rock_LOD0" passes, while "Rock_LOD1" and "Rock_LOD10" are rejected
    // because neither contains "lod0".
    return lower.find("lod0") != std::string::npos || lower.find("lod_0") != std::string::npos
        || lower.find("lod 0") != std::string::npos;
}

void BuildSkeletonRecursive(const aiNode* node, const std::unordered_set<const aiNode*>& boneNodes,
    const std::unordered_map<std::string, aiMatrix4x4>& offsets, NodeNameCache& cache, Skeleton& skeleton,
    int32_t parentIndex)
{
    if (!node)
        return;
    // Stays at the incoming parent unless this node becomes a bone, so bones below a skipped node
    // attach to the nearest bone above it.
    int32_t childParent = parentIndex;
    if (boneNodes.count(node)) {
        std::string name;
        if (const auto it = cache.names.find(node); it != cache.names.end()) {
            name = it->second;
        } else {
            name = nodeText(node->mName);
            if (name.empty())
                name = "Node_" + std::to_string(cache.counter++);
            cache.names.emplace(node, name);
        }
        // Offsets are found by name, not by node. A bone that no mesh names, such as an ancestor
        // added to complete the chain, gets a default-constructed matrix.
        const auto offset = offsets.find(name);
        const Math::Matrix4x4 inverseBind
            = offset != offsets.end() ? ToEngineMatrix(offset->second) : Math::Matrix4x4();
        // The returned index becomes the parent of the bones below, so this call has to come
        // before the recursion into the children.
        childParent = skeleton.addBone(name, parentIndex, ToEngineMatrix(node->mTransformation), inverseBind);
    }
    for (unsigned i = 0; i < node->mNumChildren; ++i)
        BuildSkeletonRecursive(node->mChildren[i], boneNodes, offsets, cache, skeleton, childParent);
}

bool IsSkeletonDisplayMesh(const aiScene* scene, unsigned index)
{
    // Assimp builds it as the only mesh, unnamed, with one material of this name.
    if (!scene || scene->mNumMeshes != 1 || index != 0 || scene->mNumMaterials != 1 || !scene->mMeshes[0]
        || !scene->mMaterials || !scene->mMaterials[0])
        return false;
    const aiMesh* mesh = scene->mMeshes[0];
    aiString material;
    // Every condition must hold, so a lone skinned mesh that has a name or another material is
    // still treated as real geometry.
    return mesh->mName.length == 0 && mesh->mNumBones > 0 && mesh->mMaterialIndex == 0
        && scene->mMaterials[0]->Get(AI_MATKEY_NAME, material) == AI_SUCCESS
        && std::strcmp(material.C_Str(), "SkeletonMaterial") == 0;
}

std::shared_ptr<Skeleton> BuildSkeleton(const aiScene* scene)
{
    if (!scene || !scene->mRootNode)
        return nullptr;
    std::vector<std::string> names;
    std::unordered_map<std::string, aiMatrix4x4> offsets;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        if (!mesh || !mesh->mBones || IsSkeletonDisplayMesh(scene, m))
            continue;
        for (unsigned b = 0; b < mesh->mNumBones; ++b) {
            const aiBone* bone = mesh->mBones[b];
            if (!bone || bone->mName.length == 0)
                continue;
            const std::string name = nodeText(bone->mName);
            if (name.empty())
                continue;
            // The first mesh naming a bone decides its offset.
            if (offsets.emplace(name, bone->mOffsetMatrix).second)
                names.push_back(name);
        }
    }
    if (names.empty())
        return nullptr;

    std::unordered_set<const aiNode*> required;
    // Climbs from each bone to the root and stops at the first node already in the set, since its
    // ancestors went in with it. For Root > Hips > Spine, handling Spine first inserts all three,
    // and Hips then stops at once. A name without a matching node adds nothing.
    for (const std::string& name : names)
        for (const aiNode* node = FindNodeByName(scene->mRootNode, name); node; node = node->mParent)
            if (!required.insert(node).second)
                break;

    auto skeleton = std::make_shared<Skeleton>();
    skeleton->globalInverse = ToEngineMatrix(scene->mRootNode->mTransformation).inversed();
    NodeNameCache cache;
    // -1 means no parent; the root node receives it.
    BuildSkeletonRecursive(scene->mRootNode, required, offsets, cache, *skeleton, -1);
    return skeleton;
}

std::vector<std::shared_ptr<AnimationClip>> BuildAnimations(
    const aiScene* scene, const Skeleton& skeleton, const std::string& fileStem)
{
    std::vector<std::shared_ptr<AnimationClip>> clips;
    if (!scene || !scene->mAnimations)
        return clips;
    for (unsigned j = 0; j < scene->mNumAnimations; ++j) {
        const aiAnimation* animation = scene->mAnimations[j];
        if (!animation)
            continue;
        auto clip = std::make_shared<AnimationClip>();
        clip->name = nodeText(animation->mName);
        // With the stem "walk", a single generic take becomes "walk", and two become "walk_0" and
        // "walk_1". The number is the animation's index in the scene, so skipped null entries
        // leave gaps.
        if (isGenericTakeName(clip->name)) {
            if (fileStem.empty())
                clip->name = "Animation_" + std::to_string(j);
            else if (scene->mNumAnimations > 1)
                clip->name = fileStem + "_" + std::to_string(j);
            else
                clip->name = fileStem;
        }
        clip->durationTicks = static_cast<float>(animation->mDuration);
        // A rate of zero or below falls back to 25 ticks per second. Duration and key times stay
        // in ticks.
        clip->ticksPerSecond
            = animation->mTicksPerSecond > 0.0 ? static_cast<float>(animation->mTicksPerSecond) : 25.0f;
        for (unsigned c = 0; c < animation->mNumChannels && animation->mChannels; ++c) {
            const aiNodeAnim* source = animation->mChannels[c];
            if (!source || source->mNodeName.length == 0)
                continue;
            AnimationChannel channel;
            channel.boneName = nodeText(source->mNodeName);
            channel.boneIndex = skeleton.getBoneIndex(channel.boneName);
            // Channels for nodes outside the skeleton are dropped. Ancestors of skinned bones
            // belong to it, so their motion is kept.
            if (channel.boneName.empty() || channel.boneIndex < 0)
                continue;
            // Testing the array pointer in the condition leaves the key list empty when a count
            // comes without data; the rotation and scale loops do the same.
            for (unsigned k = 0; k < source->mNumPositionKeys && source->mPositionKeys; ++k) {
                const aiVectorKey& key = source->mPositionKeys[k];
                channel.positionKeys.push_back(
                    {static_cast<float>(key.mTime), Math::Vector3(key.mValue.x, key.mValue.y, key.mValue.z)});
            }
            for (unsigned k = 0; k < source->mNumRotationKeys && source->mRotationKeys; ++k) {
                const aiQuatKey& key = source->mRotationKeys[k];
                channel.rotationKeys.push_back({static_cast<float>(key.mTime),
                    Math::Quaternion(key.mValue.x, key.mValue.y, key.mValue.z, key.mValue.w)});
            }
            for (unsigned k = 0; k < source->mNumScalingKeys && source->mScalingKeys; ++k) {
                const aiVectorKey& key = source->mScalingKeys[k];
                channel.scaleKeys.push_back(
                    {static_cast<float>(key.mTime), Math::Vector3(key.mValue.x, key.mValue.y, key.mValue.z)});
            }
            clip->addChannel(channel);
        }
        // A clip is kept even when none of its channels matched a bone.
        clips.push_back(std::move(clip));
    }
    return clips;
}

} // namespace Solvarin
