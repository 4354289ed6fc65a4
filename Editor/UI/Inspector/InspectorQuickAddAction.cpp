/*
 * Describes the addable components in one table and answers the menu's questions from it. Labels,
 * the installed check and the bridge call are found by using the action's enum value as a row
 * index, while fromId searches the rows by text. Choosing an item goes through install to the
 * bridge, and the caller's callback follows on success; the snapshot passed in is not updated.
 */
#include "UI/Inspector/InspectorQuickAddAction.h"

#include "UI/State/EditorServices.h"


namespace Solvarin {

namespace {

using A = InspectorQuickAddAction;
using S = InspectorEntitySnapshot;

// Ties an action to its texts, the snapshot flag that says it is present and the bridge method
// that adds it; both member pointers are bound to an object at the point of use.
struct QuickAddRow {
    A action;
    const char* id;
    const char* title;
    const char* icon;
    bool S::*installed;
    bool (EditorBridge::*add)(const std::string&);
};

// Row order must equal the enum's declaration order, because row() does not compare the action
// field: Door has value 3 and must stand in the fourth row.
const QuickAddRow kQuickAddRows[] = {
    {A::Rigidbody, "rigidbody", "Rigidbody", "circle.hexagongrid.fill", &S::hasRigidbody, &EditorBridge::addRigidbody},
    {A::Collider, "collider", "Collider", "square.dashed", &S::hasCollider, &EditorBridge::addCollider},
    {A::Health, "health", "Health", "heart.text.square.fill", &S::hasHealth, &EditorBridge::addHealth},
    {A::Door, "door", "Door", "door.left.hand.open", &S::hasDoor, &EditorBridge::addDoor},
    {A::Inventory, "inventory", "Inventory", "shippingbox.fill", &S::hasInventory, &EditorBridge::addInventory},
    {A::InteractionController, "interactionController", "Interaction Controller", "hand.tap.fill",
        &S::hasInteractionController, &EditorBridge::addInteractionController},
    {A::CharacterController, "characterController", "Character Controller", "figure.stand",
        &S::hasCharacterController, &EditorBridge::addCharacterController},
    {A::FirstPersonController, "firstPersonController", "First Person Controller", "scope",
        &S::hasFirstPersonController, &EditorBridge::addFirstPersonController},
    {A::ThirdPersonController, "thirdPersonController", "Third Person Controller", "figure.run",
        &S::hasThirdPersonController, &EditorBridge::addThirdPersonController},
    {A::BoneAttachment, "boneAttachment", "Bone Attachment", "link.circle.fill", &S::hasBoneAttachment,
        &EditorBridge::addBoneAttachment},
    {A::AudioSource, "audioSource", "Audio Source", "speaker.wave.2.fill", &S::hasAudioSource,
        &EditorBridge::addAudioSource},
    {A::VolumeEffect, "volumeEffect", "Volume Effect", "flame.fill", &S::hasVolumeEffect, &EditorBridge::addVolumeEffect},
};

const QuickAddRow& row(A action) { return kQuickAddRows[size_t(action)]; }

} // namespace

const std::array<InspectorQuickAddAction, 12>& InspectorQuickAdd::allActions()
{
    // Built once, on the first call; the length 12 must match both the table and the enum.
    static const std::array<A, 12> all = [] {
        std::array<A, 12> out {};
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = kQuickAddRows[i].action;
        return out;
    }();
    return all;
}

std::string_view InspectorQuickAdd::id(A action) { return row(action).id; }
std::string_view InspectorQuickAdd::title(A action) { return row(action).title; }
std::string_view InspectorQuickAdd::icon(A action) { return row(action).icon; }

std::optional<A> InspectorQuickAdd::fromId(std::string_view id)
{
    // Exact, case-sensitive match: "door" gives Door, "Door" gives none.
    for (const QuickAddRow& r : kQuickAddRows)
        if (id == r.id)
            return r.action;
    return std::nullopt;
}

bool InspectorQuickAdd::isInstalled(A action, const S& snapshot) { return snapshot.*(row(action).installed); }

bool InspectorQuickAdd::install(A action, const std::string& uuid, EditorBridge& bridge)
{
    return (bridge.*(row(action).add))(uuid);
}

std::vector<A> InspectorQuickAdd::supportedActions(const S& snapshot)
{
    // Installed components are not filtered out here; isInstalled tells them apart.
    if (snapshot.hasLight)
        return {A::AudioSource, A::VolumeEffect};
    return {allActions().begin(), allActions().end()};
}

void InspectorQuickAdd::choose(A action, const std::string& uuid, EditorBridge& bridge, const std::function<void()>& onApplied)
{
    // install runs first, so an empty callback does not prevent the add.
    if (install(action, uuid, bridge) && onApplied)
        onApplied();
}

} // namespace Solvarin
