#pragma once

#include <cstdint>

namespace Solvarin {

// The numbers the first-person controller hands its equipment policy. Each value is the one the
// module's C entry receives (SolvarinFirstPerson.h), so a policy slot gets `uint32_t(value)`.

/// Phases of the policy's `step` entry.
enum class EquipmentStepPhase : uint32_t {
    /// Once, when the player takes over its body for play.
    Create = 1,
    /// Each live frame.
    Frame = 2,
    /// Once, at death.
    Death = 3,
};

/// Phases of the policy's `footstep` entry.
enum class FootstepPhase : uint32_t {
    /// Each live frame, with the frame time.
    Frame = 1,
    /// One step of a traversal (a ladder, a vault).
    TraversalStep = 2,
    /// The footsteps end: death, disable, destroy.
    Stop = 3,
};

/// Phases of the policy's `deathEquipment` entry.
enum class DeathEquipmentPhase : uint32_t {
    /// At death, with the equipment held then.
    Death = 1,
    /// Each dead frame, with the dead camera blend.
    DeadFrame = 2,
    /// The equipment is let go.
    Release = 3,
};

/// Events of the policy's `effect` entry.
enum class EquipmentEffectKind : uint32_t {
    Start = 1,
    Frame = 2,
    Stop = 3,
    Fire = 4,
};

/// Samples of the policy's `viewmodel` entry.
enum class ViewmodelSampleKind : uint32_t {
    /// Armed or not, outside the frame's look.
    State = 0,
    /// Held at the hip (look button up).
    Hip = 1,
    /// Aimed (look button down).
    Aim = 2,
};

/// Requests of the policy's `healthView` entry.
enum class HealthViewKind : uint32_t {
    /// A live frame: offsets and roll, with the hit when the health took one.
    Frame = 1,
    /// A dead frame: the dead camera pose.
    DeadCamera = 2,
    /// The presentation starts over.
    Reset = 3,
};

/// Answers of the policy's `cycle` entry.
enum class EquipmentCycleDecision : uint32_t {
    /// Binds the component of the answer.
    Bind = 1,
    /// Clears the binding (with a zero component).
    Clear = 2,
};

/// Kinds of a shot's `impactAudio` host call.
enum class ImpactAudioKind : uint32_t {
    /// The impact sound plays at once.
    Now = 1,
    /// The runtime plays it when it presents the impact.
    Deferred = 2,
};

/// The C value of a phase or kind, as a policy slot takes it.
template<class E> constexpr uint32_t policyValue(E value) { return static_cast<uint32_t>(value); }

} // namespace Solvarin
