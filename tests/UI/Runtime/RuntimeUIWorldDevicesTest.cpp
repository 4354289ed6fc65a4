/*
 * Drives the runtime UI through world devices (panels, keypads, dials, save stations, physical
 * controls and module panels) on a no-op GPU device. A test asks the world-devices service to open
 * a fake device, a frame turns the request into a screen, and calls on the implementation or
 * clicks on elements send events to the fake module. The module's callbacks reach its state
 * through a global pointer, log the events as text and answer from fields the test sets. The tests
 * then compare screen, markup, cameras and event log. SetUp and TearDown install and remove the
 * static state shared with the engine.
 */
#include "UI/Runtime/RuntimeUISystemImpl.h"

#include "Assets/Project.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentType.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/Services/Interactions/ModuleWorldDevices.h"
#include "Modules/Services/Interactions/WorldDeviceState.h"
#include "Rendering/GPU/Device.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/Transform.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "UI/Document/Document.h"
#include "UI/Document/Element.h"
#include "UI/Runtime/RuntimeScreen.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Support/TestModuleTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace Solvarin;
using namespace SolvarinTest;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// The ids are the ones the UI looks up. The keypad buttons stand in selection order: 1 to 9 at
// indices 0 to 8, clear at 9, zero at 10, confirm at 11. The prompt starts visible so that a test
// can see it being hidden.
constexpr const char* kWorldDevicesDocument = R"(<rml><body id="root">
<div id="prompt" class="visible"><span id="prompt-text"></span></div>
<div id="safe-code"><h2 id="safe-title"></h2><div id="safe-code-display"></div><div id="safe-status"></div>
<button id="safe-key-1"/><button id="safe-key-2"/><button id="safe-key-3"/><button id="safe-key-4"/>
<button id="safe-key-5"/><button id="safe-key-6"/><button id="safe-key-7"/><button id="safe-key-8"/>
<button id="safe-key-9"/><button id="safe-clear"/><button id="safe-key-0"/><button id="safe-confirm"/></div>
<div id="radio-save"><div id="radio-save-title"></div><div id="radio-save-subtitle"></div>
<div id="radio-save-location-label"></div><div id="radio-save-station"></div><div id="radio-save-status"></div>
<div id="radio-save-controls"></div><button id="radio-save-delete"/>
<div id="radio-save-slot-0"></div><div id="radio-save-slot-1"></div><div id="radio-save-slot-2"></div></div>
</body></rml>)";

// The device's answers and the events it saw ("<kind>:<control>:<text>").
struct UIDeviceModule {
    uint32_t kind = 2;
    // Number of controls reported to the UI; selections wrap or clamp against it.
    uint32_t controls = 3;
    // Copied into each answer as the accepted flag: 0 makes the device refuse.
    uint32_t handled = 1;
    // The events checked here start at kind 1, so the default 0 leaves the device open.
    uint32_t closeOn = 0; // an event kind whose answer asks to close
    std::string message;
    std::vector<std::string> events;
};
// The callbacks ignore their instance argument and dereference this without a check, so it must
// point at a live module whenever a device may be called. The fixture sets and clears it.
UIDeviceModule* g_uiDeviceModule = nullptr;

int uiDeviceInfo(void*, SVWorldDeviceInfo* out)
{
    out->kind = g_uiDeviceModule->kind;
    out->optionCount = g_uiDeviceModule->controls;
    out->focusDistance = 2.0f;
    out->focusPoint[0] = 1.0f;
    out->focusCameraHeight = 0.5f;
    // The label holds markup on purpose: screens must show it escaped, while a save must receive
    // it raw.
    std::strcpy(out->label, "<b>Panel</b>");
    return 1;
}

int uiDeviceAction(void*, const SVWorldDeviceEvent* event, SVWorldDeviceResult* out)
{
    UIDeviceModule& m = *g_uiDeviceModule;
    // Logged before answering, so a refused event is recorded too.
    m.events.push_back(std::to_string(event->kind) + ":" + std::to_string(event->value) + ":" + event->text);
    out->accepted = m.handled;
    // Finished is independent of accepted: a device may accept an event and still ask to close.
    out->finished = event->kind == m.closeOn ? 1 : 0;
    // strncpy pads a shorter message with zeros, so an empty message gives an empty field.
    std::strncpy(out->message, m.message.c_str(), sizeof out->message - 1);
    return 1;
}

