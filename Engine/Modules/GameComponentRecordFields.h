#pragma once

// JSON form of reflected field values for component records, and the value-codec calls the record
// operations make. Internal to the module host.

#include "Modules/GameComponentType.h"
#include "Modules/ModuleReflection.h"

#include <nlohmann/json.hpp>

namespace Solvarin::GameComponentRecordFields {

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

/// Reads the field's current value from `instance` in its record form: through the codec when the
/// field has one, else by the plain-kind rules (kinds 1 to 6). False, `out` unchanged, for a refusal, a
/// value breaking its kind's rule, or an exception.
bool readField(const GameComponentType::Field& field, const void* instance, nlohmann::json& out);
/// Hands `value` (record form) to the field's setter or codec; false when the value breaks the kind's
/// rule (the setter is then not called), the module refuses, or anything throws.
bool writeField(const GameComponentType::Field& field, void* instance, const nlohmann::json& value);

} // namespace Solvarin::GameComponentRecordFields
