#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <string>

namespace Solvarin {

class EditorState;

/// What a section's content is built from: the editor state, the inspected entity and the selection.
struct InspectorSectionArgs {
    EditorState& editor;
    std::string entityUUID;
    std::set<std::string> selectedUUIDs;
    QWidget* parent = nullptr;
};

/// Builds one section's content each time its card expands.
using InspectorSectionBodyFactory = std::function<QWidget*(const InspectorSectionArgs&)>;

/// The content factory of a registry section id; a section without one shows an empty state titled
/// after it. Main thread.
InspectorSectionBodyFactory inspectorSectionBody(const std::string& sectionId);

} // namespace Solvarin
