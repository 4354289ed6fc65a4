/*
 * Sends synthetic Qt events to a real MetalDisplayView and checks which bridge calls come out, and
 * in what order. InputFixture builds the coordinator and the view, starts the engine and supplies
 * the clock; RecordingBridge turns each input call into a line, and take() hands over the lines
 * gathered since the previous take. Events go through QApplication::sendEvent, which delivers them
 * before it returns, so a test can read the result at once. Configuration changes reach the view
 * through updateMetalDisplayView, as editing the fixture's config alone does nothing to it.
 */
#include "Core/EnvironmentSwitches.h"
#include "Views/FramePump.h"
#include "Views/MetalDisplayView.h"
#include "Views/QtScheduler.h"

#include "ViewTestApp.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <sstream>

using namespace Solvarin;

namespace {

using Solvarin::Testing::viewTestApp;

// Stream output drops trailing zeros, so 1600.0f prints as 1600 and 1.2f as 1.2, which keeps the
// expected lines short.
std::string text(float x, float y)
{
    std::ostringstream out;
    out << x << "," << y;
    return out.str();
}

/// Records every pointer, picking and brush call as a line.
struct RecordingBridge : MetalViewBridge {
    std::vector<std::string> calls;
    // Setup, resize and tick calls leave no line, so the expected lists hold input alone.
    bool initialize() override { return true; }
    void setLayer(RenderViewKind, std::shared_ptr<RenderSurfaceLayer>) override {}
    void clearLayer(RenderViewKind, const RenderSurfaceLayer*) override {}
    void resize(RenderViewKind, float, float) override {}
    void setGamePresentationFrameRate(float) override {}
    bool tick(float) override { return true; }
    void handleGamepadState(const GamepadState&) override {}
    void handleKeyDown(uint16_t code) override { calls.push_back("keyDown " + std::to_string(code)); }
    void handleKeyUp(uint16_t code) override { calls.push_back("keyUp " + std::to_string(code)); }
    void handleTextInput(const std::string& text) override { calls.push_back("text " + text); }
    void handleMousePosition(float x, float y) override { calls.push_back("position " + text(x, y)); }
    void handleMouseMove(float dx, float dy) override { calls.push_back("move " + text(dx, dy)); }
    void handleMouseButton(int32_t button, bool pressed) override
    {
        calls.push_back("button " + std::to_string(button) + (pressed ? " down" : " up"));
    }
    // The scroll has one value; the 0 merely fills the second place, hence lines such as "scroll
    // 1.2,0".
    void handleMouseScroll(float dy) override { calls.push_back("scroll " + text(dy, 0)); }
    void handleMouseClick(float x, float y, float w, float h, bool additive) override
    {
        calls.push_back("click " + text(x, y) + " " + text(w, h) + (additive ? " additive" : ""));
    }
    void handleMouseDrag(float x, float y, float, float) override { calls.push_back("drag " + text(x, y)); }
    void handleMouseUpEvent() override { calls.push_back("mouseUp"); }
    void beginTerrainPaint(const TerrainPaintConfig&, const BrushPoint&, bool invert) override
    {
        calls.push_back(std::string("beginTerrain") + (invert ? " invert" : ""));
    }
    void updateTerrainPaint(const TerrainPaintConfig&, const BrushPoint&, bool invert) override
    {
        calls.push_back(std::string("updateTerrain") + (invert ? " invert" : ""));
    }
    void endTerrainPaint() override { calls.push_back("endTerrain"); }
    void updateTerrainBrushPreview(const std::string&, const BrushPoint&, const BrushPreview&) override
    {
        calls.push_back("preview");
    }
    void clearTerrainBrushPreview() override { calls.push_back("clearPreview"); }
    void beginFoliagePaint(const FoliagePaintConfig&, const BrushPoint&, bool) override { calls.push_back("beginFoliage"); }
    void updateFoliagePaint(const FoliagePaintConfig&, const BrushPoint&, bool) override { calls.push_back("updateFoliage"); }
    void endFoliagePaint() override { calls.push_back("endFoliage"); }
    // Returns the lines and leaves the list empty, so each check covers just the events since the
    // last one.
    std::vector<std::string> take() { return std::exchange(calls, {}); }
};

/// An active view of `kind`, 1600 x 1200 points, with its engine started and an injected clock.
struct InputFixture {
    // First member, so the application exists before the constructor makes the view: Qt needs a
    // QApplication before any widget.
    QApplication& app = viewTestApp();
    RecordingBridge bridge;
    QtScheduler scheduler;
    double now = 100.0;
    MetalView config;
    std::unique_ptr<MetalView::Coordinator> coordinator;
    MetalDisplayView* view = nullptr;

