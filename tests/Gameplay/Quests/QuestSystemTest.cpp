/*
 * Feeds the quest system JSON definitions, events, player positions and saved text, and checks
 * what comes back as runtime status, notifications, HUD state, log lines and serialized text. The
 * system is a single shared instance, so whatever one test leaves in it reaches the next; the
 * QuestFile fixture loads a text, captures the log of that load and resets the instance when it
 * goes out of scope. Emitted events become counted facts, objectives read their progress from
 * those facts, and completed quests unlock others. The later tests save and restore that state,
 * then pin down the order and the cost of the unlock passes.
 */
#include "Gameplay/Quests/QuestSystem.h"

#include "Assets/PakArchive.h"
#include "Support/PakBuilder.h"
#include "Support/TempFolder.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using Solvarin::QuestSystem;

// Six records go in and two quests come out. The second "main" loses to the first, and the record
// with an empty id, the one without objectives and the bare string are skipped without failing the
// load.
TEST(QuestSystem, LoadKeepsUsableQuestsAndEveryLoadStartsFromEmpty)
{
    TempFolder dir;
    auto& quests = QuestSystem::getInstance();
    writeFile(dir / "Quests.json", R"({"quests": [
        {"id": "main", "title": "Main", "objectives": [{"id": "o1", "event": "talk"}, {"id": "o2"}]},
        {"id": "main", "objectives": [{"id": "x", "event": "y"}]},
        {"id": "", "objectives": [{"id": "x", "event": "y"}]},
        {"id": "empty", "objectives": []},
        "junk",
        {"id": "side", "objectives": [{"id": "s", "event": "find"}]}
    ]})");
    EXPECT_TRUE(quests.loadDefinitions(dir / "Quests.json"));
    ASSERT_EQ(quests.getQuests().size(), 2u);
    EXPECT_EQ(quests.getQuests()[0].title, "Main");
    // Objective "o2" names no event, so it is dropped while its quest stays usable.
    EXPECT_EQ(quests.getQuests()[0].objectives.size(), 1u);
    // A quest without a title shows its id instead.
    EXPECT_EQ(quests.getQuests()[1].title, "side");

    // These fail the whole load, unlike the records skipped above: "quests" is not an array, the
    // root is not an object, the text is cut short, and an id has the wrong type.
    const char* failing[] = {R"({"quests": {}})", "[1]", "{", R"({"quests": [{"id": 4}]})"};
    for (const char* text : failing) {
        SCOPED_TRACE(text);
        // Loading the good file again on each round gives the failing load something to clear;
        // otherwise the emptiness checked below could be left over from the round before.
        ASSERT_TRUE(quests.loadDefinitions(dir / "Quests.json"));
        writeFile(dir / "Bad.json", text);
        EXPECT_FALSE(quests.loadDefinitions(dir / "Bad.json"));
        EXPECT_TRUE(quests.getQuests().empty());
    }
    ASSERT_TRUE(quests.loadDefinitions(dir / "Quests.json"));
    // A file that cannot be found clears the earlier definitions too, just as an unreadable one
    // does.
    EXPECT_FALSE(quests.loadDefinitions(dir / "missing.json"));
    EXPECT_TRUE(quests.getQuests().empty());
    quests.reset();
    EXPECT_TRUE(quests.getQuests().empty());
}

// The requested path, GameData/Quests.json, does not exist on disk. The definitions come from the
// entry "Quests.json" in the Content.spak that lies in the same folder.
TEST(QuestSystem, FallsBackToTheContentPakWhenTheFileIsMissing)
{
    TempFolder dir;
    const std::filesystem::path gameData = dir / "GameData";
    std::filesystem::create_directories(gameData);
    PakBuilder pak;
    pak.add("Quests.json", R"({"quests": [{"id": "packed", "objectives": [{"id": "o", "event": "e"}]}]})");
    const Bytes bytes = pak.build();
    writeFile((gameData / "Content.spak").string(), std::string(bytes.begin(), bytes.end()));
    // The archive state is shared across tests, so it is dropped here to let the lookup meet the
    // pak just written, and dropped again at the end so that later tests do not read from this
    // folder.
    Solvarin::PakArchive::reset();

    auto& quests = QuestSystem::getInstance();
    EXPECT_TRUE(quests.loadDefinitions((gameData / "Quests.json").string()));
    ASSERT_EQ(quests.getQuests().size(), 1u);
    EXPECT_EQ(quests.getQuests()[0].id, "packed");
    Solvarin::PakArchive::reset();
    quests.reset();
}

// Object keys come out in alphabetical order and without spaces, so equal states give equal text.
// Saved objectives carry no id, which means they can be matched to the definitions only by their
// position.
TEST(QuestSystem, SerializedStateIsCompactAndOrdered)
{
    TempFolder dir;
    writeFile(dir / "Quests.json", R"({"quests": [
        {"id": "harbour", "objectives": [{"id": "a", "event": "e"}, {"id": "b", "event": "f"}]}]})");
    auto& quests = QuestSystem::getInstance();
    ASSERT_TRUE(quests.loadDefinitions(dir / "Quests.json"));
    // "harbour" has neither autoStart nor start conditions, so loading leaves it locked with zero
    // progress on both objectives.
    EXPECT_EQ(quests.serializeState(),
        R"({"currentMapLocation":"","facts":{},"quests":[{"id":"harbour","objectives":[)"
        R"({"completed":false,"progress":0},{"completed":false,"progress":0}],"status":"locked"}],"version":1})");
    quests.reset();
    EXPECT_EQ(quests.serializeState(), R"({"currentMapLocation":"","facts":{},"quests":[],"version":1})");
}

