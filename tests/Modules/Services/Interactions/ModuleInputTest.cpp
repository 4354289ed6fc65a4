/*
 * Drives the version 1 "Solvarin.Input" service table from a module's side and checks its answers
 * against input set directly on the engine's InputManager. Each test puts keys, buttons or pad
 * state into that shared singleton, reads them back through the service, and calls `update` to end
 * a frame, so that press and release edges are measured from one `update` to the next. Named
 * actions belong to an owner entity's handle: they are bound first, then read as a clamped sum of
 * their bindings, then dropped by unbinding or by forgetting the owner. Refused calls are checked
 * for two things, a false answer and an output struct left zeroed.
 */
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Interactions/ModuleInput.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include "Support/ModuleTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace Solvarin;

namespace {

// The last field is the reserved word and must stay 0, because binding refuses any entry where it
// is 1. Codes are module keys, so key(9) is Space and key(1) is W.
SVInputBinding key(uint32_t code, float scale = 1.0f) { return {SV_INPUT_KEY, code, scale, 0}; }

using Solvarin::Testing::allZero;

class ModuleInputTest : public testing::Test {
protected:
    void SetUp() override
    {
        // InputManager is a process-wide singleton, so keys left down by an earlier test would
        // show up here. It is cleared on both sides of each test.
        input.clear();
        parent = scene.createEntity("Parent");
        ownerEntity = scene.createEntity("Owner");
        ownerEntity->getTransform()->setParent(parent->getTransform(), false);
        owner = handleFor(ownerEntity);
    }
    void TearDown() override
    {
        input.clear();
        // The scene is a fixture member and still exists here, so the host drops what it holds for
        // it before the destructor runs.
        ModuleHost::forgetScene(&scene);
    }

    // The action's state after the frame's input; the frame then ends.
    SVActionState frame(const char* name, std::initializer_list<std::pair<KeyCode, bool>> keys)
    {
        // Keys not listed keep their state from the frame before, which lets a test hold W over
        // several frames by naming it once.
        for (const auto& [k, held] : keys)
            input.setKeyPressed(k, held);
        SVActionState state;
        EXPECT_TRUE(service.readInputAction(owner, name, &state));
        // The read has to come before this call. Once the frame has ended, a key that stays down
        // is no longer a new press, so `pressed` would be lost.
        input.update();
        return state;
    }