// Global, so a test that reads it has to clear it first.
std::vector<std::string> g_uiDeviceSessionSteps;
/// An entity the next tick deactivates: its session can then no longer run.
Entity* g_uiDeviceTickDeactivates = nullptr;
// The comma expression logs the step, then returns 1.
uint32_t uiDeviceBegin(void*, uint64_t, float) { return g_uiDeviceSessionSteps.push_back("begin"), 1; }
uint32_t uiDeviceTick(void*, uint64_t, float)
{
    g_uiDeviceSessionSteps.push_back("tick");
    // Exchange empties the pointer as it reads it, so the entity is deactivated by one tick and
    // not again by later ones.
    if (Entity* entity = std::exchange(g_uiDeviceTickDeactivates, nullptr))
        entity->setActive(false);
    return 1;
}
uint32_t uiDeviceEnd(void*, uint64_t, float) { return g_uiDeviceSessionSteps.push_back("end"), 1; }

// Builds the component type behind the fake device. Without a session name it is a plain device;
// with one it also carries begin, tick and end callbacks.
std::shared_ptr<const GameComponentType> uiDeviceType(const char* session = nullptr)
{
    auto type = std::make_shared<GameComponentType>();
    type->typeId = "Test.UIDevice";
    type->name = "UIDevice";
    useIntegerInstances(*type);
    // The binding stores a generic function type, so whoever calls it must cast back to the real
    // signature; changing a callback's parameters here would not be caught by the compiler.
    type->binding.deviceDescribe = reinterpret_cast<SVModuleFn>(&uiDeviceInfo);
    type->binding.deviceAction = reinterpret_cast<SVModuleFn>(&uiDeviceAction);
    if (session) {
        type->presentationSessionName = session;
        type->session = SVPresentationSession {
            sizeof(SVPresentationSession), 0, "t", session, &uiDeviceBegin, &uiDeviceTick, &uiDeviceEnd};
    }
    return type;
}

// Replaces the click sound with a counter, so tests can tell whether an action clicked.
struct ClickCountingImpl : RuntimeUISystem::Impl {
    int clicks = 0;
    void playClick(float) override { ++clicks; }
};

// Owns the scene, the UI and one fake device of the kind set in the module member. Tests may
// change that member before opening, since the callbacks read it at the time of the call.
class RuntimeUIWorldDevicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_uiDeviceModule = &module;
        // The device state is static; a request left by another test would make the first open
        // here fail.
        WorldDeviceState::reset();
        project->projectFilePath = dir / "Game.sproj";
        project->settings.runtimePresentation.uiDocument = "UI/Devices.rml";
        writeFile(dir / "UI/Devices.rml", kWorldDevicesDocument);
        writeFile(dir / "UI/tr.json", "{}");
        // The source is static and captures this fixture, so TearDown has to replace it.
        RuntimeUISystem::setProjectSource([this] { return RuntimeUISystem::ProjectView {project, dir / "Assets"}; });
        CaptureStdout();
        EXPECT_TRUE(ui.initialize(device.get()));
        GetCapturedStdout();
        // Valid because the system was constructed with a ClickCountingImpl.
        impl = static_cast<ClickCountingImpl*>(ui.getImplementation());
        SceneManager::getInstance().setActiveScene(&scene);
        mainEntity = scene.createEntity("Main");
        // Five units along x from the origin; the focus camera test works out its expected
        // position from this.
        mainEntity->getTransform()->setPosition({5.0f, 0.0f, 0.0f});
        previousMain = Camera::s_MainCamera;
        Camera::s_MainCamera = mainEntity->addComponent<Camera>();
        owner = handleFor(scene.createEntity("Actor"));
        component = attachGameComponent(scene.createEntity("Device"), uiDeviceType());
        // A device is addressed by its entity handle together with the component's instance id.
        handle = {handleFor(component->getEntity()), component->getInstanceId()};
    }
    void TearDown() override
    {
        // The main camera pointer is static and must not outlast the scene that owns the camera.
        Camera::s_MainCamera = previousMain;
        SceneManager::getInstance().setActiveScene(nullptr);
        ui.shutdown();
        RuntimeUISystem::setProjectSource(nullptr);
        ModuleHost::forgetScene(&scene);
        WorldDeviceState::reset();
        // Cleared last, since a callback reached from one of the calls above would still
        // dereference it.
        g_uiDeviceModule = nullptr;
    }
    // The result is dereferenced unchecked, so the version must be one the host offers. Versions
    // differ in the device kinds they open.
    const SVWorldDevicesService& service(uint32_t version)
    {
        return *static_cast<const SVWorldDevicesService*>(ModuleHost::queryService("Solvarin.WorldDevices", version));
    }
    // One step of a sixtieth of a second. Input advances after the UI has read it.
    void frame()
    {
        impl->frame(&scene, input, 1.0f / 60.0f, true);
        input.update();
    }
    RuntimeScreen screen() const { return static_cast<RuntimeScreen>(impl->currentScreen); }

    // Members are built in this order, so the switches are unset and the data folder points into
    // the temporary folder before the UI system exists. The folder must precede the variable that
    // uses its path.
    ScopedUnsetEnv switches {"SOLVARIN_RUNTIME_FRONTEND", "SOLVARIN_RUNTIME_CURSOR_FREE"};
    TempFolder dir;
    ScopedEnv settingsHome {"XDG_DATA_HOME", dir.path().c_str()};
    ModuleHost::ExecutionScope execution;
    std::shared_ptr<Project> project = std::make_shared<Project>();
    GPU::Ref<GPU::Device> device = GPU::Device::createNoopDevice();
    RuntimeUISystem ui {std::make_unique<ClickCountingImpl>()};
    ClickCountingImpl* impl = nullptr;
    InputManager input;
    Scene scene {"Devices"};
    UIDeviceModule module;
    uint64_t owner = 0;
    Entity* mainEntity = nullptr;
    Camera* previousMain = nullptr;
    GameComponent* component = nullptr;
    SVComponentHandle handle {};
};

