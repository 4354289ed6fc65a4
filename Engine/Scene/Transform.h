#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Scene/Component.h"

#include <limits>
#include <string>
#include <vector>

namespace Solvarin {

class Scene;

/// Local pose and hierarchy link of an entity, with a lazily rebuilt world
/// matrix (world = parent world · T·R·S). Getters update the cache, so even
/// reads must stay on the scene's thread.
class Transform : public Component {
    SOLVARIN_COMPONENT_TYPE(Transform)

public:
    Transform() = default;
    /// Releases the child list and leaves its scene's capture queue; `OnDestroy`
    /// does the unlinking.
    ~Transform() override;

    /// Unlinks from the parent and from every child; children keep their local values.
    void OnDestroy() override;

    // Local values.
    const Math::Vector3& getLocalPosition() const { return m_localPosition; }
    const Math::Quaternion& getLocalRotation() const { return m_localRotation; }
    /// Radians: the angles last given to `setLocalEulerAngles`, else extracted.
    const Math::Vector3& getLocalEulerAngles() const
    {
        if (m_eulerAnglesStale)
            refreshEulerAngles();
        return m_localEulerAngles;
    }
    const Math::Vector3& getLocalScale() const { return m_localScale; }
    void setLocalPosition(const Math::Vector3& position);
    /// A rotation whose squared norm is within this of 1 counts as normalised: every result of
    /// `Quaternion::normalized` lands well inside it.
    static constexpr float kUnitRotationTolerance = 8.0f * std::numeric_limits<float>::epsilon();
    /// Stored normalised (Identity when degenerate); a rotation already normalised within
    /// `kUnitRotationTolerance` is stored as given. Euler angles follow.
    void setLocalRotation(const Math::Quaternion& rotation);
    /// Stores the angles as given and the rotation built from them.
    void setLocalEulerAngles(const Math::Vector3& angles);
    void setLocalScale(const Math::Vector3& scale);

    // World values.
    Math::Vector3 getPosition() const;
    /// Product of the chain's quaternions, normalised at every level.
    Math::Quaternion getRotation() const;
    Math::Vector3 getEulerAngles() const;
    /// Component-wise product of the chain's scales (rotations ignored).
    Math::Vector3 getScale() const;
    /// Through the inverse of the parent's world matrix (Identity when singular).
    void setPosition(const Math::Vector3& position);
    void setRotation(const Math::Quaternion& rotation);
    void setEulerAngles(const Math::Vector3& angles);

    Math::Matrix4x4 getLocalMatrix() const;
    /// Cached; rebuilt (with dirty ancestors) when dirty.
    const Math::Matrix4x4& getWorldMatrix() const;
    /// Rebuilds the cache unconditionally.
    void updateWorldMatrix() const;
    /// The captured matrix, or the current world matrix before the first capture.
    Math::Matrix4x4 getPreviousWorldMatrix() const;
    void capturePreviousWorldMatrix();
    /// Files a due capture with the entity's current scene (and leaves the
    /// queue of the one it left); the entity calls it when it changes scenes.
    void refileCapture();
    bool isDirty() const { return m_dirty; }

    // World directions (not renormalised).
    Math::Vector3 forward() const;
    Math::Vector3 back() const;
    Math::Vector3 up() const;
    Math::Vector3 down() const;
    Math::Vector3 right() const;
    Math::Vector3 left() const;

    // Motion.
    /// selfSpace: delta in the transform's own axes; else in the parent's space.
    void translate(const Math::Vector3& delta, bool selfSpace = true);
    /// selfSpace: local · q; else q · local.
    void rotate(const Math::Quaternion& q, bool selfSpace = true);
    /// Rotates position about a world point and turns the orientation alike.
    void rotateAround(const Math::Vector3& point, const Math::Vector3& axis, float angle);
    /// Points forward (−Z) at target; nothing happens when target is the position.
    void lookAt(const Math::Vector3& target, const Math::Vector3& up = Math::Vector3::Up);

    // Hierarchy. Callers taking outside input must refuse cycles first.
    Transform* getParent() const { return m_parent; }
    const std::vector<Transform*>& getChildren() const { return m_children; }
    size_t getChildCount() const { return m_children.size(); }
    /// keepWorld: the world pose survives (scale divided per axis, 0 where the
    /// parent's scale is at most 1e-6).
    void setParent(Transform* parent, bool keepWorld = true);
    /// Appends unless listed; the child's parent link is not touched.
    void addChild(Transform* child);
    /// Removes the first occurrence; the child's parent link is not touched.
    void removeChild(Transform* child);
    /// Moves a listed child to `index` of the children (the end when past it); false when not listed.
    bool moveChild(Transform* child, size_t index);
    /// Null when out of range.
    Transform* getChild(int index) const;
    /// True when other is an ancestor; false for null and for this.
    bool isChildOf(const Transform* other) const;
    /// Depth-first pre-order search of the descendants by exact entity name.
    Transform* find(const std::string& name) const;
    /// Flags this transform and the whole subtree.
    void markDirty();
    /// Flags each child's subtree; this flag is untouched.
    void markChildrenDirty();

private:
    friend class Scene;

    Math::Vector3 toParentSpace(const Math::Vector3& world) const;
    /// Extracts the Euler angles of the local rotation, which rotation setters leave to the first read
    /// (physics writes thousands of rotations a frame that nobody reads as angles).
    void refreshEulerAngles() const;
    /// Rebuilds this world matrix from the parent's cached one, clean or not.
    void rebuildWorldMatrix() const;
    /// The world matrix may have changed since the last capture.
    void markCaptureDue() const;

    Math::Vector3 m_localPosition = Math::Vector3::Zero;
    Math::Quaternion m_localRotation = Math::Quaternion::Identity;
    mutable Math::Vector3 m_localEulerAngles = Math::Vector3::Zero;
    mutable bool m_eulerAnglesStale = false;
    Math::Vector3 m_localScale = Math::Vector3::One;
    mutable Math::Matrix4x4 m_worldMatrix = Math::Matrix4x4::Identity;
    mutable bool m_dirty = true;
    Math::Matrix4x4 m_previousWorldMatrix = Math::Matrix4x4::Identity;
    bool m_hasPreviousWorldMatrix = false;
    Transform* m_parent = nullptr;
    std::vector<Transform*> m_children;
    /// Child lists holding this transform (more than one only when `addChild`
    /// was called without `setParent`).
    uint32_t m_listings = 0;
    /// Set from construction, and whenever the transform is dirtied or its world
    /// matrix rebuilt, until the next capture: while clear a capture would store
    /// what is already stored, so the scene's begin-frame pass skips it.
    mutable bool m_captureDue = true;
    /// The scene whose capture queue holds this transform, and its slot there.
    mutable Scene* m_captureScene = nullptr;
    mutable uint32_t m_captureSlot = 0;
};

} // namespace Solvarin
