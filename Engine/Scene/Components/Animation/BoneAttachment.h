#pragma once

#include "Scene/Component.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"

#include <string>

namespace Solvarin {

class SkinnedMeshRenderer;
class Transform;

/// Keeps its entity on a named bone of a skinned mesh (a weapon in a hand),
/// with authored offsets and optional stabilization against a reference
/// placement. Scene execution thread only.
class BoneAttachment : public Component {
    SOLVARIN_COMPONENT_TYPE(BoneAttachment)

public:
    BoneAttachment() = default;

    /// Play always ends a manual placement: clears `authoring`, then syncs.
    void OnUpdate(float dt) override;
    /// Syncs unless the editor is letting the user place the entity by hand.
    void OnEditorUpdate(float dt) override;

    /// Places the entity at the resolved bone with the offsets; false (entity
    /// untouched) when no bone can be resolved.
    bool syncAttachment();
    /// World matrix of the named bone in the source renderer's last animation
    /// step; false without an enabled renderer, skeleton or matching bone.
    bool resolveBoneWorld(Math::Matrix4x4& out) const;
    /// The renderer to follow: the one of `sourceEntityUUID`, else of an
    /// ancestor's subtree, else of a character in the scene, else this
    /// entity's own; null when none.
    SkinnedMeshRenderer* resolveSourceRenderer() const;
    /// First renderer in the subtree of `root` (depth first), never entering
    /// `skip`; null when none.
    static SkinnedMeshRenderer* FindSkinnedInHierarchy(Transform* root, const Transform* skip);

    /// Forgets the stabilization reference, so the next placement captures a
    /// new one.
    void resetStabilization() { referenceCaptured = false; }

    /// Lower-cased, keeping only a-z and 0-9 ("mixamorig:RightHand" ->
    /// "mixamorigrighthand"); used for forgiving bone-name matching.
    static std::string NormalizeBoneName(const std::string& name);

    /// Splits an affine matrix: translation from column 3, scale from the lengths
    /// of columns 0-2 (a zero length counts as 1), rotation from the unscaled
    /// columns, normalised (identity when degenerate). Any thread.
    static void DecomposeTRS(const Math::Matrix4x4& matrix, Math::Vector3& translation,
        Math::Quaternion& rotation, Math::Vector3& scale);

    std::string boneName = "mixamorig:RightHand";
    /// UUID text of the entity that carries (or contains) the source renderer.
    std::string sourceEntityUUID;
    /// In bone space.
    Math::Vector3 positionOffset;
    /// Euler angles in degrees, composed Z·Y·X.
    Math::Vector3 rotationOffset;
    Math::Vector3 scaleOffset {1.0f, 1.0f, 1.0f};
    bool inheritBoneScale = false;
    /// 0 follows the bone exactly, 1 holds the reference position; active above 1e-6.
    float positionStability = 0.0f;
    /// The same for rotation.
    float rotationStability = 0.0f;

    /// Stabilization reference, relative to the source renderer's entity.
    bool referenceCaptured = false;
    Math::Vector3 referencePosition;
    Math::Quaternion referenceRotation;

    /// Set while the editor lets the user move the attached entity by hand.
    bool authoring = false;
    /// Offsets saved when authoring begins, restored when it is cancelled.
    Math::Vector3 authoringBackupPosition;
    Math::Vector3 authoringBackupRotation;
    Math::Vector3 authoringBackupScale {1.0f, 1.0f, 1.0f};
};

} // namespace Solvarin
