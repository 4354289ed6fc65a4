/*
 * Passes animation and animator edits straight to SolvarinEngineBridge::shared(), with the
 * arguments in the same order and the result handed back untouched. No method here reads or
 * changes a member, checks its input or logs, so what an unknown uuid or a false result means is
 * up to the engine bridge. The methods don't call one another, and this code asks for no order
 * between them.
 */
#include "UI/State/SharedEditorBridge.h"

#include "Bridge/SolvarinEngineBridge.h"

#include <nlohmann/json.hpp>

namespace Solvarin {

bool SharedEditorBridge::setSkinnedMeshInfo(const std::string& uuid, const nlohmann::json& info)
{
    return SolvarinEngineBridge::shared().setSkinnedMeshInfo(uuid, info);
}
// type travels beside value and is not compared with the JSON value's own type here.
bool SharedEditorBridge::setAnimatorParameter(
    const std::string& uuid, const std::string& name, const std::string& type, const nlohmann::json& value)
{
    return SolvarinEngineBridge::shared().setAnimatorParameter(uuid, name, type, value);
}
bool SharedEditorBridge::fireAnimatorTrigger(const std::string& uuid, const std::string& name)
{
    return SolvarinEngineBridge::shared().fireAnimatorTrigger(uuid, name);
}
// The three flags go on independently: enabled = false does not clear the two apply flags here.
bool SharedEditorBridge::setAnimatorRootMotion(const std::string& uuid, bool enabled, bool applyPosition, bool applyRotation)
{
    return SolvarinEngineBridge::shared().setAnimatorRootMotion(uuid, enabled, applyPosition, applyRotation);
}
bool SharedEditorBridge::setAnimationEvents(const std::string& uuid, int32_t clipIndex, const nlohmann::json& events)
{
    return SolvarinEngineBridge::shared().setAnimationEvents(uuid, clipIndex, events);
}
bool SharedEditorBridge::addAnimationSource(const std::string& uuid, const std::string& path)
{
    return SolvarinEngineBridge::shared().addAnimationSource(uuid, path);
}
// index is forwarded without a range check, negative values included.
bool SharedEditorBridge::removeAnimationSource(const std::string& uuid, int32_t index)
{
    return SolvarinEngineBridge::shared().removeAnimationSource(uuid, index);
}
bool SharedEditorBridge::setAnimatorGraph(const std::string& uuid, const nlohmann::json& graph)
{
    return SolvarinEngineBridge::shared().setAnimatorGraph(uuid, graph);
}

bool SharedEditorBridge::setIKConstraintInfo(const std::string& uuid, const nlohmann::json& info)
{
    return SolvarinEngineBridge::shared().setIKConstraintInfo(uuid, info);
}

std::string SharedEditorBridge::beginIKTargetAuthoring(const std::string& uuid)
{
    return SolvarinEngineBridge::shared().beginIKTargetAuthoring(uuid);
}

std::string SharedEditorBridge::beginRightHandPoseAuthoring(const std::string& uuid)
{
    return SolvarinEngineBridge::shared().beginRightHandPoseAuthoring(uuid);
}

} // namespace Solvarin
