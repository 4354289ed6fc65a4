/*
 * Checks reading a whole document under a byte limit, with a status and a one-line problem for
 * each outcome. A fallback installed for the test supplies bytes for paths that do not exist on
 * disk, and the previous one is put back at the end.
 */
#include "Core/Files/DocumentFile.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Solvarin;

namespace {

// Answers for a path with "packed" anywhere in it and declines others, so missing.json still ends
// as NotOpened.
bool packedOnly(const std::string& path, std::vector<uint8_t>& bytes)
{
    if (path.find("packed") == std::string::npos)
        return false;
    // Nine bytes meet the limit of 9 exactly and exceed the limit of 8.
    bytes.assign(9, 'p');
    return true;
}

} // namespace

// Each refusal is one line naming the file; a file one byte over the limit is refused, one at it is read, and
// the fallback's answer is held to the same limit.
TEST(DocumentFile, ReadsWithinTheLimitAndNamesEachRefusal)
{
    TempFolder dir;
    writeFile(dir / "doc.json", "12345678");
    writeFile(dir / "empty.json", "");
    std::filesystem::create_directories(dir.path() / "folder");
    const FileBytesFallback previous = SetFileBytesFallback(&packedOnly);
    struct Case {
        std::string path;
        uint64_t limit;
        FileReadStatus status;
        std::string problem;
    };
    const Case cases[] = {
        {dir / "doc.json", 8, FileReadStatus::Read, ""},
        {dir / "doc.json", 7, FileReadStatus::TooLarge, dir / "doc.json" + " is larger than the limit of 7 bytes"},
        {dir / "empty.json", 8, FileReadStatus::Empty, dir / "empty.json" + " is empty"},
        {dir / "folder", 8, FileReadStatus::NotRegular, dir / "folder" + " is not a regular file"},
        {dir / "missing.json", 8, FileReadStatus::NotOpened, dir / "missing.json" + " cannot be opened"},
        {dir / "packed.json", 9, FileReadStatus::Read, ""},
        {dir / "packed.json", 8, FileReadStatus::TooLarge,
            dir / "packed.json" + " is larger than the limit of 8 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " limit " + std::to_string(c.limit));
        // Both outputs start with old content: a refusal must clear the bytes, and a successful
        // read must clear the problem.
        std::vector<uint8_t> bytes {1, 2, 3};
        std::string problem = "stale";
        EXPECT_EQ(ReadDocumentFile(c.path, bytes, c.limit, problem), c.status);
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(bytes.empty(), c.status != FileReadStatus::Read);
    }
    // The fallback outlives this test unless restored. The checks above are non-fatal, so a
    // mismatch still reaches this line.
    SetFileBytesFallback(previous);
}
