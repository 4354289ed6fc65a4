#include "Widgets/InspectorSectionBodies.h"

#include "Widgets/InspectorTransformSection.h"

#include <map>

namespace Solvarin {

InspectorSectionBodyFactory inspectorSectionBody(const std::string& sectionId)
{
    // One line per built inspector; the others keep the empty state until theirs exists.
    static const std::map<std::string, InspectorSectionBodyFactory> bodies = {
        {"transform", [](const InspectorSectionArgs& a) -> QWidget* {
             return new InspectorTransformSection(a.editor, a.selectedUUIDs, a.entityUUID, a.parent);
         }},
    };
    const auto it = bodies.find(sectionId);
    return it == bodies.end() ? InspectorSectionBodyFactory() : it->second;
}

} // namespace Solvarin
