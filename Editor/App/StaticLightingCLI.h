#pragma once

#include "Core/Result.h"

#include <nlohmann/json_fwd.hpp>

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Solvarin::StaticLightingCLI {

/// The two options, in this order.
enum class Operation { Layout, Bake };

/// "--layout-static-lighting" or "--bake-static-lighting".
std::string_view optionText(Operation operation);

/// A recognised command line: the option and the two arguments after it, verbatim.
struct Request {
    Operation operation = Operation::Layout;
    std::string projectPath;
    std::string scenePath;
};

/// The first option (exact text) followed by two more arguments; nothing when there is none. The
/// executable path comes first in `arguments`.
std::optional<Request> request(const std::vector<std::string>& arguments);

/// The engine operations the mode uses; the application's go through the shared bridge.
class Operations {
public:
    virtual ~Operations() = default;
    /// The failure's text says why the engine did not start (empty when there is nothing to say).
    virtual Result<void> initialize() = 0;
    /// The failure's text says why (empty when there is nothing to say).
    virtual Result<void> openProjectAtPath(const std::string& path) = 0;
    /// The failure's text is the reader's reason (empty when there is nothing to say).
    virtual Result<void> loadSceneAtPath(const std::string& path) = 0;
    virtual nlohmann::json bakeSceneStaticLighting() = 0;
    virtual bool saveSceneAtPath(const std::string& path) = 0;
    virtual nlohmann::json buildSceneStaticLightingLayout() = 0;
    virtual void shutdown() = 0;
};

/// The shared bridge's operations.
std::unique_ptr<Operations> bridgeOperations();

/// An absolute path with "." and ".." removed (relative paths are taken from the working folder).
std::string resolvePath(const std::string& path);

/// Sets SOLVARIN_HEADLESS_STATIC_LIGHTING, prepares (project, scene, engine start, project open, scene
/// load), lays out or bakes, always shuts the engine down, then writes the report and a line feed to `out`.
/// A step that throws is a failure whose message is the step's sentence and the exception's text. 0 on
/// success, 1 on any failure.
int run(const Request& request, Operations& operations, std::ostream& out);

/// `run` with the report as the only text on standard output, so that it can be piped into a JSON reader:
/// while the engine works and shuts down, whatever the process prints to standard output (banners,
/// progress, log lines) goes to standard error. Standard output is given back however `run` ends, a throw
/// included. Same status as `run`.
int runReportingOnStandardOutput(const Request& request, Operations& operations);

/// The report as the mode prints it: sorted keys, one member per line, two-space indent, " : ", every
/// "/" escaped. No trailing line feed.
std::string writeReport(const nlohmann::json& report);

} // namespace Solvarin::StaticLightingCLI