    explicit InputFixture(
        RenderViewKind kind, TerrainPaintConfig terrain = {}, bool active = true, QWidget* parent = nullptr)
    {
        // Has to come before the start below; a flag left up by an earlier fixture would make this
        // coordinator take the engine as already running.
        MetalView::Coordinator::resetEngineInitialized();
        config.viewKind = kind;
        config.isActive = active;
        config.terrainPaintConfig = terrain;
        MetalView::Services services;
        services.scheduler = &scheduler;
        services.bridge = [this]() -> MetalViewBridge& { return bridge; };
        coordinator = std::make_unique<MetalView::Coordinator>(config, std::move(services));
        view = makeMetalDisplayView(config, *coordinator, parent);
        // The view reads time from now, so a test sets the time between two events instead of
        // sleeping.
        view->setClock([this] { return now; });
        view->resize(1600, 1200);
        coordinator->initializeEngine();
        bridge.take();
    }
    ~InputFixture()
    {
        // The view is detached while both it and the coordinator are alive, then deleted here. The
        // coordinator is a member and goes after this body. Deleting a child widget also removes
        // it from its parent, so a parent window does not delete it again.
        dismantleMetalDisplayView(*view, *coordinator);
        delete view;
        MetalView::Coordinator::resetEngineInitialized();
    }
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton,
        Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Follows Qt's convention: button names what changed and buttons what is held afterwards.
        // A release therefore holds nothing, and a move changes nothing but still reports the
        // button as held, which makes every move sent from here a drag.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, at, view->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, held,
            modifiers);
        QApplication::sendEvent(view, &event);
    }
    void setTerrain(bool enabled)
    {
        config.terrainPaintConfig.enabled = enabled;
        updateMetalDisplayView(config, *view, *coordinator);
    }
};

TerrainPaintConfig armedTerrain()
{
    TerrainPaintConfig terrain;
    terrain.enabled = true;
    terrain.targetEntityUUID = "terrain-1";
    return terrain;
}

} // namespace

TEST(MetalViewInput, ClicksMapToDrawablePixelsWithYFlippedForPicking)
{
    InputFixture f(RenderViewKind::Scene);
    // One pixel per point, which the numbers below rely on. On a screen with another scale the
    // test stops here.
    ASSERT_EQ(f.view->effectiveDrawableSize(f.view->boundsSize()).width, 1600);
    // The bottom left corner: y is 1200 counted down for the position, and 1200 - 1200 = 0 counted
    // up for the click. The later move to y 1190 gives a drag at 10 in the same way. Control makes
    // the click additive.
    f.mouse(QEvent::MouseButtonPress, {0, 1200}, Qt::LeftButton, Qt::ControlModifier);
    f.mouse(QEvent::MouseMove, {10, 1190});
    f.mouse(QEvent::MouseButtonRelease, {10, 1190});
    EXPECT_EQ(f.bridge.take(), (std::vector<std::string> {"position 0,1200", "button 0 down",
                                   "click 0,0 1600,1200 additive", "position 10,1190", "drag 10,10",
                                   "position 10,1190", "button 0 up", "mouseUp"}));

    // Letterbox bars map outside the drawable, unclamped.
    f.view->setRenderTargetResolution(RenderTargetResolution::Hd1080);
    f.view->setUsesExactFixedRenderTarget(true);
    const ViewRect frame = f.view->metalLayerFrame(f.view->boundsSize());
    ASSERT_GT(frame.y, 0);
    // A 16:9 frame in 1600 x 1200 is 900 high with bars of 150. The top edge of the view thus lies
    // 150 above the drawable: about -150 counted down and 1050 counted up, past the height of 900.
    EXPECT_LT(f.view->mapPointer({800, 0}).yDown, 0);
    EXPECT_GT(f.view->mapPointer({800, 0}).yUp, f.view->mapPointer({800, 0}).screenHeight);
}

TEST(MetalViewInput, WheelScalesPreciseDeltasAndCountsLines)
{
    InputFixture f(RenderViewKind::Scene);
    // Carries a pixel delta, so that is used and scaled: 10 becomes 1.2. The angle delta of 10 is
    // ignored.
    QWheelEvent precise({5, 5}, {5, 5}, QPoint(0, 10), QPoint(0, 10), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.view, &precise);
    // No pixel delta, so the angle counts: 120 is one wheel notch in Qt and gives 1.
    QWheelEvent line({5, 5}, {5, 5}, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.view, &line);
    EXPECT_EQ(f.bridge.take(), (std::vector<std::string> {"position 5,5", "scroll 1.2,0", "position 5,5", "scroll 1,0"}));
}

