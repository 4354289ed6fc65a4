/*
 * Reduces an entity's JSON component info to plain booleans, then derives from them what the
 * inspector shows. `make` reads the JSON once; the other methods work only on the stored flags and
 * the selection count. Material has no key of its own and follows from the absence of other
 * components.
 */
#include "UI/Inspector/InspectorEntitySnapshot.h"

#include <nlohmann/json.hpp>

namespace Solvarin {

InspectorEntitySnapshot InspectorEntitySnapshot::make(
    const EntityInfo& entity, int64_t selectionCount, const nlohmann::json& info)
{
    // Info that is not an object, a missing key, null, text or a nested value all read as false,
    // so incomplete info yields fewer components instead of an exception.
    auto flag = [&info](const char* key) {
        if (!info.is_object())
            return false;
        const auto it = info.find(key);
        // The bridge's booleans are numbers too (0 and 1), as its dictionaries hold them.
        if (it != info.end() && it->is_boolean())
            return it->get<bool>();
        // Numbers need their own path because the library's `get<bool>` throws on them.
        if (it == info.end() || !it->is_number())
            return false;
        // Fractions are compared as doubles: 0.5 counts as true, where a conversion to an integer
        // would cut it to 0.
        return it->is_number_float() ? it->get<double>() != 0.0 : it->get<int64_t>() != 0;
    };
    InspectorEntitySnapshot s;
    s.entityUUID = entity.uuid;
    s.selectionCount = selectionCount;
    s.hasLight = flag("light");
    s.hasVolumeEffect = flag("volumeEffect");
    s.hasDecal = flag("decal");
    s.hasAnimation = flag("animation");
    s.hasIKConstraint = flag("ikConstraint");
    s.hasAudioSource = flag("audioSource");
    s.hasAudioReverbZone = flag("audioReverbZone");
    s.hasVisibilityCell = flag("visibilityCell");
    s.hasVisibilityPortal = flag("visibilityPortal");
    s.hasRigidbody = flag("rigidbody");
    s.hasCollider = flag("collider");
    s.hasHealth = flag("health");
    s.hasDoor = flag("door");
    s.hasInventory = flag("inventory");
    s.hasInteractionController = flag("interactionController");
    s.hasCharacterController = flag("characterController");
    s.hasFirstPersonController = flag("firstPersonController");
    s.hasThirdPersonController = flag("thirdPersonController");
    s.hasBoneAttachment = flag("boneAttachment");
    return s;
}

bool InspectorEntitySnapshot::hasPhysicsOrGameplay() const
{
    return hasRigidbody || hasCollider || hasHealth || hasDoor || hasInventory || hasInteractionController
        || hasCharacterController || hasFirstPersonController || hasThirdPersonController || hasBoneAttachment;
}

// Any one of these five components hides the material section.
bool InspectorEntitySnapshot::showsMaterial() const
{
    return !(hasLight || hasVolumeEffect || hasDecal || hasVisibilityCell || hasVisibilityPortal);
}

// The leading 1 is the transform, which every entity has. Paired flags count once, so a cell and a
// portal together add 1. An entity without any flag gives 2: transform and material.
int InspectorEntitySnapshot::installedComponentCount() const
{
    return 1 + int(showsMaterial()) + int(hasPhysicsOrGameplay()) + int(hasAudioSource || hasAudioReverbZone)
        + int(hasVisibilityCell || hasVisibilityPortal) + int(hasAnimation) + int(hasIKConstraint) + int(hasDecal)
        + int(hasLight) + int(hasVolumeEffect);
}

// The order of the `add` calls is the order of the chips. The result can be longer than the
// installed count: an entity without any flag gets four chips, with physics and audio inactive.
std::vector<InspectorComponentChip> InspectorEntitySnapshot::componentChips() const
{
    using T = InspectorTint;
    std::vector<InspectorComponentChip> chips;
    auto add = [&chips](bool present, const char* id, const char* title, const char* icon, T tint, bool active) {
        if (present)
            chips.push_back({id, title, icon, tint, active});
    };
    add(true, "transform", "Transform", "move.3d", T::AccentBlue, true);
    add(hasVolumeEffect, "volume", "Volume FX", "flame.fill", T::Orange, true);
    add(showsMaterial(), "material", "Material", "paintpalette.fill", T::MaterialAmber, true);
    // Offered to any entity but a light, even with no physics or gameplay component; `active`
    // tells the two cases apart.
    add(!hasLight, "physics", "Physics", "atom", T::Orange, hasPhysicsOrGameplay());
    add(true, "audio", "Audio", "speaker.wave.2.fill", T::Teal, hasAudioSource || hasAudioReverbZone);
    // With both flags set there is one chip, and the cell's title wins.
    add(hasVisibilityCell || hasVisibilityPortal, "visibility", hasVisibilityCell ? "Visibility Cell" : "Visibility Portal",
        "rectangle.3.group", T::Cyan, true);
    add(hasAnimation, "animation", "Animation", "figure.walk", T::Purple, true);
    add(hasIKConstraint, "handIK", "Hand IK", "hand.raised.fill", T::Pink, true);
    add(hasDecal, "decal", "Decal", "square.on.square", T::Indigo, true);
    add(hasLight, "light", "Light", "lightbulb.fill", T::Yellow, true);
    // Depends on the selection, not on the entity's components, and is left out of the installed
    // count.
    add(selectionCount >= 2, "hlod", "HLOD", "square.stack.3d.up", T::Cyan, true);
    return chips;
}

} // namespace Solvarin
