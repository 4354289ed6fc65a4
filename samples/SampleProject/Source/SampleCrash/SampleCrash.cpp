// The sample project's crashing module: what it offers the engine, through the boundary header only.
#include "SolvarinModule.h"

#include "Crasher.h"

namespace {

const SVComponentDescriptor s_components[] = {
    SampleCrash::crasherDescriptor(),
};

} // namespace

SV_MODULE_EXPORT const SVModuleCatalog* solvarin_module_query(uint32_t version)
{
    static const SVModuleCatalog catalog {sizeof(SVModuleCatalog), SV_MODULE_QUERY_VERSION, "SampleCrash",
        sizeof(s_components) / sizeof(s_components[0]), 0, s_components};
    return version == SV_MODULE_QUERY_VERSION ? &catalog : nullptr;
}
