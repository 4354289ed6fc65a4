#pragma once

#include "UI/Inspector/InspectorEntitySnapshot.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Solvarin {

class EditorBridge;

/// The components the Add Component menu offers, in menu order.
enum class InspectorQuickAddAction {
    Rigidbody, Collider, Health, Door, Inventory, InteractionController, CharacterController, FirstPersonController,
    ThirdPersonController, BoneAttachment, AudioSource, VolumeEffect
};

namespace InspectorQuickAdd {

/// All twelve, in declaration order.
const std::array<InspectorQuickAddAction, 12>& allActions();
/// The raw value ("rigidbody", "audioSource", ...).
std::string_view id(InspectorQuickAddAction action);
std::string_view title(InspectorQuickAddAction action);
std::string_view icon(InspectorQuickAddAction action);
/// Exactly the twelve ids; none for any other text.
std::optional<InspectorQuickAddAction> fromId(std::string_view id);
/// Whether the snapshot already has the action's component.
bool isInstalled(InspectorQuickAddAction action, const InspectorEntitySnapshot& snapshot);
/// The action's bridge operation for the entity; its answer unchanged. Synchronous.
bool install(InspectorQuickAddAction action, const std::string& uuid, EditorBridge& bridge);
/// The menu's items: all twelve, or only audio source and volume effect for an entity with a light.
std::vector<InspectorQuickAddAction> supportedActions(const InspectorEntitySnapshot& snapshot);
/// Choosing an item: installs it and calls `onApplied` once, only after a true answer.
void choose(InspectorQuickAddAction action, const std::string& uuid, EditorBridge& bridge,
    const std::function<void()>& onApplied);

/// One row of the Add Component menu: a built-in component, or a type of one of the project's modules.
struct Item {
    /// The built-in's id ("rigidbody"), or the module type's id.
    std::string id;
    std::string title;
    std::string icon;
    /// The heading the row stands under: "Built-in", or the module's id.
    std::string group;
    bool installed = false;
    /// Set for a built-in; a module type is added by its id.
    std::optional<InspectorQuickAddAction> builtIn;

    bool operator==(const Item&) const = default;
};

/// The heading of the built-in rows.
inline constexpr std::string_view kBuiltInGroup = "Built-in";

/// The supported built-ins, then the catalog's types of `projectInfo` ("catalog" and "attached" as the
/// "projectComponents" section answers them) grouped by module id, modules and names in byte order. A type
/// an attached record names is installed; catalog entries without a string "id" are left out.
std::vector<Item> menuItems(const InspectorEntitySnapshot& snapshot, const nlohmann::json& projectInfo);
/// The items whose title holds `query` (trimmed), ignoring ASCII case; all for an empty query. Order kept.
std::vector<Item> filter(const std::vector<Item>& items, std::string_view query);
/// What Return adds: the first shown item not installed.
std::optional<Item> returnChoice(const std::vector<Item>& shown);
/// Adds the item through its bridge operation (a module type through the project component add); the
/// answer unchanged. Synchronous.
bool install(const Item& item, const std::string& uuid, EditorBridge& bridge);
/// Installs the item and calls `onApplied` once, only after a true answer.
void choose(const Item& item, const std::string& uuid, EditorBridge& bridge, const std::function<void()>& onApplied);

} // namespace InspectorQuickAdd

} // namespace Solvarin
