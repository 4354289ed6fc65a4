/*
 * Calls both versions of the HUD hint table through an entity handle and compares the outcome with
 * the hint that Modules::Views reports. A refused publish must leave that hint, its revision and
 * its duration untouched, while an accepted one replaces the texts and raises the revision by one.
 * The hint outlives a single call, so the limits test takes a snapshot before each row.
 */
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Modules/Services/Views/ModuleHudHints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Solvarin;

class HudHints : public testing::Test {
protected:
    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner frame;
    const SVHUDHintsService& v1 = SlotFrame::service<SVHUDHintsService>("Solvarin.HUDHints", 1);
    const SVHUDHintsService& v2 = SlotFrame::service<SVHUDHintsService>("Solvarin.HUDHints", 2);
};

TEST_F(HudHints, SlotsShareTheOwnerRefusals)
{
    // Both the call and the case point at this storage, so it has to stay alive and keep its size
    // until check returns.
    std::vector<uint8_t> read(sizeof(SVHUDHint));
    const std::vector<SlotFrame::Case> cases {
        {"showHudHint", [&](uint64_t owner, uint64_t) { return v1.showHudHint(owner, "T", "x") == 1; }, false,
            false, nullptr, true},
        {"publishHint", [&](uint64_t owner, uint64_t) { return v2.publishHint(owner, "T", "x", 2.0f) == 1; },
            false, false, nullptr, true},
        {"readHudHint",
            [&](uint64_t owner, uint64_t) {
                return v1.readHudHint(owner, reinterpret_cast<SVHUDHint*>(read.data())) == 1;
            },
            false, false, &read, true, [&](uint64_t owner) { return v1.readHudHint(owner, nullptr) == 1; }},
    };
    SlotFrame::check(cases, frame.world());
    // The version 1 table has a null publishHint, so code holding that version must not call it.
    EXPECT_EQ(v1.publishHint, nullptr);
    EXPECT_EQ(v2.showHudHint, v1.showHudHint);
}

TEST_F(HudHints, LimitsAreRefusedWholeAndRevisionsOnlyGrow)
{
    const std::string title1023(1023, 't');
    const std::string title1024(1024, 't');
    const std::string text4095(4095, 'x');
    const std::string text4096(4096, 'x');
    struct Case {
        const char* name;
        const char* title;
        const char* text;
        float duration;
        bool accepted;
    };
    // Lengths count without the terminator, so 1023 and 4095 are the longest accepted here.
    // Durations of 0.1 and 30 pass while 0.05 and 31 do not; NaN needs its own row because it
    // compares false with any bound.
    const Case cases[] = {
        {"1023-byte title, 4095-byte text", title1023.c_str(), text4095.c_str(), 5.0f, true},
        {"1024-byte title", title1024.c_str(), "x", 5.0f, false},
        {"4096-byte text", "T", text4096.c_str(), 5.0f, false},
        {"null title", nullptr, "x", 5.0f, false},
        {"null text", "T", nullptr, 5.0f, false},
        {"0.1 s", "T", "", 0.1f, true},
        {"30 s", "T", "", 30.0f, true},
        {"0.05 s", "T", "x", 0.05f, false},
        {"31 s", "T", "x", 31.0f, false},
        {"NaN", "T", "x", NAN, false},
        {"infinite", "T", "x", INFINITY, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SVHUDHint before = Modules::Views::hudHint();
        const float duration = Modules::Views::hudHintDuration();
        EXPECT_EQ(v2.publishHint(frame.handle, c.title, c.text, c.duration), c.accepted ? 1 : 0);
        const SVHUDHint after = Modules::Views::hudHint();
        if (!c.accepted) {
            // The revision is part of the compared bytes, so a refusal that raised it would fail
            // here.
            EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
            EXPECT_EQ(Modules::Views::hudHintDuration(), duration);
            continue;
        }
        EXPECT_EQ(after.revision, before.revision + 1);
        EXPECT_EQ(Modules::Views::hudHintRevision(), after.revision);
        EXPECT_STREQ(after.title, c.title);
        EXPECT_STREQ(after.text, c.text);
        EXPECT_EQ(Modules::Views::hudHintDuration(), c.duration);
    }

    // A shorter hint after a long one leaves nothing of the old texts behind.
    ASSERT_EQ(v1.showHudHint(frame.handle, "Door", "Locked"), 1);
    // showHudHint takes no duration; 7 seconds replaces the 30 left by the last accepted row.
    EXPECT_EQ(Modules::Views::hudHintDuration(), 7.0f);
    SVHUDHint read;
    // Bytes the slot did not write would stay 0xAB and show up in the comparison.
    std::memset(&read, 0xAB, sizeof read);
    ASSERT_EQ(v2.readHudHint(frame.handle, &read), 1);
    const SVHUDHint current = Modules::Views::hudHint();
    EXPECT_EQ(std::memcmp(&read, &current, sizeof read), 0);
    EXPECT_STREQ(read.title, "Door");
    // Starts at index 6, the terminator of the six-letter text.
    for (size_t i = std::strlen("Locked"); i < sizeof read.text; ++i)
        ASSERT_EQ(read.text[i], '\0') << i;
}
