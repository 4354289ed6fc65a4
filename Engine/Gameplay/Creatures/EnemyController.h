#pragma once

#include "Scene/Component.h"
#include "Core/Math/Vector3.h"
#include "Core/UUID.h"
#include "Gameplay/Damage/BallisticImpactContext.h"
#include "Gameplay/Creatures/ActorVoicePolicyClient.h"
#include "Gameplay/Creatures/AnimationRulesClient.h"
#include "Gameplay/Shared/ComponentRef.h"
#include "Gameplay/Shared/ComponentView.h"
#include "Gameplay/Creatures/CreatureLeap.h"
#include "Gameplay/Creatures/CreatureNavigation.h"
#include "Gameplay/Creatures/CreaturePerception.h"
#include "Gameplay/Creatures/EnemyControllerClips.h"
#include "Gameplay/Creatures/EnemyControllerDriverSettings.h"
#include "Gameplay/Creatures/HuntClient.h"
#include "Gameplay/Creatures/LocomotionClient.h"
#include "Gameplay/Creatures/RenderedFootGrounding.h"
#include "Gameplay/Creatures/VoiceRulesClient.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"

#include "Core/UUID.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace Solvarin {

class Animator;
struct AnimationEvent;
class CharacterController;
class Health;
class IKConstraint;
class Skeleton;
class RegionalDamageRuntime;
class Transform;

/// Creature driver: stagger, crawl and get-up, survival mode and the
/// autonomous hunt. Holds the state the actor save record reads and writes.
class EnemyController : public Component {
    SOLVARIN_COMPONENT_TYPE(EnemyController)

public:
    /// Behaviour state value of getting up.
    static constexpr int32_t GettingUpState = 6;

    /// Behaviour states; the debug line prints their names.
    enum class State : int32_t { Idle = 0, Threaten = 1, Chase = 2, Attack = 3, Hit = 4, Knockdown = 5, GettingUp = 6, Dead = 7 };
    /// How the creature moves: not at all, or with the walk, crawl or run clip (run falls back to walk).
    enum class LocomotionMode : int32_t { None = 0, Walk = 1, Crawl = 2, Run = 3 };

    EnemyController() = default;

    /// The state's name for the debug line; "Idle" for a value outside 1..7.
    static const char* stateName(State state);

    bool groupsInsetShadows() const override { return true; }

    /// Audio keys, dependencies, health and controller take-over, animator suppression and root motion off.
    void OnCreate() override;
    /// A dormant creature not yet released holds its controller still and off.
    void OnStart() override;
    /// Releases the attack slot, detaches the skinned meshes and gives back what `OnCreate` took.
    void OnDestroy() override;
    /// Keeps the creature out of excluded navigation cells, then the grounding and leap frame.
    void OnPostAnimation(float dt) override;

    /// Looks up everything the creature drives: transform, controller, health, rules clients, animator,
    /// skinned meshes and the rendered root.
    void findDependencies();
    /// No transform, controller, valid health or skinned mesh.
    bool dependenciesMissing() const;
    /// Distance the creature keeps from its target: both radii scaled by their transforms plus the motion
    /// policy's gap, at least its minimum distance.
    float personalSpaceDistance() const;
    /// Zeroes the controller's move input, move flag and horizontal velocity.
    void stopController();
    /// The regional damage runtime of the creature's module, looked up each time (null when none).
    RegionalDamageRuntime* regionalDamage() const;
    /// The motor profile in use: the module's, else the built-in humanoid one.
    const SVActorMotorProfile& motor() const;

    /// Restores an autonomous hunt from a saved state and home position.
    void restoreAutonomousHuntState(const HuntClient::State& state, const Math::Vector3& home);
    /// Enables survival mode: latches it active and enables the survival component (kept by identity).
    void setSurvivalPolicy(Component* survivalComponent);
    /// The survival component while it exists; null once it is gone.
    Component* survivalTarget() const;
    /// The driver's checkpoint record for a module's actor-driver checkpoint: stagger, crawl and
    /// get-up state, and the hunt block when the autonomous hunt runs.
    SVActorDriverCheckpoint captureDriverCheckpoint() const;
    /// Applies a checkpoint record; 0 (nothing changed) for flags above 15, a stagger or crawl value that
    /// is not finite, or, with bit 0, a hunt phase above 4 or a hunt value that is not finite.
    int restoreDriverCheckpoint(const SVActorDriverCheckpoint& checkpoint);

