#pragma once

#include "Modules/Host/ModuleHost.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"

#include <cstdint>

/// How the animation services find the skinned renderer of a module's own entity.
namespace Solvarin::ModuleAnimation {

/// Owner resolution without the editor-only rule, then the entity's renderer; a renderer queued for
/// removal still answers until the removal is carried out. Null otherwise.
inline SkinnedMeshRenderer* renderer(uint64_t owner)
{
    Entity* entity = ModuleHost::resolveWritable(owner);
    return entity ? entity->getComponent<SkinnedMeshRenderer>() : nullptr;
}

/// Owner resolution and the editor-only rule, then the entity's renderer unless it is queued for
/// removal. Null otherwise.
inline SkinnedMeshRenderer* controlledSkin(uint64_t owner)
{
    Entity* entity = ModuleHost::resolveWritable(owner);
    if (!entity || entity->isEditorOnly())
        return nullptr;
    SkinnedMeshRenderer* skin = entity->getComponent<SkinnedMeshRenderer>();
    return skin && !skin->isRemovalPending() ? skin : nullptr;
}

} // namespace Solvarin::ModuleAnimation