TEST(QuestSystem, EveryPlaySessionStartsAFreshRun)
{
    auto& quests = QuestSystem::getInstance();
    auto& manager = Solvarin::SceneManager::getInstance();
    ::testing::internal::CaptureStdout();
    manager.setActiveScene(manager.createScene("Run"));
    // The revision is read after the scene has been made active, so the single step expected below
    // belongs to entering play mode alone.
    const auto before = quests.getRevision();
    manager.enterPlayMode();
    ASSERT_TRUE(manager.isPlaying());
    EXPECT_EQ(quests.getRevision(), before + 1);
    manager.exitPlayMode();
    // The scene manager is shared as well; the scene made here must not stay behind for other
    // tests.
    manager.destroyAllScenes();
    ::testing::internal::GetCapturedStdout();
}

namespace {

using Solvarin::QuestHUDState;
using Solvarin::QuestNotification;
using Solvarin::QuestStatus;

// Loads `text` as a project's definitions; the log lines are kept for the tests that check them.
struct QuestFile {
    // The members have default initializers, so the folder and the reference to the system are
    // ready before this body runs. The file is written before the capture starts, and both streams
    // are captured because loading reports success on one and refusal on the other.
    explicit QuestFile(const std::string& text)
    {
        writeFile(dir / "Quests.json", text);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        loaded = quests.loadDefinitions(dir / "Quests.json");
        out = ::testing::internal::GetCapturedStdout();
        err = ::testing::internal::GetCapturedStderr();
    }
    // Without this reset the definitions, facts and queued notifications would outlive the test
    // inside the shared instance.
    ~QuestFile() { quests.reset(); }

    std::string path() const { return dir / "Quests.json"; }
    // The runtime pointer is dereferenced unchecked, so the id must be that of a loaded quest.
    QuestStatus status(const std::string& id) const { return quests.getRuntime(id)->status; }
    // Empties the notification queue, oldest first, as "heading:text" strings. A second call right
    // after it returns nothing, which the tests use to separate what one step announced from what
    // the next one does.
    std::vector<std::string> drain()
    {
        std::vector<std::string> seen;
        for (QuestNotification note; quests.consumeNotification(note);)
            seen.push_back(note.heading + ":" + note.text);
        return seen;
    }
    // The emission's log lines are not asserted here.
    void emit(const std::string& event, const std::string& target, int count)
    {
        ::testing::internal::CaptureStdout();
        quests.emit(event, target, count);
        ::testing::internal::GetCapturedStdout();
    }

    TempFolder dir;
    // Two fixtures alive at the same time share this instance: the second load replaces the
    // definitions of the first, and from then on both see the same quests.
    QuestSystem& quests = QuestSystem::getInstance();
    bool loaded = false;
    std::string out, err;
};

} // namespace

// One document mixes usable, partly usable and unusable records of each kind. A missing or
// out-of-range value is replaced, an unusable record is dropped, and neither stops the load.
TEST(QuestDefinitions, EveryRecordKeepsWhatItCanAndDefaultsTheRest)
{
    QuestFile file(R"({
      "mapLocations": [
        {"id": "Box", "center": [1, 2, 3.5], "halfExtents": [1, 1, 1]},
        {"id": "Flat", "center": [1, 2], "halfExtents": [1, 1, 1]},
        {"id": "Odd", "center": [0, 0, 0], "halfExtents": [1, "1", 1]},
        {"center": [0, 0, 0], "halfExtents": [1, 1, 1]}],
      "discoveryTriggers": [
        {"target": "Well", "center": [0, 0, 0], "radius": 0.01},
        {"event": "found", "target": "Tree", "center": [5, 0, 0]},
        {"event": "found", "center": [5, 0, 0]},
        {"event": "found", "target": "Rock", "center": [5, 0]}],
      "quests": [
        {"id": "a", "description": "D", "autoStart": true, "notifyOnStart": false, "notifyOnComplete": true,
         "prerequisites": ["x", 3, "y"], "startConditions": [{"event": "e", "requiredCount": -3}, {"target": "t"}],
         "objectives": [
           {"id": "o1", "event": "e", "target": "t", "requiredCount": 0, "hidden": true, "mapLocations": ["Box", 1],
            "variants": [{"title": "V"}, {"event": "v", "requiredCount": 2.9}, {"conditions": [{"event": "c"}]}]},
           {"id": "o2", "title": "Second", "event": "f", "requiredCount": -3, "notifyOnComplete": true},
           {"id": "o3", "title": "No event"}]},
        {"id": "dup", "objectives": [{"id": "o"}]},
        {"id": "dup", "title": "Second", "objectives": [{"id": "o", "event": "e"}]},
        {"id": "dup", "title": "Third", "objectives": [{"id": "o", "event": "e"}]}
      ]})");
    ASSERT_TRUE(file.loaded) << file.err;
    const auto& locations = file.quests.getMapLocations();
    // Only "Box" survives: "Flat" has two centre coordinates instead of three, "Odd" has a string
    // among its extents, and the last record has no id.
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_EQ(locations[0].id, "Box");
    EXPECT_EQ(locations[0].center[2], 3.5f);

    const auto& triggers = file.quests.getDiscoveryTriggers();
    // Two of four triggers remain. The third has no target and the fourth has a centre of two
    // numbers.
    ASSERT_EQ(triggers.size(), 2u);
    // "Well" names no event and gets the default one. Its radius of 0.01 is raised to the minimum
    // of 0.1, whereas "Tree", which gives no radius, gets 1.
    EXPECT_EQ(triggers[0].event, "location.discovered");
    EXPECT_EQ(triggers[0].radius, 0.1f);
    EXPECT_EQ(triggers[1].target, "Tree");
    EXPECT_EQ(triggers[1].radius, 1.0f);

    ASSERT_EQ(file.quests.getQuests().size(), 2u);
    EXPECT_EQ(file.quests.getQuests()[1].title, "Second"); // an unusable first "dup" leaves its id free
    const auto& quest = file.quests.getQuests()[0];
    EXPECT_EQ(quest.title, "a");
    EXPECT_EQ(quest.description, "D");
    EXPECT_TRUE(quest.autoStart);
    EXPECT_FALSE(quest.notifyOnStart);
    EXPECT_TRUE(quest.notifyOnComplete);
    // The number between the two names is left out and the names keep their order.
    EXPECT_EQ(quest.prerequisites, (std::vector<std::string> {"x", "y"}));
    // The condition that has a target but no event is dropped. The other asks for -3 and is raised
    // to 1, as a count below one would hold before anything had happened.
    ASSERT_EQ(quest.startConditions.size(), 1u);
    EXPECT_EQ(quest.startConditions[0].requiredCount, 1);
    // "o3" has a title but no event, so nothing could ever advance it, and it is dropped.
    ASSERT_EQ(quest.objectives.size(), 2u);
    const auto& first = quest.objectives[0];
    EXPECT_EQ(first.title, "o1");
    EXPECT_EQ(first.target, "t");
    EXPECT_EQ(first.requiredCount, 1);
    EXPECT_TRUE(first.hidden);
    EXPECT_EQ(first.mapLocations, (std::vector<std::string> {"Box"}));
    // The variant with only a title has neither an event nor conditions to select it and is
    // dropped, so index 0 is the one with event "v". Its count of 2.9 is cut to 2, not rounded.
    ASSERT_EQ(first.variants.size(), 2u);
    EXPECT_EQ(first.variants[0].requiredCount, 2);
    EXPECT_EQ(first.variants[1].conditions.size(), 1u);
    EXPECT_EQ(quest.objectives[1].requiredCount, 1);
    EXPECT_TRUE(quest.objectives[1].notifyOnComplete);
}

