// `SolvarinDemo modules`: what the project's game modules brought.
#include "SolvarinDemo/DemoCommands.h"
#include "SolvarinDemo/DemoSession.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Runtime/ProjectManager.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace Solvarin;

namespace SolvarinDemo::ModulesCommand {

// "modules <project folder> [--catalog]": opens the project through the project manager and lists what its
// game modules brought; 1 (with the loader's one line on standard error) when they did not load.
int run(int argc, char** argv)
{
    const bool catalog = argc == 4 && std::string(argv[3]) == "--catalog";
    if (argc != 3 && !catalog) {
        std::fprintf(stderr, "usage: SolvarinDemo modules <project folder> [--catalog]\n");
        return 2;
    }
    const std::filesystem::path project = argv[2];
    Solvarin::ModuleHost::ExecutionScope scope;
    auto& manager = Solvarin::ProjectManager::getInstance();
    if (!manager.openProject((project / "Project.sproj").string())) {
        std::printf("modules loaded: 0\n");
        return 1;
    }
    const auto loaded = Solvarin::GameModules::loadedModules();
    std::printf("modules loaded: %zu\n", loaded.size());
    for (const auto& [id, binary] : loaded)
        std::printf("module %s binary %s\n", id.c_str(), binary.c_str());
    const nlohmann::json types = Solvarin::GameModules::catalog();
    for (const auto& type : types) {
        std::printf("type %s schema %llu fields %zu\n", type["id"].get<std::string>().c_str(),
            static_cast<unsigned long long>(type["version"].get<uint64_t>()), type["fields"].size());
    }
    for (const auto& [query, component] : Solvarin::GameModules::registrations())
        std::printf("registration %s %s\n", query.c_str(), component.c_str());
    for (const auto& service : Solvarin::GameModules::services()) {
        std::printf("service %s v%u %llu\n", service.id.c_str(), service.version,
            static_cast<unsigned long long>(service.size));
    }
    if (catalog)
        std::printf("%s\n", types.dump().c_str());
    closeDemoProject();
    return 0;
}

} // namespace SolvarinDemo::ModulesCommand
