// Spatial bodies bound to scene entities and posed for a capture, seen through the flat interface.
#include "API/RuntimeHandle.h"
#include "API/SolvarinRuntime.h"
#include "API/SpatialProjection.h"

#include "Rendering/Frame/Capture/SpatialCapture.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/Renderer.h"
#include "Runtime/Engine.h"
#include "Runtime/ProjectManager.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"
#include "Support/Quietly.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

// Exercises binding runtime body IDs to scene entities, then posing those entities from a snapshot
// for a capture. The fixture builds one headless runtime with a small parented scene, and its
// helpers wrap the flat calls so that a test supplies only bindings, states or a channel mask.
// Control runs in a fixed order: bind first, build a snapshot whose states follow the ascending
// body IDs, then capture. The first two failure paths checked are refused bindings and refused
// snapshots, and the remaining tests look at the applied pose and at rendered label pixels. Local
// poses taken beforehand are compared afterwards, because a capture must leave the authored scene
// as it was.
const std::string kBindingShaderLibrary = std::string(SOLVARIN_BINARY_DIR) + "/lib/SolvarinShaders.metallib";
// These texts are compared character for character with the runtime's last error, so rewording a
// message there means changing it here too. Several causes share one text, which is why the case
// tables also carry a name for the trace.
constexpr const char* kBindingDtMessage = "Pass 1..256 scene body bindings and a supported fixed dt";
constexpr const char* kBindingIdsMessage = "Spatial body bindings require unique nonzero IDs and UUIDs";
constexpr const char* kBindingColliderMessage = "Spatial binding must identify an enabled authored box collider";
constexpr const char* kBindingPoseMessage = "Spatial snapshot contains an invalid body pose";
// Expected both when nothing has been bound yet and when the active scene is no longer the one
// that was bound.
constexpr const char* kBindingStaleMessage = "Bind the Spatial bodies for the currently loaded scene first";
constexpr const char* kBindingLayoutMessage = "Spatial snapshot layout or body count does not match the binding";

/// The local pose of a transform, compared bit for bit.
struct BindingLocalPose {
    Math::Vector3 position;
    Math::Quaternion rotation;
    // A bitwise comparison also catches changes that a tolerance or a float comparison would hide,
    // such as 0.0 turning into -0.0. Restoring must therefore write back the saved values rather
    // than recompute them from world space. Scale is not part of the comparison.
    bool operator==(const BindingLocalPose& o) const
    {
        return std::memcmp(&position, &o.position, sizeof(position)) == 0
            && std::memcmp(&rotation, &o.rotation, sizeof(rotation)) == 0;
    }
};

// Local values are used because the lid's world pose also moves with the crate; a local pose shows
// whether this entity itself was changed.
BindingLocalPose bindingPoseOf(const Entity* entity)
{
    return {entity->getTransform()->getLocalPosition(), entity->getTransform()->getLocalRotation()};
}

/// A headless runtime whose active scene holds a camera looking down -Z at two bodies: "Crate" under a
/// "Holder" of scale 2 turned about Y, and "Lid" under the crate with an offset collider centre.
class SpatialBindingTest : public ::testing::Test {
protected:
    // The project manager is a singleton that outlives a test, so a project left open earlier is
    // closed before the runtime is created. A fatal assertion here skips the test body, but
    // TearDown still runs.
    void SetUp() override
    {
        quietly([] { ProjectManager::getInstance().closeProject(); });
        quietly([&] { m_runtime = sv_runtime_create_headless(1, kBindingShaderLibrary.c_str()); });
        // No handle exists when creation fails, so the error is read with a null runtime.
        ASSERT_NE(m_runtime, nullptr) << sv_runtime_last_error(nullptr);
        m_scene = SceneManager::getInstance().getActiveScene();
        ASSERT_NE(m_scene, nullptr);
        Entity* eye = m_scene->createEntityWithState("Eye", true);
        eye->addComponent<Camera>();
        eye->getTransform()->setLocalPosition({0.0f, 0.0f, 12.0f});
        m_camera = eye->getUUIDString();

        m_holder = m_scene->createEntityWithState("Holder", true);
        m_holder->getTransform()->setLocalScale({2.0f, 2.0f, 2.0f});
        // The quaternion holds sin and cos of 22.5 degrees, which is a turn of 45 degrees about Y.
        // With the scale of 2 it gives the bodies a parent frame that differs from world space, so
        // mixing up local and world values would show.
        m_holder->getTransform()->setLocalRotation(Math::Quaternion(0.0f, 0.38268343f, 0.0f, 0.9238795f));
        // The crate must exist before the lid, which takes it as parent. The lid's collider centre
        // of 0.25 becomes 0.5 in world units under the holder's scale of 2.
        m_crate = body("Crate", m_holder, {0.5f, 0.25f, 0.0f}, {0.0f, 0.0f, 0.0f});
        m_lid = body("Lid", m_crate, {0.0f, 0.5f, 0.0f}, {0.25f, 0.0f, 0.0f});
        for (int i = 0; i < 2; ++i)
            quietly([&] { sv_runtime_tick(m_runtime, 1.0f / 60.0f); });
    }
    void TearDown() override
    {
        // The pointer is null when creation failed in SetUp, and then there is nothing to destroy.
        if (m_runtime)
            quietly([&] { sv_runtime_destroy(m_runtime); });
        quietly([] { ProjectManager::getInstance().closeProject(); });
    }

