/*
 * Drives the cinematic slots through an owner handle and checks what they do to the one
 * CinematicPresentation that the whole process shares. That object holds the active and exclusive
 * flags, the fade, flash and letterbox amounts, the flash colour, the caption and a revision
 * counter. The tests take the counter before a call and compare the difference after it, since a
 * refused or repeated call must not count as a change. Beginning clears the amounts and the
 * caption, and ending needs the current caption, so the order of calls matters within a test.
 */
#include "Modules/Services/Views/CinematicPresentation.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"

#include "Support/NonFinite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kNaN;
using Solvarin::Testing::kInf;

// The shared presentation, reset around each test.
class ModuleCinematicsTest : public testing::Test {
protected:
    // reset() leaves the flash colour alone, and some tests overwrite it, so the three channels
    // are put back by hand.
    void SetUp() override
    {
        presentation.reset();
        presentation.flashRed = CinematicPresentation::kFlashRed;
        presentation.flashGreen = CinematicPresentation::kFlashGreen;
        presentation.flashBlue = CinematicPresentation::kFlashBlue;
    }
    void TearDown() override { presentation.reset(); }

    // Fills the struct with 0xAB first, so a field the service leaves unwritten shows up as
    // garbage and not as a plausible zero. It uses EXPECT because a gtest ASSERT cannot be used in
    // a function that returns a value.
    SVCinematicState read()
    {
        SVCinematicState state;
        std::memset(&state, 0xAB, sizeof state);
        EXPECT_EQ(cinematic.readCinematicState(handle, &state), 1);
        return state;
    }
    uint64_t revision() const { return presentation.revision; }

    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner entities;
    // Initialised from entities, so it has to stay declared after it.
    const uint64_t handle = entities.handle;
    CinematicPresentation& presentation = CinematicPresentation::getInstance();
    // Asks for version 2 because endOverlayCinematic is null in version 1.
    const SVCinematicService& cinematic = SlotFrame::service<SVCinematicService>("Solvarin.Cinematic", 2);
    const SVCinematicFramesService& frames
        = SlotFrame::service<SVCinematicFramesService>("Solvarin.CinematicFrames", 1);
};

TEST_F(ModuleCinematicsTest, EverySlotFollowsTheFrame)
{
    std::vector<uint8_t> stateOut(sizeof(SVCinematicState)), lengthOut(sizeof(uint64_t));
    // Ending and resetting only need the owner to resolve: a module ends its cinematic from teardown.
    const std::vector<SlotFrame::Case> cases = {
        {"readCinematicState",
            [&](uint64_t e, uint64_t) {
                return cinematic.readCinematicState(e, reinterpret_cast<SVCinematicState*>(stateOut.data()))
                    == 1;
            },
            false, false, &stateOut, true,
            [&](uint64_t e) { return cinematic.readCinematicState(e, nullptr) == 1; }},
        {"readCaption",
            [&](uint64_t e, uint64_t) {
                // A null buffer with capacity 0 is a valid question for the length alone, so this
                // row succeeds without a text buffer.
                return cinematic.readCaption(e, nullptr, 0, reinterpret_cast<uint64_t*>(lengthOut.data()))
                    == 1;
            },
            false, false, &lengthOut, true,
            [&](uint64_t e) { return cinematic.readCaption(e, nullptr, 0, nullptr) != -1; }},
        {"beginCinematic", [&](uint64_t e, uint64_t) { return cinematic.beginCinematic(e, 0.5f, 1) == 1; },
            false, false, nullptr, true},
        {"setCaption", [&](uint64_t e, uint64_t) { return cinematic.setCaption(e, "") == 1; }, false, false,
            nullptr, true},
        {"endCinematic", [&](uint64_t e, uint64_t) { return cinematic.endCinematic(e, "", 0) == 1; }, true,
            false, nullptr, true},
        {"endOverlayCinematic",
            [&](uint64_t e, uint64_t) {
                // Ending succeeds only while an overlay is running and stops it, so a new one is
                // begun before the slot is called. Beginning also empties the caption, which makes
                // the "" below match.
                presentation.begin(0, false);
                return cinematic.endOverlayCinematic(e, "") == 1;
            },
            true, false, nullptr, true},
        {"setCinematicFrames",
            [&](uint64_t e, uint64_t) { return frames.setCinematicFrames(e, 0, 0, 0) == 1; }, false, false,
            nullptr, true},
        {"resetCinematic", [&](uint64_t e, uint64_t) { return frames.resetCinematic(e) == 1; }, true, false,
            nullptr, true},
    };
    SlotFrame::check(cases, entities.world());
}