// A value of the wrong type refuses the whole file, in contrast to a missing value, which is
// defaulted or costs just its own record.
TEST(QuestDefinitions, UnusableFilesAreRefusedWithTheirMessageAndLeaveNothingLoaded)
{
    // The quest starts by itself and a map box is present, so a loaded file leaves quests, runtime
    // state, locations and an active HUD, all of which the refused load has to clear.
    const std::string good = R"({"quests": [{"id": "q", "autoStart": true, "objectives": [{"id": "o", "event": "e"}]}],
        "mapLocations": [{"id": "Box", "center": [0, 0, 0], "halfExtents": [1, 1, 1]}]})";
    // The first text is cut short and the second has an array as its root. The others are
    // well-formed JSON with one wrongly typed member each, at different depths: quest, objective,
    // variant, start condition, trigger and location.
    const std::string refused[] = {
        R"({"quests": [{"id": "q", "objectives": [{"id": "o", "ev)",
        R"([{"quests": []}])",
        R"({"quests": [{"id": "q", "title": 4, "objectives": [{"id": "o", "event": "e"}]}]})",
        R"({"quests": [{"id": "q", "autoStart": "yes", "objectives": [{"id": "o", "event": "e"}]}]})",
        R"({"quests": [{"id": "q", "objectives": {"id": "o", "event": "e"}}]})",
        R"({"quests": [{"id": "q", "objectives": [{"id": "o", "event": "e", "requiredCount": "3"}]}]})",
        R"({"quests": [{"id": "q", "objectives": [{"id": "o", "event": "e", "hidden": 1}]}]})",
        R"({"quests": [{"id": "q", "objectives": [{"id": "o", "event": "e", "variants": [{"title": 2}]}]}]})",
        R"({"quests": [{"id": "q", "startConditions": [{"event": 5}], "objectives": [{"id": "o", "event": "e"}]}]})",
        R"({"quests": [], "discoveryTriggers": [{"target": "W", "radius": "big", "center": [0, 0, 0]}]})",
        R"({"quests": [], "mapLocations": [{"id": 7, "center": [0, 0, 0], "halfExtents": [1, 1, 1]}]})",
    };
    for (const std::string& text : refused) {
        SCOPED_TRACE(text);
        // A new fixture on each round reloads the good file, so every refused text starts from a
        // filled system.
        QuestFile file(good);
        ASSERT_TRUE(file.loaded);
        writeFile(file.dir / "Bad.json", text);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(file.quests.loadDefinitions(file.dir / "Bad.json"));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[Quest] Invalid quest definition file: " + (file.dir / "Bad.json") + "\n");
        EXPECT_TRUE(file.quests.getQuests().empty());
        EXPECT_TRUE(file.quests.getMapLocations().empty());
        EXPECT_TRUE(file.quests.getRuntime().empty());
        EXPECT_FALSE(file.quests.getHUDState().active);
    }

    // One byte past the size limit is not read at all; the same document padded to the limit loads.
    const std::string small = R"({"quests": [{"id": "q", "objectives": [{"id": "o", "event": "e"}]}]})";
    // The limit is 64 << 20, or 67,108,864 bytes. Trailing spaces are legal JSON whitespace, so
    // the padding changes the size and nothing else about the document.
    for (const size_t size : {size_t(64) << 20, (size_t(64) << 20) + 1}) {
        SCOPED_TRACE(size);
        std::string text = small;
        text.resize(size, ' ');
        QuestFile file(text);
        EXPECT_EQ(file.loaded, size == size_t(64) << 20);
        // An oversized file is turned down without the "Invalid quest definition file" message,
        // because its content is not looked at.
        EXPECT_TRUE(file.err.empty());
    }
}

