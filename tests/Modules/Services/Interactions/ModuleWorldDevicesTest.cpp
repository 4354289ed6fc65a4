#include "Support/TestModuleTypes.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentType.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/Services/Interactions/ModuleWorldDevices.h"
#include "Modules/Services/Interactions/WorldDeviceState.h"
#include "Modules/SlotFrame.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Solvarin;
using namespace SolvarinTest;

namespace {

// What the device answers: the described kind; a "device.ui" session makes kind 7 presentable.
struct WorldDevicesModule {
    // Read again each time the device is described, so a test can change the kind of an existing
    // device between two calls.
    uint32_t kind = 1;
};
// The callbacks get no pointer to the fixture, so they reach the module through this global. It is
// valid from SetUp to TearDown, and the describe callback must not run outside that span.
WorldDevicesModule* g_worldDevicesModule = nullptr;

int worldDevicesInfo(void*, SVWorldDeviceInfo* out)
{
    out->kind = g_worldDevicesModule->kind;
    out->optionCount = 3;
    out->focusDistance = 1.5f;
    std::strcpy(out->label, "Panel");
    return 1;
}

// Accepts whatever event it gets; these tests are about opening and closing, not about what the
// device does.
int worldDevicesAction(void*, const SVWorldDeviceEvent*, SVWorldDeviceResult* out)
{
    out->accepted = 1;
    return 1;
}

// One stub fills all three callbacks of the session, since the tests look at the session's name
// and not at its steps.
uint32_t worldDevicesStep(void*, uint64_t, float) { return 1; }

std::shared_ptr<const GameComponentType> worldDeviceType(const char* session)
{
    auto type = std::make_shared<GameComponentType>();
    type->typeId = "Test.WorldDevice";
    type->name = "WorldDevice";
    useIntegerInstances(*type);
    type->binding.deviceDescribe = reinterpret_cast<SVModuleFn>(&worldDevicesInfo);
    type->binding.deviceAction = reinterpret_cast<SVModuleFn>(&worldDevicesAction);
    // Without a name the type has no session at all, which is the "plain" device that version 5
    // refuses for kind 7.
    if (session) {
        type->presentationSessionName = session;
        type->session = SVPresentationSession {sizeof(SVPresentationSession), 0, "t", session,
            &worldDevicesStep, &worldDevicesStep, &worldDevicesStep};
    }
    return type;
}

// The UI side: a queue of one request and one open device, as the runtime UI keeps them.
struct RecordingScreens : ModuleWorldDevices::Screens {
    bool openWorldDevice(const SVComponentHandle& handle, const SVWorldDeviceInfo& info,
        const SVWorldDeviceView* view) override
    {
        // A pending request and an open device block alike, and whichever device holds the place,
        // even the same one asked for again.
        if (!WorldDeviceState::requestedDevice().empty() || !WorldDeviceState::openDevice().empty())
            return false;
        // The request stays pending: nothing here turns it into an open device, so tests that need
        // one set it themselves.
        WorldDeviceState::requestDevice({handle.entity, handle.component});
        kinds.push_back(info.kind);
        views.push_back(view != nullptr);
        return true;
    }
    bool closeWorldDevice(const SVComponentHandle& handle) override
    {
        // The pending request is tried before the open device. A handle that matches neither
        // changes nothing and answers false, so one device cannot close another's.
        const WorldDeviceState::Target target {handle.entity, handle.component};
        if (WorldDeviceState::requestedDevice() == target) {
            WorldDeviceState::requestDevice({});
            return true;
        }
        if (WorldDeviceState::openDevice() == target) {
            WorldDeviceState::setOpenDevice({});
            return true;
        }
        return false;
    }
    // Filled for accepted requests alone, so the length also tells how many calls got this far and
    // were taken.
    std::vector<uint32_t> kinds;
    std::vector<bool> views;
};

// The look target stays at the origin from the zeroed struct. With the camera at z = 2 the two are
// 2 apart, well over the smallest distance allowed.
SVWorldDeviceView validWorldDeviceView()
{
    SVWorldDeviceView view {};
    // Written as a number to pin the layout that modules are built against; 40 is refused below.
    view.size = 44;
    view.cameraPosition[2] = 2.0f;
    view.transitionSeconds = 0.5f;
    view.verticalFov = 0.8f;
    view.nearClip = 0.05f;
    view.farClip = 50.0f;
    return view;
}

class ModuleWorldDevicesTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_worldDevicesModule = &module;
        WorldDeviceState::reset();
        SceneManager::getInstance().setActiveScene(&scene);
        // The service keeps the address of a fixture member, so the binding must be taken back in
        // TearDown before `screens` is destroyed.
        ModuleWorldDevices::bind(&screens);
    }
    void TearDown() override
    {
        ModuleWorldDevices::bind(nullptr);
        SceneManager::getInstance().setActiveScene(nullptr);
        WorldDeviceState::reset();
        g_worldDevicesModule = nullptr;
    }

    GameComponent* addDevice(const char* session = nullptr)
    {
        return attachGameComponent(scene.createEntity("Device"), worldDeviceType(session));
    }
    static SVComponentHandle handleOf(const GameComponent* component)
    {
        return {handleFor(component->getEntity()), component->getInstanceId()};
    }
    // For versions 1, 2, 3 and 5, which share one table type. Version 4 must go through `v4`,
    // because its table is laid out as a different struct.
    const SVWorldDevicesService& v(uint32_t version)
    {
        return SlotFrame::service<SVWorldDevicesService>("Solvarin.WorldDevices", version);
    }
    const SVWorldDevicesServiceV4& v4()
    {
        return SlotFrame::service<SVWorldDevicesServiceV4>("Solvarin.WorldDevices", 4);
    }
    // Lets a loop run over versions 1 to 5 without caring that the fourth has another type.
    uint32_t openAt(uint32_t version, const SVComponentHandle& device)
    {
        return version == 4 ? v4().open(owner(), device) : v(version).open(owner(), device);
    }
    uint64_t owner() { return slots.handle; }

    ModuleHost::ExecutionScope execution;
    // Must be declared before `scene`, which refers to the scene inside it.
    SlotFrame::Owner slots;
    Scene& scene = slots.scene;
    WorldDevicesModule module;
    RecordingScreens screens;
};

