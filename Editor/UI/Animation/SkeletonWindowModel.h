#pragma once

#include "UI/Animation/SkeletonBones.h"
#include "UI/Animation/TwoBoneIK.h"
#include "UI/Inspector/InspectorReadback.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

class EditorState;

/// The Skeleton & IK page: the animation target's bone tree from the "skeleton" section, the bone
/// selection, the IK chain's badges and the IK helper's writes, each followed by a new read. Built
/// afresh for every visit of the page. Main thread.
class SkeletonWindowModel {
public:
    /// Sends one IK constraint record to an entity; the answer is not used.
    using IKWriter = std::function<bool(const std::string& uuid, const nlohmann::json& record)>;

    SkeletonWindowModel(EditorState& editor, IKWriter writeIK);
    ~SkeletonWindowModel();
    SkeletonWindowModel(const SkeletonWindowModel&) = delete;
    SkeletonWindowModel& operator=(const SkeletonWindowModel&) = delete;

    /// Reads the target's skeleton, or clears the page when there is no target.
    void refresh();
    /// The apply step of a skeleton read.
    void apply(const nlohmann::json& answer);

    /// The rows for the search text.
    std::vector<BoneEntry> filteredBones() const { return filterBones(bones, searchText); }
    /// The bone list is shown (else "No Skeleton Found").
    bool showsBones() const { return activeUUID && !activeUUID->empty() && !bones.empty(); }

    /// Writes the chain with `role` set to the bone's name, then reads again.
    void setIKBone(const BoneEntry& bone, IKRole role);
    /// Writes the chain detected by name, then reads again; does nothing when a role has no match.
    void autoDetectIK(IKSide side, IKChain chain);

    /// Called after an answer was applied.
    std::function<void()> onChanged;

    std::string searchText;
    std::vector<BoneEntry> bones;
    std::optional<BoneEntry> selectedBone;
    IKInfo ikInfo;
    std::optional<std::string> activeUUID;

private:
    void refreshFor(const std::string& uuid);

    EditorState& m_editor;
    IKWriter m_writeIK;
    InspectorReadback m_readback;
    uint64_t m_targetObserver = 0;
};

} // namespace Solvarin