    // Creates a cube with a collider below a parent. The local position is set after the parent,
    // so it is the final value relative to that parent. The centre is in the entity's own space
    // and is scaled and turned with it.
    Entity* body(const char* name, Entity* parent, const Math::Vector3& local, const Math::Vector3& centre)
    {
        Entity* entity = SceneCommands::createCube(m_scene, name);
        entity->getTransform()->setParent(parent->getTransform(), false);
        entity->getTransform()->setLocalPosition(local);
        auto* collider = entity->addComponent<PhysicsCollider>();
        collider->setCenter(centre);
        return entity;
    }

    // Binds and returns the runtime's result without asserting, so that tests can expect a
    // refusal. The vector dies when this returns, so later captures depend on what the runtime
    // stored itself.
    int bind(std::vector<SVRuntimeSpatialBodyBinding> bindings, float dt = 1.0f / 60.0f)
    {
        // Starts at -1, which is neither the success value 1 nor the failure value 0 that the
        // tests expect.
        int result = -1;
        quietly([&] {
            result = sv_runtime_bind_spatial_bodies(
                m_runtime, bindings.data(), static_cast<uint32_t>(bindings.size()), dt);
        });
        return result;
    }
    /// Body 4 is the lid, body 9 the crate, given out of order.
    int bindBoth() { return bind({{9, 0, m_crate->getUUID().value()}, {4, 0, m_lid->getUUID().value()}}); }

    /// A snapshot state: the crate and the lid a few metres apart, facing the camera unturned.
    static SVSpatialEntityState state(uint32_t id, uint32_t semantic, Math::Vector3 position)
    {
        // Zeroed first, so fields not set below are 0. The rotation then needs w = 1 to be a unit
        // quaternion; left all zero it would have length 0.
        SVSpatialEntityState s {};
        s.id = id;
        s.semantic_class = semantic;
        s.position[0] = position.x;
        s.position[1] = position.y;
        s.position[2] = position.z;
        s.rotation[3] = 1.0f;
        return s;
    }
    // The view borrows the vector's storage, so the vector must outlive it; passing a temporary
    // and keeping the view would leave a dangling pointer. Tick 120 and hash 0xFEED are
    // recognisable values that the capture test expects back in its output.
    static SVSpatialEntityView view(const std::vector<SVSpatialEntityState>& states)
    {
        SVSpatialEntityView v {};
        v.size = sizeof(v);
        v.version = 1;
        v.states = states.data();
        v.count = static_cast<uint32_t>(states.size());
        v.stride = sizeof(SVSpatialEntityState);
        v.tick = 120;
        v.state_hash = 0xFEEDu;
        return v;
    }
    // Lid 4 comes before crate 9 because states must follow the sorted binding, not the order in
    // which bindBoth passes the bodies. The targets at x 3 and -3 leave the middle of the image
    // free.
    std::vector<SVSpatialEntityState> bothStates() const
    {
        return {state(4, 21, {3.0f, 0.0f, 0.0f}), state(9, 22, {-3.0f, 0.0f, 0.0f})};
    }

