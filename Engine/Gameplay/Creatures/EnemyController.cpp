#include "Gameplay/Creatures/EnemyController.h"

#include "Gameplay/Creatures/LegacyActorProfiles.h"
#include "Gameplay/Creatures/MotionPolicyBytes.h"
#include "Gameplay/Damage/DamageModelAccess.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Damage/HealthAccess.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {
namespace {

// Minimum personal distance and personal gap of the built-in motion policy.
constexpr float kMinimumPersonalDistance = 1.34f;
constexpr float kPersonalGap = 0.38f;

Scene* sceneOf(const Component& component)
{
    return component.getEntity() ? component.getEntity()->getScene() : nullptr;
}

// The entity's own animator, else the first found depth-first through the children in order.
Animator* findAnimatorInHierarchy(const Transform* transform)
{
    if (!transform || !transform->getEntity())
        return nullptr;
    if (Animator* animator = transform->getEntity()->getComponent<Animator>())
        return animator;
    for (const Transform* child : transform->getChildren()) {
        if (Animator* animator = findAnimatorInHierarchy(child))
            return animator;
    }
    return nullptr;
}

// Pre-order: the entity's own renderer first, then each child subtree in order.
void collectSkinnedMeshes(const Transform* transform, std::vector<SkinnedMeshRenderer*>& out)
{
    if (!transform || !transform->getEntity())
        return;
    if (auto* mesh = transform->getEntity()->getComponent<SkinnedMeshRenderer>())
        out.push_back(mesh);
    for (const Transform* child : transform->getChildren())
        collectSkinnedMeshes(child, out);
}

float horizontalScale(const Transform* transform)
{
    if (!transform)
        return 1.0f;
    const Math::Vector3 scale = transform->getScale();
    return std::max(std::fabs(scale.x), std::fabs(scale.z));
}

const SkinnedMeshRenderer::AttackChains& builtInChains()
{
    static const SkinnedMeshRenderer::AttackChains chains = attackContactChains(LegacyActorContactRig::profile());
    return chains;
}

} // namespace

const char* EnemyController::stateName(State state)
{
    static const char* const names[] = {"Idle", "Threaten", "Chase", "Attack", "Hit", "Knockdown", "GettingUp", "Dead"};
    const auto value = static_cast<int32_t>(state);
    return value >= 1 && value <= 7 ? names[value] : names[0];
}

void EnemyController::restoreAutonomousHuntState(const HuntClient::State& state, const Math::Vector3& homePosition)
{
    huntStates[huntStateSelector ? 1 : 0] = state;
    huntHome = homePosition;
    autonomousHuntActive = true;
    huntPending = false;
    if (dependenciesMissing())
        findDependencies();
    Entity* entity = getEntity();
    if (entity && !driverSettings.huntRulesService.empty())
        huntRules.bind(entity, driverSettings.huntRulesService);
    huntRules.setPending(state);
    huntRules.applyPending();
    home = homePosition;
    huntInitialised = autonomous = driverSettings.dormantReleased = true;
    perception.rebind(entity);
    const Health* own = health.get();
    if (characterController && (!own || !own->isDead()) && !characterController->isEnabled())
        characterController->setEnabled(true);
}

void EnemyController::setSurvivalPolicy(Component* component)
{
    survivalMode = true;
    survivalActive = true;
    Component* target = component;
    if (component)
        survivalComponent = ComponentRef::of(component);
    else
        target = survivalTarget();
    if (target)
        target->setEnabled(true);
}

Component* EnemyController::survivalTarget() const { return survivalComponent.resolve(sceneOf(*this)); }

const SVActorMotorProfile& EnemyController::motor() const
{
    return driverProfiles.motor ? *driverProfiles.motor : LegacyActorMotor::profile(LegacyActorMotor::Kind::Humanoid);
}

const SVActorContactRig& EnemyController::contactRig() const
{
    return driverProfiles.contactRig ? *driverProfiles.contactRig : LegacyActorContactRig::profile();
}

RegionalDamageRuntime* EnemyController::regionalDamage() const { return DamageModelAccess::direct(getEntity()); }

