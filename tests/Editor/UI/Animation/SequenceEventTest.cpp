/*
 * Feeds JSON answers to the clip event list, edits the list in memory and compares what it would
 * send back. Records enter through fromDict or ClipEventList::apply, which keeps untagged ones out
 * of the visible list but holds them for commitPayload. Add, replace and move put the events back
 * in time order and carry the selected index along with the event. The last two tests turn to the
 * disk, where backups are written under a temporary folder of their own and a commit must reach
 * the fake bridge even when its backup fails.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"

#include "UI/Animation/SequenceEvent.h"

#include "Core/UUID.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <unistd.h>

using namespace Solvarin;
using json = nlohmann::json;

namespace {

// Reduces the list to its tags in list order, so that one comparison checks both which events are
// visible and how they are sorted.
std::vector<std::string> seqTags(const ClipEventList& list)
{
    std::vector<std::string> tags;
    for (const SequenceEvent& e : list.events)
        tags.push_back(e.eventTag);
    return tags;
}

// The path joins the process id and the running test's name, so test processes side by side do not
// share a folder. Build it inside a test body: current_test_info() is null when no test is
// running. The constructor clears what an earlier run with the same id may have left.
struct SeqTempDir {
    std::filesystem::path path;
    SeqTempDir()
    {
        path = std::filesystem::temp_directory_path() / ("seq-events-" + std::to_string(::getpid()) + "-"
            + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~SeqTempDir() { std::filesystem::remove_all(path); }
};

// Gives an empty string when the file cannot be opened, so a missing file shows up as a text
// mismatch in the caller.
std::string seqRead(const std::filesystem::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SequenceEvent, DictionaryReadKeepsDefaultsForWrongKinds)
{
    // An empty "eventTag" is not listed even with a "name"; a "name" alone is the tag.
    EXPECT_FALSE(SequenceEvent::fromDict({{"eventTag", ""}, {"name", "Step"}}));
    EXPECT_FALSE(SequenceEvent::fromDict({{"time", 1.0}}));
    EXPECT_FALSE(SequenceEvent::fromDict(json::array()));
    // A tag of the wrong kind counts as absent, so the name steps in. The empty tag above is
    // different: it is present, and it blocks that fallback.
    const auto named = SequenceEvent::fromDict({{"name", "Step"}, {"eventTag", 3}});
    ASSERT_TRUE(named);
    EXPECT_EQ(named->eventTag, "Step");
    EXPECT_EQ(named->eventType, "");
    EXPECT_FALSE(named->isAudio());

    // Each field falls back by itself. The text "0.5" is not parsed as a time and gives 0, the
    // text volume gives 1, while the integer 2 is accepted for pitchMax.
    const auto wrong = SequenceEvent::fromDict({{"eventTag", "Blip"}, {"payload", "Assets/Audio/Blip.wav"},
        {"time", "0.5"}, {"volume", "loud"}, {"pitchMin", json::array()}, {"pitchMax", 2}, {"spatial", false}});
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->eventType, "audio"); // a payload without a type
    EXPECT_EQ(wrong->time, 0.0f);
    EXPECT_EQ(wrong->volume, 1.0f);
    EXPECT_EQ(wrong->pitchMin, 1.0f);
    EXPECT_EQ(wrong->pitchMax, 2.0f);
    EXPECT_FALSE(wrong->spatial);
    EXPECT_FALSE(wrong->audioDuration);
    EXPECT_TRUE(wrong->isAudio());

    SequenceEvent typed;
    // The type is compared after trimming and without regard to case.
    typed.eventType = "  AUDIO\n";
    EXPECT_TRUE(typed.isAudio());
    typed.eventType = "footstep";
    // A payload of nothing but blanks does not make the event audio.
    typed.payload = " \t";
    EXPECT_FALSE(typed.isAudio());

    // Fresh ids for every record.
    EXPECT_NE(SequenceEvent::fromDict({{"name", "a"}})->id, SequenceEvent::fromDict({{"name", "a"}})->id);
}

TEST(SequenceEvent, ReadSortsStablyAndAnswersWithoutAListChangeNothing)
{
    ClipEventList list;
    // The input order is c, a, b. Sorting by time puts c last, and a stays ahead of b because
    // equal times keep their order of arrival.
    ASSERT_TRUE(list.apply({{"events", {{{"eventTag", "c"}, {"time", 0.5}}, {{"eventTag", "a"}, {"time", 0.2}},
                                          {{"eventTag", "b"}, {"time", 0.2}}}}}));
    EXPECT_EQ(seqTags(list), (std::vector<std::string> {"a", "b", "c"}));
    list.select(2);
    // A refused answer must leave both the events and the selection as they were. The four cases
    // are a missing member, a member that is no list, a list of numbers, and an answer that is no
    // object.
    for (const json& bad : {json::object(), json {{"events", "x"}}, json {{"events", {1, 2}}}, json::array()}) {
        SCOPED_TRACE(bad.dump());
        EXPECT_FALSE(list.apply(bad));
        EXPECT_EQ(seqTags(list), (std::vector<std::string> {"a", "b", "c"}));
        EXPECT_EQ(list.selectedIndex, 2u);
    }
    // The selected position survives while it exists, and is dropped when it does not.
    ASSERT_TRUE(list.apply({{"events", {{{"eventTag", "x"}}, {{"eventTag", "y"}}, {{"eventTag", "z"}}}}}));
    EXPECT_EQ(list.selectedIndex, 2u);
    ASSERT_TRUE(list.apply({{"events", {{{"eventTag", "x"}}, {{"eventTag", "y"}}}}}));
    EXPECT_FALSE(list.selectedIndex);
}

TEST(SequenceEvent, CommitSendsTaglessEventsBackUnchangedAfterTheListedOnes)
{
    ClipEventList list;
    // The member "custom" belongs to no known field, so finding it again later proves that the raw
    // record was kept, not rebuilt.
    const json hidden = {{"eventTag", ""}, {"time", 0.1}, {"payload", "x.wav"}, {"custom", 7}};
    ASSERT_TRUE(list.apply({{"events", {{{"eventTag", "Blip"}, {"time", 0.5}, {"payload", "Assets/Audio/Blip.wav"}},
                                          hidden, {{"eventTag", "Step"}, {"time", 0.2}}}}}));
    EXPECT_EQ(seqTags(list), (std::vector<std::string> {"Step", "Blip"}));
    // Index 0 is Step, since 0.2 sorts before 0.5. The untagged record has no position in the
    // visible list, so indices do not count it.
    list.remove(0);
    const json sent = list.commitPayload();
    ASSERT_EQ(sent.size(), 2u);
    // The record goes out complete: volume, pitch and spatial carry their defaults, and the type
    // "audio" was derived from the payload when it was read.
    EXPECT_EQ(sent[0], (json {{"name", "Blip"}, {"eventTag", "Blip"}, {"eventType", "audio"}, {"time", 0.5},
                           {"payload", "Assets/Audio/Blip.wav"}, {"volume", 1.0}, {"pitchMin", 1.0},
                           {"pitchMax", 1.0}, {"spatial", true}}));
    EXPECT_EQ(sent[1], hidden);
    // The 32-bit time goes out as its shortest decimal form.
    list.events[0].time = 0.2f;
    // Widening 0.2f straight to double would print 0.20000000298023224 instead.
    EXPECT_EQ(list.commitPayload()[0]["time"].dump(), "0.2");
}

TEST(SequenceEvent, TimeTextReadsACommaLikeAPoint)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The text is read as a number and then held between 0 and the duration: "1,25" on 1.0 gives
    // 1.0, and "inf" on 2.0 gives 2.0. Text that is not wholly a number, such as "0.5s", gives 0,
    // and so does "nan". A negative duration acts like zero, and an infinite one leaves 7 as it
    // is.
    const struct {
        const char* text;
        float duration;
        float expected;
    } cases[] = {{"1,25", 1.0f, 1.0f}, {"1,25", 2.0f, 1.25f}, {"0.5", 2.0f, 0.5f}, {"abc", 2.0f, 0.0f},
        {"-1", 2.0f, 0.0f}, {"0.5s", 2.0f, 0.0f}, {"", 2.0f, 0.0f}, {"nan", 2.0f, 0.0f}, {"inf", 2.0f, 2.0f},
        {"0.3", -1.0f, 0.0f}, {"7", inf, 7.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " on " + std::to_string(c.duration));
        EXPECT_EQ(parseEventTimeText(c.text, c.duration), c.expected);
    }
}

TEST(SequenceEvent, SelectionFollowsAddEditAndDelete)
{
    ClipEventList list;
    list.apply({{"events", {{{"eventTag", "a"}, {"time", 0.1}}, {{"eventTag", "b"}, {"time", 0.2}},
                              {{"eventTag", "c"}, {"time", 0.3}}}}});
    SequenceEvent added;
    added.eventTag = "n";
    added.time = 0.25f;
    // The new event is placed by its time, 0.25 between 0.2 and 0.3, and becomes the selection at
    // that sorted position.
    list.add(added);
    EXPECT_EQ(seqTags(list), (std::vector<std::string> {"a", "b", "n", "c"}));
    EXPECT_EQ(list.selectedIndex, 2u);
    SequenceEvent edited = list.events[0];
    edited.time = 0.4f;
    // Changing a from 0.1 to 0.4 moves it behind the other three, so the selection ends at 3
    // although the call named position 0.
    ASSERT_TRUE(list.replace(0, edited));
    EXPECT_EQ(seqTags(list), (std::vector<std::string> {"b", "n", "c", "a"}));
    EXPECT_EQ(list.selectedIndex, 3u);
    // With four events, position 4 is one past the end.
    EXPECT_FALSE(list.replace(4, edited));

    list.remove(0); // before the selection: it moves up
    EXPECT_EQ(list.selectedIndex, 2u);
    list.remove(2); // the selection itself
    EXPECT_FALSE(list.selectedIndex);
    // Now n and c are left. Removing c, behind the selection, keeps index 0 valid, and after that
    // position 1 no longer exists for select or remove.
    list.select(0);
    list.remove(1); // after it
    EXPECT_EQ(list.selectedIndex, 0u);
    EXPECT_FALSE(list.select(1));
    EXPECT_FALSE(list.remove(1));
}

TEST(SequenceEvent, MoveClampsAndOrdersTiesByIdText)
{
    ClipEventList list;
    list.apply({{"events", {{{"eventTag", "a"}, {"time", 0.2}}, {{"eventTag", "b"}, {"time", 0.5}},
                              {{"eventTag", "c"}, {"time", 0.9}}}}});
    // Ids are noted before any move because a move can re-sort the list, after which a position
    // may point at another event.
    const uint64_t a = list.events[0].id;
    const uint64_t b = list.events[1].id;
    // The requested time is held between 0 and the limit: 3.0 becomes 1.0 and -0.4 becomes 0. A
    // negative limit leaves only 0, and a NaN request also ends at 0.
    const struct {
        float requested;
        float limit;
        float expected;
    } cases[] = {{3.0f, 1.0f, 1.0f}, {-0.4f, 1.0f, 0.0f}, {0.4f, -1.0f, 0.0f}, {0.6f, 1.0f, 0.6f},
        {std::nanf(""), 1.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        ASSERT_TRUE(list.move(b, c.requested, c.limit));
        EXPECT_EQ(list.events[*list.indexOf(b)].time, c.expected);
        EXPECT_EQ(list.selectedIndex, list.indexOf(b));
    }
    // Within 0.0001 s of "a" the id texts decide.
    ASSERT_TRUE(list.move(b, 0.20005f, 1.0f));
    // By time alone b would follow a, 0.20005 after 0.2, but the gap of 0.00005 counts as a tie.
    // Ids are new for each record, so either order can occur and the expected one is worked out
    // here.
    const bool bFirst = UUID(b).toString() < UUID(a).toString();
    EXPECT_EQ(list.events[0].id, bFirst ? b : a);
    EXPECT_EQ(list.selectedIndex, bFirst ? 0u : 1u);
    EXPECT_FALSE(list.move(12345, 0.1f, 1.0f));
}

TEST(SequenceEvent, BackupFileNameAndDocument)
{
    SeqTempDir dir;
    SequenceEvent blip;
    blip.eventType = "audio";
    blip.eventTag = "Blip";
    blip.time = 0.5f;
    blip.payload = "Assets/Audio/Blip.wav";
    const json events = json::array({blip.toDict()});
    std::string error;
    // Only the temporary folder exists at this point, so the call has to create Library and
    // AnimationEventBackups itself.
    ASSERT_TRUE(writeEventBackup(dir.path, "00000000000000ab", 2, "Take/1:a", events, &error)) << error;
    // The file name joins the entity id and the clip name, with the slash and the colon each
    // turned into an underscore. The clip index 2 appears in the document but not in the name.
    const std::filesystem::path file = dir.path / "Library" / "AnimationEventBackups" / "00000000000000ab_Take_1_a.json";
    ASSERT_TRUE(std::filesystem::is_regular_file(file));
    const std::string text = seqRead(file);
    EXPECT_EQ(json::parse(text), (json {{"clipIndex", 2}, {"clipName", "Take/1:a"}, {"entityUUID", "00000000000000ab"},
                                     {"events", events}}));
    // Parsing turns the escaped slash back into a plain one, so only the raw text can show that it
    // was written as an escape.
    EXPECT_NE(text.find("\"clipName\": \"Take\\/1:a\""), std::string::npos) << text;
    // Member order is also lost by parsing, so it is checked in the raw text, once for the
    // document and once for an event inside it.
    EXPECT_LT(text.find("\"clipIndex\""), text.find("\"clipName\""));
    EXPECT_LT(text.find("\"eventTag\""), text.find("\"eventType\""));
    EXPECT_NE(text.find("\n  \"events\""), std::string::npos); // one member per line
    EXPECT_EQ(eventBackupFileName("u", "clip_0"), "u_clip_0.json");

    // No project: nothing written, no failure.
    EXPECT_TRUE(writeEventBackup(std::nullopt, "u", 0, "c", events, &error));
}

TEST(SequenceEvent, BlockedBackupFolderFailsWithAReason)
{
    SeqTempDir dir;
    std::filesystem::create_directories(dir.path / "Library");
    // A plain file sits where the folder should be, which makes creating the folder fail whatever
    // rights the test runs with. The temporary stream closes at the end of the statement, so its
    // content is on disk before the call.
    std::ofstream(dir.path / "Library" / "AnimationEventBackups") << "x";
    std::string error;
    EXPECT_FALSE(writeEventBackup(dir.path, "u", 0, "c", json::array(), &error));
    EXPECT_NE(error.find("AnimationEventBackups"), std::string::npos) << error;
    // The failed backup must not overwrite or remove the file that stands in its way.
    EXPECT_EQ(seqRead(dir.path / "Library" / "AnimationEventBackups"), "x");

    // A commit still reaches the engine and prints the failure once.
    Solvarin::Testing::FakeEditorBridge bridge;
    ::testing::internal::CaptureStdout();
    commitClipEvents(bridge, dir.path, "u", 1, "c", json::array({{{"name", "a"}}}));
    const std::string out = ::testing::internal::GetCapturedStdout();
    // A search from the end limited to position 0 matches only at the start, so this tests the
    // prefix and leaves the reason behind it open.
    EXPECT_EQ(out.rfind("[AnimationSequence] Failed to write event backup: ", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    ASSERT_EQ(bridge.calls.size(), 1u);
    EXPECT_EQ(bridge.calls[0], "setAnimationEvents u 1 [{\"name\":\"a\"}]");
    // Without a project: the engine write, no file and no message.
    ::testing::internal::CaptureStdout();
    commitClipEvents(bridge, std::nullopt, "u", 0, "c", json::array());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(bridge.calls.size(), 2u);
}

} // namespace