TEST_F(ModuleCinematicsTest, VersionOneEndsBeforeTheOverlaySlot)
{
    const auto& v1 = SlotFrame::service<SVCinematicService>("Solvarin.Cinematic", 1);
    EXPECT_EQ(v1.endOverlayCinematic, nullptr);
    // The older table shares the function for the slot that both versions have; it differs in
    // leaving the later slot null.
    EXPECT_EQ(v1.endCinematic, cinematic.endCinematic);
    EXPECT_NE(cinematic.endOverlayCinematic, nullptr);
}

TEST_F(ModuleCinematicsTest, StartsExclusiveWithTheLoadFlashColour)
{
    // A separate object shows the initial values, which the fixture's reset could otherwise hide
    // in the shared one.
    const CinematicPresentation fresh;
    EXPECT_FALSE(fresh.active);
    EXPECT_TRUE(fresh.exclusive);
    EXPECT_EQ(fresh.revision, 0u);
    EXPECT_EQ(fresh.fade + fresh.flash + fresh.letterbox, 0.0f);
    EXPECT_EQ((std::vector<int> {fresh.flashRed, fresh.flashGreen, fresh.flashBlue}),
        (std::vector<int> {255, 245, 226}));
    EXPECT_EQ(&CinematicPresentation::getInstance(), &presentation);

    presentation.holdLoadingScreen();
    const SVCinematicState loading = read();
    EXPECT_EQ(loading.flags, uint32_t(SV_CINEMATIC_ACTIVE | SV_CINEMATIC_EXCLUSIVE));
    EXPECT_EQ(loading.fade, 1.0f);
}

// A begin counts one revision, except for an overlay with a non-zero fade, which counts two: {0.5,
// 0} gives 2 while {0.0, 0} and {0.5, 1} give 1. Refused values leave the counter, the caption and
// the amounts alone.
TEST_F(ModuleCinematicsTest, BeginChecksItsFadeAndCountsItsChanges)
{
    const struct {
        float fade;
        int32_t exclusive;
        bool accepted;
        uint64_t revisions;
        float fadeAfter;
    } cases[] = {
        {1.5f, 1, false, 0, 0},
        {-0.25f, 1, false, 0, 0},
        {kNaN, 1, false, 0, 0},
        {kInf, 0, false, 0, 0},
        {0.5f, 2, false, 0, 0},
        {0.5f, -1, false, 0, 0},
        {-0.0f, 1, true, 1, 0},
        {1.0f, 1, true, 1, 1},
        {0.5f, 1, true, 1, 0.5f},
        {0.5f, 0, true, 2, 0.5f},
        {0.0f, 0, true, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.fade) + " exclusive " + std::to_string(c.exclusive));
        presentation.reset();
        // Non-zero amounts and a caption give an accepted begin something to clear and a refused
        // one something to keep.
        ASSERT_EQ(frames.setCinematicFrames(handle, 0.25f, 0.5f, 0.75f), 1);
        ASSERT_EQ(cinematic.setCaption(handle, "Before"), 1);
        // An odd colour value shows that beginning leaves the flash colour as it finds it,
        // accepted or not.
        presentation.flashRed = 1;
        const uint64_t before = revision();
        EXPECT_EQ(cinematic.beginCinematic(handle, c.fade, c.exclusive), c.accepted ? 1 : 0);
        EXPECT_EQ(revision() - before, c.revisions);
        const SVCinematicState state = read();
        EXPECT_EQ(presentation.flashRed, 1);
        if (!c.accepted) {
            EXPECT_EQ(presentation.caption, "Before");
            EXPECT_EQ(state.letterbox, 0.75f);
            continue;
        }
        EXPECT_EQ(state.flags, (c.exclusive ? uint32_t(SV_CINEMATIC_EXCLUSIVE) : 0u) | SV_CINEMATIC_ACTIVE);
        EXPECT_EQ(state.fade, c.fadeAfter);
        // -0.0f equals 0.0f in the comparison above, so only the sign bit can show that a negative
        // zero was stored as a positive one.
        EXPECT_FALSE(std::signbit(state.fade));
        EXPECT_EQ(state.flash + state.letterbox, 0.0f);
        EXPECT_EQ(presentation.caption, "");
    }
}

