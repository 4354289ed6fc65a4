#include "App/StaticLightingCLI.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

// The editor program. With a static-lighting option it runs headless here in `main`, before any thread of
// its own starts, and returns the run's status; the editor window comes with the application.
int main(int argc, char** argv)
{
    using namespace Solvarin;
    const std::vector<std::string> arguments(argv, argv + argc);
    if (const auto request = StaticLightingCLI::request(arguments)) {
        const auto operations = StaticLightingCLI::bridgeOperations();
        return StaticLightingCLI::run(*request, *operations, std::cout);
    }
    std::fprintf(stderr, "SolvarinEngine: the editor window is not built yet\n");
    return 2;
}