TEST_F(RuntimeUIWorldDevicesTest, RequestOpensAtTheEndOfTheFrameAndClosesWithTheModuleTold)
{
    EXPECT_EQ(service(1).open(owner, handle), 1u);
    // One request is already waiting, so a second is refused even before anything is open.
    EXPECT_EQ(service(1).open(owner, handle), 0u);
    // Opening waits for the frame; closing below takes effect inside the call.
    EXPECT_EQ(screen(), RuntimeScreen::None);
    frame();
    ASSERT_EQ(screen(), RuntimeScreen::WorldDevice);
    EXPECT_FALSE(impl->element("prompt")->hasClass("visible"));
    EXPECT_EQ(impl->clicks, 1);
    // Open: a second request is refused; `close` of the open device tells the module.
    EXPECT_EQ(service(1).open(owner, handle), 0u);
    EXPECT_EQ(service(1).close(owner, handle), 1u);
    EXPECT_EQ(screen(), RuntimeScreen::None);
    // "1:0:" reports control 0 as selected on opening, and "4:-1:" is the close, which belongs to
    // no control.
    EXPECT_EQ(module.events, (std::vector<std::string> {"1:0:", "4:-1:"}));
    EXPECT_TRUE(WorldDeviceState::openDevice().empty());
}

TEST_F(RuntimeUIWorldDevicesTest, KeypadTitleIsEscapedAndARequestWhileAScreenIsOpenIsDropped)
{
    module.kind = 1;
    EXPECT_EQ(service(1).open(owner, handle), 1u);
    frame();
    ASSERT_EQ(screen(), RuntimeScreen::SafeCode);
    Element* keypad = impl->element("safe-code");
    EXPECT_TRUE(keypad->hasClass("visible") && keypad->hasClass("world-keypad"));
    // Escaped in the markup, so the label appears as text and creates no bold element.
    EXPECT_EQ(impl->document->elementById("safe-title")->innerMarkup(), "&lt;b&gt;Panel&lt;/b&gt;");
    impl->closeWorldDevice();
    EXPECT_FALSE(keypad->hasClass("visible") || keypad->hasClass("world-keypad"));

    EXPECT_EQ(service(1).open(owner, handle), 1u);
    // The screen changes between request and frame. The frame discards the request rather than
    // keeping it until the pause ends.
    impl->currentScreen = static_cast<int32_t>(RuntimeScreen::Pause);
    frame();
    EXPECT_FALSE(impl->worldDeviceOpen());
    EXPECT_TRUE(WorldDeviceState::requestedDevice().empty());
}

TEST_F(RuntimeUIWorldDevicesTest, OpeningClicksForEveryKindButTheSaveStation)
{
    const struct {
        uint32_t kind;
        RuntimeScreen screen;
        int clicks;
    } kinds[] = {{1, RuntimeScreen::SafeCode, 1}, {2, RuntimeScreen::WorldDevice, 1}, {3, RuntimeScreen::SafeCode, 1},
        {4, RuntimeScreen::SaveStation, 0}, {5, RuntimeScreen::WorldDials, 1}};
    for (const auto& k : kinds) {
        SCOPED_TRACE("kind " + std::to_string(k.kind));
        module.kind = k.kind;
        // Reset per kind, so that clicks from the previous round do not count.
        impl->clicks = 0;
        // Version 3 is used because it opens all five kinds in the table.
        ASSERT_EQ(service(3).open(owner, handle), 1u);
        frame();
        EXPECT_EQ(screen(), k.screen);
        EXPECT_EQ(impl->clicks, k.clicks);
        // An open device would refuse the next round's request.
        impl->closeWorldDevice();
    }
}

