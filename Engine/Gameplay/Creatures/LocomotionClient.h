#pragma once

#include "Gameplay/Creatures/ActorRulesHost.h"
#include "Core/Math/Vector3.h"

#include <string>
#include <utility>

namespace Solvarin {

class Entity;

/// Gait, steering, rig binding and foot-contact phases, asked of a module's locomotion rules through the
/// rules component its `attach` answers. Unbound it answers "no" and never calls the module. Scene
/// execution thread only.
class LocomotionClient {
public:
    /// Binds (version 1, at least 56 bytes, `attach` answering a component of this entity) or confirms
    /// the binding without calling the module. Every rebind sets `rigBindPending`.
    bool bind(Entity* entity, const std::string& identifier);
    /// Bound and the rules component usable now.
    bool valid() const;
    const std::string& identifier() const { return m_binding.identifier; }

    /// Hands the rules the animated rig's entity (null: handle 0); clears `rigBindPending` on success.
    bool bindRig(Entity* rig);
    /// The gait answer for `gait`; false (out unchanged) when refused or when a field breaks its rule.
    bool solveGait(int32_t gait, float value, bool running, SVActorGait& out);
    /// The steering answer for a direction; false unless all three components are finite.
    bool resolveSteering(const Math::Vector3& direction, float speed, float dt, Math::Vector3& out);
    /// The two foot-contact phases of a clip, each in 0..1; (0, 0) when refused or either is not.
    std::pair<float, float> getContactPhases(int32_t clip, bool running);

    /// Set by every rebind until `bindRig` succeeds.
    bool rigBindPending = false;

private:
    ActorRules::Binding m_binding;
};

} // namespace Solvarin
