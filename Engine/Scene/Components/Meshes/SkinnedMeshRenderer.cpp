/*
 * Keeps a skinned mesh posed and bounded on its entity, and adapts that entity to the shared
 * animation code through a small pose host. Each update takes one of three routes: an outside
 * driver owns the pose, the pose is copied from another renderer, or the renderer plays its own
 * clip. The two routes handled here save the previous bone matrices, replace the current ones,
 * then refit the local bounds. Those bounds come from cached per-bone boxes, which depend on both
 * mesh and skeleton and are dropped when either is set. World-space queries apply the entity
 * transform on demand.
 */
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Components/Meshes/MaterialSlots.h"

#include "Scene/Entity.h"
#include "Scene/Transform.h"
#include "Animation/Skeleton.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Animation/IKConstraint.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

namespace {

/// The animator that drives a renderer on `entity`: the nearest animator at
/// or above it, unless that animator's own entity carries a renderer (it then
/// drives only that one).
const Animator* drivingAnimator(const Entity& entity)
{
    for (const Entity* e = &entity; e; e = e->getParent()) {
        const Animator* animator = e->getComponent<Animator>();
        if (!animator)
            continue;
        // An animator on the starting entity itself is accepted even though a renderer sits beside
        // it. Further up, the nearest animator settles the matter: if its entity has its own
        // renderer, the search ends with null instead of trying a higher animator.
        if (e != &entity && e->getComponent<SkinnedMeshRenderer>())
            return nullptr;
        return animator;
    }
    return nullptr;
}

} // namespace

// Caches the entity and transform once and keeps a reference to the renderer, so a host must not
// outlive either. The methods below build one on the stack for a single call. Both cached pointers
// may be null, and each use checks for that.
SkinnedEntityPoseHost::SkinnedEntityPoseHost(SkinnedMeshRenderer& renderer)
    : m_renderer(renderer)
    , m_entity(renderer.getEntity())
    , m_transform(m_entity ? m_entity->getTransform() : nullptr)
{
}

bool SkinnedEntityPoseHost::getWorldMatrix(Math::Matrix4x4& out) const
{
    // On false, `out` is left as the caller had it.
    if (!m_transform)
        return false;
    out = m_transform->getWorldMatrix();
    return true;
}

void SkinnedEntityPoseHost::translateByRootMotion(const Math::Vector3& delta)
{
    if (m_transform)
        m_transform->translate(delta, true);
}

void SkinnedEntityPoseHost::rotateByRootMotion(const Math::Quaternion& delta)
{
    if (m_transform)
        m_transform->rotate(delta, true);
}

void SkinnedEntityPoseHost::collectIKChains(const Skeleton& skeleton, std::vector<TwoBoneIKChain>& out)
{
    if (!m_entity)
        return;
    // Without an animator, the constraint governing this entity supplies the chains. With one, the
    // chains come from the animator's entity, which may be an ancestor, and can include a grip.
    if (!m_renderer.drivenByAnimator) {
        if (const IKConstraint* constraint = IKConstraint::FindGoverning(*m_entity))
            constraint->collectChains(*m_entity, skeleton, out);
        return;
    }
    if (const Animator* animator = drivingAnimator(*m_entity))
        CollectAnimatorIKChains(*animator, m_renderer, skeleton, out);
}