// What a module's scene swap does: the references are released, then the scene is deleted.
TEST_F(RuntimeUIWorldDevicesTest, AKeypadOpenWhenItsSceneIsReleasedLeavesNothingOfItBehind)
{
    SceneManager& manager = SceneManager::getInstance();
    auto doomed = std::make_unique<Scene>("Replaced");
    manager.setActiveScene(doomed.get());
    Entity* eye = doomed->createEntity("Eye");
    Camera* doomedMain = eye->addComponent<Camera>();
    Camera::s_MainCamera = doomedMain;
    const uint64_t actor = handleFor(doomed->createEntity("Actor"));
    GameComponent* keypad = attachGameComponent(doomed->createEntity("Keypad"), uiDeviceType());
    const SVComponentHandle keypadHandle {handleFor(keypad->getEntity()), keypad->getInstanceId()};
    // Destruction can be deferred, so cameras still listed but destroyed or awaiting it are left
    // out.
    const auto focusCameras = [&] {
        int count = 0;
        for (const auto& entity : doomed->getEntities())
            if (entity->getName() == "Machine Focus Camera" && !entity->isDestroyed()
                && !doomed->isPendingDestroy(entity.get()))
                ++count;
        return count;
    };
    module.kind = 1;
    ASSERT_EQ(service(1).open(actor, keypadHandle), 1u);
    // The fixture's frame() passes its own scene, so the frame is run by hand for this one.
    impl->frame(doomed.get(), input, 1.0f / 60.0f, true);
    input.update();
    ASSERT_EQ(screen(), RuntimeScreen::SafeCode);
    // A half-typed code gives the release something to clear.
    impl->appendSafeDigit(4);
    impl->appendSafeDigit(2);
    ASSERT_EQ(impl->safeCode, "42");
    ASSERT_EQ(focusCameras(), 1);
    ASSERT_NE(manager.getRuntimeCameraOverride(), nullptr);
    // Drops the events of opening, leaving just what the release sends.
    module.events.clear();

    // Must run while the scene is alive: closing notifies the device and removes the camera, both
    // of which belong to it.
    ui.releaseSceneReferences();
    EXPECT_EQ(screen(), RuntimeScreen::None);
    EXPECT_EQ(impl->safeCode, "");
    EXPECT_EQ(module.events, (std::vector<std::string> {"4:-1:"})) << "the module hears of the close in time";
    EXPECT_TRUE(WorldDeviceState::openDevice().empty());
    EXPECT_EQ(manager.getRuntimeCameraOverride(), nullptr);
    EXPECT_EQ(Camera::s_MainCamera, doomedMain);
    EXPECT_EQ(focusCameras(), 0);
    EXPECT_FALSE(impl->element("safe-code")->hasClass("visible"));
    // What would be read of the scene once it is gone.
    ASSERT_FALSE(impl->worldDeviceOpen());
    ASSERT_EQ(impl->focusScene, nullptr);

    ModuleHost::forgetScene(doomed.get());
    // The active scene and main camera are moved to the fixture's scene before the old one is
    // deleted, or both would dangle.
    manager.setActiveScene(&scene);
    Camera::s_MainCamera = mainEntity->getComponent<Camera>();
    doomed.reset();
    // A frame and a second release after the deletion would touch freed memory if a reference had
    // been kept; with no device open the release sends nothing.
    frame();
    ui.releaseSceneReferences();
    EXPECT_EQ(screen(), RuntimeScreen::None);
    EXPECT_EQ(module.events, (std::vector<std::string> {"4:-1:"})) << "nothing is sent after the close";
}

TEST_F(RuntimeUIWorldDevicesTest, ADeviceTheHostReleasesClosesOnTheNextFrame)
{
    EXPECT_EQ(service(2).open(owner, handle), 1u);
    frame();
    ASSERT_TRUE(impl->worldDeviceOpen());
    // Nothing tells the UI directly; the next frame finds that the device can no longer be used.
    component->setEnabled(false);
    frame();
    EXPECT_FALSE(impl->worldDeviceOpen());
    EXPECT_EQ(screen(), RuntimeScreen::None);
}

TEST_F(RuntimeUIWorldDevicesTest, DialsWrapDigitsAndCloseOnAnUnhandledTurnStillClicking)
{
    module.kind = 5;
    EXPECT_EQ(service(3).open(owner, handle), 1u);
    frame();
    ASSERT_EQ(screen(), RuntimeScreen::WorldDials);
    // The last of three dials. Digit 7 goes to dial 2 as "7:2:7", then the selection wraps to 0
    // and is reported as "1:0:".
    impl->worldControlSelection = 2;
    impl->enterWorldDigit(7);
    EXPECT_EQ(impl->worldControlSelection, 0);
    EXPECT_EQ(module.events.back(), "1:0:");
    EXPECT_EQ(module.events[module.events.size() - 2], "7:2:7");
    module.handled = 0;
    const int clicks = impl->clicks;
    // The refused turn is logged with "-" as its direction and the closing event follows it, hence
    // the look at the second-last entry.
    impl->turnWorldDial(-1);
    EXPECT_EQ(screen(), RuntimeScreen::None);
    EXPECT_FALSE(impl->worldDeviceOpen());
    EXPECT_EQ(impl->clicks, clicks + 1);
    EXPECT_EQ(module.events[module.events.size() - 2], "6:0:-");
}

