/*
 * Calls the camera services offered to modules and checks the answers against the engine objects
 * behind them: the Camera component, its transform, the runtime camera override and
 * Camera::s_MainCamera. A call names its owner by handle, and often a second entity or a component
 * as target. The fixture sets up two cameras in the active scene and one in another scene, which
 * the owner must not be able to select. Tests put a known state in place, make good and bad calls,
 * then read the state back, because a refused call has to leave it unchanged.
 */
#include "Core/Math/Vector3.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"

#include "Support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kNaN;

// The owner's scene is the active one, seen in the game view; both are put back afterwards.
struct ActiveScene {
    // The two members below are filled by their default initializers before this body runs, so
    // they hold the view mode and main camera from before the switch.
    explicit ActiveScene(Scene& scene)
    {
        SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Game);
        SceneManager::getInstance().setActiveScene(&scene);
    }
    ~ActiveScene()
    {
        // The main camera is written back last, so nothing the two calls before it do to
        // s_MainCamera can outlast this object.
        SceneManager::getInstance().setActiveScene(nullptr);
        SceneManager::getInstance().setViewMode(mode);
        Camera::s_MainCamera = main;
    }
    SceneManager::ViewMode mode = SceneManager::getInstance().getViewMode();
    Camera* main = Camera::s_MainCamera;
};

// A perspective description that the service accepts: projection stays 0 from the value
// initialisation, the viewport covers the full 0 to 1 range and the clear colour is opaque black.
// Tests start from it and change as little as possible, so a refusal can be traced to the changed
// fields.
SVCameraDescription validCameraDescription()
{
    SVCameraDescription d {};
    d.size = sizeof(SVCameraDescription);
    d.enabled = 1;
    d.clearDepth = 1;
    d.fieldOfViewDegrees = 60.0f;
    d.orthographicSize = 5.0f;
    d.nearClip = 0.5f;
    d.farClip = 100.0f;
    d.aspectRatio = 2.0f;
    d.viewport[2] = d.viewport[3] = 1.0f;
    d.clearColor[3] = 1.0f;
    return d;
}

