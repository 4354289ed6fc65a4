/*
 * Keeps the codec function pointers in one function-local static returned by reference, so a
 * swapped entry serves later callers too.
 */
#include "Modules/Components/Records/GameComponentRecordFields.h"

namespace Solvarin::Modules::Records {

ReflectionCalls& reflection()
{
    static ReflectionCalls calls {ModuleReflection::read, ModuleReflection::write,
        ModuleReflection::transform, ModuleReflection::importCheckpoint, ModuleReflection::assets,
        ModuleReflection::references};
    return calls;
}

} // namespace Solvarin::Modules::Records