TEST_F(RuntimeUIWorldDevicesTest, PanelPressClosesWhenTheModuleAsks)
{
    EXPECT_EQ(service(1).open(owner, handle), 1u);
    frame();
    ASSERT_EQ(screen(), RuntimeScreen::WorldDevice);
    module.closeOn = 2;
    // Index 9 is past the three controls and is clamped to the last, so the press arrives as
    // "2:2:". That is the event kind set to finish, and the close comes after it.
    impl->activateWorldControl(9);
    EXPECT_EQ(screen(), RuntimeScreen::None);
    EXPECT_EQ(module.events[module.events.size() - 2], "2:2:");
}

TEST_F(RuntimeUIWorldDevicesTest, KeypadEntersFourDigitsAndShowsTheModulesAnswer)
{
    module.kind = 3;
    EXPECT_EQ(service(2).open(owner, handle), 1u);
    frame();
    ASSERT_EQ(screen(), RuntimeScreen::SafeCode);
    Element* display = impl->element("safe-code-display");
    Element* status = impl->element("safe-status");
    // Kind 3 shares the keypad screen with kind 1 but lacks its extra class.
    EXPECT_FALSE(impl->element("safe-code")->hasClass("world-keypad"));
    EXPECT_EQ(display->innerMarkup(), "_  _  _  _");
    EXPECT_EQ(status->innerMarkup(), "ENTER FOUR DIGITS");
    EXPECT_TRUE(impl->element("safe-key-1")->hasClass("selected"));

    // Highlight moves wrap both ways: (dx, dy) from a position to the next.
    const struct {
        // The keys form rows of three, so an index is row * 3 + column. Left from 0 stays in the
        // top row and gives 2; up from 0 gives 9 in the bottom row. From 4 (row 1, column 1) a
        // step of (1, 1) reaches row 2, column 2, which is 8.
        int from, dx, dy, to;
    } moves[] = {{0, -1, 0, 2}, {0, 0, -1, 9}, {11, 1, 0, 9}, {10, 0, 1, 1}, {4, 1, 1, 8}};
    for (const auto& m : moves) {
        SCOPED_TRACE(std::to_string(m.from) + " to " + std::to_string(m.to));
        impl->safeKeySelection = m.from;
        impl->moveSafeKeySelection(m.dx, m.dy);
        EXPECT_EQ(impl->safeKeySelection, m.to);
    }
    EXPECT_TRUE(impl->element("safe-key-9")->hasClass("selected"));
    EXPECT_FALSE(impl->element("safe-key-1")->hasClass("selected"));

    const int clicks = impl->clicks;
    // Erasing an empty code does nothing and makes no click.
    impl->eraseSafeDigit();
    EXPECT_EQ(impl->clicks, clicks);
    for (int d : {1, 2, 3})
        impl->appendSafeDigit(d);
    // Three digits are refused with a message, and the digits typed stay on the display.
    impl->submitSafeCode();
    EXPECT_EQ(display->innerMarkup(), "1  2  3  _");
    EXPECT_EQ(status->innerMarkup(), "FOUR DIGITS REQUIRED");
    EXPECT_TRUE(display->hasClass("denied") && status->hasClass("denied"));
    impl->appendSafeDigit(4);
    // A fifth digit is dropped, not shifted in.
    impl->appendSafeDigit(5);
    EXPECT_EQ(display->innerMarkup(), "1  2  3  4");

    module.handled = 0;
    // The code travels as the event's text. A refusal also empties the entry, so the next try
    // starts afresh.
    impl->submitSafeCode();
    EXPECT_EQ(module.events.back(), "3:0:1234");
    EXPECT_EQ(status->innerMarkup(), "ACCESS DENIED");
    EXPECT_EQ(display->innerMarkup(), "_  _  _  _");

    // A granted answer's message is text, never markup.
    module.handled = 1;
    module.message = "<img src=\"secret.png\"/>";
    // Set directly because the refusal above cleared the code.
    impl->safeCode = "1234";
    impl->submitSafeCode();
    // Granted alone does not close the keypad: finished was not set, so the screen and the digits
    // remain.
    EXPECT_EQ(screen(), RuntimeScreen::SafeCode);
    EXPECT_EQ(status->innerMarkup().find("<img"), std::string::npos);
    EXPECT_NE(status->innerMarkup().find("&lt;img"), std::string::npos);
    EXPECT_TRUE(status->hasClass("granted") && !status->hasClass("denied"));
    EXPECT_EQ(display->innerMarkup(), "1  2  3  4");
    // Clicks on the keys highlight them and act as the pad's keys do.
    impl->element("safe-clear")->dispatchEvent("click");
    EXPECT_EQ(impl->safeKeySelection, 9);
    EXPECT_EQ(display->innerMarkup(), "_  _  _  _");
    impl->element("safe-key-5")->dispatchEvent("click");
    EXPECT_EQ(impl->safeKeySelection, 4);
    impl->element("safe-key-0")->dispatchEvent("click");
    EXPECT_EQ(impl->safeKeySelection, 10);
    EXPECT_EQ(display->innerMarkup(), "5  0  _  _");
    impl->element("safe-confirm")->dispatchEvent("click");
    // The click does submit: two digits entered bring back the message about the length.
    EXPECT_EQ(impl->safeKeySelection, 11);
    EXPECT_EQ(status->innerMarkup(), "FOUR DIGITS REQUIRED");
    impl->safeCode = "1234";
    module.message.clear();
    // Event 3 carries the code, so this time the accepted answer also asks to close.
    module.closeOn = 3;
    impl->submitSafeCode();
    EXPECT_EQ(screen(), RuntimeScreen::None);
    EXPECT_FALSE(impl->worldDeviceOpen());
}