// Compares raw bytes, so floats must match bit for bit: 0.0f and -0.0f count as different here,
// although == would call them equal.
bool same(const SVCameraDescription& a, const SVCameraDescription& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

class ModuleCamerasTest : public testing::Test {
protected:
    // Runs after the member initializers, so the entities exist and the owner's scene is already
    // active when the cameras are added. The third camera sits on the foreign entity, so refusing
    // that handle as a target cannot be put down to a missing camera.
    void SetUp() override
    {
        camera = owner.owner->addComponent<Camera>();
        otherCamera = other->addComponent<Camera>();
        ModuleHost::resolve(owner.foreign)->addComponent<Camera>();
        ownerCamera = owner.handle;
    }

    // Pairs the entity's handle with the instance id of the camera on it. The services want both
    // halves to name the same camera; tests mix halves of two cameras to build a handle that must
    // be refused.
    SVComponentHandle handleOf(Camera* c) { return {handleFor(c->getEntity()), c->getInstanceId()}; }

    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner owner;
    // Must stay below owner: it needs the scene to be built first, and as members are destroyed in
    // reverse order it clears the active scene while that scene is still alive.
    ActiveScene active {owner.scene};
    Entity* other = owner.scene.createEntity("Other Camera");
    Camera* camera = nullptr;
    Camera* otherCamera = nullptr;
    uint64_t ownerCamera = 0;
    const SVCamerasService& cameras = SlotFrame::service<SVCamerasService>("Solvarin.Cameras", 1);
    const SVCameraPosesService& poses = SlotFrame::service<SVCameraPosesService>("Solvarin.CameraPoses", 1);
    const SVCameraSelectionsService& selections
        = SlotFrame::service<SVCameraSelectionsService>("Solvarin.CameraSelections", 1);
    const SVCameraHandoffsService& handoffs
        = SlotFrame::service<SVCameraHandoffsService>("Solvarin.CameraHandoffs", 1);
    const SVMainCameraService& mainCamera = SlotFrame::service<SVMainCameraService>("Solvarin.MainCamera", 1);
    const SVCameraAliasesService& aliases
        = SlotFrame::service<SVCameraAliasesService>("Solvarin.CameraAliases", 1);
};

// Describes slots as table rows for the shared check. A row's call returns true only when the slot
// gives its success answer, so the same lambda serves both for the working case and for the
// refusals expected while render data is encoded.
TEST_F(ModuleCamerasTest, EverySlotKeepsTheSlotFrame)
{
    SlotFrame::World world = owner.world();
    // Makes the other camera's entity the second handle. Targeted rows receive it as their s
    // argument, and the runtimeCamera and mainCameraEntity rows expect it as their result. The
    // setRuntimeCamera row comes before the runtimeCamera row and selects the camera that row
    // looks for.
    world.second = handleFor(other);
    // Rows that take a component handle keep this id fixed and vary only the entity half, so with
    // another entity in s the pair no longer names one camera.
    const uint64_t otherId = otherCamera->getInstanceId();
    std::vector<uint8_t> description(sizeof(SVCameraDescription));
    std::vector<uint8_t> matrices(sizeof(SVCameraMatrices));
    std::vector<uint8_t> screen(sizeof(SVVec3));
    std::vector<uint8_t> point(sizeof(SVVec3));
    std::vector<uint8_t> handle(sizeof(SVComponentHandle));
    const auto& c = cameras;
    const SVCameraDescription valid = validCameraDescription();
    const SVCameraLook look {sizeof(SVCameraLook), {0, 1, 5}, {0, 0, -1}, 1.0f};
    using Call = std::function<bool(uint64_t, uint64_t)>;
    // The helpers differ in the second flag after the call: targeted sets it, for slots that take
    // the second handle as an argument. Only plain can carry a nullOut call, which repeats the
    // slot with a null output pointer.
    const auto plain = [](const char* name, Call call, std::vector<uint8_t>* out = nullptr,
                           std::function<bool(uint64_t)> nullOut = {}) {
        return SlotFrame::Case {name, call, false, false, out, true, nullOut};
    };
    const auto targeted = [](const char* name, Call call, std::vector<uint8_t>* out = nullptr) {
        return SlotFrame::Case {name, call, false, true, out, true};
    };
    const std::vector<SlotFrame::Case> cases = {
        plain("setCameraDescription",
            [&](uint64_t o, uint64_t) { return c.setCameraDescription(o, &valid) == 1; }),
        plain(
            "getCameraDescription",
            [&](uint64_t o, uint64_t) {
                return c.getCameraDescription(o, reinterpret_cast<SVCameraDescription*>(description.data()))
                    == 1;
            },
            &description, [&](uint64_t o) { return c.getCameraDescription(o, nullptr) == 1; }),
        plain(
            "getCameraMatrices",
            [&](uint64_t o, uint64_t) {
                return c.getCameraMatrices(o, reinterpret_cast<SVCameraMatrices*>(matrices.data())) == 1;
            },
            &matrices, [&](uint64_t o) { return c.getCameraMatrices(o, nullptr) == 1; }),
        plain(
            "worldToScreen",
            [&](uint64_t o, uint64_t) {
                return c.worldToScreen(o, {0, 0, -10}, reinterpret_cast<SVVec3*>(screen.data()), nullptr)
                    == 1;
            },
            &screen, [&](uint64_t o) { return c.worldToScreen(o, {0, 0, -10}, nullptr, nullptr) == 1; }),
        plain(
            "screenToWorld",
            [&](uint64_t o, uint64_t) {
                return c.screenToWorld(o, {0.5f, 0.5f, 0.5f}, reinterpret_cast<SVVec3*>(point.data())) == 1;
            },
            &point, [&](uint64_t o) { return c.screenToWorld(o, {0.5f, 0.5f, 0.5f}, nullptr) == 1; }),
        plain("setCameraLook", [&](uint64_t o, uint64_t) { return poses.setCameraLook(o, &look) == 1; }),
        targeted("setRuntimeCamera", [&](uint64_t o, uint64_t s) { return c.setRuntimeCamera(o, s) == 1; }),
        plain("runtimeCamera", [&](uint64_t o, uint64_t) { return c.runtimeCamera(o) == world.second; }),
        targeted("selectRuntimeCamera",
            [&](uint64_t o, uint64_t s) { return selections.selectRuntimeCamera(o, s, s) == 1; }),
        targeted(
            "cameraComponent",
            [&](uint64_t o, uint64_t s) {
                return handoffs.cameraComponent(o, s, reinterpret_cast<SVComponentHandle*>(handle.data()))
                    == 1;
            },
            &handle),
        targeted("exchangeRuntimeCamera",
            [&](uint64_t o, uint64_t s) {
                // Expecting and setting the same camera leaves the selection as it was, so after
                // one success the row can be called again with the same answer. The
                // selectRuntimeCamera row passes s twice for the same effect.
                return handoffs.exchangeRuntimeCamera(o, {s, otherId}, {s, otherId}) == 1;
            }),
        targeted("handOffCamera",
            [&](uint64_t o, uint64_t s) { return handoffs.handOffCamera(o, {s, otherId}, 1) == 1; }),
        plain("mainCameraEntity",
            [&](uint64_t o, uint64_t) { return aliases.mainCameraEntity(o) == world.second; }),
        targeted("setMainCamera",
            [&](uint64_t o, uint64_t s) { return mainCamera.setMainCamera(o, {s, otherId}) == 1; }),
    };
    // While render data is encoded no handle resolves, so every slot refuses; then the frame.
    ++ModuleHost::renderEncodeDepth();
    for (const SlotFrame::Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This has to be an EXPECT: a failing ASSERT would leave the test before the decrement
        // below, and the raised depth would make later handle lookups fail as well.
        EXPECT_FALSE(c.call(owner.handle, world.second));
    }
    // The depth goes back down before the check runs, because its working cases need handles that
    // resolve.
    --ModuleHost::renderEncodeDepth();
    SlotFrame::check(cases, world);
}

// Pins the limits of a description from both sides. An accepted row must read back as the changed
// description; a refused one must read back as the base, which shows that no field was applied
// before the bad one was found.
TEST_F(ModuleCamerasTest, DescriptionsAreRefusedOutsideTheirRulesAndNothingChanges)
{
    struct Case {
        const char* name;
        std::function<void(SVCameraDescription&)> change;
        bool accepted;
    };
    // Several rows pair a refused value with an accepted neighbour: a field of view of 179 fails
    // and 178.9 passes, near 0 fails and 1e-6 passes, alpha 1.01 fails while red 4.0 passes. The
    // NaN rows matter because NaN compares false with everything, so a test for "too small or too
    // large" alone would let it through.
    const Case cases[] = {
        {"size 67", [](SVCameraDescription& d) { d.size = 67; }, false},
        {"projection 2", [](SVCameraDescription& d) { d.projection = 2; }, false},
        {"enabled 2", [](SVCameraDescription& d) { d.enabled = 2; }, false},
        {"clearDepth 2", [](SVCameraDescription& d) { d.clearDepth = 2; }, false},
        {"fov 179", [](SVCameraDescription& d) { d.fieldOfViewDegrees = 179.0f; }, false},
        {"fov 0", [](SVCameraDescription& d) { d.fieldOfViewDegrees = 0.0f; }, false},
        {"fov 179 orthographic",
            [](SVCameraDescription& d) {
                // The angle is checked in orthographic projection too, although that projection
                // takes its extent from orthographicSize.
                d.projection = 1;
                d.fieldOfViewDegrees = 179.0f;
            },
            false},
        {"fov 178.9", [](SVCameraDescription& d) { d.fieldOfViewDegrees = 178.9f; }, true},
        {"orthographic", [](SVCameraDescription& d) { d.projection = 1; }, true},
        {"orthographic overflow",
            [](SVCameraDescription& d) {
                d.projection = 1;
                // Both values are finite, but 3e38 times 10 is 3e39, above the largest float of
                // about 3.4e38. The fields therefore have to be checked in combination, not just
                // one by one.
                d.orthographicSize = 3e38f;
                d.aspectRatio = 10.0f;
            },
            false},
        {"viewport past the right edge",
            [](SVCameraDescription& d) {
                // Origin and width are each within 0 to 1, but 0.5 + 0.6 = 1.1 passes the edge.
                d.viewport[0] = 0.5f;
                d.viewport[2] = 0.6f;
            },
            false},
        {"viewport width 0", [](SVCameraDescription& d) { d.viewport[2] = 0.0f; }, false},
        {"viewport below the bottom",
            [](SVCameraDescription& d) {
                // The same rule for the vertical pair: 0.25 + 0.8 = 1.05.
                d.viewport[1] = 0.25f;
                d.viewport[3] = 0.8f;
            },
            false},
        {"viewport quarter",
            [](SVCameraDescription& d) {
                // 0.5 + 0.5 = 1 touches the edge exactly and is accepted, so the limit is
                // inclusive.
                d.viewport[0] = d.viewport[1] = 0.5f;
                d.viewport[2] = d.viewport[3] = 0.5f;
            },
            true},
        {"bright clear", [](SVCameraDescription& d) { d.clearColor[0] = 4.0f; }, true},
        {"clear alpha 1.01", [](SVCameraDescription& d) { d.clearColor[3] = 1.01f; }, false},
        {"negative red", [](SVCameraDescription& d) { d.clearColor[0] = -0.01f; }, false},
        {"far equals near", [](SVCameraDescription& d) { d.farClip = d.nearClip; }, false},
        {"near 0", [](SVCameraDescription& d) { d.nearClip = 0.0f; }, false},
        {"aspect 0", [](SVCameraDescription& d) { d.aspectRatio = 0.0f; }, false},
        {"near tiny", [](SVCameraDescription& d) { d.nearClip = 1e-6f; }, true},
        {"fov NaN", [](SVCameraDescription& d) { d.fieldOfViewDegrees = kNaN; }, false},
        {"far NaN", [](SVCameraDescription& d) { d.farClip = kNaN; }, false},
        {"far infinite", [](SVCameraDescription& d) { d.farClip = INFINITY; }, false},
        {"viewport NaN", [](SVCameraDescription& d) { d.viewport[1] = kNaN; }, false},
        {"clear NaN", [](SVCameraDescription& d) { d.clearColor[2] = kNaN; }, false},
    };
    EXPECT_EQ(cameras.setCameraDescription(ownerCamera, nullptr), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVCameraDescription base = validCameraDescription();
        // The base is applied again for each row, so a description accepted by one row cannot pass
        // for the result of the next.
        ASSERT_EQ(cameras.setCameraDescription(ownerCamera, &base), 1);
        SVCameraDescription d = base;
        c.change(d);
        EXPECT_EQ(cameras.setCameraDescription(ownerCamera, &d), c.accepted ? 1 : 0);
        SVCameraDescription read {};
        ASSERT_EQ(cameras.getCameraDescription(ownerCamera, &read), 1);
        const SVCameraDescription& expected = c.accepted ? d : base;
        EXPECT_EQ(read.projection, expected.projection);
        // The angle is compared with a tolerance because the camera keeps it in radians, and the
        // conversion there and back can change the last digits.
        EXPECT_NEAR(read.fieldOfViewDegrees, expected.fieldOfViewDegrees, 1e-3f);
        // Sixteen bytes cover four floats starting at orthographicSize, and the next compare runs
        // on from the viewport into the clear colour. Both rely on those fields lying next to each
        // other, so reordering the struct would change what is checked here.
        EXPECT_EQ(std::memcmp(&read.orthographicSize, &expected.orthographicSize, 4 * 4), 0);
        EXPECT_EQ(std::memcmp(read.viewport, expected.viewport, sizeof(read.viewport) * 2), 0);
    }
}

// Follows one description into the camera's getters and back out again, then applies it to
// entities without a camera, and last to an editor camera, which must refuse both writing and
// reading.
TEST_F(ModuleCamerasTest, ADescriptionAppliesEveryFieldAndAddsAMissingCamera)
{
    SVCameraDescription d = validCameraDescription();
    d.projection = 1;
    d.enabled = 0;
    d.clearDepth = 0;
    d.clearColor[0] = 4.0f;
    d.viewport[0] = 0.25f;
    d.viewport[2] = 0.75f;
    ASSERT_EQ(cameras.setCameraDescription(ownerCamera, &d), 1);
    EXPECT_EQ(camera->getProjectionType(), Camera::ProjectionType::Orthographic);
    EXPECT_FALSE(camera->isEnabled());
    EXPECT_FALSE(camera->getClearDepth());
    EXPECT_FLOAT_EQ(camera->getFieldOfView(), 60.0f * 0.017453292f);
    EXPECT_FLOAT_EQ(camera->getClearColor().x, 4.0f);
    SVCameraDescription read {};
    ASSERT_EQ(cameras.getCameraDescription(ownerCamera, &read), 1);
    // Degrees go through radians and back.
    EXPECT_NEAR(read.fieldOfViewDegrees, d.fieldOfViewDegrees, 1e-4f);
    // Puts the exact angle back after the tolerant compare, so the byte compare can demand
    // equality of the remaining fields.
    read.fieldOfViewDegrees = d.fieldOfViewDegrees;
    EXPECT_TRUE(same(read, d));

    // A camera added in the active scene may take the free main camera; in another scene it may not.
    for (const bool activeScene : {true, false}) {
        SCOPED_TRACE(activeScene);
        Scene& scene = activeScene ? owner.scene : owner.otherScene;
        Entity* bare = scene.createEntity("Bare");
        // Empties the main camera slot in both rounds; with a camera already in it, the round for
        // the active scene would not show whether the new one takes a free slot.
        Camera::s_MainCamera = nullptr;
        ASSERT_EQ(cameras.setCameraDescription(handleFor(bare), &d), 1);
        Camera* added = bare->getComponent<Camera>();
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->getProjectionType(), Camera::ProjectionType::Orthographic);
        // The description still has enabled set to 0, so in the active scene even a disabled new
        // camera takes the free slot. In the other scene the slot stays null.
        EXPECT_EQ(Camera::s_MainCamera, activeScene ? added : nullptr);
    }

    // Editor cameras are not the modules'.
    camera->setEditorCamera(true);
    SVCameraDescription perspective = validCameraDescription();
    EXPECT_EQ(cameras.setCameraDescription(ownerCamera, &perspective), 0);
    EXPECT_EQ(camera->getProjectionType(), Camera::ProjectionType::Orthographic);
    EXPECT_EQ(cameras.getCameraDescription(ownerCamera, &read), 0);
    // read still held the earlier description, so a size of 0 shows that the refused call cleared
    // its output.
    EXPECT_EQ(read.size, 0u);
}

