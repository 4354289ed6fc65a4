#pragma once

#include "UI/Inspector/InspectorEntitySnapshot.h"

#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

/// One section of the inspector as the registry decides it: how it is labelled and decorated and whether
/// it starts expanded. The widgets pair the id with the section's content.
struct InspectorSectionEntry {
    std::string id;
    std::string title;
    std::string icon;
    std::string subtitle;
    InspectorTint accent = InspectorTint::AccentBlue;
    std::optional<std::string> badge;
    bool startsExpanded = false;

    bool operator==(const InspectorSectionEntry&) const = default;
};

/// Which sections the inspected entity shows, in their fixed order. Stateless; main thread (it reads the
/// editor state's selection).
namespace InspectorSectionRegistry {

/// Every section id in display order, present or not.
const std::vector<std::string>& allSectionIds();
/// The sections for the context; the selection count is that of `EditorState::selectedEntityUUIDs` now
/// (0 without an editor state).
std::vector<InspectorSectionEntry> makeSections(const InspectorPanelContext& context);
/// The same decision for a snapshot and a selection count.
std::vector<InspectorSectionEntry> makeSections(const InspectorEntitySnapshot& snapshot, size_t selectionCount);

} // namespace InspectorSectionRegistry

} // namespace Solvarin