TEST(QuestDefinitions, LoadStartsQuestsThatStartByThemselvesBeforeTheLoadedLine)
{
    QuestFile file(R"({"quests": [
        {"id": "loud", "title": "Loud", "autoStart": true, "objectives": [{"id": "o", "event": "e"}]},
        {"id": "quiet", "autoStart": true, "notifyOnStart": false, "objectives": [{"id": "o", "event": "e"}]},
        {"id": "later", "autoStart": true, "prerequisites": ["loud"], "objectives": [{"id": "o", "event": "e"}]},
        {"id": "asked", "objectives": [{"id": "o", "event": "e"}]}]})");
    ASSERT_TRUE(file.loaded);
    // Quests that start during the load are logged in file order, ahead of the summary line. The
    // summary counts all four loaded quests, not the two that started.
    EXPECT_EQ(file.out,
        "[Quest] Started: loud\n[Quest] Started: quiet\n[Quest] Loaded 4 quest(s) from " + file.path() + "\n");
    EXPECT_EQ(file.status("loud"), QuestStatus::Active);
    // "loud" is active but not completed, and a prerequisite is met by completion alone.
    EXPECT_EQ(file.status("later"), QuestStatus::Locked);
    // "quiet" started too, but its notifyOnStart is false, so it appears in the log and not in the
    // queue.
    EXPECT_EQ(file.drain(), (std::vector<std::string> {"NEW OBJECTIVE:Loud"}));

    // A well-formed file with no quests is read and logged, yet the load returns false. This load
    // also replaces the definitions of the fixture above, so that one must not be asked for its
    // quests after this point.
    QuestFile empty(R"({"quests": []})");
    EXPECT_FALSE(empty.loaded);
    EXPECT_EQ(empty.out, "[Quest] Loaded 0 quest(s) from " + empty.path() + "\n");
}

TEST(QuestRuntime, EmitCountsFactsSaturatingAndIgnoresEmptyEvents)
{
    QuestFile file(R"({"quests": [{"id": "q", "autoStart": true, "objectives": [
        {"id": "any", "event": "kill", "requiredCount": 3}, {"id": "wolf", "event": "kill", "target": "Wolf",
         "requiredCount": 3}]}],
        "mapLocations": [{"id": "Cave", "center": [0, 0, 0], "halfExtents": [1, 1, 1]}]})");
    auto& quests = file.quests;
    // A count of zero or less, or an empty event name, must leave both the facts and the revision
    // alone.
    struct Ignored {
        const char* event;
        int count;
    };
    for (const Ignored& c : {Ignored {"kill", 0}, Ignored {"kill", -1}, Ignored {"", 4}}) {
        SCOPED_TRACE(c.count);
        const auto revision = quests.getRevision();
        file.emit(c.event, "Wolf", c.count);
        EXPECT_EQ(quests.getRevision(), revision);
        EXPECT_EQ(quests.factCount("kill", ""), 0);
    }

    // One emission adds to two facts, the event with its target and the event with an empty
    // target, which is the total. Wolf 2 and Bear 1 therefore give a total of 3, which completes
    // the objective without a target, while the one for "Wolf" stands at 2 of 3.
    file.emit("kill", "Wolf", 2);
    const auto revision = quests.getRevision();
    file.emit("kill", "Bear", 1);
    EXPECT_GT(quests.getRevision(), revision);
    EXPECT_EQ(quests.factCount("kill", "Wolf"), 2);
    EXPECT_EQ(quests.factCount("kill", "Bear"), 1);
    EXPECT_EQ(quests.factCount("kill", ""), 3);
    EXPECT_EQ(quests.getRuntime("q")->objectives[0].progress, 3);
    EXPECT_TRUE(quests.getRuntime("q")->objectives[0].completed);
    EXPECT_EQ(quests.getRuntime("q")->objectives[1].progress, 2);

    // The first count is 2147478648; adding 5000 would give 2147483648, one more than a 32-bit
    // signed integer holds. The fact stops at 2147483647 instead of wrapping to a negative number,
    // and stays there on the next emission.
    file.emit("gold", "", 2147483647 - 4999);
    file.emit("gold", "", 5000);
    EXPECT_EQ(quests.factCount("gold", ""), 2147483647);
    file.emit("gold", "", 1);
    EXPECT_EQ(quests.factCount("gold", ""), 2147483647);

    // Where an item was taken is remembered only inside a map location.
    file.emit("item.acquired", "Key", 1);
    // The origin is inside the "Cave" box, so from here on acquired items are also recorded under
    // "item@location".
    quests.updatePlayerPosition(0, 0, 0);
    file.emit("item.acquired", "Key", 2);
    // Only the two keys taken inside the cave count here; the one taken before the position was
    // known counts just towards the plain total of 3. The located fact keeps no total, which is
    // why the empty target reads 0.
    EXPECT_EQ(quests.factCount("item.acquired_at", "Key@Cave"), 2);
    EXPECT_EQ(quests.factCount("item.acquired_at", ""), 0);
    EXPECT_EQ(quests.factCount("item.acquired", ""), 3);
}