TEST(MetalViewInput, StrokesAndPreviewsAreThrottledByTheClock)
{
    InputFixture f(RenderViewKind::Scene, armedTerrain());
    // Alt inverts the stroke. The press happens at time 100, from which both the stroke and the
    // preview limits are counted.
    f.mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::AltModifier);
    std::vector<std::string> strokes;
    auto dragAt = [&](double time) {
        f.now = time;
        f.mouse(QEvent::MouseMove, {110, 100}, Qt::LeftButton, Qt::AltModifier);
    };
    // Dragging keeps the left button held: a move event with buttons reaches the drag path.
    const double start = 100.0;
    // Stroke updates need 1/120 s since the last one, previews 1/90 s. At 5 ms neither is due; at
    // 8.33 ms the stroke updates; at 10.5 ms neither; at 11.11 ms only the preview, as the stroke
    // is 2.8 ms old; at 17.5 ms the stroke again, 9.2 ms on, but not the preview, 6.4 ms on. The
    // added 1e-9 keeps rounding in 100 + 1/90 from falling just short.
    for (double dt : {0.005, 1.0 / 120.0, 0.0105, 1.0 / 90.0 + 1e-9, 0.0175})
        dragAt(start + dt);
    // Every move also reports its position, throttled or not; those lines are left out to show the
    // brush calls.
    for (const std::string& call : f.bridge.take())
        if (call != "position 100,100" && call.rfind("position", 0) != 0)
            strokes.push_back(call);
    // Nothing within 1/120 s of the press; an update at 1/120 s, the preview only once 1/90 s passed.
    EXPECT_EQ(strokes, (std::vector<std::string> {"beginTerrain invert", "updateTerrain invert", "preview",
                           "updateTerrain invert"}));
}

TEST(MetalViewInput, DisablingTheBrushMidStrokeEndsItAndTheReleaseIsAPlainUp)
{
    InputFixture f(RenderViewKind::Scene, armedTerrain());
    f.config.terrainPaintConfig = armedTerrain();
    f.mouse(QEvent::MouseButtonPress, {100, 100});
    f.bridge.take();
    f.setTerrain(false);
    EXPECT_EQ(f.bridge.take(), (std::vector<std::string> {"endTerrain", "clearPreview"}));
    // The stroke is already over, so the release must not send endTerrain a second time.
    f.mouse(QEvent::MouseButtonRelease, {100, 100});
    EXPECT_EQ(f.bridge.take(), (std::vector<std::string> {"position 100,100", "button 0 up", "mouseUp"}));
}

TEST(MetalViewInput, TheCapturedGameMouseSendsDeltasUnlessTheCursorIsFree)
{
    // The switches are shared by the whole process, so they are put back below. The checks in
    // between are EXPECTs, which carry on after a failure; an ASSERT would return before the
    // restore.
    const EnvironmentSwitches saved = EnvironmentSwitches::current();
    InputFixture f(RenderViewKind::Game);
    // There is no earlier position to compare with, so the first move gives 0,0. The next one
    // gives 13 - 10 = 3 and 14 - 10 = 4.
    f.mouse(QEvent::MouseMove, {10, 10});
    f.mouse(QEvent::MouseMove, {13, 14});
    EXPECT_EQ(f.bridge.take(), (std::vector<std::string> {"move 0,0", "move 3,4"}));
    EnvironmentSwitches free = saved;
    free.runtimeCursorFree = "1";
    EnvironmentSwitches::set(free);
    f.mouse(QEvent::MouseMove, {20, 20});
    EXPECT_EQ(f.bridge.take(), (std::vector<std::string> {"position 20,20"}));
    EnvironmentSwitches::set(saved);
    // The game view never picks.
    f.mouse(QEvent::MouseButtonPress, {20, 20});
    // The same press in a Scene view adds a click line after the button.
    EXPECT_EQ(f.bridge.take(), (std::vector<std::string> {"position 20,20", "button 0 down"}));
}