void CollectAnimatorIKChains(
    const Animator& animator, SkinnedMeshRenderer& renderer, const Skeleton& skeleton, std::vector<TwoBoneIKChain>& out)
{
    const Entity* rendererEntity = renderer.getEntity();
    const Transform* transform = rendererEntity ? rendererEntity->getTransform() : nullptr;
    if (!animator.getEntity() || !rendererEntity)
        return;
    // The constraint pass, then the grip pass: a grip on the same arm wins.
    const IKConstraint* constraint = animator.getEntity()->getComponent<IKConstraint>();
    if (constraint && constraint->isEnabled() && !constraint->isRemovalPending())
        constraint->collectAnimatorChains(*rendererEntity, skeleton, out);
    // The grip is held weakly, so locking both tests that it still exists and keeps it alive while
    // it is read. Its bone indices only mean something on the skeleton it was made for, hence the
    // pointer comparison. The negated weight test also rejects NaN.
    const std::shared_ptr<Animator::GripPose> grip = animator.gripPose.lock();
    if (!grip || !(grip->weight > 0.0f) || grip->skeleton != renderer.skeleton || !transform)
        return;
    TwoBoneIKChain chain;
    chain.rootBone = grip->rootBone;
    chain.midBone = grip->midBone;
    chain.endBone = grip->endBone;
    // The grip target is in world space while the chain wants the renderer's local space. For a
    // renderer moved to (10, 0, 0) without rotation or scale, a target at (11, 1, 0) becomes (1,
    // 1, 0).
    chain.target = transform->getWorldMatrix().inversed().transformPoint(grip->target);
    chain.endRotationOffset = Math::Quaternion::Identity;
    chain.weight = grip->weight;
    out.push_back(chain);
}

void SkinnedEntityPoseHost::applyOutputLayers(SkinnedAnimation&, AnimationLocalPose& pose, float deltaTime)
{
    m_renderer.applyProceduralLayers(pose, deltaTime);
}

SkinnedMeshRenderer::~SkinnedMeshRenderer() = default;

void SkinnedMeshRenderer::setMesh(std::shared_ptr<Mesh> newMesh)
{
    mesh = std::move(newMesh);
    invalidateBoneBoundsCache();
    // Start from the mesh's own bounds so that queries have a usable box before any pose has been
    // applied. Test `mesh` here, since `newMesh` has been moved from.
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
    // `hitBone` is an index into the old skeleton, so it is dropped when the skeleton changes. The
    // comparison has to come before the move below. The resolved flags and the box cache are reset
    // even when the same skeleton is set again.
    if (newSkeleton != skeleton)
        hitBone = -1;
    lookBonesResolved = false;
    attackBonesResolved = false;
    environmentBonesResolved = false;
    damageBonesResolved = false;
    invalidateBoneBoundsCache();
    bindSkeleton(std::move(newSkeleton));
}

void SkinnedMeshRenderer::setMaterial(std::shared_ptr<Material> material)
{
    MaterialSlots::set(materials, 0, std::move(material));
}

void SkinnedMeshRenderer::setMaterial(uint32_t slot, std::shared_ptr<Material> material)
{
    MaterialSlots::set(materials, slot, std::move(material));
}

std::shared_ptr<Material> SkinnedMeshRenderer::getMaterial(uint32_t slot) const
{
    return MaterialSlots::get(materials, slot);
}

void SkinnedMeshRenderer::prewarmAnimationBuffers()
{
    if (!skeleton || skeleton->bones.empty())
        return;
    // Builds the pose buffers and bone boxes ahead of time, so the first bounds update doesn't
    // have to pay for the pass over all vertices.
    prewarmPoseBuffers();
    if (boneBoundsDirty)
        rebuildBoneBoundsCache();
}

void SkinnedMeshRenderer::applyRootMotion(AnimationLocalPose& pose, float clipTime)
{
    SkinnedEntityPoseHost host(*this);
    applyRootMotionLayer(pose, clipTime, host, ownRootMotion());
}

void SkinnedMeshRenderer::applyCrouchPose(AnimationLocalPose& pose)
{
    applyCrouchLayer(pose, SkinnedEntityPoseHost(*this));
}

void SkinnedMeshRenderer::invalidateBoneBoundsCache()
{
    boneBounds.clear();
    boneBoundsDirty = true;
}

