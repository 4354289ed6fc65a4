#pragma once

#include "Bridge/SolvarinEngineBridge.h"

#include "Runtime/Engine.h"
#include "Runtime/ProjectManager.h"
#include "Scene/SceneManager.h"
#include "Support/Quietly.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

/// The scene the bridge edits: the engine's active one.
inline Solvarin::Scene* scene()
{
    return Solvarin::SceneManager::getInstance().getActiveScene();
}

/// A well-formed UUID that names no entity.
inline constexpr const char* kUnknownUuid = "0123456789abcdef";

/// A started engine with a project made in a temporary folder and a fresh scene "Test".
class BridgeEditingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        quietly([&] { started = bridge.initialize(); });
        if (!started)
            GTEST_SKIP() << "the engine cannot start here";
        bridge.performSync([&] {
            project = Solvarin::ProjectManager::getInstance().createProject((folder.path() / "Game").string(), "Game")
                != nullptr;
        });
        ASSERT_TRUE(project);
        ASSERT_TRUE(bridge.newSceneNamed(std::string("Test")));
    }
    void TearDown() override
    {
        if (started)
            quietly([&] { bridge.shutdown(); });
    }

    /// The row of the first listed entity with that name, or null.
    nlohmann::json rowNamed(const std::string& name)
    {
        for (const Solvarin::EntityInfoRow& row : bridge.getAllEntityInfo())
            if (row.name == name)
                return row;
        return nullptr;
    }

    std::string history(const char* key) { return bridge.getEditorHistoryState()[key].dump(); }

    Solvarin::SolvarinEngineBridge& bridge = Solvarin::SolvarinEngineBridge::shared();
    TempFolder folder;
    bool started = false;
    bool project = false;
};
