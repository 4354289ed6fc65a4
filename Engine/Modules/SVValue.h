#pragma once

#include <cstddef>
#include <cstdint>

/// The 48-byte tagged value exchanged with module field getters and setters.
/// The host zero-fills it before a getter call.
struct SVValue {
    /// 1 bool, 2 integer, 3 number, 4 text, 5 vector, 6 entity reference, 9 asset reference.
    uint32_t kind;
    uint32_t reserved;
    /// Booleans (0 or 1) and integers.
    int64_t integer;
    double number;
    /// Text, entity and asset references; owned by whoever filled the value.
    const char* text;
    float vector[3];
    uint32_t padding;
};

static_assert(sizeof(SVValue) == 48, "module ABI: SVValue is 48 bytes");
static_assert(offsetof(SVValue, integer) == 8 && offsetof(SVValue, number) == 16
        && offsetof(SVValue, text) == 24 && offsetof(SVValue, vector) == 32,
    "module ABI: SVValue layout");

/// Names one component across the game-module boundary.
struct SVComponentHandle {
    /// Module entity handle (0: none).
    uint64_t entity;
    /// Component instance id.
    uint64_t component;
};

static_assert(sizeof(SVComponentHandle) == 16, "module ABI: SVComponentHandle is 16 bytes");

namespace Solvarin {

/// Value kinds of `SVValue::kind`.
enum SVValueKind : uint32_t {
    SVValueBool = 1,
    SVValueInteger = 2,
    SVValueNumber = 3,
    SVValueText = 4,
    SVValueVector = 5,
    SVValueEntity = 6,
};

} // namespace Solvarin