    // Stagger.
    float accumulatedStaggerDamage = 0.0f;
    float staggerRemaining = 0.0f;
    float staggerRecovery = 0.0f;
    int32_t behaviourState = 0;
    // Crawl and get-up.
    bool crawlTransitionPending = false;
    bool crawlCommitted = false;
    bool gettingUpLatch = false;
    float crawlRecoveryElapsed = 0.0f;
    float crawlRecoveryDelay = 0.0f;
    // Survival.
    bool survivalMode = false;
    bool survivalActive = false;
    /// The component survival mode enables, by identity: a removed component is skipped.
    ComponentRef survivalComponent;
    // Autonomous hunt.
    bool autonomousHuntActive = false;
    HuntClient::State huntStates[2];
    /// Which of the two held states is current.
    bool huntStateSelector = false;
    Math::Vector3 huntHome;
    bool huntPending = false;
    /// Hunts started since the driver last came to rest.
    uint32_t huntCounter = 0;
    float huntTimer = 0.0f;
    uint64_t lastNoiseSequence = 0;
    /// The creature's health, built-in or a module's view; empty once that health is gone.
    ComponentView<Health> health;

    // What a driving module provides (EnemyControllerDriverSettings.cpp).
    /// Copies the settings record into `driverSettings` with the creature's clamps; the service names
    /// are stored as texts (null = empty).
    void applyProjectSettings(const SVActorDriverSettings& settings);
    /// Keeps the motor profile (null: the built-in one).
    void applyProjectMotor(const SVActorMotorProfile* profile);
    /// Keeps the contact rig and its environment contacts (each null: the built-in one).
    void applyProjectContactRig(const SVActorContactRig* rig, const SVActorEnvironmentContacts* contacts);
    /// Takes a copy of the combat record; combat turning on seeds `combatStart` and the leap cooldown with its
    /// value 0. Its switch enables leaps and values 0 to 4 are the leap's initial cooldown, cooldown, recovery,
    /// speed and damage scale.
    void applyProjectCombat(const SVActorCombatSettings& combat);
    /// Binds the creature to its driving module and entity (the creature is a companion of the driver,
    /// not attached); replaces an earlier binding.
    void bindDriverModule(Entity* entity, std::unique_ptr<ActorDriverModule> module);
    /// Drops the binding: nothing reaches the module afterwards. The settings and profiles stay.
    void releaseDriverModule() { m_driverModule.reset(); }
    ActorDriverModule* driverModule() const { return m_driverModule.get(); }
    /// Asks the bound module to push its settings again; false when unbound or refused.
    bool resynchroniseDriver();
    /// The bound module's leap motion; null when unbound or without one.
    const SVActorLeapMotion* leapMotion() const;
    EnemyDriverSettings driverSettings;
    EnemyDriverProfiles driverProfiles;

    // Module-linked hooks and records (set by the owner).
    /// The driving component while it binds the creature; not owned.
    Component* owner = nullptr;
    /// Its module instance, first argument of every module hook; opaque.
    void* moduleInstance = nullptr;
    const void* locomotionPolicy = nullptr;
    const void* leapPolicy = nullptr;
    const void* meleeSoundPolicy = nullptr;
    const void* attackPolicy = nullptr;
    int32_t leapEnabled = 0;
    float leapInitialCooldown = 0.0f;
    float leapCooldown = 0.0f;
    float leapRecovery = 0.0f;
    float leapSpeed = 0.0f;
    float leapDamageScale = 0.0f;
    /// Built from the contact rig; the built-in rig's chains without one.
    SkinnedMeshRenderer::AttackChains attackChains;
    CreatureLeap leap;
    float leapCooldownRemaining = 0.0f;
    float strikeRemaining = 0.0f;
    float strikeDuration = 0.0f;
    float voiceCooldown = 0.0f;
    Math::Vector3 handContactPoint;
    Math::Vector3 handContactNormal;
    bool handContactEnabled = false;
    Math::Vector3 lastAllowedPosition;
    bool lastAllowedPositionValid = false;
    RenderedFootGrounding grounding;
    bool revealed = false;
    float restartRate = 0.58f;
    float restartRampDuration = 1.35f;
    float restartRampRemaining = 0.0f;

