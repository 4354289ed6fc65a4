/*
 * Checks how a shader library is built from memory, from a file or from a list of sources, and how
 * functions are then looked up and specialised. The text format is a header line, then for each
 * function a line with name, stage and byte count followed by that many bytes of source, and a
 * closing end line. Each rejected input must yield no library and a non-empty reason, so the
 * failure tests check both.
 */
#include "Rendering/GPU/Library.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace Solvarin::GPU::Test {

TEST(LibraryTest, ParsesFunctionsAndSpecialisesThem)
{
    // The source is 28 bytes. The count covers the source alone; the line break written after it
    // is a separator and is not included.
    const std::string src = "#version 450\nvoid main() {}\n";
    const std::string bytes = "SOLVARIN-SHADER-LIBRARY 1\nfunction a_vertex vertex "
        + std::to_string(src.size()) + "\n" + src + "\nfunction b_kernel kernel " + std::to_string(src.size())
        + "\n" + src + "\nend\n";
    std::string error;
    auto library = Library::loadFromMemory(bytes, &error);
    ASSERT_TRUE(library) << error;
    EXPECT_EQ(library->functionNames(), (std::vector<std::string> {"a_vertex", "b_kernel"}));
    EXPECT_EQ(library->newFunction("b_kernel")->functionType(), FunctionType::Kernel);

    FunctionConstantValues constants;
    constants.setConstantValue(true, 3);
    constants.setConstantValue(false, "USE_FOG");
    // Constants set by index become SV_FC_ plus the index, those set by name keep the name, and
    // booleans turn into 1 or 0.
    constants.setConstantValue(true, "bad name; #error");
    auto f = library->newFunction("a_vertex", constants, &error);
    ASSERT_TRUE(f);
    const std::string specialised = f->specialisedSource();
    // Position 0 means the defines sit directly after the version line, which GLSL requires to
    // come before everything else but comments and white space.
    EXPECT_EQ(specialised.find("#version 450\n#define SV_FC_3 1\n#define USE_FOG 0\n"), 0u);
    // A name that is no identifier is dropped, otherwise its text would land in the source as a
    // directive.
    EXPECT_EQ(specialised.find("#error"), std::string::npos);
    // Specialised and plain variants need different keys, or a cache would return one for the
    // other.
    EXPECT_NE(f->cacheKey(), library->newFunction("a_vertex")->cacheKey());
}

TEST(LibraryTest, MalformedFilesAreRejectedWithAReason)
{
    const std::string src = "void main() {}";
    // In order: empty input, wrong header, missing end, a count beyond the data, an unknown stage,
    // a count one short of the 14-byte source, a repeated name, and a name with path characters.
    const std::string cases[] = {
        "",
        "NOT-A-LIBRARY\nend\n",
        "SOLVARIN-SHADER-LIBRARY 1\n",
        "SOLVARIN-SHADER-LIBRARY 1\nfunction f vertex 999999\n" + src + "\nend\n",
        "SOLVARIN-SHADER-LIBRARY 1\nfunction f geometry 14\n" + src + "\nend\n",
        "SOLVARIN-SHADER-LIBRARY 1\nfunction f vertex 13\n" + src + "\nend\n",
        "SOLVARIN-SHADER-LIBRARY 1\nfunction f vertex 14\n" + src + "\nfunction f vertex 14\n" + src
            + "\nend\n",
        "SOLVARIN-SHADER-LIBRARY 1\nfunction ../x vertex 14\n" + src + "\nend\n",
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes.substr(0, 60));
        // Declared inside the loop, so each case has to supply its own reason.
        std::string error;
        EXPECT_FALSE(Library::loadFromMemory(bytes, &error));
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    EXPECT_FALSE(Library::loadFromFile("/nonexistent/lib.metallib", &error));
    EXPECT_NE(error.find("/nonexistent/lib.metallib"), std::string::npos);
}

TEST(LibraryTest, SourcesBecomeFunctionsOrAreRejectedWithAReason)
{
    const std::string src = "#version 450\nvoid main() {}\n";
    std::string error;
    auto library = Library::fromSources(
        {{"ui_vertex", FunctionType::Vertex, src}, {"ui_blur", FunctionType::Kernel, src}}, &error);
    ASSERT_TRUE(library) << error;
    // The order given is kept; sorting would put ui_blur first.
    EXPECT_EQ(library->functionNames(), (std::vector<std::string> {"ui_vertex", "ui_blur"}));
    EXPECT_EQ(library->newFunction("ui_blur")->functionType(), FunctionType::Kernel);
    EXPECT_EQ(library->newFunction("ui_vertex")->source(), src);

    // An empty list, a name with a space, a source without a version line, and one name used
    // twice, which is refused even though the stages differ.
    const std::vector<std::vector<Library::FunctionSource>> bad = {
        {},
        {{"a b", FunctionType::Vertex, src}},
        {{"f", FunctionType::Vertex, "void main() {}"}},
        {{"f", FunctionType::Vertex, src}, {"f", FunctionType::Fragment, src}},
    };
    for (const auto& functions : bad) {
        SCOPED_TRACE(functions.size());
        // Without this, a reason left by the previous case could satisfy the check below.
        error.clear();
        EXPECT_FALSE(Library::fromSources(functions, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(LibraryTest, FilesThatCannotBeReadAreRejectedWithTheirReason)
{
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string empty = folder / "empty.metallib";
    const std::string garbage = folder / "garbage.metallib";
    const std::string fifo = folder / "fifo.metallib";
    writeFile(empty, "");
    writeFile(garbage, "NOT-A-LIBRARY\nend\n");
    // Nobody writes to this FIFO, so a loader that opened it in the ordinary blocking way would
    // hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string error;
        // When true, error is only a prefix: the loader names the file and the parser's own reason
        // follows it, so the message must start with the prefix and be longer.
        bool parserReasonFollows;
    };
    const Case cases[] = {
        {folder / "missing.metallib", "Cannot open shader library '" + (folder / "missing.metallib") + "'",
            false},
        {folder.path().string(), "Shader library '" + folder.path().string() + "' is too large or unreadable",
            false},
        // A FIFO is refused rather than waited on.
        {fifo, "Shader library '" + fifo + "' is too large or unreadable", false},
        {empty, "Shader library '" + empty + "': ", true},
        {garbage, "Shader library '" + garbage + "': ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_FALSE(Library::loadFromFile(c.path, &error));
        if (c.parserReasonFollows) {
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
            EXPECT_GT(error.size(), c.error.size()) << error;
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
}

TEST(LibraryTest, BuiltEngineLibraryHasTheBlitFunctions)
{
    std::string error;
    auto library = Library::loadFromFile(SOLVARIN_BINARY_DIR "/lib/SolvarinShaders.metallib", &error);
    ASSERT_TRUE(library) << error;
    // An assertion rather than an expectation, because the lines below dereference the result.
    ASSERT_TRUE(library->newFunction("blit_vertex"));
    EXPECT_EQ(library->newFunction("blit_vertex")->functionType(), FunctionType::Vertex);
    EXPECT_EQ(library->newFunction("blit_fragment")->functionType(), FunctionType::Fragment);
}

} // namespace Solvarin::GPU::Test
