/*
 * Keeps an entity's local pose and derives its world pose on demand. A change to local values or
 * to the parent marks the transform and its subtree dirty, and the next world matrix read rebuilds
 * dirty ancestors from the top down. This rests on one invariant: below a dirty transform
 * everything is dirty, which lets both the marking walk and the rebuild stop early. Dirtying or
 * rebuilding also makes a previous-matrix capture due and queues the transform with its entity's
 * scene.
 */
#include "Scene/Transform.h"

#include "Scene/BoundsVersion.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneMath.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

using Math::Matrix4x4;
using Math::Quaternion;
using Math::Vector3;
using Math::Vector4;

namespace {

// `t` and its ancestors, root first, in a list per thread that every chain walk
// reuses (none nests): a deep hierarchy costs no recursion and no allocation.
const std::vector<const Transform*>& chainFromRoot(const Transform* t)
{
    // The next call on the same thread overwrites the returned list, so a loop over it must not
    // call anything that walks a chain, such as getRotation or getScale.
    thread_local std::vector<const Transform*> chain;
    chain.clear();
    for (; t; t = t->getParent())
        chain.push_back(t);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

} // namespace

Transform::~Transform()
{
    // The queue was handed a raw pointer to this transform, so the slot must be given up before
    // the memory goes.
    if (m_captureScene)
        m_captureScene->dropCapture(m_captureSlot);
}

void Transform::OnDestroy()
{
    // Asked while the children are still listed.
    Entity::invalidateLineage(getEntity());
    if (m_parent) {
        m_parent->removeChild(this);
        m_parent = nullptr;
    }
    for (Transform* child : m_children) {
        if (child) {
            child->m_parent = nullptr;
            // This list is about to be cleared, so each child's count must drop with it; addChild
            // trusts a count of 0 to skip its duplicate scan.
            --child->m_listings;
        }
    }
    m_children.clear();
    Component::bumpFrameStateVersion();
}

// Local setters -------------------------------------------------------------

void Transform::setLocalPosition(const Vector3& position)
{
    m_localPosition = position;
    markDirty();
}

void Transform::setLocalRotation(const Quaternion& rotation)
{
    // Normalising an already normalised rotation again moves its last bits (a third of all unit
    // rotations), so a rotation read back from a document would not write back the same numbers.
    const float n = rotation.lengthSquared();
    // The tolerance is about 9.5e-7: a squared norm of 1.0000005 is stored as given, 1.00001 is
    // normalised. NaN fails the comparison and goes through `normalized` too.
    const bool unit = std::fabs(n - 1.0f) <= kUnitRotationTolerance;
    m_localRotation = unit ? rotation : rotation.normalized();
    m_eulerAnglesStale = true;
    markDirty();
}

void Transform::refreshEulerAngles() const
{
    m_localEulerAngles = m_localRotation.toEulerAngles();
    m_eulerAnglesStale = false;
}

void Transform::setLocalEulerAngles(const Vector3& angles)
{
    m_localEulerAngles = angles;
    // Clearing the flag keeps the next read from replacing these angles with extracted ones, which
    // may differ for the same rotation: a full extra turn would be lost.
    m_eulerAnglesStale = false;
    m_localRotation = Quaternion::FromEulerAngles(angles);
    markDirty();
}

void Transform::setLocalScale(const Vector3& scale)
{
    m_localScale = scale;
    markDirty();
}

// World values --------------------------------------------------------------

Vector3 Transform::getPosition() const
{
    if (!m_parent)
        return m_localPosition;
    // Needs only the parent's matrix, so this transform's own cache may stay dirty.
    return divideByW(m_parent->getWorldMatrix() * Vector4(m_localPosition, 1.0f));
}

Quaternion Transform::getRotation() const
{
    if (!m_parent)
        return m_localRotation.normalized();
    const std::vector<const Transform*>& chain = chainFromRoot(this);
    Quaternion rotation = chain.front()->m_localRotation.normalized();
    // Works from the quaternions rather than the world matrix, so scale along the chain cannot
    // distort the result. Normalising at each level stops rounding errors from building up in deep
    // chains.
    for (size_t i = 1; i < chain.size(); ++i)
        rotation = (rotation * chain[i]->m_localRotation).normalized();
    return rotation;
}

Vector3 Transform::getEulerAngles() const
{
    return getRotation().toEulerAngles();
}

Vector3 Transform::getScale() const
{
    if (!m_parent)
        return m_localScale;
    const std::vector<const Transform*>& chain = chainFromRoot(this);
    Vector3 scale = chain.front()->m_localScale;
    // Scales of 2 and 3 along one axis give 6.
    for (size_t i = 1; i < chain.size(); ++i)
        scale = scale * chain[i]->m_localScale;
    return scale;
}

Vector3 Transform::toParentSpace(const Vector3& world) const
{
    // The general inverse answers Identity for a singular (zero-scale) parent,
    // so the local values stay finite.
    return divideByW(m_parent->getWorldMatrix().inversed() * Vector4(world, 1.0f));
}

void Transform::setPosition(const Vector3& position)
{
    m_localPosition = m_parent ? toParentSpace(position) : position;
    markDirty();
}

void Transform::setRotation(const Quaternion& rotation)
{
    const Quaternion q = rotation.normalized();
    if (!m_parent)
        m_localRotation = q;
    else
        m_localRotation = (m_parent->getRotation().inverse() * q).normalized();
    m_eulerAnglesStale = true;
    markDirty();
}

void Transform::setEulerAngles(const Vector3& angles)
{
    setRotation(Quaternion::FromEulerAngles(angles));
}

Matrix4x4 Transform::getLocalMatrix() const
{
    return Matrix4x4::TRS(m_localPosition, m_localRotation, m_localScale);
}

const Matrix4x4& Transform::getWorldMatrix() const
{
    if (m_dirty)
        updateWorldMatrix();
    return m_worldMatrix;
}

void Transform::updateWorldMatrix() const
{
    // A clean parent means clean ancestors, so the chain is walked only when the parent is dirty.
    if (m_parent && m_parent->m_dirty) {
        // Dirty ancestors first, top down, from a list rather than recursion.
        const std::vector<const Transform*>& chain = chainFromRoot(m_parent);
        // Searches upwards for the nearest clean ancestor; `base()` then points at the dirty one
        // just below it. With a clean root above dirty A and B, the loop rebuilds A, then B. If
        // none is clean, `base()` is the start of the chain and the rebuild begins at the root.
        auto clean
            = std::find_if(chain.rbegin(), chain.rend(), [](const Transform* t) { return !t->m_dirty; });
        for (auto it = clean.base(); it != chain.end(); ++it)
            (*it)->rebuildWorldMatrix();
    }
    rebuildWorldMatrix();
}

void Transform::rebuildWorldMatrix() const
{
    const Matrix4x4 local = getLocalMatrix();
    // Reads the parent's cache directly without checking it, so the parent must have been rebuilt
    // first.
    m_worldMatrix = m_parent ? m_parent->m_worldMatrix * local : local;
    m_dirty = false;
    markCaptureDue();
}

Matrix4x4 Transform::getPreviousWorldMatrix() const
{
    return m_hasPreviousWorldMatrix ? m_previousWorldMatrix : getWorldMatrix();
}

void Transform::capturePreviousWorldMatrix()
{
    // Must come before the flag is cleared: a dirty matrix is rebuilt here, and the rebuild marks
    // the capture due again and may queue it.
    m_previousWorldMatrix = getWorldMatrix();
    m_hasPreviousWorldMatrix = true;
    m_captureDue = false;
    if (m_captureScene) {
        m_captureScene->dropCapture(m_captureSlot);
        m_captureScene = nullptr;
    }
}

void Transform::markCaptureDue() const
{
    // Nothing is left to do when the capture is due and already queued, or when there is no entity
    // to reach a scene through.
    if (m_captureDue && (m_captureScene || !getEntity()))
        return;
    // Stays set even without a scene, so refileCapture can queue the transform once its entity has
    // one.
    m_captureDue = true;
    Scene* scene = getEntity() ? getEntity()->getScene() : nullptr;
    if (scene && !m_captureScene)
        scene->queueCapture(const_cast<Transform*>(this));
}

void Transform::refileCapture()
{
    Scene* scene = getEntity() ? getEntity()->getScene() : nullptr;
    // The old queue is left even when the new scene is null; the due flag survives for a later
    // call.
    if (m_captureScene && m_captureScene != scene) {
        m_captureScene->dropCapture(m_captureSlot);
        m_captureScene = nullptr;
    }
    if (m_captureDue && scene && !m_captureScene)
        scene->queueCapture(this);
}

// Directions ----------------------------------------------------------------

Vector3 Transform::forward() const
{
    // Turns the constant axis by the world rotation alone, so scale has no effect on any of these
    // directions.
    return getRotation() * Vector3::Forward;
}
Vector3 Transform::back() const
{
    return getRotation() * Vector3::Back;
}
Vector3 Transform::up() const
{
    return getRotation() * Vector3::Up;
}
Vector3 Transform::down() const
{
    return getRotation() * Vector3::Down;
}
Vector3 Transform::right() const
{
    return getRotation() * Vector3::Right;
}
Vector3 Transform::left() const
{
    return getRotation() * Vector3::Left;
}

// Motion --------------------------------------------------------------------

void Transform::translate(const Vector3& delta, bool selfSpace)
{
    // The local rotation is applied to the delta but the local scale is not: one unit stays one
    // unit of the parent's space.
    m_localPosition += selfSpace ? m_localRotation * delta : delta;
    markDirty();
}

void Transform::rotate(const Quaternion& q, bool selfSpace)
{
    m_localRotation = (selfSpace ? m_localRotation * q : q * m_localRotation).normalized();
    m_eulerAnglesStale = true;
    markDirty();
}

void Transform::rotateAround(const Vector3& point, const Vector3& axis, float angle)
{
    const Vector3 a = axis.normalized();
    const float s = std::sin(angle * 0.5f);
    const Quaternion q {a.x * s, a.y * s, a.z * s, std::cos(angle * 0.5f)};
    const Vector3 p = getPosition();
    // Turns the offset from the pivot and adds it back: from (2,0,0) about (1,0,0), half a turn
    // around Y gives (0,0,0).
    setPosition(point + q * (p - point));
    rotate(q, false);
}

void Transform::lookAt(const Vector3& target, const Vector3& up)
{
    const Vector3 d = (target - getPosition()).normalized();
    // Tests the normalised direction, so this catches a direction that could not be normalised and
    // is not a minimum distance to the target.
    if (d.lengthSquared() < 0.001f)
        return;
    setRotation(Quaternion::LookRotation(d, up));
}

// Hierarchy -----------------------------------------------------------------

void Transform::setParent(Transform* parent, bool keepWorld)
{
    if (parent == m_parent)
        return;
    Vector3 worldPosition, worldScale;
    Quaternion worldRotation;
    // World values must be read while the old parent is still linked; afterwards they would be
    // computed through the new one.
    if (keepWorld) {
        worldPosition = getPosition();
        worldRotation = getRotation();
        worldScale = getScale();
    }
    if (m_parent)
        m_parent->removeChild(this);
    m_parent = parent;
    Entity::invalidateLineage(getEntity());
    Component::bumpFrameStateVersion();
    if (parent)
        parent->addChild(this);

    if (keepWorld && parent) {
        // Relies on `m_parent` already being the new parent, since toParentSpace reads it.
        m_localPosition = toParentSpace(worldPosition);
        markDirty();
        setRotation(worldRotation);
        const Vector3 parentScale = parent->getScale();
        // A world scale of 6 under a parent scale of 2 becomes 3; a parent scale near zero gives 0
        // instead of a division that blows up.
        for (int i = 0; i < 3; ++i)
            m_localScale[i] = std::fabs(parentScale[i]) <= 1e-6f ? 0.0f : worldScale[i] / parentScale[i];
    } else if (keepWorld) {
        // Without a parent, local and world values are the same, so the saved ones are stored
        // directly.
        m_localPosition = worldPosition;
        m_localRotation = worldRotation.normalized();
        m_eulerAnglesStale = true;
        m_localScale = worldScale;
    }
    // Covers the scale written last and the case where local values are kept and the world pose
    // moves with the new parent. It also keeps a clean transform from sitting below a dirty
    // parent.
    markDirty();
}

void Transform::addChild(Transform* child)
{
    // A transform listed nowhere is not listed here either: a parent of
    // thousands of children is not scanned once per new child.
    if (child && child->m_listings == 0) {
        m_children.push_back(child);
        ++child->m_listings;
        return;
    }
    // Reached by a child already listed somewhere and by null. Null is listed at most once and
    // never counted, so code walking the children must skip null entries.
    if (std::find(m_children.begin(), m_children.end(), child) == m_children.end()) {
        m_children.push_back(child);
        if (child)
            ++child->m_listings;
    }
}

void Transform::removeChild(Transform* child)
{
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it != m_children.end()) {
        m_children.erase(it);
        if (child)
            --child->m_listings;
    }
}

