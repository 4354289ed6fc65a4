// Headless demo: what the built runtime can do today with the sample project.
#include "Assets/AssetDatabase.h"
#include "Assets/Project.h"
#include "Assets/ProjectManager.h"
#include "Core/UUID.h"
#include "Modules/ModuleHost.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: SolvarinDemo <project folder>\n");
        return 2;
    }
    const std::filesystem::path project = argv[1];
    if (!std::filesystem::is_directory(project)) {
        std::fprintf(stderr, "SolvarinDemo: no project folder at %s\n", project.c_str());
        return 1;
    }
    std::printf("Project: %s\n", project.c_str());
    std::printf("New entity id: %s\n", Solvarin::UUID().toString().c_str());

    // Open the project through the project manager, as the hosts do on their engine queue.
    {
        Solvarin::ModuleHost::ExecutionScope scope;
        auto& projects = Solvarin::ProjectManager::getInstance();
        const auto opened = projects.openProject((project / "Project.sproj").string());
        if (!opened) {
            std::fprintf(stderr, "SolvarinDemo: cannot open %s\n", (project / "Project.sproj").c_str());
            return 1;
        }
        std::printf("Project name: %s\n", opened->name.c_str());
        std::printf("Assets: %zu\n", Solvarin::AssetDatabase::getInstance().getAssetCount());
        projects.closeProject();
    }
    return 0;
}