    // What the creature drives, found by `findDependencies` (none owned).
    Transform* transform = nullptr;
    /// The transform between the creature and its animated mesh that carries the rendered body.
    Transform* renderedRoot = nullptr;
    CharacterController* characterController = nullptr;
    /// The animator found under the creature, disabled while the creature lives; by identity, so an
    /// animator removed first is skipped.
    ComponentRef suppressedComponent;
    bool suppressedDisabled = false;
    SkinnedMeshRenderer* skinnedMesh = nullptr;
    std::vector<SkinnedMeshRenderer*> skinnedMeshes;
    /// The meshes whose follow-animator flag this creature cleared, so its clips play on them; set again
    /// when the creature goes. By identity, so a mesh removed meanwhile is skipped.
    std::vector<ComponentRef> meshesTakenFromAnimator;
    /// Clears the follow-animator flag of every mesh that still has it. Run at creation and again at the
    /// start, since an animator created after the creature sets it anew.
    void takeMeshesFromAnimator();

    // Rules clients; the published pointers are null while their service name is empty.
    LocomotionClient locomotionClient;
    LocomotionClient* boundLocomotionClient = nullptr;
    AnimationRulesClient animationRules;
    AnimationRulesClient* boundAnimationRules = nullptr;
    HuntClient huntRules;
    VoiceRulesClient voiceRulesClient;
    ActorVoicePolicyClient voicePolicyClient;

    /// The target by UUID: resolved through the scene whenever it is read, so a destroyed player is
    /// never reached.
    UUID targetId {0};
    bool autonomous = false;
    bool policyPursue = false;
    bool policyTargetSeen = false;
    bool policyUseAnchor = false;
    Math::Vector3 home;
    bool huntInitialised = false;
    float huntAccumulator = 0.0f;
    bool huntSteerToGoal = false;
    Math::Vector3 huntSteering;
    Math::Vector3 perceivedTargetPosition;
    Math::Vector3 huntDestination;
    Transform* targetTransform = nullptr;
    ComponentView<Health> targetHealth;
    float targetSearchTimer = 0.0f;
    float savedMoveSpeed = 0.0f;

    // Clips.
    int32_t idleClip = -1, walkClip = -1, crawlClip = -1, runClip = -1, threatenClip = -1, hitClip = -1,
            knockdownClip = -1, getUpClip = -1, deadClip = -1;
    std::vector<int32_t> attackClips;
    std::vector<int32_t> hitReactionClips;
    State state = State::Idle;
    LocomotionMode locomotionMode = LocomotionMode::None;
    int32_t currentClip = -1;
    bool clipLooping = true;
    float clipSpeed = 1.0f;
    float clipTime = 0.0f;
    float clipLength = 0.0f;
    float stateTime = 0.0f;
    float lastHealth = 0.0f;
    float attackHoldTimer = 0.0f;
    bool getUpRequested = false;
    float getUpDuration = 0.0f;
    float deathTime = 0.0f;
    uint32_t attackCount = 0;
    int32_t lastAttackClip = -1;
    uint32_t attackPickSeed = 0x7F4A7C15u;
    int32_t hitReactionCursor = 0;
    Math::Vector3 attackDirection = Math::Vector3::Forward;
    Math::Vector3 hitDirection = Math::Vector3::Back;
    int32_t attackVariant = 0;
    int32_t eventClip = -1;
    float eventPrevTime = 0.0f;
    float eventTime = 0.0f;
    bool eventLooping = false;
    float eventSpeed = 1.0f;
    bool authoredHitWindow = false;
    bool hitWindowOpen = false;
    bool sweepPointValid = false;
    Math::Vector3 lastSweepPoint;
    /// Entities hit in the current attack, by UUID: a new entity at a freed one's address is not immune.
    std::unordered_set<UUID> hitEntities;