    // Captures a square image with camera ID 3 and returns the raw result. The snapshot may be
    // null, which one test uses on purpose.
    int capture(const SVSpatialEntityView* snapshot, uint32_t mask, SVSpatialCameraView* out, uint32_t side = 64)
    {
        int result = -1;
        quietly([&] {
            result = sv_runtime_capture_spatial_camera(m_runtime, snapshot, m_camera.c_str(), 3, side, side, mask, out);
        });
        return result;
    }

    SVRuntime* m_runtime = nullptr;
    Scene* m_scene = nullptr;
    // Kept as a UUID string, as the flat interface takes it, so a test can point it at a camera in
    // another scene.
    std::string m_camera;
    // These entity pointers belong to the scene built in SetUp. After a scene load, tests reach
    // the new scene through the scene manager instead.
    Entity* m_holder = nullptr;
    Entity* m_crate = nullptr;
    Entity* m_lid = nullptr;
};

// Each refusal must report its own message and leave the earlier binding in place, so a good
// binding is made first and compared at the end.
TEST_F(SpatialBindingTest, BindRefusesBadCountsStepsIdsAndEntities)
{
    ASSERT_EQ(bindBoth(), 1) << sv_runtime_last_error(m_runtime);
    // This is a copy, since a reference would follow any change to the runtime's list and the
    // final comparison would prove nothing.
    const std::vector<SVRuntimeSpatialBodyBinding> kept = m_runtime->spatialBindings;
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].body_id, 4u) << "sorted by ascending body ID";

    const uint64_t crate = m_crate->getUUID().value();
    const uint64_t lid = m_lid->getUUID().value();
    // NaN fails every ordered comparison, so a range check written as "too small or too large"
    // would let it through; it needs its own case.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each row breaks one rule where possible. The row of 257 bindings also repeats ID 1, yet
    // expects the count message, so the count is checked before the IDs. The steps 0.0009 and 0.07
    // lie just outside the accepted range of 0.001 to 1/15, about 0.0667.
    struct Case {
        const char* what;
        std::vector<SVRuntimeSpatialBodyBinding> bindings;
        float dt;
        const char* message;
    } refused[] = {
        {"count 0", {}, 1.0f / 60.0f, kBindingDtMessage},
        {"count 257", std::vector<SVRuntimeSpatialBodyBinding>(257, {1, 0, crate}), 1.0f / 60.0f, kBindingDtMessage},
        {"dt 0.0009", {{1, 0, crate}}, 0.0009f, kBindingDtMessage},
        {"dt 0.07", {{1, 0, crate}}, 0.07f, kBindingDtMessage},
        {"dt NaN", {{1, 0, crate}}, nan, kBindingDtMessage},
        {"dt infinite", {{1, 0, crate}}, inf, kBindingDtMessage},
        {"one ID twice", {{5, 0, crate}, {5, 0, lid}}, 1.0f / 60.0f, kBindingIdsMessage},
        {"ID 0", {{0, 0, crate}}, 1.0f / 60.0f, kBindingIdsMessage},
        {"reserved word", {{1, 1, crate}}, 1.0f / 60.0f, kBindingIdsMessage},
        {"one UUID twice", {{1, 0, crate}, {2, 0, crate}}, 1.0f / 60.0f, kBindingIdsMessage},
        {"UUID 0", {{1, 0, 0}}, 1.0f / 60.0f, kBindingIdsMessage},
        {"no such entity", {{1, 0, 0x1234}}, 1.0f / 60.0f, kBindingColliderMessage},
        {"entity without collider", {{1, 0, m_holder->getUUID().value()}}, 1.0f / 60.0f, kBindingColliderMessage},
        // The first offender in ID order decides: the bad UUID of ID 2 before the bad collider of ID 3.
        {"ID order decides", {{3, 0, 0x1234}, {2, 0, 0}}, 1.0f / 60.0f, kBindingIdsMessage},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bind(c.bindings, c.dt), 0);
        EXPECT_STREQ(sv_runtime_last_error(m_runtime), c.message);
    }
    // Called directly because the helper cannot pass a null pointer together with a count of 1.
    EXPECT_EQ(sv_runtime_bind_spatial_bodies(m_runtime, nullptr, 1, 1.0f / 60.0f), 0);
    EXPECT_STREQ(sv_runtime_last_error(m_runtime), kBindingDtMessage);

    PhysicsCollider* collider = m_lid->getComponent<PhysicsCollider>();
    // Each rule makes the lid ineligible in one way and then reverts it. Without the undo, a later
    // row could be refused because of an earlier one. The inactive-parent row switches off the
    // crate only, so eligibility has to take ancestors into account.
    struct Rule {
        const char* what;
        std::function<void()> apply;
        std::function<void()> undo;
    } rules[] = {
        {"sphere", [&] { collider->setShapeType(PhysicsCollider::ShapeType::Sphere); },
            [&] { collider->setShapeType(PhysicsCollider::ShapeType::Box); }},
        {"trigger", [&] { collider->setTrigger(true); }, [&] { collider->setTrigger(false); }},
        {"disabled collider", [&] { collider->setEnabled(false); }, [&] { collider->setEnabled(true); }},
        {"inactive parent", [&] { m_crate->setActive(false); }, [&] { m_crate->setActive(true); }},
        {"editor-only", [&] { m_lid->setEditorOnly(true); }, [&] { m_lid->setEditorOnly(false); }},
    };
    for (const Rule& rule : rules) {
        SCOPED_TRACE(rule.what);
        rule.apply();
        EXPECT_EQ(bind({{1, 0, lid}}), 0);
        EXPECT_STREQ(sv_runtime_last_error(m_runtime), kBindingColliderMessage);
        rule.undo();
    }

    // The flag is flipped directly to reach the host check, and set back at once so that the
    // play-mode check below fails for its own reason.
    m_runtime->headless = false;
    EXPECT_EQ(bind({{1, 0, lid}}), 0);
    EXPECT_STREQ(sv_runtime_last_error(m_runtime), "Bind bodies on a stopped headless host");
    m_runtime->headless = true;
    quietly([&] { sv_runtime_request(m_runtime, "{\"op\":\"play.start\"}"); });
    // Without this check, a play request that did nothing would make the next refusal misleading.
    ASSERT_TRUE(SceneManager::getInstance().isPlaying());
    EXPECT_EQ(bind({{1, 0, lid}}), 0);
    EXPECT_STREQ(sv_runtime_last_error(m_runtime), "Bind bodies on a stopped headless host");
    // Play must stop before the successful binds further down. From here the test works with
    // stored UUID values and not with the entity pointers.
    quietly([&] { sv_runtime_request(m_runtime, "{\"op\":\"play.stop\"}"); });

    // Every failure kept the first binding whole.
    ASSERT_EQ(m_runtime->spatialBindings.size(), kept.size());
    // Compares ID and entity for each entry, since an equal count alone would miss a replaced or
    // reordered binding.
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(m_runtime->spatialBindings[i].body_id, kept[i].body_id);
        EXPECT_EQ(m_runtime->spatialBindings[i].entity_uuid, kept[i].entity_uuid);
    }
    // The bounds of the step are accepted, and a success clears the last error.
    EXPECT_EQ(bind({{1, 0, lid}}, 0.001f), 1);
    EXPECT_EQ(bind({{1, 0, lid}}, 1.0f / 15.0f), 1);
    EXPECT_STREQ(sv_runtime_last_error(m_runtime), "");
    // Exact equality is meant: the step is stored as given, without rounding or clamping.
    EXPECT_EQ(m_runtime->spatialFixedDt, 1.0f / 15.0f);
}

