/*
 * Writes small files into a temporary folder and checks that a file with content is read in full,
 * while an empty file, a folder and a missing path each return false.
 */
#include "Core/Files/FileBytes.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace Solvarin;
namespace fs = std::filesystem;

TEST(FileBytes, ReadsWholeFilesAndRefusesTheRest)
{
    TempFolder temp;
    const fs::path& dir = temp.path();
    // The explicit length 5 keeps the embedded NUL; the bare literal would end after "ab".
    std::ofstream(dir / "data.bin", std::ios::binary) << std::string("ab\0cd", 5);
    std::ofstream(dir / "empty.bin");

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes((dir / "data.bin").string(), bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'a', 'b', 0, 'c', 'd'}));
    EXPECT_FALSE(ReadFileBytes((dir / "empty.bin").string(), bytes));
    EXPECT_FALSE(ReadFileBytes(dir.string(), bytes));                   // a folder
    EXPECT_FALSE(ReadFileBytes((dir / "missing.bin").string(), bytes)); // and in no pak
}
