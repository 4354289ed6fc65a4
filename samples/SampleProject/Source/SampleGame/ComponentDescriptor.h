#pragma once
// The descriptor of a SampleGame component that has no fields and runs one update callback, and the form in
// which registrations hold callbacks.

#include "SolvarinModule.h"

namespace SampleGame {

/// A registration's callback as the catalogs store it.
template <class Fn>
SVModuleFn moduleFn(Fn f)
{
    return reinterpret_cast<SVModuleFn>(f);
}

inline SVComponentDescriptor updatingDescriptor(
    const char* id, const char* name, SVComponentCreateFn create, SVInstanceFn destroy, SVInstanceStepFn update)
{
    SVComponentDescriptor d {};
    d.size = sizeof(SVComponentDescriptor);
    d.schemaVersion = 1;
    d.id = id;
    d.name = name;
    d.create = create;
    d.destroy = destroy;
    d.update = update;
    return d;
}

} // namespace SampleGame
