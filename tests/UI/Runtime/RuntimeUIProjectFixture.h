#pragma once

// A runtime UI on a project of one document, for the screens' tests.

#include "UI/Runtime/RuntimeUISystemImpl.h"

#include "Assets/Project.h"
#include "Modules/Host/ModuleHost.h"
#include "Rendering/GPU/Device.h"
#include "Scene/Scene.h"
#include "UI/Document/Element.h"
#include "UI/Runtime/RuntimeScreen.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

/// The UI started on a no-op device over a project in a temporary folder, with the front-end and cursor
/// switches unset, and the scene the screen's targets live in. The test's own members follow these.
class RuntimeUIProjectFixture : public ::testing::Test {
protected:
    explicit RuntimeUIProjectFixture(const char* sceneName)
        : scene(sceneName)
    {
    }
    /// Writes `markup` as "UI/<name>" beside an empty Turkish table, points the open project at it and starts
    /// the UI (its start-up line is swallowed).
    void startUI(const std::string& name, const std::string& markup)
    {
        project->projectFilePath = dir / "Game.sproj";
        project->settings.runtimePresentation.uiDocument = "UI/" + name;
        writeFile(dir / ("UI/" + name), markup);
        writeFile(dir / "UI/tr.json", "{}");
        Solvarin::RuntimeUISystem::setProjectSource(
            [this] { return Solvarin::RuntimeUISystem::ProjectView {project, dir / "Assets"}; });
        testing::internal::CaptureStdout();
        EXPECT_TRUE(ui.initialize(device.get()));
        testing::internal::GetCapturedStdout();
        impl = ui.getImplementation();
    }
    /// Shuts the UI down, then forgets the project source and the scene's module state.
    void stopUI()
    {
        ui.shutdown();
        Solvarin::RuntimeUISystem::setProjectSource(nullptr);
        Solvarin::ModuleHost::forgetScene(&scene);
    }
    std::string text(const char* id) { return impl->element(id)->innerMarkup(); }
    Solvarin::RuntimeScreen screen() const { return static_cast<Solvarin::RuntimeScreen>(impl->currentScreen); }

    ScopedUnsetEnv switches {"SOLVARIN_RUNTIME_FRONTEND", "SOLVARIN_RUNTIME_CURSOR_FREE"};
    TempFolder dir;
    Solvarin::ModuleHost::ExecutionScope execution;
    std::shared_ptr<Solvarin::Project> project = std::make_shared<Solvarin::Project>();
    Solvarin::GPU::Ref<Solvarin::GPU::Device> device = Solvarin::GPU::Device::createNoopDevice();
    Solvarin::RuntimeUISystem ui {std::make_unique<Solvarin::RuntimeUISystem::Impl>()};
    Solvarin::RuntimeUISystem::Impl* impl = nullptr;
    Solvarin::Scene scene;
};
