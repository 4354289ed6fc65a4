/*
 * Checks the editor's asset list and the runner that starts external tasks. The asset tests write
 * small files into a temporary folder, let EditorState scan them and drain a fake scheduler, since
 * results are published only when its queue runs. The runner tests start real child processes
 * through a Python host script and pump the scheduler until the completion callback delivers an
 * exit status. Time is advanced by hand, so polls and the grace period after a cancel happen at
 * chosen moments, while process output arrives in real time.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Support/TempFolder.h"
#include "UI/Build/EditorTaskRunner.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <fstream>
#include <mutex>

#include <sys/time.h>

using namespace Solvarin;
using namespace Solvarin::Testing;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Sets access and modification time alike, cut to whole seconds since the epoch, so a test can
// make a file newer or older without waiting.
void setTime(const fs::path& file, double seconds)
{
    timeval times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_usec = times[1].tv_usec = 0;
    ::utimes(file.c_str(), times);
}

// Keeps the order of the input, so comparing the result checks sorting as well as content.
std::vector<std::string> names(const std::vector<AssetInfo>& assets)
{
    std::vector<std::string> out;
    for (const AssetInfo& a : assets)
        out.push_back(a.relativePath);
    return out;
}

} // namespace

TEST(EditorAssets, KindsFromExtensions)
{
    using T = AssetInfo::AssetType;
    // "Rock.PNG" shows that the case of the extension does not matter; an unknown extension and a
    // missing one both give no type.
    const std::vector<std::pair<const char*, std::optional<T>>> cases = {{"Rock.PNG", T::Texture}, {"sky.exr", T::Hdri},
        {"sky.hdr", T::Hdri}, {"ship.x", T::Model}, {"head.md5mesh", T::Model}, {"fog.svol", T::Volume},
        {"a.smat", T::Material}, {"Main.sscene", T::Scene}, {"hit.flac", T::Audio}, {"notes.txt", std::nullopt},
        {"noextension", std::nullopt}};
    for (const auto& [name, type] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(EditorState::assetType(name), type);
    }
}

TEST(EditorAssets, ScanSkipsHiddenAndLinksAndSortsByNameStably)
{
    TempFolder temp;
    const fs::path root = temp.path();
    // Four of the seven files should remain: notes.txt has no asset type, .backup.png is hidden,
    // and .git/x.png lies in a hidden folder.
    for (const char* file : {"b.png", "A.png", "notes.txt", ".backup.png", ".git/x.png", "sub/a.png", "z/A.png"})
        writeFile((root / file).string(), "x");
    // Following the links would list sub/a.png a second time and add c.png, making six entries
    // instead of four.
    fs::create_symlink(root / "sub", root / "linked");
    fs::create_symlink(root / "b.png", root / "c.png");
    const auto assets = EditorState::scanAssets(root, root);
    const auto listed = names(assets);
    ASSERT_EQ(listed.size(), 4u);
    // The order goes by file name without case, not by path: sub/a.png comes before b.png although
    // "sub" sorts after "b".
    EXPECT_EQ(listed[0], "A.png");
    // "a.png" and "A.png" of two subfolders keep the walk's order.
    EXPECT_TRUE((listed[1] == "sub/a.png" && listed[2] == "z/A.png") || (listed[1] == "z/A.png" && listed[2] == "sub/a.png"));
    EXPECT_EQ(listed[3], "b.png");
    EXPECT_EQ(assets[3].sizeBytes, 1);
    EXPECT_TRUE(assets[3].modified);
    EXPECT_TRUE(EditorState::scanAssets(root / "missing", root).empty());
}

TEST(EditorAssets, OnlyTheLastRescanPublishesAndClearingEmptiesAtOnce)
{
    TempFolder temp;
    writeFile(temp / "one/a.png", "x");
    writeFile(temp / "two/b.png", "x");
    writeFile(temp / "two/c.png", "x");
    ModelFixture f;
    EditorState& e = f.make();
    e.setAssetRoot(temp.path() / "one");
    // The root changes again before the scheduler has run, so the result for "one" must not be
    // published over or beside that of "two".
    e.setAssetRoot(temp.path() / "two");
    f.scheduler.drain();
    EXPECT_EQ(names(e.assets()), (std::vector<std::string> {"b.png", "c.png"}));
    EXPECT_EQ(e.assetRootName(), "two");

    // This rescan is still pending when the root is cleared. The rescan without a root empties the
    // list before any drain, and the drain that follows must not bring the files of "two" back.
    e.rescanAssetRoot();
    e.assetRootURL.set(std::nullopt);
    e.rescanAssetRoot();
    EXPECT_TRUE(e.assets().empty());
    f.scheduler.drain();
    EXPECT_TRUE(e.assets().empty());
}

TEST(EditorAssets, HotReloadWithinOnePollNeverInPlayNeverControlMaps)
{
    TempFolder temp;
    const fs::path root = temp.path();
    writeFile((root / "Models/ship.glb").string(), "x");
    writeFile((root / "Generated/TerrainControl/t_control.png").string(), "x");
    writeFile((root / "Textures/old.png").string(), "x");
    for (const char* f : {"Models/ship.glb", "Generated/TerrainControl/t_control.png", "Textures/old.png"})
        setTime(root / f, 1000);
    ModelFixture f;
    // The control map has a GUID too, so its absence from the reimports below cannot be put down
    // to an unknown asset.
    f.bridge.guids = {{(root / "Models/ship.glb").string(), "g1"}, {(root / "Textures/old.png").string(), "g3"},
        {(root / "Generated/TerrainControl/t_control.png").string(), "g2"}};
    EditorState& e = f.make();
    e.setAssetRoot(root);
    f.scheduler.drain();
    ASSERT_EQ(e.assets().size(), 3u);

    // From a common time of 1000, the model and the control map become newer and old.png becomes
    // older. Only the model may be reimported: the map is excluded by its place, and a step back
    // to 500 does not count as a change.
    setTime(root / "Models/ship.glb", 2000);
    setTime(root / "Generated/TerrainControl/t_control.png", 2000);
    setTime(root / "Textures/old.png", 500);
    e.isPlaying.set(true);
    f.scheduler.advance(4.0);
    f.scheduler.drain();
    EXPECT_TRUE(f.bridge.reimports.empty());
    // The change made before play is held back, not lost: the first poll after play stops picks it
    // up.
    e.isPlaying.set(false);
    f.scheduler.advance(4.0);
    f.scheduler.drain();
    EXPECT_EQ(f.bridge.reimports, std::vector<std::string> {"model g1"});
    EXPECT_EQ(f.messages().back(), "Auto reimported: ship.glb");
    // A further poll finds the same time of 2000 and must not import the model again.
    f.scheduler.advance(4.0);
    f.scheduler.drain();
    EXPECT_EQ(f.bridge.reimports.size(), 1u);
}

TEST(EditorTaskRunner, EnvironmentPathAndPythonSwitches)
{
    // The empty PATH entry between the two colons is dropped. PYTHONUNBUFFERED ends as 1 against
    // both the inherited 0 and the caller's 7.
    const auto env = EditorTaskRunner::childEnvironment({"PATH=/usr/bin::/opt/homebrew/bin", "PYTHONUNBUFFERED=0", "KEEP=1"},
        {{"PYTHONUNBUFFERED", "7"}, {"EXTRA", "x"}});
    std::map<std::string, std::string> map;
    for (const std::string& e : env)
        map[e.substr(0, e.find('='))] = e.substr(e.find('=') + 1);
    std::string expectedPath = "/usr/bin:/opt/homebrew/bin";
    if (fs::exists("/usr/local/bin"))
        expectedPath += ":/usr/local/bin";
    EXPECT_EQ(map["PATH"], expectedPath);
    EXPECT_EQ(map["PYTHONUNBUFFERED"], "1");
    EXPECT_EQ(map["PYTHONDONTWRITEBYTECODE"], "1");
    EXPECT_EQ(map["KEEP"], "1");
    EXPECT_EQ(map["EXTRA"], "x");
    // Only the first seven characters are compared, because further folders may follow "/a".
    EXPECT_EQ(EditorTaskRunner::childEnvironment({}, {{"PATH", "/a"}})[0].substr(0, 7), "PATH=/a");
}

TEST(EditorTaskRunner, KeepsTheLastBytesAndMarksACutCharacter)
{
    ManualEditorScheduler scheduler;
    EditorTaskRunner runner(scheduler, fs::path(SOLVARIN_SOURCE_ROOT) / "scripts/editor_task_host.py");
    std::optional<int32_t> finished;
    runner.run({"python3", "-c", "import sys; sys.stdout.buffer.write('\\u00e9'.encode() * 150000 + b'a')"},
        SOLVARIN_SOURCE_ROOT, {}, [&](int32_t status) { finished = status; });
    // Nothing has been pumped since the first run, so the runner is still busy; the second call
    // must neither start a task nor ever call its completion.
    runner.run({"true"}, SOLVARIN_SOURCE_ROOT, {}, [&](int32_t) { FAIL() << "a busy runner ignores run"; });
    ASSERT_TRUE(scheduler.pumpUntil([&] { return finished.has_value(); }));
    EXPECT_EQ(*finished, 0);
    EXPECT_FALSE(runner.isRunning());
    const std::string& out = runner.output();
    // 300,001 bytes written; the last 256,000 start with the second byte of an "é".
    EXPECT_EQ(out.back(), 'a');
    EXPECT_EQ(out.substr(0, 3), "\xEF\xBF\xBD");
    // The cut starts at byte 300,001 - 256,000 = 44,001, an odd offset and so inside a two-byte
    // character. That stray byte becomes the three-byte U+FFFD, and the other 255,999 bytes stay
    // as they were.
    EXPECT_EQ(out.size(), 3u + 255999u);
}

TEST(EditorTaskRunner, CancelBeforeLaunchBadFolderAndMissingProgram)
{
    ManualEditorScheduler scheduler;
    EditorTaskRunner runner(scheduler, fs::path(SOLVARIN_SOURCE_ROOT) / "scripts/editor_task_host.py");
    std::vector<int32_t> statuses;
    TempFolder temp;
    runner.run({"touch", (temp / "ran").c_str()}, temp.path(), {}, [&](int32_t s) { statuses.push_back(s); });
    // Cancelled before the scheduler is pumped, the task must still complete once, with 130 (128 +
    // SIGINT), and the absent file proves that the program never ran.
    runner.cancel();
    ASSERT_TRUE(scheduler.pumpUntil([&] { return statuses.size() == 1; }));
    EXPECT_EQ(statuses[0], 130);
    EXPECT_EQ(runner.output(), "");
    EXPECT_FALSE(fs::exists(temp / "ran"));

    // A working folder that does not exist is reported through the same completion, as -1 with a
    // text in the output.
    runner.run({"true"}, temp.path() / "missing", {}, [&](int32_t s) { statuses.push_back(s); });
    ASSERT_TRUE(scheduler.pumpUntil([&] { return statuses.size() == 2; }));
    EXPECT_EQ(statuses[1], -1);
    EXPECT_FALSE(runner.output().empty());

    runner.run({"no-such-program-here"}, temp.path(), {}, [&](int32_t s) { statuses.push_back(s); });
    ASSERT_TRUE(scheduler.pumpUntil([&] { return statuses.size() == 3; }));
    EXPECT_NE(statuses[2], 0);
    EXPECT_NE(runner.output().find("no-such-program-here"), std::string::npos);
}

namespace {

/// Counts main-queue posts and drops the blocks, so nothing a reader posts keeps its captures alive.
class CountingScheduler final : public EditorScheduler {
public:
    void postMain(std::function<void()>) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        ++m_posts;
        m_posted.notify_all();
    }
    void postMainAfter(double, std::function<void()>) override {}
    void postBackground(QueuePriority, std::function<void()>) override {}
    // Timers and delayed blocks never fire here, so a runner under this scheduler cannot rely on
    // them to end its task.
    TimerId startTimer(double, std::function<void()>) override { return 1; }
    void stopTimer(TimerId) override {}

    size_t posts()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_posts;
    }
    void waitForPost()
    {
        std::unique_lock<std::mutex> g(m_mutex);
        // The predicate also covers a post made before the wait began, which a bare wait would
        // miss.
        m_posted.wait(g, [&] { return m_posts > 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    size_t m_posts = 0;
};

} // namespace

TEST(EditorTaskRunner, DestructionEndsTheTaskAndJoinsItsReader)
{
    CountingScheduler scheduler;
    TempFolder temp;
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> completionAlive = token;
    {
        EditorTaskRunner runner(scheduler, fs::path(SOLVARIN_SOURCE_ROOT) / "scripts/editor_task_host.py");
        // The loop never ends by itself, and the shell stores its process id before printing its
        // first line.
        runner.run({"sh", "-c", "echo $$ > pid; while true; do echo line; sleep 0.01; done"}, temp.path(), {},
            [token](int32_t) {});
        // From here only the copies held for the completion keep the token alive, so an expired
        // weak pointer means that all of them are destroyed.
        token.reset();
        scheduler.waitForPost();
    }
    const size_t posts = scheduler.posts();
    // The reader held the completion: it is gone, so it can post nothing more.
    EXPECT_TRUE(completionAlive.expired());
    EXPECT_EQ(scheduler.posts(), posts);
    std::ifstream pidFile(temp / "pid");
    pid_t task = 0;
    ASSERT_TRUE(pidFile >> task);
    // Signal 0 delivers nothing and only asks whether the process exists. A killed but unreaped
    // child would still answer 0, so this also requires that it was reaped.
    EXPECT_NE(::kill(task, 0), 0) << "the task still runs";
}

TEST(EditorTaskRunner, InterruptedTaskEndsWith130AndOneIgnoringItIsTerminated)
{
    ManualEditorScheduler scheduler;
    EditorTaskRunner runner(scheduler, fs::path(SOLVARIN_SOURCE_ROOT) / "scripts/editor_task_host.py");
    std::vector<int32_t> statuses;
    runner.run({"sh", "-c", "echo started; exec sleep 30"}, SOLVARIN_SOURCE_ROOT, {}, [&](int32_t s) { statuses.push_back(s); });
    // Waiting for the output makes sure that the cancel hits a running program, unlike the cancel
    // before launch tested above.
    ASSERT_TRUE(scheduler.pumpUntil([&] { return runner.output().find("started") != std::string::npos; }));
    runner.cancel();
    ASSERT_TRUE(scheduler.pumpUntil([&] { return statuses.size() == 1; }));
    EXPECT_EQ(statuses[0], 130);

    // The trap is set before "started" is printed, so by the time of the cancel the shell surely
    // ignores the interrupt.
    runner.run({"sh", "-c", "trap '' INT; echo started; while true; do sleep 0.05; done"}, SOLVARIN_SOURCE_ROOT, {},
        [&](int32_t s) { statuses.push_back(s); });
    ASSERT_TRUE(scheduler.pumpUntil([&] { return runner.output().find("started") != std::string::npos; }));
    runner.cancel();
    // Real time alone must not end the task. The grace period runs on the scheduler's clock: 2.9 s
    // is too early, and the last 0.1 s completes 3 s and brings SIGTERM, hence 143 (128 + 15).
    ASSERT_FALSE(scheduler.pumpUntil([&] { return statuses.size() == 2; }, std::chrono::milliseconds(500)));
    scheduler.advance(2.9);
    ASSERT_FALSE(scheduler.pumpUntil([&] { return statuses.size() == 2; }, std::chrono::milliseconds(300)));
    scheduler.advance(0.1);
    ASSERT_TRUE(scheduler.pumpUntil([&] { return statuses.size() == 2; }));
    EXPECT_EQ(statuses[1], 143);
}

TEST(EditorTaskRunner, AMissingTaskHostEndsWithPythonsStatusAndText)
{
    ManualEditorScheduler scheduler;
    EditorTaskRunner runner(scheduler, "/nonexistent/scripts/editor_task_host.py");
    std::optional<int32_t> status;
    runner.run({"true"}, SOLVARIN_SOURCE_ROOT, {}, [&](int32_t s) { status = s; });
    ASSERT_TRUE(scheduler.pumpUntil([&] { return status.has_value(); }));
    // Python itself starts and fails to open the script, so its own error text, naming the script,
    // becomes the output.
    EXPECT_NE(*status, 0);
    EXPECT_NE(runner.output().find("editor_task_host.py"), std::string::npos);
    EXPECT_EQ(runner.exitStatus(), status);
}
