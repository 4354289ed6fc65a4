#pragma once

#include "Gameplay/Creatures/ActorRulesHost.h"

#include <string>

namespace Solvarin {

class Entity;

/// Attack-clip preferences, crossfade times, attack slots, facing and the procedural look profile, asked
/// of a module's animation rules through the rules component its `attach` answers. Unbound it answers
/// "no" and never calls the module. Scene execution thread only.
class AnimationRulesClient {
public:
    /// Attack-slot commands.
    enum Command : uint32_t { RequestAttackSlot = 1, ReleaseAttackSlot = 2, CancelAttackRequest = 3 };

    /// Binds (version 1, at least 72 bytes, `attach` answering a component of this entity, then the look
    /// profile of version 2) or confirms the binding without calling the module.
    bool bind(Entity* entity, const std::string& identifier);
    /// Bound and the rules component usable now.
    bool valid() const;
    const std::string& identifier() const { return m_binding.identifier; }

    /// The state record; false when refused or its bits are not below 128.
    bool state(SVActorAnimationState& out);
    /// The orbit side of an accepted state when finite within -1..1, else 0.
    float getQueueOrbitSide();
    /// Sends a command with a zeroed word as its argument; the word the module left, 0 when refused.
    uint32_t command(uint32_t code);
    void releaseAttackSlot() { command(ReleaseAttackSlot); }
    void cancelAttackRequest() { command(CancelAttackRequest); }
    /// Crossfade time for the context flags: finite and not negative.
    bool blendTime(uint32_t context, float& out);
    /// Timed crossfade start: finite and not negative.
    bool startTime(const SVActorClipStartQuery& query, float& out);
    /// Preference of an attack clip: finite.
    bool attackClipBias(const char* clip, bool repeat, float distance, float& out);
    /// Attack steering: finite direction, finite non-negative speed, share within 0..1.
    bool attackMotion(const SVActorAttackMotionInput& input, SVActorAttackMotion& out);
    /// Turn speed factor; 1 when refused or not finite.
    float facing(float value);

    /// The module's look profile (module-owned), null when none or invalid.
    const SVActorLookProfile* lookProfile() const { return m_lookProfile; }
    /// Every bone name null or a name with a non-empty normalised form, and the limits of each field.
    static bool validLookProfile(const SVActorLookProfile& profile);

private:
    ActorRules::Binding m_binding;
    const SVActorLookProfile* m_lookProfile = nullptr;
};

} // namespace Solvarin