TEST(MetalViewInput, KeysSendTheirCodeAndOnlyCommittedTextGoesWithThem)
{
    InputFixture f(RenderViewKind::Scene);
    using Calls = std::vector<std::string>;
    // Each row gives the Qt key, the text Qt attaches to it and the expected calls. The codes are
    // macOS virtual key codes, such as 36 for Return, not Qt's key values. Ctrl or Meta suppresses
    // the text, even with Alt held too, while Alt alone lets it through. One control or format
    // character drops the whole text, the letter before it included. The space row ends in two
    // spaces: the separator and the typed one.
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
        bool repeat;
        Calls calls;
    } cases[] = {
        {"letter", Qt::Key_A, Qt::NoModifier, "a", false, {"keyDown 0", "text a"}},
        {"shifted letter", Qt::Key_A, Qt::ShiftModifier, "A", false, {"keyDown 0", "text A"}},
        {"space", Qt::Key_Space, Qt::NoModifier, " ", false, {"keyDown 49", "text  "}},
        {"a character typed with Alt", Qt::Key_A, Qt::AltModifier, "\xC3\xA5", false, {"keyDown 0", "text \xC3\xA5"}},
        {"Ctrl with a digit", Qt::Key_1, Qt::ControlModifier, "1", false, {"keyDown 18"}},
        {"Meta with a letter", Qt::Key_A, Qt::MetaModifier, "a", false, {"keyDown 0"}},
        {"Ctrl and Alt with a letter", Qt::Key_A, Qt::ControlModifier | Qt::AltModifier, "a", false, {"keyDown 0"}},
        {"a control character after a letter", Qt::Key_A, Qt::NoModifier, "a\x01", false, {"keyDown 0"}},
        {"a format character after a letter", Qt::Key_A, Qt::NoModifier, "a\xE2\x80\x8B", false, {"keyDown 0"}},
        {"return", Qt::Key_Return, Qt::NoModifier, "\r", false, {"keyDown 36"}},
        {"a held key repeats its key-down", Qt::Key_W, Qt::NoModifier, "w", true, {"keyDown 13", "text w"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, QString::fromUtf8(c.text), c.repeat);
        QApplication::sendEvent(f.view, &press);
        EXPECT_EQ(f.bridge.take(), c.calls);
    }
    // The release between two repeats is not a key-up: the key is still held.
    QKeyEvent repeatedRelease(QEvent::KeyRelease, Qt::Key_W, Qt::NoModifier, "w", true);
    QApplication::sendEvent(f.view, &repeatedRelease);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_W, Qt::NoModifier, "w", false);
    QApplication::sendEvent(f.view, &release);
    // Covers both releases, so a single line shows that the repeated one sent nothing.
    EXPECT_EQ(f.bridge.take(), (Calls {"keyUp 13"}));
}

TEST(MetalViewInput, OnlyAViewWithAnInputDelegateTakesTheKeyboardFocus)
{
    QWidget window;
    auto* field = new QLineEdit(&window);
    // Declared after the window and therefore destroyed first, while the parent of its view still
    // exists.
    InputFixture f(RenderViewKind::Preview, {}, false, &window);
    f.view->move(0, 40);
    window.resize(1600, 1300);
    window.show();
    // A widget has focus only inside the active window, so the window is shown and activated first
    // and the pending events are then processed.
    QApplication::setActiveWindow(&window);
    field->setFocus();
    QApplication::processEvents();
    // Stops the test if the platform gave no focus; the checks below would mean nothing without
    // it.
    ASSERT_TRUE(field->hasFocus());
    const auto pressAndRelease = [&](Qt::MouseButton button) {
        f.mouse(QEvent::MouseButtonPress, {10, 10}, button);
        f.mouse(QEvent::MouseButtonRelease, {10, 10}, button);
    };

    // The inactive preview: neither a click of either button nor Tab moves the keyboard into it.
    pressAndRelease(Qt::LeftButton);
    pressAndRelease(Qt::RightButton);
    // Tab goes to the field itself, where Qt's focus chain would pass the keyboard to the next
    // widget willing to take it.
    const auto tab = [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(field, &press);
    };
    tab();
    EXPECT_TRUE(field->hasFocus());
    EXPECT_FALSE(f.view->hasFocus());

    // A delegate given after construction brings the focus; taking it away again gives the focus up.
    f.config.isActive = true;
    updateMetalDisplayView(f.config, *f.view, *f.coordinator);
    pressAndRelease(Qt::LeftButton);
    EXPECT_TRUE(f.view->hasFocus());
    // The view holds the focus at this point, so the update has to make it let go, not just refuse
    // the next click.
    f.config.isActive = false;
    updateMetalDisplayView(f.config, *f.view, *f.coordinator);
    EXPECT_FALSE(f.view->hasFocus());
    tab();
    EXPECT_FALSE(f.view->hasFocus());
}
