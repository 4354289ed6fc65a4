#pragma once

#include "Scene/Component.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Solvarin {

class Entity;
class Skeleton;
struct TwoBoneIKChain;

/// Definition of up to two two-bone IK chains: the main chain (unprefixed
/// fields) and the right chain ("right" fields). The pose code resolves the
/// bone chains and keeps them until the definition revision changes, so every
/// edit of a definition field must be followed by `invalidateDefinition()`.
/// Scene execution thread only.
class IKConstraint : public Component {
    SOLVARIN_COMPONENT_TYPE(IKConstraint)

public:
    /// Takes the next revision of the process-wide counter.
    IKConstraint();

    /// Revision of the current definition; unique across all constraints.
    uint64_t getDefinitionRevision() const { return m_definitionRevision; }
    /// Takes a new revision, so resolved chains are rebuilt on next use.
    void invalidateDefinition();
    /// Exchanges every definition field with `other`; only this constraint
    /// takes a new revision.
    void replaceDefinition(IKConstraint& other);

    /// Sets the main chain's bones and invalidates the definition.
    void setBones(const std::string& rootBone, const std::string& midBone, const std::string& endBone);
    /// Sets the right chain's bones and invalidates the definition.
    void setRightBones(const std::string& rootBone, const std::string& midBone, const std::string& endBone);

    /// The constraint that shapes the pose of a skinned mesh on `entity`: the
    /// nearest enabled one on the entity or above it; null when none.
    static const IKConstraint* FindGoverning(const Entity& entity);
    /// Appends this constraint's chains, resolved for a skinned mesh on
    /// `rendererEntity` (targets in that mesh's model space). A chain whose
    /// bones, target entity or placements cannot be resolved is left out.
    void collectChains(
        const Entity& rendererEntity, const Skeleton& skeleton, std::vector<TwoBoneIKChain>& out) const;
    /// As `collectChains`, for the animator that owns this constraint: the
    /// rotation-offset fields turn the end bone, and a target entity awaiting
    /// destruction leaves its chain out.
    void collectAnimatorChains(
        const Entity& rendererEntity, const Skeleton& skeleton, std::vector<TwoBoneIKChain>& out) const;

    /// Set when a rotation offset for the chain's end bone was supplied.
    bool hasRotationOffset = false;
    bool hasRightRotationOffset = false;
    Math::Quaternion rotationOffset;
    Math::Quaternion rightRotationOffset;

    std::string root;
    std::string mid;
    std::string end;
    Math::Vector3 target;
    /// UUID text of the entity the target follows; empty for none.
    std::string targetEntityUUID;
    /// Offset in the target entity's space.
    Math::Vector3 targetOffset;
    /// Target in world space, else in the constraint entity's space.
    bool world = true;
    /// Blend weight in [0, 1].
    float weight = 1.0f;
    /// Added by a controller for its own use while the scene runs: never written to a scene file, so an
    /// edited scene that made one on load saves what was authored.
    bool runtimeOnly = false;

    std::string rightRoot;
    std::string rightMid;
    std::string rightEnd;
    std::string rightTargetEntityUUID;
    Math::Vector3 rightTarget;
    bool rightWorld = true;
    Math::Vector3 rightTargetOffset;
    float rightWeight = 1.0f;

private:
    uint64_t m_definitionRevision;
};

} // namespace Solvarin