void EnemyController::findDependencies()
{
    Entity* entity = getEntity();
    transform = entity ? entity->getTransform() : nullptr;
    characterController = entity ? entity->getComponent<CharacterController>() : nullptr;
    health = entity ? HealthAccess::direct(entity) : nullptr;

    const std::string& locomotion = driverSettings.locomotionRulesService;
    if (!locomotion.empty()) {
        locomotionClient.bind(entity, locomotion);
        boundLocomotionClient = &locomotionClient;
    } else {
        boundLocomotionClient = nullptr;
    }
    if (boundLocomotionClient && boundLocomotionClient->rigBindPending)
        boundLocomotionClient->bindRig(skinnedMesh ? skinnedMesh->getEntity() : nullptr);
    const std::string& animation = driverSettings.animationRulesService;
    if (!animation.empty()) {
        animationRules.bind(entity, animation);
        boundAnimationRules = &animationRules;
    } else {
        boundAnimationRules = nullptr;
    }

    Animator* animator = findAnimatorInHierarchy(transform);
    // A different animator than the one this creature switched off is not its to restore.
    if (!suppressedDisabled || !animator)
        suppressedComponent = ComponentRef::of(animator);

    skinnedMeshes.clear();
    collectSkinnedMeshes(transform, skinnedMeshes);
    skinnedMesh = skinnedMeshes.empty() ? nullptr : skinnedMeshes.front();

    const SkinnedMeshRenderer::AttackChains& chains = driverProfiles.contactRig ? attackChains : builtInChains();
    const SVActorEnvironmentContacts& contacts = driverProfiles.environmentContacts
        ? *driverProfiles.environmentContacts
        : LegacyActorContactRig::environment();
    for (SkinnedMeshRenderer* mesh : skinnedMeshes) {
        mesh->poseSource = mesh == skinnedMesh ? nullptr : skinnedMesh;
        mesh->actorEntity = entity;
        mesh->setAttackContactChains(&chains);
        mesh->setEnvironmentContacts(&contacts);
    }

    // Climb from the mesh's parent to the child of the creature's transform.
    renderedRoot = nullptr;
    if (skinnedMesh && skinnedMesh->getEntity() && skinnedMesh->getEntity()->getTransform()) {
        Transform* root = skinnedMesh->getEntity()->getTransform()->getParent();
        while (root && root->getParent() && root->getParent() != transform)
            root = root->getParent();
        renderedRoot = root;
    }

    if (boundLocomotionClient && boundLocomotionClient->bindRig(skinnedMesh ? skinnedMesh->getEntity() : nullptr))
        boundLocomotionClient->rigBindPending = false;
    refreshFootProfile();
    configureFootIKWhenPlaying();
}

bool EnemyController::dependenciesMissing() const
{
    return !transform || !characterController || !health || !skinnedMesh;
}

float EnemyController::personalSpaceDistance() const
{
    namespace Policy = MotionPolicyBytes;
    const float ownRadius = (characterController ? characterController->getRadius() : 0.3f) * horizontalScale(transform);
    Entity* target = targetEntity();
    const CharacterController* targetController = target ? target->getComponent<CharacterController>() : nullptr;
    const Transform* targetTransformed = target ? target->getTransform() : nullptr;
    const float targetRadius = (targetController ? targetController->getRadius() : 0.55f)
        * (target ? horizontalScale(targetTransformed) : 1.0f);
    const SVActorMotionPolicy* policy = driverProfiles.motionPolicy;
    const float minimum = policy ? policy->values[Policy::kMinimumDistance / 4] : kMinimumPersonalDistance;
    const float gap = policy ? policy->values[Policy::kPersonalGap / 4] : kPersonalGap;
    return std::max(minimum, ownRadius + targetRadius + gap);
}

void EnemyController::stopController()
{
    if (!characterController)
        return;
    characterController->moveInput = {};
    characterController->moveOverride = {};
    characterController->moveOverrideActive = false;
    characterController->velocity.x = 0.0f;
    characterController->velocity.z = 0.0f;
}

void EnemyController::takeMeshesFromAnimator()
{
    for (SkinnedMeshRenderer* mesh : skinnedMeshes) {
        if (!mesh->drivenByAnimator)
            continue;
        mesh->setDrivenByAnimator(false);
        meshesTakenFromAnimator.push_back(ComponentRef::of(mesh));
    }
}

