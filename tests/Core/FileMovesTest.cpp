/*
 * Checks that a move or copy onto an existing target is refused with both sides left as they were,
 * and that a move to a free name carries the contents over.
 */
#include "Core/Files/FileMoves.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

using namespace Solvarin;
namespace fs = std::filesystem;

TEST(FileMoves, AMoveOrCopyNeverReplacesWhatAppearedAtTheTarget)
{
    TempFolder temp;
    const std::string from = temp / "a.smat", to = temp / "b.smat";
    writeFile(from, "mine");
    writeFile(to, "theirs");
    std::string error;
    EXPECT_FALSE(FileMoves::moveNoReplace(from, to, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readFile(to), "theirs");
    EXPECT_EQ(readFile(from), "mine");
    fs::create_directories(temp.path() / "Dir");
    EXPECT_FALSE(FileMoves::copyNoReplace(from, temp / "Dir", error));
    EXPECT_TRUE(fs::is_empty(temp.path() / "Dir"));
    // The three entries are a.smat, b.smat and Dir; a temporary file left behind by either refusal
    // would make a fourth.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 3);
    EXPECT_FALSE(FileMoves::copyNoReplace(temp / "missing", temp / "c", error));
    EXPECT_TRUE(FileMoves::moveNoReplace(from, temp / "c.smat", error));
    EXPECT_EQ(readFile(temp / "c.smat"), "mine");
    EXPECT_TRUE(FileMoves::sameContents(temp / "c.smat", temp / "c.smat"));
    EXPECT_FALSE(FileMoves::sameContents(temp / "c.smat", to));
}
