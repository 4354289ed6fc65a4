#pragma once

#include "UI/Inspector/InspectorEntitySnapshot.h"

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

} // namespace InspectorQuickAdd

} // namespace Solvarin
