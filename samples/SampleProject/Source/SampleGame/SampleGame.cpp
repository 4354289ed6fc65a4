// The sample project's game module: what it offers the engine, through the boundary header only.
#include "SolvarinModule.h"

#include <cstdint>

namespace {

/// "SampleGame.Greeting" version 1: one text the game shows on its title card.
struct GreetingService {
    SVServiceTableHeader header;
    const char* (*greeting)();
};

const char* greeting() { return "Welcome to the Solvarin sample"; }

const GreetingService s_greeting {{sizeof(GreetingService), 1}, &greeting};

const SVProjectServiceDescriptor s_services[] = {
    {sizeof(SVProjectServiceDescriptor), 1, "SampleGame.Greeting", &s_greeting, sizeof(GreetingService)},
};

} // namespace

SV_MODULE_EXPORT const SVModuleCatalog* solvarin_module_query(uint32_t version)
{
    static const SVModuleCatalog catalog {sizeof(SVModuleCatalog), SV_MODULE_QUERY_VERSION, "SampleGame", 0, 0, nullptr};
    return version == SV_MODULE_QUERY_VERSION ? &catalog : nullptr;
}

SV_MODULE_EXPORT const SVModuleCatalog* solvarin_module_services_query(uint32_t version)
{
    static const SVModuleCatalog catalog {sizeof(SVModuleCatalog), SV_MODULE_SERVICES_VERSION, "SampleGame",
        sizeof(s_services) / sizeof(s_services[0]), 0, s_services};
    return version == SV_MODULE_SERVICES_VERSION ? &catalog : nullptr;
}