TEST_F(RuntimeUIWorldDevicesTest, MachineFocusFramesTheDeviceAndGoesWithTheDevice)
{
    const struct {
        uint32_t kind;
        bool focus;
        // Fields of view in radians: 0.7330383 is 42 degrees and 0.5934119 is 34. Kind 3 opens
        // without a focus camera.
        float fieldOfView;
    } cases[] = {{1, true, 0.7330383f}, {2, true, 0.7330383f}, {3, false, 0.0f}, {5, true, 0.5934119f}};
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        module.kind = c.kind;
        ASSERT_EQ(service(3).open(owner, handle), 1u);
        frame();
        ASSERT_TRUE(impl->worldDeviceOpen());
        Entity* focus = scene.findEntityByName("Machine Focus Camera");
        ASSERT_EQ(focus != nullptr, c.focus);
        if (focus) {
            EXPECT_TRUE(focus->isTransient());
            Camera* camera = focus->getComponent<Camera>();
            EXPECT_FLOAT_EQ(camera->getFieldOfView(), c.fieldOfView);
            EXPECT_EQ(SceneManager::getInstance().getRuntimeCameraOverride(), camera);
            // From the focus point toward the main camera, at the focus distance, raised by the camera height.
            const Math::Vector3 at = focus->getTransform()->getPosition();
            // The focus point is at x = 1 and the main camera at x = 5, so two units toward it
            // gives 3. Height is 0 + 0.5.
            EXPECT_NEAR(at.x, 3.0f, 1e-5f);
            EXPECT_NEAR(at.y, 0.5f, 1e-5f);
        }
        impl->closeWorldDevice();
        EXPECT_EQ(scene.findEntityByName("Machine Focus Camera"), nullptr);
        EXPECT_EQ(SceneManager::getInstance().getRuntimeCameraOverride(), nullptr);
    }
}

TEST_F(RuntimeUIWorldDevicesTest, CameraPathEasesFromTheMainCameraToTheView)
{
    const struct {
        // The curve matches t * t * t * (10 - 15t + 6t * t): at 0.25 that is 0.015625 * 6.625 =
        // 0.103515625. It starts and ends at rest.
        float t, e;
    } eases[] = {{0.0f, 0.0f}, {0.25f, 0.103515625f}, {0.5f, 0.5f}, {1.0f, 1.0f}};
    for (const auto& c : eases)
        EXPECT_FLOAT_EQ(RuntimeUISystem::Impl::machineFocusEase(c.t), c.e);
    // The shorter arc: a negated target is the same rotation.
    const Math::Quaternion quarter = Math::Quaternion::FromAxisAngle(Math::Vector3::Up, 1.5707964f);
    const Math::Quaternion negated {-quarter.x, -quarter.y, -quarter.z, -quarter.w};
    const Math::Quaternion a = RuntimeUISystem::Impl::machineFocusSlerp(Math::Quaternion::Identity, quarter, 0.5f);
    const Math::Quaternion b = RuntimeUISystem::Impl::machineFocusSlerp(Math::Quaternion::Identity, negated, 0.5f);
    // A dot product near 1 means both calls gave the same rotation with the same sign, so the
    // negated target did not take the long way round.
    EXPECT_NEAR(a.dot(b), 1.0f, 1e-5f);
    // Half of a 90 degree turn is 45 degrees, and w is the cosine of half that angle, 22.5 degrees
    // or 0.3926991 radians.
    EXPECT_NEAR(a.w, std::cos(0.3926991f), 1e-5f);

    // Starting at the origin makes the camera's x equal to four times the eased progress.
    mainEntity->getTransform()->setPosition({0.0f, 0.0f, 0.0f});
    module.kind = 6;
    SVWorldDeviceView view {};
    view.size = 44;
    // The view stands at x = 4 and looks along negative z.
    view.cameraPosition[0] = 4.0f;
    view.lookTarget[0] = 4.0f;
    view.lookTarget[2] = -1.0f;
    view.transitionSeconds = 1.0f;
    view.verticalFov = 0.9f;
    view.nearClip = 0.1f;
    view.farClip = 30.0f;
    // Version 4 is read through its own table type, which has the call that takes a view.
    const auto& v4 = *static_cast<const SVWorldDevicesServiceV4*>(ModuleHost::queryService("Solvarin.WorldDevices", 4));
    ASSERT_EQ(v4.openWithView(owner, handle, &view), 1u);
    frame();
    ASSERT_EQ(screen(), RuntimeScreen::PhysicalControls);
    Entity* focus = scene.findEntityByName("Machine Focus Camera");
    ASSERT_NE(focus, nullptr);
    EXPECT_FLOAT_EQ(focus->getComponent<Camera>()->getFieldOfView(), 0.9f);
    // The step is set by hand and the update called directly. A quarter of the one-second move
    // eases to about 0.1035, so x is about 0.414.
    impl->frameDt = 0.25f;
    impl->updatePhysicalControlsFocus();
    EXPECT_NEAR(focus->getTransform()->getPosition().x, 4.0f * 0.103515625f, 1e-5f);
    // Far more time than the move has left: progress stops at the end and does not overshoot.
    impl->frameDt = 5.0f;
    impl->updatePhysicalControlsFocus();
    EXPECT_NEAR(focus->getTransform()->getPosition().x, 4.0f, 1e-5f);
    impl->closeWorldDevice();
    EXPECT_EQ(scene.findEntityByName("Machine Focus Camera"), nullptr);
}

