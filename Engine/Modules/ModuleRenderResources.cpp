/*
 * Answers every module mesh lookup with an empty pointer for now.
 */
#include "Modules/ModuleRenderResources.h"

namespace Solvarin::ModuleRenderResources {

std::shared_ptr<Mesh> collisionSource(uint64_t /*owner*/, uint64_t /*id*/)
{
    return {};
}

} // namespace Solvarin::ModuleRenderResources
