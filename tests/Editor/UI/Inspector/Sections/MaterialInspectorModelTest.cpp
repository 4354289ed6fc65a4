#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Support/TempFolder.h"

#include "UI/Inspector/Sections/MaterialInspectorModel.h"

#include <gtest/gtest.h>

using namespace Solvarin;
using namespace Solvarin::Testing;
namespace fs = std::filesystem;

namespace {

// A texture path that does not take is seen in the editor: its line keeps its place on standard output and
// reaches the console as a warning, which the status bar's badge counts.
TEST(MaterialInspectorModel, ATexturePathThatDoesNotTakeIsAConsoleWarning)
{
    ModelFixture fixture;
    EditorState& e = fixture.make();
    fixture.scheduler.drain();
    TempFolder folder;
    MaterialInspectorModel model(e, "7", {"7"});
    const std::string gone = (folder.path() / "gone.png").string();
    const std::pair<std::string, std::string> cases[] = {
        {gone, "Texture not found at path: " + gone},
        {(folder.path() / "leaf.webp").string(), "Unsupported texture type: leaf.webp"},
    };
    for (const auto& [path, line] : cases) {
        SCOPED_TRACE(line);
        e.consoleLogs.set({});
        testing::internal::CaptureStdout();
        model.applyTextureURL(path, TextureSlot::Albedo);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), line + "\n");
        fixture.scheduler.drain();
        ASSERT_EQ(e.consoleLogs().size(), 1u);
        EXPECT_EQ(e.consoleLogs()[0].type, ConsoleLog::LogType::Warning);
        EXPECT_EQ(e.consoleLogs()[0].message, line);
    }
}

} // namespace