TEST_F(ModuleCinematicsTest, CaptionsAreCopiedBoundedAndChangeOnlyWhenDifferent)
{
    ASSERT_EQ(cinematic.beginCinematic(handle, 0, 1), 1);
    char text[] = "Hello";
    uint64_t before = revision();
    ASSERT_EQ(cinematic.setCaption(handle, text), 1);
    // Overwrites the caller's buffer with a text of the same length, which fits the array; the
    // stored caption must not follow it.
    std::strcpy(text, "Gone!");
    EXPECT_EQ(presentation.caption, "Hello");
    EXPECT_EQ(read().flags & SV_CINEMATIC_CAPTION_SHOWN, uint32_t(SV_CINEMATIC_CAPTION_SHOWN));
    EXPECT_EQ(revision() - before, 1u);
    before = revision();
    EXPECT_EQ(cinematic.setCaption(handle, "Hello"), 1);
    EXPECT_EQ(revision(), before);
    EXPECT_EQ(cinematic.setCaption(handle, ""), 1);
    EXPECT_EQ(read().flags & SV_CINEMATIC_CAPTION_SHOWN, 0u);
    // Counted across both calls: repeating "Hello" added nothing and clearing the caption added
    // one.
    EXPECT_EQ(revision() - before, 1u);

    // The limit is 1048576 characters: exactly that many are accepted and one more is refused.
    const std::string longest(1048576, 'c'), tooLong(1048577, 'c');
    EXPECT_EQ(cinematic.setCaption(handle, longest.c_str()), 1);
    before = revision();
    EXPECT_EQ(cinematic.setCaption(handle, tooLong.c_str()), 0);
    EXPECT_EQ(cinematic.setCaption(handle, nullptr), 0);
    // The length limit also applies to the caption named when ending, so the call fails here even
    // though no running cinematic is demanded.
    EXPECT_EQ(cinematic.endCinematic(handle, tooLong.c_str(), 0), 0);
    EXPECT_EQ(revision(), before);
    EXPECT_EQ(presentation.caption.size(), longest.size());
    EXPECT_EQ(cinematic.endCinematic(handle, longest.c_str(), 1), 1);
}

// The reported length includes the terminator, so "Line" needs 5 bytes. A capacity of 4 answers 0
// and still reports 5, so the caller can retry with a larger buffer. A null buffer with a capacity
// above 0 is an error: -1, with the length set to 0.
TEST_F(ModuleCinematicsTest, ReadCaptionSizesThenCopies)
{
    ASSERT_EQ(cinematic.setCaption(handle, "Line"), 1);
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    uint64_t length = 99;
    const struct {
        char* buffer;
        uint64_t capacity;
        int32_t answer;
        uint64_t length;
    } cases[] = {
        {nullptr, 0, 1, 5},
        {nullptr, 5, -1, 0},
        {buffer, 4, 0, 5},
        {buffer, 5, 1, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.capacity));
        EXPECT_EQ(cinematic.readCaption(handle, c.buffer, c.capacity, &length), c.answer);
        EXPECT_EQ(length, c.length);
    }
    EXPECT_STREQ(buffer, "Line");
    // The first byte after the terminator keeps its filler, so the copy stayed within the 5 bytes
    // it was allowed.
    EXPECT_EQ(buffer[5], 'x');
    EXPECT_EQ(cinematic.readCaption(handle, buffer, 8, nullptr), -1);
}

TEST_F(ModuleCinematicsTest, EndingNeedsTheCurrentCaption)
{
    ASSERT_EQ(cinematic.beginCinematic(handle, 1, 1), 1);
    ASSERT_EQ(cinematic.setCaption(handle, "Mine"), 1);
    uint64_t before = revision();
    // Four refusals for different reasons: a caption that is not the current one, a last argument
    // other than 0 or 1, an exclusive cinematic ended as an overlay, and a null caption.
    EXPECT_EQ(cinematic.endCinematic(handle, "Other", 1), 0);
    EXPECT_EQ(cinematic.endCinematic(handle, "Mine", 2), 0);
    EXPECT_EQ(cinematic.endOverlayCinematic(handle, "Mine"), 0);
    EXPECT_EQ(cinematic.endCinematic(handle, nullptr, 0), 0);
    EXPECT_EQ(revision(), before);
    EXPECT_TRUE(presentation.active);

    EXPECT_EQ(cinematic.endCinematic(handle, "Mine", 1), 1);
    EXPECT_EQ(read().flags, uint32_t(SV_CINEMATIC_EXCLUSIVE));
    // With 1 as last argument a cinematic must be running, and the line above has ended it. With 0
    // the same call succeeds and still counts one revision.
    EXPECT_EQ(cinematic.endCinematic(handle, "", 1), 0);
    before = revision();
    EXPECT_EQ(cinematic.endCinematic(handle, "", 0), 1);
    EXPECT_EQ(revision() - before, 1u);

    EXPECT_EQ(cinematic.endOverlayCinematic(handle, ""), 0);
    ASSERT_EQ(cinematic.beginCinematic(handle, 0.5f, 0), 1);
    ASSERT_EQ(cinematic.setCaption(handle, "Over"), 1);
    // The whole caption has to match; a prefix is not enough.
    EXPECT_EQ(cinematic.endOverlayCinematic(handle, "Ove"), 0);
    EXPECT_EQ(cinematic.endOverlayCinematic(handle, "Over"), 1);
    const SVCinematicState state = read();
    // Ending an overlay brings the exclusive flag back, although this cinematic was begun without
    // it.
    EXPECT_EQ(state.flags, uint32_t(SV_CINEMATIC_EXCLUSIVE));
    EXPECT_EQ(state.fade, 0.0f);
}

