#pragma once

#include <string>

namespace Solvarin {

class EditorState;

/// The hand-IK authoring toolbar's two stages for one character: each asks the bridge for a target entity
/// and, when one comes back, makes it the only selection with the gizmo moving it in local space. Keeps only
/// the last stage's status line. Main thread; the editor outlives it.
class IKTargetAuthoringModel {
public:
    static constexpr const char* kRightHandSelected = "Right-hand pose target selected.";
    static constexpr const char* kRightHandNeedsWeapon = "Right-hand target needs an attached weapon.";
    static constexpr const char* kSupportHandSelected = "Support-hand target selected.";
    static constexpr const char* kSupportHandFailed = "Support-hand target could not be created.";

    IKTargetAuthoringModel(EditorState& editor, std::string entityUUID);

    const std::string& entityUUID() const { return m_uuid; }
    /// Empty until a stage was pressed.
    const std::string& statusText() const { return m_status; }

    /// Stage 2: the right-hand pose target around the attached weapon.
    void fitRightHandPose();
    /// Stage 3: the support-hand target, created when missing.
    void fitSupportHand();

private:
    /// Entity list first (the target may be new), then the selection, then local space and the move tool.
    void selectTarget(const std::string& uuid);

    EditorState& m_editor;
    std::string m_uuid;
    std::string m_status;
};

} // namespace Solvarin
