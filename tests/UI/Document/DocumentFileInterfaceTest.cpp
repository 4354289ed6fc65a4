/*
 * Checks which files a DocumentFileInterface hands out and how its open handles behave. Folders
 * sets up two allowed folders with a file beside them that has to stay out of reach, and a table
 * of sources is tried against it. The other tests cover the size limit, reading and seeking
 * through a handle, and a Document that loads its links by way of the interface.
 */
#include "UI/Document/Document.h"
#include "UI/Document/DocumentFileInterface.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace Solvarin;
namespace fs = std::filesystem;

namespace {

// A project and a runtime UI folder side by side, with a file outside both.
struct Folders {
    // Has to stay the first member, because the paths and the interface below are built from it in
    // order.
    TempFolder temp;
    std::string project = temp / "Project";
    std::string runtime = temp / "RuntimeUI";
    // The order matters: the project comes first, and relative sources are looked up there.
    DocumentFileInterface files {{project, runtime}};

    Folders()
    {
        writeFile(project + "/UI/Hud.rml", "hud");
        writeFile(project + "/UI/My File+1.rcss", "spaced");
        writeFile(runtime + "/menu.rml", "menu");
        writeFile(temp / "secret.txt", "secret");
        fs::create_directories(project + "/Folder");
        // The link lies inside the project but leads to the folder above it. Comparing the path
        // text alone would let "Escape/secret.txt" through.
        fs::create_directory_symlink(temp.path(), project + "/Escape");
    }
};

void sparseFile(const std::string& path, uint64_t size)
{
    // The file has to exist before it can be resized. Growing it afterwards gives the wanted
    // length without writing the bytes from here.
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, size);
}

} // namespace

