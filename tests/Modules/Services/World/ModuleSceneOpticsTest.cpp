/*
 * Checks the Solvarin.SceneOptics and Solvarin.StaticVisibility tables by calling their slots with
 * an owner handle and comparing the outcome with the live scene, camera and mesh renderer. The
 * fixture builds one owner and a target entity, which the tests share through its fields. The
 * first test wraps slots in closures and hands them to SlotFrame::check; the others cover table
 * layout, value ranges, wrong component ids and editor-only objects. Setters have a strict and a
 * relaxed form, so several tests run one list of cases through both. A refused set returns 0 and
 * leaves the old value, which is why known values are put in place before the calls.
 */
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include "Support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kNaN;
using Solvarin::Testing::kInf;

// Compares bits, not values: 0.0f and -0.0f count as different, and a NaN would equal itself.
// Adding a field that brings padding bytes to the struct would make this comparison unreliable.
bool same(const SVSceneOptics& a, const SVSceneOptics& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The frame's owner, and a target beside it with a camera and a mesh renderer.
class ModuleSceneOpticsTest : public testing::Test {
protected:
    // Runs after the member initializers below, so targetEntity already exists when the components
    // are attached. Both pointers are borrowed from the entity.
    void SetUp() override
    {
        camera = targetEntity->addComponent<Camera>();
        mesh = targetEntity->addComponent<MeshRenderer>();
    }
    void TearDown() override
    {
        // s_MainCamera is static and outlives the fixture. It is cleared while the camera still
        // exists, since the owner's scene is destroyed only after TearDown, and only if it points
        // at this camera.
        if (Camera::s_MainCamera == camera)
            Camera::s_MainCamera = nullptr;
    }

    SlotFrame::World world()
    {
        SlotFrame::World w = owner.world();
        // Puts the fixture's target in the world as the second entity, so cases marked as taking a
        // target work on the entity that has the camera and renderer.
        w.second = target;
        return w;
    }

    SVSceneOptics readOptics()
    {
        SVSceneOptics read {};
        // EXPECT is used because ASSERT needs a function returning void. After a failed read the
        // caller still gets a record, zeroed beforehand, and the test goes on.
        EXPECT_EQ(v2.readSceneOptics(owner.handle, &read), 1);
        return read;
    }

    // Declaration order matters from here on: the scope is entered before the owner is built and
    // left after it is destroyed, and targetEntity and target are each initialized from the
    // members above them.
    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner owner;
    Entity* targetEntity = owner.scene.createEntity("Target");
    uint64_t target = handleFor(targetEntity);
    Camera* camera = nullptr;
    MeshRenderer* mesh = nullptr;
    const SVSceneOpticsService& v1 = SlotFrame::service<SVSceneOpticsService>("Solvarin.SceneOptics", 1);
    const SVSceneOpticsService& v2 = SlotFrame::service<SVSceneOpticsService>("Solvarin.SceneOptics", 2);
    const SVStaticVisibilityService& visibility
        = SlotFrame::service<SVStaticVisibilityService>("Solvarin.StaticVisibility", 1);
};

TEST_F(ModuleSceneOpticsTest, StrictAndRelaxedSlotsKeepTheSlotFrame)
{
    // A Case takes its out buffer as a byte vector, so each buffer has exactly the size of the
    // struct the slot fills and is cast back at the call.
    std::vector<uint8_t> opticsOut(sizeof(SVSceneOptics));
    std::vector<uint8_t> relaxedOut(sizeof(SVSceneOptics));
    std::vector<uint8_t> cameraOut(sizeof(SVComponentHandle));
    std::vector<uint8_t> rendererOut(sizeof(SVComponentHandle));
    // Taken from the scene itself, so the write cases below store a record that the service has
    // just produced and should accept.
    const SVSceneOptics optics = readOptics();
    // The ids are fixed here while the entity half of each handle comes from the closure's second
    // argument. A call with some other entity therefore forms a pair that doesn't match.
    const uint64_t cameraId = camera->getInstanceId();
    const uint64_t meshId = mesh->getInstanceId();
    using Call = std::function<bool(uint64_t, uint64_t)>;
    using NullOut = std::function<bool(uint64_t)>;
    // Reorders the arguments into a Case. Slots without an out buffer or a null-argument call
    // leave the last two at their defaults, a null pointer and an empty function.
    const auto slot = [](const char* name, bool relaxed, bool target, Call call,
                          std::vector<uint8_t>* out = nullptr, NullOut nullOut = {}) {
        return SlotFrame::Case {name, std::move(call), relaxed, target, out, true, std::move(nullOut)};
    };
    const auto& t = v2;
    const std::vector<SlotFrame::Case> cases = {
        slot(
            "readSceneOptics", false, false,
            [&](uint64_t o, uint64_t) {
                // A slot reports success as 1; comparing with 1 turns that into the bool a Case
                // expects, so another non-zero result wouldn't pass as success.
                return t.readSceneOptics(o, reinterpret_cast<SVSceneOptics*>(opticsOut.data())) == 1;
            },
            &opticsOut, [&](uint64_t o) { return t.readSceneOptics(o, nullptr) == 1; }),
        slot(
            "readSceneOpticsRelaxed", true, false,
            [&](uint64_t o, uint64_t) {
                return t.readSceneOpticsRelaxed(o, reinterpret_cast<SVSceneOptics*>(relaxedOut.data())) == 1;
            },
            &relaxedOut, [&](uint64_t o) { return t.readSceneOpticsRelaxed(o, nullptr) == 1; }),
        slot(
            "writeSceneOptics", false, false,
            [&](uint64_t o, uint64_t) { return t.writeSceneOptics(o, &optics) == 1; }, nullptr,
            [&](uint64_t o) { return t.writeSceneOptics(o, nullptr) == 1; }),
        slot(
            "writeSceneOpticsRelaxed", true, false,
            [&](uint64_t o, uint64_t) { return t.writeSceneOpticsRelaxed(o, &optics) == 1; }, nullptr,
            [&](uint64_t o) { return t.writeSceneOpticsRelaxed(o, nullptr) == 1; }),
        slot(
            "readCameraFov", false, true,
            [&](uint64_t o, uint64_t s) {
                // The angle goes to a local that is thrown away; only the handle bytes are given
                // to the frame as the out buffer.
                float fov = 0.0f;
                return t.readCameraFov(o, s, reinterpret_cast<SVComponentHandle*>(cameraOut.data()), &fov)
                    == 1;
            },
            &cameraOut,
            [&](uint64_t o) {
                // Only the handle pointer is null here. The valid fov pointer makes the missing
                // handle the one reason to refuse.
                float fov = 0.0f;
                return t.readCameraFov(o, target, nullptr, &fov) == 1;
            }),
        slot("setCameraFov", false, true,
            [&](uint64_t o, uint64_t s) { return t.setCameraFov(o, {s, cameraId}, 1.0f) == 1; }),
        slot("setCameraFovRelaxed", true, true,
            [&](uint64_t o, uint64_t s) { return t.setCameraFovRelaxed(o, {s, cameraId}, 1.0f) == 1; }),
        slot(
            "readRendererVisibility", false, true,
            [&](uint64_t o, uint64_t s) {
                int32_t visible = 0;
                return visibility.readRendererVisibility(
                           o, s, reinterpret_cast<SVComponentHandle*>(rendererOut.data()), &visible)
                    == 1;
            },
            &rendererOut,
            [&](uint64_t o) {
                int32_t visible = 0;
                return visibility.readRendererVisibility(o, target, nullptr, &visible) == 1;
            }),
        slot("setRendererVisibility", false, true,
            [&](uint64_t o, uint64_t s) { return visibility.setRendererVisibility(o, {s, meshId}, 1) == 1; }),
        slot("setRendererVisibilityRelaxed", true, true,
            [&](uint64_t o, uint64_t s) {
                return visibility.setRendererVisibilityRelaxed(o, {s, meshId}, 1) == 1;
            }),
    };
    // The closures hold references to the locals above, so the cases have to be run before this
    // function returns.
    SlotFrame::check(cases, world());
}

TEST_F(ModuleSceneOpticsTest, VersionOneEndsBeforeTheRelaxedReadAndVersionTwoIsBuiltOnce)
{
    // The tables differ by 8 bytes, the size of one function pointer on a 64-bit platform: 56 + 8
    // = 64. A caller holding version 1 must not reach for readSceneOpticsRelaxed, which lies past
    // that table's end.
    EXPECT_EQ(v1.size, 56u);
    EXPECT_EQ(v2.size, 64u);
    // Both versions point at the same function, so a slot they share can't behave differently
    // between them.
    EXPECT_EQ(v1.readCameraFov, v2.readCameraFov);
    EXPECT_NE(v2.readSceneOpticsRelaxed, nullptr);
    // Compares addresses: a second query has to return the very table the fixture already refers
    // to, not an equal copy.
    EXPECT_EQ(ModuleHost::queryService("Solvarin.SceneOptics", 2), &v2);
}

TEST_F(ModuleSceneOpticsTest, OpticsAreCheckedWholeBeforeAnyValueIsStored)
{
    // Differs from the record called before in all eight fields, so a store of just some fields
    // would show up in the comparison.
    const SVSceneOptics valid {1, 1, 0, 1, 7.5f, 1.4f, 0.6f, 0.2f};
    struct Case {
        const char* name;
        std::function<void(SVSceneOptics&)> edit;
        bool accepted;
    };
    // The cases fix these limits: the aperture must be finite and above zero, the focus distance
    // may be zero of either sign but not negative, and the four switches take 0 or 1 only.
    const std::vector<Case> cases = {
        {"as given", [](auto&) {}, true},
        {"aperture 0", [](auto& o) { o.dofAperture = 0.0f; }, false},
        {"aperture -0", [](auto& o) { o.dofAperture = -0.0f; }, false},
        {"aperture NaN", [](auto& o) { o.dofAperture = kNaN; }, false},
        {"aperture infinite", [](auto& o) { o.dofAperture = kInf; }, false},
        {"focus distance 0", [](auto& o) { o.dofFocusDistance = 0.0f; }, true},
        {"focus distance -0", [](auto& o) { o.dofFocusDistance = -0.0f; }, true},
        {"focus distance negative", [](auto& o) { o.dofFocusDistance = -0.5f; }, false},
        {"focus distance NaN", [](auto& o) { o.dofFocusDistance = kNaN; }, false},
        {"enabled 2", [](auto& o) { o.enabled = 2; }, false},
        {"depthOfField 2", [](auto& o) { o.depthOfField = 2; }, false},
        {"vignette 0xFFFFFFFF", [](auto& o) { o.vignette = 0xFFFFFFFFu; }, false},
        {"chromaticAberration 2", [](auto& o) { o.chromaticAberration = 2; }, false},
        {"vignette intensity negative", [](auto& o) { o.vignetteIntensity = -0.1f; }, false},
        {"aberration intensity NaN", [](auto& o) { o.chromaticAberrationIntensity = kNaN; }, false},
        {"aberration intensity 0", [](auto& o) { o.chromaticAberrationIntensity = 0.0f; }, true},
    };
    for (const bool relaxed : {false, true}) {
        const auto write = relaxed ? v2.writeSceneOpticsRelaxed : v2.writeSceneOptics;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (relaxed ? " relaxed" : " strict"));
            const SVSceneOptics before {0, 0, 1, 0, 3.0f, 2.8f, 0.3f, 0.1f};
            // Resets the scene for each case, since an accepted case leaves its own values behind.
            // ASSERT stops the test here because later comparisons would mean nothing without this
            // baseline.
            ASSERT_EQ(write(owner.handle, &before), 1);
            SVSceneOptics optics = valid;
            c.edit(optics);
            EXPECT_EQ(write(owner.handle, &optics), c.accepted ? 1 : 0);
            // The comparison is bitwise, so an accepted focus distance of -0 has to come back as
            // -0, not as plain zero.
            EXPECT_TRUE(same(readOptics(), c.accepted ? optics : before));
        }
    }
    ASSERT_EQ(v1.writeSceneOptics(owner.handle, &valid), 1);
    // Looks at the scene's own settings. A round trip through the service alone would still pass
    // if read and write swapped the same two fields.
    const ScenePostProcessSettings& p = owner.scene.getSettings().postProcess;
    EXPECT_TRUE(p.enabled && p.depthOfField && !p.vignette && p.chromaticAberration);
    EXPECT_EQ(p.dofFocusDistance, 7.5f);
    EXPECT_EQ(p.dofAperture, 1.4f);
    EXPECT_EQ(p.vignetteIntensity, 0.6f);
    EXPECT_EQ(p.chromaticAberrationIntensity, 0.2f);
}