// Builds, for each bone, the box around the unskinned positions of the vertices it influences.
// Bones without vertices keep an invalid box.
void SkinnedMeshRenderer::rebuildBoneBoundsCache()
{
    boneBounds.clear();
    // Cleared before the checks, so unusable data leaves an empty cache that isn't rebuilt on
    // every update. It stays empty until `invalidateBoneBoundsCache` is called.
    boneBoundsDirty = false;
    if (!mesh || !mesh->hasSkinWeights || !skeleton || skeleton->bones.empty() || mesh->vertices.empty()
        || mesh->vertices.size() != mesh->skinWeights.size())
        return;
    const size_t boneCount = skeleton->bones.size();
    boneBounds.assign(boneCount, BoneBounds {});
    for (size_t v = 0; v < mesh->vertices.size(); ++v) {
        const Math::Vector3& p = mesh->vertices[v].position;
        const SkinWeight& w = mesh->skinWeights[v];
        for (int k = 0; k < 4; ++k) {
            // A vertex counts in full for every bone with a positive weight, however small. This
            // keeps the bounds conservative: with affine matrices and weights summing to one, the
            // skinned vertex lies between its per-bone positions, and each of those is inside that
            // bone's transformed box.
            if (!(w.weights[k] > 0.0f) || w.joints[k] >= boneCount)
                continue;
            BoneBounds& box = boneBounds[w.joints[k]];
            if (!box.valid) {
                box = {p, p, true};
            } else {
                box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
                box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
            }
        }
    }
}

// Refits the local box to the current pose by transforming one box per bone, which is much cheaper
// than skinning every vertex but looser.
void SkinnedMeshRenderer::updateDynamicBounds()
{
    if (!mesh) {
        dynamicBoundsMin = {};
        dynamicBoundsMax = {};
        dynamicBoundsValid = false;
        return;
    }
    // The mesh's own bounds are the fallback, and remain in place if neither the bone boxes nor
    // the vertex pass below can give a result.
    dynamicBoundsMin = mesh->bounds.min;
    dynamicBoundsMax = mesh->bounds.max;
    dynamicBoundsValid = true;
    if (!mesh->hasSkinWeights || boneMatrices.empty())
        return;
    if (boneBoundsDirty)
        rebuildBoneBoundsCache();
    // The matrix count can differ from the skeleton's bone count, so only indices present in both
    // are used.
    const size_t n = std::min(boneMatrices.size(), boneBounds.size());
    bool any = false;
    Math::Vector3 lo, hi;
    for (size_t i = 0; i < n; ++i) {
        if (!boneBounds[i].valid)
            continue;
        Math::Vector3 bmin, bmax;
        boneMatrices[i].transformAABB(boneBounds[i].min, boneBounds[i].max, bmin, bmax);
        if (!any) {
            lo = bmin;
            hi = bmax;
            any = true;
        } else {
            lo = {std::min(lo.x, bmin.x), std::min(lo.y, bmin.y), std::min(lo.z, bmin.z)};
            hi = {std::max(hi.x, bmax.x), std::max(hi.y, bmax.y), std::max(hi.z, bmax.z)};
        }
    }
    if (!any) {
        updateDynamicBoundsFromVertices();
        return;
    }
    // This margin is in local units, so the entity's scale applies to it later: at scale 2 it
    // becomes 0.1 in world space.
    const Math::Vector3 grow {0.05f, 0.05f, 0.05f};
    dynamicBoundsMin = lo - grow;
    dynamicBoundsMax = hi + grow;
}

