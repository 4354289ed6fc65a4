#pragma once

#include "Core/Math/Vector3.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct SVActorPlayableProfile;

namespace Solvarin {

class EnemyController;
class Entity;
class Skeleton;

/// A creature's leap (pounce): a crouch, a ballistic jump carried by its `CharacterController`, a landing and,
/// for an attack leap, a damage window in which its hand bones hit what they touch. It also does the frame
/// presentation of a player-driven creature: the melee whoosh of its clip, footsteps with surface sounds and
/// gameplay noise, and its voice occlusion. Scene execution thread only.
///
/// The module's `SVActorLeapMotion` keeps its layout under SDK names: `sequences[0]` is the plain leap and
/// `sequences[1]` the attack leap; in a sequence `clips` are the windup, air and land clips and `timings` are
/// windup clip time, windup clip speed, windup duration, air clip time, air clip span, launch speed, land clip
/// time, land clip speed and land duration. `minimumDistance`, `maximumDistance` and `maximumHeightDifference`
/// bound `canLeapTo`; `landingStandOff` is the stop margin short of the target, `maximumAirborneTime` the
/// lift-off timeout, `attackTimeLimit` the contact window and `attackReach` the contact radius. In
/// `SVActorGroundImpactProfile` the light fields are the plain landing {intensity, quiet time, noise
/// loudness, noise kind}, the heavy fields the attack landing, and `noiseValue`/`noiseLevel` the footstep
/// noise loudness and kind.
class CreatureLeap {
public:
    /// Where the creature may stand; an empty filter accepts everything.
    using PositionFilter = std::function<bool(const Math::Vector3&)>;
    enum Phase : int32_t { Idle = 0, Windup = 1, Airborne = 2, Landing = 3 };

    CreatureLeap();
    /// Releases the four ground emitters of a bound creature.
    ~CreatureLeap();
    CreatureLeap(const CreatureLeap&) = delete;
    CreatureLeap& operator=(const CreatureLeap&) = delete;

    /// Binds the creature: its controller and every skinned mesh of its tree (parent first). The same entity
    /// again, or null, changes nothing.
    void bind(Entity* creature);
    /// The voice rules and voice profile ids of the leap's voices and sounds; empty uses the driver's.
    void configureVoice(const std::string& rulesId, const std::string& profileId);

    /// Starts a leap; false (nothing changed) unless grounded, idle, with a leap motion whose three clips the
    /// first mesh has. A target is kept by identity and limits the speed so the leap comes down short of it.
    bool start(bool attack, const Math::Vector3& direction, float speed, Entity* target, float damage,
        PositionFilter positionFilter);
    /// Whether an attack leap can reach `target`: distance and height bounds, twelve arc samples the filter
    /// accepts and capsule casts that meet no wall (creatures do not block).
    bool canLeapTo(const Math::Vector3& target, const PositionFilter& positionFilter, float speed) const;
    /// Advances the leap; with `updateController` it runs the controller's update itself.
    void tick(float dt, bool updateController);
    /// Turns a running plain leap into an attack leap; false when idle, landing or already attacking.
    bool upgradeToAttack();
    /// Ends a running leap and gives the controller back its jump speed.
    void cancel();
    /// After the animation step: landing effects, attack contacts, the melee whoosh and (with `footsteps`) the
    /// footsteps of a player-driven creature, and the voice occlusion.
    void finishFrame(float dt, bool footsteps = false);
    /// The attack voice of a starting melee action.
    void playAttackVoice();

    bool active() const;
    bool airborne() const;
    bool attacking() const;
    int32_t phase() const;
    Entity* entity() const;

    /// The driver's melee window of a clip: false without a driver or when the clip is not melee.
    bool playableMeleeWindow(const std::string& clip, float& start, float& end) const;
    /// The first bone matching the contact rig's melee bone candidates; negative when none.
    int32_t playableMeleeBone(const Skeleton& skeleton) const;

    /// Landings whose floor was found.
    uint64_t landingCount() const;
    uint64_t whooshCount() const;
    uint64_t woodStepCount() const;
    uint64_t attackVoiceCount() const;
    /// As the module's ground callback last reported them; 0 after a failed call.
    uint32_t debrisCount() const;
    uint32_t dustCount() const;
    /// The current voice occlusion, 0 (clear) to the policy's maximum.
    float voiceOcclusion() const;

    /// Writes one noise into the owner's scene ring: kinds 1 to 4 with a positive loudness only.
    static void publishNoise(Entity* owner, uint32_t kind, const Math::Vector3& position, float loudness);

    /// The playable actor profile of the entity's actor driver (owned by the driver); null without one.
    static const SVActorPlayableProfile* projectPlayableProfile(const Entity* entity)
    {
        return entity && s_playableSource ? s_playableSource(entity) : nullptr;
    }
    /// Installed from the module floor, which finds actor drivers (null removes it); answers the one replaced.
    using PlayableProfileSource = const SVActorPlayableProfile* (*)(const Entity* entity);
    static PlayableProfileSource installPlayableProfileSource(PlayableProfileSource source)
    {
        const PlayableProfileSource previous = s_playableSource;
        s_playableSource = source;
        return previous;
    }
    /// The entity's actor driver (not owned); installed from the module floor like the profile source.
    using ActorDriverSource = const EnemyController* (*)(const Entity* entity);
    static const EnemyController* actorDriver(const Entity* entity)
    {
        return entity && s_driverSource ? s_driverSource(entity) : nullptr;
    }
    static ActorDriverSource installActorDriverSource(ActorDriverSource source)
    {
        const ActorDriverSource previous = s_driverSource;
        s_driverSource = source;
        return previous;
    }

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
    static inline PlayableProfileSource s_playableSource = nullptr;
    static inline ActorDriverSource s_driverSource = nullptr;
};

} // namespace Solvarin
