/*
 * Checks two layers of whole-file reading: a disk reader that reports a status and keeps to a size
 * limit, and a reader on top that asks a replaceable, process-wide fallback when the path does not
 * open on disk. Each test works in a scratch folder that carries the process id, so that runs side
 * by side do not share files.
 */
#include "Core/Files/FileBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace Solvarin;
namespace fs = std::filesystem;

namespace {

// Claims a path that contains "packed" and answers with as many 'p' bytes as the path has
// characters, so the size alone shows that the bytes came from here.
bool fakePak(const std::string& path, std::vector<uint8_t>& bytes)
{
    if (path.find("packed") == std::string::npos)
        return false;
    bytes.assign(path.size(), 'p');
    return true;
}

// Swaps the fallback reader for the test's lifetime.
class FallbackSwap {
public:
    // Setting a reader returns the one it replaces. Keeping that lets nested swaps unwind in
    // reverse order.
    explicit FallbackSwap(FileBytesFallback reader)
        : m_previous(SetFileBytesFallback(reader))
    {
    }
    ~FallbackSwap() { SetFileBytesFallback(m_previous); }

private:
    FileBytesFallback m_previous;
};

} // namespace

TEST(DiskFileBytes, StatusesAndLimits)
{
    const fs::path dir = fs::temp_directory_path() / ("diskfilebytes-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The stream is a temporary, so the file is flushed and closed by the end of the statement,
    // before it is read.
    std::ofstream(dir / "data.bin", std::ios::binary) << "12345678";
    std::ofstream(dir / "empty.bin");

    struct Case {
        fs::path path;
        uint64_t limit;
        FileReadStatus expected;
    };
    // The limit is inclusive: the eight bytes of data.bin pass at 8 and are refused at 7.
    const Case cases[] = {
        {dir / "data.bin", UINT64_MAX, FileReadStatus::Read},
        {dir / "data.bin", 8, FileReadStatus::Read},
        {dir / "data.bin", 7, FileReadStatus::TooLarge},
        {dir / "empty.bin", UINT64_MAX, FileReadStatus::Empty},
        {dir, UINT64_MAX, FileReadStatus::NotRegular},
        {dir / "missing.bin", UINT64_MAX, FileReadStatus::NotOpened},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string() + " limit " + std::to_string(c.limit));
        std::vector<uint8_t> bytes;
        EXPECT_EQ(ReadDiskFileBytes(c.path.string(), bytes, c.limit), c.expected);
        if (c.expected == FileReadStatus::Read) {
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "12345678");
        }
    }
    fs::remove_all(dir);
}

TEST(DiskFileBytes, OnlyPathsThatDoNotOpenReachTheFallback)
{
    const fs::path dir = fs::temp_directory_path() / ("fallbackbytes-" + std::to_string(::getpid()));
    fs::create_directories(dir / "packed");
    // This name contains "packed" too, so fakePak would claim it; getting "disk" back proves that
    // the disk comes first.
    std::ofstream(dir / "packed.bin", std::ios::binary) << "disk";
    FallbackSwap swap(&fakePak);

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes((dir / "packed.bin").string(), bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "disk");
    EXPECT_FALSE(ReadFileBytes((dir / "packed").string(), bytes)); // a folder opens: no fallback

    const std::string inPak = (dir / "packed" / "a.txt").string();
    ASSERT_TRUE(ReadFileBytes(inPak, bytes));
    EXPECT_EQ(bytes.size(), inPak.size());
    EXPECT_FALSE(ReadFileBytes(inPak, bytes, inPak.size() - 1)); // the limit holds for the pak too
    EXPECT_FALSE(ReadFileBytes((dir / "elsewhere.txt").string(), bytes));
    {
        FallbackSwap none(nullptr);
        EXPECT_FALSE(ReadFileBytes(inPak, bytes));
    }
    // The inner swap has ended and put fakePak back, so the same path reads again.
    EXPECT_TRUE(ReadFileBytes(inPak, bytes));
    fs::remove_all(dir);
}
