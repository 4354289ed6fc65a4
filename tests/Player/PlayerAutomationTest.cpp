/*
 * Pins how a scripted key, written as a frame and a key joined by a colon, becomes a frame number
 * and a host key code, and how the player's automation options carry such keys. The key parser
 * answers with either a value or an error text, so the result is tested for success before one or
 * the other is read. A frame count given to it sets the upper bound for the frame. The option
 * parser reports the same range error behind the program's name, and answers incomplete options
 * with its usage text.
 */
#include "Player/PlayerAutomation.h"
#include "Runtime/HostKeyCodes.h"

#include <gtest/gtest.h>

namespace Solvarin {
namespace {

TEST(ScriptedKeyTest, KeysReadByNameOrExplicitHostCode)
{
    struct Case {
        const char* text;
        long frame;
        // Zero is a real code, the one for "a", so a code cannot double as a mark for "no key";
        // only the result itself tells success.
        unsigned short code;
    };
    // Digits and letters by their character: "1" is the digit key (host 18), not host key code 1.
    for (const Case& c : {Case {"30:1", 30, 18}, Case {"0:0", 0, 29}, Case {"4:a", 4, 0}, Case {"4:A", 4, 0},
             Case {"7:Space", 7, 49}, Case {"8:Escape", 8, 53}, Case {"9:#18", 9, 18}, Case {"9:#49", 9, 49},
             // The function keys are host keys: F3 (the read-out) though the engine has no key for it.
             Case {"2:F1", 2, 122}, Case {"2:F3", 2, 99}, Case {"2:F4", 2, 118}, Case {"2:F10", 2, 109},
             Case {"2:F12", 2, 111},
             // Every letter: k, l, o and p are host keys the engine has no key for, in either case.
             Case {"3:k", 3, 40}, Case {"3:L", 3, 37}, Case {"3:o", 3, 31}, Case {"3:P", 3, 35},
             Case {"3:j", 3, 38}, Case {"3:m", 3, 46}, Case {"3:n", 3, 45}, Case {"3:q", 3, 12},
             // A longer name that starts with one of them is its own key.
             Case {"3:Left", 3, 123}}) {
        SCOPED_TRACE(c.text);
        const auto key = HostKeyCodes::parseScriptedKey(c.text);
        ASSERT_TRUE(key) << key.error();
        EXPECT_EQ(key->frame, c.frame);
        EXPECT_EQ(key->code, c.code);
    }
}

TEST(ScriptedKeyTest, RefusalsNameTheProblem)
{
    struct Case {
        const char* text;
        // A fragment looked for anywhere in the error, so the rest of the wording may change.
        const char* words;
    };
    // The # form does not take just any number: 99999 is above the 65535 an unsigned short holds,
    // but 10 fits and is refused as well. "kk" shows that a letter must be the whole name, not its
    // start.
    for (const Case& c : {Case {"30:18", "bare number is ambiguous"}, Case {"30:10", "#10"},
             Case {"30", "has no frame"}, Case {"x:1", "not a whole number"}, Case {"-1:1", "not a whole number"},
             Case {"30:", "names no key"}, Case {"30:NoSuchKey", "unknown key name \"NoSuchKey\""},
             Case {"30:#10", "not a host key code"}, Case {"30:#", "not a host key code"},
             Case {"30:#99999", "not a host key code"}, Case {"30:Option", "unknown key name \"Option\""},
             Case {"30:kk", "unknown key name \"kk\""}}) {
        SCOPED_TRACE(c.text);
        const auto key = HostKeyCodes::parseScriptedKey(c.text);
        ASSERT_FALSE(key);
        // The error quotes the text as it was given, frame included, as in key "30:18".
        EXPECT_NE(key.error().find(std::string("key \"") + c.text + "\""), std::string::npos) << key.error();
        EXPECT_NE(key.error().find(c.words), std::string::npos) << key.error();
    }
}

TEST(ScriptedKeyTest, AnUnknownNameIsRefusedInOneLineThatListsTheNames)
{
    // F0 and F13 lie just outside F1 to F12. "f3" fails for its case alone: letters are read in
    // either case, function key names are not.
    for (const char* text : {"7:F13", "7:F0", "7:f3", "7:NoSuchKey"}) {
        SCOPED_TRACE(text);
        const auto key = HostKeyCodes::parseScriptedKey(text);
        ASSERT_FALSE(key);
        const std::string& line = key.error();
        EXPECT_EQ(line.find('\n'), std::string::npos);
        // The two pieces are searched for separately, so what stands between them is left open;
        // Delete and Return are accepted below though neither piece has them.
        for (const char* name : {"; the names are 0 to 9, a b c d e f g h i j k l m n o p q r s t u v w x y z, Space Escape",
                 " Left Right Shift Control Alt Command [ ], F1 to F12, or a host key code as #<code>"})
            EXPECT_NE(line.find(name), std::string::npos) << line;
        // Each name the line lists is taken.
        for (const char* listed : {"7:q", "7:k", "7:p", "7:Command", "7:[", "7:Delete", "7:Return"})
            EXPECT_TRUE(HostKeyCodes::parseScriptedKey(listed)) << listed;
    }
}

TEST(ScriptedKeyTest, FrameRangeEndsBeforeTheFrameCount)
{
    // With a count of 60 the frames are 0 to 59, so 59 is the last one taken.
    EXPECT_TRUE(HostKeyCodes::parseScriptedKey("59:Escape", 60));
    const auto past = HostKeyCodes::parseScriptedKey("60:Escape", 60);
    ASSERT_FALSE(past);
    EXPECT_NE(past.error().find("frame 60 is out of range"), std::string::npos) << past.error();
}

TEST(PlayerAutomationTest, KeysAreCheckedAgainstTheFrameCountWhereverItStands)
{
    // The key comes before the count here and after parsing both are right, so option order must
    // not matter. The first element is the program's name.
    const auto parsed = PlayerAutomation::parse({"SolvarinPlayer", "--key", "30:Escape", "--ui-trace", "--out",
        "pause.png", "--frame-trace", "--quit-after-frames", "60"});
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->frames, 60);
    EXPECT_EQ(parsed->screenshot, "pause.png");
    EXPECT_TRUE(parsed->uiTrace);
    EXPECT_TRUE(parsed->frameTrace);
    ASSERT_EQ(parsed->keys.size(), 1u);
    EXPECT_EQ(parsed->keys[0].frame, 30);
    EXPECT_EQ(parsed->keys[0].code, 53);

    // --frames sets the count just as --quit-after-frames does, and frame 60 of 60 is one too
    // late.
    const auto late = PlayerAutomation::parse({"SolvarinPlayer", "--key", "60:Escape", "--frames", "60"});
    ASSERT_FALSE(late);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and leaves the end of the message free.
    EXPECT_EQ(late.error().rfind("SolvarinPlayer: key \"60:Escape\": frame 60 is out of range", 0), 0u)
        << late.error();
    // Without a frame count any frame is in range.
    EXPECT_TRUE(PlayerAutomation::parse({"SolvarinPlayer", "--key", "6000:Escape"}));
    // An option without its value and a count of zero both give the usage text and nothing more.
    for (const std::vector<std::string>& bad : {std::vector<std::string> {"p", "--key"},
             std::vector<std::string> {"p", "--out"}, std::vector<std::string> {"p", "--quit-after-frames", "0"}}) {
        const auto refused = PlayerAutomation::parse(bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), PlayerAutomation::kUsage);
    }
}

} // namespace
} // namespace Solvarin
