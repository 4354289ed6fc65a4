#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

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

    /// Schema version written into records; records of a newer version cannot
    /// be migrated.
    uint32_t version = 1;
    /// Checkpoints keep the local transform of entities carrying this type.
    bool saveTransform = false;
    /// Runtime-only fields of an instance, merged into "fields" of a record
    /// saved with runtime state; may be empty. May throw.
    std::function<nlohmann::json(const GameComponent&)> saveRuntimeState;
    /// Decodes a runtime-state record (already merged into the payload) into the
    /// instance; false when it cannot be migrated or decoded. May be empty.
    std::function<bool(GameComponent&, const nlohmann::json& record)> applyRuntimeState;
};

} // namespace Solvarin
