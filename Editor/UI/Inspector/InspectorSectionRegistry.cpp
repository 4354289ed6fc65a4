/*
 * Decides which inspector sections appear for an entity, in what order and in what starting state.
 * A fixed table holds labels and rule functions; makeSections walks it from top to bottom, skips
 * rows whose presence rule fails and fills an entry from the others. The rules see the snapshot
 * and the selection count, so the same input gives the same list. The context overload supplies
 * the live count from the editor state.
 */
#include "UI/Inspector/InspectorSectionRegistry.h"

#include "UI/State/EditorState.h"

namespace Solvarin {

namespace {

using T = InspectorTint;

/// One row of the table: labels, and the rules deciding presence, badge and starting state.
struct SectionRow {
    const char* id;
    const char* title;
    const char* icon;
    const char* subtitle;
    T accent;
    // The count passed in may differ from the snapshot's own selectionCount.
    bool (*present)(const InspectorEntitySnapshot&, size_t selected);
    // A null result means no badge.
    const char* (*badge)(const InspectorEntitySnapshot&);
    // Gives the starting state, and is asked for present rows alone.
    bool (*expanded)(const InspectorEntitySnapshot&, size_t selected);
};

// Constant rules with the signature the table's columns need; always serves both presence and
// expansion.
bool always(const InspectorEntitySnapshot&, size_t) { return true; }
bool never(const InspectorEntitySnapshot&, size_t) { return false; }
const char* noBadge(const InspectorEntitySnapshot&) { return nullptr; }
bool materialPresent(const InspectorEntitySnapshot& s, size_t) { return s.showsMaterial(); }

// Table order is the order of the sections and of allSectionIds. Physics shows how the rules
// combine: with hasDoor set, no light and one entity selected it appears expanded as "Configured";
// with two selected the badge stays but it starts collapsed, and with a light the row is left out.
// HLOD needs at least two selected.
const SectionRow kSectionRows[] = {
    {"transform", "Transform", "move.3d", "Local position, rotation and scale", T::AccentBlue, always, noBadge, always},
    {"volume", "Volume Effect", "flame.fill", "Fire, smoke and volumetric animation", T::Orange,
        [](const InspectorEntitySnapshot& s, size_t) { return s.hasVolumeEffect; }, noBadge, always},
    {"hlod", "HLOD", "square.stack.3d.up", "Batch operations for the current selection", T::Cyan,
        [](const InspectorEntitySnapshot&, size_t n) { return n >= 2; }, noBadge, never},
    {"material", "Material", "paintpalette.fill", "Surface textures, shading and slots", T::AccentBlue, materialPresent,
        noBadge, [](const InspectorEntitySnapshot&, size_t n) { return n == 1; }},
    {"projectShader", "Project Shader", "function", "SDK shader catalog and named parameters", T::AccentBlue,
        materialPresent, noBadge, never},
    {"physics", "Physics", "atom", "Bodies, colliders and gameplay control", T::Orange,
        [](const InspectorEntitySnapshot& s, size_t) { return !s.hasLight; },
        [](const InspectorEntitySnapshot& s) { return s.hasPhysicsOrGameplay() ? "Configured" : "Available"; },
        [](const InspectorEntitySnapshot& s, size_t n) { return n == 1 && s.hasPhysicsOrGameplay(); }},
    {"audio", "Audio", "speaker.wave.2.fill", "Playback, attenuation and source settings", T::Teal, always,
        [](const InspectorEntitySnapshot& s) { return s.hasAudioSource || s.hasAudioReverbZone ? "Mounted" : "Empty"; },
        [](const InspectorEntitySnapshot& s, size_t n) { return n == 1 && (s.hasAudioSource || s.hasAudioReverbZone); }},
    {"animation", "Animation", "figure.walk", "Clips, states, parameters and events", T::Pink,
        [](const InspectorEntitySnapshot& s, size_t) { return s.hasAnimation; }, noBadge, always},
    {"handIK", "Hand IK", "hand.raised.fill", "Independent support-hand placement", T::Purple,
        [](const InspectorEntitySnapshot& s, size_t) { return s.hasIKConstraint; },
        [](const InspectorEntitySnapshot&) { return "Configured"; }, always},
    {"decal", "Decal", "square.on.square", "Projection, textures and UV controls", T::Indigo,
        [](const InspectorEntitySnapshot& s, size_t) { return s.hasDecal; }, noBadge, always},
    {"light", "Light", "lightbulb.fill", "Emission, shadows and falloff", T::Yellow,
        [](const InspectorEntitySnapshot& s, size_t) { return s.hasLight; }, noBadge, always},
    {"nativeProperties", "Native Components", "slider.horizontal.3",
        "Camera, visibility, captures, water and component inventory", T::AccentBlue, always, noBadge, never},
};

} // namespace

const std::vector<std::string>& InspectorSectionRegistry::allSectionIds()
{
    // Holds the ids of all rows, whether or not they are present for an entity; built once, on
    // first use.
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> out;
        for (const SectionRow& row : kSectionRows)
            out.push_back(row.id);
        return out;
    }();
    return ids;
}

std::vector<InspectorSectionEntry> InspectorSectionRegistry::makeSections(
    const InspectorEntitySnapshot& snapshot, size_t selected)
{
    std::vector<InspectorSectionEntry> entries;
    for (const SectionRow& row : kSectionRows) {
        if (!row.present(snapshot, selected))
            continue;
        InspectorSectionEntry entry {row.id, row.title, row.icon, row.subtitle, row.accent, std::nullopt,
            row.expanded(snapshot, selected)};
        // The test keeps a null pointer from being assigned as text; the badge then stays nullopt.
        if (const char* badge = row.badge(snapshot))
            entry.badge = badge;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<InspectorSectionEntry> InspectorSectionRegistry::makeSections(const InspectorPanelContext& context)
{
    // A null editor state counts as 0 selected, which drops HLOD and leaves Material, Physics and
    // Audio collapsed, as they expand at exactly 1.
    const size_t selected = context.editorState ? context.editorState->selectedEntityUUIDs().size() : 0;
    return makeSections(context.snapshot, selected);
}

} // namespace Solvarin
