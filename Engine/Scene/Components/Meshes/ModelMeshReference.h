#pragma once

#include "Assets/AssetImportSettings.h"
#include "Scene/Component.h"

#include <cstdint>
#include <string>

namespace Solvarin {

/// Where an entity's mesh came from: one mesh (or merged static group) of an
/// imported model file. A pure record; scenes and reimport rebind through it.
class ModelMeshReference : public Component {
    SOLVARIN_COMPONENT_TYPE(ModelMeshReference)

public:
    /// The model path as passed to the import (absolute after a scene read).
    std::string sourcePath;
    /// Asset GUID of the model; may be empty.
    std::string sourceGuid;
    std::string meshName;
    /// Model mesh index; -1 for merged meshes.
    int32_t meshIndex = -1;
    /// Model material index of the mesh (the key of a merged group).
    int32_t materialIndex = -1;
    bool skinned = false;
    /// The mesh is a static group merged per material.
    bool merged = false;
    ModelImportSettings importOptions;
};

} // namespace Solvarin