void EnemyController::OnCreate()
{
    if (Entity* entity = getEntity()) {
        audioKey = "creature:" + entity->getName();
        footAudioKey = audioKey + ":feet";
    }
    findDependencies();
    resolveClipMapping();
    Health* own = health.get();
    lastHealth = own ? own->getCurrentHealth() : 0.0f;
    // The creature despawns itself after its death delay, takes its controller's input and plays its clips
    // itself; each is a hold, so a scene saved meanwhile keeps what was authored.
    if (own)
        own->holdDestroyOnDeath();
    if (characterController) {
        savedMoveSpeed = characterController->moveSpeed;
        if (characterController->heldUseInput < 0)
            characterController->heldUseInput = characterController->useInput ? 1 : 0;
        characterController->useInput = false;
    }
    if (Component* animator = suppressedComponent.resolve(sceneOf(*this)); animator && animator->isEnabled()) {
        animator->holdDisabled();
        suppressedDisabled = true;
    }
    takeMeshesFromAnimator();
    for (SkinnedMeshRenderer* mesh : skinnedMeshes)
        mesh->rootMotionEnabled = false;
    playStateClip(State::Idle, true, true);
}

void EnemyController::OnStart()
{
    takeMeshesFromAnimator();
    if (!driverSettings.dormant || driverSettings.dormantReleased || !characterController)
        return;
    stopController();
    if (characterController->isEnabled())
        characterController->setEnabled(false);
}

void EnemyController::OnDestroy()
{
    if (boundAnimationRules)
        boundAnimationRules->releaseAttackSlot();
    Entity* entity = getEntity();
    Scene* scene = sceneOf(*this);
    if (transform && entity) {
        // Only meshes still under the creature: a mesh removed meanwhile is not reached through a stale list.
        std::vector<SkinnedMeshRenderer*> meshes;
        collectSkinnedMeshes(transform, meshes);
        for (SkinnedMeshRenderer* mesh : meshes) {
            if (mesh->actorEntity != entity)
                continue;
            mesh->releaseActorContacts(entity);
            mesh->setProceduralLookProfile(nullptr);
            mesh->hitBone = -1;
            mesh->hitDuration = 0.0f;
            mesh->hitElapsed = 0.0f;
            mesh->releasePersistentDamagePose(getInstanceId());
        }
    }
    if (entity && characterController == entity->getComponent<CharacterController>() && characterController) {
        stopController();
        characterController->moveSpeed = std::max(savedMoveSpeed, 0.0f);
        if (characterController->heldUseInput >= 0) {
            characterController->useInput = characterController->heldUseInput == 1;
            characterController->heldUseInput = -1;
        }
    }
    if (Health* own = health.get())
        own->releaseDestroyOnDeath();
    Component* animator = suppressedComponent.resolve(scene);
    if (suppressedDisabled) {
        if (animator)
            animator->releaseHold();
        suppressedDisabled = false;
    }
    // A mesh handed back to an animator that is gone would wait for it and never play again.
    if (animator)
        for (const ComponentRef& ref : meshesTakenFromAnimator)
            if (auto* mesh = ref.resolveAs<SkinnedMeshRenderer>(scene))
                mesh->setDrivenByAnimator(true);
    meshesTakenFromAnimator.clear();
}

void EnemyController::OnPostAnimation(float dt)
{
    if (!navigation.getExcludedCells().empty() && transform) {
        const Math::Vector3 position = transform->getPosition();
        if (!navigation.inExcludedCell(getEntity(), position)) {
            lastAllowedPosition = position;
            lastAllowedPositionValid = true;
        } else if (lastAllowedPositionValid) {
            // World to local through the parent.
            transform->setPosition(lastAllowedPosition);
            stopController();
            navigation.clearSteering();
        }
    }
    if (const Health* own = health.get(); own && !own->isDead())
        grounding.finish(getEntity(), renderedRoot, characterController, motor());
    if (leapEnabled && strikeRemaining <= 0.0f) {
        leap.bind(getEntity());
        leap.finishFrame(dt);
    }
    encounterSignal = 0;
}

} // namespace Solvarin