TEST(QuestRuntime, UnlocksStartsAndNotificationOrder)
{
    QuestFile file(R"({"quests": [
        {"id": "first", "title": "First", "notifyOnComplete": true, "objectives": [
            {"id": "o", "title": "Talk", "event": "talk", "notifyOnComplete": true}]},
        {"id": "either", "startConditions": [{"event": "a", "requiredCount": 2}, {"event": "b"}],
         "objectives": [{"id": "o", "event": "never"}]},
        {"id": "orphan", "autoStart": true, "prerequisites": ["nowhere"], "objectives": [{"id": "o", "event": "x"}]},
        {"id": "chained", "title": "Chained", "autoStart": true, "notifyOnComplete": true,
         "prerequisites": ["first"], "objectives": [{"id": "o", "title": "Talk", "event": "talk",
         "notifyOnComplete": true}]}]})");
    auto& quests = file.quests;
    // An explicit start still needs the prerequisites: one names a quest that does not exist, the
    // other a quest that is not completed. An unknown id is refused in the same way.
    EXPECT_FALSE(quests.startQuest("orphan"));
    EXPECT_FALSE(quests.startQuest("chained"));
    EXPECT_FALSE(quests.startQuest("missing"));

    // One fulfilled start condition is enough; "a" has not been emitted at all.
    file.emit("b", "", 1);
    EXPECT_EQ(file.status("either"), QuestStatus::Active);

    // Facts met before the start complete the quest at once; what it unlocks starts at the next evaluation.
    file.emit("talk", "", 1);
    // The objective's fact already holds, but "first" has neither autoStart nor start conditions,
    // so it waits for an explicit start.
    EXPECT_EQ(file.status("first"), QuestStatus::Locked);
    // Discards the notification from the start of "either", so that the next drain holds the
    // announcements of "first" alone.
    file.drain();
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(quests.startQuest("first"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Quest] Started: first\n[Quest] Completed: first\n");
    // A quest that has been completed cannot be started a second time.
    EXPECT_FALSE(quests.startQuest("first"));
    EXPECT_EQ(file.drain(),
        (std::vector<std::string> {"NEW OBJECTIVE:First", "OBJECTIVE COMPLETE:Talk", "QUEST COMPLETE:First"}));
    EXPECT_EQ(file.status("chained"), QuestStatus::Locked);
    // The event is one that no quest mentions. Any accepted event triggers an evaluation, and this
    // one finds "chained" unlocked; its "talk" fact is already there, so it starts and completes
    // in one go.
    file.emit("noise", "", 1);
    EXPECT_EQ(file.drain(),
        (std::vector<std::string> {"NEW OBJECTIVE:Chained", "OBJECTIVE COMPLETE:Talk", "QUEST COMPLETE:Chained"}));
    EXPECT_EQ(file.status("orphan"), QuestStatus::Locked);

    // Forty entries go into a queue that keeps 32. The oldest eight, 0 to 7, are pushed out,
    // leaving 8 to 39.
    for (int i = 0; i < 40; ++i)
        quests.pushNotification({QuestNotification::NewObjective, "n", "H", std::to_string(i)});
    const std::vector<std::string> kept = file.drain();
    ASSERT_EQ(kept.size(), QuestSystem::kMaxNotifications);
    EXPECT_EQ(kept.front(), "H:8");
    EXPECT_EQ(kept.back(), "H:39");
    // With the queue empty, the call returns false and leaves its argument as it was.
    QuestNotification untouched {QuestNotification::QuestComplete, "u", "U", "u"};
    EXPECT_FALSE(quests.consumeNotification(untouched));
    EXPECT_EQ(untouched.questId, "u");
}

TEST(QuestRuntime, HudShowsTheFirstVisibleObjectiveWithMatchingVariants)
{
    // "secret" comes first in the file and is active throughout, but its sole objective is hidden,
    // so the HUD has to pass over it to reach "main".
    QuestFile file(R"({"quests": [
        {"id": "secret", "autoStart": true, "objectives": [{"id": "h", "event": "e", "hidden": true}]},
        {"id": "main", "title": "Main", "autoStart": true, "objectives": [
            {"id": "done", "event": "start"},
            {"id": "find", "title": "Find", "description": "Look", "event": "gem", "requiredCount": 3,
             "mapLocations": ["Hall"], "variants": [
                {"title": "Dig", "description": "Spade", "event": "spade", "mapLocations": ["Pit"]},
                {"conditions": [{"event": "spade"}, {"event": "map"}]}]}]}]})");
    auto& quests = file.quests;
    file.emit("start", "", 1);
    file.emit("gem", "", 5);
    QuestHUDState hud = quests.getHUDState();
    EXPECT_FALSE(hud.active); // every objective of "main" is complete
    // Five gems were emitted for an objective that needs three: the fact counts them all, while
    // the objective's progress stops at its required count.
    EXPECT_EQ(quests.getRuntime("main")->objectives[1].progress, 3);
    // An inactive HUD state reports a required count of 1, not 0.
    EXPECT_EQ(hud.requiredCount, 1);

    // The same "main" without its first objective. This load replaces the definitions above, and
    // `quests` and `fresh.quests` now name the same instance.
    QuestFile fresh(R"({"quests": [
        {"id": "secret", "autoStart": true, "objectives": [{"id": "h", "event": "e", "hidden": true}]},
        {"id": "main", "title": "Main", "autoStart": true, "objectives": [
            {"id": "find", "title": "Find", "description": "Look", "event": "gem", "requiredCount": 3,
             "mapLocations": ["Hall"], "variants": [
                {"title": "Dig", "description": "Spade", "event": "spade", "mapLocations": ["Pit"]},
                {"conditions": [{"event": "spade"}, {"event": "map"}]}]}]}]})");
    struct Step {
        const char* event;
        const char* title;
        const char* description;
        std::vector<std::string> locations;
    };
    // The steps build on each other. "spade" matches the first variant, which replaces title,
    // description and locations. "map" makes the second match as well, since both its conditions
    // now hold; it has no texts, so "Dig" and "Spade" remain, but its empty location list replaces
    // "Pit".
    const Step steps[] = {
        {"gem", "Find", "Look", {"Hall"}},
        {"spade", "Dig", "Spade", {"Pit"}},
        {"map", "Dig", "Spade", {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.event);
        fresh.emit(step.event, "", 1);
        hud = fresh.quests.getHUDState();
        EXPECT_TRUE(hud.active);
        EXPECT_EQ(hud.questId, "main");
        EXPECT_EQ(hud.questTitle, "Main");
        EXPECT_EQ(hud.objectiveId, "find");
        EXPECT_EQ(hud.objectiveTitle, step.title);
        EXPECT_EQ(hud.objectiveDescription, step.description);
        EXPECT_EQ(hud.mapLocations, step.locations);
        // The events that select a variant do not advance the objective, so progress stays at the
        // one gem from the first step.
        EXPECT_EQ(hud.progress, 1);
        EXPECT_EQ(hud.requiredCount, 3);
    }
}