TEST(RuntimeUIWorldControls, WrapAndTheDegenerateCounts)
{
    const struct {
        // With a count of 0 the index just moves by one without wrapping (4 gives 3 and 5); with
        // -1 both directions give 0.
        int index, count, previous, next;
    } cases[] = {{0, 3, 2, 1}, {2, 3, 1, 0}, {4, 0, 3, 5}, {7, -1, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " of " + std::to_string(c.count));
        EXPECT_EQ(RuntimeUISystem::Impl::previousWorldControl(c.index, c.count), c.previous);
        EXPECT_EQ(RuntimeUISystem::Impl::nextWorldControl(c.index, c.count), c.next);
    }
}

TEST_F(RuntimeUIWorldDevicesTest, ModulePanelRunsItsSessionEachFrameAndEndsItOnClose)
{
    g_uiDeviceSessionSteps.clear();
    module.kind = 7;
    GameComponent* panel = attachGameComponent(scene.createEntity("Panel"), uiDeviceType("device.ui"));
    const SVComponentHandle session {handleFor(panel->getEntity()), panel->getInstanceId()};
    // This kind is refused through version 3 and accepted through version 5.
    EXPECT_EQ(service(3).open(owner, session), 0u);
    ASSERT_EQ(service(5).open(owner, session), 1u);
    frame();
    ASSERT_TRUE(impl->worldDeviceOpen());
    // The device is open although no built-in screen is shown, so an open device can't be
    // recognised by the screen alone.
    EXPECT_EQ(screen(), RuntimeScreen::None);
    EXPECT_TRUE(impl->devicePresentationSession);
    frame();
    // The opening frame begins the session and the following one ticks it.
    EXPECT_EQ(g_uiDeviceSessionSteps, (std::vector<std::string> {"begin", "tick"}));
    // A tick after which the panel can no longer run its session closes the device and ends the session.
    g_uiDeviceTickDeactivates = panel->getEntity();
    // The entity goes inactive inside the tick, and the same frame closes the device, ends the
    // session and tells the module.
    frame();
    EXPECT_FALSE(impl->worldDeviceOpen());
    EXPECT_FALSE(impl->devicePresentationSession);
    EXPECT_EQ(g_uiDeviceSessionSteps.back(), "end");
    EXPECT_EQ(module.events.back(), "4:-1:");
}

