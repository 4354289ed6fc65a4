#pragma once

#include "Core/Component.h"
#include "Modules/GameComponentType.h"

#include <memory>
#include <string>

namespace Solvarin {

/// Component wrapping one instance of a game-module component type. It has no
/// fast type id: entities keep module components apart by type name.
class GameComponent : public Component {
public:
    /// A component of the given module type; a null type leaves it without one.
    explicit GameComponent(std::shared_ptr<const GameComponentType> type);

    /// The module type's name (empty without a type).
    std::string getTypeName() const override;
    /// Identity of `GameComponent` itself.
    std::type_index getTypeIndex() const override { return std::type_index(typeid(GameComponent)); }
    /// All ones: no fast slot.
    uint64_t getFastTypeId() const override { return kNoFastTypeId; }
    /// The mask declared by the module type, 0 without one.
    uint32_t lifecyclePhases() const override;
    bool groupsInsetShadows() const override { return false; }

    const std::shared_ptr<const GameComponentType>& getType() const { return m_type; }
    /// A failed callback or binding faults the component; it then runs nothing.
    bool isFaulted() const { return m_faulted; }
    const std::string& getFaultMessage() const { return m_faultMessage; }

    /// Registers the type's scalar bindings; faults the component when one fails.
    void registerParameters();
    /// The type's before-audio presentation callback, or an empty one.
    GameComponentType::Callback beforeAudioPresentationCallback() const;
    /// Runs one module callback for this instance; faults the component when it
    /// throws. False when faulted or the callback is empty.
    bool update(const GameComponentType::Callback& callback, float dt);

private:
    void fault(const std::string& message);

    std::shared_ptr<const GameComponentType> m_type;
    bool m_faulted = false;
    std::string m_faultMessage;
};

} // namespace Solvarin