TEST(QuestRuntime, MapBoxesAreInclusiveAndTriggersFireOnce)
{
    // "Hall" spans -2 to 2 in x and -1 to 1 in y and z; "Yard" spans -2 to 8 in x and -5 to 5 in y
    // and z. Every point of "Hall" is thus also in "Yard", and the file order decides which one is
    // current.
    QuestFile file(R"({"quests": [],
        "mapLocations": [{"id": "Hall", "center": [0, 0, 0], "halfExtents": [2, 1, 1]},
                         {"id": "Yard", "center": [3, 0, 0], "halfExtents": [5, 5, 5]}],
        "discoveryTriggers": [{"target": "Well", "center": [0, 5, 0], "radius": 1},
                              {"event": "seen", "target": "Tower", "center": [20, 0, 0], "radius": 1}]})");
    auto& quests = file.quests;
    struct Move {
        float x, y, z;
        const char* location;
        int hallEntries;
    };
    const Move moves[] = {
        {2, 1, -1, "Hall", 1},   // on a corner of both boxes: the first in file order
        {-2.01f, 0, 0, "", 1},   // just outside both: no event for leaving
        {5, 0, 0, "Yard", 1},
        {1, 0, 0, "Hall", 2},
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.x);
        const auto revision = quests.getRevision();
        quests.updatePlayerPosition(move.x, move.y, move.z);
        EXPECT_EQ(quests.getCurrentMapLocation(), move.location);
        // Entries are counted, not presence: the count rises when the player comes back from
        // "Yard" and stays the same while elsewhere.
        EXPECT_EQ(quests.factCount("location.entered", "Hall"), move.hallEntries);
        // Each of these moves changes the current location, and leaving for nowhere raises the
        // revision as well although it emits no event.
        EXPECT_GT(quests.getRevision(), revision);
    }

    // Both positions lie within the trigger's radius of 1, the first exactly at that distance, and
    // together they yield one discovery.
    quests.updatePlayerPosition(0, 4, 0);
    quests.updatePlayerPosition(0, 5, 0);
    EXPECT_EQ(quests.factCount("location.discovered", "Well"), 1);
    // The fact is emitted by hand before the player gets near. The trigger treats a fact that
    // already exists as discovered, so arriving at the tower leaves the count at 3.
    file.emit("seen", "Tower", 3);
    quests.updatePlayerPosition(20, 0, 0);
    EXPECT_EQ(quests.factCount("seen", "Tower"), 3);
    const auto revision = quests.getRevision();
    // Repeating the same position changes neither location nor facts, so the revision must hold
    // still.
    quests.updatePlayerPosition(20, 0, 0);
    EXPECT_EQ(quests.getRevision(), revision);
}

// A fact's key is the event, the separator U+001F and the target, and an empty target marks the
// total. Keys are sorted, but the quests keep their file order, "b" before "a".
TEST(QuestState, SavedTextIsOrderedEscapedAndReadsBackByteForByte)
{
    QuestFile file(R"({"quests": [
        {"id": "b", "autoStart": true, "objectives": [{"id": "o", "event": "e", "requiredCount": 4}]},
        {"id": "a", "objectives": [{"id": "o", "event": "e"}]}],
        "mapLocations": [{"id": "Hall", "center": [0, 0, 0], "halfExtents": [1, 1, 1]}]})");
    auto& quests = file.quests;
    file.emit("e", "Z", 2);
    quests.updatePlayerPosition(0, 0, 0);
    const std::string saved = quests.serializeState();
    EXPECT_EQ(saved,
        R"({"currentMapLocation":"Hall","facts":{"e\u001f":2,"e\u001fZ":2,"location.entered\u001f":1,)"
        R"("location.entered\u001fHall":1},"quests":[{"id":"b","objectives":[{"completed":false,"progress":2}],)"
        R"("status":"active"},{"id":"a","objectives":[{"completed":false,"progress":0}],"status":"locked"}],)"
        R"("version":1})");
    ::testing::internal::CaptureStdout();
    // Clears the run first, so the text compared below can come only from what was restored.
    quests.restartRuntime();
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(quests.restoreState(saved));
    EXPECT_EQ(quests.serializeState(), saved);
    EXPECT_EQ(quests.factCount("e", "Z"), 2);

    // A module's target that is not UTF-8 is saved with a replacement character rather than failing the save.
    file.emit("e", "\xff", 1);
    EXPECT_NE(quests.serializeState().find("\"e\\u001f\xEF\xBF\xBD\":1"), std::string::npos);
}