// Skins every vertex on the CPU, so its cost grows with the mesh. On false the bounds are
// unchanged.
bool SkinnedMeshRenderer::updateDynamicBoundsFromVertices()
{
    if (!mesh || !mesh->hasSkinWeights || boneMatrices.empty() || mesh->vertices.empty()
        || mesh->vertices.size() != mesh->skinWeights.size())
        return false;
    Math::Vector3 lo, hi;
    for (size_t v = 0; v < mesh->vertices.size(); ++v) {
        const Math::Vector3& p = mesh->vertices[v].position;
        const SkinWeight& w = mesh->skinWeights[v];
        Math::Vector4 sum {0, 0, 0, 0};
        float used = 0.0f;
        for (int k = 0; k < 4; ++k) {
            if (!(w.weights[k] > 0.0f) || w.joints[k] >= boneMatrices.size())
                continue;
            const Math::Vector4 r = boneMatrices[w.joints[k]] * Math::Vector4 {p.x, p.y, p.z, 1.0f};
            sum = {sum.x + r.x * w.weights[k], sum.y + r.y * w.weights[k], sum.z + r.z * w.weights[k],
                sum.w + r.w * w.weights[k]};
            used += w.weights[k];
        }
        // Dividing by `sum.w` makes up for skipped or unnormalised weights. With affine matrices
        // and usable weights 0.5 and 0.25, `sum.w` is 0.75 and the division restores a full
        // average. A vertex with no usable weight keeps its unskinned position.
        const Math::Vector3 q = used > 1e-6f && std::fabs(sum.w) > 1e-6f
            ? Math::Vector3 {sum.x / sum.w, sum.y / sum.w, sum.z / sum.w}
            : p;
        if (v == 0) {
            lo = q;
            hi = q;
        } else {
            lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
            hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
        }
    }
    const Math::Vector3 grow {0.05f, 0.05f, 0.05f};
    dynamicBoundsMin = lo - grow;
    dynamicBoundsMax = hi + grow;
    return true;
}

// Transforms the local box to world space and then pads it, so `boundsPadding` is in world units
// regardless of scale. Without a transform the local box is padded as it is; without a mesh the
// result is a zero box with no padding.
void SkinnedMeshRenderer::getWorldBounds(Math::Vector3& outMin, Math::Vector3& outMax) const
{
    if (!mesh) {
        outMin = {};
        outMax = {};
        return;
    }
    Math::Vector3 lo = dynamicBoundsValid ? dynamicBoundsMin : mesh->bounds.min;
    Math::Vector3 hi = dynamicBoundsValid ? dynamicBoundsMax : mesh->bounds.max;
    const Entity* entity = getEntity();
    if (entity && entity->getTransform()) {
        Math::Vector3 wlo, whi;
        entity->getTransform()->getWorldMatrix().transformAABB(lo, hi, wlo, whi);
        lo = wlo;
        hi = whi;
    }
    const Math::Vector3 pad {boundsPadding, boundsPadding, boundsPadding};
    outMin = lo - pad;
    outMax = hi + pad;
}

Math::Vector3 SkinnedMeshRenderer::getBoundsMin() const
{
    Math::Vector3 lo, hi;
    getWorldBounds(lo, hi);
    return lo;
}

Math::Vector3 SkinnedMeshRenderer::getBoundsMax() const
{
    Math::Vector3 lo, hi;
    getWorldBounds(lo, hi);
    return hi;
}

Math::Vector3 SkinnedMeshRenderer::getBoundsSize() const
{
    Math::Vector3 lo, hi;
    getWorldBounds(lo, hi);
    // Includes the padding on both sides: a padding of 0.5 adds 1 to each axis.
    return hi - lo;
}

Math::Vector3 SkinnedMeshRenderer::getBoundsCenter() const
{
    Math::Vector3 lo, hi;
    getWorldBounds(lo, hi);
    return (lo + hi) * 0.5f;
}

