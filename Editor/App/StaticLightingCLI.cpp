#include "App/StaticLightingCLI.h"

#include "Bridge/SolvarinEngineBridge.h"
#include "Core/EnvironmentSwitches.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
    bool initialize() override { return bridge().initialize(); }
    Result<void> openProjectAtPath(const std::string& path) override { return bridge().openProjectAtPath(path); }
    bool loadSceneAtPath(const std::string& path) override { return bridge().loadSceneAtPath(path); }
    nlohmann::json bakeSceneStaticLighting() override { return bridge().bakeSceneStaticLighting(); }
    bool saveSceneAtPath(const std::string& path) override { return bridge().saveSceneAtPath(path); }
    nlohmann::json buildSceneStaticLightingLayout() override { return bridge().buildSceneStaticLightingLayout(); }
    void shutdown() override { bridge().shutdown(); }

private:
    static SolvarinEngineBridge& bridge() { return SolvarinEngineBridge::shared(); }
};

bool exists(const std::string& path)
{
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
    const auto it = report.find(key);
    if (it == report.end())
        return std::nullopt;
    if (it->is_number())
        return it->get<double>();
    if (it->is_boolean())
        return it->get<bool>() ? 1.0 : 0.0;
    return std::nullopt;
}

std::string quoted(const std::string& text)
{
    std::string out;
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
    std::string project = resolvePath(request.projectPath);
    if (exists(project) && isDirectory(project))
        project = (fs::path(project) / "Project.sproj").string();
    const std::string scene = resolvePath(request.scenePath);

    setenv("SOLVARIN_HEADLESS_STATIC_LIGHTING", "1", 1);
    EnvironmentSwitches::setValue("SOLVARIN_HEADLESS_STATIC_LIGHTING", std::string("1"));

    nlohmann::json report = nlohmann::json::object();
    report["operation"] = std::string(optionText(request.operation));
    report["project"] = project;
    report["scene"] = scene;

    std::optional<std::string> failure;
    if (!exists(project))
        failure = "Project file does not exist";
    else if (!exists(scene))
        failure = "Scene file does not exist";
    else if (!operations.initialize())
        failure = "Engine initialization failed";
    else if (const Result<void> opened = operations.openProjectAtPath(project); !opened)
        failure = opened.error().empty() ? std::string("Project could not be opened")
                                         : "Project could not be opened: " + opened.error();
    else if (!operations.loadSceneAtPath(scene))
        failure = "Scene could not be loaded";

    int status = 1;
    if (failure) {
        report["message"] = *failure;
    } else {
        nlohmann::json result;
        if (request.operation == Operation::Bake) {
            result = operations.bakeSceneStaticLighting();
            if (numberOf(result, "succeeded").value_or(0.0) != 0.0) {
                if (operations.saveSceneAtPath(scene))
                    status = 0;
                else
                    report["saveError"] = "Bake succeeded but scene could not be saved";
            }
        } else {
            result = operations.buildSceneStaticLightingLayout();
            if (numberOf(result, "rendererCount").value_or(0.0) >= 1.0)
                status = 0;
        }
        if (result.is_object())
            for (const auto& [key, value] : result.items())
                report[key] = value;
    }

    out << writeReport(report) << '\n';
    out.flush();
    operations.shutdown();
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}

int runReportingOnStandardOutput(const Request& request, Operations& operations)
{
    std::fflush(stdout);
    const int report = ::dup(STDOUT_FILENO);
    // Without a second descriptor the report still reaches standard output, among the log lines.
    const bool moved = report >= 0 && ::dup2(STDERR_FILENO, STDOUT_FILENO) >= 0;
    std::ostringstream text;
    const int status = run(request, operations, text);
    std::fflush(stdout);
    if (moved)
        ::dup2(report, STDOUT_FILENO);
    if (report >= 0)
        ::close(report);
    std::fputs(text.str().c_str(), stdout);
    std::fflush(stdout);
    return status;
}

} // namespace Solvarin::StaticLightingCLI
