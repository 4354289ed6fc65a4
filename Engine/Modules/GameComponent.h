#pragma once

#include "Core/Component.h"
#include "Modules/GameComponentType.h"

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace Solvarin {

/// Component wrapping one instance of a game-module component type. It has no
/// fast type id: entities keep module components apart by type name.
class GameComponent : public Component {
public:
    /// A component of the given module type; a null type leaves it without one.
    explicit GameComponent(std::shared_ptr<const GameComponentType> type);
    /// A component restored from a record whose type is not loaded: it keeps
    /// the record as its payload and writes it back unchanged. The record must
    /// be an object with a string "type"; "enabled" (default true) sets the
    /// enabled flag. Throws `std::runtime_error` for a malformed record.
    static std::unique_ptr<GameComponent> fromRecord(const nlohmann::json& record);

    /// The module type's name; the persistent type id without a loaded type.
    std::string getTypeName() const override;
    /// Persistent component type id.
    std::string getTypeId() const;
    /// The record kept for this component (type, version, fields, metadata).
    const nlohmann::json& getPayload() const { return m_payload; }
    /// The component's record: the payload with the current "type" and
    /// "enabled". Without a module instance nothing else is added; with one it
    /// also carries "version", "fields" and "saveTransform", and with `runtime`
    /// the type's runtime fields inside "fields".
    nlohmann::json save(bool runtime) const;
    /// Applies a record: it must be an object whose "type" (default this
    /// type id) matches, whose "fields" (default empty) is an object and whose
    /// "enabled", when present, is a boolean; else false. Without a module
    /// instance the record is merged into the payload (fields member-wise).
    bool apply(const nlohmann::json& record);
    /// True when a loaded module type stands behind the component.
    bool hasModuleInstance() const { return m_type != nullptr; }
    /// Applies one runtime-state record as `save(true)` writes it: with a
    /// module instance the record is checked against the type's version, merged
    /// and handed to the type's decoder; without one it goes through `apply`.
    /// False when it cannot be migrated or decoded (a throwing decoder also
    /// faults the component). Holds the owning scene's iteration bracket while
    /// it runs, so deferred scene work runs when it returns at depth 0.
    bool applyRuntimeState(const nlohmann::json& record);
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
    void appendModuleState(nlohmann::json& record, bool runtime) const;
    bool applyModuleRuntimeState(const nlohmann::json& record);

    std::shared_ptr<const GameComponentType> m_type;
    std::string m_typeId;
    nlohmann::json m_payload = nlohmann::json::object();
    bool m_faulted = false;
    std::string m_faultMessage;
};

} // namespace Solvarin
