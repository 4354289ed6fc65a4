/*
 * Checks that a name is resolved against a root folder and refused, with an empty string, when it
 * ends up outside. The single test builds a project folder, a second folder outside it and links
 * between them, then runs a table of names.
 */
#include "Core/Files/ConfinedPath.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using Solvarin::ResolveInsideFolder;

TEST(ConfinedPath, NamesThatLeaveTheFolderAreRefused)
{
    TempFolder temp;
    TempFolder outside;
    const std::string root = temp / "Project";
    writeFile(temp / "Project/Scenes/Main.sscene", "{}");
    writeFile(outside / "Evil.sscene", "{}");
    fs::create_symlink(outside / "Evil.sscene", temp / "Project/Scenes/Link.sscene");
    fs::create_directory_symlink(outside.path(), temp / "Project/Linked");
    fs::create_symlink(temp / "Project/Scenes/Main.sscene", temp / "Project/Inner.sscene");
    // Placed after "Scenes/", the two upward steps end in the folder that holds Project, outside
    // the root.
    const std::string climb = "../../" + outside.path().filename().string() + "/Evil.sscene";
    struct Case {
        std::string name;
        std::string expected; // empty: refused
    };
    // The final place decides, so "../Project/..." is accepted though it leaves and returns. The
    // root itself and absolute names are refused, and an accepted link keeps its own path.
    const Case cases[] = {
        {"Scenes/Main.sscene", root + "/Scenes/Main.sscene"},
        {"./Scenes/../Scenes/Main.sscene", root + "/Scenes/Main.sscene"},
        {"Scenes/Missing.sscene", root + "/Scenes/Missing.sscene"},
        {"Inner.sscene", root + "/Inner.sscene"},
        {"Scenes/" + climb, ""},
        {"../Project/Scenes/Main.sscene", root + "/Scenes/Main.sscene"},
        {"..", ""},
        {".", ""},
        {"", ""},
        {outside / "Evil.sscene", ""},
        {root + "/Scenes/Main.sscene", ""},
        {"Scenes/Link.sscene", ""},
        {"Linked/Evil.sscene", ""},
        {"Linked/Missing.sscene", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ResolveInsideFolder(root, c.name), c.expected);
    }
    EXPECT_EQ(ResolveInsideFolder("", "Scenes/Main.sscene"), "");
}
