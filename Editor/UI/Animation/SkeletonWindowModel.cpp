/*
 * Keeps the bone rows, selection and IK data in step with the editor's animation target. A target
 * change or refresh() leads to refreshFor, which starts a read whose answer goes to apply; apply
 * rebuilds the public fields and then calls onChanged. IK edits are handed to the writer and
 * followed by a new read, so ikInfo is not altered locally.
 */
#include "UI/Animation/SkeletonWindowModel.h"

#include "UI/State/EditorState.h"

namespace Solvarin {

SkeletonWindowModel::SkeletonWindowModel(EditorState& editor, IKWriter writeIK)
    : m_editor(editor)
    , m_writeIK(std::move(writeIK))
    , m_readback(editor.bridge(), editor.scheduler())
{
    m_targetObserver = m_editor.animationTargetUUID.observe(
        // Observers run before the value is stored, so the new target comes from the argument.
        [this](const std::optional<std::string>& target) { refreshFor(target.value_or("")); });
}

SkeletonWindowModel::~SkeletonWindowModel()
{
    // The observer captures this, so it has to be removed before the object goes away.
    m_editor.animationTargetUUID.stopObserving(m_targetObserver);
}

void SkeletonWindowModel::refresh()
{
    refreshFor(m_editor.animationTargetUUID.get().value_or(""));
}

void SkeletonWindowModel::refreshFor(const std::string& uuid)
{
    activeUUID = uuid;
    // Without a target there is nothing to read, so the fields are cleared here and listeners are
    // told directly.
    if (uuid.empty()) {
        bones.clear();
        selectedBone.reset();
        ikInfo = IKInfo {};
        if (onChanged)
            onChanged();
        return;
    }
    m_readback.read(uuid, "skeleton", [this](const nlohmann::json& answer) { apply(answer); });
}

void SkeletonWindowModel::apply(const nlohmann::json& answer)
{
    if (!answer.is_object() || answer.empty()) {
        bones.clear();
    } else {
        const auto info = answer.find("info");
        const std::optional<std::vector<BoneInfo>> read =
            info != answer.end() ? skeletonBonesFromInfo(*info) : std::nullopt;
        if (read) {
            bones = flattenBones(*read);
            // The selection is matched by index alone, so it survives a reordering of the rows but
            // not the loss of its bone.
            if (selectedBone) {
                bool present = false;
                for (const BoneEntry& bone : bones)
                    present = present || bone.index == selectedBone->index;
                if (!present)
                    selectedBone.reset();
            }
        } else {
            bones.clear();
        }
        // This comes after bones is rebuilt, because fromInfo looks up the role names in the new
        // rows to find their indices.
        if (const auto ik = answer.find("ik"); ik != answer.end() && ik->is_object())
            ikInfo = IKInfo::fromInfo(*ik, bones);
    }
    if (onChanged)
        onChanged();
}

void SkeletonWindowModel::setIKBone(const BoneEntry& bone, IKRole role)
{
    const std::string uuid = activeUUID.value_or("");
    if (m_writeIK)
        m_writeIK(uuid, ikInfo.recordWithBone(role, bone.name));
    refresh();
}

void SkeletonWindowModel::autoDetectIK(IKSide side, IKChain chain)
{
    // Searches all bones, whatever searchText currently hides from the list.
    const std::optional<std::array<std::string, 3>> names = detectIKChain(bones, side, chain);
    if (!names)
        return;
    if (m_writeIK)
        m_writeIK(activeUUID.value_or(""), ikInfo.record((*names)[0], (*names)[1], (*names)[2]));
    refresh();
}

} // namespace Solvarin
