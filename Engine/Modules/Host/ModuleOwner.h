#pragma once

#include "Modules/Host/ModuleHost.h"
#include "Scene/Entity.h"

#include <cstdint>

namespace Solvarin::Modules::Host {

/// Owner resolution with the writability tests and the editor-only rule; null when refused.
inline Entity* writableOwner(uint64_t handle)
{
    Entity* entity = ModuleHost::resolveWritable(handle);
    return entity && !entity->isEditorOnly() ? entity : nullptr;
}

/// The handle resolves, without the writability tests, to an entity that is not editor-only: what
/// slots a module may call from its teardown require.
inline Entity* resolvedOwner(uint64_t handle)
{
    Entity* entity = ModuleHost::resolve(handle);
    return entity && !entity->isEditorOnly() ? entity : nullptr;
}

} // namespace Solvarin::Modules::Host
