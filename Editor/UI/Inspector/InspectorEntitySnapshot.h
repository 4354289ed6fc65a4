#pragma once

#include "UI/State/EditorRecords.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Solvarin {

class EditorState;

/// The tints the inspector names; the widgets give them colours (the editor palette and the toolkit's
/// standard colours of these names).
enum class InspectorTint { AccentBlue, MaterialAmber, Orange, Teal, Mint, Cyan, Purple, Pink, Indigo, Yellow, Red, Green, Blue, Gray };

/// One pill of the overview card.
struct InspectorComponentChip {
    std::string id;
    std::string title;
    std::string icon;
    InspectorTint tint = InspectorTint::AccentBlue;
    bool isActive = true;

    bool operator==(const InspectorComponentChip&) const = default;
};

/// The inspected entity's uuid, the selection count at the read and its nineteen component flags, as the
/// bridge's "flags" section answers them. A plain value, rebuilt on every answer.
struct InspectorEntitySnapshot {
    std::string entityUUID;
    int64_t selectionCount = 0;
    bool hasLight = false;
    bool hasVolumeEffect = false;
    bool hasDecal = false;
    bool hasAnimation = false;
    bool hasIKConstraint = false;
    bool hasAudioSource = false;
    bool hasAudioReverbZone = false;
    bool hasVisibilityCell = false;
    bool hasVisibilityPortal = false;
    bool hasRigidbody = false;
    bool hasCollider = false;
    bool hasHealth = false;
    bool hasDoor = false;
    bool hasInventory = false;
    bool hasInteractionController = false;
    bool hasCharacterController = false;
    bool hasFirstPersonController = false;
    bool hasThirdPersonController = false;
    bool hasBoneAttachment = false;

    bool operator==(const InspectorEntitySnapshot&) const = default;

    /// A flag is set only by a non-zero number or true; missing keys and values of other kinds read false.
    static InspectorEntitySnapshot make(const EntityInfo& entity, int64_t selectionCount, const nlohmann::json& info);

    /// Any of the ten physics-and-gameplay flags.
    bool hasPhysicsOrGameplay() const;
    /// The transform's chip carries no material when any of these is present.
    bool showsMaterial() const;
    /// The installed component groups the card's "Sections" badge counts.
    int installedComponentCount() const;
    /// The card's pills, in their fixed order.
    std::vector<InspectorComponentChip> componentChips() const;
};

/// What the registry, the card and the menu are built from: the primary entity and its snapshot.
struct InspectorPanelContext {
    EditorState* editorState = nullptr;
    EntityInfo entity;
    InspectorEntitySnapshot snapshot;
};

} // namespace Solvarin
