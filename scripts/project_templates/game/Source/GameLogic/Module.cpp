// The gameplay module "@MODULE@": the components it offers the engine, through the module SDK only.
#include "SolvarinModule.h"

#include "Gameplay/Spinner.h"

namespace {

const SVComponentDescriptor s_components[] = {
    @MODULE@::spinnerDescriptor(),
};

} // namespace

SV_MODULE_EXPORT const SVModuleCatalog* solvarin_module_query(uint32_t version)
{
    static const SVModuleCatalog catalog {sizeof(SVModuleCatalog), SV_MODULE_QUERY_VERSION, "@MODULE@",
        sizeof(s_components) / sizeof(s_components[0]), 0, s_components};
    return version == SV_MODULE_QUERY_VERSION ? &catalog : nullptr;
}