    // Voice and sound.
    /// "creature:" and the entity name.
    std::string audioKey;
    /// `audioKey` and ":feet".
    std::string footAudioKey;
    uint32_t idleVoiceCount = 0;
    float idleVoiceTimer = 0.0f;
    float painVoiceTimer = 0.0f;
    float locomotionClock = 0.0f;
    float yawErrorDegrees = 0.0f;
    float turnSpeed = 0.0f;
    // Senses and way-finding.
    /// Sight and hearing of the target through the scene's cells and portals.
    CreaturePerception perception;
    /// Routes through doorways and around obstacles; its excluded cells bound where the creature may stand.
    CreatureNavigation navigation;

    // The frame and the state machine (EnemyControllerFrame.cpp).
    /// One frame of thinking; nothing outside the game view.
    void OnUpdate(float dt) override;
    /// The target when it lives active (with its ancestors) in this entity's scene; null otherwise.
    Entity* targetEntity() const;
    /// Module survival policy of the hunt: the module (or the built-in hunt) drives destination and steering.
    void setSurvivalPolicy(bool activate, bool pursue, bool targetSeen, const Math::Vector3& anchor, bool useAnchor);
    /// The horizontal distance the look and the debug line use: to the target, or to the perceived
    /// position while the survival policy hides the target; infinity without target.
    float targetDistance() const;
    /// Enters a state: its clip and entry actions.
    void enterState(State next);
    /// The debug line every 15th call over all creatures with debug logging.
    void emitDebugLog();
    /// Calls shared by all creatures' debug lines.
    static uint64_t debugLogCounter;
    /// When set, each frame step appends its number (1 to 22) as it starts.
    std::vector<int>* stepTrace = nullptr;

    // Clips (EnemyControllerClips.cpp).
    /// Role-to-clip rules over the animated mesh's clip names.
    void resolveClipMapping();
    /// Index of the first clip whose lower-cased name equals the lower-cased name; -1 without one.
    int32_t findPreferredClip(const char* name) const;
    /// Plays the state's clip; nothing when not forced and the state is the current one.
    void playStateClip(State next, bool restart, bool force);
    /// Applies a clip change to every mesh with its crossfade.
    void playClip(int32_t clip, bool loop, float speed, bool restart);
    /// Opens or closes the hit window and plays the sound of one notify event.
    void dispatchClipEvent(const AnimationEvent& event);
    /// Chooses the attack clip (xorshift pick among the best scores, never the last one when others tie).
    int32_t chooseAttackClip();

    // Clip events (EnemyControllerStatesPending.cpp).
    /// Walks the notify events between the two event times of the current clip and dispatches each.
    void processClipEvents(float dt);

    // State behaviours and melee (EnemyControllerStates.cpp, EnemyControllerMelee.cpp).
    /// A gait (0 walk, 1 run, 2 crawl) with its speed before the chase multipliers.
    struct GaitChoice {
        uint32_t gait = 0;
        float speed = 0.0f;
    };
    /// The approach decision: stop, hold, back off or move.
    enum class Approach : uint32_t { Stop = 0, Hold = 1, BackOff = 2, Move = 3 };
    /// Attack step flags.
    static constexpr uint32_t AttackCloseIn = 2, AttackFinished = 4;

