/*
 * Checks how a project's click and page-turn sounds become playable cues: first the path rules by
 * themselves, then the binding of a RuntimeUIAudioCues object to a project and its asset folder.
 * The binding tests write small files to temporary folders, bind, and read the cues back. A change
 * of project object or of folder has to rebind and drop remembered playback state, while a
 * repeated bind with the same pair has to leave it alone.
 */
#include "UI/Runtime/RuntimeUIAudioCues.h"

#include "Assets/PakArchive.h"
#include "Assets/Project.h"
#include "Support/PakBuilder.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

using namespace Solvarin;

namespace {

// The click volume of 0.5 differs from the 1.0 of an unbound record, so a test can tell a bound
// cue from the default.
std::shared_ptr<Project> projectWithClick(const std::string& click, std::vector<std::string> pageTurns = {})
{
    auto project = std::make_shared<Project>();
    project->settings.runtimePresentation.click = {click, 0.5f};
    for (auto& file : pageTurns)
        project->settings.runtimePresentation.pageTurns.push_back({file, 1.0f});
    return project;
}

} // namespace

TEST(RuntimeUIAudioCues, ProjectAudioPathRules)
{
    struct Case {
        const char* folder;
        const char* path;
        const char* expected;
    } cases[] = {
        {"/p/Assets", "Audio/UI/click.wav", "/p/Assets/Audio/UI/click.wav"},
        {"/p/Assets", "./Audio//click.wav", "/p/Assets/Audio/click.wav"},
        {"/p/Assets", "../click.wav", ""},
        {"/p/Assets", "Audio/../click.wav", ""},
        {"/p/Assets", "/tmp/click.wav", ""},
        {"/p/Assets", "", ""},
        {"", "Audio/UI/click.wav", ""},
    };
    // A parent segment is refused even when the result would stay inside: "Audio/../click.wav"
    // gives an empty path, whereas "./Audio//click.wav" is merely tidied.
    for (const auto& c : cases)
        EXPECT_EQ(projectAudioPath(c.folder, c.path).string(), c.expected) << c.path;
}

TEST(RuntimeUIAudioCues, RebindsOnProjectChangeAndReopen)
{
    TempFolder a, b;
    writeFile(a / "Assets/a.wav", "RIFF");
    writeFile(b / "Assets/b.wav", "RIFF");
    RuntimeUIAudioCues cues;
    EXPECT_EQ(cues.click().volume, 1.0f);

    auto projectA = projectWithClick("a.wav");
    EXPECT_TRUE(cues.bind(projectA, a / "Assets"));
    EXPECT_EQ(cues.click().path, a / "Assets/a.wav");
    EXPECT_EQ(cues.click().volume, 0.5f);
    EXPECT_TRUE(RuntimeUIAudioCues::hasCue(cues.click()));
    // Both values are set by hand as markers: an unchanged bind must keep them, and the bind to
    // projectB must put them back to false and -1.
    cues.prewarmed = true;
    cues.lastPageTurn = 2;
    EXPECT_FALSE(cues.bind(projectA, a / "Assets"));
    EXPECT_TRUE(cues.prewarmed);

    auto projectB = projectWithClick("b.wav");
    EXPECT_TRUE(cues.bind(projectB, b / "Assets"));
    EXPECT_EQ(cues.click().path, b / "Assets/b.wav");
    EXPECT_FALSE(cues.prewarmed);
    EXPECT_EQ(cues.lastPageTurn, -1);

    // The same folder re-opened is a new project object.
    projectA.reset();
    auto reopened = projectWithClick("a.wav");
    EXPECT_TRUE(cues.bind(reopened, a / "Assets"));
    EXPECT_EQ(cues.click().path, a / "Assets/a.wav");
    // The asset folder moving alone rebinds too.
    EXPECT_TRUE(cues.bind(reopened, b / "Assets"));
    // The file a.wav was written under folder a alone, so the same project bound to folder b finds
    // no click file.
    EXPECT_FALSE(RuntimeUIAudioCues::hasCue(cues.click()));

    // Closing the project leaves the default record: no cues.
    EXPECT_TRUE(cues.bind(nullptr, ""));
    EXPECT_TRUE(cues.click().path.empty());
    EXPECT_TRUE(cues.pageTurns().empty());
    EXPECT_FALSE(cues.bind(nullptr, ""));
}

TEST(RuntimeUIAudioCues, PageTurnsKeepUnresolvedEntries)
{
    TempFolder dir;
    writeFile(dir / "Assets/two.wav", "RIFF");
    // A directory with a .wav name exists on disk but must not count as a cue.
    std::filesystem::create_directories(dir.path() / "Assets/dir.wav");
    RuntimeUIAudioCues cues;
    cues.bind(projectWithClick("/abs/click.wav", {"one.wav", "two.wav", "../three.wav", "dir.wav"}), dir / "Assets");
    ASSERT_EQ(cues.pageTurns().size(), 4u);
    // Entries keep their positions: one.wav is missing, two.wav exists, "../three.wav" is refused
    // and dir.wav is a directory.
    const bool expected[] = {false, true, false, false};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(RuntimeUIAudioCues::hasCue(cues.pageTurns()[i]), expected[i]) << i;
    EXPECT_TRUE(cues.pageTurns()[2].path.empty());
    EXPECT_FALSE(RuntimeUIAudioCues::hasCue(cues.click()));
}

TEST(RuntimeUIAudioCues, CueInTheContentPakCounts)
{
    TempFolder dir;
    const std::filesystem::path gameData = dir.path() / "GameData";
    PakBuilder pak;
    pak.add("Assets/Audio/UI/click.wav", "RIFF");
    const Bytes bytes = pak.build();
    writeFile((gameData / "Content.spak").string(), std::string(bytes.begin(), bytes.end()));
    // The reset comes after the pak is written and before the first lookup, so archive state from
    // an earlier test cannot answer for this folder.
    PakArchive::reset();
    RuntimeUIAudioCues cues;
    cues.bind(projectWithClick("Audio/UI/click.wav"), (gameData / "Assets").string());
    EXPECT_TRUE(RuntimeUIAudioCues::hasCue(cues.click()));
    PakArchive::reset();
}