bool Transform::moveChild(Transform* child, size_t index)
{
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end())
        return false;
    const size_t from = static_cast<size_t>(it - m_children.begin());
    // The child was found, so the list is not empty and `size() - 1` cannot wrap.
    const size_t to = std::min(index, m_children.size() - 1);
    const auto at = m_children.begin();
    // Shifts only the entries between both positions and keeps their order. In A B C D, moving D
    // to 1 gives A D B C; moving A to 2 gives B C A D.
    if (to < from)
        std::rotate(at + to, at + from, at + from + 1);
    else if (to > from)
        std::rotate(at + from, at + from + 1, at + to + 1);
    return true;
}

Transform* Transform::getChild(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_children.size())
        return nullptr;
    return m_children[static_cast<size_t>(index)];
}

bool Transform::isChildOf(const Transform* other) const
{
    if (!other)
        return false;
    // Starts at the parent, so a transform is not its own child. The walk ends only at a null
    // parent, so a cycle in the links would keep it running.
    for (const Transform* t = m_parent; t; t = t->m_parent) {
        if (t == other)
            return true;
    }
    return false;
}

Transform* Transform::find(const std::string& name) const
{
    // Pre-order through an explicit stack (children pushed last first), so a
    // deep hierarchy cannot exhaust the call stack.
    std::vector<Transform*> pending(m_children.rbegin(), m_children.rend());
    while (!pending.empty()) {
        Transform* t = pending.back();
        pending.pop_back();
        if (!t)
            continue;
        // A transform without an entity cannot match, but its children are still searched.
        if (t->getEntity() && t->getEntity()->getName() == name)
            return t;
        pending.insert(pending.end(), t->m_children.rbegin(), t->m_children.rend());
    }
    return nullptr;
}

void Transform::markDirty()
{
    // Set even when already dirty, because a local value has just changed and the bounds version
    // must still move on.
    m_dirty = true;
    BoundsVersion::bump();
    markCaptureDue();
    markChildrenDirty();
}

void Transform::markChildrenDirty()
{
    // An explicit stack, so a deep hierarchy cannot exhaust the call stack. A world matrix is
    // only cleaned after its parent's, so below a dirty transform everything is dirty (and due
    // for capture) already and the walk stops there; a chain built leaf first then stays linear.
    if (m_children.empty())
        return;
    BoundsVersion::bump();
    std::vector<Transform*> pending(m_children.begin(), m_children.end());
    while (!pending.empty()) {
        Transform* t = pending.back();
        pending.pop_back();
        if (!t || t->m_dirty)
            continue;
        t->m_dirty = true;
        t->markCaptureDue();
        pending.insert(pending.end(), t->m_children.begin(), t->m_children.end());
    }
}

} // namespace Solvarin