    /// The built-in gait: crawl when crawling; walk when revealed; run beyond 6.75 m (5.55 m while
    /// already running, always without slow locomotion) unless turned 68 degrees or more away.
    static GaitChoice builtInGait(float distance, bool crawling, bool revealedNow, bool slowLocomotion,
        bool running, float yawError, float chaseSpeed, float walkOverride);
    /// The module gait hook's answer when it is in range (gait at most 2, speed finite in [0, 1e6]),
    /// gait 2 (crawling) or 0 with speed 0 when it fails; the built-in gait without the hook.
    GaitChoice chooseGait(float distance, float approachDistance, float attackReach, bool crawling);
    /// The built-in approach rule (see `decideApproach`).
    static Approach builtInApproach(float distance, float approachDistance, float detectionRange, bool anchored,
        bool chasing, bool pursuing);
    /// The module approach hook's answer up to 3, else the built-in rule.
    Approach decideApproach(float distance, float approachDistance);
    /// Max of the attack range and personal distance plus the policy's reach pad.
    float attackReach() const;
    /// The module permission hook decides when linked (1 = may attack); else the built-in refusals.
    bool attackPermitted(float distance, float reach, bool legsDisabled);
    /// Attack step flags from the module hook, else the built-in rule (close in during the lunge window
    /// while the gap exceeds 0.045; finished with the clip or at the timing's duration).
    uint32_t attackStep(float gap, float dt, bool targetPresent, bool clipFinished);
    /// One xorshift-32 step (0 starts from the built-in seed).
    static uint32_t nextPickSeed(uint32_t seed);
    /// Picks among clips within 0.12 of the best score (all of them when none scores), never repeating
    /// `lastAttackClip` when another candidate exists; advances the seed and counts the attack.
    int32_t pickAttackClip(const std::vector<std::pair<int32_t, float>>& scored);
    /// Draws `crawlRecoveryDelay` in [min, max] from the pick seed.
    void chooseCrawlRecoveryDelay();
    /// The sweep from `from` to `to` in steps no longer than max(radius / 2, 0.05); the end point last.
    static std::vector<Math::Vector3> sweepSubPoints(const Math::Vector3& from, const Math::Vector3& to, float radius);
    /// Applies the attack's hits at one sweep sub-point: target capsule, reach and sphere tests.
    void applyAttackHitsAtPoint(const Math::Vector3& point);
    /// Hits one touched entity: its health owner unless that is the attacker, already hit, dead or behind
    /// a wall (mask 0xFFFFFF7F). True when damage was applied.
    bool applyAttackHitAtPoint(Entity* touched, const Math::Vector3& point);
    /// Closes the hit window and forgets who was hit.
    void endAttackHitWindow();
    /// Stagger accumulation and knock back of one impact.
    void OnDamageImpact(const BallisticImpactContext& impact) override;
    /// The knock back speed of an impact, 0 when it causes none: a head hit, energy 1000 or severity 0.14.
    static float knockBackStrength(const BallisticImpactContext& impact, float maximumHealth);
    /// Death, crawl onset and hit reactions from the health's current value.
    void updateHealthState();
    void updateLocomotion(float dt);
    void updateThreaten(float dt);
    void updateAttack(float dt);
    void updateHit(float dt);
    void updateKnockdown(float dt);
    void updateGettingUp(float dt);
    void updateDead(float dt);
    /// Starts getting up from a committed crawl when recovery is enabled and a get-up clip exists.
    void beginGettingUp();
    /// Pushes the creature out of overlapping colliders in at most three passes; the passes made.
    int depenetrate();
    /// Pushes the creature away from a too-close target, by at most 0.72 m; the push made.
    float applyPersonalSpace();
    /// The legs of the regional damage state are disabled.
    bool legsDisabled() const;

