#pragma once

#include "Gameplay/Creatures/ActorRulesHost.h"
#include "Core/Math/Vector3.h"

#include <cstdint>
#include <string>

namespace Solvarin {

class Entity;

/// Autonomous hunt of a creature: the module's hunt rules plan, the engine keeps their state and hands it
/// back on every call. Unbound it makes no step and keeps the last state. Scene execution thread only.
class HuntClient {
public:
    /// Saved state of one hunt.
    struct State {
        int32_t phase = 0;
        Math::Vector3 target;
        Math::Vector3 anchor;
        Math::Vector3 observedVelocity;
        bool flag = false;
        float remaining = 0.0f;
        float sightMemory = 0.0f;
        float pause = 0.0f;
        float legTime = 0.0f;
        uint32_t searchStep = 0;
    };

    /// Binds (version 1, at least 32 bytes) or confirms the binding; either also sends a pending restore.
    /// A failed bind clears the hunt flags.
    bool bind(Entity* entity, const std::string& identifier);
    bool bound() const { return m_binding.table != nullptr; }
    const std::string& identifier() const { return m_binding.identifier; }

    /// Keeps a saved state to send through `restore` at the next bind or hunt tick.
    void setPending(const State& state);
    bool restorePending() const { return m_restorePending; }
    /// Sends the pending state: true when nothing is pending or it was accepted. A failure on the owner
    /// thread resets the state and the flags.
    bool applyPending();
    /// Forgets state, flags and any pending restore without asking the module.
    void reset()
    {
        m_state = State {};
        m_flags = 0;
        m_restorePending = false;
    }
    /// One hunt tick; the answer replaces state and flags only when it passes the output rules.
    bool step(const SVActorHuntInput& input);
    /// Point the hunt steers toward, when all three components are finite.
    bool travelTarget(uint64_t creature, const Math::Vector3& position, Math::Vector3& out);

    const State& state() const { return m_state; }
    /// Bit 2 makes the target the anchor and destination, bit 3 steers to the goal without pursuing.
    uint32_t flags() const { return m_flags; }

    /// The module's record of a state, and back.
    static SVActorHuntState toRecord(const State& state);
    static State fromRecord(const SVActorHuntState& record);
    /// Phase at most 4, flags at most 15, flag at most 1 and every float finite.
    static bool validOutput(const SVActorHuntOutput& output);

private:
    ActorRules::Binding m_binding;
    State m_state;
    State m_pending;
    uint32_t m_flags = 0;
    bool m_restorePending = false;
};

} // namespace Solvarin
