/*
 * Checks how PakArchive serves files from a Content.spak inside a GameData folder, addressed by
 * the paths they would have on disk. Each test builds a pak with PakBuilder, writes it below a
 * temporary folder and then asks by path whether entries exist, what they hold or which ones are
 * listed. PakArchive keeps its state in static functions and remembers the outcome of opening a
 * pak, so a test that changes the file must reset before the change can be seen. The tests cover
 * path matching, damaged files, caching, listing and use from several threads.
 */
#include "Assets/PakArchive.h"

#include "Support/PakBuilder.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Solvarin::PakArchive;

namespace {

// Creates missing parent folders and replaces a file already there, so a test can swap one pak for
// another at the same path.
void writeBytes(const fs::path& path, const Bytes& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Resets the shared archive state before and after each test, so that no cached pak or cached
// failure passes from one test to the next.
class PakArchiveTest : public ::testing::Test {
protected:
    void SetUp() override { PakArchive::reset(); }
    void TearDown() override { PakArchive::reset(); }

    fs::path gameData() const { return m_root / "Build" / "GameData"; }
    void writePak(const PakBuilder& pak) const { writeBytes(gameData() / "Content.spak", pak.build()); }

    // Gives nullopt when the archive does not serve the path, which keeps a missing entry apart
    // from an empty one.
    static std::optional<std::string> read(const fs::path& path)
    {
        Bytes out;
        if (!PakArchive::readFile(path, out))
            return std::nullopt;
        return std::string(out.begin(), out.end());
    }

    // Must stay above m_root, which is initialised from its path; members are initialised in the
    // order they are declared.
    TempFolder m_temp;
    fs::path m_root = m_temp.path();
};

TEST_F(PakArchiveTest, ReadsEntriesByTheirPathOnDisk)
{
    PakBuilder pak;
    pak.add("textures/a.png", "AAA").add("scenes/Main.sscene", "{}").add("empty.bin", "");
    // A backslash in a stored name counts as a folder separator, and of two entries with the same
    // name the first one is served.
    pak.add("textures\\b.png", "BBB").add("dup.txt", "first").add("dup.txt", "second");
    // Seven extra bytes after the last entry are included in the table size, and the pak must
    // still load.
    pak.tablePadding = 7;
    writePak(pak);

    EXPECT_EQ(read(gameData() / "textures/a.png"), "AAA");
    EXPECT_EQ(read(gameData() / "scenes/../textures/./a.png"), "AAA");
    EXPECT_EQ(read(gameData() / "textures/b.png"), "BBB");
    EXPECT_EQ(read(gameData() / "dup.txt"), "first");
    EXPECT_TRUE(PakArchive::contains(gameData() / "scenes/Main.sscene"));

    // The old content shows that success replaces the buffer, even with nothing for an empty
    // entry, while the failed read further down leaves it alone.
    Bytes out {1, 2, 3};
    EXPECT_TRUE(PakArchive::readFile(gameData() / "empty.bin", out));
    EXPECT_TRUE(out.empty());

    out = {9};
    EXPECT_FALSE(PakArchive::readFile(gameData() / "missing.png", out));
    EXPECT_EQ(out, Bytes {9});
    // Entry names are case-sensitive: the pak has textures, not Textures.
    EXPECT_FALSE(PakArchive::contains(gameData() / "Textures/a.png"));
    // The GameData folder itself is not an entry.
    EXPECT_FALSE(PakArchive::contains(gameData()));
    EXPECT_FALSE(PakArchive::contains(gameData() / ""));
}

TEST_F(PakArchiveTest, PathsWithoutGameDataFolderNeverReachAPak)
{
    writePak(PakBuilder().add("a.png", "A"));
    // A valid pak sits in this folder too, so the lookup below fails because of the folder's
    // lower-case name and not for lack of a file.
    writeBytes(m_root / "Build" / "gamedata" / "Content.spak", PakBuilder().add("a.png", "A").build());

    EXPECT_FALSE(PakArchive::contains(m_root / "Build" / "gamedata" / "a.png"));
    EXPECT_FALSE(PakArchive::contains(m_root / "a.png"));
    EXPECT_FALSE(PakArchive::contains("GameData"));
    EXPECT_FALSE(PakArchive::contains("relative/a.png"));
    EXPECT_FALSE(PakArchive::contains("/a.png"));
    EXPECT_TRUE(PakArchive::contains(gameData() / "a.png"));
}

TEST_F(PakArchiveTest, InnermostGameDataFolderWins)
{
    writePak(PakBuilder().add("Mods/GameData/x.txt", "outer"));
    // The outer pak has an entry for the very same path. The GameData folder nearest to the file
    // decides which pak is asked.
    writeBytes(gameData() / "Mods" / "GameData" / "Content.spak", PakBuilder().add("x.txt", "inner").build());

    EXPECT_EQ(read(gameData() / "Mods/GameData/x.txt"), "inner");
}

TEST_F(PakArchiveTest, UnusablePakRefusesEveryLookup)
{
    struct Case {
        const char* name;
        Bytes file;
    };
    std::vector<Case> cases;
    // Three entries with one data byte and a five-letter name each. The file is 40 + 3 + 3 * (32 +
    // 5) = 154 bytes long, and the last table entry starts at 154 - 37 = 117.
    auto good = [] { return PakBuilder().add("a.txt", "A").add("b.txt", "B").add("c.txt", "C"); };
    {
        PakBuilder p = good();
        // The table has room for three entries, so reading a fourth would run past its end.
        p.entryCount = 4;
        cases.push_back({"count above the entries held", p.build()});
    }
    {
        Bytes b = good().build();
        const size_t lastEntry = b.size() - (32 + 5);
        // Offset 153 plus size 2 ends at 155, one byte beyond the 154 of the file.
        putU64(b, lastEntry + 8, b.size() - 1);
        putU64(b, lastEntry + 16, 2);
        cases.push_back({"data one byte past the end", b});
    }
    {
        PakBuilder p = good();
        p.entries[1].dataOffset = 1u << 20;
        cases.push_back({"data offset past the end", p.build()});
    }
    {
        PakBuilder p = good();
        p.version = 2;
        cases.push_back({"version 2", p.build()});
    }
    {
        Bytes b = good().build();
        b[0] = 'X';
        cases.push_back({"wrong magic", b});
    }
    {
        Bytes b = good().build();
        // One byte less than the 40-byte header.
        b.resize(39);
        cases.push_back({"39 bytes", b});
    }
    {
        Bytes b = good().build();
        // Bytes 24 to 31 of the header hold the table offset, and the eight after them the table
        // size, which the next case bends.
        putU64(b, 24, b.size() + 1);
        cases.push_back({"table offset past the end", b});
    }
    {
        Bytes b = good().build();
        putU64(b, 32, 1000);
        cases.push_back({"table size past the end", b});
    }
    {
        Bytes b = good().build();
        // The last entry's name length reaches beyond the table.
        const size_t lastEntry = b.size() - (32 + 5);
        // The name has five letters and ends with the file, so a length of 6 needs one byte too
        // many.
        putU16(b, lastEntry + 28, 6);
        cases.push_back({"name past the table", b});
    }
    {
        Bytes b = good().build();
        // The largest 64-bit value must be refused like the small excess in the first case, not
        // taken as an amount to reserve.
        putU64(b, 16, ~uint64_t {0});
        cases.push_back({"huge entry count", b});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the result for the previous case would be reused, since the path stays the
        // same.
        PakArchive::reset();
        writeBytes(gameData() / "Content.spak", c.file);
        // In several cases the entry for a.txt itself is intact. One bad field makes the whole pak
        // unusable, not just the entry it belongs to.
        EXPECT_FALSE(PakArchive::contains(gameData() / "a.txt"));
        Bytes out;
        EXPECT_FALSE(PakArchive::readFile(gameData() / "b.txt", out));
        EXPECT_TRUE(PakArchive::listFiles(gameData(), "").empty());
    }

    // The same entry ending exactly at the end of the file is fine.
    Bytes b = good().build();
    const size_t lastEntry = b.size() - (32 + 5);
    putU64(b, lastEntry + 8, b.size() - 1);
    putU64(b, lastEntry + 16, 1);
    PakArchive::reset();
    writeBytes(gameData() / "Content.spak", b);
    // Offset 153 plus size 1 ends exactly at 154. That byte is the final letter of the stored name
    // c.txt, so the entry reads as "t".
    EXPECT_EQ(read(gameData() / "c.txt"), std::string(1, char(b.back())));
}

TEST_F(PakArchiveTest, FailuresStayCachedUntilReset)
{
    // This lookup finds no pak and the failure is remembered, which is why writing one afterwards
    // changes nothing until the reset.
    EXPECT_FALSE(PakArchive::contains(gameData() / "a.txt"));
    writePak(PakBuilder().add("a.txt", "A"));
    EXPECT_FALSE(PakArchive::contains(gameData() / "a.txt"));
    PakArchive::reset();
    EXPECT_TRUE(PakArchive::contains(gameData() / "a.txt"));

    // A usable pak is mapped once: later changes on disk are not seen.
    writePak(PakBuilder().add("b.txt", "B"));
    EXPECT_TRUE(PakArchive::contains(gameData() / "a.txt"));
    EXPECT_FALSE(PakArchive::contains(gameData() / "b.txt"));
}

TEST_F(PakArchiveTest, ListFilesGivesSortedFullPaths)
{
    PakBuilder pak;
    pak.add("textures/b.png", "").add("textures/a.png", "").add("textures/sub/c.png", "");
    pak.add("textures/readme.txt", "").add("texturesX/d.png", "").add("Z.png", "").add("e.apng", "");
    writePak(pak);

    const std::string root = gameData().string() + "/";
    // The order goes by character codes: Z comes before e, and textures/ before texturesX because
    // the slash is lower than X.
    EXPECT_EQ(PakArchive::listFiles(gameData(), ""),
        (std::vector<std::string> {root + "Z.png", root + "e.apng", root + "textures/a.png",
            root + "textures/b.png", root + "textures/readme.txt", root + "textures/sub/c.png",
            root + "texturesX/d.png"}));
    // The whole extension has to match, so e.apng is left out.
    EXPECT_EQ(PakArchive::listFiles(gameData(), ".png"),
        (std::vector<std::string> {root + "Z.png", root + "textures/a.png", root + "textures/b.png",
            root + "textures/sub/c.png", root + "texturesX/d.png"}));
    // The extension may be given without its dot, and a subfolder limits the list to what lies
    // below it; texturesX only shares the first letters.
    EXPECT_EQ(PakArchive::listFiles(gameData() / "textures", "png"),
        (std::vector<std::string> {
            root + "textures/a.png", root + "textures/b.png", root + "textures/sub/c.png"}));
    EXPECT_TRUE(PakArchive::listFiles(m_root / "Build", "").empty());
    EXPECT_TRUE(PakArchive::listFiles(gameData() / "none", "").empty());
}

TEST_F(PakArchiveTest, ListFilesLeavesOutNamesThatEscapeGameData)
{
    PakBuilder pak;
    pak.add("../outside.txt", "").add("/etc/passwd.txt", "").add("a/../../up.txt", "");
    // Two dots matter only as a whole path segment. The names ok..txt and a/..b contain them as
    // ordinary characters and stay listed.
    pak.add("..\\win.txt", "").add("ok..txt", "").add("a/..b/ok.txt", "").add("a/ok.txt", "");
    writePak(pak);

    const std::string root = gameData().string() + "/";
    EXPECT_EQ(PakArchive::listFiles(gameData(), ".txt"),
        (std::vector<std::string> {root + "a/..b/ok.txt", root + "a/ok.txt", root + "ok..txt"}));
}

// Listing and reading share one name rule: whatever is listed reads back, and
// a name no path can reach is neither listed nor read.
TEST_F(PakArchiveTest, ListedNamesAreExactlyTheReadableOnes)
{
    PakBuilder pak;
    // GameData as the last segment is a file name and does not select a pak. As a folder, as in
    // sub/GameData/c.png, it would send the lookup to another pak, so that entry cannot be reached
    // from here.
    const char* const servable[] = {"a.png", "deep/b.png", "x/GameData", "ok..png", ".hidden.png"};
    const char* const unreachable[] = {"", "sub/GameData/c.png", "GameData/d.png", "./e.png", "f/./g.png",
        "h//i.png", "j/", "k/../l.png", "/m.png"};
    // Each entry holds its own name as data, so reading it back proves that the right entry was
    // found.
    for (const char* name : servable)
        pak.add(name, name);
    for (const char* name : unreachable)
        pak.add(name, "hidden");
    // The length of 7 is needed because a plain C string would end at the zero byte and give the
    // name "n".
    pak.add(std::string("n\0o.png", 7), "hidden");
    writePak(pak);

    const std::vector<std::string> listed = PakArchive::listFiles(gameData(), "");
    std::vector<std::string> expected;
    for (const char* name : servable)
        expected.push_back((gameData() / name).string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    for (const std::string& path : listed) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(PakArchive::contains(path));
        EXPECT_EQ(read(path), fs::path(path).lexically_relative(gameData()).generic_string());
    }
    // The file the nested name seems to stand for is not served from the outer pak.
    for (const char* name : unreachable) {
        SCOPED_TRACE(name);
        // Passes both when nothing is served and when the path leads to some other entry; what
        // counts is that the hidden data never comes back.
        EXPECT_NE(read(gameData() / name), "hidden");
    }
    EXPECT_FALSE(PakArchive::contains(gameData() / "sub/GameData/c.png"));
}

TEST_F(PakArchiveTest, ConcurrentReadsAndResets)
{
    writePak(PakBuilder().add("a.txt", std::string(4096, 'a')));
    std::atomic<int> failures {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // The first thread drops the cached pak 20 times in its 200 rounds while the
                // others are reading. Every read must still give all 4096 bytes, either from the
                // pak in use or by opening it again.
                if (t == 0 && i % 10 == 0)
                    PakArchive::reset();
                Bytes out;
                // Failures are counted in an atomic and checked once after all threads have
                // joined.
                if (!PakArchive::readFile(gameData() / "a.txt", out) || out.size() != 4096)
                    ++failures;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