TEST(QuestState, RestoreTakesWhatItCanAndRefusesOnlyNonObjects)
{
    QuestFile file(R"({"quests": [
        {"id": "two", "objectives": [{"id": "a", "event": "a"}, {"id": "b", "event": "b"}]},
        {"id": "four", "objectives": [{"id": "a", "event": "a"}, {"id": "b", "event": "b"},
            {"id": "c", "event": "c"}, {"id": "d", "event": "d"}]},
        {"id": "auto", "autoStart": true, "objectives": [{"id": "a", "event": "never"}]}]})");
    auto& quests = file.quests;
    file.drain();
    // Three saved objectives are applied to a quest that defines two and to one that defines four,
    // covering both a surplus and a shortage. The -2 in the middle has to come back as 0.
    const std::string three = R"([{"completed":true,"progress":1},{"completed":false,"progress":-2},)"
                              R"({"completed":true,"progress":9}])";
    struct Case {
        std::string text;
        std::string facts;      // expected "facts" member of the text saved after the restore
        std::string twoStatus;  // expected status of "two"
        int32_t fourSecond;     // expected progress of the second objective of "four"
    };
    // Case one drops the fraction and the string, lifts -4 to 0 and caps 3000000000 at 2147483647;
    // its version number is no obstacle. Case two ignores facts given as an array, the misspelt
    // status "Active" and a progress written as a string. Case three ignores quests given as an
    // object and a numeric location. Case four skips a numeric id, and the numeric status leaves
    // "four" locked while its saved progress of 6 is still taken.
    const Case cases[] = {
        {R"({"version":7,"facts":{"x\u001f":2.5,"y\u001f":-4,"z\u001f":3000000000,"w\u001f":"1"},)"
         R"("quests":[{"id":"two","status":"completed","objectives":)" + three + R"(},)"
         R"({"id":"four","status":"active","objectives":)" + three + "}]}",
            R"({"y\u001f":0,"z\u001f":2147483647})", "completed", 0},
        {R"({"facts":[1,2],"quests":[{"id":"two","status":"Active"},{"id":"four","status":"active",)"
         R"("objectives":[{"progress":1},{"progress":"5","completed":"yes"},7]}]})",
            "{}", "locked", 0},
        {R"({"facts":{"a\u001f":1},"quests":{"id":"two"},"currentMapLocation":4})", R"({"a\u001f":1})", "locked", 0},
        {R"({"quests":[{"id":3,"status":"active"},{"id":"four","status":2,"objectives":[{},{"progress":6}]}]})",
            "{}", "locked", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // This fact must be gone after the restore, which shows that saved facts replace the
        // current ones and are not merged into them.
        file.emit("junk", "", 1);
        const auto revision = quests.getRevision();
        ASSERT_TRUE(quests.restoreState(c.text));
        EXPECT_GT(quests.getRevision(), revision);
        const nlohmann::json state = nlohmann::json::parse(quests.serializeState());
        EXPECT_EQ(state["facts"].dump(), c.facts);
        EXPECT_EQ(state["currentMapLocation"], "");
        EXPECT_EQ(state["quests"][0]["status"], c.twoStatus);
        ASSERT_EQ(state["quests"][1]["objectives"].size(), 4u);
        EXPECT_EQ(state["quests"][1]["objectives"][1]["progress"], c.fourSecond);
        // No case provides a usable fourth objective, so it falls back to the untouched state.
        EXPECT_EQ(state["quests"][1]["objectives"][3].dump(), R"({"completed":false,"progress":0})");
        // Quests the save leaves locked may start at once, but without notifications.
        EXPECT_EQ(state["quests"][2]["status"], "active");
        EXPECT_TRUE(file.drain().empty());
    }
    // Objectives are taken as saved, the saved-three-into-two case keeping the first two.
    ASSERT_TRUE(quests.restoreState(cases[0].text));
    // The status is kept as saved even though the second objective is incomplete: restoring does
    // not work out the status again from the objectives.
    EXPECT_NE(quests.serializeState().find(R"({"id":"two","objectives":[{"completed":true,"progress":1},)"
                                           R"({"completed":false,"progress":0}],"status":"completed"})"),
        std::string::npos);

    // Text that is not a JSON object changes nothing, not even the revision.
    file.emit("kept", "", 1);
    const std::string before = quests.serializeState();
    const auto revision = quests.getRevision();
    // In order: empty text, a truncated object, an array, a bare string, and a complete object
    // followed by extra characters.
    for (const char* text : {"", "{\"facts\":", "[1]", "\"state\"", "{\"facts\":{}} trailing"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(quests.restoreState(text));
        EXPECT_EQ(quests.serializeState(), before);
        EXPECT_EQ(quests.getRevision(), revision);
    }
}

// The restore leaves the quest active even though its objective is done. Completion is found at
// the next evaluation, which an unrelated event is enough to cause.
TEST(QuestState, ARestoredActiveQuestCompletesAtTheNextEvent)
{
    QuestFile file(R"({"quests": [{"id": "q", "title": "Q", "notifyOnComplete": true,
        "objectives": [{"id": "o", "event": "e", "notifyOnComplete": true}]}]})");
    ASSERT_TRUE(file.quests.restoreState(R"({"facts":{"e\u001f":1},)"
                                         R"("quests":[{"id":"q","status":"active","objectives":[{"completed":true,"progress":1}]}]})"));
    EXPECT_EQ(file.status("q"), QuestStatus::Active);
    file.emit("other", "", 1);
    EXPECT_EQ(file.status("q"), QuestStatus::Completed);
    // The objective was already complete in the save, so it is not announced again; only the
    // quest's own completion is new.
    EXPECT_EQ(file.drain(), (std::vector<std::string> {"QUEST COMPLETE:Q"}));
}

namespace {

// The "[Quest] Started: " and "[Quest] Completed: " lines of `text`, as "+id" and "=id", in order.
std::vector<std::string> questSteps(const std::string& text)
{
    std::vector<std::string> steps;
    size_t at = 0;
    // Lines are taken up to each newline, so any text after the last newline is left out.
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = text.substr(at, end - at);
        const std::pair<const char*, const char*> marks[] = {{"[Quest] Started: ", "+"}, {"[Quest] Completed: ", "="}};
        // Searching backwards from position 0 can match only at the start of the line, which makes
        // this a prefix test. Other log lines match neither mark and are passed over.
        for (const auto& [prefix, mark] : marks)
            if (line.rfind(prefix, 0) == 0)
                steps.push_back(mark + line.substr(std::string(prefix).size()));
    }
    return steps;
}

} // namespace