// Moves an arbitrary local point as if it were attached to the given vertex, using that vertex's
// weights. The result is in the renderer's local space, and is written only on success.
bool SkinnedMeshRenderer::skinLocalPointUsingVertex(
    size_t vertexIndex, const Math::Vector3& localPoint, Math::Vector3& result) const
{
    if (!mesh || !mesh->hasSkinWeights || boneMatrices.empty() || vertexIndex >= mesh->skinWeights.size())
        return false;
    const SkinWeight& w = mesh->skinWeights[vertexIndex];
    float total = 0.0f;
    for (int k = 0; k < 4; ++k)
        if (w.weights[k] > 0.0f && w.joints[k] < boneMatrices.size())
            total += w.weights[k];
    if (total <= 1e-6f)
        return false;
    Math::Vector4 sum {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        if (!(w.weights[k] > 0.0f) || w.joints[k] >= boneMatrices.size())
            continue;
        // Weights are rescaled over the usable bones: 0.6 and 0.2 become 0.75 and 0.25.
        const float f = w.weights[k] / total;
        const Math::Vector4 r
            = boneMatrices[w.joints[k]] * Math::Vector4 {localPoint.x, localPoint.y, localPoint.z, 1.0f};
        sum = {sum.x + r.x * f, sum.y + r.y * f, sum.z + r.z * f, sum.w + r.w * f};
    }
    if (std::fabs(sum.w) <= 1e-6f)
        return false;
    result = {sum.x / sum.w, sum.y / sum.w, sum.z / sum.w};
    return true;
}

void SkinnedMeshRenderer::applyBoneMatrices(const std::vector<Math::Matrix4x4>& matrices)
{
    // Must run before the assignment, which overwrites the matrices that motion vectors need as
    // the previous pose.
    keepPreviousMatrices();
    boneMatrices = matrices;
    updateDynamicBounds();
}

bool SkinnedMeshRenderer::getRenderedBoneWorldMatrix(int boneIndex, Math::Matrix4x4& out) const
{
    const Entity* entity = getEntity();
    if (!skeleton || !entity || !entity->getTransform() || boneIndex < 0
        || size_t(boneIndex) >= boneMatrices.size() || size_t(boneIndex) >= skeleton->bones.size())
        return false;
    // Recovers the bone's own transform from its skinning matrix. Taking that matrix as
    // `globalInverse * bone * inverseBind`, the two inverses cancel the outer factors and leave
    // `world * bone`.
    out = entity->getTransform()->getWorldMatrix() * skeleton->globalInverse.inversed()
        * boneMatrices[size_t(boneIndex)] * skeleton->bones[size_t(boneIndex)].inverseBind.inversed();
    return true;
}

void SkinnedMeshRenderer::OnEditorUpdate(float deltaTime)
{
    OnUpdate(deltaTime);
}

// Copies the pose of `poseSource` as it stands at this moment, so update order decides whether it
// is this frame's. Only the bone counts are compared, so both skeletons must list their bones in
// the same order. On false nothing has been changed and the caller can play its own clip.
bool SkinnedMeshRenderer::mirrorPoseSource()
{
    const SkinnedMeshRenderer* source = poseSource;
    if (!source || source == this || !source->isEnabled() || !skeleton || !source->skeleton
        || skeleton->bones.size() != source->skeleton->bones.size() || source->boneMatrices.empty())
        return false;
    keepPreviousMatrices();
    boneMatrices = source->boneMatrices;
    updateDynamicBounds();
    animationBoneMatrices
        = source->animationBoneMatrices.empty() ? source->boneMatrices : source->animationBoneMatrices;
    time = source->time;
    speed = source->speed;
    return true;
}

void SkinnedMeshRenderer::OnUpdate(float deltaTime)
{
    // Whoever drives the pose (an Animator, a ragdoll, a module) also keeps
    // the previous matrices; touching them here would break motion vectors.
    if (externalPoseOverrideEnabled || drivenByAnimator)
        return;
    // A successful mirror has already saved the previous matrices and refitted the bounds, so
    // return before either is done a second time.
    if (mirrorPoseSource())
        return;
    keepPreviousMatrices();
    SkinnedEntityPoseHost host(*this);
    if (!advancePlayback(deltaTime, host))
        return;
    if (poseCallback)
        poseCallback(deltaTime);
    // Comes after the callback so that bone matrices changed there are included in the bounds.
    updateDynamicBounds();
}

} // namespace Solvarin
