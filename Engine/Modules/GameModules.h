#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace Solvarin {

/// The project's game modules as the module host holds them. Every operation
/// belongs to the scene execution thread.
class GameModules {
public:
    /// Loads the modules of the project at `projectRoot` from the project
    /// file's "gameModules" value and makes them the current project modules.
    /// Clears `error` first. Refuses with false and "Project modules must be
    /// loaded on the scene execution thread" when another thread owns the
    /// module host and the caller holds no `ModuleHost::ExecutionScope`;
    /// otherwise records the caller as the owner thread. On false the previous
    /// project modules stay and `error` says why (also logged).
    static bool loadProject(
        const std::string& projectRoot, const nlohmann::json& gameModules, std::string& error);

    /// Drops the current project modules. The owner thread and the last error
    /// stay.
    static void clear();

    /// Text of the most recent failed load; empty after a successful one.
    static std::string lastError();
};

} // namespace Solvarin