// The order in which one event starts and completes quests: passes in file order, each seeing what the
// pass before it completed; a quest after the one it needs starts in the same pass, one before it in the next.
TEST(QuestRuntime, UnlocksStartQuestsPassByPassInFileOrder)
{
    struct Case {
        const char* name;
        // "id:prerequisite,prerequisite:rule" per quest, in file order; rule "auto" starts by itself, "s"
        // when the fact "s" holds, "" never by itself. Every objective waits for "go" except those of ids
        // starting with "slow", which wait for "never".
        std::vector<std::string> quests;
        std::string event;
        std::vector<std::string> steps;
    };
    // "a" is already active in these chains, so the event completes it before any locked quest is
    // looked at. In the "later dependants" case the first pass starts only "p", because "r", "q"
    // and "s" come before it. The second reaches "q" and then "s", which follows it, and the third
    // gets back to "r". A started quest completes at once because "go" already holds. Quests that
    // need themselves, each other or an unknown id stay locked.
    const Case cases[] = {
        {"a chain in file order completes in one pass", {"a::auto", "b:a:auto", "c:b:auto"}, "go",
            {"=a", "+b", "=b", "+c", "=c"}},
        {"a chain listed last to first takes a pass a link", {"c:b:auto", "b:a:auto", "a::auto"}, "go",
            {"=a", "+b", "=b", "+c", "=c"}},
        {"a diamond waits for both sides", {"d:b,c:auto", "b:a:auto", "e:a:auto", "c:a:auto", "a::auto"}, "go",
            {"=a", "+b", "=b", "+e", "=e", "+c", "=c", "+d", "=d"}},
        {"later dependants join the pass, earlier ones the next",
            {"r:q:auto", "q:p:auto", "s:q:auto", "p:a:auto", "a::auto"}, "go",
            {"=a", "+p", "=p", "+q", "=q", "+s", "=s", "+r", "=r"}},
        {"a started quest that does not complete unlocks nothing",
            {"after:slow:auto", "slow:a:auto", "also:a:auto", "a::auto"}, "go", {"=a", "+slow", "+also", "=also"}},
        {"a fact starts only what names it and has its prerequisites", {"x:a:s", "y::", "a::auto", "z::s", "w::t"},
            "s", {"+z"}},
        {"the event that completes also starts", {"x:a:go", "y:a:", "a::auto", "z:x:auto"}, "go",
            {"=a", "+x", "=x", "+z", "=z"}},
        {"repeated, missing, own and cyclic prerequisites",
            {"twice:a,a:auto", "lost:a,nowhere:auto", "self:self:auto", "p:q:auto", "q:p:auto", "a::auto"}, "go",
            {"=a", "+twice", "=twice"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json quests = nlohmann::json::array();
        for (const std::string& text : c.quests) {
            // "d:b,c:auto" splits into id "d", needs "b,c" and rule "auto"; "y::" gives an empty
            // list and an empty rule.
            const size_t first = text.find(':'), second = text.find(':', first + 1);
            const std::string id = text.substr(0, first), needs = text.substr(first + 1, second - first - 1),
                              rule = text.substr(second + 1);
            // The outermost braces around the objective make an array with one object in it. The
            // "slow" ids wait for an event that is not emitted, so those quests start without
            // completing.
            nlohmann::json quest = {{"id", id},
                {"objectives", {{{"id", "o"}, {"event", id.rfind("slow", 0) == 0 ? "never" : "go"}}}}};
            nlohmann::json prerequisites = nlohmann::json::array();
            for (size_t at = 0; at < needs.size();) {
                // With no further comma the end of the text serves as one. For "b,c" the loop
                // takes "b" at 0 and "c" at 2, then stops with the position at 4.
                const size_t comma = std::min(needs.find(',', at), needs.size());
                prerequisites.push_back(needs.substr(at, comma - at));
                at = comma + 1;
            }
            quest["prerequisites"] = prerequisites;
            if (rule == "auto")
                quest["autoStart"] = true;
            else if (!rule.empty())
                quest["startConditions"] = {{{"event", rule}}};
            quests.push_back(quest);
        }
        QuestFile file(nlohmann::json {{"quests", quests}}.dump());
        ASSERT_TRUE(file.loaded);
        ::testing::internal::CaptureStdout();
        // Calls the system directly, as the fixture's own emit would swallow the log lines that
        // are compared here.
        file.quests.emit(c.event, "", 1);
        EXPECT_EQ(questSteps(::testing::internal::GetCapturedStdout()), c.steps);
    }
}

// A long chain listed last to first: one event completes it all, each quest examined a bounded number of
// times rather than once a link (which took tens of seconds for 60,000 quests).
TEST(QuestRuntime, AChainListedLastToFirstIsWalkedOnceALink)
{
    constexpr int kLinks = 3000;
    nlohmann::json quests = nlohmann::json::array();
    // Writes "q2999" first and "q0" last, so every quest stands ahead of the one it needs. Only
    // "q0" has no prerequisite and starts during the load.
    for (int i = kLinks - 1; i >= 0; --i) {
        nlohmann::json quest = {{"id", "q" + std::to_string(i)}, {"autoStart", true},
            {"objectives", {{{"id", "o"}, {"event", "go"}}}}};
        if (i > 0)
            quest["prerequisites"] = {"q" + std::to_string(i - 1)};
        quests.push_back(quest);
    }
    QuestFile file(nlohmann::json {{"quests", quests}}.dump());
    ASSERT_TRUE(file.loaded);
    // Read after the load, so the visits made while loading do not count against the limit.
    const unsigned long long before = file.quests.getUnlockVisits();
    file.emit("go", "", 1);
    for (int i : {0, kLinks / 2, kLinks - 1})
        EXPECT_EQ(file.status("q" + std::to_string(i)), QuestStatus::Completed) << i;
    // The limit is 9,000 visits for 3,000 quests. Scanning the whole list again for every link
    // would come to about nine million.
    EXPECT_LE(file.quests.getUnlockVisits() - before, 3ull * kLinks);
}
