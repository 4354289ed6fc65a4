#pragma once

#include "UI/Inspector/InspectorEntitySnapshot.h"

#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

/// One small two-line badge of the overview card.
struct InspectorMetaBadge {
    std::string title;
    std::string value;
    InspectorTint tint = InspectorTint::AccentBlue;

    bool operator==(const InspectorMetaBadge&) const = default;
};

/// What the overview card derives from the context and the selection count (the number of selected
/// entities when it is drawn, not the snapshot's).
namespace InspectorOverviewModel {

/// The outcome of pressing Return in the name field.
struct RenameOutcome {
    /// The field's text afterwards: the entity's name again when the trimmed text was empty.
    std::string draft;
    /// The trimmed name to rename to, when it differs from the entity's.
    std::optional<std::string> rename;
};
RenameOutcome commitRename(const std::string& draft, const std::string& currentName);

/// "cube.fill" below two selected entities, "square.stack.3d.up.fill" otherwise.
std::string tileIcon(size_t selectionCount);
/// The name block of a multi-selection: "3 objects selected".
std::string selectionLine(size_t selectionCount);
/// The card's badges in order; the copy button stands after the first when exactly one entity is selected.
std::vector<InspectorMetaBadge> badges(const InspectorPanelContext& context, size_t selectionCount);

} // namespace InspectorOverviewModel

} // namespace Solvarin