// Compares the service's projection with the camera's own methods, then checks depths and points
// at the limits where no result exists.
TEST_F(ModuleCamerasTest, ProjectionMatchesTheCameraAndRefusesPointsInItsPlane)
{
    // A shifted and turned camera makes translation and rotation both count; at the origin without
    // rotation, an error in either could go unseen.
    owner.owner->getTransform()->setPosition({1, 2, 3});
    owner.owner->getTransform()->setRotation(Math::Quaternion::FromAxisAngle(Math::Vector3::UnitY, 0.3f));
    SVCameraDescription d = validCameraDescription();
    ASSERT_EQ(cameras.setCameraDescription(ownerCamera, &d), 1);

    SVCameraMatrices m {};
    ASSERT_EQ(cameras.getCameraMatrices(ownerCamera, &m), 1);
    const Math::Matrix4x4 vp = camera->getViewProjectionMatrix();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m.viewProjection.m[i], vp.m[i], 1e-5f) << i;

    // The fixed seed gives the same points on repeated runs, so a failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-20.0f, 20.0f);
    for (int i = 0; i < 50; ++i) {
        const SVVec3 p {coordinate(random), coordinate(random), coordinate(random)};
        SVVec3 s {};
        // 7 is neither of the two valid answers, so a call that leaves the flag unwritten fails
        // the comparison below.
        int32_t inFront = 7;
        ASSERT_EQ(cameras.worldToScreen(ownerCamera, p, &s, &inFront), 1);
        const Math::Vector3 expected = camera->worldToScreenPoint({p.x, p.y, p.z});
        // The tolerance grows with the value: an expected 500 allows 0.5, while anything up to 1
        // allows 0.001. Points close to the camera's plane are divided by a small depth and land
        // far off screen, where a fixed tolerance would be too strict for floats.
        EXPECT_NEAR(s.x, expected.x, 1e-3f * std::max(1.0f, std::fabs(expected.x)));
        EXPECT_NEAR(s.y, expected.y, 1e-3f * std::max(1.0f, std::fabs(expected.y)));
        // Works out the side independently of the projection: in the camera's own space it looks
        // down -z, so a negative local z means in front.
        const Math::Vector3 local = owner.owner->getTransform()->getWorldMatrix().inversed().transformPoint(
            {p.x, p.y, p.z});
        EXPECT_EQ(inFront, local.z < 0.0f ? 1 : 0);
    }

    // Depth 0 lies on the near plane, depth 1 on the far plane; past 1 is refused.
    const Math::Vector3 eye {1, 2, 3};
    const Math::Vector3 forward = camera->getEntity()->getTransform()->getRotation() * Math::Vector3::Forward;
    // A depth to try, the expected return value, and the distance from the eye along the view
    // direction, which is used only when the call succeeds.
    struct Depth {
        float depth;
        int32_t result;
        float distance;
    };
    for (const Depth c : {Depth {0.0f, 1, d.nearClip}, Depth {1.0f, 1, d.farClip}, Depth {1.5f, 0, 0.0f},
             Depth {-0.01f, 0, 0.0f}, Depth {kNaN, 0, 0.0f}}) {
        SCOPED_TRACE(c.depth);
        // Starts away from zero, so the check in the refused branch shows that the output was
        // cleared.
        SVVec3 p {9, 9, 9};
        EXPECT_EQ(cameras.screenToWorld(ownerCamera, {0.5f, 0.5f, c.depth}, &p), c.result);
        if (c.result == 1) {
            const Math::Vector3 along = Math::Vector3 {p.x, p.y, p.z} - eye;
            // The dot product measures distance along the view axis. It is expected to be 0.5 at
            // depth 0 and 100 at depth 1, with tolerances of 0.0005 and 0.1.
            EXPECT_NEAR(along.dot(forward), c.distance, c.distance * 1e-3f);
        } else {
            EXPECT_EQ(p.x, 0.0f);
        }
    }

    // From the origin looking down -z: behind is still a position, not in front; in the camera's plane there
    // is none, and the output is zeroed.
    owner.owner->getTransform()->setPosition({0, 0, 0});
    owner.owner->getTransform()->setRotation(Math::Quaternion::Identity);
    SVVec3 s {};
    int32_t inFront = 7;
    EXPECT_EQ(cameras.worldToScreen(ownerCamera, {0.5f, 0, 5}, &s, &inFront), 1);
    EXPECT_EQ(inFront, 0);
    // z is 0, the camera's own plane, where the perspective division would be by zero. The point
    // before it, at z = 5, lies behind the camera and still has a quotient, hence the different
    // answers.
    EXPECT_EQ(cameras.worldToScreen(ownerCamera, {2, 1, 0}, &s, &inFront), 0);
    EXPECT_EQ(inFront, 0);
    EXPECT_EQ(s.x, 0.0f);
    // The flag pointer is optional, so the refusal here comes from the NaN and not from the null.
    EXPECT_EQ(cameras.worldToScreen(ownerCamera, {kNaN, 0, 0}, &s, nullptr), 0);
}

