// The animation preview: one entity of the edited scene, alone in a private copy, posed and framed.
#include "Runtime/Engine.h"

#include "Core/Json/JsonErrorText.h"
#include "Core/Log.h"
#include "Core/Math/AABB.h"
#include "Core/Math/Quaternion.h"
#include "Core/Time.h"
#include "Rendering/RenderOptions.h"
#include "Rendering/Renderer.h"
#include "Runtime/EditorGeometry.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SelectionSystem.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"
#include "Serialization/SceneSerializer.h"

#include <algorithm>
#include <exception>
#include <unordered_set>

namespace Solvarin {

namespace {

// Shows one entity of the edited scene by copying that scene through its serialized text, cutting
// the copy down to the target's ancestors and subtree, and drawing the result with its own light
// and camera. A frame runs in a fixed order: get or rebuild the copy, find its camera, pose the
// target, frame the camera, then render. Entities of the copy are different objects from those of
// the source, so the target is found by UUID text in the copy. The rebuild flag and the remembered
// source pointer decide whether the existing copy can be reused.
constexpr const char* kPreviewSceneName = "Animation Preview Scene";
constexpr const char* kPreviewCameraName = "Animation Preview Camera";
constexpr const char* kPreviewLightName = "Animation Preview Light";
constexpr float kPreviewFieldOfView = 0.7853982f;

/// Pre-order over the entity and its descendants.
template<typename Visit>
void preOrder(Entity* entity, Visit&& visit)
{
    if (!entity)
        return;
    // The children are read after the visit returns, so a visitor must not destroy the entity or
    // change the child lists; callers that delete gather pointers first.
    visit(entity);
    for (Entity* child : entity->getChildren())
        preOrder(child, visit);
}

// Pre-order makes a parent's animator win over one on its descendants. The walk still covers the
// whole subtree; the guard only keeps later finds from replacing the first.
Animator* FindAnimatorPreviewTarget(Entity* entity)
{
    Animator* found = nullptr;
    preOrder(entity, [&](Entity* e) {
        if (!found)
            found = e->getComponent<Animator>();
    });
    return found;
}

void CollectSkinnedPreviewTargets(Entity* entity, std::vector<SkinnedMeshRenderer*>& out)
{
    preOrder(entity, [&](Entity* e) {
        if (auto* renderer = e->getComponent<SkinnedMeshRenderer>())
            out.push_back(renderer);
    });
}

// A light that is already directional is left untouched. One switched here claims the shared
// main-light slot only when it is empty, so it does not displace a light already registered there.
void makeDirectional(Light& light)
{
    if (light.type == Light::Type::Directional)
        return;
    light.type = Light::Type::Directional;
    if (!Light::s_MainLight)
        Light::s_MainLight = &light;
}

// Matches by name and requires a Light component, so an entity that merely shares the name does
// not count. Colour, intensity and rotation are set only on a newly created light.
void ensurePreviewLight(Scene& scene)
{
    for (const auto& owned : scene.getEntities())
        if (owned && owned->getName() == kPreviewLightName)
            if (Light* light = owned->getComponent<Light>()) {
                makeDirectional(*light);
                return;
            }
    Entity* entity = scene.createEntityWithState(kPreviewLightName, true);
    if (!entity)
        return;
    Light* light = entity->addComponent<Light>();
    makeDirectional(*light);
    light->color = {1.0f, 0.97f, 0.92f};
    light->intensity = 3.0f;
    light->castsShadows = false;
    entity->getTransform()->setRotation(Math::Quaternion(-0.31295618f, 0.26062024f, 0.08973874f, 0.90889078f));
}

} // namespace

Scene* Engine::ensureAnimationPreviewScene(Scene* source)
{
    if (!source || m_animationPreviewTargetUuid.empty())
        return nullptr;
    // Gathered first, so that the source's entity list is not being walked while destroyEntity
    // runs.
    std::vector<Entity*> strays;
    for (const auto& owned : source->getEntities())
        if (owned && owned->isEditorOnly() && owned->getName() == kPreviewCameraName)
            strays.push_back(owned.get());
    for (Entity* stray : strays)
        source->destroyEntity(stray);

    // Reuse depends on the source pointer and the flag, not on a comparison of scene contents. A
    // newly made scene is empty and therefore has to be filled.
    if (!m_animationPreviewScene) {
        m_animationPreviewScene = std::make_unique<Scene>(kPreviewSceneName);
        m_animationPreviewRebuildNeeded = true;
    } else if (!m_animationPreviewRebuildNeeded && source == m_animationPreviewSource) {
        return m_animationPreviewScene.get();
    }

    Scene* preview = m_animationPreviewScene.get();
    // A failed build may have replaced the copy's content already: the next request must build again.
    m_animationPreviewRebuildNeeded = true;
    // Transient entities and, without editor-only ones, the editor camera stay behind.
    try {
        const std::string text = SceneSerializer::SerializeScene(source, false);
        if (!SceneSerializer::DeserializeScene(preview, text, ""))
            return nullptr;
    } catch (const std::exception& e) {
        // Every frame asks again: the same reason is told once.
        static std::string s_told;
        // Only a repeat of the last reason is silent: failures A, A, B, A log A, B, A. The text is
        // static, so it also outlives a change of target.
        if (const std::string reason = jsonErrorText(e.what()); reason != s_told) {
            Log::error("Engine", "Animation preview copy failed: " + reason);
            s_told = reason;
        }
        return nullptr;
    }
    Entity* target = SceneCommands::getEntityByUUID(preview, m_animationPreviewTargetUuid);
    if (!target)
        return nullptr;

    // Ancestors stay because destroying one would take the target with it. With Root holding Arm
    // (the target, parent of Hand) and Leg (parent of Foot), the kept set is Root, Arm and Hand;
    // Leg is listed for destruction, and Foot is not, since its parent Leg is not kept.
    std::unordered_set<const Entity*> kept;
    for (Entity* e = target; e; e = e->getParent())
        kept.insert(e);
    preOrder(target, [&](Entity* e) { kept.insert(e); });
    std::vector<Entity*> pruned;
    for (const auto& owned : preview->getEntities()) {
        Entity* e = owned.get();
        // Destroying the topmost one takes its descendants along, none of which is kept either.
        if (e && !kept.count(e) && (!e->getParent() || kept.count(e->getParent())))
            pruned.push_back(e);
    }
    for (Entity* e : pruned)
        preview->destroyEntity(e);

    // Must follow the pruning, which would otherwise remove the new light as an entity outside the
    // target's line.
    ensurePreviewLight(*preview);
    m_animationPreviewSource = source;
    m_animationPreviewRebuildNeeded = false;
    return preview;
}

// Looked up on every call instead of cached, because a rebuild does not keep the camera. Name,
// editor-only flag and Camera component must all match; the first two are also what the stray
// sweep of the source scene looks for.
Entity* Engine::ensureAnimationPreviewCameraEntity(Scene* scene)
{
    if (!scene)
        return nullptr;
    for (const auto& owned : scene->getEntities())
        if (owned && owned->isEditorOnly() && owned->getComponent<Camera>() && owned->getName() == kPreviewCameraName)
            return owned.get();
    Entity* entity = scene->createEntityWithState(kPreviewCameraName, true);
    if (!entity)
        return nullptr;
    entity->setEditorOnly(true);
    Camera* camera = entity->addComponent<Camera>();
    camera->setEditorCamera(false);
    camera->setFieldOfView(kPreviewFieldOfView);
    camera->setClearColor({0.08f, 0.09f, 0.12f, 1.0f});
    // Only a starting pose: framing overwrites it before the preview is drawn.
    entity->getTransform()->setPosition({0.0f, 1.5f, 3.0f});
    entity->getTransform()->setRotation(Math::Quaternion::Identity);
    return entity;
}

Camera* Engine::ensureAnimationPreviewCamera(Scene* scene)
{
    Entity* entity = ensureAnimationPreviewCameraEntity(scene);
    return entity ? entity->getComponent<Camera>() : nullptr;
}

Entity* Engine::resolveAnimationPreviewTarget(Scene* scene)
{
    if (!scene || m_animationPreviewTargetUuid.empty())
        return nullptr;
    return SceneCommands::getEntityByUUID(scene, m_animationPreviewTargetUuid);
}

void Engine::applyAnimationPreviewPlayback(Entity* target)
{
    if (!target)
        return;
    // The preview scene is a copy: the animator is never needed again.
    if (Animator* animator = FindAnimatorPreviewTarget(target); animator && animator->isEnabled())
        animator->setEnabled(false);
    std::vector<SkinnedMeshRenderer*> renderers;
    CollectSkinnedPreviewTargets(target, renderers);
    const AnimationPreviewPlaybackState& state = m_animationPreviewPlayback;
    for (SkinnedMeshRenderer* renderer : renderers) {
        if (!renderer)
            continue;
        renderer->drivenByAnimator = false;
        renderer->setActiveClipIndex(state.clipIndex);
        // Negative times are raised to the start of the clip, so -0.25 samples 0. The state's own
        // playing and speed are not read here, so the pose advances only when the host supplies a
        // new time.
        renderer->time = std::max(state.time, 0.0f);
        renderer->looping = state.looping;
        renderer->playing = true;
        // Speed 0 holds the time; one step samples the pose there, wrapped or clamped to the clip.
        renderer->speed = 0.0f;
        renderer->OnUpdate(Time::s_FixedDeltaTime);
    }
}

void Engine::frameAnimationPreviewCamera(Camera* camera, Entity* target)
{
    Entity* eye = camera ? camera->getEntity() : nullptr;
    if (!eye || !target)
        return;
    // The found flag, not the box, tells whether anything was measured, since a zero box could
    // also be a real result.
    AABB box {Math::Vector3::Zero, Math::Vector3::Zero};
    bool found = false;
    EditorGeometry::AccumulateRenderableHierarchyBounds(target, box, found);
    if (!found)
        box = SelectionSystem::getEntityBounds(target);
    const Math::Vector3 size = box.max - box.min;
    const float radius = 0.5f * size.length();
    const Math::Vector3 centre = (box.min + box.max) * 0.5f;

    const Transform* transform = target->getTransform();
    const Math::Vector3 forward
        = transform ? transform->getRotation() * Math::Vector3::Forward : Math::Vector3(0.0f, 0.0f, -1.0f);
    Math::Vector3 horizontal(0.0f, 0.0f, -1.0f);
    // The facing is flattened to the ground plane. A target facing straight up or down leaves
    // almost nothing to normalise, so the default direction stays.
    if (forward.x * forward.x + forward.z * forward.z > 1e-6f)
        horizontal = Math::Vector3(forward.x, 0.0f, forward.z).normalized();
    Math::Vector3 right = horizontal.cross(Math::Vector3::Up);
    right = right.lengthSquared() > 0.0f ? right.normalized() : Math::Vector3::Zero;

    const Math::Vector3 look(centre.x, centre.y + 0.2f * size.y, centre.z);
    // Only the ratio of the three weights matters, as the offset is normalised below. For a target
    // facing (0, 0, -1) with right (1, 0, 0), the sum is (0.65, 0.32, 1.9): mostly behind, a
    // little to the right and above.
    Math::Vector3 offset = horizontal * -1.9f + right * 0.65f + Math::Vector3::Up * 0.32f;
    if (offset.lengthSquared() <= 1e-6f)
        offset = Math::Vector3(0.3f, 0.2f, 1.0f);
    if (offset.lengthSquared() > 0.0f)
        offset = offset.normalized();
    // The radius is half the box diagonal. A 1 by 2 by 1 box gives about 1.22 and a distance of
    // about 3.18; below a radius of roughly 0.48 the distance stays at 1.25, which keeps the eye
    // off tiny or empty targets.
    const float distance = std::max(2.6f * std::max(radius, 0.35f), 1.25f);
    const Math::Vector3 position = look + offset * distance;

    Transform* eyeTransform = eye->getTransform();
    eyeTransform->setPosition(position);
    eyeTransform->markDirty();
    const Math::Vector3 direction = look - position;
    const Math::Vector3 lookDirection
        = direction.lengthSquared() > 0.0f ? direction.normalized() : Math::Vector3::Zero;
    // The offset keeps a large horizontal part, so the view direction never runs parallel to the
    // up vector given here.
    eyeTransform->setRotation(Math::Quaternion::LookRotation(lookDirection, Math::Vector3::Up));
}

void Engine::renderAnimationPreview(Scene* activeScene)
{
    // A null scene passes through the camera request as null, so the single check below covers
    // both results.
    Scene* preview = ensureAnimationPreviewScene(activeScene);
    Entity* eye = ensureAnimationPreviewCameraEntity(preview);
    Camera* camera = eye ? eye->getComponent<Camera>() : nullptr;
    if (!preview || m_animationPreviewTargetUuid.empty() || !camera)
        return;
    Entity* target = SceneCommands::getEntityByUUID(preview, m_animationPreviewTargetUuid);
    if (!target)
        return;
    // The pose is applied before framing, so the bounds are read after the renderers have been
    // stepped. The surface is prepared only once nothing can return early any more.
    applyAnimationPreviewPlayback(target);
    frameAnimationPreviewCamera(camera, target);
    prepareSurface(m_previewSurface, static_cast<int32_t>(Renderer::RenderTargetPool::Preview), false);
    m_renderer->renderScene(preview, camera, RenderOptions::forPreview(), nullptr);
}

} // namespace Solvarin
