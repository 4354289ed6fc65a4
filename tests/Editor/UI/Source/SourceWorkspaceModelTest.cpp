/*
 * Tests listing, loading, saving and building in the source workspace against real files in a
 * temporary folder. scan() and select() deliver their results through the fixture's scheduler, so
 * the tests drain it before they read the files, the selection or the text, while the result of
 * save() is read straight after the call. What was last loaded or written is the measure for both
 * unsaved edits and changes on disk. Builds run as tasks, so those tests pump until the task has
 * ended and then drain for the final status.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Support/TempFolder.h"
#include "UI/Build/EditorTaskRunner.h"
#include "UI/Source/SourceWorkspaceModel.h"

#include <gtest/gtest.h>


using namespace Solvarin;
using namespace Solvarin::Testing;
namespace fs = std::filesystem;

namespace {

// The order of the members matters: root is made from temp, and model from the state that make()
// returns. They are destroyed in reverse, so the model goes before the folder and the base fixture
// it works on.
struct SourceFixture : ModelFixture {
    TempFolder temp;
    fs::path root = temp.path() / "Game";
    EditorState& e = make();
    SourceWorkspaceModel model {e};
    SourceFixture()
    {
        fs::create_directories(root);
        model.root.set(root);
    }
    // Takes a path relative to root and creates the folders on the way, so a test can name a
    // nested file directly.
    void put(const std::string& relative, const std::string& text)
    {
        fs::create_directories((root / relative).parent_path());
        writeFile((root / relative).string(), text);
    }
};

} // namespace

TEST(SourceWorkspaceModel, ListsTheProjectFileFirstThenSourceFilesSortedAndConfined)
{
    SourceFixture f;
    // Along with files that belong in the list, these cover what is left out: an extension in
    // capitals, hidden files and folders, a folder that isn't scanned ("Other") and an extension
    // that isn't listed (.rtf).
    for (const char* file : {"Source/b.cpp", "Source/a.hpp", "Source/Game.CPP", "Source/.env.json", "Source/.hidden/x.cpp",
             "Tasks/CMakeLists.txt", "Tasks/t.py", "Settings/s.json", "Scenes/Main.sscene", "Scenes/Shader.metal",
             "Other/o.cpp", "Source/notes.rtf", "Source/Deep/er/z.c"})
        f.put(file, "x");
    fs::create_directories(f.temp.path() / "Outside");
    writeFile((f.temp.path() / "Outside/leak.cpp").string(), "x");
    // One link leads to a folder outside the root, the other to a file within it. Neither is
    // listed, so b.cpp appears once.
    fs::create_symlink(f.temp.path() / "Outside", f.root / "Source/Linked");
    fs::create_symlink(f.root / "Source/b.cpp", f.root / "Source/link.cpp");

    f.put("Project.sproj", "{}");
    f.model.scan();
    f.scheduler.drain();
    std::vector<std::string> listed;
    for (const fs::path& p : f.model.files())
        listed.push_back(p.lexically_relative(f.root).string());
    // Capitals sort before small letters, which is why "Source/Deep" comes before "Source/a.hpp".
    EXPECT_EQ(listed, (std::vector<std::string> {"Project.sproj", "Scenes/Main.sscene", "Scenes/Shader.metal",
                          "Settings/s.json", "Source/Deep/er/z.c", "Source/a.hpp", "Source/b.cpp", "Tasks/CMakeLists.txt",
                          "Tasks/t.py"}));

    // A scan for a root that is no longer current is dropped; no root lists nothing.
    f.model.scan();
    f.model.root.set(f.temp.path());
    f.scheduler.drain();
    // The earlier list stays as it was; a dropped scan doesn't clear it.
    EXPECT_EQ(f.model.files().size(), listed.size());
    // There is no drain after this scan: without a root the list is emptied within the call.
    f.model.root.set(std::nullopt);
    f.model.scan();
    EXPECT_TRUE(f.model.files().empty());
}

TEST(SourceWorkspaceModel, LoadsWithinTheLimitsAndTheLastSelectionWins)
{
    SourceFixture f;
    f.put("Source/a.cpp", "int a;\n");
    // The limit is inclusive: a file of exactly kEditorLimit bytes loads, and one byte more is
    // refused.
    f.put("Source/exact.txt", std::string(SourceWorkspaceModel::kEditorLimit, 'x'));
    f.put("Source/over.txt", std::string(SourceWorkspaceModel::kEditorLimit + 1, 'x'));
    // A lone E9 byte is a letter in Latin-1 but an unfinished sequence in UTF-8. The C0 AF below
    // is a two-byte form of "/", which UTF-8 forbids because one byte is enough.
    f.put("Source/latin1.txt", "caf\xe9");
    f.put("Source/overlong.txt", "\xc0\xaf");
    struct Case {
        const char* file;
        std::string status; // empty: loaded
    };
    for (const Case& c : {Case {"Source/a.cpp", ""}, Case {"Source/over.txt", SourceWorkspaceModel::kTooLarge},
             Case {"Source/latin1.txt", SourceWorkspaceModel::kNotUTF8}, Case {"Source/overlong.txt", SourceWorkspaceModel::kNotUTF8},
             Case {"Source/missing.cpp", "No such file or directory"}, Case {"Source/exact.txt", ""}}) {
        SCOPED_TRACE(c.file);
        // Kept to show that a failed load leaves the earlier selection in place. No case edits the
        // text, so select() has no changes to ask about.
        const auto before = f.model.selected();
        f.model.select(f.root / c.file);
        EXPECT_TRUE(f.model.loading());
        f.scheduler.drain();
        EXPECT_FALSE(f.model.loading());
        if (c.status.empty()) {
            EXPECT_EQ(f.model.selected(), f.root / c.file);
            EXPECT_EQ(f.model.status(), (f.root / c.file).string());
            EXPECT_EQ(f.model.text(), readFile((f.root / c.file).string()));
        } else {
            EXPECT_EQ(f.model.status(), c.status);
            EXPECT_EQ(f.model.selected(), before);
        }
    }
    EXPECT_TRUE(SourceWorkspaceModel::isUTF8("\xF0\x9F\x98\x80 \xE2\x82\xAC"));
    EXPECT_FALSE(SourceWorkspaceModel::isUTF8("\xED\xA0\x80")); // a surrogate
    EXPECT_FALSE(SourceWorkspaceModel::isUTF8("\xE2\x82"));     // cut short

    // Two selections in a row: only the second is applied, whichever read ends last.
    f.model.select(f.root / "Source/exact.txt");
    f.model.select(f.root / "Source/a.cpp");
    f.scheduler.drain();
    EXPECT_EQ(f.model.selected(), f.root / "Source/a.cpp");
}

TEST(SourceWorkspaceModel, SavesOnlyWhatWasLoadedInsideTheRoot)
{
    SourceFixture f;
    f.put("Source/a.cpp", "int a;\n");
    f.model.select(f.root / "Source/a.cpp");
    f.scheduler.drain();
    f.model.text.set("int b;\n");
    f.model.save();
    EXPECT_EQ(readFile((f.root / "Source/a.cpp").string()), "int b;\n");
    EXPECT_EQ(f.model.status(), "Saved a.cpp");
    EXPECT_FALSE(f.model.unsaved());
    f.model.save(); // again: the disk holds what was written
    EXPECT_EQ(f.model.status(), "Saved a.cpp");

    // Another program's write is imitated here. save() finds that the disk no longer holds what
    // the model last wrote, and refuses; "mine" stays as an unsaved edit, which the next part
    // needs.
    writeFile((f.root / "Source/a.cpp").string(), "changed elsewhere");
    f.model.text.set("mine");
    f.model.save();
    EXPECT_EQ(f.model.status(), SourceWorkspaceModel::kChangedOnDisk);
    EXPECT_EQ(readFile((f.root / "Source/a.cpp").string()), "changed elsewhere");

    // With edits, another file asks first: Cancel keeps everything, Save that fails keeps the file.
    f.put("Source/b.cpp", "b");
    // The answers are button positions: 2 is Cancel and 0 is Save. Save fails because the file on
    // disk is still the changed one, so both must end with a.cpp selected and the edit kept.
    for (size_t answer : {size_t(2), size_t(0)}) {
        f.dialogs.alertAnswers.push_back(answer);
        f.model.select(f.root / "Source/b.cpp");
        f.scheduler.drain();
        EXPECT_EQ(f.model.selected(), f.root / "Source/a.cpp");
        EXPECT_EQ(f.model.text(), "mine");
    }
    EXPECT_EQ(f.dialogs.alerts.back().message, "Save changes before opening another file?");

    // A selected file outside the root (through a link) is never written.
    fs::create_directories(f.temp.path() / "Outside");
    writeFile((f.temp.path() / "Outside/o.cpp").string(), "o");
    fs::create_symlink(f.temp.path() / "Outside", f.root / "Source/Out");
    // Drops the edit, so the next selection goes through without a question.
    f.model.text.set(f.model.saved());
    f.model.select(f.root / "Source/Out/o.cpp");
    f.scheduler.drain();
    // Selecting through the link does load the file; it is the save that is confined to the root.
    ASSERT_EQ(f.model.selected(), f.root / "Source/Out/o.cpp");
    f.model.text.set("leak");
    const std::string status = f.model.status();
    f.model.save();
    EXPECT_EQ(readFile((f.temp.path() / "Outside/o.cpp").string()), "o");
    // The refused save leaves the status as it was, too.
    EXPECT_EQ(f.model.status(), status);

    // 130 and 143 count as cancelled; the other values that aren't zero, including a negative one,
    // count as failed.
    for (auto [exit, text] : {std::pair {0, "Gameplay module built. Reload the project to use the new binary."},
             {130, "Build cancelled."}, {143, "Build cancelled."}, {1, "Build failed. Inspect the output below."},
             {-1, "Build failed. Inspect the output below."}})
        EXPECT_EQ(SourceWorkspaceModel::buildStatus(exit), text);
}

TEST(SourceWorkspaceModel, BuildOfAProjectWithoutModulesSucceeds)
{
    SourceFixture f;
    f.put("Project.sproj", R"({"name":"Game","gameModules":[]})");
    f.model.compile();
    // The build ends outside the scheduler's queue, so the test waits for it first; the drain then
    // lets the result reach the model's status.
    ASSERT_TRUE(f.scheduler.pumpUntil([&] { return !f.model.build().isRunning(); }));
    f.scheduler.drain();
    EXPECT_EQ(f.model.status(), SourceWorkspaceModel::buildStatus(0));
    EXPECT_NE(f.model.build().output().find("No game modules to build"), std::string::npos);
}

TEST(SourceWorkspaceModel, AMissingGameCommandLineFailsTheBuildWithItsOutput)
{
    TempFolder temp;
    ModelFixture f;
    // A repository root without the project scripts: the task host cannot run the command line.
    f.repositoryRoot = temp.path();
    // Made only after repositoryRoot is set. SourceFixture won't do here, because it makes its
    // state while its members are being initialised, before a test could change the root.
    EditorState& e = f.make();
    SourceWorkspaceModel model(e);
    model.root.set(temp.path());
    model.compile();
    ASSERT_TRUE(f.scheduler.pumpUntil([&] { return !model.build().isRunning(); }));
    f.scheduler.drain();
    EXPECT_EQ(model.status(), "Build failed. Inspect the output below.");
    // The status points to the output below, so a build that couldn't start must leave some text
    // there.
    EXPECT_FALSE(model.build().output().empty());
}
