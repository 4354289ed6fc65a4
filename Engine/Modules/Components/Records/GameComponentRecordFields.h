#pragma once

// The value-codec calls the component record operations make. Internal to the module host.

#include "Modules/Components/GameComponentType.h"
#include "Modules/Components/Reflection/ModuleReflection.h"

#include <nlohmann/json.hpp>

namespace Solvarin::Modules::Records {

/// The value-codec operations the record operations call; `ModuleReflection`'s by default. Tests swap
/// them for fakes while the codec is out of reach. Scene execution thread only.
struct ReflectionCalls {
    bool (*read)(const ModuleReflection::Codec&, const void* instance, nlohmann::json& out);
    bool (*write)(const ModuleReflection::Codec&, void* instance, const nlohmann::json& value);
    bool (*transform)(const SVComponentMigration&, uint32_t fromVersion, uint32_t toVersion,
        const nlohmann::json& fields, nlohmann::json& out);
    bool (*importCheckpoint)(
        const SVCheckpointImport&, SVVec3 position, const nlohmann::json& record, nlohmann::json& out);
    nlohmann::json (*assets)(const nlohmann::json& value, const nlohmann::json& schemaDocument);
    nlohmann::json (*references)(const nlohmann::json& schemaDocument);
};
ReflectionCalls& reflection();

} // namespace Solvarin::Modules::Records