TEST_F(RuntimeUIWorldDevicesTest, SaveStationSavesWithTheDevicesConsentAndConfirmsAnOverwrite)
{
    // Slots on the test's side: a save fills the slot; `saveResult` false fails with "disk full".
    struct Saved {
        int slot;
        std::string location;
        double playTime;
    };
    std::vector<Saved> saves;
    // Three slots, all empty, matching the three in the document.
    std::vector<bool> filled(3, false);
    bool saveResult = true;
    RuntimeUISystem::SaveSlots slots;
    slots.metadata = [&](int slot) {
        RuntimeUISystem::SaveSlotView view;
        view.exists = filled[static_cast<size_t>(slot)];
        view.location = "Hall";
        return view;
    };
    // Returning false with a text in error is how a save reports failure. Nothing is recorded
    // then, so the slot stays empty.
    slots.save = [&](int slot, Scene*, const std::string& location, double playTime, std::string& error) {
        if (!saveResult) {
            error = "disk full";
            return false;
        }
        saves.push_back({slot, location, playTime});
        filled[static_cast<size_t>(slot)] = true;
        return true;
    };
    // The slots are static and their lambdas refer to locals of this test, so they are replaced
    // before it returns.
    RuntimeUISystem::setSaveSlots(slots);
    module.kind = 4;
    impl->playTime = 3725.0;
    EXPECT_EQ(service(1).open(owner, handle), 0u) << "version 1 opens kinds 1 and 2 only";
    EXPECT_EQ(service(2).open(owner, handle), 1u);
    frame();
    ASSERT_EQ(screen(), RuntimeScreen::SaveStation);
    const auto text = [&](const char* id) { return impl->element(id)->innerMarkup(); };
    EXPECT_TRUE(impl->element("radio-save")->hasClass("visible"));
    EXPECT_FALSE(impl->element("prompt")->hasClass("visible"));
    EXPECT_EQ(text("radio-save-title"), "SAVE GAME");
    EXPECT_EQ(text("radio-save-station"), "&lt;b&gt;Panel&lt;/b&gt;");
    EXPECT_TRUE(impl->element("radio-save-slot-0")->hasClass("selected"));
    // Slots count from 0 in code and from 01 on screen.
    EXPECT_EQ(text("radio-save-status"), "SLOT 01  /  EMPTY");

    // An empty slot saves at once, asking the device first (event 5, control -1), with the clock as it stands
    // (the frame before the station opened was played).
    const int clicks = impl->clicks;
    const double played = impl->playTime;
    EXPECT_NEAR(played, 3725.0 + 1.0 / 60.0, 1e-6);
    impl->confirmRadioSaveSlot();
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].slot, 0);
    // The location is the raw label; escaping belongs to the display.
    EXPECT_EQ(saves[0].location, "<b>Panel</b>");
    // Exact equality holds because the clock is handed over unchanged, with no frame in between.
    EXPECT_EQ(saves[0].playTime, played);
    EXPECT_EQ(module.events.back(), "5:-1:");
    EXPECT_EQ(text("radio-save-status"), "PROGRESS SAVED  /  SLOT 01");
    EXPECT_FALSE(impl->element("radio-save-status")->hasClass("unavailable"));
    EXPECT_EQ(impl->clicks, clicks + 1);

    // A filled slot asks first; moving away and back cancels the question; the second save goes ahead.
    impl->confirmRadioSaveSlot();
    EXPECT_EQ(saves.size(), 1u);
    EXPECT_EQ(text("radio-save-status"), "OVERWRITE SLOT 01?  /  PRESS F AGAIN TO CONFIRM");
    impl->selectRadioSaveSlot(1);
    // Slot numbers wrap over three, so 3 is slot 0 again. Changing the selection drops the pending
    // question, and the next confirm asks anew.
    impl->selectRadioSaveSlot(3);
    impl->confirmRadioSaveSlot();
    EXPECT_EQ(saves.size(), 1u) << "asked again after the slot changed";
    impl->confirmRadioSaveSlot();
    EXPECT_EQ(saves.size(), 2u);

    // A device that refuses: nothing changes, no click.
    module.handled = 0;
    // -1 wraps to slot 2, which is empty, so confirming goes to the device without an overwrite
    // question.
    impl->selectRadioSaveSlot(-1);
    const std::string before = text("radio-save-status");
    const int refusedClicks = impl->clicks;
    impl->confirmRadioSaveSlot();
    EXPECT_EQ(saves.size(), 2u);
    EXPECT_EQ(text("radio-save-status"), before);
    EXPECT_EQ(impl->clicks, refusedClicks);

    // A failed save reports it and changes no slot.
    module.handled = 1;
    // The device agrees this time, but the save itself fails.
    saveResult = false;
    testing::internal::CaptureStderr();
    impl->confirmRadioSaveSlot();
    // The cause goes to stderr, while the player sees a fixed text.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[SaveGame] disk full"), std::string::npos);
    EXPECT_EQ(text("radio-save-status"), "SAVE FAILED / DATA WAS NOT CHANGED");
    EXPECT_TRUE(impl->element("radio-save-status")->hasClass("unavailable"));
    EXPECT_FALSE(filled[2]);

    impl->closeRadioSave();
    EXPECT_EQ(screen(), RuntimeScreen::None);
    EXPECT_FALSE(impl->element("radio-save")->hasClass("visible"));
    EXPECT_EQ(module.events.back(), "4:-1:");
    // Removes the lambdas before the locals they refer to go out of scope.
    RuntimeUISystem::setSaveSlots({});
}

} // namespace
