#pragma once

#include <cstdint>
#include <string>

struct SVActorPlayableProfile;

namespace Solvarin {

class EnemyController;
class Entity;

/// The creature's leap state machine. Only its idle shape exists so far: no leap ever starts, so its
/// phase stays 0 and its frame does nothing.
class CreatureLeap {
public:
    /// Refuses every leap: (attack, direction, speed, target, leap value, ground test) are not used yet.
    template <class... Args>
    bool start(Args&&...)
    {
        return false;
    }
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
    /// Names the voice rules service and profile the leap's cries use.
    void configureVoice(const std::string& /*rulesService*/, const std::string& /*profile*/) { }
    /// Turns a running leap into an attack.
    void upgradeToAttack() { }
    /// Advances a running leap; with `driveMotor` it moves the creature's motor itself.
    void tick(float /*dt*/, bool /*driveMotor*/) { }
    /// Stops a running leap.
    void cancel() { }
    /// True while a leap runs.
    bool active() const { return phase() != 0; }
    /// Binds the leap to the creature's entity.
    void bind(Entity* entity) { m_entity = entity; }
    /// Finishes the leap's frame after the animation step; with `driveMotor` it may move the motor.
    void finishFrame(float /*dt*/, bool /*driveMotor*/ = false) { }
    /// Non-zero while a leap runs.
    uint32_t phase() const { return 0; }
    Entity* entity() const { return m_entity; }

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
    /// Plays the attack cry of a starting melee attack; no voice plays yet.
    void playAttackVoice() { }

private:
    Entity* m_entity = nullptr;
    static inline PlayableProfileSource s_playableSource = nullptr;
    static inline ActorDriverSource s_driverSource = nullptr;
};

/// The rendered foot-grounding state of a creature; idle so far: finishing a frame changes nothing.
struct RenderedFootGrounding {
    bool bound = false;
    float leftOffset = 0.0f;
    float rightOffset = 0.0f;
};

} // namespace Solvarin
