#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct SVAnimatorService;

namespace Solvarin {

class Animator;

/// Module access to the state machine of the `Animator` on the owner's own entity: a whole
/// definition in one call, then counts, parameters and states through references that carry the
/// definition revision. Constant table that lives for the process; every slot answers only on the
/// scene execution thread.
/// Defined in `ModuleAnimatorServices.cpp` beside this header.
namespace ModuleAnimation {

/// "Solvarin.Animator" version 1.
const SVAnimatorService* animators();

/// The animator name rule: 1 to 160 bytes (sought within 161) of well-formed UTF-8 with no byte
/// below 0x20 and no 0x7F. False for null; `out` is set only when true.
bool animatorName(const char* text, std::string_view& out);

/// The `Animator` on the entity behind `owner` (owner resolution, no editor-only rule); null when it
/// has none or it is queued for removal.
Animator* animator(uint64_t owner);

} // namespace ModuleAnimation

} // namespace Solvarin