// Posing straight through the applied pose: a child bound below a bound parent with a lower ID lands its
// collider centre on its own target because the parent is posed first; destruction puts both back.
TEST_F(SpatialBindingTest, AppliedPosePutsColliderCentresOnTheirTargetsParentsFirst)
{
    // The lid has ID 4 and its parent, the crate, has ID 9. Posing in ID order would place the lid
    // first and then move it away again along with the crate.
    ASSERT_EQ(bindBoth(), 1) << sv_runtime_last_error(m_runtime);
    const BindingLocalPose crateBefore = bindingPoseOf(m_crate);
    const BindingLocalPose lidBefore = bindingPoseOf(m_lid);
    // A quarter turn about Z, given to the lid only, so that its collider offset points in a
    // different world direction from the one it was authored in.
    const Math::Quaternion turned(0.0f, 0.0f, 0.70710677f, 0.70710677f);
    std::vector<SVSpatialEntityState> states = {state(4, 1, {1.0f, 2.0f, -3.0f}), state(9, 2, {-2.0f, 0.5f, 1.0f})};
    states[0].rotation[0] = turned.x;
    states[0].rotation[1] = turned.y;
    states[0].rotation[2] = turned.z;
    states[0].rotation[3] = turned.w;
    const SVSpatialEntityView snapshot = view(states);
    {
        // The pose lasts as long as this object, so the checks on posed transforms must stay
        // inside the block and the checks on restored ones after it.
        SpatialProjection::AppliedPose pose;
        SpatialRenderFrame frame;
        pose.apply(m_scene, m_runtime->spatialBindings, snapshot, &frame);
        for (const auto& [entity, s] : {std::pair {m_lid, states[0]}, std::pair {m_crate, states[1]}}) {
            SCOPED_TRACE(entity->getName());
            const Transform* t = entity->getTransform();
            // The snapshot position is the target of the collider centre, not of the entity's
            // origin. For the lid, the offset 0.25 is doubled to 0.5 and turned from X to Y, so
            // its origin has to land at (1, 1.5, -3) for the centre to reach (1, 2, -3).
            const Math::Vector3 centre
                = t->getWorldMatrix().transformPoint(entity->getComponent<PhysicsCollider>()->getCenter());
            EXPECT_NEAR(centre.x, s.position[0], 1e-4f);
            EXPECT_NEAR(centre.y, s.position[1], 1e-4f);
            EXPECT_NEAR(centre.z, s.position[2], 1e-4f);
            const Math::Quaternion q = t->getRotation();
            // A quaternion and its negation describe the same rotation, so the absolute dot
            // product is compared with 1 instead of the components.
            EXPECT_NEAR(std::fabs(q.x * s.rotation[0] + q.y * s.rotation[1] + q.z * s.rotation[2] + q.w * s.rotation[3]),
                1.0f, 1e-5f);
            // Labels are keyed by entity UUID and pair the semantic class with the body ID, here 1
            // with 4 for the lid and 2 with 9 for the crate.
            EXPECT_EQ(frame.labels.at(entity->getUUID().value()), SpatialRenderFrame::labelPair(s.semantic_class, s.id));
        }
    }
    EXPECT_TRUE(bindingPoseOf(m_crate) == crateBefore);
    EXPECT_TRUE(bindingPoseOf(m_lid) == lidBefore);
}

