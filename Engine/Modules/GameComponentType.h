#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Solvarin {

class GameComponent;

/// Shared, read-only description of one module component type: what the
/// module declared about it. Built by the module loader.
struct GameComponentType {
    /// One module callback run for an instance; a thrown error faults the component.
    using Callback = std::function<void(GameComponent&, float dt)>;
    /// Registers one scalar binding as an entity parameter; false when refused.
    using ParameterBinding = std::function<bool(GameComponent&)>;

    /// Persistent component type id.
    std::string typeId;
    /// Type name reported by `GameComponent::getTypeName`.
    std::string name;
    /// Lifecycle mask (`Component::EarlyStart`, `Component::EarlyUpdate`).
    uint32_t lifecyclePhases = 0;
    /// Run by the entity's before-audio presentation pass; may be empty.
    Callback beforeAudioPresentation;
    /// Scalar bindings registered when the component is attached.
    std::vector<ParameterBinding> parameterBindings;
};

} // namespace Solvarin
