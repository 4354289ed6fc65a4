#pragma once

#include "UI/Runtime/Screens/ProjectHUDScreen.h"

#include <cstdint>
#include <string>

struct SVProjectUIOperations;
struct SVRuntimeUIHint;

namespace Solvarin {

class Element;

/// One HUD service call's view of the project-UI elements: the operations reach the elements through it, and it
/// owns the notification texts it hands out until the call returns. Scene execution thread only.
class ProjectUIWriteScope {
public:
    ProjectUIWriteScope(ProjectHUDScreen& ui, bool gameplayInput);
    ~ProjectUIWriteScope();
    ProjectUIWriteScope(const ProjectUIWriteScope&) = delete;
    ProjectUIWriteScope& operator=(const ProjectUIWriteScope&) = delete;

    /// The static table (its context null).
    static const SVProjectUIOperations& operations();
    /// A copy of the table whose context is `scope`.
    static SVProjectUIOperations operationsFor(ProjectUIWriteScope& scope);
    /// The project-UI element of `id`; null for a null or empty id, one of 128 bytes or more, or an unknown one.
    Element* element(const char* id) const;
    /// Takes the oldest quest notification into `out` (1), only while gameplay input is live; else 0.
    int32_t consumeNotification(SVRuntimeUIHint& out);
    ProjectHUDScreen& ui() const { return m_ui; }

private:
    ProjectHUDScreen& m_ui;
    bool m_gameplayInput;
    std::string m_heading, m_text;
};

} // namespace Solvarin
