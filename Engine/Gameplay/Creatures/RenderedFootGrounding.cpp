// The rendered body's visible-sole grounding after animation.

#include "Gameplay/Creatures/RenderedFootGrounding.h"

#include "Animation/Skeleton.h"
#include "Gameplay/Creatures/LegacyActorProfiles.h"
#include "Physics/PhysicsRaycastHit.h"
#include "Physics/PhysicsWorld.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <string>

namespace Solvarin {
namespace {

using Math::Vector3;

std::string groundingLower(const std::string& text)
{
    std::string out(text);
    // std::tolower is undefined for negative values other than EOF, so characters pass through
    // unsigned char.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A null token matches no bone, an empty one every bone.
bool groundingTokenMatch(const char* token, const std::string& lowerName)
{
    return token && lowerName.find(groundingLower(token)) != std::string::npos;
}

// Collects the vertices skinned mainly enough to one foot's bones. The renderer must have a
// skeleton and a mesh, which bind checks before calling.
void groundingSamples(const SkinnedMeshRenderer& renderer, const char* const (&tokens)[2], float threshold,
    std::vector<RenderedFootGrounding::Sample>& out)
{
    // A threshold of 0 (or not a number) would take every weighted vertex: the grounding is off.
    if (!(threshold > 0.0f))
        return;
    const Skeleton& skeleton = *renderer.skeleton;
    std::vector<bool> marked(skeleton.bones.size(), false);
    bool any = false;
    for (size_t b = 0; b < skeleton.bones.size(); ++b) {
        const std::string name = groundingLower(skeleton.bones[b].name);
        marked[b] = groundingTokenMatch(tokens[0], name) || groundingTokenMatch(tokens[1], name);
        any = any || marked[b];
    }
    if (!any)
        return;
    const ComponentRef ref = ComponentRef::of(&renderer);
    const std::vector<SkinWeight>& weights = renderer.mesh->skinWeights;
    for (size_t v = 0; v < weights.size(); ++v) {
        float sum = 0.0f;
        // Weights of all marked bones are added up, so a vertex shared by foot and toe counts:
        // 0.15 + 0.1 = 0.25 passes a threshold of 0.2, though neither weight does alone. Joint
        // indices beyond the skeleton are ignored.
        for (int k = 0; k < 4; ++k)
            if (weights[v].joints[k] < marked.size() && marked[weights[v].joints[k]])
                sum += weights[v].weights[k];
        if (sum > threshold)
            out.push_back({ref, static_cast<uint64_t>(v)});
    }
}

// The lowest world point of a side's samples; false when none can be placed.
bool groundingLowest(const std::vector<RenderedFootGrounding::Sample>& samples, const Scene* scene, Vector3& lowest)
{
    bool found = false;
    for (const RenderedFootGrounding::Sample& sample : samples) {
        const auto* renderer = sample.renderer.resolveAs<SkinnedMeshRenderer>(scene);
        const Entity* owner = renderer ? renderer->getEntity() : nullptr;
        // Samples outlive the frame they were taken in, so the renderer, its mesh and the vertex
        // index are checked again on each use.
        if (!owner || !owner->getTransform() || !renderer->mesh || sample.vertex >= renderer->mesh->vertices.size())
            continue;
        Vector3 local;
        if (!renderer->skinLocalPointUsingVertex(
                static_cast<size_t>(sample.vertex), renderer->mesh->vertices[sample.vertex].position, local))
            continue;
        const Vector3 world = owner->getTransform()->getWorldMatrix().transformPoint(local);
        if (!found || world.y < lowest.y) {
            lowest = world;
            found = true;
        }
    }
    return found;
}

} // namespace

void RenderedFootGrounding::reset()
{
    entityId = 0;
    profile = nullptr;
    left.clear();
    right.clear();
}

// Appends without clearing, so binding the same tree twice without reset would duplicate samples.
// A transform without a usable mesh still has its children visited.
void RenderedFootGrounding::bind(Transform* transform, const SVActorMotorProfile& motor)
{
    if (!transform)
        return;
    if (const Entity* entity = transform->getEntity()) {
        const auto* renderer = entity->getComponent<SkinnedMeshRenderer>();
        if (renderer && renderer->mesh && renderer->skeleton) {
            groundingSamples(*renderer, motor.leftSoleTokens, motor.skinWeightThreshold, left);
            groundingSamples(*renderer, motor.rightSoleTokens, motor.skinWeightThreshold, right);
        }
    }
    for (Transform* child : transform->getChildren())
        bind(child, motor);
}

void RenderedFootGrounding::finish(
    Entity* entity, Transform* renderedRoot, CharacterController* controller, const SVActorMotorProfile& motor)
{
    Scene* scene = entity ? entity->getScene() : nullptr;
    PhysicsWorld* world = scene ? scene->getPhysicsWorld() : nullptr;
    if (!(motor.flags & 1u) || !entity || !renderedRoot || !controller || !controller->grounded || !world)
        return;
    // The profile is compared by address, so callers must pass a long-lived object; a new copy
    // each frame would rescan the skin weights each frame. The id is stored even if no samples are
    // found, which avoids repeated searches. Meshes added later are not picked up until a reset or
    // rebind.
    if (entity->getUUID().value() != entityId || &motor != profile) {
        reset();
        entityId = entity->getUUID().value();
        profile = &motor;
        bind(entity->getTransform(), motor);
    }
    // Clears bit 31 of the controller's mask for the ground probe.
    const uint32_t mask = controller->collisionMask & 0x7FFFFFFFu;
    // Starts as a marker for "no foot found ground". The larger correction wins: with ground at 0,
    // clearance 0.004 and soles at 0.10 and 0.05, the sides give -0.096 and -0.046. Using -0.046
    // puts the lower sole at 0.004, where -0.096 would push it below ground.
    float correction = -FLT_MAX;
    for (const std::vector<Sample>* side : {&left, &right}) {
        Vector3 lowest;
        if (!groundingLowest(*side, scene, lowest))
            continue;
        PhysicsRaycastHit hit;
        // The ray starts above the sole so that ground the foot has sunk into is still hit. With
        // the built-in 0.65 height and 2.4 length it reaches 1.75 below the sole. Surfaces too
        // steep for minGroundNormalY do not count.
        if (world->raycast(lowest + Vector3::Up * motor.groundRayHeight, Vector3::Down, motor.groundRayLength, hit,
                mask, false, entity)
            && hit.normal.y > motor.minGroundNormalY)
            correction = std::max(correction, hit.point.y + motor.soleClearance - lowest.y);
    }
    if (correction == -FLT_MAX || !std::isfinite(correction))
        return;
    const Transform* parent = renderedRoot->getParent();
    // The correction is in world units but is applied to a local position, so it is divided by the
    // parent's x scale. The absolute value keeps the direction under a mirrored parent, and the
    // 0.001 floor prevents division by zero.
    const float scale = parent ? std::max(std::fabs(parent->getScale().x), 0.001f) : 1.0f;
    Vector3 local = renderedRoot->getLocalPosition();
    // Only downward movement is capped: with maxSinkStep 0.35, a correction of -0.5 becomes -0.35,
    // while +0.5 is applied in full.
    local.y += std::max(correction, -motor.maxSinkStep) / scale;
    renderedRoot->setLocalPosition(local);
    renderedRoot->markDirty();
}

void RenderedFootGrounding::finish(Entity* entity, Transform* renderedRoot, CharacterController* controller)
{
    // The heavy profile has bit 0 set, which the full overload requires.
    finish(entity, renderedRoot, controller, LegacyActorMotor::profile(LegacyActorMotor::Kind::Heavy));
}

} // namespace Solvarin
