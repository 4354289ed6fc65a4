#pragma once

// The runtime UI benchmarks' fixture: the UI on the sample project's runtime document with a no-op GPU device,
// driven only through RuntimeUISystem's public face, as the engine drives it: `update` reads the engine's
// input manager and unscaled frame time, and screens open by the keys a player presses.

#include "Assets/Project.h"
#include "Core/Time.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/Services/Interactions/ModuleInteractionPresentation.h"
#include "Rendering/GPU/Device.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "UI/Runtime/RuntimeScreen.h"
#include "UI/Runtime/RuntimeUISystem.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace Solvarin::Bench {

/// A runtime UI over a scene of its own; the project is set up before `start`, which initializes the UI.
struct RuntimeUIBenchUI {
    std::shared_ptr<Project> project = std::make_shared<Project>();
    GPU::Ref<GPU::Device> device = GPU::Device::createNoopDevice();
    std::unique_ptr<RuntimeUISystem> ui;
    Scene scene {"Bench"};

    RuntimeUIBenchUI()
    {
        // The input manager and the project source are made before the fixture is, so they outlive a fixture
        // kept in a function's static.
        (void)InputManager::getInstance();
        RuntimeUISystem::setProjectSource(nullptr);
        project->projectFilePath = std::string(SOLVARIN_SOURCE_DIR) + "/samples/SampleProject/Project.sproj";
        project->settings.runtimePresentation.uiDocument = "UI/Runtime.rml";
    }
    ~RuntimeUIBenchUI()
    {
        ui.reset();
        RuntimeUISystem::setProjectSource(nullptr);
        InputManager::getInstance().clear();
    }
    RuntimeUIBenchUI(const RuntimeUIBenchUI&) = delete;
    RuntimeUIBenchUI& operator=(const RuntimeUIBenchUI&) = delete;

    /// Serves the project (with `assetFolder`) and initializes the UI; `program` names the failure line.
    void start(const char* program, std::string assetFolder = {})
    {
        RuntimeUISystem::setProjectSource(
            [this, assetFolder] { return RuntimeUISystem::ProjectView {project, assetFolder}; });
        ui = std::make_unique<RuntimeUISystem>();
        if (!ui->initialize(device.get()) || !ui->document())
            std::fprintf(stderr, "%s: the sample's runtime document did not load\n", program);
    }
    /// One update at 60 Hz over the scene, then the input's frame ends.
    void frame() { frameOver(&scene); }
    void frameOver(Scene* over)
    {
        Time::s_UnscaledDeltaTime = 1.0f / 60.0f;
        ui->update(over);
        InputManager::getInstance().update();
    }
    /// A frame with `key` gone down, then the key released.
    void press(KeyCode key)
    {
        InputManager& input = InputManager::getInstance();
        input.setKeyPressed(key, true);
        frame();
        input.setKeyPressed(key, false);
        input.update();
    }
    bool showing(RuntimeScreen screen) const { return ui->currentScreen() == static_cast<int32_t>(screen); }
    /// Asks for the modal screen of `kind` at `target` as a module's interaction driver does, for `publisher`'s
    /// entity; the next update with no screen open takes it. False when the request was refused.
    static bool requestModal(GameComponent& publisher, uint32_t kind, GameComponent& target)
    {
        const auto* service = static_cast<const SVInteractionPresentationService*>(
            ModuleWorldFacilities::interactionPresentation());
        SVInteractionModalRequest request {};
        request.kind = kind;
        request.targetEntity = handleFor(target.getEntity());
        request.targetComponent = target.getInstanceId();
        return service->requestModal({handleFor(publisher.getEntity()), publisher.getInstanceId()}, &request) == 1;
    }
};

} // namespace Solvarin::Bench
