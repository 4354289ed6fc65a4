#pragma once

#include "Core/Result.h"

#include <nlohmann/json_fwd.hpp>

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin::PlayerCommandLine {

/// The bridge operations the tool modes use; the program's go to `RuntimeBridge::shared()`, tests pass
/// their own.
class Operations {
public:
    virtual ~Operations() = default;
    virtual bool initialize() = 0;
    virtual void shutdown() = 0;
    /// The failure's text says why (empty when there is nothing to say).
    virtual Result<void> openProjectAtPath(const std::string& path) = 0;
    virtual bool loadSceneAtPath(const std::string& path) = 0;
    virtual bool saveSceneAtPath(const std::string& path) = 0;
    virtual bool saveCookedRuntimeSceneAtPath(const std::string& path, bool includeEditorOnly) = 0;
    virtual bool cookModelAsset(const std::string& modelIdentifier, const std::string& outputPath) = 0;
    virtual nlohmann::json buildSceneStaticLightingLayout() = 0;
    virtual nlohmann::json bakeSceneStaticProbes() = 0;
    virtual nlohmann::json bakeSceneStaticLighting() = 0;
    virtual bool cookStaticLightmapAtPath(const std::string& sourcePath, const std::string& outputPath) = 0;
    virtual bool cookEnvironmentMapAtPath(const std::string& sourcePath, const std::string& outputPath) = 0;
};

/// The shared bridge's operations.
std::unique_ptr<Operations> bridgeOperations();

/// Runs the tool mode that `arguments` (program path first) names: nothing when none is named (the play
/// window starts), else 0 (done), 1 (a step failed) or 2 (wrong arguments). Sets
/// SOLVARIN_HEADLESS_STATIC_LIGHTING before the engine starts and shuts the engine down before every exit
/// after a successful start. Result lines go to `out`, failure lines to `err`.
std::optional<int> run(const std::vector<std::string>& arguments, Operations& operations, std::ostream& out,
    std::ostream& err);

/// `run` over the process arguments given to `setArguments`, the shared bridge and the standard streams.
std::optional<int> runIfRequested();
/// The process arguments, as `main` received them.
void setArguments(std::vector<std::string> arguments);
const std::vector<std::string>& arguments();

} // namespace Solvarin::PlayerCommandLine
