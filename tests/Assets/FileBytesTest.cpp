#include "Core/FileBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace Solvarin;
namespace fs = std::filesystem;

TEST(FileBytes, ReadsWholeFilesAndRefusesTheRest)
{
    const fs::path dir = fs::temp_directory_path() / ("filebytes-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "data.bin", std::ios::binary) << std::string("ab\0cd", 5);
    std::ofstream(dir / "empty.bin");

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes((dir / "data.bin").string(), bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'a', 'b', 0, 'c', 'd'}));
    EXPECT_FALSE(ReadFileBytes((dir / "empty.bin").string(), bytes));
    EXPECT_FALSE(ReadFileBytes(dir.string(), bytes));                   // a folder
    EXPECT_FALSE(ReadFileBytes((dir / "missing.bin").string(), bytes)); // and in no pak
    fs::remove_all(dir);
}
