#pragma once

// Internal to the runtime's flat interface: which entities may stand for simulation bodies, and the
// temporary posing of those entities for one capture.
#include "API/SolvarinRuntime.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"

#include <cstdint>
#include <vector>

namespace Solvarin {

class PhysicsCollider;
class Scene;
class Transform;
struct SpatialRenderFrame;

/// Binding and pose rules of spatial bodies. Scene execution thread only.
class SpatialProjection {
public:
    /// The collider of the active scene's entity `entityUuid` when it may stand for a body: an enabled box
    /// collider, not a trigger, no removal pending, on a live, active, authored entity whose ancestors are
    /// active. Throws `std::invalid_argument` otherwise.
    static PhysicsCollider* collider(Scene* scene, uint64_t entityUuid);

    /// The bindings sorted by ascending body ID, once every entry passed its checks (first offender in that
    /// order names the message). Throws `std::runtime_error` or `std::invalid_argument` with the message.
    static std::vector<SVRuntimeSpatialBodyBinding> bind(
        Scene* scene, const SVRuntimeSpatialBodyBinding* bindings, uint32_t count, float fixedDt);

    /// The bound entities moved to the poses of one snapshot. Every check runs before the first entity
    /// moves; once applied, destruction puts every local position and rotation back, in posing order.
    class AppliedPose {
    public:
        AppliedPose() = default;
        ~AppliedPose() { restore(); }
        AppliedPose(const AppliedPose&) = delete;
        AppliedPose& operator=(const AppliedPose&) = delete;

        /// Checks `snapshot` against `bindings` (sorted, made for `scene`) and poses the entities, parents
        /// before children. With `labels` the label table receives each bound entity's two label words.
        /// Throws with the failing check's message and leaves the scene untouched.
        void apply(Scene* scene, const std::vector<SVRuntimeSpatialBodyBinding>& bindings,
            const SVSpatialEntityView& snapshot, SpatialRenderFrame* labels);
        /// Puts the saved local poses back (once); nothing when not applied.
        void restore();

    private:
        struct Record {
            Transform* transform = nullptr;
            Math::Vector3 savedPosition;
            Math::Quaternion savedRotation;
            Math::Vector3 targetPosition;
            Math::Quaternion targetRotation;
            Math::Vector3 centre;
            uint32_t depth = 0;
        };
        std::vector<Record> m_records;
        bool m_applied = false;
    };
};

} // namespace Solvarin