    ModuleHost::ExecutionScope scope;
    InputManager& input = InputManager::getInstance();
    Scene scene {"Input"};
    Entity* parent = nullptr;
    Entity* ownerEntity = nullptr;
    uint64_t owner = 0;
    // The table is looked up once per fixture and dereferenced at once, so version 1 must be
    // registered before any test body runs.
    const SVInputService& service
        = *static_cast<const SVInputService*>(ModuleHost::queryService("Solvarin.Input", 1));
};

TEST_F(ModuleInputTest, ModuleKeysMapOntoTheEngineKeysByTheTable)
{
    // Module keys 1 to 48 by the names the input bindings use; 38 is the F4 key, which has none.
    const char* const names[48] = {"W", "A", "S", "D", "Q", "E", "F", "R", "Space", "Shift", "Control",
        "Escape", "I", "Z", "X", "C", "V", "B", "G", "H", "N", "J", "M", "T", "Y", "U", "Alt", "Command",
        "Tab", "Enter", "Backspace", "[", "]", "Up", "Down", "Left", "Right", nullptr, "0", "1", "2", "3",
        "4", "5", "6", "7", "8", "9"};
    const SVHostAPI& host = *ModuleHost::gameHostAPI();
    for (uint32_t moduleKey = 1; moduleKey <= 48; ++moduleKey) {
        SCOPED_TRACE(moduleKey);
        // The array starts at 0 and module keys at 1: key 9 reads names[8], which is "Space".
        const char* name = names[moduleKey - 1];
        const KeyCode engineKey = name ? InputManager::stringToKeyCode(name) : KeyCode::F4;
        ASSERT_NE(engineKey, KeyCode::Invalid);
        // Drops the key of the previous round, so the query that follows sees no key down and each
        // round tests one mapping alone.
        input.clear();
        EXPECT_FALSE(service.keyState(moduleKey, SV_INPUT_HELD));
        input.setKeyPressed(engineKey, true);
        EXPECT_TRUE(service.keyState(moduleKey, SV_INPUT_HELD));
        EXPECT_TRUE(service.keyState(moduleKey, SV_INPUT_WENT_DOWN));
        EXPECT_FALSE(service.keyState(moduleKey, SV_INPUT_WENT_UP));
        EXPECT_EQ(host.isKeyHeld(moduleKey), 1);
        // Puts the press into the past. The release that follows is then an edge of its own frame
        // and answers WENT_UP.
        input.update();
        input.setKeyPressed(engineKey, false);
        EXPECT_TRUE(service.keyState(moduleKey, SV_INPUT_WENT_UP));
        EXPECT_EQ(host.isKeyHeld(moduleKey), 0);
    }
    input.setKeyPressed(KeyCode::Space, true);
    // Keys 0 and 49 lie just outside the range 1 to 48. The pair {9, 3} names Space, which is
    // down, with a query number beyond the known ones, so the false answer comes from the query.
    for (const auto& [k, query] : std::vector<std::pair<uint32_t, uint32_t>> {{0, 0}, {49, 0}, {9, 3}}) {
        SCOPED_TRACE(std::to_string(k) + " query " + std::to_string(query));
        EXPECT_FALSE(service.keyState(k, query));
    }
    EXPECT_EQ(host.isKeyHeld(49), 0);
    // The middle button is module button 2, the highest there is; button 3 is refused, and so is
    // query 3 on a button that is down.
    input.setMouseButtonPressed(MouseButton::Middle, true);
    EXPECT_TRUE(service.mouseState(2, SV_INPUT_HELD));
    EXPECT_FALSE(service.mouseState(3, SV_INPUT_HELD));
    EXPECT_FALSE(service.mouseState(2, 3));
}

TEST_F(ModuleInputTest, StateSlotsAnswerOnlyOnTheSceneThread)
{
    input.setKeyPressed(KeyCode::Space, true);
    input.setMouseButtonPressed(MouseButton::Left, true);
    input.setGamepadState(true, 0, 0, 0, 0, 0, 0, 1u, GamepadGlyphStyle::Xbox);
    // Shows that the pad state is visible on this thread, so the refusals below come from the
    // calling thread and not from missing input.
    ASSERT_TRUE(service.padState(0, SV_INPUT_HELD));
    bool answered = true;
    SVInputState state;
    // Filling the struct with a non-zero pattern makes the zero check below meaningful: a refused
    // call must have written the zeros itself.
    std::memset(&state, 0xAB, sizeof state);
    // The chain stops at the first true answer, so `readInputState` runs once every slot before it
    // has refused. Joining at once makes `answered` and `state` readable here without a lock.
    std::thread([&] {
        answered = service.keyState(9, 0) || service.mouseState(0, 0) || service.padState(0, 0)
            || service.readInputState(&state) || ModuleHost::gameHostAPI()->isKeyHeld(9) != 0;
    }).join();
    EXPECT_FALSE(answered);
    EXPECT_TRUE(allZero(&state, sizeof state));
    EXPECT_FALSE(service.readInputState(nullptr));
}

TEST_F(ModuleInputTest, InputStateReadsSticksButtonsAndEdges)
{
    input.setMousePosition({3, 4});
    input.setMouseScrollDelta(1.5f);
    // The mask 0b101 means buttons 0 and 2. The stick value 0.5 lies outside the move dead zone,
    // while 0.1 lies inside the look dead zone.
    input.setGamepadState(true, 0.5f, 0, 0, 0.1f, 0.25f, 1, 0b101u, GamepadGlyphStyle::Xbox);
    SVInputState state;
    ASSERT_TRUE(service.readInputState(&state));
    EXPECT_EQ(state.mousePosition[1], 4.0f);
    EXPECT_EQ(state.scrollDelta, 1.5f);
    EXPECT_EQ(state.gamepadConnected, 1u);
    EXPECT_EQ(state.gamepadInUse, 1u);
    // The range beyond the 0.16 dead zone is stretched back to 0 to 1: 0.34 / 0.84 is about 0.405,
    // so the stick starts from 0 at the edge of the zone instead of jumping to 0.16.
    EXPECT_NEAR(state.moveStick[0], (0.5f - 0.16f) / 0.84f, 1e-6f);
    EXPECT_EQ(state.lookStick[1], 0.0f); // inside the look dead zone
    EXPECT_EQ(state.leftTrigger, 0.25f);
    EXPECT_EQ(state.buttonsHeld, 0b101u);
    EXPECT_EQ(state.buttonsPressed, 0b101u);
    EXPECT_EQ(state.buttonsReleased, 0u);

    // The pad goes away while button 0 was held: no sticks, no held or pressed masks, still the release.
    input.update();
    input.setGamepadState(false, 0.5f, 0, 0.9f, 0, 0, 0, 0b101u, GamepadGlyphStyle::Xbox);
    ASSERT_TRUE(service.readInputState(&state));
    EXPECT_EQ(state.gamepadConnected, 0u);
    EXPECT_EQ(state.gamepadInUse, 0u);
    EXPECT_EQ(state.moveStick[0], 0.0f);
    EXPECT_EQ(state.lookStick[0], 0.0f);
    EXPECT_EQ(state.buttonsHeld, 0u);
    EXPECT_EQ(state.buttonsPressed, 0u);
    // The mask passed in still says 0b101, but a disconnected pad counts as having nothing held.
    // Both buttons therefore went from down to up in this frame.
    EXPECT_EQ(state.buttonsReleased, 0b101u);
    EXPECT_TRUE(service.padState(2, SV_INPUT_WENT_UP));
    EXPECT_FALSE(service.padState(0, SV_INPUT_HELD));
    // Pad buttons end at 13, so 14 is refused before any edge is looked at.
    EXPECT_FALSE(service.padState(14, SV_INPUT_WENT_UP));
}

TEST_F(ModuleInputTest, BindingsAreCheckedWholeBeforeAnythingChanges)
{
    const SVInputBinding space = key(9);
    ASSERT_TRUE(service.bindInputAction(owner, "Jump", &space, 1));
    // 64 bindings is the largest set accepted. The refused call with 65 W bindings must leave
    // "Jump" on Space, which is checked further down.
    const std::vector<SVInputBinding> full(64, key(1)), over(65, key(1));
    EXPECT_TRUE(service.bindInputAction(owner, "Many", full.data(), 64));
    EXPECT_FALSE(service.bindInputAction(owner, "Jump", over.data(), 65));
    // The longest name has 160 bytes, not counting the terminator.
    const std::string longest(160, 'a'), tooLong(161, 'a');
    EXPECT_TRUE(service.bindInputAction(owner, longest.c_str(), &space, 1));
    // Each row breaks one rule and keeps the rest valid, so a refusal points at that rule.
    const struct {
        const char* name;
        const char* action;
        SVInputBinding binding;
        uint32_t count;
    } refused[] = {
        {"161-byte name", tooLong.c_str(), space, 1},
        {"empty name", "", space, 1},
        {"null name", nullptr, space, 1},
        {"no bindings", "Jump", space, 0},
        {"mouse button 3", "Jump", {SV_INPUT_MOUSE_BUTTON, 3, 1, 0}, 1},
        {"pad button 14", "Jump", {SV_INPUT_PAD_BUTTON, 14, 1, 0}, 1},
        {"key 0", "Jump", key(0), 1},
        {"key 49", "Jump", key(49), 1},
        {"reserved word", "Jump", {SV_INPUT_KEY, 1, 1, 1}, 1},
        {"NaN scale", "Jump", key(1, std::numeric_limits<float>::quiet_NaN()), 1},
        {"kind 0", "Jump", {0, 1, 1, 0}, 1},
        {"kind 4", "Jump", {4, 1, 1, 0}, 1},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // A bad binding last: the good one before it is not kept either.
        const SVInputBinding pair[2] = {key(2), c.binding};
        // The first call passes the tested binding alone, the second passes the good A binding
        // followed by it. For "no bindings" the count is 0 in both calls, so the pointer is valid
        // and only the count is wrong.
        EXPECT_FALSE(service.bindInputAction(owner, c.action, c.count ? pair + 1 : pair, c.count));
        EXPECT_FALSE(service.bindInputAction(owner, c.action, pair, c.count * 2));
    }
    EXPECT_FALSE(service.bindInputAction(owner, "Jump", nullptr, 1));
    // Space alone is down. Had a refused call stored its W or A binding, "Jump" would read as
    // inactive here.
    input.setKeyPressed(KeyCode::Space, true);
    SVActionState state;
    ASSERT_TRUE(service.readInputAction(owner, "Jump", &state));
    EXPECT_EQ(state.active, 1u);

    // Binding again replaces the set.
    const SVInputBinding w = key(1);
    ASSERT_TRUE(service.bindInputAction(owner, "Jump", &w, 1));
    ASSERT_TRUE(service.readInputAction(owner, "Jump", &state));
    // Space is still down, so an inactive action proves that the old binding is gone and was not
    // merely joined by W.
    EXPECT_EQ(state.active, 0u);
}

TEST_F(ModuleInputTest, ActionsReadValuesAndEdges)
{
    // A scale of 0.5 shows that the value is the scaled one while `active` is still a plain 1.
    const SVInputBinding half = key(9, 0.5f);
    ASSERT_TRUE(service.bindInputAction(owner, "Jump", &half, 1));
    const struct {
        bool held;
        float value;
        uint32_t active, pressed, released;
    } frames[] = {
        {false, 0, 0, 0, 0},
        {true, 0.5f, 1, 1, 0},
        {true, 0.5f, 1, 0, 0},
        {false, 0, 0, 0, 1},
        {false, 0, 0, 0, 0},
    };
    int index = 0;
    for (const auto& f : frames) {
        SCOPED_TRACE(index++);
        // The helper ends the frame, so the rows are five consecutive frames and each edge depends
        // on the row before it.
        const SVActionState state = frame("Jump", {{KeyCode::Space, f.held}});
        EXPECT_EQ(state.value, f.value);
        EXPECT_EQ(state.active, f.active);
        EXPECT_EQ(state.pressed, f.pressed);
        EXPECT_EQ(state.released, f.released);
    }

    // W and S together give 0.8 + 0.7 = 1.5, which is clamped to 1. The scale of 5 on the pad
    // button is accepted when binding; the limit applies to the sum.
    const SVInputBinding sum[] = {key(1, 0.8f), key(3, 0.7f), {SV_INPUT_MOUSE_BUTTON, 0, -0.8f, 0},
        {SV_INPUT_PAD_BUTTON, 0, 5.0f, 0}};
    ASSERT_TRUE(service.bindInputAction(owner, "Move", sum, 4));
    SVActionState state = frame("Move", {{KeyCode::W, true}, {KeyCode::S, true}});
    EXPECT_EQ(state.value, 1.0f); // clamped
    EXPECT_EQ(state.active, 1u);
    // Opposite bindings cancel: the mouse button's -0.8 against W's 0.8 while S goes up.
    input.setMouseButtonPressed(MouseButton::Left, true);
    // W and the mouse button are both still down, yet the action is released: edges follow the
    // action's summed value, not its single bindings.
    state = frame("Move", {{KeyCode::S, false}});
    EXPECT_EQ(state.value, 0.0f);
    EXPECT_EQ(state.active, 0u);
    EXPECT_EQ(state.released, 1u);
    // A pad button counts only while a pad is connected.
    input.setGamepadState(false, 0, 0, 0, 0, 0, 0, 1u, GamepadGlyphStyle::Xbox);
    EXPECT_EQ(frame("Move", {}).active, 0u);
    // With the pad connected the sum is 0.8 - 0.8 + 5 = 5, clamped to 1. The action was inactive
    // in the frame before, so this counts as a press.
    input.setGamepadState(true, 0, 0, 0, 0, 0, 0, 1u, GamepadGlyphStyle::Xbox);
    state = frame("Move", {});
    EXPECT_EQ(state.value, 1.0f);
    EXPECT_EQ(state.pressed, 1u);
}

TEST_F(ModuleInputTest, UnbindingAndForgettingDropActions)
{
    SVActionState state;
    std::memset(&state, 0xAB, sizeof state);
    EXPECT_FALSE(service.readInputAction(owner, "Never", &state));
    EXPECT_TRUE(allZero(&state, sizeof state));
    EXPECT_FALSE(service.unbindInputAction(owner, "Never"));
    const SVInputBinding space = key(9);
    ASSERT_TRUE(service.bindInputAction(owner, "Jump", &space, 1));
    // Both actions share Space, so removing "Jump" must go by name and leave the other one
    // readable.
    ASSERT_TRUE(service.bindInputAction(owner, "Crouch", &space, 1));
    EXPECT_TRUE(service.unbindInputAction(owner, "Jump"));
    EXPECT_FALSE(service.unbindInputAction(owner, "Jump"));
    EXPECT_FALSE(service.unbindInputAction(owner, nullptr));
    EXPECT_FALSE(service.readInputAction(owner, "Jump", &state));
    EXPECT_TRUE(service.readInputAction(owner, "Crouch", &state));

    // Forgetting the owner drops all its actions.
    ModuleInput::forgetOwner(owner);
    EXPECT_FALSE(service.readInputAction(owner, "Crouch", &state));
    // The entity itself still exists, so its handle may bind again after being forgotten.
    EXPECT_TRUE(service.bindInputAction(owner, "Crouch", &space, 1));
}

TEST_F(ModuleInputTest, ActionSlotsFollowTheFrame)
{
    // SlotFrame takes the output as plain bytes, hence a byte vector of the struct's size and the
    // cast in the read case.
    std::vector<uint8_t> stateOut(sizeof(SVActionState));
    const SVInputBinding space = key(9);
    ASSERT_TRUE(service.bindInputAction(owner, "Jump", &space, 1));
    input.setKeyPressed(KeyCode::Space, true);
    Scene other {"Other"};
    // A live entity of another scene, the handle that stands for an owner the slots must not
    // serve.
    const uint64_t foreign = handleFor(other.createEntity("Foreign"));
    const std::vector<SlotFrame::Case> cases = {
        {"bindInputAction",
            [&](uint64_t e, uint64_t) { return service.bindInputAction(e, "Jump", &space, 1); }},
        {"readInputAction",
            [&](uint64_t e, uint64_t) {
                return service.readInputAction(e, "Jump", reinterpret_cast<SVActionState*>(stateOut.data()));
            },
            false, false, &stateOut, false,
            [&](uint64_t e) { return service.readInputAction(e, "Jump", nullptr); }},
        {"unbindInputAction",
            [&](uint64_t e, uint64_t) {
                // A successful removal is undone at once so that later calls in the same check
                // still find "Jump". The answer returned is that of the removal, not of the new
                // binding.
                const bool removed = service.unbindInputAction(e, "Jump");
                if (removed)
                    service.bindInputAction(e, "Jump", &space, 1);
                return removed;
            }},
    };
    SlotFrame::check(cases, {scene, ownerEntity, parent, owner, 0, foreign});
}

} // namespace
