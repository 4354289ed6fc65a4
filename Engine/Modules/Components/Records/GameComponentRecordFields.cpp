#include "Modules/Components/Records/GameComponentRecordFields.h"

namespace Solvarin::Modules::Records {

ReflectionCalls& reflection()
{
    static ReflectionCalls calls {Modules::Reflection::read, Modules::Reflection::write,
        Modules::Reflection::transform, Modules::Reflection::importCheckpoint, Modules::Reflection::assets,
        Modules::Reflection::references};
    return calls;
}

} // namespace Solvarin::Modules::Records
