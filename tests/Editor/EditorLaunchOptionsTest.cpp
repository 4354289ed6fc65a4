#include "App/EditorLaunchOptions.h"

#include <gtest/gtest.h>

using namespace Solvarin;
namespace fs = std::filesystem;

TEST(EditorLaunchOptions, ProjectArgument)
{
    const fs::path cwd = "/work/here";
    const std::vector<std::pair<std::vector<std::string>, std::optional<fs::path>>> cases = {
        {{"SolvarinEngine", "--project", "/a", "--project", "/b"}, fs::path("/a")},
        {{"SolvarinEngine", "--project"}, std::nullopt},
        {{"SolvarinEngine", "--project", "samples/P"}, fs::path("/work/here/samples/P")},
        {{"SolvarinEngine", "--project", "--document", "build"}, fs::path("/work/here/--document")},
        {{"--project", "/from/index0"}, fs::path("/from/index0")},
        {{"SolvarinEngine"}, std::nullopt},
    };
    for (const auto& [arguments, project] : cases) {
        SCOPED_TRACE(arguments.size() > 1 ? arguments[1] : arguments[0]);
        const auto parsed = EditorLaunchOptions::parse(arguments, cwd);
        EXPECT_FALSE(parsed.error);
        EXPECT_EQ(parsed.options.project, project);
    }
}

TEST(EditorLaunchOptions, TestOptionsAndBadValues)
{
    const auto good = EditorLaunchOptions::parse(
        {"SolvarinEngine", "--screenshot", "out/e.png", "--quit-after-frames", "30", "--document", "build",
            "--settings-page", "lighting", "--animation-page", "graph", "--animation-clip", "Wave"},
        "/w");
    ASSERT_FALSE(good.error);
    EXPECT_EQ(good.options.screenshot, fs::path("out/e.png"));
    EXPECT_EQ(good.options.quitAfterFrames, 30);
    EXPECT_EQ(good.options.document, "build");
    EXPECT_EQ(good.options.settingsPage, "lighting");
    EXPECT_EQ(good.options.animationPage, "graph");
    EXPECT_EQ(good.options.animationClip, "Wave");
    const auto inspector = EditorLaunchOptions::parse({"SolvarinEngine", "--scene", "Scenes/Inspectors.sscene", "--select",
        "Crate Box", "--expand", "physics", "--expand", "audio"}, "/w");
    ASSERT_FALSE(inspector.error);
    EXPECT_EQ(inspector.options.scene, "Scenes/Inspectors.sscene");
    EXPECT_EQ(inspector.options.select, "Crate Box");
    EXPECT_EQ(inspector.options.expand, (std::vector<std::string> {"physics", "audio"}));
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>> {
             {"e", "--quit-after-frames", "thirty"}, {"e", "--quit-after-frames", "-1"},
             {"e", "--quit-after-frames", "3x"}, {"e", "--quit-after-frames"}, {"e", "--screenshot"},
             {"e", "--scene"}, {"e", "--select"}, {"e", "--expand"}, {"e", "--settings-page"},
             {"e", "--animation-page"}, {"e", "--animation-clip"}}) {
        SCOPED_TRACE(bad.back());
        EXPECT_TRUE(EditorLaunchOptions::parse(bad, "/w").error);
    }
}
