#pragma once

#include "Bridge/SolvarinEngineBridge.h"
#include "Runtime/ProjectManager.h"
#include "Support/Quietly.h"
#include "Support/TempFolder.h"

namespace Solvarin::Testing {

/// The process-wide engine started with a new project "Game" in a temporary folder and an empty scene
/// "Test"; shut down when the session goes. `started` is false where the engine cannot start.
struct RealEngineSession {
    TempFolder folder;
    bool started = false;
    bool project = false;
    bool scene = false;

    RealEngineSession()
    {
        SolvarinEngineBridge& engine = SolvarinEngineBridge::shared();
        quietly([&] { started = engine.initialize(); });
        if (!started)
            return;
        engine.performSync([&] {
            project = ProjectManager::getInstance().createProject((folder.path() / "Game").string(), "Game") != nullptr;
        });
        if (project)
            quietly([&] { scene = engine.newSceneNamed(std::string("Test")); });
    }
    ~RealEngineSession()
    {
        if (started)
            quietly([] { SolvarinEngineBridge::shared().shutdown(); });
    }
    RealEngineSession(const RealEngineSession&) = delete;
    RealEngineSession& operator=(const RealEngineSession&) = delete;
};

} // namespace Solvarin::Testing