    /// The module's melee traits of a lower-cased clip name; the zero record when refused or invalid.
    SVActorMeleeTraits meleeTraits(const std::string& clip) const;
    /// The module's melee timing of a clip and attack index; the defaults when refused or invalid.
    SVActorMeleeTiming meleeTiming(const std::string& clip, uint32_t attackIndex) const;
    /// The module's sound mix; empty when refused or any counted layer is invalid.
    SVActorSoundMix soundMix(const SVActorSoundInput& input) const;
    static bool validMeleeTraits(const SVActorMeleeTraits& traits);
    static bool validMeleeTiming(const SVActorMeleeTiming& timing);
    static bool validSoundMix(const SVActorSoundMix& mix);
    /// What a refused timing answer gives: rate 1, duration 1, hit 0.3 to 0.5, lunge 0.15 to 0.3, recovery
    /// 0, abort recovery 0.6, extension 0.08, no whoosh.
    static SVActorMeleeTiming refusedMeleeTiming();
    /// The timing of the current attack clip (copied when the clip plays).
    SVActorMeleeTiming attackTiming {1.0f, 1.55f, 0.42f, 0.73f, 0.24f, 0.46f, 0.1f, 0.62f, 0.08f, -1.0f, -1};
    SVActorMeleeTraits attackTraits {};
    uint64_t impactSoundSequence = 0;
    uint64_t stepSoundSequence = 0;
    // Engaging the target: threaten, attack frames, melee sound and head look (EnemyControllerMelee.cpp,
    // EnemyControllerLook.cpp).
    /// The point threaten and attack face: the target, or the perceived position while the survival
    /// policy hides the target (not seen, or anchored); null without a target transform.
    std::optional<Math::Vector3> engagedTargetPoint() const;
    /// The animation rules' consent to an attack: state flag 32 at once, else an attack slot (answer
    /// word 1). Without rules the attack is granted.
    bool grantAttack();
    /// Hand-reach targets and weights of one attack frame; both weights 0 when the hands do not reach.
    struct HandReach {
        Math::Vector3 first, second;
        float firstWeight = 0.0f, secondWeight = 0.0f;
    };
    HandReach attackHandReach();
    /// Writes the two hand-reach targets and weights to every skinned mesh.
    void applyHandReach(const HandReach& reach);
    /// The contact rig in use: the module's, else the built-in one.
    const SVActorContactRig& contactRig() const;
    /// The door strike's hands on the surface of `handContactPoint` and `handContactNormal`: both moved along
    /// the normal onto one plane, the farther hand weighted by the strike's ramp. Empty when a hand bone is
    /// missing.
    std::optional<HandReach> doorStrikeHandContact();
    /// Where the attack sweep starts: the world position of the attack variant's first matching bone, else
    /// the body raised by a metre.
    Math::Vector3 attackSweepBase() const;
    /// The sound mix's melee impact layers at `point`; nothing without layers.
    void playMeleeImpact(const Math::Vector3& point);
    /// The path under which a sound file exists (absolute, under the audio assets folder, under the
    /// asset root, or as given; on disk or in the content pak), else empty.
    static std::string resolveEventAudioPath(const std::string& path);
    /// The intensity of a hit reaction: the health lost over the maximum (at least 1) times 1.3 plus the
    /// region's bias, within 0.93 to 1.3.
    static float hitReactionIntensity(float lost, float maximumHealth, DamageRegion region);
    /// Reacts to health lost since the last frame: `hitDirection`, the meshes' hit reactions without a
    /// regional damage view, and the pain voice.
    void reactToDamage(const Health& own, float current);
    /// The procedural head look: the look profile, its weight and target on the mesh.
    void updateHeadLook();

    // Feet on the ground and foot IK (EnemyControllerFeet.cpp).
    /// Rebuilds the foot name lists from the motor profile and resets all grounding state.
    void refreshFootProfile();
    /// Finds or adds the entity's foot IK constraint and writes the leg chains when it may drive it.
    void configureFootIK();
    /// Builds the sole and hand sample lists once, until the next `refreshFootProfile`.
    void bindSurfaceSamples();
    /// World matrix of the first animated-mesh bone matching one of the names (in order; exact lower-case or
    /// compact letters-and-digits form); false without a match or a skinning matrix for it.
    bool computeBoneWorld(const std::vector<std::string>& names, Math::Matrix4x4& out) const;
    /// The rendered world matrix of a contact bone given by four candidate names.
    bool computeContactBoneWorld(const char* const (&names)[4], Math::Matrix4x4& out) const;
    /// World bounds of the creature's enabled skinned meshes; false when none contributed.
    bool computeTightSkinnedBounds(Math::Vector3& outMin, Math::Vector3& outMax) const;
    /// Lowest world height of a side's sole samples (0 left, 1 right); FLT_MAX when none.
    float visibleFootSoleY(int side);
    /// Largest projection of the hand samples on `direction`; -FLT_MAX when none.
    float renderedHandFront(const Math::Vector3& direction);
    /// The per-frame grounding of the rendered root and the foot IK weights and targets.
    void updateFootGrounding(float dt);
    /// One step of bringing the rendered feet onto the controller's bottom; true when converged.
    bool snapVisualFeetToControllerGround(float maxStep);
    /// The owned foot IK constraint while it exists; null otherwise.
    IKConstraint* ownedFootIK() const;