TEST_F(ModuleSceneOpticsTest, FieldOfViewStaysBetweenZeroAndPiAndRebuildsOnlyOnChange)
{
    const SVComponentHandle handle {target, camera->getInstanceId()};
    // The upper limit is exclusive and tested with neighbouring floats: 3.1415925f lies just below
    // pi and passes, while 3.1415927f rounds to about 3.14159274, just above pi, and is refused.
    const struct {
        float fov;
        bool accepted;
    } cases[] = {{1.0f, true}, {3.1415925f, true}, {3.1415927f, false}, {0.0f, false}, {-0.0f, false},
        {-1.0f, false}, {kNaN, false}, {kInf, false}, {0.0001f, true}};
    for (const auto& c : cases) {
        for (const bool relaxed : {false, true}) {
            SCOPED_TRACE(std::to_string(c.fov) + (relaxed ? " relaxed" : " strict"));
            // No case uses 0.5, so afterwards the getter tells a stored angle from a refused one.
            camera->setFieldOfView(0.5f);
            const auto set = relaxed ? v1.setCameraFovRelaxed : v1.setCameraFov;
            EXPECT_EQ(set(owner.handle, handle, c.fov), c.accepted ? 1 : 0);
            EXPECT_EQ(camera->getFieldOfView(), c.accepted ? c.fov : 0.5f);
        }
    }

    // The loop ended with 0.0001 stored, so 1.2 is a real change and must mark the projection
    // dirty.
    ASSERT_EQ(v1.setCameraFov(owner.handle, handle, 1.2f), 1);
    EXPECT_TRUE(camera->isProjectionDirty());
    camera->updateProjectionMatrix();
    ASSERT_FALSE(camera->isProjectionDirty());
    // Setting the same angle again still counts as success, but the projection cleaned just above
    // must stay clean.
    EXPECT_EQ(v1.setCameraFov(owner.handle, handle, 1.2f), 1);
    EXPECT_FALSE(camera->isProjectionDirty());

    SVComponentHandle read {};
    float fov = 0.0f;
    ASSERT_EQ(v1.readCameraFov(owner.handle, target, &read, &fov), 1);
    EXPECT_EQ(read.entity, target);
    EXPECT_EQ(read.component, camera->getInstanceId());
    EXPECT_EQ(fov, 1.2f);

    // Another component's id on the same entity names no camera.
    EXPECT_EQ(v1.setCameraFov(owner.handle, {target, mesh->getInstanceId()}, 1.0f), 0);
    EXPECT_EQ(camera->getFieldOfView(), 1.2f);
}

