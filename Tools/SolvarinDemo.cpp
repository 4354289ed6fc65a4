// Headless demo: what the built runtime can do today with the sample project.
#include "Core/UUID.h"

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
    return 0;
}
