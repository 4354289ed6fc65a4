#pragma once

#include "UI/Inspector/InspectorReadback.h"
#include "UI/Inspector/NativePropertyFieldModel.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

class EditorState;

/// The generic editor of an entity's runtime-described components: reads the "nativeProperties" section,
/// groups its fields by component, writes a field or adds and removes a component through the bridge,
/// and reads again when shown, after an accepted write and whenever the inspector revision changes. It
/// knows no component type. Main thread; the editor outlives it.
class NativePropertiesModel {
public:
    struct InventoryRow {
        std::string type;
        bool enabled = false;
    };

    NativePropertiesModel(EditorState& editor, std::string entityUUID);
    ~NativePropertiesModel();
    NativePropertiesModel(const NativePropertiesModel&) = delete;
    NativePropertiesModel& operator=(const NativePropertiesModel&) = delete;

    const std::string& entityUUID() const { return m_uuid; }
    void refresh();
    /// No answer requested so far is applied (the view went away).
    void cancel() { m_readback.cancel(); }

    /// The component names of the fields, in code-point order.
    std::vector<std::string> groups() const;
    /// The field names of one component, in answer order.
    std::vector<std::string> fieldNames(const std::string& group) const;
    /// The stored JSON text of a field ("null" when the answer gives none); none for an unknown field.
    std::optional<std::string> fieldJson(const std::string& group, const std::string& name) const;
    /// Writes one field; an accepted write reads again.
    void save(const std::string& group, const std::string& name, const std::string& text,
        NativePropertyFieldModel::Done done);

    /// The addable types the entity does not carry, in the runtime's order.
    std::vector<std::string> addMenuItems() const;
    /// Whether the group offers "Remove <group>".
    bool removable(const std::string& group) const;
    /// `action` "add" or "remove"; an accepted change refreshes the entity list and reads again.
    void change(const std::string& component, const std::string& action);
    bool changingComponent() const { return m_changingComponent; }
    bool playing() const;
    std::vector<InventoryRow> inventory() const { return m_inventory; }

    /// Runs after every change of what the view shows.
    std::function<void()> onChange;

private:
    void applyAnswer(const nlohmann::json& answer);
    void changed();

    EditorState& m_editor;
    std::string m_uuid;
    InspectorReadback m_readback;
    std::vector<nlohmann::json> m_fields;
    std::vector<nlohmann::json> m_components;
    std::vector<InventoryRow> m_inventory;
    std::vector<std::string> m_addable;
    bool m_changingComponent = false;
    uint64_t m_revision = 0;
    uint64_t m_revisionObserver = 0;
    std::shared_ptr<NativePropertiesModel*> m_self;
};

} // namespace Solvarin
