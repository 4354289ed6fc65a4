/*
 * Drives RuntimeUISystem through start, restart, refused documents, memory reporting and scene
 * release, on a no-op GPU device and a project in a temporary folder. The fixture writes the
 * documents and registers a project source; a test picks a document through the project's settings
 * and calls `start`, which runs `initialize` and hands back its output. Results are read from that
 * output and from the implementation object's own fields. The project source is static state, so
 * it is set before each test and cleared after it.
 */
#include "UI/RuntimeUISystem.h"

#include "Assets/Project.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/Memory/GpuMemorySnapshot.h"
#include "UI/Document/Element.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

using namespace Solvarin;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

class RuntimeUISystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The project is built in memory; its file path only has to name the folder that document
        // paths are resolved against.
        project = std::make_shared<Project>();
        project->projectFilePath = dir / "Game.sproj";
        writeFile(dir / "UI/Menu.rml",
            "<rml><body><div id=\"runtime-pause\" class=\"screen\"><button id=\"pause-resume\">RESUME</button>"
            "</div><div id=\"runtime-main-menu\"><button id=\"menu-quit\">QUIT</button></div>"
            "<div id=\"hud\" data-project-ui=\"\"><span id=\"ammo\"/></div></body></rml>");
        writeFile(dir / "UI/tr.json", R"({"RESUME": "DEVAM ET"})");
        // The id "pause-resume" is reused on another tag, so a test can tell which document is
        // loaded.
        writeFile(dir / "UI/Other.rml", "<rml><body><p id=\"pause-resume\">Other</p></body></rml>");
        // The paragraph is never closed, which makes the document fail to parse.
        writeFile(dir / "UI/Broken.rml", "<rml><body><p></body></rml>");
        // The lambda reads `project` when it is called, so a setting changed in a test is seen by
        // the next `initialize`. It captures the fixture, which is why TearDown must remove it.
        RuntimeUISystem::setProjectSource([this] { return RuntimeUISystem::ProjectView {project, dir / "Assets"}; });
    }
    void TearDown() override { RuntimeUISystem::setProjectSource(nullptr); }

    /// Runs `initialize` and returns what it wrote on standard output and standard error.
    std::pair<std::string, std::string> start(bool expected = true)
    {
        CaptureStdout();
        CaptureStderr();
        // A non-fatal check, so both captures are still ended below; gtest allows one capture per
        // stream at a time.
        EXPECT_EQ(ui.initialize(device.get()), expected);
        std::string out = GetCapturedStdout();
        return {out, GetCapturedStderr()};
    }

    TempFolder dir;
    std::shared_ptr<Project> project;
    GPU::Ref<GPU::Device> device = GPU::Device::createNoopDevice();
    // Declared last and so destroyed first, while the device and the folder still exist.
    RuntimeUISystem ui {std::make_unique<RuntimeUISystem::Impl>()};
};

TEST_F(RuntimeUISystemTest, LoadsTheProjectDocumentOnceAndRestartsForAnother)
{
    // The redundant "./" has to be gone from `documentPath` below, since path comparison goes part
    // by part and would see a difference.
    project->settings.runtimePresentation.uiDocument = "UI/./Menu.rml";
    const auto [out, err] = start();
    EXPECT_EQ(out, "[RuntimeUI] RmlUi initialized\n");
    EXPECT_EQ(err, "");
    RuntimeUISystem::Impl* impl = ui.getImplementation();
    ASSERT_NE(impl->document, nullptr);
    EXPECT_EQ(impl->documentPath, dir.path() / "UI/Menu.rml");
    ASSERT_NE(impl->element("pause-resume"), nullptr);
    // An element the document lacks is a null entry, not a failed load.
    EXPECT_EQ(impl->element("pause-settings"), nullptr);
    EXPECT_EQ(impl->menuItems.size(), 1u);
    // These are the "hud" element marked data-project-ui and the "ammo" element inside it.
    EXPECT_EQ(impl->projectElements.size(), 2u);
    EXPECT_EQ(impl->translations.translations.at("RESUME"), "DEVAM ET");

    // The same document again: nothing is reloaded and the screen state stays.
    impl->currentScreen = 4;
    // Empty output shows that the start message is not repeated, while `initialize` still returns
    // true.
    EXPECT_EQ(start(), (std::pair<std::string, std::string> {"", ""}));
    EXPECT_EQ(ui.getImplementation(), impl);
    EXPECT_TRUE(ui.isModalOpen());

    // Another document starts over from a fresh implementation.
    project->settings.runtimePresentation.uiDocument = "UI/Other.rml";
    const auto [out2, err2] = start();
    EXPECT_EQ(out2, "[RuntimeUI] RmlUi initialized\n");
    EXPECT_EQ(err2, "");
    // Fetched anew, because `impl` pointed at the implementation of the earlier document.
    EXPECT_EQ(ui.getImplementation()->currentScreen, 0);
    EXPECT_FALSE(ui.isModalOpen());
    ASSERT_NE(ui.getImplementation()->element("pause-resume"), nullptr);
    EXPECT_EQ(ui.getImplementation()->element("pause-resume")->tag(), "p");
}

