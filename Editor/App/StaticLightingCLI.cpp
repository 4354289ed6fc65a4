/*
 * Runs one static lighting operation, a layout or a bake, on a scene without the editor's window
 * and reports the outcome as JSON. The command line becomes a Request, and run takes it through
 * preparation, the engine's work, shutdown and the report, in that order. The engine is reached
 * through the Operations interface, whose implementation here forwards to the shared bridge, so
 * run works with another implementation too. Failures travel as text: prepare returns a sentence,
 * a thrown exception is joined to the step at work, and both end as the report's "message". The
 * outermost function diverts standard output while run works and prints the collected report
 * afterwards.
 */
#include "App/StaticLightingCLI.h"

#include "Bridge/SolvarinEngineBridge.h"
#include "Core/EnvironmentSwitches.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <sstream>
#include <system_error>

#include <unistd.h>

namespace Solvarin::StaticLightingCLI {

namespace fs = std::filesystem;

namespace {

constexpr Operation kOperations[] = {Operation::Layout, Operation::Bake};

class BridgeOperations final : public Operations {
public:
    Result<void> initialize() override
    {
        if (bridge().initialize())
            return {};
        return Result<void>::failure(bridge().startFailure());
    }
    Result<void> openProjectAtPath(const std::string& path) override { return bridge().openProjectAtPath(path); }
    Result<void> loadSceneAtPath(const std::string& path) override
    {
        std::string reason;
        bool cleared = false;
        if (bridge().loadSceneReporting(path, reason, cleared))
            return {};
        return Result<void>::failure(reason);
    }
    nlohmann::json bakeSceneStaticLighting() override { return bridge().bakeSceneStaticLighting(); }
    bool saveSceneAtPath(const std::string& path) override { return bridge().saveSceneAtPath(path); }
    nlohmann::json buildSceneStaticLightingLayout() override { return bridge().buildSceneStaticLightingLayout(); }
    void shutdown() override { bridge().shutdown(); }

private:
    static SolvarinEngineBridge& bridge() { return SolvarinEngineBridge::shared(); }
};

bool exists(const std::string& path)
{
    // With an error code the query does not throw; a path that cannot be examined counts as
    // absent.
    std::error_code error;
    return fs::exists(path, error);
}

bool isDirectory(const std::string& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

/// A number's value (a boolean counts as 0 or 1).
std::optional<double> numberOf(const nlohmann::json& report, const char* key)
{
    // On a JSON value that is not an object, find gives the end, so an empty engine answer reads
    // as "no number" instead of throwing.
    const auto it = report.find(key);
    if (it == report.end())
        return std::nullopt;
    if (it->is_number())
        return it->get<double>();
    if (it->is_boolean())
        return it->get<bool>() ? 1.0 : 0.0;
    return std::nullopt;
}

/// "<sentence>: <why>", or the sentence alone when there is no why.
std::string withReason(const char* sentence, const std::string& why)
{
    return why.empty() ? std::string(sentence) : std::string(sentence) + ": " + why;
}

/// Why the project, the scene, the engine, the project's opening or the scene's load is not ready; nothing
/// when all are. `step` is left naming the step at work, for one that throws.
std::optional<std::string> prepare(
    const std::string& project, const std::string& scene, Operations& operations, const char*& step)
{
    if (!exists(project))
        return "Project file does not exist";
    if (!exists(scene))
        return "Scene file does not exist";
    // The sentence is set before the call, so that if the call throws, run can still name the step
    // in its message.
    step = "Engine initialization failed";
    if (const Result<void> started = operations.initialize(); !started)
        return withReason(step, started.error());
    step = "Project could not be opened";
    if (const Result<void> opened = operations.openProjectAtPath(project); !opened)
        return withReason(step, opened.error());
    step = "Scene could not be loaded";
    if (const Result<void> loaded = operations.loadSceneAtPath(scene); !loaded)
        return withReason(step, loaded.error());
    return std::nullopt;
}

/// Points standard output at standard error while it lives, and gives it back however the scope is left.
class StandardOutputOnError {
public:
    StandardOutputOnError()
    {
        // Text already buffered belongs to the real standard output and must leave before the
        // descriptor is exchanged.
        flush();
        m_saved = ::dup(STDOUT_FILENO);
        // Without a second descriptor the report still reaches standard output, among the log lines.
        m_moved = m_saved >= 0 && ::dup2(STDERR_FILENO, STDOUT_FILENO) >= 0;
    }
    ~StandardOutputOnError()
    {
        // Text buffered while diverted must be written out before the descriptor is given back, or
        // it would land in front of the report.
        flush();
        if (m_moved)
            ::dup2(m_saved, STDOUT_FILENO);
        if (m_saved >= 0)
            ::close(m_saved);
    }
    StandardOutputOnError(const StandardOutputOnError&) = delete;
    StandardOutputOnError& operator=(const StandardOutputOnError&) = delete;

private:
    static void flush()
    {
        std::cout.flush();
        std::fflush(stdout);
    }

    int m_saved = -1;
    bool m_moved = false;
};

std::string quoted(const std::string& text)
{
    std::string out;
    // The JSON writer escapes quotes and control characters, and with `replace` it substitutes
    // invalid UTF-8 instead of throwing. Slashes are escaped afterwards by hand: a/b becomes
    // "a\/b".
    for (char c : nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) {
        if (c == '/')
            out += "\\/";
        else
            out += c;
    }
    return out;
}

std::string valueText(const nlohmann::json& value)
{
    if (value.is_string())
        return quoted(value.get<std::string>());
    // Whole floating-point values are printed as integers: 3.0 becomes 3, while 2.5 goes on to
    // dump and keeps its fraction.
    if (value.is_number_float()) {
        const double v = value.get<double>();
        if (v == static_cast<double>(static_cast<long long>(v)))
            return std::to_string(static_cast<long long>(v));
    }
    return value.dump();
}

} // namespace

std::string_view optionText(Operation operation)
{
    return operation == Operation::Layout ? "--layout-static-lighting" : "--bake-static-lighting";
}

std::optional<Request> request(const std::vector<std::string>& arguments)
{
    for (size_t i = 0; i < arguments.size(); ++i) {
        for (Operation operation : kOperations) {
            // Two arguments must follow the option. Of four arguments, an option at index 1 is
            // accepted (1 + 2 < 4) and one at index 2 is passed over.
            if (arguments[i] == optionText(operation) && i + 2 < arguments.size())
                return Request {operation, arguments[i + 1], arguments[i + 2]};
        }
    }
    return std::nullopt;
}

std::unique_ptr<Operations> bridgeOperations()
{
    return std::make_unique<BridgeOperations>();
}

std::string resolvePath(const std::string& path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(path), error);
    if (error)
        absolute = fs::path(path);
    fs::path normal = absolute.lexically_normal();
    std::string text = normal.string();
    // Normalising keeps a trailing slash, so "/a/b/" is cut to "/a/b"; the length test leaves the
    // root "/" whole.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string writeReport(const nlohmann::json& report)
{
    std::string out = "{\n";
    bool first = true;
    for (const auto& [key, value] : report.items()) {
        if (!first)
            out += ",\n";
        first = false;
        out += "  " + quoted(key) + " : " + valueText(value);
    }
    out += "\n}";
    return out;
}

int run(const Request& request, Operations& operations, std::ostream& out)
{
    // A folder stands for the Project.sproj inside it. A path that does not exist is kept as
    // given, so that the report names what was asked for.
    std::string project = resolvePath(request.projectPath);
    if (exists(project) && isDirectory(project))
        project = (fs::path(project) / "Project.sproj").string();
    const std::string scene = resolvePath(request.scenePath);

    // Set both in the process environment and in EnvironmentSwitches before the engine starts, so
    // that a reader of either finds it.
    setenv("SOLVARIN_HEADLESS_STATIC_LIGHTING", "1", 1);
    EnvironmentSwitches::setValue("SOLVARIN_HEADLESS_STATIC_LIGHTING", std::string("1"));

    nlohmann::json report = nlohmann::json::object();
    report["operation"] = std::string(optionText(request.operation));
    report["project"] = project;
    report["scene"] = scene;

    const char* step = "Engine initialization failed";
    std::optional<std::string> failure;
    // Starts as failure; the two success branches below are the places that set it to 0.
    int status = 1;
    nlohmann::json result;
    try {
        failure = prepare(project, scene, operations, step);
        step = "Static lighting failed";
        if (!failure && request.operation == Operation::Bake) {
            result = operations.bakeSceneStaticLighting();
            // "succeeded" may be a boolean or a number, and a missing one counts as 0. A bake
            // whose scene cannot be saved keeps status 1, though its results still go into the
            // report.
            if (numberOf(result, "succeeded").value_or(0.0) != 0.0) {
                if (operations.saveSceneAtPath(scene))
                    status = 0;
                else
                    report["saveError"] = "Bake succeeded but scene could not be saved";
            }
        } else if (!failure) {
            result = operations.buildSceneStaticLightingLayout();
            // A layout counts as successful when it covers at least one renderer, and the scene
            // file is not written.
            if (numberOf(result, "rendererCount").value_or(0.0) >= 1.0)
                status = 0;
        }
    } catch (const std::exception& e) {
        failure = withReason(step, e.what());
        status = 1;
    }
    if (failure) {
        report["message"] = *failure;
    } else if (result.is_object()) {
        // The engine's members are copied last, so one with the same name as a member set above
        // replaces it.
        for (const auto& [key, value] : result.items())
            report[key] = value;
    }
    try {
        // Reached after failures as well, even when the project file was missing and the engine
        // was never initialised. An exception here goes to standard error and leaves the status as
        // it was.
        operations.shutdown();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Engine shutdown failed: %s\n", e.what());
    }
    std::fflush(stdout);
    std::fflush(stderr);
    out << writeReport(report) << '\n';
    out.flush();
    return status;
}

int runReportingOnStandardOutput(const Request& request, Operations& operations)
{
    // The report is collected in memory because standard output is diverted during the run. The
    // inner scope must end before the text is printed, or the report would go to standard error
    // too.
    std::ostringstream text;
    int status = 1;
    {
        const StandardOutputOnError moved;
        status = run(request, operations, text);
    }
    std::fputs(text.str().c_str(), stdout);
    std::fflush(stdout);
    return status;
}

} // namespace Solvarin::StaticLightingCLI
