#include "Scene/Components/SkinnedMeshRenderer.h"

#include "Rendering/AnimationClip.h"
#include "Rendering/Material.h"
#include "Rendering/Mesh.h"
#include "Rendering/Skeleton.h"

#include <algorithm>

namespace Solvarin {

SkinnedMeshRenderer::~SkinnedMeshRenderer() = default;

void SkinnedMeshRenderer::setMesh(std::shared_ptr<Mesh> newMesh)
{
    mesh = std::move(newMesh);
    boneBoundsDirty = true;
    if (mesh) {
        dynamicBoundsMin = mesh->bounds.min;
        dynamicBoundsMax = mesh->bounds.max;
        dynamicBoundsValid = true;
    } else {
        dynamicBoundsMin = {};
        dynamicBoundsMax = {};
        dynamicBoundsValid = false;
    }
}

void SkinnedMeshRenderer::setSkeleton(std::shared_ptr<Skeleton> newSkeleton)
{
    skeleton = std::move(newSkeleton);
    boneBoundsDirty = true;
    rootMotionSampled = false;
    rootMotionLastTime = 0.0f;
    if (skeleton) {
        boneMatrices.assign(skeleton->bones.size(), Math::Matrix4x4::Identity);
        previousBoneMatrices = boneMatrices;
        rebuildAnimationClipList(false);
    } else {
        boneMatrices.clear();
        previousBoneMatrices.clear();
        clips.clear();
        currentClip.reset();
        clipIndex = -1;
    }
}

void SkinnedMeshRenderer::setMaterial(std::shared_ptr<Material> material)
{
    if (materials.empty())
        materials.push_back(std::move(material));
    else
        materials[0] = std::move(material);
}

void SkinnedMeshRenderer::setMaterial(uint32_t slot, std::shared_ptr<Material> material)
{
    if (materials.size() <= slot)
        materials.resize(size_t(slot) + 1);
    materials[slot] = std::move(material);
}

std::shared_ptr<Material> SkinnedMeshRenderer::getMaterial(uint32_t slot) const
{
    return slot < materials.size() ? materials[slot] : nullptr;
}

void SkinnedMeshRenderer::setAnimationClips(std::vector<std::shared_ptr<AnimationClip>> list)
{
    animationClips = std::move(list);
    rebuildAnimationClipList(true);
}

void SkinnedMeshRenderer::addAnimationClipSource(const AnimationClipSource& source)
{
    if (source.path.empty() || source.clips.empty())
        return;
    animationSources.push_back(source);
    rebuildAnimationClipList(true);
}

void SkinnedMeshRenderer::setAnimationClipSources(std::vector<AnimationClipSource> sources)
{
    animationSources = std::move(sources);
    rebuildAnimationClipList(true);
}

bool SkinnedMeshRenderer::removeAnimationClipSource(size_t index)
{
    if (index >= animationSources.size())
        return false;
    animationSources.erase(animationSources.begin() + std::ptrdiff_t(index));
    rebuildAnimationClipList(true);
    return true;
}

void SkinnedMeshRenderer::clearCrossFade()
{
    fadeClip.reset();
    fadeDuration = 0.0f;
    fadeElapsed = 0.0f;
    fadeClipIndex = -1;
}

void SkinnedMeshRenderer::rebindClips()
{
    if (!skeleton)
        return;
    for (const auto& clip : animationClips)
        if (clip)
            clip->rebindToSkeleton(*skeleton);
    for (const AnimationClipSource& source : animationSources)
        for (const auto& clip : source.clips)
            if (clip)
                clip->rebindToSkeleton(*skeleton);
}

void SkinnedMeshRenderer::rebuildAnimationClipList(bool resetTime)
{
    clearCrossFade();
    rootMotionSampled = false;
    rootMotionLastTime = 0.0f;
    rebindClips();

    const std::shared_ptr<AnimationClip> previous = currentClip;
    clips = animationClips;
    for (const AnimationClipSource& source : animationSources)
        clips.insert(clips.end(), source.clips.begin(), source.clips.end());

    const auto found = previous ? std::find(clips.begin(), clips.end(), previous) : clips.end();
    if (found != clips.end())
        clipIndex = static_cast<int32_t>(found - clips.begin());
    else if (!clips.empty() && (clipIndex < 0 || size_t(clipIndex) >= clips.size()))
        clipIndex = 0;
    if (clips.empty()) {
        currentClip.reset();
        clipIndex = -1;
    } else {
        currentClip = clips[size_t(clipIndex)];
    }
    if (resetTime)
        time = 0.0f;
}

bool SkinnedMeshRenderer::setActiveClipIndex(int index)
{
    if (index < 0 || size_t(index) >= clips.size())
        return false;
    clipIndex = index;
    currentClip = clips[size_t(index)];
    time = 0.0f;
    clearCrossFade();
    rootMotionSampled = false;
    rootMotionLastTime = 0.0f;
    return true;
}

} // namespace Solvarin