// Works from refusals before any binding, through malformed snapshots and scene changes after
// binding, to a reloaded scene. Reloading comes last because it replaces the scene that the
// fixture's pointers refer to.
TEST_F(SpatialBindingTest, BadSnapshotsFailWithTheirMessageAndLeaveTheSceneUntouched)
{
    SVSpatialCameraView out {};
    out.size = 80;
    out.version = 1;
    const std::vector<SVSpatialEntityState> good = bothStates();
    EXPECT_EQ(capture(nullptr, 1, &out), 0);
    EXPECT_STREQ(sv_runtime_last_error(m_runtime), "A Spatial snapshot is required");
    // The snapshot itself is well formed, so the refusal comes from the absent binding.
    const SVSpatialEntityView unbound = view(good);
    EXPECT_EQ(capture(&unbound, 1, &out), 0);
    EXPECT_STREQ(sv_runtime_last_error(m_runtime), kBindingStaleMessage);
    ASSERT_EQ(bindBoth(), 1) << sv_runtime_last_error(m_runtime);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<SVSpatialEntityState> givenOrder = {good[1], good[0]};
    std::vector<SVSpatialEntityState> nanSecond = good;
    // The first body stays valid, so this row would expose code that moves one body, fails on the
    // next and does not put the first one back.
    nanSecond[1].position[1] = nan;
    std::vector<SVSpatialEntityState> shortRotation = good;
    // With x, y and z at 0, w is the square root of 0.98, which makes the squared length 0.98
    // instead of 1.
    shortRotation[0].rotation[3] = std::sqrt(0.98f);
    std::vector<SVSpatialEntityState> one = {good[0]};
    // A row either edits the view's header through the function or points to a different state
    // list. The list is held by pointer, so the vectors above must live as long as the table.
    struct Case {
        const char* what;
        std::function<void(SVSpatialEntityView&)> change;
        const std::vector<SVSpatialEntityState>* states;
        const char* message;
    } refused[] = {
        {"size 39", [](SVSpatialEntityView& v) { v.size = 39; }, &good, kBindingLayoutMessage},
        {"version 2", [](SVSpatialEntityView& v) { v.version = 2; }, &good, kBindingLayoutMessage},
        {"null states", [](SVSpatialEntityView& v) { v.states = nullptr; }, &good, kBindingLayoutMessage},
        {"stride 95", [](SVSpatialEntityView& v) { v.stride = 95; }, &good, kBindingLayoutMessage},
        {"count below the binding", [](SVSpatialEntityView&) {}, &one, kBindingLayoutMessage},
        {"in the order bound", [](SVSpatialEntityView&) {}, &givenOrder, "Spatial snapshot body IDs do not match the binding"},
        {"NaN position of the second body", [](SVSpatialEntityView&) {}, &nanSecond, kBindingPoseMessage},
        {"rotation of squared length 0.98", [](SVSpatialEntityView&) {}, &shortRotation, kBindingPoseMessage},
    };
    const BindingLocalPose crateBefore = bindingPoseOf(m_crate);
    const BindingLocalPose lidBefore = bindingPoseOf(m_lid);
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        // A new view is built for each row, so one row's edit does not carry over to the next.
        SVSpatialEntityView snapshot = view(*c.states);
        c.change(snapshot);
        EXPECT_EQ(capture(&snapshot, 1, &out), 0);
        EXPECT_STREQ(sv_runtime_last_error(m_runtime), c.message);
        // The record was zeroed at the start, so a width of 0 shows that no refused capture has
        // written its result into it.
        EXPECT_EQ(out.width, 0u) << "the caller's record is untouched";
        EXPECT_TRUE(bindingPoseOf(m_crate) == crateBefore);
        EXPECT_TRUE(bindingPoseOf(m_lid) == lidBefore);
    }

    // Rules that change with the scene after binding.
    const SVSpatialEntityView snapshot = view(good);
    // Eligibility is checked again at capture time, not just when binding. A scale of 0 on Y of
    // the holder collapses that axis, so no local position below it can reach an arbitrary world
    // target.
    struct Rule {
        const char* what;
        std::function<void()> apply;
        std::function<void()> undo;
        const char* message;
    } rules[] = {
        {"zero scale on one axis of an ancestor", [&] { m_holder->getTransform()->setLocalScale({2.0f, 0.0f, 2.0f}); },
            [&] { m_holder->getTransform()->setLocalScale({2.0f, 2.0f, 2.0f}); },
            "Spatial body has a non-invertible parent scale"},
        {"collider disabled after binding", [&] { m_crate->getComponent<PhysicsCollider>()->setEnabled(false); },
            [&] { m_crate->getComponent<PhysicsCollider>()->setEnabled(true); }, kBindingColliderMessage},
        {"not headless", [&] { m_runtime->headless = false; }, [&] { m_runtime->headless = true; },
            "Spatial projection requires a stopped headless scene host"},
    };
    for (const Rule& rule : rules) {
        SCOPED_TRACE(rule.what);
        rule.apply();
        EXPECT_EQ(capture(&snapshot, 1, &out), 0);
        EXPECT_STREQ(sv_runtime_last_error(m_runtime), rule.message);
        rule.undo();
        EXPECT_TRUE(bindingPoseOf(m_crate) == crateBefore);
        EXPECT_TRUE(bindingPoseOf(m_lid) == lidBefore);
    }

    // The colour-buffer variant needs both records and the colour channel.
    ::SVSpatialMetalColorView color {};
    color.size = 32;
    color.version = 1;
    int result = -1;
    quietly([&] {
        // Passes the colour bit but no colour record, so the missing record alone causes the
        // refusal.
        result = sv_runtime_capture_spatial_metal_color(m_runtime, &snapshot, m_camera.c_str(), 3, 8, 8, 1, &out, nullptr);
    });
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(sv_runtime_last_error(m_runtime), "Spatial snapshot and Metal color view are required");
    quietly([&] {
        // Mask 2 leaves out the colour bit, so the call is refused although both records are
        // supplied.
        result = sv_runtime_capture_spatial_metal_color(m_runtime, &snapshot, m_camera.c_str(), 3, 8, 8, 2, &out, &color);
    });
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(sv_runtime_last_error(m_runtime), "Metal color view requires its versioned record and the color channel");
    EXPECT_EQ(color.buffer, nullptr);

    // A scene loaded again is another scene: the binding no longer matches.
    const UUID boundScene = m_scene->getUUID();
    TempFolder project;
    writeFile(project / "Project.sproj", "{\"name\":\"Bound\"}");
    // Built through the JSON library so that special characters in the temporary path are escaped.
    const std::string open = nlohmann::json {{"op", "project.open"}, {"path", project.path().string()}}.dump();
    // The order matters: the project gives the relative scene path its folder, and the file must
    // be saved before it can be loaded.
    for (const std::string& request :
        {open, std::string("{\"op\":\"scene.save\",\"path\":\"Scenes/Bound.sscene\"}"),
            std::string("{\"op\":\"scene.load\",\"path\":\"Scenes/Bound.sscene\"}")}) {
        std::string reply;
        quietly([&] { reply = sv_runtime_request(m_runtime, request.c_str()); });
        ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << request << " -> " << reply;
    }
    ASSERT_NE(SceneManager::getInstance().getActiveScene(), nullptr);
    // A precondition of the last check: if the loaded scene kept the old UUID, there would be no
    // change for the binding to notice.
    ASSERT_NE(SceneManager::getInstance().getActiveScene()->getUUID(), boundScene);
    // Gives the capture a camera that exists in the loaded scene, so the refusal can be put down
    // to the binding.
    Entity* eye = SceneManager::getInstance().getActiveScene()->createEntityWithState("Eye", true);
    eye->addComponent<Camera>();
    m_camera = eye->getUUIDString();
    EXPECT_EQ(capture(&snapshot, 1, &out), 0);
    EXPECT_STREQ(sv_runtime_last_error(m_runtime), kBindingStaleMessage);
}

