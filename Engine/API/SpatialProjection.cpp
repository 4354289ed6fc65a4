// Spatial body binding and the posing of bound entities for one capture.
#include "API/SpatialProjection.h"

#include "Core/Math/Finite.h"
#include "Core/Math/Matrix4x4.h"
#include "Rendering/Frame/Capture/SpatialCapture.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_set>

namespace Solvarin {
namespace {

constexpr const char* kProjectionColliderMessage = "Spatial binding must identify an enabled authored box collider";
constexpr const char* kProjectionIdsMessage = "Spatial body bindings require unique nonzero IDs and UUIDs";
constexpr uint32_t kProjectionMaxBindings = 256;
constexpr float kProjectionMinDt = 0.001f;
constexpr float kProjectionMaxDt = 1.0f / 15.0f;
// The smallest scale magnitude accepted on each axis of a parent. Posing inverts the parent's
// world matrix, which a scale at or near zero would make impossible or useless.
constexpr float kProjectionMinScale = 1e-6f;

[[noreturn]] void projectionFail(const char* message)
{
    throw std::runtime_error(message);
}

// The sign does not matter, so a mirrored axis of -1 passes while 0 fails. One bad axis is enough
// to refuse the scale.
bool projectionScaleInvertible(const Math::Vector3& scale)
{
    return Math::finite(scale) && std::fabs(scale.x) >= kProjectionMinScale
        && std::fabs(scale.y) >= kProjectionMinScale && std::fabs(scale.z) >= kProjectionMinScale;
}

} // namespace

// Does not return null; each failed condition throws the same message. It runs at binding time and
// again for every posed capture, because the entity may have been disabled or removed in between.
PhysicsCollider* SpatialProjection::collider(Scene* scene, uint64_t entityUuid)
{
    Entity* entity = scene ? scene->findEntity(UUID(entityUuid)) : nullptr;
    PhysicsCollider* found = entity && !entity->isDestroyed() ? entity->getComponent<PhysicsCollider>() : nullptr;
    // The null test must stay first: a missing scene or entity leaves found null, and the later
    // terms dereference both.
    if (!found || !found->isEnabled() || found->isRemovalPending() || found->isTrigger()
        || found->getShapeType() != PhysicsCollider::ShapeType::Box || entity->isEditorOnly() || entity->isTransient()
        || !entity->isActiveInHierarchy() || scene->isPendingDestroy(entity))
        throw std::invalid_argument(kProjectionColliderMessage);
    return found;
}

std::vector<SVRuntimeSpatialBodyBinding> SpatialProjection::bind(
    Scene* scene, const SVRuntimeSpatialBodyBinding* bindings, uint32_t count, float fixedDt)
{
    if (!scene || !bindings || count < 1 || count > kProjectionMaxBindings || !std::isfinite(fixedDt)
        || fixedDt < kProjectionMinDt || fixedDt > kProjectionMaxDt)
        projectionFail("Pass 1..256 scene body bindings and a supported fixed dt");
    std::vector<SVRuntimeSpatialBodyBinding> sorted(bindings, bindings + count);
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const SVRuntimeSpatialBodyBinding& a, const SVRuntimeSpatialBodyBinding& b) { return a.body_id < b.body_id; });
    std::unordered_set<uint64_t> seen;
    // Starting at 0 makes one comparison catch both zero and repeated IDs. IDs 5, 2, 5 are sorted
    // to 2, 5, 5, and the second 5 fails against previous. UUIDs are not in order, so they need
    // the set.
    uint32_t previous = 0;
    for (const SVRuntimeSpatialBodyBinding& binding : sorted) {
        if (binding.reserved != 0 || binding.body_id <= previous || binding.entity_uuid == 0
            || !seen.insert(binding.entity_uuid).second)
            projectionFail(kProjectionIdsMessage);
        previous = binding.body_id;
        // Called for its checks alone. The pointer is not kept, since the collider may be gone by
        // the time of a capture.
        collider(scene, binding.entity_uuid);
    }
    return sorted;
}