TEST_F(RuntimeUISystemTest, BadDocumentsLoadNothing)
{
    // The first four paths are refused without a message, even "UI/../UI/Menu.rml", which leads to
    // an existing file. The last two pass the path check and fail on loading, with one line of
    // error each.
    struct Case {
        const char* document;
        std::string error;
    } cases[] = {
        {"UI/Menu.RML", ""},
        {"UI/../UI/Menu.rml", ""},
        {"/tmp/Menu.rml", ""},
        {"", ""},
        {"UI/Missing.rml", "[RuntimeUI] Could not load project document: " + (dir / "UI/Missing.rml") + "\n"},
        {"UI/Broken.rml", "[RuntimeUI] Could not load project document: " + (dir / "UI/Broken.rml") + "\n"},
    };
    for (const auto& c : cases) {
        project->settings.runtimePresentation.uiDocument = c.document;
        // Each case starts from a stopped system; on the first pass nothing has been started yet.
        ui.shutdown();
        const auto [out, err] = start();
        EXPECT_EQ(out, "") << c.document;
        EXPECT_EQ(err, c.error) << c.document;
        // A missing document is no failed start: the system runs, only without a document.
        EXPECT_TRUE(ui.isInitialized()) << c.document;
        EXPECT_EQ(ui.getImplementation()->document, nullptr) << c.document;
    }
}

TEST_F(RuntimeUISystemTest, NoDeviceOrNoProject)
{
    CaptureStdout();
    EXPECT_FALSE(ui.initialize(nullptr));
    EXPECT_FALSE(ui.isInitialized());
    // Without a source there is no project to ask, yet the start succeeds and prints nothing.
    RuntimeUISystem::setProjectSource(nullptr);
    EXPECT_TRUE(ui.initialize(device.get()));
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_FALSE(ui.isModalOpen());
    ui.shutdown();
    // Stopping a stopped system must do nothing.
    ui.shutdown();
    EXPECT_FALSE(ui.isInitialized());
}

TEST_F(RuntimeUISystemTest, MemoryReportListsTheWhiteTextureOnceStarted)
{
    GpuMemorySnapshot before(device.get());
    ui.collectGpuMemory(before);
    EXPECT_EQ(before.resourceCount(), 0u);
    start();
    GpuMemorySnapshot snapshot(device.get());
    ui.collectGpuMemory(snapshot);
    const auto report = snapshot.finish();
    ASSERT_EQ(report["resources"].size(), 1u);
    EXPECT_EQ(report["resources"][0]["name"], "UI white");
    EXPECT_EQ(report["resources"][0]["category"], "runtime_ui/textures");
    // The system's own white texture is listed as a resource but not counted among the live
    // textures.
    EXPECT_EQ(report["runtime_ui"]["live_textures"], 0);
}

TEST_F(RuntimeUISystemTest, ReleasingTheSceneClosesAndHidesEveryScreen)
{
    project->settings.runtimePresentation.uiDocument = "UI/Menu.rml";
    start();
    RuntimeUISystem::Impl* impl = ui.getImplementation();
    Element* pause = impl->element("runtime-pause");
    Element* resume = impl->element("pause-resume");
    ASSERT_TRUE(pause && resume);
    pause->setClass("visible", true);
    resume->setClass("visible", true);
    resume->setClass("selected", true);
    impl->currentScreen = 4;
    ui.releaseSceneReferences();
    EXPECT_FALSE(pause->hasClass("visible"));
    EXPECT_FALSE(resume->hasClass("visible"));
    // Only "visible" is taken away; other classes such as "selected" stay as they were.
    EXPECT_TRUE(resume->hasClass("selected"));
    EXPECT_FALSE(ui.isModalOpen());
    EXPECT_TRUE(ui.isInitialized());
}

} // namespace