TEST_F(ModuleCamerasTest, ALookPlacesTheCameraAndBadLooksChangeNothing)
{
    // The forward vector has length 3, so callers need not normalise it. The field of view is in
    // radians here, unlike the degrees of a description: 0.8 arrives in the camera unchanged.
    const SVCameraLook good {sizeof(SVCameraLook), {2, 1, 4}, {0, 0, -3}, 0.8f};
    ASSERT_EQ(poses.setCameraLook(ownerCamera, &good), 1);
    EXPECT_FLOAT_EQ(camera->getFieldOfView(), 0.8f);
    SVVec3 s {};
    int32_t inFront = 0;
    // The point lies ten units straight ahead of a camera at (2, 1, 4) looking down -z, so it must
    // land in the middle of the screen, at 0.5, 0.5.
    ASSERT_EQ(cameras.worldToScreen(ownerCamera, {2, 1, -6}, &s, &inFront), 1);
    EXPECT_NEAR(s.x, 0.5f, 1e-5f);
    EXPECT_NEAR(s.y, 0.5f, 1e-5f);
    EXPECT_EQ(inFront, 1);

    struct Case {
        const char* name;
        std::function<void(SVCameraLook&)> change;
    };
    // The two forward rows show that a direction needs a minimum length, not just a non-zero one:
    // 5e-7 is refused like 0.
    const Case cases[] = {
        {"size 31", [](SVCameraLook& l) { l.size = 31; }},
        {"position NaN", [](SVCameraLook& l) { l.position.y = kNaN; }},
        {"forward NaN", [](SVCameraLook& l) { l.forward.x = kNaN; }},
        {"forward zero", [](SVCameraLook& l) { l.forward = {0, 0, 0}; }},
        {"forward too short", [](SVCameraLook& l) { l.forward = {0, 0, 5e-7f}; }},
        {"field of view pi", [](SVCameraLook& l) { l.fieldOfView = 3.1415927f; }},
        {"field of view 0", [](SVCameraLook& l) { l.fieldOfView = 0.0f; }},
        {"field of view NaN", [](SVCameraLook& l) { l.fieldOfView = kNaN; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The values that a row leaves alone are valid and differ from the good look, so a partly
        // applied look would show up as position (7, 7, 7) or a field of view of 1.2.
        SVCameraLook look {sizeof(SVCameraLook), {7, 7, 7}, {1, 0, 0}, 1.2f};
        c.change(look);
        EXPECT_EQ(poses.setCameraLook(ownerCamera, &look), 0);
        EXPECT_EQ(owner.owner->getTransform()->getPosition(), (Math::Vector3 {2, 1, 4}));
        EXPECT_FLOAT_EQ(camera->getFieldOfView(), 0.8f);
    }
    EXPECT_EQ(poses.setCameraLook(ownerCamera, nullptr), 0);
}

// Follows one selection through several services. selectRuntimeCamera and exchangeRuntimeCamera
// answer 1 when they swap, 0 when the expected camera is not the selected one, and -1 when a
// handle is refused; the other setters answer only 1 or 0. Later lines depend on the camera that
// earlier ones left selected.
TEST_F(ModuleCamerasTest, SelectionsCompareAndSetTheRuntimeCamera)
{
    SceneManager& scenes = SceneManager::getInstance();
    const uint64_t cam = handleFor(other);
    const uint64_t self = ownerCamera;
    // An expectation of 0 means that no camera is selected yet, which holds at the start of the
    // test.
    EXPECT_EQ(selections.selectRuntimeCamera(self, 0, cam), 1);
    EXPECT_EQ(scenes.getRuntimeCameraOverride(), otherCamera);
    EXPECT_EQ(selections.selectRuntimeCamera(self, 0, cam), 0) << "the expectation no longer holds";
    EXPECT_EQ(cameras.runtimeCamera(self), cam);
    EXPECT_EQ(selections.selectRuntimeCamera(self, cam, self), 1);
    EXPECT_EQ(cameras.runtimeCamera(self), self);
    // A camera of another scene, and a disabled one, cannot be selected.
    EXPECT_EQ(selections.selectRuntimeCamera(self, self, owner.foreign), -1);
    // The owner's camera is selected at this point and named as the expectation, so the -1 answers
    // come from the target and not from a failed comparison.
    otherCamera->setEnabled(false);
    EXPECT_EQ(selections.selectRuntimeCamera(self, self, cam), -1);
    EXPECT_EQ(cameras.setRuntimeCamera(self, cam), 0);
    // Needed again below, where the exchange selects this camera.
    otherCamera->setEnabled(true);

    // Handoffs by component handle.
    const SVComponentHandle mine = handleOf(camera), theirs = handleOf(otherCamera);
    SVComponentHandle named {};
    ASSERT_EQ(handoffs.cameraComponent(self, cam, &named), 1);
    EXPECT_EQ(named.entity, theirs.entity);
    EXPECT_EQ(named.component, theirs.component);
    // The owner's camera is still selected, so expecting the other one gives 0, and the next line,
    // with the right expectation, swaps.
    EXPECT_EQ(handoffs.exchangeRuntimeCamera(self, theirs, mine), 0);
    EXPECT_EQ(handoffs.exchangeRuntimeCamera(self, mine, theirs), 1);
    // Both halves of a handle are checked on the expected side and on the new side: an id of 0, or
    // the id of a different entity's camera, gives -1 and not 0.
    EXPECT_EQ(handoffs.exchangeRuntimeCamera(self, {theirs.entity, 0}, mine), -1);
    EXPECT_EQ(handoffs.exchangeRuntimeCamera(self, theirs, {theirs.entity, mine.component}), -1);
    // The last argument chooses between giving up the selection (0) and taking it (1). An empty
    // handle goes only with 0, a mismatched pair is refused, and so is a value of 2.
    EXPECT_EQ(handoffs.handOffCamera(self, {mine.entity, theirs.component}, 0), 0);
    EXPECT_EQ(handoffs.handOffCamera(self, {0, 0}, 1), 0);
    EXPECT_EQ(handoffs.handOffCamera(self, mine, 2), 0);
    EXPECT_EQ(scenes.getRuntimeCameraOverride(), otherCamera);
    EXPECT_EQ(handoffs.handOffCamera(self, {0, 0}, 0), 1);
    EXPECT_EQ(scenes.getRuntimeCameraOverride(), nullptr);
    EXPECT_EQ(handoffs.handOffCamera(self, mine, 1), 1);
    EXPECT_EQ(scenes.getRuntimeCameraOverride(), camera);
    // Taking the selection by handoff sets the main camera as well as the override.
    EXPECT_EQ(Camera::s_MainCamera, camera);
    // Asked on behalf of the other entity, the answer is still the owner's camera: the caller only
    // has to be in the active scene.
    EXPECT_EQ(aliases.mainCameraEntity(cam), self);

    // An owner outside the active scene acts nowhere.
    EXPECT_EQ(selections.selectRuntimeCamera(owner.foreign, self, 0), -1);
    EXPECT_EQ(cameras.setRuntimeCamera(owner.foreign, 0), 0);
    EXPECT_EQ(cameras.runtimeCamera(owner.foreign), 0u);
    EXPECT_EQ(aliases.mainCameraEntity(owner.foreign), 0u);
    EXPECT_EQ(scenes.getRuntimeCameraOverride(), camera);
}

// Selects a spare camera, removes it and checks what takes its place, once with direct removal and
// once while the scene is being iterated.
TEST_F(ModuleCamerasTest, ARemovedSelectedCameraFallsBackToThePreferredGameCamera)
{
    SceneManager& scenes = SceneManager::getInstance();
    const uint64_t cam = handleFor(other);
    // Removed at once, and queued inside a dispatch: either way the game view leaves it at once.
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued);
        Entity* spare = owner.scene.createEntity("Spare");
        const uint64_t spareHandle = handleFor(spare);
        SVCameraDescription d = validCameraDescription();
        ASSERT_EQ(cameras.setCameraDescription(spareHandle, &d), 1);
        ASSERT_EQ(cameras.setRuntimeCamera(ownerCamera, spareHandle), 1);
        ASSERT_EQ(cameras.runtimeCamera(ownerCamera), spareHandle);
        {
            // Holds the iteration open only in the queued round. It ends with this block, so the
            // component lookup after the block sees the removal carried out in both rounds.
            std::optional<Scene::IterationScope> dispatch;
            if (queued)
                dispatch.emplace(owner.scene);
            EXPECT_EQ(cameras.removeCamera(spareHandle), 1);
            // Holds in the queued round too, so a camera waiting for removal already counts as
            // gone.
            EXPECT_EQ(cameras.removeCamera(spareHandle), 0) << "nothing left to remove";
            EXPECT_EQ(cameras.runtimeCamera(ownerCamera), ownerCamera);
        }
        EXPECT_EQ(spare->getComponent<Camera>(), nullptr);
        // The fallback is not a selection: runtimeCamera named the owner's camera above while the
        // override itself is null.
        EXPECT_EQ(scenes.getRuntimeCameraOverride(), nullptr);
        EXPECT_EQ(Camera::s_MainCamera, camera);
        // With nothing selected the expectation is "none".
        EXPECT_EQ(selections.selectRuntimeCamera(ownerCamera, 0, cam), 1);
        // Gives up the selection so the second round starts with none, like the first.
        ASSERT_EQ(handoffs.handOffCamera(ownerCamera, {0, 0}, 0), 1);
    }
    EXPECT_EQ(cameras.removeCamera(handleFor(owner.scene.createEntity("No camera"))), 0);
}

