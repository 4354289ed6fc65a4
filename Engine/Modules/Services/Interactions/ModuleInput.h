#pragma once

#include <cstdint>

struct SVInputService;

/// Module access to the engine's keyboard, mouse and gamepad state, and named input actions per
/// owner entity. The bindings live in one process-wide map without a lock: scene execution thread only.
/// Defined in `ModuleInputServices.cpp` beside this header.
namespace Solvarin::ModuleInput {

/// "Solvarin.Input" version 1.
const SVInputService* api();
/// Module key number 1 to 48 held (query 0), gone down (1) or up (2) this frame; false for another
/// key or query, or off the scene execution thread.
bool keyState(uint32_t key, uint32_t query);
/// Drops every action of the owner; the host calls it when it forgets a module entity.
void forgetOwner(uint64_t owner);

} // namespace Solvarin::ModuleInput