TEST(DocumentFileInterface, ConfinesSourcesToTheAllowedFolders)
{
    Folders f;
    struct Case {
        std::string source;
        const char* text; // null: refused
    };
    // Percent codes are decoded before the folder check: "%2B" becomes a plus, and
    // "UI/%2e%2e/%2e%2e/secret.txt" becomes "UI/../../secret.txt", which climbs out of the
    // project. A literal plus stays a plus. Dots that remain inside, as in "UI/../UI/Hud.rml", are
    // accepted, and a folder is refused even though it exists.
    const Case cases[] = {
        {"UI/Hud.rml", "hud"},
        {f.project + "/UI/Hud.rml", "hud"},
        {"file://" + f.project + "/UI/Hud.rml", "hud"},
        {"UI/My%20File%2B1.rcss", "spaced"},
        {"UI/My File+1.rcss", "spaced"},
        {f.runtime + "/menu.rml", "menu"},
        {"UI/../UI/Hud.rml", "hud"},
        {"../secret.txt", nullptr},
        {"UI/%2e%2e/%2e%2e/secret.txt", nullptr},
        {f.temp / "secret.txt", nullptr},
        {"file://" + (f.temp / "secret.txt"), nullptr},
        {f.project + "/../secret.txt", nullptr},
        {"Escape/secret.txt", nullptr}, // a link out of the project
        {"/etc/passwd", nullptr},
        {"menu.rml", nullptr}, // relative sources are taken in the first folder only
        {"UI/Hud.rml%00.png", nullptr},
        {"", nullptr},
        {"UI/Missing.rml", nullptr},
        {"Folder", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // Both ways in are tried with each source, so that reading in one go and opening a handle
        // cannot disagree on what is allowed.
        const auto text = f.files.readText(c.source);
        const DocumentFileInterface::Handle handle = f.files.open(c.source);
        if (c.text) {
            EXPECT_TRUE(text) << text.error();
            EXPECT_EQ(text.valueOr(""), c.text);
            EXPECT_NE(handle, 0u);
        } else {
            EXPECT_FALSE(text);
            EXPECT_EQ(handle, 0u);
        }
        // For refused sources this closes handle 0, which has to do nothing.
        f.files.close(handle);
    }
    EXPECT_EQ(f.files.openCount(), 0u);
    // With no folder given nothing is allowed, not even a file that exists.
    DocumentFileInterface none;
    EXPECT_FALSE(none.readText(f.project + "/UI/Hud.rml"));
}

TEST(DocumentFileInterface, RefusesFilesPastSixteenMebibytes)
{
    TempFolder temp;
    // The limit itself is still accepted: 16777216 bytes open, and one byte more is refused by
    // open before anything is read.
    sparseFile(temp / "at.bin", DocumentFileInterface::MaxFileBytes);
    sparseFile(temp / "past.bin", DocumentFileInterface::MaxFileBytes + 1);
    DocumentFileInterface files {{temp.path().string()}};
    const DocumentFileInterface::Handle at = files.open("at.bin");
    ASSERT_NE(at, 0u);
    EXPECT_EQ(files.length(at), 16u << 20);
    files.close(at);
    EXPECT_EQ(files.open("past.bin"), 0u);
    const auto past = files.readBytes("past.bin");
    ASSERT_FALSE(past);
    EXPECT_NE(past.error().find("file over 16777216 bytes"), std::string::npos) << past.error();
}

TEST(DocumentFileInterface, ReadsSeeksAndTellsWithinTheFile)
{
    TempFolder temp;
    writeFile(temp / "f.txt", "abcdef");
    DocumentFileInterface files {{temp.path().string()}};
    const DocumentFileInterface::Handle h = files.open("f.txt");
    ASSERT_NE(h, 0u);
    char buffer[8] = {};
    EXPECT_EQ(files.read(buffer, 4, h), 4u);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    // Two of the six bytes are left, so a request for eight returns 2, and the next one returns 0
    // at the end of the file.
    EXPECT_EQ(files.read(buffer, 8, h), 2u);
    EXPECT_EQ(files.read(buffer, 8, h), 0u);
    EXPECT_EQ(files.read(nullptr, 8, h), 0u);
    struct Case {
        int64_t offset;
        int origin;
        bool ok;
        size_t position;
    };
    // The cases share one handle, so each starts where the one before left off, and a refused seek
    // must not move it. From 6, an offset of -2 from the current place gives 4. Then 3 more would
    // be 7, past the length of 6, so the place stays 4. Origins 0, 1 and 2 count from the start,
    // the current place and the end, and any other is refused.
    const Case cases[] = {
        {0, 0, true, 0}, {6, 0, true, 6}, {7, 0, false, 6}, {-1, 0, false, 6}, {-2, 1, true, 4},
        {3, 1, false, 4}, {0, 2, true, 6}, {-6, 2, true, 0}, {-7, 2, false, 0}, {1, 2, false, 0},
        {0, 3, false, 0}, {INT64_MAX, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " from " + std::to_string(c.origin));
        EXPECT_EQ(files.seek(h, c.offset, c.origin), c.ok);
        EXPECT_EQ(files.tell(h), c.position);
    }
    files.close(h);
    // A closed handle is answered with zero or false by each of these calls.
    EXPECT_EQ(files.read(buffer, 1, h), 0u);
    EXPECT_FALSE(files.seek(h, 0, 0));
    EXPECT_EQ(files.length(h), 0u);
    // Handles are not reused, so a closed one never names a later file.
    EXPECT_NE(files.open("f.txt"), h);
}

TEST(DocumentFileInterface, DocumentReadsItsLinksThroughTheInterface)
{
    Folders f;
    writeFile(f.project + "/UI/hud.rcss", "p { color: red; }");
    writeFile(f.project + "/Shared/item.rml", "<template/>");
    writeFile(f.project + "/UI/Page.rml",
        "<rml><head>"
        "<link type=\"text/rcss\" href=\"hud.rcss\"/>"
        "<link type=\"text/template\" href=\"../Shared/item.rml\"/>"
        "<link type=\"text/rcss\" href=\"../../secret.txt\"/>"
        "<link type=\"text/rcss\" href=\"missing.rcss\"/>"
        "</head><body><p id=\"x\">x</p></body></rml>");
    // Links are resolved from the folder of the document, not from the project root.
    // "../Shared/item.rml" therefore stays inside the project, while "../../secret.txt" leaves it.
    const auto loaded = Document::load(f.files, "UI/Page.rml");
    ASSERT_TRUE(loaded) << loaded.error();
    const Document& document = **loaded;
    EXPECT_EQ(document.path(), f.project + "/UI/Page.rml");
    // The two links that cannot be read do not fail the load. They keep their place in the list
    // and carry an error of their own.
    ASSERT_EQ(document.links().size(), 4u);
    EXPECT_EQ(document.links()[0].type, "text/rcss");
    EXPECT_EQ(document.links()[0].path, f.project + "/UI/hud.rcss");
    EXPECT_EQ(document.links()[0].text, "p { color: red; }");
    EXPECT_EQ(document.links()[1].text, "<template/>");
    EXPECT_TRUE(document.links()[1].error.empty());
    EXPECT_EQ(document.links()[2].path, "");
    EXPECT_NE(document.links()[2].error.find("outside the allowed folders"), std::string::npos);
    EXPECT_NE(document.links()[3].error.find("no such file"), std::string::npos);
    EXPECT_EQ(f.files.openCount(), 0u);

    writeFile(f.project + "/UI/Broken.rml", "<rml><body>\n<p></rml>");
    const auto broken = Document::load(f.files, "UI/Broken.rml");
    ASSERT_FALSE(broken);
    // Lines and columns count from 1. On the second line the closing tag starts at column 4, and
    // its name, where the error points, at column 6.
    EXPECT_EQ(broken.error(), f.project + "/UI/Broken.rml: malformed markup: mismatched tag at line 2, column 6");
    const auto outside = Document::load(f.files, f.temp / "secret.txt");
    ASSERT_FALSE(outside);
    EXPECT_NE(outside.error().find("outside the allowed folders"), std::string::npos);
}