// Shows that setMainCamera can answer 1 without changing anything: in the game view the call is
// accepted but the main camera stays.
TEST_F(ModuleCamerasTest, TheMainCameraIsSetOnlyOutsideTheGameView)
{
    SceneManager& scenes = SceneManager::getInstance();
    const SVComponentHandle theirs = handleOf(otherCamera);
    Camera::s_MainCamera = camera;
    EXPECT_EQ(mainCamera.setMainCamera(ownerCamera, theirs), 1);
    EXPECT_EQ(Camera::s_MainCamera, camera) << "the game view follows the override";
    scenes.setViewMode(SceneManager::ViewMode::Scene);
    EXPECT_EQ(mainCamera.setMainCamera(ownerCamera, theirs), 1);
    EXPECT_EQ(Camera::s_MainCamera, otherCamera);
    EXPECT_EQ(aliases.mainCameraEntity(ownerCamera), theirs.entity);
    // The entity is right in both calls, so it is the component half, first 0 and then an id one
    // too high, that causes the refusal.
    EXPECT_EQ(mainCamera.setMainCamera(ownerCamera, {theirs.entity, 0}), 0);
    EXPECT_EQ(mainCamera.setMainCamera(ownerCamera, {theirs.entity, theirs.component + 1}), 0);

    // An editor camera, or one that is gone, is nobody's alias.
    otherCamera->setEditorCamera(true);
    // s_MainCamera still points to this camera; turning it into an editor camera is enough to hide
    // it from modules.
    EXPECT_EQ(aliases.mainCameraEntity(ownerCamera), 0u);
    Camera::s_MainCamera = nullptr;
    EXPECT_EQ(aliases.mainCameraEntity(ownerCamera), 0u);
}

} // namespace
