#pragma once

#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"

#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Support/TempFolder.h"

#include <filesystem>
#include <memory>
#include <string>

namespace Solvarin::Testing {

/// A workbench over the manual scheduler, memory settings, scripted dialogs and the real task runner, with
/// a project folder and a tool-state root in a fresh temporary folder.
struct SpatialWorkbenchFixture : ::testing::Test {
    ManualEditorScheduler scheduler;
    MemorySettings settings;
    FakeDialogs dialogs;
    TempFolder temp;
    std::filesystem::path project;
    std::filesystem::path toolState;
    std::unique_ptr<SpatialWorkbenchModel> model;

    void SetUp() override
    {
        project = temp.path() / "Project";
        toolState = temp.path() / "ToolState";
        std::filesystem::create_directories(project / "Tasks");
        std::filesystem::create_directories(toolState);
        model = make();
    }
    void TearDown() override
    {
        model.reset();
        scheduler.drain();
    }

    std::unique_ptr<SpatialWorkbenchModel> make(EditorDialogs* withDialogs = nullptr)
    {
        return std::make_unique<SpatialWorkbenchModel>(scheduler, settings,
            std::make_unique<EditorTaskRunner>(
                scheduler, std::filesystem::path(SOLVARIN_SOURCE_ROOT) / "scripts/editor_task_host.py"),
            SpatialToolRoots {toolState, SOLVARIN_SOURCE_ROOT, std::nullopt}, withDialogs ? withDialogs : &dialogs);
    }
    /// Writes a file below the project and answers its path.
    std::filesystem::path projectFile(const std::string& relative, const std::string& text)
    {
        writeFile((project / relative).string(), text);
        return project / relative;
    }
    /// A small valid task of that version.
    static std::string taskText(int version = 1)
    {
        return R"({"version": )" + std::to_string(version)
            + R"(, "goal": {"entity_id": 2, "position": [1, 0, 0]}, "bodies": [{"id": 1, "size": [1, 1, 1]}, {"id": 2}, {"id": 3}]})";
    }
};

} // namespace Solvarin::Testing
