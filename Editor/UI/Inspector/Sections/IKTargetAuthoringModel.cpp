/*
 * Both stages follow one path: ask the bridge for a target entity, hand it to `selectTarget`, then
 * record the outcome in `m_status`. An empty answer ends the stage early, leaving selection and
 * gizmo as they were.
 */
#include "UI/Inspector/Sections/IKTargetAuthoringModel.h"

#include "UI/State/EditorState.h"

namespace Solvarin {

IKTargetAuthoringModel::IKTargetAuthoringModel(EditorState& editor, std::string entityUUID)
    : m_editor(editor), m_uuid(std::move(entityUUID))
{
}

void IKTargetAuthoringModel::fitRightHandPose()
{
    const std::string target = m_editor.bridge().beginRightHandPoseAuthoring(m_uuid);
    if (target.empty()) {
        m_status = kRightHandNeedsWeapon;
        return;
    }
    selectTarget(target);
    m_status = kRightHandSelected;
}

void IKTargetAuthoringModel::fitSupportHand()
{
    const std::string target = m_editor.bridge().beginIKTargetAuthoring(m_uuid);
    if (target.empty()) {
        m_status = kSupportHandFailed;
        return;
    }
    selectTarget(target);
    m_status = kSupportHandSelected;
}

void IKTargetAuthoringModel::selectTarget(const std::string& uuid)
{
    m_editor.refreshEntityList();
    m_editor.selectEntity(uuid, false);
    // Editor state and bridge are set in pairs and must agree: 1 goes with Local, 0 with Move.
    m_editor.gizmoSpace.set(GizmoCoordinateSpace::Local);
    m_editor.bridge().setGizmoSpace(1);
    m_editor.gizmoTool.set(GizmoTool::Move);
    m_editor.bridge().setGizmoMode(0);
}

} // namespace Solvarin