TEST_F(ModuleWorldDevicesTest, TablesAnswerTheirVersionsAndOpenTheKindsEachAccepts)
{
    // This lookup gives null for 4 as well as for the unknown 6, since version 4 is served with a
    // table of its own type.
    EXPECT_EQ(ModuleWorldDevices::api(4), nullptr);
    EXPECT_EQ(ModuleWorldDevices::api(6), nullptr);
    EXPECT_EQ(ModuleHost::queryService("Solvarin.WorldDevices", 6), nullptr);
    GameComponent* device = addDevice();
    const SVComponentHandle handle = handleOf(device);
    // kind, then the answer of versions 1 to 5.
    const struct {
        uint32_t kind;
        // Indexed by version - 1. Kind 3, for example, has answers[0] = 0 and answers[1] = 1:
        // refused in version 1 and accepted from version 2 on. Kind 7 gets 0 even from version 5,
        // because this device has no session.
        uint32_t answers[5];
    } cases[] = {
        {1, {1, 1, 1, 1, 1}},
        {2, {1, 1, 1, 1, 1}},
        {3, {0, 1, 1, 1, 1}},
        {4, {0, 1, 1, 1, 1}},
        {5, {0, 0, 1, 1, 1}},
        {6, {0, 0, 0, 0, 0}},
        {7, {0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        module.kind = c.kind;
        for (uint32_t version = 1; version <= 5; ++version) {
            SCOPED_TRACE("kind " + std::to_string(c.kind) + " version " + std::to_string(version));
            EXPECT_EQ(openAt(version, handle), c.answers[version - 1]);
            // Each accepted request is taken back at once, so the next one may queue.
            EXPECT_EQ(v(1).close(owner(), handle), c.answers[version - 1]);
        }
    }
}

TEST_F(ModuleWorldDevicesTest, OneRequestAtATimeAndCloseCancelsIt)
{
    GameComponent* device = addDevice();
    GameComponent* other = addDevice();
    // The three steps that follow depend on this request still pending: the second device is
    // refused, and closing the second device must not cancel the first one's request.
    EXPECT_EQ(v(1).open(owner(), handleOf(device)), 1u);
    EXPECT_EQ(v(1).open(owner(), handleOf(other)), 0u);
    EXPECT_EQ(v(1).close(owner(), handleOf(other)), 0u);
    EXPECT_EQ(v(1).close(owner(), handleOf(device)), 1u);
    EXPECT_TRUE(WorldDeviceState::requestedDevice().empty());
    // An open device blocks too, and `close` closes it.
    WorldDeviceState::setOpenDevice({handleOf(device).entity, handleOf(device).component});
    // Versions 1, 2 and 3 are mixed on purpose here, as they all work on the same shared state.
    EXPECT_EQ(v(2).open(owner(), handleOf(other)), 0u);
    EXPECT_EQ(v(2).close(owner(), handleOf(device)), 1u);
    EXPECT_TRUE(WorldDeviceState::openDevice().empty());
    // `forget` drops a pending request.
    EXPECT_EQ(v(3).open(owner(), handleOf(other)), 1u);
    ModuleWorldDevices::forget(handleOf(other));
    EXPECT_TRUE(WorldDeviceState::requestedDevice().empty());
}

TEST_F(ModuleWorldDevicesTest, RefusesOwnersDevicesAndScenesItMayNotServe)
{
    GameComponent* device = addDevice();
    const SVComponentHandle handle = handleOf(device);
    Scene other {"Elsewhere"};
    GameComponent* foreign = attachGameComponent(other.createEntity("Device"), worldDeviceType(nullptr));
    const SVWorldDevicesService& first = v(1);
    // The table is fetched beforehand so that the call to `open` is what runs on the wrong thread.
    // Joining before the next line keeps the two from overlapping.
    std::thread([&] { EXPECT_EQ(first.open(owner(), handle), 0u); }).join();
    EXPECT_EQ(v(1).open(0, handle), 0u);
    // The entity is right but the component id matches nothing on it, so a handle must agree in
    // both parts.
    EXPECT_EQ(v(1).open(owner(), {handle.entity, handle.component + 999}), 0u);
    EXPECT_EQ(v(1).open(owner(), handleOf(foreign)), 0u);
    // Each condition is broken alone and then restored. Without that, a later refusal could come
    // from an earlier change.
    slots.owner->setEditorOnly(true);
    EXPECT_EQ(v(1).open(owner(), handle), 0u);
    EXPECT_EQ(v4().openWithView(owner(), handle, nullptr), 0u);
    slots.owner->setEditorOnly(false);
    device->setEnabled(false);
    EXPECT_EQ(v(1).open(owner(), handle), 0u);
    device->setEnabled(true);
    ModuleWorldDevices::bind(nullptr);
    EXPECT_EQ(v(1).open(owner(), handle), 0u);
    ModuleWorldDevices::bind(&screens);
    // Only the active scene's devices open.
    SceneManager::getInstance().setActiveScene(&other);
    EXPECT_EQ(v(1).open(owner(), handle), 0u);
    SceneManager::getInstance().setActiveScene(&scene);
    // The same call now succeeds, so the refusals above came from the conditions that were
    // changed. The single entry in `views` shows that none of the refused calls was taken by the
    // screens.
    EXPECT_EQ(v(1).open(owner(), handle), 1u);
    EXPECT_TRUE(screens.views == std::vector<bool> {false});
    // `other` is a local scene, so the host has to let go of it before it is destroyed at the end
    // of the test.
    ModuleHost::forgetScene(&other);
}

TEST_F(ModuleWorldDevicesTest, OpenWithViewChecksEveryRuleOfThePath)
{
    module.kind = 6;
    const SVComponentHandle handle = handleOf(addDevice());
    // Each edit breaks or stretches one field of a valid view. The limits are tried from both
    // sides: a path may take 0 to 10 seconds, the field of view lies strictly between 0 and pi,
    // and far must be greater than near.
    const struct {
        const char* name;
        void (*edit)(SVWorldDeviceView&);
        uint32_t answer;
    } cases[] = {
        {"valid", [](SVWorldDeviceView&) {}, 1},
        {"size 40", [](SVWorldDeviceView& w) { w.size = 40; }, 0},
        {"NaN position", [](SVWorldDeviceView& w) { w.cameraPosition[1] = NAN; }, 0},
        {"infinite target", [](SVWorldDeviceView& w) { w.lookTarget[0] = INFINITY; }, 0},
        {"target on the camera", [](SVWorldDeviceView& w) { w.lookTarget[2] = w.cameraPosition[2]; }, 0},
        {"target just under 1e-6 away",
            [](SVWorldDeviceView& w) {
                // With the target at the camera's height of z = 2, the distance is the x offset
                // alone, so 0.999e-6 is too close and 1.001e-6 is enough.
                w.lookTarget[2] = 2.0f;
                w.lookTarget[0] = 0.999e-6f;
            },
            0},
        {"target just over 1e-6 away",
            [](SVWorldDeviceView& w) {
                w.lookTarget[2] = 2.0f;
                w.lookTarget[0] = 1.001e-6f;
            },
            1},
        {"instant path", [](SVWorldDeviceView& w) { w.transitionSeconds = 0.0f; }, 1},
        {"10 s path", [](SVWorldDeviceView& w) { w.transitionSeconds = 10.0f; }, 1},
        {"10.5 s path", [](SVWorldDeviceView& w) { w.transitionSeconds = 10.5f; }, 0},
        {"negative path", [](SVWorldDeviceView& w) { w.transitionSeconds = -0.1f; }, 0},
        {"NaN path", [](SVWorldDeviceView& w) { w.transitionSeconds = NAN; }, 0},
        {"field of view pi", [](SVWorldDeviceView& w) { w.verticalFov = 3.1415927f; }, 0},
        {"field of view just under pi", [](SVWorldDeviceView& w) { w.verticalFov = 3.14159f; }, 1},
        {"field of view 0", [](SVWorldDeviceView& w) { w.verticalFov = 0.0f; }, 0},
        {"near clip 0", [](SVWorldDeviceView& w) { w.nearClip = 0.0f; }, 0},
        {"far equals near", [](SVWorldDeviceView& w) { w.farClip = w.nearClip; }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SVWorldDeviceView view = validWorldDeviceView();
        c.edit(view);
        EXPECT_EQ(v4().openWithView(owner(), handle, &view), c.answer);
        // Accepted views leave a request behind. If it stayed, the next valid case would be
        // refused for a full queue instead of being judged by its view.
        WorldDeviceState::requestDevice({});
    }
    // The view is for kind 6 only, and `open` never takes kind 6.
    const SVWorldDeviceView view = validWorldDeviceView();
    // The view is unchanged and valid, so the refusal comes from the kind alone.
    module.kind = 2;
    EXPECT_EQ(v4().openWithView(owner(), handle, &view), 0u);
    module.kind = 6;
    EXPECT_EQ(v4().open(owner(), handle), 0u);
    EXPECT_EQ(v4().openWithView(owner(), handle, &view), 1u);
    EXPECT_EQ(screens.views.back(), true);
}

TEST_F(ModuleWorldDevicesTest, ModulePanelsOpenThroughVersionFiveWithTheirOwnSession)
{
    module.kind = 7;
    const SVComponentHandle plain = handleOf(addDevice());
    const SVComponentHandle presenting = handleOf(addDevice("device.ui"));
    // It has a working session, but under the name "panel". Kind 7 needs the session to be called
    // "device.ui".
    const SVComponentHandle otherSession = handleOf(addDevice("panel"));
    // The device that version 5 accepts below is refused here, so having the right session does
    // not help on an older table.
    EXPECT_EQ(v(3).open(owner(), presenting), 0u);
    EXPECT_EQ(v(5).open(owner(), plain), 0u);
    EXPECT_EQ(v(5).open(owner(), otherSession), 0u);
    EXPECT_EQ(v(5).open(owner(), presenting), 1u);
    EXPECT_EQ(screens.kinds.back(), 7u);
}

} // namespace