TEST_F(ModuleCinematicsTest, FramesCheckEveryAmountAndRaiseOneRevisionPerChange)
{
    const struct {
        float fade, flash, letterbox;
        bool accepted;
    } checks[] = {
        {1, 1, 1, true},
        {-0.0f, 0, -0.0f, true},
        {1.0000001f, 0, 0, false},
        {-0.5f, 0, 0, false},
        {0, kNaN, 0, false},
        {0, 0, kInf, false},
        {0, 0, 1.5f, false},
    };
    for (const auto& c : checks) {
        SCOPED_TRACE(
            std::to_string(c.fade) + " " + std::to_string(c.flash) + " " + std::to_string(c.letterbox));
        // All three amounts start at 0.25, a value no accepted row uses, so an accepted row
        // changes each of them and counts three revisions. A refused row must leave all three
        // alone, even when only one amount is bad.
        ASSERT_EQ(frames.setCinematicFrames(handle, 0.25f, 0.25f, 0.25f), 1);
        const uint64_t before = revision();
        EXPECT_EQ(frames.setCinematicFrames(handle, c.fade, c.flash, c.letterbox), c.accepted ? 1 : 0);
        const SVCinematicState state = read();
        EXPECT_EQ(revision() - before, c.accepted ? 3u : 0u);
        EXPECT_EQ(state.fade, c.accepted ? c.fade : 0.25f);
        EXPECT_EQ(state.letterbox, c.accepted ? c.letterbox : 0.25f);
        EXPECT_FALSE(std::signbit(state.fade) || std::signbit(state.letterbox));
    }

    ASSERT_EQ(frames.setCinematicFrames(handle, 0.1f, 0.2f, 0.3f), 1);
    uint64_t before = revision();
    EXPECT_EQ(frames.setCinematicFrames(handle, 0.1f, 0.2f, 0.3f), 1);
    EXPECT_EQ(revision(), before);
    EXPECT_EQ(frames.setCinematicFrames(handle, 0.1f, 0.4f, 0.3f), 1);
    // Only the flash differs, 0.4 against 0.2, so one revision is counted and not three.
    EXPECT_EQ(revision() - before, 1u);
    // A flash colour of another writer counts as a flash change and is put back.
    presentation.flashBlue = 0;
    before = revision();
    EXPECT_EQ(frames.setCinematicFrames(handle, 0.1f, 0.4f, 0.3f), 1);
    EXPECT_EQ(revision() - before, 1u);
    EXPECT_EQ(read().flashBlue, 226);
    // The amounts do not touch the cinematic itself.
    EXPECT_EQ(read().flags, uint32_t(SV_CINEMATIC_EXCLUSIVE));
}

TEST_F(ModuleCinematicsTest, ResetAlwaysCountsAndKeepsTheFlashColour)
{
    ASSERT_EQ(cinematic.beginCinematic(handle, 0.5f, 0), 1);
    ASSERT_EQ(cinematic.setCaption(handle, "Line"), 1);
    ASSERT_EQ(frames.setCinematicFrames(handle, 0.5f, 0.5f, 0.5f), 1);
    presentation.flashGreen = 9;
    // The second round resets a presentation that is already in its reset state, and that still
    // has to raise the counter by one.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const uint64_t before = revision();
        EXPECT_EQ(frames.resetCinematic(handle), 1);
        EXPECT_EQ(revision() - before, 1u);
        const SVCinematicState state = read();
        EXPECT_EQ(state.flags, uint32_t(SV_CINEMATIC_EXCLUSIVE));
        EXPECT_EQ(state.fade + state.flash + state.letterbox, 0.0f);
        EXPECT_EQ(state.flashGreen, 9);
        EXPECT_EQ(presentation.caption, "");
    }

    // A stored amount that is not a number is not handed out.
    presentation.letterbox = kNaN;
    // The output starts as 0xAB bytes, so finding only zeros afterwards shows that the refused
    // read cleared the whole struct, not just the bad amount.
    SVCinematicState state;
    std::memset(&state, 0xAB, sizeof state);
    EXPECT_EQ(cinematic.readCinematicState(handle, &state), 0);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&state);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof state, [](uint8_t b) { return b == 0; }));
}

} // namespace
