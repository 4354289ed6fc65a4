#pragma once
// Internal to the reflection units: the value checks shared by the codec, migrations and imports.

#include "Modules/Components/Reflection/ModuleReflection.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>

namespace Solvarin::ModuleReflection {

/// Budgets shared by every reflection operation on values.
constexpr uint64_t kMaxValueNodes = 4096;
constexpr size_t kMaxValueNesting = 16;
constexpr size_t kMaxValueBytes = 1048576;
constexpr uint64_t kMaxSignedInteger = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

/// Reads `value` as `kind` into `out` by the reader's rules; false for another JSON type or a value
/// out of range. Text pointers point into `value`.
bool scalar(const nlohmann::json& value, uint32_t kind, SVValue& out);
/// Checks a value against a property schema document; `strict` also requires every record member.
bool validate(
    const nlohmann::json& value, const nlohmann::json& schema, size_t depth, uint64_t& nodes, bool strict);
/// Checks a record handed to or received from a migration or import: keys, finite numbers, no null.
bool recordCheck(const nlohmann::json& value, size_t depth, uint64_t& nodes);
/// The length of the compact JSON text of `value`.
size_t compactLength(const nlohmann::json& value);
/// Runs a migration or import callback over `input` with a reader and a writer of the calling
/// thread, at observation depth 1; on success `out` holds the record the module wrote.
bool exchange(const nlohmann::json& input,
    const std::function<int(const SVValueReader*, const SVValueWriter*)>& call, const char* owner,
    nlohmann::json& out);

} // namespace Solvarin::ModuleReflection