// The whole path: bodies given out of order, posed from the snapshot, drawn with their labels on their own
// pixels and on those of their children, and put back after success and after a failing GPU submission.
TEST_F(SpatialBindingTest, PosedCaptureLabelsTheBodiesWhereTheSnapshotPutsThem)
{
    ASSERT_EQ(bindBoth(), 1) << sv_runtime_last_error(m_runtime);
    const BindingLocalPose crateBefore = bindingPoseOf(m_crate);
    const BindingLocalPose lidBefore = bindingPoseOf(m_lid);
    // An unbound cube beside the crate, its child: it takes the crate's labels. The crate's world scale is
    // 2, so the box is 1 m wide and sits 1.8 m to the crate's right.
    Entity* box = SceneCommands::createCube(m_scene, "Box");
    box->getTransform()->setParent(m_crate->getTransform(), false);
    box->getTransform()->setLocalPosition({0.9f, 0.0f, 0.0f});
    box->getTransform()->setLocalScale({0.5f, 0.5f, 0.5f});

    const std::vector<SVSpatialEntityState> states = bothStates();
    const SVSpatialEntityView snapshot = view(states);
    SVSpatialCameraView out {};
    out.size = 96;
    out.version = 1;
    ::SVSpatialMetalColorView color {};
    color.size = 40;
    color.version = 1;
    constexpr uint32_t side = 64;
    int result = -1;
    quietly([&] {
        // Mask 15 sets the four lowest channel bits; the checks below need the semantic and entity
        // planes as well as the colour buffer.
        result = sv_runtime_capture_spatial_metal_color(m_runtime, &snapshot, m_camera.c_str(), 3, side, side, 15, &out, &color);
    });
    ASSERT_EQ(result, 1) << sv_runtime_last_error(m_runtime);
    // Compared straight after the call, since the poses must already be back when the capture
    // returns.
    EXPECT_TRUE(bindingPoseOf(m_crate) == crateBefore);
    EXPECT_TRUE(bindingPoseOf(m_lid) == lidBefore);
    EXPECT_EQ(out.size, 96u);
    EXPECT_EQ(out.tick, 120u);
    EXPECT_EQ(out.state_hash, 0xFEEDu);
    EXPECT_EQ(out.camera_id, 3u);
    EXPECT_EQ(color.size, 40u);
    EXPECT_NE(color.buffer, nullptr);
    EXPECT_EQ(color.offset, 0u);
    // Four bytes per pixel without row padding: 64 * 64 * 4 = 16384.
    EXPECT_EQ(color.length, uint64_t(side) * side * 4);
    ASSERT_NE(out.semantic, nullptr);
    ASSERT_NE(out.entity, nullptr);

    // The middle row through the front faces (camera at z 12): the lid (2 m wide, its collider centre
    // 0.5 m right of its origin) spans x 1.5..3.5, the crate -4..-2, the box -1.7..-0.7.
    const float tanHalf = std::tan(1.0471976f / 2.0f);
    // Projects a world x at a given depth to a pixel column. For the lid, 11 * 0.577 is a
    // half-width of 6.35, so x 2.5 gives 32 + 0.394 * 32 = 44.6, cut to column 44. The crate lands
    // in column 16 and the box in column 26.
    const auto column = [&](float x, float depth) {
        return static_cast<uint32_t>(side / 2.0f + x / (depth * tanHalf) * side / 2.0f);
    };
    const uint32_t row = side / 2;
    // The depths are those of the front faces: 12 - 1 = 11 for the 2 m bodies and 12 - 0.5 = 11.5
    // for the box. The background row reads the centre column, which the crate covers in its
    // authored pose, so a capture that ignored the snapshot would fail there.
    struct Pixel {
        const char* what;
        uint32_t column;
        uint32_t semantic, entity;
    } pixels[] = {
        {"lid", column(2.5f, 11.0f), 21, 4},
        {"crate", column(-3.0f, 11.0f), 22, 9},
        {"box beside the crate", column(-1.2f, 11.5f), 22, 9},
        {"background where the authored bodies stand", side / 2, 0, 0},
        {"left edge", 0, 0, 0},
    };
    for (const Pixel& p : pixels) {
        SCOPED_TRACE(p.what);
        // The planes are indexed row by row with exactly 64 entries per row, so the lid's pixel is
        // 32 * 64 + 44 = 2092.
        EXPECT_EQ(out.semantic[row * side + p.column], p.semantic);
        EXPECT_EQ(out.entity[row * side + p.column], p.entity);
    }
    ::SVRuntimeCameraTiming timing {};
    timing.size = 40;
    timing.version = 1;
    ASSERT_EQ(sv_runtime_last_camera_timing(m_runtime, &timing), 1);
    EXPECT_GT(timing.pose_ms, 0.0);

    // A submission that fails on the GPU fails the capture and still puts the bodies back.
    GPU::Device* device = Engine::getInstance().getRenderer()->getDevice();
    GPU::FaultInjector injector;
    // Reports an internal error for any command buffer it is asked about, so the failure arises
    // after the bodies have been posed and not during snapshot validation.
    injector.commandBufferFault = [](const GPU::CommandBuffer&) { return GPU::CommandBufferError::Internal; };
    device->setFaultInjector(injector);
    const int failed = capture(&snapshot, 1, &out);
    // Removed before the checks, so that neither they nor the teardown run with the fault still
    // active.
    device->setFaultInjector({});
    EXPECT_EQ(failed, 0);
    EXPECT_STREQ(sv_runtime_last_error(m_runtime), "Metal camera capture failed; inspect the renderer log");
    EXPECT_TRUE(bindingPoseOf(m_crate) == crateBefore);
    EXPECT_TRUE(bindingPoseOf(m_lid) == lidBefore);
    // A failed capture must not leave the timing of the earlier successful one readable.
    EXPECT_EQ(sv_runtime_last_camera_timing(m_runtime, &timing), 0);
}

} // namespace