TEST_F(ModuleSceneOpticsTest, EditorCamerasAreNeverReadOrWritten)
{
    camera->setEditorCamera(true);
    const SVComponentHandle handle {target, camera->getInstanceId()};
    // The 9s are markers: finding zeros afterwards proves that the refused read cleared its
    // outputs instead of leaving them untouched.
    SVComponentHandle read {9, 9};
    float fov = 9.0f;
    EXPECT_EQ(v1.readCameraFov(owner.handle, target, &read, &fov), 0);
    EXPECT_EQ(read.component, 0u);
    EXPECT_EQ(fov, 0.0f);
    const float before = camera->getFieldOfView();
    EXPECT_EQ(v1.setCameraFov(owner.handle, handle, 1.0f), 0);
    EXPECT_EQ(v1.setCameraFovRelaxed(owner.handle, handle, 1.0f), 0);
    EXPECT_EQ(camera->getFieldOfView(), before);
}

TEST_F(ModuleSceneOpticsTest, RendererVisibilityNeedsTheRenderersOwnIdAndLeavesItEnabled)
{
    // Gives the target a component whose id is real and belongs to the right entity, but which
    // isn't a renderer.
    Light* light = targetEntity->addComponent<Light>();
    const struct {
        const char* name;
        uint64_t component;
        int32_t visible;
        bool accepted;
    } cases[] = {
        {"hide", mesh->getInstanceId(), 0, true},
        {"another component's id", light->getInstanceId(), 0, false},
        {"visible 2", mesh->getInstanceId(), 2, false},
        {"visible -1", mesh->getInstanceId(), -1, false},
    };
    for (const auto& c : cases) {
        for (const bool relaxed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (relaxed ? " relaxed" : " strict"));
            mesh->setVisibleInCamera(true);
            const auto set
                = relaxed ? visibility.setRendererVisibilityRelaxed : visibility.setRendererVisibility;
            EXPECT_EQ(set(owner.handle, {target, c.component}, c.visible), c.accepted ? 1 : 0);
            // Works because the one accepted case hides the mesh: accepted means now hidden,
            // refused means still visible from the reset above.
            EXPECT_EQ(mesh->isVisibleInCamera(), !c.accepted);
            // Hiding from the camera must not switch the component off; the two states are kept
            // apart.
            EXPECT_TRUE(mesh->isEnabled());
        }
    }
    SVComponentHandle read {};
    int32_t visible = 9;
    // The last loop pass was a refused -1 after a reset to visible, so the expected value is 1.
    // The initial 9 shows that the slot really wrote it.
    ASSERT_EQ(visibility.readRendererVisibility(owner.handle, target, &read, &visible), 1);
    EXPECT_EQ(read.component, mesh->getInstanceId());
    EXPECT_EQ(visible, 1);

    // Editor-only targets are refused by every slot that takes one.
    targetEntity->setEditorOnly(true);
    EXPECT_EQ(visibility.readRendererVisibility(owner.handle, target, &read, &visible), 0);
    EXPECT_EQ(visibility.setRendererVisibilityRelaxed(owner.handle, {target, mesh->getInstanceId()}, 0), 0);
    EXPECT_EQ(v1.readCameraFov(owner.handle, target, &read, nullptr), 0);
    EXPECT_EQ(v1.setCameraFovRelaxed(owner.handle, {target, camera->getInstanceId()}, 1.0f), 0);
    // The refused relaxed call above asked for 0, so a mesh that is still visible shows that
    // nothing was stored.
    EXPECT_TRUE(mesh->isVisibleInCamera());
}

} // namespace