void SpatialProjection::AppliedPose::apply(Scene* scene, const std::vector<SVRuntimeSpatialBodyBinding>& bindings,
    const SVSpatialEntityView& snapshot, SpatialRenderFrame* labels)
{
    // The stride has to equal the record size because the states are indexed as a plain array
    // below.
    if (snapshot.size < 40 || snapshot.version != 1 || !snapshot.states || snapshot.count != bindings.size()
        || snapshot.stride != sizeof(SVSpatialEntityState))
        projectionFail("Spatial snapshot layout or body count does not match the binding");

    std::vector<Record> records;
    records.reserve(bindings.size());
    // This pass checks every body and records its pose without moving anything, so a refusal
    // leaves all transforms untouched. States and bindings are paired by index, which is why the
    // snapshot must follow ascending body IDs.
    for (size_t i = 0; i < bindings.size(); ++i) {
        const SVSpatialEntityState& state = snapshot.states[i];
        if (state.id != bindings[i].body_id)
            projectionFail("Spatial snapshot body IDs do not match the binding");
        const Math::Vector3 position(state.position[0], state.position[1], state.position[2]);
        const Math::Quaternion rotation(state.rotation[0], state.rotation[1], state.rotation[2], state.rotation[3]);
        const float lengthSquared = rotation.lengthSquared();
        // Accepts a quaternion length of about 0.995 to 1.005. The range is written as a negated
        // test so that NaN, for which both comparisons are false, is refused too.
        if (!Math::finite(position) || !(lengthSquared >= 0.99f && lengthSquared <= 1.01f))
            projectionFail("Spatial snapshot contains an invalid body pose");
        PhysicsCollider* found = collider(scene, bindings[i].entity_uuid);
        // The spatial library's own cameras put the semantic class in the first label plane and the body ID
        // in the second; the runtime's planes follow them.
        if (labels)
            labels->labels[bindings[i].entity_uuid] = SpatialRenderFrame::labelPair(state.semantic_class, state.id);
        Transform* transform = found->getEntity()->getTransform();
        uint32_t depth = 0;
        // Counts the ancestors while checking their scales: a root body gets depth 0 and its
        // direct child depth 1.
        for (const Transform* parent = transform->getParent(); parent; parent = parent->getParent(), ++depth) {
            if (!projectionScaleInvertible(parent->getLocalScale()))
                projectionFail("Spatial body has a non-invertible parent scale");
        }
        records.push_back({transform, transform->getLocalPosition(), transform->getLocalRotation(), position, rotation,
            found->getCenter(), depth});
    }
    // Parents are posed before their children. A child's local position is worked out from its
    // parent's world matrix, so a parent moved later would carry the child away from its target.
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.depth < b.depth; });

    // From here on the scene moves, so the records are kept first: whatever happens next is put back.
    m_records = std::move(records);
    m_applied = true;
    for (const Record& record : m_records) {
        Transform* transform = record.transform;
        // The rotation comes first, because the world offset from the origin to the collider
        // centre depends on it.
        transform->setRotation(record.targetRotation);
        const Math::Vector3 centreWorld = transform->getWorldMatrix().transformPoint(record.centre);
        const Transform* parent = transform->getParent();
        const Math::Vector3 originWorld = parent ? parent->getWorldMatrix().transformPoint(transform->getLocalPosition())
                                                 : transform->getLocalPosition();
        // The snapshot places the collider's centre, not the entity's origin. For an unrotated
        // root of scale 1 with centre (0, 1, 0) and target (0, 5, 0), the offset is (0, 1, 0) and
        // the origin goes to (0, 4, 0).
        const Math::Vector3 newOrigin = record.targetPosition - (centreWorld - originWorld);
        transform->setLocalPosition(parent ? parent->getWorldMatrix().inversed().transformPoint(newOrigin) : newOrigin);
    }
}

void SpatialProjection::AppliedPose::restore()
{
    if (!m_applied)
        return;
    // Cleared first, so a second call does nothing. The saved values are local to each parent, so
    // the order of putting them back does not matter.
    m_applied = false;
    // A stored rotation is unit within the transform's tolerance, so it is stored back bit for bit.
    for (const Record& record : m_records) {
        record.transform->setLocalPosition(record.savedPosition);
        record.transform->setLocalRotation(record.savedRotation);
    }
    m_records.clear();
}

} // namespace Solvarin