    /// One side's grounding state (index 0 left, 1 right).
    struct FootSide {
        float groundY = 0.0f;
        Math::Vector3 footPosition;
        Math::Vector3 probePoint;
        Math::Vector3 plantPoint;
        float footOffset = 0.0f;
        float footWeight = 0.0f;
        bool groundHit = false;
        bool planted = false;
    };
    std::vector<std::string> leftFootNames;
    std::vector<std::string> rightFootNames;
    /// Skinned surface vertices; renderers by identity, so a mesh removed during play is skipped.
    std::vector<RenderedFootGrounding::Sample> leftSoleSamples;
    std::vector<RenderedFootGrounding::Sample> rightSoleSamples;
    std::vector<RenderedFootGrounding::Sample> handSamples;
    bool samplesBound = false;
    /// The entity's foot IK constraint by identity (not owned by the creature); a removed one is skipped.
    ComponentRef footIK;
    /// Set when this creature configured `footIK` and may drive it.
    bool footIKOwned = false;
    /// The foot IK waits for play: outside it a constraint added or taken would be saved with the scene.
    bool footIKPending = false;
    /// `configureFootIK` now while the scene manager plays, else at the first grounding frame in play.
    void configureFootIKWhenPlaying();
    FootSide feet[2];
    float probeTimer = 0.0f;
    float soleOffset = 0.0f;
    bool soleMeasured = false;
    /// The foot lists' bone matches for the skeleton they were made on (-1: none).
    struct FootBoneMatch {
        const Skeleton* skeleton = nullptr;
        size_t boneCount = 0;
        int32_t bone = -1;
    };
    mutable FootBoneMatch footBoneMatches[2];
    /// The bone index of the first name matching a bone (exact lower-case or compact form); -1 without one.
    static int32_t matchFootBone(const Skeleton& skeleton, const std::vector<std::string>& names);

    // Voice, occlusion and steps (EnemyControllerVoice.cpp).
    /// Who speaks and why; only `Idle` is gated by the policy's flags and the listener's distance.
    enum class VoiceRole : uint32_t { Idle = 0, Alert = 1, Attack = 2, Pain = 3, Death = 4 };
    /// One voice line chosen through the voice rules; stops silently at the first refused answer.
    void playCreatureVoice(VoiceRole role);
    /// Eases the voice occlusion toward what three rays to the listener measured at the last probe.
    void updateCreatureOcclusion(float dt, const SVActorVoicePolicy& policy);
    /// One step sound at the foot's contact bone (or beside the body) with the surface under it.
    void playCrawlStep(bool left, bool run);
    /// The surface type under a step: 1 (wood) as soon as the entity or an ancestor has a wood collider
    /// or a name containing "wood" in any case, else the first non-zero collider surface met, else 0.
    static uint32_t stepSurface(const Entity* hitEntity);
    /// Choice id of the last chosen voice, handed back to the module.
    uint64_t lastVoiceChoice = 0;
    /// A voice has been chosen at least once (the module sees bit 4 on the first voice only).
    bool voiceChosen = false;
    float occlusionTimer = 0.0f;
    /// 0 (clear) to the policy's `occlusionMax`.
    float voiceOcclusion = 0.0f;
    /// What the last probe measured.
    float occlusionTarget = 0.0f;

