#include "Baking/BakePayloadFiles.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace Solvarin;
namespace fs = std::filesystem;

namespace {

size_t entryCount(const fs::path& folder)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(folder))
        ++n;
    return n;
}

// Caps the size of files this process may write, so that the next write past
// the cap fails with EFBIG (the signal it would raise is ignored meanwhile).
class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit capped = m_saved;
        capped.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeCap()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved {};
    void (*m_handler)(int) = nullptr;
};

} // namespace

TEST(BakePayloadFiles, DigestIsFnv1a64InSixteenLowerCaseDigits)
{
    struct Case {
        std::string bytes;
        const char* digest;
    };
    const Case cases[] = {
        {"", "cbf29ce484222325"},
        {"a", "af63dc4c8601ec8c"},
        {"foobar", "85944171f73967e8"},
        // A digest with leading zero digits keeps them.
        {"baa", "0039231913392937"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digest);
        EXPECT_EQ(PayloadHash(c.bytes.data(), c.bytes.size()), c.digest);
        const fs::path file = folder.path() / "bytes.bin";
        ASSERT_TRUE(WriteTextAtomically(file, c.bytes));
        EXPECT_EQ(FilePayloadHash(file), c.digest);
    }
    EXPECT_EQ(FormatPayloadHash(0x0123), "0000000000000123");

    // A file longer than one read block hashes as its bytes do in memory.
    std::vector<unsigned char> big(65536 * 2 + 17);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<unsigned char>(i * 31 + 7);
    const fs::path file = folder.path() / "big.u32";
    ASSERT_TRUE(WriteBinaryAtomically(file, big.data(), big.size()));
    EXPECT_EQ(FilePayloadHash(file), PayloadHash(big.data(), big.size()));

    // Nothing to read: no digest, never the digest of no bytes.
    EXPECT_EQ(FilePayloadHash(folder.path() / "missing"), "");
    EXPECT_EQ(FilePayloadHash(folder.path()), "");
}

TEST(BakePayloadFiles, PublicationCreatesFoldersAndLeavesOnlyTheTarget)
{
    TempFolder folder;
    const fs::path target = folder.path() / "a/b/c/triangles.f32";
    const float values[] = {1.0f, -2.5f, 3.25f};
    ASSERT_TRUE(WriteBinaryAtomically(target, values, sizeof(values)));
    EXPECT_EQ(fs::file_size(target), sizeof(values));
    EXPECT_EQ(entryCount(folder.path() / "a/b/c"), 1u);

    ASSERT_TRUE(WriteTextAtomically(target, "replaced"));
    EXPECT_EQ(readFile(target.string()), "replaced");
    // Bytes that are not there are not published as nothing.
    EXPECT_FALSE(WriteBinaryAtomically(target, nullptr, 4));
    EXPECT_EQ(readFile(target.string()), "replaced");
    ASSERT_TRUE(WriteBinaryAtomically(target, nullptr, 0));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_EQ(entryCount(folder.path() / "a/b/c"), 1u);

    // A folder that cannot be made (an ancestor is a file): nothing written.
    writeFile(folder / "blocker", "file");
    EXPECT_FALSE(WriteTextAtomically(folder.path() / "blocker/sub/job.json", "{}"));
    EXPECT_EQ(readFile(folder / "blocker"), "file");
}

TEST(BakePayloadFiles, FailedPublicationKeepsThePreviousFileWhole)
{
    TempFolder folder;
    const fs::path target = folder.path() / "job" / "target_positions.f32";
    ASSERT_TRUE(WriteTextAtomically(target, "previous payload"));
    const std::vector<float> fresh(4096, 1.0f);
    {
        FileSizeCap cap(1024);
        EXPECT_FALSE(WriteBinaryAtomically(target, fresh.data(), fresh.size() * sizeof(float)));
    }
    EXPECT_EQ(readFile(target.string()), "previous payload");
    // The temporary file went with the failure.
    EXPECT_EQ(entryCount(target.parent_path()), 1u);
    EXPECT_TRUE(WriteBinaryAtomically(target, fresh.data(), fresh.size() * sizeof(float)));
    EXPECT_EQ(fs::file_size(target), fresh.size() * sizeof(float));
}

TEST(BakePayloadFiles, PublishedExrNeedsEightBytesAndTheMagic)
{
    TempFolder folder;
    struct Case {
        const char* name;
        std::string bytes;
        bool published;
    };
    const std::string magic("\x76\x2F\x31\x01", 4);
    const Case cases[] = {
        {"eight bytes with the magic", magic + "abcd", true},
        {"seven bytes with the magic", magic + "abc", false},
        {"one byte differs", std::string("\x76\x2F\x31\x02", 4) + "abcd", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder.path() / "atlas.exr";
        ASSERT_TRUE(WriteTextAtomically(file, c.bytes));
        EXPECT_EQ(IsPublishedExr(file), c.published);
    }
    EXPECT_FALSE(IsPublishedExr(folder.path() / "missing.exr"));
    fs::create_directories(folder.path() / "folder.exr");
    EXPECT_FALSE(IsPublishedExr(folder.path() / "folder.exr"));
}

TEST(BakePayloadFiles, ReadTextFileGivesTheBytesOrNothing)
{
    TempFolder folder;
    const std::string text("{\n  \"a\": 1\n}\0tail", 17);
    ASSERT_TRUE(WriteTextAtomically(folder.path() / "job.json", text));
    EXPECT_EQ(ReadTextFile(folder.path() / "job.json"), text);
    ASSERT_TRUE(WriteTextAtomically(folder.path() / "empty.json", ""));
    EXPECT_EQ(ReadTextFile(folder.path() / "empty.json"), "");
    EXPECT_EQ(ReadTextFile(folder.path() / "missing.json"), "");
    // One byte past the limit is refused before it is read; sparse, so the file costs no disk.
    ASSERT_TRUE(WriteTextAtomically(folder.path() / "huge.json", "{"));
    std::filesystem::resize_file(folder.path() / "huge.json", kMaxTextFileBytes + 1);
    EXPECT_EQ(ReadTextFile(folder.path() / "huge.json"), "");
}
