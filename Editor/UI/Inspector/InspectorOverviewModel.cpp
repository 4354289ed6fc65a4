/*
 * Turns the name draft, the selection count and the inspector context into the overview card's
 * texts. The functions keep no state, so a result depends on the arguments alone. A rename is
 * returned to the caller, not carried out here, and a selection count of 0 is treated like 1.
 */
#include "UI/Inspector/InspectorOverviewModel.h"

#include <algorithm>
#include <cctype>

namespace Solvarin {

InspectorOverviewModel::RenameOutcome InspectorOverviewModel::commitRename(
    const std::string& draft, const std::string& currentName)
{
    const char* const space = " \t\n\r\v\f";
    const size_t first = draft.find_first_not_of(space);
    // Whitespace-only input restores the old name; without this early return, substr below would
    // throw on npos.
    if (first == std::string::npos)
        return {currentName, std::nullopt};
    // For "  Lamp " the two indices are 2 and 5, so 4 characters are kept.
    const std::string trimmed = draft.substr(first, draft.find_last_not_of(space) - first + 1);
    if (trimmed == currentName)
        return {draft, std::nullopt};
    return {draft, trimmed};
}

std::string InspectorOverviewModel::tileIcon(size_t selectionCount)
{
    return selectionCount < 2 ? "cube.fill" : "square.stack.3d.up.fill";
}

std::string InspectorOverviewModel::selectionLine(size_t selectionCount)
{
    return std::to_string(selectionCount) + " objects selected";
}

std::vector<InspectorMetaBadge> InspectorOverviewModel::badges(const InspectorPanelContext& context, size_t selectionCount)
{
    std::vector<InspectorMetaBadge> out;
    if (selectionCount < 2) {
        std::string shortId = context.entity.uuid.substr(0, 8);
        // The unsigned char parameter keeps toupper defined for bytes above 127; a uuid under
        // eight characters is used whole.
        std::transform(shortId.begin(), shortId.end(), shortId.begin(),
            [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        out.push_back({"Entity", shortId, InspectorTint::AccentBlue});
    } else {
        out.push_back({"Selection", std::to_string(selectionCount), InspectorTint::AccentBlue});
    }
    const InspectorEntitySnapshot& s = context.snapshot;
    out.push_back({"Sections", std::to_string(s.installedComponentCount()), InspectorTint::MaterialAmber});
    if (s.hasPhysicsOrGameplay())
        out.push_back({"Gameplay", "Physics", InspectorTint::Orange});
    if (s.hasAudioSource || s.hasAudioReverbZone)
        out.push_back({"Sound", "Ready", InspectorTint::Teal});
    return out;
}

} // namespace Solvarin