    // Roaming, chase steering and turning (EnemyControllerChase.cpp).
    /// The motion policy used without a module record.
    static const SVActorMotionPolicy& builtInMotionPolicy();
    /// The float at a byte offset of the module's motion policy, else of the built-in one.
    float motionValue(size_t byteOffset) const;
    /// Turn speed (degrees per second) the creature accelerates toward for an angle still to turn: slow to fast
    /// up to the profile's full-turn angle, times the rules' facing factor, over the inertia clamped to 0.5..3.
    static float turnTargetSpeed(float angleDegrees, const SVActorMotorProfile& profile, float facing, float inertia);
    /// Turns toward a horizontal direction at the motor profile's rates; `rate` is the time step. Stores the
    /// remaining angle as `yawErrorDegrees`. Nothing without transform or for a direction shorter than 1e-3.
    void rotateToward(const Math::Vector3& direction, float rate);
    /// Removes the controller's velocity along a horizontal direction above `maxSpeed` (floor 0).
    void limitClosingVelocity(const Math::Vector3& direction, float maxSpeed);
    /// Stops and holds the idle pose, or the slowed crawl of a crawling creature; the clocks advance.
    void holdStoppedLocomotionPose(float dt);
    /// The clip a mode plays: run and crawl fall back to the walk clip.
    int32_t locomotionClip(LocomotionMode mode) const;
    /// Plays a mode's clip looping; an autonomous creature's rate follows its real speed (0.12 to 1).
    void playLocomotion(LocomotionMode mode, float rate);
    /// The two foot-contact phases of the mode: the rules' answer, else the built-in pair.
    std::pair<float, float> contactPhases(LocomotionMode mode);
    /// Footsteps for the contact phases crossed between two clip times, at most two; the steps played.
    int updateLocomotionFootsteps(float previousTime, float time, LocomotionMode mode);
    /// Roaming speed without a module policy: crawl, small or large body base, mobility, sway, slowing near
    /// the waypoint (clamp(distance / 1.1, 0.2, 1)).
    static float builtInRoamSpeed(float waypointDistance, float clock, float phase, float walkOverride,
        float mobility, bool crawling, bool largeBody);
    /// Chase speed ease toward the approach distance (1 when anchored); at least 0.65 while pressing an attack.
    static float approachEase(float distance, float approachDistance, bool anchored, bool pressing);
    /// What bends the chase direction sideways.
    struct ChaseSteer {
        bool orbit = false;
        float orbitSide = 0.0f;
        float distance = 0.0f;
        float clock = 0.0f;
        bool limp = false;
        float gaitBias = 0.0f;
    };
    /// The chase direction with the orbit (inside the orbit start distance), the weave (beyond the weave start)
    /// and the limp added along Up x direction, renormalised after each.
    static Math::Vector3 steerChaseDirection(const Math::Vector3& direction, const Math::Vector3& fallbackSide,
        const ChaseSteer& steer, const SVActorMotionPolicy& policy);
    /// The limp's clip rate scale, 0.76 to 1.12.
    static float limpRateScale(float gaitBias, float clock, const SVActorMotionPolicy& policy);
    /// The direction to turn toward: the locomotion rules' steering answer when bound (zero when refused).
    Math::Vector3 turnDirection(const Math::Vector3& direction, float speed, float dt);
    struct SolvedGait {
        float speed = 0.0f;
        float rate = 1.0f;
    };
    /// Speed and clip rate of a mode from the locomotion rules' gait solver; a refused answer keeps a positive
    /// finite speed with rate 1; without rules the built-in walk and run rates.
    SolvedGait solveLocomotionGait(LocomotionMode mode, float speed);
    /// The regional damage speed scale; 1 without regional damage or when not finite.
    float mobilitySpeedScale() const;
    /// Roams toward `huntDestination` through the navigation, or holds near a seen target or on arrival.
    void updateRoaming(float dt, const Math::Vector3& targetPoint, bool hasTarget);

    // Scripted encounters and survival (EnemyControllerEncounter.cpp). The callers open a scene iteration
    // around each, so a destruction requested meanwhile is deferred.
    /// Wakes the creature at `position` facing the horizontal `facing`: full health, controller on, then
    /// the chase (`startChasing` with a walk clip), the idle pose or the threaten clip with the alert voice.
    void activateEncounter(const Math::Vector3& position, const Math::Vector3& facing, bool startChasing,
        bool revealedNow, bool idlePose);
    /// The revealed threaten state as if `elapsed` seconds of it had passed (0 restarts it).
    void restoreEncounterReveal(float elapsed);
    /// Turns along `facing` and plays the presentation's door strike clip as if `elapsed` seconds of it had
    /// passed; nothing without a door strike clip. The frame holds the strike for `strikeRemaining`.
    void beginEncounterDoorStrike(const Math::Vector3& facing, float elapsed);
    /// Moves the creature back along `normal` until every skinned vertex lies the contact rig's clearance
    /// behind the plane; false when nothing moved, without transform, or for a normal whose length differs
    /// from 1 by more than 1e-3.
    bool keepRenderedBehindSurface(const Math::Vector3& point, const Math::Vector3& normal);
    /// Module-controlled survival after a load: hunt, leap, strike and voice hold reset, released when
    /// `enabled`, controller and collider following life, the dead clip held at its end.
    void restoreSurvivalRuntime(bool enabled);
    /// The largest projection onto `direction` of the skinned vertices in world space; the lowest finite
    /// float without any.
    float renderedHandFront(const Math::Vector3& direction) const;
    /// Raised by an encounter event for one frame; cleared after each post-animation pass (0 or 1).
    uint8_t encounterSignal = 0;

private:
    std::unique_ptr<ActorDriverModule> m_driverModule;
};

} // namespace Solvarin
